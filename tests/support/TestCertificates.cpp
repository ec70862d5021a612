/*
 * Makes certificate sets with the sandbox's certificate functions, putting an optional prefix
 * before the four PEM file names so a foreign set can sit beside the usual one. The process-wide
 * set is kept in a static temporary folder.
 */
#include "tests/support/TestCertificates.h"

#include "tests/support/TempFolder.h"

#include "Sandbox/SandboxCertificates.h"

#include <QDir>

namespace D7XTest {
namespace {

constexpr int kValidDays = 30;

TestCertificates Make(const QString& folder, const QStringList& dnsNames, const QString& caName, const QString& prefix)
{
    QDir().mkpath(folder);
    TestCertificates files{folder + "/" + prefix + "ca.pem", folder + "/" + prefix + "ca-key.pem",
                           folder + "/" + prefix + "server.pem", folder + "/" + prefix + "server-key.pem"};
    // If either step fails, the whole struct comes back default-made with empty file names, which
    // is what callers check.
    if (!D7XSandbox::MakeCertificateAuthority(files.caCertificateFile, files.caKeyFile, caName, kValidDays) ||
        !D7XSandbox::MakeServerCertificate(files.caCertificateFile, files.caKeyFile, dnsNames,
                                           files.serverCertificateFile, files.serverKeyFile, kValidDays))
        return {};
    return files;
}

} // namespace

TestCertificates MakeTestCertificates(const QString& folder, const QStringList& dnsNames)
{
    return Make(folder, dnsNames, QStringLiteral("Drevix Test CA"), QString());
}

TestCertificates MakeForeignCertificates(const QString& folder)
{
    return Make(folder, {QStringLiteral("localhost"), QStringLiteral("*.drevix.localhost"), QStringLiteral("*.localhost")},
                QStringLiteral("Foreign Test CA"), QStringLiteral("foreign-"));
}

const TestCertificates& ProcessTestCertificates()
{
    // Both statics are made once, on the first call. The folder is declared first, so it is
    // destroyed after the certificates that name files inside it.
    static const TempFolder folder;
    static const TestCertificates certificates = MakeTestCertificates(folder.path());
    return certificates;
}

} // namespace D7XTest
