#pragma once

#include <QString>

#include <string>

// The updater's folders, process and text helpers.

// The launcher folder given on the command line: '/' separators, no trailing '/'.
// Set once by main before anything reads the data tree.
void SetUpdaterRootFolder(const QString& root);
QString UpdaterRootFolder();

// The updater's data tree under the launcher folder, the launcher's own
// definition of it (D7XUtils::DownloadsFolderOf, ...); each call makes the
// folder, owner-only, when it is missing.
QString UpdaterAppDataPath();
QString UpdaterDownloadTempPath();
QString UpdaterCachesPath();
QString UpdaterDownloadsPath();
QString UpdaterSentryDatabasePath();

// The launcher folder from the first argument: trimmed, '/' separators, no
// trailing separator.
QString UpdaterRootFromArgument(const QString& argument);

// Program folder + "Resource/Images/" + name; empty for an empty name.
QString ResourceImagePath(const QString& name);

// Ends every process of this user whose executable is exactly `path` (compared
// as canonical paths): SIGTERM, up to `waitMs` for it to end, then SIGKILL.
// True when at least one matching process ended.
bool TerminateProcessByPath(const QString& path, int waitMs = 10000);

std::wstring Utf8ToWide(const char* text);

// The font family the windows use for a locale name ("ja_JP", ...).
QString FontFamilyForLocale(const QString& localeName);

// Bytes as text with two decimals: mode 0 picks the unit, 1 megabytes, 2 gigabytes.
std::string FormatByteSize(long long bytes, int mode);
