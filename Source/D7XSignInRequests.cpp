/*
 * Builds the non-interactive pieces of a sign-in attempt. CanonicalProvider turns a provider id
 * into the canonical name that the other functions switch on. MakeOAuthState and MakeCodeVerifier
 * make the per-attempt secrets that AuthorizeUrl puts into the provider's address.
 * ParseRedirectResult and TelegramUserId read what comes back to the loopback receiver. The
 * remaining functions build the JSON forms and page addresses for the platform's member, gamer-id
 * and consent steps. AuthorizeUrl, MemberLoginUrl and GamerIdPageUrl read the process-wide
 * endpoint objects at each call, so a SetCurrent made earlier is seen by the next address built.
 */
#include "Source/D7XSignInRequests.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XSignInEndpoints.h"
#include "Source/D7XUtilsCrypto.h"
#include "Source/D7XUtilsMachine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

namespace D7XSignIn {
namespace {

using Provider = D7XSignInEndpoints::Provider;

// A fixed os_version value, shared by the member login form and the gamer-id form so that both
// report the same value.
const QString kOsVersion = QStringLiteral("10.0.19045.6093");

QString Compact(const QJsonObject& object)
{
    // Compact output keeps the form free of whitespace and newlines, so the posted bytes are one
    // line of JSON.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QString CanonicalProvider(const QString& idpId)
{
    // For example, " twitter " becomes "X", "apple" becomes "SIGNIN_APPLE", and "zarn" stays
    // "ZARN" (known, but not an outside provider). "github" becomes empty.
    const QString id = idpId.trimmed().toUpper();
    if (id == QLatin1String("TWITTER"))
        return QStringLiteral("X");
    if (id == QLatin1String("APPLE"))
        return QStringLiteral("SIGNIN_APPLE");
    static const QStringList known = {QStringLiteral("GOOGLE"), QStringLiteral("FACEBOOK"), QStringLiteral("X"),
                                      QStringLiteral("TELEGRAM"), QStringLiteral("LINE"),
                                      QStringLiteral("SIGNIN_APPLE"), QStringLiteral("ZARN")};
    // The aliases are mapped before this check, so "TWITTER" and "APPLE" never reach the list in
    // their original form.
    return known.contains(id) ? id : QString();
}

bool IsOutsideProvider(const QString& canonical)
{
    // An empty name means CanonicalProvider refused the id, so an unknown id never counts as
    // outside.
    return !canonical.isEmpty() && canonical != QLatin1String("ZARN");
}

bool UsesPkce(const QString& canonical)
{
    return canonical == QLatin1String("X") || canonical == QLatin1String("LINE");
}

QString MakeOAuthState(quint16 port)
{
    // The port after "~" lets the state carry which receiver started the attempt. For port 50123
    // the state ends in "~50123".
    return D7XUtils::GenerateRandomString() + QLatin1Char('~') + QString::number(port);
}

QString MakeCodeVerifier()
{
    return D7XUtils::GenerateRandomString();
}

QString AuthorizeUrl(const QString& canonical, const QString& state, const QString& challenge,
                     const QString& launcherBaseUrl)
{
    // Hosts and client ids are read at each call, so a SetCurrent made before the attempt takes
    // effect here.
    const D7XSignInEndpoints& endpoints = D7XSignInEndpoints::Current();
    // Google, Facebook, X and LINE all return to this one path. Telegram and Apple build their own
    // return addresses below.
    const QString redirect = launcherBaseUrl + QStringLiteral("/redirect");
    if (canonical == QLatin1String("GOOGLE"))
        return endpoints.AuthorizeBaseUrl(Provider::Google) + QStringLiteral("/o/oauth2/v2/auth") +
               QStringLiteral("?client_id=") + endpoints.ClientId(Provider::Google) +
               QStringLiteral("&redirect_uri=") + redirect + QStringLiteral("&response_type=code") +
               QStringLiteral("&scope=openid%20email%20profile") + QStringLiteral("&access_type=online") +
               QStringLiteral("&state=") + state;
    if (canonical == QLatin1String("FACEBOOK"))
        return endpoints.AuthorizeBaseUrl(Provider::Facebook) + QStringLiteral("/v12.0/dialog/oauth") +
               QStringLiteral("?client_id=") + endpoints.ClientId(Provider::Facebook) +
               QStringLiteral("&redirect_uri=") + redirect + QStringLiteral("&scope=email, public_profile") +
               QStringLiteral("&state=") + state;
    if (canonical == QLatin1String("X"))
        return endpoints.AuthorizeBaseUrl(Provider::X) + QStringLiteral("/i/oauth2/authorize") +
               QStringLiteral("?response_type=code") + QStringLiteral("&client_id=") + endpoints.ClientId(Provider::X) +
               QStringLiteral("&redirect_uri=") + redirect +
               QStringLiteral("&scope=tweet.read users.read offline.access") + QStringLiteral("&state=") + state +
               QStringLiteral("&code_challenge=") + challenge + QStringLiteral("&code_challenge_method=S256");
    // Telegram takes a bot_id and an origin instead of a redirect_uri. The state rides inside
    // return_to rather than as a parameter of its own.
    if (canonical == QLatin1String("TELEGRAM"))
        return endpoints.AuthorizeBaseUrl(Provider::Telegram) + QStringLiteral("/auth") + QStringLiteral("?bot_id=") +
               endpoints.ClientId(Provider::Telegram) + QStringLiteral("&origin=") + launcherBaseUrl +
               QStringLiteral("&request_access=write") + QStringLiteral("&embed=1") + QStringLiteral("&return_to=") +
               // An address inside a query value: its own "?" and "=" are
               // encoded, or a strict server reads the state as a parameter of
               // the authorize request itself (or refuses the request).
               QString::fromLatin1(QUrl::toPercentEncoding(launcherBaseUrl + QStringLiteral("/redirect/telegram") +
                                                           QStringLiteral("?state=") + state));
    if (canonical == QLatin1String("LINE"))
        return endpoints.AuthorizeBaseUrl(Provider::Line) + QStringLiteral("/oauth2/v2.1/authorize") +
               QStringLiteral("?response_type=code") + QStringLiteral("&client_id=") +
               endpoints.ClientId(Provider::Line) + QStringLiteral("&redirect_uri=") + redirect +
               QStringLiteral("&state=") + state + QStringLiteral("&scope=profile openid email") +
               QStringLiteral("&code_challenge=") + challenge + QStringLiteral("&code_challenge_method=S256");
    // Apple returns to a different launcher path with response_mode=form_post, and it carries the
    // configured fixed nonce value.
    if (canonical == QLatin1String("SIGNIN_APPLE"))
        return endpoints.AuthorizeBaseUrl(Provider::Apple) + QStringLiteral("/auth/authorize?") +
               QStringLiteral("client_id=") + endpoints.ClientId(Provider::Apple) + QStringLiteral("&redirect_uri=") +
               launcherBaseUrl + QStringLiteral("/api/redirect/apple") + QStringLiteral("&response_type=code") +
               QStringLiteral("&response_mode=form_post") + QStringLiteral("&nonc=") + endpoints.AppleNonce() +
               QStringLiteral("&state=") + state;
    // ZARN and any unknown name get an empty address, so the caller must treat empty as having no
    // browser step.
    return QString();
}

RedirectResult ParseRedirectResult(const QString& requestText)
{
    RedirectResult result;
    const qsizetype separator = requestText.indexOf(QStringLiteral("\r\n\r\n"));
    QString body;
    // The body starts after the blank line that ends the head. A request with nothing after it
    // leaves the body empty.
    if (separator >= 0 && separator + 4 < requestText.size())
        body = requestText.mid(separator + 4);
    const QByteArray decoded = QByteArray::fromBase64(body.toUtf8());
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("{") + decoded + QByteArray("}"));
    if (!document.isObject())
        return result;
    const QJsonObject object = document.object();
    result.valid = true;
    // A field that is missing or not a string reads as an empty string, so the caller must check
    // code and state itself.
    result.code = object.value(QStringLiteral("code")).toString();
    result.state = object.value(QStringLiteral("state")).toString();
    result.tgAuthResult = object.value(QStringLiteral("tgAuthResult")).toString();
    return result;
}

QString TelegramUserId(const QString& tgAuthResult)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromBase64(tgAuthResult.toUtf8()));
    if (!document.isObject())
        return QString();
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (!id.isDouble())
        return QString();
    // Integers that fit 64 bits are kept exactly; a fraction is dropped.
    const QVariant number = id.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return QString::number(number.toLongLong());
    const double value = std::trunc(id.toDouble());
    // Values whose magnitude reaches 9.2e18 sit at the edge of qint64's range, so converting them
    // is not defined. They are refused, as are NaN and infinity. For example, 123.7 truncates to
    // 123 and gives "123".
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return QString();
    return QString::number(static_cast<qint64>(value));
}

QByteArray MemberLoginBody(const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation& info,
                           const QString& systemLocaleName)
{
    // CountryCode fills three members: country, device_country and zarn_country. The device model
    // is queried through WMI at each call.
    const QJsonObject body{{QStringLiteral("analytics_id"), info.AnalyticsId},
                           {QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("auth_type"), QStringLiteral("launcher")},
                           {QStringLiteral("country"), info.CountryCode},
                           {QStringLiteral("device_country"), info.CountryCode},
                           {QStringLiteral("device_key"), info.DeviceKey},
                           {QStringLiteral("device_model"),
                            D7XUtils::QueryWmi(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("Model"))},
                           {QStringLiteral("did"), info.DeviceID},
                           {QStringLiteral("game_language"), info.GameLanguage},
                           {QStringLiteral("zarn_country"), info.CountryCode},
                           {QStringLiteral("language"), systemLocaleName.section(QLatin1Char('_'), 0, 0)},
                           {QStringLiteral("member"), QStringLiteral("init")},
                           {QStringLiteral("os"), info.OSMode},
                           {QStringLiteral("os_version"), kOsVersion},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("server_id"), QStringLiteral("kr")}};
    return Compact(body).toUtf8();
}

QString MemberLoginUrl(const QString& zarnModeName)
{
    // MemberWebBaseUrl picks the mode's host form, and this function only appends the login page
    // path.
    return D7XSignInEndpoints::Current().MemberWebBaseUrl(zarnModeName) + QStringLiteral("/main/login");
}

QByteArray GamerIdBody(const nsTagD7XLauncherCacheMgr::stTag_LauncherInformation& info, const QString& signature)
{
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("did"), info.DeviceID},
                           {QStringLiteral("os_version"), kOsVersion},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("os"), info.OSMode},
                           {QStringLiteral("device_model"),
                            D7XUtils::QueryWmi(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("Model"))},
                           {QStringLiteral("zarn_country"), info.CountryCode},
                           {QStringLiteral("game_language"), info.GameLanguage},
                           {QStringLiteral("signature"), signature}};
    return Compact(body).toUtf8();
}

QString GamerIdPageUrl(const QString& zarnModeName)
{
    const ServerMode mode = ServerModeFromName(zarnModeName, ServerMode::TEST);
    const bool sandboxForm = mode == ServerMode::SANDBOX || mode == ServerMode::REAL;
    const QString prefix = sandboxForm ? QStringLiteral("https://sandbox-") : QStringLiteral("https://test-");
    return prefix + D7XServerEndpoints::Current().Host(PlatformHost::AUTH) + QStringLiteral("/view/gamerid");
}

bool DecodeAgreement(const QString& agreementValue, QString* warning)
{
    // warning is written unconditionally, so the caller must pass a non-null pointer. It is
    // cleared first, so success leaves it empty.
    warning->clear();
    if (agreementValue.isEmpty()) {
        *warning = QStringLiteral("[CEF] agreement 파라미터 없음");
        return false;
    }
    // The value is percent-decoded first and then Base64-decoded, reversing the order in which the
    // address carries it.
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromPercentEncoding(agreementValue.toUtf8()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        *warning = QStringLiteral("[CEF] JSON 파싱 실패: ") + error.errorString();
        return false;
    }
    if (!document.isObject()) {
        *warning = QStringLiteral("[CEF] JSON이 객체 형태가 아님");
        return false;
    }
    // Only the shape is checked, and the parsed object is discarded. The caller gets a yes or no
    // plus the warning text.
    return true;
}

} // namespace D7XSignIn
