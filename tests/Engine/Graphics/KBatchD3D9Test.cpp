/*
 * Checks vertex batches and meshes on the software Direct3D 9 device, both by the draw calls they
 * make and by the pixels that come out. Between beginBatch and endBatch, blits and shapes pile up
 * as vertices; endBatch, or an add that finds no room, draws them as a triangle list from the
 * ring's current place. A mesh is filled between beginUpdate and endUpdate instead and drawn with
 * drawBuffer. The tests turn on recording to read the start vertex, the triangle count and the
 * vertex bytes of a draw, and read the back buffer to see where the colours landed.
 */
#include "Engine/Graphics/KBatchD3D9.h"

#include "D3D9GraphicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace platform;
using namespace gfxtest;

namespace {

// Each texel of an 8 x 8 picture gets a colour of its own: red runs from 20 to 230 in steps of 30
// across, and green does so down. A blit that is off by one pixel or flipped therefore fails the
// comparison. From column or row 8 on the values would wrap.
std::vector<uint32_t> batchPattern(int w, int h)
{
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] =
                0xFF000000u | (uint32_t((x * 30 + 20) & 0xFF) << 16) | (uint32_t((y * 30 + 20) & 0xFF) << 8) | 0x80u;
    return p;
}

// Copies the recorded bytes of a draw into the vertex type V. V must be the one that belongs to
// the batch's kind, as the bytes carry no type; a tail shorter than one V is dropped.
template <class V>
std::vector<V> vertices(const D3D9CallRecord& r)
{
    std::vector<V> v(r.vertices.size() / sizeof(V));
    std::memcpy(v.data(), r.vertices.data(), v.size() * sizeof(V));
    return v;
}

// Gives each test a black view and an opaque 8 x 8 picture, with its source colours kept in pixels
// for comparison. A failed assertion in SetUp keeps the test body from running, so the tests may
// rely on a working device.
class BatchD3D9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        ASSERT_TRUE(scene.ok());
        scene.clear(0xFF000000u);
        const auto p = batchPattern(8, 8);
        ASSERT_TRUE(picture.loadPictureFromPixels(p.data(), 8, 8, true, true));
        pixels = p;
    }
    void TearDown() override { logReset(); }

    // Must come before picture: members are destroyed in reverse order, so the window and its
    // device outlive the surfaces made on them.
    D3D9Scene scene{64, 64};
    KGraphicD3D9 picture;
    std::vector<uint32_t> pixels;
};

TEST_F(BatchD3D9Test, AllocateMakesRoomForSixVerticesAQuad)
{
    KBatchD3D9 batch;
    EXPECT_EQ(batch.getKind(), -1);
    ASSERT_TRUE(batch.allocate(200));
    EXPECT_EQ(batch.getCapacity(), 1200);
    EXPECT_EQ(batch.getKind(), KBatch::kKindView);
    EXPECT_TRUE(batch.hasDeviceBuffer());
    // A kind of 3 and a negative count are refused. Zero vertices, further down, succeed but make
    // no device buffer.
    EXPECT_FALSE(batch.allocateVertices(10, 3));
    EXPECT_FALSE(batch.allocateVertices(-1, 1));
    ASSERT_TRUE(batch.allocateVertices(30, KBatch::kKindScreen));
    EXPECT_EQ(batch.getCapacity(), 30);
    ASSERT_TRUE(batch.allocateVertices(0, KBatch::kKindMesh));
    EXPECT_FALSE(batch.hasDeviceBuffer());
    batch.freeBuffer();
    EXPECT_EQ(batch.getCapacity(), 0);
    batch.beginBatch(&picture);
    EXPECT_FALSE(batch.isBegun());
}

TEST_F(BatchD3D9Test, TheTwoHundredAndFirstRectangleDrawsTheFirstTwoHundred)
{
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocate(200));
    scene.record(true);
    batch.beginBatch(&picture);
    // Rectangles fill rows of 64 pixels: number 199 goes to (199 % 64, 199 / 64) = (7, 3), the
    // last place filled on that row.
    for (int i = 0; i < 200; ++i)
        batch.blitRect(0, 0, 1, 1, float(i % 64), float(i / 64));
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitive), 0u);
    EXPECT_EQ(batch.getPendingCount(), 1200);
    // 1200 of 1200 vertices are waiting, so this add first draws them, starts the ring again at 0
    // and then waits there itself, with the batch still begun.
    batch.blitRect(0, 0, 1, 1, 0, 10);
    auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[0], uint32_t(D3D9PrimitiveType::TriangleList));
    EXPECT_EQ(draws[0].args[1], 0u);   // from the ring's start
    EXPECT_EQ(draws[0].args[2], 400u); // 200 rectangles
    EXPECT_EQ(batch.getRingStart(), 0);
    EXPECT_EQ(batch.getPendingCount(), 6);
    EXPECT_TRUE(batch.isBegun());
    batch.endBatch();
    draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].args[1], 0u);
    EXPECT_EQ(draws[1].args[2], 2u);
    EXPECT_EQ(batch.getRingStart(), 6);
    EXPECT_FALSE(batch.isBegun());
    scene.record(false);
    // Every rectangle reached the screen.
    EXPECT_EQ(scene.pixel(63, 2), pixels[0]);
    EXPECT_EQ(scene.pixel(7, 3), pixels[0]);
    EXPECT_EQ(scene.pixel(0, 10), pixels[0]);
    EXPECT_EQ(scene.pixel(8, 3), 0xFF000000u);
}

TEST_F(BatchD3D9Test, TheRingMovesOnWithinAFrameAndRestartsAtTheFlip)
{
    KBatchD3D9 batch;
    // Four rectangles make 24 vertices. Each of the three batches below draws 6, so the draws
    // start at 0, 6 and 12 and leave the ring at 18.
    ASSERT_TRUE(batch.allocate(4));
    scene.record(true);
    for (int i = 0; i < 3; ++i) {
        batch.beginBatch(&picture);
        batch.blitRect(0, 0, 2, 2, float(4 * i), 0);
        batch.endBatch();
    }
    auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].args[1], 0u);
    EXPECT_EQ(draws[1].args[1], 6u);
    EXPECT_EQ(draws[2].args[1], 12u);
    EXPECT_EQ(batch.getRingStart(), 18);
    // Two more rectangles do not fit behind 18 of 24: the ring starts again.
    batch.beginBatch(&picture);
    batch.blitRect(0, 0, 2, 2, 0, 8);
    // The first rectangle takes vertices 18 to 23. This one would need 24 to 29, so the first is
    // drawn at once with its 2 triangles and this one goes to 0, which leaves the ring at 6 after
    // endBatch.
    batch.blitRect(0, 0, 2, 2, 4, 8);
    batch.endBatch();
    draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[3].args[1], 18u);
    EXPECT_EQ(draws[3].args[2], 2u);
    EXPECT_EQ(draws[4].args[1], 0u);
    EXPECT_EQ(batch.getRingStart(), 6);
    // The flip puts the ring back to 0, so the next frame starts at the front of the buffer.
    scene.flip();
    EXPECT_EQ(batch.getRingStart(), 0);
    EXPECT_FALSE(batch.isBegun());
    scene.record(false);
}

TEST_F(BatchD3D9Test, BatchedBlitsLandOnTheSamePixelsAsThePicturesOwn)
{
    for (int kind : {KBatch::kKindView, KBatch::kKindScreen}) {
        scene.clear(0xFF000000u);
        KBatchD3D9 batch;
        ASSERT_TRUE(batch.allocateVertices(60, kind));
        batch.beginBatch(&picture);
        batch.blitRect(0, 0, 8, 8, 10, 10);
        // Takes columns 2 to 5 and rows 1 to 4, flipped left to right, so destination column x
        // shows source column 5 - x.
        batch.blitRect(2, 1, 6, 5, 30, 10, true, false);
        batch.blitRect(0, 0, 8, 8, 10, 30, false, true);
        batch.endBatch();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(scene.pixel(10 + x, 10 + y), pixels[y * 8 + x]) << kind << ": " << x << "," << y;
                ASSERT_EQ(scene.pixel(10 + x, 30 + y), pixels[(7 - y) * 8 + x]) << kind << ": " << x << "," << y;
            }
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(scene.pixel(30 + x, 10 + y), pixels[(1 + y) * 8 + 5 - x]) << kind << ": " << x << "," << y;
        EXPECT_EQ(scene.pixel(18, 10), 0xFF000000u);
    }
}

TEST_F(BatchD3D9Test, ScaledAndTurnedBlits)
{
    // Top row red, the rest green.
    std::vector<uint32_t> p(16, 0xFF00FF00u);
    for (int x = 0; x < 4; ++x)
        p[x] = 0xFFFF0000u;
    KGraphicD3D9 g;
    ASSERT_TRUE(g.loadPictureFromPixels(p.data(), 4, 4, true, true));
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocate(10));
    batch.beginBatch(&g);
    // Zoom 2 makes 4 x 4 into 8 x 8 about the centre, so it covers 18 to 25 in both directions and
    // the red row becomes two, 18 and 19.
    batch.blitAlphaRectScaled(0, 0, 4, 4, 20, 20, 2, 1);
    batch.blitAlphaRectFx(0, 0, 4, 4, 40, 20, 90, 1, 1);
    batch.blitAlphaRectFx(0, 0, 4, 4, 40, 40, 0, 0, 1);  // zoom 0: nothing
    batch.blitAlphaRectFx(0, 0, 4, 4, 40, 40, 0, 1, 0);  // alpha 0: nothing
    batch.blitAlphaRectScaled(0, 0, 4, 4, 40, 40, 1, 0); // alpha 0: nothing
    EXPECT_EQ(batch.getPendingCount(), 12);
    batch.endBatch();
    // Zoom 2 about the centre (22, 22).
    EXPECT_EQ(scene.pixel(18, 18), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(25, 19), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(18, 20), 0xFF00FF00u);
    EXPECT_EQ(scene.pixel(17, 20), 0xFF000000u);
    // A quarter turn counter-clockwise: the top edge on the left side.
    for (int y = 20; y < 24; ++y) {
        EXPECT_EQ(scene.pixel(40, y), 0xFFFF0000u) << y;
        EXPECT_EQ(scene.pixel(41, y), 0xFF00FF00u) << y;
    }
    EXPECT_EQ(scene.pixel(41, 41), 0xFF000000u);
}

TEST_F(BatchD3D9Test, ColoursComeFromThePictureTheCornersOrTheArguments)
{
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocate(10));
    // Colours are cut, not rounded, to bytes: 0.5 * 255 = 127.5 gives 0x7F and 0.25 * 255 = 63.75
    // gives 0x3F.
    picture.setBlitColor(1, 0.5f, 0.25f, 0.5f);
    scene.record(true);
    batch.beginBatch(&picture);
    batch.blitRect(0, 0, 1, 1, 0, 0);
    batch.blitAlphaRectFx(0, 0, 1, 1, 0, 0, 0, 1, 0.5f);
    const float corners[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0.5f};
    batch.blitQuad(0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, corners);
    batch.addColoredRect(0, 0, 4, 4, 0, 1, 0, 0); // alpha 0: nothing
    batch.addColoredTriangle(0, 0, 4, 0, 0, 4, 0, 0, 1, 0); // alpha 0: nothing
    batch.addColoredTriangle(0, 0, 4, 0, 0, 4, 0, 0, 1, 1);
    batch.endBatch();
    const auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    const auto v = vertices<KBatchD3D9::ViewVertex>(draws[0]);
    // 6 + 6 + 6 vertices for the two blits and the quad and 3 for the last triangle, all in one
    // draw although the triangle has no texture.
    ASSERT_EQ(v.size(), 21u);
    EXPECT_EQ(v[0].color, 0x7FFF7F3Fu);
    EXPECT_EQ(v[6].color, 0x3FFF7F3Fu); // alpha x 0.5
    // Corners 1, 2, 4 then 2, 3, 4.
    EXPECT_EQ(v[12].color, 0xFFFF0000u);
    EXPECT_EQ(v[13].color, 0xFF00FF00u);
    EXPECT_EQ(v[14].color, 0x7FFFFFFFu);
    EXPECT_EQ(v[16].color, 0xFF0000FFu);
    EXPECT_EQ(v[18].color, 0xFF0000FFu);
    // Untextured shapes have texture coordinates 0.
    EXPECT_EQ(v[18].u, 0.0f);
    EXPECT_EQ(v[18].v, 0.0f);
    // Kind 1 positions: x - 0.5 and -(y - 0.5).
    EXPECT_EQ(v[18].x, -0.5f);
    EXPECT_EQ(v[18].y, 0.5f);
    EXPECT_EQ(v[19].x, 3.5f);
    EXPECT_EQ(v[20].y, -3.5f);
    scene.record(false);
}

TEST_F(BatchD3D9Test, QuadToQuadTakesEachSourcePoint)
{
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocate(2));
    // The eight source numbers are points paired in order with the destination points: source (8,
    // 0) lands on (20, 20) and (0, 0) on (36, 20).
    batch.beginBatch(&picture);
    // The picture mirrored left to right onto a 16 x 8 rectangle.
    batch.blitQuadToQuad(8, 0, 0, 0, 0, 8, 8, 8, 20, 20, 36, 20, 36, 28, 20, 28);
    batch.endBatch();
    // Each source column covers two pixels, so x = 0 and 1 show column 7 and x = 14 and 15 show
    // column 0.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(scene.pixel(20 + x, 20 + y), pixels[y * 8 + 7 - x / 2]) << x << "," << y;
}

TEST_F(BatchD3D9Test, ThreeDimensionalTrianglesOnlyInScreenBatches)
{
    KBatchD3D9 view;
    ASSERT_TRUE(view.allocate(2));
    view.beginBatch(&picture);
    view.addTriangle3D(0, 0, 8, 0, 0, 8, 0, 0, 0, 1, 8, 0, 0, 1, 0, 8, 0, 1);
    view.addShadedTriangle3D(0, 0, 8, 0, 0, 8, 0, 0, 0, 1, 1, 8, 0, 0, 1, 1, 0, 8, 0, 1, 1);
    EXPECT_EQ(view.getPendingCount(), 0);
    view.endBatch();

    KBatchD3D9 screen;
    ASSERT_TRUE(screen.allocateVertices(30, KBatch::kKindScreen));
    picture.setBlitColor(1, 1, 1, 1);
    scene.record(true);
    screen.beginBatch(&picture);
    // Three texture points in texels come first, then x, y, z and w for each vertex. The w of -4
    // shows that rhw takes the size without the sign: |1 / -4| = 0.25.
    screen.addTriangle3D(0, 0, 8, 0, 0, 8, 10, 10, 0.5f, 2, 18, 10, 0.5f, -4, 10, 18, 0.5f, 1);
    // The number after each w is a grey shade: 0.5, 1 and 0 become 0x7F, 0xFF and 0x00 in the
    // three colour channels, with alpha left at 255.
    screen.addShadedTriangle3D(0, 0, 8, 0, 0, 8, 0, 0, 0, 1, 0.5f, 8, 0, 0, 1, 1, 0, 8, 0, 1, 0);
    screen.addColoredTriangle3D(0, 0, 8, 0, 0, 8, 0, 0, 0, 1, 1, 0, 0, 8, 0, 0, 1, 0, 1, 0, 0, 8, 0, 1, 0, 0, 1);
    screen.endBatch();
    const auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[3], kD3D9FvfXyzRhw | kD3D9FvfDiffuse | kD3D9FvfTex1);
    const auto v = vertices<KBatchD3D9::ScreenVertex>(draws[0]);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[0].x, 9.5f);
    EXPECT_EQ(v[0].y, 9.5f);
    EXPECT_EQ(v[0].z, 0.5f);
    EXPECT_EQ(v[0].rhw, 0.5f);
    EXPECT_EQ(v[1].rhw, 0.25f); // |1 / w|
    EXPECT_EQ(v[1].u, 1.0f);    // 8 / texture width 8
    EXPECT_EQ(v[2].v, 1.0f);
    EXPECT_EQ(v[3].color, 0xFF7F7F7Fu);
    EXPECT_EQ(v[4].color, 0xFFFFFFFFu);
    EXPECT_EQ(v[5].color, 0xFF000000u);
    EXPECT_EQ(v[6].color, 0xFFFF0000u);
    EXPECT_EQ(v[7].color, 0xFF00FF00u);
    EXPECT_EQ(v[8].color, 0xFF0000FFu);
    scene.record(false);
}

TEST_F(BatchD3D9Test, AddsOutsideABegunBatchAreIgnored)
{
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocate(4));
    batch.blitRect(0, 0, 8, 8, 0, 0);
    batch.addColoredRect(0, 0, 4, 4, 1, 1, 1, 1);
    EXPECT_EQ(batch.getPendingCount(), 0);
    batch.beginBatch(nullptr);
    EXPECT_FALSE(batch.isBegun());
    KGraphic* notD3D9 = nullptr;
    batch.beginBatch(notD3D9);
    EXPECT_FALSE(batch.isBegun());
    scene.record(true);
    // Neither null picture began the batch, so ending it has nothing to draw.
    batch.endBatch();
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitive), 0u);
    scene.record(false);
}

// A batch too small for one rectangle never writes past its array.
TEST_F(BatchD3D9Test, ABatchSmallerThanOneRectangleAddsNothing)
{
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocateVertices(4, KBatch::kKindView));
    batch.beginBatch(&picture);
    batch.blitRect(0, 0, 8, 8, 0, 0);
    EXPECT_EQ(batch.getPendingCount(), 0);
    batch.addColoredTriangle(0, 0, 4, 0, 0, 4, 1, 1, 1, 1);
    EXPECT_EQ(batch.getPendingCount(), 3);
    // Three waiting and three more would make six in a buffer of four, so the count may not grow
    // past 3.
    batch.addColoredTriangle(0, 0, 4, 0, 0, 4, 1, 1, 1, 1);
    EXPECT_EQ(batch.getPendingCount(), 3);
    batch.endBatch();
}

TEST_F(BatchD3D9Test, ScreenVerticesFollowTheRendererOffsetWithBorders)
{
    // Without borders, screen vertices are x - 0.5 and y - 0.5.
    KBatchD3D9 plain;
    ASSERT_TRUE(plain.allocateVertices(6, KBatch::kKindScreen));
    scene.record(true);
    plain.beginBatch(&picture);
    plain.blitRect(0, 0, 2, 2, 10, 20);
    plain.endBatch();
    auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    auto v = vertices<KBatchD3D9::ScreenVertex>(draws[0]);
    // Direct3D 9 puts pixel centres on whole coordinates, so the half pixel taken off lines texels
    // up with pixels.
    EXPECT_EQ(v[0].x, 9.5f);
    EXPECT_EQ(v[0].y, 19.5f);
    EXPECT_EQ(v[0].rhw, 1.0f);
    scene.record(false);
}

TEST(BatchD3D9BordersTest, ScreenVerticesAreScaledAndOffsetIntoTheDrawnArea)
{
    DeviceOptions options;
    options.fullscreenWithBorders = true;
    D3D9Scene scene(1024, 768, options);
    ASSERT_TRUE(scene.ok());
    ASSERT_TRUE(scene.window().areBordersDrawn());
    EXPECT_TRUE(KGraphicD3D9::drawingBorders());
    const float scale = scene.window().getScale();
    const float ox = float(scene.window().getDrawnOffsetX()), oy = float(scene.window().getDrawnOffsetY());
    EXPECT_EQ(KGraphicD3D9::drawingScale(), scale);
    EXPECT_EQ(KGraphicD3D9::drawingOffsetX(), ox);
    KGraphicD3D9 g;
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(g.loadPictureFromPixels(white, 2, 2, true, true));
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocateVertices(6, KBatch::kKindScreen));
    scene.record(true);
    batch.beginBatch(&g);
    batch.blitRect(0, 0, 2, 2, 10, 20);
    batch.endBatch();
    const auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    const auto v = vertices<KBatchD3D9::ScreenVertex>(draws[0]);
    // The half pixel comes off before the scaling, so it is scaled as well; the border offset is
    // added last.
    EXPECT_FLOAT_EQ(v[0].x, 9.5f * scale + ox);
    EXPECT_FLOAT_EQ(v[0].y, 19.5f * scale + oy);
    scene.record(false);
    // While a target is drawn there is no offset.
    KGraphicD3D9 target;
    ASSERT_TRUE(target.makeRenderTarget(16, 16, true, true, false));
    target.beginRenderToTarget();
    EXPECT_FALSE(KGraphicD3D9::drawingBorders());
    EXPECT_EQ(KGraphicD3D9::drawingScale(), 1.0f);
    target.endRenderToTarget();
    EXPECT_TRUE(KGraphicD3D9::drawingBorders());
}

// ---- the mesh ----

TEST_F(BatchD3D9Test, MeshStoresEachTriangleReversed)
{
    KBatchD3D9 mesh;
    ASSERT_TRUE(mesh.allocateVertices(6, KBatch::kKindMesh));
    // The 99 marks values that must not reach the buffer; this call, before beginUpdate, and the
    // two out-of-range ones below are dropped.
    mesh.setVertex(0, 99, 0, 0, 0, 0, 0, 0, 0); // not updating: ignored
    mesh.beginUpdate();
    for (int i = 0; i < 6; ++i)
        mesh.setVertex(i, float(i), 0, 0, 0, 0, 1, 0, 0);
    mesh.setVertex(6, 99, 0, 0, 0, 0, 0, 0, 0);  // outside
    mesh.setVertex(-1, 99, 0, 0, 0, 0, 0, 0, 0); // outside
    scene.record(true);
    mesh.drawBuffer(0, 6, &picture); // locked: nothing
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitive), 0u);
    mesh.endUpdate();
    mesh.drawBuffer(0, 6, &picture);
    auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[3], kD3D9FvfXyz | kD3D9FvfNormal | kD3D9FvfTex1);
    const auto v = vertices<KBatchD3D9::MeshVertex>(draws[0]);
    ASSERT_EQ(v.size(), 6u);
    // Vertex i goes to 3 * (i / 3) + 2 - i % 3, so 0, 1, 2 land at 2, 1, 0 and 3, 4, 5 at 5, 4, 3.
    const float order[6] = {2, 1, 0, 5, 4, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i].x, order[i]) << i;
    EXPECT_EQ(v[0].nz, 1.0f);

    // First below 0 becomes 0, the count is cut to the capacity; nothing
    // from beyond it.
    scene.record(true);
    mesh.drawBuffer(-3, 100, &picture);
    mesh.drawBuffer(3, 3, &picture);
    mesh.drawBuffer(6, 3, &picture);
    mesh.drawBuffer(0, 0, &picture);
    draws = scene.calls(D3D9Call::DrawPrimitive);
    // Of the four calls two draw: a start of 6 is already the end of six vertices, and a count of
    // 0 asks for none.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[1], 0u);
    EXPECT_EQ(draws[0].args[2], 2u);
    EXPECT_EQ(draws[1].args[1], 3u);
    EXPECT_EQ(draws[1].args[2], 1u);
    scene.record(false);
}

// In a mesh whose size is not a multiple of 3, the reversed place of a
// vertex of the last, incomplete triangle lies past the buffer: it is not
// written.
TEST_F(BatchD3D9Test, MeshNeverWritesPastItsBuffer)
{
    KBatchD3D9 mesh;
    // Vertex 3 would be stored at 3 + 2 = 5, past the four places. Vertices 0 to 2 still form a
    // whole triangle and come back as 3, 2, 1.
    ASSERT_TRUE(mesh.allocateVertices(4, KBatch::kKindMesh));
    mesh.beginUpdate();
    for (int i = 0; i < 4; ++i)
        mesh.setVertex(i, float(i + 1), 0, 0, 0, 0, 0, 0, 0);
    mesh.endUpdate();
    scene.record(true);
    mesh.drawBuffer(0, 3, &picture);
    const auto draws = scene.calls(D3D9Call::DrawPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    const auto v = vertices<KBatchD3D9::MeshVertex>(draws[0]);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].x, 3.0f);
    EXPECT_EQ(v[1].x, 2.0f);
    EXPECT_EQ(v[2].x, 1.0f);
    scene.record(false);
}

TEST_F(BatchD3D9Test, MeshDrawsTexturedTrianglesThroughTheView)
{
    KBatchD3D9 mesh;
    ASSERT_TRUE(mesh.allocateVertices(6, KBatch::kKindMesh));
    mesh.beginUpdate();
    // Device coordinates (y up, half-pixel offset), given in reverse per
    // triangle so that the stored order is the natural one.
    auto put = [&](int i, float x, float y, float u, float v) { mesh.setVertex(i, x - 0.5f, 0.5f - y, 0, 0, 0, 0, u, v); };
    // Vertex 2 is stored in place 0 and vertex 0 in place 2, so the first triangle is kept as (10,
    // 10), (18, 10), (10, 18).
    put(2, 10, 10, 0, 0);
    put(1, 18, 10, 1, 0);
    put(0, 10, 18, 0, 1);
    put(5, 18, 10, 1, 0);
    put(4, 18, 18, 1, 1);
    put(3, 10, 18, 0, 1);
    mesh.endUpdate();
    mesh.drawBuffer(0, 6, &picture);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(scene.pixel(10 + x, 10 + y), pixels[y * 8 + x]) << x << "," << y;
}

// ---- device loss and failures ----

TEST_F(BatchD3D9Test, BuffersAreRebuiltAfterADeviceLossAndSaySoOnce)
{
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocate(4));
    KBatchD3D9 mesh;
    ASSERT_TRUE(mesh.allocateVertices(3, KBatch::kKindMesh));
    mesh.beginUpdate(); // left locked across the loss
    EXPECT_FALSE(batch.isBufferLost());
    // The flip after the loss resets the device, which allowReset makes possible, and the buffers
    // are made again without a new allocate.
    scene.device().loseDevice();
    scene.device().allowReset();
    scene.flip();
    ASSERT_FALSE(scene.window().isResetting());
    // Asking clears the mark: one loss gives one true answer, so the owner must act on it then.
    EXPECT_TRUE(batch.isBufferLost());
    EXPECT_FALSE(batch.isBufferLost());
    EXPECT_TRUE(mesh.isBufferLost());
    EXPECT_FALSE(mesh.isBufferLost());
    EXPECT_TRUE(batch.hasDeviceBuffer());
    EXPECT_TRUE(mesh.hasDeviceBuffer());
    batch.beginBatch(&picture);
    batch.blitRect(0, 0, 8, 8, 0, 0);
    batch.endBatch();
    EXPECT_EQ(scene.pixel(3, 3), pixels[3 * 8 + 3]);
}

TEST_F(BatchD3D9Test, NothingIsDrawnWhileTheDeviceIsLost)
{
    KBatchD3D9 batch;
    ASSERT_TRUE(batch.allocate(4));
    batch.beginBatch(&picture);
    batch.blitRect(0, 0, 8, 8, 0, 0);
    // Lost between the blit and endBatch: the waiting vertices are dropped, not kept for later,
    // and the batch still ends.
    scene.device().loseDevice();
    scene.record(true);
    batch.endBatch();
    EXPECT_EQ(scene.count(D3D9Call::DrawPrimitive), 0u);
    EXPECT_FALSE(batch.isBegun());
    EXPECT_EQ(batch.getPendingCount(), 0);
    scene.record(false);
}

TEST(BatchD3D9FailureTest, AFailedBufferIsLoggedAndTheBatchStaysIdle)
{
    logReset();
    D3D9Scene scene(64, 64);
    ASSERT_TRUE(scene.ok());
    // Leaves 100 bytes of video memory, far less than 1200 vertices need.
    scene.device().setVideoMemoryBudget(scene.device().videoMemoryUsed() + 100);
    KBatchD3D9 batch;
    EXPECT_FALSE(batch.allocate(200));
    EXPECT_TRUE(logHas("D3D9: CreateVertexBuffer returned 0x8876017C for 1200 DYNL vertices, error"));
    EXPECT_FALSE(batch.hasDeviceBuffer());
    KGraphicD3D9 g;
    batch.beginBatch(&g);
    EXPECT_FALSE(batch.isBegun());
    logReset();
}

TEST(BatchD3D9WindowTest, ABatchMadeBeforeTheWindowGetsItsBufferWhenTheDeviceComes)
{
    KBatchD3D9 batch;
    // Without a device, allocate still returns true and keeps the size; the buffer is made when
    // the window creates its device. The batch is declared before the scene, so it also outlives
    // the window.
    EXPECT_TRUE(batch.allocate(10));
    EXPECT_FALSE(batch.hasDeviceBuffer());
    D3D9Scene scene(64, 64);
    ASSERT_TRUE(scene.ok());
    EXPECT_TRUE(batch.hasDeviceBuffer());
}

} // namespace
