// The transport of the platform client: one synchronous libcurl request per
// call, set up by the project's HTTP policy.
#include "Source/D7XPlatformApi.h"

#include "Source/D7XCappedBody.h"
#include "Source/D7XHttpPolicy.h"

#include <curl/curl.h>

#include <memory>

namespace {

// Lives on the stack of SendRequest for the length of one transfer.
struct ProgressRecord
{
    D7XPlatformApi::ContinuePredicate canContinue;
    D7XPlatformApi::ProgressCallback onProgress;
};

struct EasyDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

D7XPlatformApi::RequestResult Failure(CURLcode code)
{
    return {QByteArray(), QStringLiteral("curl error: ") + QString::fromUtf8(curl_easy_strerror(code))};
}

} // namespace

std::size_t D7XPlatformApi::OnCurlSinkWrite(char* data, std::size_t size, std::size_t count, void* sink)
{
    const std::size_t length = size * count;
    // Any other count than the one received makes libcurl end the transfer.
    return (*static_cast<const BodySink*>(sink))(data, length) ? length : 0;
}

std::size_t D7XPlatformApi::OnCurlHeader(char* data, std::size_t size, std::size_t count, void* map)
{
    const std::size_t length = size * count;
    const QString line = QString::fromUtf8(data, static_cast<qsizetype>(length)).trimmed();
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // The status line, the blank line closing a header block and a line that
    // starts with ":" carry no header.
    if (colon >= 1)
        static_cast<HeaderMap*>(map)->insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    return length;
}

int D7XPlatformApi::OnCurlProgress(void* record, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t, std::int64_t)
{
    auto* progress = static_cast<ProgressRecord*>(record);
    if (!progress->canContinue())
        return 1;
    progress->onProgress(dlNow, dlTotal);
    return 0;
}

QString D7XPlatformApi::HeaderValue(const HeaderMap& headers, const QString& name)
{
    const auto exact = headers.constFind(name);
    if (exact != headers.constEnd())
        return exact.value();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QString();
}

D7XPlatformApi::RequestResult D7XPlatformApi::SendRequest(std::int32_t method, const QString& url,
                                                          const HeaderMap& headers, const QString& body,
                                                          HeaderMap* answerHeaders,
                                                          const ContinuePredicate& canContinue,
                                                          const ProgressCallback& onProgress,
                                                          const BodySink& bodySink) const
{
    D7XHttpPolicy::GlobalInit();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return {QByteArray(), QStringLiteral("curl init failed")};
    CURL* curl = handle.get();

    // Kept in memory only up to the limit of an API answer; a caller that
    // expects more streams it through a sink.
    D7XCappedBody answerBody;
    const QByteArray address = url.toUtf8();
    const QByteArray postBytes = body.toUtf8(); // alive for the whole transfer
    std::unique_ptr<curl_slist, ListDeleter> headerLines;
    ProgressRecord progress{canContinue, onProgress};

    // Time-outs, trust and routing come from the one policy: these requests
    // run on the GUI thread and must not hang it on a dead peer.
    D7XCurlOptions set(curl);
    set.Take(D7XHttpPolicy::Apply(curl)).Set(CURLOPT_URL, address.constData());
    if (bodySink) {
        set.Set(CURLOPT_WRITEFUNCTION, &D7XPlatformApi::OnCurlSinkWrite).Set(CURLOPT_WRITEDATA, &bodySink);
    } else {
        set.Set(CURLOPT_WRITEFUNCTION, &D7XCappedBody::CurlWrite).Set(CURLOPT_WRITEDATA, &answerBody);
    }
    if (answerHeaders)
        set.Set(CURLOPT_HEADERFUNCTION, &D7XPlatformApi::OnCurlHeader).Set(CURLOPT_HEADERDATA, answerHeaders);
    if (method == POST) {
        set.Set(CURLOPT_POST, 1L)
            .Set(CURLOPT_POSTFIELDS, postBytes.constData())
            .Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBytes.size()));
    } else if (method == HEAD) {
        set.Set(CURLOPT_NOBODY, 1L);
    }
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        const QByteArray line = (it.key() + QStringLiteral(": ") + it.value()).toUtf8();
        curl_slist* grown = curl_slist_append(headerLines.get(), line.constData());
        if (!grown)
            return Failure(CURLE_OUT_OF_MEMORY);
        headerLines.release();
        headerLines.reset(grown);
    }
    if (headerLines)
        set.Set(CURLOPT_HTTPHEADER, headerLines.get());
    if (progress.canContinue && progress.onProgress) {
        set.Set(CURLOPT_XFERINFOFUNCTION, &D7XPlatformApi::OnCurlProgress)
            .Set(CURLOPT_XFERINFODATA, &progress)
            .Set(CURLOPT_NOPROGRESS, 0L);
    }
    if (!set.Ok()) {
        RequestResult failed = Failure(set.Result());
        const QString policyError = D7XHttpPolicy::ConfigurationError();
        if (!policyError.isEmpty())
            failed.error += QStringLiteral(" (%1)").arg(policyError);
        return failed;
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    if (code != CURLE_OK) {
        RequestResult failed = Failure(code);
        if (answerBody.Exceeded())
            failed.error = answerBody.ExceededText();
        failed.status = status;
        return failed;
    }
    return {answerBody.Bytes(), QString(), status};
}
