/*
 * Checks how an inventory scroll moves its position toward a target slot. While the scroll has a
 * speed of its own, that speed replaces the one passed to step(); it ends one step after arrival.
 */
#include "Content/HoInventoryScroll.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

TEST(HoInventoryScrollTest, ScrollsAcrossTheWholeSlotRangeWithoutOverflow)
{
    HoInventoryScroll scroll;
    scroll.scrollTo(std::numeric_limits<int32_t>::min());
    // The distance is 2147483647 - (-2147483648) = 4294967295, more than int32_t can hold; times
    // 0.025 it gives the expected speed.
    scroll.scrollTo(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(scroll.target(), std::numeric_limits<int32_t>::max());
    EXPECT_FLOAT_EQ(scroll.speed(), static_cast<float>(4294967295.0 * 0.025));
}

TEST(HoInventoryScrollTest, StepsTowardTheTargetAndComesToRest)
{
    HoInventoryScroll scroll;
    scroll.bringIntoView(2, false);
    EXPECT_EQ(scroll.speed(), 0.0f) << "no speed of its own: the bar's applies";
    scroll.step(0.5f);
    EXPECT_FLOAT_EQ(scroll.position(), 0.5f);
    EXPECT_TRUE(scroll.isMoving());

    scroll.bringIntoView(6, true);
    EXPECT_FLOAT_EQ(scroll.speed(), 0.1f);
    scroll.setTarget(-3);
    // The scroll's own speed of 0.1 wins over the 0.5 passed in: 0.5 - 0.1 = 0.4.
    scroll.step(0.5f);
    EXPECT_EQ(scroll.target(), 0) << "held at the first slot";
    EXPECT_FLOAT_EQ(scroll.position(), 0.4f);

    for (int i = 0; i < 10 && scroll.isMoving(); ++i)
        scroll.step(0.0f);
    EXPECT_EQ(scroll.position(), 0.0f);
    EXPECT_GT(scroll.speed(), 0.0f) << "arrived in this step";
    scroll.step(0.0f);
    EXPECT_EQ(scroll.speed(), 0.0f) << "at rest the scroll's speed ends";

    scroll.setTarget(3);
    scroll.step(0.0f);
    EXPECT_EQ(scroll.position(), 3.0f) << "no speed at all: the window jumps";
}
