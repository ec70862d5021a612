#pragma once

#include <QString>

// File names of the four programs (no ".exe" on Linux) and the launcher's
// built-in version, set once in the build.
namespace ProgramConstants {
const QString LauncherProgram = QStringLiteral("D7XLauncher");
const QString UpdaterProgram = QStringLiteral("D7XUpdaterLauncherWin");
const QString PlayGamesHandoffProgram = QStringLiteral("GpgGuard");
const QString GameUninstallProgram = QStringLiteral("D7XGameUninstallWin");
const QString UpdaterFolder = QStringLiteral("Updater");
const QString UninstallFolder = QStringLiteral("Uninstall");
// The updater writes this file beside a package's staged Updater folder once
// every file of that download has been checked (size and XXH3); the launcher
// takes the staged Updater files only when it is there.
const QString PendingUpdaterCompleteMarker = QStringLiteral("Updater.verified");
// Recorded in the crash-report options; crashes are caught in process on Linux.
const QString CrashHandlerProgram = QStringLiteral("crashpad_handler");
const QString UpdaterVersion = QStringLiteral("0.1.0.3");
const QString GameUninstallVersion = QStringLiteral("0.1.0.0");
// A program that cannot start crash reporting ends with this code: ending with
// 0 would report a failure as success.
constexpr int ExitCodeCrashReportFailed = 3;
} // namespace ProgramConstants
