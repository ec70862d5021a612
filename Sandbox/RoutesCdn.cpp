// The CDN: game builds and launcher packages made by make-build, served from
// <state>/cdn with byte ranges, as any CDN does. The fault switch
// "ignore_range" makes a path answer whole files, like a server without ranges.
#include "Sandbox/SandboxFiles.h"
#include "Sandbox/SandboxHosts.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

namespace D7XSandbox {

namespace {
// CDN addresses the page and the tests use: https://cdn.drevix.localhost/<app>/<n>/...
const HostRegistrar cdnHost(QStringLiteral("cdn"), qEnvironmentVariable("D7X_HOST_CDN", QStringLiteral("cdn.drevix.localhost")));
} // namespace

D7X_SANDBOX_ROUTES(Cdn)
{
    table.GetTree(HostKind::Cdn, "/", [](const Request& request) {
        const QString file = SandboxFiles::Resolve(request.state.CdnFolder(), QString::fromStdString(request.http.path));
        if (file.isEmpty())
            return Answer::Error(404, QStringLiteral("NOT_FOUND"));
        const bool honourRange = !request.state.Faults().IgnoresRange(HostKind::Cdn, request.http.path);
        return SandboxFiles::Serve(request, file, honourRange);
    });
}

} // namespace D7XSandbox
