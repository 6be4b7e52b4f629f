/*
 * Checks how an image turns a time into a rectangle of its texture, how it holds and gives back
 * that texture and its hover picture, and what it draws. The timing tests lock a sheet of 10 × 10
 * pixel cells, set speed, delay and start cell, and read the rectangle back as a cell number.
 * Order matters: loading resets grid and timing, so the settings follow it, and a surface, with
 * its size, exists between lock and unlock. The drawing tests read back pixels after a flush,
 * since the draw call itself just fills a batch.
 */
#include "Scenes/HoSceneImage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Graphics/KGraphic.h"
#include "Framework/HoConfiguration.h"
#include "Framework/KVector2.h"
#include "PictureTestSupport.h"

using namespace picturetest;

namespace {

class HoSceneImageTest : public PictureTest {
protected:
    // A loaded sheet of `columns` × `rows` cells of 10 × 10 pixels.
    void loadSheet(HoSceneImage& image, int columns, int rows)
    {
        makePicture("sheet.png", columns * 10, rows * 10, "red");
        image.load(path("sheet.png"));
        // The grid follows load(), which sets it back to 1 × 1; in the other order the sheet would
        // be one plain picture.
        image.setGrid(int8_t(columns), int8_t(rows));
        image.lockResources();
        ASSERT_NE(image.getGraphic(), nullptr);
    }
    // The cell number of the frame rectangle of 10 × 10 cells.
    int cellAt(HoSceneImage& image, int32_t time)
    {
        HoFrameRect rect;
        image.getFrameRect(time, rect);
        EXPECT_FLOAT_EQ(rect.x2 - rect.x1, 10.0f);
        EXPECT_FLOAT_EQ(rect.y2 - rect.y1, 10.0f);
        // Cells count row by row from the top left: with 4 columns a rectangle starting at (20,
        // 10) is row 1, column 2, so 1 * 4 + 2 = cell 6.
        return int(rect.y1 / 10.0f) * image.columns() + int(rect.x1 / 10.0f);
    }
};

TEST_F(HoSceneImageTest, SheetAtEightFramesPerSecondWithoutDelay)
{
    HoSceneImage image;
    loadSheet(image, 4, 2);
    image.setFramesPerSecond(8.0f);
    struct Case {
        int32_t time;
        int cell;
    };
    // The times sit at the edges of cells: 12 / 12.5 is below 1 and gives cell 0, while 13 gives
    // cell 1. Below zero, -1 counts as 99 and -87 as 13. The smallest 32-bit integer, which can't
    // be negated, leaves -48, so 52 and cell 4.
    const Case cases[] = {{0, 0},  {12, 0}, {13, 1},  {24, 1},  {25, 2},   {99, 7},  {100, 0},
                          {113, 1}, {-1, 7}, {-87, 1}, {-100, 0}, {-101, 7}, {-2147483647 - 1, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(cellAt(image, c.time), c.cell) << c.time;

    HoFrameRect rect;
    image.getFrameRect(80, rect); // cell 6: column 2 of row 1
    EXPECT_FLOAT_EQ(rect.x1, 20.0f);
    EXPECT_FLOAT_EQ(rect.y1, 10.0f);
    EXPECT_FLOAT_EQ(rect.x2, 30.0f);
    EXPECT_FLOAT_EQ(rect.y2, 20.0f);

    int32_t position = -1;
    EXPECT_TRUE(image.getLoopTime(250, position));
    EXPECT_EQ(position, 50);
    EXPECT_TRUE(image.getLoopTime(-250, position));
    EXPECT_EQ(position, 50);
    image.unlockResources();
}

// A delay comes before each run and belongs to the period, and the first cell stands still during
// it. Here the run lasts 40, with 10 for each cell.
TEST_F(HoSceneImageTest, DelayShowsTheFirstCellBeforeEachRun)
{
    HoSceneImage image;
    loadSheet(image, 2, 2);
    image.setFramesPerSecond(10.0f);
    image.setStartDelay(50); // period 50 + 40
    struct Case {
        int32_t time;
        int cell;
    };
    // The delay holds cell 0 up to 49, then the run shows the same cell for its own 10 steps, so
    // the first change comes at 60. Time 89 gives (89 - 50) / 10, cell 3, and 150 is 60 into the
    // second period, cell 1.
    const Case cases[] = {{0, 0}, {49, 0}, {50, 0}, {59, 0}, {60, 1}, {70, 2}, {89, 3}, {90, 0}, {149, 0}, {150, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(cellAt(image, c.time), c.cell) << c.time;
    int32_t position = -1;
    EXPECT_TRUE(image.getLoopTime(95, position));
    EXPECT_EQ(position, 5);
    image.unlockResources();
}

TEST_F(HoSceneImageTest, StartFrameAndStaticCells)
{
    HoSceneImage image;
    loadSheet(image, 2, 2);
    struct Case {
        float speed;
        int16_t delay;
        int8_t start;
        int32_t time;
        int cell;
        bool loops;
    };
    // The start cell is added to the cell found from the time, and the sum wraps at 4: time 30 is
    // cell 3, plus 1 gives 0, and -6 becomes 2. At 1.0e9 the run has no length, so without a delay
    // there is no period to divide by, and with 30 the period is the delay alone. At 1.0e-30 the
    // run is far longer than a 32-bit integer can hold.
    const Case cases[] = {
        {10.0f, 0, 1, 0, 1, true},     // added to the computed cell
        {10.0f, 0, 1, 30, 0, true},    // and wrapped
        {10.0f, -1, 2, 30, 2, false},  // a negative delay: the start cell only
        {0.0f, 0, 3, 30, 3, false},    // no speed, no delay: the start cell
        {0.0f, 20, 0, 30, 0, false},   // no speed: period = delay, all of it the first cell
        {10.0f, 0, -1, 0, 3, true},    // a negative start counts back from the last cell
        {10.0f, -5, -6, 0, 2, false},
        {1.0e9f, 0, 0, 30, 0, true},   // a run that rounds to no time at all
        {1.0e9f, 30, 1, 45, 1, true},
        {1.0e-30f, 0, 0, 2000000000, 0, true}, // an absurdly slow sheet
    };
    for (const Case& c : cases) {
        image.setFramesPerSecond(c.speed);
        image.setStartDelay(c.delay);
        image.setStartFrame(c.start);
        EXPECT_EQ(cellAt(image, c.time), c.cell) << c.speed << " " << c.delay << " " << int(c.start);
        int32_t position = -1;
        EXPECT_EQ(image.getLoopTime(c.time, position), c.loops) << c.speed << " " << c.delay;
        EXPECT_GE(position, 0);
    }
    image.unlockResources();
}

TEST_F(HoSceneImageTest, PlainPictureShowsItsWholeTexture)
{
    makePicture("plain.png", 12, 6, "red");
    HoSceneImage image;
    image.load(path("plain.png"));
    HoFrameRect rect{1, 1, 1, 1};
    image.getFrameRect(0, rect); // not loaded: no surface, size 0
    EXPECT_FLOAT_EQ(rect.x1, 0.0f);
    EXPECT_FLOAT_EQ(rect.x2, 0.0f);
    EXPECT_FLOAT_EQ(rect.y2, 0.0f);

    image.lockResources();
    struct Case {
        int8_t columns;
        int8_t rows;
    };
    // A product of 1 or less, or a count below 1, is a plain picture.
    const Case cases[] = {{1, 1}, {0, 4}, {-2, -2}, {1, 0}, {-3, 1}};
    // The pair -2, -2 has a product of 4, yet counts below 1 still mean one frame. The speed of 10
    // shows that the missing grid, not a missing speed, makes getLoopTime answer false with
    // position 0.
    for (const Case& c : cases) {
        image.setGrid(c.columns, c.rows);
        image.setFramesPerSecond(10.0f);
        image.getFrameRect(37, rect);
        EXPECT_FLOAT_EQ(rect.x1, 0.0f);
        EXPECT_FLOAT_EQ(rect.y1, 0.0f);
        EXPECT_FLOAT_EQ(rect.x2, 12.0f);
        EXPECT_FLOAT_EQ(rect.y2, 6.0f);
        int32_t position = -1;
        EXPECT_FALSE(image.getLoopTime(37, position));
        EXPECT_EQ(position, 0);
    }
    image.unlockResources();
}

TEST_F(HoSceneImageTest, LoadResetsAndFindsTheHoverPicture)
{
    HoSceneImage image;
    image.setGrid(4, 4);
    image.setStartFrame(3);
    image.setFramesPerSecond(5.0f);
    image.setStartDelay(7);
    image.setBlendMode(2);
    image.load(path("lamp.png"));
    EXPECT_EQ(image.kind(), kRenderablePicture);
    EXPECT_EQ(image.columns(), 1);
    EXPECT_EQ(image.rows(), 1);
    EXPECT_EQ(image.startFrame(), 0);
    EXPECT_FLOAT_EQ(image.framesPerSecond(), 0.0f);
    EXPECT_EQ(image.startDelay(), 0);
    EXPECT_EQ(image.blendMode(), 0);
    EXPECT_EQ(image.name(), path("lamp.png"));
    ASSERT_NE(image.getTexture(), nullptr);
    EXPECT_EQ(image.getTexture()->name(), path("lamp.png"));
    ASSERT_NE(image.hoverTexture(), nullptr) << "an empty hover list gives every picture a hover picture";
    EXPECT_EQ(image.hoverTexture()->name(), path("lamp_h.png"));
    // Tried for every picture, so its absence is no news for the log.
    EXPECT_TRUE(image.hoverTexture()->isOptional());
    EXPECT_FALSE(image.getTexture()->isOptional());

    image.load(nullptr);
    EXPECT_EQ(image.name(), nullptr);
    EXPECT_EQ(image.getTexture(), nullptr);
    EXPECT_EQ(image.hoverTexture(), nullptr);
    EXPECT_EQ(image.getGraphic(), nullptr);
}

// The mark goes before the last '.' of the whole string, and folders aren't told apart: in
// "data/a.b/lamp" that '.' sits in the folder name, so the folder gets the mark.
TEST_F(HoSceneImageTest, HoverNames)
{
    struct Case {
        const char* name;
        const char* hover;
    };
    const Case cases[] = {
        {"data/lamp.png", "data/lamp_h.png"},
        {"data/lamp", "data/lamp"}, // no '.': its own hover picture
        {"data/a.b/lamp", "data/a_h.b/lamp"},
        {"lamp.old.png", "lamp.old_h.png"},
        {".png", "_h.png"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(HoSceneImage::hoverName(c.name), c.hover) << c.name;
    // On two char pointers EXPECT_EQ compares addresses, so the result has to be the interned
    // string itself, not an equal copy.
    EXPECT_EQ(HoSceneImage::hoverName("x.png"), gameStringTable().internString("x_h.png"));
    EXPECT_EQ(HoSceneImage::hoverName(nullptr), nullptr);
}

// A single entry changes the answer for all other names: with an empty list they have a hover
// picture, with a filled one they don't. A listed name counts unless its number is 0; 0.5 would
// fail if it were cut to an integer first.
TEST_F(HoSceneImageTest, HoverListNamesThePicturesThatHaveOne)
{
    HoConfiguration list;
    EXPECT_TRUE(HoSceneImage::hasHoverPicture(&list, path("any.png"))) << "an empty list: every picture";
    EXPECT_TRUE(HoSceneImage::hasHoverPicture(nullptr, path("any.png")));
    list.readText((data.data("listed.png") + "=1\n" + data.data("off.png") + "=0\n" + data.data("half.png") +
                   "=0.5\n")
                      .c_str());
    struct Case {
        std::string name;
        bool hover;
    };
    const Case cases[] = {{"listed.png", true}, {"off.png", false}, {"half.png", true}, {"other.png", false}};
    for (const Case& c : cases)
        EXPECT_EQ(HoSceneImage::hasHoverPicture(&list, path(c.name)), c.hover) << c.name;
}

TEST_F(HoSceneImageTest, LockTakesBothTexturesAndUnlockGivesThemBack)
{
    makePicture("lamp.png", 8, 8, "red");
    makePicture("lamp_h.png", 8, 8, "blue");
    HoSceneImage image;
    image.load(path("lamp.png"));
    HoTexture* texture = image.getTexture();
    HoTexture* hover = image.hoverTexture();
    EXPECT_EQ(texture->referenceCount(), 0);
    EXPECT_EQ(texture->surface(), nullptr);

    image.lockResources();
    EXPECT_EQ(texture->referenceCount(), 1);
    EXPECT_EQ(hover->referenceCount(), 1);
    EXPECT_NE(image.getGraphic(), nullptr);
    EXPECT_NE(hover->surface(), nullptr);

    image.unlockResources();
    EXPECT_EQ(texture->referenceCount(), 0);
    EXPECT_EQ(hover->referenceCount(), 0);
    EXPECT_EQ(image.getGraphic(), nullptr);

    // An unlock without a lock must not take another holder's reference.
    manager()->retain(texture);
    // The one reference belongs to the retain above. The image knows that it holds no lock, so
    // this call changes nothing; otherwise the count would fall to 0 under the other holder.
    image.unlockResources();
    EXPECT_EQ(texture->referenceCount(), 1);
    manager()->release(texture);

    // Naming it again while locked gives the references back first.
    image.lockResources();
    image.load(path("other.png"));
    EXPECT_EQ(texture->referenceCount(), 0);
    EXPECT_EQ(hover->referenceCount(), 0);
}

TEST_F(HoSceneImageTest, CollectsBothNamesAndJoinsTheLiveList)
{
    const int before = HoSceneImage::liveCount();
    {
        HoSceneImage first;
        HoSceneImage second;
        EXPECT_EQ(HoSceneImage::liveCount(), before + 2);
        HoSceneImage* walk = HoSceneImage::firstLive();
        while (walk != nullptr && walk != &first)
            walk = HoSceneImage::next(walk);
        ASSERT_EQ(walk, &first);
        EXPECT_EQ(HoSceneImage::next(walk), &second) << "appended at the tail";

        first.load(path("a.png"));
        EArray<const char*> assets;
        assets.append(path("a.png"));
        first.collectAssets(assets);
        ASSERT_EQ(assets.count(), 3);
        EXPECT_EQ(assets[1], path("a.png")) << "duplicates allowed";
        EXPECT_EQ(assets[2], path("a_h.png"));
        second.collectAssets(assets);
        EXPECT_EQ(assets.count(), 3);
    }
    EXPECT_EQ(HoSceneImage::liveCount(), before);
}

class HoSceneImageDrawTest : public HoSceneImageTest {
protected:
    void SetUp() override
    {
        HoSceneImageTest::SetUp();
        if (IsSkipped())
            return;
        makeSplitPicture("split.png", 8, 4, "red", "lime");
        image.load(path("split.png"));
        image.lockResources();
        ASSERT_NE(image.getGraphic(), nullptr);
        scene.clear(kBlack);
    }
    void TearDown() override
    {
        image.unlockResources();
        HoSceneImageTest::TearDown();
    }
    // Draws the whole picture onto (0, 0)-(40, 20) and flushes the batch.
    void drawWith(const HoElementLook& look, float alpha = 1.0f)
    {
        // The 8 × 4 picture is enlarged five times, so its seam falls at x 20 and the samples at 5
        // and 35 lie well inside the left and right halves.
        const KVector2 source[4] = {{0, 0}, {8, 0}, {8, 4}, {0, 4}};
        const KVector2 destination[4] = {{0, 0}, {40, 0}, {40, 20}, {0, 20}};
        image.drawWith(look, alpha, source, destination);
        flush();
    }

    HoSceneImage image;
};

TEST_F(HoSceneImageDrawTest, DrawsThroughTheCoreBatch)
{
    scene.record(true);
    drawWith(HoElementLook());
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitive), 1u);
    scene.record(false);
    EXPECT_EQ(scene.pixel(5, 10), kRed);
    EXPECT_EQ(scene.pixel(35, 10), kGreen);
    EXPECT_EQ(scene.pixel(45, 10), kBlack);
    EXPECT_TRUE(image.getGraphic()->getTextureQuality());
}

// Pictures with the same texture and look gather in one draw call. The image is called directly
// because the fixture's drawWith flushes after each picture, which would give two calls.
TEST_F(HoSceneImageDrawTest, ConsecutivePicturesShareOneBatch)
{
    scene.record(true);
    const KVector2 source[4] = {{0, 0}, {8, 0}, {8, 4}, {0, 4}};
    const KVector2 top[4] = {{0, 0}, {8, 0}, {8, 4}, {0, 4}};
    const KVector2 bottom[4] = {{0, 30}, {8, 30}, {8, 34}, {0, 34}};
    image.drawWith(HoElementLook(), 1.0f, source, top);
    image.drawWith(HoElementLook(), 1.0f, source, bottom);
    flush();
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitive), 1u);
    scene.record(false);
    EXPECT_EQ(scene.pixel(1, 31), kRed);
}

// flipX swaps the halves; flipY leaves the samples alone because both halves run the full height.
// The colour factors multiply, so r = 0 turns red to black and keeps green.
TEST_F(HoSceneImageDrawTest, MirrorsAndColoursForTheElement)
{
    struct Case {
        bool flipX;
        bool flipY;
        float r, g, b;
        uint32_t left;
        uint32_t right;
    };
    const Case cases[] = {
        {false, false, 1, 1, 1, kRed, kGreen},
        {true, false, 1, 1, 1, kGreen, kRed},
        {false, true, 1, 1, 1, kRed, kGreen},
        {true, true, 1, 1, 1, kGreen, kRed},
        {false, false, 0, 1, 1, kBlack, kGreen},
        {false, false, 1, 0, 0, kRed, kBlack},
    };
    for (const Case& c : cases) {
        scene.clear(kBlack);
        HoElementLook look;
        look.flipX = c.flipX;
        look.flipY = c.flipY;
        look.r = c.r;
        look.g = c.g;
        look.b = c.b;
        drawWith(look);
        EXPECT_EQ(scene.pixel(5, 10), c.left) << c.flipX << c.flipY << c.r << c.g << c.b;
        EXPECT_EQ(scene.pixel(35, 10), c.right) << c.flipX << c.flipY << c.r << c.g << c.b;
    }
}

TEST_F(HoSceneImageDrawTest, HalfAlphaBlendsOverTheBackground)
{
    drawWith(HoElementLook(), 0.5f);
    const uint32_t left = scene.pixel(5, 10);
    EXPECT_NEAR(int((left >> 16) & 0xFF), 128, 2);
    EXPECT_EQ(left & 0xFFFF, 0u);
}

TEST_F(HoSceneImageDrawTest, HoverPictureIsDrawnOverItAtTheGlowUnmirrored)
{
    makeSplitPicture("glow.png", 8, 4, "red", "lime");
    makeSplitPicture("glow_h.png", 8, 4, "blue", "white");
    // SetUp left the image locked with split.png. It is renamed and locked again so that the new
    // textures get their surfaces, which TearDown gives back.
    image.unlockResources();
    image.load(path("glow.png"));
    image.lockResources();
    ASSERT_NE(image.hoverTexture()->surface(), nullptr);

    struct Case {
        float glow;
        bool flipX;
        uint32_t left;
        uint32_t right;
    };
    // At glow 1 the hover picture hides the one below, so blue on the left in spite of flipX
    // proves that its pass isn't mirrored. At 0.5, half blue over red leaves about 80 hex in both
    // channels.
    const Case cases[] = {
        {0.0f, false, kRed, kGreen},
        {1.0f, false, kBlue, 0xFFFFFFFFu},
        {1.0f, true, kBlue, 0xFFFFFFFFu}, // the hover pass is not mirrored
        {0.5f, false, 0xFF800080u, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        scene.clear(kBlack);
        HoElementLook look;
        look.hoverGlow = c.glow;
        look.flipX = c.flipX;
        drawWith(look);
        const uint32_t left = scene.pixel(5, 10);
        // Each colour channel is compared by itself, since a tolerance of 2 on the packed number
        // would cover the lowest channel alone.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((left >> shift) & 0xFF), int((c.left >> shift) & 0xFF), 2) << c.glow << " " << shift;
        if (c.glow == 1.0f || c.glow == 0.0f) {
            EXPECT_EQ(scene.pixel(35, 10), c.right) << c.glow;
        }
    }
}

} // namespace
