/*
 * Seals and opens byte blobs with AES-256-GCM under a per-user key file. Protect loads the key,
 * creating one when it is missing, then writes a version byte, random nonce, cipher text and tag
 * into one blob; Unprotect checks the version and length, loads the key and lets the final GCM
 * step verify the tag. LoadKey refuses a key file that is a link, not regular, owned by another
 * user, open to group or others, or of the wrong size. Failures set m_lastError, and where a file
 * is at fault also m_lastErrorText.
 */
#include "Platform/DataProtection.h"

#include "Platform/KnownFolders.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace D7XPlatform {
namespace {

// Bound into every tag, so a blob is only ever opened as what it was made for.
constexpr char kAssociatedLabel[] = "Drevix data protection, user scope, v1";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// getrandom may return fewer bytes than asked, so it loops; EINTR retries, any other error gives
// false with the buffer partly filled.
bool FillRandom(unsigned char* buffer, size_t size)
{
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

// Loops until every byte is out, since write may take fewer; EINTR retries, any other error gives
// false.
bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    size_t written = 0;
    while (written < size) {
        const ssize_t done = ::write(fd, data + written, size - written);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<size_t>(done);
    }
    return true;
}

} // namespace

QString DataProtection::DefaultKeyFilePath()
{
    return KnownFolders::DrevixDataFolder() + QStringLiteral("/DataProtection.key");
}

DataProtection::DataProtection(QString keyFilePath)
    : m_keyFilePath(std::move(keyFilePath))
{
}

// Reads exactly kKeySize bytes into key. On refusal key ends empty, and m_lastError tells a
// missing file (KeyNotFound, which Protect answers by creating one) from one that exists but is
// refused (KeyRefused).
bool DataProtection::LoadKey(QByteArray* key)
{
    const QByteArray path = QFile::encodeName(m_keyFilePath);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, reported as a link rather than followed.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        m_lastError = error == ENOENT ? KeyNotFound : KeyRefused;
        m_lastErrorText = error == ELOOP ? QStringLiteral("key file %1 is a symbolic link").arg(m_keyFilePath)
                                         : QStringLiteral("key file %1 cannot be opened: %2")
                                               .arg(m_keyFilePath, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    struct stat info {};
    QString refusal;
    // The checks run on the open descriptor, so they describe the very file read below; the first
    // one that fails gives the message.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        refusal = QStringLiteral("is not a plain file");
    else if (info.st_uid != ::geteuid())
        refusal = QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid);
    else if ((info.st_mode & 077) != 0)
        refusal = QStringLiteral("is open to other users (mode %1, must be 0600)")
                      .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else if (info.st_size != kKeySize)
        refusal = QStringLiteral("is not a key (%1 bytes)").arg(info.st_size);
    bool usable = refusal.isEmpty();
    if (usable) {
        key->resize(kKeySize);
        qsizetype got = 0;
        while (got < kKeySize) {
            const ssize_t done = ::read(fd, key->data() + got, static_cast<size_t>(kKeySize - got));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                break;
            got += done;
        }
        // A file that shrank after fstat ends the read loop early and is refused.
        usable = got == kKeySize;
        if (!usable)
            refusal = QStringLiteral("cannot be read");
    }
    ::close(fd);
    if (!usable) {
        // Zeroed before clear, so partly read key bytes are overwritten.
        key->fill('\0');
        key->clear();
        m_lastError = KeyRefused;
        m_lastErrorText = QStringLiteral("key file %1 %2").arg(m_keyFilePath, refusal);
    }
    return usable;
}

// Writes a fresh random key to a temporary file beside the key path, then links it to that path.
// When another process linked a key there first, EEXIST counts as success and the caller's next
// LoadKey reads that key.
bool DataProtection::CreateKey()
{
    const QFileInfo keyFile(m_keyFilePath);
    if (!KnownFolders::MakePrivateFolder(keyFile.path())) {
        m_lastError = KeyRefused;
        m_lastErrorText = QStringLiteral("cannot create key file %1").arg(m_keyFilePath);
        return false;
    }
    unsigned char key[kKeySize];
    if (!FillRandom(key, sizeof key)) {
        m_lastError = InternalError;
        return false;
    }
    QByteArray temporary = QFile::encodeName(keyFile.path() + QStringLiteral("/.DataProtection.key.XXXXXX"));
    // mkostemp replaces the XXXXXX in temporary with the name it chose, which link and unlink
    // below use.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (fd < 0) {
        m_lastError = KeyRefused;
        m_lastErrorText = QStringLiteral("cannot create key file %1").arg(m_keyFilePath);
        return false;
    }
    // fsync before publishing, so the key bytes are on disk before the name appears.
    const bool written = WriteAll(fd, key, sizeof key) && ::fsync(fd) == 0;
    ::close(fd);
    // The stack copy is wiped whether or not the write worked.
    OPENSSL_cleanse(key, sizeof key);
    // link() publishes the finished file under its name and, unlike rename(),
    // never replaces a key another process made meanwhile: that key may already
    // have sealed data, so it wins and ours is dropped.
    bool published = false;
    if (written) {
        const QByteArray target = QFile::encodeName(m_keyFilePath);
        published = ::link(temporary.constData(), target.constData()) == 0 || errno == EEXIST;
    }
    ::unlink(temporary.constData());
    if (!published) {
        m_lastError = KeyRefused;
        m_lastErrorText = QStringLiteral("cannot create key file %1").arg(m_keyFilePath);
    }
    return published;
}

// For a 5-byte plain text the blob is 1 + 12 + 5 + 16 = 34 bytes.
bool DataProtection::Protect(const QByteArray& plain, QByteArray* out)
{
    m_lastError = NoError;
    m_lastErrorText.clear();
    if (!out)
        return false;
    out->clear();

    QByteArray key;
    if (!LoadKey(&key)) {
        // Only a missing key leads to CreateKey; a refused one returns with LoadKey's error. The
        // new key is read back through LoadKey, so the same checks apply and a key linked first by
        // another process is the one used.
        if (m_lastError != KeyNotFound || !CreateKey() || !LoadKey(&key))
            return false;
        // The first LoadKey's error is cleared once a key is there.
        m_lastError = NoError;
        m_lastErrorText.clear();
    }

    QByteArray blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
    blob[0] = kVersion;
    auto* nonce = reinterpret_cast<unsigned char*>(blob.data() + 1);
    auto* cipherText = nonce + kNonceSize;
    if (!FillRandom(nonce, kNonceSize)) {
        m_lastError = InternalError;
        return false;
    }

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // Each step runs only if the previous one returned 1. The label goes in as associated data
    // with a null output, so it is authenticated but not stored in the blob; GCM emits as many
    // bytes as it takes, which the length check confirms before the tag is copied after the cipher
    // text.
    const bool sealed =
        context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              nonce) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedLabel),
                             static_cast<int>(sizeof kAssociatedLabel - 1)) == 1
        && EVP_EncryptUpdate(context.get(), cipherText, &length,
                             reinterpret_cast<const unsigned char*>(plain.constData()),
                             static_cast<int>(plain.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1
        && length + finalLength == plain.size()
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                               cipherText + plain.size()) == 1;
    // The key copy is wiped on success and failure alike.
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    if (!sealed) {
        m_lastError = InternalError;
        return false;
    }
    *out = blob;
    return true;
}

// Unlike Protect, a missing key ends with KeyNotFound and creates nothing.
bool DataProtection::Unprotect(const QByteArray& blob, QByteArray* out)
{
    m_lastError = NoError;
    m_lastErrorText.clear();
    if (!out)
        return false;
    out->clear();
    // The smallest blob, 29 bytes, holds an empty plain text; anything shorter or with another
    // version byte is InvalidData before the key is read.
    if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kVersion) {
        m_lastError = InvalidData;
        m_lastErrorText = QStringLiteral("not sealed data of this system");
        return false;
    }
    QByteArray key;
    if (!LoadKey(&key))
        return false;

    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData() + 1);
    const auto* cipherText = nonce + kNonceSize;
    // For a 34-byte blob, 34 - 1 - 12 - 16 = 5 bytes of cipher text.
    const int cipherSize = static_cast<int>(blob.size()) - 1 - kNonceSize - kTagSize;
    QByteArray tag = blob.right(kTagSize);
    QByteArray plain(cipherSize, '\0');

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The expected tag must be set here, before EVP_DecryptFinal_ex compares it.
    const bool ready =
        context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              nonce) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedLabel),
                             static_cast<int>(sizeof kAssociatedLabel - 1)) == 1
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, cipherText,
                             cipherSize) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    if (!ready) {
        m_lastError = InternalError;
        return false;
    }
    // The tag is checked here: a changed byte or another key fails, and the
    // bytes decrypted so far are thrown away.
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) != 1
        || length + finalLength != cipherSize) {
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
        m_lastError = InvalidData;
        m_lastErrorText = QStringLiteral("sealed data changed, or sealed under another key");
        return false;
    }
    *out = plain;
    return true;
}

} // namespace D7XPlatform
