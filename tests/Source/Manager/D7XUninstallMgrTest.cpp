/*
 * Tests the uninstall manager end to end against two fake volumes, an isolated registry, program
 * data and desktop, and a small game folder built in SetUp. Each test writes Uninstall entries and
 * builds a manager through MakeManager, with recorded or real services. It then calls
 * requestUninstall and reads the events the worker thread emits, which are collected under
 * m_eventsMutex. RunRequest blocks until a request's last event arrives. Tests that must act
 * during a removal set m_holdWorker to park the worker in the anti-cheat step, or set m_onEvent to
 * act at each progress event. The checks cover what is deleted and what stays, whether the entry
 * survives, the progress numbers, queue order, a stop at shut-down and folders swapped for links.
 */
#include "Source/Manager/D7XUninstallMgr.h"

#include "Platform/RegistrySettings.h"
#include "Source/Constants/RegistryConstants.h"
#include "Source/Constants/UninstallRegConstants.h"
#include "Source/D7XUtilsFolders.h"
#include "Source/D7XUtilsShell.h"

#include "tests/support/IsolatedUserData.h"
#include "tests/support/ProcessState.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <iterator>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Event = nsTagD7XUninstallMgr::UninstallEvent;

// Converts the std::wstring value names from UninstallRegConstants into the QString names that
// RegistrySettings takes.
QString Qs(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// Two fake drives (C: and D:), the test's own registry, program data and desktop,
// and one library game "game.one" on D: with its Uninstall entry as the launcher
// writes it.
class UninstallMgrTest : public ::testing::Test
{
protected:
    // The three sized files hold 100, 200 and 700 bytes, 1000 in all, which is the total the
    // progress checks expect; the 1-byte .hidden file and the outside-link also sit in the folder.
    void SetUp() override
    {
        m_c = m_root.makeFolder(QStringLiteral("c"));
        m_d = m_root.makeFolder(QStringLiteral("d"));
        // Registers the c and d folders as fake volumes through the process environment, with c
        // tagged home; the tests expect Windows-style paths such as D:\DrevixLibrary\... to land
        // in these folders, as the removal messages compared with m_gameFolder show.
        qputenv("D7X_FAKE_VOLUMES", (m_c + QStringLiteral(",home;") + m_d).toUtf8());
        // The sentinel lives under outside/, the folder that the links and climbing paths point
        // at; every test that tries to reach outside checks that it still exists.
        m_sentinel = m_root.writeFile(QStringLiteral("outside/keep.txt"), "must stay");

        // This is the native path that the entry's D:\DrevixLibrary\Common\game.one is expected to
        // resolve to in the removal messages.
        m_gameFolder = m_d + QStringLiteral("/DrevixLibrary/Common/game.one");
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/Game"), QByteArray(100, 'a'));
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/Data/level.pak"), QByteArray(200, 'b'));
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/Data/Sub/music.pak"), QByteArray(700, 'c'));
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/.hidden"), "h");
        // A link in the game folder to something outside: the link goes, never what it points at.
        QFile::link(m_root.filePath(QStringLiteral("outside")), m_gameFolder + QStringLiteral("/Data/outside-link"));
        WriteEntry(QStringLiteral("{game.one}"), QStringLiteral("D:\\DrevixLibrary\\Common\\game.one"));
    }

    void TearDown() override
    {
        // Reset by hand because m_manager is declared before m_eventsMutex and the lists, so as a
        // plain member it would outlive the mutex and lists its signal handlers write to.
        m_manager.reset();
        // qputenv changed the whole process, so the variable is removed to keep it out of the next
        // test.
        qunsetenv("D7X_FAKE_VOLUMES");
    }

    // Writes an entry the way the game from SetUp has it: the icon is Game inside the location,
    // the install location is as given, and the Play Games id is empty; marker=false leaves out
    // the pre-created marker, as the case for an entry the launcher did not write needs.
    void WriteEntry(const QString& key, const QString& location, bool marker = true)
    {
        D7XPlatform::RegistrySettings entry(RegistryConstants::UninstallRoot + key);
        entry.setValue(Qs(UninstallRegConstants::ValueDisplayIcon), location + QStringLiteral("\\Game"));
        entry.setValue(Qs(UninstallRegConstants::ValueDisplayName), QStringLiteral("게임 One"));
        entry.setValue(Qs(UninstallRegConstants::ValueInstallLocation), location);
        entry.setValue(Qs(UninstallRegConstants::ValueGpgId), QString());
        if (marker)
            entry.setValue(Qs(UninstallRegConstants::ValuePreCreatedMarker), 0);
    }
    static bool EntryExists(const QString& key)
    {
        // Matches case-insensitively over the child groups of the Uninstall root, so an entry
        // counts as present whatever case its key was stored in.
        return D7XPlatform::RegistrySettings(RegistryConstants::UninstallRoot)
            .childGroups()
            .contains(key, Qt::CaseInsensitive);
    }

    // A manager whose anti-cheat and shortcut steps are recorded, unless the
    // launcher's own are wanted. `antiCheat` replaces the recorded anti-cheat
    // step: it runs after the entry was checked, before the deletion.
    void MakeManager(bool realServices = false, std::function<bool(const QString&)> antiCheat = {})
    {
        // Starts from the launcher's default services; only the two steps below are replaced, and
        // the rest stay real.
        D7XUninstallMgr::Services services = D7XUninstallMgr::Services::Defaults();
        if (!realServices) {
            // The folder is recorded under the lock before the spin, so a test that waits for
            // m_antiCheatFolders to fill knows the worker has reached this step; while
            // m_holdWorker is set, the worker spins in 5 ms sleeps.
            services.uninstallAntiCheat = [this](const QString& folder) {
                {
                    std::lock_guard<std::mutex> lock(m_eventsMutex);
                    m_antiCheatFolders.append(folder);
                }
                while (m_holdWorker)
                    QThread::msleep(5);
                return false;
            };
            // Only records the key; failure tests check that this list stays empty.
            services.removeDesktopShortcuts = [this](const QString& key) {
                std::lock_guard<std::mutex> lock(m_eventsMutex);
                m_shortcutKeys.append(key);
            };
        }
        // A given antiCheat replaces even the real service, so a test can act between the check
        // and the deletion.
        if (antiCheat)
            services.uninstallAntiCheat = std::move(antiCheat);
        m_manager = std::make_unique<D7XUninstallMgr>(services);
        // DirectConnection runs the handler on the emitting thread, which is why every list is
        // guarded by m_eventsMutex and why m_onEvent runs in step with the deletion.
        QObject::connect(
            m_manager.get(), &D7XUninstallMgr::sig_UninstallEvent, m_manager.get(),
            [this](const Event& event) {
                {
                    std::lock_guard<std::mutex> lock(m_eventsMutex);
                    m_events.push_back(event);
                }
                // m_onEvent is called after the lock is released, so a handler that works on the
                // disk does not block readers of m_events.
                if (m_onEvent)
                    m_onEvent(event);
            },
            Qt::DirectConnection);
        QObject::connect(
            m_manager.get(), &D7XUninstallMgr::sig_UninstallSuccess, m_manager.get(),
            [this](const QString& key) {
                std::lock_guard<std::mutex> lock(m_eventsMutex);
                m_successes.append(key);
            },
            Qt::DirectConnection);
    }

    // The events of one request, once its last event has come.
    std::vector<Event> RunRequest(const QString& key)
    {
        {
            std::lock_guard<std::mutex> lock(m_eventsMutex);
            m_events.clear();
        }
        m_manager->requestUninstall(key);
        // SkippedRunning and NotPossible end a request at once. A Finished event ends it only with
        // the Completed or Failed message, because the folder's own Finished event (directory
        // removed, not found or failed) comes one event earlier.
        auto ended = [&] {
            std::lock_guard<std::mutex> lock(m_eventsMutex);
            for (const Event& e : m_events) {
                if (e.event == Event::SkippedRunning || e.event == Event::NotPossible ||
                    (e.event == Event::Finished && (e.message == QLatin1String("[Uninstall] Completed") ||
                                                    e.message == QLatin1String("[Uninstall] Failed"))))
                    return true;
            }
            return false;
        };
        // The wait is an EXPECT, so a timeout is reported and the events gathered so far are still
        // returned.
        EXPECT_TRUE(D7XTest::WaitUntil(ended));
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        return m_events;
    }

    // Reduces events to their kinds so that a whole sequence can be compared in one assertion.
    static std::vector<int> Kinds(const std::vector<Event>& events)
    {
        std::vector<int> kinds;
        for (const Event& e : events)
            kinds.push_back(e.event);
        return kinds;
    }

    D7XTest::IsolatedUserData m_userData;
    D7XTest::IsolatedDesktop m_isolatedDesktop;
    // Must be declared after m_isolatedDesktop, since members are initialised in declaration order
    // and this one reads it.
    const QString m_desktop = m_isolatedDesktop.Desktop().path();
    D7XTest::TempFolder m_root;
    QString m_c, m_d, m_gameFolder, m_sentinel;
    std::unique_ptr<D7XUninstallMgr> m_manager;
    std::mutex m_eventsMutex;
    std::vector<Event> m_events;
    QStringList m_successes;
    QStringList m_antiCheatFolders;
    QStringList m_shortcutKeys;
    // Atomic because the test thread writes it while the worker's anti-cheat step polls it.
    std::atomic<bool> m_holdWorker{false};
    // Runs on the worker thread at each event, in the middle of the request's
    // work: where a test acts at an exact step of the deletion.
    std::function<void(const Event&)> m_onEvent;
};

TEST_F(UninstallMgrTest, LibraryGameIsRemovedWithProgressEntryAndShortcut)
{
    // One shortcut points at game.one and one at game.two, so the checks can show that the real
    // shortcut step removes only game.one's; on this platform the files are looked for as
    // .desktop.
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"게임 One.lnk", L"drevixlauncher://Open/game.one", L""));
    ASSERT_TRUE(D7XUtils::CreateDesktopShortcut(L"Other.lnk", L"drevixlauncher://Open/game.two", L""));
    // Real services, so the real shortcut removal and anti-cheat step run.
    MakeManager(true);

    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    // The smallest possible run is Started, at least one FileDeleted, the folder's Finished, then
    // the Completed Finished.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().event, Event::Started);
    EXPECT_EQ(events.front().displayName, QStringLiteral("게임 One"));
    const Event& folderDone = events[events.size() - 2];
    const Event& last = events.back();
    EXPECT_EQ(folderDone.event, Event::Finished);
    EXPECT_EQ(folderDone.message, QStringLiteral("[Uninstall] Directory removed: %1").arg(m_gameFolder));
    // 100 + 200 + 700 bytes from SetUp.
    EXPECT_EQ(folderDone.totalBytes, 1000);
    EXPECT_EQ(last.event, Event::Finished);
    EXPECT_EQ(last.message, QStringLiteral("[Uninstall] Completed"));
    EXPECT_TRUE(last.success);

    // Progress: bytes add up, percent follows them, the last file brings 100.
    double previous = -1.0;
    int progressEvents = 0;
    for (const Event& e : events) {
        if (e.event != Event::FileDeleted)
            continue;
        ++progressEvents;
        EXPECT_TRUE(e.success) << e.message.toStdString();
        EXPECT_EQ(e.totalBytes, 1000);
        EXPECT_EQ(e.remainingBytes, e.totalBytes - e.processedBytes);
        // With a total of 1000, percent is processed*100/1000; for example, 300 bytes processed
        // gives 30.
        EXPECT_DOUBLE_EQ(e.percent, e.processedBytes / 10.0);
        EXPECT_GT(e.percent, previous);
        previous = e.percent;
    }
    EXPECT_EQ(progressEvents, 3); // 10, 30, 100 or another order of the three files
    EXPECT_DOUBLE_EQ(previous, 100.0);

    // The folder, entry and game.one's shortcut are gone, Other's shortcut stays, and the sentinel
    // reached through Data/outside-link survives.
    EXPECT_FALSE(QFileInfo::exists(m_gameFolder));
    EXPECT_FALSE(EntryExists(QStringLiteral("{game.one}")));
    EXPECT_FALSE(QFileInfo::exists(m_desktop + QStringLiteral("/게임 One.desktop")));
    EXPECT_TRUE(QFileInfo::exists(m_desktop + QStringLiteral("/Other.desktop")));
    EXPECT_TRUE(QFileInfo::exists(m_sentinel));
    EXPECT_EQ(m_successes, QStringList{QStringLiteral("{game.one}")});
    // Once the request has ended, no app id is current.
    EXPECT_EQ(m_manager->getCurrentAppId(), "");
}

// Keys and entries that do not name a launcher game's own folder: nothing is
// deleted and the entry stays.
TEST_F(UninstallMgrTest, ForeignKeysAndLocationsOutsideTheLibraryTouchNothing)
{
    // A real game.two folder gives the case "another game's folder" something to delete.
    m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.two/Game"), "other game");
    // Gives the case "game folder is a link out" a link inside Common that points at outside/.
    QFile::link(m_root.filePath(QStringLiteral("outside")), m_d + QStringLiteral("/DrevixLibrary/Common/linked"));
    struct Case
    {
        const char* name;
        QString key;
        QString location; // empty: the entry is not written
        bool marker;
    };
    const std::vector<Case> cases = {
        {"entry the launcher did not write", QStringLiteral("{foreign}"),
         QStringLiteral("D:\\DrevixLibrary\\Common\\foreign"), false},
        {"volume root", QStringLiteral("{root.game}"), QStringLiteral("D:\\"), true},
        {"home folder", QStringLiteral("{home.game}"), QStringLiteral("C:\\"), true},
        {"library's common folder", QStringLiteral("{common.game}"), QStringLiteral("D:\\DrevixLibrary\\Common"), true},
        {"another game's folder", QStringLiteral("{thief}"), QStringLiteral("D:\\DrevixLibrary\\Common\\game.two"),
         true},
        {"climbs out", QStringLiteral("{climber}"),
         QStringLiteral("D:\\DrevixLibrary\\Common\\climber\\..\\..\\..\\..\\outside"), true},
        {"native path outside", QStringLiteral("{native}"), m_root.filePath(QStringLiteral("outside")), true},
        {"game folder is a link out", QStringLiteral("{linked}"), QStringLiteral("D:\\DrevixLibrary\\Common\\linked"),
         true},
        {"key without braces", QStringLiteral("game.one"), QString(), true},
        {"key that climbs", QStringLiteral("{..}"), QString(), true},
    };
    // Entries are written before the manager exists; the last two cases have no entry.
    for (const Case& c : cases) {
        if (!c.location.isEmpty())
            WriteEntry(c.key, c.location, c.marker);
    }
    MakeManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Event> events = RunRequest(c.key);
        // Exactly one NotPossible event: each request is refused before Started, so nothing is
        // reported as deleted.
        ASSERT_EQ(Kinds(events), std::vector<int>{Event::NotPossible});
        EXPECT_FALSE(events[0].success);
        // Cases without a location have no entry to check.
        if (!c.location.isEmpty()) {
            EXPECT_TRUE(EntryExists(c.key));
        }
    }
    EXPECT_TRUE(QFileInfo::exists(m_sentinel));
    EXPECT_TRUE(QFileInfo::exists(m_d + QStringLiteral("/DrevixLibrary/Common/game.two/Game")));
    // game.one's folder survives even though the case "key without braces" names it without
    // braces.
    EXPECT_TRUE(QFileInfo::exists(m_gameFolder + QStringLiteral("/Game")));
    // The anti-cheat step never ran, so every refusal came before it.
    EXPECT_TRUE(m_antiCheatFolders.isEmpty());
    EXPECT_TRUE(m_shortcutKeys.isEmpty());
    EXPECT_TRUE(m_successes.isEmpty());
}

TEST_F(UninstallMgrTest, EntryWithoutNeededValuesGivesParamIsNull)
{
    // The entry holds only InstallLocation "0", with no display name, icon or marker.
    D7XPlatform::RegistrySettings entry(RegistryConstants::UninstallRoot + QStringLiteral("{game.one}"));
    entry.setValue(Qs(UninstallRegConstants::ValueInstallLocation), QStringLiteral("0"));
    MakeManager();
    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    ASSERT_EQ(Kinds(events), std::vector<int>{Event::NotPossible});
    EXPECT_EQ(events[0].message, QStringLiteral("[Uninstall] Param is NULL"));
    EXPECT_TRUE(QFileInfo::exists(m_gameFolder + QStringLiteral("/Game")));
}

TEST_F(UninstallMgrTest, RunningGameIsSkippedAndNothingIsDeleted)
{
    const QString program = m_gameFolder + QStringLiteral("/Game");
    // Game is made runnable and started from the game folder, and the test waits until it is up,
    // so the manager finds it running.
    ASSERT_TRUE(D7XTest::InstallStandInGame(program));
    qint64 pid = 0;
    ASSERT_TRUE(QProcess::startDetached(program, {}, m_gameFolder, &pid));
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(program));
    MakeManager();

    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_EQ(Kinds(events), std::vector<int>{Event::SkippedRunning});
    // The message names the running file, Game.
    EXPECT_EQ(events[0].message, QStringLiteral("[Uninstall] Running, skip: Game"));
    EXPECT_FALSE(events[0].success);
    EXPECT_TRUE(QFileInfo::exists(program));
    EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
}

// A file that cannot be deleted: the request fails and the entry stays, so the
// player can try again.
TEST_F(UninstallMgrTest, UndeletableFileKeepsTheEntryAndReportsFailure)
{
    const QString stuck = m_gameFolder + QStringLiteral("/Data/level.pak");
    const QString stuckFolder = m_gameFolder + QStringLiteral("/Data");
    bool immutable = false;
    // Permission bits do not stop root from deleting, so root needs the immutable flag, while
    // other users lose write access on Data.
    if (::geteuid() == 0) {
        // Root may delete anything it can write: only the immutable flag stops it.
        const int fd = ::open(QFile::encodeName(stuck).constData(), O_RDONLY);
        int flags = 0;
        // Comma expression: the flag is set only after a successful open and get, and immutable is
        // true only if the set call succeeded.
        immutable = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        if (!immutable)
            GTEST_SKIP() << "no immutable files on this file system";
    } else {
        // With Data read-only (0555), nothing directly inside it can be unlinked, so level.pak
        // stays.
        ASSERT_EQ(::chmod(QFile::encodeName(stuckFolder).constData(), 0555), 0);
    }
    MakeManager();
    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));

    // Both changes are undone before any assertion, so a failing ASSERT still leaves a folder the
    // temp cleanup can remove.
    if (immutable) {
        const int fd = ::open(QFile::encodeName(stuck).constData(), O_RDONLY);
        int flags = 0;
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
    } else {
        ::chmod(QFile::encodeName(stuckFolder).constData(), 0755);
    }

    // Any FileDeleted event that reports failure.
    const auto failed = std::find_if(events.begin(), events.end(), [](const Event& e) {
        return e.event == Event::FileDeleted && !e.success;
    });
    ASSERT_NE(failed, events.end());
    EXPECT_TRUE(failed->message.startsWith(QStringLiteral("[Uninstall] Failed to delete: ")));
    // The folder's own event is second to last, just before the final Failed.
    const Event& folderDone = events[events.size() - 2];
    EXPECT_EQ(folderDone.message,
              QStringLiteral("[Uninstall] Failed to remove directory (files remain): %1").arg(m_gameFolder));
    EXPECT_FALSE(folderDone.success);
    EXPECT_EQ(events.back().message, QStringLiteral("[Uninstall] Failed"));
    EXPECT_FALSE(events.back().success);
    // The entry stays, and neither the shortcut step nor the success signal happened.
    EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
    EXPECT_TRUE(m_shortcutKeys.isEmpty());
    EXPECT_TRUE(m_successes.isEmpty());
}

TEST_F(UninstallMgrTest, PlayGamesTitleRemovesItsStubAfterTheGameFiles)
{
    // The stub folder comes from the launcher's helper; install.info makes it non-empty.
    const QString stub = D7XUtils::GetPlayGamesStubPath(QStringLiteral("game.one"));
    ASSERT_TRUE(QDir().mkpath(stub));
    QFile info(stub + QStringLiteral("/install.info"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.close();
    // GpgInstallLocation holds the game folder and InstallLocation holds the stub, so both must
    // go.
    D7XPlatform::RegistrySettings entry(RegistryConstants::UninstallRoot + QStringLiteral("{game.one}"));
    entry.setValue(Qs(UninstallRegConstants::ValueGpgInstallLocation),
                   QStringLiteral("D:\\DrevixLibrary\\Common\\game.one"));
    entry.setValue(Qs(UninstallRegConstants::ValueInstallLocation), stub);
    MakeManager();

    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    EXPECT_EQ(events.back().message, QStringLiteral("[Uninstall] Completed"));
    EXPECT_FALSE(QFileInfo::exists(m_gameFolder));
    EXPECT_FALSE(QFileInfo::exists(stub));
    // The anti-cheat step gets the game folder, not the stub.
    EXPECT_EQ(m_antiCheatFolders, QStringList{m_gameFolder});
    EXPECT_EQ(m_shortcutKeys, QStringList{QStringLiteral("{game.one}")});
    EXPECT_FALSE(EntryExists(QStringLiteral("{game.one}")));
}

TEST_F(UninstallMgrTest, PlayGamesStubIsOnlyEverTheLaunchersOwn)
{
    // Cleaned so that it compares equal to the form the resolver returns.
    const QString stub = QDir::cleanPath(D7XUtils::GetPlayGamesStubPath(QStringLiteral("game.one")));
    using Mgr = D7XUninstallMgr;
    // Both the native path and the C:\ProgramData form resolve to the launcher's own stub for
    // game.one.
    EXPECT_EQ(Mgr::ResolvePlayGamesStub(stub, QStringLiteral("game.one")), stub);
    EXPECT_EQ(Mgr::ResolvePlayGamesStub(QStringLiteral("C:\\ProgramData\\DrevixLauncher\\GPG\\game.one"),
                                        QStringLiteral("game.one")),
              stub);
    // Another game's stub, the GPG parent, a root, a native path outside, and a path that climbs
    // out of game.one all resolve to empty.
    for (const QString& other : {QStringLiteral("C:\\ProgramData\\DrevixLauncher\\GPG\\game.two"),
                                 QStringLiteral("C:\\ProgramData\\DrevixLauncher\\GPG"), QStringLiteral("C:\\"),
                                 m_root.filePath(QStringLiteral("outside")),
                                 QStringLiteral("C:\\ProgramData\\DrevixLauncher\\GPG\\game.one\\..\\x")})
        EXPECT_TRUE(Mgr::ResolvePlayGamesStub(other, QStringLiteral("game.one")).isEmpty()) << other.toStdString();
    // A game id of ".." is refused even with a valid stub path.
    EXPECT_TRUE(Mgr::ResolvePlayGamesStub(stub, QStringLiteral("..")).isEmpty());
}

TEST_F(UninstallMgrTest, MissingFolderStillRemovesTheEntry)
{
    // The game folder is gone before the request, and only the entry is left.
    ASSERT_TRUE(QDir(m_gameFolder).removeRecursively());
    MakeManager();
    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    // Started, then Finished for "not found", then the final Finished.
    ASSERT_EQ(Kinds(events), (std::vector<int>{Event::Started, Event::Finished, Event::Finished}));
    EXPECT_EQ(events[1].message, QStringLiteral("[Uninstall] Directory not found: %1").arg(m_gameFolder));
    // A missing folder still counts as success, so the entry is removed.
    EXPECT_TRUE(events.back().success);
    EXPECT_FALSE(EntryExists(QStringLiteral("{game.one}")));
}

TEST_F(UninstallMgrTest, QueueServesKeysInOrderAndOnceWhileAGameIsRemoved)
{
    MakeManager();
    m_manager->stopWorkerThread(); // never started: returns at once
    // Parks the worker in game.one's anti-cheat step so that the next requests queue up behind it.
    m_holdWorker = true;
    m_manager->requestUninstall(QStringLiteral("{game.one}"));
    // The anti-cheat list fills only once the worker is inside game.one's request.
    ASSERT_TRUE(D7XTest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        return !m_antiCheatFolders.isEmpty();
    }));
    // The worker is inside game.one's request.
    m_manager->requestUninstall(QStringLiteral("{absent.two}"));
    // The duplicate key is not queued a second time.
    m_manager->requestUninstall(QStringLiteral("{absent.two}"));
    m_manager->requestUninstall(QStringLiteral("{absent.three}"));
    // The pending queue holds only the waiting keys, not the one in progress, each once and in
    // request order.
    EXPECT_EQ(m_manager->getPendingQueue(),
              (std::vector<QString>{QStringLiteral("{absent.two}"), QStringLiteral("{absent.three}")}));
    // The current app id is the key without braces.
    EXPECT_EQ(m_manager->getCurrentAppId(), "game.one");
    EXPECT_TRUE(m_manager->isRunning());
    m_holdWorker = false;

    EXPECT_TRUE(D7XTest::WaitUntil([&] { return !m_manager->isRunning(); }));
    std::vector<QString> order;
    {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        // Collapses consecutive events of the same key, giving the order in which requests were
        // served.
        for (const Event& e : m_events) {
            if (order.empty() || order.back() != e.gameKey)
                order.push_back(e.gameKey);
        }
    }
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("{game.one}"), QStringLiteral("{absent.two}"),
                                           QStringLiteral("{absent.three}")}));
    EXPECT_TRUE(m_manager->getPendingQueue().empty());
    EXPECT_EQ(m_manager->getCurrentAppId(), "");
}

// Many files do not flood the page host with one event each.
TEST_F(UninstallMgrTest, ProgressEventsAreThrottled)
{
    // 600 files of 10 bytes plus the three from SetUp: 603 files and 7000 bytes.
    for (int i = 0; i < 600; ++i)
        m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/Many/%1.dat").arg(i), QByteArray(10, 'x'));
    MakeManager();
    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    std::vector<Event> progress;
    std::copy_if(events.begin(), events.end(), std::back_inserter(progress),
                 [](const Event& e) { return e.event == Event::FileDeleted; });
    ASSERT_FALSE(progress.empty());
    // Fewer than half as many progress events as files, which proves throttling.
    EXPECT_LT(progress.size(), 300u); // 603 files
    // Throttling still delivers the final 100% report with nothing remaining.
    EXPECT_DOUBLE_EQ(progress.back().percent, 100.0);
    EXPECT_EQ(progress.back().remainingBytes, 0);
    EXPECT_EQ(events.back().message, QStringLiteral("[Uninstall] Completed"));
}

// The staging folder and state file of an unfinished download of the game go
// with it, as they do in the game uninstaller; the progress stays the install
// folder's, and the rest of the library stays.
TEST_F(UninstallMgrTest, AnUnfinishedDownloadOfTheGameGoesWithIt)
{
    // Staging data of 5000 bytes that must not count toward the install folder's total.
    const QString staging = m_root.writeFile(QStringLiteral("d/DrevixLibrary/Downloads/game.one/Data/part.pak"),
                                             QByteArray(5000, 'p'));
    // The download's state file sits beside the staging folder and is named after the game id.
    const QString stateFile = m_root.writeFile(QStringLiteral("d/DrevixLibrary/Downloads/game.one.patch.cache"), "{}");
    // Another game's unfinished download must survive.
    const QString other = m_root.writeFile(QStringLiteral("d/DrevixLibrary/Downloads/game.two/part.pak"), "other");
    MakeManager();

    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().message, QStringLiteral("[Uninstall] Completed"));
    EXPECT_FALSE(QFileInfo::exists(m_d + QStringLiteral("/DrevixLibrary/Downloads/game.one")));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(stateFile));
    EXPECT_TRUE(QFileInfo::exists(other));
    // Every progress total stays at 1000, the install folder's, without the 5000 staging bytes.
    for (const Event& e : events) {
        if (e.event == Event::FileDeleted) {
            EXPECT_EQ(e.totalBytes, 1000) << e.message.toStdString();
        }
    }
}

// A stop at shut-down does not wait for the rest of a removal: the files left
// keep the entry, and the request reports failure.
TEST_F(UninstallMgrTest, StopDuringARemovalEndsItEarlyAndKeepsTheEntry)
{
    MakeManager();
    m_holdWorker = true;
    m_manager->requestUninstall(QStringLiteral("{game.one}"));
    // The worker is parked in game.one's request before the stop is asked for.
    ASSERT_TRUE(D7XTest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        return !m_antiCheatFolders.isEmpty();
    }));
    // The stop is asked for first, then waited for: once the stopper thread
    // sleeps, the worker is released into a removal that must see the stop.
    std::atomic<pid_t> stopperThread{0};
    // The stopper records its own thread id, then blocks in stopWorkerThread.
    std::thread stopper([&] {
        stopperThread = ::gettid();
        m_manager->stopWorkerThread();
    });
    // 'S' is the Linux sleeping state: the stopper has reached its wait, so the stop has been
    // asked for; this wait gets a longer limit than the default.
    EXPECT_TRUE(D7XTest::WaitUntil(
        [&] { return stopperThread != 0 && D7XTest::ProcessState(::getpid(), stopperThread) == 'S'; }, 30000));
    // Releases the worker into a removal that has already been told to stop.
    m_holdWorker = false;
    stopper.join();

    std::lock_guard<std::mutex> lock(m_eventsMutex);
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.back().message, QStringLiteral("[Uninstall] Failed"));
    // The folder still exists, so the removal ended before deleting everything, and the entry
    // stays.
    EXPECT_TRUE(QFileInfo::exists(m_gameFolder));
    EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
    EXPECT_FALSE(m_manager->isRunning());
}

// A folder the same shape as the game's, outside the library: what a swap of a
// game folder for a link would lead a deletion by name into.
QStringList WriteMirror(const D7XTest::TempFolder& root, const QString& relative, const QStringList& files)
{
    // Each mirror file holds "must stay", and the written paths are returned so their survival can
    // be counted.
    QStringList written;
    for (const QString& file : files)
        written.append(root.writeFile(relative + QLatin1Char('/') + file, "must stay"));
    return written;
}

qsizetype CountExisting(const QStringList& paths)
{
    // Counts how many of the given paths still exist.
    return std::count_if(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); });
}

// The game folder is checked, then swapped for a link to a folder outside before
// its deletion starts: the deletion must not follow it.
TEST_F(UninstallMgrTest, GameFolderSwappedForALinkAfterTheCheckDeletesNothingOutside)
{
    // The mirror has the game's own relative names, so a deletion that follows a link would find
    // matching files.
    const QStringList mirror = WriteMirror(m_root, QStringLiteral("outside/mirror"),
                                           {QStringLiteral("Game"), QStringLiteral("Data/level.pak"),
                                            QStringLiteral("Data/Sub/music.pak")});
    const QString moved = m_gameFolder + QStringLiteral(".moved");
    // The anti-cheat override renames the checked folder aside and puts a link to the mirror in
    // its place, after the check and before the deletion.
    MakeManager(false, [&](const QString&) {
        EXPECT_EQ(::rename(QFile::encodeName(m_gameFolder).constData(), QFile::encodeName(moved).constData()), 0);
        EXPECT_TRUE(QFile::link(m_root.filePath(QStringLiteral("outside/mirror")), m_gameFolder));
        return false;
    });

    const std::vector<Event> events = RunRequest(QStringLiteral("{game.one}"));
    // Every mirror file survived.
    EXPECT_EQ(CountExisting(mirror), mirror.size());
    EXPECT_TRUE(QFileInfo::exists(m_sentinel));
    ASSERT_FALSE(events.empty());
    // The request fails and the entry stays.
    EXPECT_EQ(events.back().message, QStringLiteral("[Uninstall] Failed"));
    EXPECT_TRUE(EntryExists(QStringLiteral("{game.one}")));
}

// A folder of the game is swapped for a link to a look-alike folder outside,
// and back, while its files are deleted: nothing outside may go. The swap is
// made at every progress report from inside that folder, on the deletion's
// own thread, so every round's deletion meets both the link and the folder
// between two of its files, on any machine.
TEST_F(UninstallMgrTest, DeletionRacingAFolderForLinkSwapDeletesNothingOutside)
{
    // 300 files in Data give many progress reports to swap between.
    QStringList files;
    for (int i = 0; i < 300; ++i)
        files.append(QStringLiteral("Data/chunk%1.pak").arg(i));
    const QStringList mirror = WriteMirror(m_root, QStringLiteral("outside/mirror"), files);
    // Byte paths for the POSIX rename, symlink, lstat and access calls.
    const QByteArray data = QFile::encodeName(m_gameFolder + QStringLiteral("/Data"));
    const QByteArray aside = QFile::encodeName(m_gameFolder + QStringLiteral("/Data.aside"));
    const QByteArray target = QFile::encodeName(m_root.filePath(QStringLiteral("outside/mirror/Data")));
    const QString inData = m_gameFolder + QStringLiteral("/Data/");
    // Data.aside exists exactly while the link stands in place of Data.
    auto swappedIn = [&] { return ::access(aside.constData(), F_OK) == 0; };
    // Moves the real Data aside, then puts a link to mirror/Data where it was.
    auto swapIn = [&] {
        return ::rename(data.constData(), aside.constData()) == 0
               && ::symlink(target.constData(), data.constData()) == 0;
    };
    // Removes Data only if it is a link, then moves the real folder back.
    auto swapBack = [&] {
        struct stat st {};
        if (::lstat(data.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(data.constData());
        return ::rename(aside.constData(), data.constData()) == 0;
    };
    MakeManager();

    std::atomic<int> swapsThisRound{0};
    // Runs on the worker between two deletions; it acts only on progress for a file inside Data
    // and toggles between link and folder.
    m_onEvent = [&](const Event& event) {
        if (event.event != Event::FileDeleted || !event.message.contains(inData))
            return;
        if (swappedIn() ? swapBack() : swapIn())
            ++swapsThisRound;
    };

    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        // Refills Data each round; writing through Data relies on the real folder being back in
        // place.
        for (const QString& file : files)
            m_root.writeFile(QStringLiteral("d/DrevixLibrary/Common/game.one/") + file, "game data");
        // Rewritten each round so that every round starts with the entry present, whatever the
        // last round did.
        WriteEntry(QStringLiteral("{game.one}"), QStringLiteral("D:\\DrevixLibrary\\Common\\game.one"));
        swapsThisRound = 0;
        RunRequest(QStringLiteral("{game.one}"));
        // Restores the real Data if the round ended with the link in place.
        if (swappedIn())
            swapBack();
        // More than one swap means the deletion met both the link and the folder during the round.
        EXPECT_GT(swapsThisRound.load(), 1) << "round " << round << ": no swap met the deletion in progress";
        // ASSERT stops at the first round that lost any outside file.
        ASSERT_EQ(CountExisting(mirror), mirror.size()) << "round " << round;
    }
    // Cleared before the locals it captures by reference go out of scope.
    m_onEvent = {};
    EXPECT_TRUE(QFileInfo::exists(m_sentinel));
}

TEST_F(UninstallMgrTest, EventCrossesThreadsAsARegisteredType)
{
    MakeManager();
    // Signals that cross threads through queued connections need their argument type registered
    // with Qt's meta-type system under this name.
    EXPECT_TRUE(QMetaType::fromName("nsTagD7XUninstallMgr::UninstallEvent").isValid());
}

} // namespace
