// The launcher-API questions of the hand-off program and the envelope check.
#include "PlayGamesHandoff/Source/D7XLauncherServer.h"

#include "PlayGamesHandoff/Source/D7XCommonPopupWg.h"
#include "PlayGamesHandoff/Source/GpgGuardConsole.h"
#include "Source/Constants/ApiConstants.h"
#include "Source/D7XPlatformApi.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutex>
#include <QTime>
#include <QUrl>

namespace D7XL::D7XLauncherServer {
namespace {

// Set by the flow before its first request; the lock only keeps a test that
// changes the mode from another thread honest.
QMutex g_modeMutex;
// DEV with an empty address until SetServerMode runs, so a request made earlier would have only
// the path as its URL.
ServerMode g_mode = ServerMode::DEV;
QString g_serverUrl;

const QString kAlertTitle = QStringLiteral("Alert");

// Requests and answers go to Qt's debug output only while the console is
// asked for: otherwise the program writes nothing to the terminal it was
// started from.
void Log(const char* function, const QString& message)
{
    // Without the console, nothing is logged, popups included for none of this: only Alert reaches
    // the player.
    if (!GpgGuardConsole::Requested())
        return;
    qDebug().noquote().nospace() << QTime::currentTime().toString(QStringLiteral("[hh:mm:ss.zzz]"))
                                 << "<sprite> <launcher_server> [" << function << "]: " << message;
}

void Alert(const QString& message)
{
    D7XCommonPopupWg::Open(D7XCommonPopupOneButton, message, kAlertTitle);
}

// Both questions: post the app id, check the envelope, hand back the `data`
// member `key`. A transfer that failed is said to be one, naming the request.
std::optional<QJsonValue> Ask(const char* function, const QString& path, const QString& gpgAppId, const QString& tag,
                              const QString& key)
{
    // The address is taken from the mode set at the time of the call.
    const QString url = MakeApiUrl(path);
    Log(function, QStringLiteral("Request API Url:") + url);
    // The body is {"gpg_app_id":"<id>"} for both questions.
    const QString body = Utils::MakeJsonBody(QStringLiteral("gpg_app_id"), gpgAppId);
    Log(function, QStringLiteral("Request API Body:") + body);
    QMap<QString, QString> responseHeaders;
    const HttpPostResult result = HttpPost(url, Utils::JsonHeaders(), body, &responseHeaders);
    // `failed` is only a transfer failure; an HTTP error status still arrives as a body and is
    // judged by the envelope check below.
    if (result.failed) {
        const QString error = QString::fromUtf8(result.body);
        Log(function, QStringLiteral("Request failed: ") + error);
        Alert(QStringLiteral("[%1]\nRequest failed: %2").arg(tag, error));
        return std::nullopt;
    }
    // ParseServerResponse shows its own popup for broken JSON or an error envelope.
    const std::optional<QJsonObject> data = Utils::ParseServerResponse(result.body, tag);
    if (!data)
        return std::nullopt;
    // A successful envelope without the expected `data` member is only logged; the player sees no
    // popup for it.
    if (!data->contains(key)) {
        Log(function, QStringLiteral("[Json Parse Error] Has no '") + key + QStringLiteral("' key!\nJson:")
                          + QString::fromUtf8(result.body));
        return std::nullopt;
    }
    return data->value(key);
}

} // namespace

void SetServerMode(const QString& name)
{
    ServerMode mode = ServerMode::DEV;
    // Names are compared in any case; anything else, the empty name included, stays DEV.
    if (name.compare(QLatin1String("REAL"), Qt::CaseInsensitive) == 0)
        mode = ServerMode::REAL;
    else if (name.compare(QLatin1String("SANDBOX"), Qt::CaseInsensitive) == 0)
        mode = ServerMode::SANDBOX;
    else if (name.compare(QLatin1String("TEST"), Qt::CaseInsensitive) == 0)
        mode = ServerMode::TEST;
    // Both overloads end in the numeric one, so the host lookup and logging happen in one place.
    SetServerMode(static_cast<int>(mode));
}

void SetServerMode(int mode)
{
    // 1 TEST, 2 SANDBOX, 3 REAL; anything else, e.g. 0 or 7, becomes DEV.
    const ServerMode chosen = mode >= 1 && mode <= 3 ? static_cast<ServerMode>(mode) : ServerMode::DEV;
    Log("D7XL::D7XLauncherServer::SetServerMode", QStringLiteral("Current Server Mode: ") + ServerModeName(chosen));
    // The launcher's own client builds the address from the same host table.
    D7XPlatformApi api;
    api.launcherMode = chosen;
    // The address is built outside the lock from the launcher's own table for the chosen mode.
    const QString url = api.LauncherApiUrl(QString());
    {
        // Mode and address are assigned together under the lock.
        QMutexLocker lock(&g_modeMutex);
        g_mode = chosen;
        g_serverUrl = url;
    }
    Log("D7XL::D7XLauncherServer::SetServerMode", QStringLiteral("Current Server Url: ") + url);
}

ServerMode CurrentServerMode()
{
    QMutexLocker lock(&g_modeMutex);
    return g_mode;
}

QString CurrentServerModeName()
{
    return ServerModeName(CurrentServerMode());
}

QString CurrentServerUrl()
{
    QMutexLocker lock(&g_modeMutex);
    return g_serverUrl;
}

QString MakeApiUrl(const QString& path)
{
    // Plain concatenation; the path constants start with '/'.
    return CurrentServerUrl() + path;
}

std::optional<QString> RequestGPGInstallerLatest(const QString& gpgAppId)
{
    constexpr const char* function = "D7XL::D7XLauncherServer::RequestGPGInstallerLatest";
    const auto value =
        Ask(function, kPathGpgInstallerLatest, gpgAppId, QStringLiteral("gpg_installer_latest"), QStringLiteral("cdn_url"));
    if (!value)
        return std::nullopt;
    const QString url = QString::fromLatin1(QUrl::toPercentEncoding(value->toString(), ":/"));
    Log(function, QStringLiteral("GPG Installer CDN URL: ") + url);
    return url;
}

std::optional<bool> RequstGPGBypass(const QString& gpgAppId)
{
    constexpr const char* function = "D7XL::D7XLauncherServer::RequstGPGBypass";
    const auto value =
        Ask(function, kPathGpgBypass, gpgAppId, QStringLiteral("gpg_bypass"), QStringLiteral("gpg_bypass_enabled"));
    if (!value)
        return std::nullopt;
    // Any non-boolean value, a string "true" included, counts as false.
    const bool enabled = value->toBool(false);
    Log(function, QStringLiteral("GPG Bypass Enabled: ") + (enabled ? QStringLiteral("Yes") : QStringLiteral("No")));
    return enabled;
}

namespace Utils {

std::optional<QJsonObject> ParseServerResponse(const QByteArray& body, const QString& tag)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        Alert(QStringLiteral("[%1]\nJson parsing error.").arg(tag));
        return std::nullopt;
    }
    // A document that is not an object gives an empty object: code 0, no message, and so the error
    // popup below.
    const QJsonObject root = document.object();
    const int code = root.value(QStringLiteral("result_code")).toInt(0);
    const QString message = root.value(QStringLiteral("result_msg")).toString();
    Log("D7XL::D7XLauncherServer::Utils::ParseServerResponse",
        QStringLiteral("[Result] Code:%1, Msg:%2\n%3").arg(code).arg(message, QString::fromUtf8(body)));
    // Success is judged by the message alone; the code is only logged and shown.
    if (message.compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) != 0) {
        Alert(QStringLiteral("[%1]\n%2 (%3)").arg(tag, message, QString::number(code)));
        return std::nullopt;
    }
    // A missing or non-object `data` gives an empty object, which Ask then reports as lacking its
    // key.
    return root.value(QStringLiteral("data")).toObject();
}

QString MakeJsonBody(const QString& key, const QString& gpgAppId)
{
    // The JSON writer escapes quotes and backslashes in the id, so the body stays valid JSON.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{key, gpgAppId}}).toJson(QJsonDocument::Compact));
}

QMap<QString, QString> JsonHeaders()
{
    return {{ApiConstants::HeaderContentType, ApiConstants::ContentTypeJson}};
}

} // namespace Utils
} // namespace D7XL::D7XLauncherServer
