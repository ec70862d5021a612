// Review builds on the launcher API: GET /api/game/download/<app>/<n>/... with
// the page's access token as a bearer token, served from <state>/review. The
// token the sandbox accepts is the seed review-access.json's "access_token".
#include "Sandbox/SandboxFiles.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

namespace D7XSandbox {

namespace {
const std::string kPrefix = "/api/game/download/";
} // namespace

D7X_SANDBOX_ROUTES(GameDownload)
{
    table.GetTree(HostKind::LauncherApi, kPrefix, [](const Request& request) {
        const QString expected = request.state.Seed(QStringLiteral("review-access"))
                                     .toObject()
                                     .value(QStringLiteral("access_token"))
                                     .toString();
        if (expected.isEmpty() || request.Header("Authorization") != QStringLiteral("Bearer ") + expected) {
            Answer refused = Answer::Platform(QJsonValue(), 401, QStringLiteral("INVALID_ACCESS_TOKEN"));
            refused.status = 401;
            return refused;
        }
        const QString relative = QString::fromStdString(request.http.path.substr(kPrefix.size()));
        const QString file = SandboxFiles::Resolve(request.state.ReviewFolder(), relative);
        if (file.isEmpty()) {
            Answer missing = Answer::Platform(QJsonValue(), 404, QStringLiteral("NOT_FOUND"));
            missing.status = 404;
            return missing;
        }
        return SandboxFiles::Serve(request, file, false);
    });
}

} // namespace D7XSandbox
