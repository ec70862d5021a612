/*
 * Cryptographic helpers with no shared state. Both AES functions go through one RunAes over
 * OpenSSL's EVP interface and differ only in direction and in the Base64 step. The hash helpers
 * share one SHA-256 over UTF-8 bytes. Sealing for the current user is handed to the platform's
 * DataProtection object. Random strings draw from the OS generator and use rejection sampling, so
 * every alphabet character is equally likely.
 */
#include "Source/D7XUtilsCrypto.h"

#include "Platform/DataProtection.h"

#include <QCryptographicHash>
#include <QRandomGenerator64>
#include <QtDebug>

#include <openssl/evp.h>

#include <memory>

namespace D7XUtils {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES works in 16-byte blocks; CBC also needs a 16-byte IV.
constexpr int kAesBlockSize = 16;

const unsigned char* Bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Runs AES-128-CBC over the whole input in one update; empty on any failure, so
// a caller never sees half a result.
QByteArray RunAes(bool encrypt, const QByteArray& input, const QByteArray& key, const QByteArray& iv)
{
    // Only a minimum length is checked; EVP reads just the first 16 bytes of a longer key or IV.
    if (key.size() < kAesKeySize || iv.size() < kAesBlockSize)
        return QByteArray();
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return QByteArray();
    // Padding adds at most one block, so input size plus 16 always fits. For example, 20 input
    // bytes encrypt to 32 in a 36-byte buffer.
    QByteArray output(input.size() + kAesBlockSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int length = 0;
    int finalLength = 0;
    const bool done =
        EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, Bytes(key), Bytes(iv), encrypt ? 1 : 0) == 1
        && EVP_CipherUpdate(context.get(), out, &length, Bytes(input), static_cast<int>(input.size())) == 1
        && EVP_CipherFinal_ex(context.get(), out + length, &finalLength) == 1;
    if (!done)
        return QByteArray();
    // Cuts the buffer down to the bytes the update and final steps actually wrote.
    output.truncate(length + finalLength);
    return output;
}

QByteArray Sha256(const QString& text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

bool ProtectData(const QByteArray& plain, QByteArray* out)
{
    if (!out)
        return false;
    out->clear();
    D7XPlatform::DataProtection protection;
    if (protection.Protect(plain, out))
        return true;
    qCritical().noquote().nospace() << "<D7XUtils::ProtectData> Error: CryptProtectData failed ("
                                    << protection.LastError() << ")";
    return false;
}

bool UnprotectData(const QByteArray& protectedData, QByteArray* out)
{
    if (!out)
        return false;
    out->clear();
    // An empty input fails at once, without asking the platform.
    if (protectedData.isEmpty())
        return false;
    D7XPlatform::DataProtection protection;
    if (protection.Unprotect(protectedData, out))
        return true;
    qWarning().noquote().nospace() << "<D7XUtils::UnprotectData> CryptUnprotectData failed ("
                                   << protection.LastError() << ")";
    return false;
}

QString AesEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    const QByteArray cipherText = RunAes(true, plain, key, iv);
    // Even empty input encrypts to one block of padding: empty means failure.
    if (cipherText.isEmpty())
        return QString();
    return QString::fromUtf8(cipherText.toBase64());
}

QByteArray AesDecrypt(QString base64Text, const QByteArray& key, const QByteArray& iv)
{
    // Qt's default Base64 decoding skips characters outside the alphabet instead of failing.
    // Cipher text that is not a whole number of blocks, or whose padding is wrong, then fails in
    // the final step.
    const QByteArray cipherText = QByteArray::fromBase64(base64Text.toUtf8());
    return RunAes(false, cipherText, key, iv);
}

QString Sha256Hex(const QString& text)
{
    // 32 hash bytes give 64 hex digits.
    return QString::fromLatin1(Sha256(text).toHex());
}

QString Sha256Base64Url(const QString& text)
{
    // 32 bytes give 44 Base64 characters with one "="; dropping the "=" leaves 43.
    return QString::fromLatin1(
        Sha256(text).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString MakeCodeChallenge(const QString& text)
{
    return Sha256Base64Url(text);
}

// sizeof counts the terminating NUL, hence the minus 1, which gives 66. Masking with 127 yields 0
// to 127, and only values below 66 are kept, so a value such as 70 is drawn again. About half the
// draws are kept, so 64 characters take roughly 124 draws on average.
QString GenerateRandomString()
{
    constexpr quint64 alphabetSize = sizeof kRandomStringAlphabet - 1;
    // The smallest all-ones mask covering the alphabet; drawing again above it
    // keeps every character equally likely.
    constexpr quint64 mask = 127;
    static_assert(alphabetSize == 66 && mask >= alphabetSize - 1);

    QString result;
    result.reserve(kRandomStringLength);
    // The OS random source itself, not the global generator: that one is only
    // seeded from it, and these strings guard logins.
    QRandomGenerator64* generator = QRandomGenerator64::system();
    while (result.size() < kRandomStringLength) {
        const quint64 index = generator->generate() & mask;
        if (index < alphabetSize)
            result.append(QLatin1Char(kRandomStringAlphabet[index]));
    }
    return result;
}

} // namespace D7XUtils
