// scripts/run as a person starts it, against the suite's own build (so the
// build it begins with finds nothing to do), each run in a process namespace
// of its own (NamespacedRun): two runs started at once on one state folder, and
// a plain run while an update demo's sandbox runs.
#include "Platform/LockFile.h"
#include "Platform/ProcessSnapshot.h"
#include "tests/scripts/NamespacedRun.h"
#include "tests/support/ProcessState.h"
#include "tests/support/SandboxProcess.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"
#include "tests/support/VirtualScreen.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace D7XTest {
namespace {

using D7XPlatform::LockFile;
using D7XPlatform::ProcessInfo;

const QString kLink = QStringLiteral("drevixlauncher://Open/demo");
const QString kLauncherLog = QStringLiteral("DrevixLauncherEventLog.txt");

QString RunScriptPath()
{
    return SourceDir() + QStringLiteral("/scripts/run");
}

// A NUL-separated list of /proc/<pid> (its command line, its environment).
QStringList ProcList(pid_t pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList items;
    for (const QByteArray& item : file.readAll().split('\0')) {
        if (!item.isEmpty())
            items << QString::fromUtf8(item);
    }
    return items;
}

// The live processes of `program` one of whose arguments holds `text` (a
// state folder).
QList<ProcessInfo> ProcessesNaming(const QString& text, const QString& program)
{
    QList<ProcessInfo> found;
    for (const ProcessInfo& process : D7XPlatform::ProcessSnapshot::TakeSnapshot()) {
        const char state = ProcessState(process.pid);
        if (process.name != program || state == 0 || state == 'Z' || state == 'X')
            continue;
        for (const QString& argument : ProcList(process.pid, "cmdline")) {
            if (argument.contains(text)) {
                found << process;
                break;
            }
        }
    }
    return found;
}

QString Describe(const QList<ProcessInfo>& processes)
{
    QStringList lines;
    for (const ProcessInfo& process : processes)
        lines << QString::number(process.pid) + QLatin1Char(' ') + ProcList(process.pid, "cmdline").join(QLatin1Char(' '));
    return lines.join(QLatin1Char('\n'));
}

// The launchers running as the demo user whose home is `home`.
QList<pid_t> LaunchersOf(const QString& home)
{
    QList<pid_t> launchers;
    for (const ProcessInfo& process : D7XPlatform::ProcessSnapshot::TakeSnapshot()) {
        if (process.name == QLatin1String("D7XLauncher")
            && ProcList(process.pid, "environ").contains(QStringLiteral("HOME=") + home))
            launchers << process.pid;
    }
    return launchers;
}

// How many requests wait for the flock() on `path`: /proc/locks marks them
// "->" and names the file by device and inode.
int LockWaiters(const QString& path)
{
    struct stat file = {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !locks.open(QIODevice::ReadOnly))
        return -1;
    const QString id = QStringLiteral("%1:%2:%3")
                           .arg(major(file.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(minor(file.st_dev), 2, 16, QLatin1Char('0'))
                           .arg(file.st_ino);
    int waiters = 0;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.contains(QStringLiteral("->")) && fields.contains(id))
            ++waiters;
    }
    return waiters;
}

// The TCP ports the process listens on: its sockets among the listening ones.
QList<int> ListeningPorts(pid_t pid)
{
    QSet<QString> sockets;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdFolder).entryList(QDir::Files | QDir::System)) {
        char target[128] = {};
        const QByteArray link = QFile::encodeName(fdFolder + QLatin1Char('/') + fd);
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
        const QRegularExpressionMatch match = socket.match(QString::fromLatin1(target, length > 0 ? length : 0));
        if (match.hasMatch())
            sockets << match.captured(1);
    }
    QList<int> ports;
    for (const char* table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // sl local_address rem_address st ... inode; st 0A is LISTEN.
            const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() > 9 && fields.at(3) == QLatin1String("0A") && sockets.contains(fields.at(9)))
                ports << fields.at(1).section(QLatin1Char(':'), -1).toInt(nullptr, 16);
        }
    }
    return ports;
}

// What a person's desktop session gives scripts/run, on an X server of the
// test's own, with folders of the test's own for the home, the runtime folder
// (where the launcher's single-instance lock and channel live) and temporary
// files.
QProcessEnvironment RunEnvironment(const TempFolder& folder, const QString& state, const VirtualScreen& screen)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "XDG_DATA_HOME",
                             "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "D7X_REGISTRY_DIR",
                             "DBUS_SESSION_BUS_ADDRESS", "D7X_UPDATE_DEMO", "D7X_URL_OPENER"})
        environment.remove(QLatin1String(name));
    const QString runtime = folder.makeFolder(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("DISPLAY"), screen.Display());
    environment.insert(QStringLiteral("BUILD_DIR"), BinaryDir());
    environment.insert(QStringLiteral("SANDBOX_STATE"), state);
    environment.insert(QStringLiteral("HOME"), folder.makeFolder(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("TMPDIR"), folder.makeFolder(QStringLiteral("tmp")));
    environment.insert(QStringLiteral("D7X_CRASH_REPORT_DSN"), QString());
    return environment;
}

// Runs need namespaces of their own, and the launcher a screen; each test
// gets a fresh state folder.
class RunScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString unavailable = NamespacedRun::Unavailable();
        if (!unavailable.isEmpty())
            GTEST_SKIP() << unavailable.toStdString();
        ASSERT_FALSE(m_screen.Display().isEmpty()) << "Xvfb is missing (xvfb)";
    }
    QProcessEnvironment Environment() const { return RunEnvironment(m_folder, m_state, m_screen); }

    TempFolder m_folder;
    const QString m_state = m_folder.makeFolder(QStringLiteral("state"));
    const VirtualScreen m_screen;
};

std::string Outputs(NamespacedRun& first, NamespacedRun& second)
{
    return ("first run:\n" + first.Output() + "\nsecond run:\n" + second.Output()).toStdString();
}

// Two runs started together on a fresh state folder: one sets up and starts
// the sandbox while the other waits, then the other uses that sandbox and its
// launcher hands the link to the first run's. One sandbox runs, sandbox.env
// names the port it listens on, no certutil is left asking for a password, and
// the sandbox ends with the run that started it, once no launcher uses it.
// The test holds the runs' locks to meet the race: both runs wait at the set-up lock until the test lets
// them go at once, and the run that uses the other's sandbox waits at the
// users' lock until the first launcher is up (a later launcher gives up handing
// over after a short while).
TEST_F(RunScript, TwoRunsStartedTogetherShareOneSandbox)
{
    TempFolder& folder = m_folder;
    const QString& state = m_state;
    const QString home = state + QStringLiteral("/launcher-home");
    const QString setUpLock = state + QStringLiteral("/run.lock");
    const QString usersLock = state + QStringLiteral("/sandbox-users.lock");
    std::optional<LockFile> setUp;
    std::optional<LockFile> users;
    setUp.emplace(setUpLock, LockFile::Wait::Try);
    users.emplace(usersLock, LockFile::Wait::Try);
    ASSERT_TRUE(setUp->IsHeld() && users->IsHeld());

    const QProcessEnvironment environment = Environment();
    NamespacedRun first(folder.makeFolder(QStringLiteral("first")));
    NamespacedRun second(folder.makeFolder(QStringLiteral("second")));
    ASSERT_TRUE(first.Start(RunScriptPath(), {kLink}, environment));
    ASSERT_TRUE(second.Start(RunScriptPath(), {kLink}, environment));
    const auto gotThrough = [&] { return first.Ended() || second.Ended() || !LaunchersOf(home).isEmpty(); };
    WaitUntil([&] { return LockWaiters(setUpLock) == 2 || gotThrough(); }, 180000);
    ASSERT_EQ(LockWaiters(setUpLock), 2) << "both runs wait to set up while another does\n" << Outputs(first, second);

    setUp.reset();
    NamespacedRun* owner = nullptr;
    const auto launcherUp = [&] {
        for (NamespacedRun* run : {&first, &second}) {
            if (run->WrittenInProgramFolder(kLauncherLog).contains("[Startup] ready"))
                owner = run;
        }
        return owner != nullptr;
    };
    WaitUntil([&] { return (launcherUp() && LockWaiters(usersLock) == 1) || first.Ended() || second.Ended(); },
              300000);
    ASSERT_TRUE(owner && LockWaiters(usersLock) == 1)
        << "one run's launcher is up and the other run waits to use its sandbox\n"
        << Outputs(first, second);
    NamespacedRun& user = owner == &first ? second : first;
    EXPECT_TRUE(user.Output().contains(QStringLiteral("run: a sandbox already runs on %1; using it").arg(state)))
        << user.Output().toStdString();

    users.reset();
    ASSERT_TRUE(WaitUntil([&] { return user.Ended(); }, 120000)) << Outputs(first, second);
    EXPECT_EQ(user.ExitCode(), 0) << Outputs(first, second);
    EXPECT_TRUE(owner->WrittenInProgramFolder(kLauncherLog)
                    .contains("[SingleInstance] launch request from another start: mode=normal cmd=Open game=demo"))
        << owner->WrittenInProgramFolder(kLauncherLog).toStdString();

    // One sandbox, on the port sandbox.env names, and no certutil left.
    const QList<ProcessInfo> sandboxes = ProcessesNaming(state, QStringLiteral("d7x-sandbox"));
    ASSERT_EQ(sandboxes.size(), 1) << Describe(sandboxes).toStdString();
    EXPECT_TRUE(ProcessesNaming(state, QStringLiteral("certutil")).isEmpty())
        << Describe(ProcessesNaming(state, QStringLiteral("certutil"))).toStdString();
    static const QRegularExpression connectTo(QStringLiteral("D7X_CONNECT_TO='[^,']*:(\\d+)[,']"));
    const QRegularExpressionMatch port =
        connectTo.match(QString::fromUtf8(folder.readFile(state + QStringLiteral("/sandbox.env"))));
    ASSERT_TRUE(port.hasMatch());
    EXPECT_TRUE(ListeningPorts(sandboxes.first().pid).contains(port.captured(1).toInt()))
        << "sandbox.env names port " << port.captured(1).toStdString();
    const QString sandboxOutput = QString::fromUtf8(folder.readFile(state + QStringLiteral("/sandbox.out")));
    EXPECT_TRUE(sandboxOutput.contains(QStringLiteral("listening on https://127.0.0.1:") + port.captured(1)))
        << sandboxOutput.toStdString();

    // The first run's launcher ends while a run using the sandbox still has
    // its launcher (the test plays it, holding the users' lock shared): the
    // sandbox stays until that launcher has ended too, then goes with its run.
    users.emplace(usersLock, LockFile::Wait::Try, false);
    ASSERT_TRUE(users->IsHeld());
    for (const pid_t launcher : LaunchersOf(home))
        ::kill(launcher, SIGTERM);
    const QString stays =
        QStringLiteral("run: the sandbox stays while the launcher of another scripts/run on %1 runs").arg(state);
    WaitUntil([&] { return owner->Output().contains(stays) || owner->Ended(); }, 120000);
    EXPECT_TRUE(owner->Output().contains(stays) && !owner->Ended()) << Outputs(first, second);
    EXPECT_EQ(ProcessesNaming(state, QStringLiteral("d7x-sandbox")).size(), 1);
    users.reset();
    ASSERT_TRUE(WaitUntil([&] { return owner->Ended(); }, 120000)) << Outputs(first, second);
    EXPECT_EQ(owner->ExitCode(), 0) << Outputs(first, second);
    // Seen before the namespaces end, which would end whatever the runs left.
    for (const QString& program : {QStringLiteral("d7x-sandbox"), QStringLiteral("certutil")})
        EXPECT_TRUE(ProcessesNaming(state, program).isEmpty()) << Describe(ProcessesNaming(state, program)).toStdString();
}

// A plain run while an update demo's sandbox runs would have its launcher
// offered the demo's update and its link lost: it is refused, as an update
// demo is while a plain run's sandbox runs, and that sandbox's files stay as
// they were.
TEST_F(RunScript, APlainRunRefusesTheSandboxOfAnUpdateDemo)
{
    TempFolder& folder = m_folder;
    const QString& state = m_state;
    // The update demo's sandbox, with a package of one small program.
    folder.writeFile(QStringLiteral("package/D7XLauncher"), "#!/bin/sh\n");
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.Start(state, {QStringLiteral("--launcher-package"), folder.filePath(QStringLiteral("package"))}))
        << sandbox.output().toStdString();
    const auto before = FolderContents(state);

    NamespacedRun run(folder.makeFolder(QStringLiteral("run")));
    ASSERT_TRUE(run.Start(RunScriptPath(), {kLink}, Environment()));
    WaitUntil([&] { return run.Ended() || run.Output().contains(QStringLiteral("starting the launcher")); }, 300000);
    EXPECT_EQ(run.ExitCode(), 1) << run.Output().toStdString();
    EXPECT_TRUE(run.Output().contains(
        QStringLiteral("run: the sandbox running on %1 offers a launcher update (an update demo); end that run first")
            .arg(state)))
        << run.Output().toStdString();
    run.Finish();

    auto after = FolderContents(state);
    // The runs' own lock files are not the sandbox's.
    after.erase(QStringLiteral("run.lock"));
    after.erase(QStringLiteral("sandbox-users.lock"));
    const QStringList changed = ChangedFiles(before, after);
    EXPECT_TRUE(changed.isEmpty()) << "changed in the state folder: " << changed.join(QStringLiteral(", ")).toStdString();
}

} // namespace
} // namespace D7XTest
