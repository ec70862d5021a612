// An update killed with SIGKILL at several moments of its apply, and of the
// recovery that follows: after the recovery that every updater and launcher
// start runs, the launcher folder is wholly the old version or wholly the new
// one, byte for byte, its programs run, and the next update goes through.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "Source/Manager/D7XInstallMover.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterRun.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterSandbox.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

namespace {

using D7XTest::UpdaterSandbox;
using Files = std::map<QString, QByteArray>;

QByteArray SystemProgram()
{
    QFile program(QStringLiteral("/bin/true"));
    return program.open(QIODevice::ReadOnly) ? program.readAll() : QByteArray();
}

// The launcher's own files of one version; programs are real ones, told
// apart by what follows their end.
Files LauncherFiles(int version)
{
    const QByteArray tag = QByteArray::number(version);
    Files files{{"D7XLauncher", SystemProgram() + "launcher " + tag},
                {"GpgGuard", SystemProgram() + "handoff " + tag},
                {"tools/version.sh", "#!/bin/sh\necho " + tag + "\n"},
                {"Resource/notes.txt", "notes of " + tag}};
    for (char name = 'a'; name <= 'f'; ++name)
        files[QStringLiteral("data/%1.bin").arg(QLatin1Char(name))] = QByteArray(3000 + name, name) + tag;
    files[version == 29 ? QStringLiteral("old/only-in-29.txt") : QStringLiteral("new/only-in-30.txt")] = tag;
    return files;
}

const QByteArray kOldInformation = "{\"manifestNumber\":\"29\",\"version\":\"0.1.0.29\"}";

struct KillCase
{
    const char* name;
    int number; // the package's manifest number, one per case
    const char* step;
    int nth;
    bool loseStagedFile; // a new file is gone after the kill: the update cannot be completed
    int expectedVersion;
    // The recovery after the kill is killed too, at this moment of it.
    const char* recoveryStep = nullptr;
    int recoveryNth = 0;
};

// Named in test output by its moment, not by its bytes.
void PrintTo(const KillCase& kill, std::ostream* out)
{
    *out << kill.name;
}

class UpdaterApplyTest : public D7XTest::UpdaterFolderTest
{
protected:
    void SetUp() override
    {
        UpdaterFolderTest::SetUp();
        for (const auto& [path, content] : LauncherFiles(29)) {
            const QString written = m_root.writeFile("Launcher/" + path, content);
            if (content.startsWith("\x7f" "ELF") || content.startsWith("#!"))
                QFile::setPermissions(written, QFile::permissions(written) | QFile::ExeOwner);
        }
        m_root.writeFile("Launcher/InstallAppInformation.cache", kOldInformation);
        m_root.writeFile("Launcher/AppData/settings.json", "{}");
        m_root.writeFile("Launcher/Updater/D7XUpdaterLauncherWin", "running updater");
    }

    D7XSandbox::BuildResult PublishNext(int number)
    {
        QList<D7XSandbox::BuildFile> files;
        for (const auto& [path, content] : LauncherFiles(30))
            files.append({path, content});
        files.append({QStringLiteral("Updater/D7XUpdaterLauncherWin"), QByteArray("#!/bin/sh\necho next updater\n")});
        return UpdaterSandbox::Publish(files, number);
    }

    // The launcher's program files: everything but its data, its updater and
    // its install information.
    Files ProgramFiles() const
    {
        Files files = D7XTest::FolderContents(m_launcher);
        std::erase_if(files, [](const auto& file) {
            const QString& relative = file.first;
            return relative.startsWith("AppData/") || relative.startsWith("Updater/")
                   || relative.endsWith("InstallAppInformation.cache");
        });
        return files;
    }

    // Wholly one version: which one, or 0 for a mix.
    int Version() const
    {
        const Files files = ProgramFiles();
        const QJsonObject information =
            QJsonDocument::fromJson(m_root.readFile("Launcher/InstallAppInformation.cache")).object();
        if (files == LauncherFiles(29) && m_root.readFile("Launcher/InstallAppInformation.cache") == kOldInformation)
            return 29;
        if (files == LauncherFiles(30) && information.value("version").toString() == "0.1.0.30")
            return 30;
        return 0;
    }

    // The folder's files and the start of each, for a failure message.
    std::string Describe() const
    {
        std::string text;
        for (const auto& [path, content] : ProgramFiles())
            text += path.toStdString() + " = " + content.right(12).toStdString() + "\n";
        return text + "information = " + m_root.readFile("Launcher/InstallAppInformation.cache").toStdString();
    }

    // Whatever stopped the apply, every file both versions have is there and
    // whole, the one version's or the other's: the launcher that recovers the
    // folder can start.
    void ExpectEveryFileWhole() const
    {
        const Files old = LauncherFiles(29);
        for (const auto& [path, content] : LauncherFiles(30)) {
            if (!old.count(path))
                continue;
            const QByteArray now = QFileInfo::exists(m_launcher + "/" + path) ? m_root.readFile("Launcher/" + path)
                                                                              : QByteArray("<missing>");
            EXPECT_TRUE(now == old.at(path) || now == content) << path.toStdString() << " = " << now.right(12).toStdString();
        }
        EXPECT_TRUE(QFileInfo(m_launcher + "/D7XLauncher").isExecutable());
    }

    void ExpectProgramsRun(int version) const
    {
        for (const char* program : {"D7XLauncher", "GpgGuard"}) {
            const D7XTest::ChildResult run = D7XTest::RunChild(m_launcher + "/" + program);
            EXPECT_TRUE(run.started && run.exitCode == 0) << program;
        }
        const D7XTest::ChildResult script = D7XTest::RunChild(m_launcher + "/tools/version.sh");
        EXPECT_EQ(script.standardOutput, QByteArray::number(version) + "\n");
    }

    D7XTest::UpdaterRunResult Update(const D7XSandbox::BuildResult& build, int number) const
    {
        return D7XTest::RunLauncherUpdate(m_launcher, UpdaterSandbox::CdnRoot(),
                                          UpdaterSandbox::ManifestUrl(build),
                                          build.manifestHash, number);
    }
};

class UpdaterApplyRecoveryTest : public UpdaterApplyTest, public ::testing::WithParamInterface<KillCase>
{
};

TEST_P(UpdaterApplyRecoveryTest, AKilledApplyRecoversToOneVersionAndTheNextUpdateSucceeds)
{
    const KillCase& kill = GetParam();
    const int number = kill.number;
    const D7XSandbox::BuildResult build = PublishNext(number);
    ASSERT_TRUE(build.ok) << build.error.toStdString();

    const D7XTest::ChildResult killed =
        D7XTest::RunUpdateKilledAt(m_launcher, build, number, QString::fromLatin1(kill.step), kill.nth);
    ASSERT_TRUE(killed.crashed) << "the apply ended before the chosen moment: " << killed.standardError.toStdString();
    ExpectEveryFileWhole();

    const QString staging = UpdaterDownloadsPath() + "/launcher";
    ASSERT_TRUE(QFileInfo::exists(staging + "~journal"));
    if (kill.loseStagedFile) {
        ASSERT_TRUE(QFile::remove(staging + "/InstallAppInformation.cache"));
    }

    if (kill.recoveryStep) {
        D7XTest::ChildOptions recovery;
        recovery.arguments = QStringList{"recover", m_launcher, QString::fromLatin1(kill.recoveryStep),
                                         QString::number(kill.recoveryNth)};
        const D7XTest::ChildResult killedRecovery =
            D7XTest::RunChild(D7XTest::TestProgramDir() + "/UpdaterApplyKillHelper", recovery);
        ASSERT_TRUE(killedRecovery.crashed) << "the recovery ended before the chosen moment: "
                                            << killedRecovery.standardError.toStdString();
        ExpectEveryFileWhole();
    }

    // What the next updater or launcher start does first.
    D7XInstallMover::RecoverAll(UpdaterDownloadsPath());
    EXPECT_EQ(Version(), kill.expectedVersion) << Describe();
    ExpectProgramsRun(kill.expectedVersion);
    EXPECT_EQ(m_root.readFile("Launcher/AppData/settings.json"), "{}");
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), "running updater");
    EXPECT_FALSE(QFileInfo::exists(staging + "~journal"));
    EXPECT_FALSE(QFileInfo::exists(staging + "~previous"));

    const D7XTest::UpdaterRunResult next = Update(build, number);
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.packageResult, SUCCESS);
    EXPECT_EQ(Version(), 30) << Describe();
    ExpectProgramsRun(30);
}

INSTANTIATE_TEST_SUITE_P(
    KillMoments, UpdaterApplyRecoveryTest,
    ::testing::Values(KillCase{"AfterTheJournal", 61, "journal", 1, false, 30},
                      KillCase{"AfterTheFirstMove", 62, "file", 1, false, 30},
                      KillCase{"InTheMiddleOfTheReplacements", 63, "file", 7, false, 30},
                      KillCase{"BeforeTheJournalIsRemoved", 64, "commit", 1, false, 30},
                      KillCase{"MidwayWithANewFileLost", 65, "file", 7, true, 29},
                      KillCase{"BetweenSettingTheLauncherAsideAndPlacingIt", 81, "aside", 1, false, 30},
                      KillCase{"AfterTheChangeIsMarkedCompleted", 82, "completed", 1, false, 30},
                      KillCase{"WhileTheSetAsideFilesAreDeleted", 83, "deleting", 3, false, 30},
                      KillCase{"RecoveryKilledAfterMarkingCompleted", 84, "file", 7, false, 30, "completed", 1},
                      KillCase{"RecoveryKilledWhileDeletingTheSetAsideFiles", 85, "file", 7, false, 30, "deleting", 2},
                      KillCase{"RecoveryOfACompletedChangeKilledAgain", 86, "deleting", 1, false, 30, "deleting", 2}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

// The apply meets a downloads folder that fails every sync, so it cannot
// settle its change and leaves the journal to the next starts: the update it
// reported applied stays applied through a start that fails a sync too and a
// healthy one.
TEST_F(UpdaterApplyTest, AnUpdateReportedAppliedStaysAppliedThroughAFaultyStartAndAHealthyOne)
{
    const int number = 87;
    const D7XSandbox::BuildResult build = PublishNext(number);
    ASSERT_TRUE(build.ok) << build.error.toStdString();
    const QString downloads = QFileInfo(UpdaterDownloadsPath()).canonicalFilePath();
    const QString journal = downloads + "/launcher~journal";
    D7XTest::FileFault everySync;
    everySync.syncFails = downloads;
    everySync.syncFailures = 1000;

    // At a moment that never comes: the update runs to its end.
    const D7XTest::ChildResult update =
        D7XTest::RunUpdateKilledAt(m_launcher, build, number, "deleting", 100000, everySync.Environment());
    ASSERT_EQ(update.exitCode, 0) << "the update did not report success: " << update.standardError.toStdString();
    ASSERT_TRUE(QFileInfo::exists(journal)) << "the apply settled its change";
    EXPECT_EQ(Version(), 30) << Describe();

    D7XTest::FileFault oneSync;
    oneSync.syncFails = downloads;
    D7XTest::ChildOptions faultyStart;
    faultyStart.arguments = QStringList{"recover", m_launcher, "deleting", "100000"};
    faultyStart.extraEnvironment = oneSync.Environment();
    const D7XTest::ChildResult start =
        D7XTest::RunChild(D7XTest::TestProgramDir() + "/UpdaterApplyKillHelper", faultyStart);
    EXPECT_EQ(start.exitCode, 0) << start.standardError.toStdString();
    EXPECT_EQ(Version(), 30) << Describe();

    D7XInstallMover::RecoverAll(UpdaterDownloadsPath());
    EXPECT_EQ(Version(), 30) << Describe();
    ExpectProgramsRun(30);
    EXPECT_FALSE(QFileInfo::exists(journal));
}

} // namespace
