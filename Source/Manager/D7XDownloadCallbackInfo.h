#pragma once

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

} // namespace nsTagD7XDownloadMgr
