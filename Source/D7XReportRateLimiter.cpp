#include "Source/D7XReportRateLimiter.h"

D7XReportRateLimiter::D7XReportRateLimiter(std::int64_t windowMs, int maxPerWindow)
    : m_windowMs(windowMs), m_maxPerWindow(maxPerWindow)
{
}

bool D7XReportRateLimiter::Admit(const QString& key, std::int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    while (!m_admitted.empty() && nowMs - m_admitted.front() >= m_windowMs)
        m_admitted.pop_front();
    // Keys older than the window say nothing any more; dropping them keeps the
    // table as small as the number of reports a window admits.
    for (auto it = m_lastByKey.begin(); it != m_lastByKey.end();) {
        if (nowMs - it.value() >= m_windowMs)
            it = m_lastByKey.erase(it);
        else
            ++it;
    }
    if (m_lastByKey.contains(key) || static_cast<int>(m_admitted.size()) >= m_maxPerWindow) {
        ++m_suppressed;
        return false;
    }
    m_lastByKey.insert(key, nowMs);
    m_admitted.push_back(nowMs);
    return true;
}

std::uint64_t D7XReportRateLimiter::Suppressed() const
{
    std::lock_guard lock(m_mutex);
    return m_suppressed;
}
