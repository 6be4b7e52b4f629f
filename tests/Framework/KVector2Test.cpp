/*
 * Checks that setLength rescales a vector in place and returns the requested length, and that a
 * default vector is the origin.
 */
#include "Framework/KVector2.h"

#include <gtest/gtest.h>

TEST(KVector2Test, SetLength)
{
    struct Case {
        KVector2 start;
        float length;
        float x, y;
    };
    // A negative length reverses the direction, so (3, 4) at -5 gives (-3, -4); a zero vector has
    // no direction and is laid along +x, so (0, 0) at 5 gives (5, 0).
    const Case cases[] = {
        {{3, 4}, 5, 3, 4},       {{3, 4}, 10, 6, 8},     {{3, 4}, -5, -3, -4},
        {{0, 0}, 5, 5, 0},       {{3, 4}, 0, 0, 0},      {{0, 0}, 0, 0, 0},
        {{0, -2}, 0.5f, 0, -0.5f}, {{-6, 8}, 1, -0.6f, 0.8f},
    };
    for (const Case& c : cases) {
        KVector2 v = c.start;
        EXPECT_EQ(v.setLength(c.length), c.length);
        EXPECT_FLOAT_EQ(v.x, c.x) << c.start.x << "," << c.start.y << " -> " << c.length;
        EXPECT_FLOAT_EQ(v.y, c.y) << c.start.x << "," << c.start.y << " -> " << c.length;
    }
}

TEST(KVector2Test, DefaultIsOrigin)
{
    KVector2 v;
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
}
