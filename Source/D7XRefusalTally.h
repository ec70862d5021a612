#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Tells the event log about refusals of what others send without letting them
// fill it: another local user can open thousands of connections a second, and
// a line for each would push the player's own history out of the log. The
// first refusal of a kind is told as it happens; the ones that follow are
// counted, and told as one line at most once an interval.
//
// A kind names the refused party or reason as this program sees it (another
// user's uid, a foreign origin), never text the sender chose freely, so the
// kinds stay as few as the parties.
class D7XRefusalTally
{
public:
    static constexpr std::int64_t kDefaultIntervalMs = 60 * 1000;

    explicit D7XRefusalTally(std::int64_t intervalMs = kDefaultIntervalMs);

    // For tests that would otherwise wait out a minute.
    void SetIntervalMs(std::int64_t intervalMs) { m_intervalMs = intervalMs; }

    // A refusal of `kind` at `nowMs` (a monotonic clock), described by `line`.
    // The line to write now, if any: `line` itself for the first refusal of a
    // quiet kind, a count of the refusals not yet told once the kind's last
    // line is an interval old, and nothing otherwise.
    std::optional<QString> Refused(const QString& kind, const QString& line, std::int64_t nowMs);

    // The counts that have waited an interval since their kind's last line;
    // they are told by this call. A flood that stops is still told this way.
    QStringList Due(std::int64_t nowMs);

    // When the next count falls due; nothing when no refusal waits untold.
    std::optional<std::int64_t> NextDueMs() const;

private:
    struct Kind
    {
        std::int64_t lastToldMs = 0;
        std::uint64_t untold = 0;
        QString line; // the latest refusal's description
    };

    QString CountLine(Kind& kind, std::int64_t nowMs);

    std::int64_t m_intervalMs;
    QHash<QString, Kind> m_kinds;
};
