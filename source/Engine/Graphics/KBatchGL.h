#pragma once

#include "Engine/Graphics/KBatch.h"

#include <vector>

class KGraphicGL;

// The OpenGL batch: client-side arrays of positions, texture coordinates and
// colours, drawn with one call per flush (quads, or perspective triangles;
// the two are never pending together). A mesh (kind 2) lives in an array of
// 32-byte vertices and, when the context has buffer objects, in a buffer
// object as well. The batch rebinds its arrays only when something else drew
// with other arrays in between. OpenGL keeps buffers through everything, so
// nothing is ever lost. Main thread only.
class KBatchGL : public KBatch {
public:
    KBatchGL();
    ~KBatchGL() override;

    // Room for quads x 6 vertices; a quad takes 4 here.
    bool allocate(int quads) override;
    bool allocateVertices(int count, int kind) override;
    void freeBuffer() override;
    void beginBatch(KGraphic* picture) override;
    void endBatch() override;
    void addColoredTriangle(float x1, float y1, float x2, float y2, float x3, float y3, float r, float g, float b,
                            float a) override;
    void addColoredRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a) override;
    void blitRect(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX = false,
                  bool flipY = false) override;
    void blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle, float zoom,
                         float alpha, bool flipX = false, bool flipY = false, float pivotX = 0,
                         float pivotY = 0) override;
    void blitAlphaRectScaled(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float zoom,
                             float alpha, float pivotX = 0, float pivotY = 0) override;
    void blitQuad(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2, float x3,
                  float y3, float x4, float y4, const float* cornerColors = nullptr) override;
    void blitQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4, float sy4,
                        float dx1, float dy1, float dx2, float dy2, float dx3, float dy3, float dx4,
                        float dy4) override;
    void addTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1, float z1,
                       float w1, float x2, float y2, float z2, float w2, float x3, float y3, float z3,
                       float w3) override;
    void addShadedTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                             float z1, float w1, float shade1, float x2, float y2, float z2, float w2, float shade2,
                             float x3, float y3, float z3, float w3, float shade3) override;
    void addColoredTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                              float z1, float w1, float r1, float g1, float b1, float x2, float y2, float z2,
                              float w2, float r2, float g2, float b2, float x3, float y3, float z3, float w3,
                              float r3, float g3, float b3) override;
    void beginUpdate() override;
    // Writes vertex `index` in the given order (indexes outside the capacity
    // and writes outside an update are ignored).
    void setVertex(int index, float x, float y, float z, float nx, float ny, float nz, float u, float v) override;
    void endUpdate() override;
    void drawBuffer(int first, int count, KGraphic* picture) override;
    bool isBufferLost() override { return false; }

    // At each flip: every OpenGL batch forgets what it has pending and is no
    // longer begun (a frame never draws the last frame's vertices).
    static void resetAllForFrame();

    int getCapacity() const { return m_capacity; }
    int getKind() const { return m_kind; }
    int getPendingQuadVertices() const { return m_pending2D; }
    int getPendingTriangleVertices() const { return m_pending3D; }
    bool isBegun() const { return m_begun; }
    bool hasMeshBufferObject() const { return m_meshBuffer != 0; }

private:
    struct Vertex2 {
        float x, y, u, v, r, g, b, a;
    };
    // Makes room for n vertices of one primitive kind (quads or triangles),
    // flushing when the other kind is pending or the arrays are full.
    bool makeRoom(int n, bool quad);
    void addQuad(const Vertex2 corners[4]);
    void addTriangle(const float u[3], const float v[3], const float x[3], const float y[3], const float z[3],
                     const float w[3], const float colors[12]);
    void blitColor(float alpha, float out[4]) const;

    int m_capacity = 0;
    int m_kind = -1;
    int m_pending2D = 0;
    int m_pending3D = 0;
    std::vector<float> m_positions; // 4 floats a vertex
    std::vector<float> m_texCoords; // 2 floats a vertex
    std::vector<float> m_colors;    // 4 floats a vertex
    std::vector<float> m_mesh;      // 8 floats a vertex: position, normal, u, v
    unsigned int m_meshBuffer = 0;  // buffer object, 0 for none
    bool m_updating = false;
    bool m_begun = false;
    KGraphicGL* m_picture = nullptr;
    float m_textureWidth = 1, m_textureHeight = 1;
};
