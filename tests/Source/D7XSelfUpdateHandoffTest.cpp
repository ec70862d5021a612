/*
 * Checks that StartUpdater starts the program named by UpdaterProgramPath, in the Updater folder
 * under the application folder, passing the launcher folder and the mode. On success it stores the
 * launcher's arguments in the user registry for the next start. Without an updater program it
 * returns false, stores nothing and logs the failure. The fixture points the application folder
 * and the file log at a temporary root and restores both afterwards.
 */
#include "Source/D7XSelfUpdateHandoff.h"

#include "Platform/RegistryStore.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XLaunchParams.h"
#include "Source/D7XUtils.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

class SelfUpdateHandoffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder override must precede any path lookup, since UpdaterProgramPath is built from
        // it.
        D7XUtils::OverrideApplicationFolder(m_root.path());
        m_previousLog = D7XFileLog::GetInstance()->LogFilePath();
        D7XFileLog::GetInstance()->SetLogFilePath(m_root.filePath("log.txt").toStdString());
    }
    void TearDown() override
    {
        D7XTest::EndStandInGames(D7XSelfUpdateHandoff::UpdaterProgramPath());
        D7XFileLog::GetInstance()->SetLogFilePath(m_previousLog);
        D7XUtils::OverrideApplicationFolder({});
    }
    std::optional<QString> Stored() const
    {
        // The result is empty when no value was written.
        return D7XPlatform::RegistryStore().ReadString(HKEY_CURRENT_USER, "SOFTWARE\\Drevix\\D7XLauncher",
                                                       "LastLauncherArgument");
    }

    D7XTest::IsolatedUserData m_userData;
    D7XTest::TempFolder m_root;
    std::string m_previousLog;
};

TEST_F(SelfUpdateHandoffTest, TheUpdaterInTheUpdaterFolderStartsWithTheLauncherFolderAndTheMode)
{
    const QString updater = D7XSelfUpdateHandoff::UpdaterProgramPath();
    EXPECT_EQ(updater, m_root.path() + "/Updater/D7XUpdaterLauncherWin");
    ASSERT_TRUE(D7XTest::InstallStandInGame(updater));

    ASSERT_TRUE(D7XSelfUpdateHandoff::StartUpdater({"--cmd=Open", "--gameid=5"}, "SANDBOX"));

    const auto launch = D7XTest::WaitForStandInLaunch(updater);
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->arguments, QStringList({m_root.path(), "SANDBOX"}));
    EXPECT_EQ(QDir(launch->workingDirectory).canonicalPath(), QDir(m_root.path() + "/Updater").canonicalPath());
    // The arguments are stored joined by single blanks.
    EXPECT_EQ(Stored(), QString("--cmd=Open --gameid=5"));
}

TEST_F(SelfUpdateHandoffTest, WithoutAnUpdaterNothingIsKeptForANextStart)
{
    EXPECT_FALSE(D7XSelfUpdateHandoff::StartUpdater({"--cmd=Open", "--gameid=5"}, "DEV"));
    EXPECT_FALSE(Stored().has_value());
    // The log is printed on failure so the missing line can be seen.
    EXPECT_TRUE(m_root.readFile("log.txt").contains("[Updater] launch failed : ")) << m_root.readFile("log.txt").toStdString();
}

} // namespace
