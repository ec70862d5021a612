// The first half of a sign-in: the identity providers the platform offers, a
// provider's code exchanged for its user, the gamer-id check, the platform
// sign-in with a provider's identity, and the X and LINE profile look-ups.
#include "Source/D7XPlatformApi.h"

#include "Source/Constants/ApiConstants.h"
#include "Source/D7XServerEndpoints.h"
#include "Source/D7XUtilsCrypto.h"
#include "Source/Manager/D7XLauncherCacheMgr.h"
#include "Source/ServerResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// A player id is a signed 64-bit number; ids above 2^53 must not pass through
// a double. Accepted as a JSON integer or as a text of decimal digits.
bool ReadPlayerId(const QJsonValue& value, QString& playerId)
{
    // On any refusal below, playerId keeps whatever the caller passed in; it is written only once
    // a value has been accepted.
    if (value.isDouble()) {
        // Qt keeps JSON integers that fit 64 bits exactly; anything else
        // (a fraction, a number too big) has no exact reading.
        const QVariant number = value.toVariant();
        if (number.typeId() != QMetaType::LongLong)
            return false;
        playerId = QString::number(number.toLongLong());
        return true;
    }
    if (value.isString()) {
        // The pattern bounds the text to an optional minus and 1 to 19 digits, but toLongLong must
        // also agree, because 19 digits can pass the 64-bit range: "9999999999999999999" matches
        // the pattern, yet ok comes back false and the id is refused.
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,19}$"));
        const QString text = value.toString();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        if (!digits.match(text).hasMatch() || !ok)
            return false;
        // Re-formatting the parsed number normalises the text, so "007" is stored as "7" and "-0"
        // as "0".
        playerId = QString::number(number);
        return true;
    }
    // Booleans, null, arrays and objects carry no player id.
    return false;
}

// The profile endpoints of X and LINE: a GET with the user's bearer token.
QString ProviderProfileAnswer(D7XServerEndpoints::ProviderApi api, const QString& path, const QString& accessToken)
{
    // The scheme is always https; only the host comes from the endpoint configuration of the
    // chosen provider.
    const QString url = QStringLiteral("https://") + D7XServerEndpoints::Current().ProviderApiHost(api) + path;
    const D7XPlatformApi::HeaderMap headers{
        {ApiConstants::HeaderContentType, ApiConstants::ContentTypeJson},
        {ApiConstants::HeaderAuthorization, QStringLiteral("Bearer %1").arg(accessToken)}};
    // The transport uses no field of the client.
    const D7XPlatformApi::RequestResult result = D7XPlatformApi().SendRequest(D7XPlatformApi::GET, url, headers, QString());
    // A failed transfer hands its error text to the parser in place of a body, and the status code
    // is not judged, so the parser sees whatever text came back.
    return result.Failed() ? result.error : QString::fromUtf8(result.body);
}

// A user id is only good as a non-empty text: a number or an empty text
// would sign the player in as nobody.
bool ReadUserId(const QJsonValue& value, QString& userId)
{
    // A numeric id such as 12345 is refused rather than converted, and userId is left as it was on
    // refusal.
    if (!value.isString() || value.toString().isEmpty())
        return false;
    userId = value.toString();
    return true;
}

} // namespace

bool D7XPlatformApi::IsGamerIdCountry(const QString& countryCode)
{
    // The comparison is exact, so "US" is a gamer-id country and "us" is not.
    static const QStringList countries = {QStringLiteral("AS"), QStringLiteral("GU"), QStringLiteral("MP"),
                                          QStringLiteral("PR"), QStringLiteral("UM"), QStringLiteral("VI"),
                                          QStringLiteral("US")};
    return countries.contains(countryCode, Qt::CaseSensitive);
}

D7XPlatformApi::IdpListResult D7XPlatformApi::RequestIdpList() const
{
    const auto info = Store()->GetLauncherInformation();
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("app_version"), info.AppVersion},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("os"), info.OSMode},
                           {QStringLiteral("country"), info.CountryCode},
                           {QStringLiteral("game_language"), info.GameLanguage},
                           {QStringLiteral("did"), info.DeviceID}};
    QString answer;
    bool unreachable = false;
    // The parse result is not used: an answer that arrives but is refused still counts as
    // Answered, and the stored provider list then stays unchanged, because ParseIdpList writes the
    // store only after acceptance. An empty body also reports Answered, since unreachable is set
    // only by a transport failure.
    if (PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathIdp), body, {}, nullptr, answer, &unreachable))
        ParseIdpList(answer);
    return unreachable ? IdpListResult::Unreachable : IdpListResult::Answered;
}

bool D7XPlatformApi::RequestIdpToken(const QString& idpId, const QString& idpCode, const QString& redirectUri,
                                     QString& idpUserId, QString& idpToken) const
{
    const auto info = Store()->GetLauncherInformation();
    const QJsonObject body{{QStringLiteral("grant_type"), ApiConstants::GrantTypeAuthorizationCode},
                           {QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("sdk_version"), info.AppVersion},
                           {QStringLiteral("game_language"), info.GameLanguage},
                           {QStringLiteral("did"), info.DeviceID},
                           {QStringLiteral("idp_id"), idpId},
                           {QStringLiteral("idp_code"), idpCode},
                           {QStringLiteral("redirect_uri"), redirectUri}};
    QString answer;
    // On failure idpUserId and idpToken keep their previous values.
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathAuthIdpToken), body, {}, nullptr, answer))
        return false;
    return ParseIdpToken(answer, idpUserId, idpToken);
}

bool D7XPlatformApi::RequestIsGamerId(const QString& idpId, const QString& idpUserId, QString& signature) const
{
    const auto info = Store()->GetLauncherInformation();
    // Outside the listed countries nothing is sent and signature is left unchanged; this false
    // looks the same to the caller as a refused answer.
    if (!IsGamerIdCountry(info.CountryCode))
        return false;
    const QJsonObject body{{QStringLiteral("appid"), info.AppID},
                           {QStringLiteral("zarn_country"), info.CountryCode},
                           {QStringLiteral("idp_id"), idpId},
                           {QStringLiteral("idp_user_id"), idpUserId}};
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathPlayerIsGamerId), body, {}, nullptr, answer))
        return false;
    return ParseIsGamerId(answer, signature);
}

bool D7XPlatformApi::RequestAuthIdp(const QString& idpId, const QString& idpUserId, const QString& idpToken,
                                    const QString& player, QString& playerId, QString& authorizationCode,
                                    QString& authorization, QString& codeVerifier) const
{
    const auto info = Store()->GetLauncherInformation();
    // The verifier is drawn before anything can fail, so the caller gets a new one even from a
    // failed call. Only its SHA-256 challenge in base64url goes into this request; the verifier
    // itself is returned for the token request that follows.
    codeVerifier = D7XUtils::GenerateRandomString();
    QJsonObject body{{QStringLiteral("appid"), info.AppID},
                     {QStringLiteral("auth_type"), info.AuthType},
                     {QStringLiteral("app_version"), info.AppVersion},
                     {QStringLiteral("sdk_version"), info.AppVersion},
                     {QStringLiteral("os"), info.OSMode},
                     {QStringLiteral("country"), info.CountryCode},
                     {QStringLiteral("game_language"), info.GameLanguage},
                     {QStringLiteral("did"), info.DeviceID},
                     {QStringLiteral("device_key"), info.DeviceKey},
                     {QStringLiteral("idp_id"), idpId},
                     {QStringLiteral("idp_user_id"), idpUserId},
                     {QStringLiteral("idp_token"), idpToken},
                     {QStringLiteral("client_id"), info.ClientID},
                     {QStringLiteral("code_challenge"), D7XUtils::Sha256Base64Url(codeVerifier)},
                     {QStringLiteral("code_challenge_method"), ApiConstants::CodeChallengeMethodS256}};
    // An empty player text leaves the field out of the body entirely rather than sending it empty.
    if (!player.isEmpty())
        body.insert(QStringLiteral("player"), player);

    HeaderMap answerHeaders;
    QString answer;
    if (!PostEncrypted(PlatformUrl(PlatformHost::AUTH, ApiConstants::PathAuthIdp), body, {}, &answerHeaders, answer))
        return false;
    // Looked up without regard to case: over HTTP/2 every name arrives in
    // lower case, and this value is the player's authorisation from now on.
    authorization = HeaderValue(answerHeaders, ApiConstants::HeaderAuthorization);
    return ParseAuthIdp(answer, playerId, authorizationCode);
}

bool D7XPlatformApi::RequestXUserId(const QString& accessToken, QString& userId)
{
    // X's answer is read as an object whose "data" object holds "id"; LINE's answer keeps "userId"
    // at the top level.
    return ParseXUserId(ProviderProfileAnswer(D7XServerEndpoints::ProviderApi::X, ApiConstants::PathXUsersMe, accessToken),
                        userId);
}

bool D7XPlatformApi::RequestLineUserId(const QString& accessToken, QString& userId)
{
    return ParseLineUserId(
        ProviderProfileAnswer(D7XServerEndpoints::ProviderApi::LINE, ApiConstants::PathLineProfile, accessToken), userId);
}

bool D7XPlatformApi::ParseXUserId(const QString& answer, QString& userId)
{
    QJsonObject root;
    // An empty text, which includes the empty plain answer of an undecryptable reply, is refused
    // before any parsing.
    if (answer.isEmpty() || !ServerResponse::ParseObject(answer, root))
        return false;
    const QJsonValue data = root.value(QStringLiteral("data"));
    if (!data.isObject())
        return false;
    return ReadUserId(data.toObject().value(QStringLiteral("id")), userId);
}

bool D7XPlatformApi::ParseLineUserId(const QString& answer, QString& userId)
{
    QJsonObject root;
    if (answer.isEmpty() || !ServerResponse::ParseObject(answer, root))
        return false;
    return ReadUserId(root.value(QStringLiteral("userId")), userId);
}

bool D7XPlatformApi::ParseIdpList(const QString& answer) const
{
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::IdpList);
    if (!response)
        return false;
    IdpMap providers;
    // Elements that are not objects, or that lack either field as a non-empty text, are skipped;
    // for example {"idp_index": 1} is dropped, because toString() of a JSON number is empty.
    for (const QJsonValue& element : response->DataArray()) {
        if (!element.isObject())
            continue;
        const QString index = element.toObject().value(QStringLiteral("idp_index")).toString();
        const QString id = element.toObject().value(QStringLiteral("idp_id")).toString();
        if (!index.isEmpty() && !id.isEmpty())
            providers.insert(index, id);
    }
    // The accepted list replaces the stored one even when every element was skipped, so an
    // accepted answer with an empty data array leaves no providers stored.
    Store()->SetIdentityProviders(providers);
    return true;
}

bool D7XPlatformApi::ParseIdpToken(const QString& answer, QString& idpUserId, QString& idpToken) const
{
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::IdpToken);
    if (!response)
        return false;
    const QJsonObject data = response->DataObject();
    // A missing or non-string field becomes an empty text while the call still returns true, so
    // callers can receive empty values from a successful parse.
    idpUserId = data.value(QStringLiteral("idp_user_id")).toString();
    idpToken = data.value(QStringLiteral("idp_token")).toString();
    return true;
}

bool D7XPlatformApi::ParseAuthIdp(const QString& answer, QString& playerId, QString& authorizationCode) const
{
    QJsonObject root;
    if (!ServerResponse::ParseObject(answer, root))
        return false;
    // The code is read from the top level of the answer, not from its data object, and before
    // Accept judges the answer, so authorizationCode may be set even when the answer is then
    // refused.
    if (root.contains(QStringLiteral("authorization_code")))
        authorizationCode = root.value(QStringLiteral("authorization_code")).toString();
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::AuthIdp);
    if (!response)
        return false;
    // Without a readable player id the tokens that follow would be filed
    // under a stale or empty id: such an answer is refused.
    return ReadPlayerId(response->DataObject().value(QStringLiteral("player_id")), playerId);
}

bool D7XPlatformApi::ParseIsGamerId(const QString& answer, QString& signature) const
{
    const auto response = ServerResponse::Accept(answer, ServerResponse::Rules::IsGamerId);
    if (!response)
        return false;
    // A missing or non-string signature gives an empty text together with true.
    signature = response->DataObject().value(QStringLiteral("signature")).toString();
    return true;
}
