#pragma once

#include <QString>
#include <QStringList>

namespace D7XTest {

// A certificate authority made for one test run and a server certificate it
// signed. Programs under test trust the CA through their extra-CA setting,
// exactly as they would trust the sandbox; nothing turns verification off.
struct TestCertificates
{
    QString caCertificateFile;     // PEM
    QString caKeyFile;             // PEM
    QString serverCertificateFile; // PEM, signed by the CA
    QString serverKeyFile;         // PEM
};

// Writes a fresh CA and a server certificate for `dnsNames` (and 127.0.0.1,
// ::1) into `folder`. Empty file names on failure. The default names cover the
// programs' default hosts: libcurl accepts a wildcard only over two or more
// labels, so "*.drevix.localhost" is listed besides "*.localhost".
TestCertificates MakeTestCertificates(const QString& folder,
                                      const QStringList& dnsNames = {QStringLiteral("localhost"), QStringLiteral("*.drevix.localhost"),
                                                                     QStringLiteral("*.localhost")});

// One CA and server certificate for the whole test process, made on first use:
// making keys is slow, and most suites need only one trusted server identity.
const TestCertificates& ProcessTestCertificates();

// A second, unrelated CA with a server certificate for the same names: a peer
// the programs must refuse.
TestCertificates MakeForeignCertificates(const QString& folder);

} // namespace D7XTest
