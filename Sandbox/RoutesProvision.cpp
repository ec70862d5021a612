// The provisioning host.
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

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

    // Extra device information: accepted as long as the envelope opened.
    table.PostEnvelope(HostKind::Provision, "/provision/addset-info",
                       [](const Request&) { return Answer::Platform(QJsonValue()); });
}

} // namespace D7XSandbox
