// Cutting quads to a mask element's rectangle (an atlas entry's too), and the mesh
// warp's grid.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Graphics/KGraphic.h"
#include "Framework/HoAtlas.h"
#include "Framework/StringTableSupport.h"
#include "Framework/TextureTestSupport.h"
#include "Scenes/EffectTestSupport.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/MaskClip.h"
#include "Scenes/MeshWarp.h"
#include "Scenes/PictureTestSupport.h"
#include "Scenes/ReferencePictureSupport.h"

namespace {

using effecttest::box;
using effecttest::RecordingPicture;

// The corners of a quad placed in a mask, cut to it.
int cut(const MaskClip& clip, const KVector2 quad[4], MaskVertex out[8])
{
    // Each corner needs its place in the mask before clipToMask can compare it with the edges. The
    // output has room for 8 because cutting a four-cornered quad by four edges can add one corner
    // for each edge.
    for (int k = 0; k < 4; ++k) {
        out[k] = {quad[k].x, quad[k].y, 0, 0, 0, 0};
        clip.place(out[k]);
    }
    return clipToMask(out, 4);
}

TEST(MaskClipTest, QuadsAreCutToTheMask)
{
    auto mask = box(50.0f, 50.0f, 40.0f, 40.0f); // 30..70
    RecordingPicture picture(40.0f, 40.0f);
    mask->renderable = &picture;
    MaskClip clip;
    ASSERT_TRUE(clip.set(mask.get()));
    MaskVertex out[8];
    const KVector2 inside[4] = {{35, 35}, {65, 35}, {65, 65}, {35, 65}};
    EXPECT_EQ(cut(clip, inside, out), 4);
    const KVector2 outside[4] = {{100, 100}, {120, 100}, {120, 120}, {100, 120}};
    EXPECT_EQ(cut(clip, outside, out), 0);
    const KVector2 toTheEdge[4] = {{50, 50}, {70, 50}, {70, 70}, {50, 70}};
    EXPECT_EQ(cut(clip, toTheEdge, out), 4) << "points on the edge count as inside";
    const KVector2 overlapping[4] = {{60, 60}, {80, 60}, {80, 80}, {60, 80}};
    // The 60..80 square keeps its part up to 70, which is again a quad. Its corners lie 30 to 40
    // pixels into the 40-pixel mask picture, which is what maskPoint is checked for.
    ASSERT_EQ(cut(clip, overlapping, out), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_LE(out[k].x, 70.0f + 1e-3f);
        EXPECT_LE(out[k].y, 70.0f + 1e-3f);
        const KVector2 m = clip.maskPoint(out[k]);
        EXPECT_GE(m.x, 30.0f - 1e-3f) << "mask pixels of the lower right part";
    }

    // A square turned by 45 degrees cuts a quad over its middle to an octagon.
    mask->absolute.angle.setNumber(45.0f);
    // The clip keeps the corners it worked out in set, so it must be set again after the angle
    // changes. The turned mask reaches 20 * 1.414 = 28.3 from its centre, and the quad only 24, so
    // the quad cuts off all four tips. Its own corners lie outside the mask, which leaves two
    // points on each side, 8 in all.
    ASSERT_TRUE(clip.set(mask.get()));
    const KVector2 middle[4] = {{26, 26}, {74, 26}, {74, 74}, {26, 74}};
    EXPECT_EQ(cut(clip, middle, out), 8);
    // The picture was declared after the mask and is destroyed first, so the mask must let go of
    // its pointer here.
    mask->renderable = nullptr;
}

TEST(MaskClipTest, AMaskWithoutPictureLetsNothingThrough)
{
    auto mask = box(50.0f, 50.0f, 40.0f, 40.0f);
    RecordingPicture picture(40.0f, 40.0f);
    mask->renderable = &picture;
    MaskClip clip;
    EXPECT_TRUE(clip.set(mask.get()));
    // The same record asked again for a mask without a picture keeps none of
    // the earlier corners.
    auto bare = box(0.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_FALSE(clip.set(bare.get()));
    const KVector2 quad[4] = {{35, 35}, {65, 35}, {65, 65}, {35, 65}};
    EXPECT_FALSE(drawQuadThroughMask(picture.getGraphic(), HoFrameRect{0, 0, 4, 4}, quad, bare.get()));
    // This mask has a picture but a width of 0, so the refusal can only come from its missing
    // area.
    auto flat = box(50.0f, 50.0f, 0.0f, 40.0f);
    flat->renderable = &picture;
    EXPECT_FALSE(clip.set(flat.get())) << "a mask of no area";
    mask->renderable = nullptr;
    flat->renderable = nullptr;
}

// A mask whose picture is an entry of an atlas page, packed by the atlas
// tool. The mask is 40 x 32 with cut margins left 4, top 2, right 6, bottom
// 8; what is left, 30 x 22, is opaque on its left half and lets 96 of 255
// through on its right. Three opaque fillers go first on the 128-pixel page,
// so the entry starts at neither edge: (21, 41).
class MaskClipAtlasTest : public picturetest::PictureTest {
protected:
    // The pictures must be written and packed before the package is mounted, and the atlases can
    // be loaded only once the base class has made the engine.
    void SetUp() override
    {
        if (!testsupport::haveTool("/usr/bin/python3") || !testsupport::haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "Debian's python3 or zip missing";
        const auto& dir = package.folder().path();
        // The fillers are fully opaque, so a mask read from the page's corner instead of the
        // entry's own place would give 255 where the faint half must give 96.
        testsupport::writeFile(dir / "make.py",
                               "import os\n"
                               "from PIL import Image\n"
                               "os.makedirs('data/ui', exist_ok=True)\n"
                               "Image.new('RGBA', (100, 40), (255, 255, 0, 255)).save('data/ui/wide.png')\n"
                               "Image.new('RGBA', (20, 25), (255, 0, 255, 255)).save('data/ui/tall.png')\n"
                               "Image.new('RGBA', (20, 23), (0, 255, 255, 255)).save('data/ui/small.png')\n"
                               "m = Image.new('RGBA', (40, 32), (255, 255, 255, 0))\n"
                               "m.paste((255, 255, 255, 255), (4, 2, 19, 24))\n"
                               "m.paste((255, 255, 255, 96), (19, 2, 34, 24))\n"
                               "m.save('data/ui/mask.png')\n");
        ASSERT_EQ(testsupport::runCommand("/usr/bin/python3 make.py", dir), 0);
        const std::string tool = (testsupport::sourceDir() / "tools/atlasmaker/atlasmaker.py").string();
        ASSERT_EQ(testsupport::runCommand("/usr/bin/python3 " + testsupport::shellQuote(tool) +
                                              " --name ui --root . --out data/atlas --page-size 128"
                                              " --list data/atlas/atlas_map.cfg data/ui/wide.png data/ui/tall.png"
                                              " data/ui/small.png data/ui/mask.png",
                                          dir),
                  0);
        ASSERT_TRUE(package.mount());
        PictureTest::SetUp();
        // The base SetUp can itself skip or fail, and this function would carry on with a null
        // engine.
        if (IsSkipped() || HasFatalFailure())
            return;
        engine->loadAtlases();
    }
    void TearDown() override
    {
        // The pictures give up their resources before the base class destroys the engine.
        maskPicture.unlockResources();
        picture.unlockResources();
        PictureTest::TearDown();
    }

    texturetest::TexturePackage package;
    HoSceneImage maskPicture;
    HoSceneImage picture;
};

TEST_F(MaskClipAtlasTest, AnAtlasEntryMasksWithItsOwnPixelsInsideItsCutMargins)
{
    const HoAtlasTextureInfo* entry = findAtlasTextureInfo(&engine->atlases(), "data/ui/mask.png");
    ASSERT_NE(entry, nullptr);
    // These values pin down the packing that the pixel checks depend on. Had the entry landed at
    // the page's corner or kept its margins, the test could pass without proving anything.
    ASSERT_EQ(entry->x, 21);
    ASSERT_EQ(entry->y, 41);
    ASSERT_EQ(entry->leftTrim, 4);
    ASSERT_EQ(entry->bottomTrim, 8);
    maskPicture.load(testsupport::intern("data/ui/mask.png"));
    maskPicture.lockResources();
    ASSERT_NE(maskPicture.getGraphic(), nullptr);
    makePicture("blue.png", 64, 64, "blue");
    picture.load(path("blue.png"));
    picture.lockResources();

    // The mask's 40 x 32 box from (12, 16); a blue picture over the display.
    auto mask = effecttest::box(32.0f, 32.0f, 40.0f, 32.0f);
    mask->renderable = &maskPicture;
    auto shown = effecttest::box(32.0f, 32.0f, 64.0f, 64.0f);
    shown->renderable = &picture;
    shown->maskElement = mask.get();
    // On black the blue channel equals the share the mask lets through: 255 under the opaque half
    // and about 96 under the faint one.
    scene.clear(picturetest::kBlack);
    shown->draw(1.0f, false, 1);
    flush();

    // The entry's opaque half: x 16 to 31, y 18 to 40; its faint half to 46.
    auto blueAt = [&](int x, int y) { return static_cast<int>(scene.pixel(x, y) & 0xFF); };
    EXPECT_EQ(blueAt(20, 28), 255);
    EXPECT_NEAR(blueAt(40, 28), 96, 2) << "the entry's own alpha, not the page's corner";
    // The first four points lie in the left, right, top and bottom cut margins, inside the mask's
    // box but without picture; the last lies outside the box. The right margin, for one, runs from
    // 12 + 34 = 46 to 52.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{13, 28}, {48, 28}, {20, 17}, {20, 44}, {5, 5}})
        EXPECT_EQ(scene.pixel(x, y), picturetest::kBlack) << "a cut margin or outside, at " << x << ", " << y;
    refpicture::expectReference(scene.backBuffer(), 64, 64, "tests/Scenes/data/mask_atlas_entry.png");
    mask->renderable = nullptr;
    shown->renderable = nullptr;
}

TEST(MeshWarpTest, GridFractions)
{
    // The ripple is read from these tables, so they must be built before the first grid.
    buildSineTables();
    const KVector2 quad[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    const HoFrameRect source{0, 0, 200, 100};
    MeshWarpGrid grid;

    ESceneElementWarp plain;
    plain.columns = 1;
    plain.rows = 1;
    // A single cell has no inner lines to move, so with the other settings at their defaults the
    // mesh is not used.
    EXPECT_FALSE(meshWarps(plain));

    ESceneElementWarp wide;
    wide.columns = 3;
    wide.rows = 1;
    ASSERT_TRUE(meshWarps(wide));
    // Three columns and one row give 4 by 2 points, indexed by row first. The source runs over the
    // picture's 200 by 100 and the destination over the 100 by 50 quad.
    meshWarpGrid(wide, 17, quad, source, grid);
    EXPECT_EQ(grid.columns, 3);
    EXPECT_EQ(grid.rows, 1);
    EXPECT_EQ(grid.source[0][0].x, 0.0f) << "the picture's edges are never cut";
    EXPECT_EQ(grid.source[0][3].x, 200.0f);
    EXPECT_EQ(grid.destination[0][0].y, 0.0f) << "rows stay 0 and 1";
    EXPECT_EQ(grid.destination[1][0].y, 50.0f);
    EXPECT_NE(grid.source[0][1].x, 200.0f / 3.0f) << "inner lines ripple";
    EXPECT_LE(std::fabs(grid.destination[0][0].x), 0.5f + 1e-4f) << "the outline moves by at most 1 % of A";

    ESceneElementWarp flat;
    flat.columns = 4;
    flat.rows = 2;
    // With both amplitudes at 0 the grid is even: 100 / 4 puts the columns 25 apart, and 100 / 2
    // puts the source rows 50 apart. The shades stay at 1 even though a shading mode is set.
    flat.columnAmplitude = 0.0f;
    flat.rowAmplitude = 0.0f;
    flat.shadingMode = 2;
    meshWarpGrid(flat, 5, quad, source, grid);
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 4; ++i) {
            EXPECT_FLOAT_EQ(grid.destination[j][i].x, 25.0f * static_cast<float>(i));
            EXPECT_FLOAT_EQ(grid.source[j][i].y, 50.0f * static_cast<float>(j));
            EXPECT_FLOAT_EQ(grid.columnShade[j][i], 1.0f);
            EXPECT_FLOAT_EQ(grid.rowShade[j][i], 1.0f);
        }

    // Two elements with the same settings ripple in step.
    MeshWarpGrid again;
    meshWarpGrid(wide, 17, quad, source, again);
    // The flat grid has overwritten grid, so the first warp is worked out once more for the
    // comparison. Exact equality shows that the result depends on the arguments alone and that the
    // flat call in between left nothing behind.
    EXPECT_EQ(again.source[0][1].x, [&] {
        meshWarpGrid(wide, 17, quad, source, grid);
        return grid.source[0][1].x;
    }());
}

} // namespace
