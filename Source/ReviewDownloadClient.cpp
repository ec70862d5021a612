#include "Source/ReviewDownloadClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

#include "Platform/AtomicFile.h"
#include "Platform/VolumeModel.h"
#include "Source/D7XAppDownloaderManifest.h"

#include <cstring>
#include <mutex>

namespace {

// Error envelopes are small; a larger answer is a file whatever it looks like.
constexpr qint64 kLargestEnvelopeBytes = 1 << 20;

std::mutex g_tokenMutex;
ReviewDownloadClient::DownloadToken g_token;

} // namespace

bool ReviewDownloadClient::SetDownloadToken(const QString& accessToken, const QString& manifestUrl,
                                            const QString& /*manifestHash*/, std::int32_t /*manifestNumber*/,
                                            std::int32_t gameIndex)
{
    DownloadToken token;
    if (!accessToken.isEmpty()) {
        const QStringList parts = manifestUrl.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() > 3)
            token.appId = parts.at(parts.size() - 3);
        token.accessToken = accessToken;
        token.gameIndex = gameIndex;
        token.enabled = true;
    }
    // Written on the browser's thread, read on the download threads.
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    g_token = token;
    return false;
}

ReviewDownloadClient::DownloadToken ReviewDownloadClient::Token()
{
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    return g_token;
}

QString ReviewDownloadClient::MakeReviewPath(const QString& url, const QString& key)
{
    const qsizetype at = key.isEmpty() ? -1 : url.lastIndexOf(key);
    QString path = QLatin1Char('/') + (at < 0 ? url : url.mid(at));
    path.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return path;
}

D7XPlatformApi::HeaderMap ReviewDownloadClient::MakeHeaders(const QString& accessToken)
{
    D7XPlatformApi::HeaderMap headers;
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer %1").arg(accessToken));
    return headers;
}

ReviewDownloadClient::AnswerCheck ReviewDownloadClient::ParseAnswer(const QByteArray& body)
{
    AnswerCheck check;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        check.ok = true; // not JSON: the body is the file
        return check;
    }
    const QJsonObject object = document.object();
    const int resultCode = object.value(QStringLiteral("result_code")).toInt(0);
    const QString resultMessage = object.value(QStringLiteral("result_msg")).toString();
    if (resultCode != 0 || !resultMessage.isEmpty()) {
        check.ok = resultMessage.compare(QStringLiteral("SUCCESS"), Qt::CaseInsensitive) == 0;
        if (check.ok)
            check.data = object.value(QStringLiteral("data")).toObject();
        return check;
    }
    check.ok = true;
    return check;
}

ReviewDownloadClient::FileResult ReviewDownloadClient::DownloadFile(const FileRequest& request,
                                                                   const QString& filePath)
{
    FileResult result;
    const QString target = D7XPlatform::NativePath(filePath);
    if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return result;
    const QFileInfo existing(target);
    if (existing.exists())
        result.existingSize = existing.size();

    D7XPlatform::AtomicFile::Writer file(target);
    if (!file.Open())
        return result;
    // The head of the answer is kept to tell an error envelope from a file;
    // error envelopes are small, so a larger answer is a file whatever it holds.
    bool small = true;
    bool tooLarge = false;
    bool textEnded = false;
    const D7XPlatformApi::BodySink sink = [&](const char* data, std::size_t size) {
        const qint64 count = static_cast<qint64>(size);
        result.received += count;
        if (request.maxBytes >= 0 && result.received > request.maxBytes) {
            tooLarge = true;
            return false;
        }
        if (small) {
            if (result.answer.size() + count <= kLargestEnvelopeBytes) {
                result.answer.append(data, count);
            } else {
                small = false;
                result.answer.clear();
            }
        }
        if (textEnded)
            return true;
        qint64 kept = count;
        if (request.textOnly) {
            const void* nul = std::memchr(data, '\0', size);
            if (nul) {
                kept = static_cast<const char*>(nul) - data;
                textEnded = true;
            }
        }
        return kept == 0 || file.Write(data, kept);
    };
    // The transport reports progress only with both callables.
    const D7XPlatformApi::ContinuePredicate proceed =
        request.canContinue ? request.canContinue : [] { return true; };
    const D7XPlatformApi::ProgressCallback report =
        request.onProgress ? request.onProgress : [](std::int64_t, std::int64_t) {};
    const D7XPlatformApi::RequestResult answer = D7XPlatformApi::GetInstance()->SendRequest(
        D7XPlatformApi::GET, request.address, request.headers, QString(), nullptr, proceed, report, sink);
    result.status = answer.status;
    result.error = answer.error;
    if (tooLarge)
        result.outcome = FileOutcome::TooLarge;
    else if (answer.Failed())
        result.outcome = FileOutcome::TransferFailed;
    else if (request.successStatusOnly && (answer.status < 200 || answer.status >= 300))
        result.outcome = FileOutcome::ErrorStatus;
    else if (small && !request.isFile(result.answer))
        result.outcome = FileOutcome::Refused;
    else if (request.keepSameSize && result.existingSize == result.received)
        result.outcome = FileOutcome::KeptExisting;
    else
        result.outcome = FileOutcome::Written;
    if (result.outcome != FileOutcome::Written) {
        file.Cancel();
        return result;
    }
    if (!file.Commit())
        result.outcome = FileOutcome::FileFailed;
    return result;
}

bool ReviewDownloadClient::Download(const QString& path, const QString& filePath,
                                    const D7XPlatformApi::ContinuePredicate& canContinue,
                                    const D7XPlatformApi::ProgressCallback& onProgress, qint64 maxBytes)
{
    FileRequest request;
    request.address = D7XPlatformApi::GetInstance()->LauncherApiUrl(QStringLiteral("/api/game/download") + path);
    request.headers = MakeHeaders(Token().accessToken);
    request.canContinue = canContinue;
    request.onProgress = onProgress;
    request.maxBytes = maxBytes;
    return DownloadFile(request, filePath).Ok();
}

std::optional<bool> ReviewDownloadClient::DownloadManifestHook(const std::wstring& manifestUrl,
                                                               const std::wstring& filePath,
                                                               const D7XPlatformApi::ContinuePredicate& canContinue)
{
    const DownloadToken token = Token();
    if (!token.enabled)
        return std::nullopt;
    return Download(MakeReviewPath(QString::fromStdWString(manifestUrl), token.appId),
                    QString::fromStdWString(filePath), canContinue, {}, D7XL::ManifestModel::kManifestLimitBytes);
}
