#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

// Crash reporting of the launcher, the updater and the game uninstaller: each
// program starts the reporting layer once at start-up with its own release,
// environment and database folder. The launcher also reports every failed
// transfer as a "DownloadError" event, and tells the service who is signed in.
class D7XUtilSentry
{
public:
    // What one program's reporting is made of.
    struct Settings
    {
        QString dsn;
        QString release;
        QString environment;
        QString handlerPath;
        QString databasePath;
        // How long the close may spend sending what is still queued.
        std::chrono::milliseconds shutdownTimeout{1500};
    };

    // The launcher: release "DrevixLauncher@" + its version, the given server
    // mode as environment, the database in AppData. False when the layer did not
    // start (its database folder cannot be made).
    static bool InitSentry(QString environment);
    // Closes reporting, waiting at most 3 s for it.
    static void ReleaseSentry();

    // The updater's and the game uninstaller's start-up; they write
    // "sentry_init rc =" and the layer's result to the debug channel.
    static bool InitUpdaterSentry(const QString& environment, const QString& databasePath);
    static bool InitGameUninstallSentry(const QString& environment, const QString& databasePath);

    static void CaptureDownloadError(int curlCode, unsigned httpStatus, const QString& url, const QString& fullPath);
    static QString CurlErrorName(int curlCode);

    // After a sign-in: later reports (and a crash) name the player.
    static void SetCrashReportUser(const QString& playerId, const QString& idpId, const QString& idpUserId);

    // Download errors not sent because the same error for the same address was
    // sent within the last minute, or too many were sent in that minute.
    static std::uint64_t SuppressedDownloadErrors();

    // The settings each program uses; the DSN is the build's, or
    // D7X_CRASH_REPORT_DSN from the environment when set.
    static Settings LauncherSettings(const QString& environment);
    static Settings UpdaterSettings(const QString& environment, const QString& databasePath);
    static Settings GameUninstallSettings(const QString& environment, const QString& databasePath);

    // Sets the options in the documented order and starts the layer; the
    // layer's own result (0 on success).
    static int Start(const Settings& settings);
};
