#pragma once

#include <QObject>

#include <functional>

class QTimer;

// Repeats an attempt that keeps failing, each time a little later than the
// last: the first wait, then twice as long, up to a ceiling, so a long outage
// costs one try per ceiling and never a busy loop. The owner says when an
// attempt failed (Schedule) and when it finally worked (Reset).
class D7XRetryBackoff : public QObject
{
    Q_OBJECT

public:
    D7XRetryBackoff(int firstDelayMs, int maxDelayMs, std::function<void()> attempt, QObject* parent = nullptr);

    // Arms the next attempt after the current wait and lengthens the wait
    // after it. An attempt already armed stays as it is: failures reported
    // twice for one attempt do not bring the next one closer.
    void Schedule();
    // Stops any armed attempt; the next Schedule waits the first delay again.
    void Reset();

    bool IsScheduled() const;
    // The wait the next Schedule arms.
    int NextDelayMs() const { return m_nextDelayMs; }

private:
    const int m_firstDelayMs;
    const int m_maxDelayMs;
    int m_nextDelayMs;
    std::function<void()> m_attempt;
    QTimer* m_timer = nullptr;
};
