/*
 * Starts d7x-sandbox with a state folder and port 0, reads the real port from its merged output,
 * and reads the connect-to list from the sandbox.env it writes into the state folder. The hook
 * calls go to its /_sandbox paths over HTTPS, verified against the ca.pem in that folder, so they
 * need a successful Start first. Start, Stop and output() all add to m_output, so what the sandbox
 * said is kept after it ends.
 */
#include "tests/support/SandboxProcess.h"

#include "tests/support/ChildLifetime.h"
#include "tests/support/TestPaths.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace D7XTest {

SandboxProcess::SandboxProcess() = default;

SandboxProcess::~SandboxProcess()
{
    Stop();
}

bool SandboxProcess::Start(const QString& stateFolder, const QStringList& extraArguments)
{
    // An empty argument picks "state" inside this object's own temporary folder, so a later Start
    // with no argument reuses the same state.
    m_stateFolder = stateFolder.isEmpty() ? m_folder.filePath(QStringLiteral("state")) : stateFolder;
    // A restart must find this run's port, not the last run's line.
    m_output.clear();
    m_port = -1;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    EndWithTestProgram(*m_process);
    // Port 0 lets the sandbox pick a free port, which it names in its "listening on" line.
    m_process->start(SandboxToolDir() + QStringLiteral("/d7x-sandbox"),
                     QStringList{QStringLiteral("--state"), m_stateFolder, QStringLiteral("--port"), QStringLiteral("0")} +
                         extraArguments);
    if (!m_process->waitForStarted(10000))
        return false;

    static const QRegularExpression listening(QStringLiteral("listening on https://[^:]+:(\\d+)"));
    // Polls in 100 ms steps for up to 30 s and matches against all output so far, since the line
    // may come split over several reads. A sandbox that exits first makes Start fail at once.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(100);
        m_output += m_process->readAll();
        const auto match = listening.match(QString::fromUtf8(m_output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            break;
        }
        if (m_process->state() == QProcess::NotRunning)
            return false;
    }
    if (m_port <= 0)
        return false;

    QFile environment(m_stateFolder + QStringLiteral("/sandbox.env"));
    if (!environment.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression connectTo(QStringLiteral("D7X_CONNECT_TO='([^']*)'"));
    const auto match = connectTo.match(QString::fromUtf8(environment.readAll()));
    // A line D7X_CONNECT_TO='a,b' gives ["a", "b"]. A missing line or an empty value gives an
    // empty list, and Start then fails.
    m_connectTo = match.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return !m_connectTo.isEmpty();
}

void SandboxProcess::Stop()
{
    // Without a Start, or once the process has ended, this does nothing, so the destructor can
    // always call it.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Terminates first; only if the sandbox has not ended after 10 s is it killed.
    m_process->terminate();
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_output += m_process->readAll();
}

qint64 SandboxProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

bool SandboxProcess::WaitForEnd(int timeoutMs)
{
    return !m_process || m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs);
}

QString SandboxProcess::output() const
{
    // output() is const but drains the pipe, which is why m_output is mutable.
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromUtf8(m_output);
}

bool SandboxProcess::Hook(const char* method, const char* path, const QByteArray& body, QByteArray* answer) const
{
    // The name "localhost" has to match the server certificate, which is checked against the
    // sandbox's own CA.
    httplib::SSLClient client("localhost", m_port);
    client.set_ca_cert_path(QFile::encodeName(caFile()).constData());
    client.enable_server_certificate_verification(true);
    // Any method other than GET or DELETE goes out as a POST with the body as JSON.
    httplib::Result result = std::string(method) == "GET"      ? client.Get(path)
                             : std::string(method) == "DELETE" ? client.Delete(path)
                                                               : client.Post(path, body.toStdString(), "application/json");
    // Only status 200 counts as success. A failed connection or any other status returns false and
    // leaves answer untouched.
    if (!result || result->status != 200)
        return false;
    if (answer)
        *answer = QByteArray::fromStdString(result->body);
    return true;
}

QJsonArray SandboxProcess::Requests() const
{
    QByteArray answer;
    if (!Hook("GET", "/_sandbox/requests", {}, &answer))
        return {};
    return QJsonDocument::fromJson(answer).array();
}

bool SandboxProcess::ClearRequests() const
{
    return Hook("DELETE", "/_sandbox/requests", {}, nullptr);
}

bool SandboxProcess::SetFault(const QJsonObject& fault) const
{
    return Hook("POST", "/_sandbox/faults", QJsonDocument(fault).toJson(QJsonDocument::Compact), nullptr);
}

bool SandboxProcess::ClearFaults() const
{
    return Hook("DELETE", "/_sandbox/faults", {}, nullptr);
}

bool SandboxProcess::ForgetAgreements() const
{
    return Hook("DELETE", "/_sandbox/agreements", {}, nullptr);
}

} // namespace D7XTest
