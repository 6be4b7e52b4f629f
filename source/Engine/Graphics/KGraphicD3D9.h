#pragma once

#include "Engine/Graphics/KGraphic.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Platform/D3D9/D3D9Device.h"

#include <memory>
#include <string>

class KPixelShader;

// The graphics interface over the game window's Direct3D 9 device.
//
// Every surface draws through one renderer-wide state (the window, its
// device, a cache of the texture, filter, address mode and blend state last
// given to the device, the render-target stack), so a run of blits from one
// picture changes almost nothing on the device. Pictures live in the managed
// pool and survive a device reset; render targets live in the default pool
// and come back empty with their lost flag set. Main thread only.
class KGraphicD3D9 : public KGraphic {
public:
    KGraphicD3D9();
    ~KGraphicD3D9() override;

    bool loadPicture(const char* path, int mode) override;
    bool loadPictureFromBuffer(const char* name, const uint8_t* data, size_t size, int mode) override;
    bool loadPictureFromPixels(const uint32_t* pixels, int width, int height, bool trueColour,
                               bool hasAlpha) override;
    void freePicture() override;
    bool makeRenderTarget(int width, int height, bool trueColour, bool hasAlpha, bool depth) override;
    void clearRenderTarget() override;
    void beginRenderToTarget() override;
    void endRenderToTarget() override;
    bool isRenderTargetLost() override;
    bool grabBackBuffer(KGraphicPixelFilter filter) override;
    uint32_t* readPixels() override;
    float getWidth() override { return m_width; }
    float getHeight() override { return m_height; }
    float getTextureWidth() override { return m_textureWidth; }
    float getTextureHeight() override { return m_textureHeight; }
    void setTextureQuality(bool quality) override { m_textureQuality = quality; }
    void setAlphaMode(int mode) override { storeAlphaMode(mode); }
    void setBlendingFactors(int sourceFactor, int destFactor) override
    {
        storeBlendingFactors(sourceFactor, destFactor);
    }
    void setTextureWrap(int wrap) override { storeTextureWrap(wrap); }
    void setBlitColor(float r, float g, float b, float a) override { storeBlitColor(r, g, b, a); }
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
    void blitAlphaQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                             float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3, float dx4,
                             float dy4) override;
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
    void blitRectWithMask(float sx1, float sy1, float sx2, float sy2, KGraphic* mask, float mx1, float my1,
                          float mx2, float my2, float dx1, float dy1, float dx2, float dy2, bool flipX = false,
                          bool flipY = false) override;
    void blitAlphaPolygon(const float* sourcePoints, const float* destPoints, int count) override;
    void blitPolygonWithMask(KGraphic* mask, const float* sourcePoints, const float* maskPoints,
                             const float* destPoints, int count) override;
    float getCoordinateWidth() override { return m_textureWidth; }
    float getCoordinateHeight() override { return m_textureHeight; }
    int getTextureId() override { return 0; }
    ImageBuffer* getImageBuffer() override { return &m_picture; }
    bool readBackBufferRect(int x, int y, int width, int height, uint32_t* output) override;

    // A list of textured triangles: `points` holds x, y, u, v per vertex (u,
    // v in picture pixels); blended, in the blit colour. The triangle count
    // is cut to what vertexCount holds.
    void drawVertices(const float* points, int vertexCount, int triangleCount);
    // The whole list in one drawVertices.
    int drawTriangles(const float* points, int vertexCount) override;
    // As drawVertices, the alpha multiplied by the alpha of `second` at
    // `secondCoords` (x, y per vertex, in its pixels).
    void drawVerticesWithSecondTexture(KGraphic* second, const float* secondCoords, const float* points,
                                       int vertexCount, int triangleCount);

    // Recreates the device objects: a render target is made again (empty,
    // lost set); else a kept pixel copy is uploaded again; else the file is
    // loaded again.
    void restoreSurface();

    // Makes this picture current for a blended draw (texture on stage 0, its
    // filter, address mode and blend factors, blending on), sending only
    // what differs from the cache. The batches call it before they draw.
    void prepareAlphaBlit();

    // The device texture (none while empty), its format and the file name.
    const std::shared_ptr<platform::D3D9Texture>& getDeviceTexture() const { return m_texture; }
    const std::string& getFileName() const { return m_fileName; }

    // The renderer-wide state the batches read.
    static KWindowD3D9* boundWindow();
    static platform::D3D9Device* boundDevice();
    // Whether an Fx blit left a non-identity world matrix; resetWorldMatrix
    // sets the identity back and clears the flag.
    static bool worldMatrixChanged();
    static void resetWorldMatrix();
    // Where pre-transformed vertices land: the drawn area's offset and scale
    // with the borders flag (0, 0, 1, false while a target is drawn).
    static float drawingOffsetX();
    static float drawingOffsetY();
    static float drawingScale();
    static bool drawingBorders();
    // Whether drawing can go to the device now (a device, usable, the window
    // not resetting).
    static bool deviceUsable();

    // All Direct3D 9 surfaces, oldest first.
    static KObjectList<KGraphicD3D9>& surfaces();

private:
    enum class Prepare { Untextured, Opaque, Alpha };
    bool prepare(Prepare kind);
    bool uploadPixels(const uint32_t* pixels, int width, int height);
    bool createTexture(int width, int height, bool renderTarget);
    bool createRenderTargetSurface(int width, int height, bool trueColour, bool hasAlpha, bool depth);
    void preparePixels(const uint32_t* pixels, int rowLength, int rows, int copyWidth, int copyHeight);
    void releaseTexture();
    void drawTexturedRect(float left, float top, float right, float bottom, float sx1, float sy1, float sx2,
                          float sy2, bool flipX, bool flipY, float alpha);
    void blitPlain(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX, bool flipY,
                   bool opaque);
    void blitFx(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                float alpha, bool flipX, bool flipY, float pivotX, float pivotY, bool opaque);
    void bindMask(KGraphicD3D9* mask);
    void unbindMask();
    void pushStack();

    friend void releaseSurfaceDeviceObjects(bool includePictures);

    std::shared_ptr<platform::D3D9Texture> m_texture;
    int m_format = -1;
    std::shared_ptr<platform::D3D9Surface> m_targetSurface;
    uint32_t* m_keptPixels = nullptr;
    int m_keptWidth = 0;
    int m_keptHeight = 0;
    std::string m_fileName;
    bool m_depthWanted = false;
};

// ---- renderer-wide operations the window drives ----

// Takes the window and its device (nullptr: none), empties every cache and
// the target stack, and takes the window's back buffer as the surface a
// target's end returns to. Called when the window is made and after each
// device reset.
void bindRendererToWindow(KWindowD3D9* window);
// Releases the saved back-buffer surface and the device objects of every
// render target, and of every other surface too when includePictures.
void releaseSurfaceDeviceObjects(bool includePictures);
// Remakes every render target (empty, lost set).
void restoreRenderTargets();
// At each flip: ends a target left open (logging it), empties the caches.
void resetRendererState();
// The window's darkening rectangle: black at that alpha, blended normally;
// nothing when alpha <= 0. The colour arguments are not used.
void fillBlackRect(float x1, float y1, float x2, float y2, float red, float green, float blue, float alpha);

// Installs the Direct3D 9 renderer, its batches and the pixel shaders as the
// window's graphics link (the calls the window makes when its device is
// made, lost, rebuilt or a frame ends). Call it once the window is
// constructed, before createGameWindow; a window of another kind is left as
// it is (the OpenGL window binds its renderer itself). nullptr uninstalls:
// the renderer and the batches release the window's device objects and
// forget the window (call it before the window is deleted). True when the
// renderer was installed on the window.
bool installD3D9Graphics(KWindow* window);

// The pixel-shader side of the window link, defined with the pixel shaders
// (the fallbacks here do nothing): release and remake the device objects of
// every Direct3D 9 shader around a reset, and give the device object of one.
void releasePixelShaders();
void recreatePixelShaders();
std::shared_ptr<platform::D3D9PixelShader> pixelShaderDeviceObject(KPixelShader* shader);
