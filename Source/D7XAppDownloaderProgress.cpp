/*
 * Keeps the counters of one download cycle. Reset zeroes them and starts the timer, and transfer
 * threads then call AddBytes for each block of bytes. AddBytes derives the elapsed time, the
 * estimated total time and the windowed speed from those bytes. OnTransferDone counts a finished
 * file and can leave recover mode, and ExportTo hands the page clamped, finite copies of the
 * counters.
 */
#include "Source/D7XAppDownloaderProgress.h"

#include "Source/D7XFileLog.h"

#include <algorithm>
#include <cmath>

namespace D7XL {

namespace {

// The displayed rate follows the last two seconds or so: long enough to be
// steady, short enough to show a stall.
constexpr double kSpeedWindowSeconds = 2.0;

// NaN and infinities become 0, so every exported time and speed stays a plain number.
double FiniteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

D7XAppDownloaderProgress::D7XAppDownloaderProgress() = default;

void D7XAppDownloaderProgress::Reset(std::int64_t bytes, std::int32_t count)
{
    D7XLOG(" >>>>> Reset totalBytes: %lld bytes, totalCount: %d", static_cast<long long>(bytes), count);
    // The totals are floored at 1 so the divisions in AddBytes, ReportLog and ExportTo never
    // divide by zero: Reset(0, 0) leaves 1 and 1.
    totalBytes = std::max<std::int64_t>(bytes, 1);
    totalCount = std::max<std::int64_t>(count, 1);
    elapsed = 0.0;
    estimated = 0.0;
    downloadedBytes = 0;
    completedCount = 0;
    speed = 0.0;
    lastProgress = 0.0;
    // This also clears the recover mark; it logs only when recover mode was on.
    EndRecoverMode();
    {
        std::lock_guard<std::mutex> lock(m_speedMutex);
        m_windowStart = 0.0;
        m_windowBytes = 0;
    }
    // SecondsSinceStart reports 0 until this first start, because the timer is invalid before it.
    timer.start();
}

double D7XAppDownloaderProgress::SecondsSinceStart() const
{
    return timer.isValid() ? static_cast<double>(timer.elapsed()) / 1000.0 : 0.0;
}

void D7XAppDownloaderProgress::AddBytes(std::int64_t n)
{
    const double x = SecondsSinceStart();
    elapsed = x;
    const std::int64_t before = downloadedBytes.load();
    // Nothing counted yet gives no estimate (0), not an infinite one: the page
    // would receive it as null.
    const double share = static_cast<double>(before) / static_cast<double>(totalBytes);
    // The share is taken from the bytes counted before this call, without n. For example, 250 of
    // 1000 bytes at x = 10 s gives a share of 0.25 and an estimated total of 40 s.
    estimated = before > 0 ? FiniteOrZero(x / share) : 0.0;
    lastProgress = x;
    // fetch_add returns the old count, so adding n gives the total that includes this call.
    const std::int64_t now = downloadedBytes.fetch_add(n) + n;
    UpdateSpeed(x, now);
}

void D7XAppDownloaderProgress::UpdateSpeed(double now, std::int64_t bytesNow)
{
    // This is a cheap check without the lock. It is repeated under the lock because another thread
    // may close the window in between. For example, a window opened at 0 s with 0 bytes, reported
    // at 2.5 s with 5,000,000 bytes, gives 2,000,000 B/s and restarts the window at 2.5 s.
    if (now - m_windowStart.load() < kSpeedWindowSeconds)
        return;
    std::lock_guard<std::mutex> lock(m_speedMutex);
    const double span = now - m_windowStart;
    if (span < kSpeedWindowSeconds)
        return;
    speed = static_cast<double>(bytesNow - m_windowBytes) / span;
    m_windowStart = now;
    m_windowBytes = bytesNow;
}

void D7XAppDownloaderProgress::OnTransferDone()
{
    // Before the first full window the rate so far is the best there is.
    if (speed.load() <= 0.0) {
        const double x = SecondsSinceStart();
        if (x > 0.0)
            speed = static_cast<double>(downloadedBytes.load()) / x;
    }
    const std::int32_t done = completedCount.fetch_add(1) + 1;
    ReportLog();
    // The mark is the completed count when recover mode began, so the first transfer that finishes
    // afterwards ends the mode.
    if (recoverMode.load() && done >= recoverMark.load())
        EndRecoverMode();
}

QString D7XAppDownloaderProgress::SpeedText(double bytesPerSecond)
{
    // The negated test also turns NaN into empty text.
    if (!(bytesPerSecond > 0.0))
        return QString();
    double value = bytesPerSecond;
    const char* unit = "b";
    int decimals = 1;
    // The units are binary. For example, 1536 B/s shows as "1.5 kb" and 3,145,728 B/s as "3.00
    // mb"; under 1024 the rate stays in bytes.
    if (bytesPerSecond >= 1073741824.0) {
        value = bytesPerSecond / 1073741824.0;
        unit = "gb";
        decimals = 2;
    } else if (bytesPerSecond >= 1048576.0) {
        value = bytesPerSecond / 1048576.0;
        unit = "mb";
        decimals = 2;
    } else if (bytesPerSecond >= 1024.0) {
        value = bytesPerSecond / 1024.0;
        unit = "kb";
    }
    return QStringLiteral(" Speed: %1 %2/s |").arg(QString::number(value, 'f', decimals), QLatin1String(unit));
}

void D7XAppDownloaderProgress::ReportLog() const
{
    const std::int32_t done = completedCount.load();
    const std::int64_t bytes = downloadedBytes.load();
    const QString line = QStringLiteral(" > Downloaded | (%1%) %2/%3 | (%4%) %5 bytes/%6 bytes |%7")
                             .arg(static_cast<double>(done) / static_cast<double>(totalCount) * 100.0)
                             .arg(done)
                             .arg(totalCount)
                             .arg(static_cast<double>(bytes) / static_cast<double>(totalBytes) * 100.0)
                             .arg(bytes)
                             .arg(totalBytes)
                             .arg(SpeedText(speed.load()));
    D7XLOG("%s", qUtf8Printable(line));
}

void D7XAppDownloaderProgress::SetRecoverMode()
{
    if (recoverMode.load()) {
        D7XLOG(" >>>>> Already in Recover Mode! (%d)(%d)", recoverMark.load(), completedCount.load());
        return;
    }
    recoverMark = completedCount.load();
    recoverMode = true;
    D7XLOG(" >>>>> Start Recover Mode! (%d)", completedCount.load());
}

bool D7XAppDownloaderProgress::EndRecoverMode()
{
    if (!recoverMode.exchange(false))
        return false;
    D7XLOG(" >>>>> End Recover Mode (%d)", completedCount.load());
    recoverMark = 0;
    return true;
}

void D7XAppDownloaderProgress::ExportTo(nsTagD7XLauncherWg::stTag_DownloadInfo& info) const
{
    const double total = static_cast<double>(totalBytes);
    // A file already present beyond its listed size, or bytes fetched twice after
    // a failed check, must not show more than everything.
    const double now = std::min(static_cast<double>(downloadedBytes.load()), total);
    info.nowByte = now;
    info.totalByte = total;
    info.percent = std::clamp(now / total * 100.0, 0.0, 100.0);
    info.speedBytePerSec = FiniteOrZero(speed.load());
    info.elapsedSec = FiniteOrZero(elapsed.load());
    info.estimatedSec = FiniteOrZero(estimated.load());
    // The remaining time is the estimated total minus the time elapsed, never below 0.
    info.remainSec = std::max(0.0, info.estimatedSec - info.elapsedSec);
    info.nowFileCount = std::min<std::int32_t>(completedCount.load(), static_cast<std::int32_t>(totalCount));
    info.totalFileCount = static_cast<std::int32_t>(totalCount);
}

QString D7XAppDownloaderProgress::FormatElapsedTime(std::int64_t seconds)
{
    const auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    // Hours wrap at 24. For example, 90061 s, which is one day and 1:01:01, shows as "01:01:01".
    return QStringLiteral("%1:%2:%3").arg(two((seconds / 3600) % 24), two((seconds / 60) % 60), two(seconds % 60));
}

} // namespace D7XL
