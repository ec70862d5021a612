// The back-off of a retried attempt: each wait twice the last up to the
// ceiling, one armed attempt at a time, and back to the first wait once the
// attempt worked.
#include "Source/D7XRetryBackoff.h"

#include "tests/support/StandInGame.h"

#include <gtest/gtest.h>

namespace {

using D7XTest::WaitUntil;

TEST(RetryBackoff, WaitsGrowToTheCeilingAndStartOverAfterAReset)
{
    int attempts = 0;
    D7XRetryBackoff backoff(10, 50, [&] { ++attempts; });
    EXPECT_FALSE(backoff.IsScheduled());

    // Every failure arms the next attempt at the wait shown before it.
    const int expectedWaits[] = {10, 20, 40, 50, 50};
    for (const int wait : expectedWaits) {
        EXPECT_EQ(backoff.NextDelayMs(), wait);
        const int before = attempts;
        backoff.Schedule();
        EXPECT_TRUE(backoff.IsScheduled());
        ASSERT_TRUE(WaitUntil([&] { return attempts == before + 1; }, 5000));
        EXPECT_FALSE(backoff.IsScheduled());
    }

    backoff.Reset();
    EXPECT_EQ(backoff.NextDelayMs(), 10);
}

TEST(RetryBackoff, OneAttemptAtATimeAndNoneAfterAReset)
{
    int attempts = 0;
    D7XRetryBackoff backoff(30, 1000, [&] { ++attempts; });
    // Failures reported twice for one attempt neither add an attempt nor
    // bring it closer.
    backoff.Schedule();
    backoff.Schedule();
    EXPECT_EQ(backoff.NextDelayMs(), 60);
    ASSERT_TRUE(WaitUntil([&] { return attempts == 1; }, 5000));
    WaitUntil([] { return false; }, 150);
    EXPECT_EQ(attempts, 1);

    // Success in between: the armed attempt is dropped.
    backoff.Schedule();
    backoff.Reset();
    EXPECT_FALSE(backoff.IsScheduled());
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(attempts, 1);
}

} // namespace
