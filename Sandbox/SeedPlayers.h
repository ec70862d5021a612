#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace D7XSandbox {

class SandboxState;

// The platform's accounts from the seed players.json: each player has a
// 64-bit id (kept as text in the seed) and the identity providers linked to
// it, each with its user id and, where the sandbox plays the provider's code
// exchange, the code and provider token.
namespace SeedPlayers {

std::optional<QJsonObject> FindById(const SandboxState& state, const QString& playerId);
// The player and the linked provider entry.
std::optional<QJsonObject> FindByIdp(const SandboxState& state, const QString& idpId, const QString& idpUserId,
                                     QJsonObject* provider = nullptr);
std::optional<QJsonObject> FindByIdpCode(const SandboxState& state, const QString& idpId, const QString& idpCode,
                                         QJsonObject* provider = nullptr);
// The OAuth client the provisioning host hands out (metadata.json), which the
// authentication host expects back.
QString ClientId(const SandboxState& state);

} // namespace SeedPlayers
} // namespace D7XSandbox
