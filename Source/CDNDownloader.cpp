/*
 * Downloads a build's manifest to a local path and checks it against its expected XXH3-64 hash.
 * DownLoadManifestFile resets the run's progress state and keeps an existing file only when its
 * hash already matches. Otherwise it makes up to two attempts, each through
 * downloadManifastFileWithCallback. Each attempt builds a D7XVerifiedFetch request with a
 * percent-encoded path, a size cap, a HEAD request and the review hook. Progress goes to the
 * stored callback as manifest-stage info, and failures are logged and reported by the stage at
 * which they ended.
 */
#include "Source/CDNDownloader.h"

#include "Platform/VolumeModel.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilSentry.h"
#include "Source/FileHashXxh3.h"
#include "Source/Manager/D7XDownloadCallbackInfo.h"
#include "Source/ReviewDownloadClient.h"

#include <curl/curl.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace {

std::int64_t NowMs()
{
    // Uses a steady clock, so only differences between readings are meaningful and wall-clock
    // changes cannot skew elapsed times.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A failed request goes to the crash-report service as a download error.
void ReportDownloadError(CURLcode code, long status, const QString& address, const QString& path)
{
    D7XUtilSentry::CaptureDownloadError(code, static_cast<unsigned>(status), address, path);
}

// A handle whose set-up failed is never used; the log says why.
void LogSetUpFailure(const D7XVerifiedFetch::Result& result, const QString& target)
{
    // The policy's configuration error is appended in parentheses only when there is one.
    const QString policyError = D7XHttpPolicy::ConfigurationError();
    D7XLOG("<경고> Manifest request set-up failed (%s): %s%s", qUtf8Printable(target),
           curl_easy_strerror(result.curlCode),
           policyError.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" (%1)").arg(policyError)));
}

// The unreserved characters of RFC 3986, which never need percent-encoding.
bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Keeps "/" so path segments survive, and encodes every other byte outside the unreserved set as
// upper-case hex. Example: "/a b/é.json" becomes "/a%20b/%C3%A9.json".
QByteArray EncodePath(const QByteArray& path)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(path.size() * 3);
    for (const char c : path) {
        if (IsUnreserved(c) || c == '/') {
            encoded.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded.append('%').append(hex[byte >> 4]).append(hex[byte & 0xF]);
        }
    }
    return encoded;
}

} // namespace

CDNDownloader::CDNDownloader(ContinuePredicate canContinue)
    : m_canContinue(std::move(canContinue))
    , m_reviewHook([this](const std::wstring& url, const std::wstring& path) {
        // The lambda reads m_canContinue only when the hook is called, passing the same stop check
        // to the review client.
        return ReviewDownloadClient::DownloadManifestHook(url, path, m_canContinue);
    })
{
}

void CDNDownloader::splitUrl(const QString& url, QString& domain, QString& pathAndQuery)
{
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    const qsizetype from = scheme < 0 ? 0 : scheme + 3;
    const qsizetype slash = url.indexOf(QLatin1Char('/'), from);
    if (slash < 0) {
        domain = url;
        pathAndQuery = QStringLiteral("/");
    } else {
        domain = url.left(slash);
        pathAndQuery = url.mid(slash);
    }
    D7XLOG("domain: %s", qUtf8Printable(domain));
    D7XLOG("path + query: %s", qUtf8Printable(pathAndQuery));
}

QString CDNDownloader::RequestAddress(const QString& url)
{
    QString domain;
    QString pathAndQuery;
    splitUrl(url, domain, pathAndQuery);
    // Only the path is encoded: a signed address carries its signature in the
    // query, and encoding "=" or "&" there would break it.
    qsizetype queryStart = pathAndQuery.indexOf(QLatin1Char('?'));
    const qsizetype fragmentStart = pathAndQuery.indexOf(QLatin1Char('#'));
    // If "#" comes before any "?", the path ends at the fragment instead.
    if (queryStart < 0 || (fragmentStart >= 0 && fragmentStart < queryStart))
        queryStart = fragmentStart;
    const QString path = queryStart < 0 ? pathAndQuery : pathAndQuery.left(queryStart);
    const QString rest = queryStart < 0 ? QString() : pathAndQuery.mid(queryStart);
    // Example: "/demo/3/a b.json?sig=x=" keeps "?sig=x=" intact and encodes only the space in the
    // path.
    return domain + QString::fromLatin1(EncodePath(path.toUtf8())) + rest;
}

QString CDNDownloader::createHashXXH3_64(const std::wstring& path)
{
    return D7XL::FileHashXxh3::HashFile(QString::fromStdWString(path));
}

void CDNDownloader::ReportProgress(std::int64_t total, std::int64_t received)
{
    // Does nothing if no callback is set.
    if (!m_progressCallback)
        return;
    const std::int64_t now = NowMs();
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo info;
    info.isManifestStage = true;
    info.result = NONE;

    // Passes per-file figures (received of total since m_transferStartMs) and run figures (earlier
    // files' bytes plus this file's against m_totalBytesOfRun since m_runStartMs).
    nsTagD7XDownloadMgr::FillProgress(info, received, total, now - m_transferStartMs, m_bytesOfEarlierFiles + received,
                                      m_totalBytesOfRun, now - m_runStartMs);
    m_progressCallback(&info);
}

bool CDNDownloader::DownLoadManifestFile(const std::string& url, const std::string& hash,
                                         std::function<void(void*)> callback, std::wstring& path)
{
    // Every call starts a new run with no earlier bytes and a zero run total, since a manifest is
    // a single file.
    m_progressCallback = nullptr;
    m_bytesOfEarlierFiles = 0;
    m_totalBytesOfRun = 0;
    m_runStartMs = NowMs();

    m_progressCallback = std::move(callback);
    const std::wstring wideUrl = QString::fromStdString(url).toStdWString();
    // NativePath gives an empty string for a location it rejects, and the download is then
    // refused.
    const QString target = D7XPlatform::NativePath(QString::fromStdWString(path));
    if (target.isEmpty()) {
        D7XLOG("<경고> Manifest 저장 위치가 올바르지 않습니다: %s", qUtf8Printable(QString::fromStdWString(path)));
        return false;
    }
    const std::wstring nativeTarget = target.toStdWString();

    // A file already present whose hash equals the expected one counts as downloaded, with no
    // request and no progress callback. A mismatching file is deleted because requests never
    // resume.
    if (QFileInfo::exists(target)) {
        if (createHashXXH3_64(nativeTarget) == QString::fromStdString(hash))
            return true;
        QFile::remove(target);
    }

    // Two attempts at most. The partial file is removed after each failure so the next attempt
    // starts from nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (downloadManifastFileWithCallback(wideUrl, nativeTarget, hash, m_reviewHook))
            return true;
        QFile::remove(target);
        // A stop asked for meanwhile: a second attempt would only hold it up.
        if (!MayContinue())
            break;
    }
    D7XLOG("<경고> Manifest 파일 다운로드 실패!\n%s", url.c_str());
    return false;
}

bool CDNDownloader::downloadManifastFileWithCallback(const std::wstring& url, const std::wstring& path,
                                                     const std::string& expectedHash, const ReviewHook& hook)
{
    const QString target = QString::fromStdWString(path);
    const QString address = RequestAddress(QString::fromStdWString(url));

    D7XVerifiedFetch::Request request;
    request.address = address;
    request.path = target;
    request.checksum = QString::fromStdString(expectedHash);
    // The catalogue names no size for a manifest: an endless or compressed
    // answer must still not fill the disk.
    request.maxBytes = m_manifestLimitBytes;
    // The manifest thread never finds a file here: each attempt starts anew.
    request.resume = false;
    request.headRequired = true;
    if (hook) {
        // Captures hook and url by reference; that is valid because the request lives only for
        // this call.
        request.hook = [&hook, &url](const QString& file) { return hook(url, file.toStdWString()); };
    }
    request.onProgress = [this](std::int64_t total, std::int64_t received, std::int64_t) {
        ReportProgress(total, received);
    };
    request.canContinue = [this] { return MayContinue(); };
    // Set just before Fetch, so the per-file elapsed time counts only this attempt.
    m_transferStartMs = NowMs();
    const D7XVerifiedFetch::Result result = m_fetch.Fetch(request);
    // When the review client served the file, its outcome stands and none of the logging below
    // applies.
    if (result.hookHandled)
        return result.ok;

    switch (result.stage) {
    // A set-up failure is logged with its cause and then falls through to be reported like a HEAD
    // or GET failure. Only GET failures also print the fetch's reason.
    case D7XVerifiedFetch::Stage::SetUp:
        LogSetUpFailure(result, target);
        [[fallthrough]];
    case D7XVerifiedFetch::Stage::Head:
    case D7XVerifiedFetch::Stage::Get:
        ReportDownloadError(result.curlCode, result.status, address, target);
        if (result.stage == D7XVerifiedFetch::Stage::Get)
            qCritical().noquote() << (QStringLiteral("Manifast 다운로드 실패: ") + result.Reason());
        break;
    case D7XVerifiedFetch::Stage::Open:
        qCritical().noquote() << (QStringLiteral("[Error] 파일을 열 수 없습니다: ") + target);
        break;
    case D7XVerifiedFetch::Stage::Done:
    case D7XVerifiedFetch::Stage::Check:
        qInfo().noquote() << (QStringLiteral("[Info] 다운로드 완료: ") + target);
        break;
    case D7XVerifiedFetch::Stage::Hook:
        break;
    }
    QString shown = QString::fromStdWString(url);
    // Spaces are shown as %20 in the log line only; the request itself used the address built by
    // RequestAddress.
    shown.replace(QLatin1Char(' '), QStringLiteral("%20"));
    D7XLOG("down load thread finish %s", qUtf8Printable(shown));
    return result.ok;
}
