/*
 * Checks the parts of the batch base that need no window: the corner arithmetic of turned and
 * zoomed blits, the choice of batch class by the renderer kind, and the global text batch pointer,
 * which is cleared when its batch is deleted.
 */
#include "Engine/Graphics/KBatch.h"

#include "Engine/Graphics/KBatchD3D9.h"
#include "Engine/Graphics/KGraphic.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Inputs of one fxCorners call and the corners expected from it; x and y are not looked at where
// drawn is false.
struct CornerCase {
    const char* name;
    float sx1, sy1, sx2, sy2, dx, dy, angle, zoom, alpha, pivotX, pivotY;
    bool drawn;
    float x[4], y[4]; // top-left, top-right, bottom-right, bottom-left
};

TEST(KBatchTest, FxCornersZoomAboutThePivotAndTurnAboutTheCentre)
{
    // The pivot counts from the centre, so (-2, -1) is the top-left corner of a 4 x 2 source. For
    // the quarter turn the centre is (12, 21) and the doubled half size 4 x 2: the top-left offset
    // (-4, -2) turns to (-2, 4), which gives (10, 25).
    const CornerCase cases[] = {
        {"plain", 0, 0, 4, 2, 10, 20, 0, 1, 1, 0, 0, true, {10, 14, 14, 10}, {20, 20, 22, 22}},
        {"source offset", 3, 5, 7, 7, 10, 20, 0, 1, 1, 0, 0, true, {10, 14, 14, 10}, {20, 20, 22, 22}},
        {"zoom about the centre", 0, 0, 4, 2, 10, 20, 0, 2, 1, 0, 0, true, {8, 16, 16, 8}, {19, 19, 23, 23}},
        {"zoom about the top-left", 0, 0, 4, 2, 10, 20, 0, 2, 1, -2, -1, true, {10, 18, 18, 10}, {20, 20, 24, 24}},
        // A quarter turn counter-clockwise on screen: the top-left corner
        // goes to the bottom-left.
        {"zoom 2, quarter turn", 0, 0, 4, 2, 10, 20, 90, 2, 1, 0, 0, true, {10, 10, 14, 14}, {25, 17, 17, 25}},
        {"half turn", 0, 0, 4, 2, 10, 20, 180, 1, 1, 0, 0, true, {14, 10, 10, 14}, {22, 22, 20, 20}},
        {"zoom 0", 0, 0, 4, 2, 10, 20, 0, 0, 1, 0, 0, false, {}, {}},
        {"negative zoom", 0, 0, 4, 2, 10, 20, 0, -1, 1, 0, 0, false, {}, {}},
        {"alpha 0", 0, 0, 4, 2, 10, 20, 0, 1, 0, 0, 0, false, {}, {}},
    };
    for (const auto& c : cases) {
        float x[4], y[4];
        const bool drawn =
            KBatch::fxCorners(c.sx1, c.sy1, c.sx2, c.sy2, c.dx, c.dy, c.angle, c.zoom, c.alpha, c.pivotX, c.pivotY, x, y);
        ASSERT_EQ(drawn, c.drawn) << c.name;
        // The arrays start uninitialised, so they are read only after a true result.
        if (!drawn)
            continue;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(x[i], c.x[i], 1e-4f) << c.name << " corner " << i;
            EXPECT_NEAR(y[i], c.y[i], 1e-4f) << c.name << " corner " << i;
        }
    }
}

TEST(KBatchTest, FactoryFollowsTheRendererKind)
{
    const int saved = rendererKind;
    for (int kind : {0, 3}) {
        rendererKind = kind;
        std::unique_ptr<KBatch> batch(createBatch());
        EXPECT_NE(dynamic_cast<KBatchD3D9*>(batch.get()), nullptr) << kind;
    }
    for (int kind : {-1, 2, 5}) {
        // An unknown kind gives null rather than a default batch, so a caller must test the
        // result.
        rendererKind = kind;
        EXPECT_EQ(createBatch(), nullptr) << kind;
    }
    rendererKind = 1;
    std::unique_ptr<KBatch> gl(createBatch());
    EXPECT_EQ(dynamic_cast<KBatchD3D9*>(gl.get()), nullptr);
    rendererKind = saved;
}

// The destructor resets the global, so code that tests the pointer for null cannot reach a deleted
// batch.
TEST(KBatchTest, DeletingTheSharedTextBatchClearsItsPointer)
{
    textBatch = new KBatchD3D9();
    delete textBatch;
    EXPECT_EQ(textBatch, nullptr);
}

} // namespace
