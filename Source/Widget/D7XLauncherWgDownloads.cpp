// The download manager's two result callbacks. They run on the manager's
// worker threads: widgets and notifications are reached only through jobs
// queued on this widget.
#include "Source/Widget/D7XLauncherWg.h"

#include "Source/D7XFileLog.h"
#include "Source/Manager/D7XDownloadMgr.h"
#include "Source/Manager/D7XLibraryMgr.h"
#include "Source/ReviewDownloadClient.h"

#include <algorithm>

namespace {

// Turns every backslash into a forward slash, so "D:\Caches\abc" becomes "D:/Caches/abc". The
// paths below are joined with "\\" and then passed through here.
std::string Slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

// Handles manifest-stage reports. On success it puts the finished package at the front of the
// pending list and queues the start of the game download thread on the GUI thread. Other results
// are only logged.
void D7XLauncherWg::callbackFuncManifest(void* info)
{
    auto* report = static_cast<nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo*>(info);
    if (!report) {
        D7XLOG("_pInfo is null!");
        return;
    }
    // Game-stage reports reach this callback too, and each one is dropped here.
    if (!report->isManifestStage) {
        D7XLOG("Skip receiving download mode");
        return;
    }
    switch (report->result) {
    case SUCCESS: {
        D7XLOG("Manifest Download Successd :: %s", report->uniqueID.c_str());
        D7XLibraryMgr* library = D7XLibraryMgr::GetInstance();
        // A newly cached manifest found by the library is used first. Otherwise the path is
        // composed: caches "D:\C", id "abc" and number "7" give "D:/C/abc.7.manifest".
        std::string manifestPath = library->FindNewCachedManifest(report->uniqueID);
        if (manifestPath.empty())
            manifestPath = Slashes(library->GetCachesPath(report->installDrive) + "\\" + report->uniqueID + "." +
                                   report->manifestNumber + ".manifest");

        // A local copy: reordering or inserting here changes only what is handed to the game
        // thread below.
        std::vector<nsTagD7XDownloadMgr::stTag_GameInstallInfo> queue = library->GetPendingDownloads();
        const auto found = std::find_if(queue.begin(), queue.end(),
                                        [&](const auto& record) { return record.uniqueID == report->uniqueID; });
        if (found != queue.end()) {
            // Moves the one found record to the front and keeps the others in order: [A,B,C] with
            // C found becomes [C,A,B].
            std::rotate(queue.begin(), found, found + 1);
            D7XLOG("Reordered UniqueID(PackageName) to front: %s", report->uniqueID.c_str());
        } else {
            // The package is not pending yet, so a full record is built from the report and the
            // library's per-drive paths.
            nsTagD7XDownloadMgr::stTag_GameInstallInfo record;
            record.uniqueID = report->uniqueID;
            record.cdnUrlRoot = report->cdnUrlRoot;
            record.manifestNumber = report->manifestNumber;
            record.manifestHash = report->manifestHash;
            record.displayName = report->displayName;
            record.manifestPath = manifestPath;
            int number = 0;
            // std::stoi reads leading digits ("12abc" gives 12) and throws on text with no number
            // or on overflow. The catch turns that into 0 rather than letting it leave this
            // worker-thread callback.
            try {
                number = std::stoi(report->manifestNumber);
            } catch (...) {
                number = 0;
            }
            record.runFile = library->ReadRunFileFromManifest(report->uniqueID, number, report->installDrive);
            record.downloadPath = Slashes(library->GetDownloadsPath(report->installDrive) + "\\" + report->uniqueID);
            // The state file sits beside the download folder: ".../Downloads/abc" gives
            // ".../Downloads/abc.patch.cache".
            record.stateFilePath = record.downloadPath + ".patch.cache";
            record.installPath = Slashes(library->GetCommonPath(report->installDrive) + "\\" + report->uniqueID);
            const auto installed = library->GetInstalledGames();
            record.isInstalled = std::any_of(installed.begin(), installed.end(), [&](const auto& game) {
                return game.uniqueID == report->uniqueID;
            });
            record.isDownloadPending = true;
            record.isReview = ReviewDownloadClient::Token().enabled;
            queue.insert(queue.begin(), record);
        }
        // The queue is captured by value, so the job keeps its own copy after this callback
        // returns.
        PostToGui([queue] { D7XDownloadMgr::GetInstance()->startGameThread(queue); });
        break;
    }
    // Failure and thread finish queue nothing and leave the pending list as it was.
    case FILE_DOWN_FAIL:
        D7XLOG("Manifest Download Fail");
        break;
    case MANAGER_THREAD_FINISH:
        D7XLOG("Manifest Download Thread Finish");
        break;
    default:
        break;
    }
}

// Handles game-stage reports. NONE carries running totals, which are stored under
// m_downloadInfoMutex. Any other result ends a download and then clears those totals.
void D7XLauncherWg::callbackFuncGame(void* info)
{
    auto* report = static_cast<nsTagD7XDownloadMgr::stTag_DownloadCallbackInfo*>(info);
    if (!report) {
        D7XLOG("_pInfo is null!");
        return;
    }
    if (report->isManifestStage) {
        D7XLOG("Skip receiving game mode");
        return;
    }
    // Progress reports return here, so the reset at the end of the method runs only for finishing
    // results.
    if (report->result == NONE) {
        std::lock_guard<std::mutex> lock(m_downloadInfoMutex);
        m_downloadInfo.nowByte = report->totalNowByte;
        m_downloadInfo.totalByte = report->totalTotalByte;
        m_downloadInfo.percent = report->totalPercent;
        m_downloadInfo.speedBytePerSec = report->totalSpeedBytePerSec;
        m_downloadInfo.elapsedSec = report->totalElapsedSec;
        m_downloadInfo.estimatedSec = report->totalEstimatedSec;
        m_downloadInfo.remainSec = report->totalRemainSec;
        return;
    }
    switch (report->result) {
    case SUCCESS: {
        D7XLOG("Download Successd :: %s", report->uniqueID.c_str());
        const QString appId = QString::fromStdString(report->uniqueID);
        const bool isPatch = report->isPatch;
        // appId and isPatch are copied into the job, which runs later on the GUI thread without
        // reading the report.
        PostToGui([this, appId, isPatch] { SendDownloadCompleted(appId, isPatch); });
        // The rescan runs on this worker thread, after the completion notification has been
        // queued.
        D7XLibraryMgr::GetInstance()->ScanAllDrives();
        bool autoStart = false;
        {
            std::lock_guard<std::mutex> lock(m_autoStartMutex);
            // An id is taken out of the auto-start list when it fires, so a later download of the
            // same id does not start the game again unless the id is added back.
            const int index = m_autoStartList.indexOf(appId);
            if (index >= 0) {
                m_autoStartList.removeAt(index);
                autoStart = true;
            }
        }
        // Queued after the completion above, so the page always hears of the
        // finished download before it is asked to start the game.
        if (autoStart)
            PostToGui([this, appId] { SendPlayGameRequest(appId); });
        break;
    }
    case FILE_DOWN_FAIL:
        D7XLOG("Download Thread File Download Fail");
        break;
    case MANAGER_THREAD_FINISH:
        D7XLOG("Download Thread Finish");
        // The drives are rescanned when the whole thread finishes, as well as after each success.
        D7XLibraryMgr::GetInstance()->ScanAllDrives();
        break;
    default:
        break;
    }
    // Every non-progress result, including unknown ones, puts the stored figures back to their
    // empty values.
    std::lock_guard<std::mutex> lock(m_downloadInfoMutex);
    m_downloadInfo = {};
}
