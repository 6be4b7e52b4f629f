/*
 * Checks how KWindowD3D9 places the game on the desktop and how it rebuilds its device when the
 * mode, the game size or the frame rate's sign changes, or when the device is lost. DisplayTest
 * creates a 1024x768 game on a fake window system and attaches RecordingGraphics, whose list of
 * calls shows the order in which device objects are released and made again. A test then toggles,
 * flips or breaks the device and reads the drawn rectangle, the view transform, the log and the
 * presented frames. Failed and interrupted resets are covered too, where the window has to stay in
 * its resetting state.
 */
#include "Engine/Input/KInput.h"
#include "Engine/System/KLog.h"
#include "Engine/Window/KWindowD3D9.h"
#include "FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace platform;

namespace {

// Records the order of the renderer's device-object calls.
class RecordingGraphics : public KWindowGraphics {
public:
    std::vector<std::string> calls;
    // A null device is recorded as a detach, so the exact lists compared below would also show a
    // device being taken away.
    void attachDevice(D3D9Device* device) override { calls.push_back(device ? "attach" : "detach"); }
    void releasePixelShaders() override { calls.push_back("release shaders"); }
    void releaseBatches() override { calls.push_back("release batches"); }
    void releaseSurfaces() override { calls.push_back("release surfaces"); }
    void recreateRenderTargets() override { calls.push_back("recreate targets"); }
    void recreateBatches() override { calls.push_back("recreate batches"); }
    void recreatePixelShaders() override { calls.push_back("recreate shaders"); }
    // This call and endFrame leave no entry, so the recorded lists hold device-object steps alone.
    void resetCachedState() override {}
    void endFrame() override {}
};

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { logReset(); }

    // An ASSERT in here ends only the helper, not the calling test. The graphics are attached and
    // the log emptied after creation, so both show only what happens from then on; tests that
    // expect no calls or an empty log depend on this order.
    void create(bool windowed, bool aspect = false)
    {
        window = std::make_unique<KWindowD3D9>(&system);
        window->setFrameClock([this] { return clock; }, [this](int ms) { clock += ms; });
        window->setAspectCorrection(aspect);
        window->setWindowedSize(1024, 768);
        ASSERT_TRUE(window->createGameWindow(1024, 768, 32, windowed, "Game"));
        window->setGraphics(&graphics);
        logReset();
    }

    bool logHas(const char* text) { return logEarlyBuffer().find(text) != std::string::npos; }

    FakeWindowSystem system;
    RecordingGraphics graphics;
    // Declared after system and graphics because it is given the addresses of both: members are
    // destroyed in reverse order, so the window goes first.
    std::unique_ptr<KWindowD3D9> window;
    int clock = 100;
};

TEST_F(DisplayTest, DrawnSizeForDesktops)
{
    struct Case {
        bool aspect;
        int desktopWidth, desktopHeight;
        int drawnWidth, drawnHeight, offsetX, offsetY;
        int backWidth, backHeight;
        bool pillarboxed;
        const char* logged;
    };
    // With aspect correction a 4:3 picture is fitted and centred. 1920x1080 gives a width of 1080
    // * 4 / 3 = 1440 and bars of (1920 - 1440) / 2 = 240; 1280x1024 gives a height of 1280 * 3 / 4
    // = 960 and an offset of (1024 - 960) / 2 = 32. The very wide 3440x1440 is not fitted and
    // keeps the game's 1024x768. The entry without correction must stay last, since the checks
    // after the loop read the state it leaves.
    const Case cases[] = {
        {true, 1920, 1080, 1440, 1080, 240, 0, 1920, 1080, true, "D3D9: desktop dimensions are 1920x1080: widescreen"},
        {true, 1280, 1024, 1280, 960, 0, 32, 1280, 1024, false, "D3D9: desktop dimensions are 1280x1024: narrow"},
        {true, 1024, 768, 1024, 768, 0, 0, 1024, 768, true, "D3D9: desktop dimensions are 1024x768: widescreen"},
        {true, 3440, 1440, 1024, 768, 0, 0, 1024, 768, false, "D3D9: desktop dimensions are 3440x1440: 4:3 screen"},
        {true, 768, 1024, 768, 576, 0, 224, 768, 1024, false, nullptr},
        {false, 1920, 1080, 1920, 1080, 0, 0, 1920, 1080, false, "D3D9: stretch game window: 1920 x 1080"},
    };
    create(false);
    for (const Case& c : cases) {
        logReset();
        window->setAspectCorrection(c.aspect);
        // These go in as the game's size and may come back as the desktop's, so they are set
        // afresh for each case.
        int bw = 1024, bh = 768;
        window->computeDrawnSize(c.desktopWidth, c.desktopHeight, bw, bh);
        const std::string name = std::to_string(c.desktopWidth) + "x" + std::to_string(c.desktopHeight);
        EXPECT_EQ(window->getActualWidth(), c.drawnWidth) << name;
        EXPECT_EQ(window->getActualHeight(), c.drawnHeight) << name;
        EXPECT_EQ(window->getDrawnOffsetX(), c.offsetX) << name;
        EXPECT_EQ(window->getDrawnOffsetY(), c.offsetY) << name;
        EXPECT_EQ(bw, c.backWidth) << name;
        EXPECT_EQ(bh, c.backHeight) << name;
        EXPECT_EQ(window->isPillarboxed(), c.pillarboxed) << name;
        if (c.logged) {
            EXPECT_TRUE(logHas(c.logged)) << name;
        }
    }
    // Without aspect correction the scale is game height / desktop height.
    EXPECT_FLOAT_EQ(window->getScale(), 768.0f / 1080.0f);
    EXPECT_TRUE(window->areBordersDrawn());
}

TEST_F(DisplayTest, DrawnSizeInAWindowIsTheGameSize)
{
    // Aspect correction is on, but a window is not fitted to the desktop: the 1920x1080 passed
    // below changes neither the drawn size nor the back buffer.
    create(true, true);
    int bw = 1024, bh = 768;
    window->computeDrawnSize(1920, 1080, bw, bh);
    EXPECT_EQ(window->getActualWidth(), 1024);
    EXPECT_EQ(window->getDrawnOffsetX(), 0);
    EXPECT_FALSE(window->areBordersDrawn());
    EXPECT_EQ(bw, 1024);
}

TEST_F(DisplayTest, ToggleToTheCurrentModeDoesNothing)
{
    create(false);
    EXPECT_TRUE(window->toggleFullScreen(true));
    EXPECT_EQ(logEarlyBuffer(), "");
    EXPECT_TRUE(graphics.calls.empty());
}

TEST_F(DisplayTest, ToggleBetweenModesRebuildsTheDevice)
{
    create(true);
    ASSERT_TRUE(window->toggleFullScreen(true));
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_TRUE(logHas("D3D9: toggling display mode to fullscreen, depth 32"));
    EXPECT_TRUE(logHas("D3D9: toggled to fullscreen mode, 1920x1080"));
    const D3D9PresentParameters& p = window->getPresentParameters();
    EXPECT_EQ(p.backBufferWidth, 1920u);
    EXPECT_FALSE(p.windowed);
    EXPECT_EQ(p.swapEffect, D3D9SwapEffect::Copy);
    EXPECT_EQ(p.presentationInterval, kD3D9PresentIntervalOne);
    EXPECT_TRUE(system.fullscreenStyle);
    EXPECT_EQ(window->getActualWidth(), 1920);
    EXPECT_TRUE(window->isSceneBegun());
    EXPECT_FALSE(window->isResetting());
    // Direct3D 9 refuses a reset while resources from its default pool are alive, so the releases
    // come before it and the recreations after. The device is attached last, when its objects
    // exist again.
    EXPECT_EQ(graphics.calls,
              (std::vector<std::string>{"release shaders", "release batches", "release surfaces", "recreate targets",
                                        "recreate batches", "recreate shaders", "attach"}));
    int ox, oy;
    float sx, sy;
    getViewTransform(ox, oy, sx, sy);
    // The view transform turns back buffer pixels into game units: the 1024 units of the game are
    // spread over 1920 pixels, so a pixel is worth 0.533 units.
    EXPECT_FLOAT_EQ(sx, 1024.0f / 1920.0f);

    ASSERT_TRUE(window->toggleFullScreen(false));
    // Returning to a window leaves the interval at Default, whereas the switch to fullscreen set
    // it to One.
    EXPECT_EQ(window->getPresentParameters().presentationInterval, kD3D9PresentIntervalDefault);
    EXPECT_EQ(window->getPresentParameters().backBufferWidth, 1024u);
    EXPECT_TRUE(window->getPresentParameters().windowed);
    EXPECT_FALSE(system.fullscreenStyle);
    EXPECT_EQ(window->getActualWidth(), 1024);
    EXPECT_TRUE(system.screenSaverAllowed);
}

// A portrait game keeps its shape in fullscreen: scaled by
// (desktop height - windowed height) / desktop height + 1 and drawn from the
// back buffer's top-left corner.
TEST_F(DisplayTest, PortraitGameGoesFullscreenFromTheTopLeftCorner)
{
    // Built by hand rather than with create, which is fixed to 1024x768. No graphics are attached,
    // so the switch also has to work without a renderer.
    window = std::make_unique<KWindowD3D9>(&system);
    window->setWindowedSize(600, 1000);
    ASSERT_TRUE(window->createGameWindow(600, 1000, 32, true, "Game"));
    ASSERT_TRUE(window->toggleFullScreen(true));
    EXPECT_EQ(window->getPresentParameters().backBufferWidth, 1920u);
    EXPECT_EQ(window->getPresentParameters().backBufferHeight, 1080u);
    // The scale is (1080 - 1000) / 1080 + 1 = 1.0741. It turns 600 into 644.4 and 1000 into
    // 1074.07, both cut to whole pixels, which is why the two view scales below differ slightly.
    EXPECT_EQ(window->getActualWidth(), 644);
    EXPECT_EQ(window->getActualHeight(), 1074);
    EXPECT_EQ(window->getDrawnOffsetX(), 0);
    EXPECT_EQ(window->getDrawnOffsetY(), 0);
    D3D9Viewport vp{};
    window->getDevice()->getViewport(vp);
    EXPECT_EQ(vp.x, 0u);
    EXPECT_EQ(vp.y, 0u);
    EXPECT_EQ(vp.width, 644u);
    EXPECT_EQ(vp.height, 1074u);
    int ox, oy;
    float sx, sy;
    getViewTransform(ox, oy, sx, sy);
    EXPECT_EQ(ox, 0);
    EXPECT_FLOAT_EQ(sx, 600.0f / 644.0f);
    EXPECT_FLOAT_EQ(sy, 1000.0f / 1074.0f);
}

TEST_F(DisplayTest, SuspendedFullscreenReturnsOnTheNextFlip)
{
    create(false);
    // Suspending leaves fullscreen only for the moment: the window remembers to go back, and the
    // next flip makes the switch.
    window->suspendFullScreen();
    EXPECT_FALSE(window->isFullscreen());
    window->flipBackBuffer(true);
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_TRUE(window->isSceneBegun());
}

TEST_F(DisplayTest, FrameRateSignChangeRebuildsTheDevice)
{
    create(true);
    // Recording has to start before the rates change, or the reset looked for below would not be
    // among the records.
    window->getDevice()->setRecording(true);
    window->setMaxFrameRate(60);
    // Going from 60 to 30 keeps the sign and so must not touch the device. Only the step to -1
    // changes the presentation interval, which takes a reset.
    window->setMaxFrameRate(30);
    EXPECT_TRUE(graphics.calls.empty());
    window->setMaxFrameRate(-1);
    EXPECT_EQ(window->getPresentParameters().presentationInterval, kD3D9PresentIntervalImmediate);
    bool reset = false;
    for (const auto& r : window->getDevice()->records())
        if (r.call == D3D9Call::Reset && r.args[5] == kD3D9PresentIntervalImmediate)
            reset = true;
    EXPECT_TRUE(reset);
    EXPECT_FALSE(graphics.calls.empty());
    EXPECT_TRUE(window->isSceneBegun());
    EXPECT_FALSE(window->isResetting());
}

TEST_F(DisplayTest, LostDeviceIsResetWhenItAllows)
{
    create(true);
    D3D9Device* device = window->getDevice();
    window->flipBackBuffer(false);
    const int framesBefore = system.frames;
    device->loseDevice();
    // While the device is lost a flip presents nothing and returns, leaving the window resetting
    // with no scene open. Drawing code has to expect that state between flips.
    window->flipBackBuffer(false);
    window->flipBackBuffer(false);
    EXPECT_EQ(system.frames, framesBefore);
    EXPECT_TRUE(window->isResetting());
    EXPECT_FALSE(window->isSceneBegun());

    device->allowReset();
    // One reset is made to fail after the device allows it again. The flip logs the error and
    // gives up for this frame, and the following flip tries once more.
    device->failNextResets(1, kD3D9DeviceNotReset);
    window->flipBackBuffer(false);
    EXPECT_TRUE(logHas("D3D9: device lost, resetting"));
    EXPECT_TRUE(logHas("D3D9: Reset returned 0x88760869 for flipBackBuffer, ERROR"));
    EXPECT_TRUE(window->isResetting());

    graphics.calls.clear();
    window->flipBackBuffer(false);
    EXPECT_FALSE(window->isResetting());
    EXPECT_TRUE(window->isSceneBegun());
    // Two black clears, then the frame itself.
    EXPECT_EQ(system.frames, framesBefore + 3);
    // The releases run in the opposite order to those of toggleFullScreen, surfaces first and
    // shaders last, while the recreations are the same.
    EXPECT_EQ(graphics.calls,
              (std::vector<std::string>{"release surfaces", "release batches", "release shaders", "recreate targets",
                                        "recreate batches", "recreate shaders", "attach"}));
}

TEST_F(DisplayTest, AspectCorrectedGamePaintsBordersAndConfinesThePointer)
{
    create(false, true);
    // The game size has to be set explicitly: it is this call that makes aspect correction take
    // effect after creation.
    ASSERT_TRUE(window->setGameSize(1024, 768));
    EXPECT_EQ(window->getActualWidth(), 1440);
    EXPECT_EQ(window->getDrawnOffsetX(), 240);
    EXPECT_TRUE(logHas("D3D9: enabling 4:3 aspect correction, actual game window resized to 1440x1080"));
    D3D9Device* device = window->getDevice();
    // Something left in the bar area is painted over.
    device->setViewport({0, 0, 1920, 1080, 0.0f, 1.0f});
    device->clear(0, nullptr, kD3D9ClearTarget, 0xFFFFFFFFu, 1.0f, 0);
    window->flipBackBuffer(false);
    ASSERT_EQ(system.lastFrame.size(), 1920u * 1080u);
    // Row 500 is sampled at column 10 in the left bar (0 to 239), at 1900 in the right bar (1680
    // to 1919) and at 960 in the picture, which must stay white.
    EXPECT_EQ(system.lastFrame[500 * 1920 + 10] & 0xFFFFFF, 0u);
    EXPECT_EQ(system.lastFrame[500 * 1920 + 1900] & 0xFFFFFF, 0u);
    EXPECT_EQ(system.lastFrame[500 * 1920 + 960] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(system.confinedRect.left, 240);
    EXPECT_EQ(system.confinedRect.right, 240 + 1440 - 1);
    int ox, oy;
    float sx, sy;
    getViewTransform(ox, oy, sx, sy);
    EXPECT_EQ(ox, 240);
    EXPECT_FLOAT_EQ(sx, 1024.0f / 1440.0f);
}

// The game never sets its own game size, so aspect correction has no say:
// made fullscreen, or switched there again (what the script's aspect update
// does), a 4:3 game covers the whole 16:9 desktop, stretched, without bars.
TEST_F(DisplayTest, FullscreenWithoutAGameSizeStretchesOverTheDesktopEvenWithAspectCorrection)
{
    create(false, true);
    auto expectStretched = [&](const char* when) {
        EXPECT_EQ(window->getActualWidth(), 1920) << when;
        EXPECT_EQ(window->getActualHeight(), 1080) << when;
        EXPECT_EQ(window->getDrawnOffsetX(), 0) << when;
        EXPECT_EQ(window->getDrawnOffsetY(), 0) << when;
        EXPECT_FALSE(window->isPillarboxed()) << when;
        int ox, oy;
        float sx, sy;
        getViewTransform(ox, oy, sx, sy);
        EXPECT_EQ(ox, 0) << when;
        EXPECT_FLOAT_EQ(sx, 1024.0f / 1920.0f) << when;
        EXPECT_FLOAT_EQ(sy, 768.0f / 1080.0f) << when;
    };
    expectStretched("made fullscreen");
    ASSERT_TRUE(window->toggleFullScreen(false));
    ASSERT_TRUE(window->toggleFullScreen(true));
    expectStretched("switched to fullscreen again");
    EXPECT_FALSE(logHas("aspect correction"));
}

// A back buffer of no area can never be reset: the switch would wait for
// ever. Such a game size is refused with a line, as creation refuses it.
TEST_F(DisplayTest, AGameSizeWithoutAreaIsRefused)
{
    create(true);
    const std::pair<int, int> sizes[] = {{0, 768}, {1024, 0}, {-5, -5}};
    for (const auto& [w, h] : sizes) {
        logReset();
        graphics.calls.clear();
        EXPECT_FALSE(window->setGameSize(w, h)) << w << "x" << h;
        EXPECT_NE(logEarlyBuffer().find("D3D9: invalid game size " + std::to_string(w) + "x" + std::to_string(h) +
                                        ", ERROR"),
                  std::string::npos);
        // A refused size leaves the old one in force, with no device object released and the scene
        // still open.
        EXPECT_EQ(window->getGameWidth(), 1024);
        EXPECT_EQ(window->getGameHeight(), 768);
        EXPECT_TRUE(graphics.calls.empty());
        EXPECT_TRUE(window->isSceneBegun());
    }
}

// A switch waits for the device as long as it takes, pumping the messages;
// a window closed meanwhile ends the wait instead of hanging the game. The
// device stays resetting for the flips to deal with.
TEST_F(DisplayTest, ClosingTheWindowEndsASwitchWaitingForTheDevice)
{
    struct Case {
        const char* name;
        bool lost;     // the device cannot even be reset yet
        bool failing;  // every reset fails
    } cases[] = {{"lost", true, false}, {"resets fail", false, true}};
    for (const Case& c : cases) {
        create(true);
        D3D9Device* device = window->getDevice();
        if (c.lost)
            device->loseDevice();
        if (c.failing)
            device->failNextResets(1 << 30, kD3D9DeviceNotReset);
        // The close message is queued before the switch because toggleFullScreen does not return
        // while it waits; its own message pump has to find it.
        system.messages.push_back({kWmClose, 0, 0});
        EXPECT_FALSE(window->toggleFullScreen(true)) << c.name;
        EXPECT_TRUE(window->isQuitRequested()) << c.name;
        EXPECT_TRUE(window->isResetting()) << c.name;
        EXPECT_FALSE(window->isSceneBegun()) << c.name;
        EXPECT_TRUE(logHas("D3D9: stopped waiting for device in toggleFullScreen, quit requested")) << c.name;
        // A flip while quitting neither hangs nor draws.
        const int frames = system.frames;
        window->flipBackBuffer(true);
        EXPECT_EQ(system.frames, frames) << c.name;
        // Takes back the failures still pending from the 1 << 30 above before the window is
        // destroyed. The message queue is emptied afterwards so that the next case starts without
        // an old close.
        device->failNextResets(0, kD3D9Ok);
        window.reset();
        system.messages.clear();
    }
}

TEST_F(DisplayTest, DesktopQueries)
{
    system.desktop = {1024, 768, 75, 32};
    // No game window is created here: the desktop queries work on a window object alone and follow
    // changes to system.desktop.
    KWindowD3D9 w(&system);
    EXPECT_EQ(w.getDesktopWidth(), 1024);
    EXPECT_EQ(w.getDisplayFrequency(), 75);
    EXPECT_TRUE(w.fitsOnDesktop(800, 600));
    EXPECT_FALSE(w.fitsOnDesktop(1024, 768)); // the frame does not fit
    system.desktop = {800, 600, 60, 32};
    EXPECT_FALSE(w.fitsOnDesktop(800, 600));
    system.desktop = {1920, 1080, 60, 32};
    EXPECT_TRUE(w.isDisplayModeAvailable(1024, 768));
    // Being smaller than the desktop is not enough: 1280x720 would fit into 1920x1080 but is
    // refused, unlike 1024x768.
    EXPECT_FALSE(w.isDisplayModeAvailable(1280, 720));
    EXPECT_FALSE(w.isDisplayModeAvailable(4000, 3000));
}

} // namespace
