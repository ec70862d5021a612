#include "tests/scripts/NamespacedRun.h"

#include "tests/support/ChildLifetime.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace D7XTest {

namespace {

// The namespace's first process: lays the overlay, runs the script (with no
// input of the test's), says how it ended, and stays until the test closes its
// input.
constexpr const char* kFirstProcess = R"(lower=$1 layer=$2 work=$3
shift 3
mount -t overlay overlay -o "lowerdir=$lower,upperdir=$layer,workdir=$work" "$lower" || exit 125
"$@" </dev/null
printf '\nd7x-namespaced-run-ended %s\n' "$?"
exec cat >/dev/null
)";

QStringList UnshareArguments()
{
    QStringList arguments;
    // A user of their own mapped to root may make namespaces where the real
    // root is not at hand.
    if (::geteuid() != 0)
        arguments << QStringLiteral("--map-root-user");
    // --kill-child: the first process ends with unshare, which ends with the test.
    arguments << QStringLiteral("--pid") << QStringLiteral("--fork") << QStringLiteral("--kill-child")
              << QStringLiteral("--mount") << QStringLiteral("--mount-proc");
    return arguments;
}

} // namespace

NamespacedRun::NamespacedRun(const QString& scratch)
    : m_layer(scratch + QStringLiteral("/program-folder-layer")), m_work(scratch + QStringLiteral("/overlay-work"))
{
    QDir().mkpath(m_layer);
    QDir().mkpath(m_work);
}

NamespacedRun::~NamespacedRun()
{
    Finish();
}

QString NamespacedRun::Unavailable()
{
    TempFolder scratch;
    NamespacedRun probe(scratch.path());
    if (!probe.Start(QStringLiteral("true"), {}, QProcessEnvironment::systemEnvironment()))
        return QStringLiteral("unshare (util-linux) does not start");
    const QDeadlineTimer deadline(30000);
    while (!probe.Ended() && !deadline.hasExpired())
        probe.m_process.waitForReadyRead(100);
    const QString output = probe.Output();
    probe.Finish();
    return probe.ExitCode() == 0 ? QString() : QStringLiteral("no PID and mount namespace with an overlay here: ") + output;
}

bool NamespacedRun::Start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    EndWithTestProgram(m_process);
    m_process.start(QStringLiteral("unshare"), UnshareArguments()
                                                   << QStringLiteral("--") << QStringLiteral("/bin/sh")
                                                   << QStringLiteral("-c") << QString::fromLatin1(kFirstProcess)
                                                   << QStringLiteral("sh") << ProgramDir() << m_layer << m_work
                                                   << program << arguments);
    return m_process.waitForStarted(10000);
}

void NamespacedRun::Collect()
{
    // What the script said up to now, not only what the event loop has seen.
    if (m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(0);
    m_output += m_process.readAll();
    static const QRegularExpression ended(QStringLiteral("\nd7x-namespaced-run-ended (\\d+)\n"));
    const QRegularExpressionMatch match = ended.match(QString::fromUtf8(m_output));
    if (match.hasMatch()) {
        m_ended = true;
        m_exitCode = match.captured(1).toInt();
    } else if (m_process.state() == QProcess::NotRunning) {
        m_ended = true;
    }
}

bool NamespacedRun::Ended()
{
    Collect();
    return m_ended;
}

int NamespacedRun::ExitCode()
{
    Collect();
    return m_exitCode;
}

QString NamespacedRun::Output()
{
    Collect();
    return QString::fromUtf8(m_output);
}

QByteArray NamespacedRun::WrittenInProgramFolder(const QString& relative) const
{
    QFile written(m_layer + QLatin1Char('/') + relative);
    if (!written.open(QIODevice::ReadOnly))
        return {};
    return written.readAll().mid(QFileInfo(ProgramDir() + QLatin1Char('/') + relative).size());
}

void NamespacedRun::Finish()
{
    Collect();
    if (m_process.state() != QProcess::NotRunning) {
        // A script still running goes with its namespace at once.
        if (m_ended)
            m_process.closeWriteChannel();
        if (!m_ended || !m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    Collect();
    // The overlay leaves a folder nobody may enter; the temporary folder must
    // still go.
    QFile::setPermissions(m_work + QStringLiteral("/work"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace D7XTest
