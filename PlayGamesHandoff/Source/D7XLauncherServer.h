#pragma once

#include "Source/ServerMode.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// The hand-off program's client of the launcher API: its two questions about a
// Play Games title (the bypass policy and the latest installer), the envelope
// check with the player's error popups, and the program's two libcurl
// functions. Every request goes through the project's HTTP policy, so the
// peer is always verified; the host per mode is the launcher's own
// configuration (D7XServerEndpoints). Functions run on the decision flow's
// thread; their popups are answered on the GUI thread.
namespace D7XL::D7XLauncherServer {

struct HttpPostResult
{
    QByteArray body; // the answer, or the transfer's error text
    bool failed = true;
};

// "REAL", "SANDBOX", "TEST" (any case) or DEV for every other name.
void SetServerMode(const QString& name);
// 0 DEV, 1 TEST, 2 SANDBOX, 3 REAL; any other number is DEV.
void SetServerMode(int mode);
ServerMode CurrentServerMode();
QString CurrentServerModeName();
// Prefix of the mode + the launcher API host (with its port outside REAL).
QString CurrentServerUrl();
QString MakeApiUrl(const QString& path);

inline const QString kPathGpgInstallerLatest = QStringLiteral("/api/launcher/gpg-installer/latest");
inline const QString kPathGpgBypass = QStringLiteral("/api/launcher/gpg-bypass");

// The installer's address, percent-encoded with ':' and '/' kept; nothing when
// the request failed (the player has seen why) or the answer lacks it.
std::optional<QString> RequestGPGInstallerLatest(const QString& gpgAppId);
// The publisher's bypass policy for the title; nothing on any failure.
std::optional<bool> RequstGPGBypass(const QString& gpgAppId);

// One POST; the status is not judged. A transfer failure gives `failed` and
// "curl error: <reason>, http_code: <status>" as the body.
HttpPostResult HttpPost(const QString& url, const QMap<QString, QString>& headers, const QString& body,
                        QMap<QString, QString>* responseHeaders = nullptr);

// The most an installer download may bring: a web installer is a few MiB and
// a full one some hundreds; an answer past this only fills the disk.
inline constexpr qint64 kDownloadLimitBytes = 512LL * 1024 * 1024;

// Downloads `url` into `filePath` (created or truncated, 0600), following
// redirects. True only for a finished transfer with a 2xx status; `error`
// says why not. `effectiveUrl` receives the address the file finally came
// from (after redirects). An answer that declares more than `maxBytes` is
// refused before its first byte; one that brings more (counted after
// decoding) ends as it passes them. A failed transfer leaves no file behind.
bool HttpDownloadToFile(const QString& url, const QString& filePath, QString* error = nullptr,
                        QString* effectiveUrl = nullptr, qint64 maxBytes = kDownloadLimitBytes);

namespace Utils {

// The `data` object of a successful envelope ("SUCCESS" in any case), an empty
// object when it has none. Broken JSON or an error envelope shows the "Alert"
// popup naming `tag` and gives nothing.
std::optional<QJsonObject> ParseServerResponse(const QByteArray& body, const QString& tag);
// {"<key>":"<app id>"} written by the JSON writer, so any app id stays one string.
QString MakeJsonBody(const QString& key, const QString& gpgAppId);
QMap<QString, QString> JsonHeaders();

} // namespace Utils
} // namespace D7XL::D7XLauncherServer
