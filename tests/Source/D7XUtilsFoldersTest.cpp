/*
 * Checks where the folder helpers point and whether they create what they name. The fixture points
 * the application folder at a fresh temporary folder before each test and clears that override
 * afterwards, so every expected path can be built from a known base. Program and resource paths
 * are expected to end in exactly one slash and are never created. Data folders have no trailing
 * slash and exist once asked for. The last test runs without the fixture and checks the fallback
 * to the running program's own folder.
 */
#include "Source/D7XUtilsFolders.h"

#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class D7XUtilsFoldersTest : public ::testing::Test
{
protected:
    // The override is process-wide, so TearDown must clear it; otherwise the fixture-less test at
    // the end would see a deleted temporary folder instead of the program folder.
    void SetUp() override { D7XUtils::OverrideApplicationFolder(m_install.path()); }
    void TearDown() override { D7XUtils::OverrideApplicationFolder(QString()); }

    D7XTest::TempFolder m_install;
};

TEST_F(D7XUtilsFoldersTest, ProgramAndResourcePathsEndInOneSlashAndAreNotCreated)
{
    // With a base of "/tmp/x", the expected values are "/tmp/x/", "/tmp/x/Resource/",
    // "/tmp/x/Resource/Fonts/" and "/tmp/x/Resource/Translations/".
    const QString base = m_install.path() + QLatin1Char('/');
    EXPECT_EQ(D7XUtils::GetAppDirPath(), base);
    EXPECT_EQ(D7XUtils::GetResourcePath(), base + QStringLiteral("Resource/"));
    EXPECT_EQ(D7XUtils::GetFontsPath(), base + QStringLiteral("Resource/Fonts/"));
    EXPECT_EQ(D7XUtils::GetTranslationsPath(), base + QStringLiteral("Resource/Translations/"));
    // Building the resource paths must not create the Resource folder on disk.
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("Resource")));

    // An override that already ends in "//" is still reduced to a single trailing slash, so
    // "/tmp/x//" gives "/tmp/x/".
    D7XUtils::OverrideApplicationFolder(m_install.path() + QStringLiteral("//"));
    EXPECT_EQ(D7XUtils::GetAppDirPath(), base);
}

TEST_F(D7XUtilsFoldersTest, DataFoldersHaveNoTrailingSlashAndExistOnceAskedFor)
{
    const QString base = m_install.path();
    const struct
    {
        QString (*function)();
        const char* relative;
    } cases[] = {
        {&D7XUtils::GetUninstallDirPath, "/Uninstall"},
        {&D7XUtils::GetUpdaterDirPath, "/Updater"},
        {&D7XUtils::GetAppDataPath, "/AppData"},
        {&D7XUtils::GetDownloadTempPath, "/AppData/DownloadTemp"},
        {&D7XUtils::GetDownloadsPath, "/AppData/DownloadTemp/Downloads"},
        {&D7XUtils::GetUrlImgCachePath, "/AppData/UrlImgCache"},
        {&D7XUtils::GetSentryDatabasePath, "/AppData/.sentry-native"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.relative);
        // removeRecursively deletes the base folder itself as well. Each getter must therefore
        // create every missing parent, such as AppData and DownloadTemp before Downloads.
        ASSERT_TRUE(QDir(base).removeRecursively());
        const QString expected = base + QString::fromLatin1(entry.relative);
        EXPECT_EQ(entry.function(), expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        // A second call finds it and changes nothing.
        m_install.writeFile(QString::fromLatin1(entry.relative).mid(1) + QStringLiteral("/kept"), "x");
        EXPECT_EQ(entry.function(), expected);
        EXPECT_TRUE(QFileInfo::exists(expected + QStringLiteral("/kept")));
    }
}

TEST_F(D7XUtilsFoldersTest, AFolderThatCannotBeMadeIsStillReturned)
{
    // A plain file named AppData makes creating the folder impossible. The getter still returns
    // the expected path rather than an empty string.
    m_install.writeFile(QStringLiteral("AppData"), "a file in the way");
    EXPECT_EQ(D7XUtils::GetUrlImgCachePath(), m_install.path() + QStringLiteral("/AppData/UrlImgCache"));
}

TEST(D7XUtilsFolders, WithoutOverrideTheProgramFolderIsUsed)
{
    // This relies on the fixture's TearDown having cleared any override left by the tests above.
    EXPECT_EQ(D7XUtils::GetAppDirPath(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

} // namespace
