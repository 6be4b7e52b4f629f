/*
 * Drives the SDL window system without a display: events are injected, polled back as window
 * messages and compared with exact values. Each test gets its own 64 x 48 window with an emptied
 * message queue. The tests cover the window's life, when a frame may be skipped, how input is
 * encoded, and how pointer positions scale after a resize.
 */
#include "Platform/Window/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

using namespace platform;

namespace {

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before the system is created, since SDL picks its video driver when video
        // starts; the 1 overrides a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        system = createSdlWindowSystem();
        ASSERT_NE(system, nullptr);
        ASSERT_TRUE(system->createWindow("Test", 0, 0, 64, 48, false));
        system->showWindow();
        WindowMessage m;
        // Creating and showing the window may queue messages; they are dropped here so that a test
        // counts just its own.
        while (system->pollMessage(m)) {
        }
    }

    // Polls until nothing is left and keeps the order of arrival. Tests also call it for the
    // polling alone and ignore the result.
    std::vector<WindowMessage> drain()
    {
        std::vector<WindowMessage> out;
        WindowMessage m;
        while (system->pollMessage(m))
            out.push_back(m);
        return out;
    }

    std::unique_ptr<WindowSystem> system;
};

TEST_F(SdlWindowTest, HeadlessWindowPresentsAndHasFocus)
{
    EXPECT_TRUE(system->windowExists());
    EXPECT_TRUE(system->hasFocus());
    EXPECT_GT(system->desktopMode().width, 0);
    EXPECT_FALSE(system->displayModes().empty());
    std::vector<uint32_t> pixels(64 * 48, 0xFF336699u);
    // The last argument is the row length in pixels, 64, not the 256 bytes a row takes.
    EXPECT_TRUE(system->presentFrame(pixels.data(), 64, 48, 64));
    // A frame of another size is scaled into the window.
    std::vector<uint32_t> big(128 * 96, 0xFF000000u);
    EXPECT_TRUE(system->presentFrame(big.data(), 128, 96, 128));
    system->minimizeWindow();
    EXPECT_FALSE(system->hasFocus());
    system->restoreWindow();
    EXPECT_TRUE(system->hasFocus());
    system->postQuit();
    EXPECT_TRUE(system->quitPosted());
    system->destroyWindow();
    EXPECT_FALSE(system->windowExists());
    // The pixels are still valid, so the refusal comes from the destroyed window alone.
    EXPECT_FALSE(system->presentFrame(pixels.data(), 64, 48, 64));
}

TEST_F(SdlWindowTest, UnchangedFrameIsSkippedUntilTheWindowIsExposed)
{
    std::vector<uint32_t> pixels(64 * 48, 0xFF336699u);
    // Nothing shown yet: the frame must be drawn in full.
    EXPECT_FALSE(system->presentSameFrame());
    EXPECT_TRUE(system->presentFrame(pixels.data(), 64, 48, 64));
    EXPECT_TRUE(system->presentSameFrame());
    injectSdlExpose();
    drain();
    // After an expose the old picture no longer counts as shown, so a full presentFrame is needed
    // before skipping works again.
    EXPECT_FALSE(system->presentSameFrame());
    EXPECT_TRUE(system->presentFrame(pixels.data(), 64, 48, 64));
    EXPECT_TRUE(system->presentSameFrame());
    // A new window size has the same effect, here without any polling in between.
    system->placeWindow(false, 0, 0, 80, 60);
    EXPECT_FALSE(system->presentSameFrame());
}

TEST_F(SdlWindowTest, EventsBecomeWindowMessages)
{
    struct Expect {
        uint32_t message, wParam;
        int32_t lParam;
    };
    struct Case {
        const char* name;
        void (*inject)();
        std::vector<Expect> messages;
    };
    // Key messages carry the scancode from bit 16 up, with bit 29 added for Alt and bit 30 for a
    // repeat. F10 is a system key even without Alt, so its bit 29 stays clear. Text arrives as
    // UTF-8 and leaves as UTF-16 units: the four-byte character U+1F600 becomes the pair 0xD83D,
    // 0xDE00. A click count of 2 makes a double click, but 3 is a plain press again.
    const Case cases[] = {
        {"key a", [] { injectSdlKey(4, true, 0); injectSdlKey(4, false, 0); },
         {{kWmKeyDown, 'A', 4 << 16}, {kWmKeyUp, 'A', 4 << 16}}},
        {"return types a character", [] { injectSdlKey(40, true, 0); },
         {{kWmKeyDown, 0x0D, 40 << 16}, {kWmChar, 0x0D, 40 << 16}}},
        {"left shift is generic", [] { injectSdlKey(225, true, 1); }, {{kWmKeyDown, 0x10, 225 << 16}}},
        {"alt+enter is a system key", [] { injectSdlKey(40, true, 4); },
         {{kWmSysKeyDown, 0x0D, (40 << 16) | (1 << 29)}}},
        {"f10 is a system key", [] { injectSdlKey(67, true, 0); }, {{kWmSysKeyDown, 0x79, 67 << 16}}},
        {"repeat", [] { injectSdlKey(4, true, 0, true); }, {{kWmKeyDown, 'A', (4 << 16) | (1 << 30)}}},
        {"text", [] { injectSdlText("\xC3\xA9\xF0\x9F\x98\x80"); },
         {{kWmChar, 0xE9, 1}, {kWmChar, 0xD83D, 1}, {kWmChar, 0xDE00, 1}}},
        {"click", [] { injectSdlMouseButton(1, true, 1, 5, 6); injectSdlMouseButton(1, false, 1, 5, 6); },
         {{kWmLButtonDown, 0, packPoint(5, 6)}, {kWmLButtonUp, 0, packPoint(5, 6)}}},
        {"double click", [] { injectSdlMouseButton(3, true, 2, 1, 2); }, {{kWmRButtonDblClk, 0, packPoint(1, 2)}}},
        {"middle", [] { injectSdlMouseButton(2, true, 3, 1, 2); }, {{kWmMButtonDown, 0, packPoint(1, 2)}}},
        {"motion", [] { injectSdlMouseMotion(7, 8); }, {{kWmMouseMove, 0, packPoint(7, 8)}}},
        {"focus", [] { injectSdlFocus(false); injectSdlFocus(true); },
         {{kWmActivate, 0, 0}, {kWmKillFocus, 0, 0}, {kWmActivate, 1, 0}, {kWmSetFocus, 0, 0}}},
        {"close", [] { injectSdlClose(); }, {{kWmClose, 0, 0}}},
    };
    for (const Case& c : cases) {
        c.inject();
        const std::vector<WindowMessage> got = drain();
        // Stops on a wrong count, as the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.messages.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].message, c.messages[i].message) << c.name << " " << i;
            EXPECT_EQ(got[i].wParam, c.messages[i].wParam) << c.name << " " << i;
            EXPECT_EQ(got[i].lParam, c.messages[i].lParam) << c.name << " " << i;
        }
    }
    injectSdlWheel(-1);
    const std::vector<WindowMessage> wheel = drain();
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(wheel[0].message, kWmMouseWheel);
    // The step count sits signed in the upper half: -1 gives 0xFF88 there, which reads as 65416
    // without the cast and as -120 with it.
    EXPECT_EQ(static_cast<int16_t>(wheel[0].wParam >> 16), -120);
}

// A window made twice as large from outside shows the 64 x 48 picture
// scaled: the pointer's positions come in the drawing area's pixels, and a
// position put back goes out in the window's.
TEST_F(SdlWindowTest, PointerPositionsFollowAWindowResizedFromOutside)
{
    injectSdlOutsideResize(128, 96);
    drain();
    // Each pair holds the window position and the expected one. Halves round down: 127 * 64 / 128
    // is 63.5 and gives 63, the last column of the picture.
    const std::pair<int, int> points[][2] = {{{10, 20}, {5, 10}}, {{127, 95}, {63, 47}}, {{0, 0}, {0, 0}}};
    for (const auto& point : points) {
        injectSdlMouseMotion(point[0].first, point[0].second);
        injectSdlMouseButton(1, true, 1, point[0].first, point[0].second);
        const std::vector<WindowMessage> got = drain();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].lParam, packPoint(point[1].first, point[1].second)) << point[0].first;
        EXPECT_EQ(got[1].lParam, packPoint(point[1].first, point[1].second)) << point[0].first;
        // Releases the button so that the next round starts with it up; the message itself is not
        // checked.
        injectSdlMouseButton(1, false, 1, point[0].first, point[0].second);
        drain();
    }
    // Back at the drawing area's own size nothing is scaled.
    injectSdlOutsideResize(64, 48);
    drain();
    injectSdlMouseMotion(10, 20);
    const std::vector<WindowMessage> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, packPoint(10, 20));
}

} // namespace
