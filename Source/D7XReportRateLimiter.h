#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>

// Keeps a failing download from sending a report per retry: one report per key
// (an error and its address) within the window, and no more than a fixed number
// of reports in any window. Counts what it held back.
class D7XReportRateLimiter
{
public:
    D7XReportRateLimiter(std::int64_t windowMs, int maxPerWindow);

    // True when a report for `key` may go out at `nowMs` (a monotonic clock).
    bool Admit(const QString& key, std::int64_t nowMs);
    std::uint64_t Suppressed() const;

private:
    const std::int64_t m_windowMs;
    const int m_maxPerWindow;
    mutable std::mutex m_mutex;
    QHash<QString, std::int64_t> m_lastByKey;
    std::deque<std::int64_t> m_admitted; // times of the reports within the window
    std::uint64_t m_suppressed = 0;
};
