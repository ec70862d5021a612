#pragma once

#include <cstdint>

namespace nsTagD7XLauncherWg {

// The launcher page host's copy of the download progress, filled from the
// engine's counters; the page protocol carries it as DownloadNowByte, TotalByte,
// Percent, SpeedBytePerSec, ElapsedSec, EstimatedSec, RemainSec, NowFileCount and
// TotalFileCount.
struct stTag_DownloadInfo
{
    double nowByte = 0.0;
    double totalByte = 0.0;
    double percent = 0.0;
    double speedBytePerSec = 0.0;
    double elapsedSec = 0.0;
    double estimatedSec = 0.0;
    double remainSec = 0.0;
    std::int32_t nowFileCount = 0;
    std::int32_t totalFileCount = 0;
};

} // namespace nsTagD7XLauncherWg
