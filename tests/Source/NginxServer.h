#pragma once

#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificates.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace D7XTest {

// A real nginx on 127.0.0.1 over TLS, started for one test with its own prefix,
// configuration and logs in a temporary folder, on an ephemeral port. It serves
// `root` and records every request in an access log the test can read.
class NginxServer
{
public:
    struct Options
    {
        // Extra directives inside the server block (limit_rate, max_ranges, ...).
        QString serverDirectives;
        bool http2 = false;
    };

    struct AccessEntry
    {
        QString method;
        QString uri;
        int status = 0;
        QString range; // the request's Range header, "-" when absent
        qint64 bodyBytes = 0;
    };

    NginxServer(QString root, Options options);
    ~NginxServer();

    bool Start();
    void Stop();

    int port() const { return m_port; }
    QString baseUrl() const;
    QString caFile() const { return m_certificates.caCertificateFile; }
    QList<AccessEntry> AccessLog() const;
    QList<AccessEntry> RequestsFor(const QString& uri) const;
    QString ErrorLog() const;

    // Freezes or thaws the worker processes: a frozen server accepts
    // connections and sends nothing, a stall no rate setting can make.
    bool FreezeWorkers(bool frozen);

private:
    bool WriteConfiguration(int port);
    QList<pid_t> WorkerPids() const;
    QList<AccessEntry> ReadAccessLog() const;

    QString m_root;
    Options m_options;
    TempFolder m_prefix;
    TestCertificates m_certificates;
    QProcess m_process;
    int m_port = -1;
};

} // namespace D7XTest
