#include "Source/D7XVerifiedFetch.h"

#include "Source/D7XDiskSpace.h"
#include "Source/FileHashXxh3.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>

namespace {

bool IsSuccessStatus(long status)
{
    return status >= 200 && status <= 299;
}

bool IsRedirectStatus(long status)
{
    return status >= 300 && status <= 399;
}

long ResponseStatus(CURL* easy)
{
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return 0;
    return status;
}

} // namespace

// What the libcurl callbacks of one request need.
struct D7XVerifiedFetch::Transfer
{
    CURL* easy = nullptr;
    const Request* request = nullptr;
    QFile* file = nullptr; // null during the HEAD
    int writeErrno = 0;
    std::int64_t resumedFrom = 0;

    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        // A redirect's own page is not the file; nor is anything a HEAD returns.
        if (!transfer->file || IsRedirectStatus(ResponseStatus(transfer->easy)))
            return length;
        errno = 0;
        if (transfer->file->write(data, static_cast<qint64>(length)) == static_cast<qint64>(length))
            return length;
        // A short write ends the transfer; the caller tells a full disk by errno.
        transfer->writeErrno = errno;
        return 0;
    }

    static int OnProgress(void* self, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const Request& request = *transfer->request;
        if (request.canContinue && !request.canContinue())
            return 1;
        if (transfer->file && total > 0 && request.onProgress)
            request.onProgress(total, received, transfer->resumedFrom);
        return 0;
    }
};

QString D7XVerifiedFetch::Result::Reason() const
{
    if (!refusedRedirect.isEmpty())
        return QStringLiteral("redirect to %1 refused").arg(refusedRedirect);
    if (wrongAnswer)
        return QStringLiteral("HTTP %1").arg(status);
    if (curlCode != CURLE_OK)
        return QString::fromUtf8(curl_easy_strerror(curlCode));
    if (stage == Stage::Check)
        return QStringLiteral("the file does not match its size or checksum");
    if (stage == Stage::Hook)
        return QStringLiteral("the review download failed");
    return QString();
}

D7XVerifiedFetch::D7XVerifiedFetch()
{
    D7XHttpPolicy::GlobalInit();
    m_easy = curl_easy_init();
}

D7XVerifiedFetch::~D7XVerifiedFetch()
{
    if (m_easy)
        curl_easy_cleanup(m_easy);
}

bool D7XVerifiedFetch::IsRedirectAllowed(const QString& from, const QString& to)
{
    const QUrl origin(from);
    const QUrl target(to);
    return D7XHttpPolicy::PermitsAddress(origin) && D7XHttpPolicy::PermitsAddress(target)
        && origin.host().compare(target.host(), Qt::CaseInsensitive) == 0 && origin.port(443) == target.port(443);
}

CURLcode D7XVerifiedFetch::Perform(Transfer& transfer, const QByteArray& address, QString* refusedRedirect)
{
    // libcurl could follow by itself, but it cannot be told to stay on one
    // host: each hop is looked at here before anything is sent to it.
    QByteArray current = address;
    for (long hops = 0;; ++hops) {
        CURLcode code = curl_easy_setopt(transfer.easy, CURLOPT_URL, current.constData());
        if (code == CURLE_OK)
            code = curl_easy_perform(transfer.easy);
        if (code != CURLE_OK)
            return code;
        char* location = nullptr;
        if (!IsRedirectStatus(ResponseStatus(transfer.easy))
            || curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return CURLE_OK;
        if (hops >= D7XHttpPolicy::kMaxRedirects)
            return CURLE_TOO_MANY_REDIRECTS;
        const QByteArray next(location);
        if (!IsRedirectAllowed(QString::fromUtf8(current), QString::fromUtf8(next))) {
            *refusedRedirect = QString::fromUtf8(next);
            return CURLE_REMOTE_ACCESS_DENIED;
        }
        current = next;
    }
}

D7XVerifiedFetch::Result D7XVerifiedFetch::Fetch(const Request& request)
{
    Result result;
    auto check = [&request, &result]() -> Result& {
        if (!result.transferOk)
            return result;
        if (request.checksum.isEmpty()) {
            result.ok = true;
        } else {
            // The size first: a short file is never read.
            const bool sized = request.size < 0 || QFileInfo(request.path).size() == request.size;
            if (sized)
                result.checksum = D7XL::FileHashXxh3::HashFile(request.path);
            result.ok = sized && result.checksum == request.checksum;
        }
        result.stage = result.ok ? Stage::Done : Stage::Check;
        return result;
    };

    if (request.hook) {
        if (const std::optional<bool> handled = request.hook(request.path)) {
            result.hookHandled = true;
            result.transferOk = *handled;
            result.stage = Stage::Hook;
            return check();
        }
    }

    if (!QDir().mkpath(QFileInfo(request.path).absolutePath())) {
        result.stage = Stage::Open;
        return result;
    }
    CURL* easy = m_easy;
    Transfer transfer;
    transfer.easy = easy;
    transfer.request = &request;
    const QByteArray address = request.address.toUtf8();

    // The HEAD: the announced length decides whether what is on disk is kept,
    // continued or replaced.
    D7XHttpPolicy::Transfer limits = request.limits;
    limits.followRedirects = false;
    if (easy)
        curl_easy_reset(easy);
    D7XCurlOptions set(easy);
    set.Take(D7XHttpPolicy::Apply(easy, limits))
        .Set(CURLOPT_NOBODY, 1L)
        .Set(CURLOPT_HEADER, 0L)
        .Set(CURLOPT_WRITEFUNCTION, &Transfer::OnWrite)
        .Set(CURLOPT_WRITEDATA, &transfer)
        .Set(CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress)
        .Set(CURLOPT_XFERINFODATA, &transfer)
        .Set(CURLOPT_NOPROGRESS, 0L);
    if (!set.Ok()) {
        result.stage = Stage::SetUp;
        result.curlCode = set.Result();
        return result;
    }
    CURLcode code = Perform(transfer, address, &result.refusedRedirect);
    curl_off_t announced = 0;
    if (code == CURLE_OK) {
        if (IsSuccessStatus(ResponseStatus(easy)))
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    } else if (request.headRequired) {
        result.stage = Stage::Head;
        result.curlCode = code;
        result.status = ResponseStatus(easy);
        return result;
    }
    result.refusedRedirect.clear();

    QFile file(request.path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    const QFileInfo existing(request.path);
    if (existing.exists()) {
        if (request.resume && existing.size() == announced) {
            result.local = Local::AlreadyWhole;
            result.transferOk = true;
            return check();
        }
        if (request.resume && announced > 0 && existing.size() < announced) {
            result.local = Local::Continued;
            result.resumedFrom = existing.size();
            mode |= QIODevice::Append;
        } else {
            result.local = Local::Replaced;
            mode |= QIODevice::Truncate;
        }
    }
    if (!file.open(mode)) {
        result.stage = Stage::Open;
        result.resumedFrom = 0;
        return result;
    }

    transfer.file = &file;
    transfer.resumedFrom = result.resumedFrom;
    set.Set(CURLOPT_NOBODY, 0L)
        .Set(CURLOPT_HTTPGET, 1L)
        .Set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(result.resumedFrom));
    code = set.Ok() ? Perform(transfer, address, &result.refusedRedirect) : set.Result();
    transfer.file = nullptr;
    result.status = ResponseStatus(easy);
    // An error page is not the file; and a whole body appended to a partial
    // file (a server that ignored the range) would corrupt it.
    result.wrongAnswer = code == CURLE_OK
        && (!IsSuccessStatus(result.status) || (result.resumedFrom > 0 && result.status != 206));
    file.close();
    if (code != CURLE_OK || result.wrongAnswer || file.error() != QFileDevice::NoError) {
        result.stage = Stage::Get;
        result.curlCode = result.wrongAnswer ? CURLE_HTTP_RETURNED_ERROR : code;
        result.diskFull = code == CURLE_WRITE_ERROR && D7XDiskSpace::IsNoSpaceError(transfer.writeErrno);
        if (result.wrongAnswer)
            QFile::remove(request.path);
        return result;
    }
    result.transferOk = true;
    return check();
}
