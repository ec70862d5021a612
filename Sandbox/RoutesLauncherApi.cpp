// The launcher API host (port 8081 outside REAL; the programs' connect-to map
// sends both ports here).
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

namespace D7XSandbox {

D7X_SANDBOX_ROUTES(LauncherApi)
{
    table.Post(HostKind::LauncherApi, "/api/launcher/latest", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("launcher-latest"));
        if (!seed.isObject())
            return Answer::Platform(QJsonValue(), 500, QStringLiteral("seed launcher-latest.json is missing"));
        return Answer::Platform(seed, 200);
    });
}

} // namespace D7XSandbox
