/*
 * Turns a launcher's command line into a mode, command, game id, session token and bypass flag.
 * They come either from a deep link in the first argument or from --key=value switches. They reach
 * the caller only for a known command with a valid id. Helper browser processes are told apart by
 * their --type switch. One argument line can be kept in the current user's registry, and a later
 * start replays it once and then deletes it.
 */
#include "Source/D7XLaunchParams.h"

#include "Platform/RegistryStore.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XIdValidation.h"
#include "Source/D7XSecretMask.h"

#include <QMap>
#include <QtDebug>

namespace D7XLaunchParams {

namespace {

bool IsKnownCommand(const QString& command)
{
    // Case is ignored, so "play" and "OPEN" are both accepted.
    return command.compare(QLatin1String("Open"), Qt::CaseInsensitive) == 0
        || command.compare(QLatin1String("Play"), Qt::CaseInsensitive) == 0;
}

// "--key=value" (further "=" belong to the value) or "--key" (value "1").
QMap<QString, QString> ReadSwitches(const QStringList& arguments)
{
    QMap<QString, QString> switches;
    // Secrets (the session token, a switch's value in the next argument) are
    // logged masked.
    const QStringList logged = D7XSecretMask::MaskSecretsEach(arguments);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // logged.at(i) relies on the masked list holding one entry per argument.
        D7XLOG("[Launcher] (%d) Commandline Argument: %s", static_cast<int>(i), qUtf8Printable(logged.at(i)));
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        // For "--cmd=a=b" this splits into cmd, a and b, then rejoins the tail to give cmd =
        // "a=b"; a repeated key overwrites the earlier one in the map.
        const QStringList parts = argument.mid(2).split(QLatin1Char('='));
        if (parts.size() >= 2)
            switches.insert(parts.first(), parts.mid(1).join(QLatin1Char('=')));
        else
            switches.insert(parts.first(), QStringLiteral("1"));
    }
    return switches;
}

} // namespace

bool HandleLaunchParams(const QStringList& arguments, QString& mode, QString& command, QString& gameId,
                        QString& sessionToken, bool& gpgBypass)
{
    // With no arguments every out-argument is left untouched, and the call counts as success.
    if (arguments.isEmpty())
        return true;

    QString newMode; // unset until a switch names it
    QString newCommand;
    QString newGameId;
    QString newToken;
    bool newBypass = false;

    const QString& first = arguments.first();
    const qsizetype prefixLength = static_cast<qsizetype>(qstrlen(kDeepLinkPrefix));
    // A deep link carries no mode, token or bypass switch, so those stay empty and false; the mode
    // becomes "normal" when committed.
    if (first.startsWith(QLatin1String(kDeepLinkPrefix), Qt::CaseInsensitive)) {
        // "<command>/<game id>"; later slashes, a trailing one too, stay in the id.
        const QString rest = first.mid(prefixLength);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        newCommand = slash < 0 ? rest : rest.left(slash);
        // For "<prefix>Play/abc/" the command is "Play" and the id is "abc/", which then fails the
        // id check because of the slash.
        newGameId = slash < 0 ? QString() : rest.mid(slash + 1);
    } else {
        const QMap<QString, QString> switches = ReadSwitches(arguments);
        // A missing --mode defaults to "normal"; a bare "--gpg_bypass", or one with any value,
        // turns the bypass on.
        newMode = switches.value(QStringLiteral("mode"), QStringLiteral("normal"));
        newCommand = switches.value(QStringLiteral("cmd"));
        newGameId = switches.value(QStringLiteral("gameid"));
        newToken = switches.value(QStringLiteral("g_session_token"));
        newBypass = switches.contains(QStringLiteral("gpg_bypass"));
        D7XLOG("[Launcher] mode = %s", qUtf8Printable(newMode));
        D7XLOG("[Launcher] cmd = %s", qUtf8Printable(newCommand));
        D7XLOG("[Launcher] gameAppId = %s", qUtf8Printable(newGameId));
        D7XLOG("[Launcher] g_session_token = %s", newToken.isEmpty() ? "" : D7XSecretMask::kMask);
        D7XLOG("[Launcher] gpgBypass = %s", newBypass ? "Yes" : "No");
    }

    // The id comes from any web page or program that can start a link: it goes
    // to the page and into the settings only when it is an id at all.
    if (!newGameId.isEmpty() && !D7XIdValidation::IsValidId(newGameId)) {
        D7XLOG("[Launcher] Refused a launch request with an invalid game id: %s", qUtf8Printable(newGameId));
        // Nothing has been written to the out-arguments yet, so the caller's values are kept.
        return false;
    }

    if (IsKnownCommand(newCommand)) {
        D7XLOG("[Launcher] Launch game: %s", qUtf8Printable(newGameId));
        mode = newMode.isEmpty() ? QStringLiteral("normal") : newMode;
        command = newCommand;
        gameId = newGameId;
        sessionToken = newToken;
        gpgBypass = newBypass;
        return true;
    }
    // An unknown or empty command still returns true but clears every out-argument, so values from
    // an earlier request do not linger.
    qWarning() << "[Launcher] Unknown command:" << newCommand;
    D7XLOG("[Launcher] Unknown command: %s", qUtf8Printable(newCommand));
    mode.clear();
    command.clear();
    gameId.clear();
    sessionToken.clear();
    gpgBypass = false;
    return true;
}

bool HandleLaunchParams(const QStringList& arguments, D7XLaunchRequest& request)
{
    return HandleLaunchParams(arguments, request.mode, request.command, request.gameId, request.sessionToken,
                              request.gpgBypass);
}

bool IsMainBrowserProcess(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // Both "--type X" and "--type=X" mark a helper process; argv[0] is skipped.
        if (argument == QLatin1String("--type") || argument.startsWith(QLatin1String("--type=")))
            return false;
    }
    return true;
}

bool ReplayLastLauncherArgument(QStringList& arguments)
{
    D7XPlatform::RegistryStore store;
    const auto stored = store.ReadValue(HKEY_CURRENT_USER, QLatin1String(kLauncherRegistryKey),
                                        QLatin1String(kLastLauncherArgumentValue));
    if (!stored || stored->type != D7XPlatform::RegistryValueType::String)
        return false;
    QString text = QString::fromStdWString(stored->text);
    // Trailing NUL characters stored with the string are dropped before splitting.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    if (text.isEmpty())
        return false;
    // This reverses StoreLastLauncherArgument's join by splitting the stored line at every single
    // space.
    arguments = text.split(QLatin1Char(' '));
    // A value that cannot be deleted is replayed again at the next start.
    store.DeleteValue(HKEY_CURRENT_USER, QLatin1String(kLauncherRegistryKey),
                      QLatin1String(kLastLauncherArgumentValue));
    return true;
}

bool StoreLastLauncherArgument(const QStringList& arguments)
{
    D7XPlatform::RegistryStore store;
    return store.WriteString(HKEY_CURRENT_USER, QLatin1String(kLauncherRegistryKey),
                             QLatin1String(kLastLauncherArgumentValue), arguments.join(QLatin1Char(' ')));
}

} // namespace D7XLaunchParams
