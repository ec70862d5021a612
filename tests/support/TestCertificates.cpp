#include "tests/support/TestCertificates.h"

#include <QDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace D7XTest {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

KeyPtr MakeKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        bool isCa, const QString& subjectAltNames)
{
    CertPtr certificate(X509_new());
    if (!certificate)
        return nullptr;
    X509* cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Drevix Test"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* extensionIssuer = issuer ? issuer : cert;
    bool ok = true;
    if (isCa) {
        ok = ok && AddExtension(cert, extensionIssuer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && AddExtension(cert, extensionIssuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && AddExtension(cert, extensionIssuer, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && AddExtension(cert, extensionIssuer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && AddExtension(cert, extensionIssuer, NID_key_usage, "critical,digitalSignature");
        ok = ok && AddExtension(cert, extensionIssuer, NID_ext_key_usage, "serverAuth");
        ok = ok && AddExtension(cert, extensionIssuer, NID_subject_alt_name, subjectAltNames.toLatin1().constData());
        ok = ok && AddExtension(cert, extensionIssuer, NID_authority_key_identifier, "keyid");
    }
    if (!ok || X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return certificate;
}

bool WritePem(const QString& path, X509* certificate, EVP_PKEY* key)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const bool ok = certificate ? PEM_write_X509(file, certificate) == 1
                                : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

TestCertificates Make(const QString& folder, const QStringList& dnsNames, const char* caName, const QString& prefix)
{
    QDir().mkpath(folder);
    KeyPtr caKey = MakeKey();
    KeyPtr serverKey = MakeKey();
    if (!caKey || !serverKey)
        return {};
    CertPtr ca = MakeCertificate(caKey.get(), caName, nullptr, nullptr, 1, true, {});
    if (!ca)
        return {};

    QStringList altNames;
    for (const QString& dnsName : dnsNames)
        altNames << QStringLiteral("DNS:") + dnsName;
    altNames << QStringLiteral("IP:127.0.0.1") << QStringLiteral("IP:::1");
    CertPtr server = MakeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), 2, false,
                                     altNames.join(','));
    if (!server)
        return {};

    TestCertificates files{folder + "/" + prefix + "ca.pem", folder + "/" + prefix + "ca-key.pem",
                           folder + "/" + prefix + "server.pem", folder + "/" + prefix + "server-key.pem"};
    if (!WritePem(files.caCertificateFile, ca.get(), nullptr) || !WritePem(files.caKeyFile, nullptr, caKey.get()) ||
        !WritePem(files.serverCertificateFile, server.get(), nullptr) ||
        !WritePem(files.serverKeyFile, nullptr, serverKey.get()))
        return {};
    return files;
}

} // namespace

TestCertificates MakeTestCertificates(const QString& folder, const QStringList& dnsNames)
{
    return Make(folder, dnsNames, "Drevix Test CA", QString());
}

TestCertificates MakeForeignCertificates(const QString& folder)
{
    return Make(folder, {QStringLiteral("localhost"), QStringLiteral("*.drevix.localhost"), QStringLiteral("*.localhost")}, "Foreign Test CA",
                QStringLiteral("foreign-"));
}

} // namespace D7XTest
