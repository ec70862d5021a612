/*
 * A single-shot timer runs the attempt; Schedule arms it with the stored wait and then doubles
 * that wait, and Reset stops it and restores the first delay.
 */
#include "Source/D7XRetryBackoff.h"

#include <QTimer>

#include <algorithm>

D7XRetryBackoff::D7XRetryBackoff(int firstDelayMs, int maxDelayMs, std::function<void()> attempt, QObject* parent)
    : QObject(parent)
    , m_firstDelayMs(std::max(1, firstDelayMs))
    , m_maxDelayMs(std::max(m_firstDelayMs, maxDelayMs))
    , m_nextDelayMs(m_firstDelayMs)
    , m_attempt(std::move(attempt))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_attempt)
            m_attempt();
    });
}

void D7XRetryBackoff::Schedule()
{
    if (m_timer->isActive())
        return;
    m_timer->start(m_nextDelayMs);
    // A first delay of 1000 with a ceiling of 5000 arms 1000, 2000, 4000, then 5000; testing
    // against half the ceiling keeps the doubling from overflowing int.
    m_nextDelayMs = m_nextDelayMs > m_maxDelayMs / 2 ? m_maxDelayMs : m_nextDelayMs * 2;
}

void D7XRetryBackoff::Reset()
{
    m_timer->stop();
    m_nextDelayMs = m_firstDelayMs;
}

bool D7XRetryBackoff::IsScheduled() const
{
    return m_timer->isActive();
}
