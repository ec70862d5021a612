#include "Source/Manager/D7XProcessTracker.h"

#include "Platform/LinuxPlatformUtils.h"
#include "Source/D7XFileLog.h"

#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

namespace {

using namespace D7XL;
using GameInstallInfo = nsTagD7XDownloadMgr::stTag_GameInstallInfo;

// Processes as the tracker's platform sees them, changed by the test.
class FakePlatform : public IPlatformUtils
{
public:
    // One row of the fake process table: the executable path, the command line, and whether it
    // still runs. Rows are only ever marked dead, never erased, so IsProcessAlive and handle
    // polling can still look them up.
    struct Process
    {
        std::string path;
        std::string commandLine;
        bool alive = true;
    };

    // Keeps only the first callback while monitoring, so a second start cannot replace the
    // tracker's handler. StopProcessMonitor clears the flag but leaves the stored callback in
    // place.
    void StartProcessMonitor(ProcessEventCallback callback) override
    {
        if (!monitoring) {
            monitoring = true;
            this->callback = std::move(callback);
        }
    }
    void StopProcessMonitor() override { monitoring = false; }

    // Calls the stored callback directly on the test's thread, so the tracker sees the event
    // before Emit returns.
    void Emit(ProcessEventType type, const std::string& path, ProcessId pid)
    {
        if (callback)
            callback(type, path, pid);
    }

    // Records the request, then runs duringLaunch so a test can inspect the tracker mid-launch,
    // and only then fails or adds a live process under the next pid. On failure the pid stays 0
    // and no row is added.
    bool LaunchProcess(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                       qint64* processId) override
    {
        *processId = 0;
        launchedProgram = program;
        launchedArguments = arguments;
        launchedFolder = workingDirectory;
        if (duringLaunch)
            duringLaunch();
        if (failLaunch)
            return false;
        const ProcessId pid = nextPid++;
        processes[pid] = {program.toStdString(), arguments.join(QLatin1Char(' ')).toStdString(), true};
        *processId = pid;
        return true;
    }
    // Lists live processes only, with the file name of the path as the entry's name and the full
    // path beside it.
    std::vector<ProcessEntry> GetProcessList() override
    {
        std::vector<ProcessEntry> list;
        for (const auto& [pid, process] : processes) {
            if (process.alive)
                list.push_back({pid, QFileInfo(QString::fromStdString(process.path)).fileName().toStdString(),
                                process.path});
        }
        return list;
    }
    // An unknown pid and an empty command line both report failure.
    bool GetProcessCommandLine(ProcessId pid, std::string& commandLine) override
    {
        commandLine = processes.count(pid) ? processes[pid].commandLine : std::string();
        return !commandLine.empty();
    }
    bool IsProcessAlive(ProcessId pid) override { return processes.count(pid) && processes[pid].alive; }
    Handle OpenProcessHandle(ProcessId pid, ErrorCode*) override
    {
        if (!IsProcessAlive(pid))
            return kNoHandle;
        const Handle handle = nextHandle++;
        handles[handle] = pid;
        return handle;
    }
    bool CloseProcessHandle(Handle handle, ErrorCode*) override { return handles.erase(handle) == 1; }
    // Returns 2 for a handle never issued or already closed, 1 once the process is dead, and 0
    // while it lives.
    int PollProcessHandle(Handle handle, ErrorCode*) override
    {
        if (!handles.count(handle))
            return 2;
        return IsProcessAlive(handles[handle]) ? 0 : 1;
    }
    bool IsValidHandle(Handle handle) override { return handle >= 0; }

    bool monitoring = false;
    ProcessEventCallback callback;
    std::map<ProcessId, Process> processes;
    std::map<Handle, ProcessId> handles;
    // Launched and outside processes share this counter, so pids start at 4000 and the last
    // launched pid is nextPid - 1.
    ProcessId nextPid = 4000;
    Handle nextHandle = 100;
    bool failLaunch = false;
    // Runs inside LaunchProcess before the pid exists, to observe the tracker between its
    // placeholder and the real record.
    std::function<void()> duringLaunch;
    QString launchedProgram;
    QStringList launchedArguments;
    QString launchedFolder;
};

// A library of two games on a fake C: drive, a tracker over the fake platform and
// the log in the test's folder.
class ProcessTrackerTest : public ::testing::Test
{
protected:
    // The fake drive holds both games' run files and the log. The tracker is built last, over
    // lambdas that read m_platform, m_games and m_player on every call, so a test that edits them
    // changes what the tracker sees without building a new one.
    void SetUp() override
    {
        qputenv("D7X_FAKE_VOLUMES", (m_drive.path() + QStringLiteral(",home")).toUtf8());
        m_logPath = m_drive.filePath(QStringLiteral("log.txt"));
        D7XFileLog::GetInstance()->SetLogFilePath(m_logPath.toStdString());
        AddGame("game.one", "Bin/One.exe");
        AddGame("game.two", "Two.exe");
        Services services;
        services.platform = [this] { return &m_platform; };
        services.games = [this] { return m_games; };
        services.currentPlayerId = [this] { return m_player; };
        m_tracker = std::make_unique<D7XProcessTracker>(services);
    }
    // The tracker is reset explicitly, before the volume variable is removed.
    void TearDown() override
    {
        m_tracker.reset();
        qunsetenv("D7X_FAKE_VOLUMES");
    }
    using Services = D7XProcessTracker::Services;

    // Each game gets a record placed under C:/DrevixLibrary/Common and a real file at the same
    // relative path on the fake drive, so the C: path in the record maps onto a file that exists.
    void AddGame(const std::string& id, const std::string& runFile)
    {
        GameInstallInfo game;
        game.uniqueID = id;
        game.installPath = "C:/DrevixLibrary/Common/" + id;
        game.runFile = runFile;
        game.runFilePath = game.installPath + "/" + runFile;
        game.isInstalled = true;
        m_games.push_back(game);
        m_drive.writeFile(QStringLiteral("DrevixLibrary/Common/%1/%2")
                              .arg(QString::fromStdString(id), QString::fromStdString(runFile)),
                          "binary");
    }
    // The real path of a game's run file on the fake drive, built from the same relative path as
    // AddGame; process events must carry this path to be matched, and an unknown id gives empty.
    std::string ExePath(const std::string& id) const
    {
        for (const GameInstallInfo& game : m_games) {
            if (game.uniqueID == id)
                return (m_drive.path() + QStringLiteral("/DrevixLibrary/Common/") + QString::fromStdString(id) +
                        QLatin1Char('/') + QString::fromStdString(game.runFile))
                    .toStdString();
        }
        return {};
    }
    // Adds a live process the launcher did not start, taking the next pid so it never clashes with
    // a launched one.
    ProcessId StartOutside(const std::string& path, const std::string& commandLine = {})
    {
        const ProcessId pid = m_platform.nextPid++;
        m_platform.processes[pid] = {path, commandLine, true};
        return pid;
    }
    // Status of the game's record with that pid, or -1 cast to the status type, named kNoRecord,
    // when no record has it.
    ProcessRunStatus StatusOf(const std::string& id, ProcessId pid) const
    {
        for (const auto& record : m_tracker->TrackInfos(id)) {
            if (record->GetProcessId() == pid)
                return record->RunStatus();
        }
        return static_cast<ProcessRunStatus>(-1); // no record
    }
    size_t RecordCount(const std::string& id) const { return m_tracker->TrackInfos(id).size(); }
    QByteArray Log() const
    {
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static constexpr auto kNoRecord = static_cast<ProcessRunStatus>(-1);
    D7XTest::TempFolder m_drive;
    QString m_logPath;
    std::vector<GameInstallInfo> m_games;
    QString m_player = QStringLiteral("1001");
    FakePlatform m_platform;
    std::unique_ptr<D7XProcessTracker> m_tracker;
};

// The placeholder seen during launch gives way to one Starting record with the real pid, and the
// Created event makes it Running. Because m_player is read on every call, switching players hides
// the game from IsRunning(false) but not from IsRunning(true).
TEST_F(ProcessTrackerTest, LaunchedGameIsFollowedUntilItEndsAndThenAgedOut)
{
    ASSERT_TRUE(m_platform.monitoring);
    bool runningDuringLaunch = false;
    m_platform.duringLaunch = [&] { runningDuringLaunch = m_tracker->IsRunning("game.one", false); };

    ASSERT_TRUE(m_tracker->Launch(QStringLiteral("game.one"), {QStringLiteral("a")}));
    EXPECT_TRUE(runningDuringLaunch); // the placeholder stands for the start
    const ProcessId pid = m_platform.nextPid - 1;
    EXPECT_EQ(m_platform.launchedProgram, QString::fromStdString(ExePath("game.one")));
    EXPECT_EQ(m_platform.launchedFolder, QFileInfo(m_platform.launchedProgram).path());
    EXPECT_EQ(RecordCount("game.one"), 1u); // the placeholder is gone
    EXPECT_EQ(StatusOf("game.one", pid), ProcessRunStatus::Starting);
    EXPECT_TRUE(m_tracker->IsPolling());

    m_platform.Emit(ProcessEventType::Created, ExePath("game.one"), pid);
    EXPECT_TRUE(Log().contains("By Launcher: Yes"));
    EXPECT_EQ(StatusOf("game.one", pid), ProcessRunStatus::Running);
    EXPECT_TRUE(m_tracker->IsRunning("game.one", false));
    EXPECT_FALSE(m_tracker->IsRunning("game.two", true));
    // Another player signed in: not this player's game.
    m_player = QStringLiteral("2002");
    EXPECT_FALSE(m_tracker->IsRunning("game.one", false));
    EXPECT_TRUE(m_tracker->IsRunning("game.one", true));
    m_player = QStringLiteral("1001");

    // Polling finds the handle's process dead, closes the handle and marks the record StopPending.
    m_platform.processes[pid].alive = false;
    m_tracker->PollProcessHandles();
    EXPECT_EQ(StatusOf("game.one", pid), ProcessRunStatus::StopPending);
    EXPECT_FALSE(m_tracker->IsRunning("game.one", true));
    EXPECT_TRUE(m_platform.handles.empty());

    m_tracker->OnPolledInstallGameInfo(); // N: first removal due at N + 2
    m_tracker->OnPolledInstallGameInfo(); // N + 1
    EXPECT_EQ(StatusOf("game.one", pid), ProcessRunStatus::StopPending);
    m_tracker->OnPolledInstallGameInfo(); // N + 2: removed
    EXPECT_EQ(StatusOf("game.one", pid), kNoRecord);
    m_tracker->OnPolledInstallGameInfo();
    // The three polls up to and including the removal each log the StopPending message; the fourth
    // poll finds no record and logs nothing.
    EXPECT_EQ(Log().count("Already StopPending."), 3);

    m_tracker->PollProcessHandles(); // nothing left to poll: the timer goes
    EXPECT_FALSE(m_tracker->IsPolling());
}

// One table of what a process event does to the records.
TEST_F(ProcessTrackerTest, ProcessEventsTable)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::string app;
        bool running;
        bool runningForAnyPlayer;
        ProcessRunStatus status;
    };
    // Set by each case's action and read afterwards, so each row's check uses the pid that case
    // just made.
    ProcessId pid = 0;
    const std::vector<Case> cases = {
        {"started outside the launcher: adopted for player unknown",
         [&] {
             pid = StartOutside(ExePath("game.two"));
             m_platform.Emit(ProcessEventType::Created, ExePath("game.two"), pid);
         },
         "game.two", false, true, ProcessRunStatus::Running},
        {"deletion of a process never followed: a Stop record for the next poll",
         [&] {
             // 777 is never in the process table, so this deletion concerns a process the tracker
             // never followed.
             pid = 777;
             m_platform.Emit(ProcessEventType::Deleted, ExePath("game.two"), pid);
         },
         "game.two", false, false, ProcessRunStatus::Stop},
        {"path differing in letter case: not a game",
         [&] {
             std::string path = ExePath("game.two");
             // Replaces the final seven characters, Two.exe, with two.exe, giving a path that
             // differs only in letter case.
             path.replace(path.size() - 7, 7, "two.exe");
             pid = StartOutside(path);
             m_platform.Emit(ProcessEventType::Created, path, pid);
         },
         "game.two", false, false, kNoRecord},
        {"same file name in another folder: not a game",
         [&] {
             const std::string path = m_drive.filePath(QStringLiteral("elsewhere/Two.exe")).toStdString();
             pid = StartOutside(path);
             m_platform.Emit(ProcessEventType::Created, path, pid);
         },
         "game.two", false, false, kNoRecord},
        {"pid 0 or an empty path: ignored",
         [&] {
             pid = 0;
             m_platform.Emit(ProcessEventType::Created, ExePath("game.two"), 0);
             m_platform.Emit(ProcessEventType::Created, std::string(), 55);
         },
         "game.two", false, false, kNoRecord},
        {"a process that ended before its event: stopped at once",
         [&] {
             pid = StartOutside(ExePath("game.two"));
             m_platform.processes[pid].alive = false;
             m_platform.Emit(ProcessEventType::Created, ExePath("game.two"), pid);
         },
         "game.two", false, false, ProcessRunStatus::Stop},
    };
    // StopAllTracking clears the records between cases. A case that leaves a Stop record also
    // checks that the next install-info poll drops it at once, not after the several polls a
    // StopPending record waits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tracker->StopAllTracking();
        c.act();
        EXPECT_EQ(m_tracker->IsRunning(c.app, false), c.running);
        EXPECT_EQ(m_tracker->IsRunning(c.app, true), c.runningForAnyPlayer);
        EXPECT_EQ(StatusOf(c.app, pid), c.status);
        if (c.status == ProcessRunStatus::Stop) {
            m_tracker->OnPolledInstallGameInfo();
            EXPECT_EQ(StatusOf(c.app, pid), kNoRecord);
        }
    }
    EXPECT_TRUE(Log().contains("By Launcher: No"));
    EXPECT_TRUE(Log().contains("Already Stopped! Delete Immediately..."));
}

// The first argument holds spaces and a token, yet it reaches the platform as one unchanged
// argument. One.cfg beside One.exe is split on whitespace into three words appended after the
// given arguments, and the log shows the token masked.
TEST_F(ProcessTrackerTest, LaunchPassesArgumentsWholeAndAppendsTheCfgWords)
{
    m_drive.writeFile(QStringLiteral("DrevixLibrary/Common/game.one/Bin/One.cfg"), "-windowed  -fps 60\n");
    const QStringList given = {QStringLiteral("zarnlauncher:?app_id=game.one&web_idp_token=T T --evil"),
                               QStringLiteral("b")};
    ASSERT_TRUE(m_tracker->Launch(QStringLiteral("game.one"), given));
    EXPECT_EQ(m_platform.launchedArguments,
              (given + QStringList{QStringLiteral("-windowed"), QStringLiteral("-fps"), QStringLiteral("60")}));
    EXPECT_TRUE(Log().contains("web_idp_token=***"));
    EXPECT_FALSE(Log().contains("T T --evil"));
}

// An unknown id, a failed platform launch, and a run file that escapes its install folder each
// return false and leave no record. In the last case LaunchProcess is never reached, as the
// cleared launchedProgram shows.
TEST_F(ProcessTrackerTest, LaunchThatCannotStartLeavesNoRecord)
{
    EXPECT_FALSE(m_tracker->Launch(QStringLiteral("not.installed"), {}));
    EXPECT_TRUE(Log().contains("Can't find app. (not.installed)"));
    EXPECT_EQ(RecordCount("not.installed"), 0u);

    m_platform.failLaunch = true;
    EXPECT_FALSE(m_tracker->Launch(QStringLiteral("game.one"), {}));
    EXPECT_TRUE(Log().contains("Can't launch app. (game.one)"));
    EXPECT_EQ(RecordCount("game.one"), 0u);
    EXPECT_FALSE(m_tracker->IsRunning("game.one", true));

    // A run file that climbs out of its install folder is never started.
    m_games[1].runFile = "../../../../bin/sh";
    m_platform.failLaunch = false;
    m_platform.launchedProgram.clear();
    EXPECT_FALSE(m_tracker->Launch(QStringLiteral("game.two"), {}));
    EXPECT_TRUE(m_platform.launchedProgram.isEmpty());
}

// The test never calls a poll, so the StopPending status must come from the tracker's own polling
// that started with the launch; WaitUntil allows 5000 ms.
TEST_F(ProcessTrackerTest, LaunchedGameGoneWithinTheFirstSecondIsStopped)
{
    ASSERT_TRUE(m_tracker->Launch(QStringLiteral("game.one"), {}));
    const ProcessId pid = m_platform.nextPid - 1;
    m_platform.processes[pid].alive = false;
    EXPECT_TRUE(D7XTest::WaitUntil([&] { return StatusOf("game.one", pid) == ProcessRunStatus::StopPending; }, 5000));
    EXPECT_FALSE(m_tracker->IsRunning("game.one", true));
}

// Adoption compares the whole path, so the copy of One.exe elsewhere and the process with no path
// get no record. The player comes from launcher_player_id in the command line, "abc" here, and is
// "unknown" when that is missing.
TEST_F(ProcessTrackerTest, TrackRunningAppsAdoptsGamesByTheirWholePathWithThePlayerOfTheCommandLine)
{
    const ProcessId withPlayer =
        StartOutside(ExePath("game.one"), "One.exe zarnlauncher:?app_id=x&launcher_player_id=abc --more");
    const ProcessId noPlayer = StartOutside(ExePath("game.two"), "Two.exe");
    const ProcessId elsewhere = StartOutside(m_drive.filePath(QStringLiteral("copy/One.exe")).toStdString(),
                                             "One.exe launcher_player_id=zzz");
    const ProcessId empty = StartOutside(std::string());
    m_tracker->TrackRunningApps({});

    ASSERT_EQ(RecordCount("game.one"), 1u);
    EXPECT_EQ(m_tracker->TrackInfos("game.one")[0]->GetProcessId(), withPlayer);
    EXPECT_EQ(m_tracker->TrackInfos("game.one")[0]->PlayerId(), QStringLiteral("abc"));
    ASSERT_EQ(RecordCount("game.two"), 1u);
    EXPECT_EQ(m_tracker->TrackInfos("game.two")[0]->PlayerId(), QStringLiteral("unknown"));
    EXPECT_EQ(StatusOf("game.two", noPlayer), ProcessRunStatus::Running);
    (void)elsewhere;
    (void)empty;

    m_player = QStringLiteral("abc");
    EXPECT_TRUE(m_tracker->IsRunning("game.one", false));
}

TEST_F(ProcessTrackerTest, PlayerIdOfACommandLine)
{
    using Utils = D7XProcessTracker::Utils;
    // The value after launcher_player_id= ends at the next space, as "abc" before
    // --g_session_token shows, and the key may follow an & as well as a space.
    EXPECT_EQ(Utils::GetLauncherPlayerId("x launcher_player_id=abc --g_session_token=S"), "abc");
    EXPECT_EQ(Utils::GetLauncherPlayerId("game &launcher_player_id=42"), "42");
    EXPECT_EQ(Utils::GetLauncherPlayerId("launcher_player_id="), ""); // 19 characters, nothing after
    EXPECT_EQ(Utils::GetLauncherPlayerId("a launcher_player_"), "");  // 18 characters are never searched
    EXPECT_EQ(Utils::GetLauncherPlayerId("no player in this command line"), "");
}

// A pid that comes back for a new game process is a new process: the new record
// runs and the removal queued for the old one does not take it away.
TEST_F(ProcessTrackerTest, ReusedPidIsANewProcess)
{
    const ProcessId pid = StartOutside(ExePath("game.two"));
    m_platform.Emit(ProcessEventType::Created, ExePath("game.two"), pid);
    m_platform.processes[pid].alive = false;
    m_platform.Emit(ProcessEventType::Deleted, ExePath("game.two"), pid);
    m_tracker->OnPolledInstallGameInfo(); // the old record's removal is queued
    ASSERT_EQ(StatusOf("game.two", pid), ProcessRunStatus::StopPending);

    m_platform.processes[pid].alive = true; // the pid is reused by a new start
    m_platform.Emit(ProcessEventType::Created, ExePath("game.two"), pid);
    EXPECT_EQ(StatusOf("game.two", pid), ProcessRunStatus::Running);
    EXPECT_TRUE(m_tracker->IsRunning("game.two", true));
    // Four polls outlast the removal delay the first test measured, so a single Running record
    // afterwards shows the queued removal did not take the new one.
    for (int i = 0; i < 4; ++i)
        m_tracker->OnPolledInstallGameInfo();
    EXPECT_EQ(StatusOf("game.two", pid), ProcessRunStatus::Running);
    EXPECT_EQ(RecordCount("game.two"), 1u);
}

TEST_F(ProcessTrackerTest, StopAllTrackingAndDeletionDropEverything)
{
    ASSERT_TRUE(m_tracker->Launch(QStringLiteral("game.one"), {}));
    const ProcessId outside = StartOutside(ExePath("game.two"));
    m_platform.Emit(ProcessEventType::Created, ExePath("game.two"), outside);
    m_tracker->StopAllTracking();
    EXPECT_FALSE(m_tracker->IsRunning("game.one", true));
    EXPECT_FALSE(m_tracker->IsRunning("game.two", true));
    EXPECT_EQ(RecordCount("game.two"), 0u);
    EXPECT_TRUE(m_platform.handles.empty());
    EXPECT_FALSE(m_tracker->IsPolling());

    // Events that arrive after the tracker is gone are dropped.
    auto callback = m_platform.callback;
    m_tracker.reset();
    // Destroying the tracker stopped the monitor; calling the copied callback afterwards must
    // return without reaching the destroyed tracker.
    EXPECT_FALSE(m_platform.monitoring);
    callback(ProcessEventType::Created, ExePath("game.two"), outside);
}

// The real platform layer with the stand-in game on a fake drive.
TEST(ProcessTrackerStandInTest, StandInGameIsStartedInItsFolderAndSeenEnded)
{
    D7XTest::TempFolder drive;
    qputenv("D7X_FAKE_VOLUMES", (drive.path() + QStringLiteral(",home")).toUtf8());
    const QString program = drive.filePath(QStringLiteral("DrevixLibrary/Common/stand.in/게임/Game"));
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));
    drive.writeFile(QStringLiteral("DrevixLibrary/Common/stand.in/게임/Game.cfg"), "-fps 60\n");
    GameInstallInfo game;
    game.uniqueID = "stand.in";
    game.installPath = "C:/DrevixLibrary/Common/stand.in";
    game.runFile = "게임/Game";
    game.runFilePath = game.installPath + "/" + game.runFile;
    game.isInstalled = true;

    Linux::PlatformUtils platform(100);
    D7XProcessTracker::Services services;
    services.platform = [&] { return &platform; };
    services.games = [&] { return std::vector<GameInstallInfo>{game}; };
    services.currentPlayerId = [] { return QStringLiteral("7"); };
    D7XProcessTracker tracker(services);

    const QStringList arguments = {QStringLiteral("zarnlauncher:?app_id=stand.in&launcher_player_id=7"),
                                   QStringLiteral("--g_session_token=a b")};
    ASSERT_TRUE(tracker.Launch(QStringLiteral("stand.in"), arguments));
    const std::optional<D7XTest::StandInLaunch> launch = D7XTest::WaitForStandInLaunch(program);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->workingDirectory, QFileInfo(program).path());
    // The received arguments must be exactly the given ones, including the one with a space,
    // followed by the words of Game.cfg.
    EXPECT_EQ(launch->arguments, (arguments + QStringList{QStringLiteral("-fps"), QStringLiteral("60")}));
    ASSERT_EQ(tracker.TrackInfos("stand.in").size(), 1u);
    const ProcessId pid = tracker.TrackInfos("stand.in")[0]->GetProcessId();
    EXPECT_TRUE(D7XTest::WaitUntil(
        [&] { return tracker.TrackInfos("stand.in")[0]->RunStatus() == ProcessRunStatus::Running; }));
    EXPECT_TRUE(tracker.IsRunning("stand.in", false));

    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // After SIGKILL, only the platform's monitoring and the tracker's own polling can notice the
    // end, since the test calls neither.
    EXPECT_TRUE(D7XTest::WaitUntil([&] { return !tracker.IsRunning("stand.in", true); }));
    EXPECT_EQ(tracker.TrackInfos("stand.in")[0]->RunStatus(), ProcessRunStatus::StopPending);
    // The monitor is stopped while the platform object is still in scope, then the variable is
    // cleared.
    platform.StopProcessMonitor();
    qunsetenv("D7X_FAKE_VOLUMES");
}

} // namespace
