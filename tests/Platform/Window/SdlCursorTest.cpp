/*
 * Checks that setColorCursor returns false for unusable pictures, and for a valid one under SDL's
 * dummy driver.
 */
#include "Platform/Window/SdlCursor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Platform/Window/WindowSystem.h"

namespace {

const std::vector<uint32_t> kPixels = {0xFFFF0000u, 0x00000000u, 0x80000000u, 0xFF00FF00u, 0xFFFFFFFFu, 0u};

// Headless runs use SDL's dummy video driver, which has no cursors: every
// cursor is refused, and nothing breaks.
TEST(SdlCursorTest, WithoutADisplayCursorsAreRefusedAndNothingBreaks)
{
    // SDL reads this when its video part starts, so it is set before the window system is created.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::unique_ptr<platform::WindowSystem> system = platform::createSdlWindowSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->createWindow("Cursor", 0, 0, 32, 32, false));
    // Six pixels fill 3x2 and 2,1 is the last of them: the arguments are valid, so the driver is
    // the reason for the refusal.
    EXPECT_FALSE(platform::setColorCursor(kPixels.data(), 3, 2, 2, 1));
    platform::resetColorCursor();
    platform::resetColorCursor();
    system->destroyWindow();
}

TEST(SdlCursorTest, PicturesWithoutPixelsOrWithTheHotSpotOutsideAreRefused)
{
    struct Refused {
        const char* name;
        const uint32_t* pixels;
        int width, height, hotX, hotY;
    };
    // Hot spots count from 0: in a 2x3 picture, x = 2 and y = 3 are the first values outside.
    const Refused refused[] = {
        {"no pixels", nullptr, 2, 3, 0, 0},
        {"no width", kPixels.data(), 0, 3, 0, 0},
        {"no height", kPixels.data(), 2, 0, 0, 0},
        {"hot spot right of the picture", kPixels.data(), 2, 3, 2, 0},
        {"hot spot below the picture", kPixels.data(), 2, 3, 0, 3},
        {"hot spot above the picture", kPixels.data(), 2, 3, 0, -1},
    };
    for (const Refused& r : refused)
        EXPECT_FALSE(platform::setColorCursor(r.pixels, r.width, r.height, r.hotX, r.hotY)) << r.name;
}

} // namespace
