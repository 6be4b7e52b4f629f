#include "Platform/System/PlatformStack.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Goes down `levels` more levels, each with a frame of 4 KB it writes to,
// moving to a fresh 1 MB segment whenever less than 64 KB are left. Counts
// the levels reached and the segments refused.
struct Descent {
    int levels = 0;
    int reached = 0;
    int refused = 0;
    size_t deepestInUse = 0;
};

void descend(void* data);

void step(Descent* descent)
{
    volatile char frame[4096];
    std::memset(const_cast<char*>(frame), descent->reached & 0xff, sizeof(frame));
    if (descent->reached >= descent->levels)
        return;
    ++descent->reached;
    if (platform::stackSegmentsInUse() > descent->deepestInUse)
        descent->deepestInUse = platform::stackSegmentsInUse();
    if (platform::stackRoom() < 64 * 1024) {
        if (!platform::runOnFreshStack(1 << 20, &descend, descent))
            ++descent->refused;
        return;
    }
    step(descent);
    EXPECT_EQ(frame[0], static_cast<char>(frame[4095])) << "a frame survives the levels below it";
}

void descend(void* data)
{
    step(static_cast<Descent*>(data));
}

TEST(PlatformStackTest, RecursionContinuesOnFreshSegmentsUntilTheLimit)
{
    // 40 MB of frames: far more than a thread's own stack holds.
    Descent deep;
    deep.levels = 10000;
    platform::runOnFreshStack(1 << 20, &descend, &deep);
    EXPECT_EQ(deep.reached, deep.levels);
    EXPECT_EQ(deep.refused, 0);
    EXPECT_GT(deep.deepestInUse, size_t(40) << 20);
    EXPECT_EQ(platform::stackSegmentsInUse(), 0u) << "every segment is given back";

    size_t previous = platform::setStackSegmentsLimit(size_t(8) << 20);
    Descent runaway;
    runaway.levels = 1 << 30;
    descend(&runaway);
    platform::setStackSegmentsLimit(previous);
    EXPECT_EQ(runaway.refused, 1);
    EXPECT_LE(runaway.deepestInUse, size_t(8) << 20);
    EXPECT_EQ(platform::stackSegmentsInUse(), 0u);
}

} // namespace
