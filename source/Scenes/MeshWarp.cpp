/*
 * Turns warp settings, a quad and a step count into a grid of matching picture and screen points,
 * then draws it cell by cell. meshWarpGrid gets the fractions of each rippling grid line from
 * wave, combines them into vertices and derives shades from how far cells are squeezed.
 * meshWarpDraw refills one static grid per call and then takes one of two routes: unshaded cells
 * go whole through the texture, while shaded cells are halved and go to the batch with a colour
 * for each corner.
 */
#include "Scenes/MeshWarp.h"

#include <algorithm>
#include <cmath>

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Framework/HoEngine.h"
#include "Framework/HoTexture.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"

namespace {

// Keeps the count within the grid's arrays: 12 becomes 10, and 1, 0 or a negative count becomes a
// single cell.
int gridLines(int32_t count)
{
    return count >= 2 ? std::min<int32_t>(count, MeshWarpGrid::kMax) : 1;
}

// One grid line's fractions on the screen and in the picture.
void wave(int k, int n, float speed, float amplitude, int32_t time, float& destination, float& source)
{
    // The sum is made in 64 bits so that a step count near the 32-bit limit cannot overflow. The
    // 137 * k term sets neighbouring lines out of step with each other.
    const float phase = static_cast<float>(static_cast<int64_t>(time) + 137 * k + 1237) * speed;
    const float regular = static_cast<float>(k) / static_cast<float>(n);
    destination = amplitude * 0.01f * tableCos(phase * 0.63f) + regular;
    // The outer lines stay pinned to the picture's borders, so its edges are not lost; inner lines
    // are clamped so that they never read outside the frame.
    if (k == 0)
        source = 0.0f;
    else if (k == n)
        source = 1.0f;
    else
        source = std::clamp(amplitude * 0.026f * tableSin(phase * 0.85f) + regular, 0.0f, 1.0f);
}

KVector2 mid(const KVector2& a, const KVector2& b)
{
    return KVector2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

// Maps a squeeze ratio to a shade: 1 or more gives 1 (no tint), 0.75 gives 0.5, and 0.5 or less
// gives 0 (full tint).
float shadeOf(float ratio)
{
    return std::clamp(2.0f * std::min(ratio, 1.0f) - 1.0f, 0.0f, 1.0f);
}

} // namespace

bool meshWarps(const ESceneElementWarp& warp)
{
    return warp.columns > 1 || warp.rows > 1;
}

void meshWarpGrid(const ESceneElementWarp& warp, int32_t time, const KVector2 quad[4], const HoFrameRect& source,
                  MeshWarpGrid& grid)
{
    const int n = gridLines(warp.columns);
    const int m = gridLines(warp.rows);
    grid.columns = n;
    grid.rows = m;
    // Along an axis with fewer than two cells wave is not called, and these two entries make one
    // cell spanning the whole quad without any ripple.
    float columnDestination[MeshWarpGrid::kMax + 1] = {0.0f, 1.0f};
    float columnSource[MeshWarpGrid::kMax + 1] = {0.0f, 1.0f};
    float rowDestination[MeshWarpGrid::kMax + 1] = {0.0f, 1.0f};
    float rowSource[MeshWarpGrid::kMax + 1] = {0.0f, 1.0f};
    if (warp.columns >= 2)
        for (int k = 0; k <= n; ++k)
            wave(k, n, warp.columnSpeed, warp.columnAmplitude, time, columnDestination[k], columnSource[k]);
    if (warp.rows >= 2)
        for (int k = 0; k <= m; ++k)
            wave(k, m, warp.rowSpeed, warp.rowAmplitude, time, rowDestination[k], rowSource[k]);
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= n; ++i) {
            grid.source[j][i] = KVector2(source.x1 + (source.x2 - source.x1) * columnSource[i],
                                         source.y1 + (source.y2 - source.y1) * rowSource[j]);
            // Bilinear placement: fx walks along the top and bottom edges, then fy walks between
            // the two points found, so turned and skewed quads work too.
            const float fx = columnDestination[i];
            const float fy = rowDestination[j];
            const KVector2 top(quad[0].x + (quad[1].x - quad[0].x) * fx, quad[0].y + (quad[1].y - quad[0].y) * fx);
            const KVector2 bottom(quad[3].x + (quad[2].x - quad[3].x) * fx, quad[3].y + (quad[2].y - quad[3].y) * fx);
            grid.destination[j][i] = KVector2(top.x + (bottom.x - top.x) * fy, top.y + (bottom.y - top.y) * fy);
            grid.columnShade[j][i] = 1.0f;
            grid.rowShade[j][i] = 1.0f;
        }
    if (warp.shadingMode < 2)
        return;
    // Screen units per picture pixel over the whole quad, the scale against which each cell is
    // measured.
    const float averageX = (quad[1].x - quad[0].x) / (source.x2 - source.x1);
    const float averageY = (quad[3].y - quad[0].y) / (source.y2 - source.y1);
    for (int i = 0; i < n; ++i) {
        // With a quad 200 wide and a source 100 wide the average is 2. A cell 30 wide on the
        // screen that shows 25 pixels has 1.2 / 2 = 0.6, which gives a shade of 0.2.
        const float ratio = ((grid.destination[0][i].x - grid.destination[0][i + 1].x) /
                             (grid.source[0][i].x - grid.source[0][i + 1].x)) /
                            averageX;
        // Two source lines clamped to the same place, or a quad without width, lead to a division
        // by zero; such cells count as not squeezed.
        const float shade = std::isfinite(ratio) ? shadeOf(ratio) : 1.0f;
        // The ratio is measured along the top line only and copied to every row. The last grid
        // line has no cell after it and keeps its 1.
        for (int j = 0; j <= m; ++j)
            grid.columnShade[j][i] = shade;
    }
    for (int j = 0; j < m; ++j)
        for (int i = 0; i <= n; ++i) {
            const float ratio = ((grid.destination[j][i].y - grid.destination[j + 1][i].y) /
                                 (grid.source[j][i].y - grid.source[j + 1][i].y)) /
                                averageY;
            grid.rowShade[j][i] = std::isfinite(ratio) ? shadeOf(ratio) : 1.0f;
        }
}

void meshWarpDraw(ESceneElement* element, const KVector2 quad[4], float alpha, const HoFrameRect& source)
{
    HoRenderable* picture = element->renderable;
    HoTexture* texture = picture != nullptr ? picture->getTexture() : nullptr;
    HoEngine* core = HoEngine::current();
    if (texture == nullptr || texture->surface() == nullptr || core == nullptr)
        return;
    // Shared by all calls and overwritten by each, so a draw must finish before the next one
    // starts.
    static MeshWarpGrid grid;
    const ESceneElementWarp& warp = element->warpSettings;
    meshWarpGrid(warp, elementSceneFrameCounter(element), quad, source, grid);
    core->bindBatchTexture(texture, picture->blendMode());
    const float r = element->r.numberOr(1.0f), g = element->g.numberOr(1.0f), b = element->b.numberOr(1.0f);
    texture->surface()->setBlitColor(r, g, b, alpha);
    const auto& s = grid.source;
    const auto& d = grid.destination;
    if (warp.shadingMode < 2) {
        for (int j = 0; j < grid.rows; ++j)
            for (int i = 0; i < grid.columns; ++i)
                texture->batchStretchAlphaRectFx(s[j][i].x, s[j][i].y, s[j][i + 1].x, s[j][i + 1].y, s[j + 1][i + 1].x,
                                                 s[j + 1][i + 1].y, s[j + 1][i].x, s[j + 1][i].y, d[j][i].x, d[j][i].y,
                                                 d[j][i + 1].x, d[j][i + 1].y, d[j + 1][i + 1].x, d[j + 1][i + 1].y,
                                                 d[j + 1][i].x, d[j + 1][i].y);
        return;
    }
    KBatch* batch = core->getBatch();
    if (batch == nullptr)
        return;
    // Red, green and blue from bits 16, 8 and 0: 0xFF8000 gives 1, about 0.502, and 0.
    const float tint[3] = {static_cast<float>((warp.shadingColour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((warp.shadingColour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(warp.shadingColour & 0xFF) / 255.0f};
    auto colour = [&](float shade, float* out) {
        // Shade 1 gives white and shade 0 the pure tint; a tint part of 0.2 at shade 0.5 gives 0.2
        // + 0.8 * 0.5 = 0.6.
        for (int c = 0; c < 3; ++c)
            out[c] = tint[c] + (1.0f - tint[c]) * shade;
        out[3] = alpha;
    };
    // One half of a cell: source rectangle, corners and their shades.
    auto half = [&](float x1, float y1, float x2, float y2, KVector2 c0, KVector2 c1, KVector2 c2, KVector2 c3,
                    const float shades[4]) {
        // clipToTrim changes the rectangle and the corners in place, so the half works on its own
        // copies and the grid points shared with neighbouring cells stay intact.
        KVector2 corners[4] = {c0, c1, c2, c3};
        texture->clipToTrim(x1, y1, x2, y2, corners);
        float colours[16];
        for (int k = 0; k < 4; ++k)
            colour(shades[k], colours + 4 * k);
        batch->blitQuad(x1, y1, x2, y2, corners[0].x, corners[0].y, corners[1].x, corners[1].y, corners[2].x,
                        corners[2].y, corners[3].x, corners[3].y, colours);
    };
    for (int j = 0; j < grid.rows; ++j)
        for (int i = 0; i < grid.columns; ++i) {
            // Mode 2 splits each cell into a left and a right half, higher modes into an upper and
            // a lower one. The shared middle line has shade 1, so the tint is strongest at the
            // grid lines and fades towards the cell's middle.
            if (warp.shadingMode == 2) {
                const float midX = (s[j][i].x + s[j][i + 1].x) * 0.5f;
                const KVector2 top = mid(d[j][i], d[j][i + 1]);
                const KVector2 bottom = mid(d[j + 1][i], d[j + 1][i + 1]);
                const float left[4] = {grid.columnShade[j][i], 1.0f, 1.0f, grid.columnShade[j + 1][i]};
                // A column's picture x is the same in every row and a row's y the same in every
                // column, so two opposite corners describe the picture part fully.
                half(s[j][i].x, s[j][i].y, midX, s[j + 1][i].y, d[j][i], top, bottom, d[j + 1][i], left);
                const float right[4] = {1.0f, grid.columnShade[j][i + 1], grid.columnShade[j + 1][i + 1], 1.0f};
                half(midX, s[j][i].y, s[j][i + 1].x, s[j + 1][i].y, top, d[j][i + 1], d[j + 1][i + 1], bottom, right);
            } else {
                const float midY = (s[j][i].y + s[j + 1][i].y) * 0.5f;
                const KVector2 leftMid = mid(d[j][i], d[j + 1][i]);
                const KVector2 rightMid = mid(d[j][i + 1], d[j + 1][i + 1]);
                const float upper[4] = {grid.rowShade[j][i], grid.rowShade[j][i + 1], 1.0f, 1.0f};
                half(s[j][i].x, s[j][i].y, s[j][i + 1].x, midY, d[j][i], d[j][i + 1], rightMid, leftMid, upper);
                const float lower[4] = {1.0f, 1.0f, grid.rowShade[j + 1][i + 1], grid.rowShade[j + 1][i]};
                half(s[j][i].x, midY, s[j][i + 1].x, s[j + 1][i].y, leftMid, rightMid, d[j + 1][i + 1], d[j + 1][i],
                     lower);
            }
        }
}
