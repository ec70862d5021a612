#include "Source/ReviewDownloadClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

#include "Platform/AtomicFile.h"
#include "Platform/VolumeModel.h"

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

bool ReviewDownloadClient::Download(const QString& path, const QString& filePath,
                                    const D7XPlatformApi::ContinuePredicate& canContinue,
                                    const D7XPlatformApi::ProgressCallback& onProgress, qint64 maxBytes)
{
    const QString target = D7XPlatform::NativePath(filePath);
    if (target.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;

    const D7XPlatformApi* api = D7XPlatformApi::GetInstance();
    const QString address = api->LauncherApiUrl(QStringLiteral("/api/game/download") + path);

    // The answer streams into a file beside the target that replaces it only
    // when it is whole: an interrupted or refused answer never leaves a cut or
    // foreign file where the game expects its own.
    D7XPlatform::AtomicFile::Writer file(target);
    if (!file.Open())
        return false;
    // The head of the answer is kept to tell an error envelope from a file;
    // error envelopes are small, so a larger answer is a file whatever it holds.
    QByteArray head;
    bool small = true;
    qint64 received = 0;
    const D7XPlatformApi::BodySink sink = [&](const char* data, std::size_t size) {
        const qint64 count = static_cast<qint64>(size);
        received += count;
        if (maxBytes >= 0 && received > maxBytes)
            return false;
        if (small) {
            if (head.size() + count <= kLargestEnvelopeBytes) {
                head.append(data, count);
            } else {
                small = false;
                head.clear();
            }
        }
        return file.Write(data, count);
    };
    // The transport reports progress only with both callables.
    const D7XPlatformApi::ContinuePredicate proceed = canContinue ? canContinue : [] { return true; };
    const D7XPlatformApi::ProgressCallback report = onProgress ? onProgress : [](std::int64_t, std::int64_t) {};
    const D7XPlatformApi::RequestResult result =
        api->SendRequest(D7XPlatformApi::GET, address, MakeHeaders(Token().accessToken), QString(), nullptr, proceed,
                         report, sink);
    // An error status carries an error page, never the file.
    if (result.Failed() || result.status < 200 || result.status >= 300 || (small && !ParseAnswer(head).ok)) {
        file.Cancel();
        return false;
    }
    return file.Commit();
}

std::optional<bool> ReviewDownloadClient::DownloadManifestHook(const std::wstring& manifestUrl,
                                                               const std::wstring& filePath,
                                                               const D7XPlatformApi::ContinuePredicate& canContinue)
{
    const DownloadToken token = Token();
    if (!token.enabled)
        return std::nullopt;
    return Download(MakeReviewPath(QString::fromStdWString(manifestUrl), token.appId),
                    QString::fromStdWString(filePath), canContinue);
}
