#include "Source/D7XVerifiedFetch.h"

#include "Source/D7XCappedBody.h"
#include "Source/D7XDiskSpace.h"
#include "Source/FileHashXxh3.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <optional>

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
    // What of the file's bound this answer may still bring; none: no bound.
    std::optional<D7XAnswerLimit> limit;
    std::int64_t rangeStart = -1;   // where the answer's Content-Range starts; -1: none
    bool wrongAnswer = false;       // the answer is not the file (or not its asked range)
    bool tooLong = false;           // the answer went past the file's declared size or limit

    // The most the file may hold: its declared size, or without one the
    // request's limit; negative: no bound.
    std::int64_t Bound() const { return request->size >= 0 ? request->size : request->maxBytes; }

    // Whether the answer with `status` is what was asked for: the file, or for
    // a continued file the range from its end.
    bool IsTheFile(long status) const
    {
        if (!IsSuccessStatus(status))
            return false;
        return resumedFrom == 0 || (status == 206 && rangeStart == resumedFrom);
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(length)).trimmed();
        // Each hop (and an interim answer) starts its own header block.
        if (line.startsWith("HTTP/")) {
            transfer->rangeStart = -1;
        } else if (line.toLower().startsWith("content-range:")) {
            // "bytes <first>-<last>/<total>"
            const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
            bool number = false;
            const qint64 first = value.startsWith("bytes ") ? value.mid(6).split('-').value(0).toLongLong(&number) : -1;
            transfer->rangeStart = number ? first : -1;
        }
        return length;
    }

    static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        // Nothing a HEAD returns is the file; nor is a redirect's own page.
        if (!transfer->file)
            return length;
        const long status = ResponseStatus(transfer->easy);
        if (IsRedirectStatus(status))
            return length;
        // An error page, or a whole body for a continued file, never reaches
        // the file: the transfer ends at its first byte.
        if (!transfer->IsTheFile(status)) {
            transfer->wrongAnswer = true;
            return 0;
        }
        // Never more than the file's declared size (or its limit) on disk: a
        // padded, endless or compressed answer ends as it passes it. libcurl
        // hands over decoded bytes, so these are what the file would hold.
        if (transfer->limit && !transfer->limit->Take(length)) {
            transfer->tooLong = true;
            return 0;
        }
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
    if (tooLong && size >= 0)
        return QStringLiteral("the answer is longer than the file's %1 bytes").arg(size);
    if (tooLong)
        return QStringLiteral("the answer is longer than its limit of %1 bytes").arg(maxBytes);
    if (wrongAnswer && IsSuccessStatus(status))
        return QStringLiteral("HTTP %1 is not the asked range").arg(status);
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
        .Set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader)
        .Set(CURLOPT_HEADERDATA, &transfer)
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
    if (transfer.Bound() >= 0)
        transfer.limit.emplace(transfer.Bound() - transfer.resumedFrom);
    result.size = request.size;
    result.maxBytes = request.size >= 0 ? -1 : request.maxBytes;
    // A Range header, not libcurl's resume: libcurl would judge every hop's
    // answer as the range, and a redirect's page is not. The final answer is
    // judged by OnWrite and below.
    const QByteArray range = QByteArray::number(static_cast<qint64>(result.resumedFrom)) + '-';
    set.Set(CURLOPT_NOBODY, 0L)
        .Set(CURLOPT_HTTPGET, 1L)
        .Set(CURLOPT_RANGE, result.resumedFrom > 0 ? range.constData() : nullptr);
    code = set.Ok() ? Perform(transfer, address, &result.refusedRedirect) : set.Result();
    transfer.file = nullptr;
    result.status = ResponseStatus(easy);
    result.tooLong = transfer.tooLong;
    // An error page is not the file; and a whole body appended to a partial
    // file (a server that ignored the range) would corrupt it.
    result.wrongAnswer = transfer.wrongAnswer || (code == CURLE_OK && !transfer.IsTheFile(result.status));
    file.close();
    if (code != CURLE_OK || result.wrongAnswer || file.error() != QFileDevice::NoError) {
        result.stage = Stage::Get;
        result.curlCode = result.wrongAnswer ? CURLE_HTTP_RETURNED_ERROR : code;
        result.diskFull = code == CURLE_WRITE_ERROR && D7XDiskSpace::IsNoSpaceError(transfer.writeErrno);
        if (result.wrongAnswer || result.tooLong)
            QFile::remove(request.path);
        return result;
    }
    result.transferOk = true;
    return check();
}
