#include "Source/D7XRefusalTally.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr std::int64_t kMinute = 60 * 1000;

std::string Told(const std::optional<QString>& line)
{
    return line ? line->toStdString() : std::string("(nothing)");
}

// A steady flood of one kind: its first refusal is told, then one count a
// minute, however many come in between.
TEST(D7XRefusalTally, AFloodIsToldOnceAndThenCountedOnceAMinute)
{
    D7XRefusalTally tally(kMinute);
    const QString line = QStringLiteral("refused: uid 1001");
    EXPECT_EQ(Told(tally.Refused("uid 1001", line, 0)), "refused: uid 1001");
    int toldInBetween = 0;
    for (std::int64_t at = 1; at < kMinute; at += 7)
        toldInBetween += tally.Refused("uid 1001", line, at) ? 1 : 0;
    EXPECT_EQ(toldInBetween, 0);
    EXPECT_EQ(tally.NextDueMs(), std::optional<std::int64_t>(kMinute));
    // The next refusal after a minute is told with every one not yet told.
    EXPECT_EQ(Told(tally.Refused("uid 1001", line, kMinute)),
              "refused: uid 1001 (8573 more since the last such line)");
    EXPECT_EQ(Told(tally.Refused("uid 1001", line, kMinute + 1)), "(nothing)");
}

// A flood that stops is still counted once its minute is up; a kind quiet for
// a minute is told afresh; kinds are counted apart.
TEST(D7XRefusalTally, CountsOfAStoppedFloodFallDueAndKindsAreApart)
{
    D7XRefusalTally tally(kMinute);
    EXPECT_TRUE(tally.Refused("uid 1001", "uid 1001", 0));
    EXPECT_TRUE(tally.Refused("owner unknown", "owner unknown", 10));
    EXPECT_FALSE(tally.Refused("uid 1001", "uid 1001", 20));
    EXPECT_FALSE(tally.Refused("uid 1001", "uid 1001", 30));
    EXPECT_EQ(tally.NextDueMs(), std::optional<std::int64_t>(kMinute));
    EXPECT_TRUE(tally.Due(kMinute - 1).isEmpty());
    EXPECT_EQ(tally.Due(kMinute), QStringList{"uid 1001 (2 more since the last such line)"});
    EXPECT_EQ(tally.NextDueMs(), std::nullopt) << "nothing waits untold";
    EXPECT_TRUE(tally.Due(10 * kMinute).isEmpty());
    // Quiet since: the next refusal is the first of a new burst.
    EXPECT_EQ(Told(tally.Refused("uid 1001", "uid 1001", 11 * kMinute)), "uid 1001");
    EXPECT_EQ(Told(tally.Refused("owner unknown", "owner unknown", 11 * kMinute)), "owner unknown");
}

} // namespace
