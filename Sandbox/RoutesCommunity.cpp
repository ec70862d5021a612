// The community host, in its own envelope.
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

namespace D7XSandbox {

D7X_SANDBOX_ROUTES(Community)
{
    table.Post(HostKind::Community, "/api/common/getUrlList", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("community-urls"));
        // A missing seed, or one that is not a JSON object, answers status 500 in the community
        // envelope rather than an empty success, naming the seed file.
        if (!seed.isObject())
            return Answer::Community(QJsonValue(), 500, QStringLiteral("seed community-urls.json is missing"));
        return Answer::Community(seed);
    });

    // Notices and SNS links: the seed's list whatever page is asked for.
    const auto list = [](const char* seedName) {
        // The seed name is copied into the handler as a QString, so each returned handler keeps
        // its own name after list has returned.
        return [name = QString::fromLatin1(seedName)](const Request& request) {
            // game_index must be a JSON number or the request fails with 400; its value is never
            // read further, so every index gets the same list.
            if (!request.JsonBody().value(QStringLiteral("game_index")).isDouble())
                return Answer::Community(QJsonValue(), 400, QStringLiteral("game_index is missing"));
            const QJsonValue seed = request.state.Seed(name);
            if (!seed.isArray())
                return Answer::Community(QJsonValue(), 500, QStringLiteral("seed %1.json is missing").arg(name));
            return Answer::Community(seed);
        };
    };
    table.Post(HostKind::Community, "/api/common/getBoardList", list("community-boards"));
    table.Post(HostKind::Community, "/api/common/getSnSList", list("community-sns"));
}

} // namespace D7XSandbox
