#pragma once

#include <cstdint>
#include <string>

// What a download stage reports. The self-updater shares the numbering, so the
// values never change; the launcher itself produces only NONE to
// MANAGER_THREAD_FINISH.
enum DownloadResultCode : int {
    NONE = 0,                    // a progress record (manifest stage only)
    SUCCESS = 1,                 // manifest present and verified / game downloaded, moved and registered
    FILE_DOWN_FAIL = 2,          // manifest or game download, move or copy failed (an abort included)
    MANAGER_THREAD_FINISH = 3,   // the stage's thread ends: always its last record
    MANIFEST_READ_FAIL = 4,      // updater only
    DISK_SPACE_NOT_ENOUGH = 5,   // updater only
    WORK_THREAD_PAUSE = 6,       // updater only
    MANIFEST_JSON_OBJ_ERROR = 7, // updater only
};

namespace nsTagD7XDownloadMgr {

// The record both download-manager callbacks receive (as void*). It lives on
// the reporting thread's stack: a receiver copies what it keeps before it
// returns.
struct stTag_DownloadCallbackInfo
{
    bool isManifestStage = false;
    std::string cdnUrlRoot;
    std::string installDrive;
    std::string manifestUrl;
    std::string manifestHash;
    std::string manifestNumber; // decimal text
    std::string uniqueID;
    std::string displayName; // Base64 of the UTF-8 name
    bool isPatch = false;    // an update of an installed game
    int result = NONE;       // DownloadResultCode

    // The transfer in progress.
    double nowByte = 0;
    double totalByte = 0;
    double percent = 0;
    double speedBytePerSec = 0;
    double elapsedSec = 0;
    double estimatedSec = 0;
    double remainSec = 0;

    // The whole run.
    double totalNowByte = 0;
    double totalTotalByte = 0;
    double totalPercent = 0;
    double totalSpeedBytePerSec = 0;
    double totalElapsedSec = 0;
    double totalEstimatedSec = 0;
    double totalRemainSec = 0;
};

// Fills both progress groups of a record the way every manifest and package
// transfer reports them: elapsed times in single precision (as the records have
// always carried them), speed from bytes over elapsed time, the estimate from
// the total over that speed. `transferTotal` must be above 0.
inline void FillProgress(stTag_DownloadCallbackInfo& info, std::int64_t transferNow, std::int64_t transferTotal,
                         std::int64_t transferElapsedMs, std::int64_t runNow, std::int64_t runTotal,
                         std::int64_t runElapsedMs)
{
    info.nowByte = static_cast<double>(transferNow);
    info.totalByte = static_cast<double>(transferTotal);
    info.percent = info.nowByte / info.totalByte * 100.0;
    info.elapsedSec = static_cast<double>(static_cast<float>(transferElapsedMs) * 0.001f);
    info.speedBytePerSec = info.elapsedSec > 0 ? info.nowByte / info.elapsedSec : 0.0;
    info.estimatedSec = info.speedBytePerSec > 0 ? info.totalByte / info.speedBytePerSec : 0.0;
    info.remainSec = info.estimatedSec - info.elapsedSec;

    info.totalNowByte = static_cast<double>(runNow);
    info.totalTotalByte = static_cast<double>(runTotal);
    info.totalPercent = info.totalTotalByte > 0 ? info.totalNowByte / info.totalTotalByte * 100.0 : 0.0;
    info.totalElapsedSec = static_cast<double>(static_cast<float>(runElapsedMs) * 0.001f);
    info.totalSpeedBytePerSec = info.totalElapsedSec > 0 ? info.totalNowByte / info.totalElapsedSec : 0.0;
    info.totalEstimatedSec = info.totalSpeedBytePerSec > 0 ? info.totalTotalByte / info.totalSpeedBytePerSec : 0.0;
    info.totalRemainSec = info.totalEstimatedSec - info.totalElapsedSec;
}

} // namespace nsTagD7XDownloadMgr
