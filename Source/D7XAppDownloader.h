#pragma once

#include "Source/D7XAppDownloaderManifest.h"
#include "Source/D7XAppDownloaderProgress.h"
#include "Source/D7XCurl.h"
#include "Source/Manager/D7XGameInstallInfo.h"

#include <curl/curl.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace D7XL {

enum class DownloadState : std::int32_t {
    None = 0,
    Running = 1,
    Aborting = 2,
    Aborted = 3,
    Done = 4, // the only state in which a game counts as downloaded
    VerifyFailed = 5,
};

// Brings the files of one game build from the CDN into the staging folder of
// the drive library: checks the cached manifest against the announced hash,
// lists what is missing or differs, fetches it with parallel resumable
// transfers on a task of its own, tests every file, repeats the cycle when the
// test fails, restarts the transfers when nothing moved for a while (recover
// mode), and removes staged files the build no longer has.
//
// Threads: Start (and the Singleton that calls it), RemoveStaleInstalledFiles
// and SaveInstallAppInformation run on the download manager's game thread;
// the transfers and their callbacks on a task thread Start owns. Abort comes
// from the GUI thread (pause, log-out, shut-down) or the stall watch; State,
// FailureKind, ActiveTransfers and the progress counters are atomics, read from
// the GUI thread and the browser's UI thread. WaitForConcurrentDownloadThreadFinished
// runs on the game thread, or on the GUI thread at shut-down after Abort.
class D7XAppDownloader
{
public:
    using Manifest = ManifestModel::Manifest;
    using Directory = ManifestModel::Directory;
    using DownloadFile = ManifestModel::DownloadFile;
    using Progress = D7XAppDownloaderProgress;

    // Why a download did not end Done, for the download manager's result codes.
    enum class Failure : std::int32_t {
        None = 0,
        ManifestRejected,   // hash mismatch or a manifest that does not parse
        FileDownFailed,     // a file kept failing, or the integrity test kept failing
        DiskSpaceNotEnough, // the disk took no more bytes
        Paused,             // Abort() from outside
        StateFileFailed,    // the download-state file could not be written
    };

    // Limits and thresholds; the defaults are the CDN's, tests make them short.
    struct Tuning
    {
        double stallSeconds = 30.0;
        D7XCurl::LowSpeedLimit lowSpeed;
        long maxConnections = 6;
        int pollTimeoutMs = 1000;
        double waitGiveUpSeconds = 60.0;
        int hashThreads = 4;
        // Threads that drive the transfers, each with its own libcurl multi
        // handle and its share of the connections; 0: one per connection, at
        // most one per core.
        int transferThreads = 0;
        // Tests only: a transfer thread with `active` transfers of its own is
        // about to take a file or a waiting retry to start (`took` false), or
        // has just taken one (`took` true). Where a test meets a change of the
        // connection budget at that exact step.
        std::function<void(int thread, std::size_t active, bool took)> onTake;
    };

    // Runs one engine for the game thread: creates it, makes it reachable
    // process-wide, runs Start, and releases it again when it goes.
    class Singleton
    {
    public:
        explicit Singleton(const nsTagD7XDownloadMgr::stTag_GameInstallInfo& record);
        ~Singleton();
        Singleton(const Singleton&) = delete;
        Singleton& operator=(const Singleton&) = delete;

        // The engine now running, or nothing.
        static std::shared_ptr<D7XAppDownloader> GetInstance();

        bool result = false;

    private:
        static void Exchange(std::shared_ptr<D7XAppDownloader> engine);
    };

    explicit D7XAppDownloader(const nsTagD7XDownloadMgr::stTag_GameInstallInfo& record);
    ~D7XAppDownloader();
    D7XAppDownloader(const D7XAppDownloader&) = delete;
    D7XAppDownloader& operator=(const D7XAppDownloader&) = delete;

    // The whole download, on the calling thread. True when the manifest was
    // accepted; whether the game arrived is State() == Done.
    bool Start();
    // Pauses: from Running to Aborting. The request is remembered, so a pause
    // that comes while the engine restarts or repeats a cycle still wins.
    int Abort();
    double WaitForConcurrentDownloadThreadFinished(bool noEventProcessing);

    // Writes InstallAppInformation.cache into the staging folder; false (with a
    // log line) when it cannot be written.
    bool SaveInstallAppInformation();

    // Removes the installed game's files that the build no longer has. The
    // download manager calls it after the staged files were moved in, never
    // before: a failed move must not cost the player files.
    void RemoveStaleInstalledFiles();

    DownloadState State() const { return m_state.load(); }
    Failure FailureKind() const { return m_failure.load(); }
    std::int32_t ActiveTransfers() const { return activeTransfers.load(); }
    const Progress& ProgressCounters() const { return progress; }
    Progress& ProgressCounters() { return progress; }
    const Manifest& ParsedManifest() const { return manifest; }
    const QString& DisplayName() const { return displayName; }
    bool IsReview() const { return isReview; }

    // Tuning for engines made from now on (the Singleton makes its own).
    static void SetDefaultTuning(const Tuning& tuning);
    static Tuning DefaultTuning();
    void SetTuning(const Tuning& tuning) { m_tuning = tuning; }

    // The record's paths in the form of this machine's file system.
    static QString LocalPath(const std::string& recordPath);

    // One file of a review build from the launcher API (D7XAppDownloaderReview.cpp).
    struct RequestResult
    {
        QString checksum; // XXH3-64 text of the written file
        std::int64_t size = 0;
        bool ok = false;
    };
    static RequestResult Request(const QString& url, const QString& filePath, const QString& uniqueID,
                                 const std::function<bool()>& canContinue,
                                 const std::function<void(std::int64_t, std::int64_t)>& onProgress,
                                 std::int64_t maxBytes = -1);
    // The launcher API path of a review file: "/" + the part of its CDN address
    // from the game id on.
    static QString ReviewFilePath(const QString& url, const QString& uniqueID);

private:
    // Positions in the manifest's file records: a listed file costs four bytes
    // until its transfer starts and its whole DownloadFile is made.
    using FileList = std::vector<std::uint32_t>;

    ManifestModel::ManifestSource ManifestSourceFor() const;
    std::pair<std::int32_t, std::int64_t> CreateDownloadFileList(FileList& list);
    // The transfers of one cycle (CDN or review) with the stall watch and its
    // restarts in recover mode.
    void RunTransferTask(const FileList& list);
    void ReviewDownload(const FileList& list);
    // File `index` of the manifest, through the launcher API.
    void ReviewDownloadFile(std::size_t index);
    // The stall watch; true when it stopped the transfers to restart them.
    bool CheckRecoverMode(const std::function<bool()>& taskFinished);
    void CurlMultiDownload(const FileList& list);
    // The transfer threads (D7XAppDownloaderTransfers.cpp): one coordinator
    // owns the file queue, the connection budget, retries and limit lowering;
    // each loop drives one multi handle.
    struct TransferCoordinator;
    class TransferLoop;
    int TransferThreadCount() const;
    bool IntegrityTest(const FileList& list);
    void removeNotExistFiles(const QString& root, bool keepInstallInformation,
                             const std::function<bool(const QString&)>& keepFilter);
    bool SaveDownloadState(const QString& filePath, QString* error = nullptr);
    void OnTransferEvent(CURL* handle, bool done, std::int64_t bytes);
    // Both connection limits of one multi handle; false when libcurl refuses.
    static bool SetConnectionLimit(CURLM* multi, long connections);

    void AbortInternal();
    // Back to Running from `from`, unless a pause was asked for meanwhile.
    bool ResumeRunning(DownloadState from);
    void Fail(Failure failure);
    // File `index` of the manifest matched its checksum as it is staged now.
    void RememberVerified(std::size_t index);
    // File `index` was remembered as verified and its staged copy, which the
    // caller has just found `stagedSize` bytes long, still has its size.
    bool WasVerified(std::size_t index, std::int64_t stagedSize) const;
    // The keep filter of removeNotExistFiles: a path relative to the staging or
    // installed folder that the manifest lists.
    bool IsListed(const QString& relative) const;

    QString displayName;
    QString cdnUrlRoot;
    std::int32_t manifestNumber = 0;
    QString manifestHash;
    QString downloadPath;
    QString installPath;
    QString stateFilePath;
    QString manifestPath;
    QString uniqueID;
    std::int32_t downloadManifestNumber = 0;
    std::atomic<std::int32_t> activeTransfers{0};
    Manifest manifest;
    Progress progress;
    std::atomic<DownloadState> m_state{DownloadState::None};
    bool isReview = false;
    // One multi handle per transfer thread, while Start runs; they keep their
    // connections from one cycle to the next.
    std::vector<CURLM*> m_multis;
    // The connection limit of this Start: lowered on the server's request, and
    // never raised again before Start ends.
    std::atomic<long> m_connectionLimit{6};
    // Done transfers are counted and logged one at a time.
    std::mutex m_transferDoneMutex;
    std::int32_t m_lastStallSecond = 0;

    nsTagD7XDownloadMgr::stTag_GameInstallInfo m_record;
    Tuning m_tuning;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<Failure> m_failure{Failure::None};
    // True while transfers run; the stall watch looks only then, so a long
    // integrity test is no stall.
    std::atomic<bool> m_transferring{false};

    // Per file of the manifest: its bytes were hashed as they were written (or
    // found whole) and matched, so the integrity test and the next list need not
    // read them again.
    mutable std::mutex m_verifiedMutex;
    std::vector<std::uint8_t> m_verified;
};

const char* DownloadStateName(DownloadState state);

} // namespace D7XL
