// What the Play Games hand-off program talks to: the launcher API's two
// questions about a Play Games title, the download host of the (stand-in)
// Play Games installer, and the two Play Store pages of its fallback.
//
//   seed gpg-handoff.json  {"apps": {"<gpg app id>": {
//                               "gpg_bypass_enabled": true|false,      (default false)
//                               "bypass_error": {"result_code": n, "result_msg": "..."},
//                               "installer_url": "https://...",        (default: the top one)
//                               "installer_error": {"result_code": n, "result_msg": "..."}}},
//                           "installer_url": "https://gpg-download.../gpg/Install-GooglePlayGames"}
//   POST /api/launcher/gpg-bypass, /api/launcher/gpg-installer/latest
//                          body {"gpg_app_id": "..."}; an error entry answers
//                          with that error envelope instead
//   GET  https://<download host>/gpg/Install-GooglePlayGames and the same on
//                          the mirror host gpg-mirror.drevix.localhost (a host
//                          the programs do not allow): the stand-in installer,
//                          a program that writes Play Games' presence key
//   GET  https://<play store host>/store/apps/details?id=..&hl=..,
//        https://<play store host>/googleplaygames?hl=..
//                          small pages; a fault switch on their path makes one
//                          unreachable (status 404, or "drop")
#include "PlayGamesHandoff/Source/D7XGpgEndpoints.h"
#include "Sandbox/SandboxHosts.h"
#include "Sandbox/SandboxRoutes.h"
#include "Sandbox/SandboxState.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

#include <optional>

namespace D7XSandbox {
namespace {

namespace Kind {
const QString GpgDownload = QStringLiteral("gpg-download");
const QString GpgMirror = QStringLiteral("gpg-mirror");
const QString PlayStore = QStringLiteral("play-store");
} // namespace Kind

const HostRegistrar kDownloadHost(Kind::GpgDownload, D7XGpgEndpoints::InstallerDownloadHost());
const HostRegistrar kMirrorHost(Kind::GpgMirror, QStringLiteral("gpg-mirror.drevix.localhost"));
const HostRegistrar kPlayStoreHost(Kind::PlayStore, D7XGpgEndpoints::PlayStoreHost());

// The stand-in installer is built beside the sandbox.
const char kInstallerProgram[] = "d7x-stand-in-gpg-installer";

QJsonObject AppEntry(const Request& request, QJsonObject* seed)
{
    *seed = request.state.Seed(QStringLiteral("gpg-handoff")).toObject();
    const QString appId = request.JsonBody().value(QStringLiteral("gpg_app_id")).toString();
    return seed->value(QStringLiteral("apps")).toObject().value(appId).toObject();
}

std::optional<Answer> ErrorEnvelope(const QJsonObject& entry, const char* key)
{
    const QJsonValue error = entry.value(QLatin1String(key));
    if (!error.isObject())
        return std::nullopt;
    const QJsonObject object = error.toObject();
    return Answer::Platform(QJsonValue(), object.value(QStringLiteral("result_code")).toInt(),
                            object.value(QStringLiteral("result_msg")).toString());
}

Answer Page(const QString& title, const QString& text)
{
    Answer answer;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                 "<body><h1>%1</h1><p>%2</p></body></html>")
                      .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
                      .toUtf8();
    return answer;
}

Answer Installer(const Request&)
{
    QFile program(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kInstallerProgram));
    if (!program.open(QIODevice::ReadOnly))
        return Answer::Error(404, QStringLiteral("NOT_FOUND"));
    Answer answer;
    answer.contentType = "application/octet-stream";
    answer.body = program.readAll();
    return answer;
}

} // namespace

D7X_SANDBOX_ROUTES(GpgHandoff)
{
    table.Post(HostKind::LauncherApi, "/api/launcher/gpg-bypass", [](const Request& request) {
        if (request.JsonBody().isEmpty())
            return Answer::Platform(QJsonValue(), 400, QStringLiteral("INVALID_BODY"));
        QJsonObject seed;
        const QJsonObject entry = AppEntry(request, &seed);
        if (auto error = ErrorEnvelope(entry, "bypass_error"))
            return *error;
        const bool enabled = entry.value(QStringLiteral("gpg_bypass_enabled")).toBool(false);
        return Answer::Platform(QJsonObject{{QStringLiteral("gpg_bypass_enabled"), enabled}});
    });

    table.Post(HostKind::LauncherApi, "/api/launcher/gpg-installer/latest", [](const Request& request) {
        if (request.JsonBody().isEmpty())
            return Answer::Platform(QJsonValue(), 400, QStringLiteral("INVALID_BODY"));
        QJsonObject seed;
        const QJsonObject entry = AppEntry(request, &seed);
        if (auto error = ErrorEnvelope(entry, "installer_error"))
            return *error;
        QJsonValue url = entry.value(QStringLiteral("installer_url"));
        if (!url.isString())
            url = seed.value(QStringLiteral("installer_url"));
        return Answer::Platform(QJsonObject{{QStringLiteral("cdn_url"), url.toString()}});
    });

    const std::string installerPath = D7XGpgEndpoints::InstallerPath().toStdString();
    table.Get(Kind::GpgDownload, installerPath, &Installer);
    table.Get(Kind::GpgMirror, installerPath, &Installer);

    table.Get(Kind::PlayStore, "/store/apps/details", [](const Request& request) {
        const QString id = request.Query("id");
        if (id.isEmpty())
            return Answer::Error(404, QStringLiteral("NOT_FOUND"));
        return Page(id, QStringLiteral("Get this game on Google Play Games (%1)").arg(request.Query("hl")));
    });
    table.Get(Kind::PlayStore, "/googleplaygames", [](const Request& request) {
        return Page(QStringLiteral("Google Play Games"),
                    QStringLiteral("Play Android games on your PC (%1)").arg(request.Query("hl")));
    });
}

} // namespace D7XSandbox
