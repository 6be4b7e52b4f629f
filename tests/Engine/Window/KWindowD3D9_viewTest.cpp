/*
 * Drives the window's view, clip, transform-stack and 3D calls and checks the Direct3D 9 state
 * they leave behind. Every test gets its own 1024 x 768 window over a fake window system, then
 * reads matrices, viewport, render states or pixels back from that window's device. setWorldView
 * also restarts the transform stack: later pushes multiply onto its entry 0, so the stack tests
 * call it first.
 */
#include "Engine/Window/KWindowD3D9.h"

#include "Engine/System/KLog.h"
#include "FakeWindowSystem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

namespace {

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        window = std::make_unique<KWindowD3D9>(&system);
        window->setWindowedSize(1024, 768);
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with device
        // still null.
        ASSERT_TRUE(window->createGameWindow(1024, 768, 32, true, "Game"));
        device = window->getDevice();
    }

    D3D9Matrix transform(D3D9TransformKind kind)
    {
        D3D9Matrix m{};
        device->getTransform(kind, m);
        return m;
    }

    // Where a game point lands in back-buffer pixels (pixel centres on
    // integers), through the device's matrices and viewport as the renderer
    // hands vertices: y negated, half a pixel off.
    std::pair<float, float> screenOf(float gx, float gy)
    {
        // Points are row vectors, so World applies first, then View, then Projection; swapping the
        // factors would change the result.
        const Matrix4 all = Matrix4::fromDevice(transform(D3D9TransformKind::World))
                                .multiply(Matrix4::fromDevice(transform(D3D9TransformKind::View)))
                                .multiply(Matrix4::fromDevice(transform(D3D9TransformKind::Projection)));
        const float v[4] = {gx - 0.5f, -(gy - 0.5f), 0.0f, 1.0f};
        float o[4];
        for (int c = 0; c < 4; ++c)
            o[c] = v[0] * all.m[0][c] + v[1] * all.m[1][c] + v[2] * all.m[2][c] + v[3] * all.m[3][c];
        D3D9Viewport vp{};
        device->getViewport(vp);
        // Normalised y points up while pixel rows run down, hence 1 - ny below. With no move, turn
        // or zoom, game (100, 50) becomes (99.5, -49.5) above and lands at (99.5, 49.5).
        const float nx = o[0] / o[3], ny = o[1] / o[3];
        return {static_cast<float>(vp.x) + (nx + 1.0f) / 2.0f * static_cast<float>(vp.width),
                static_cast<float>(vp.y) + (1.0f - ny) / 2.0f * static_cast<float>(vp.height)};
    }

    // Declared before window so that it is destroyed after it, since the window is built on its
    // address. device is a plain pointer fetched from the window and is not released here.
    FakeWindowSystem system;
    std::unique_ptr<KWindowD3D9> window;
    D3D9Device* device = nullptr;
};

TEST_F(ViewTest, WorldViewMapsGamePoints)
{
    struct Case {
        float x, y, angle, zoom;
        float gx, gy;
        float sx, sy;
    };
    // The centre is (512, 384). Game (612.5, 384.5) loses half a pixel and sits 100 right of it,
    // so a quarter turn puts it 100 above, at y 284, and zoom 2 puts it 200 right, at x 712. A
    // move of 10 then gives 722; a zoomed move would give 732.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0, -0.5f, -0.5f},         // top-left pixel of the drawn area
        {0, 0, 0, 1, 100, 50, 99.5f, 49.5f},
        {10, 20, 0, 1, 0, 0, 9.5f, -20.5f},       // 10 right, 20 up
        {0, 0, 90, 1, 612.5f, 384.5f, 512, 284},  // a quarter turn counter-clockwise about the centre
        {0, 0, 0, 2, 612.5f, 384.5f, 712, 384},   // zoom about the centre
        {10, 0, 0, 2, 612.5f, 384.5f, 722, 384},  // the move is not zoomed
    };
    for (const Case& c : cases) {
        window->setWorldView(c.x, c.y, c.angle, c.zoom, false);
        const auto [sx, sy] = screenOf(c.gx, c.gy);
        EXPECT_NEAR(sx, c.sx, 1e-3f) << c.x << "," << c.y << "," << c.angle << "," << c.zoom;
        EXPECT_NEAR(sy, c.sy, 1e-3f) << c.x << "," << c.y << "," << c.angle << "," << c.zoom;
    }
}

TEST_F(ViewTest, ClearUsesTheClearColour)
{
    window->setClearColor(0, 1, 0, 1);
    window->setWorldView(0, 0, 0, 1, true);
    std::shared_ptr<D3D9Surface> back;
    device->getBackBuffer(0, 0, back);
    // Pixels read as alpha, red, green, blue from the high byte down, so opaque green is
    // 0xFF00FF00.
    EXPECT_EQ(device->readSurface(*back)[0], 0xFF00FF00u);
}

TEST_F(ViewTest, ClipRectangleIsClampedAndKeepsTheMapping)
{
    // The arguments are left, top, right and bottom edges, not a size. Left -10 is raised to 0,
    // and the far edges are cut to 1024 and 768, which leaves a height of 768 - 20 = 748.
    window->setClipRect(true, -10, 20, 5000, 5000);
    D3D9Viewport vp{};
    device->getViewport(vp);
    EXPECT_EQ(vp.x, 0u);
    EXPECT_EQ(vp.y, 20u);
    EXPECT_EQ(vp.width, 1024u);
    EXPECT_EQ(vp.height, 748u);
    EXPECT_TRUE(window->isClipActive());

    window->setClipRect(true, 100, 100, 300, 200);
    device->getViewport(vp);
    EXPECT_EQ(vp.x, 100u);
    EXPECT_EQ(vp.width, 200u);
    // The viewport is now only 200 wide, yet the point must stay on pixel 150: the matrices have
    // to make up for the smaller viewport, or the picture would shrink into the rectangle.
    const auto [sx, sy] = screenOf(150.5f, 150.5f);
    EXPECT_NEAR(sx, 150.0f, 1e-3f);
    EXPECT_NEAR(sy, 150.0f, 1e-3f);

    window->setClipRect(false, 0, 0, 0, 0);
    EXPECT_FALSE(window->isClipActive());
    device->getViewport(vp);
    EXPECT_EQ(vp.width, 1024u);
    EXPECT_EQ(vp.height, 768u);
}

TEST_F(ViewTest, FlipEndsAnActiveClipRectangle)
{
    window->setClipRect(true, 10, 10, 20, 20);
    window->flipBackBuffer(false);
    EXPECT_FALSE(window->isClipActive());
    D3D9Viewport vp{};
    device->getViewport(vp);
    EXPECT_EQ(vp.width, 1024u);
}

TEST_F(ViewTest, StackHoldsFortyEntries)
{
    window->setWorldView(0, 0, 0, 1, false);
    // Entry 0 is the base view, so 40 entries leave room for 39 pushes; the last 6 of the 45 are
    // dropped. Each kept push adds 1 to the one below, which gives the difference of 39.
    for (int i = 0; i < 45; ++i)
        window->pushTranslation(1, 0, 0);
    EXPECT_EQ(window->getTransformDepth(), 39);
    EXPECT_FLOAT_EQ(window->getTransformEntry(39).m[3][0] - window->getTransformEntry(0).m[3][0], 39.0f);
    for (int i = 0; i < 39; ++i)
        window->popTransform();
    EXPECT_EQ(window->getTransformDepth(), 0);
    // Popping at depth 0 changes nothing, and the device's view is still entry 0, byte for byte.
    window->popTransform();
    EXPECT_EQ(window->getTransformDepth(), 0);
    const D3D9Matrix view = transform(D3D9TransformKind::View);
    EXPECT_EQ(std::memcmp(view.m, window->getTransformEntry(0).m, sizeof(view.m)), 0);
}

TEST_F(ViewTest, PushTransformOrders)
{
    struct Case {
        int order;
        float m30, m31; // the translation row of the pushed transform
    };
    // x 10, y 20 (device y is negated), scale 2, no turn.
    const Case cases[] = {{0, 10, -20}, {1, 10, -20}, {2, 10, -20}, {3, 20, -40}, {4, 20, -40}, {5, 20, -40}};
    // Orders 0 to 2 scale before moving, so the move stays (10, -20); orders 3 to 5 move first, so
    // scale 2 doubles it to (20, -40). With no turn, the place of the rotation makes no
    // difference. The local matrix goes on the left of entry 0, so it applies before the base
    // view.
    for (const Case& c : cases) {
        window->setWorldView(0, 0, 0, 1, false);
        window->pushTransform(10, 20, 2, 2, 0, c.order);
        const Matrix4 local = Matrix4::translation(c.m30, c.m31, 0);
        Matrix4 expected = Matrix4::scaling(2, 2, 1);
        expected.m[3][0] = local.m[3][0];
        expected.m[3][1] = local.m[3][1];
        const Matrix4 want = expected.multiply(window->getTransformEntry(0));
        const D3D9Matrix view = transform(D3D9TransformKind::View);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(view.m[r][col], want.m[r][col], 1e-4f) << "order " << c.order;
    }
    // An unknown order pushes a copy and leaves the device alone.
    window->setWorldView(0, 0, 0, 1, false);
    window->pushTranslation(5, 5, 0);
    const D3D9Matrix before = transform(D3D9TransformKind::View);
    window->pushTransform(10, 20, 2, 2, 0, 9);
    // One for the translation and one for the copy; the entries pushed by the loop are gone
    // because setWorldView reset the depth.
    EXPECT_EQ(window->getTransformDepth(), 2);
    const D3D9Matrix after = transform(D3D9TransformKind::View);
    EXPECT_EQ(std::memcmp(before.m, after.m, sizeof(before.m)), 0);
}

TEST_F(ViewTest, TurnInPushTransformIsCounterClockwise)
{
    window->setWorldView(0, 0, 0, 1, false);
    window->pushTransform(0, 0, 1, 1, 90, 0);
    const Matrix4 want = Matrix4::rotationZ(90).multiply(window->getTransformEntry(0));
    const D3D9Matrix view = transform(D3D9TransformKind::View);
    EXPECT_NEAR(view.m[0][1], want.m[0][1], 1e-5f);
    // Fixes the direction by itself, as the comparison above relies on rotationZ for its expected
    // value.
    EXPECT_NEAR(view.m[0][1], 1.0f, 1e-5f);
}

TEST_F(ViewTest, SetTransformKinds)
{
    const float m[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const D3D9Matrix projection = transform(D3D9TransformKind::Projection);
    const D3D9Matrix view = transform(D3D9TransformKind::View);
    // Kind 3 leaves projection and view as they were. Kind 0 sets the projection with the
    // half-pixel offset applied ahead of m, and kind 2 sets the world matrix.
    window->setTransform(3, m);
    EXPECT_EQ(std::memcmp(transform(D3D9TransformKind::Projection).m, projection.m, sizeof(projection.m)), 0);
    EXPECT_EQ(std::memcmp(transform(D3D9TransformKind::View).m, view.m, sizeof(view.m)), 0);
    window->setTransform(0, m);
    const D3D9Matrix p = transform(D3D9TransformKind::Projection);
    EXPECT_FLOAT_EQ(p.m[3][0], -1.0f); // (-0.5, 0.5) scaled by 2
    EXPECT_FLOAT_EQ(p.m[3][1], 1.0f);
    window->setTransform(2, m);
    EXPECT_FLOAT_EQ(transform(D3D9TransformKind::World).m[0][0], 2.0f);
}

TEST_F(ViewTest, ThreeDStateAndLights)
{
    // Recording must be on before the call, or an empty list would prove nothing. Light index 8 is
    // refused without a single device call.
    device->setRecording(true);
    device->clearRecords();
    KWindowLight light{1, 1, 0.5f, 0.25f, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0};
    window->setLight(8, &light);
    EXPECT_TRUE(device->records().empty());

    window->begin3D(true, true, 2);
    uint32_t v = 0;
    device->getRenderState(D3D9RenderState::ZEnable, v);
    EXPECT_EQ(v, 1u);
    device->getRenderState(D3D9RenderState::ZWriteEnable, v);
    EXPECT_EQ(v, 1u);
    device->getRenderState(D3D9RenderState::CullMode, v);
    EXPECT_EQ(v, static_cast<uint32_t>(D3D9Cull::CounterClockwise));

    window->setLight(0, &light);
    device->getRenderState(D3D9RenderState::Lighting, v);
    EXPECT_EQ(v, 1u);
    window->setAmbientLight(1, 0, 0, 1);
    device->getRenderState(D3D9RenderState::Ambient, v);
    EXPECT_EQ(v, 0xFFFF0000u);

    // Ending 3D switches depth testing, lighting and culling off again, ready for flat drawing.
    window->end3D();
    device->getRenderState(D3D9RenderState::ZEnable, v);
    EXPECT_EQ(v, 0u);
    device->getRenderState(D3D9RenderState::Lighting, v);
    EXPECT_EQ(v, 0u);
    device->getRenderState(D3D9RenderState::CullMode, v);
    EXPECT_EQ(v, static_cast<uint32_t>(D3D9Cull::None));
}

} // namespace
