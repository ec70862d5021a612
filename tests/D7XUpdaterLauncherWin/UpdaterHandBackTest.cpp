// What an update leaves for the launcher's next start: the updater files it
// staged are the launcher's to take only when the launcher folder holds the
// build they came with, and the launcher offers the update again unless it was
// applied.
#include "D7XUpdaterLauncherWin/Source/Manager/D7XDownloadMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XPendingUpdaterPatch.h"
#include "Source/D7XSelfUpdateHandoff.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XInstallMover.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterRun.h"
#include "tests/D7XUpdaterLauncherWin/UpdaterSandbox.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using D7XTest::UpdaterSandbox;

const QByteArray kRunningUpdater = "running updater";
const QByteArray kNextUpdater = "#!/bin/sh\necho next updater\n";

// A launcher folder whose launcher and updater belong together, and the
// launcher's start-up pointed at it.
class UpdaterHandBackTest : public D7XTest::UpdaterFolderTest
{
protected:
    void SetUp() override
    {
        UpdaterFolderTest::SetUp();
        m_root.writeFile("Launcher/D7XLauncher", "launcher 29");
        m_root.writeFile("Launcher/data/a.bin", "data of 29");
        m_root.writeFile("Launcher/InstallAppInformation.cache", "{\"version\":\"0.1.0.29\"}");
        m_root.writeFile("Launcher/Updater/D7XUpdaterLauncherWin", kRunningUpdater);
        D7XUtils::OverrideApplicationFolder(m_launcher);
        m_previousLog = D7XFileLog::GetInstance()->LogFilePath();
        D7XFileLog::GetInstance()->SetLogFilePath(m_root.filePath("log.txt").toStdString());
    }
    void TearDown() override
    {
        D7XFileLog::GetInstance()->SetLogFilePath(m_previousLog);
        D7XUtils::OverrideApplicationFolder({});
        UpdaterFolderTest::TearDown();
    }

    D7XSandbox::BuildResult PublishNext(int number)
    {
        return UpdaterSandbox::Publish({{QStringLiteral("D7XLauncher"), QByteArray("launcher 30")},
                                        {QStringLiteral("data/a.bin"), QByteArray("data of 30")},
                                        {QStringLiteral("Updater/D7XUpdaterLauncherWin"), kNextUpdater}},
                                       number);
    }

    // The launcher's next start, as far as the launcher folder goes.
    static void StartTheLauncher()
    {
        D7XInstallMover::RecoverAll(D7XUtils::GetDownloadsPath());
        D7XPendingUpdaterPatch::ApplyPendingUpdaterPatch();
    }

    std::string m_previousLog;
};

struct KillCase
{
    const char* name;
    int number;
    const char* step;
    int nth;
    bool loseStagedFile; // a new file is gone after the kill: the recovery undoes the apply
    QByteArray launcher; // what the launcher folder holds after the next start
};

void PrintTo(const KillCase& kill, std::ostream* out)
{
    *out << kill.name;
}

class KilledApplyTest : public UpdaterHandBackTest, public ::testing::WithParamInterface<KillCase>
{
};

TEST_P(KilledApplyTest, TheLauncherTakesTheNewUpdaterOnlyWithTheNewLauncher)
{
    const KillCase& kill = GetParam();
    const D7XSandbox::BuildResult build = PublishNext(kill.number);
    ASSERT_TRUE(build.ok) << build.error.toStdString();

    const D7XTest::ChildResult killed =
        D7XTest::RunUpdateKilledAt(m_launcher, build, kill.number, QString::fromLatin1(kill.step), kill.nth);
    ASSERT_TRUE(killed.crashed) << "the apply ended before the chosen moment: " << killed.standardError.toStdString();
    const QString staging = UpdaterDownloadsPath() + "/launcher";
    if (kill.loseStagedFile) {
        ASSERT_TRUE(QFile::remove(staging + "/InstallAppInformation.cache"));
    }

    StartTheLauncher();

    EXPECT_EQ(m_root.readFile("Launcher/D7XLauncher"), kill.launcher);
    const bool newLauncher = kill.launcher == "launcher 30";
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), newLauncher ? kNextUpdater : kRunningUpdater)
        << m_root.readFile("log.txt").toStdString();
    // Nothing is left that a later start could still take.
    EXPECT_FALSE(QFileInfo::exists(staging + "/Updater.verified"));
    StartTheLauncher();
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), newLauncher ? kNextUpdater : kRunningUpdater);
}

INSTANTIATE_TEST_SUITE_P(
    KillMoments, KilledApplyTest,
    ::testing::Values(KillCase{"BeforeTheJournal", 71, "apply", 1, false, "launcher 29"},
                      KillCase{"MidwayThenUndone", 72, "file", 2, true, "launcher 29"},
                      KillCase{"MidwayThenCompleted", 73, "file", 2, false, "launcher 30"}),
    [](const ::testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

TEST_F(UpdaterHandBackTest, AfterAStoppedApplyWhoseJournalWasCutTheUpdaterRepairsTheFolderBeforeItsFilesAreTaken)
{
    const int number = 75;
    const D7XSandbox::BuildResult build = PublishNext(number);
    ASSERT_TRUE(build.ok) << build.error.toStdString();
    // Stopped with the mark and the new launcher placed, the data still old;
    // then the journal is cut from outside.
    const D7XTest::ChildResult killed = D7XTest::RunUpdateKilledAt(m_launcher, build, number, "file", 2);
    ASSERT_TRUE(killed.crashed) << "the apply ended before the chosen moment: " << killed.standardError.toStdString();
    const QString staging = UpdaterDownloadsPath() + "/launcher";
    ASSERT_TRUE(QFileInfo::exists(staging + "/Updater.verified"));
    ASSERT_EQ(m_root.readFile("Launcher/D7XLauncher"), "launcher 30");
    ASSERT_EQ(m_root.readFile("Launcher/data/a.bin"), "data of 29");
    const QString journal = staging + "~journal";
    ASSERT_TRUE(QFile::resize(journal, QFileInfo(journal).size() / 2));

    StartTheLauncher();
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), kRunningUpdater)
        << m_root.readFile("log.txt").toStdString();
    EXPECT_TRUE(QFileInfo::exists(staging + "/Updater.verified"));
    // Its launcher reports the package's version already: the start hands over all the same.
    EXPECT_EQ(D7XSelfUpdateHandoff::DecideAtStart("0.1.0.30", "0.1.0.30"),
              D7XSelfUpdateHandoff::StartDecision::Repair);

    D7XTest::UpdateOptions offered;
    offered.version = "0.1.0.30";
    const D7XTest::UpdaterRunResult repaired = D7XTest::RunLauncherUpdate(
        m_launcher, UpdaterSandbox::CdnRoot(), UpdaterSandbox::ManifestUrl(build), build.manifestHash, number, offered);
    ASSERT_TRUE(repaired.finished);
    ASSERT_EQ(repaired.packageResult, SUCCESS);
    StartTheLauncher();

    EXPECT_EQ(m_root.readFile("Launcher/D7XLauncher"), "launcher 30");
    EXPECT_EQ(m_root.readFile("Launcher/data/a.bin"), "data of 30");
    EXPECT_EQ(m_root.readFile("Launcher/Updater/D7XUpdaterLauncherWin"), kNextUpdater)
        << m_root.readFile("log.txt").toStdString();
    EXPECT_EQ(D7XSelfUpdateHandoff::DecideAtStart("0.1.0.30", "0.1.0.30"),
              D7XSelfUpdateHandoff::StartDecision::UpToDate);
}

TEST_F(UpdaterHandBackTest, AFailedUpdateIsOfferedAgainAndAnAppliedOneIsNot)
{
    const D7XSandbox::BuildResult build = PublishNext(74);
    ASSERT_TRUE(build.ok) << build.error.toStdString();
    D7XTest::UpdateOptions offered;
    offered.version = "0.1.0.30";

    // The launcher hands over to its updater (a stand-in here) ...
    const QString updater = D7XSelfUpdateHandoff::UpdaterProgramPath();
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));
    ASSERT_TRUE(D7XSelfUpdateHandoff::StartUpdater({}, QStringLiteral("SANDBOX")));
    ASSERT_TRUE(D7XTest::WaitForStandInLaunch(updater).has_value());
    D7XTest::EndStandInGames(updater);

    // ... whose manifest does not arrive: nothing was applied, the next start offers it again.
    ASSERT_TRUE(UpdaterSandbox::Get().SetFault({{"path", build.manifestUrlPath}, {"status", 503}}));
    const D7XTest::UpdaterRunResult failed = D7XTest::RunLauncherUpdate(
        m_launcher, UpdaterSandbox::CdnRoot(), UpdaterSandbox::ManifestUrl(build), build.manifestHash, 74, offered);
    ASSERT_TRUE(UpdaterSandbox::Get().ClearFaults());
    ASSERT_TRUE(failed.finished);
    EXPECT_EQ(failed.manifestResult, FILE_DOWN_FAIL);
    EXPECT_EQ(D7XSelfUpdateHandoff::DecideAtStart("0.1.0.29", "0.1.0.30"),
              D7XSelfUpdateHandoff::StartDecision::HandOver);

    // Applied, by a package whose launcher still says 0.1.0.29: not handed over to again, a newer one is.
    const D7XTest::UpdaterRunResult applied = D7XTest::RunLauncherUpdate(
        m_launcher, UpdaterSandbox::CdnRoot(), UpdaterSandbox::ManifestUrl(build), build.manifestHash, 74, offered);
    ASSERT_TRUE(applied.finished);
    ASSERT_EQ(applied.packageResult, SUCCESS);
    EXPECT_EQ(D7XSelfUpdateHandoff::DecideAtStart("0.1.0.29", "0.1.0.30"),
              D7XSelfUpdateHandoff::StartDecision::SameTargetAgain);
    EXPECT_EQ(D7XSelfUpdateHandoff::DecideAtStart("0.1.0.29", "0.1.0.31"),
              D7XSelfUpdateHandoff::StartDecision::HandOver);
}

} // namespace
