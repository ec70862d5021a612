#include "Platform/IPlatformUtils.h"
#include "Platform/LinuxPlatformUtils.h"

#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace D7XL;

// An implementation that overrides nothing: the interface's own answers.
class BarePlatform : public IPlatformUtils
{
};

// One monitor event; onMainThread tells whether the callback ran on the application's thread.
struct Recorded
{
    ProcessEventType type;
    std::string path;
    ProcessId processId;
    bool onMainThread;
};

// The vector must outlive the monitor that calls the callback.
IPlatformUtils::ProcessEventCallback RecordInto(std::vector<Recorded>* events)
{
    return [events](ProcessEventType type, const std::string& path, ProcessId processId) {
        events->push_back({type, path, processId, QThread::currentThread() == qApp->thread()});
    };
}

// Matches the type and pid only; the path is not compared.
bool HasEvent(const std::vector<Recorded>& events, ProcessEventType type, ProcessId processId)
{
    return std::any_of(events.begin(), events.end(),
                       [&](const Recorded& e) { return e.type == type && e.processId == processId; });
}

// Returns 0 when the launch fails, which callers assert against.
ProcessId StartStandIn(Linux::PlatformUtils& platform, const QString& program, const QStringList& arguments,
                       const QString& folder)
{
    qint64 pid = 0;
    if (!platform.LaunchProcess(program, arguments, folder, &pid))
        return 0;
    return static_cast<ProcessId>(pid);
}

// The defaults are mixed. PollProcessHandle returns 1, the code the real layer gives for an ended
// process. CreateNamedMutex succeeds but hands back kNoHandle. Outputs are reset: the pid to 0 and
// the command line to empty.
TEST(PlatformUtilsTest, InterfaceDefaultsReportFailure)
{
    BarePlatform bare;
    EXPECT_TRUE(bare.IsAvailable());
    EXPECT_EQ(bare.PollProcessHandle(3, nullptr), 1);
    Handle mutex = 7;
    EXPECT_TRUE(bare.CreateNamedMutex("x", &mutex));
    EXPECT_EQ(mutex, kNoHandle);
    std::string commandLine = "stale";
    EXPECT_FALSE(bare.GetProcessCommandLine(1, commandLine));
    EXPECT_TRUE(commandLine.empty());
    qint64 pid = 5;
    EXPECT_FALSE(bare.LaunchProcess(QStringLiteral("/bin/true"), {}, QString(), &pid));
    EXPECT_EQ(pid, 0);
    EXPECT_FALSE(bare.IsProcessAlive(static_cast<ProcessId>(::getpid())));
    EXPECT_EQ(bare.OpenProcessHandle(static_cast<ProcessId>(::getpid()), nullptr), kNoHandle);
    EXPECT_TRUE(bare.GetProcessList().empty());
    EXPECT_FALSE(bare.IsValidHandle(0));
    EXPECT_EQ(bare.GetModuleHandle(), nullptr);
}

// Once destroyed, the instance stays null for the rest of the process, so later tests build their
// own PlatformUtils.
TEST(PlatformUtilsTest, InstanceIsNeverRemadeAfterDestruction)
{
    IPlatformUtils* first = IPlatformUtils::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IPlatformUtils::GetInstance(), first);
    IPlatformUtils::DestroyInstance();
    EXPECT_EQ(IPlatformUtils::GetInstance(), nullptr);
    IPlatformUtils::DestroyInstance(); // a second time does nothing
    EXPECT_EQ(IPlatformUtils::GetInstance(), nullptr);
}

// The whole life of a game process through the real layer: started with an
// argument list in a folder whose name is not ASCII, found in the process list with
// its full path, its command line read, followed by a handle until it is killed.
TEST(PlatformUtilsTest, StandInGameIsStartedFollowedAndSeenEnded)
{
    D7XTest::TempFolder temp;
    // A Hangul folder name and a blank in the binary name check that non-ASCII paths survive the
    // launch.
    const QString folder = temp.path() + QStringLiteral("/게임 폴더");
    const QString program = folder + QStringLiteral("/Game Binary");
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));
    Linux::PlatformUtils platform;

    const QStringList arguments = {QStringLiteral("zarnlauncher:?app_id=a&web_idp_token=x y;rm -rf"),
                                   QStringLiteral("--g_session_token=S"), QStringLiteral("plein été")};
    const ProcessId pid = StartStandIn(platform, program, arguments, folder);
    ASSERT_NE(pid, 0u);
    const std::optional<D7XTest::StandInLaunch> launch = D7XTest::WaitForStandInLaunch(program);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->workingDirectory, folder);
    EXPECT_EQ(launch->arguments, arguments);

    const std::vector<IPlatformUtils::ProcessEntry> processes = platform.GetProcessList();
    const auto entry = std::find_if(processes.begin(), processes.end(),
                                    [&](const IPlatformUtils::ProcessEntry& e) { return e.processId == pid; });
    ASSERT_NE(entry, processes.end());
    // executablePath holds the full path; exeFile holds the file name alone.
    EXPECT_EQ(entry->executablePath, program.toStdString());
    EXPECT_EQ(entry->exeFile, "Game Binary");

    std::string commandLine;
    ASSERT_TRUE(platform.GetProcessCommandLine(pid, commandLine));
    // The read command line holds the arguments joined by blanks.
    EXPECT_NE(commandLine.find("--g_session_token=S plein été"), std::string::npos) << commandLine;

    EXPECT_TRUE(platform.IsProcessAlive(pid));
    // Preset to 99 so that the check for 0 proves the call wrote it.
    ErrorCode error = 99;
    const Handle handle = platform.OpenProcessHandle(pid, &error);
    ASSERT_TRUE(platform.IsValidHandle(handle));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(platform.PollProcessHandle(handle, &error), 0);
    EXPECT_TRUE(platform.IsProcessHandleAlive(handle, nullptr));

    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // After SIGKILL the handle is polled until it reports the process ended.
    EXPECT_TRUE(D7XTest::WaitUntil([&] { return platform.PollProcessHandle(handle, nullptr) == 1; }));
    EXPECT_FALSE(platform.IsProcessHandleAlive(handle, nullptr));
    EXPECT_TRUE(D7XTest::WaitUntil([&] { return !platform.IsProcessAlive(pid); }));
    // Once the process is gone, no new handle can be opened for its pid.
    EXPECT_EQ(platform.OpenProcessHandle(pid, nullptr), kNoHandle);

    EXPECT_TRUE(platform.CloseProcessHandle(handle, &error));
    // A closed handle polls as bad, with EBADF as the error.
    EXPECT_EQ(platform.PollProcessHandle(handle, &error), 2);
    EXPECT_EQ(error, static_cast<ErrorCode>(EBADF));
    EXPECT_FALSE(platform.GetLastErrorText().empty());
    EXPECT_FALSE(platform.CloseProcessHandle(kNoHandle, nullptr));
}

// A started game holds none of the launcher's streams: a shell reading the
// launcher's output sees its end while the game still runs. Nor does it get
// any other descriptor the launcher holds.
TEST(PlatformUtilsTest, StartedGameDoesNotHoldTheLaunchersOutput)
{
    // An inheritable descriptor above the three standard streams, which the game must not receive.
    const D7XTest::InheritableDescriptor launcherFile;
    ASSERT_GT(launcherFile.fd(), 2);
    D7XTest::TempFolder temp;
    const QString program = temp.filePath(QStringLiteral("game"));
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));
    int pipeFds[2];
    // dup2 copies do not keep O_CLOEXEC, so while the launch runs the pipe's write end is an
    // inheritable stdout and stderr.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // Flushed first, so earlier test output goes to the real streams and not into the pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    Linux::PlatformUtils platform;
    // Started while this process's stdout and stderr are the pipe.
    const ProcessId pid = StartStandIn(platform, program, {}, temp.path());
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    ::close(pipeFds[1]);
    // By here every write end this process held is closed.
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(program));
    EXPECT_TRUE(D7XTest::StandInInheritedOnlyStandardStreams(program));

    // The game runs; only it could still hold the write end.
    pollfd reader{pipeFds[0], POLLIN, 0};
    // A zero-timeout poll: POLLHUP means no write end is open anywhere, although the game is still
    // alive.
    ASSERT_EQ(::poll(&reader, 1, 0), 1);
    EXPECT_TRUE(reader.revents & POLLHUP);
    EXPECT_TRUE(platform.IsProcessAlive(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ::close(pipeFds[0]);
}

TEST(PlatformUtilsTest, NoProcessAndBadHandles)
{
    // pid 0 is neither alive nor openable.
    Linux::PlatformUtils platform;
    EXPECT_FALSE(platform.IsProcessAlive(0));
    EXPECT_EQ(platform.OpenProcessHandle(0, nullptr), kNoHandle);
    std::string commandLine = "stale";
    // The command line is cleared even when the read fails.
    EXPECT_FALSE(platform.GetProcessCommandLine(0x7FFFFFF0u, commandLine));
    EXPECT_TRUE(commandLine.empty());
    qint64 pid = 5;
    EXPECT_FALSE(platform.LaunchProcess(QStringLiteral("/nonexistent/game"), {}, QString(), &pid));
    EXPECT_EQ(pid, 0);
    // kNoHandle polls as bad (2).
    EXPECT_EQ(platform.PollProcessHandle(kNoHandle, nullptr), 2);
}

TEST(PlatformUtilsTest, NamedMutexIsHeldOnceUntilClosed)
{
    // A private runtime folder for the mutex; the saved value is restored at the end.
    D7XTest::TempFolder runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    Linux::PlatformUtils platform;

    Handle first = kNoHandle;
    ASSERT_TRUE(platform.CreateNamedMutex("D7XLauncher.Test", &first));
    EXPECT_TRUE(platform.IsValidHandle(first));
    Handle second = 42;
    // A second take by the same process is refused, and the handle is reset.
    EXPECT_FALSE(platform.CreateNamedMutex("D7XLauncher.Test", &second));
    EXPECT_EQ(second, kNoHandle);
    // "Held elsewhere" is told apart from "cannot be made" by the error code.
    EXPECT_EQ(platform.GetLastErrorCode(), EWOULDBLOCK);
    // Empty, dot names, a slash, a path escape and a blank are all refused, with an error code
    // other than "held elsewhere".
    for (const char* refused : {"", "..", "a/b", "../escape", "name with blank"}) {
        Handle h = 42;
        EXPECT_FALSE(platform.CreateNamedMutex(refused, &h)) << refused;
        EXPECT_EQ(h, kNoHandle);
        EXPECT_NE(platform.GetLastErrorCode(), EWOULDBLOCK) << refused;
    }
    platform.CloseNamedMutex(&first);
    EXPECT_EQ(first, kNoHandle);
    // Closing again with kNoHandle leaves it as it is.
    platform.CloseNamedMutex(&first); // none left: untouched
    EXPECT_EQ(first, kNoHandle);
    // After the close, the name can be taken again.
    ASSERT_TRUE(platform.CreateNamedMutex("D7XLauncher.Test", &second));
    platform.CloseNamedMutex(&second);
    qputenv("XDG_RUNTIME_DIR", saved);
}

// Events reach the callback on the GUI thread; the first snapshot is silent;
// events on their way when the monitor stops are dropped; a second start keeps
// the first callback, and a start after a stop takes the new one.
TEST(PlatformUtilsTest, ProcessMonitorDeliversEventsOnTheGuiThreadAndDropsThemAfterStop)
{
    D7XTest::TempFolder temp;
    Linux::PlatformUtils platform(50);
    const QString before = temp.filePath(QStringLiteral("before/game"));
    const QString during = temp.filePath(QStringLiteral("during/game"));
    const QString late = temp.filePath(QStringLiteral("late/game"));
    for (const QString& program : {before, during, late})
        ASSERT_TRUE(D7XTest::InstallStandInGame(program));

    const ProcessId beforePid = StartStandIn(platform, before, {}, temp.path());
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(before));

    std::vector<Recorded> events;
    std::vector<Recorded> ignored;
    platform.StartProcessMonitor(RecordInto(&events));
    // A second start while running keeps the first callback, so ignored stays empty.
    platform.StartProcessMonitor(RecordInto(&ignored));
    const ProcessId duringPid = StartStandIn(platform, during, {}, temp.path());
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return HasEvent(events, ProcessEventType::Created, duringPid); }));
    ::kill(static_cast<pid_t>(duringPid), SIGKILL);
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return HasEvent(events, ProcessEventType::Deleted, duringPid); }));

    const auto created = std::find_if(events.begin(), events.end(), [&](const Recorded& e) {
        return e.type == ProcessEventType::Created && e.processId == duringPid;
    });
    // A Created event carries the program's full path.
    EXPECT_EQ(created->path, during.toStdString());
    for (const Recorded& e : events)
        EXPECT_TRUE(e.onMainThread);
    EXPECT_FALSE(HasEvent(events, ProcessEventType::Created, beforePid));
    EXPECT_TRUE(ignored.empty());

    // The scanner sees the late game and posts its event while the GUI thread is
    // busy; the stop comes before the event loop runs it.
    const size_t seen = events.size();
    const ProcessId latePid = StartStandIn(platform, late, {}, temp.path());
    for (int i = 0; i < 500 && !QFileInfo::exists(late + QStringLiteral(".launch")); ++i)
        QThread::msleep(10); // no event loop here: the event must stay queued
    // Gives the scanner time to see the late game and post its event.
    QThread::msleep(600);
    platform.StopProcessMonitor();
    // Runs the event loop twice, 200 ms apart, to catch anything posted late; nothing may arrive
    // after the stop.
    QCoreApplication::processEvents();
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), seen);
    EXPECT_FALSE(HasEvent(events, ProcessEventType::Created, latePid));

    std::vector<Recorded> restarted;
    // A start after a stop takes this new callback. Both games are alive at the restart, so only
    // their deaths are expected.
    platform.StartProcessMonitor(RecordInto(&restarted));
    ::kill(static_cast<pid_t>(beforePid), SIGKILL);
    ::kill(static_cast<pid_t>(latePid), SIGKILL);
    EXPECT_TRUE(D7XTest::WaitUntil([&] {
        return HasEvent(restarted, ProcessEventType::Deleted, beforePid) &&
               HasEvent(restarted, ProcessEventType::Deleted, latePid);
    }));
    platform.StopProcessMonitor();
}

// A program started the Unix way (fork, then exec) may be seen before its exec;
// it is reported again under the program it runs.
TEST(PlatformUtilsTest, ProcessMonitorReportsAProgramThatExecsAnother)
{
    D7XTest::TempFolder temp;
    const QString game = temp.filePath(QStringLiteral("exec/game"));
    ASSERT_TRUE(D7XTest::InstallStandInGame(game));
    Linux::PlatformUtils platform(50);
    std::vector<Recorded> events;
    platform.StartProcessMonitor(RecordInto(&events));

    const QString shell = QStringLiteral("/bin/sh");
    // The shell sleeps 0.5 s, then execs $0, which is the game path given after the script, under
    // the same pid.
    const ProcessId pid =
        StartStandIn(platform, shell, {QStringLiteral("-c"), QStringLiteral("sleep 0.5; exec \"$0\""), game},
                     temp.path());
    ASSERT_NE(pid, 0u);
    const auto createdAsGame = [&] {
        return std::any_of(events.begin(), events.end(), [&](const Recorded& e) {
            return e.type == ProcessEventType::Created && e.processId == pid && e.path == game.toStdString();
        });
    };
    EXPECT_TRUE(D7XTest::WaitUntil(createdAsGame));
    // The same pid was also reported ended under the shell it ran before the exec.
    EXPECT_TRUE(HasEvent(events, ProcessEventType::Deleted, pid)); // the shell it was before
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    platform.StopProcessMonitor();
}

} // namespace
