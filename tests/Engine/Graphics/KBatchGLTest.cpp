/*
 * Draws through the OpenGL batch into a small window and reads the window's pixels back, so both
 * the pending counts and the colours on screen are checked. A batch needs a buffer first; shapes
 * are then queued between beginBatch and endBatch and reach the screen at the end, or earlier when
 * the buffer is full or the kind of primitive changes. The mesh test takes another path: vertices
 * are written between beginUpdate and endUpdate and drawn by drawBuffer.
 */
#include "Engine/Graphics/KBatchGL.h"

#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/Window/GlTestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kBatchRed = 0xFFFF0000u, kBatchGreen = 0xFF00FF00u, kBatchBlue = 0xFF0000FFu, kBatchWhite = 0xFFFFFFFFu,
                   kBatchBlack = 0xFF000000u;

// An 8 x 8 picture: red left half, green right half.
std::unique_ptr<KGraphicGL> halves()
{
    std::vector<uint32_t> p(64);
    // A row is 8 words, so i % 8 is the column: i = 11 is row 1, column 3 and red, i = 12 is
    // column 4 and green.
    for (int i = 0; i < 64; ++i)
        p[size_t(i)] = (i % 8) < 4 ? kBatchRed : kBatchGreen;
    auto g = std::make_unique<KGraphicGL>();
    EXPECT_TRUE(g->loadPictureFromPixels(p.data(), 8, 8, true, true));
    return g;
}

TEST(KBatchGLTest, AllocationKinds)
{
    KBatchGL batch;
    EXPECT_TRUE(batch.allocate(200));
    // allocate reserves six vertices for each unit asked: 200 * 6 = 1200. allocateVertices takes
    // the vertex count itself.
    EXPECT_EQ(batch.getCapacity(), 1200);
    EXPECT_EQ(batch.getKind(), KBatch::kKindView);
    EXPECT_TRUE(batch.allocateVertices(30, KBatch::kKindScreen));
    // An unknown kind is refused, and the 30 vertices reserved just before are given up too, so
    // the capacity falls to 0. That does not count as a lost buffer.
    EXPECT_FALSE(batch.allocateVertices(30, 3));
    EXPECT_EQ(batch.getCapacity(), 0);
    EXPECT_FALSE(batch.isBufferLost());
    // The renderer kind is a global that createBatch reads; it is put back so that later tests get
    // the batch class they expect.
    const int saved = rendererKind;
    rendererKind = 1;
    std::unique_ptr<KBatch> made(createBatch());
    EXPECT_NE(dynamic_cast<KBatchGL*>(made.get()), nullptr);
    rendererKind = saved;
}

TEST(KBatchGLTest, AddsOnlyWhileBegunAndFlushesWhenFull)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto pic = halves();
    KBatchGL batch;
    batch.blitRect(0, 0, 8, 8, 0, 0); // not begun: ignored
    EXPECT_EQ(batch.getPendingQuadVertices(), 0);
    batch.beginBatch(pic.get()); // no buffer yet: nothing
    EXPECT_FALSE(batch.isBegun());
    ASSERT_TRUE(batch.allocateVertices(8, KBatch::kKindView)); // two quads
    batch.beginBatch(pic.get());
    ASSERT_TRUE(batch.isBegun());
    batch.blitRect(0, 0, 8, 8, 0, 0);
    batch.blitRect(0, 0, 8, 8, 10, 0);
    EXPECT_EQ(batch.getPendingQuadVertices(), 8);
    // Eight vertices are pending and a quad needs four more, so the two waiting quads are drawn
    // first and the third starts the emptied buffer.
    batch.blitRect(0, 0, 8, 8, 20, 0); // full: the first two are drawn
    EXPECT_EQ(batch.getPendingQuadVertices(), 4);
    auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 11, 1), kBatchRed));
    // Column 11 belongs to the second quad and is already on screen; column 21 belongs to the
    // third, which waits for endBatch.
    EXPECT_TRUE(isColour(window.pixel(px, 21, 1), kBatchBlack));
    batch.endBatch();
    EXPECT_FALSE(batch.isBegun());
    px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 21, 1), kBatchRed));
    EXPECT_TRUE(isColour(window.pixel(px, 27, 7), kBatchGreen));
}

TEST(KBatchGLTest, QuadsAndTrianglesAreNeverPendingTogether)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto pic = halves();
    KBatchGL batch;
    ASSERT_TRUE(batch.allocate(10));
    batch.beginBatch(pic.get());
    batch.blitRect(0, 0, 8, 8, 0, 0);
    // Three source points come first, then three corners of four numbers each. The source stays
    // within columns 0 to 4, so the triangle is all red. Adding it draws the waiting quad, which
    // keeps the two kinds in the order they were queued.
    batch.addTriangle3D(0, 0, 4, 0, 0, 8, 20, 20, 0, 1, 30, 20, 0, 1, 20, 30, 0, 1);
    EXPECT_EQ(batch.getPendingQuadVertices(), 0);
    EXPECT_EQ(batch.getPendingTriangleVertices(), 3);
    batch.endBatch();
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 1, 1), kBatchRed));
    EXPECT_TRUE(isColour(window.pixel(px, 21, 21), kBatchRed));
    // The slanted edge runs from (30, 20) to (20, 30), where x + y = 50; (29, 29) gives 58 and
    // lies outside.
    EXPECT_TRUE(isColour(window.pixel(px, 29, 29), kBatchBlack));
}

TEST(KBatchGLTest, FxBlitsZoomAboutThePivotAndTurnAboutTheCentre)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto pic = halves();
    KBatchGL batch;
    ASSERT_TRUE(batch.allocate(10));
    batch.beginBatch(pic.get());
    // Zoom 2, a quarter turn counter-clockwise: 16 x 16 about (24, 24);
    // the left (red) half ends up at the bottom.
    batch.blitAlphaRectFx(0, 0, 8, 8, 20, 20, 90, 2, 1);
    batch.blitAlphaRectFx(0, 0, 8, 8, 40, 40, 0, 0, 1); // zoom 0: nothing
    batch.blitAlphaRectFx(0, 0, 8, 8, 40, 40, 0, 1, 0); // alpha 0: nothing
    // The two refused blits queue no vertices, so the four pending ones belong to the first blit.
    EXPECT_EQ(batch.getPendingQuadVertices(), 4);
    batch.blitAlphaRectScaled(0, 0, 8, 8, 40, 0, 0.5f, 1);
    batch.endBatch();
    const auto px = window.read();
    // The doubled square spans 16 to 32 both ways, so row 30 is in its lower, red half, row 18 in
    // its upper, green half, and column 15 just outside.
    EXPECT_TRUE(isColour(window.pixel(px, 24, 30), kBatchRed));
    EXPECT_TRUE(isColour(window.pixel(px, 24, 18), kBatchGreen));
    EXPECT_TRUE(isColour(window.pixel(px, 17, 17), kBatchGreen));
    EXPECT_TRUE(isColour(window.pixel(px, 15, 24), kBatchBlack));
    // Scaled by one half about the centre: (42, 2)-(46, 6).
    EXPECT_TRUE(isColour(window.pixel(px, 42, 2), kBatchRed));
    // The unscaled square at (40, 0) has its centre at (44, 4), so the halved one is red in
    // columns 42 and 43 and green in 44 and 45.
    EXPECT_TRUE(isColour(window.pixel(px, 45, 5), kBatchGreen));
    EXPECT_TRUE(isColour(window.pixel(px, 41, 2), kBatchBlack));
}

TEST(KBatchGLTest, ColouredShapesCornerColoursAndBlitColour)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    // White texels times a colour give that colour unchanged, so each shape shows exactly the
    // colour it was given.
    std::vector<uint32_t> white(64, kBatchWhite);
    KGraphicGL pic;
    ASSERT_TRUE(pic.loadPictureFromPixels(white.data(), 8, 8, true, true));
    KBatchGL batch;
    ASSERT_TRUE(batch.allocate(10));
    batch.beginBatch(&pic);
    batch.addColoredRect(0, 0, 8, 8, 0, 0, 1, 1);
    batch.addColoredTriangle(10, 0, 20, 0, 10, 10, 0, 1, 0, 1);
    // Four numbers a corner, red first and alpha last. All corners are alike, so any pixel inside
    // can be compared.
    const float corners[16] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    batch.blitQuad(0, 0, 8, 8, 30, 0, 38, 0, 38, 8, 30, 8, corners);
    batch.endBatch();
    // The last quad carries no colour of its own; green can come only from the picture's blit
    // colour, set before the second batch begins.
    pic.setBlitColor(0, 1, 0, 1);
    batch.beginBatch(&pic);
    batch.blitQuadToQuad(0, 0, 8, 0, 8, 8, 0, 8, 40, 0, 48, 0, 48, 8, 40, 8);
    batch.endBatch();
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 4, 4), kBatchBlue));
    EXPECT_TRUE(isColour(window.pixel(px, 11, 1), kBatchGreen));
    EXPECT_TRUE(isColour(window.pixel(px, 19, 9), kBatchBlack));
    EXPECT_TRUE(isColour(window.pixel(px, 34, 4), kBatchRed));
    EXPECT_TRUE(isColour(window.pixel(px, 44, 4), kBatchGreen));
}

TEST(KBatchGLTest, ShadedAndColouredTrianglesScaleTheBlitColour)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    std::vector<uint32_t> white(64, kBatchWhite);
    KGraphicGL pic;
    ASSERT_TRUE(pic.loadPictureFromPixels(white.data(), 8, 8, true, true));
    KBatchGL batch;
    ASSERT_TRUE(batch.allocateVertices(30, KBatch::kKindScreen));
    batch.beginBatch(&pic);
    // Each corner ends with its shade: white times 0.5 is 127.5, hence 128 give or take 2.
    batch.addShadedTriangle3D(0, 0, 8, 0, 0, 8, 0, 0, 0, 1, 0.5f, 20, 0, 0, 1, 0.5f, 0, 20, 0, 1, 0.5f);
    // The fourth number of each corner is 2 here, yet the corners must land at their plain x and
    // y: divided by 2, the triangle would end at column 25 and miss (33, 3).
    batch.addColoredTriangle3D(0, 0, 8, 0, 0, 8, 30, 0, 0, 2, 1, 0, 0, 50, 0, 0, 2, 1, 0, 0, 30, 20, 0, 2, 1, 0,
                               0);
    batch.endBatch();
    const auto px = window.read();
    EXPECT_NEAR(channelR(window.pixel(px, 3, 3)), 128, 2);
    EXPECT_NEAR(channelG(window.pixel(px, 3, 3)), 128, 2);
    EXPECT_TRUE(isColour(window.pixel(px, 33, 3), kBatchRed));
}

TEST(KBatchGLTest, SurfacesDrawNormallyAfterABatch)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    auto pic = halves();
    KBatchGL batch;
    ASSERT_TRUE(batch.allocate(4));
    batch.beginBatch(pic.get());
    const float blue[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    batch.blitQuad(0, 0, 8, 8, 0, 0, 8, 0, 8, 8, 0, 8, blue);
    batch.endBatch();
    // The colour array left the current colour undefined; the surface sends
    // its own again.
    pic->blitRect(0, 0, 8, 8, 16, 16);
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 17, 17), kBatchRed));
    EXPECT_TRUE(isColour(window.pixel(px, 23, 23), kBatchGreen));
}

TEST(KBatchGLTest, TheFlipForgetsWhatAFrameLeftPending)
{
    GlTestWindow window(32, 32);
    REQUIRE_GL_WINDOW(window);
    auto pic = halves();
    KBatchGL batch;
    ASSERT_TRUE(batch.allocate(4));
    batch.beginBatch(pic.get());
    batch.blitRect(0, 0, 8, 8, 0, 0);
    window->flipBackBuffer(false);
    EXPECT_FALSE(batch.isBegun());
    EXPECT_EQ(batch.getPendingQuadVertices(), 0);
    batch.endBatch(); // nothing left to draw
    // Had the quad been kept over the flip, the later endBatch would have drawn it red here.
    EXPECT_TRUE(isColour(window.pixel(window.read(), 1, 1), kBatchBlack));
}

TEST(KBatchGLTest, MeshWritesInOrderAndDraws)
{
    GlTestWindow window(64, 64);
    REQUIRE_GL_WINDOW(window);
    auto pic = halves();
    KBatchGL mesh;
    ASSERT_TRUE(mesh.allocateVertices(3, KBatch::kKindMesh));
    // A vertex is its index, three position numbers, three normal numbers and two texture
    // coordinates.
    mesh.setVertex(0, 0, 0, 0, 0, 0, 1, 0, 0); // outside an update: ignored
    mesh.beginUpdate();
    // Submitted coordinates (y up from the bottom of the game area).
    const float h = glDrawingHeight();
    mesh.setVertex(0, 0, h, 0, 0, 0, 1, 0, 0);
    mesh.setVertex(1, 32, h, 0, 0, 0, 1, 0.25f, 0);
    mesh.setVertex(2, 0, h - 32, 0, 0, 0, 1, 0, 1);
    mesh.setVertex(3, 9, 9, 9, 0, 0, 1, 0, 0); // past the capacity: ignored
    mesh.endUpdate();
    // The range asked for starts before the first vertex and runs past the third; the triangle is
    // expected all the same. Its texture x goes from 0 to 0.25, inside the red half, and height h
    // is the top row on screen.
    mesh.drawBuffer(-5, 100, pic.get());
    const auto px = window.read();
    EXPECT_TRUE(isColour(window.pixel(px, 2, 2), kBatchRed));
    EXPECT_TRUE(isColour(window.pixel(px, 40, 40), kBatchBlack));
}

} // namespace
