// The CDN transfers of one cycle, spread over a few threads.
//
// One loop on one core is the limit of a single multi handle: TLS decryption,
// the copies into the page cache and the hashing of every byte all run on the
// thread that drives it. So each transfer thread drives a multi handle of its
// own with its share of the connections, and hashes the bytes it receives while
// they are hot. What must read as one download stays in one place, the
// coordinator: the file queue, the connection budget and its lowering, the
// retry decisions with their reports, the refusal of resumes and the stop after
// a multi-handle error. Progress counters are the engine's atomics.
#include "Source/D7XAppDownloader.h"

#include "Source/CurlHandlePool.h"
#include "Source/D7XFileLog.h"
#include "Source/D7XUtilSentry.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <thread>

namespace D7XL {

namespace {

QString MultiErrorLine(CURLMcode code)
{
    return QStringLiteral(" > curl_multi 오류: %1").arg(QString::fromUtf8(curl_multi_strerror(code)));
}

} // namespace

struct D7XAppDownloader::TransferCoordinator
{
    // A transfer with the position of its file in the manifest.
    struct Active
    {
        std::shared_ptr<D7XCurl> transfer;
        std::uint32_t file = 0;
    };

    TransferCoordinator(D7XAppDownloader& engine, const FileList& list)
        : engine(engine), list(list), threads(static_cast<long>(engine.m_multis.size()))
    {
    }

    // The connections thread `index` may use: the budget split as evenly as it
    // goes, the first threads taking the remainder, so a budget lowered below
    // the number of threads leaves the last ones without any.
    long Share(int index) const
    {
        const long limit = engine.m_connectionLimit.load();
        return limit / threads + (index < limit % threads ? 1 : 0);
    }

    bool Running() const { return engine.m_state.load() == DownloadState::Running && !multiFailed.load(); }

    // What thread `index`, with `active` transfers of its own, starts next: a
    // retry handed over by another thread first (one whose own thread has no
    // connection left after the budget was lowered), then the next file of the
    // queue (its position in the manifest; in flight until it is finished).
    // Nothing when its share is used up. The share is read under the lock the
    // budget is lowered under: a thread never starts a transfer on a share
    // the budget took away after it last looked.
    struct Work
    {
        std::optional<Active> parked;
        std::optional<std::uint32_t> file;
    };
    Work TakeWork(int index, std::size_t active)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Work work;
        if (static_cast<long>(active) >= Share(index))
            return work;
        if (!parked.empty()) {
            work.parked = std::move(parked.front());
            parked.pop_front();
        } else if (next < list.size()) {
            ++inFlight;
            work.file = list[next++];
        }
        return work;
    }

    // A retry still waiting for a connection when the download stopped.
    std::optional<Active> TakeParked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (parked.empty())
            return std::nullopt;
        Active active = std::move(parked.front());
        parked.pop_front();
        return active;
    }

    void Park(Active active)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            parked.push_back(std::move(active));
        }
        WakeAll();
    }

    void Finished()
    {
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            --inFlight;
            last = inFlight == 0 && next >= list.size();
        }
        // Threads that wait for parked retries may end now.
        if (last)
            WakeAll();
    }

    // Nothing is queued, parked or in flight anywhere.
    bool AllDone()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return next >= list.size() && inFlight == 0;
    }

    void WakeAll()
    {
        for (CURLM* multi : engine.m_multis)
            curl_multi_wakeup(multi);
    }

    // A multi handle failed: the whole call ends, as with one handle.
    void StopAll(CURLMcode code)
    {
        D7XLOG("%s", qUtf8Printable(MultiErrorLine(code)));
        multiFailed = true;
        WakeAll();
    }

    // A failed attempt that is tried again: reported, logged, and the budget
    // lowered when the server asked for fewer connections. True when thread
    // `index`, with `othersActive` other transfers, may run the retry itself
    // under the budget as it now stands.
    bool RecordRetry(const D7XCurl& transfer, CURLcode result, long failedHttpStatus, bool checksumPassed,
                     const D7XCurl::Result& r, int index, std::size_t othersActive)
    {
        std::lock_guard<std::mutex> lock(mutex);
        D7XUtilSentry::CaptureDownloadError(result, static_cast<unsigned>(failedHttpStatus), transfer.Url(),
                                            transfer.TargetPath());
        D7XLOG("%s", qUtf8Printable(QStringLiteral(" > Result: Failed. Retry... (%1), Verify Checksum: %2, State: %3, Continue Download: %4")
                         .arg(transfer.RetriesLeft() + 1)
                         .arg(checksumPassed ? "Pass" : "Fail", TransferStateName(r.state),
                              disableResume.load() ? "No" : "Yes")));
        const long lowered = failedHttpStatus == 401 ? 1 : 2;
        // Lowered once per level: the first answer that asks for it says so in
        // the log, the loops apply their new shares at their next turn.
        if (r.reduceConnections && lowered < engine.m_connectionLimit.load()) {
            engine.m_connectionLimit = lowered;
            D7XLOG(" > Max Connections: Reduce %ld to %ld.", engine.m_tuning.maxConnections, lowered);
        }
        return static_cast<long>(othersActive) < Share(index);
    }

    D7XAppDownloader& engine;
    const FileList& list;
    const long threads;
    // A server that ignores byte ranges: every file set up from then on starts
    // from byte 0.
    std::atomic<bool> disableResume{false};
    std::atomic<bool> multiFailed{false};

    std::mutex mutex;
    std::size_t next = 0;
    qsizetype inFlight = 0;
    std::deque<Active> parked;
};

class D7XAppDownloader::TransferLoop
{
    using Active = TransferCoordinator::Active;

public:
    TransferLoop(TransferCoordinator& coordinator, int index)
        : m_c(coordinator), m_engine(coordinator.engine), m_index(index), m_multi(coordinator.engine.m_multis[index])
    {
    }

    void Run()
    {
        const auto abortCheck = [engine = &m_engine] { return engine->m_state.load() != DownloadState::Running; };
        const auto onEvent = [engine = &m_engine](CURL* handle, bool done, std::int64_t bytes) {
            engine->OnTransferEvent(handle, done, bytes);
        };

        for (;;) {
            ApplyShare(m_c.Share(m_index));
            Fill(abortCheck, onEvent);

            if (m_active.empty()) {
                // No connection of its own any more, or nothing left anywhere:
                // this thread is done. Otherwise another thread may still hand
                // over a retry.
                if (!m_c.Running() || m_c.Share(m_index) == 0 || m_c.AllDone())
                    return;
                const CURLMcode code = curl_multi_poll(m_multi, nullptr, 0, m_engine.m_tuning.pollTimeoutMs, nullptr);
                if (code != CURLM_OK) {
                    m_c.StopAll(code);
                    return;
                }
                continue;
            }

            int running = 0;
            CURLMcode code = curl_multi_perform(m_multi, &running);
            if (code != CURLM_OK) {
                m_c.StopAll(code);
                break;
            }
            const bool freed = TakeFinished();
            if (m_c.multiFailed.load())
                break;

            if (m_active.empty() && (!m_c.Running() || m_c.AllDone()))
                return;
            // A connection that just came free takes its next file at once,
            // not after the next event on the others.
            if (freed && m_c.Running())
                continue;
            if (!m_active.empty()) {
                code = curl_multi_poll(m_multi, nullptr, 0, m_engine.m_tuning.pollTimeoutMs, nullptr);
                if (code != CURLM_OK) {
                    m_c.StopAll(code);
                    break;
                }
            }
        }

        // A multi handle failed: give every transfer back, its file as it is.
        while (!m_active.empty()) {
            const std::shared_ptr<D7XCurl> transfer = m_active.begin()->second.transfer;
            curl_multi_remove_handle(m_multi, transfer->Handle());
            transfer->SetResultFrom(CURLE_ABORTED_BY_CALLBACK);
            Finish(transfer);
        }
    }

private:
    void ApplyShare(long share)
    {
        if (share == m_appliedShare)
            return;
        m_appliedShare = share;
        // libcurl's own limit backs the loop's count (0 would mean no limit).
        if (!SetConnectionLimit(m_multi, std::max(share, 1L)))
            D7XLOG(" > Max Connections: libcurl refused the lower limit %ld", share);
    }

    // Fills every free connection of this thread's share: one file per turn
    // would hold a build of many small files back behind the loop's turns.
    // Retries handed over by other threads go first.
    void Fill(const D7XCurl::AbortCheck& abortCheck, const D7XCurl::EventCallback& onEvent)
    {
        const auto& onTake = m_engine.m_tuning.onTake;
        while (m_c.Running()) {
            if (onTake)
                onTake(m_index, m_active.size(), false);
            TransferCoordinator::Work work = m_c.TakeWork(m_index, m_active.size());
            if (onTake && (work.parked || work.file))
                onTake(m_index, m_active.size(), true);
            if (work.parked) {
                Start(*work.parked);
                continue;
            }
            const std::optional<std::uint32_t> next = work.file;
            if (!next)
                return;
            // The texts a transfer needs are made only now that it starts; its
            // place in the installed folder is not one of them.
            const Manifest& manifest = m_engine.manifest;
            const QString url = manifest.Url(*next);
            const QString tempPath = manifest.TempPath(*next);
            const std::int64_t size = manifest.files[*next].size;
            std::shared_ptr<D7XCurl> transfer = CurlHandlePool::Acquire(abortCheck, onEvent);
            transfer->SetLowSpeedLimit(m_engine.m_tuning.lowSpeed);
            const QString describe = QStringLiteral("(%1, %2, %3)").arg(url, tempPath).arg(size);
            if (!transfer->Setup(url, tempPath, size, manifest.Checksum(*next), m_c.disableResume.load())) {
                D7XLOG("%s", qUtf8Printable(QStringLiteral(" > 다운로드 초기화 실패! ") + describe));
                if (transfer->FoundWhole())
                    m_engine.RememberVerified(*next);
                CurlHandlePool::Release(transfer);
                m_c.Finished();
                continue;
            }
            if (!transfer->StartMulti(m_multi)) {
                D7XLOG("%s", qUtf8Printable(QStringLiteral(" > 다운로드 시작 실패! ") + describe));
                CurlHandlePool::Release(transfer, true);
                m_c.Finished();
                continue;
            }
            m_active.emplace(transfer->Handle(), Active{transfer, *next});
            ++m_engine.activeTransfers;
        }
    }

    // A retry prepared by another thread: it stays counted as active.
    void Start(const Active& active)
    {
        if (active.transfer->StartMulti(m_multi)) {
            m_active.emplace(active.transfer->Handle(), active);
            return;
        }
        Finish(active.transfer);
    }

    void Finish(const std::shared_ptr<D7XCurl>& transfer)
    {
        m_active.erase(transfer->Handle());
        CurlHandlePool::Release(transfer);
        --m_engine.activeTransfers;
        m_c.Finished();
    }

    // True when a transfer ended for good (its connection is free).
    bool TakeFinished()
    {
        bool freed = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            const auto found = m_active.find(easy);
            curl_multi_remove_handle(m_multi, easy);
            if (found == m_active.end())
                continue;
            const Active active = found->second;
            const std::shared_ptr<D7XCurl>& transfer = active.transfer;
            const D7XCurl::Result r = transfer->SetResultFrom(result);

            if (transfer->DiskFull()) {
                // No retry can succeed on a full disk: stop the whole download.
                m_engine.Fail(Failure::DiskSpaceNotEnough);
                m_engine.m_stopRequested = true;
                m_engine.AbortInternal();
                Finish(transfer);
                continue;
            }

            const bool good = r.state == TransferState::Done && transfer->IsChecksumMatched();
            if (good)
                m_engine.RememberVerified(active.file);
            if (!good && r.state != TransferState::Aborted && m_c.Running() && transfer->TakeRetry()
                && Retry(active, result, r))
                continue;
            if (!good && r.state != TransferState::Aborted && transfer->RetriesLeft() == 0)
                m_engine.Fail(Failure::FileDownFailed);
            Finish(transfer);
            freed = true;
        }
        return freed;
    }

    // True when the file is fetched again (here, or by a thread with a free
    // connection when the budget left this one none).
    bool Retry(const Active& active, CURLcode result, const D7XCurl::Result& r)
    {
        const std::shared_ptr<D7XCurl>& transfer = active.transfer;
        if (result == CURLE_RANGE_ERROR) {
            // The server ignores byte ranges: this file and every file set up
            // after it start from byte 0.
            m_c.disableResume = true;
            transfer->SetDisableResume(true);
        }
        // The restart below clears the transfer's status; the report needs the
        // one the failed attempt ended with.
        const long failedHttpStatus = transfer->HttpStatus();
        const bool checksumPassed = transfer->IsChecksumMatched();
        transfer->ResetForReuse();
        if (!transfer->RunSetupStep())
            return false;
        // The others of this thread already use every connection its share
        // leaves (the budget was lowered meanwhile): another thread takes it.
        if (!m_c.RecordRetry(*transfer, result, failedHttpStatus, checksumPassed, r, m_index, m_active.size() - 1)) {
            m_active.erase(transfer->Handle());
            m_c.Park(active);
            return true;
        }
        return transfer->StartMulti(m_multi);
    }

    TransferCoordinator& m_c;
    D7XAppDownloader& m_engine;
    const int m_index;
    CURLM* const m_multi;
    long m_appliedShare = -1;
    std::map<CURL*, Active> m_active;
};

int D7XAppDownloader::TransferThreadCount() const
{
    // One thread per connection where the machine has the cores: measured on
    // 8 cores, it beat three threads of two connections each, the more so the
    // busier the machine was (each thread competes for the cores on its own).
    const int connections = static_cast<int>(std::max(1L, m_tuning.maxConnections));
    int threads = m_tuning.transferThreads;
    if (threads <= 0)
        threads = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    // More threads than connections would leave threads without any.
    return std::clamp(threads, 1, connections);
}

bool D7XAppDownloader::SetConnectionLimit(CURLM* multi, long connections)
{
    return curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, connections) == CURLM_OK
        && curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, connections) == CURLM_OK;
}

void D7XAppDownloader::CurlMultiDownload(const FileList& list)
{
    TransferCoordinator coordinator(*this, list);
    std::vector<std::thread> helpers;
    for (int i = 1; i < static_cast<int>(m_multis.size()); ++i)
        helpers.emplace_back([&coordinator, i] { TransferLoop(coordinator, i).Run(); });
    TransferLoop(coordinator, 0).Run();
    for (std::thread& helper : helpers)
        helper.join();

    // Retries still waiting for a connection when the download stopped: their
    // files stay as they are, the integrity test finds them.
    while (const std::optional<TransferCoordinator::Active> parked = coordinator.TakeParked()) {
        CurlHandlePool::Release(parked->transfer, true);
        --activeTransfers;
    }
}

} // namespace D7XL
