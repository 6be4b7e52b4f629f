/*
 * Checks the millisecond clock, first against a real sleep and then with a scripted function
 * installed in its place.
 */
#include "Platform/System/PlatformClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

int64_t scriptedNow = 0;
int64_t scriptedClock()
{
    return scriptedNow;
}

TEST(PlatformClockTest, TheRealClockMovesForward)
{
    EXPECT_TRUE(platform::hasHighResolutionClock());
    int64_t before = platform::monotonicMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int64_t after = platform::monotonicMilliseconds();
    // Only the lower bound is checked, because a sleep may last longer than asked.
    EXPECT_GE(after - before, 20);
}

TEST(PlatformClockTest, AnInjectedClockReplacesItUntilRemoved)
{
    scriptedNow = 42;
    platform::setClockSource(scriptedClock);
    EXPECT_EQ(platform::monotonicMilliseconds(), 42);
    scriptedNow = 1042;
    EXPECT_EQ(platform::monotonicMilliseconds(), 1042);
    // The source outlives the test, so null puts the real clock back.
    platform::setClockSource(nullptr);
    EXPECT_NE(platform::monotonicMilliseconds(), 1042);
}

} // namespace
