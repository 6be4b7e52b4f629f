/*
 * Checks keyboard, mouse and cursor input against a fake window system, so no real device is
 * needed. A test sets the fake's cursor position or held keys, polls an input function, and
 * compares either the answer or the cursor move the fake recorded. The input settings are changed
 * through free functions and outlive a test, so the fixture and some of the tests put them back.
 */
#include "Engine/Input/KInput.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/System/KLog.h"
#include "Engine/Window/KWindowD3D9.h"
#include "../Window/FakeWindowSystem.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(KInputKeys, VirtualKeysToEngineCodes)
{
    struct Case {
        int virtualKey;
        int code;
    };
    // Code 100 means no key of its own. The out-of-range values 300 and -1 get it, and so do the
    // side-neutral Shift and Control keys (0x10, 0x11), while their left and right forms have the
    // codes 5, 6, 8 and 9.
    const Case cases[] = {
        {0x25, 0}, {0x28, 2}, {0x27, 3}, {0x20, 4}, {0xA0, 5}, {0xA1, 6}, {0x0D, 7}, {0xA3, 8}, {0xA2, 9},
        {0x70, 10}, {0x7B, 21}, {0x08, 22}, {0x1B, 24}, {'A', 25}, {'Z', 50}, {'0', 51}, {'9', 60},
        {0x60, 61}, {0x6F, 75}, {0x0C, 76}, {0x12, 77}, {0x5C, 79}, {0x91, 81}, {186, 82}, {192, 88},
        {219, 89}, {222, 92}, {0x23, 93}, {0x2D, 96}, {0x2C, 97}, {0x21, 98}, {0x22, 99},
        {0x10, 100}, {0x11, 100}, {300, 100}, {-1, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyCodeOfVirtualKey(c.virtualKey), c.code) << c.virtualKey;
    EXPECT_EQ(virtualKeyOfKeyCode(100), -1);
    EXPECT_EQ(virtualKeyOfKeyCode(77), 0x12);
    // Every code 0 to 99 goes back to itself.
    for (int code = 0; code < 100; ++code)
        EXPECT_EQ(keyCodeOfVirtualKey(virtualKeyOfKeyCode(code)), code) << code;
}

class InputTest : public ::testing::Test {
protected:
    // Desktop and window have the same size, so game units and window pixels agree until a test
    // sets a view transform. The press latch is cleared because a set latch is enough to make the
    // button read as down.
    void SetUp() override
    {
        logReset();
        system.desktop = {1024, 768, 60, 32};
        window = std::make_unique<KWindowD3D9>(&system);
        window->setWindowedSize(1024, 768);
        ASSERT_TRUE(window->createGameWindow(1024, 768, 32, true, "Game"));
        setLeftPressLatch(false);
    }

    void TearDown() override
    {
        setMouseEnabled(true);
        setCursorSpeed(1.0f);
    }

    // Declared before the window, which is given a pointer to it, so that the window is destroyed
    // first.
    FakeWindowSystem system;
    std::unique_ptr<KWindowD3D9> window;
};

TEST_F(InputTest, InitialState)
{
    int x, y;
    getKeyboardPointer(x, y);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 500);
    EXPECT_TRUE(isMouseEnabled());
    EXPECT_FLOAT_EQ(getCursorSpeed(), 1.0f);
    const ImageBuffer* cursor = getEmulatedCursorImage();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->width, 16);
    EXPECT_EQ(cursor->height, 23);
    EXPECT_TRUE(cursor->hasAlpha);
}

TEST_F(InputTest, ScaledPointer)
{
    EXPECT_FALSE(setViewTransform(0, 0, 1.0f, 1.0f));
    EXPECT_TRUE(setViewTransform(0, 0, 2.0f, 2.0f));
    system.cursorX = 100;
    system.cursorY = 50;
    EXPECT_EQ(getMouseX(), 200);
    EXPECT_EQ(getMouseY(), 100);
    // Half a pixel is added before scaling: (100 + 0.5) * 2 = 201, where getMouseX gives 100 * 2 =
    // 200.
    EXPECT_EQ(getPointerX(), 201); // the half-pixel bias of event positions
    EXPECT_EQ(getPointerY(), 101);
    setViewTransform(240, 0, 0.5f, 0.5f);
    system.cursorX = 250;
    // The offset comes off before the scale: (250 - 240) * 0.5 = 5. Setting the position runs
    // backwards: 5 / 0.5 + 240 = 250 and 10 / 0.5 = 20.
    EXPECT_EQ(getMouseX(), 5);
    setCursorPosition(5, 10);
    EXPECT_EQ(system.warps.back(), std::make_pair(250, 20));
}

TEST_F(InputTest, KeyboardPointerMovesAndStopsAtTheEdge)
{
    setMouseEnabled(false);
    setCursorSpeed(4.0f);
    system.keysDown = {0x27};
    // A poll is also a step: with the key held, one getMouseX call moves the pointer by the cursor
    // speed, 500 to 504 to 508.
    EXPECT_EQ(getMouseX(), 504);
    EXPECT_EQ(getMouseX(), 508);
    for (int i = 0; i < 200; ++i)
        getMouseX();
    // The pointer stops 10 pixels short of the edge; 200 unchecked steps of 4 would have reached
    // 1308.
    EXPECT_EQ(getMouseX(), 1024 - 10);
    system.keysDown = {0x25};
    for (int i = 0; i < 400; ++i)
        getMouseX();
    EXPECT_EQ(getMouseX(), 10);
    system.keysDown = {0x28};
    EXPECT_EQ(getMouseY(), 504);
    // getMouseY also puts the system cursor on the keyboard pointer.
    EXPECT_EQ(system.warps.back(), std::make_pair(10, 504));
}

TEST_F(InputTest, SlowKeyboardSpeedTruncatesToNoMovement)
{
    setMouseEnabled(false);
    setCursorSpeed(0.5f);
    system.keysDown = {0x27};
    // 500.5 is cut to 500 and the fraction is not carried over, or the second poll would give 501.
    EXPECT_EQ(getMouseX(), 500);
    EXPECT_EQ(getMouseX(), 500);
}

TEST_F(InputTest, KeyboardPointerIsReportedInGameUnits)
{
    // A stretched window: two window pixels per game pixel.
    setViewTransform(100, 0, 0.5f, 0.5f);
    setMouseEnabled(false);
    system.keysDown = {};
    EXPECT_EQ(getMouseX(), 500);
    EXPECT_EQ(getMouseY(), 500);
    // The keyboard pointer gets no half-pixel bias, unlike the mouse position in ScaledPointer.
    EXPECT_EQ(getPointerX(), 500);
    // The system cursor goes to the matching window pixel.
    EXPECT_EQ(system.warps.back(), std::make_pair(1100, 1000));
}

TEST_F(InputTest, ButtonState)
{
    EXPECT_FALSE(isMouseButtonDown());
    system.keysDown = {kVkLButton};
    EXPECT_TRUE(isMouseButtonDown());
    // With swapped buttons the right key is the main button, so the held left key no longer
    // counts.
    system.swapped = true;
    EXPECT_FALSE(isMouseButtonDown());
    system.keysDown = {kVkRButton};
    EXPECT_TRUE(isMouseButtonDown());
    system.swapped = false;
    system.keysDown = {};
    // A click between two polls stays seen until the latch is cleared.
    setLeftPressLatch(true);
    EXPECT_TRUE(isMouseButtonDown());
    setLeftPressLatch(false);
    EXPECT_FALSE(isMouseButtonDown());
    // Without a mouse, Return is the button.
    setMouseEnabled(false);
    system.keysDown = {0x0D};
    EXPECT_TRUE(isMouseButtonDown());
    // Touch emulation: the stored button.
    setMouseEnabled(true);
    system.keysDown = {};
    setInputTouchEmulation(true);
    setTouchButtonDown(true);
    EXPECT_TRUE(isMouseButtonDown());
    setTouchButtonDown(false);
    EXPECT_FALSE(isMouseButtonDown());
    // TearDown does not undo touch emulation, so it is switched off here.
    setInputTouchEmulation(false);
}

TEST_F(InputTest, SystemCursorVisibility)
{
    hideSystemCursor();
    EXPECT_TRUE(isSystemCursorHidden());
    EXPECT_EQ(system.cursorShown, 0);
    showSystemCursor();
    EXPECT_FALSE(isSystemCursorHidden());
    EXPECT_EQ(system.cursorShown, 1);
}

TEST_F(InputTest, EmulatedCursorIsDrawnAtThePointer)
{
    system.cursorX = 10;
    system.cursorY = 10;
    window->setDrawEmulatedCursor(true);
    window->flipBackBuffer(false);
    ASSERT_EQ(system.lastFrame.size(), 1024u * 768u);
    // The arrow's white inside, one pixel in from its tip at (9, 9).
    EXPECT_EQ(system.lastFrame[11 * 1024 + 10] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(system.lastFrame[100 * 1024 + 100] & 0xFFFFFF, 0u);
}

TEST_F(InputTest, WheelIsTakenOnce)
{
    setWheelValue(240);
    EXPECT_EQ(takeWheelValue(), 240);
    EXPECT_EQ(takeWheelValue(), 0);
}

} // namespace
