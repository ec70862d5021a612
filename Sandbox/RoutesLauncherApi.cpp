// The launcher API host (port 8081 outside REAL; the programs' connect-to map
// sends both ports here): the latest launcher, its release note, and the
// launcher package for review machines.
//
//   seed launcher-latest.json  the latest-launcher answer; an optional
//                              "review_ips" array names the private addresses
//                              that count as review machines (not sent back)
//   seed launcher-notes.json   {"<version>": {"<lang>": "<html>", ...}, ...};
//                              "en" stands in for a language without a note
//   GET /api/launcher/download/<n>/<path>, "Authorization: ip <address>":
//                              the file <state>/cdn/<package key>/<n>/<path>,
//                              the key being that of the latest manifest_uri
#include "Sandbox/SandboxFiles.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QStringList>

namespace D7XSandbox {

namespace {

const std::string kDownloadPrefix = "/api/launcher/download/";

Answer Refused(int status, const QString& message)
{
    Answer answer = Answer::Platform(QJsonValue(), status, message);
    answer.status = status;
    return answer;
}

// "/launcher/30/manifest.json" -> "launcher".
QString PackageKey(const QJsonObject& latest)
{
    const QStringList pieces = latest.value(QStringLiteral("manifest_uri")).toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.size() >= 3 ? pieces.at(pieces.size() - 3) : QStringLiteral("launcher");
}

} // namespace

D7X_SANDBOX_ROUTES(LauncherApi)
{
    table.Post(HostKind::LauncherApi, "/api/launcher/latest", [](const Request& request) {
        const QJsonValue seed = request.state.Seed(QStringLiteral("launcher-latest"));
        if (!seed.isObject())
            return Answer::Platform(QJsonValue(), 500, QStringLiteral("seed launcher-latest.json is missing"));
        QJsonObject latest = seed.toObject();
        const QJsonValue reviewIps = latest.take(QStringLiteral("review_ips"));
        if (reviewIps.isArray()) {
            const QString privateIp = request.JsonBody().value(QStringLiteral("private_ip")).toString();
            latest.insert(QStringLiteral("is_in_review_ip"), !privateIp.isEmpty() && reviewIps.toArray().contains(privateIp));
        }
        return Answer::Platform(latest, 200);
    });

    table.Get(HostKind::LauncherApi, "/api/launcher/note", [](const Request& request) {
        const QJsonObject notes = request.state.Seed(QStringLiteral("launcher-notes")).toObject();
        const QJsonObject byLanguage = notes.value(request.Query("version")).toObject();
        QJsonValue note = byLanguage.value(request.Query("lang"));
        if (!note.isString())
            note = byLanguage.value(QStringLiteral("en"));
        if (!note.isString())
            return Answer::Platform(QJsonValue(), 404, QStringLiteral("NOT_FOUND"));
        return Answer::Platform(QJsonObject{{QStringLiteral("release_note"), note}}, 200);
    });

    table.GetTree(HostKind::LauncherApi, kDownloadPrefix, [](const Request& request) {
        const QString authorization = request.Header("Authorization");
        if (!authorization.startsWith(QStringLiteral("ip "))
            || QHostAddress(authorization.mid(3)).protocol() != QAbstractSocket::IPv4Protocol)
            return Refused(401, QStringLiteral("INVALID_REVIEW_ADDRESS"));
        const QJsonObject latest = request.state.Seed(QStringLiteral("launcher-latest")).toObject();
        const QString relative = QString::fromStdString(request.http.path.substr(kDownloadPrefix.size()));
        const QString file = SandboxFiles::Resolve(request.state.CdnFolder() + QLatin1Char('/') + PackageKey(latest), relative);
        if (file.isEmpty())
            return Refused(404, QStringLiteral("NOT_FOUND"));
        return SandboxFiles::Serve(request, file, false);
    });
}

} // namespace D7XSandbox
