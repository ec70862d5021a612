// The build's output folder is the launcher's install folder: the companions
// sit where the launcher looks for them, each with the resources it reads
// beside itself, and start from there.
#include "Source/Constants/ProgramConstants.h"
#include "Source/D7XUtilsFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class InstallLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { D7XUtils::OverrideApplicationFolder(D7XTest::ProgramDir()); }
    void TearDown() override { D7XUtils::OverrideApplicationFolder(QString()); }
};

TEST_F(InstallLayoutTest, EachProgramIsWhereTheLauncherLooksWithItsResources)
{
    struct Case
    {
        QString path;        // as the launcher builds it
        QString folder;      // the program's folder
        bool showsWindows;   // reads fonts, style sheet and images too
    };
    const QString launcherFolder = D7XUtils::GetAppDirPath();
    const std::vector<Case> cases = {
        {launcherFolder + ProgramConstants::LauncherProgram, launcherFolder, true},
        {launcherFolder + ProgramConstants::PlayGamesHandoffProgram, launcherFolder, true},
        {D7XUtils::GetUpdaterDirPath() + QLatin1Char('/') + ProgramConstants::UpdaterProgram,
         D7XUtils::GetUpdaterDirPath() + QLatin1Char('/'), true},
        {D7XUtils::GetUninstallDirPath() + QLatin1Char('/') + ProgramConstants::GameUninstallProgram,
         D7XUtils::GetUninstallDirPath() + QLatin1Char('/'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QFileInfo program(c.path);
        EXPECT_TRUE(program.isFile() && program.isExecutable());
        EXPECT_TRUE(QFileInfo::exists(c.folder + QStringLiteral("Resource/Translations/app_en_US.qm")));
        if (c.showsWindows) {
            EXPECT_TRUE(QFileInfo::exists(c.folder + QStringLiteral("Resource/Qss/DrevixStyleSheet.qss")));
            EXPECT_TRUE(QFileInfo::exists(c.folder + QStringLiteral("Resource/Images/Img_Tray_Normal.svg")));
        }
    }
    // Nothing of the companions is left beside the launcher.
    EXPECT_FALSE(QFileInfo::exists(launcherFolder + ProgramConstants::UpdaterProgram));
    EXPECT_FALSE(QFileInfo::exists(launcherFolder + ProgramConstants::GameUninstallProgram));
}

// Without arguments both end at once; the log line each writes beside itself
// shows it ran from its folder in the install. The install is a copy of the
// build's, which keeps its logs as they were.
TEST_F(InstallLayoutTest, UpdaterAndUninstallerStartFromTheirFolders)
{
    const D7XTest::TempFolder install;
    for (const QString& program : {ProgramConstants::UpdaterProgram, ProgramConstants::GameUninstallProgram}) {
        ASSERT_FALSE(D7XTest::CopyProgram(install.path(), program).isEmpty()) << program.toStdString();
    }
    D7XUtils::OverrideApplicationFolder(install.path());
    const struct
    {
        QString program;
        QString logFile;
    } cases[] = {
        {D7XUtils::GetUpdaterDirPath() + QLatin1Char('/') + ProgramConstants::UpdaterProgram,
         D7XUtils::GetUpdaterDirPath() + QStringLiteral("/DrevixUpdaterEventLog.txt")},
        {D7XUtils::GetUninstallDirPath() + QLatin1Char('/') + ProgramConstants::GameUninstallProgram,
         D7XUtils::GetUninstallDirPath() + QStringLiteral("/DrevixGameUninstallEventLog.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const qint64 before = QFileInfo(c.logFile).size();
        D7XTest::ChildOptions options;
        options.extraEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const auto result = D7XTest::RunChild(c.program, options);
        ASSERT_TRUE(result.started);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_GT(QFileInfo(c.logFile).size(), before);
    }
}

} // namespace
