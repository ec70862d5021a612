#include "Source/D7XPendingUpdaterPatch.h"

#include "Source/D7XFileLog.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XInstallMover.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A launcher folder of its own for each case, with the log beside the test.
class PendingUpdaterPatchTest : public ::testing::Test
{
protected:
    // The launcher folder is redirected into m_root. The previous log path is saved, and the log
    // is pointed at a separate folder so Log() holds only this case's lines and is not inside the
    // scanned tree.
    void SetUp() override
    {
        D7XUtils::OverrideApplicationFolder(m_root.path());
        m_previousLog = D7XFileLog::GetInstance()->LogFilePath();
        D7XFileLog::GetInstance()->SetLogFilePath(m_logFolder.filePath("log.txt").toStdString());
    }
    // Undoes SetUp, so later tests get the real log path and application folder back.
    void TearDown() override
    {
        D7XFileLog::GetInstance()->SetLogFilePath(m_previousLog);
        D7XUtils::OverrideApplicationFolder({});
    }

    // A file of a download the updater checked whole (and marked so).
    QString Pending(const QString& package, const QString& relative, const QByteArray& content)
    {
        // The mark is written first, so every file staged through Pending belongs to a package the
        // patch will take. The return value is the staged file's full path.
        MarkComplete(package);
        return m_root.writeFile("AppData/DownloadTemp/Downloads/" + package + "/Updater/" + relative, content);
    }
    void MarkComplete(const QString& package)
    {
        // The mark sits beside the package's Updater folder. These tests never change its content.
        m_root.writeFile("AppData/DownloadTemp/Downloads/" + package + "/Updater.verified", "checked");
    }
    QByteArray Installed(const QString& relative) const { return m_root.readFile("Updater/" + relative); }
    QByteArray Log() const { return m_logFolder.readFile("log.txt"); }
    bool PendingExists(const QString& relative) const
    {
        // relative starts at the Downloads folder, so it names either a whole package or a path
        // inside one.
        return QFileInfo::exists(m_root.filePath("AppData/DownloadTemp/Downloads/" + relative));
    }

    D7XTest::TempFolder m_root;
    D7XTest::TempFolder m_logFolder;
    std::string m_previousLog;
};

TEST_F(PendingUpdaterPatchTest, NothingPendingIsNothingToDo)
{
    // The first call runs with no Downloads folder at all, and the second with one empty package.
    // Neither writes a log line, and the empty package folder is not removed.
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();
    m_root.makeFolder("AppData/DownloadTemp/Downloads/empty-package");
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();
    EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();
    EXPECT_TRUE(PendingExists("empty-package"));
}

TEST_F(PendingUpdaterPatchTest, PendingFoldersAreCopiedOverTheUpdaterFolderInOrder)
{
    m_root.writeFile("Updater/D7XUpdaterLauncherWin", "old updater");
    m_root.writeFile("Updater/keep.txt", "untouched");
    const QString program = Pending("1-first", "D7XUpdaterLauncherWin", "first updater");
    // Owner-only permissions with the execute bit. The later package's file, set up the same way,
    // is the one checked for executability after the copy.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Pending("1-first", "Resource/Translations/app_en_US.qm", "first qm");
    Pending("2-second", "D7XUpdaterLauncherWin", "#!/bin/sh\n# second updater\n");
    QFile::setPermissions(m_root.filePath("AppData/DownloadTemp/Downloads/2-second/Updater/D7XUpdaterLauncherWin"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A file outside the package's Updater tree, used to show that removal takes only the applied
    // tree.
    m_root.writeFile("AppData/DownloadTemp/Downloads/2-second/other.cache", "stays");

    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();

    // The later package wins; nested folders are made; other files stay.
    EXPECT_EQ(Installed("D7XUpdaterLauncherWin"), "#!/bin/sh\n# second updater\n");
    // The installed updater keeps the execute bit after the second package overwrites the first.
    EXPECT_TRUE(QFileInfo(m_root.filePath("Updater/D7XUpdaterLauncherWin")).isExecutable());
    EXPECT_EQ(Installed("Resource/Translations/app_en_US.qm"), "first qm");
    EXPECT_EQ(Installed("keep.txt"), "untouched");
    // Applied trees are gone; a package folder holding more than its Updater
    // tree keeps the rest.
    EXPECT_FALSE(PendingExists("1-first"));
    EXPECT_FALSE(PendingExists("2-second/Updater"));
    EXPECT_TRUE(PendingExists("2-second/other.cache"));
    // One success line per package, and one total of the files copied across both.
    EXPECT_EQ(Log().count("[PendingUpdater] apply success"), 2) << Log().toStdString();
    EXPECT_TRUE(Log().contains("[PendingUpdater] applied 2 files"));
    // Nothing is left half-written beside the targets.
    EXPECT_EQ(QDir(m_root.filePath("Updater")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(PendingUpdaterPatchTest, TheUpdaterProgramArrivesRunnable)
{
    // The updater's download wrote it as data; the content makes it a program.
    Pending("launcher", "D7XUpdaterLauncherWin", "#!/bin/sh\nexit 3\n");
    // This file also starts with '#' but must not become executable, so the execute bit cannot
    // come from a leading '#' alone.
    Pending("launcher", "Resource/notes.txt", "#not a program");
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();

    const QString updater = m_root.filePath("Updater/D7XUpdaterLauncherWin");
    QProcess run;
    D7XTest::EndWithTestProgram(run);
    run.start(updater, {});
    ASSERT_TRUE(run.waitForFinished(30000)) << run.errorString().toStdString();
    // Exit code 3 can only come from the staged script actually running.
    EXPECT_EQ(run.exitCode(), 3);
    EXPECT_FALSE(QFileInfo(m_root.filePath("Updater/Resource/notes.txt")).isExecutable());
}

TEST_F(PendingUpdaterPatchTest, ADownloadTheUpdaterDidNotMarkCompleteIsLeftForIt)
{
    // An updater stopped half-way: a cut file staged, no completion mark.
    m_root.writeFile("Updater/D7XUpdaterLauncherWin", "working updater");
    // Staged directly, without MarkComplete, so this package has no Updater.verified.
    m_root.writeFile("AppData/DownloadTemp/Downloads/launcher/Updater/D7XUpdaterLauncherWin", "cut sh");
    // A second package with its mark, to show an unmarked neighbour does not stop the marked one.
    Pending("other", "notes.txt", "whole");
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();

    EXPECT_EQ(Installed("D7XUpdaterLauncherWin"), "working updater");
    EXPECT_TRUE(PendingExists("launcher/Updater/D7XUpdaterLauncherWin"));
    EXPECT_TRUE(Log().contains("[PendingUpdater] download not complete, left for the updater : ")) << Log().toStdString();
    // A marked download beside it is taken, mark and all.
    EXPECT_EQ(Installed("notes.txt"), "whole");
    // The whole package folder is gone, the Updater.verified mark included.
    EXPECT_FALSE(PendingExists("other"));
}

TEST_F(PendingUpdaterPatchTest, AFailedCopyLeavesThePreviousFilesAndThePackageForTheNextStart)
{
    m_root.writeFile("Updater/D7XUpdaterLauncherWin", "old updater");
    Pending("pkg", "D7XUpdaterLauncherWin", "new updater");
    Pending("pkg", "lib/helper.so", "new helper");
    // A folder stands where the package has a file: nothing can be replaced.
    m_root.writeFile("Updater/lib/helper.so/in-the-way", "x");
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();

    EXPECT_EQ(Installed("D7XUpdaterLauncherWin"), "old updater");
    EXPECT_TRUE(PendingExists("pkg/Updater/D7XUpdaterLauncherWin"));
    EXPECT_TRUE(Log().contains("[PendingUpdater] copy failed : ")) << Log().toStdString();
    EXPECT_TRUE(Log().contains("[PendingUpdater] apply incomplete, will retry on next launch"));
    // Only the old updater is present, with no partial or temporary copy beside it.
    EXPECT_EQ(QDir(m_root.filePath("Updater")).entryList(QDir::Files | QDir::Hidden),
              QStringList({"D7XUpdaterLauncherWin"}));

    // The next start applies it.
    ASSERT_TRUE(QDir(m_root.filePath("Updater/lib/helper.so")).removeRecursively());
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();
    EXPECT_EQ(Installed("D7XUpdaterLauncherWin"), "new updater");
    EXPECT_EQ(Installed("lib/helper.so"), "new helper");
    EXPECT_FALSE(PendingExists("pkg"));
}

TEST_F(PendingUpdaterPatchTest, ACopyKilledHalfWayIsSettledByTheNextStart)
{
    m_root.writeFile("Updater/D7XUpdaterLauncherWin", "old updater");
    m_root.writeFile("Updater/lib/helper.so", "old helper");
    Pending("pkg", "D7XUpdaterLauncherWin", "new updater");
    Pending("pkg", "lib/helper.so", "new helper");
    // The launcher dies after the first file of its copy.
    struct Killed
    {
    };
    // The observer throws on the first FileMoved step, as if the launcher died right after moving
    // one file. The exception escapes ApplyPendingUpdaterPatch to the test.
    D7XInstallMover::SetStepObserver([](D7XInstallMover::Step step) {
        if (step == D7XInstallMover::Step::FileMoved)
            throw Killed{};
    });
    EXPECT_THROW(D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch(), Killed);
    // Clearing the observer keeps the next call, and later tests, from being cut short.
    D7XInstallMover::SetStepObserver({});

    // The next start finds the half-moved state and completes it, so both new files end up
    // installed and the package is removed.
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();
    EXPECT_EQ(Installed("D7XUpdaterLauncherWin"), "new updater");
    EXPECT_EQ(Installed("lib/helper.so"), "new helper");
    EXPECT_FALSE(PendingExists("pkg")) << Log().toStdString();
}

TEST_F(PendingUpdaterPatchTest, AnUpdaterEntryThatIsNoFolderOrALinkIsLeftAlone)
{
    // Updater is a plain file here, not a folder.
    m_root.writeFile("AppData/DownloadTemp/Downloads/file-package/Updater", "a file");
    MarkComplete("file-package");
    MarkComplete("link-package");
    const QString outside = m_root.writeFile("outside/secret.txt", "not ours");
    m_root.makeFolder("AppData/DownloadTemp/Downloads/link-package");
    // Updater is a symbolic link to a folder outside the download tree, holding a file that must
    // never be copied.
    ASSERT_TRUE(QFile::link(QFileInfo(outside).absolutePath(),
                            m_root.filePath("AppData/DownloadTemp/Downloads/link-package/Updater")));
    Pending("tree-with-link", "real.txt", "real");
    // A link inside an otherwise real tree. The real file is copied, and the link is neither
    // followed nor copied.
    ASSERT_TRUE(QFile::link(outside, m_root.filePath("AppData/DownloadTemp/Downloads/tree-with-link/Updater/linked.txt")));

    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();

    // The bad entries are logged as scan failures and left where they are, and nothing outside the
    // tree reaches Updater.
    EXPECT_TRUE(Log().contains("[PendingUpdater] scan failed : ")) << Log().toStdString();
    EXPECT_TRUE(PendingExists("file-package/Updater"));
    EXPECT_TRUE(PendingExists("link-package/Updater"));
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("Updater/secret.txt")));
    // Links inside a package are not followed.
    EXPECT_EQ(Installed("real.txt"), "real");
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath("Updater/linked.txt")));
}

TEST_F(PendingUpdaterPatchTest, FilesAreAppliedOnlyAfterTheUpdaterHasEnded)
{
    // The running updater: the stand-in game, installed as the updater program.
    const QString updater = m_root.filePath("Updater/D7XUpdaterLauncherWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));
    m_root.writeFile("Updater/Updater.dll", "old");
    Pending("pkg", "Updater.dll", "new");

    QProcess process;
    D7XTest::EndWithTestProgram(process);
    process.start(updater, {});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(updater).has_value());
    const qint64 pid = process.processId();

    // While it runs nothing is copied; then it ends.
    std::atomic<bool> copiedWhileRunning{false};
    // After 600 ms, while the main thread is blocked in ApplyPendingUpdaterPatch, the watcher
    // checks that Updater.dll still reads "old" and then ends the updater. An apply that did not
    // wait would already have written "new".
    std::thread watcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        QFile file(m_root.filePath("Updater/Updater.dll"));
        copiedWhileRunning = !file.open(QIODevice::ReadOnly) || file.readAll() != "old";
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    });
    D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();
    watcher.join();
    // Reaps the ended updater so no child outlives the case.
    process.waitForFinished(5000);

    EXPECT_FALSE(copiedWhileRunning.load());
    EXPECT_EQ(Installed("Updater.dll"), "new");
    EXPECT_TRUE(Log().contains("[PendingUpdater] waited ")) << Log().toStdString();
}

TEST_F(PendingUpdaterPatchTest, AnUpdaterThatDoesNotEndIsWaitedForOnlySoLong)
{
    const QString updater = m_root.filePath("Updater/D7XUpdaterLauncherWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));
    QProcess process;
    D7XTest::EndWithTestProgram(process);
    process.start(updater, {});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(updater).has_value());
    D7XPendingUpdaterPatch::WaitForUpdaterExit(300);
    EXPECT_TRUE(Log().contains("[PendingUpdater] updater is still running after ")) << Log().toStdString();
    process.kill();
    process.waitForFinished(5000);
}

} // namespace
