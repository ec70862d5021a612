/*
 * Answers where the launcher's files are, starting from one program folder. A test or tool can
 * replace that folder through a mutex-guarded override. Resource paths are that folder plus fixed
 * suffixes. Data folders are chained, AppData then DownloadTemp then Downloads or Caches, and each
 * link is created when missing: plainly or, under AppData, owner-only through KnownFolders.
 * Because every call checks again, a folder deleted while running comes back on the next call.
 */
#include "Source/D7XUtilsFolders.h"

#include "Platform/KnownFolders.h"
#include "Platform/ProgramLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace D7XUtils {
namespace {

// The override may be set while other threads ask for paths, so every read and write takes this
// mutex.
QMutex g_overrideMutex;
QString g_overrideFolder;

// The program's folder without a trailing "/". Qt gives it once the application
// object exists; before that (or in a program without one) /proc tells.
QString ApplicationFolder()
{
    {
        QMutexLocker lock(&g_overrideMutex);
        // The lock covers only the read; the copy is returned after the lock is released.
        if (!g_overrideFolder.isEmpty())
            return g_overrideFolder;
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QString::fromStdString(D7XPlatform::ExecutableDirectory());
}

QString WithTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString WithoutTrailingSlash(QString folder)
{
    // Strips every trailing "/" but keeps a lone "/": "/opt/app//" gives "/opt/app", and "/" stays
    // "/".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Data folders exist once asked for; a failure shows later, where the folder is used.
QString EnsuredFolder(const QString& path)
{
    QDir folder(path);
    // mkpath(".") makes the folder and any missing parents; its result is ignored on purpose.
    if (!folder.exists())
        folder.mkpath(QStringLiteral("."));
    return path;
}

// AppData holds the player's settings, tokens, caches and crash reports: the
// folders the launcher makes there are the owner's alone, whatever the umask.
QString EnsuredPrivateFolder(const QString& path)
{
    D7XPlatform::KnownFolders::MakePrivateFolder(path);
    return path;
}

} // namespace

QString GetAppDirPath()
{
    return WithTrailingSlash(ApplicationFolder());
}

QString GetResourcePath()
{
    return GetAppDirPath() + QStringLiteral("Resource/");
}

QString GetFontsPath()
{
    return GetResourcePath() + QStringLiteral("Fonts/");
}

QString GetTranslationsPath()
{
    return GetResourcePath() + QStringLiteral("Translations/");
}

QString GetUninstallDirPath()
{
    return EnsuredFolder(WithoutTrailingSlash(ApplicationFolder()) + QStringLiteral("/Uninstall"));
}

QString GetUpdaterDirPath()
{
    return EnsuredFolder(WithoutTrailingSlash(ApplicationFolder()) + QStringLiteral("/Updater"));
}

QString AppDataFolderOf(const QString& launcherFolder)
{
    return EnsuredPrivateFolder(launcherFolder + QStringLiteral("/AppData"));
}

QString DownloadTempFolderOf(const QString& launcherFolder)
{
    // Each level ensures its parent first, so one DownloadsFolderOf call asks for AppData,
    // DownloadTemp and Downloads in turn.
    return EnsuredPrivateFolder(AppDataFolderOf(launcherFolder) + QStringLiteral("/DownloadTemp"));
}

QString DownloadCachesFolderOf(const QString& launcherFolder)
{
    return EnsuredPrivateFolder(DownloadTempFolderOf(launcherFolder) + QStringLiteral("/Caches"));
}

QString DownloadsFolderOf(const QString& launcherFolder)
{
    return EnsuredPrivateFolder(DownloadTempFolderOf(launcherFolder) + QStringLiteral("/Downloads"));
}

QString GetAppDataPath()
{
    return AppDataFolderOf(WithoutTrailingSlash(ApplicationFolder()));
}

QString GetDownloadTempPath()
{
    return DownloadTempFolderOf(WithoutTrailingSlash(ApplicationFolder()));
}

QString GetDownloadsPath()
{
    return DownloadsFolderOf(WithoutTrailingSlash(ApplicationFolder()));
}

QString GetUrlImgCachePath()
{
    return EnsuredPrivateFolder(GetAppDataPath() + QStringLiteral("/UrlImgCache"));
}

QString GetSentryDatabasePath()
{
    return EnsuredPrivateFolder(GetAppDataPath() + QStringLiteral("/.sentry-native"));
}

void OverrideApplicationFolder(const QString& folder)
{
    QMutexLocker lock(&g_overrideMutex);
    // Stored as an absolute, cleaned path: with the working folder /home/u, "tmp/a/../b/" becomes
    // "/home/u/tmp/b", with no trailing "/".
    g_overrideFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString GetPlayGamesStubPath(const QString& uniqueId)
{
    // Only builds the path: nothing is created, and the id is appended as given.
    return D7XPlatform::KnownFolders::ProgramDataFolder() + QStringLiteral("/DrevixLauncher/GPG/") + uniqueId;
}

} // namespace D7XUtils
