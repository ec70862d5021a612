#pragma once

#include <QString>
#include <QStringList>

// Certificates for servers on loopback: a certificate authority and server
// certificates it signs. The sandbox keeps its CA for its state folder's life
// and signs a fresh server certificate at every start; tests make both per run.
// Programs trust such a CA through their extra-CA setting, never by turning
// verification off.
namespace D7XSandbox {

// A new CA: self-signed certificate and its private key (0600), PEM files.
bool MakeCertificateAuthority(const QString& certificateFile, const QString& keyFile, const QString& commonName,
                              int validDays);

// A server certificate for `dnsNames` plus 127.0.0.1 and ::1, signed by the CA
// in the two given files. The key file is written 0600.
bool MakeServerCertificate(const QString& caCertificateFile, const QString& caKeyFile, const QStringList& dnsNames,
                           const QString& certificateFile, const QString& keyFile, int validDays);

} // namespace D7XSandbox
