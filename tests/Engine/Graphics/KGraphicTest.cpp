/*
 * Tests the picture surfaces: the blend, wrap and colour state they hold, what a new one draws,
 * which class the factory makes, and how surfaces enter and leave their shared list. The state
 * tests set values and read them back, which needs no device; the fresh-surface test opens a
 * scene, draws and compares pixels. The factory test changes the global rendererKind and puts it
 * back at its end.
 */
#include "Engine/Graphics/KGraphic.h"

#include "Engine/Graphics/KGraphicD3D9.h"

#include "D3D9GraphicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The shared state of every surface, seen through the Direct3D 9 one (it
// needs no device for these).
class KGraphicStateTest : public ::testing::Test {
protected:
    KGraphicD3D9 g;
};

// A surface nobody has set up yet draws its picture as the game expects of
// every picture: untinted, blended by its alpha, each texel as one hard
// block when stretched (nearest) and its edge texels repeated beyond its
// edge (clamp).
TEST(KGraphicFreshStateTest, AFreshSurfaceDrawsUntintedBlendedNearestAndClamped)
{
    // Declared before the surface, so the scene is destroyed after it and still exists when the
    // surface's destructor runs.
    gfxtest::D3D9Scene scene(16, 16);
    ASSERT_TRUE(scene.ok());
    scene.clear(0xFF0000FFu);
    constexpr uint32_t kFreshRed = 0xFFFF0000u, kFreshHalfGreen = 0x8000FF00u, kFreshBlack = 0xFF000000u;
    // Red and half green on top, white and black below. Alpha 0x80 is 128/255, so over blue the
    // green comes to 255 * 128/255 = 128 (0x80) and the blue to 255 * 127/255 = 127 (0x7F).
    const uint32_t pixels[4] = {kFreshRed, kFreshHalfGreen, 0xFFFFFFFFu, kFreshBlack};
    // Half green over the blue background: normal transparency.
    constexpr uint32_t kFreshGreenOverBlue = 0xFF00807Fu;
    KGraphicD3D9 g;
    ASSERT_TRUE(g.loadPictureFromPixels(pixels, 2, 2, true, true));

    // Each texel stretched onto 4 x 4 pixels.
    g.stretchAlphaRectFx(0, 0, 2, 2, 0, 0, 8, 8, 1, 0);
    EXPECT_EQ(scene.pixel(1, 1), kFreshRed) << "untinted";
    // Column 3 is the last of the red texel's columns 0 to 3 and column 4 the first of the half
    // green one; a linear filter would mix the two here.
    EXPECT_EQ(scene.pixel(3, 1), kFreshRed) << "nearest: no blend with the next texel";
    EXPECT_TRUE(gfxtest::near(scene.pixel(4, 1), kFreshGreenOverBlue)) << std::hex << scene.pixel(4, 1);
    EXPECT_EQ(scene.pixel(7, 7), kFreshBlack);

    // Two columns past the picture's right edge: its last column again.
    g.blitAlphaRect(0, 0, 4, 2, 10, 10);
    EXPECT_EQ(scene.pixel(10, 10), kFreshRed);
    // The first draw covered only 8 x 8 pixels, so the background here is still blue. Column 11 is
    // the picture's own column 1; 12 and 13 lie past its edge, where a repeating wrap would show
    // red.
    for (int x : {11, 12, 13}) {
        EXPECT_TRUE(gfxtest::near(scene.pixel(x, 10), kFreshGreenOverBlue)) << x << ": " << std::hex
                                                                            << scene.pixel(x, 10);
        EXPECT_EQ(scene.pixel(x, 11), kFreshBlack) << x;
    }
}

struct AlphaModeCase {
    int mode;
    int source;
    int dest;
};

TEST_F(KGraphicStateTest, AlphaModesSetBothFactors)
{
    const AlphaModeCase cases[] = {
        {0, KGraphic::kBlendSrcAlpha, KGraphic::kBlendOne},
        {1, KGraphic::kBlendSrcAlpha, KGraphic::kBlendInvSrcAlpha},
        {2, KGraphic::kBlendOne, KGraphic::kBlendInvSrcAlpha},
        {3, KGraphic::kBlendZero, KGraphic::kBlendInvSrcAlpha},
        {4, KGraphic::kBlendSrcAlpha, KGraphic::kBlendOne},
        {5, KGraphic::kBlendZero, KGraphic::kBlendSrcColor},
    };
    for (const auto& c : cases) {
        // DestColor is expected in no row of the table, so a mode that left either factor unset
        // would fail.
        g.setBlendingFactors(KGraphic::kBlendDestColor, KGraphic::kBlendDestColor);
        g.setAlphaMode(c.mode);
        EXPECT_EQ(g.getSourceBlend(), c.source) << "mode " << c.mode;
        EXPECT_EQ(g.getDestBlend(), c.dest) << "mode " << c.mode;
    }
}

TEST_F(KGraphicStateTest, OtherAlphaModesChangeNothing)
{
    g.setBlendingFactors(KGraphic::kBlendDestColor, KGraphic::kBlendInvDestAlpha);
    for (int mode : {-1, 6, 100}) {
        g.setAlphaMode(mode);
        EXPECT_EQ(g.getSourceBlend(), KGraphic::kBlendDestColor);
        EXPECT_EQ(g.getDestBlend(), KGraphic::kBlendInvDestAlpha);
    }
}

TEST_F(KGraphicStateTest, BlendingCodesOutsideTheTableFallBack)
{
    // Codes 0 and 10 are the accepted ends. Each factor falls back on its own: (11, 3) becomes
    // SrcAlpha with the 3 kept.
    struct Case {
        int source, dest, expectSource, expectDest;
    } cases[] = {
        {12, 12, KGraphic::kBlendSrcAlpha, KGraphic::kBlendOne},
        {-1, -1, KGraphic::kBlendSrcAlpha, KGraphic::kBlendOne},
        {0, 10, 0, 10},
        {10, 0, 10, 0},
        {11, 3, KGraphic::kBlendSrcAlpha, 3},
    };
    for (const auto& c : cases) {
        g.setBlendingFactors(c.source, c.dest);
        EXPECT_EQ(g.getSourceBlend(), c.expectSource) << c.source << ", " << c.dest;
        EXPECT_EQ(g.getDestBlend(), c.expectDest) << c.source << ", " << c.dest;
    }
}

TEST_F(KGraphicStateTest, WrapCodesOutsideTheTableAreIgnored)
{
    g.setTextureWrap(KGraphic::kWrapMirror);
    EXPECT_EQ(g.getTextureWrap(), KGraphic::kWrapMirror);
    // Mirror is not the fresh surface's clamp, so a bad code that reset the wrap would show.
    g.setTextureWrap(3);
    EXPECT_EQ(g.getTextureWrap(), KGraphic::kWrapMirror);
    g.setTextureWrap(-1);
    EXPECT_EQ(g.getTextureWrap(), KGraphic::kWrapMirror);
    g.setTextureWrap(KGraphic::kWrapRepeat);
    EXPECT_EQ(g.getTextureWrap(), KGraphic::kWrapRepeat);
}

TEST_F(KGraphicStateTest, BlitColourIsClampedToTheUnitRange)
{
    g.setBlitColor(2, -1, 0.5f, 1);
    EXPECT_EQ(g.getBlitRed(), 1.0f);
    EXPECT_EQ(g.getBlitGreen(), 0.0f);
    EXPECT_EQ(g.getBlitBlue(), 0.5f);
    EXPECT_EQ(g.getBlitAlpha(), 1.0f);
    // NaN compares false with everything, so a clamp made of plain comparisons could let it
    // through; here it must become 0.
    g.setBlitColor(std::numeric_limits<float>::quiet_NaN(), 0.25f, std::numeric_limits<float>::infinity(), -0.0f);
    EXPECT_EQ(g.getBlitRed(), 0.0f);
    EXPECT_EQ(g.getBlitGreen(), 0.25f);
    EXPECT_EQ(g.getBlitBlue(), 1.0f);
    EXPECT_EQ(g.getBlitAlpha(), 0.0f);
}

TEST(KGraphicTest, PowerOfTwoAtLeast)
{
    const int cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {60, 64}, {64, 64}, {65, 128}, {300, 512}, {-5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(KGraphic::powerOfTwoAtLeast(c[0]), c[1]) << c[0];
}

TEST(KGraphicTest, FactoryFollowsTheRendererKind)
{
    const int saved = rendererKind;
    for (int kind : {0, 3}) {
        rendererKind = kind;
        std::unique_ptr<KGraphic> g(createGraphic());
        EXPECT_NE(dynamic_cast<KGraphicD3D9*>(g.get()), nullptr) << kind;
    }
    for (int kind : {-1, 2, 4}) {
        rendererKind = kind;
        EXPECT_EQ(createGraphic(), nullptr) << kind;
        EXPECT_EQ(createGraphic(kind), nullptr) << kind;
    }
    rendererKind = 1;
    std::unique_ptr<KGraphic> gl(createGraphic());
    EXPECT_EQ(dynamic_cast<KGraphicD3D9*>(gl.get()), nullptr);
    // rendererKind is still 1 here, so this surface can only come from the argument: a given kind
    // wins over the global.
    std::unique_ptr<KGraphic> explicitD3D9(createGraphic(3));
    EXPECT_NE(dynamic_cast<KGraphicD3D9*>(explicitD3D9.get()), nullptr);
    rendererKind = saved;
}

TEST(KGraphicTest, SurfacesJoinAndLeaveTheirList)
{
    auto& list = KGraphicD3D9::surfaces();
    // Other surfaces may already be listed, so the counts are relative to this one. Deleting a
    // first takes out an entry that is not the tail.
    const int before = list.count();
    auto* a = new KGraphicD3D9();
    auto* b = new KGraphicD3D9();
    EXPECT_EQ(list.count(), before + 2);
    EXPECT_EQ(list.tail(), b);
    delete a;
    EXPECT_EQ(list.count(), before + 1);
    EXPECT_EQ(list.tail(), b);
    delete b;
    EXPECT_EQ(list.count(), before);
}

TEST(KGraphicTest, WithoutADeviceNothingLoadsOrDraws)
{
    KGraphicD3D9 g;
    const uint32_t pixels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_FALSE(g.loadPictureFromPixels(pixels, 2, 2, true, true));
    EXPECT_FALSE(g.makeRenderTarget(16, 16, true, true, false));
    // These two return nothing, so the check is that they come back at all with no device to draw
    // on.
    g.blitRect(0, 0, 2, 2, 0, 0);
    g.fillRect(0, 0, 2, 2, 1, 1, 1, 1);
    EXPECT_EQ(g.readPixels(), nullptr);
    uint32_t out = 0;
    EXPECT_FALSE(g.readBackBufferRect(0, 0, 1, 1, &out));
}

} // namespace
