/*
 * Draws small pictures, shapes and render targets through KGraphicGL and compares pixels read back
 * from a GlTestWindow with colours worked out by hand. Tests that draw first open their own
 * window, because loading a texture or making a target fails without one. They then fill a picture
 * with known colours, blit it, and probe pixels on both sides of an edge, so that a shift by one
 * pixel shows. The later tests follow the state that beginRenderToTarget and endRenderToTarget
 * share with the window, including nesting, a missing end and a target destroyed while in use. One
 * test compares a whole scene with the software device.
 */
#include "Engine/Graphics/KGraphicGL.h"

#include "Framework/DataFolderSupport.h"
#include "GraphicsTestScene.h"
#include "Engine/System/KLog.h"
#include "Engine/Window/GlTestWindow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// The words are laid out as 0xAARRGGBB, so 0xFFFF0000 is opaque red and 0xFF0000FF opaque blue.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// A failed load is recorded with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function that
// returns a value. The object comes back either way, so a caller goes on with a picture that has
// no texture and its pixel checks fail as well.
std::unique_ptr<KGraphicGL> picture(const std::vector<uint32_t>& pixels, int w, int h, bool alpha = true)
{
    auto g = std::make_unique<KGraphicGL>();
    EXPECT_TRUE(g->loadPictureFromPixels(pixels.data(), w, h, true, alpha));
    return g;
}

// A w x h picture of four quarters: red top-left, green top-right, blue
// bottom-left, white bottom-right.
std::vector<uint32_t> quarters(int w, int h)
{
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    // The halves come from integer division, so an odd size gives the extra column to the right
    // half and the extra row to the bottom half. For w = 8, columns 0 to 3 are left and 4 to 7
    // right.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * size_t(w) + size_t(x)] = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
    return p;
}

// Sides are rounded up to powers of two, so 300 x 200 becomes 512 x 256. When the two sides
// differ, the coordinate divisors are 1, meaning that coordinates stay in texels. When they are
// equal, as with 256 x 200 becoming 256 x 256, the divisor is the side and coordinates run from 0
// to 1. With non-square textures off, 100 x 60 takes the larger side twice and becomes 128 x 128.
TEST(KGraphicGLTest, TextureSizesFollowTheNonSquareSetting)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    ASSERT_TRUE(window->getCapabilities().nonSquareTextures);
    struct Case {
        int w, h;
        bool nonSquare;
        float texW, texH, divW, divH;
    } cases[] = {
        {300, 200, true, 512, 256, 1, 1},
        {256, 200, true, 256, 256, 256, 256},
        {100, 60, true, 128, 64, 1, 1},
        {100, 60, false, 128, 128, 128, 128},
        {1, 1, true, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // Nothing in the loop turns the capability back on, so a row that expects unequal sides
        // belongs before the restricted one. The 1 x 1 row after it is square under either
        // setting.
        if (!c.nonSquare) {
            // Starting from a copy of the present capabilities changes this one flag and leaves
            // the others as the window reported them.
            KWindowGL::Capabilities narrow = window->getCapabilities();
            narrow.nonSquareTextures = false;
            window->restrictCapabilities(narrow);
        }
        std::vector<uint32_t> pixels(size_t(c.w) * size_t(c.h), kRed);
        auto g = picture(pixels, c.w, c.h);
        EXPECT_FLOAT_EQ(g->getWidth(), float(c.w));
        EXPECT_FLOAT_EQ(g->getTextureWidth(), c.texW) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g->getTextureHeight(), c.texH) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g->getCoordinateWidth(), c.divW) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(g->getCoordinateHeight(), c.divH) << c.w << "x" << c.h;
        EXPECT_NE(g->getTextureId(), 0);
    }
}

// Probes the first and last pixel of a blit. With w = 16 the plain blit at x 10 covers 10 to 25,
// so it stays clear of the flipped one at x 30. Pixels (9, 20) and (10, 19) lie just outside and
// must stay black, which catches a half-pixel offset.
TEST(KGraphicGLTest, BlitRectDrawsOnePixelPerPixelWithFlips)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    // A non-square picture (rectangle texture) and a square one (2D).
    for (int w : {8, 16}) {
        auto g = picture(quarters(w, 8), w, 8);
        // The true makes the call clear the window to the clear colour, so the second width does
        // not find the pixels of the first.
        window->setWorldView(0, 0, 0, 1, true);
        g->blitRect(0, 0, float(w), 8, 10, 20);
        g->blitRect(0, 0, float(w), 8, 30, 20, true, false);
        g->blitRect(0, 0, float(w), 8, 10, 40, false, true);
        const auto px = window.read();
        EXPECT_TRUE(isColour(window.pixel(px, 10, 20), kRed)) << w;
        EXPECT_TRUE(isColour(window.pixel(px, 10 + w - 1, 20), kGreen)) << w;
        EXPECT_TRUE(isColour(window.pixel(px, 10, 27), kBlue)) << w;
        EXPECT_TRUE(isColour(window.pixel(px, 10 + w - 1, 27), kWhite)) << w;
        EXPECT_TRUE(isColour(window.pixel(px, 9, 20), 0xFF000000u)) << w;
        EXPECT_TRUE(isColour(window.pixel(px, 10, 19), 0xFF000000u)) << w;
        // flipX: green on the left; flipY: blue on top.
        EXPECT_TRUE(isColour(window.pixel(px, 30, 20), kGreen)) << w;
        EXPECT_TRUE(isColour(window.pixel(px, 10, 40), kBlue)) << w;
    }
}

// The same half-transparent picture goes through both paths. blitRect ignores the alpha and leaves
// full red. blitAlphaRect mixes with the blue background: red 255 * 128 / 255 = 128 and blue 255 *
// 127 / 255 = 127.
TEST(KGraphicGLTest, OpaqueBlitsReplaceBlendedBlitsBlend)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    std::vector<uint32_t> half(16, 0x80FF0000u); // red at alpha 128
    auto g = picture(half, 4, 4);
    window->setClearColor(0, 0, 1, 1);
    window->setWorldView(0, 0, 0, 1, true);
    g->blitRect(0, 0, 4, 4, 0, 0);
    g->blitAlphaRect(0, 0, 4, 4, 8, 0);
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 1, 1), kRed));
    const uint32_t mixed = window.pixel(px, 9, 1);
    EXPECT_NEAR(channelR(mixed), 128, 2);
    EXPECT_NEAR(channelB(mixed), 127, 2);
}

// Each expected value is the blend formula worked out per channel. For red with a = 0.502, mode 0
// gives 50 + 100.4 = 150.4, mode 1 gives 100.4 + 24.9 = 125.3, mode 2 gives 200 + 24.9 = 224.9,
// mode 3 gives 24.9 and mode 5 gives 39.2.
TEST(KGraphicGLTest, AlphaModesAndBlendingCodes)
{
    GlTestWindow window(16, 16);
    REQUIRE_GL_WINDOW(window);
    // Source: (R 200, G 100, B 0) at alpha 128 over a background of
    // (R 50, G 50, B 200).
    std::vector<uint32_t> src(4, 0x80C86400u);
    auto g = picture(src, 2, 2);
    const double a = 128.0 / 255.0;
    struct Case {
        int mode;
        double r, gr, b;
    } cases[] = {
        {0, 50 + 200 * a, 50 + 100 * a, 200},                              // additive
        {1, 200 * a + 50 * (1 - a), 100 * a + 50 * (1 - a), 200 * (1 - a)}, // normal
        {2, 200 + 50 * (1 - a), 100 + 50 * (1 - a), 200 * (1 - a)},        // premultiplied
        {3, 50 * (1 - a), 50 * (1 - a), 200 * (1 - a)},                    // erase
        {5, 50 * 200 / 255.0, 50 * 100 / 255.0, 0},                        // multiply
    };
    for (const Case& c : cases) {
        // The background has to be drawn afresh for each mode, since the formulas use the
        // destination colour and the previous mode has changed it.
        window->setClearColor(50 / 255.0f, 50 / 255.0f, 200 / 255.0f, 1);
        window->setWorldView(0, 0, 0, 1, true);
        g->setAlphaMode(c.mode);
        g->blitAlphaRect(0, 0, 2, 2, 4, 4);
        const uint32_t p = window.pixel(window.read(), 4, 4);
        // The cap mirrors the saturation of the frame buffer at 255. No present row reaches it,
        // but a brighter additive case would. The tolerance of 2.5 leaves room for 8-bit rounding
        // of source, background and result.
        EXPECT_NEAR(channelR(p), std::min(255.0, c.r), 2.5) << "mode " << c.mode;
        EXPECT_NEAR(channelG(p), std::min(255.0, c.gr), 2.5) << "mode " << c.mode;
        EXPECT_NEAR(channelB(p), std::min(255.0, c.b), 2.5) << "mode " << c.mode;
    }
    // The pair 12, 12 does not come back as given: the getters report source alpha and one.
    g->setBlendingFactors(12, 12);
    EXPECT_EQ(g->getSourceBlend(), KGraphic::kBlendSrcAlpha);
    EXPECT_EQ(g->getDestBlend(), KGraphic::kBlendOne);
    g->setAlphaMode(6);
    EXPECT_EQ(g->getDestBlend(), KGraphic::kBlendOne);
    // Colour parts are clamped to 0..1: 2 becomes 1, -1 becomes 0, and 0.5 is kept.
    g->setBlitColor(2, -1, 0.5f, 1);
    EXPECT_FLOAT_EQ(g->getBlitRed(), 1);
    EXPECT_FLOAT_EQ(g->getBlitGreen(), 0);
    EXPECT_FLOAT_EQ(g->getBlitBlue(), 0.5f);
}

// The tint multiplies the white texels, so green 0.5 reads as about 128 and blue 0 as exactly 0.
// In the second blit the alpha argument of 0.5 fades white over black to 128 in the same way.
TEST(KGraphicGLTest, BlitColourTintsAndAlphaArgumentFades)
{
    GlTestWindow window(16, 16);
    REQUIRE_GL_WINDOW(window);
    auto g = picture(std::vector<uint32_t>(4, kWhite), 2, 2);
    g->setBlitColor(1, 0.5f, 0, 1);
    g->blitAlphaRect(0, 0, 2, 2, 0, 0);
    // The tint belongs to the object and lasts until it is set again. Without this reset the
    // second blit would be tinted too.
    g->setBlitColor(1, 1, 1, 1);
    g->blitAlphaRectFx(0, 0, 2, 2, 4, 0, 0, 1, 0.5f);
    const auto px = window.read();
    EXPECT_NEAR(channelG(window.pixel(px, 0, 0)), 128, 2);
    EXPECT_EQ(channelB(window.pixel(px, 0, 0)), 0);
    EXPECT_NEAR(channelR(window.pixel(px, 4, 0)), 128, 2);
}

// The pivot is the centre of the unscaled destination. An 8 x 8 picture at (40, 10) has its centre
// at (44, 14), so zoom 2 covers x 36 to 51 and y 6 to 21. The probes sit on the corners of that
// square, and (35, 6) is the first pixel outside it.
TEST(KGraphicGLTest, FxBlitsTurnAndZoomAboutThePivot)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto g = picture(quarters(8, 8), 8, 8);
    // A quarter turn counter-clockwise: the top edge (red, green) ends up on
    // the left side (green on top, red below).
    g->blitRectFx(0, 0, 8, 8, 10, 10, 90, 1);
    // Zoom 2 about the centre: 16 x 16 centred on (44, 14).
    g->blitRectFx(0, 0, 8, 8, 40, 10, 0, 2);
    auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 11, 11), kGreen));
    EXPECT_TRUE(isColour(window.pixel(px, 11, 16), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 16, 11), kWhite));
    EXPECT_TRUE(isColour(window.pixel(px, 36, 6), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 51, 21), kWhite));
    EXPECT_TRUE(isColour(window.pixel(px, 35, 6), 0xFF000000u));
    // Nothing at zoom 0, nor at alpha 0 for the blended form.
    window->setWorldView(0, 0, 0, 1, true);
    // These calls cover zoom 0, alpha 0, a negative zoom and a stretch with both trailing values
    // 0. Each would leave colour on the cleared window if it drew, because the picture has no
    // black quarter.
    g->blitRectFx(0, 0, 8, 8, 10, 10, 0, 0);
    g->blitAlphaRectFx(0, 0, 8, 8, 10, 10, 0, 1, 0);
    g->blitRectFxF(0, 0, 8, 8, 10, 10, 0, -1);
    g->stretchAlphaRectFx(0, 0, 8, 8, 10, 10, 20, 20, 0, 0);
    px = window.read();
    // The mask drops the alpha byte, so only the colour has to be black.
    for (uint32_t p : px)
        ASSERT_EQ(p & 0xFFFFFF, 0u);
}

// An 8 x 8 picture stretched to 32 x 16 grows four times across and twice down. The colour change
// therefore falls between x 15 and 16, and between y 7 and 8. Column 32 is already outside, as the
// right edge is exclusive.
TEST(KGraphicGLTest, StretchFillsTheDestinationRectangle)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto g = picture(quarters(8, 8), 8, 8);
    g->stretchAlphaRectFx(0, 0, 8, 8, 0, 0, 32, 16, 1, 0);
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 15, 7), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 16, 7), kGreen));
    EXPECT_TRUE(isColour(window.pixel(px, 31, 15), kWhite));
    EXPECT_TRUE(isColour(window.pixel(px, 32, 15), 0xFF000000u));
}

TEST(KGraphicGLTest, QualityFiltersAndWrapRepeats)
{
    GlTestWindow window(64, 16);
    REQUIRE_GL_WINDOW(window);
    // 2 x 2: black left column, white right column (a 2D texture).
    const std::vector<uint32_t> pixels = {0xFF000000u, kWhite, 0xFF000000u, kWhite};
    auto g = picture(pixels, 2, 2);
    // Stretched 8 times: nearest gives two flat halves, linear a ramp.
    g->blitRectFxF(0, 0, 2, 2, 4, 4, 0, 4);
    g->setTextureQuality(true);
    g->blitRectFxF(0, 0, 2, 2, 20, 4, 0, 4);
    // The filter goes back to nearest before the repeat check, which expects pure 0 and 255 in
    // neighbouring pixels.
    g->setTextureQuality(false);
    // Repeat: source x from 0 to 4 shows the two columns twice.
    g->setTextureWrap(KGraphic::kWrapRepeat);
    g->blitRectF(0, 0, 4, 2, 40, 0);
    g->setTextureWrap(7); // ignored
    EXPECT_EQ(g->getTextureWrap(), KGraphic::kWrapRepeat);
    const auto px = window.read();
    // Nearest: (4 + 2 - 4, ...) = left edge at x 1; the halves are flat.
    EXPECT_EQ(channelR(window.pixel(px, 2, 5)), 0);
    EXPECT_EQ(channelR(window.pixel(px, 8, 5)), 255);
    // Linear: grey between the columns.
    const int middle = channelR(window.pixel(px, 21, 5));
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, 235);
    EXPECT_EQ(channelR(window.pixel(px, 40, 0)), 0);
    EXPECT_EQ(channelR(window.pixel(px, 41, 0)), 255);
    EXPECT_EQ(channelR(window.pixel(px, 42, 0)), 0);
    EXPECT_EQ(channelR(window.pixel(px, 43, 0)), 255);
}

// Primitives work on an object that never loaded a picture. Right and bottom edges are exclusive:
// the rectangle from (20, 20) to (24, 22) ends at pixel (23, 21), and (24, 21) stays black.
TEST(KGraphicGLTest, UntexturedPrimitivesHitTheirPixelsAndSkipZeroAlpha)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    KGraphicGL g;
    g.plotPixel(3, 4, 1, 0, 0, 1);
    g.drawLine(0, 10, 31, 10, 0, 1, 0, 1);
    g.fillRect(20, 20, 24, 22, 0, 0, 1, 1);
    g.fillQuad(0, 20, 4, 20, 4, 24, 0, 24, 1, 1, 1, 1);
    // This rectangle covers the window and comes last, so if it drew, it would paint white over
    // the results checked below.
    g.fillRect(0, 0, 32, 32, 1, 1, 1, 0); // alpha 0 draws nothing
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 3, 4), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 4, 4), 0xFF000000u));
    EXPECT_TRUE(isColour(window.pixel(px, 15, 10), kGreen));
    EXPECT_TRUE(isColour(window.pixel(px, 20, 20), kBlue));
    EXPECT_TRUE(isColour(window.pixel(px, 23, 21), kBlue));
    EXPECT_TRUE(isColour(window.pixel(px, 24, 21), 0xFF000000u));
    EXPECT_TRUE(isColour(window.pixel(px, 2, 22), kWhite));
    EXPECT_TRUE(isColour(window.pixel(px, 10, 0), 0xFF000000u));
}

// Point counts of 2 and 9 are refused without drawing, while 4 is drawn. Points are x, y pairs,
// source in picture pixels and destination in window pixels.
TEST(KGraphicGLTest, PolygonsAndQuadToQuad)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    auto g = picture(quarters(8, 8), 8, 8);
    // Eighteen floats make nine points, so the refused count of 9 still matches the length of the
    // arrays. The first four points outline the red quarter.
    const float src[18] = {0, 0, 4, 0, 4, 4, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const float dst[18] = {0, 0, 8, 0, 8, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    g->blitAlphaPolygon(src, dst, 2);
    g->blitAlphaPolygon(src, dst, 9);
    auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 2, 2), 0xFF000000u));
    g->blitAlphaPolygon(src, dst, 4); // the red quarter over 8 x 8
    g->blitAlphaQuadToQuad(4, 0, 8, 0, 8, 4, 4, 4, 16, 0, 24, 0, 24, 8, 16, 8); // the green quarter
    px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 7, 7), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 20, 4), kGreen));
}

// The alpha of the mask scales that of the picture. Stretched from 4 to 16 pixels, the opaque half
// of the mask covers x 0 to 7 and the transparent half x 8 to 15, hence red at x 2 and nothing at
// x 13.
TEST(KGraphicGLTest, MaskMultipliesAlpha)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    auto g = picture(std::vector<uint32_t>(16, kRed), 4, 4);
    // Mask: opaque left half, transparent right half.
    std::vector<uint32_t> maskPixels(16);
    for (int i = 0; i < 16; ++i)
        maskPixels[size_t(i)] = (i % 4) < 2 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    auto mask = picture(maskPixels, 4, 4);
    g->blitRectWithMask(0, 0, 4, 4, mask.get(), 0, 0, 4, 4, 0, 0, 16, 16);
    const float src[6] = {0, 0, 4, 0, 0, 4};
    // The mask has its own coordinates, independent of the source points. With x at 0 throughout,
    // the whole triangle samples an opaque column and is drawn completely.
    const float maskPoints[6] = {0, 0, 0, 0, 0, 4};  // all in the opaque half
    const float dst[6] = {20, 0, 30, 0, 20, 10};
    g->blitPolygonWithMask(mask.get(), src, maskPoints, dst, 3);
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 2, 2), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 13, 2), 0xFF000000u));
    EXPECT_TRUE(isColour(window.pixel(px, 21, 1), kRed));
    // Drawing goes on normally afterwards (unit 1 switched off).
    g->blitAlphaRect(0, 0, 4, 4, 12, 20);
    EXPECT_TRUE(isColour(window.pixel(window.read(), 15, 23), kRed));
}

// A fresh object has texture id 0. Blits through it return without drawing, and reading its pixels
// gives null, so callers of readPixels must check the result.
TEST(KGraphicGLTest, SurfaceWithoutTextureDrawsNothing)
{
    GlTestWindow window(16, 16);
    REQUIRE_GL_WINDOW(window);
    KGraphicGL g;
    g.blitRect(0, 0, 4, 4, 0, 0);
    g.blitAlphaRectFx(0, 0, 4, 4, 0, 0, 0, 1, 1);
    g.stretchAlphaRectFx(0, 0, 4, 4, 0, 0, 8, 8, 1, 0);
    EXPECT_EQ(g.getTextureId(), 0);
    EXPECT_EQ(g.readPixels(), nullptr);
    EXPECT_FALSE(g.readBackBufferRect(0, 0, 1, 1, nullptr));
    for (uint32_t p : window.read())
        ASSERT_EQ(p & 0xFFFFFF, 0u);
}

// The last argument of loadPicture picks the stage: 1 decodes into the image buffer, 2 uploads
// that buffer and releases its pixels, and 0 does both at once. Other values such as 3 are
// refused, and so is a missing file.
TEST(KGraphicGLTest, LoadModesAndFiles)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    if (!testsupport::haveTool("/usr/bin/convert"))
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    testsupport::ScopedDataFolder data;
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 6x5 xc:'#00FF00' PNG32:pic.png",
                                      data.file("")),
              0);
    KGraphicGL g;
    EXPECT_FALSE(g.loadPicture(data.data("pic.png").c_str(), 3));
    EXPECT_FALSE(g.loadPicture(data.data("missing.png").c_str(), 0));
    // Decode only: no texture yet; the upload then shows the same picture.
    ASSERT_TRUE(g.loadPicture(data.data("pic.png").c_str(), 1));
    EXPECT_EQ(g.getTextureId(), 0);
    EXPECT_FLOAT_EQ(g.getWidth(), 6);
    ASSERT_NE(g.getImageBuffer()->pixels, nullptr);
    ASSERT_TRUE(g.loadPicture(data.data("pic.png").c_str(), 2));
    EXPECT_NE(g.getTextureId(), 0);
    EXPECT_EQ(g.getImageBuffer()->pixels, nullptr);
    KGraphicGL direct;
    ASSERT_TRUE(direct.loadPicture(data.data("pic.png").c_str(), 0));
    g.blitRect(0, 0, 6, 5, 0, 0);
    direct.blitRect(0, 0, 6, 5, 10, 0);
    const auto px = window.read();
    // Both pictures are 6 x 5 and drawn ten pixels apart, so x 5 and x 15 are the same last pixel
    // of each. The two ways of loading must agree there.
    EXPECT_EQ(window.pixel(px, 5, 4), window.pixel(px, 15, 4));
    EXPECT_TRUE(isColour(window.pixel(px, 5, 4), kGreen));
    // A second load of the same size reuses the texture.
    const int name = direct.getTextureId();
    ASSERT_TRUE(direct.loadPicture(data.data("pic.png").c_str(), 0));
    EXPECT_EQ(direct.getTextureId(), name);
}

// DXT pictures whose sides are not multiples of 4 upload whole blocks (the
// last row and column of blocks), not width x height / 2 bytes.
TEST(KGraphicGLTest, DxtPicturesUploadWholeBlocks)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    if (!window->getCapabilities().compressedTextures)
        HO_SKIP_WITHOUT_TOOL() << "no S3TC";
    if (!testsupport::haveTool("/usr/bin/convert"))
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    TempDir dir;
    // DXT1 stores 8 bytes and DXT5 16 bytes per 4 x 4 block. A 6 x 6 DXT1 picture needs 2 x 2
    // blocks, or 32 bytes, where width times height over 2 gives 18. The 5 x 3 DXT5 picture takes
    // two blocks, and 2 x 2 still takes a whole one.
    struct Case {
        const char* name;
        const char* compression;
        int w, h;
    } cases[] = {{"a.dds", "dxt1", 6, 6}, {"b.dds", "dxt5", 5, 3}, {"c.dds", "dxt1", 2, 2}};
    for (const Case& c : cases) {
        const std::string command = "/usr/bin/convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                    " xc:'#FF0000' -define dds:compression=" + c.compression +
                                    " -define dds:mipmaps=0 " + c.name;
        ASSERT_EQ(testsupport::runCommand(command, dir.path()), 0);
        const std::string bytes = testsupport::readFile(dir / c.name);
        KGraphicGL g;
        ASSERT_TRUE(g.loadPictureFromBuffer(c.name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0))
            << c.name;
        EXPECT_FALSE(g.isTrueColour());
        // Compressed pictures keep their own size as texture size: 6 stays 6 and is not rounded up
        // to 8.
        EXPECT_FLOAT_EQ(g.getTextureWidth(), float(c.w));
        window->setWorldView(0, 0, 0, 1, true);
        g.blitAlphaRect(0, 0, float(c.w), float(c.h), 0, 0);
        const auto px = window.read();
        // The bottom right pixel lies in the last block, the one that goes missing if too few
        // bytes are uploaded. The wider tolerance of 8 allows for lossy compression.
        EXPECT_TRUE(isColour(window.pixel(px, c.w - 1, c.h - 1), kRed, 8)) << c.name;
    }
}

// Follows a target through creation, drawing, reading back and use as a picture. Its height of 30
// gives a texture height of 64, not 32, so the size rule for loaded pictures must not be assumed
// here.
TEST(KGraphicGLTest, RenderTargetSizesAndContents)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    KGraphicGL target;
    ASSERT_TRUE(target.makeRenderTarget(100, 30, true, true, false));
    EXPECT_TRUE(target.isRenderTarget());
    EXPECT_FLOAT_EQ(target.getWidth(), 100);
    EXPECT_FLOAT_EQ(target.getTextureWidth(), 128);
    EXPECT_FLOAT_EQ(target.getTextureHeight(), 64);
    EXPECT_FALSE(target.isRenderTargetLost());
    auto g = picture(quarters(8, 8), 8, 8);

    window->setClearColor(0, 0, 1, 1); // targets clear to transparent black anyway
    target.beginRenderToTarget();
    EXPECT_TRUE(window->isRenderingToTarget());
    // The drawing height is 0 while a target is current and the window's 64 once it ends. Both
    // begin and end have to switch it, or later drawing in the window would use the wrong height.
    EXPECT_FLOAT_EQ(glDrawingHeight(), 0.0f);
    g->blitRect(0, 0, 8, 8, 2, 3);
    target.endRenderToTarget();
    EXPECT_FALSE(window->isRenderingToTarget());
    EXPECT_FLOAT_EQ(glDrawingHeight(), 64.0f);

    // Read back: top row first, the picture at (2, 3).
    std::unique_ptr<uint32_t[]> pixels(target.readPixels());
    ASSERT_NE(pixels, nullptr);
    // Rows are as long as the texture, not the picture: the stride is 128 although the target is
    // 100 wide. Pixel (2, 3) is at index 3 * 128 + 2 = 386.
    const auto at = [&](int x, int y) { return pixels[size_t(y) * 128 + size_t(x)]; };
    EXPECT_EQ(at(2, 3), kRed);
    EXPECT_EQ(at(9, 10), kWhite);
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(50, 20), 0u);

    // Drawn into the window, the target shows the same way up.
    window->setWorldView(0, 0, 0, 1, true);
    target.blitAlphaRect(0, 0, 100, 30, 0, 0);
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 2, 3), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 9, 10), kWhite));
    EXPECT_TRUE(isColour(window.pixel(px, 20, 20), 0xFF0000FFu)); // transparent: the clear colour shows

    // Without non-square textures a target is square.
    KWindowGL::Capabilities narrow = window->getCapabilities();
    narrow.nonSquareTextures = false;
    window->restrictCapabilities(narrow);
    KGraphicGL square;
    ASSERT_TRUE(square.makeRenderTarget(100, 30, true, false, true));
    EXPECT_FLOAT_EQ(square.getTextureWidth(), 128);
    EXPECT_FLOAT_EQ(square.getTextureHeight(), 128);
    // Without alpha the words read back opaque.
    square.beginRenderToTarget();
    square.endRenderToTarget();
    std::unique_ptr<uint32_t[]> opaque(square.readPixels());
    ASSERT_NE(opaque, nullptr);
    EXPECT_EQ(opaque[0], 0xFF000000u);
}

// Ending the inner target makes the outer one current again, with its contents kept. The blue
// rectangle drawn afterwards must show up at x 8 in the outer target and be absent from the inner
// one.
TEST(KGraphicGLTest, ClearOnBeginAndNestedTargets)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    KGraphicGL outer, inner;
    ASSERT_TRUE(outer.makeRenderTarget(64, 64, true, true, false));
    ASSERT_TRUE(inner.makeRenderTarget(64, 64, true, true, false));
    KGraphicGL solidPic;
    const uint32_t white = kWhite;
    ASSERT_TRUE(solidPic.loadPictureFromPixels(&white, 1, 1, true, true));

    outer.beginRenderToTarget();
    solidPic.fillRect(0, 0, 4, 4, 1, 0, 0, 1);
    inner.beginRenderToTarget();
    solidPic.fillRect(0, 0, 4, 4, 0, 1, 0, 1);
    inner.endRenderToTarget(); // back into outer, which is not cleared again
    solidPic.fillRect(8, 0, 12, 4, 0, 0, 1, 1);
    outer.endRenderToTarget();
    EXPECT_FALSE(window->isRenderingToTarget());

    std::unique_ptr<uint32_t[]> o(outer.readPixels());
    std::unique_ptr<uint32_t[]> i(inner.readPixels());
    EXPECT_EQ(o[0], kRed);
    EXPECT_EQ(o[8], kBlue);
    EXPECT_EQ(i[0], kGreen);
    EXPECT_EQ(i[8], 0u);

    // A second begin keeps the contents unless cleared.
    outer.beginRenderToTarget();
    outer.endRenderToTarget();
    o.reset(outer.readPixels());
    EXPECT_EQ(o[0], kRed);
    // The clear is checked only after another begin and end, so the test does not require the
    // contents to vanish at the moment of the call.
    outer.clearRenderTarget();
    outer.beginRenderToTarget();
    outer.endRenderToTarget();
    o.reset(outer.readPixels());
    EXPECT_EQ(o[0], 0u);
}

// The ends of targets 4, 3 and 2 lead back to 3, 2 and 1. The end of target 1 would lead back to
// target 0, but that entry was pushed out by the fifth begin, so the window becomes current
// although target 0 never got its own end.
TEST(KGraphicGLTest, FiveNestedBeginsForgetTheOutermost)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    KGraphicGL targets[5];
    for (auto& t : targets)
        ASSERT_TRUE(t.makeRenderTarget(16, 16, true, true, false));
    for (auto& t : targets)
        t.beginRenderToTarget();
    for (int i = 4; i >= 1; --i)
        targets[i].endRenderToTarget();
    // The first target was dropped from the stack: drawing is back on the
    // window.
    EXPECT_FALSE(window->isRenderingToTarget());
}

TEST(KGraphicGLTest, MissingEndIsMendedAtTheFlip)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    KGraphicGL target;
    ASSERT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    target.beginRenderToTarget();
    // Emptying the log first ensures that the message found below comes from the flip.
    logReset();
    window->flipBackBuffer(false);
    EXPECT_NE(logEarlyBuffer().find("OpenGL: missing endRenderToTarget"), std::string::npos);
    EXPECT_FALSE(window->isRenderingToTarget());
}

// Destroying the object while it is the current target must also detach it from the window. The
// rectangle drawn afterwards by another object proves that output really reaches the window again.
TEST(KGraphicGLTest, FreeingACurrentTargetReturnsToTheWindow)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    auto target = std::make_unique<KGraphicGL>();
    ASSERT_TRUE(target->makeRenderTarget(16, 16, true, true, false));
    target->beginRenderToTarget();
    target.reset();
    EXPECT_FALSE(window->isRenderingToTarget());
    KGraphicGL g;
    g.fillRect(0, 0, 4, 4, 1, 0, 0, 1);
    EXPECT_TRUE(isColour(window.pixel(window.read(), 1, 1), kRed));
}

TEST(KGraphicGLTest, GrabBackBufferAppliesTheFilter)
{
    GlTestWindow window(16, 16);
    REQUIRE_GL_WINDOW(window);
    KGraphicGL g;
    g.fillRect(0, 0, 8, 16, 1, 0, 0, 1);
    g.fillRect(8, 0, 16, 16, 0, 1, 0, 1);
    KGraphicGL grab;
    ASSERT_TRUE(grab.grabBackBuffer(nullptr));
    EXPECT_FLOAT_EQ(grab.getWidth(), 16);
    EXPECT_FALSE(grab.hasAlphaChannel());
    // The callback captures nothing, so the counter has to be static to be reachable from it. It
    // is set to 0 separately because a static keeps its value when the test is repeated in one
    // process.
    static int calls;
    calls = 0;
    KGraphicGL filtered;
    // The filter gets the colour parts by reference in the order blue, green, red, and what it
    // writes goes into the grabbed picture. It runs once per pixel, 16 * 16 = 256 times.
    ASSERT_TRUE(filtered.grabBackBuffer([](int column, int row, unsigned char& b, unsigned char& g2,
                                           unsigned char& r) {
        ++calls;
        std::swap(r, b); // red becomes blue
    }));
    EXPECT_EQ(calls, 256);
    // Both grabs are finished by now, so the window can be cleared. What is read next comes from
    // the grabbed pictures and not from the original rectangles.
    window->setWorldView(0, 0, 0, 1, true);
    grab.blitRect(0, 0, 16, 16, 0, 0);
    auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 1, 1), kRed));
    EXPECT_TRUE(isColour(window.pixel(px, 12, 1), kGreen));
    filtered.blitRect(0, 0, 16, 16, 0, 0);
    px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 1, 1), kBlue));
}

// The same scene through both renderers: the software device is the
// reference; OpenGL may differ by rounding, not by placement.
TEST(KGraphicGLTest, DrawsTheReferenceSceneAsTheSoftwareDevice)
{
    const std::vector<uint32_t> reference = gfxtest::renderGraphicsTestSceneOnSoftwareDevice();
    ASSERT_FALSE(reference.empty());
    GlTestWindow window(gfxtest::kGraphicsTestSceneWidth, gfxtest::kGraphicsTestSceneHeight);
    REQUIRE_GL_WINDOW(window);
    ASSERT_TRUE(gfxtest::drawGraphicsTestScene());
    const std::vector<uint32_t> ours = window.read();
    // The loop indexes both images with one counter, so unequal sizes must stop the test here.
    ASSERT_EQ(ours.size(), reference.size());
    int off = 0, worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int d = colourDistance(ours[i], reference[i]);
        worst = std::max(worst, d);
        // Differences up to 3 count as rounding. Beyond that a pixel is counted, but only the
        // first ten are printed, which keeps a wholly wrong image from flooding the output. The
        // index turns into x by remainder and y by division with the scene width.
        if (d > 3) {
            ++off;
            if (off <= 10)
                ADD_FAILURE() << "pixel (" << i % gfxtest::kGraphicsTestSceneWidth << ", "
                              << i / gfxtest::kGraphicsTestSceneWidth << "): " << std::hex << ours[i] << " against "
                              << reference[i];
        }
    }
    EXPECT_EQ(off, 0) << "worst difference " << worst;
}

// Depends on no window being left open by an earlier test, which the first check confirms. Loading
// and creating targets must report failure, and the draw calls must simply return.
TEST(KGraphicGLTest, WithoutAWindowNothingLoads)
{
    ASSERT_EQ(getGLWindow(), nullptr);
    KGraphicGL g;
    const uint32_t white = kWhite;
    EXPECT_FALSE(g.loadPictureFromPixels(&white, 1, 1, true, true));
    EXPECT_FALSE(g.makeRenderTarget(16, 16, true, true, false));
    g.blitRect(0, 0, 1, 1, 0, 0);
    g.fillRect(0, 0, 1, 1, 1, 1, 1, 1);
}

TEST(KGraphicGLTest, FactoryFollowsTheRendererSetting)
{
    // The renderer setting is global, so it is put back for the tests that follow. The check in
    // between is an EXPECT, because an ASSERT would leave the function before the setting is
    // restored.
    const int saved = rendererKind;
    rendererKind = 1;
    std::unique_ptr<KGraphic> g(createGraphic());
    EXPECT_NE(dynamic_cast<KGraphicGL*>(g.get()), nullptr);
    rendererKind = saved;
}

} // namespace
