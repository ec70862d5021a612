/*
 * Checks the updater's small helpers: byte-size and number formatting, locale to font and to
 * translation file, root-folder arguments, server modes and API addresses, ending a process by its
 * path, the staging folders, and the package-cache manager that keeps the newest manifest per key.
 * The cache tests share a fixture that points the updater root at a temporary folder and recreates
 * the cache singleton around each test.
 */
#include "D7XUpdaterLauncherWin/Source/Manager/D7XPackageCacheMgr.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"
#include "D7XUpdaterLauncherWin/Source/UpdaterUtils.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilsLocale.h"
#include "tests/support/ChildLifetime.h"
#include "tests/support/StandInGame.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(UpdaterText, SizesNumbersFontsAndTranslationFiles)
{
    // Each entry is {{bytes, mode}, expected}. In these cases mode 0 picks B, KB or MB by size:
    // 1536 gives 1536/1024 = 1.50 KB, 1023 stays in bytes, and 1073741823, one byte short of a GB,
    // stays in MB and rounds to 1024.00. Mode 1 stays in MB even for a full GB, mode 2 gives GB,
    // and mode 3 gives an empty text.
    const std::pair<std::pair<long long, int>, const char*> sizes[] = {
        {{1536, 0}, "1.50 KB"},         {{1048576, 0}, "1.00 MB"},  {{500, 0}, "500 B"},
        {{1073741824, 1}, "1024.00 MB"}, {{1023, 0}, "1023 B"},      {{1024, 0}, "1.00 KB"},
        {{1073741823, 0}, "1024.00 MB"}, {{0, 2}, "0.00 GB"},        {{5, 3}, ""}};
    for (const auto& [input, expected] : sizes)
        EXPECT_EQ(FormatByteSize(input.first, input.second), expected) << input.first << " mode " << input.second;

    // Commas group thousands and the minus sign stays in front of the groups, so -1234 gives
    // -1,234.
    for (const auto& [value, expected] : {std::pair<long long, const char*>{999, "999"}, {1000, "1,000"},
                                          {-1234, "-1,234"}, {1234567, "1,234,567"}})
        EXPECT_EQ(D7XFileLog::Utils::NumberToStringWithComma(value), expected);

    EXPECT_EQ(FontFamilyForLocale("ja_JP"), "Noto Sans JP");
    EXPECT_EQ(FontFamilyForLocale("zh_TW"), "Noto Sans TC");
    // Only exact matches of the listed locale names get their own family; zh_HK and the lowercase
    // ja_jp fall back to the default one.
    EXPECT_EQ(FontFamilyForLocale("zh_HK"), "Pretendard JP");
    EXPECT_EQ(FontFamilyForLocale("ja_jp"), "Pretendard JP");

    // ar_SA takes the ar_AE file, and locales without a file of their own, such as en_GB and
    // pt_BR, take en_US.
    EXPECT_EQ(D7XUtils::TranslationFileForLocaleName("ar_SA"), "app_ar_AE.qm");
    EXPECT_EQ(D7XUtils::TranslationFileForLocaleName("ko_KR"), "app_ko_KR.qm");
    EXPECT_EQ(D7XUtils::TranslationFileForLocaleName("en_GB"), "app_en_US.qm");
    EXPECT_EQ(D7XUtils::TranslationFileForLocaleName("pt_BR"), "app_en_US.qm");

    // Surrounding spaces and trailing or doubled slashes are dropped, and backslashes become
    // forward slashes.
    EXPECT_EQ(UpdaterRootFromArgument(" /games/launcher// "), "/games/launcher");
    EXPECT_EQ(UpdaterRootFromArgument("C:\\Games\\Launcher\\"), "C:/Games/Launcher");
    EXPECT_TRUE(ResourceImagePath("").isEmpty());
    EXPECT_TRUE(ResourceImagePath("Img_bg.png").endsWith("/Resource/Images/Img_bg.png"));
}

TEST(UpdaterLauncherApi, ServerModeAndAddresses)
{
    int mode = -1;
    // Only the exact upper-case name selects SANDBOX. A differently cased or empty name overwrites
    // the value with REAL rather than leaving it as it was.
    ServerModeFromName(&mode, "SANDBOX");
    EXPECT_EQ(mode, static_cast<int>(ServerMode::SANDBOX));
    ServerModeFromName(&mode, "Sandbox");
    EXPECT_EQ(mode, static_cast<int>(ServerMode::REAL));
    ServerModeFromName(&mode, "");
    EXPECT_EQ(mode, static_cast<int>(ServerMode::REAL));
    int test = static_cast<int>(ServerMode::TEST);
    // TEST mode builds an address on a host starting with "test-" at port 8081; REAL mode's
    // address has no such port.
    EXPECT_TRUE(LauncherApiUrl(&test, "/api/launcher/latest").startsWith("https://test-"));
    EXPECT_TRUE(LauncherApiUrl(&test, "/api/launcher/latest").endsWith(":8081/api/launcher/latest"));
    int real = static_cast<int>(ServerMode::REAL);
    EXPECT_FALSE(LauncherApiUrl(&real, "/x").contains(":8081"));
    EXPECT_EQ(ReleaseNoteLanguage("ko_KR"), "ko");
}

TEST(UpdaterProcesses, EndsOnlyTheProcessOfThatExactPath)
{
    D7XTest::TempFolder folder;
    const QString launcher = folder.filePath("L/D7XLauncher");
    const QString other = folder.filePath("L/Other/D7XLauncher");
    ASSERT_TRUE(D7XTest::InstallStandInGame(launcher));
    ASSERT_TRUE(D7XTest::InstallStandInGame(other));
    QProcess target;
    QProcess bystander;
    D7XTest::EndWithTestProgram(target);
    D7XTest::EndWithTestProgram(bystander);
    target.start(launcher, {});
    bystander.start(other, {});
    ASSERT_TRUE(target.waitForStarted());
    ASSERT_TRUE(bystander.waitForStarted());
    ASSERT_TRUE(D7XTest::WaitUntil([&] { return QFile::exists(launcher + ".launch") && QFile::exists(other + ".launch"); }));

    // A path that names the same file through "..", as the launcher folder may be given.
    EXPECT_TRUE(TerminateProcessByPath(folder.filePath("L/Other/../D7XLauncher")));
    EXPECT_TRUE(target.waitForFinished(10000));
    // The bystander at the other path must still be running.
    EXPECT_EQ(bystander.state(), QProcess::Running);
    // A path with no running process gives false.
    EXPECT_FALSE(TerminateProcessByPath(folder.filePath("L/NotThere")));
    bystander.kill();
    bystander.waitForFinished();
}

TEST(UpdaterFolders, TheStagingTreeIsTheLaunchersOwnAndItsOwnersAlone)
{
    // The launcher reads what the updater leaves there: one tree, made alike by both.
    D7XTest::TempFolder root;
    // The folders are read while the root is set, then compared after it is cleared.
    SetUpdaterRootFolder(root.path());
    const struct
    {
        QString updater;
        QString expected;
    } folders[] = {{UpdaterAppDataPath(), root.path() + "/AppData"},
                   {UpdaterDownloadTempPath(), root.path() + "/AppData/DownloadTemp"},
                   {UpdaterCachesPath(), root.path() + "/AppData/DownloadTemp/Caches"},
                   {UpdaterDownloadsPath(), root.path() + "/AppData/DownloadTemp/Downloads"}};
    SetUpdaterRootFolder(QString());
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.updater.toStdString());
        EXPECT_EQ(folder.updater, folder.expected);
        // With the user bits masked out, exactly the owner's read, write and execute must remain,
        // so no group or other bits are set.
        EXPECT_EQ(QFileInfo(folder.updater).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

class PackageCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUpdaterRootFolder(m_root.path());
        D7XPackageCacheMgr::DeleteInstance();
        m_cache = D7XPackageCacheMgr::GetInstance();
        m_caches = UpdaterCachesPath();
    }
    void TearDown() override
    {
        D7XPackageCacheMgr::DeleteInstance();
        SetUpdaterRootFolder(QString());
    }
    // Creates an empty file of that name in the caches folder.
    void Put(const QString& name) { QFile file(m_caches + "/" + name); file.open(QIODevice::WriteOnly); }
    bool Has(const QString& name) const { return QFile::exists(m_caches + "/" + name); }

    D7XTest::TempFolder m_root;
    D7XPackageCacheMgr* m_cache = nullptr;
    QString m_caches;
};

TEST_F(PackageCacheTest, KeepsTheNewestOfEachKeyAndFindsTheOneADownloadAdded)
{
    EXPECT_TRUE(QFileInfo(m_root.path() + "/AppData/DownloadTemp/Downloads").isDir());
    Put("k.104.manifest");
    Put("k.105.manifest");
    Put("a.b.7.manifest");
    // Of k.104 and k.105 only the higher number is kept and the lower file is deleted. a.b.7 is
    // alone under its key a.b, so two caches remain.
    ASSERT_TRUE(m_cache->refreshCaches());
    EXPECT_FALSE(Has("k.104.manifest"));
    EXPECT_TRUE(Has("k.105.manifest"));
    EXPECT_TRUE(Has("a.b.7.manifest"));
    ASSERT_EQ(m_cache->m_caches.size(), 2u);

    std::wstring key;
    int number = 0;
    // The key is the name up to the number, dots included, and leading zeros are read as decimal:
    // 0105 gives 105.
    ASSERT_TRUE(D7XPackageCacheMgr::parseCacheFileName(L"/x/a.b.0105.manifest", key, number));
    EXPECT_EQ(key, L"a.b");
    EXPECT_EQ(number, 105);

    // Only a manifest numbered above the kept one for its key counts: k.105 is already known,
    // k.103 is lower, and k.106 comes back as a full path.
    EXPECT_TRUE(m_cache->findNewCachedManifest().empty()); // the reused k.105
    Put("k.103.manifest");
    EXPECT_TRUE(m_cache->findNewCachedManifest().empty()); // lower than before
    Put("k.106.manifest");
    EXPECT_EQ(QString::fromStdString(m_cache->findNewCachedManifest()), m_caches + "/k.106.manifest");
}

TEST_F(PackageCacheTest, OddFileNamesAreSkippedNotFatal)
{
    // Names with no number, a non-numeric one, a suffix after .manifest, a number too large for an
    // int, or an empty key are not taken as caches.
    for (const char* name : {"x.manifest", "k.x.manifest", "k.1.manifest.old", "k.99999999999.manifest", ".7.manifest", "notes.txt"})
        Put(name);
    Put("k.2.manifest");
    EXPECT_TRUE(m_cache->refreshCaches());
    ASSERT_EQ(m_cache->m_caches.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(m_cache->m_caches.front()).endsWith("/k.2.manifest"));
    // Names outside the form are nobody's cache: left where they are.
    EXPECT_TRUE(Has("k.x.manifest"));
    EXPECT_TRUE(Has("k.1.manifest.old"));
}

} // namespace
