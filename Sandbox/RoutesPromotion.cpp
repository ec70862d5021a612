// The promotion host.
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

namespace D7XSandbox {

D7X_SANDBOX_ROUTES(Promotion)
{
    table.Post(HostKind::Promotion, "/api/banner", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("banner"));
        // Only an undefined seed fails with 500. Any other value, of whatever JSON type, goes to
        // Answer::Platform unchanged.
        if (seed.isUndefined())
            return Answer::Error(500, QStringLiteral("seed banner.json is missing"));
        return Answer::Platform(seed);
    });
}

} // namespace D7XSandbox
