// The provisioning host.
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace D7XSandbox {
namespace {

// The consent a terms page returned inside the launcher's "d7x://activeuser?"
// address, which the launcher forwards as the agreement's "scheme": Base64 of
// {type, version, terms_id, agree}. Empty when there is none to read.
QJsonObject ConsentOfScheme(const QString& scheme)
{
    const QString encoded =
        QUrlQuery(QUrl(scheme, QUrl::TolerantMode)).queryItemValue(QStringLiteral("agreement"), QUrl::FullyEncoded);
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded.toUtf8()));
    return QJsonDocument::fromJson(json).object();
}

} // namespace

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
        // Terms the player already agreed to in this version are not shown again.
        const QString playerId = request.envelopeBody.value(QStringLiteral("player_id")).toString();
        QJsonArray agreements;
        for (const QJsonValue& value : seed.toArray()) {
            QJsonObject agreement = value.toObject();
            if (request.state.Agreements().HasAgreed(playerId, agreement.value(QStringLiteral("type")).toString(),
                                                    agreement.value(QStringLiteral("version")).toString()))
                agreement.insert(QStringLiteral("show"), false);
            agreements.append(value.isObject() ? QJsonValue(agreement) : value);
        }
        return Answer::Platform(QJsonObject{{QStringLiteral("agreement"), agreements}});
    });

    // The player's answer to a terms page: one agreement entry, device id as a number.
    table.PostEnvelope(HostKind::Provision, "/provision/addset-info", [](const Request& request) {
        const QJsonObject& body = request.envelopeBody;
        if (body.contains(QStringLiteral("agreement"))
            && body.value(QStringLiteral("agreement")).toArray().size() != 1)
            return Answer::Platform(QJsonValue(), 400, QStringLiteral("INVALID_AGREEMENT"));
        // An agreement is remembered for the player, by the type and version
        // its terms page put into the consent.
        const QJsonObject entry = body.value(QStringLiteral("agreement")).toArray().at(0).toObject();
        const QJsonObject consent = ConsentOfScheme(entry.value(QStringLiteral("scheme")).toString());
        if (consent.value(QStringLiteral("agree")).toBool(false))
            request.state.Agreements().Record(body.value(QStringLiteral("player_id")).toString(),
                                              consent.value(QStringLiteral("type")).toString(),
                                              consent.value(QStringLiteral("version")).toString());
        return Answer::Platform(QJsonValue());
    });
}

} // namespace D7XSandbox
