/*
 * Feeds window messages to KWindowD3D9 and compares the event records that its callback receives.
 * EventTest queues messages in the fake window system, lets processEvents or a flip work through
 * them, and copies each record into a list; seen and types reduce that list to what a test
 * compares. The first half covers mouse, keys, focus, power and closing, then the wait for the
 * focus inside flipBackBuffer. The touch tests follow, where a mouse click becomes a touch and its
 * mouse release is held back until a later flip or press.
 */
#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Engine/Window/KWindowD3D9.h"
#include "FakeWindowSystem.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// What a test compares of a record.
struct Seen {
    int type, button, x, y;
    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print the records in readable form; gtest finds it because it shares
// the namespace of Seen.
std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{" << s.type << " b" << s.button << " " << s.x << "," << s.y << "}";
}

class EventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        // The touch state and the press latches are reached through free functions and outlive a
        // window, so a test would otherwise start with what the previous one left.
        resetTouchEmulationState();
        setLeftPressLatch(false);
        setRightPressLatch(false);
        system.cursorX = 100;
        system.cursorY = 50;
    }

    void create(bool windowed)
    {
        window = std::make_unique<KWindowD3D9>(&system);
        window->setFrameClock([this] { return clock; }, [this](int ms) { clock += ms; });
        window->setWindowedSize(1024, 768);
        // The desktop is made as large as the game before creation. Fullscreen then maps one pixel
        // to one unit, and the points in the records equal those in the messages.
        system.desktop = {1024, 768, 60, 32};
        ASSERT_TRUE(window->createGameWindow(1024, 768, 32, windowed, "Game"));
        window->setEventCallback([this](KWindowEvent* e) {
            records.push_back(*e);
            return accept;
        });
        records.clear();
    }

    std::vector<Seen> seen() const
    {
        std::vector<Seen> out;
        // Touches and double taps carry their position in touchX and touchY, other records in x
        // and y, so Seen takes whichever pair applies.
        for (const KWindowEvent& e : records)
            out.push_back({e.type, e.button, e.type == K_EVENT_TOUCH || e.type == K_EVENT_DOUBLETAP ? e.touchX : e.x,
                           e.type == K_EVENT_TOUCH || e.type == K_EVENT_DOUBLETAP ? e.touchY : e.y});
        return out;
    }

    std::vector<int> types() const
    {
        std::vector<int> out;
        for (const KWindowEvent& e : records)
            out.push_back(e.type == K_EVENT_TOUCH ? 1000 + e.touchPhase : e.type);
        return out;
    }

    void pump(std::initializer_list<WindowMessage> messages)
    {
        for (const WindowMessage& m : messages)
            system.messages.push_back(m);
        window->processEvents();
    }

    FakeWindowSystem system;
    std::unique_ptr<KWindowD3D9> window;
    std::vector<KWindowEvent> records;
    bool accept = true;
    int clock = 5000;
};

const int32_t kAt = packPoint(100, 50);

TEST_F(EventTest, MessageSequencesBecomeRecords)
{
    create(true);
    struct Case {
        const char* name;
        std::vector<WindowMessage> messages;
        std::vector<int> types;
    };
    // A double-click message stands for the second press, so it yields 3 and then 8. Character
    // 0xE9 gives both 5 and 50, but 0x263A, which does not fit in a byte, only 50. Alt
    // combinations and virtual key 0x79 give nothing. The cases share one window, and the close
    // case comes last because the quit it requests stays set.
    const Case cases[] = {
        {"click", {{kWmLButtonDown, 0, kAt}, {kWmLButtonUp, 0, kAt}}, {3, 2}},
        {"double click",
         {{kWmLButtonDown, 0, kAt}, {kWmLButtonUp, 0, kAt}, {kWmLButtonDblClk, 0, kAt}, {kWmLButtonUp, 0, kAt}},
         {3, 2, 3, 8, 2}},
        {"right and middle", {{kWmRButtonDown, 0, kAt}, {kWmMButtonUp, 0, kAt}}, {3, 2}},
        {"move", {{kWmMouseMove, 0, kAt}}, {1}},
        {"latin character", {{kWmChar, 0xE9, 1}}, {5, 50}},
        {"wide character", {{kWmChar, 0x263A, 1}}, {50}},
        {"keys", {{kWmKeyDown, 'A', 0x1E << 16}, {kWmKeyUp, 'A', 0}}, {6, 7}},
        {"accelerators", {{kWmSysKeyDown, 0x0D, 1 << 29}, {kWmSysKeyUp, 0x0D, 1 << 29}, {kWmKeyDown, 0x79, 0}}, {}},
        {"wheel", {{kWmMouseWheel, 0xFF88u << 16, kAt}}, {11}},
        {"context menu", {{kWmContextMenu, 0, 0}}, {12}},
        {"windowed focus", {{kWmActivate, 1, 0}, {kWmSetFocus, 0, 0}, {kWmActivate, 0, 0}, {kWmKillFocus, 0, 0}}, {13, 14}},
        {"power", {{kWmPowerBroadcast, kPbtApmSuspend, 0}, {kWmPowerBroadcast, kPbtApmResumeAutomatic, 0},
                   {kWmPowerBroadcast, kPbtApmQuerySuspend, 0}}, {16, 17}},
        {"menu character", {{kWmMenuChar, 'x', 0}}, {}},
        {"close", {{kWmClose, 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        records.clear();
        for (const WindowMessage& m : c.messages)
            system.messages.push_back(m);
        window->processEvents();
        EXPECT_EQ(types(), c.types) << c.name;
    }
    EXPECT_TRUE(window->isQuitRequested());
    EXPECT_TRUE(system.quit);
}

TEST_F(EventTest, RecordFields)
{
    create(true);
    pump({{kWmLButtonDblClk, 0, kAt}});
    ASSERT_EQ(seen(), (std::vector<Seen>{{3, 1, 100, 50}, {8, 1, 100, 50}}));
    EXPECT_EQ(records[1].message, static_cast<int32_t>(kWmLButtonDblClk));
    EXPECT_EQ(records[1].keyCode, 100);
    EXPECT_EQ(records[1].lParam, kAt);

    records.clear();
    pump({{kWmChar, 0xE9, 7}});
    ASSERT_EQ(records.size(), 2u);
    // The narrow character record carries only the character and leaves position, message and
    // lParam at zero; the second record keeps lParam.
    EXPECT_EQ(records[0].type, K_EVENT_CHAR);
    EXPECT_EQ(records[0].character, 0xE9);
    EXPECT_EQ(records[0].x, 0);
    EXPECT_EQ(records[0].message, 0);
    EXPECT_EQ(records[0].lParam, 0);
    EXPECT_EQ(records[1].charCode, 0xE9);
    EXPECT_EQ(records[1].lParam, 7);

    records.clear();
    pump({{kWmKeyDown, 'A', 0x1E << 16}, {kWmKeyUp, 0x12, 0}, {kWmKeyUp, 0x200, 0}});
    ASSERT_EQ(records.size(), 3u);
    // Key codes come from a mapping: 'A' becomes 25 and 0x12 becomes 77. A value that is not
    // mapped, such as 0x200, gives 100, the same number the mouse record above holds. On a press,
    // character holds the scan code from bits 16 to 23 of lParam; on a release it holds the
    // virtual key.
    EXPECT_EQ(records[0].keyCode, 25);
    EXPECT_EQ(records[0].virtualKey, 'A');
    EXPECT_EQ(records[0].character, 0x1E);
    EXPECT_EQ(records[1].keyCode, 77);
    EXPECT_EQ(records[1].character, 0x12);
    EXPECT_EQ(records[2].keyCode, 100);

    records.clear();
    // The double click above has already set the left latch, so it is cleared to make the check
    // below mean something.
    setLeftPressLatch(false);
    pump({{kWmMouseWheel, 0xFF88u << 16, kAt}, {kWmLButtonDown, 0, kAt}, {kWmRButtonDown, 0, kAt}});
    // The wheel delta is the signed high word: 0xFF88 is 65416, and 65416 - 65536 = -120.
    EXPECT_EQ(records[0].wheelDelta, -120);
    EXPECT_EQ(takeWheelValue(), -120);
    EXPECT_TRUE(getLeftPressLatch());
    EXPECT_TRUE(getRightPressLatch());
    EXPECT_EQ(records[2].button, 2);
}

// A click shorter than a frame is over before the next poll: only the latch
// tells the game about it. The second click of a double click comes as a
// double-click message instead of a press and must latch as well.
TEST_F(EventTest, EveryPressOfADoubleClickLatches)
{
    create(true);
    struct Case {
        const char* name;
        uint32_t down, doubleDown, up;
        bool (*latched)();
    };
    const Case cases[] = {
        {"left", kWmLButtonDown, kWmLButtonDblClk, kWmLButtonUp, getLeftPressLatch},
        {"right", kWmRButtonDown, kWmRButtonDblClk, kWmRButtonUp, getRightPressLatch},
    };
    for (const Case& c : cases) {
        setLeftPressLatch(false);
        setRightPressLatch(false);
        pump({{c.down, 0, kAt}, {c.up, 0, kAt}});
        EXPECT_TRUE(c.latched()) << c.name << ": the first click";
        // The game's tick consumed the first click.
        setLeftPressLatch(false);
        setRightPressLatch(false);
        pump({{c.doubleDown, 0, kAt}, {c.up, 0, kAt}});
        EXPECT_TRUE(c.latched()) << c.name << ": the second click";
    }
}

TEST_F(EventTest, FullscreenActivationAndPrintScreen)
{
    create(false);
    pump({{kWmActivate, 2, 0}, {kWmSetFocus, 0, 0}, {kWmActivate, 0, 0}, {kWmKillFocus, 0, 0}});
    EXPECT_EQ(types(), (std::vector<int>{13, 14}));
    records.clear();
    // 0x2C is the Print Screen key, for which Windows sends a release. In fullscreen it also puts
    // one picture on the clipboard, next to the usual key record.
    pump({{kWmKeyUp, 0x2C, 0}});
    EXPECT_EQ(types(), (std::vector<int>{7}));
    EXPECT_EQ(system.clipboardImages, 1);
    pump({{kWmPowerBroadcast, kPbtApmSuspend, 0}});
    EXPECT_TRUE(system.minimized);
}

TEST_F(EventTest, PrintScreenInAWindowOnlyDeliversTheKey)
{
    create(true);
    pump({{kWmKeyUp, 0x2C, 0}});
    EXPECT_EQ(types(), (std::vector<int>{7}));
    EXPECT_EQ(system.clipboardImages, 0);
}

TEST_F(EventTest, FilterSuppressesRecordsButNotClosing)
{
    create(true);
    // A filter that returns false stops a message from becoming a record, but the close still sets
    // the quit request, so a game cannot block closing this way.
    window->setMessageFilter([](void*, uint32_t, uint32_t, int32_t) { return false; });
    pump({{kWmLButtonDown, 0, kAt}, {kWmClose, 0, 0}});
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(window->isQuitRequested());
}

TEST_F(EventTest, FrameCursorFollowsThePointer)
{
    create(true);
    hideSystemCursor();
    // Over the window frame the system cursor is shown and the emulated one hidden; the next move
    // inside the window swaps them back.
    pump({{kWmNcMouseMove, 0, 0}});
    EXPECT_EQ(system.cursorShown, 1);
    EXPECT_FALSE(window->isEmulatedCursorVisible());
    pump({{kWmMouseMove, 0, kAt}});
    EXPECT_EQ(system.cursorShown, 0);
    EXPECT_TRUE(window->isEmulatedCursorVisible());
    showSystemCursor();
}

TEST_F(EventTest, FocusWaitSendsDeactivationUntilTheFocusReturns)
{
    create(true);
    system.focus = false;
    int waits = 0;
    // The first wait posts a move without giving the focus back, so the flip delivers the move,
    // sends a second deactivation and waits again. The second wait restores the focus, and its
    // message gives the activation: 14, 1, 14, 13.
    system.onWait = [&] {
        if (++waits == 2) {
            system.focus = true;
            system.post(kWmSetFocus);
        } else {
            system.post(kWmMouseMove, 0, kAt);
        }
    };
    window->flipBackBuffer(true);
    EXPECT_EQ(types(), (std::vector<int>{14, 1, 14, 13}));
    EXPECT_TRUE(window->isSceneBegun());
    // The frame clock restarted: one frame of 0 ms counts as none.
    EXPECT_DOUBLE_EQ(window->getFrameTime(), 16.666666666666668);
}

TEST_F(EventTest, FocusLossSkipsOneWait)
{
    create(true);
    pump({{kWmKillFocus, 0, 0}});
    system.focus = false;
    records.clear();
    window->flipBackBuffer(true); // no wait this time
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(window->isSceneBegun());
}

TEST_F(EventTest, AWindowWithoutFocusWaitsFlipsWithoutTheFocus)
{
    // A run with a frame limit turns the focus waits off: the flip asked to
    // wait goes on at once, as one not asked to.
    create(true);
    window->setFocusWaits(false);
    system.focus = false;
    int waits = 0;
    // Should a wait happen after all, it hands the focus back, so the failure shows as a count
    // instead of a flip that does not return.
    system.onWait = [&] {
        ++waits;
        system.focus = true;
    };
    const int frames = system.frames;
    window->flipBackBuffer(true);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(system.frames, frames + 1);
    EXPECT_TRUE(window->isSceneBegun());
}

TEST_F(EventTest, QuitDuringTheFocusWaitEndsTheFlip)
{
    create(true);
    system.focus = false;
    // Replaces the callback set by create. Quit is requested from within the first deactivation
    // record, so the flip has to notice it and return without opening a new scene.
    window->setEventCallback([this](KWindowEvent* e) {
        records.push_back(*e);
        window->setQuitRequested(true);
        return true;
    });
    window->flipBackBuffer(true);
    EXPECT_EQ(types(), (std::vector<int>{14}));
    EXPECT_FALSE(window->isSceneBegun());
}

// ---- touch emulation ----------------------------------------------------------

TEST_F(EventTest, TouchPressMoveRelease)
{
    create(true);
    window->setTouchEmulation(true);
    window->flipBackBuffer(false);
    pump({{kWmLButtonDown, 0, kAt}, {kWmMouseMove, 0, kAt}, {kWmLButtonUp, 0, kAt}});
    // The press gives a touch, a mouse press and a move; the move gives a touch move and a mouse
    // move; the release gives only the end of the touch. The mouse release is still pending.
    EXPECT_EQ(types(), (std::vector<int>{1000, 3, 1, 1001, 1, 1002}));
    EXPECT_EQ(records[0].previousTouchX, -1);
    EXPECT_EQ(records[0].x, 0);
    EXPECT_EQ(records[0].message, static_cast<int32_t>(kWmLButtonDown));
    EXPECT_EQ(records[1].keyCode, 0);
    EXPECT_EQ(records[1].message, 0);
    EXPECT_EQ(records[3].previousTouchX, 100);
    records.clear();
    clock += 10;
    window->flipBackBuffer(false);
    EXPECT_TRUE(records.empty());
    clock += 10;
    window->flipBackBuffer(false);
    // The release is not sent 10 ms after the first flip but at 20 ms. The move to -1000, -1000
    // then takes the pointer away from everything, as a lifted finger leaves no pointer behind.
    EXPECT_EQ(seen(), (std::vector<Seen>{{2, 1, 100, 50}, {1, 1, -1000, -1000}}));

    // A flip right after the frame clock was reset (the focus wait, a mode
    // switch) counts the clock's whole reading: the release comes at once.
    pump({{kWmLButtonDown, 0, kAt}, {kWmLButtonUp, 0, kAt}});
    records.clear();
    window->resetFrameTime();
    // Only 1 ms has passed, but the reset clock makes the flip count its full reading of 5021 ms.
    clock += 1;
    window->flipBackBuffer(false);
    EXPECT_EQ(seen(), (std::vector<Seen>{{2, 1, 100, 50}, {1, 1, -1000, -1000}}));
    window->setTouchEmulation(false);
}

TEST_F(EventTest, TouchDoubleTapAndPendingRelease)
{
    create(true);
    window->setTouchEmulation(true);
    pump({{kWmLButtonDown, 0, kAt}, {kWmLButtonUp, 0, kAt}});
    records.clear();
    clock += 300;
    pump({{kWmLButtonDown, 0, kAt}});
    // The pending release first, then the tap, the touch, the replay and the double click.
    EXPECT_EQ(types(), (std::vector<int>{2, 1, 106, 1000, 3, 1, 8}));
    EXPECT_EQ(records[1].x, -1000);
    EXPECT_EQ(records[2].touchX, 100);
    records.clear();
    pump({{kWmRButtonDown, 0, kAt}, {kWmRButtonUp, 0, kAt}});
    EXPECT_TRUE(records.empty());
    // Losing the focus ends the touch instead of deactivating.
    pump({{kWmKillFocus, 0, 0}});
    EXPECT_EQ(types(), (std::vector<int>{1002}));
    // The touch has ended, but no mouse release record was sent, so the button must still be
    // reported as down or latched.
    EXPECT_TRUE(isMouseButtonDown() || getLeftPressLatch());
    window->setTouchEmulation(false);
}

} // namespace
