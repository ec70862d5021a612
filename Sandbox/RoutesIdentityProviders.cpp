// Stand-ins for the X and LINE APIs the launcher talks to itself: their OAuth
// token endpoints (code with PKCE verifier, form-encoded) and the profile
// endpoints that name the signed-in user. Users come from the seed
// idp-oauth.json: per provider a list of {code, access_token, refresh_token,
// and the answer's "user" (X) or "profile" (LINE)}, optionally with the
// "code_challenge" the code was issued for.
#include "Sandbox/IssuedCodes.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"
#include "Source/Constants/ApiConstants.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrlQuery>

namespace D7XSandbox {
namespace {

// One provider's user list from the seed, keyed "X" or "LINE"; a missing seed or key yields an
// empty array, so every code or token lookup then fails.
QJsonArray Users(const Request& request, const char* provider)
{
    return request.state.Seed(QStringLiteral("idp-oauth")).toObject().value(QLatin1String(provider)).toArray();
}

// OAuth-style error body with the given HTTP status, used for every refusal of the token
// endpoints.
Answer OAuthError(int status, const char* error, const char* description)
{
    return Answer::Json(QJsonObject{{QStringLiteral("error"), QLatin1String(error)},
                                    {QStringLiteral("error_description"), QLatin1String(description)}},
                        status);
}

// The form of a token request; "+" stands for a blank in form encoding.
QUrlQuery Form(const Request& request)
{
    QByteArray body = request.Body();
    // QUrlQuery keeps "+" literally, so it is turned into "%20" first; a posted "a+b" then decodes
    // to "a b", as form encoding means.
    body.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(body));
}

QString FormValue(const QUrlQuery& form, const char* key)
{
    return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

Answer ExchangeCode(const Request& request, const char* provider, const QString& tokenType, const QString& scope)
{
    if (!request.Header("Content-Type").startsWith(QStringLiteral("application/x-www-form-urlencoded")))
        return OAuthError(400, "invalid_request", "the body must be form-encoded");
    const QUrlQuery form = Form(request);
    if (FormValue(form, "grant_type") != QStringLiteral("authorization_code"))
        return OAuthError(400, "unsupported_grant_type", "only authorization_code is supported");
    const QString verifier = FormValue(form, "code_verifier");
    // The client_id and redirect_uri only need to be present; the verifier must be 43 to 128
    // characters long, whatever it contains.
    if (FormValue(form, "client_id").isEmpty() || FormValue(form, "redirect_uri").isEmpty() || verifier.size() < 43
        || verifier.size() > 128)
        return OAuthError(400, "invalid_request", "client_id, redirect_uri and a code_verifier of 43 to 128 characters are required");

    // A code the authorize stand-in issued names its seed user and carries the
    // challenge it was asked with; a seed code carries the seed's challenge.
    QString code = FormValue(form, "code");
    QString issuedChallenge;
    if (const auto issued = IssuedCodes::Instance().Take(QLatin1String(provider), code)) {
        code = issued->seedCode;
        issuedChallenge = issued->challenge;
    }
    for (const QJsonValue& value : Users(request, provider)) {
        const QJsonObject user = value.toObject();
        if (user.value(QStringLiteral("code")).toString() != code)
            continue;
        // The challenge recorded at issue wins over the seed's; with neither, the verifier is not
        // checked against anything.
        const QString challenge =
            issuedChallenge.isEmpty() ? user.value(QStringLiteral("code_challenge")).toString() : issuedChallenge;
        const QString computed = QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (!challenge.isEmpty() && challenge != computed)
            return OAuthError(400, "invalid_grant", "code_verifier does not match the code_challenge");
        // Both providers answer in this shape; only token_type and scope differ per route, and
        // expires_in is always 7200 seconds.
        return Answer::Json(QJsonObject{{QStringLiteral("token_type"), tokenType},
                                        {QStringLiteral("expires_in"), 7200},
                                        {QStringLiteral("access_token"), user.value(QStringLiteral("access_token"))},
                                        {QStringLiteral("refresh_token"), user.value(QStringLiteral("refresh_token"))},
                                        {QStringLiteral("scope"), scope}});
    }
    // Reached when no seed user carries the code, an empty code included.
    return OAuthError(400, "invalid_grant", "the authorization code is not valid");
}

// The seed entry whose access token the bearer header carries.
std::optional<QJsonObject> BearerUser(const Request& request, const char* provider)
{
    const QString header = request.Header("Authorization");
    const QString prefix = QStringLiteral("Bearer ");
    // A header without the "Bearer " prefix, or with nothing after it, is refused before the seed
    // is searched.
    if (!header.startsWith(prefix) || header.size() == prefix.size())
        return std::nullopt;
    // The first seed entry whose access_token equals the rest of the header wins; the comparison
    // is exact and case-sensitive.
    for (const QJsonValue& value : Users(request, provider)) {
        if (value.toObject().value(QStringLiteral("access_token")).toString() == header.mid(prefix.size()))
            return value.toObject();
    }
    return std::nullopt;
}

} // namespace

D7X_SANDBOX_ROUTES(IdentityProviders)
{
    // The paths come from the launcher's own API constants, so the routes match the addresses the
    // launcher calls.
    table.Post(HostKind::XApi, ApiConstants::PathXOAuth2Token.toStdString(), [](const Request& request) {
        return ExchangeCode(request, "X", QStringLiteral("bearer"), QStringLiteral("users.read tweet.read offline.access"));
    });
    table.Get(HostKind::XApi, ApiConstants::PathXUsersMe.toStdString(), [](const Request& request) {
        const auto user = BearerUser(request, "X");
        if (!user)
            return Answer::Json(QJsonObject{{QStringLiteral("title"), QStringLiteral("Unauthorized")},
                                            {QStringLiteral("type"), QStringLiteral("about:blank")},
                                            {QStringLiteral("status"), 401},
                                            {QStringLiteral("detail"), QStringLiteral("Unauthorized")}},
                                401);
        // The seed's "user" object is sent back wrapped under "data", while X's refusal above uses
        // a problem-details body with status 401.
        return Answer::Json(QJsonObject{{QStringLiteral("data"), user->value(QStringLiteral("user"))}});
    });

    table.Post(HostKind::LineApi, ApiConstants::PathLineOAuth2Token.toStdString(), [](const Request& request) {
        return ExchangeCode(request, "LINE", QStringLiteral("Bearer"), QStringLiteral("profile openid"));
    });
    table.Get(HostKind::LineApi, ApiConstants::PathLineProfile.toStdString(), [](const Request& request) {
        const auto user = BearerUser(request, "LINE");
        if (!user)
            return Answer::Json(QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid token")}}, 401);
        // LINE's answer is the seed "profile" object as the whole body; a user without one gets an
        // empty object with status 200.
        return Answer::Json(user->value(QStringLiteral("profile")).toObject());
    });
}

} // namespace D7XSandbox
