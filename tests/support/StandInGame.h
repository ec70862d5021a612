#pragma once

#include "Platform/ProcessSnapshot.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace D7XTest {

// The sandbox's stand-in game (Sandbox/stand-in-game, the run file of sandbox
// builds): a small program that writes the working folder and arguments it was
// started with to "<its path>.launch", then waits until it is ended.
inline QString StandInGameProgram()
{
    return SandboxToolDir() + QStringLiteral("/d7x-stand-in-game");
}

// Copies the stand-in game to `path` (making its folder), as a game's run file.
inline bool InstallStandInGame(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return QFile::copy(StandInGameProgram(), path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs the event loop until `done` holds or the time is up; the final answer.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

struct StandInLaunch
{
    QString workingDirectory;
    QStringList arguments;
};

// What the stand-in game at `path` wrote to "<path><suffix>", once it has.
inline std::optional<QByteArray> WaitForStandInRecord(const QString& path, const char* suffix, int timeoutMs)
{
    const QString record = path + QLatin1String(suffix);
    if (!WaitUntil([&] { return QFileInfo::exists(record); }, timeoutMs))
        return std::nullopt;
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// What the stand-in game at `path` was started with, once it has said so.
inline std::optional<StandInLaunch> WaitForStandInLaunch(const QString& path, int timeoutMs = 15000)
{
    const std::optional<QByteArray> record = WaitForStandInRecord(path, ".launch", timeoutMs);
    if (!record)
        return std::nullopt;
    QList<QByteArray> parts = record->split('\0');
    if (parts.isEmpty())
        return std::nullopt;
    parts.removeLast(); // after the last NUL
    StandInLaunch launch;
    launch.workingDirectory = QString::fromUtf8(parts.takeFirst());
    for (const QByteArray& part : parts)
        launch.arguments.append(QString::fromUtf8(part));
    return launch;
}

// The descriptors the stand-in game at `path` found open when it started, once
// it has said so (nullopt when it has not).
inline std::optional<QList<int>> StandInOpenDescriptors(const QString& path, int timeoutMs = 15000)
{
    const std::optional<QByteArray> record = WaitForStandInRecord(path, ".fds", timeoutMs);
    if (!record)
        return std::nullopt;
    QList<int> descriptors;
    for (const QByteArray& line : record->split('\n')) {
        if (!line.isEmpty())
            descriptors.append(line.toInt());
    }
    return descriptors;
}

// True when the stand-in game at `path` started with no descriptor above 2.
inline bool StandInInheritedOnlyStandardStreams(const QString& path)
{
    const std::optional<QList<int>> descriptors = StandInOpenDescriptors(path);
    return descriptors && std::all_of(descriptors->begin(), descriptors->end(), [](int fd) { return fd <= 2; });
}

// A descriptor a child would inherit unless the start closes it: what the
// browser engine's sockets and shared memory are in a running launcher.
class InheritableDescriptor
{
public:
    InheritableDescriptor() : m_fd(::open("/dev/null", O_RDONLY)) {}
    ~InheritableDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InheritableDescriptor(const InheritableDescriptor&) = delete;
    InheritableDescriptor& operator=(const InheritableDescriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The ids of every process of this user running the program at `path`.
inline QList<pid_t> ProcessesRunning(const QString& path)
{
    const QString program = D7XPlatform::ProcessSnapshot::ComparablePath(path);
    QList<pid_t> pids;
    for (const auto& process : D7XPlatform::ProcessSnapshot::TakeSnapshot()) {
        if (process.executablePath == program)
            pids.append(process.pid);
    }
    return pids;
}

// Ends (SIGKILL) every process of this user running the program at `path`.
inline void EndStandInGames(const QString& path)
{
    for (const pid_t pid : ProcessesRunning(path))
        ::kill(pid, SIGKILL);
}

// Runs `command` through "/bin/sh -c", as a person pasting it would, and gives
// what the stand-in game at `standIn` (which the command must start) was
// started with. The shell and everything it started are ended afterwards.
inline std::optional<StandInLaunch> RunShellCommandWithStandIn(const QString& command, const QString& standIn)
{
    QFile::remove(standIn + QStringLiteral(".launch"));
    QProcess shell;
    // A process group of its own, so the stand-in the shell started ends with it.
    shell.setChildProcessModifier([] { ::setpgid(0, 0); });
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!shell.waitForStarted())
        return std::nullopt;
    const qint64 group = shell.processId();
    std::optional<StandInLaunch> launch = WaitForStandInLaunch(standIn);
    ::kill(static_cast<pid_t>(-group), SIGKILL);
    shell.waitForFinished();
    return launch;
}

} // namespace D7XTest
