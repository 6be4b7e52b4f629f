/*
 * Gathers vertices in a local array and draws them through a Direct3D 9 vertex buffer used as a
 * ring. The add and blit methods write behind the pending vertices; endBatch copies that stretch
 * to the same place in the buffer, draws it and moves the ring start on. Meshes skip the local
 * array: they are written into the locked buffer and drawn by drawBuffer. The batches share one
 * window and device, set by bindBatchesToWindow, and one list, through which their buffers are
 * released and rebuilt.
 */
#include "Engine/Graphics/KBatchD3D9.h"

#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/Graphics/KGraphicD3D9_state.h"
#include "Engine/System/KLog.h"
#include "Platform/D3D9/D3D9Math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform;
using d3d9renderer::colorWord;

namespace {

struct BatchDevice {
    KWindowD3D9* window = nullptr;
    D3D9Device* device = nullptr;
};

BatchDevice& batchDevice()
{
    static BatchDevice b;
    return b;
}

// The three tables are indexed by the kind constants 0, 1 and 2, so their order must follow them.
const char* const kKindNames[3] = {"DYNTL", "DYNL", "STAT3D"};
const uint32_t kKindStride[3] = {sizeof(KBatchD3D9::ScreenVertex), sizeof(KBatchD3D9::ViewVertex),
                                 sizeof(KBatchD3D9::MeshVertex)};
const uint32_t kKindFvf[3] = {kD3D9FvfXyzRhw | kD3D9FvfDiffuse | kD3D9FvfTex1,
                              kD3D9FvfXyz | kD3D9FvfDiffuse | kD3D9FvfTex1,
                              kD3D9FvfXyz | kD3D9FvfNormal | kD3D9FvfTex1};

// Each size is the sum of the fields its FVF names: 16 bytes of position and rhw, 4 of colour and
// 8 of u, v make 28. Padding would shift what the device reads.
static_assert(sizeof(KBatchD3D9::ScreenVertex) == 28);
static_assert(sizeof(KBatchD3D9::ViewVertex) == 24);
static_assert(sizeof(KBatchD3D9::MeshVertex) == 32);

// Whether a draw may go to the device: a device, and the window not
// resetting.
bool canDraw()
{
    const BatchDevice& b = batchDevice();
    return b.device && !(b.window && b.window->isResetting()) && b.device->testCooperativeLevel() == kD3D9Ok;
}

} // namespace

KObjectList<KBatchD3D9>& KBatchD3D9::batches()
{
    static KObjectList<KBatchD3D9> list;
    return list;
}

KBatchD3D9::KBatchD3D9()
{
    batches().append(this);
}

KBatchD3D9::~KBatchD3D9()
{
    freeBuffer();
    if (textBatch == this)
        textBatch = nullptr;
    batches().remove(this);
}

bool KBatchD3D9::allocate(int quads)
{
    // Six vertices a rectangle, because addQuad writes two separate triangles without indexes: 200
    // quads need 1200 vertices.
    return allocateVertices(quads * 6, kKindView);
}

bool KBatchD3D9::allocateVertices(int count, int kind)
{
    // Refused arguments leave the present buffer as it was, since freeBuffer comes after the test.
    if (kind < kKindScreen || kind > kKindMesh || count < 0)
        return false;
    freeBuffer();
    // A mesh gets no local copy, so its vertices exist in the device buffer alone.
    if (kind == kKindScreen)
        m_screenVertices = new ScreenVertex[static_cast<size_t>(count)];
    else if (kind == kKindView)
        m_viewVertices = new ViewVertex[static_cast<size_t>(count)];
    m_capacity = count;
    m_kind = kind;
    m_pending = 0;
    m_ringStart = 0;
    m_begun = false;
    // Having no device yet counts as success: bindBatchesToWindow makes the buffer later from the
    // stored capacity and kind.
    return createDeviceBuffer() || !batchDevice().device;
}

void KBatchD3D9::freeBuffer()
{
    if (m_locked && m_buffer)
        m_buffer->unlock();
    m_locked = nullptr;
    m_buffer.reset();
    delete[] m_screenVertices;
    delete[] m_viewVertices;
    m_screenVertices = nullptr;
    m_viewVertices = nullptr;
    // Without arrays nothing may be added: the capacity goes with them.
    m_capacity = 0;
    m_kind = -1;
    m_pending = 0;
    m_ringStart = 0;
    m_begun = false;
    m_picture = nullptr;
}

bool KBatchD3D9::createDeviceBuffer()
{
    if (m_capacity == 0 || m_kind < 0)
        return true;
    D3D9Device* device = batchDevice().device;
    if (!device)
        return false;
    if (m_locked && m_buffer)
        m_buffer->unlock();
    m_locked = nullptr;
    m_buffer.reset();
    const uint32_t stride = kKindStride[m_kind];
    // Dynamic usage is what permits the discard and no-overwrite locks of endBatch; a mesh is
    // locked without those flags.
    const uint32_t usage = m_kind == kKindMesh ? kD3D9UsageWriteOnly : (kD3D9UsageDynamic | kD3D9UsageWriteOnly);
    // Multiplied in 64 bits so that too large a size is noticed, not wrapped: 200,000,000 vertices
    // of 28 bytes are 5,600,000,000. r then keeps its preset error for the log.
    const uint64_t length = static_cast<uint64_t>(m_capacity) * stride;
    D3D9Result r = kD3D9OutOfVideoMemory;
    if (length <= UINT32_MAX)
        r = device->createVertexBuffer(static_cast<uint32_t>(length), usage, kKindFvf[m_kind], D3D9Pool::Default,
                                       m_buffer);
    if (d3d9Failed(r) || !m_buffer) {
        m_buffer.reset();
        logMessage("D3D9: CreateVertexBuffer returned 0x%X for %d %s vertices, error", r, m_capacity,
                   kKindNames[m_kind]);
        return false;
    }
    return true;
}

void KBatchD3D9::beginBatch(KGraphic* picture)
{
    // The cast yields null for no picture and for one of another renderer; either leaves the batch
    // as it was.
    auto* surface = dynamic_cast<KGraphicD3D9*>(picture);
    if (!surface || !m_buffer)
        return;
    m_picture = surface;
    const float w = surface->getTextureWidth(), h = surface->getTextureHeight();
    m_textureWidth = w > 0 ? w : 1.0f;
    m_textureHeight = h > 0 ? h : 1.0f;
    // Vertices of a batch not yet ended are dropped here, while m_ringStart stays, so the new ones
    // follow those already drawn.
    m_pending = 0;
    m_begun = true;
}

void KBatchD3D9::endBatch()
{
    if (m_begun && m_pending > 0 && m_buffer && m_kind != kKindMesh) {
        if (KGraphicD3D9::worldMatrixChanged())
            KGraphicD3D9::resetWorldMatrix();
        if (m_picture)
            m_picture->prepareAlphaBlit();
        if (canDraw()) {
            const uint32_t stride = kKindStride[m_kind];
            void* data = nullptr;
            // At ring start 0 the discard lock hands out fresh memory, so draws still reading the
            // old contents are undisturbed. Further on, no-overwrite promises to leave earlier
            // vertices alone, so the device need not wait: two batches of 6 use discard, then
            // no-overwrite.
            const uint32_t flags = m_ringStart > 0 ? kD3D9LockNoOverwrite : kD3D9LockDiscard;
            if (!d3d9Failed(m_buffer->lock(0, 0, &data, flags)) && data) {
                const void* source = m_kind == kKindScreen ? static_cast<const void*>(m_screenVertices + m_ringStart)
                                                           : static_cast<const void*>(m_viewVertices + m_ringStart);
                // The lock covers the whole buffer, so the offset is added by hand; array and
                // buffer use the same positions.
                std::memcpy(static_cast<uint8_t*>(data) + static_cast<size_t>(m_ringStart) * stride, source,
                            static_cast<size_t>(m_pending) * stride);
                m_buffer->unlock();
                D3D9Device& d = *batchDevice().device;
                d.setFVF(kKindFvf[m_kind]);
                d.setStreamSource(0, m_buffer, 0, stride);
                d.drawPrimitive(D3D9PrimitiveType::TriangleList, static_cast<uint32_t>(m_ringStart),
                                static_cast<uint32_t>(m_pending / 3));
            }
        }
        // The stretch counts as used even when nothing was drawn. Reaching the capacity exactly
        // wraps to 0, so the next lock discards.
        m_ringStart = (m_ringStart + m_pending) % m_capacity;
        m_pending = 0;
    }
    m_begun = false;
}

// Flushes when n more vertices would pass the end, then begins again with the same picture. With
// capacity 10, start 0, 6 pending and 6 wanted, endBatch moves the start to 6; only setting it to
// 0 makes the 6 fit.
void KBatchD3D9::makeRoom(int n)
{
    if (m_capacity < m_ringStart + m_pending + n) {
        KGraphicD3D9* picture = m_picture;
        endBatch();
        m_ringStart = 0;
        beginBatch(picture);
    }
}

uint32_t KBatchD3D9::blitColor(float alphaFactor) const
{
    if (!m_picture)
        return colorWord(1, 1, 1, alphaFactor);
    return colorWord(m_picture->getBlitRed(), m_picture->getBlitGreen(), m_picture->getBlitBlue(),
                     m_picture->getBlitAlpha() * alphaFactor);
}

// Does not test for room: callers reserve it with makeRoom and check the kind, as a mesh has no
// array to write to.
void KBatchD3D9::addVertex(float x, float y, uint32_t color, float u, float v)
{
    const int at = m_ringStart + m_pending++;
    const float tu = u / m_textureWidth, tv = v / m_textureHeight;
    if (m_kind == kKindView) {
        // The half pixel lines texels up with pixel centres in Direct3D 9, and y is negated to
        // point up: (10, 20) becomes (9.5, -19.5).
        m_viewVertices[at] = {x - 0.5f, -(y - 0.5f), 0, color, tu, tv};
        return;
    }
    float sx = x - 0.5f, sy = y - 0.5f;
    // Pre-transformed vertices bypass the device's matrices, so the border scale and offset are
    // applied here.
    if (KGraphicD3D9::drawingBorders()) {
        sx = sx * KGraphicD3D9::drawingScale() + KGraphicD3D9::drawingOffsetX();
        sy = sy * KGraphicD3D9::drawingScale() + KGraphicD3D9::drawingOffsetY();
    }
    m_screenVertices[at] = {sx, sy, 0, 1, color, tu, tv};
}

void KBatchD3D9::addVertex3D(float x, float y, float z, float w, uint32_t color, float u, float v)
{
    const int at = m_ringStart + m_pending++;
    float sx = x - 0.5f, sy = y - 0.5f;
    if (KGraphicD3D9::drawingBorders()) {
        sx = sx * KGraphicD3D9::drawingScale() + KGraphicD3D9::drawingOffsetX();
        sy = sy * KGraphicD3D9::drawingScale() + KGraphicD3D9::drawingOffsetY();
    }
    // Pre-transformed vertices carry the reciprocal of w, which the device uses for
    // perspective-correct texturing: w 4 gives 0.25. fabs keeps it positive for a negative w.
    m_screenVertices[at] = {sx, sy, z, std::fabs(1.0f / w), color, u / m_textureWidth, v / m_textureHeight};
}

void KBatchD3D9::addQuad(const float x[4], const float y[4], const float u[4], const float v[4],
                         const uint32_t color[4])
{
    // This can flush and begin again, so m_begun and the space are tested afterwards.
    makeRoom(6);
    // A batch smaller than one rectangle never has room.
    if (!m_begun || m_ringStart + m_pending + 6 > m_capacity)
        return;
    // Triangles top-left, top-right, bottom-left and top-right, bottom-right, bottom-left: the
    // same winding, sharing one diagonal.
    static const int kOrder[6] = {0, 1, 3, 1, 2, 3};
    for (int i : kOrder)
        addVertex(x[i], y[i], color[i], u[i], v[i]);
}

void KBatchD3D9::addColoredTriangle(float x1, float y1, float x2, float y2, float x3, float y3, float r, float g,
                                    float b, float a)
{
    if (!m_begun || m_kind == kKindMesh || !(a > 0))
        return;
    makeRoom(3);
    if (!m_begun || m_ringStart + m_pending + 3 > m_capacity)
        return;
    const uint32_t c = colorWord(r, g, b, a);
    addVertex(x1, y1, c, 0, 0);
    addVertex(x2, y2, c, 0, 0);
    addVertex(x3, y3, c, 0, 0);
}

void KBatchD3D9::addColoredRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a)
{
    if (!m_begun || m_kind == kKindMesh || !(a > 0))
        return;
    const uint32_t c = colorWord(r, g, b, a);
    const float x[4] = {x1, x2, x2, x1}, y[4] = {y1, y1, y2, y2}, zero[4] = {0, 0, 0, 0};
    const uint32_t colors[4] = {c, c, c, c};
    addQuad(x, y, zero, zero, colors);
}

void KBatchD3D9::blitRect(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX, bool flipY)
{
    if (!m_begun || m_kind == kKindMesh)
        return;
    const float right = dx + (sx2 - sx1), bottom = dy + (sy2 - sy1);
    const float x[4] = {dx, right, right, dx}, y[4] = {dy, dy, bottom, bottom};
    // A flip swaps source edges and leaves the corners in place, so the winding holds. A source
    // from 0 to 32 flipped in x has u 32 on the left.
    const float ul = flipX ? sx2 : sx1, ur = flipX ? sx1 : sx2;
    const float vt = flipY ? sy2 : sy1, vb = flipY ? sy1 : sy2;
    const float u[4] = {ul, ur, ur, ul}, v[4] = {vt, vt, vb, vb};
    const uint32_t c = blitColor(1.0f);
    const uint32_t colors[4] = {c, c, c, c};
    addQuad(x, y, u, v, colors);
}

void KBatchD3D9::blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                                 float zoom, float alpha, bool flipX, bool flipY, float pivotX, float pivotY)
{
    float x[4], y[4];
    if (!m_begun || m_kind == kKindMesh ||
        !fxCorners(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, alpha, pivotX, pivotY, x, y))
        return;
    const float ul = flipX ? sx2 : sx1, ur = flipX ? sx1 : sx2;
    const float vt = flipY ? sy2 : sy1, vb = flipY ? sy1 : sy2;
    const float u[4] = {ul, ur, ur, ul}, v[4] = {vt, vt, vb, vb};
    const uint32_t c = blitColor(alpha);
    const uint32_t colors[4] = {c, c, c, c};
    addQuad(x, y, u, v, colors);
}

void KBatchD3D9::blitAlphaRectScaled(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float zoom,
                                     float alpha, float pivotX, float pivotY)
{
    float x[4], y[4];
    if (!m_begun || m_kind == kKindMesh ||
        !fxCorners(sx1, sy1, sx2, sy2, dx, dy, 0, zoom, alpha, pivotX, pivotY, x, y))
        return;
    const float u[4] = {sx1, sx2, sx2, sx1}, v[4] = {sy1, sy1, sy2, sy2};
    const uint32_t c = blitColor(alpha);
    const uint32_t colors[4] = {c, c, c, c};
    addQuad(x, y, u, v, colors);
}

void KBatchD3D9::blitQuad(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                          float x3, float y3, float x4, float y4, const float* cornerColors)
{
    if (!m_begun || m_kind == kKindMesh)
        return;
    const float x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    const float u[4] = {sx1, sx2, sx2, sx1}, v[4] = {sy1, sy1, sy2, sy2};
    uint32_t colors[4];
    // Corner i takes four floats from 4 * i, so the third corner reads 8 to 11. Given colours
    // replace the blit alpha too.
    for (int i = 0; i < 4; ++i)
        colors[i] = cornerColors ? colorWord(cornerColors[4 * i], cornerColors[4 * i + 1], cornerColors[4 * i + 2],
                                             cornerColors[4 * i + 3])
                                 : blitColor(1.0f);
    addQuad(x, y, u, v, colors);
}

// Each of addQuad's two triangles maps its part of the picture by itself, so for uneven shapes the
// picture can bend along the shared diagonal.
void KBatchD3D9::blitQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4,
                                float sy4, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3,
                                float dx4, float dy4)
{
    if (!m_begun || m_kind == kKindMesh)
        return;
    const float x[4] = {dx1, dx2, dx3, dx4}, y[4] = {dy1, dy2, dy3, dy4};
    const float u[4] = {sx1, sx2, sx3, sx4}, v[4] = {sy1, sy2, sy3, sy4};
    const uint32_t c = blitColor(1.0f);
    const uint32_t colors[4] = {c, c, c, c};
    addQuad(x, y, u, v, colors);
}

void KBatchD3D9::addTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                               float z1, float w1, float x2, float y2, float z2, float w2, float x3, float y3,
                               float z3, float w3)
{
    // addVertex3D writes to m_screenVertices, which exists for this kind only.
    if (!m_begun || m_kind != kKindScreen)
        return;
    makeRoom(3);
    if (!m_begun || m_ringStart + m_pending + 3 > m_capacity)
        return;
    const uint32_t c = blitColor(1.0f);
    addVertex3D(x1, y1, z1, w1, c, u1, v1);
    addVertex3D(x2, y2, z2, w2, c, u2, v2);
    addVertex3D(x3, y3, z3, w3, c, u3, v3);
}

void KBatchD3D9::addShadedTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                                     float z1, float w1, float shade1, float x2, float y2, float z2, float w2,
                                     float shade2, float x3, float y3, float z3, float w3, float shade3)
{
    // One shade serves as all three colour factors: blit colour (1, 0.8, 0.6) with shade 0.5 gives
    // (0.5, 0.4, 0.3), alpha unchanged.
    addColoredTriangle3D(u1, v1, u2, v2, u3, v3, x1, y1, z1, w1, shade1, shade1, shade1, x2, y2, z2, w2, shade2,
                         shade2, shade2, x3, y3, z3, w3, shade3, shade3, shade3);
}

void KBatchD3D9::addColoredTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1,
                                      float y1, float z1, float w1, float r1, float g1, float b1, float x2, float y2,
                                      float z2, float w2, float r2, float g2, float b2, float x3, float y3, float z3,
                                      float w3, float r3, float g3, float b3)
{
    if (!m_begun || m_kind != kKindScreen)
        return;
    makeRoom(3);
    if (!m_begun || m_ringStart + m_pending + 3 > m_capacity)
        return;
    const float br = m_picture ? m_picture->getBlitRed() : 1.0f;
    const float bg = m_picture ? m_picture->getBlitGreen() : 1.0f;
    const float bb = m_picture ? m_picture->getBlitBlue() : 1.0f;
    const float ba = m_picture ? m_picture->getBlitAlpha() : 1.0f;
    addVertex3D(x1, y1, z1, w1, colorWord(br * r1, bg * g1, bb * b1, ba), u1, v1);
    addVertex3D(x2, y2, z2, w2, colorWord(br * r2, bg * g2, bb * b2, ba), u2, v2);
    addVertex3D(x3, y3, z3, w3, colorWord(br * r3, bg * g3, bb * b3, ba), u3, v3);
}

// ---- the mesh ----

void KBatchD3D9::beginUpdate()
{
    // A second call while locked does nothing, so each lock meets one unlock.
    if (m_kind != kKindMesh || !m_buffer || m_locked)
        return;
    void* data = nullptr;
    // Without a discard flag, vertices not rewritten keep their values. A failed lock leaves
    // m_locked null, and setVertex then does nothing.
    if (!d3d9Failed(m_buffer->lock(0, 0, &data, 0)))
        m_locked = static_cast<MeshVertex*>(data);
}

void KBatchD3D9::setVertex(int index, float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    if (!m_locked || index < 0 || index >= m_capacity)
        return;
    // Each triangle's three vertices are stored in reverse order. In a
    // capacity that is not a multiple of 3 the mirrored place of the last
    // vertices can lie past the end: those are not written.
    const int place = 3 * (index / 3) + 2 - index % 3;
    // Indexes 0, 1, 2 go to places 2, 1, 0, which turns the winding round. With capacity 4, index
    // 3 maps to 5 and is dropped.
    if (place >= m_capacity)
        return;
    m_locked[place] = {x, y, z, nx, ny, nz, u, v};
}

void KBatchD3D9::endUpdate()
{
    if (m_locked && m_buffer)
        m_buffer->unlock();
    m_locked = nullptr;
}

void KBatchD3D9::drawBuffer(int first, int count, KGraphic* picture)
{
    if (m_kind != kKindMesh || !m_buffer)
        return;
    // The range is cut to the buffer: capacity 36, first 30 and count 12 draws 6 vertices. first
    // should be a multiple of 3, as setVertex reorders within such groups.
    first = std::max(first, 0);
    if (first >= m_capacity)
        return;
    count = std::min(count, m_capacity - first);
    if (!canDraw() || m_locked || count <= 0)
        return;
    if (auto* surface = dynamic_cast<KGraphicD3D9*>(picture))
        surface->prepareAlphaBlit();
    else if (KGraphicD3D9::worldMatrixChanged())
        KGraphicD3D9::resetWorldMatrix();
    D3D9Device& d = *batchDevice().device;
    d.setFVF(kKindFvf[kKindMesh]);
    d.setStreamSource(0, m_buffer, 0, kKindStride[kKindMesh]);
    d.drawPrimitive(D3D9PrimitiveType::TriangleList, static_cast<uint32_t>(first), static_cast<uint32_t>(count / 3));
}

bool KBatchD3D9::isBufferLost()
{
    // Reading clears the flag, so one reader alone learns of a loss; a mesh's owner must then
    // write the vertices again.
    const bool lost = m_bufferLost;
    m_bufferLost = false;
    return lost;
}

// ---- device loss and frames ----

void KBatchD3D9::releaseDeviceBuffer()
{
    // Capacity, kind and local arrays stay, so createDeviceBuffer can rebuild. Direct3D 9 cannot
    // reset a device while default-pool buffers exist, so the release has to come first.
    m_bufferLost = true;
    if (m_locked && m_buffer)
        m_buffer->unlock();
    m_locked = nullptr;
    m_buffer.reset();
}

void KBatchD3D9::restoreBatch()
{
    // A failure is logged there and leaves m_buffer empty, so beginBatch and drawBuffer do
    // nothing.
    createDeviceBuffer();
}

void KBatchD3D9::resetForFrame()
{
    // Starting at 0 makes the frame's first draw use a discard lock; vertices not drawn by then
    // are dropped.
    m_ringStart = 0;
    m_pending = 0;
    m_begun = false;
}

void bindBatchesToWindow(KWindowD3D9* window)
{
    BatchDevice& b = batchDevice();
    // A null window unbinds: canDraw is then false until the next binding, while existing buffers
    // are kept.
    b.window = window;
    b.device = window ? window->getDevice() : nullptr;
    if (!b.device)
        return;
    b.device->setTransform(D3D9TransformKind::World, matrixIdentity());
    // Batches allocated before the device existed get their buffers now.
    for (KBatchD3D9* batch = KBatchD3D9::batches().head(); batch; batch = KObjectList<KBatchD3D9>::next(batch))
        if (!batch->hasDeviceBuffer())
            batch->restoreBatch();
}

void releaseAllBatches()
{
    for (KBatchD3D9* batch = KBatchD3D9::batches().head(); batch; batch = KObjectList<KBatchD3D9>::next(batch))
        batch->releaseDeviceBuffer();
}

void restoreAllBatches()
{
    for (KBatchD3D9* batch = KBatchD3D9::batches().head(); batch; batch = KObjectList<KBatchD3D9>::next(batch))
        batch->restoreBatch();
}

void resetBatchesForFrame()
{
    // Meshes are unaffected, as drawBuffer uses none of the fields reset here.
    for (KBatchD3D9* batch = KBatchD3D9::batches().head(); batch; batch = KObjectList<KBatchD3D9>::next(batch))
        batch->resetForFrame();
}
