#pragma once

#include <QString>

// Where the launcher's files live. Everything is placed beside the program: the
// shipped Resource folder and the AppData, Updater and Uninstall folders.
//
// Two families that differ in form: the program and resource paths end in "/"
// and are never created; the data folders never end in "/" and are created (with
// their parents) on every call that finds them missing; a failure to create one
// is ignored and the path returned all the same.
namespace D7XUtils {

QString GetAppDirPath();       // the program's folder + "/"
QString GetResourcePath();     // GetAppDirPath() + "Resource/"
QString GetFontsPath();        // GetAppDirPath() + "Resource/Fonts/"
QString GetTranslationsPath(); // GetAppDirPath() + "Resource/Translations/"

QString GetUninstallDirPath();   // <program folder>/Uninstall
QString GetUpdaterDirPath();     // <program folder>/Updater
QString GetAppDataPath();        // <program folder>/AppData
QString GetDownloadTempPath();   // GetAppDataPath() + "/DownloadTemp"
QString GetDownloadsPath();      // GetDownloadTempPath() + "/Downloads"
QString GetUrlImgCachePath();    // GetAppDataPath() + "/UrlImgCache"
QString GetSentryDatabasePath(); // GetAppDataPath() + "/.sentry-native"

// The data tree of the launcher folder `launcherFolder` (no trailing "/"): one
// definition for the launcher and its self-updater, which is told that folder
// on its command line. Created owner-only, with their parents, when missing.
QString AppDataFolderOf(const QString& launcherFolder);      // <launcherFolder>/AppData
QString DownloadTempFolderOf(const QString& launcherFolder); // AppDataFolderOf() + "/DownloadTemp"
QString DownloadCachesFolderOf(const QString& launcherFolder); // DownloadTempFolderOf() + "/Caches"
QString DownloadsFolderOf(const QString& launcherFolder);    // DownloadTempFolderOf() + "/Downloads"

// The install stub of a Play Games title, %ProgramData%/DrevixLauncher/GPG/<uniqueID>
// (KnownFolders::ProgramDataFolder); not created. The id must be a valid id.
QString GetPlayGamesStubPath(const QString& uniqueId);

// Makes every function above answer for another program folder, as if the
// program had been installed there; an empty folder restores the real one. For
// tests and tools that must not touch the real install folder.
void OverrideApplicationFolder(const QString& folder);

} // namespace D7XUtils
