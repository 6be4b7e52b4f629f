#pragma once

#include "Engine/Image/ImageBuffer.h"
#include "Engine/System/KObjectListable.h"

#include <cstddef>
#include <cstdint>

// The renderer settings. rendererKind chooses the implementation every
// factory of surfaces, batches and pixel shaders makes: 0 or 3 Direct3D 9,
// 1 OpenGL, anything else none. windowRendererKind is the window's own
// setting, read by drawing code that treats OpenGL specially. Both start at
// -1; the game shell sets them before the window is made. Main thread only.
extern int rendererKind;
extern int windowRendererKind;

// A per-pixel colour filter for KGraphic::grabBackBuffer: column and row of
// the pixel, then its blue, green and red bytes, which it may change.
using KGraphicPixelFilter = void (*)(int column, int row, unsigned char& blue, unsigned char& green,
                                     unsigned char& red);

// One drawable surface: a picture uploaded to the display device as a
// texture, or a render target, with the state every blit from it uses
// (filtering, blending, wrapping, a tint colour).
//
// Coordinates: destination coordinates are pixels of the current view
// (the game area, or the render target between beginRenderToTarget and
// endRenderToTarget), origin top-left, y down. Source coordinates are pixels
// of the picture. Angles are degrees, positive turns counter-clockwise on
// screen. Colours are floats 0..1.
//
// Each implementation keeps a process-wide list of its surfaces (so it can
// release and restore device objects when the device is lost). Main thread
// only, except that a mode-1 load (decode only) touches no device.
class KWindow;

class KGraphic : public KObjectListable {
public:
    // Blending factor codes of setBlendingFactors.
    static constexpr int kBlendZero = 0;
    static constexpr int kBlendOne = 1;
    static constexpr int kBlendDestColor = 2;
    static constexpr int kBlendInvDestColor = 3;
    static constexpr int kBlendSrcAlpha = 4;
    static constexpr int kBlendInvSrcAlpha = 5;
    static constexpr int kBlendDestAlpha = 6;
    static constexpr int kBlendInvDestAlpha = 7;
    static constexpr int kBlendSrcAlphaSat = 8;
    static constexpr int kBlendSrcColor = 9;
    static constexpr int kBlendInvSrcColor = 10;

    // Alpha modes of setAlphaMode (each sets both factors).
    static constexpr int kAlphaAdditive = 0;      // source alpha, one
    static constexpr int kAlphaNormal = 1;        // source alpha, one minus source alpha (initial)
    static constexpr int kAlphaPremultiplied = 2; // one, one minus source alpha
    static constexpr int kAlphaErase = 3;         // zero, one minus source alpha
    static constexpr int kAlphaAdditiveToo = 4;   // source alpha, one (as 0)
    static constexpr int kAlphaMultiply = 5;      // zero, source colour

    // Wrap codes of setTextureWrap.
    static constexpr int kWrapClamp = 0;
    static constexpr int kWrapRepeat = 1;
    static constexpr int kWrapMirror = 2;

    // Load modes of loadPicture and loadPictureFromBuffer: 0 decode and
    // upload, 1 decode only (no device touched; pixels kept), 2 upload the
    // pixels a mode-1 load kept.
    static constexpr int kLoadDecodeAndUpload = 0;
    static constexpr int kLoadDecodeOnly = 1;
    static constexpr int kLoadUploadDecoded = 2;

    KGraphic() = default;

    // Frees the picture (as freePicture) and any kept pixel copy; leaves the
    // implementation's list.
    ~KGraphic() override = default;

    // ---- loading (true on success; on failure the surface stays empty) ----

    // Modes 0 and 1 read the whole file through the mounted archives and go
    // on as loadPictureFromBuffer; mode 2 uploads what a mode-1 load kept.
    // Other modes fail without reading.
    virtual bool loadPicture(const char* path, int mode) = 0;
    // Modes 0 and 1 decode `data` (size bytes) with the codec that the suffix
    // of `name` selects; mode 1 stops there; modes 0 and 2 upload and free
    // the decoded pixels. The caller keeps `data`.
    virtual bool loadPictureFromBuffer(const char* name, const uint8_t* data, size_t size, int mode) = 0;
    // Copies and uploads width x height ARGB words, row after row. The caller
    // keeps `pixels`.
    virtual bool loadPictureFromPixels(const uint32_t* pixels, int width, int height, bool trueColour,
                                       bool hasAlpha) = 0;
    // Releases the device objects and decoded pixels; keeps the settings, the
    // file name and a kept pixel copy.
    virtual void freePicture() = 0;

    // ---- render targets ----

    // Makes the surface a render target of width x height (its texture may
    // be larger); the previous picture is freed. A fresh target is cleared
    // on its first begin. `depth` is recorded only.
    virtual bool makeRenderTarget(int width, int height, bool trueColour, bool hasAlpha, bool depth) = 0;
    // The next beginRenderToTarget clears the target first.
    virtual void clearRenderTarget() = 0;
    // Directs all drawing into this target (a stack of at most four: a fifth
    // begin forgets the outermost). Nothing unless a render target.
    virtual void beginRenderToTarget() = 0;
    // Returns drawing to the target below on the stack, else the window.
    virtual void endRenderToTarget() = 0;
    // Whether the device discarded the target's contents since the last
    // call (true once, then false). False unless a render target.
    virtual bool isRenderTargetLost() = 0;
    // Copies the game area of the back buffer into this surface. `filter`
    // may be nullptr.
    virtual bool grabBackBuffer(KGraphicPixelFilter filter) = 0;
    // A render target's texture contents, texture width x texture height
    // ARGB words in a new array (array new; the caller frees it with array
    // delete), or nullptr.
    virtual uint32_t* readPixels() = 0;

    // ---- sizes (pixels) ----
    virtual float getWidth() = 0;
    virtual float getHeight() = 0;
    virtual float getTextureWidth() = 0;
    virtual float getTextureHeight() = 0;

    // ---- state used by every blit ----

    // Linear filtering when true, nearest pixel when false.
    virtual void setTextureQuality(bool quality) = 0;
    // See the kAlpha codes; any other mode changes nothing.
    virtual void setAlphaMode(int mode) = 0;
    // See the kBlend codes; a source code outside 0..10 means source alpha,
    // a destination code outside 0..10 means one.
    virtual void setBlendingFactors(int sourceFactor, int destFactor) = 0;
    // See the kWrap codes; any other code is ignored.
    virtual void setTextureWrap(int wrap) = 0;
    // Tint of every textured blit; each component is clamped to 0..1.
    virtual void setBlitColor(float r, float g, float b, float a) = 0;

    // ---- untextured drawing: the given colour, blended with the surface's
    // factors; the blit colour does not apply ----
    virtual void plotPixel(float x, float y, float r, float g, float b, float a) = 0;
    virtual void drawLine(float x1, float y1, float x2, float y2, float r, float g, float b, float a) = 0;
    virtual void fillRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a) = 0;
    // Corners 1 to 4 in order along the edge.
    virtual void fillQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float r,
                          float g, float b, float a) = 0;

    // ---- blits: colour = picture x blit colour. The plain blits draw the
    // source rectangle one pixel per pixel with its top-left at (dx, dy); the
    // opaque ones (blitRect*) replace what is below, the others blend. The Fx
    // forms scale by zoom and turn by angle about (dx, dy) + (w / 2 + pivotX,
    // h / 2 + pivotY); a zoom <= 0 (and for blitAlphaRectFx an alpha <= 0)
    // draws nothing. A surface without a texture draws nothing. ----
    virtual void blitRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, bool flipX = false,
                          bool flipY = false) = 0;
    virtual void blitRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle,
                            float zoom, bool flipX = false, bool flipY = false, float pivotX = 0,
                            float pivotY = 0) = 0;
    virtual void blitAlphaRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy,
                               bool flipX = false, bool flipY = false) = 0;
    virtual void blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle,
                                 float zoom, float alpha, bool flipX = false, bool flipY = false, float pivotX = 0,
                                 float pivotY = 0) = 0;
    // Source corners (sx, sy) 1..4 onto destination corners (dx, dy) 1..4,
    // each in order along the edge; blended.
    virtual void blitAlphaQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                                     float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3,
                                     float dx4, float dy4) = 0;
    // The source rectangle stretched onto (dx1, dy1)-(dx2, dy2), turned by
    // angle about its centre moved by the pivot; blended; draws even at
    // alpha 0.
    virtual void stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                    float dy2, float alpha, float angle, bool flipX = false, bool flipY = false,
                                    float pivotX = 0, float pivotY = 0) = 0;
    virtual void blitRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX = false,
                           bool flipY = false) = 0;
    virtual void blitRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                             float zoom, bool flipX = false, bool flipY = false, float pivotX = 0,
                             float pivotY = 0) = 0;
    virtual void blitAlphaRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX = false,
                                bool flipY = false) = 0;
    virtual void blitAlphaRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                                  float zoom, float alpha, bool flipX = false, bool flipY = false,
                                  float pivotX = 0, float pivotY = 0) = 0;
    // The source rectangle onto the destination rectangle, its alpha
    // multiplied by the alpha of `mask` sampled over (mx1, my1)-(mx2, my2)
    // in the mask's pixels; blended.
    virtual void blitRectWithMask(float sx1, float sy1, float sx2, float sy2, KGraphic* mask, float mx1, float my1,
                                  float mx2, float my2, float dx1, float dy1, float dx2, float dy2,
                                  bool flipX = false, bool flipY = false) = 0;
    // A convex polygon of 3 to 8 corners (other counts draw nothing); the
    // arrays hold count (x, y) pairs; blended.
    virtual void blitAlphaPolygon(const float* sourcePoints, const float* destPoints, int count) = 0;
    // As blitAlphaPolygon, the alpha multiplied by the mask's alpha at the
    // mask points.
    virtual void blitPolygonWithMask(KGraphic* mask, const float* sourcePoints, const float* maskPoints,
                                     const float* destPoints, int count) = 0;
    // A list of textured triangles, three vertices each: `points` holds x,
    // y, u, v per vertex (u, v in picture pixels); blended, in the blit
    // colour. Returns how many draws it took: here one blitAlphaPolygon a
    // triangle; a renderer that takes the whole list at once draws it in one.
    virtual int drawTriangles(const float* points, int vertexCount);

    // ---- backend details ----

    // Divisors from picture pixels to texture coordinates.
    virtual float getCoordinateWidth() = 0;
    virtual float getCoordinateHeight() = 0;
    // The backend's texture name; 0 when it has none.
    virtual int getTextureId() = 0;
    // The surface's picture record (owned by the surface).
    virtual ImageBuffer* getImageBuffer() = 0;
    // Copies the back-buffer rectangle (x, y, width, height) into `output`
    // (width x height ARGB words, row after row); parts outside the buffer
    // are left as they were. False when the buffer cannot be read.
    virtual bool readBackBufferRect(int x, int y, int width, int height, uint32_t* output) = 0;

    // ---- state shared by every implementation (not virtual) ----
    float getBlitRed() const { return m_blitColor[0]; }
    float getBlitGreen() const { return m_blitColor[1]; }
    float getBlitBlue() const { return m_blitColor[2]; }
    float getBlitAlpha() const { return m_blitColor[3]; }
    int getSourceBlend() const { return m_sourceBlend; }
    int getDestBlend() const { return m_destBlend; }
    int getTextureWrap() const { return m_wrap; }
    bool getTextureQuality() const { return m_textureQuality; }
    bool isTrueColour() const { return m_trueColour; }
    bool hasAlphaChannel() const { return m_hasAlpha; }
    bool isRenderTarget() const { return m_renderTarget; }

    // The factor pair an alpha mode sets; false for a mode outside 0..5.
    static bool alphaModeFactors(int mode, int& sourceFactor, int& destFactor);
    // The factors setBlendingFactors stores for the given codes.
    static int sourceFactorFromCode(int code) { return code >= 0 && code <= 10 ? code : kBlendSrcAlpha; }
    static int destFactorFromCode(int code) { return code >= 0 && code <= 10 ? code : kBlendOne; }
    // The smallest power of two not below `length` (1 for 0 or 1).
    static int powerOfTwoAtLeast(int length);

protected:
    // Shared implementations of the state setters, for the backends'
    // overrides to call.
    void storeAlphaMode(int mode);
    void storeBlendingFactors(int sourceFactor, int destFactor);
    void storeTextureWrap(int wrap);
    void storeBlitColor(float r, float g, float b, float a);
    // Decodes a file's bytes, typed by the suffix of `name` (the code is
    // left in `type`), into m_picture and takes the picture's size and kind;
    // false when there are no bytes or they do not decode.
    bool decodePicture(const char* name, const uint8_t* data, size_t size, int& type);

    ImageBuffer m_picture;
    float m_width = 0;
    float m_height = 0;
    float m_textureWidth = 0;
    float m_textureHeight = 0;
    bool m_trueColour = true;
    bool m_hasAlpha = false;
    bool m_textureQuality = false;
    int m_sourceBlend = kBlendSrcAlpha;
    int m_destBlend = kBlendInvSrcAlpha;
    int m_wrap = kWrapClamp;
    float m_blitColor[4] = {1, 1, 1, 1};
    bool m_renderTarget = false;
    bool m_clearOnBegin = false;
    bool m_lost = false;
};

// Installs the renderer that draws through the window's device, chosen by
// the window's kind: a Direct3D 9 window gets the Direct3D 9 renderer (see
// installD3D9Graphics), and a shader compiler starts now so that it is
// ready when the first scene with a shader loads instead of holding up that
// scene's first frame; any other window is left as it is (the OpenGL window
// binds its renderer itself). Call it once the window is constructed,
// before createGameWindow. nullptr uninstalls (call it before the window is
// deleted).
void installWindowGraphics(KWindow* window);

// A new surface for the current rendererKind: Direct3D 9 for 0 and 3,
// OpenGL for 1, nullptr otherwise. The caller owns it.
KGraphic* createGraphic();
// The same for a given renderer kind.
KGraphic* createGraphic(int kind);
// The OpenGL surface's factory (defined with the OpenGL renderer); nullptr
// when that renderer is not built in.
KGraphic* createGraphicGL();
