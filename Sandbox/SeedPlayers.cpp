/*
 * Looks up seed players for the routes. Each lookup reads players.json afresh through
 * SandboxState::Seed and returns the first player that matches, or nothing when none does or the
 * seed cannot be read. The provider lookups share FindProvider, which scans each player's idps
 * list and can also hand back the matched entry. ClientId reads the metadata seed.
 */
#include "Sandbox/SeedPlayers.h"

#include "Sandbox/SandboxState.h"

#include <QJsonArray>

#include <functional>

namespace D7XSandbox::SeedPlayers {
namespace {

// The first player whose idps list holds a matching entry wins. provider, when given, receives
// that entry and is left untouched when nothing matches.
std::optional<QJsonObject> FindProvider(const SandboxState& state, QJsonObject* provider,
                                        const std::function<bool(const QJsonObject&)>& matches)
{
    for (const QJsonValue& player : state.Seed(QStringLiteral("players")).toArray()) {
        for (const QJsonValue& idp : player.toObject().value(QStringLiteral("idps")).toArray()) {
            if (!matches(idp.toObject()))
                continue;
            if (provider)
                *provider = idp.toObject();
            return player.toObject();
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QJsonObject> FindById(const SandboxState& state, const QString& playerId)
{
    for (const QJsonValue& player : state.Seed(QStringLiteral("players")).toArray()) {
        // An empty playerId never matches, so it cannot find a player whose player_id is missing.
        if (!playerId.isEmpty() && player.toObject().value(QStringLiteral("player_id")).toString() == playerId)
            return player.toObject();
    }
    return std::nullopt;
}

std::optional<QJsonObject> FindByIdp(const SandboxState& state, const QString& idpId, const QString& idpUserId,
                                     QJsonObject* provider)
{
    return FindProvider(state, provider, [&](const QJsonObject& idp) {
        return !idpUserId.isEmpty() && idp.value(QStringLiteral("idp_id")).toString() == idpId
               && idp.value(QStringLiteral("idp_user_id")).toString() == idpUserId;
    });
}

std::optional<QJsonObject> FindByIdpCode(const SandboxState& state, const QString& idpId, const QString& idpCode,
                                         QJsonObject* provider)
{
    return FindProvider(state, provider, [&](const QJsonObject& idp) {
        return !idpCode.isEmpty() && idp.value(QStringLiteral("idp_id")).toString() == idpId
               && idp.value(QStringLiteral("idp_code")).toString() == idpCode;
    });
}

QString ClientId(const SandboxState& state)
{
    const QJsonArray clients =
        state.Seed(QStringLiteral("metadata")).toObject().value(QStringLiteral("oauth_clients_info")).toArray();
    // Only the first client counts. The result is empty when oauth_clients_info is missing or
    // empty.
    return clients.isEmpty() ? QString() : clients.first().toObject().value(QStringLiteral("client_id")).toString();
}

} // namespace D7XSandbox::SeedPlayers
