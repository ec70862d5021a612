// The authentication host, first half of a sign-in: the identity providers,
// a provider's code exchanged for its user, the gamer-id check and the
// platform sign-in with a provider's identity (which opens a PKCE exchange).
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"
#include "Sandbox/SeedPlayers.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace D7XSandbox {
namespace {

// A missing or non-string key reads as an empty string, which the routes treat as absent.
QString Text(const QJsonObject& body, const char* key)
{
    return body.value(QLatin1String(key)).toString();
}

// Gives a platform answer with no data, carrying the HTTP code and an error message.
Answer Refused(int code, const char* message)
{
    return Answer::Platform(QJsonValue(), code, QLatin1String(message));
}

} // namespace

D7X_SANDBOX_ROUTES(AuthIdentity)
{
    table.PostEnvelope(HostKind::Auth, "/idp", [](const Request& request) {
        // The seed's list is answered as it stands. A seed that is missing or is not an array
        // gives 500.
        const QJsonValue seed = request.state.Seed(QStringLiteral("idp-list"));
        if (!seed.isArray())
            return Refused(500, "seed idp-list.json is missing");
        return Answer::Platform(seed);
    });

    // Google, Facebook and Apple codes are exchanged by the platform: the seed
    // names the code each linked provider accepts.
    table.PostEnvelope(HostKind::Auth, "/auth/idp-token", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        // redirect_uri only has to be non-empty; its value is not compared with anything.
        if (Text(body, "grant_type") != QStringLiteral("authorization_code") || Text(body, "redirect_uri").isEmpty())
            return Refused(400, "INVALID_REQUEST");
        QJsonObject provider;
        // The answer copies idp_user_id and idp_token from the seed provider entry that
        // FindByIdpCode found.
        if (!SeedPlayers::FindByIdpCode(request.state, Text(body, "idp_id"), Text(body, "idp_code"), &provider))
            return Refused(401, "INVALID_IDP_CODE");
        return Answer::Platform(QJsonObject{{QStringLiteral("idp_user_id"), provider.value(QStringLiteral("idp_user_id"))},
                                            {QStringLiteral("idp_token"), provider.value(QStringLiteral("idp_token"))}});
    });

    table.PostEnvelope(HostKind::Auth, "/player/is-gamerid", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        if (Text(body, "idp_id").isEmpty() || Text(body, "idp_user_id").isEmpty() || Text(body, "zarn_country").isEmpty())
            return Refused(400, "INVALID_REQUEST");
        // The signature is the hex SHA-256 of "idp_id:idp_user_id:zarn_country", 64 characters.
        // The same three values always give the same signature, and no player is looked up.
        const QByteArray subject = (Text(body, "idp_id") + QLatin1Char(':') + Text(body, "idp_user_id") + QLatin1Char(':')
                                    + Text(body, "zarn_country")).toUtf8();
        const QString signature =
            QString::fromLatin1(QCryptographicHash::hash(subject, QCryptographicHash::Sha256).toHex());
        return Answer::Platform(QJsonObject{{QStringLiteral("signature"), signature}});
    });

    table.PostEnvelope(HostKind::Auth, "/auth/idp", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        // 43 characters is the unpadded base64url length of a 32-byte SHA-256 digest. Only the
        // length is checked, not the alphabet.
        if (Text(body, "code_challenge_method") != QStringLiteral("S256") || Text(body, "code_challenge").size() != 43)
            return Refused(400, "INVALID_CODE_CHALLENGE");
        // The client id must be non-empty and equal the seed's, so an empty seed client id refuses
        // every request here.
        if (Text(body, "client_id").isEmpty() || Text(body, "client_id") != SeedPlayers::ClientId(request.state))
            return Refused(401, "INVALID_CLIENT");
        QJsonObject provider;
        const auto player = SeedPlayers::FindByIdp(request.state, Text(body, "idp_id"), Text(body, "idp_user_id"), &provider);
        if (!player)
            return Refused(404, "PLAYER_NOT_FOUND");
        const QString expectedToken = provider.value(QStringLiteral("idp_token")).toString();
        // A seed provider without an idp_token accepts any token sent.
        if (!expectedToken.isEmpty() && expectedToken != Text(body, "idp_token"))
            return Refused(401, "INVALID_IDP_TOKEN");

        const QString playerId = player->value(QStringLiteral("player_id")).toString();
        AuthSessions& sessions = request.state.Sessions();
        // The pending sign-in records the challenge and client id. /oauth/token takes it with the
        // authorization_code grant and checks the verifier against it.
        const QString code = sessions.OpenSignIn({playerId, Text(body, "idp_id"), Text(body, "idp_user_id"),
                                                  Text(body, "code_challenge"), Text(body, "client_id")});
        // The platform sends the 64-bit id as a JSON number unless the seed
        // asks for text.
        const QJsonValue idValue = player->value(QStringLiteral("player_id_as_text")).toBool()
                                       ? QJsonValue(playerId)
                                       : QJsonValue(playerId.toLongLong());
        Answer answer = Answer::Platform(QJsonObject{{QStringLiteral("player_id"), idValue}});
        // The body that Answer::Platform built is parsed again so the code can sit at its top
        // level, beside what Platform put there.
        QJsonObject root = QJsonDocument::fromJson(answer.body).object();
        root.insert(QStringLiteral("authorization_code"), code);
        answer.body = QJsonDocument(root).toJson(QJsonDocument::Compact);
        // A new Authorization value is issued at each sign-in. The player sends it back to
        // /auth/signinplayer, /auth/set-device and /auth/signout.
        answer.headers.emplace("Authorization", sessions.IssueAuthorization(playerId).toStdString());
        return answer;
    });
}

} // namespace D7XSandbox
