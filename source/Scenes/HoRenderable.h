#pragma once

#include <cstdint>

#include "Framework/EArray.h"

class ESceneElement;
class HoTexture;
class KGraphic;
struct KVector2;

// Kinds of HoRenderable::kind().
constexpr int32_t kRenderablePicture = 1;    // HoSceneImage: a picture or sprite sheet
constexpr int32_t kRenderableAnimation = 2;  // HoAnimatedImage: a ".anim" frame animation
constexpr int32_t kRenderableDrawable = 3;   // HoDrawableImage
constexpr int32_t kRenderableRenderTarget = 4; // HoCustomImage

// A source rectangle in pixels of a picture: (x1, y1) top-left inclusive to
// (x2, y2) bottom-right exclusive.
struct HoFrameRect {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
};

// What an element shows as a textured quad: a picture or sprite sheet, a
// frame animation, a drawable picture or a render-target picture.
//
// The element asks for the frame rectangle at its timeline position, locks
// and unlocks the renderable together with the scene, and draws it as four
// corners. Times are hundredths of a second. Renderables are built on the
// content loader thread and used (locked, drawn) on the main thread; none
// takes a lock of its own.
class HoRenderable {
public:
    HoRenderable() = default;
    HoRenderable(const HoRenderable&) = delete;
    HoRenderable& operator=(const HoRenderable&) = delete;
    virtual ~HoRenderable() = default;

    // The texture shown now, or null. Not retained: the renderable's lock
    // holds the references.
    virtual HoTexture* getTexture() = 0;
    // The surface shown now, or null.
    virtual KGraphic* getGraphic() = 0;
    // The source rectangle, in pixels of getGraphic()'s picture, for a
    // timeline position.
    virtual void getFrameRect(int32_t time, HoFrameRect& rect) = 0;
    // Whether the picture runs in a loop, and where in the loop a timeline
    // position falls (hundredths, never negative). False leaves position 0.
    virtual bool getLoopTime(int32_t time, int32_t& position) = 0;
    // Takes a reference on every texture (the first one loads it), and gives
    // them back. Calls pair up: every lock is matched by one unlock.
    virtual void lockResources() = 0;
    virtual void unlockResources() = 0;
    // Draws the source quad (4 corners in picture pixels) onto the
    // destination quad (4 corners on the screen) for an element, at an alpha
    // 0..1. Corners run top-left, top-right, bottom-right, bottom-left. The
    // element gives the colour, the mirror flags and the hover glow.
    virtual void draw(ESceneElement* element, float alpha, const KVector2* source, const KVector2* destination) = 0;
    // Appends the interned names of the picture files it needs.
    virtual void collectAssets(EArray<const char*>& assets) = 0;

    // The interned picture or ".anim" file name, or null.
    const char* name() const { return m_name; }
    int32_t kind() const { return m_kind; }
    // The texture blend mode (kTextureBlendNormal ... kTextureBlendInvert).
    uint8_t blendMode() const { return m_blendMode; }
    void setBlendMode(uint8_t mode) { m_blendMode = mode; }

protected:
    explicit HoRenderable(int32_t kind) : m_kind(kind) {}

    const char* m_name = nullptr;
    int32_t m_kind = 0;
    uint8_t m_blendMode = 0;
};
