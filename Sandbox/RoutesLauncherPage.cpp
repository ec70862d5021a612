// The launcher web page: the page the launcher shows in its window, for every
// mode, and the game catalogue it lists. The catalogue is the seed games.json
// with what the CDN folder holds for each game's build (manifest address,
// hash and size); a game whose build is not on the CDN is listed as coming.
#include "Sandbox/SandboxHosts.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"
#include "Source/Constants/ApiConstants.h"
#include "Source/FileHashXxh3.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace D7XSandbox {

namespace {

// The key under which this file's routes register their host. The host name comes from
// D7X_HOST_LAUNCHER_WEB when that variable is set, and from the ApiConstants default otherwise.
const QString kLauncherWeb = QStringLiteral("launcher-web");
const HostRegistrar launcherWebHost(kLauncherWeb,
                                    qEnvironmentVariable("D7X_HOST_LAUNCHER_WEB", ApiConstants::LauncherWebHost));

QString CdnHost()
{
    // The environment is read on every call, so each catalogue entry uses the CDN host that is in
    // effect when it is built.
    return qEnvironmentVariable("D7X_HOST_CDN", ApiConstants::DefaultCdnHost);
}

// Serves a file compiled into the Qt resources under ":/sandbox/LauncherPage/". A name that is not
// there gives 404 NOT_FOUND. "no-store" makes the window fetch the page again on every load.
Answer PageFile(const QString& name, const char* contentType)
{
    QFile file(QStringLiteral(":/sandbox/LauncherPage/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return Answer::Error(404, QStringLiteral("NOT_FOUND"));
    Answer answer;
    answer.body = file.readAll();
    answer.contentType = contentType;
    answer.headers.emplace("Cache-Control", "no-store");
    return answer;
}

// Example: AppID "abc" and ManifestNumber 7 give the path "/abc/7/manifest.json". That path is
// opened under CdnFolder(), and ManifestUrl becomes cdnRoot plus "abc/7/manifest.json"; mid(1)
// drops the leading slash because cdnRoot already ends in one.
QJsonObject CatalogueEntry(const QJsonObject& seed, const SandboxState& state)
{
    QJsonObject game = seed;
    const QString appId = seed.value(QStringLiteral("AppID")).toString();
    const int number = seed.value(QStringLiteral("ManifestNumber")).toInt();
    const QString manifestPath = QStringLiteral("/%1/%2/manifest.json").arg(appId).arg(number);
    const QString manifestFile = state.CdnFolder() + manifestPath;
    QFile file(manifestFile);
    // An empty AppID short-circuits, so no file open is tried and the entry is marked unavailable.
    const bool available = !appId.isEmpty() && file.open(QIODevice::ReadOnly);
    game.insert(QStringLiteral("Available"), available);
    if (!available)
        return game;
    // A manifest that does not parse gives an empty object, so GameSize becomes "0" while
    // Available stays true.
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    const QString cdnRoot = QStringLiteral("https://") + CdnHost() + QLatin1Char('/');
    game.insert(QStringLiteral("CdnUrlRoot"), cdnRoot);
    game.insert(QStringLiteral("ManifestUrl"), cdnRoot + manifestPath.mid(1));
    game.insert(QStringLiteral("ManifestHash"), D7XL::FileHashXxh3::HashFile(manifestFile));
    // JSON numbers arrive as doubles, so totalSize is truncated to a 64-bit integer and sent as a
    // decimal string.
    game.insert(QStringLiteral("GameSize"),
                QString::number(static_cast<qint64>(manifest.value(QStringLiteral("totalSize")).toDouble())));
    return game;
}

} // namespace

D7X_SANDBOX_ROUTES(LauncherPage)
{
    table.Get(kLauncherWeb, "/", [](const Request&) { return PageFile(QStringLiteral("index.html"), "text/html; charset=utf-8"); });
    table.Get(kLauncherWeb, "/launcher.css", [](const Request&) { return PageFile(QStringLiteral("launcher.css"), "text/css; charset=utf-8"); });
    table.Get(kLauncherWeb, "/launcher.js", [](const Request&) {
        return PageFile(QStringLiteral("launcher.js"), "text/javascript; charset=utf-8");
    });
    table.Get(kLauncherWeb, "/api/catalogue", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("games"));
        if (!seed.isArray())
            return Answer::Error(500, QStringLiteral("seed games.json is missing"));
        QJsonArray games;
        // Entries that are not objects are dropped without an error; the rest keep their seed
        // order.
        for (const QJsonValue& entry : seed.toArray()) {
            if (entry.isObject())
                games.append(CatalogueEntry(entry.toObject(), request.state));
        }
        Answer answer = Answer::Json(QJsonObject{{QStringLiteral("games"), games}});
        answer.headers.emplace("Cache-Control", "no-store");
        return answer;
    });
}

} // namespace D7XSandbox
