#pragma once

#include <cstdint>

#include "Framework/HoTexture.h"

struct HoAtlasTextureInfo;

// A named picture inside a page of a texture atlas: a resource of type code 6.
//
// It borrows the page texture's surface and draws the entry's packed
// rectangle from it; the transparent margins cut off when packing (the
// entry's trims) are restored on the screen by shrinking the destination.
// Made only by HoResourceManager::getAtlasTexture. Loading binds it to the
// atlas entry of its name (found through the manager's atlas list) and takes
// one reference on that entry's page texture, which loads the page file at
// its first reference; unloading gives the reference back.
//
// Threads: as HoTexture.
class HoAtlasTexture : public HoTexture {
public:
    HoAtlasTexture() = default;
    // Forgets the borrowed surface (it is the page's).
    ~HoAtlasTexture() override;

    // Nothing: the surface is the page's.
    void release() override;
    // kReloadAlways: a hot reload binds again to the page's current surface.
    int32_t getReloadMode() override;
    // Binds to the entry of the name and its page: the page texture gains one
    // reference, and a binding held before (a reload) gives its reference
    // back, so the page keeps exactly one reference per loaded atlas texture.
    // A name that no atlas holds leaves the texture unbound, without surface;
    // a page number outside the atlas's pages binds the entry without surface.
    void load() override;
    // Gives the page its reference back (the page unloads at its last one)
    // and clears the binding, surface, position and size. An atlas texture
    // without an entry, or whose entry's page number is below 1, logs
    // "No AtlasInfo for texture: <name>".
    void unload() override;

    // The trim mapping: see HoTexture::clipToTrim. False without an entry or
    // when the source lies wholly in a trimmed margin.
    bool clipToTrim(float& x1, float& y1, float& x2, float& y2, KVector2* quad) override;
    // Maps the trims corner by corner, moves the source into the page and adds
    // the quad to the core's render batch. Nothing without an entry.
    void batchStretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                                 float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3,
                                 float dx4, float dy4) override;
    // Moves the source rectangle into the page and draws it with the page
    // surface's stretchAlphaRectFx; nothing without a surface.
    void stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2,
                            float alpha, float angle, bool flipX = false, bool flipY = false, float pivotX = 0,
                            float pivotY = 0) override;

    // Run once by the manager's getter on a fresh atlas texture.
    void setUp(HoResourceManager* manager);

    // The batch form of the trim mapping, exposed for its users and tests:
    // maps the four source corners (sx, sy) and destination corners (dx, dy)
    // in place, each array in the order top-left, top-right, bottom-right,
    // bottom-left, and moves the source into the page. False when nothing is
    // to be drawn (no entry, no atlas, or a source wholly in a margin).
    bool mapQuadToPage(float* sx, float* sy, float* dx, float* dy) const;

    // The bound entry; null while unloaded or when no atlas holds the name.
    HoAtlasTextureInfo* info() const { return m_info; }
    // The page texture holding this texture's one reference; null when none.
    HoTexture* pageTexture() const { return m_page; }
    // Where the packed picture starts in the page, pixels.
    float x() const { return m_x; }
    float y() const { return m_y; }

    // The binding and its page reference are dropped without touching the
    // entry (which may already be gone with its atlas list). Used when the
    // atlas list is rebuilt under loaded atlas textures.
    void unbind();

private:
    HoResourceManager* m_manager = nullptr;
    HoAtlasTextureInfo* m_info = nullptr;
    HoTexture* m_page = nullptr;
    float m_x = 0.0f;
    float m_y = 0.0f;
};
