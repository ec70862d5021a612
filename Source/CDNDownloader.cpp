#include "Source/CDNDownloader.h"

#include "Platform/VolumeModel.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XUtilSentry.h"
#include "Source/FileHashXxh3.h"
#include "Source/Manager/D7XDownloadCallbackInfo.h"
#include "Source/ReviewDownloadClient.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct EasyDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Console notices: the process's own streams, invisible in the windowed launcher.
void ConsoleNotice(std::FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", text.toUtf8().constData());
}

// A failed request goes to the crash-report service as a download error.
void ReportDownloadError(CURLcode code, long status, const QString& address, const QString& path)
{
    D7XUtilSentry::CaptureDownloadError(code, static_cast<unsigned>(status), address, path);
}

// A handle whose set-up failed is never used; the log says why.
void LogSetUpFailure(const D7XCurlOptions& set, const QString& target)
{
    if (set.Ok())
        return;
    const QString policyError = D7XHttpPolicy::ConfigurationError();
    D7XLOG("<경고> Manifest request set-up failed (%s): %s%s", qUtf8Printable(target), curl_easy_strerror(set.Result()),
           policyError.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" (%1)").arg(policyError)));
}

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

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
    if (queryStart < 0 || (fragmentStart >= 0 && fragmentStart < queryStart))
        queryStart = fragmentStart;
    const QString path = queryStart < 0 ? pathAndQuery : pathAndQuery.left(queryStart);
    const QString rest = queryStart < 0 ? QString() : pathAndQuery.mid(queryStart);
    return domain + QString::fromLatin1(EncodePath(path.toUtf8())) + rest;
}

QString CDNDownloader::createHashXXH3_64(const std::wstring& path)
{
    return D7XL::FileHashXxh3::HashFile(QString::fromStdWString(path));
}

std::size_t CDNDownloader::OnWrite(char* data, std::size_t size, std::size_t count, void* file)
{
    const auto length = static_cast<qint64>(size * count);
    // A short write (a full disk) ends the transfer as failed.
    return static_cast<QFile*>(file)->write(data, length) == length ? size * count : 0;
}

int CDNDownloader::OnProgress(void* downloader, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t, std::int64_t)
{
    auto* self = static_cast<CDNDownloader*>(downloader);
    if (!self->MayContinue())
        return 1;
    if (dlTotal > 0)
        self->ReportProgress(dlTotal, dlNow);
    return 0;
}

void CDNDownloader::ReportProgress(std::int64_t total, std::int64_t received)
{
    if (!m_progressCallback)
        return;
    const std::int64_t now = NowMs();
    nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo info;
    info.isManifestStage = true;
    info.result = NONE;

    nsTagD7XDownloadMgr::FillProgress(info, received, total, now - m_transferStartMs, m_bytesOfEarlierFiles + received,
                                      m_totalBytesOfRun, now - m_runStartMs);
    m_progressCallback(&info);
}

bool CDNDownloader::DownLoadManifestFile(const std::string& url, const std::string& hash,
                                         std::function<void(void*)> callback, std::wstring& path)
{
    m_lastResult = false;
    m_progressCallback = nullptr;
    m_bytesOfEarlierFiles = 0;
    m_totalBytesOfRun = 0;
    m_runStartMs = NowMs();

    m_progressCallback = std::move(callback);
    const std::wstring wideUrl = QString::fromStdString(url).toStdWString();
    const QString target = D7XPlatform::NativePath(QString::fromStdWString(path));
    if (target.isEmpty()) {
        D7XLOG("<경고> Manifest 저장 위치가 올바르지 않습니다: %s", qUtf8Printable(QString::fromStdWString(path)));
        return false;
    }
    const std::wstring nativeTarget = target.toStdWString();

    if (QFileInfo::exists(target)) {
        if (createHashXXH3_64(nativeTarget) == QString::fromStdString(hash))
            return true;
        QFile::remove(target);
    }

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
    std::optional<bool> handled;
    if (hook)
        handled = hook(url, path);
    if (handled) {
        m_lastResult = *handled;
    } else {
        downloadFile(url, path);
        QString shown = QString::fromStdWString(url);
        shown.replace(QLatin1Char(' '), QStringLiteral("%20"));
        D7XLOG("down load thread finish %s", qUtf8Printable(shown));
    }
    return m_lastResult && createHashXXH3_64(path) == QString::fromStdString(expectedHash);
}

bool CDNDownloader::downloadFile(const std::wstring& url, const std::wstring& path)
{
    m_lastResult = false;
    const QString target = QString::fromStdWString(path);
    QDir().mkpath(QFileInfo(target).absolutePath());

    const QByteArray address = RequestAddress(QString::fromStdWString(url)).toUtf8();

    D7XHttpPolicy::GlobalInit();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return false;
    CURL* curl = handle.get();
    D7XHttpPolicy::Transfer transfer;
    transfer.followRedirects = true;
    D7XCurlOptions set(curl);
    set.Take(D7XHttpPolicy::Apply(curl, transfer))
        .Set(CURLOPT_URL, address.constData())
        .Set(CURLOPT_NOBODY, 1L)
        .Set(CURLOPT_HEADER, 0L)
        .Set(CURLOPT_XFERINFOFUNCTION, &CDNDownloader::OnProgress)
        .Set(CURLOPT_XFERINFODATA, this)
        .Set(CURLOPT_NOPROGRESS, 0L);
    CURLcode code = set.Ok() ? curl_easy_perform(curl) : set.Result();
    long status = 0;
    if (code != CURLE_OK) {
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            status = 0;
        LogSetUpFailure(set, target);
        ReportDownloadError(code, status, QString::fromUtf8(address), target);
        return false;
    }

    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ConsoleNotice(stderr, QStringLiteral("[Error] 파일을 열 수 없습니다: ") + target);
        return false;
    }
    set.Set(CURLOPT_NOBODY, 0L)
        .Set(CURLOPT_HTTPGET, 1L)
        .Set(CURLOPT_WRITEFUNCTION, &CDNDownloader::OnWrite)
        .Set(CURLOPT_WRITEDATA, &file);
    m_transferStartMs = NowMs();
    code = set.Ok() ? curl_easy_perform(curl) : set.Result();
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    // An error page is not a manifest, whatever its body says.
    if (code == CURLE_OK && (status < 200 || status >= 300))
        code = CURLE_HTTP_RETURNED_ERROR;
    if (code != CURLE_OK) {
        LogSetUpFailure(set, target);
        ReportDownloadError(code, status, QString::fromUtf8(address), target);
        ConsoleNotice(stderr, QStringLiteral("Manifast 다운로드 실패: ") + QString::fromUtf8(curl_easy_strerror(code)));
        file.close();
        return false;
    }
    ConsoleNotice(stdout, QStringLiteral("[Info] 다운로드 완료: ") + target);
    file.close();
    m_lastResult = file.error() == QFileDevice::NoError;
    return m_lastResult;
}
