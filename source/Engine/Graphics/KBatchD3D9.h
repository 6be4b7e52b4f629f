#pragma once

#include "Engine/Graphics/KBatch.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Platform/D3D9/D3D9Device.h"

#include <cstdint>
#include <memory>

class KGraphicD3D9;

// The Direct3D 9 batch: a local vertex array and a device vertex buffer
// used as a ring. Each flush locks the buffer once (without overwriting when
// the ring has moved on, discarding when it starts again at 0), copies the
// pending vertices to the same place and draws them with one call. Kinds 0
// and 1 keep their local arrays through a device loss; a kind 2 mesh comes
// back empty and says so once through isBufferLost. Main thread only.
class KBatchD3D9 : public KBatch {
public:
    // Vertex of kind 0 ("DYNTL"): screen position and 1/w, colour, texture.
    struct ScreenVertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    // Vertex of kind 1 ("DYNL"): device position through the view.
    struct ViewVertex {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    // Vertex of kind 2 ("STAT3D"): position, normal, texture.
    struct MeshVertex {
        float x, y, z;
        float nx, ny, nz;
        float u, v;
    };

    KBatchD3D9();
    ~KBatchD3D9() override;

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
    void setVertex(int index, float x, float y, float z, float nx, float ny, float nz, float u, float v) override;
    void endUpdate() override;
    void drawBuffer(int first, int count, KGraphic* picture) override;
    bool isBufferLost() override;

    // Makes the device buffer again after a device loss (kinds 0 and 1 keep
    // their vertices; a mesh comes back empty).
    void restoreBatch();
    // Releases the device buffer (a locked mesh is unlocked first) and sets
    // the lost flag.
    void releaseDeviceBuffer();
    // Start of a frame: the ring starts again at 0 and the batch is ended.
    void resetForFrame();

    // State for tests and the window link.
    int getCapacity() const { return m_capacity; }
    int getKind() const { return m_kind; }
    int getRingStart() const { return m_ringStart; }
    int getPendingCount() const { return m_pending; }
    bool isBegun() const { return m_begun; }
    bool hasDeviceBuffer() const { return m_buffer != nullptr; }

    // All Direct3D 9 batches, oldest first.
    static KObjectList<KBatchD3D9>& batches();

private:
    bool createDeviceBuffer();
    // Room for n more vertices: a full ring is drawn and begun again at 0.
    void makeRoom(int n);
    uint32_t blitColor(float alphaFactor) const;
    // Appends one textured or coloured vertex at destination (x, y) in view
    // pixels, texture coordinates in picture pixels.
    void addVertex(float x, float y, uint32_t color, float u, float v);
    void addVertex3D(float x, float y, float z, float w, uint32_t color, float u, float v);
    void addQuad(const float x[4], const float y[4], const float u[4], const float v[4], const uint32_t color[4]);

    int m_capacity = 0;
    int m_kind = -1;
    std::shared_ptr<platform::D3D9VertexBuffer> m_buffer;
    ScreenVertex* m_screenVertices = nullptr;
    ViewVertex* m_viewVertices = nullptr;
    MeshVertex* m_locked = nullptr;
    bool m_begun = false;
    KGraphicD3D9* m_picture = nullptr;
    float m_textureWidth = 1;
    float m_textureHeight = 1;
    int m_ringStart = 0;
    int m_pending = 0;
    bool m_bufferLost = false;
};

// ---- batch-wide operations the window drives ----

// Takes the window's device (nullptr: none).
void bindBatchesToWindow(KWindowD3D9* window);
// Before a reset: every batch releases its device buffer and is marked lost.
void releaseAllBatches();
// After a reset: every batch makes its device buffer again.
void restoreAllBatches();
// At each flip: every batch's ring starts again and the batch is ended.
void resetBatchesForFrame();
