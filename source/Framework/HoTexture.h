#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/EArray.h"
#include "Framework/HoResource.h"

class HoAtlas;
class HoConfiguration;
class HoResourceManager;
class KBatch;
class KGraphic;
struct KVector2;

// Blend modes of HoTexture::setBlendMode (the factors each sets are in the
// comment there).
constexpr int32_t kTextureBlendNormal = 0;
constexpr int32_t kTextureBlendErase = 1;
constexpr int32_t kTextureBlendAdditive = 2;
constexpr int32_t kTextureBlendInvert = 3;

// A picture file loaded into a graphics surface: a resource of type code 1.
//
// Made only by HoResourceManager::getTexture, unloaded until its first
// reference. A picture that cannot be loaded leaves the texture without a
// surface and with width and height 0; drawing code skips such textures.
//
// Threads: load and unload run under the resource-reload lock (from the main
// thread or the content loader thread); drawing, the accessors' users and
// setBlendMode are for the main thread.
class HoTexture : public HoResource {
public:
    HoTexture() = default;
    // Deletes an owned surface still held.
    ~HoTexture() override;

    // Deletes the surface (the manager's end).
    void release() override;
    // kReloadWhenChanged.
    int32_t getReloadMode() override;
    // Loads the picture file of the path into a new surface of the current
    // renderer (the old surface is deleted first): linear filtering, clamped
    // wrap. On failure no surface, size 0 and stored time 0, so that the next
    // load decision tries again; "Resource: cannot load picture '%s'" names
    // the file (the decoder's own lines say why).
    void load() override;
    // Deletes the surface; size 0.
    void unload() override;
    // Logs "Resource: missing picture '%s'" (atlas pages are textures too)
    // unless the picture is optional.
    void reportMissingFile(const char* resolvedPath) override;

    // Maps a source rectangle (x1, y1, x2, y2 in pixels of the full picture)
    // and its destination quad (4 corners: top-left, top-right, bottom-right,
    // bottom-left) into the surface's coordinates. False when nothing is to be
    // drawn. A plain texture changes nothing and answers true.
    virtual bool clipToTrim(float& x1, float& y1, float& x2, float& y2, KVector2* quad);
    // Adds the source quad (sx, sy: corners 1..4 in picture pixels) drawn onto
    // the destination quad (dx, dy: corners 1..4) to the core's render batch
    // (textureRenderBatch()), which the caller has bound to this texture's
    // surface. Corners run top-left, top-right, bottom-right, bottom-left.
    virtual void batchStretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3,
                                         float sx4, float sy4, float dx1, float dy1, float dx2, float dy2,
                                         float dx3, float dy3, float dx4, float dy4);
    // KGraphic::stretchAlphaRectFx of the surface with the source rectangle
    // in picture pixels; nothing without a surface.
    virtual void stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                    float dy2, float alpha, float angle, bool flipX = false, bool flipY = false,
                                    float pivotX = 0, float pivotY = 0);

    // Sets the surface's blending factors (source, destination): mode 1
    // (0, 5) zero and one minus source alpha; 2 (4, 1) source alpha and one;
    // 3 (2, 3) destination colour and one minus destination colour; any other
    // (4, 5) source alpha and one minus source alpha. Nothing without a
    // surface.
    void setBlendMode(int32_t mode);

    // The surface: owned by a plain texture, borrowed from its page by an
    // atlas texture; null while unloaded or when the picture failed to load.
    KGraphic* surface() const { return m_surface; }
    // The picture's size in pixels (an atlas texture's full, untrimmed size);
    // 0 while unloaded.
    float width() const { return m_width; }
    float height() const { return m_height; }

    // An optional picture is one a caller tries without needing it (the hover
    // picture every image tries when no hover list is given): its absence is
    // not logged. Off unless set; it stays with the resource.
    void setOptional(bool optional) { m_optional = optional; }
    bool isOptional() const { return m_optional; }

    // A picture decoded ahead of the load (HoResourceManager::
    // decodePicturesAhead): a surface of the current renderer holding the
    // decoded pixels of the resolved path, not yet uploaded. The next load of
    // the same path and file time uploads it instead of reading and decoding
    // the file again; an unload drops it.
    struct DecodedAhead {
        std::string resolvedPath;
        int64_t fileTime = 0; // the file's modification time when it was read
        KGraphic* surface = nullptr;
        bool decoded = false;
        ~DecodedAhead();
    };
    void setDecodedAhead(std::unique_ptr<DecodedAhead> ahead);
    bool hasDecodedAhead() const { return m_ahead != nullptr; }

protected:
    KGraphic* m_surface = nullptr;
    float m_width = 0.0f;
    float m_height = 0.0f;
    bool m_optional = false;
    std::unique_ptr<DecodedAhead> m_ahead;
};

// The core's render batch that batchStretchAlphaRectFx adds to; the core
// installs it when it makes its batch and clears it before deleting it. Null
// (nothing is drawn) until then. Main thread.
void setTextureRenderBatch(KBatch* batch);
KBatch* textureRenderBatch();

// The format code kept from the "textures.atlas_format" setting: the text is
// lower-cased in place, then "dds" 0, "png" 2, "pvrt" 1, "pkm" 3, "tga" 4,
// anything else (null too) 0. These codes are the font set-up's; they are not
// the atlas maps' codes nor the image codecs'.
int32_t atlasFormatSettingCode(char* text);

// What the core's texture request serves for a picture name: the atlas
// texture of the name when `allowAtlas` and `atlasesOn` (the "textures.atlas"
// setting) are both set, the name is not a key of `plainOnly` (the
// "data/textures.cfg" configuration, may be null) and some atlas of the list
// has an entry of that name; otherwise the plain texture of the name. Made
// unloaded when new; not retained.
HoTexture* chooseTexture(HoResourceManager* manager, const EArray<HoAtlas*>* atlases,
                         const HoConfiguration* plainOnly, bool atlasesOn, const char* name, bool allowAtlas);
