#pragma once

#include <QString>

#include <array>
#include <string>

// The names every part of the updater shares: the launcher folder's files it
// treats specially and the launcher API it talks to.
namespace UpdaterConstants {

// The launcher folder's install information, backed up and restored around an update.
inline constexpr char kInstallInfoFileName[] = "InstallAppInformation.cache";
inline constexpr char kInstallInfoBackupPrefix[] = "backup.";
// The first path segment the update leaves to the launcher: the updater runs
// from that folder and cannot replace its own files.
inline const std::wstring kUpdaterFolderName = L"Updater";
inline const std::wstring kAppDataFolderName = L"AppData";

// The launcher program and the hand-off program inside the launcher folder.
inline const QString kLauncherProgram = QStringLiteral("D7XLauncher");
inline const QString kHandoffProgram = QStringLiteral("GpgGuard");

// The release-note path of the launcher API (the other two are the launcher's
// own, in ApiConstants).
inline const QString kPathLauncherNote = QStringLiteral("/api/launcher/note");

// The single-instance key of the updater.
inline constexpr char kSingleInstanceKey[] = "Pelkor-Drevix(LauncherUpdater)-Run-Unique";

} // namespace UpdaterConstants
