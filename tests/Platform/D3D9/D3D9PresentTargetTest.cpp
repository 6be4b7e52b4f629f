/*
 * Presents a frame whose rows carry a padding word to the in-memory target and checks that the
 * stored copy holds the visible pixels without the padding.
 */
#include "Platform/D3D9/D3D9PresentTarget.h"

#include <gtest/gtest.h>

namespace {

TEST(D3D9PresentTargetTest, MemoryTargetKeepsPackedRows)
{
    platform::D3D9MemoryPresentTarget target;
    // Two rows of three pixels, four words apart.
    const uint32_t frame[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    EXPECT_TRUE(target.presentFrame(frame, 3, 2, 4));
    EXPECT_EQ(target.frameCount(), 1u);
    EXPECT_EQ(target.width(), 3u);
    EXPECT_EQ(target.height(), 2u);
    EXPECT_EQ(target.lastFrame(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

} // namespace
