// Cutting quads to a mask element's rectangle, and the mesh warp's grid.

#include <cmath>

#include <gtest/gtest.h>

#include "Scenes/EffectTestSupport.h"
#include "Scenes/MaskClip.h"
#include "Scenes/MeshWarp.h"

namespace {

using effecttest::box;
using effecttest::RecordingPicture;

// The corners of a quad placed in a mask, cut to it.
int cut(const MaskClip& clip, const KVector2 quad[4], MaskVertex out[8])
{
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
    ASSERT_EQ(cut(clip, overlapping, out), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_LE(out[k].x, 70.0f + 1e-3f);
        EXPECT_LE(out[k].y, 70.0f + 1e-3f);
        const KVector2 m = clip.maskPoint(out[k]);
        EXPECT_GE(m.x, 30.0f - 1e-3f) << "mask pixels of the lower right part";
    }

    // A square turned by 45 degrees cuts a quad over its middle to an octagon.
    mask->absolute.angle.setNumber(45.0f);
    ASSERT_TRUE(clip.set(mask.get()));
    const KVector2 middle[4] = {{26, 26}, {74, 26}, {74, 74}, {26, 74}};
    EXPECT_EQ(cut(clip, middle, out), 8);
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
    auto flat = box(50.0f, 50.0f, 0.0f, 40.0f);
    flat->renderable = &picture;
    EXPECT_FALSE(clip.set(flat.get())) << "a mask of no area";
    mask->renderable = nullptr;
    flat->renderable = nullptr;
}

TEST(MeshWarpTest, GridFractions)
{
    buildSineTables();
    const KVector2 quad[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    const HoFrameRect source{0, 0, 200, 100};
    MeshWarpGrid grid;

    ESceneElementWarp plain;
    plain.columns = 1;
    plain.rows = 1;
    EXPECT_FALSE(meshWarps(plain));

    ESceneElementWarp wide;
    wide.columns = 3;
    wide.rows = 1;
    ASSERT_TRUE(meshWarps(wide));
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
    EXPECT_EQ(again.source[0][1].x, [&] {
        meshWarpGrid(wide, 17, quad, source, grid);
        return grid.source[0][1].x;
    }());
}

} // namespace
