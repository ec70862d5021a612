/*
 * Creates PEM files with OpenSSL for a P-256 certificate authority and for server certificates it
 * signs. MakeCertificateAuthority generates a key and a self-signed CA. MakeServerCertificate
 * reads that CA's certificate and key back from disk, generates a new key, and signs a leaf for
 * the given DNS names plus both loopback addresses. Both go through MakeCertificate, which fills
 * version, random serial, validity, names and extensions and signs with SHA-256; the key is
 * written before the certificate. OpenSSL objects and FILE handles are held in unique_ptr with
 * matching release functions, so every early return frees them.
 */
#include "Sandbox/SandboxCertificates.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace D7XSandbox {
namespace {

// Binds the free function at compile time, so each unique_ptr stores only the pointer.
template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context names both certificates so that "hash" and "keyid" can be derived: the subject
    // key identifier from this certificate's key, and the authority key identifier from the
    // issuer's.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext stores a copy, so the local extension is freed whether or not adding succeeded.
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

bool SetRandomSerial(X509* certificate)
{
    // Random serials: a browser that cached an earlier sandbox certificate must
    // not meet the same issuer and serial with another key.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // DER integers are signed, so clearing the top bit keeps the 16-byte serial positive.
    bytes[0] &= 0x7f; // positive
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!number)
        return false;
    const bool ok = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return ok;
}

CertPtr MakeCertificate(EVP_PKEY* key, const QString& commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCa,
                        const QString& subjectAltNames, int validDays)
{
    CertPtr certificate(X509_new());
    if (!certificate)
        return nullptr;
    X509* cert = certificate.get();
    const QByteArray name = commonName.toUtf8();
    // Version value 2 means X.509 v3, since the field counts from zero. notBefore is one hour back
    // to absorb clock skew. notAfter is validDays times 86400 seconds, for example 30 days gives
    // 2,592,000.
    bool ok = X509_set_version(cert, 2) == 1 && SetRandomSerial(cert) &&
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600) && X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * validDays) &&
        X509_set_pubkey(cert, key) == 1;
    X509_NAME* subject = X509_get_subject_name(cert);
    ok = ok &&
        X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Drevix Sandbox"), -1, -1, 0) == 1 &&
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.constData()), -1, -1, 0) == 1 &&
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject) == 1;
    X509* extensionIssuer = issuer ? issuer : cert;
    if (isCa) {
        ok = ok && AddExtension(cert, extensionIssuer, NID_basic_constraints, "critical,CA:TRUE") &&
            AddExtension(cert, extensionIssuer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
            AddExtension(cert, extensionIssuer, NID_subject_key_identifier, "hash");
    } else {
        // A leaf may sign for TLS servers only. The alt-name string arrives in OpenSSL's
        // "DNS:name,IP:addr" form.
        ok = ok && AddExtension(cert, extensionIssuer, NID_basic_constraints, "critical,CA:FALSE") &&
            AddExtension(cert, extensionIssuer, NID_key_usage, "critical,digitalSignature") &&
            AddExtension(cert, extensionIssuer, NID_ext_key_usage, "serverAuth") &&
            AddExtension(cert, extensionIssuer, NID_subject_alt_name, subjectAltNames.toLatin1().constData()) &&
            AddExtension(cert, extensionIssuer, NID_authority_key_identifier, "keyid");
    }
    // Signs with the issuer's key when given, or otherwise the certificate's own key. Any earlier
    // failure returns null, and CertPtr frees the partial certificate.
    if (!ok || X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return certificate;
}

FilePtr OpenForWriting(const QString& path, bool secret)
{
    const QByteArray native = QFile::encodeName(path);
    // The umask applies while fopen creates the file, so a new key file is created 0600 and a
    // certificate 0644 at most.
    const mode_t previous = secret ? ::umask(0077) : ::umask(0022);
    FilePtr file(std::fopen(native.constData(), "wb"));
    ::umask(previous);
    if (file && secret)
        ::chmod(native.constData(), 0600); // an older file keeps its mode through fopen
    return file;
}

bool WriteCertificate(const QString& path, X509* certificate)
{
    FilePtr file = OpenForWriting(path, false);
    // Flushing inside the check means a write error shows in the result, before FileCloser closes
    // the file.
    return file && PEM_write_X509(file.get(), certificate) == 1 && std::fflush(file.get()) == 0;
}

bool WriteKey(const QString& path, EVP_PKEY* key)
{
    FilePtr file = OpenForWriting(path, true);
    return file && PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
        std::fflush(file.get()) == 0;
}

CertPtr ReadCertificate(const QString& path)
{
    FilePtr file(std::fopen(QFile::encodeName(path).constData(), "rb"));
    // A missing, unreadable or non-PEM file yields null.
    return CertPtr(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

KeyPtr ReadKey(const QString& path)
{
    FilePtr file(std::fopen(QFile::encodeName(path).constData(), "rb"));
    return KeyPtr(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

} // namespace

bool MakeCertificateAuthority(const QString& certificateFile, const QString& keyFile, const QString& commonName,
                              int validDays)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        return false;
    CertPtr ca = MakeCertificate(key.get(), commonName, nullptr, nullptr, true, QString(), validDays);
    // The key is written first, so a failed certificate write can leave a key file without its
    // certificate.
    return ca && WriteKey(keyFile, key.get()) && WriteCertificate(certificateFile, ca.get());
}

bool MakeServerCertificate(const QString& caCertificateFile, const QString& caKeyFile, const QStringList& dnsNames,
                           const QString& certificateFile, const QString& keyFile, int validDays)
{
    CertPtr ca = ReadCertificate(caCertificateFile);
    KeyPtr caKey = ReadKey(caKeyFile);
    KeyPtr key(EVP_EC_gen("P-256"));
    // The CA files must already exist; if either cannot be read, or key generation fails, nothing
    // is written.
    if (!ca || !caKey || !key)
        return false;
    QStringList altNames;
    for (const QString& dnsName : dnsNames)
        altNames << QStringLiteral("DNS:") + dnsName;
    // Both loopback addresses are always included, even when dnsNames is empty.
    altNames << QStringLiteral("IP:127.0.0.1") << QStringLiteral("IP:::1");
    // The common name is fixed to "localhost"; the alt names carry the names that clients check.
    CertPtr server = MakeCertificate(key.get(), QStringLiteral("localhost"), ca.get(), caKey.get(), false,
                                     altNames.join(QLatin1Char(',')), validDays);
    return server && WriteKey(keyFile, key.get()) && WriteCertificate(certificateFile, server.get());
}

} // namespace D7XSandbox
