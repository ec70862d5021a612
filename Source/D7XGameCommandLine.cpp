/*
 * Builds a game's start arguments as a list, percent-encoding the launcher link's three query
 * values, and joins that list with the executable path into one log line whose tokens are masked.
 */
#include "Source/D7XGameCommandLine.h"

#include "Source/D7XSecretMask.h"

#include <QUrl>

namespace D7XGameCommandLine {

namespace {

QString QueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QStringList BuildArguments(const QString& appId, const QString& webIdpToken, const QString& playerId,
                           const QString& sessionToken, bool gpgBypass)
{
    QStringList arguments;
    // The multi-argument arg() fills all placeholders in one pass, so a value holding "%2" is not
    // substituted again; "a&b" arrives as "a%26b" and stays one value.
    arguments << QStringLiteral("zarnlauncher:?app_id=%1&web_idp_token=%2&%3%4")
                     .arg(QueryValue(appId), QueryValue(webIdpToken), QStringLiteral("launcher_player_id="),
                          QueryValue(playerId));
    // Left unencoded: it is its own list element, not part of the link's query.
    arguments << QStringLiteral("--g_session_token=") + sessionToken;
    if (gpgBypass)
        arguments << QStringLiteral("--gpg_bypass");
    return arguments;
}

QString ForLog(const QString& executablePath, const QStringList& arguments)
{
    return QLatin1Char('"') + executablePath + QStringLiteral("\" ") + D7XSecretMask::MaskSecrets(arguments);
}

} // namespace D7XGameCommandLine
