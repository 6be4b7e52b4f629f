/*
 * Draws a named picture out of an atlas page by borrowing the page texture's surface and turning
 * picture coordinates into page coordinates. load finds the atlas entry, takes a reference on its
 * page and copies the entry's position and size; unload and unbind undo that. clipToTrim and
 * mapQuadToPage then rely on this binding: they take the cut-off margins out of the source, shrink
 * the destination to match and add the page position. Both shrink by the atlas scale when the
 * whole picture is drawn, and in proportion to the edges for a part of it.
 */
#include "Framework/HoAtlasTexture.h"

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Framework/HoAtlas.h"
#include "Framework/HoResourceManager.h"
#include "Framework/KVector2.h"

namespace {

// Corner indexes of the quads: top-left, top-right, bottom-right, bottom-left.
constexpr int kTopLeft = 0;
constexpr int kTopRight = 1;
constexpr int kBottomRight = 2;
constexpr int kBottomLeft = 3;

// The share `part / whole` of an edge of length `length`; 0 for an edge of
// no width (a degenerate source quad moves no corner).
float edgeShare(float part, float whole, float length)
{
    // For example, 10 of 50 source pixels on an edge 200 long give a move of 40.
    return whole != 0.0f ? part / whole * length : 0.0f;
}

// Moves two corners of a quad (none when there is no quad) by `move` along
// one axis.
void moveCorners(KVector2* quad, int first, int second, float KVector2::*axis, float move)
{
    if (quad == nullptr)
        return;
    // The member pointer picks x or y, so one helper serves all four sides; a negative move pulls
    // the right or bottom side inwards.
    quad[first].*axis += move;
    quad[second].*axis += move;
}

} // namespace

// The page's reference is not given back here; that happens in unload or unbind.
HoAtlasTexture::~HoAtlasTexture()
{
    m_surface = nullptr; // the page's, not ours
}

// Only the borrowed pointer is dropped. The entry, the page and its reference stay bound until
// unload or unbind.
void HoAtlasTexture::release()
{
    m_surface = nullptr;
}

int32_t HoAtlasTexture::getReloadMode()
{
    return kReloadAlways;
}

// The name must already be set, since the path is made from it. With a null manager the path is
// left alone and a later load finds no entry.
void HoAtlasTexture::setUp(HoResourceManager* manager)
{
    m_manager = manager;
    if (manager != nullptr)
        setPath(manager->storePath(name()));
}

void HoAtlasTexture::load()
{
    HoAtlasTextureInfo* info =
        m_manager != nullptr ? findAtlasTextureInfo(m_manager->atlasList(), name()) : nullptr;
    // Each missing link (manager, entry, atlas, page) ends in a null page, and the steps below
    // treat them all alike. Only an entry whose page number its atlas does not have is logged
    // here; a name found in no atlas passes silently.
    HoTexture* page = info != nullptr && info->atlas != nullptr ? info->atlas->pageTexture(info->page) : nullptr;
    if (info != nullptr && info->atlas != nullptr && page == nullptr)
        logMessage("Resource: atlas texture '%s' is on page %d, which atlas '%s' does not have",
                   name() != nullptr ? name() : "", int(info->page),
                   info->atlas->name() != nullptr ? info->atlas->name() : "");

    // The new page's reference is taken before a binding held from an
    // earlier load gives its own back, so a reload on the same page keeps it
    // loaded instead of unloading and reading it again.
    HoTexture* oldPage = m_page;
    if (page != nullptr)
        m_manager->retain(page);
    m_page = page;
    if (oldPage != nullptr)
        m_manager->release(oldPage);

    m_info = info;
    // Read only after the retain above, because the page's first reference is what loads its file
    // and so gives it a surface.
    m_surface = page != nullptr ? page->surface() : nullptr;
    if (info != nullptr) {
        m_x = float(info->x);
        m_y = float(info->y);
        // This is the full picture size with the margins, while m_x and m_y mark the packed
        // picture's corner. The packed width is smaller by both side trims: 100 with trims 10 and
        // 20 occupies 70 pixels of the page.
        m_width = float(info->width);
        m_height = float(info->height);
    } else {
        m_x = m_y = m_width = m_height = 0.0f;
    }
}

void HoAtlasTexture::unload()
{
    // This reads the entry, so it must come before unbind clears m_info, and the entry must still
    // exist. When the atlas list may already be gone, unbind is the call to use.
    if (m_info == nullptr || m_info->page < 1)
        logMessage("No AtlasInfo for texture: %s", name() != nullptr ? name() : "");
    unbind();
}

void HoAtlasTexture::unbind()
{
    // The fields are cleared before the page is released, so the texture no longer points at a
    // page that may unload in that call. A second unbind finds no page and releases nothing.
    HoTexture* page = m_page;
    m_page = nullptr;
    m_info = nullptr;
    m_surface = nullptr;
    m_x = m_y = m_width = m_height = 0.0f;
    if (page != nullptr && m_manager != nullptr)
        m_manager->release(page);
}

// On false the arguments are left as they were. On true the source is in page pixels and the quad,
// if given, covers only the packed part; with a null quad the source is still mapped.
bool HoAtlasTexture::clipToTrim(float& x1, float& y1, float& x2, float& y2, KVector2* quad)
{
    const HoAtlasTextureInfo* info = m_info;
    if (info == nullptr)
        return false;
    const float left = float(info->leftTrim);
    const float top = float(info->topTrim);
    const float right = float(info->rightTrim);
    const float bottom = float(info->bottomTrim);
    const float fullWidth = float(info->width);
    const float fullHeight = float(info->height);

    if (x2 < left || y2 < top || x1 > fullWidth - right || y1 > fullHeight - bottom)
        return false;

    // The source covers the whole picture, so each margin moves its side by trim pixels divided by
    // the atlas scale: a left trim of 10 at scale 2 moves the left side by 5. The quad's own size
    // plays no part. x1 and y1 need no change, as a start of 0 already means the packed corner.
    if (x1 <= 0.0f && y1 <= 0.0f && x2 >= fullWidth && y2 >= fullHeight) {
        float scale = info->atlas != nullptr ? info->atlas->scale() : 1.0f;
        float s = 1.0f / scale;
        moveCorners(quad, kTopLeft, kBottomLeft, &KVector2::x, left * s);
        moveCorners(quad, kTopRight, kBottomRight, &KVector2::x, -(right * s));
        moveCorners(quad, kTopLeft, kTopRight, &KVector2::y, top * s);
        moveCorners(quad, kBottomRight, kBottomLeft, &KVector2::y, -(bottom * s));
        x2 -= left + right;
        y2 -= top + bottom;
    } else {
        // Both sizes are taken before any side moves, so that the left and right shares use the
        // same ratio. The quad is measured along its top and left edges only.
        const float sourceWidth = x2 - x1;
        const float sourceHeight = y2 - y1;
        const float quadWidth = quad != nullptr ? quad[kTopRight].x - quad[kTopLeft].x : 0.0f;
        const float quadHeight = quad != nullptr ? quad[kBottomLeft].y - quad[kTopLeft].y : 0.0f;
        // Example: left trim 10, source 0 to 50, quad 200 wide. The left side moves by 10 / 50 *
        // 200 = 40 and the source becomes 0 to 40, so 40 pixels fill the remaining 160 units at
        // the same 4 units per pixel.
        if (x1 < left) {
            moveCorners(quad, kTopLeft, kBottomLeft, &KVector2::x, edgeShare(left - x1, sourceWidth, quadWidth));
            x1 = 0.0f;
        } else {
            x1 -= left;
        }
        // A source reaching into the right or bottom margin loses that
        // margin's whole trim: exact for a source that ends at the picture's
        // edge, as drawing code uses it.
        if (x2 > fullWidth - right) {
            moveCorners(quad, kTopRight, kBottomRight, &KVector2::x, -edgeShare(right, sourceWidth, quadWidth));
            x2 -= left + right;
        } else {
            x2 -= left;
        }
        if (y1 < top) {
            moveCorners(quad, kTopLeft, kTopRight, &KVector2::y, edgeShare(top - y1, sourceHeight, quadHeight));
            y1 = 0.0f;
        } else {
            y1 -= top;
        }
        if (y2 > fullHeight - bottom) {
            moveCorners(quad, kBottomRight, kBottomLeft, &KVector2::y,
                        -edgeShare(bottom, sourceHeight, quadHeight));
            y2 -= top + bottom;
        } else {
            y2 -= top;
        }
    }

    // Up to here the source counts from the packed picture's corner; adding the entry's position
    // makes it page pixels.
    x1 += m_x;
    x2 += m_x;
    y1 += m_y;
    y2 += m_y;
    return true;
}

// Works like clipToTrim but on four free corners, so a source or destination need not be a
// rectangle. When it returns false, no array has been changed.
bool HoAtlasTexture::mapQuadToPage(float* sx, float* sy, float* dx, float* dy) const
{
    const HoAtlasTextureInfo* info = m_info;
    if (info == nullptr || info->atlas == nullptr)
        return false;

    // An entry without trims skips the whole mapping, and its corners are only shifted into the
    // page.
    if (info->hasTrim()) {
        const float left = float(info->leftTrim);
        const float top = float(info->topTrim);
        const float right = float(info->rightTrim);
        const float bottom = float(info->bottomTrim);
        const float fullWidth = float(info->width);
        const float fullHeight = float(info->height);

        // The quad is dropped only if both corners of a side lie beyond the opposite margin; one
        // corner inside a margin is not enough.
        if ((sx[kTopRight] < left && sx[kBottomRight] < left) ||
            (sx[kTopLeft] > fullWidth - right && sx[kBottomLeft] > fullWidth - right) ||
            (sy[kBottomLeft] < top && sy[kBottomRight] < top) ||
            (sy[kTopLeft] > fullHeight - bottom && sy[kTopRight] > fullHeight - bottom))
            return false;

        // Only the top-left and bottom-right corners are tested for covering the whole picture.
        // The left and top source coordinates then stay as they are, and the right and bottom ones
        // lose both trims of their axis.
        if (sx[kTopLeft] <= 0.0f && sy[kTopLeft] <= 0.0f && sx[kBottomRight] >= fullWidth &&
            sy[kBottomRight] >= fullHeight) {
            const float s = 1.0f / info->atlas->scale();
            sx[kTopRight] -= left + right;
            sx[kBottomRight] -= left + right;
            sy[kBottomRight] -= top + bottom;
            sy[kBottomLeft] -= top + bottom;
            dx[kTopLeft] += left * s;
            dx[kBottomLeft] += left * s;
            dx[kTopRight] -= right * s;
            dx[kBottomRight] -= right * s;
            dy[kTopLeft] += top * s;
            dy[kTopRight] += top * s;
            dy[kBottomRight] -= bottom * s;
            dy[kBottomLeft] -= bottom * s;
        } else {
            // Edge lengths of the source and destination quads, before any
            // corner moves.
            const float topSource = sx[kTopRight] - sx[kTopLeft];
            // These have to be fixed before the mapping starts: mapLeft rewrites the very corners
            // that mapRight would otherwise measure from.
            const float bottomSource = sx[kBottomRight] - sx[kBottomLeft];
            const float leftSource = sy[kBottomLeft] - sy[kTopLeft];
            const float rightSource = sy[kBottomRight] - sy[kTopRight];
            const float topDest = dx[kTopRight] - dx[kTopLeft];
            const float bottomDest = dx[kBottomRight] - dx[kBottomLeft];
            const float leftDest = dy[kBottomLeft] - dy[kTopLeft];
            const float rightDest = dy[kBottomRight] - dy[kTopRight];

            auto mapLeft = [&](int corner, float sourceEdge, float destEdge) {
                if (sx[corner] < left) {
                    dx[corner] += edgeShare(left - sx[corner], sourceEdge, destEdge);
                    sx[corner] = 0.0f;
                } else {
                    sx[corner] -= left;
                }
            };
            auto mapRight = [&](int corner, float sourceEdge, float destEdge) {
                // Example: width 100, trims 10 left and 20 right, top edge from 50 to 100 drawn
                // 100 wide. The right corner moves in by 20 / 50 * 100 = 40 and its source becomes
                // 100 - 30 = 70, the packed width.
                if (sx[corner] > fullWidth - right) {
                    dx[corner] -= edgeShare(right, sourceEdge, destEdge);
                    sx[corner] -= left + right;
                } else {
                    sx[corner] -= left;
                }
            };
            auto mapTop = [&](int corner, float sourceEdge, float destEdge) {
                if (sy[corner] < top) {
                    dy[corner] += edgeShare(top - sy[corner], sourceEdge, destEdge);
                    sy[corner] = 0.0f;
                } else {
                    sy[corner] -= top;
                }
            };
            auto mapBottom = [&](int corner, float sourceEdge, float destEdge) {
                if (sy[corner] > fullHeight - bottom) {
                    dy[corner] -= edgeShare(bottom, sourceEdge, destEdge);
                    sy[corner] -= top + bottom;
                } else {
                    sy[corner] -= top;
                }
            };
            // Each corner is scaled by the edge it lies on, so edges of different length get their
            // own ratio. The eight calls each change a different corner and axis, and their order
            // does not matter.
            mapLeft(kTopLeft, topSource, topDest);
            mapLeft(kBottomLeft, bottomSource, bottomDest);
            mapRight(kTopRight, topSource, topDest);
            mapRight(kBottomRight, bottomSource, bottomDest);
            mapTop(kTopLeft, leftSource, leftDest);
            mapTop(kTopRight, rightSource, rightDest);
            mapBottom(kBottomLeft, leftSource, leftDest);
            mapBottom(kBottomRight, rightSource, rightDest);
        }
    }

    for (int corner = 0; corner < 4; ++corner) {
        sx[corner] += m_x;
        sy[corner] += m_y;
    }
    return true;
}

void HoAtlasTexture::batchStretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3,
                                             float sx4, float sy4, float dx1, float dy1, float dx2, float dy2,
                                             float dx3, float dy3, float dx4, float dy4)
{
    // Local copies in the corner order mapQuadToPage expects, which it may rewrite in place.
    float sx[4] = {sx1, sx2, sx3, sx4};
    float sy[4] = {sy1, sy2, sy3, sy4};
    float dx[4] = {dx1, dx2, dx3, dx4};
    float dy[4] = {dy1, dy2, dy3, dy4};
    if (!mapQuadToPage(sx, sy, dx, dy))
        return;
    // Without a render batch the quad is silently not drawn.
    if (KBatch* batch = textureRenderBatch())
        batch->blitQuadToQuad(sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], sx[3], sy[3], dx[0], dy[0], dx[1], dy[1],
                              dx[2], dy[2], dx[3], dy[3]);
}

void HoAtlasTexture::stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1,
                                        float dx2, float dy2, float alpha, float angle, bool flipX, bool flipY,
                                        float pivotX, float pivotY)
{
    // Trims are not applied here: source 0,0 is the packed picture's corner, and the destination
    // is passed on unchanged.
    if (m_surface != nullptr)
        m_surface->stretchAlphaRectFx(sx1 + m_x, sy1 + m_y, sx2 + m_x, sy2 + m_y, dx1, dy1, dx2, dy2, alpha, angle,
                                      flipX, flipY, pivotX, pivotY);
}
