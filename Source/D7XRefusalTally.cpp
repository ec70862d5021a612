/*
 * Keeps one entry per refusal kind. Refused tells the first refusal of a quiet kind at once and
 * counts the rest. Due sweeps for counts that are an interval old and forgets quiet kinds.
 * NextDueMs gives the time the earliest waiting count falls due, so a caller can arm a timer that
 * calls Due.
 */
#include "Source/D7XRefusalTally.h"

#include <algorithm>

D7XRefusalTally::D7XRefusalTally(std::int64_t intervalMs) : m_intervalMs(intervalMs) {}

std::optional<QString> D7XRefusalTally::Refused(const QString& kind, const QString& line, std::int64_t nowMs)
{
    const auto found = m_kinds.find(kind);
    if (found == m_kinds.end()) {
        m_kinds.insert(kind, Kind{nowMs, 0, line});
        return line;
    }
    Kind& entry = *found;
    entry.line = line;
    // With a 60000 ms interval, a kind told at 0 and refused again at 10000 and 30000 returns
    // nothing both times and leaves untold at 2; a refusal at 70000 makes it 3 and returns the
    // count line.
    const bool intervalPassed = nowMs - entry.lastToldMs >= m_intervalMs;
    if (entry.untold == 0 && intervalPassed) {
        // Quiet for an interval: a new burst begins and is told like the first.
        entry.lastToldMs = nowMs;
        return line;
    }
    ++entry.untold;
    if (intervalPassed)
        return CountLine(entry, nowMs);
    return std::nullopt;
}

QStringList D7XRefusalTally::Due(std::int64_t nowMs)
{
    QStringList lines;
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        if (nowMs - it->lastToldMs < m_intervalMs) {
            ++it;
        } else if (it->untold > 0) {
            lines.append(CountLine(*it, nowMs));
            ++it;
        } else {
            // Quiet for an interval with nothing untold: forgotten, so the
            // table holds only the parties refused lately.
            it = m_kinds.erase(it);
        }
    }
    return lines;
}

std::optional<std::int64_t> D7XRefusalTally::NextDueMs() const
{
    std::optional<std::int64_t> next;
    for (const Kind& kind : m_kinds) {
        if (kind.untold == 0)
            continue;
        const std::int64_t due = kind.lastToldMs + m_intervalMs;
        next = next ? std::min(*next, due) : due;
    }
    return next;
}

QString D7XRefusalTally::CountLine(Kind& kind, std::int64_t nowMs)
{
    const QString line = QStringLiteral("%1 (%2 more since the last such line)").arg(kind.line).arg(kind.untold);
    kind.lastToldMs = nowMs;
    kind.untold = 0;
    return line;
}
