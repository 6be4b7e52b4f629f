/*
 * Computes where a zoomed and turned rectangle's corners fall, makes the batch for the current
 * renderer and holds the shared text batch pointer.
 */
#include "Engine/Graphics/KBatch.h"

#include "Engine/Graphics/KBatchD3D9.h"
#include "Engine/Graphics/KGraphic.h"

#include <cmath>
#include <new>
#include <numbers>

KBatch* textBatch = nullptr;

bool KBatch::fxCorners(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                       float alpha, float pivotX, float pivotY, float x[4], float y[4])
{
    // Negated tests, so that NaN is refused too.
    if (!(zoom > 0) || !(alpha > 0))
        return false;
    const float w = sx2 - sx1, h = sy2 - sy1;
    // The zoom centre stays fixed: a 100x50 source at (10, 20) with zoom 2 and no pivot keeps its
    // centre at (60, 45), giving left -40, top -5, right 160, bottom 95.
    const float px = w / 2 + pivotX, py = h / 2 + pivotY;
    const float left = dx + px - px * zoom, top = dy + py - py * zoom;
    const float right = left + w * zoom, bottom = top + h * zoom;
    x[0] = left, y[0] = top;
    x[1] = right, y[1] = top;
    x[2] = right, y[2] = bottom;
    x[3] = left, y[3] = bottom;
    if (angle != 0) {
        // Counter-clockwise on screen, where y grows downward.
        const double radians = static_cast<double>(angle) * std::numbers::pi / 180.0;
        const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
        const float cx = (left + right) / 2, cy = (top + bottom) / 2;
        // At 90 degrees that rectangle's top-left corner moves to (10, 145), the lower left.
        for (int i = 0; i < 4; ++i) {
            const float ox = x[i] - cx, oy = y[i] - cy;
            x[i] = cx + ox * c + oy * s;
            y[i] = cy - ox * s + oy * c;
        }
    }
    return true;
}

KBatch* createBatch()
{
    // A failed allocation gives nullptr, as an unknown kind does.
    switch (rendererKind) {
    case 0:
    case 3:
        return new (std::nothrow) KBatchD3D9();
    case 1:
        return createBatchGL();
    default:
        return nullptr;
    }
}

// Stands in until the OpenGL renderer is linked in; its own definition
// replaces this one.
__attribute__((weak)) KBatch* createBatchGL()
{
    return nullptr;
}
