// The install transaction of game installs and the self-updater: a change
// stopped at any file is completed, or undone when a new file is gone, by the
// recovery that runs before the folders are used again; killed at any moment,
// also inside that recovery, it ends wholly old or wholly new.
#include "Source/Manager/D7XInstallMover.h"

#include "Source/D7XFileLog.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Files = std::map<QString, QByteArray>;

// Stands for a process that dies at that moment: nothing after it runs.
struct Stopped
{
};

Files Build(int version)
{
    const QByteArray tag = QByteArray::number(version);
    Files files{{"game", "#!/bin/sh\necho " + tag + "\n"}, {"InstallAppInformation.cache", "{\"n\":" + tag + "}"}};
    for (int i = 0; i < 5; ++i)
        files[QStringLiteral("data/%1.pak").arg(i)] = QByteArray(1000 + i, 'a' + i) + tag;
    files[version == 1 ? QStringLiteral("only-in-1.txt") : QStringLiteral("sub/only-in-2.txt")] = tag;
    return files;
}

void Write(const QString& root, const Files& files)
{
    for (const auto& [path, content] : files) {
        const QString target = root + "/" + path;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
}

// Files as "path = content" lines, so a failure shows which file is which.
QString Text(const Files& files)
{
    QString text;
    for (const auto& [path, content] : files)
        text += path + " = " + QString::fromLatin1(content.right(16)) + "\n";
    return text;
}

Files Read(const QString& root)
{
    return D7XTest::FolderContents(root);
}

// A folder on another file system than the test's own, or an invalid one.
struct OtherDevice
{
    OtherDevice(const QString& near)
    {
        struct stat there {}, here {};
        valid = folder.isValid() && ::stat(QFile::encodeName(folder.path()).constData(), &there) == 0
                && ::stat(QFile::encodeName(near).constData(), &here) == 0 && there.st_dev != here.st_dev;
    }
    QTemporaryDir folder{QStringLiteral("/dev/shm/d7x-mover-XXXXXX")};
    bool valid = false;
};

// Entries of `folder` (not below it) whose names start with `prefix`.
QStringList EntriesStartingWith(const QString& folder, const QString& prefix)
{
    return QDir(folder).entryList({prefix + "*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class InstallMoverTest : public ::testing::Test
{
protected:
    void TearDown() override { D7XInstallMover::SetStepObserver({}); }

    void StopAtMove(int nth)
    {
        D7XInstallMover::SetStepObserver([this, nth](D7XInstallMover::Step step) {
            if (step == D7XInstallMover::Step::FileMoved && ++m_moves == nth)
                throw Stopped{};
        });
    }

    // An installed build 1 and a staged build 2 that drops one of its files.
    void Prepare(const QString& downloads, const QString& install)
    {
        m_staging = downloads + "/game-id";
        m_install = install;
        Write(m_install, Build(1));
        Write(m_staging, Build(2));
    }

    // Prepare in `library` named by its real path, as the kernel names the
    // folders a file fault is set for; the downloads folder.
    QString PrepareByRealPath(const D7XTest::TempFolder& library)
    {
        const QString root = QFileInfo(library.path()).canonicalFilePath();
        Prepare(root + "/Downloads", root + "/Common/game-id");
        return root + "/Downloads";
    }

    bool MoveBuild2()
    {
        D7XInstallMover::Plan plan;
        plan.removals = QStringList{"only-in-1.txt"};
        QString error;
        const bool moved = D7XInstallMover::Move(m_staging, m_install, plan, &error);
        EXPECT_TRUE(moved) << error.toStdString();
        return moved;
    }

    // Runs the transaction of build 2, or the recovery of its downloads
    // folder, in a process of its own that SIGKILL ends at the chosen moment.
    void KillAt(const QStringList& work, const char* step, int nth)
    {
        D7XTest::ChildOptions options;
        options.arguments = QStringList{m_library.filePath("killed.log"), step, QString::number(nth)} + work;
        const D7XTest::ChildResult killed =
            D7XTest::RunChild(D7XTest::TestProgramDir() + "/InstallMoverKillHelper", options);
        ASSERT_TRUE(killed.crashed) << "ended before the chosen moment: " << killed.standardError.toStdString();
    }

    // Whatever stopped the change, every file both builds have is there and
    // whole, old or new: the program that recovers the install can start.
    void ExpectEveryFileWhole() const
    {
        const Files before = Build(1);
        for (const auto& [path, content] : Build(2)) {
            if (!before.count(path))
                continue;
            QFile file(m_install + "/" + path);
            const QByteArray now = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
            EXPECT_TRUE(now == before.at(path) || now == content)
                << path.toStdString() << " = " << now.right(16).toStdString();
        }
    }

    QStringList MoveWork() const { return {"move", m_staging, m_install, "only-in-1.txt"}; }

    // Moves build 2 in a process of its own and returns, in order, the syncs,
    // renames, links and unlinks it made ("sync <path>", "rename <from> <to>", ...).
    QStringList RecordedMove()
    {
        const QString log = m_library.filePath("order.log");
        D7XTest::ChildOptions options;
        options.arguments = QStringList{m_library.filePath("helper.log"), "deleting", "100000"} + MoveWork();
        options.extraEnvironment.insert("LD_PRELOAD", D7XTest::TestProgramDir() + "/d7x-file-order-recorder.so");
        options.extraEnvironment.insert("D7X_FILE_ORDER_LOG", log);
        const D7XTest::ChildResult run =
            D7XTest::RunChild(D7XTest::TestProgramDir() + "/InstallMoverKillHelper", options);
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        return QString::fromUtf8(m_library.readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList RecoverWork() const { return {"recover", QFileInfo(m_staging).path()}; }

    // Runs the transaction of build 2, or the recovery of its downloads
    // folder, in a process of its own that meets `fault`.
    D7XTest::ChildResult RunWithFault(const QStringList& work, const D7XTest::FileFault& fault)
    {
        D7XTest::ChildOptions options;
        options.arguments = QStringList{m_library.filePath("faulted.log"), "deleting", "100000"} + work;
        options.extraEnvironment = fault.Environment();
        return D7XTest::RunChild(D7XTest::TestProgramDir() + "/InstallMoverKillHelper", options);
    }

    D7XTest::TempFolder m_library;
    QString m_staging;
    QString m_install;
    int m_moves = 0;
};

struct KillCase
{
    const char* name;
    const char* step;
    int nth;
    bool acrossDevices;
    // The recovery after the kill is killed too, at this moment of it.
    const char* recoveryStep = nullptr;
    int recoveryNth = 0;
};

void PrintTo(const KillCase& kill, std::ostream* out)
{
    *out << kill.name;
}

class InstallMoverKillTest : public InstallMoverTest, public ::testing::WithParamInterface<KillCase>
{
};

// Build 2 replaces 7 files of build 1, adds 1 and removes 1: the removal is
// the first file moved, each replaced file is set aside before its new one is
// placed; across devices every one of those is a copy.
TEST_P(InstallMoverKillTest, AChangeKilledAtAnyMomentEndsWhollyOldOrWhollyNewAndTheNextUpdateSucceeds)
{
    const KillCase& kill = GetParam();
    OtherDevice otherDevice(m_library.path());
    if (kill.acrossDevices && !otherDevice.valid)
        GTEST_SKIP() << "no second file system to move across";
    const QString downloads = kill.acrossDevices ? otherDevice.folder.filePath("Downloads") : m_library.filePath("Downloads");
    Prepare(downloads, m_library.filePath("Common/game-id"));

    KillAt(MoveWork(), kill.step, kill.nth);
    ExpectEveryFileWhole();
    if (kill.recoveryStep) {
        KillAt(RecoverWork(), kill.recoveryStep, kill.recoveryNth);
        ExpectEveryFileWhole();
    }
    D7XInstallMover::RecoverAll(downloads);

    EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
    EXPECT_TRUE(QFileInfo(m_install + "/game").isExecutable());
    EXPECT_EQ(EntriesStartingWith(downloads, "game-id").join(", ").toStdString(), "") << "journal, set-aside or staged files left";

    Files build3 = Build(2);
    build3["game"] = "#!/bin/sh\necho 3\n";
    build3["data/0.pak"] = "3";
    Write(m_staging, build3);
    ASSERT_TRUE(MoveBuild2());
    EXPECT_EQ(Text(Read(m_install)), Text(build3));
    EXPECT_EQ(EntriesStartingWith(downloads, "game-id").join(", ").toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    KillMoments, InstallMoverKillTest,
    ::testing::Values(KillCase{"AfterTheJournal", "journal", 1, false},
                      KillCase{"AfterTheRemoval", "file", 1, false},
                      KillCase{"BetweenSettingAsideAndPlacing", "aside", 3, false},
                      KillCase{"AfterAPlacement", "file", 5, false},
                      KillCase{"BeforeMarkingCompleted", "commit", 1, false},
                      KillCase{"AfterMarkingCompleted", "completed", 1, false},
                      KillCase{"WhileDeletingTheSetAsideFiles", "deleting", 3, false},
                      KillCase{"RecoveryKilledAfterMarkingCompleted", "aside", 3, false, "completed", 1},
                      KillCase{"RecoveryKilledWhileDeleting", "file", 5, false, "deleting", 2},
                      KillCase{"RecoveryOfACompletedChangeKilled", "deleting", 1, false, "deleting", 2},
                      KillCase{"AcrossDevicesInsideACopy", "copy", 5, true},
                      KillCase{"AcrossDevicesInsideTheLastCopy", "copy", 16, true},
                      KillCase{"AcrossDevicesBetweenSettingAsideAndPlacing", "aside", 2, true},
                      KillCase{"AcrossDevicesWhileDeletingTheSetAsideFiles", "deleting", 2, true},
                      KillCase{"AcrossDevicesRecoveryKilledInsideACopy", "aside", 2, true, "copy", 1}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

TEST_F(InstallMoverTest, TheInstallNamesAWholeFileAtEveryMomentOfAChange)
{
    OtherDevice otherDevice(m_library.path());
    for (const bool acrossDevices : {false, true}) {
        if (acrossDevices && !otherDevice.valid)
            continue;
        SCOPED_TRACE(acrossDevices ? "across devices" : "on one device");
        D7XTest::TempFolder library;
        Prepare(acrossDevices ? otherDevice.folder.filePath("Downloads") : library.filePath("Downloads"),
                library.filePath("Common/game-id"));
        int checked = 0;
        D7XInstallMover::SetStepObserver([&](D7XInstallMover::Step) {
            ExpectEveryFileWhole();
            ++checked;
        });
        EXPECT_TRUE(MoveBuild2());
        D7XInstallMover::SetStepObserver({});
        EXPECT_GT(checked, 14); // the moments between setting each file aside and placing its successor among them
        EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
        QDir(QFileInfo(m_staging).path()).removeRecursively();
    }
}

// Where a recorded call is, from `from` on; -1 when there is none.
int IndexOf(const QStringList& order, const QString& line, int from = 0)
{
    return order.indexOf(line, from);
}

int LastIndexStartingWith(const QStringList& order, const QString& start)
{
    for (int i = order.size() - 1; i >= 0; --i) {
        if (order[i].startsWith(start))
            return i;
    }
    return -1;
}

TEST_F(InstallMoverTest, AReplacedFileIsLinkedAsideAndTheNewOneRenamedOverItNeverMovedAway)
{
    const QString library = QFileInfo(m_library.path()).canonicalFilePath();
    Prepare(library + "/Downloads", library + "/Common/game-id");
    const QStringList order = RecordedMove();
    ASSERT_FALSE(order.isEmpty());
    for (const QString& path : {QStringLiteral("game"), QStringLiteral("data/2.pak"), QStringLiteral("InstallAppInformation.cache")}) {
        SCOPED_TRACE(path.toStdString());
        const QString installed = m_install + "/" + path;
        const int aside = IndexOf(order, "link " + installed + " " + m_staging + "~previous/" + path);
        const int placed = IndexOf(order, "rename " + m_staging + "/" + path + " " + installed);
        EXPECT_GE(aside, 0) << order.join('\n').toStdString();
        EXPECT_GT(placed, aside);
        EXPECT_EQ(LastIndexStartingWith(order, "rename " + installed + " "), -1) << "the installed file was moved away";
    }
    EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
}

TEST_F(InstallMoverTest, EveryNewFileAndChangedFolderIsOnDiskBeforeTheJournalCountsOnIt)
{
    const QString library = QFileInfo(m_library.path()).canonicalFilePath();
    const QString downloads = library + "/Downloads";
    Prepare(downloads, library + "/Common/game-id");
    const QStringList order = RecordedMove();
    const QString journal = m_staging + "~journal";
    // A journal is written by a rename over it, or a link of an unnamed file to its name.
    std::vector<int> journalWrites;
    for (int i = 0; i < order.size(); ++i) {
        if ((order[i].startsWith("rename ") || order[i].startsWith("link ")) && order[i].endsWith(" " + journal))
            journalWrites.push_back(i);
    }
    // Written before the change, rewritten as completed after it, removed last.
    ASSERT_EQ(journalWrites.size(), 2u) << order.join('\n').toStdString();
    const int removed = IndexOf(order, "unlink " + journal);
    ASSERT_GT(removed, journalWrites[1]);
    auto syncedBetween = [&](const QString& path, int after, int before) {
        const int at = IndexOf(order, "sync " + path, after + 1);
        return at >= 0 && at < before;
    };

    for (const auto& [path, content] : Build(2))
        EXPECT_TRUE(syncedBetween(m_staging + "/" + path, -1, journalWrites[0])) << "new file " << path.toStdString();
    for (const int write : journalWrites) {
        // Its bytes: the file synced right before it got a name.
        int before = write - 1;
        while (before > 0 && (order[before].startsWith("link ") || order[before].startsWith("rename ")))
            --before;
        const QString synced = order.value(before);
        EXPECT_TRUE(synced.startsWith("sync " + journal + ".") || synced.startsWith("sync " + downloads + "/#"))
            << "journal bytes before " << order[write].toStdString() << ", not " << synced.toStdString();
        EXPECT_TRUE(syncedBetween(downloads, write, write + 2)) << "journal name after " << order[write].toStdString();
    }
    const int lastPlaced = LastIndexStartingWith(order, "rename " + m_staging + "/");
    ASSERT_GE(lastPlaced, 0);
    for (const QString& folder : {m_install, m_install + "/data", m_install + "/sub", m_staging + "/data",
                                  m_staging + "~previous", m_staging + "~previous/data"})
        EXPECT_TRUE(syncedBetween(folder, lastPlaced, journalWrites[1])) << "folder " << folder.toStdString();
    const int lastDeleted = LastIndexStartingWith(order, "unlink " + m_staging + "~previous");
    ASSERT_GT(lastDeleted, journalWrites[1]) << "set-aside files deleted before the change was marked completed";
    EXPECT_TRUE(syncedBetween(downloads, lastDeleted, removed)) << "set-aside folder gone before the journal";
}

TEST_F(InstallMoverTest, ACopyAcrossDevicesIsOnDiskBeforeItTakesItsName)
{
    OtherDevice otherDevice(m_library.path());
    if (!otherDevice.valid)
        GTEST_SKIP() << "no second file system to move across";
    const QString library = QFileInfo(m_library.path()).canonicalFilePath();
    Prepare(QFileInfo(otherDevice.folder.path()).canonicalFilePath() + "/Downloads", library + "/Common/game-id");
    const QStringList order = RecordedMove();
    int copies = 0;
    for (int i = 0; i < order.size(); ++i) {
        if (!order[i].startsWith("rename ") || !order[i].section(' ', 1, 1).endsWith(".d7x-partial"))
            continue;
        ++copies;
        EXPECT_EQ(order.value(i - 1).toStdString(), ("sync " + order[i].section(' ', 1, 1)).toStdString());
    }
    // The removal, each replaced file set aside and placed, the added file placed.
    EXPECT_EQ(copies, 16) << order.join('\n').toStdString();
    EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
}

// Once the journal took its name the change has happened as it says, even
// when the folder holding it fails to sync right after, and again at the
// retry: a move goes on, and a completed mark is never followed by an undo.
TEST_F(InstallMoverTest, AJournalFolderThatFailsToSyncAfterTheRenameNeverTurnsTheChangeBack)
{
    struct Case
    {
        const char* name;
        bool recovering; // the recovery of a change killed half-way meets the fault
        int journalName; // the fault comes after the journal got its name this many times
        int killAtChange; // then the process dies before this rename, link or unlink (0: never)
    };
    const Case cases[] = {
        {"the first journal write of a move", false, 1, 0},
        {"the completed mark of a move", false, 2, 4},
        {"the completed mark of a recovery", true, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D7XTest::TempFolder library;
        const QString downloads = PrepareByRealPath(library);
        if (c.recovering)
            KillAt(MoveWork(), "file", 5);
        D7XTest::FileFault fault;
        fault.armAtName = m_staging + "~journal";
        fault.armNth = c.journalName;
        fault.syncFails = downloads;
        fault.syncFailures = 2;
        fault.killAtChange = c.killAtChange;

        const D7XTest::ChildResult run = RunWithFault(c.recovering ? RecoverWork() : MoveWork(), fault);
        EXPECT_TRUE(m_library.readFile("faulted.log").contains("its folder not yet synced"));
        QFile::remove(m_library.filePath("faulted.log"));
        if (c.killAtChange > 0) {
            ASSERT_TRUE(run.crashed) << "ended before the chosen moment: " << run.standardError.toStdString();
            ExpectEveryFileWhole();
            D7XInstallMover::RecoverAll(downloads);
        } else {
            EXPECT_EQ(run.exitCode, 0) << "the move said it failed: " << run.standardError.toStdString();
        }
        EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
        EXPECT_EQ(EntriesStartingWith(downloads, "game-id").join(", ").toStdString(), "");
    }
}

// A move told its caller whether the build moved: whatever the starts after it
// meet, the install ends as it was told. Its folder fails every sync during
// the move, so the move cannot settle its change and leaves the journal to the
// next starts. A file where build 2 has a folder makes the move fail half-way;
// it is gone before the next start, as when a person cleared it.
TEST_F(InstallMoverTest, AMoveThatCouldNotSettleItsChangeEndsAsItToldWhateverTheNextStartsMeet)
{
    enum class Told { Moved, NotMoved, Killed };
    struct Case
    {
        const char* name;
        Told told;
        std::vector<int> startSyncFailures; // each start in turn: how many syncs of the folder fail (0: a healthy start)
    };
    const Case cases[] = {
        {"moved, then a start that fails a sync, then a healthy one", Told::Moved, {1, 0}},
        {"not moved, then a healthy start", Told::NotMoved, {0}},
        {"not moved, then a start that fails two syncs, then a healthy one", Told::NotMoved, {2, 0}},
        {"killed once it chose to undo, then a healthy start", Told::Killed, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D7XTest::TempFolder library;
        const QString downloads = PrepareByRealPath(library);
        if (c.told != Told::Moved)
            Write(m_install, {{"sub", "in the way"}});
        D7XTest::FileFault moveFault;
        if (c.told == Told::Killed) {
            // Right after the journal's second name, which says that the change goes back.
            moveFault.armAtName = m_staging + "~journal";
            moveFault.armNth = 2;
            moveFault.killAtChange = 1;
        } else {
            moveFault.syncFails = downloads;
            moveFault.syncFailures = 1000;
        }

        const D7XTest::ChildResult move = RunWithFault(MoveWork(), moveFault);
        const QByteArray moveLog = m_library.readFile("faulted.log");
        QFile::remove(m_library.filePath("faulted.log"));
        if (c.told == Told::Killed)
            ASSERT_TRUE(move.crashed) << "ended before the chosen moment: " << move.standardError.toStdString();
        else
            ASSERT_EQ(move.exitCode, c.told == Told::Moved ? 0 : 1) << move.standardError.toStdString();
        ASSERT_TRUE(QFileInfo::exists(m_staging + "~journal")) << "the move settled its change: " << moveLog.toStdString();
        QFile::remove(m_install + "/sub");
        const Files expected = Build(c.told == Told::Moved ? 2 : 1);
        if (c.told != Told::Killed) {
            EXPECT_EQ(Text(Read(m_install)).toStdString(), Text(expected).toStdString()) << moveLog.toStdString();
        }

        for (const int failures : c.startSyncFailures) {
            SCOPED_TRACE(testing::Message() << "a start that fails " << failures << " syncs");
            if (failures == 0) {
                D7XInstallMover::RecoverAll(downloads);
            } else {
                D7XTest::FileFault startFault;
                startFault.syncFails = downloads;
                startFault.syncFailures = failures;
                const D7XTest::ChildResult start = RunWithFault(RecoverWork(), startFault);
                EXPECT_EQ(start.exitCode, 0) << start.standardError.toStdString();
            }
            EXPECT_EQ(Text(Read(m_install)).toStdString(), Text(expected).toStdString())
                << m_library.readFile("faulted.log").toStdString();
            QFile::remove(m_library.filePath("faulted.log"));
        }
        EXPECT_EQ(EntriesStartingWith(downloads, "game-id~").join(", ").toStdString(), "");
    }
}

TEST_F(InstallMoverTest, WhatAJournalWriteStoppedBeforeItsRenameLeftIsRemovedByTheNextRecovery)
{
    struct Case
    {
        const char* name;
        bool recovering;
        int journalName; // the kill comes after the journal got its name this many times
    };
    // The replace that marks the change completed: of a move, of a recovery.
    const Case cases[] = {{"a move", false, 1}, {"a recovery", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D7XTest::TempFolder library;
        const QString downloads = PrepareByRealPath(library);
        if (c.recovering)
            KillAt(MoveWork(), "file", 5);
        D7XTest::FileFault fault;
        if (c.journalName > 0) {
            fault.armAtName = m_staging + "~journal";
            fault.armNth = c.journalName;
        }
        fault.killFrom = m_staging + "~journal.";
        fault.killAtChange = 1;

        const D7XTest::ChildResult run = RunWithFault(c.recovering ? RecoverWork() : MoveWork(), fault);
        ASSERT_TRUE(run.crashed) << "ended before the chosen moment: " << run.standardError.toStdString();
        ASSERT_EQ(EntriesStartingWith(downloads, "game-id~journal.").size(), 1);
        D7XInstallMover::RecoverAll(downloads);
        EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
        EXPECT_EQ(EntriesStartingWith(downloads, "game-id").join(", ").toStdString(), "");
    }

    // One left with no journal beside it (a first write stopped), next to a
    // journal kept for a person to read, which stays.
    const QString downloads = m_library.filePath("Downloads");
    Prepare(downloads, m_library.filePath("Common/game-id"));
    Write(downloads, {{"game-id~journal.Ab3dE9", "{\"install\""}, {"game-id~journal.unreadable-20240101T000000000", "{"}});
    D7XInstallMover::RecoverAll(downloads);
    EXPECT_EQ(EntriesStartingWith(downloads, "game-id~").join(", ").toStdString(),
              "game-id~journal.unreadable-20240101T000000000");
    EXPECT_EQ(Text(Read(m_install)), Text(Build(1)));
}

TEST_F(InstallMoverTest, AJournalThatCannotBeReadWholeIsKeptNotActedOnAndTheNextUpdateProceeds)
{
    struct Case
    {
        const char* name;
        QByteArray journal; // "%1" stands for the install folder
    };
    const Case cases[] = {
        {"no lists", "{\"install\":\"%1\"}"},
        {"no removals", "{\"install\":\"%1\",\"freshInstall\":false,\"place\":[]}"},
        {"cut short", "{\"install\":\"%1\",\"freshInstall\":false,\"place\":[{\"path\":\"game\",\"si"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D7XTest::TempFolder library;
        D7XFileLog::GetInstance()->SetLogFilePath(library.filePath("log.txt").toStdString());
        const QString downloads = library.filePath("Downloads");
        Prepare(downloads, library.filePath("Common/game-id"));
        // A change stopped half-way: the old program file only in the set-aside folder.
        Write(m_staging + "~previous", {{"game", Build(1).at("game")}});
        Write(m_install, {{"game", Build(2).at("game")}});
        const Files installed = Read(m_install);
        QFile journal(m_staging + "~journal");
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(QString::fromLatin1(c.journal).arg(m_install).toUtf8());
        journal.close();

        D7XInstallMover::RecoverAll(downloads);
        EXPECT_EQ(Text(Read(m_install)), Text(installed)) << "acted on";
        const QStringList keptJournals = EntriesStartingWith(downloads, "game-id~journal.unreadable-");
        const QStringList keptAside = EntriesStartingWith(downloads, "game-id~previous.unreadable-");
        ASSERT_EQ(keptJournals.size(), 1);
        ASSERT_EQ(keptAside.size(), 1);
        EXPECT_EQ(Text(Read(downloads + "/" + keptAside.first())), Text({{"game", Build(1).at("game")}}));
        const QByteArray log = library.readFile("log.txt");
        EXPECT_TRUE(log.contains("journal not readable")) << log.toStdString();
        EXPECT_TRUE(log.contains(keptJournals.first().toUtf8()));
        // Which files are new nobody can tell: the install waits for its owner's repair.
        EXPECT_TRUE(D7XInstallMover::RepairNeeded(downloads));
        EXPECT_TRUE(library.readFile("Downloads/game-id~repair-needed").contains(keptJournals.first().toUtf8()));

        ASSERT_TRUE(MoveBuild2());
        EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
        EXPECT_TRUE(D7XInstallMover::RepairNeeded(downloads)) << "only the owner knows its install is whole again";
        EXPECT_TRUE(D7XInstallMover::ClearRepairRecords(downloads));
        EXPECT_FALSE(D7XInstallMover::RepairNeeded(downloads));
    }
}

TEST_F(InstallMoverTest, ASetAsideFolderThatCannotBeDeletedIsMarkedForDeletionAndBlocksNoLaterUpdate)
{
    const QString downloads = m_library.filePath("Downloads");
    Prepare(downloads, m_library.filePath("Common/game-id"));
    // Deleting fails for a folder of another user (as root) or one without write permission.
    const QString stuck = m_staging + "~previous/data";
    D7XInstallMover::SetStepObserver([&](D7XInstallMover::Step step) {
        if (step != D7XInstallMover::Step::Completed)
            return;
        if (::geteuid() == 0)
            ASSERT_EQ(::chown(QFile::encodeName(m_staging + "~previous").constData(), 65534, 65534), 0);
        else
            ASSERT_TRUE(QFile::setPermissions(stuck, QFile::ReadOwner | QFile::ExeOwner));
    });
    ASSERT_TRUE(MoveBuild2());
    D7XInstallMover::SetStepObserver({});
    EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
    EXPECT_FALSE(QFileInfo::exists(m_staging + "~journal"));
    EXPECT_FALSE(QFileInfo::exists(m_staging + "~previous"));
    const QStringList marked = EntriesStartingWith(downloads, "game-id~previous.delete-");
    ASSERT_EQ(marked.size(), 1);

    Files build3 = Build(2);
    build3["game"] = "#!/bin/sh\necho 3\n";
    Write(m_staging, build3);
    ASSERT_TRUE(MoveBuild2());
    EXPECT_EQ(Text(Read(m_install)), Text(build3));

    // Deleted at a later start, once it can be.
    const QString markedPath = downloads + "/" + marked.first();
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(markedPath).constData(), 0, 0), 0);
    else
        QFile::setPermissions(markedPath + "/data", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    D7XInstallMover::RecoverAll(downloads);
    EXPECT_EQ(EntriesStartingWith(downloads, "game-id~").join(", ").toStdString(), "");
}

TEST_F(InstallMoverTest, ASetAsideFolderLeftWithoutItsJournalIsKeptAndBlocksNoUpdate)
{
    const QString downloads = m_library.filePath("Downloads");
    Prepare(downloads, m_library.filePath("Common/game-id"));
    Write(m_staging + "~previous", {{"game", "the only copy"}});

    ASSERT_TRUE(MoveBuild2());
    EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
    const QStringList kept = EntriesStartingWith(downloads, "game-id~previous.orphaned-");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(Read(downloads + "/" + kept.first()), Files({{"game", "the only copy"}}));
}

TEST_F(InstallMoverTest, AChangeStoppedAtAnyFileIsCompletedOrUndoneWhenANewFileIsGone)
{
    struct Case
    {
        int stopAtMove;
        bool loseNewFile;
        int expected;
    };
    // 1 removal and 8 placements: stopped after the removal, in the middle, at the last.
    const Case cases[] = {{1, false, 2}, {4, false, 2}, {9, false, 2}, {4, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stopped at move " << c.stopAtMove << (c.loseNewFile ? ", a file lost" : ""));
        D7XTest::TempFolder library;
        Prepare(library.filePath("Downloads"), library.filePath("Common/game-id"));
        m_moves = 0;
        StopAtMove(c.stopAtMove);
        EXPECT_THROW(MoveBuild2(), Stopped);
        D7XInstallMover::SetStepObserver({});
        ASSERT_TRUE(QFileInfo::exists(m_staging + "~journal"));
        if (c.loseNewFile) {
            ASSERT_TRUE(QFile::remove(m_staging + "/InstallAppInformation.cache"));
        }

        D7XInstallMover::RecoverAll(library.filePath("Downloads"));
        EXPECT_EQ(Text(Read(m_install)), Text(Build(c.expected)));
        EXPECT_FALSE(QFileInfo::exists(m_staging + "~journal"));
        EXPECT_FALSE(QFileInfo::exists(m_staging + "~previous"));
        if (c.expected == 1) {
            // Undone: the staged build is whole again but for what was lost.
            Files staged = Build(2);
            staged.erase("InstallAppInformation.cache");
            EXPECT_EQ(Text(Read(m_staging)), Text(staged));
        } else {
            EXPECT_FALSE(QFileInfo::exists(m_staging));
        }
    }
}

TEST_F(InstallMoverTest, AnUpdateAcrossDevicesIsMovedWholeAndAStoppedOneIsCompleted)
{
    QTemporaryDir otherDevice(QStringLiteral("/dev/shm/d7x-mover-XXXXXX"));
    struct stat staged {}, installed {};
    if (!otherDevice.isValid() || ::stat(QFile::encodeName(otherDevice.path()).constData(), &staged) != 0
        || ::stat(QFile::encodeName(m_library.path()).constData(), &installed) != 0 || staged.st_dev == installed.st_dev)
        GTEST_SKIP() << "no second file system to move across";

    Prepare(otherDevice.path() + "/Downloads", m_library.filePath("Common/game-id"));
    StopAtMove(5);
    EXPECT_THROW(MoveBuild2(), Stopped);
    D7XInstallMover::SetStepObserver({});
    D7XInstallMover::RecoverAll(otherDevice.path() + "/Downloads");
    EXPECT_EQ(Text(Read(m_install)), Text(Build(2)));
    EXPECT_TRUE(QFileInfo(m_install + "/game").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(m_staging + "~previous"));

    // The next build goes the whole way in one run.
    Files build3 = Build(2);
    build3["game"] = "#!/bin/sh\necho 3\n";
    Write(m_staging, build3);
    ASSERT_TRUE(MoveBuild2());
    EXPECT_EQ(Text(Read(m_install)), Text(build3));
    EXPECT_FALSE(QFileInfo::exists(m_staging));
}

} // namespace
