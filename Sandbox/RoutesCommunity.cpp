// The community host, in its own envelope.
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

namespace D7XSandbox {

D7X_SANDBOX_ROUTES(Community)
{
    table.Post(HostKind::Community, "/api/common/getUrlList", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("community-urls"));
        if (!seed.isObject())
            return Answer::Community(QJsonValue(), 500, QStringLiteral("seed community-urls.json is missing"));
        return Answer::Community(seed);
    });
}

} // namespace D7XSandbox
