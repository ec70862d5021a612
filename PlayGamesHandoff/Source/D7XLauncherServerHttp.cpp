// The hand-off program's two transfers: a POST through the launcher's
// transport, and a download into a file. Both take TLS, trust and routing
// from the project's HTTP policy, so the peer is always verified.
#include "PlayGamesHandoff/Source/D7XLauncherServer.h"

#include "Source/D7XCappedBody.h"
#include "Source/D7XHttpPolicy.h"
#include "Source/D7XPlatformApi.h"

#include <QFile>
#include <QScopeGuard>

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace D7XL::D7XLauncherServer {
namespace {

const char kDownloadUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36";
constexpr long kDownloadConnectTimeoutSeconds = 30;

struct EasyDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file being downloaded and how much of it may still come.
struct FileSink
{
    std::FILE* file = nullptr;
    D7XAnswerLimit limit;
};

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* sink)
{
    auto* target = static_cast<FileSink*>(sink);
    const std::size_t length = size * count;
    if (!target->limit.Take(length))
        return 0;
    // A short write makes libcurl end the transfer with an error.
    return std::fwrite(data, 1, length, target->file);
}

// Created or truncated, never through a link, readable by the owner only: the
// file may be a program that is started afterwards.
std::FILE* OpenForWriting(const QString& filePath)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

HttpPostResult HttpPost(const QString& url, const QMap<QString, QString>& headers, const QString& body,
                        QMap<QString, QString>* responseHeaders)
{
    if (responseHeaders)
        responseHeaders->clear();
    const D7XPlatformApi transport;
    const D7XPlatformApi::RequestResult result =
        transport.SendRequest(D7XPlatformApi::POST, url, headers, body, responseHeaders);
    if (result.Failed())
        return {QStringLiteral("%1, http_code: %2").arg(result.error).arg(result.status).toUtf8(), true};
    return {result.body, false};
}

bool HttpDownloadToFile(const QString& url, const QString& filePath, QString* error, QString* effectiveUrl,
                        qint64 maxBytes)
{
    std::unique_ptr<std::FILE, FileCloser> file(OpenForWriting(filePath));
    if (!file) {
        SetError(error, QStringLiteral("파일을 열 수 없습니다: %1 (%2)").arg(filePath).arg(errno));
        return false;
    }
    // What a failed transfer wrote is no installer: a part of one, or an error
    // page, that nobody may start or take for the whole file later.
    bool complete = false;
    const auto removeUnlessComplete = qScopeGuard([&] {
        if (complete)
            return;
        file.reset();
        QFile::remove(filePath);
    });
    D7XHttpPolicy::GlobalInit();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        SetError(error, QStringLiteral("curl 초기화 실패"));
        return false;
    }
    CURL* curl = handle.get();
    FileSink sink{file.get(), D7XAnswerLimit(maxBytes)};
    D7XHttpPolicy::Transfer transfer;
    transfer.connectTimeoutSeconds = kDownloadConnectTimeoutSeconds;
    transfer.followRedirects = true;
    const QByteArray address = url.toUtf8();
    D7XCurlOptions set(curl);
    set.Take(D7XHttpPolicy::Apply(curl, transfer))
        .Set(CURLOPT_USERAGENT, kDownloadUserAgent)
        .Set(CURLOPT_ACCEPT_ENCODING, "")
        .Set(CURLOPT_URL, address.constData())
        .Set(CURLOPT_WRITEFUNCTION, &WriteToFile)
        .Set(CURLOPT_WRITEDATA, &sink)
        // A declared length past the limit is refused before anything is written.
        .Set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    if (!set.Ok()) {
        QString text = QString::fromUtf8(curl_easy_strerror(set.Result()));
        const QString policyError = D7XHttpPolicy::ConfigurationError();
        if (!policyError.isEmpty())
            text += QStringLiteral(" (%1)").arg(policyError);
        SetError(error, text);
        return false;
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    char* finalAddress = nullptr;
    if (effectiveUrl && curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &finalAddress) == CURLE_OK && finalAddress)
        *effectiveUrl = QString::fromUtf8(finalAddress);
    // The file must be complete on disk before anyone runs it.
    const bool flushed = std::fflush(file.get()) == 0;
    if (sink.limit.Exceeded() || code == CURLE_FILESIZE_EXCEEDED) {
        SetError(error, sink.limit.ExceededText());
        return false;
    }
    if (code != CURLE_OK) {
        SetError(error, QString::fromUtf8(curl_easy_strerror(code)));
        return false;
    }
    if (status < 200 || status > 299) {
        SetError(error, QStringLiteral("HTTP 상태 코드 %1").arg(status));
        return false;
    }
    if (!flushed) {
        SetError(error, QStringLiteral("파일을 쓸 수 없습니다: %1").arg(filePath));
        return false;
    }
    complete = true;
    return true;
}

} // namespace D7XL::D7XLauncherServer
