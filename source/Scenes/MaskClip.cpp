/*
 * Draws a picture quad through another element's picture, and separately confines later drawing to
 * a quad by way of the window's stencil. For the first, drawQuadThroughMask runs set, place,
 * clipToMask and maskPoint in that order, because each step reads what the one before it left in
 * the clip or the vertices. The stencil functions share one kept graphic and one pointer to the
 * crop element in use, which switchCropElement changes and forgetCropElement clears.
 */
#include "Scenes/MaskClip.h"

#include <algorithm>
#include <cmath>

#include <memory>

#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoEngine.h"
#include "Framework/HoTexture.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

namespace {

// Position, picture pixel and mask place move by the same fraction, so a corner created by a cut
// still shows the picture and mask pixels that belong at that point.
MaskVertex lerpVertex(const MaskVertex& a, const MaskVertex& b, float f)
{
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.u + (b.u - a.u) * f,
            a.v + (b.v - a.v) * f, a.s + (b.s - a.s) * f, a.t + (b.t - a.t) * f};
}

} // namespace

bool MaskClip::set(ESceneElement* mask)
{
    // A mask without a picture lets nothing through; no corners of an
    // earlier mask are kept.
    if (mask == nullptr || mask->renderable == nullptr)
        return false;
    graphic = mask->renderable->getGraphic();
    if (graphic == nullptr)
        return false;
    KVector2 corners[4];
    mask->absolute.corners(corners);
    mask->renderable->getFrameRect(roundToInt(mask->currentTime), source);
    // An atlas entry: the frame moves into the page, and the margins cut off
    // when packing shrink the rectangle as they shrink the drawn picture. A
    // frame wholly in a cut margin is wholly transparent.
    if (HoTexture* texture = mask->renderable->getTexture()) {
        if (!texture->clipToTrim(source.x1, source.y1, source.x2, source.y2, corners))
            return false;
    }
    // The basis is taken after clipToTrim, so it fits the shrunken corners. Three corners are
    // enough because the mask counts as a parallelogram.
    originX = corners[0].x;
    originY = corners[0].y;
    acrossX = corners[1].x - corners[0].x;
    acrossY = corners[1].y - corners[0].y;
    downX = corners[3].x - corners[0].x;
    downY = corners[3].y - corners[0].y;
    // The signed area of the mask on the screen: 200 by 100 unturned gives 200 * 100 - 0 * 0 =
    // 20000. A mirrored mask gives a negative value, hence the fabs below.
    determinant = acrossX * downY - acrossY * downX;
    // The negated comparison also rejects NaN, for which every ordered comparison is false. What
    // passes can be divided by in place().
    if (!(std::fabs(determinant) >= 1e-6f) || !std::isfinite(determinant))
        return false;
    return true;
}

void MaskClip::place(MaskVertex& vertex) const
{
    const float dx = vertex.x - originX, dy = vertex.y - originY;
    // Solves vertex - origin = s * across + t * down by Cramer's rule. With origin (100, 50),
    // across (200, 0) and down (0, 100), the point (150, 75) has dx 50 and dy 25, so s = 5000 /
    // 20000 = 0.25 and t = 5000 / 20000 = 0.25.
    vertex.s = (dx * downY - dy * downX) / determinant;
    vertex.t = (acrossX * dy - acrossY * dx) / determinant;
}

KVector2 MaskClip::maskPoint(const MaskVertex& vertex) const
{
    return KVector2(source.x1 + vertex.s * (source.x2 - source.x1), source.y1 + vertex.t * (source.y2 - source.y1));
}

int clipToMask(MaskVertex* polygon, int count)
{
    // Cutting a convex polygon at one line adds at most one corner, so a quad ends with at most 4
    // + 4 = 8.
    MaskVertex scratch[12];
    for (int edge = 0; edge < 4 && count > 0; ++edge) {
        // How far a corner lies inside the current side, in mask widths or heights; negative means
        // outside.
        auto distance = [edge](const MaskVertex& v) {
            switch (edge) {
            case 0: return v.s;
            case 1: return 1.0f - v.s;
            case 2: return v.t;
            default: return 1.0f - v.t;
            }
        };
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const MaskVertex& a = polygon[i];
            const MaskVertex& b = polygon[(i + 1) % count];
            const float da = distance(a), db = distance(b);
            if (da >= 0.0f && kept < 12)
                scratch[kept++] = a;
            // The ends lie on different sides here, so da - db is not zero and the fraction stays
            // within 0 to 1: da = 0.25 and db = -0.75 cut the edge at 0.25.
            if ((da >= 0.0f) != (db >= 0.0f) && kept < 12)
                scratch[kept++] = lerpVertex(a, b, da / (da - db));
        }
        count = std::min(kept, 8);
        std::copy(scratch, scratch + count, polygon);
    }
    return count;
}

bool drawQuadThroughMask(KGraphic* graphic, const HoFrameRect& source, const KVector2 corners[4], ESceneElement* mask)
{
    MaskClip clip;
    if (graphic == nullptr || !clip.set(mask))
        return false;
    // Only four corners are filled, but clipToMask writes up to eight back into this array. The
    // zeros for s and t are replaced by place() before the cut reads them.
    MaskVertex polygon[8] = {
        {corners[0].x, corners[0].y, source.x1, source.y1, 0, 0},
        {corners[1].x, corners[1].y, source.x2, source.y1, 0, 0},
        {corners[2].x, corners[2].y, source.x2, source.y2, 0, 0},
        {corners[3].x, corners[3].y, source.x1, source.y2, 0, 0},
    };
    for (int k = 0; k < 4; ++k)
        clip.place(polygon[k]);
    const int count = clipToMask(polygon, 4);
    if (count < 3)
        return false;
    float sourcePoints[16], maskPoints[16], destination[16];
    for (int k = 0; k < count; ++k) {
        const KVector2 m = clip.maskPoint(polygon[k]);
        destination[2 * k] = polygon[k].x;
        destination[2 * k + 1] = polygon[k].y;
        sourcePoints[2 * k] = polygon[k].u;
        sourcePoints[2 * k + 1] = polygon[k].v;
        maskPoints[2 * k] = m.x;
        maskPoints[2 * k + 1] = m.y;
    }
    graphic->blitPolygonWithMask(clip.graphic, sourcePoints, maskPoints, destination, count);
    return true;
}

namespace {

// The surface that fills the stencil: made once for the renderer in use and
// kept (made again only when the renderer changes).
KGraphic* stencilGraphic()
{
    static std::unique_ptr<KGraphic> graphic;
    static int kind = -1;
    // The null test also makes a failed creation be tried again at the next call.
    if (graphic == nullptr || kind != rendererKind) {
        graphic.reset(createGraphic());
        kind = rendererKind;
    }
    return graphic.get();
}

ESceneElement* g_cropInUse = nullptr;

KWindow* sceneWindow(const HoScene* scene)
{
    return scene != nullptr && scene->window != nullptr ? scene->window : getGameWindow();
}

} // namespace

void beginStencilMask(KWindow* window, const KVector2 corners[4])
{
    if (window == nullptr)
        return;
    // Fetched before the stencil is touched, so a missing graphic leaves the window's state as it
    // was.
    KGraphic* graphic = stencilGraphic();
    if (graphic == nullptr)
        return;
    window->beginStencilWrite();
    graphic->fillQuad(corners[0].x, corners[0].y, corners[1].x, corners[1].y, corners[2].x, corners[2].y, corners[3].x,
                      corners[3].y, 1.0f, 1.0f, 1.0f, 1.0f);
    window->beginStencilTest();
}

void beginStencilMaskFromElement(ESceneElement* element)
{
    if (element == nullptr)
        return;
    KVector2 corners[4];
    element->absolute.corners(corners);
    beginStencilMask(sceneWindow(element->scene), corners);
}

void switchCropElement(ESceneElement* crop, HoScene* scene)
{
    // An unchanged crop element is not filled in again, even if it has moved since;
    // forgetCropElement is what forces a new fill.
    if (crop == g_cropInUse)
        return;
    // Pictures still waiting in the batch belong to the old stencil state and must be drawn before
    // it changes.
    if (HoEngine* core = HoEngine::current())
        core->flushBatch();
    g_cropInUse = crop;
    if (crop != nullptr) {
        beginStencilMaskFromElement(crop);
        if (scene != nullptr)
            scene->stencilUsed = true;
    } else if (scene != nullptr && scene->stencilUsed) {
        if (KWindow* window = sceneWindow(scene))
            window->disableStencilTest();
        scene->stencilUsed = false;
    }
}

void forgetCropElement(const ESceneElement* element)
{
    // Only the address is compared, so the element may already be on its way out. A stale address
    // could later match a new element and make switchCropElement skip its fill.
    if (element == nullptr || element == g_cropInUse)
        g_cropInUse = nullptr;
}
