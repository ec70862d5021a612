#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <optional>

namespace D7XSandbox {

// What the authentication host remembers between requests: open PKCE
// exchanges (an authorisation code with its challenge), each player's
// authorisation values, and the tokens it issued. Like a platform that stays
// up, it keeps them across restarts of the sandbox, in a file of its state
// folder, until each one expires. Requests arrive on several server threads,
// so every call takes the lock.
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

    // How long what is issued stays good.
    static constexpr qint64 kSignInCodeSeconds = 10 * 60;
    static constexpr qint64 kAuthorizationSeconds = 30 * 24 * 3600;
    static constexpr qint64 kRefreshTokenSeconds = 30 * 24 * 3600;

    // Reads what an earlier run left in `file` (expired entries are dropped)
    // and writes every change there from now on (0600, replaced whole).
    void KeepIn(const QString& file);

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
    struct Issued
    {
        QString playerId;
        qint64 expiresAt = 0; // seconds since the epoch
    };
    struct Pending
    {
        PendingSignIn signIn;
        qint64 expiresAt = 0;
    };

    std::optional<QString> PlayerOf(const QHash<QString, Issued>& issued, const QString& value) const;
    // Both under the lock.
    void DropExpired();
    void Save() const;

    mutable std::mutex m_mutex;
    QString m_file;
    QHash<QString, Pending> m_pending;
    QHash<QString, Issued> m_authorizations; // value -> player
    QHash<QString, Issued> m_accessTokens;   // token -> player
    QHash<QString, Issued> m_refreshTokens;  // token -> player
};

} // namespace D7XSandbox
