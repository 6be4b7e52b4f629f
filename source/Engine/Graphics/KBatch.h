#pragma once

#include "Engine/System/KObjectListable.h"

class KGraphic;

// A batch collects textured rectangles, quads and triangles that use one
// picture and draws them with one draw call. Vertices stay in a local array
// between beginBatch and endBatch; when the array is full the batch draws
// what it holds and starts again by itself.
//
// Coordinates are floats in pixels of the current view, y down (sx, sy:
// pixels of the picture). Colours are floats 0..1; blits take the picture's
// blit colour (KGraphic::setBlitColor). Each implementation keeps a
// process-wide list of its batches so the window can release and rebuild
// their device objects. Main thread only.
class KBatch : public KObjectListable {
public:
    // Vertex kinds of allocateVertices.
    static constexpr int kKindScreen = 0; // "DYNTL": pre-transformed screen positions, 3D triangles
    static constexpr int kKindView = 1;   // "DYNL": game coordinates through the window's view
    static constexpr int kKindMesh = 2;   // "STAT3D": a mesh written with setVertex, drawn with drawBuffer

    KBatch() = default;
    // Frees the buffer (as freeBuffer) and leaves the list.
    ~KBatch() override = default;

    // Room for `quads` rectangles of kind 1 (quads x 6 vertices).
    virtual bool allocate(int quads) = 0;
    // Frees the old buffer and makes room for `count` vertices of `kind`;
    // false for a kind outside 0..2.
    virtual bool allocateVertices(int count, int kind) = 0;
    virtual void freeBuffer() = 0;

    // Binds `picture` (not owned; it must outlive the batch's use of it).
    // Nothing without a picture or without a buffer.
    virtual void beginBatch(KGraphic* picture) = 0;
    // Draws what is pending and ends the batch.
    virtual void endBatch() = 0;

    // Every add does nothing unless the batch is begun.
    virtual void addColoredTriangle(float x1, float y1, float x2, float y2, float x3, float y3, float r, float g,
                                    float b, float a) = 0;
    virtual void addColoredRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a) = 0;
    // The source rectangle unscaled with its top-left at (dx, dy).
    virtual void blitRect(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX = false,
                          bool flipY = false) = 0;
    // Zoomed about (dx, dy) + (w / 2 + pivotX, h / 2 + pivotY), then turned
    // by angle about the zoomed rectangle's centre; alpha multiplies the blit
    // alpha. Nothing when zoom <= 0 or alpha <= 0.
    virtual void blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                                 float zoom, float alpha, bool flipX = false, bool flipY = false, float pivotX = 0,
                                 float pivotY = 0) = 0;
    // As blitAlphaRectFx without turning or flips.
    virtual void blitAlphaRectScaled(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float zoom,
                                     float alpha, float pivotX = 0, float pivotY = 0) = 0;
    // The source rectangle onto corners 1..4 (top-left, top-right,
    // bottom-right, bottom-left). `cornerColors`, when given, holds 16 floats
    // (r, g, b, a of corners 1..4) in place of the blit colour.
    virtual void blitQuad(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                          float x3, float y3, float x4, float y4, const float* cornerColors = nullptr) = 0;
    // Source point i onto destination corner i.
    virtual void blitQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                                float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3,
                                float dx4, float dy4) = 0;
    // Textured perspective triangles in screen pixels (u, v in picture
    // pixels; x, y, z, w per vertex).
    virtual void addTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                               float z1, float w1, float x2, float y2, float z2, float w2, float x3, float y3,
                               float z3, float w3) = 0;
    // Each vertex's colour is the blit colour with r, g, b x its shade.
    virtual void addShadedTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1,
                                     float y1, float z1, float w1, float shade1, float x2, float y2, float z2,
                                     float w2, float shade2, float x3, float y3, float z3, float w3,
                                     float shade3) = 0;
    // Each vertex's r, g, b is the blit colour x its own factors.
    virtual void addColoredTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1,
                                      float y1, float z1, float w1, float r1, float g1, float b1, float x2,
                                      float y2, float z2, float w2, float r2, float g2, float b2, float x3,
                                      float y3, float z3, float w3, float r3, float g3, float b3) = 0;

    // The mesh (kind 2): beginUpdate makes it writable, setVertex writes one
    // vertex (indexes outside the capacity are ignored), endUpdate ends the
    // writing; drawBuffer draws `count` vertices from `first` as a triangle
    // list with `picture`.
    virtual void beginUpdate() = 0;
    virtual void setVertex(int index, float x, float y, float z, float nx, float ny, float nz, float u,
                           float v) = 0;
    virtual void endUpdate() = 0;
    virtual void drawBuffer(int first, int count, KGraphic* picture) = 0;
    // Whether the device buffer was lost since the last call (true once).
    virtual bool isBufferLost() = 0;

    // Corners of blitAlphaRectScaled and blitAlphaRectFx before any device
    // offset: x[i], y[i] for top-left, top-right, bottom-right, bottom-left.
    // False when nothing is to be drawn (zoom <= 0 or alpha <= 0). The angle
    // turns about the zoomed rectangle's centre, counter-clockwise on screen.
    static bool fxCorners(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                          float alpha, float pivotX, float pivotY, float x[4], float y[4]);
};

// A new batch for the current rendererKind: Direct3D 9 for 0 and 3, OpenGL
// for 1, nullptr otherwise. The caller owns it; it still needs allocate.
KBatch* createBatch();
// The OpenGL batch's factory (defined with the OpenGL renderer); nullptr when
// that renderer is not built in.
KBatch* createBatchGL();

// The one batch of 200 quads every text face shares: made by the first face,
// deleted (and cleared) by the engine at shutdown. Defined in KBatch.cpp.
extern KBatch* textBatch;
