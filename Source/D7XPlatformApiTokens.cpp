// The player's platform tokens: the OAuth token grants, the automatic sign-in
// of a remembered player, device registration and sign-out.
#include "Source/D7XPlatformApi.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XUtilSentry.h"
#include "Source/D7XUtilsCrypto.h"
#include "Source/D7XUtilsMachine.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/ServerResponse.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Converts a JWT "exp" claim to epoch seconds. Numbers are truncated toward zero; strings are
// trimmed and read as an integer first, then as a decimal, so " 1000.9 " gives 1000. Any other
// type, or an unreadable string, gives 0, which IsJwtExpired treats as already past. It returns
// true in every branch, so only expiry carries the result.
bool ReadExpiry(const QJsonValue& value, qint64& expiry)
{
    if (value.isDouble()) {
        expiry = static_cast<qint64>(value.toDouble());
        return true;
    }
    if (value.isString()) {
        bool ok = false;
        expiry = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            expiry = static_cast<qint64>(value.toString().trimmed().toDouble(&ok));
        if (!ok)
            expiry = 0; // a word in place of a number: long past
        return true;
    }
    expiry = 0;
    return true;
}

// What both token grants send; each adds its own proof of the grant.
QJsonObject OAuthTokenBody(const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation& info, const QString& grantType)
{
    // Device id and client id come from the cached launcher information. Both callers return false
    // without sending anything while ClientID is empty, and ClientID is filled from the metadata
    // answer.
    return {{QStringLiteral("appid"), info.AppID},
            {QStringLiteral("did"), info.DeviceID},
            {QStringLiteral("grant_type"), grantType},
            {QStringLiteral("client_id"), info.ClientID}};
}

} // namespace

// Exchanges the code obtained at sign-in for tokens, sending the verifier that matches the
// challenge RequestSignInPlayer sent. When unreachable is given, it starts false and is passed on
// to PostEncrypted. A missing ClientID returns false before any request and leaves it false.
// authorization is not sent; it is only stored with the new tokens.
bool D7XPlatformApi::RequestOAuthToken(const QString& idpId, const QString& idpUserId, const QString& playerId,
                                       const QString& authorizationCode, const QString& authorization,
                                       const QString& codeVerifier, bool* unreachable) const
{
    if (unreachable)
        *unreachable = false;
    const auto info = Store()->GetLauncherInformation();
    if (info.ClientID.isEmpty())
        return false;
    QJsonObject body = OAuthTokenBody(info, ApiConstants::GrantTypeAuthorizationCode);
    body.insert(QStringLiteral("code_verifier"), codeVerifier);
    body.insert(QStringLiteral("idp_code"), authorizationCode);
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathOAuthToken), body, {}, nullptr, answer,
                       unreachable))
        return false;
    return ParseOAuthToken(answer, idpId, idpUserId, playerId, authorization);
}

// Uses the same grant path, with the refresh token as the proof. Because ParseOAuthToken stores
// nothing unless both new tokens are present, the old refresh token is replaced only by a complete
// new pair.
bool D7XPlatformApi::RefreshOAuthToken(const QString& idpId, const QString& idpUserId, const QString& playerId,
                                       const QString& refreshToken, const QString& authorization) const
{
    const auto info = Store()->GetLauncherInformation();
    if (info.ClientID.isEmpty())
        return false;
    QJsonObject body = OAuthTokenBody(info, ApiConstants::GrantTypeRefreshToken);
    body.insert(QStringLiteral("refresh_token"), refreshToken);
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathOAuthToken), body, {}, nullptr, answer))
        return false;
    return ParseOAuthToken(answer, idpId, idpUserId, playerId, authorization);
}

// Starts a sign-in for a remembered player. It generates a fresh code verifier, sends only its
// SHA-256 Base64url challenge, and hands the verifier back for RequestOAuthToken to present later.
// codeVerifier is overwritten even when the request fails. The device model comes from a WMI query
// of Win32_ComputerSystem.
bool D7XPlatformApi::RequestSignInPlayer(const QString& playerId, const QString& authorization, QString& codeVerifier,
                                         QString& authorizationCode, QString& idpId, QString& idpUserId,
                                         bool* unreachable) const
{
    const auto info = Store()->GetLauncherInformation();
    codeVerifier = D7XUtils::GenerateRandomString();
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("did"), info.DeviceID},
                           {QStringLiteral("client_id"), info.ClientID},
                           {QStringLiteral("player_id"), playerId},
                           {QStringLiteral("device_model"), D7XUtils::QueryWmi(QStringLiteral("Win32_ComputerSystem"),
                                                                               QStringLiteral("Model"))},
                           {QStringLiteral("app_version"), info.AppVersion},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("os"), info.OSMode},
                           {QStringLiteral("os_version"), ApiConstants::SignInOsVersion},
                           {QStringLiteral("zarn_country"), info.CountryCode},
                           {QStringLiteral("game_language"), info.GameLanguage},
                           {QStringLiteral("device_key"), info.DeviceKey},
                           {QStringLiteral("code_challenge"), D7XUtils::Sha256Base64Url(codeVerifier)},
                           {QStringLiteral("code_challenge_method"), ApiConstants::CodeChallengeMethodS256}};
    QString answer;
    // Unlike the token grants, this request carries the authorization in a header.
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathAuthSignInPlayer), body,
                       {{ApiConstants::HeaderAuthorization, authorization}}, nullptr, answer, unreachable))
        return false;
    return ParseSignInPlayer(answer, idpId, idpUserId, authorizationCode);
}

// Registers the device for the player with flag "Y", authenticated by the access-token and
// authorization headers. Success means only that the answer met the result-only rules.
bool D7XPlatformApi::RequestSetDevice(const QString& playerId, const QString& accessToken,
                                      const QString& authorization) const
{
    const auto info = Store()->GetLauncherInformation();
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("did"), info.DeviceID},
                           {QStringLiteral("player_id"), playerId},
                           {QStringLiteral("device_key"), info.DeviceKey},
                           {QStringLiteral("flag"), QStringLiteral("Y")}};
    const HeaderMap headers{{ApiConstants::HeaderAccessToken, accessToken},
                            {ApiConstants::HeaderAuthorization, authorization}};
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathAuthSetDevice), body, headers, nullptr, answer))
        return false;
    return ParseResultOnly(answer);
}

// Signs out the first listed player with that player's stored access token and authorization.
// Every further listed player with stored tokens goes under "data" with its refresh token, and ids
// without tokens are skipped. With ["a","b","x"] and tokens for a and b only, it sends player_id
// "a" and data [{"player_id":"b",...}]. The stored token map is not changed here.
bool D7XPlatformApi::RequestSignOut(const QStringList& playerIds) const
{
    const PlayerTokenMap tokens = Store()->GetJwtTokens();
    // Returns false without a request when no tokens are stored, the list is empty, or the first
    // id has no entry.
    if (tokens.isEmpty() || playerIds.isEmpty() || !tokens.contains(playerIds.first()))
        return false;
    const auto info = Store()->GetLauncherInformation();
    const auto& first = tokens[playerIds.first()];

    QJsonArray others;
    for (qsizetype index = 1; index < playerIds.size(); ++index) {
        const auto entry = tokens.constFind(playerIds[index]);
        if (entry == tokens.constEnd())
            continue;
        others.append(QJsonObject{{QStringLiteral("player_id"), playerIds[index]},
                                  {QStringLiteral("token"), entry->RefreshToken}});
    }
    QJsonObject body{{QStringLiteral("appid"), info.AppID},
                     {QStringLiteral("did"), info.DeviceID},
                     {QStringLiteral("player_id"), playerIds.first()}};
    // "data" is omitted entirely, rather than sent as an empty array, when only one player signs
    // out.
    if (!others.isEmpty())
        body.insert(QStringLiteral("data"), others);
    const HeaderMap headers{{ApiConstants::HeaderAccessToken, first.AccessToken},
                            {ApiConstants::HeaderAuthorization, first.AuthServerAuthorizationCode}};
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathAuthSignOut), body, headers, nullptr, answer))
        return false;
    return ParseResultOnly(answer);
}

bool D7XPlatformApi::IsJwtExpired(const QString& token)
{
    // A token that cannot be read counts as expired: the caller then renews it
    // instead of sending one the platform will refuse. A readable token without
    // "exp" never expires, so it is kept rather than renewed at every check.
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // A readable JWT splits into exactly three dot-separated parts, so "a.b" and "a.b.c.d" count
    // as expired. Empty parts are kept, so "a..c" passes here and is caught below.
    if (parts.size() != 3)
        return true;
    // The payload is Base64url. Abort mode makes any invalid character a decoding failure instead
    // of skipping it, and an empty middle part is rejected explicitly.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || parts[1].isEmpty())
        return true;
    const QJsonDocument payload = QJsonDocument::fromJson(*decoded);
    if (!payload.isObject())
        return true;
    if (!payload.object().contains(QStringLiteral("exp")))
        return false;
    qint64 expiry = 0;
    ReadExpiry(payload.object().value(QStringLiteral("exp")), expiry);
    // The comparison is inclusive: a token whose exp equals the current second already counts as
    // expired.
    return QDateTime::currentSecsSinceEpoch() >= expiry;
}

// Reads the answer twice. The first read is a raw object, which must have result_msg equal to the
// success message and supplies a top-level authorization_code if present. The second goes through
// the SignInPlayer rules for the provider array. The first provider whose idp_id is not "GUEST" in
// any letter case fills both outputs, so a list of only guests fails. authorizationCode may
// already be written when the call returns false.
bool D7XPlatformApi::ParseSignInPlayer(const QString& answer, QString& idpId, QString& idpUserId,
                                       QString& authorizationCode) const
{
    QJsonObject root;
    if (!ServerResponse::ParseObject(answer, root) || root.value(QStringLiteral("result_msg")).toString() != ServerResponse::kSuccessMessage)
        return false;
    if (root.contains(QStringLiteral("authorization_code")))
        authorizationCode = root.value(QStringLiteral("authorization_code")).toString();
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::SignInPlayer);
    if (!response)
        return false;
    for (const QJsonValue& element : response->DataArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject provider = element.toObject();
        const QString id = provider.value(QStringLiteral("idp_id")).toString();
        // The platform's guest account is no provider to sign in with.
        if (id.toUpper() == QStringLiteral("GUEST"))
            continue;
        idpId = id;
        idpUserId = provider.value(QStringLiteral("idp_user_id")).toString();
        return true;
    }
    return false;
}

bool D7XPlatformApi::ParseResultOnly(const QString& answer) const
{
    return ServerResponse::Accept(answer, ServerResponse::Rules::ResultOnly).has_value();
}

// Builds the token entry for playerId, keeping the exclusive access token, timestamp and flags of
// any stored entry. Only after the answer passes does it save the entry to both the token map and
// the auto-login information, which makes this player the current one.
bool D7XPlatformApi::ParseOAuthToken(const QString& answer, QString idpId, QString idpUserId, QString playerId,
                                     QString authorization) const
{
    D7XLauncherCacheMgr* store = Store();
    PlayerTokenMap tokens = store->GetJwtTokens();
    nsTagD7XLauncherCacheMgr::stTag_PlayerToken entry;
    // A player seen for the first time starts at "0"; an existing entry's value replaces it just
    // below.
    entry.UtcMS = QStringLiteral("0");
    const auto known = tokens.constFind(playerId);
    if (known != tokens.constEnd()) {
        entry.ExclusiveAccessToken = known->ExclusiveAccessToken;
        entry.UtcMS = known->UtcMS;
        entry.isInitialized = known->isInitialized;
        entry.isSaved = known->isSaved;
    }

    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::OAuthToken);
    if (!response)
        return false;
    const QJsonObject data = response->DataObject();
    const QString accessToken = data.value(QStringLiteral("access_token")).toString();
    const QString refreshToken = data.value(QStringLiteral("refresh_token")).toString();
    // An answer without both tokens would wipe a refresh token that still
    // works and report a sign-in that has nothing to sign in with.
    if (accessToken.isEmpty() || refreshToken.isEmpty())
        return false;

    entry.IdpId = idpId;
    entry.IdpUserID = idpUserId;
    entry.AccessToken = accessToken;
    entry.RefreshToken = refreshToken;
    entry.AuthServerAuthorizationCode = authorization;
    tokens.insert(playerId, entry);

    auto current = store->GetAutoLoginInformation();
    current.PlayerID = playerId;
    current.AuthServerAuthorizationCode = authorization;
    current.IdpID = idpId;
    current.IdpUserID = idpUserId;
    current.AccessToken = accessToken;
    current.RefreshToken = refreshToken;
    // The auto-login record gets the current time in milliseconds, while the map entry keeps its
    // earlier UtcMS.
    current.UtcMS = QString::number(QDateTime::currentMSecsSinceEpoch());
    current.ExclusiveAccessToken = entry.ExclusiveAccessToken;
    store->SetAutoLoginInformation(current, true);

    // From here on, crash reports carry this player and provider. The token map is saved after the
    // auto-login information.
    D7XUtilSentry::SetCrashReportUser(playerId, idpId, idpUserId);
    store->SetJwtTokens(tokens);
    return true;
}
