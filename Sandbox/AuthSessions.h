#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <optional>

namespace D7XSandbox {

// What the authentication host remembers between requests, in memory for the
// life of the sandbox: open PKCE exchanges (an authorisation code with its
// challenge), each player's authorisation values, and the tokens it issued.
// Requests arrive on several server threads, so every call takes the lock.
class AuthSessions
{
public:
    struct PendingSignIn
    {
        QString playerId;
        QString idpId;
        QString idpUserId;
        QString codeChallenge;
        QString clientId;
    };

    struct Tokens
    {
        QString accessToken;
        QString refreshToken;
    };

    // A one-time authorisation code for the exchange.
    QString OpenSignIn(const PendingSignIn& pending);
    std::optional<PendingSignIn> TakeSignIn(const QString& authorizationCode);

    // The value a player sends back as its Authorization header.
    QString IssueAuthorization(const QString& playerId);
    bool AuthorizationMatches(const QString& playerId, const QString& authorization) const;

    // A new access token (a JWT valid for `lifetimeSeconds`) and refresh token.
    Tokens IssueTokens(const QString& playerId, qint64 lifetimeSeconds);
    // The player of a refresh token, which is used up by the exchange.
    std::optional<QString> TakeRefreshToken(const QString& refreshToken);
    std::optional<QString> PlayerOfAccessToken(const QString& accessToken) const;
    std::optional<QString> PlayerOfRefreshToken(const QString& refreshToken) const;
    // Forgets every token of the player.
    void SignOut(const QString& playerId);

    // An unsigned JWT ("alg": "none") whose payload is `claims`.
    static QString MakeJwt(const QJsonObject& claims);
    static QString RandomText(int length);

private:
    mutable std::mutex m_mutex;
    QHash<QString, PendingSignIn> m_pending;
    QHash<QString, QString> m_authorizations; // value -> player
    QHash<QString, QString> m_accessTokens;   // token -> player
    QHash<QString, QString> m_refreshTokens;  // token -> player
};

} // namespace D7XSandbox
