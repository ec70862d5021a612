// The provisioning host.
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

#include <QJsonArray>

namespace D7XSandbox {

D7X_SANDBOX_ROUTES(Provision)
{
    // Maintenance state of a game: the seed is the answer's payload.
    table.Get(HostKind::Provision, "/api/maintenance", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("maintenance"));
        if (seed.isUndefined())
            return Answer::Error(500, QStringLiteral("seed maintenance.json is missing"));
        return Answer::Platform(seed);
    });

    // The installation's platform settings: OAuth client, game index and the
    // client's network location, all from the seed.
    table.PostEnvelope(HostKind::Provision, "/provision/metadata-init-interaction", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("metadata"));
        if (!seed.isObject())
            return Answer::Platform(QJsonValue(), 500, QStringLiteral("seed metadata.json is missing"));
        if (request.envelopeBody.value(QStringLiteral("appid")).toString().isEmpty())
            return Answer::Platform(QJsonValue(), 400, QStringLiteral("INVALID_APPID"));
        return Answer::Platform(seed);
    });

    // A known installation keeps its device id; a new one gets the seed's.
    table.PostEnvelope(HostKind::Provision, "/provision/integration", [](const Request& request) {
        const QString sent = request.envelopeBody.value(QStringLiteral("did")).toString();
        const QJsonObject seed = request.state.Seed(QStringLiteral("integration")).toObject();
        return Answer::Platform(QJsonObject{{QStringLiteral("did"), sent.isEmpty() ? seed.value(QStringLiteral("did")) : QJsonValue(sent)}});
    });

    table.PostEnvelope(HostKind::Provision, "/provision/agreement-determine-base-player", [](const Request& request) {
        if (request.envelopeBody.value(QStringLiteral("player_id")).toString().isEmpty())
            return Answer::Platform(QJsonValue(), 400, QStringLiteral("INVALID_PLAYER"));
        const QJsonValue seed = request.state.Seed(QStringLiteral("agreements"));
        if (!seed.isArray())
            return Answer::Platform(QJsonValue(), 500, QStringLiteral("seed agreements.json is missing"));
        return Answer::Platform(QJsonObject{{QStringLiteral("agreement"), seed}});
    });

    // The player's answer to a terms page: one agreement entry, device id as a number.
    table.PostEnvelope(HostKind::Provision, "/provision/addset-info", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        if (body.contains(QStringLiteral("agreement"))
            && body.value(QStringLiteral("agreement")).toArray().size() != 1)
            return Answer::Platform(QJsonValue(), 400, QStringLiteral("INVALID_AGREEMENT"));
        return Answer::Platform(QJsonValue());
    });
}

} // namespace D7XSandbox
