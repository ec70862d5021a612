#pragma once

#include "tests/support/TempFolder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace D7XTest {

// The real d7x-sandbox program, started for one test with its own state folder
// and a free port. Point the HTTP policy at it with caFile() (extra CA) and
// connectTo(); its test hooks give the recorded requests and fault switches.
// The sandbox ends with the test program, also when that crashes or is killed;
// start it from the thread that will stop it.
class SandboxProcess
{
public:
    SandboxProcess();
    ~SandboxProcess();

    // Starts the sandbox (state folder `stateFolder`, or a fresh one) and
    // waits until it listens.
    bool Start(const QString& stateFolder = QString(), const QStringList& extraArguments = {});
    void Stop();
    // For tests of how the sandbox itself ends: its process id, and a wait of
    // at most `timeoutMs` for it to end (true when it has).
    qint64 processId() const;
    bool WaitForEnd(int timeoutMs);

    int port() const { return m_port; }
    QString stateFolder() const { return m_stateFolder; }
    QString caFile() const { return m_stateFolder + QStringLiteral("/ca.pem"); }
    QString serverCertificateFile() const { return m_stateFolder + QStringLiteral("/server.pem"); }
    QString serverKeyFile() const { return m_stateFolder + QStringLiteral("/server-key.pem"); }
    QString seedFolder() const { return m_stateFolder + QStringLiteral("/seed"); }
    // libcurl connect-to entries for every sandbox host name, as the sandbox wrote them.
    QStringList connectTo() const { return m_connectTo; }
    // What the sandbox said on its standard output and error so far.
    QString output() const;

    // The test hooks, over verified HTTPS.
    QJsonArray Requests() const;
    bool ClearRequests() const;
    bool SetFault(const QJsonObject& fault) const;
    bool ClearFaults() const;
    // Forgets which terms each player agreed to: the next sign-in asks again.
    bool ForgetAgreements() const;

private:
    bool Hook(const char* method, const char* path, const QByteArray& body, QByteArray* answer) const;

    TempFolder m_folder;
    std::unique_ptr<QProcess> m_process;
    QString m_stateFolder;
    QStringList m_connectTo;
    int m_port = -1;
    mutable QByteArray m_output;
};

} // namespace D7XTest
