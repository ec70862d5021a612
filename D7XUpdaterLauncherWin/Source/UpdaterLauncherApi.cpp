/*
 * Client of the launcher API for the updater: it derives the host from a server mode, sends
 * requests through D7XPlatformApi and parses the JSON replies. Both queries go through
 * LauncherApiRequest, use AnswerText to turn a transport error into the text that gets parsed, and
 * pass it through AcceptEnvelope before reading fields of the data object. RequestLatestLauncher
 * and RequestReleaseNote write their out-parameters only after a successful parse.
 * ReviewDownloadFile fetches a file through ReviewDownloadClient and maps each outcome to a log
 * line and a boolean.
 */
#include "D7XUpdaterLauncherWin/Source/UpdaterLauncherApi.h"

#include "D7XUpdaterLauncherWin/Source/UpdaterConstants.h"
#include "Source/Constants/ApiConstants.h"
#include "Source/D7XPlatformApi.h"
#include "Source/ReviewDownloadClient.h"
#include "Source/ServerResponse.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>
#include <QUrlQuery>

namespace {

ServerMode ModeOf(const int* mode)
{
    // A null pointer or a value outside 0 to kServerModeCount-1 falls back to REAL; for example,
    // -1 gives REAL.
    const int value = mode ? *mode : static_cast<int>(ServerMode::REAL);
    if (value < 0 || value >= kServerModeCount)
        return ServerMode::REAL;
    return static_cast<ServerMode>(value);
}

D7XPlatformApi ClientFor(const int* mode)
{
    D7XPlatformApi api;
    // Each call builds a fresh client that differs only in launcherMode, so no state carries over
    // between calls.
    api.launcherMode = ModeOf(mode);
    return api;
}

QString AnswerText(const LauncherApiResult& result)
{
    // On failure the error message takes the body's place, so the parser receives it and rejects
    // it unless it happens to form an accepted envelope.
    return result.error.isEmpty() ? QString::fromUtf8(result.body) : result.error;
}

const QMap<QString, QString>& JsonHeaders()
{
    // A function-local static, built on the first call and shared afterwards.
    static const QMap<QString, QString> headers{{ApiConstants::HeaderContentType, ApiConstants::ContentTypeJson}};
    return headers;
}

// The envelope check both queries share: an object whose result_msg is
// "SUCCESS", whose result_code is 200 and whose data is an object.
std::optional<ServerResponse> AcceptEnvelope(const QString& answer)
{
    // ParseObject runs first only to log why the text is not a JSON object. Accept then applies
    // the LatestLauncher rules, which the release-note query uses as well.
    QJsonObject root;
    QString parseError;
    if (!ServerResponse::ParseObject(answer, root, &parseError)) {
        qDebug().noquote() << "JSON parse error:" << parseError;
        return std::nullopt;
    }
    auto response = ServerResponse::Accept(answer, ServerResponse::Rules::LatestLauncher);
    if (!response)
        qDebug().noquote() << "result_msg is not SUCCESS or data object missing.";
    return response;
}

} // namespace

int* ServerModeInstance()
{
    // Returns the address of one static int, so a change made through any pointer is seen by every
    // caller.
    static int mode = static_cast<int>(ServerMode::TEST);
    return &mode;
}

void ServerModeFromName(int* mode, const QString& name)
{
    // A name that matches nothing leaves REAL. With a null mode pointer the choice is only logged.
    ServerMode chosen = ServerMode::REAL;
    for (const ServerMode candidate : {ServerMode::DEV, ServerMode::TEST, ServerMode::SANDBOX, ServerMode::REAL}) {
        if (name == ServerModeName(candidate))
            chosen = candidate;
    }
    if (mode)
        *mode = static_cast<int>(chosen);
    qDebug().noquote() << "[ServerMode]:" << ServerModeName(chosen);
}

QString LauncherApiHost(int* mode)
{
    return ClientFor(mode).LauncherApiHost();
}

QString LauncherApiUrl(int* mode, const QString& path)
{
    return ClientFor(mode).LauncherApiUrl(path);
}

LauncherApiResult LauncherApiRequest(int method, const QString& url, const QMap<QString, QString>& headers,
                                     const QString& body, QMap<QString, QString>* responseHeaders)
{
    const D7XPlatformApi api;
    const D7XPlatformApi::RequestResult result =
        api.SendRequest(method == 1 ? D7XPlatformApi::POST : D7XPlatformApi::GET, url, headers, body, responseHeaders);
    LauncherApiResult answer;
    // Only one of body and error is filled; a failed request leaves body empty.
    if (result.Failed())
        answer.error = result.error;
    else
        answer.body = result.body;
    return answer;
}

bool ParseLatestLauncherResponse(const QString& answer, bool* isInReviewIp, QString* version, QString* totalSize,
                                 QString* manifestHash, QString* manifestUri, QString* cdnUrlRoot)
{
    // An empty answer fails here without a log line, unlike the release-note parser.
    if (answer.isEmpty())
        return false;
    const auto response = AcceptEnvelope(answer);
    if (!response)
        return false;
    // Missing fields read as false or empty strings and the function still returns true, so a
    // sparse data object yields empty values.
    const QJsonObject data = response->DataObject();
    *isInReviewIp = data.value(QStringLiteral("is_in_review_ip")).toBool(false);
    *version = data.value(QStringLiteral("version")).toString();
    *totalSize = data.value(QStringLiteral("total_size")).toString();
    *manifestHash = data.value(QStringLiteral("manifest_hash")).toString();
    *manifestUri = data.value(QStringLiteral("manifest_uri")).toString();
    *cdnUrlRoot = data.value(QStringLiteral("cdn_url_root")).toString();
    return true;
}

bool ParseReleaseNoteResponse(const QString& answer, QString* releaseNote)
{
    if (answer.isEmpty()) {
        qDebug() << "Result Data is Empty";
        return false;
    }
    const auto response = AcceptEnvelope(answer);
    if (!response)
        return false;
    *releaseNote = response->DataObject().value(QStringLiteral("release_note")).toString();
    qDebug().noquote() << "release Note :" << *releaseNote;
    return true;
}

bool RequestLatestLauncher(int* mode, const QString& privateIp, bool* isInReviewIp, QString* version,
                           QString* totalSize, QString* manifestHash, QString* manifestUri, QString* cdnUrlRoot)
{
    // The body has one field, private_ip, sent as indented JSON.
    const QJsonObject body{{QStringLiteral("private_ip"), privateIp}};
    const LauncherApiResult result =
        LauncherApiRequest(1, LauncherApiUrl(mode, ApiConstants::PathLauncherLatest), JsonHeaders(),
                           QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented)));
    // Out-parameters change only on success.
    bool review = false;
    QString v, size, hash, uri, root;
    if (!ParseLatestLauncherResponse(AnswerText(result), &review, &v, &size, &hash, &uri, &root))
        return false;
    *isInReviewIp = review;
    *version = v;
    *totalSize = size;
    *manifestHash = hash;
    *manifestUri = uri;
    *cdnUrlRoot = root;
    return true;
}

QString ReleaseNoteLanguage(const QString& localeName)
{
    // Only the part before the first underscore is kept, so zh_CN and zh_TW both ask for "zh".
    const qsizetype separator = localeName.indexOf(QLatin1Char('_'));
    return separator < 0 ? localeName : localeName.left(separator);
}

bool RequestReleaseNote(int* mode, const QString& version, QString* releaseNote)
{
    QUrl url(LauncherApiUrl(mode, UpdaterConstants::kPathLauncherNote));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), version);
    query.addQueryItem(QStringLiteral("lang"), ReleaseNoteLanguage(QLocale::system().name()));
    url.setQuery(query);
    // FullyEncoded percent-encodes the version and language values. The GET has no body, yet the
    // JSON content-type header is still sent.
    const LauncherApiResult result = LauncherApiRequest(0, url.toString(QUrl::FullyEncoded), JsonHeaders(), QString());
    QString note;
    if (!ParseReleaseNoteResponse(AnswerText(result), &note))
        return false;
    *releaseNote = note;
    return true;
}

bool ReviewDownloadFile(int* mode, const QString& privateIp, const QString& path, const QString& filePath, bool binary,
                        qint64 maxBytes)
{
    ReviewDownloadClient::FileRequest request;
    // The requested path is appended to the download endpoint before the host is put in front.
    request.address = LauncherApiUrl(mode, ApiConstants::PathLauncherDownload + path);
    qDebug().noquote() << "Request API Url:" << request.address;
    request.headers = JsonHeaders();
    // The header value is the private IP with an "ip " prefix.
    request.headers.insert(QStringLiteral("Authorization"), QStringLiteral("ip %1").arg(privateIp));
    request.maxBytes = maxBytes;
    // The launcher API's error answers carry result_code or result_msg; any
    // other answer (a JSON file such as a manifest too) is the file. Its status
    // is not looked at.
    request.isFile = [](const QByteArray& answer) {
        const QJsonDocument document = QJsonDocument::fromJson(answer);
        // A non-object answer counts as the file unless it is empty.
        if (!document.isObject())
            return !answer.isEmpty();
        const QJsonObject object = document.object();
        return !object.contains(QStringLiteral("result_code")) && !object.contains(QStringLiteral("result_msg"));
    };
    request.successStatusOnly = false;
    request.textOnly = !binary;
    request.keepSameSize = true;
    const ReviewDownloadClient::FileResult result = ReviewDownloadClient::DownloadFile(request, filePath);

    using Outcome = ReviewDownloadClient::FileOutcome;
    // TransferFailed, Refused and TooLarge log and fail here; ErrorStatus and FileFailed fall
    // through to the shared message at the end.
    switch (result.outcome) {
    case Outcome::KeptExisting:
        qDebug().noquote() << "[Info] No changes:" << filePath;
        return true;
    case Outcome::Written:
        // The answer always carries the whole file, so the file was replaced as a whole.
        if (result.existingSize > result.received)
            qWarning() << "[Warnning] Incorrect local file size! Download again...";
        else if (result.existingSize >= 0)
            qDebug().noquote() << "[Info] Continue downloading:" << result.existingSize << "bytes from";
        return true;
    case Outcome::TransferFailed:
        qWarning().noquote() << "<Review Download File | Request Error> Message:" << result.error;
        qDebug() << "<Review Download File | Error> Result is empty!";
        qDebug().noquote() << "Response Body:\n" + result.error;
        return false;
    case Outcome::Refused: {
        const QString text = QString::fromUtf8(result.answer);
        // Parsed again only for the log. A non-object answer logs the "empty" line even when it
        // holds text.
        const QJsonDocument document = QJsonDocument::fromJson(result.answer);
        if (document.isObject()) {
            const QJsonObject object = document.object();
            qDebug().noquote() << "<Review Download File | Error> Code:"
                               << object.value(QStringLiteral("result_code")).toInt()
                               << ", Msg:" << object.value(QStringLiteral("result_msg")).toString();
        } else {
            qDebug() << "<Review Download File | Error> Result is empty!";
        }
        qDebug().noquote() << "Response Body:\n" + text;
        return false;
    }
    case Outcome::TooLarge:
        qWarning().noquote() << "<Review Download File | Error> the answer is larger than" << maxBytes << "bytes:"
                             << filePath;
        return false;
    case Outcome::ErrorStatus:
    case Outcome::FileFailed:
        break;
    }
    // ErrorStatus and FileFailed both end with this file-open message.
    qCritical().noquote() << "[Error] Failed to open file:" << filePath;
    return false;
}
