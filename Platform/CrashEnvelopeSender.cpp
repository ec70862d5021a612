/*
 * Posts stored envelope files to the reporting service from one worker thread. Enqueue and Stop
 * hand work to Run under m_mutex and wake it through m_wake. Run takes paths oldest first and
 * calls SendOne outside the lock, so a slow request never blocks Enqueue. SendOne drives a libcurl
 * multi handle in short steps and checks PastDeadline between them, so Stop's close deadline can
 * cut an upload off mid-request. The response decides each file's fate: 2xx and final 4xx remove
 * it, while anything else keeps it and pauses sending for kPauseAfterFailure.
 */
#include "Platform/CrashEnvelopeSender.h"

#include "Platform/CrashEnvelopeStore.h"
#include "Platform/DebugOutput.h"

namespace D7XPlatform {
namespace {

// Claims every byte of the response body so libcurl neither stores nor prints it; returning less
// than size * count would make libcurl fail the transfer.
size_t DiscardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

CrashEnvelopeSender::CrashEnvelopeSender(Settings settings, CrashReportCounterSet& counters)
    : m_settings(std::move(settings)), m_counters(counters)
{
    // The thread starts in the constructor body, after the initialiser list and every member
    // declared before m_thread are already constructed, so Run sees them ready.
    m_thread = std::thread([this] { Run(); });
}

CrashEnvelopeSender::~CrashEnvelopeSender()
{
    // A zero budget puts the close deadline at "now", so the worker drops the queue at its next
    // check and cuts off any request in flight. If Stop already ran, the thread is joined and
    // nothing is left to do.
    Stop(std::chrono::milliseconds(0));
}

bool CrashEnvelopeSender::Enqueue(const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        // Either way the file stays on disk, counted as held back, and a later start queues it
        // again. With 32 paths waiting, the 33rd returns false.
        if (m_stopping || m_queue.size() >= kMaxQueued) {
            m_counters.heldBack++;
            return false;
        }
        m_queue.push_back(path);
    }
    m_wake.notify_one();
    return true;
}

void CrashEnvelopeSender::Stop(std::chrono::milliseconds budget)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first Stop sets the deadline; a later call with a longer budget does not extend
        // it.
        if (!m_stopping) {
            m_stopping = true;
            // Kept as a raw tick count in an atomic so PastDeadline can read it from SendOne
            // without m_mutex. It is stored before m_closing, so a true m_closing always comes
            // with its deadline.
            m_closeDeadline = (Clock::now() + budget).time_since_epoch().count();
            m_closing = true;
        }
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CrashEnvelopeSender::Run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        // Wakes only for work or a stop, so an empty queue after the wait means a stop with
        // nothing left, and the thread ends.
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            break;
        // Passing time_point::max() leaves only the close deadline to decide. Once it has passed,
        // every remaining path is counted as held back and dropped from the queue, though not from
        // disk.
        if (m_stopping && PastDeadline(Clock::time_point::max())) {
            m_counters.heldBack += m_queue.size();
            m_queue.clear();
            break;
        }
        const std::string path = m_queue.front();
        m_queue.pop_front();
        // During a failure pause queued envelopes are not tried: each is counted as held back and
        // left on disk for a later start rather than queued again.
        const bool paused = Clock::now() < m_pausedUntil;
        lock.unlock();
        if (paused)
            m_counters.heldBack++;
        else
            SendOne(path);
        lock.lock();
    }
}

bool CrashEnvelopeSender::PastDeadline(Clock::time_point requestDeadline) const
{
    const Clock::time_point now = Clock::now();
    if (now >= requestDeadline)
        return true;
    return m_closing && now.time_since_epoch().count() >= m_closeDeadline.load();
}

void CrashEnvelopeSender::SendOne(const std::string& path)
{
    const std::optional<std::string> body = CrashEnvelopeStore::Read(path);
    if (!body)
        return; // sent or removed meanwhile

    CURL* handle = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // Either allocation failing counts as a failed send but, unlike a failed request, starts no
    // pause.
    if (!handle || !multi) {
        if (handle)
            curl_easy_cleanup(handle);
        if (multi)
            curl_multi_cleanup(multi);
        m_counters.failedSends++;
        return;
    }
    // A setup callback that returns false leaves the request unsent, ending in the failure branch
    // with CURLE_FAILED_INIT.
    bool ready = !m_settings.httpSetup || m_settings.httpSetup(handle);
    const std::string url = m_settings.dsn.EnvelopeUrl();
    const std::string auth = "X-Sentry-Auth: " + m_settings.dsn.AuthHeader(m_settings.clientName);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-sentry-envelope");
    headers = curl_slist_append(headers, auth.c_str());
    // Every option must take. CURLOPT_POSTFIELDS does not copy the bytes, so `body` must outlive
    // the transfer, which it does as a local of this method. CURLOPT_NOSIGNAL keeps libcurl from
    // using signals in this worker thread.
    ready = ready && headers && curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK
            && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
            && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers) == CURLE_OK
            && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) == CURLE_OK
            && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data()) == CURLE_OK
            && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DiscardBody) == CURLE_OK
            && curl_multi_add_handle(multi, handle) == CURLM_OK;

    CURLcode result = CURLE_FAILED_INIT;
    if (ready) {
        // Driven step by step so a close can cut the request off at its deadline.
        const Clock::time_point requestDeadline = Clock::now() + kRequestTimeout;
        // Assumed timed out until libcurl reports the transfer done, so leaving the loop at either
        // deadline counts as a timeout.
        result = CURLE_OPERATION_TIMEDOUT;
        int running = 1;
        while (running > 0 && !PastDeadline(requestDeadline)) {
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            if (running > 0)
                curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        }
        int pendingMessages = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &pendingMessages)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        curl_multi_remove_handle(multi, handle);
    }
    // Stays 0 when no response arrived, which lands in the failure branch.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(handle);
    // The header list is freed only after the handles that point at it.
    curl_slist_free_all(headers);

    // HTTP 202 removes the file as sent. HTTP 413 removes it as rejected. 408, 429, 5xx or a
    // transport error keep it and pause all sending for 60 seconds.
    if (result == CURLE_OK && status >= 200 && status < 300) {
        CrashEnvelopeStore::Remove(path);
        m_counters.sent++;
        Debug("envelope sent: " + path);
    } else if (result == CURLE_OK && status >= 400 && status < 500 && status != 408 && status != 429) {
        // The service will never take this one.
        CrashEnvelopeStore::Remove(path);
        m_counters.rejected++;
        Debug("envelope refused with HTTP " + std::to_string(status) + ": " + path);
    } else {
        m_counters.failedSends++;
        {
            std::lock_guard lock(m_mutex);
            // Run reads m_pausedUntil under m_mutex, hence the lock here.
            m_pausedUntil = Clock::now() + kPauseAfterFailure;
        }
        Debug(std::string("envelope not sent (") + curl_easy_strerror(result) + ", HTTP " + std::to_string(status)
              + "); kept for later: " + path);
    }
}

void CrashEnvelopeSender::Debug(const std::string& line) const
{
    if (m_settings.debug)
        DebugOutput::Write("[crash-report] " + line + "\n");
}

} // namespace D7XPlatform
