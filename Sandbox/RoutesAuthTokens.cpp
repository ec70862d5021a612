// The authentication host, second half of a sign-in: the OAuth token grants
// (authorisation code with PKCE, refresh token), the automatic sign-in of a
// remembered player, device registration and sign-out.
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"
#include "Sandbox/SeedPlayers.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace D7XSandbox {
namespace {

// Access tokens last one hour. The same value is sent to the client as expires_in.
constexpr qint64 kAccessTokenLifetimeSeconds = 3600;

QString Text(const QJsonObject& body, const char* key)
{
    return body.value(QLatin1String(key)).toString();
}

Answer Refused(int code, const char* message)
{
    return Answer::Platform(QJsonValue(), code, QLatin1String(message));
}

// The PKCE S256 transform: SHA-256 of the UTF-8 verifier, base64url-encoded without padding,
// always 43 characters.
QString S256(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A value /auth/idp issued (kept across sandbox restarts until it expires),
// or the one the seed gives a remembered player.
bool AuthorizationMatches(const Request& request, const QString& playerId)
{
    const QString sent = request.Header("Authorization");
    // An empty header never matches, even for a seed player whose "authorization" is missing or
    // empty.
    if (sent.isEmpty())
        return false;
    // Values issued by /auth/idp are checked first. The seed's fixed value covers remembered
    // players who never signed in during this run.
    if (request.state.Sessions().AuthorizationMatches(playerId, sent))
        return true;
    const auto player = SeedPlayers::FindById(request.state, playerId);
    return player && player->value(QStringLiteral("authorization")).toString() == sent;
}

bool AccessTokenMatches(const Request& request, const QString& playerId)
{
    // The X-Access-Token header must belong to exactly this player. A token of another player
    // fails just as an unknown one does.
    const auto owner = request.state.Sessions().PlayerOfAccessToken(request.Header("X-Access-Token"));
    return owner && *owner == playerId;
}

Answer TokenAnswer(AuthSessions& sessions, const QString& playerId)
{
    const AuthSessions::Tokens tokens = sessions.IssueTokens(playerId, kAccessTokenLifetimeSeconds);
    return Answer::Platform(QJsonObject{{QStringLiteral("access_token"), tokens.accessToken},
                                        {QStringLiteral("refresh_token"), tokens.refreshToken},
                                        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                        {QStringLiteral("expires_in"), kAccessTokenLifetimeSeconds}});
}

} // namespace

D7X_SANDBOX_ROUTES(AuthTokens)
{
    table.PostEnvelope(HostKind::Auth, "/oauth/token", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        AuthSessions& sessions = request.state.Sessions();
        const QString clientId = Text(body, "client_id");
        // The client is checked before the grant type, so a wrong client gives 401 even for an
        // unsupported grant.
        if (clientId.isEmpty() || clientId != SeedPlayers::ClientId(request.state))
            return Refused(401, "INVALID_CLIENT");
        const QString grant = Text(body, "grant_type");
        if (grant == QStringLiteral("authorization_code")) {
            // The code travels in "idp_code". It is taken before the verifier is checked, so a
            // wrong verifier still uses it up and the client must sign in again.
            const auto pending = sessions.TakeSignIn(Text(body, "idp_code"));
            if (!pending)
                return Refused(401, "INVALID_AUTHORIZATION_CODE");
            // The client that opened the sign-in must also be the one completing it.
            if (pending->clientId != clientId || S256(Text(body, "code_verifier")) != pending->codeChallenge)
                return Refused(401, "INVALID_CODE_VERIFIER");
            return TokenAnswer(sessions, pending->playerId);
        }
        if (grant == QStringLiteral("refresh_token")) {
            // The refresh token is used up here, and a fresh pair replaces it. A second use of the
            // same token gives 401.
            const auto playerId = sessions.TakeRefreshToken(Text(body, "refresh_token"));
            if (!playerId)
                return Refused(401, "INVALID_REFRESH_TOKEN");
            return TokenAnswer(sessions, *playerId);
        }
        return Refused(400, "UNSUPPORTED_GRANT_TYPE");
    });

    table.PostEnvelope(HostKind::Auth, "/auth/signinplayer", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        const QString playerId = Text(body, "player_id");
        // Checks run in a fixed order: player, Authorization header, challenge, client. So an
        // unknown player gets 404 whatever else is wrong.
        const auto player = SeedPlayers::FindById(request.state, playerId);
        if (!player)
            return Refused(404, "PLAYER_NOT_FOUND");
        if (!AuthorizationMatches(request, playerId))
            return Refused(401, "INVALID_AUTHORIZATION");
        if (Text(body, "code_challenge_method") != QStringLiteral("S256") || Text(body, "code_challenge").size() != 43)
            return Refused(400, "INVALID_CODE_CHALLENGE");
        if (Text(body, "client_id") != SeedPlayers::ClientId(request.state))
            return Refused(401, "INVALID_CLIENT");

        QJsonArray providers;
        QJsonObject signInWith;
        // Every provider is listed. The pending sign-in uses the first one whose id is not GUEST
        // in any letter case. If a player has only a guest provider, signInWith stays empty and
        // the pending sign-in records empty provider values.
        for (const QJsonValue& idp : player->value(QStringLiteral("idps")).toArray()) {
            const QJsonObject entry{{QStringLiteral("idp_id"), idp.toObject().value(QStringLiteral("idp_id"))},
                                    {QStringLiteral("idp_user_id"), idp.toObject().value(QStringLiteral("idp_user_id"))}};
            providers.append(entry);
            if (signInWith.isEmpty() && Text(entry, "idp_id").toUpper() != QStringLiteral("GUEST"))
                signInWith = entry;
        }
        // The code goes through the same /oauth/token authorization_code grant as a sign-in
        // through /auth/idp.
        const QString code = request.state.Sessions().OpenSignIn(
            {playerId, Text(signInWith, "idp_id"), Text(signInWith, "idp_user_id"), Text(body, "code_challenge"),
             Text(body, "client_id")});
        Answer answer = Answer::Platform(providers);
        QJsonObject root = QJsonDocument::fromJson(answer.body).object();
        // As in /auth/idp, the code is placed at the top level of the envelope body, next to the
        // provider list.
        root.insert(QStringLiteral("authorization_code"), code);
        answer.body = QJsonDocument(root).toJson(QJsonDocument::Compact);
        return answer;
    });

    table.PostEnvelope(HostKind::Auth, "/auth/set-device", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        const QString playerId = Text(body, "player_id");
        // The access token and the Authorization value must both belong to the player. The flag
        // must be "Y" and a device key present. The device itself is not stored.
        if (!AccessTokenMatches(request, playerId))
            return Refused(401, "INVALID_ACCESS_TOKEN");
        if (!AuthorizationMatches(request, playerId))
            return Refused(401, "INVALID_AUTHORIZATION");
        if (Text(body, "flag") != QStringLiteral("Y") || Text(body, "device_key").isEmpty())
            return Refused(400, "INVALID_REQUEST");
        return Answer::Platform(QJsonValue());
    });

    table.PostEnvelope(HostKind::Auth, "/auth/signout", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        const QString playerId = Text(body, "player_id");
        if (!AccessTokenMatches(request, playerId))
            return Refused(401, "INVALID_ACCESS_TOKEN");
        if (!AuthorizationMatches(request, playerId))
            return Refused(401, "INVALID_AUTHORIZATION");
        AuthSessions& sessions = request.state.Sessions();
        // Further players sign out with their own refresh tokens; one that is
        // not theirs signs nobody out.
        for (const QJsonValue& other : body.value(QStringLiteral("data")).toArray()) {
            const QString otherId = other.toObject().value(QStringLiteral("player_id")).toString();
            const auto owner = sessions.PlayerOfRefreshToken(other.toObject().value(QStringLiteral("token")).toString());
            if (owner && *owner == otherId)
                sessions.SignOut(otherId);
        }
        // The calling player is signed out last, after the checks above proved that it holds both
        // its access token and its authorization.
        sessions.SignOut(playerId);
        return Answer::Platform(QJsonValue());
    });
}

} // namespace D7XSandbox
