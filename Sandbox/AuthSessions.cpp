#include "Sandbox/AuthSessions.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace D7XSandbox {

QString AuthSessions::RandomText(int length)
{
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
    return part(header) + QLatin1Char('.') + part(claims) + QLatin1Char('.') + RandomText(22);
}

QString AuthSessions::OpenSignIn(const PendingSignIn& pending)
{
    const QString code = RandomText(40);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.insert(code, pending);
    return code;
}

std::optional<AuthSessions::PendingSignIn> AuthSessions::TakeSignIn(const QString& authorizationCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_pending.constFind(authorizationCode);
    if (found == m_pending.constEnd())
        return std::nullopt;
    PendingSignIn pending = found.value();
    m_pending.erase(found);
    return pending;
}

QString AuthSessions::IssueAuthorization(const QString& playerId)
{
    const QString value = QStringLiteral("Zarn ") + RandomText(48);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_authorizations.insert(value, playerId);
    return value;
}

bool AuthSessions::AuthorizationMatches(const QString& playerId, const QString& authorization) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !playerId.isEmpty() && m_authorizations.value(authorization) == playerId;
}

AuthSessions::Tokens AuthSessions::IssueTokens(const QString& playerId, qint64 lifetimeSeconds)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Tokens tokens{MakeJwt({{QStringLiteral("sub"), playerId},
                                 {QStringLiteral("iat"), now},
                                 {QStringLiteral("exp"), now + lifetimeSeconds},
                                 {QStringLiteral("jti"), RandomText(16)}}),
                        RandomText(64)};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accessTokens.insert(tokens.accessToken, playerId);
    m_refreshTokens.insert(tokens.refreshToken, playerId);
    return tokens;
}

std::optional<QString> AuthSessions::TakeRefreshToken(const QString& refreshToken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_refreshTokens.constFind(refreshToken);
    if (found == m_refreshTokens.constEnd())
        return std::nullopt;
    QString playerId = found.value();
    m_refreshTokens.erase(found);
    return playerId;
}

std::optional<QString> AuthSessions::PlayerOfAccessToken(const QString& accessToken) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_accessTokens.constFind(accessToken);
    return found == m_accessTokens.constEnd() ? std::nullopt : std::optional<QString>(found.value());
}

std::optional<QString> AuthSessions::PlayerOfRefreshToken(const QString& refreshToken) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_refreshTokens.constFind(refreshToken);
    return found == m_refreshTokens.constEnd() ? std::nullopt : std::optional<QString>(found.value());
}

void AuthSessions::SignOut(const QString& playerId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto drop = [&playerId](QHash<QString, QString>& tokens) {
        for (auto it = tokens.begin(); it != tokens.end();)
            it = it.value() == playerId ? tokens.erase(it) : std::next(it);
    };
    drop(m_accessTokens);
    drop(m_refreshTokens);
}

} // namespace D7XSandbox
