// The flow's three ways out: Google Play Games' launch link, the launcher with
// the game's launch request, and the Play Store pages of the fallback.
#include "PlayGamesHandoff/Source/D7XGpgGuarder.h"

#include "PlayGamesHandoff/Source/D7XGpgEndpoints.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Platform/DetachedProcess.h"
#include "Platform/ExternalUrl.h"
#include "Platform/RegistrySettings.h"
#include "Platform/UrlSchemeRegistration.h"
#include "Source/D7XIdValidation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace D7XL {

// Returns false without opening anything for an id IsValidId rejects; pid=2 is fixed.
bool D7XGpgGuarder::LaunchPlayGames(const QString& gpgAppId)
{
    // The id becomes part of a link another program reads.
    if (!D7XIdValidation::IsValidId(gpgAppId)) {
        ConsoleOut() << "LastError: invalid app id '" << gpgAppId << "'" << Qt::endl;
        return false;
    }
    const QUrl link(QStringLiteral("googleplaygames://launch/?pid=2&id=%1").arg(gpgAppId));
    // False when the desktop cannot open the googleplaygames link, e.g. when nothing handles that
    // scheme.
    if (!D7XPlatform::OpenExternalUrl(link)) {
        ConsoleOut() << "LastError: cannot open " << link.toString() << Qt::endl;
        return false;
    }
    return true;
}

std::optional<D7XGpgGuarder::LauncherLocation> D7XGpgGuarder::FindLauncherExecutable()
{
    // Reads the default value of the command key registered under HKEY_CLASSES_ROOT for
    // drevixlauncher; an empty value means no launcher and gives nothing.
    const D7XPlatform::RegistrySettings command(QStringLiteral("HKEY_CLASSES_ROOT\\")
                                                + D7XPlatform::UrlSchemeRegistration::CommandKeyPath(
                                                    QStringLiteral("drevixlauncher")));
    const QString value = command.value(QStringLiteral("Default")).toString();
    if (value.isEmpty())
        return std::nullopt;
    // The first token is either a quoted run or a run without spaces and quotes:
    // "\"C:\\Apps\\D7X\\Launcher.exe\" \"%1\"" gives the quoted path, and an unquoted command
    // stops at its first space. Compiled once, being static.
    static const QRegularExpression firstToken(QStringLiteral("\"[^\"]+\"|[^\"\\s]+"));
    QString token = firstToken.match(value).captured(0);
    if (token.isEmpty())
        return std::nullopt;
    // Quotes are stripped before the path is used.
    if (token.size() >= 2 && token.startsWith(QLatin1Char('"')) && token.endsWith(QLatin1Char('"')))
        token = token.mid(1, token.size() - 2);
    token.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The working directory is the executable's folder: "C:/Apps/D7X/Launcher.exe" gives
    // "C:/Apps/D7X".
    return LauncherLocation{QFileInfo(token).absolutePath(), token};
}

bool D7XGpgGuarder::StartLauncher(const QString& zarnAppId)
{
    // The id becomes a launcher argument; the launcher treats it as a game id.
    if (!D7XIdValidation::IsValidId(zarnAppId)) {
        ConsoleOut() << "> Invalid Zarn App ID: '" << zarnAppId << "'" << Qt::endl;
        return false;
    }
    // Fixed launch request: open the game in gpg mode, with the bypass flag set so the launcher
    // does not hand the game back here.
    const QStringList arguments{QStringLiteral("--mode=gpg"), QStringLiteral("--cmd=Open"),
                                QStringLiteral("--gameid=%1").arg(zarnAppId), QStringLiteral("--gpg_bypass")};
    // No registered command, or one with no usable first token, means the launcher is not started.
    const std::optional<LauncherLocation> launcher = FindLauncherExecutable();
    if (!launcher) {
        ConsoleOut() << "> Failed to find D7XLauncher executable!" << Qt::endl;
        return false;
    }
    ConsoleOut() << "> D7XL Executable: " << launcher->executable << Qt::endl;
    ConsoleOut() << "> Working Dir: " << launcher->workingDirectory << Qt::endl;
    ConsoleOut() << QStringLiteral("> Start: %1 %2").arg(launcher->executable, arguments.join(QLatin1Char(' ')))
                 << Qt::endl;
    ConsoleOut() << "> Current Dir: " << launcher->workingDirectory << Qt::endl;
    if (!D7XPlatform::StartDetachedProcess(launcher->executable, arguments, launcher->workingDirectory,
                                           D7XPlatform::ChildStreams::Inherited))
        ConsoleOut() << "> Failed to execute D7XLauncher!" << Qt::endl;
    return true;
}

QStringList D7XGpgGuarder::PlayStoreFallbackUrls(const QString& gpgAppId, const QString& languageTag)
{
    QUrl details;
    details.setScheme(QStringLiteral("https"));
    details.setHost(D7XGpgEndpoints::PlayStoreHost());
    details.setPath(QStringLiteral("/store/apps/details"));
    // Values encoded here, so an id can never add a pair of its own.
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(gpgAppId));
    const QString hl = QString::fromLatin1(QUrl::toPercentEncoding(languageTag));
    QUrlQuery detailsQuery;
    detailsQuery.addQueryItem(QStringLiteral("id"), id);
    detailsQuery.addQueryItem(QStringLiteral("hl"), hl);
    details.setQuery(detailsQuery);

    // Copies the scheme and host; only the path and the query differ.
    QUrl playGames = details;
    playGames.setPath(QStringLiteral("/googleplaygames"));
    QUrlQuery playGamesQuery;
    playGamesQuery.addQueryItem(QStringLiteral("hl"), hl);
    playGames.setQuery(playGamesQuery);
    // Order matters: the details page first, e.g. ".../store/apps/details?id=com.x.y&hl=KR", then
    // ".../googleplaygames?hl=KR".
    return {details.toString(QUrl::FullyEncoded), playGames.toString(QUrl::FullyEncoded)};
}

} // namespace D7XL
