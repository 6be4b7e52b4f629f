// Pictures changed on the processor, drawn on the software device: the
// drawable picture the player rubs away, the brush and the gradient.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KRandom.h"

#include "Scenes/ESceneElement.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"
#include "Scenes/HoDrawableImage.h"
#include "Scenes/HoEffectBreak.h"
#include "Scenes/HoEffectPaint.h"
#include "Scenes/HoPicturePixels.h"
#include "Scenes/ReferencePictureSupport.h"

using namespace picturetest;

namespace {

// Each test writes a picture into the scratch folder, loads it into a HoSceneImage, places it
// through an ESceneElement, changes or draws it, and then reads pixels back with at(). Boxes are
// given by their centre, so a 20 × 10 box at (30, 30) covers columns 20 to 39 and rows 25 to 34.
class PaintTest : public PictureTest {
protected:
    // An element of `width` × `height` pixels centred at (x, y), showing a
    // picture file of the scratch folder.
    std::unique_ptr<ESceneElement> element(HoSceneImage& image, const std::string& file, float x, float y, float width,
                                           float height)
    {
        // The element keeps only a plain pointer to the image. The caller owns both, and the tests
        // declare the image first so that it is destroyed after the element.
        image.load(path(file));
        image.lockResources();
        auto made = std::make_unique<ESceneElement>();
        made->renderable = &image;
        made->absolute.x.setNumber(x);
        made->absolute.y.setNumber(y);
        made->absolute.width.setNumber(width);
        made->absolute.height.setNumber(height);
        return made;
    }
    // The back buffer is 64 pixels wide and the index is not range-checked, so x and y must stay
    // within 0 to 63. A pixel reads as alpha, red, green, blue from the top byte down.
    uint32_t at(int x, int y) { return scene.backBuffer()[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)]; }
    void draw(const std::function<void()>& paint)
    {
        // Clearing first means at() afterwards sees only what this one paint call drew, even when
        // a test draws several times.
        scene.clear(kBlack);
        paint();
        flush();
    }
};

// The strokes build on one another on a single drawable, so their order matters: the hard hole is
// measured against the full total, and restore() at the end has to undo all of them.
TEST_F(PaintTest, ErasingTakesAlphaInARoundBrush)
{
    makePicture("card.png", 20, 10, "red");
    HoSceneImage image;
    auto card = element(image, "card.png", 30.0f, 30.0f, 20.0f, 10.0f);
    HoDrawableImage drawable;
    drawable.initFromElement(card.get(), &image);
    ASSERT_EQ(drawable.pixelWidth(), 20);
    const uint32_t full = 20u * 10u * 255u;
    EXPECT_EQ(drawable.alphaTotal(), full);
    // Alpha is the top byte of each pixel, and the rows of the working picture are 20 pixels long.
    auto alphaAt = [&](int x, int y) { return drawable.pixels()[static_cast<size_t>(y) * 20 + static_cast<size_t>(x)] >> 24; };

    // Hardness 1: the whole strength inside the radius.
    drawable.erase(10.0f, 5.0f, 2.0f, 255.0f, 1.0f);
    EXPECT_EQ(alphaAt(10, 5), 0u);
    EXPECT_EQ(alphaAt(9, 5), 0u);
    EXPECT_EQ(alphaAt(8, 5), 255u) << "on the rim nothing is taken";
    EXPECT_EQ(alphaAt(12, 5), 255u) << "the offsets stop below the radius";
    const uint32_t afterHard = drawable.alphaTotal();
    // With radius 2 the offsets run -2, -1, 0, 1 on each axis. Those closer than 2 are the 3 × 3
    // block around the centre, the diagonal ones at 1.41 included, which makes nine pixels of 255.
    EXPECT_EQ(full - afterHard, 9u * 255u);
    // Erasing there again takes only what is left.
    drawable.erase(10.0f, 5.0f, 2.0f, 255.0f, 1.0f);
    EXPECT_EQ(drawable.alphaTotal(), afterHard);

    // Hardness 0: falling from the centre to the rim.
    drawable.erase(3.0f, 5.0f, 2.0f, 200.0f, 0.0f);
    // The strength falls in a line from the centre: 200 / 2 × (2 - distance). That takes 200 at
    // the centre and leaves 55, takes 100 one pixel out and leaves 155, and takes nothing at
    // distance 2.
    EXPECT_EQ(alphaAt(3, 5), 55u);
    EXPECT_EQ(alphaAt(4, 5), 155u);
    EXPECT_EQ(alphaAt(1, 5), 255u) << "at the radius nothing";

    // A brush past the edge changes only pixels inside.
    drawable.erase(0.0f, 0.0f, 3.0f, 255.0f, 1.0f);
    EXPECT_EQ(alphaAt(0, 0), 0u);
    EXPECT_EQ(alphaAt(19, 9), 255u);

    drawable.restore();
    EXPECT_EQ(drawable.alphaTotal(), full);
    EXPECT_EQ(alphaAt(10, 5), 255u);
}

// Input that gives no usable brush must leave the alpha total alone: a box of width 0, a radius or
// centre that is not a number, and a negative radius. The picture is 20 pixels wide throughout;
// only the box has no width at first.
TEST_F(PaintTest, ErasingABoxWithoutSizeOrWithOddNumbersEnds)
{
    makePicture("card.png", 20, 10, "red");
    HoSceneImage image;
    auto card = element(image, "card.png", 30.0f, 30.0f, 0.0f, 10.0f);
    HoDrawableImage drawable;
    drawable.initFromElement(card.get(), &image);
    const uint32_t full = drawable.alphaTotal();
    drawable.erase(5.0f, 5.0f, 3.0f, 255.0f, 1.0f);
    // The box gets its width back so that the odd numbers below are tried on their own and not
    // hidden behind the empty box.
    card->absolute.width.setNumber(20.0f);
    drawable.erase(5.0f, 5.0f, NAN, 255.0f, 1.0f);
    drawable.erase(NAN, 5.0f, 3.0f, 255.0f, 1.0f);
    drawable.erase(5.0f, 5.0f, -1.0f, 255.0f, 1.0f);
    EXPECT_EQ(drawable.alphaTotal(), full);
    // A loop stepping one pixel at a time from -1e30 would never end, because adding 1 to so large
    // a number leaves it unchanged. Reaching the next line is therefore part of the check.
    drawable.erase(5.0f, 5.0f, 1e30f, 255.0f, 1.0f);
    EXPECT_EQ(drawable.alphaTotal(), 0u) << "a huge brush covers the picture and ends";
}

// The brush stepped the slow way, one offset at a time: the offsets run from
// -s·radius in steps of 1, and each lands on the pixel its position truncates
// to (toward zero), so positions in (-1, 0) land on pixel 0 too.
std::vector<uint32_t> drawableEdgeReferenceAlpha(int width, int height, float boxWidth, float boxHeight, float x,
                                                 float y, float radius, float strength, float hardness)
{
    // The reference starts from an opaque picture, so it can only be compared with a drawable that
    // has taken exactly one stroke.
    std::vector<uint32_t> alpha(static_cast<size_t>(width) * static_cast<size_t>(height), 255u);
    // Picture pixels per unit of the box: a 20 pixel picture in a box 10 wide gives 2, in a box 40
    // wide 0.5. Offsets are stepped in picture pixels, while the radius is measured in box units.
    const float sx = static_cast<float>(width) / boxWidth;
    const float sy = static_cast<float>(height) / boxHeight;
    const float inner = radius * hardness;
    // The range is half open: it starts on -s·radius and stops before +s·radius. A whole-numbered
    // radius therefore reaches the rim on the left and top but not on the right and bottom.
    for (double dy = -static_cast<double>(sy) * radius; dy < static_cast<double>(sy) * radius; dy += 1.0) {
        for (double dx = -static_cast<double>(sx) * radius; dx < static_cast<double>(sx) * radius; dx += 1.0) {
            const float ux = static_cast<float>(dx) / sx;
            const float uy = static_cast<float>(dy) / sy;
            const float d = std::sqrt(ux * ux + uy * uy);
            // Dividing the offset by the scale has brought the distance back to box units, so the
            // brush stays round in the box even where the two scales differ.
            if (!(d <= radius))
                continue;
            // Going through a signed number to an unsigned one lets a single upper test reject
            // both sides. Centre 3 with offset -4 gives -1, which wraps to 4294967295 and is
            // skipped; centre 0.5 with offset -1 gives -0.5, which truncates to column 0 and
            // counts.
            const auto px = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(static_cast<double>(sx) * x + dx)));
            const auto py = static_cast<uint32_t>(static_cast<int32_t>(std::trunc(static_cast<double>(sy) * y + dy)));
            if (px >= static_cast<uint32_t>(width) || py >= static_cast<uint32_t>(height))
                continue;
            uint32_t amount = 0;
            // Full strength inside the hard core, then a straight fall to nothing at the rim. With
            // strength 200, radius 3 and hardness 0, distance 1 gives 200 / 3 × 2 = 133. At
            // hardness 1 the core reaches the rim, and leaving out a distance equal to the radius
            // avoids a division by zero.
            if (d < inner)
                amount = static_cast<uint32_t>(strength);
            else if (d != radius)
                amount = static_cast<uint32_t>(strength / (radius - inner) * (radius - d));
            uint32_t& pixel = alpha[static_cast<size_t>(py) * static_cast<size_t>(width) + px];
            // The alpha is unsigned, so the amount is capped at what is left; otherwise a second
            // hit on the same pixel would wrap round to a huge value.
            pixel -= std::min(amount, pixel);
        }
    }
    return alpha;
}

TEST_F(PaintTest, ABrushOverTheLeftOrTopEdgeErasesTheFirstPixelTwice)
{
    makePicture("card.png", 20, 10, "red");
    HoSceneImage image;
    // One soft stroke half a pixel in from the left edge: the offsets landing
    // at -0.5 and at 0.5 both erase column 0.
    {
        auto card = element(image, "card.png", 30.0f, 30.0f, 20.0f, 10.0f);
        HoDrawableImage drawable;
        drawable.initFromElement(card.get(), &image);
        const uint32_t full = drawable.alphaTotal();
        drawable.erase(0.5f, 5.0f, 3.0f, 200.0f, 0.0f);
        // Offsets -1, 0, 1 and 2 land on columns 0, 0, 1 and 2. The centre row loses 255 + 133 +
        // 66 = 454, the rows one away 393 each and the rows two away 177 each: 454 + 786 + 354 =
        // 1594.
        EXPECT_EQ(full - drawable.alphaTotal(), 1594u);
        EXPECT_EQ(drawable.pixels()[5 * 20] >> 24, 0u) << "200 at the centre and 133 one step out, over 255";
    }

    struct Stroke {
        float boxWidth, boxHeight, x, y, radius, strength, hardness;
    };
    // The picture stays 20 × 10 pixels in every row; a different box size only changes how many
    // pixels one unit covers. Position and radius are in box units.
    const Stroke strokes[] = {
        {20.0f, 10.0f, 0.5f, 5.0f, 3.0f, 200.0f, 0.0f},    // the left edge
        {20.0f, 10.0f, 9.0f, 0.25f, 4.0f, 120.0f, 0.3f},   // the top edge
        {20.0f, 10.0f, 0.75f, 0.6f, 2.5f, 90.0f, 0.0f},    // the corner: pixel (0, 0) four times
        {10.0f, 5.0f, 0.2f, 2.0f, 1.5f, 100.0f, 0.5f},     // two pixels per unit
        {40.0f, 20.0f, 1.5f, 0.5f, 6.0f, 255.0f, 0.0f},    // half a pixel per unit
        {20.0f, 10.0f, -2.5f, 5.0f, 3.0f, 200.0f, 0.0f},   // centre outside: only the offsets in (-1, 0) land
        {20.0f, 10.0f, 3.0f, 5.0f, 4.0f, 200.0f, 0.0f},    // a step at exactly -1 falls outside
        {20.0f, 10.0f, 19.6f, 9.7f, 3.0f, 200.0f, 0.0f},   // the right and bottom edges: once each
    };
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE(testing::Message() << "box " << stroke.boxWidth << "x" << stroke.boxHeight << " at (" << stroke.x
                                        << ", " << stroke.y << ") radius " << stroke.radius);
        auto card = element(image, "card.png", 30.0f, 30.0f, stroke.boxWidth, stroke.boxHeight);
        HoDrawableImage drawable;
        // A new drawable for each stroke starts with full alpha, as the reference does.
        drawable.initFromElement(card.get(), &image);
        drawable.erase(stroke.x, stroke.y, stroke.radius, stroke.strength, stroke.hardness);
        const std::vector<uint32_t> expected =
            drawableEdgeReferenceAlpha(20, 10, stroke.boxWidth, stroke.boxHeight, stroke.x, stroke.y, stroke.radius,
                                       stroke.strength, stroke.hardness);
        uint32_t expectedTotal = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(drawable.pixels()[i] >> 24, expected[i]) << "pixel " << i % 20 << ", " << i / 20;
            expectedTotal += expected[i];
        }
        // The total is compared as well as the pixels, so a count that drifts from the pixels it
        // sums is noticed, above all where one pixel is hit more than once.
        EXPECT_EQ(drawable.alphaTotal(), expectedTotal);
    }
}

// The element is turned by 90 degrees, yet the drawing must ignore it. A turned box would cover
// columns 25 to 34 and rows 20 to 39, so (21, 30) and (30, 22) tell the two cases apart.
TEST_F(PaintTest, ADrawableDrawsWithItsHolesUnturned)
{
    makePicture("card.png", 20, 10, "red");
    HoSceneImage image;
    auto card = element(image, "card.png", 30.0f, 30.0f, 20.0f, 10.0f);
    card->absolute.angle.setNumber(90.0f);
    HoDrawableImage drawable;
    drawable.initFromElement(card.get(), &image);
    // Picture pixel (10, 5) falls on the screen at (20 + 10, 25 + 5) = (30, 30), where the hole is
    // looked for.
    drawable.erase(10.0f, 5.0f, 2.0f, 255.0f, 1.0f);
    draw([&] { drawable.draw(card.get(), 1.0f, nullptr, nullptr); });
    EXPECT_EQ(at(21, 30), kRed) << "the box stays wide: not turned";
    EXPECT_EQ(at(38, 27), kRed);
    EXPECT_EQ(at(30, 30), kBlack) << "the erased hole";
    EXPECT_EQ(at(30, 22), kBlack) << "outside the box";
}

TEST_F(PaintTest, ADrawableTakesItsAlphaOnce)
{
    // Red on the left, green on the right, with an erased hole in the
    // middle; drawn over grey so that its own alpha shows against both.
    makeSplitPicture("card.png", 20, 10, "red", "lime");
    HoSceneImage image;
    auto card = element(image, "card.png", 30.0f, 30.0f, 20.0f, 10.0f);
    HoDrawableImage drawable;
    drawable.initFromElement(card.get(), &image);
    drawable.erase(10.0f, 5.0f, 3.0f, 255.0f, 0.5f);
    // The alpha reaches the drawing by two ways, the element's own value and the argument of
    // draw(). Both are set on each call, since the element is shared by all the cases.
    auto drawOverGrey = [&](float elementAlpha, float drawAlpha) {
        card->alpha.setNumber(elementAlpha);
        scene.clear(0xFF404040u);
        drawable.draw(card.get(), drawAlpha, nullptr, nullptr);
        flush();
    };

    drawOverGrey(0.5f, 1.0f);
    refpicture::expectReference(scene.backBuffer(), 64, 64, "tests/Scenes/data/drawable_half.png");

    // Red over grey 0x40: 0x40 + (0xFF - 0x40) × the alpha.
    struct Case {
        float elementAlpha;
        float drawAlpha;
    };
    // The two alphas multiply once. For 0.5 and 1 the red is 64 + 96 = 160; taking the element's
    // alpha twice would give 112, far outside the tolerance of 2. For 0.5 and 0.5 the right value
    // is 112.
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 0.5f}, {0.5f, 0.5f}, {0.0f, 1.0f}};
    for (const Case& c : cases) {
        drawOverGrey(c.elementAlpha, c.drawAlpha);
        const float a = c.elementAlpha * c.drawAlpha;
        EXPECT_NEAR(static_cast<int>((at(22, 30) >> 16) & 0xFF), 0x40 + static_cast<int>(191.0f * a + 0.5f), 2)
            << "element alpha " << c.elementAlpha << ", drawing alpha " << c.drawAlpha;
        EXPECT_EQ(at(30, 30), 0xFF404040u) << "the hole shows the grey";
        EXPECT_EQ(at(30, 20), 0xFF404040u) << "outside the box";
    }
}

TEST_F(PaintTest, ARenderedPictureComesBackAfterTheDeviceLostIt)
{
    // The same loss is played twice, with and without keepPixels(). The second round shows that
    // the picture comes back through the kept copy and not because the target survived.
    for (const bool kept : {true, false}) {
        HoCustomImage picture;
        KGraphic* target = picture.getGraphic();
        ASSERT_TRUE(target->makeRenderTarget(16, 16, true, true, false));
        target->beginRenderToTarget();
        target->fillRect(0, 0, 16, 16, 1, 0, 0, 1);
        target->endRenderToTarget();
        // The copy is taken after the fill and before the loss, since it can only hold what the
        // target shows at that moment.
        if (kept)
            picture.keepPixels();

        // The loss, the permission to reset and the flip have to come in this order. The check on
        // isResetting() stops the test if the device has not recovered, as the drawing below would
        // prove nothing.
        scene.device().loseDevice();
        scene.device().allowReset();
        scene.flip();
        ASSERT_FALSE(scene.window().isResetting());

        // Both quads list their corners from the top left clockwise. The 16 × 16 picture lands on
        // 8 to 24, which puts (16, 16) in its middle and (30, 30) outside.
        const KVector2 source[4] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
        const KVector2 destination[4] = {{8, 8}, {24, 8}, {24, 24}, {8, 24}};
        draw([&] { picture.draw(nullptr, 1.0f, source, destination); });
        if (kept)
            EXPECT_TRUE(gfxtest::near(at(16, 16), 0xFFFF0000u, 1)) << std::hex << at(16, 16);
        else
            EXPECT_EQ(at(16, 16), kBlack) << "nothing kept: the lost target is empty";
        EXPECT_EQ(at(30, 30), kBlack);
    }
}

TEST_F(PaintTest, ABrushErasesWhatItCovers)
{
    makePicture("card.png", 20, 10, "red");
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 10x10 xc:'rgba(0,0,0,0.5)' -depth 8 png32:brush.png",
                                      data.file("")),
              0);
    HoSceneImage cardImage;
    HoSceneImage brushImage;
    auto card = element(cardImage, "card.png", 30.0f, 30.0f, 20.0f, 10.0f);
    // The brush covers columns 30 to 39 of the screen, which is exactly the right half of the
    // card, picture columns 10 to 19.
    auto brush = element(brushImage, "brush.png", 35.0f, 30.0f, 10.0f, 10.0f);
    HoPicturePixels brushPixels;
    ASSERT_TRUE(readPicturePixels(&brushImage, brushPixels));
    // The brush's alpha is read back from the loaded picture, because a half does not fall on a
    // whole number out of 255 and its rounding is left to the converter.
    const uint32_t brushAlpha = brushPixels.pixels[0] >> 24;
    // create() already applies the brush once, so the working pixels are erased and marked dirty
    // before any tick. The caller owns the result.
    std::unique_ptr<HoEffectBrush> effect(HoEffectBrush::create(card.get(), brush.get()));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->dirty);
    auto alphaAt = [&](int x, int y) { return effect->working[static_cast<size_t>(y) * 20 + static_cast<size_t>(x)] >> 24; };
    EXPECT_EQ(alphaAt(5, 5), 255u) << "left half uncovered";
    EXPECT_EQ(alphaAt(15, 5), 255u - brushAlpha) << "right half covered";

    // A tick with neither box moved clears the mark that creation left, which is how an unchanged
    // picture avoids being copied again.
    effect->tick();
    EXPECT_FALSE(effect->dirty) << "nothing moved: no copy";
    // At x 200 the brush spans 195 to 205, far to the right of the card. The erased half must
    // return to 255, so the brush does not wear the card away for good.
    brush->absolute.x.setNumber(200.0f);
    effect->tick();
    EXPECT_TRUE(effect->dirty);
    EXPECT_EQ(alphaAt(15, 5), 255u) << "moved away: restored";

    // An element without a picture cannot serve as a brush, and create() answers with null instead
    // of an effect.
    auto bare = std::make_unique<ESceneElement>();
    EXPECT_EQ(HoEffectBrush::create(card.get(), bare.get()), nullptr);
}

TEST_F(PaintTest, AGradientFadesFromTopToBottom)
{
    auto box = std::make_unique<ESceneElement>();
    box->absolute.x.setNumber(32.0f);
    box->absolute.y.setNumber(32.0f);
    box->absolute.width.setNumber(40.0f);
    box->absolute.height.setNumber(40.0f);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    HoEffectGradient gradient(box.get(), red, blue);
    draw([&] { gradient.render(1.0f); });
    // The box covers rows 12 to 51, so the samples lie just inside its ends. At row 13 the mix has
    // already moved about 4 percent towards blue, which is why the bounds leave some room.
    const uint32_t top = at(32, 13);
    const uint32_t bottom = at(32, 51);
    EXPECT_GE((top >> 16) & 0xFF, 230u);
    EXPECT_LT(top & 0xFF, 16u);
    EXPECT_LT((bottom >> 16) & 0xFF, 16u);
    EXPECT_NEAR(static_cast<int>(bottom & 0xFF), 128, 12) << "half-transparent blue over black";
    EXPECT_EQ(at(32, 60), kBlack);
}

TEST_F(PaintTest, SandCrumblesRowByRow)
{
    makePicture("card.png", 20, 30, "red");
    HoSceneImage image;
    auto card = element(image, "card.png", 32.0f, 32.0f, 20.0f, 30.0f);
    // Zero seconds, columns and rows are raised to the least usable values: 100 steps and a grid
    // of one by one.
    HoEffectSand least(card.get(), 0.0f, 0, 0);
    EXPECT_EQ(least.stepTotal, 100u) << "at least a second";
    EXPECT_EQ(least.columns, 1);
    EXPECT_EQ(least.rows, 1);

    // A fixed seed makes the grains' draws the same on each run, so the count of falling grains
    // below does not vary.
    hoSrand(1);
    HoEffectSand sand(card.get(), 1.5f, 10, 30);
    EXPECT_EQ(sand.stepCount, 1u) << "the first step runs at once";
    draw([&] { sand.render(1.0f); });
    // The card covers rows 17 to 46, so this pixel is near its bottom edge, which is still whole
    // after the first step.
    EXPECT_EQ(at(32, 45), kRed) << "the intact part";
    while (sand.stepCount < 144)
        sand.tick();
    // A row goes every five steps, which puts the thirtieth at 5 × 29 = 145; at 144 there are
    // still 29.
    EXPECT_EQ(sand.released, 29);
    sand.tick();
    EXPECT_EQ(sand.released, 30) << "the last row goes at step 145";
    int falling = 0;
    // A speed other than 0 marks a grain that has started to fall. The grid of 10 × 30 holds 300
    // grains, so the two bounds say that some have started and some have not, although all the
    // rows are released.
    for (const HoEffectSand::Grain& grain : sand.grains)
        falling += grain.speed != 0.0f ? 1 : 0;
    EXPECT_GT(falling, 0);
    EXPECT_LT(falling, 300) << "grains with an even draw still wait";
}

TEST_F(PaintTest, ExplosionPiecesFadeAndGo)
{
    makePicture("card.png", 20, 20, "red");
    HoSceneImage image;
    auto card = element(image, "card.png", 32.0f, 32.0f, 20.0f, 20.0f);
    HoExplosionParameters parameters;
    parameters.parts = 1.0f;
    HoEffectExplode explosion(card.get(), parameters, 2.0f);
    ASSERT_EQ(explosion.pieces.size(), 1u);
    // Life and velocity are set by hand over the random ones, and stepCount is written directly
    // instead of ticking. The piece stays in place and its alpha depends on the step alone.
    explosion.pieces[0].life = 100.0f;
    explosion.pieces[0].velocity = KVector2(0.0f, 0.0f);
    explosion.stepCount = 80;
    draw([&] { explosion.render(1.0f); });
    EXPECT_EQ(explosion.pieces[0].alpha, 1.0f);
    EXPECT_EQ(at(32, 32), kRed);
    explosion.stepCount = 90;
    draw([&] { explosion.render(1.0f); });
    // The piece fades over the last 20 of its 100 steps: at 80 it is still full, at 90 it is (100
    // - 90) / 20 = 0.5.
    EXPECT_FLOAT_EQ(explosion.pieces[0].alpha, 0.5f);
    EXPECT_NEAR(static_cast<int>((at(32, 32) >> 16) & 0xFF), 128, 3);
    explosion.stepCount = 100;
    draw([&] { explosion.render(1.0f); });
    // render() itself removes a piece whose life is over, so pieces[0] must not be touched after
    // this call.
    EXPECT_TRUE(explosion.pieces.empty()) << "drawn once more, then gone";
}

} // namespace
