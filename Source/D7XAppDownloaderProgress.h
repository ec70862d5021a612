#pragma once

#include "Source/D7XLauncherWgDownloadInfo.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace D7XL {

// The counters of one download cycle: files and bytes expected and done, speed,
// elapsed and estimated time, the time of the last progress (which the stall
// watch compares with) and recover mode. Transfers feed it from their thread;
// the page host reads it from the GUI and browser threads. Every counter is a
// separate atomic, so an export is not one consistent snapshot.
class D7XAppDownloaderProgress
{
public:
    D7XAppDownloaderProgress();

    void Reset(std::int64_t bytes, std::int32_t count);
    void AddBytes(std::int64_t n);
    // A transfer finished as Done.
    void OnTransferDone();
    void ReportLog() const;
    void SetRecoverMode();
    bool EndRecoverMode();
    void ExportTo(nsTagD7XLauncherWg::stTag_DownloadInfo& info) const;

    static QString FormatElapsedTime(std::int64_t seconds);
    // " Speed: 1.5 kb/s |", or empty for no speed.
    static QString SpeedText(double bytesPerSecond);

    // Seconds since the cycle began; 0 before the first Reset.
    double SecondsSinceStart() const;

    std::int64_t totalCount = 1;
    std::int64_t totalBytes = 1;
    std::atomic<std::int32_t> completedCount{0};
    std::atomic<std::int64_t> downloadedBytes{0};
    // Bytes per second of the whole download over the last few seconds (every
    // transfer together), not the average of the one that finished last.
    std::atomic<double> speed{0.0};
    std::atomic<double> elapsed{0.0};
    std::atomic<double> estimated{0.0};
    std::atomic<double> lastProgress{0.0};
    QElapsedTimer timer;
    std::atomic<bool> recoverMode{false};
    std::atomic<std::int32_t> recoverMark{0};

private:
    void UpdateSpeed(double now, std::int64_t bytesNow);

    // The speed window is the only state that is not a lone counter.
    std::mutex m_speedMutex;
    // Written under the mutex, read without it: every transfer thread reports
    // bytes many times a second, and only one report in a window needs the lock.
    std::atomic<double> m_windowStart{0.0};
    std::int64_t m_windowBytes = 0;
};

} // namespace D7XL
