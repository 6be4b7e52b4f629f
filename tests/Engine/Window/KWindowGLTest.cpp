/*
 * Draws through a real OpenGL window and checks the pixels that come back, along with its clip,
 * transform-stack, frame-timing and file-saving behaviour. A typical test opens a small
 * GlTestWindow, paints rectangles with a white 1 x 1 graphic, reads the picture and looks at
 * pixels just inside and outside an expected edge. The view, clip, stencil and pushed transform in
 * force when a rectangle is drawn decide where it lands, so the order of calls matters. The last
 * test uses a window that was never created.
 */
#include "Engine/Window/KWindowGL.h"

#include "Engine/System/KLog.h"
#include "GlTestWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempDir;

// A 1 x 1 white surface, for drawing solid rectangles through the renderer.
std::unique_ptr<KGraphic> solid()
{
    // The caller owns the graphic. EXPECT is used because GoogleTest's ASSERT macros only work in
    // functions that return void. Each test calls this after its window has been created.
    std::unique_ptr<KGraphic> g(createGraphic());
    const uint32_t white = 0xFFFFFFFFu;
    EXPECT_TRUE(g->loadPictureFromPixels(&white, 1, 1, true, true));
    return g;
}

TEST(KWindowGLTest, CreatesAWindowWithTheGameSizeAndCapabilities)
{
    GlTestWindow window(160, 120);
    REQUIRE_GL_WINDOW(window);
    EXPECT_EQ(window->getGameWidth(), 160);
    EXPECT_EQ(window->getGameHeight(), 120);
    EXPECT_EQ(window->getActualWidth(), 160);
    EXPECT_EQ(window->getActualHeight(), 120);
    // Creation also registers the window as the one getGLWindow returns.
    EXPECT_EQ(getGLWindow(), window.get());
    EXPECT_FLOAT_EQ(window->getDrawingHeight(), 120.0f);
    const auto& caps = window->getCapabilities();
    EXPECT_TRUE(caps.renderTargets);
    EXPECT_TRUE(caps.multitexture);
    EXPECT_GE(caps.maxTextureSize, 1024);
    char name[64];
    window->getAdapterName(name, sizeof name);
    EXPECT_GT(std::string(name).size(), 0u);
}

TEST(KWindowGLTest, ASecondCreationFailsAndLogs)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    // Emptied first, so the message found below can only come from the second creation.
    logReset();
    EXPECT_FALSE(window->createGameWindow(64, 64, 32, true, "again"));
    EXPECT_NE(logEarlyBuffer().find("OpenGL: the window exists already, ERROR"), std::string::npos);
}

TEST(KWindowGLTest, WorldViewPutsGamePointsOnTheirPixels)
{
    GlTestWindow window(100, 80);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    // Game (0, 0) at the top-left pixel; (10, 20) moves it right and up.
    struct Case {
        float x, y, angle;
        int expectX, expectY;
    } cases[] = {
        {0, 0, 0, 5, 5},
        {10, 20, 0, 15, -15},
        {0, 10, 0, 5, -5},
    };
    for (const Case& c : cases) {
        // The first call clears the picture left by the previous case; the second sets the view
        // under test without clearing.
        window->setWorldView(0, 0, 0, 1, true);
        window->setWorldView(c.x, c.y, c.angle, 1, false);
        // Edges are left, top, right, bottom with the far ones excluded, so this fills the single
        // pixel (5, 5).
        g->fillRect(5, 5, 6, 6, 1, 0, 0, 1);
        const auto pixels = window.read();
        // -100 stands for no red pixel found. A positive y moves up: 5 - 20 = -15 lies above row
        // 0, so for that case the value must survive the scan.
        int foundX = -100, foundY = -100;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                if (channelR(window.pixel(pixels, x, y)) > 200) {
                    foundX = x;
                    foundY = y;
                }
        if (c.expectY < 0) {
            EXPECT_EQ(foundX, -100) << c.x << "," << c.y; // moved off the top
        } else {
            EXPECT_EQ(foundX, c.expectX) << c.x << "," << c.y;
            EXPECT_EQ(foundY, c.expectY) << c.x << "," << c.y;
        }
    }
}

TEST(KWindowGLTest, QuarterTurnAboutTheGameCentre)
{
    GlTestWindow window(100, 100);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    window->setWorldView(0, 0, 90, 1, true);
    // A mark right of the centre turns counter-clockwise to above it.
    g->fillRect(70, 49, 80, 51, 0, 1, 0, 1);
    const auto pixels = window.read();
    EXPECT_GT(channelG(window.pixel(pixels, 50, 25)), 200);
    EXPECT_EQ(channelG(window.pixel(pixels, 75, 50)), 0);
}

TEST(KWindowGLTest, ClipRectangleLimitsDrawingAndIsClamped)
{
    GlTestWindow window(100, 80);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    window->setClipRect(true, -10, 20, 5000, 5000);
    EXPECT_TRUE(window->isClipActive());
    // Replaces the oversized rectangle. Columns 10 to 29 and rows 10 to 39 remain drawable: (29,
    // 39) is the last pixel inside, while column 30 and row 40 are already outside.
    window->setClipRect(true, 10, 10, 30, 40);
    g->fillRect(0, 0, 100, 80, 1, 1, 1, 1);
    auto pixels = window.read();
    EXPECT_GT(channelR(window.pixel(pixels, 10, 10)), 200);
    EXPECT_GT(channelR(window.pixel(pixels, 29, 39)), 200);
    EXPECT_EQ(channelR(window.pixel(pixels, 9, 10)), 0);
    EXPECT_EQ(channelR(window.pixel(pixels, 30, 39)), 0);
    EXPECT_EQ(channelR(window.pixel(pixels, 20, 40)), 0);
    // The next world view ends the rectangle.
    window->setWorldView(0, 0, 0, 1, false);
    EXPECT_FALSE(window->isClipActive());
    g->fillRect(0, 0, 100, 80, 0, 0, 1, 1);
    pixels = window.read();
    EXPECT_GT(channelB(window.pixel(pixels, 90, 70)), 200);
}

TEST(KWindowGLTest, ClipRectangleWaitsWhileATargetIsDrawn)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    KGraphicGL target;
    ASSERT_TRUE(target.makeRenderTarget(64, 64, true, true, false));
    // This rectangle belongs to the window. Starting a target sets it aside, so the red fill
    // reaches the whole target, and ending the target brings it back.
    window->setClipRect(true, 0, 0, 32, 32);
    target.beginRenderToTarget();
    EXPECT_FALSE(window->isClipActive());
    g->fillRect(0, 0, 64, 64, 1, 0, 0, 1); // the whole target
    window->setClipRect(true, 0, 0, 8, 8); // clips inside the target
    g->fillRect(0, 0, 64, 64, 0, 1, 0, 1);
    target.endRenderToTarget();
    EXPECT_TRUE(window->isClipActive());
    // readPixels hands over an array that the caller must free. A pixel's index is row * 64 +
    // column: (7, 7) is the last one inside the 8 x 8 clip and green, while (8, 8) keeps the
    // earlier red.
    std::unique_ptr<uint32_t[]> t(target.readPixels());
    EXPECT_EQ(t[7 * 64 + 7], 0xFF00FF00u);
    EXPECT_EQ(t[8 * 64 + 8], 0xFFFF0000u);
    EXPECT_EQ(t[40 * 64 + 40], 0xFFFF0000u);
    // Back on the window the first rectangle clips again.
    g->fillRect(0, 0, 64, 64, 0, 0, 1, 1);
    const auto pixels = window.read();
    EXPECT_GT(channelB(window.pixel(pixels, 31, 31)), 200);
    EXPECT_EQ(channelB(window.pixel(pixels, 32, 32)), 0);
}

TEST(KWindowGLTest, TransformStackHoldsFortyEntries)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    for (int i = 0; i < 45; ++i)
        window->pushTranslation(1, 0, 0);
    EXPECT_EQ(window->getTransformDepth(), 39);
    // 39 pushes were kept, so the last 6 pops find nothing to remove and must leave the depth at
    // 0.
    for (int i = 0; i < 45; ++i)
        window->popTransform();
    EXPECT_EQ(window->getTransformDepth(), 0);
}

TEST(KWindowGLTest, PushedTranslationMovesDrawing)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    // Here a positive y moves down, unlike the y of setWorldView: the rectangle's corner goes from
    // (0, 0) to (10, 5).
    window->pushTranslation(10, 5, 0);
    g->fillRect(0, 0, 2, 2, 1, 1, 1, 1);
    // The translation worked on the rectangle as it was drawn, so popping it before the read does
    // not move the pixels.
    window->popTransform();
    const auto pixels = window.read();
    EXPECT_GT(channelR(window.pixel(pixels, 10, 5)), 200);
    EXPECT_EQ(channelR(window.pixel(pixels, 0, 0)), 0);
}

TEST(KWindowGLTest, StencilLimitsDrawingToTheMaskQuad)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    // The order is fixed: shapes drawn now go into the mask, beginStencilTest then limits drawing
    // to that mask, and disableStencilTest lifts the limit. The quad covers 16 to 48 both ways, so
    // (20, 20) is inside and (8, 8) outside.
    window->beginStencilWrite();
    g->fillQuad(16, 16, 48, 16, 48, 48, 16, 48, 1, 1, 1, 1);
    window->beginStencilTest();
    g->fillRect(0, 0, 64, 64, 1, 0, 0, 1);
    window->disableStencilTest();
    auto pixels = window.read();
    EXPECT_GT(channelR(window.pixel(pixels, 20, 20)), 200);
    EXPECT_EQ(channelR(window.pixel(pixels, 8, 8)), 0);
    // The mask itself drew nothing, and with the test off everything draws.
    g->fillRect(0, 0, 4, 4, 0, 1, 0, 1);
    pixels = window.read();
    EXPECT_GT(channelG(window.pixel(pixels, 1, 1)), 200);
}

TEST(KWindowGLTest, FlipKeepsTheFrameCapWithAnInjectedClock)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    int now = 1000;
    int slept = 0;
    // The sleep moves the clock on as a real one would, so the test needs no real waiting and its
    // figures are exact.
    window->setFrameClock([&] { return now; }, [&](int ms) {
        now += ms;
        slept += ms;
    });
    // 50 frames a second allow 20 ms each. The first flip has no earlier frame to wait for; the
    // second comes 5 ms later and sleeps the other 15.
    window->setMaxFrameRate(50);
    window->flipBackBuffer(false);
    now += 5;
    window->flipBackBuffer(false);
    EXPECT_EQ(slept, 15);
    EXPECT_DOUBLE_EQ(window->getFrameTime(), 10.0); // (0 + 20) / 2
}

TEST(KWindowGLTest, FlipEndsTheClipRectangleAndRunsTheFrameHook)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    int hooks = 0;
    window->setFrameEndHook([&] { ++hooks; });
    window->setClipRect(true, 0, 0, 10, 10);
    window->flipBackBuffer(false);
    EXPECT_EQ(hooks, 1);
    EXPECT_FALSE(window->isClipActive());
}

TEST(KWindowGLTest, BrightnessDarkensThePresentedPicture)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    std::vector<uint32_t> presented;
    // Runs during the flip, after the darkening has been drawn, so it captures what is about to be
    // shown.
    window->setPresentHook([&] { presented = window.read(); });
    struct Case {
        float brightness;
        int red; // of a white picture, as presented
    };
    for (const Case& c : {Case{1.0f, 255}, Case{0.5f, 128}, Case{0.25f, 64}, Case{0.0f, 0}}) {
        // Painted white again for every case, because the flip before it darkened the picture.
        g->fillRect(0, 0, 32, 32, 1, 1, 1, 1);
        window->setBrightness(c.brightness);
        // The darkening is drawn just before the swap: a frame grabbed
        // before the flip is unaffected.
        EXPECT_EQ(channelR(window.pixel(window.read(), 4, 4)), 255) << c.brightness;
        // Emptied so that the check after the flip fails if the hook did not run.
        presented.clear();
        window->flipBackBuffer(false);
        ASSERT_FALSE(presented.empty()) << c.brightness;
        // Opposite corners and the middle show that the darkening covers the whole picture.
        // Multiplying by 0x010101 copies the level into red, green and blue: 128 gives 0xFF808080.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{16, 16}, std::pair{31, 31}})
            EXPECT_TRUE(isColour(window.pixel(presented, x, y),
                                 0xFF000000u | uint32_t(c.red) * 0x010101u))
                << c.brightness << " at " << x << "," << y << ": " << std::hex << window.pixel(presented, x, y);
    }
    // The hook refers to presented, which is destroyed before window, so it is removed while the
    // vector still exists.
    window->setPresentHook(nullptr);
}

TEST(KWindowGLTest, SaveBackBufferWritesAPictureOfTheGameArea)
{
    GlTestWindow window(40, 30);
    REQUIRE_GL_WINDOW(window);
    auto g = solid();
    g->fillRect(0, 0, 40, 30, 1, 0, 0, 1);
    TempDir dir;
    const std::string path = (dir / "shot.png").string();
    ASSERT_TRUE(window->saveBackBuffer(path.c_str(), 3, 0, 0));
    ImageBuffer image;
    const std::string bytes = testsupport::readFile(path);
    // Decoded with the same format number, 3, that was used for saving. The size must be the 40 x
    // 30 game area, as the two zeros ask for no other size.
    ASSERT_TRUE(image.decode(3, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    logReset();
    // The folder "missing" was never made, so the file cannot be opened; the call must return
    // false and log it.
    EXPECT_FALSE(window->saveBackBuffer((dir / "missing/x.png").string().c_str(), 3, 0, 0));
    EXPECT_NE(logEarlyBuffer().find("OpenGL: couldn't open"), std::string::npos);
}

TEST(KWindowGLTest, WithoutAContextEverythingIsHarmless)
{
    // Built directly and never given createGameWindow, so there is no context. Drawing calls must
    // do nothing, the two reading calls must return false, and no file may be left behind.
    KWindowGL window;
    EXPECT_FALSE(window.hasContext());
    window.setWorldView(0, 0, 0, 1, true);
    window.setClipRect(true, 0, 0, 1, 1);
    window.flipBackBuffer(false);
    window.beginStencilWrite();
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_FALSE(window.readDrawnArea(pixels, w, h));
    const TempDir dir;
    EXPECT_FALSE(window.saveBackBuffer((dir / "none.png").string().c_str(), 3, 0, 0));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
}

} // namespace
