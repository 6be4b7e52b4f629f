#pragma once

#include "Engine/Graphics/KGraphic.h"

#include <cstdint>

class KWindowGL;

// The OpenGL surface: pictures as GL_TEXTURE_2D or rectangle textures drawn
// with OpenGL 1.x client arrays, render targets as framebuffer objects whose
// colour attachment is the target's texture. It draws through the context of
// the OpenGL window (getGLWindow()); without one it loads and draws nothing.
//
// Renderer-wide state (the texture bound last, the blend pair, the colour
// sent last, the render-target stack, the two static vertex arrays) is shared
// by every OpenGL surface and the OpenGL batches, so a run of blits from one
// picture changes almost nothing in the context. Main thread only.
class KGraphicGL : public KGraphic {
public:
    KGraphicGL();
    ~KGraphicGL() override;

    bool loadPicture(const char* path, int mode) override;
    bool loadPictureFromBuffer(const char* name, const uint8_t* data, size_t size, int mode) override;
    bool loadPictureFromPixels(const uint32_t* pixels, int width, int height, bool trueColour,
                               bool hasAlpha) override;
    void freePicture() override;

    // Needs framebuffer objects (false and nothing made without). `depth`
    // adds a depth and stencil buffer to the target.
    bool makeRenderTarget(int width, int height, bool trueColour, bool hasAlpha, bool depth) override;
    void clearRenderTarget() override { m_clearOnBegin = true; }
    void beginRenderToTarget() override;
    void endRenderToTarget() override;
    // Framebuffer objects keep their contents: always false.
    bool isRenderTargetLost() override { return false; }
    bool grabBackBuffer(KGraphicPixelFilter filter) override;
    // The texture's level 0 as ARGB words, top row first (alpha 255 for a
    // surface without alpha); nullptr without a texture.
    uint32_t* readPixels() override;

    float getWidth() override { return m_width; }
    float getHeight() override { return m_height; }
    float getTextureWidth() override { return m_textureWidth; }
    float getTextureHeight() override { return m_textureHeight; }

    void setTextureQuality(bool quality) override;
    void setAlphaMode(int mode) override { storeAlphaMode(mode); }
    void setBlendingFactors(int sourceFactor, int destFactor) override
    {
        storeBlendingFactors(sourceFactor, destFactor);
    }
    void setTextureWrap(int wrap) override;
    void setBlitColor(float r, float g, float b, float a) override { storeBlitColor(r, g, b, a); }

    // Untextured primitives draw nothing at alpha 0 or less.
    void plotPixel(float x, float y, float r, float g, float b, float a) override;
    void drawLine(float x1, float y1, float x2, float y2, float r, float g, float b, float a) override;
    void fillRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a) override;
    void fillQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float r, float g,
                  float b, float a) override;

    void blitRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, bool flipX = false,
                  bool flipY = false) override;
    void blitRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle, float zoom,
                    bool flipX = false, bool flipY = false, float pivotX = 0, float pivotY = 0) override;
    void blitAlphaRect(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, bool flipX = false,
                       bool flipY = false) override;
    void blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, int16_t dx, int16_t dy, float angle,
                         float zoom, float alpha, bool flipX = false, bool flipY = false, float pivotX = 0,
                         float pivotY = 0) override;
    void blitAlphaQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4, float sy4,
                             float dx1, float dy1, float dx2, float dy2, float dx3, float dy3, float dx4,
                             float dy4) override;
    // Draws nothing at alpha 0 or less.
    void stretchAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2,
                            float alpha, float angle, bool flipX = false, bool flipY = false, float pivotX = 0,
                            float pivotY = 0) override;
    void blitRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX = false,
                   bool flipY = false) override;
    void blitRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                     bool flipX = false, bool flipY = false, float pivotX = 0, float pivotY = 0) override;
    void blitAlphaRectF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX = false,
                        bool flipY = false) override;
    void blitAlphaRectFxF(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                          float alpha, bool flipX = false, bool flipY = false, float pivotX = 0,
                          float pivotY = 0) override;
    // The mask forms need two texture units (nothing is drawn without).
    void blitRectWithMask(float sx1, float sy1, float sx2, float sy2, KGraphic* mask, float mx1, float my1,
                          float mx2, float my2, float dx1, float dy1, float dx2, float dy2, bool flipX = false,
                          bool flipY = false) override;
    void blitAlphaPolygon(const float* sourcePoints, const float* destPoints, int count) override;
    void blitPolygonWithMask(KGraphic* mask, const float* sourcePoints, const float* maskPoints,
                             const float* destPoints, int count) override;

    // The texture size for GL_TEXTURE_2D, 1 for rectangle textures.
    float getCoordinateWidth() override;
    float getCoordinateHeight() override;
    int getTextureId() override { return m_texture == -1 ? 0 : m_texture; }
    ImageBuffer* getImageBuffer() override { return &m_picture; }
    // The OpenGL surface cannot read the back buffer this way: false.
    bool readBackBufferRect(int x, int y, int width, int height, uint32_t* output) override { return false; }

    // ---- for the OpenGL batches ----
    // Binds this surface's texture with its filter and wrap, blending on with
    // its pair, the blit colour with alpha x `alpha`. Without a texture it
    // unbinds any texture.
    void prepareAlphaBlit(float alpha);
    // As prepareAlphaBlit, blending off.
    void prepareOpaqueBlit();
    bool hasTexture() const { return m_texture != -1; }
    bool isRectangleTexture() const;
    // The render target's framebuffer object (0 for none).
    unsigned int getFramebuffer() const { return m_framebuffer; }

private:
    bool upload(const uint32_t* pixels, int width, int height);
    // The texture and a target's framebuffer; the decoded pixels stay.
    void releaseDeviceObjects();
    bool bindTexture();
    // Records the texture's target, format and size, marks its filter and
    // wrap to be sent again and binds it.
    void useTexture(unsigned int target, unsigned int internalFormat, int texWidth, int texHeight);
    void texturedRect(float sx1, float sy1, float sx2, float sy2, float left, float top, float right, float bottom,
                      bool flipX, bool flipY);
    void fxBlit(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                float alpha, bool opaque, bool flipX, bool flipY, float pivotX, float pivotY);
    void plainBlit(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float alpha, bool opaque,
                   bool flipX, bool flipY);
    bool beginMaskUnit(KGraphicGL* mask, const float* maskCoordinates);
    void endMaskUnit(KGraphicGL* mask);
    void untexturedDraw(unsigned int mode, int count, float r, float g, float b, float a);

    int m_texture = -1;            // texture name, -1 for none
    unsigned int m_target = 0;     // GL_TEXTURE_2D or the rectangle target
    unsigned int m_internalFormat = 0;
    bool m_filterDirty = true;
    bool m_wrapDirty = true;
    int m_imageType = -1;          // suffix code of the last decoded file
    unsigned int m_framebuffer = 0;
    unsigned int m_depthBuffer = 0;
};

// ---- the renderer-wide state, shared with the OpenGL batches ----

// Binds the renderer to the OpenGL window: the window's flip ends a forgotten
// render target and forgets the cached state. The window calls it when it
// has made its context; harmless twice.
void bindGLRendererToWindow(KWindowGL* window);
// Forgets every cached binding, blend pair and colour (the next draw sends
// them again) and installs the static arrays.
void resetGLRendererState();
// At a flip: a render target still open is ended ("OpenGL: missing
// endRenderToTarget"), the batches' per-frame state is reset and the cached
// state forgotten.
void endGLRendererFrame();
// H of the submitted coordinates (x, H - y): see KWindowGL.
float glDrawingHeight();
// Unbinds any texture (untextured drawing).
void glUnbindTexture();
// The batch that last pointed the client arrays elsewhere (nullptr: the
// surfaces' static arrays are installed). A batch that changes the arrays
// says so; the surfaces reinstall theirs before their next draw.
const void* glArraysOwner();
void setGLArraysOwner(const void* owner);
// Sends a colour unless it is the one sent last.
void glSetColor(float r, float g, float b, float a);
// Sends the blend pair (codes of KGraphic) unless it is the cached one, and
// switches blending on.
void glEnableBlend(int sourceCode, int destCode);
