/*
 * Keeps the sandbox's sign-in codes, authorizations, access tokens and refresh tokens, each
 * mapping a random value to a player and an expiry in seconds since the epoch. The maps are
 * touched only with m_mutex held: the locking methods call DropExpired, Save and PlayerOf inside
 * the lock. After each change Save writes all four maps to the file KeepIn named, and KeepIn reads
 * them back at start, so a restarted sandbox still accepts what it issued.
 */
#include "Sandbox/AuthSessions.h"

#include "Sandbox/KeptStateFile.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace D7XSandbox {
namespace {

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Writes one array entry per issued value, holding the value under valueKey, the player and the
// expiry. Sign-in codes carry more fields, so Save writes them itself.
QJsonArray IssuedToJson(const auto& issued, const char* valueKey)
{
    QJsonArray array;
    for (auto it = issued.cbegin(); it != issued.cend(); ++it)
        array.append(QJsonObject{{QLatin1String(valueKey), it.key()},
                                 {QStringLiteral("player_id"), it.value().playerId},
                                 {QStringLiteral("expires_at"), it.value().expiresAt}});
    return array;
}

template <typename Map, typename Make>
void IssuedFromJson(const QJsonArray& array, const char* valueKey, qint64 now, Map& issued, Make make)
{
    for (const QJsonValue& entry : array) {
        const QJsonObject object = entry.toObject();
        const QString value = object.value(QLatin1String(valueKey)).toString();
        const qint64 expiresAt = object.value(QStringLiteral("expires_at")).toInteger();
        // An entry is not loaded if its value is missing, or if its expires_at is missing (read as
        // 0) or already past. The Save that ends KeepIn therefore leaves it out of the file too.
        if (!value.isEmpty() && expiresAt > now)
            issued.insert(value, make(object, expiresAt));
    }
}

} // namespace

QString AuthSessions::RandomText(int length)
{
    // The alphabet has sixty-two letters and digits. sizeof also counts the terminating null,
    // hence the minus one, so each index is drawn from 0 to 61.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    text.reserve(length);
    for (int index = 0; index < length; ++index)
        text.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]));
    return text;
}

QString AuthSessions::MakeJwt(const QJsonObject& claims)
{
    const auto part = [](const QJsonObject& object) {
        return QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("none")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    // Header and claims are compact JSON in unpadded base64url. The third part is 22 random
    // characters, computed from neither of them, matching the header's alg of none.
    return part(header) + QLatin1Char('.') + part(claims) + QLatin1Char('.') + RandomText(22);
}

void AuthSessions::KeepIn(const QString& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = file;
    const QJsonObject root = KeptStateFile::Read(file);
    const qint64 now = Now();
    IssuedFromJson(root.value(QStringLiteral("sign_in_codes")).toArray(), "code", now, m_pending,
                   [](const QJsonObject& object, qint64 expiresAt) {
                       const auto text = [&object](const char* key) {
                           return object.value(QLatin1String(key)).toString();
                       };
                       return Pending{{text("player_id"), text("idp_id"), text("idp_user_id"),
                                       text("code_challenge"), text("client_id")},
                                      expiresAt};
                   });
    const auto issued = [](const QJsonObject& object, qint64 expiresAt) {
        return Issued{object.value(QStringLiteral("player_id")).toString(), expiresAt};
    };
    IssuedFromJson(root.value(QStringLiteral("authorizations")).toArray(), "value", now, m_authorizations, issued);
    IssuedFromJson(root.value(QStringLiteral("access_tokens")).toArray(), "token", now, m_accessTokens, issued);
    IssuedFromJson(root.value(QStringLiteral("refresh_tokens")).toArray(), "token", now, m_refreshTokens, issued);
    Save();
}

void AuthSessions::DropExpired()
{
    const qint64 now = Now();
    // Erase returns the next entry, so the loop advances only when it keeps one. An entry expiring
    // at exactly now is dropped, just as PlayerOf treats it as expired.
    const auto drop = [now](auto& map) {
        for (auto it = map.begin(); it != map.end();)
            it = it.value().expiresAt <= now ? map.erase(it) : std::next(it);
    };
    drop(m_pending);
    drop(m_authorizations);
    drop(m_accessTokens);
    drop(m_refreshTokens);
}

void AuthSessions::Save() const
{
    // If KeepIn has named no file, the sessions live in memory only.
    if (m_file.isEmpty())
        return;
    QJsonArray codes;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        const PendingSignIn& signIn = it.value().signIn;
        codes.append(QJsonObject{{QStringLiteral("code"), it.key()},
                                 {QStringLiteral("player_id"), signIn.playerId},
                                 {QStringLiteral("idp_id"), signIn.idpId},
                                 {QStringLiteral("idp_user_id"), signIn.idpUserId},
                                 {QStringLiteral("code_challenge"), signIn.codeChallenge},
                                 {QStringLiteral("client_id"), signIn.clientId},
                                 {QStringLiteral("expires_at"), it.value().expiresAt}});
    }
    const QJsonObject root{{QStringLiteral("sign_in_codes"), codes},
                           {QStringLiteral("authorizations"), IssuedToJson(m_authorizations, "value")},
                           {QStringLiteral("access_tokens"), IssuedToJson(m_accessTokens, "token")},
                           {QStringLiteral("refresh_tokens"), IssuedToJson(m_refreshTokens, "token")}};
    KeptStateFile::Write(m_file, root, "the issued tokens");
}

std::optional<QString> AuthSessions::PlayerOf(const QHash<QString, Issued>& issued, const QString& value) const
{
    const auto found = issued.constFind(value);
    // Only reads: an expired entry stays in the map until the next DropExpired removes it.
    if (found == issued.constEnd() || found.value().expiresAt <= Now())
        return std::nullopt;
    return found.value().playerId;
}

QString AuthSessions::OpenSignIn(const PendingSignIn& pending)
{
    // The code is generated before the lock is taken, so generating it does not hold up other
    // callers.
    const QString code = RandomText(40);
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired();
    m_pending.insert(code, Pending{pending, Now() + kSignInCodeSeconds});
    Save();
    return code;
}

std::optional<AuthSessions::PendingSignIn> AuthSessions::TakeSignIn(const QString& authorizationCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_pending.constFind(authorizationCode);
    if (found == m_pending.constEnd())
        return std::nullopt;
    const Pending pending = found.value();
    // The code is removed and saved before its expiry is checked, so each code can be taken once.
    // A second take, or a first take after expiry, gets nullopt.
    m_pending.erase(found);
    Save();
    if (pending.expiresAt <= Now())
        return std::nullopt;
    return pending.signIn;
}

QString AuthSessions::IssueAuthorization(const QString& playerId)
{
    // The value is a fixed prefix and a space followed by 48 random characters, 53 in all.
    // AuthorizationMatches compares the whole string.
    const QString value = QStringLiteral("Zarn ") + RandomText(48);
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired();
    m_authorizations.insert(value, Issued{playerId, Now() + kAuthorizationSeconds});
    Save();
    return value;
}

bool AuthSessions::AuthorizationMatches(const QString& playerId, const QString& authorization) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty player id never matches. An unknown or expired authorization gives nullopt, which
    // compares unequal to any player id.
    return !playerId.isEmpty() && PlayerOf(m_authorizations, authorization) == playerId;
}

AuthSessions::Tokens AuthSessions::IssueTokens(const QString& playerId, qint64 lifetimeSeconds)
{
    // The clock is read once for both the claim and the map: with now at 1000 and a lifetime of
    // 3600, the exp claim and the stored expiry are both 4600.
    const qint64 now = Now();
    const Tokens tokens{MakeJwt({{QStringLiteral("sub"), playerId},
                                 {QStringLiteral("iat"), now},
                                 {QStringLiteral("exp"), now + lifetimeSeconds},
                                 {QStringLiteral("jti"), RandomText(16)}}),
                        RandomText(64)};
    std::lock_guard<std::mutex> lock(m_mutex);
    DropExpired();
    m_accessTokens.insert(tokens.accessToken, Issued{playerId, now + lifetimeSeconds});
    // The refresh token's expiry comes from kRefreshTokenSeconds, not from lifetimeSeconds.
    m_refreshTokens.insert(tokens.refreshToken, Issued{playerId, now + kRefreshTokenSeconds});
    Save();
    return tokens;
}

std::optional<QString> AuthSessions::TakeRefreshToken(const QString& refreshToken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The player is read before removal, so an expired token is still removed but returns nullopt.
    // The file is written only when a token was actually held.
    const std::optional<QString> playerId = PlayerOf(m_refreshTokens, refreshToken);
    if (m_refreshTokens.remove(refreshToken) > 0)
        Save();
    return playerId;
}

std::optional<QString> AuthSessions::PlayerOfAccessToken(const QString& accessToken) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return PlayerOf(m_accessTokens, accessToken);
}

std::optional<QString> AuthSessions::PlayerOfRefreshToken(const QString& refreshToken) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return PlayerOf(m_refreshTokens, refreshToken);
}

void AuthSessions::SignOut(const QString& playerId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the player's access and refresh tokens are removed. Its pending sign-in codes and
    // authorizations stay until they expire.
    const auto drop = [&playerId](QHash<QString, Issued>& tokens) {
        for (auto it = tokens.begin(); it != tokens.end();)
            it = it.value().playerId == playerId ? tokens.erase(it) : std::next(it);
    };
    drop(m_accessTokens);
    drop(m_refreshTokens);
    Save();
}

} // namespace D7XSandbox
