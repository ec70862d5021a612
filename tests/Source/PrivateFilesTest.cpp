// Per-user data files and folders are the owner's alone whatever the umask:
// settings, tokens and their backup, lists, event log, crash reports, registry.
#include "Platform/CrashEnvelopeStore.h"
#include "Platform/RegistryStore.h"
#include "Source/Constants/CacheConstants.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtils.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "tests/support/IsolatedUserData.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Uses lstat, so a link reports its own mode rather than its target's. It keeps the permission
// bits together with the setuid, setgid and sticky bits. A path that cannot be read gives 01000, a
// value that no expected entry holds, so a missing file fails its check.
unsigned ModeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 01000;
}

TEST(PrivateFilesTest, DataFilesAre0600AndTheirFolders0700UnderUmask022)
{
    // Under umask 022, a file created without an explicit mode would be 0644 and a folder 0755, so
    // finding 0600 and 0700 shows that the code sets these modes itself.
    const mode_t savedMask = ::umask(022);
    D7XTest::IsolatedUserData user;
    D7XTest::TempFolder install;
    D7XTest::TempFolder logs;
    qputenv("D7X_LOCAL_IPV4_PROBE", "none");
    D7XUtils::OverrideApplicationFolder(install.path());
    const QString appData = install.path() + QStringLiteral("/AppData");

    // A token file that cannot be read is kept as the backup at the next save.
    QFile unreadable(D7XUtils::GetAppDataPath() + QStringLiteral("/") + CacheConstants::UsersCacheFile);
    // The file is written before the store exists, so the save below finds bytes it cannot read,
    // and the .bak entry checked at the end has something to hold.
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("not sealed");
    unreadable.close();
    D7XLauncherCacheMgr* store = D7XLauncherCacheMgr::GetInstance();
    // Saving the tokens and the app id list writes the users file, its backup and the app id file
    // while umask 022 is in force.
    ASSERT_TRUE(store->SetJwtTokens({}));
    ASSERT_TRUE(store->SetAutoUpdateAppIds({QStringLiteral("game.one")}));
    D7XLauncherCacheMgr::DestroyInstance();

    const std::string savedLog = D7XFileLog::GetInstance()->LogFilePath();
    const QString log = logs.filePath(QStringLiteral("DrevixLauncherEventLog.txt"));
    // The event log is pointed at the test's folder for one line and then put back, so its file is
    // created here under the same umask.
    D7XFileLog::GetInstance()->SetLogFilePath(log.toStdString());
    D7XLOG("a line");
    D7XFileLog::GetInstance()->SetLogFilePath(savedLog);

    D7XPlatform::CrashEnvelopeStore crashes;
    ASSERT_TRUE(crashes.Open((appData + QStringLiteral("/Updater/.sentry-native")).toStdString()));
    const QString sentry = D7XUtils::GetSentryDatabasePath();
    ASSERT_TRUE(D7XPlatform::RegistryStore().WriteDword(HKEY_CURRENT_USER, QStringLiteral("A"), QStringLiteral("V"), 1));
    ::umask(savedMask);

    // Each path is listed with the mode it must have, and the loop below reports any path whose
    // mode differs.
    const struct
    {
        QString path;
        unsigned mode;
    } expected[] = {
        {appData, 0700},
        {appData + QStringLiteral("/") + CacheConstants::LauncherCacheFile, 0600},
        {appData + QStringLiteral("/") + CacheConstants::UsersCacheFile, 0600},
        {appData + QStringLiteral("/") + CacheConstants::UsersCacheFile + QStringLiteral(".bak"), 0600},
        {appData + QStringLiteral("/") + CacheConstants::AutoUpdateAppIdCacheFile, 0600},
        {log, 0600},
        {sentry, 0700},
        {appData + QStringLiteral("/Updater"), 0700},
        {QString::fromStdString(crashes.PendingFolder()), 0700},
        {QString::fromStdString(crashes.CrashFolder()), 0700},
        {user.RegistryFolder(), 0700},
        {user.RegistryFolder() + QStringLiteral("/HKEY_CURRENT_USER.json"), 0600},
    };
    for (const auto& e : expected)
        EXPECT_EQ(ModeOf(e.path), e.mode) << e.path.toStdString();
    // Clears the application folder override set at the start.
    D7XUtils::OverrideApplicationFolder(QString());
}

} // namespace
