#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace D7XL {

// The hand-off program's whole job: read its start (the link a game's desktop
// shortcut carries, or command-line options), then hand the game back to the
// launcher (the publisher's bypass policy), start it in Google Play Games
// (when Play Games is installed), or offer the Play Games installer with the
// Play Store as the fallback. Static members only.
class D7XGpgGuarder
{
public:
    struct LaunchArguments
    {
        QString gpg_appid;
        QString zarn_appid;
        QString server_mode;
        bool force_gpg_install = false;
        bool force_skip_gpgtest = false;
        bool force_gpg_bypass = false;
        bool server_mode_given = false;
    };

    // Where the launcher's registered command points, with '/' separators.
    struct LauncherLocation
    {
        QString workingDirectory;
        QString executable;
    };

    // Exit codes of Process, which the program returns as its own.
    static constexpr int kExitDone = 0;
    static constexpr int kExitDeclined = 1;
    static constexpr int kExitNoArguments = 5;

    D7XGpgGuarder() = delete;

    // Reads the application's arguments (program path first).
    static std::optional<LaunchArguments> ParseArguments();
    static std::optional<LaunchArguments> ParseArguments(const QStringList& arguments);

    // The decision flow, on a worker thread while the GUI thread shows the
    // splash (`splash` is not used) and answers the popups. Reads the
    // application's arguments; the second form takes them (program path first).
    static int Process(QWidget* splash);
    static int Process(QWidget* splash, const QStringList& arguments);

    // Downloads the installer into the program's private data folder (or
    // `targetPath`), only from an https address on an allowed host; the path of
    // the finished file, ready to be started.
    static std::optional<QString> DownloadInstaller(const QString& url, const QString& targetPath);
    // Starts a downloaded installer as a program; false when it cannot start.
    static bool StartInstaller(const QString& path);
    // The folder installers are downloaded into: the program's data folder,
    // private to the user (0700).
    static QString InstallerFolder();
    // Hands "googleplaygames://launch/?pid=2&id=<id>" to the desktop.
    static bool LaunchPlayGames(const QString& gpgAppId);
    // The command registered for the drevixlauncher scheme.
    static std::optional<LauncherLocation> FindLauncherExecutable();
    // Starts the launcher with the game's launch request.
    static bool StartLauncher(const QString& zarnAppId);

    // The Play Store's language tag of a BCP 47 name: the last '-' part in
    // upper case ("en-US" -> "US"), a name without '-' as it is.
    static QString PlayStoreLanguageTag(const QString& bcp47Name);
    static QString SystemLanguageTag();
    // The fallback's pages in the order they are tried: the game's details
    // page, then the Google Play Games page.
    static QStringList PlayStoreFallbackUrls(const QString& gpgAppId, const QString& languageTag);
};

} // namespace D7XL
