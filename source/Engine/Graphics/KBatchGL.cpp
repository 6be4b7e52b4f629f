/*
 * Collects textured and coloured quads and triangles in client-side arrays and sends them to
 * OpenGL in one draw call per flush, and also holds and draws static meshes. The 2D calls end in
 * addQuad and the 3D calls in addTriangle; both ask makeRoom for space, which flushes through
 * endBatch and begins again with the same picture when needed. Vertices are accepted only between
 * beginBatch and endBatch, and colours are read from the picture as each primitive is added.
 * Meshes take a separate path: beginUpdate, setVertex, endUpdate, then drawBuffer. A file-wide
 * list links the live batches so that a frame reset can reach them.
 */
#include "Engine/Graphics/KBatchGL.h"

#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/Graphics/KGraphicGL_state.h"
#include "Engine/Window/KWindowGL.h"

#include <cmath>
#include <new>

namespace gl = platform::gl;
using namespace glrenderer;

namespace {

KObjectList<KBatchGL> batches;

} // namespace

KBatch* createBatchGL()
{
    // Gives null instead of throwing when there is no memory for the object.
    return new (std::nothrow) KBatchGL();
}

KBatchGL::KBatchGL()
{
    batches.append(this);
}

KBatchGL::~KBatchGL()
{
    // Must run before the object goes: it deletes the buffer object and stops the arrays' owner
    // from pointing at this batch.
    freeBuffer();
    batches.remove(this);
}

void KBatchGL::resetAllForFrame()
{
    // Pending vertices are dropped, not drawn, so a batch has to be ended before the reset to show
    // up. Capacity, arrays and mesh contents stay, and the next beginBatch needs no new
    // allocation.
    for (KBatchGL* b = batches.head(); b; b = KObjectList<KBatchGL>::next(b)) {
        b->m_pending2D = b->m_pending3D = 0;
        b->m_begun = false;
    }
}

bool KBatchGL::allocate(int quads)
{
    // Six vertices a quad leave spare room, as addQuad uses four: allocate(10) gives 60 vertices,
    // enough for 15 quads or 20 triangles before a flush.
    return allocateVertices(quads * 6, kKindView);
}

bool KBatchGL::allocateVertices(int count, int kind)
{
    // The old contents go before the arguments are checked, so a refused call leaves the batch
    // empty, with capacity 0 and kind -1.
    freeBuffer();
    if (kind < kKindScreen || kind > kKindMesh || count < 0)
        return false;
    const size_t n = static_cast<size_t>(count);
    if (kind == kKindMesh) {
        // Eight floats a vertex, zeroed. The client copy is kept even when a buffer object exists,
        // since setVertex writes to it and endUpdate uploads from it.
        m_mesh.assign(n * 8, 0.0f);
        // The buffer object is made only here. If the context is not ready at this moment, the
        // mesh is drawn from client memory until it is allocated again.
        if (ready() && getGLWindow()->getCapabilities().bufferObjects && count > 0) {
            api().GenBuffers(1, &m_meshBuffer);
            api().BindBuffer(gl::ARRAY_BUFFER, m_meshBuffer);
            api().BufferData(gl::ARRAY_BUFFER, static_cast<gl::Sizeiptr>(m_mesh.size() * sizeof(float)),
                             m_mesh.data(), gl::STATIC_DRAW);
            api().BindBuffer(gl::ARRAY_BUFFER, 0);
        }
    } else {
        // The other two kinds share one layout. A count of 0 succeeds but leaves these arrays
        // empty, and beginBatch then refuses to start.
        m_positions.assign(n * 4, 0.0f);
        m_texCoords.assign(n * 2, 0.0f);
        m_colors.assign(n * 4, 0.0f);
    }
    m_capacity = count;
    m_kind = kind;
    m_pending2D = m_pending3D = 0;
    m_begun = false;
    return true;
}

void KBatchGL::freeBuffer()
{
    if (m_meshBuffer != 0 && ready())
        api().DeleteBuffers(1, &m_meshBuffer);
    m_meshBuffer = 0;
    // Without this, the owner would still name a batch whose arrays are about to be released. The
    // value 1 is neither null nor the address of a batch.
    if (glArraysOwner() == this)
        setGLArraysOwner(reinterpret_cast<const void*>(1)); // the arrays pointed here: reinstall
    m_positions.clear();
    m_texCoords.clear();
    m_colors.clear();
    m_mesh.clear();
    // clear() alone keeps the vectors' storage; this asks for it to be given back.
    m_positions.shrink_to_fit();
    m_texCoords.shrink_to_fit();
    m_colors.shrink_to_fit();
    m_mesh.shrink_to_fit();
    m_capacity = 0;
    m_kind = -1;
    m_pending2D = m_pending3D = 0;
    m_updating = false;
    m_begun = false;
    m_picture = nullptr;
}

void KBatchGL::beginBatch(KGraphic* picture)
{
    auto* glPicture = dynamic_cast<KGraphicGL*>(picture);
    // A mesh batch has no position array and so never begins. On refusal the earlier state is left
    // as it was, including a batch already begun.
    if (!glPicture || m_positions.empty())
        return;
    // Only the pointer is kept, and endBatch uses it again, so the picture has to live until the
    // batch is ended.
    m_picture = glPicture;
    // Texture coordinates are pixels for rectangle textures.
    m_textureWidth = glPicture->getCoordinateWidth();
    m_textureHeight = glPicture->getCoordinateHeight();
    // Beginning again without endBatch discards whatever was pending.
    m_pending2D = m_pending3D = 0;
    m_begun = true;
}

void KBatchGL::endBatch()
{
    if (m_begun && (m_pending2D > 0 || m_pending3D > 0) && m_picture && ready()) {
        m_picture->prepareAlphaBlit(1);
        api().EnableClientState(gl::VERTEX_ARRAY);
        api().EnableClientState(gl::TEXTURE_COORD_ARRAY);
        // These are client memory addresses, so no array buffer may be bound here; OpenGL would
        // otherwise read them as offsets into that buffer.
        api().TexCoordPointer(2, gl::FLOAT, 0, m_texCoords.data());
        api().ColorPointer(4, gl::FLOAT, 0, m_colors.data());
        api().EnableClientState(gl::COLOR_ARRAY);
        setGLArraysOwner(this);
        if (m_pending2D > 0) {
            // Quads use only x and y, but each vertex occupies four floats, so the 16-byte stride
            // skips the other two. Those may hold old triangle data, which is never read.
            api().VertexPointer(2, gl::FLOAT, 4 * sizeof(float), m_positions.data());
            api().DrawArrays(gl::QUADS, 0, m_pending2D);
        } else {
            // makeRoom never lets quads and triangles be pending together, so one branch draws
            // everything.
            api().VertexPointer(4, gl::FLOAT, 0, m_positions.data());
            api().DrawArrays(gl::TRIANGLES, 0, m_pending3D);
        }
        // The colour array leaves the current colour undefined.
        state().colorKnown = false;
    }
    // Runs even when nothing could be drawn: vertices pending while the context is not ready are
    // lost, not kept for later.
    m_pending2D = m_pending3D = 0;
    m_begun = false;
}

bool KBatchGL::makeRoom(int n, bool quad)
{
    if (!m_begun)
        return false;
    const int pending = m_pending2D + m_pending3D;
    const bool otherKind = quad ? m_pending3D > 0 : m_pending2D > 0;
    // With capacity 6 and 4 quad vertices pending, another quad needs 8, so the first is drawn and
    // the new one starts at index 0. A change between quads and triangles also flushes, which
    // keeps the drawing order.
    if (otherKind || m_capacity < pending + n) {
        KGraphicGL* picture = m_picture;
        endBatch();
        beginBatch(picture);
        // A primitive larger than the whole batch can never fit, so the caller drops it.
        if (!m_begun || m_capacity < n)
            return false;
    }
    return true;
}

void KBatchGL::blitColor(float alpha, float out[4]) const
{
    // Reads through m_picture, which is null before the first beginBatch; callers therefore test
    // m_begun first.
    out[0] = m_picture->getBlitRed();
    out[1] = m_picture->getBlitGreen();
    out[2] = m_picture->getBlitBlue();
    out[3] = m_picture->getBlitAlpha() * alpha;
}

void KBatchGL::addQuad(const Vertex2 corners[4])
{
    // Has to come before any index is worked out, because a flush sets m_pending2D back to 0.
    if (!makeRoom(4, true))
        return;
    const float h = glDrawingHeight();
    for (int i = 0; i < 4; ++i) {
        const size_t at = static_cast<size_t>(m_pending2D + i);
        const Vertex2& c = corners[i];
        m_positions[at * 4] = c.x;
        // Callers count y downwards from the top and OpenGL upwards from the bottom: with a height
        // of 600, y = 100 is stored as 500.
        m_positions[at * 4 + 1] = h - c.y;
        m_texCoords[at * 2] = c.u / m_textureWidth;
        m_texCoords[at * 2 + 1] = c.v / m_textureHeight;
        m_colors[at * 4] = c.r;
        m_colors[at * 4 + 1] = c.g;
        m_colors[at * 4 + 2] = c.b;
        m_colors[at * 4 + 3] = c.a;
    }
    m_pending2D += 4;
}

void KBatchGL::addColoredTriangle(float x1, float y1, float x2, float y2, float x3, float y3, float r, float g,
                                  float b, float a)
{
    if (!m_begun)
        return;
    // A quad whose last two corners meet.
    const Vertex2 corners[4] = {{x1, y1, 0, 0, r, g, b, a},
                                {x2, y2, 0, 0, r, g, b, a},
                                {x3, y3, 0, 0, r, g, b, a},
                                {x3, y3, 0, 0, r, g, b, a}};
    addQuad(corners);
}

void KBatchGL::addColoredRect(float x1, float y1, float x2, float y2, float r, float g, float b, float a)
{
    if (!m_begun)
        return;
    const Vertex2 corners[4] = {{x1, y1, 0, 0, r, g, b, a},
                                {x2, y1, 0, 0, r, g, b, a},
                                {x2, y2, 0, 0, r, g, b, a},
                                {x1, y2, 0, 0, r, g, b, a}};
    addQuad(corners);
}

void KBatchGL::blitRect(float sx1, float sy1, float sx2, float sy2, float dx, float dy, bool flipX, bool flipY)
{
    if (!m_begun)
        return;
    float c[4];
    blitColor(1, c);
    // Flipping swaps only the texture coordinates. With sx1 = 10, sx2 = 42 and flipX, u runs from
    // 42 to 10, while the destination stays 32 wide because its size comes from the unswapped
    // values.
    const float u1 = flipX ? sx2 : sx1, u2 = flipX ? sx1 : sx2;
    const float v1 = flipY ? sy2 : sy1, v2 = flipY ? sy1 : sy2;
    const float right = dx + (sx2 - sx1), bottom = dy + (sy2 - sy1);
    const Vertex2 corners[4] = {{dx, dy, u1, v1, c[0], c[1], c[2], c[3]},
                                {right, dy, u2, v1, c[0], c[1], c[2], c[3]},
                                {right, bottom, u2, v2, c[0], c[1], c[2], c[3]},
                                {dx, bottom, u1, v2, c[0], c[1], c[2], c[3]}};
    addQuad(corners);
}

void KBatchGL::blitAlphaRectFx(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float angle,
                               float zoom, float alpha, bool flipX, bool flipY, float pivotX, float pivotY)
{
    float x[4], y[4];
    // fxCorners fills x and y with the four destination corners; when it returns false nothing is
    // added.
    if (!m_begun || !fxCorners(sx1, sy1, sx2, sy2, dx, dy, angle, zoom, alpha, pivotX, pivotY, x, y))
        return;
    float c[4];
    blitColor(alpha, c);
    const float u1 = flipX ? sx2 : sx1, u2 = flipX ? sx1 : sx2;
    const float v1 = flipY ? sy2 : sy1, v2 = flipY ? sy1 : sy2;
    const Vertex2 corners[4] = {{x[0], y[0], u1, v1, c[0], c[1], c[2], c[3]},
                                {x[1], y[1], u2, v1, c[0], c[1], c[2], c[3]},
                                {x[2], y[2], u2, v2, c[0], c[1], c[2], c[3]},
                                {x[3], y[3], u1, v2, c[0], c[1], c[2], c[3]}};
    addQuad(corners);
}

void KBatchGL::blitAlphaRectScaled(float sx1, float sy1, float sx2, float sy2, float dx, float dy, float zoom,
                                   float alpha, float pivotX, float pivotY)
{
    blitAlphaRectFx(sx1, sy1, sx2, sy2, dx, dy, 0, zoom, alpha, false, false, pivotX, pivotY);
}

void KBatchGL::blitQuad(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                        float x3, float y3, float x4, float y4, const float* cornerColors)
{
    if (!m_begun)
        return;
    float c[16];
    // Sixteen floats, r, g, b, a for each corner in the order of the destination points. They
    // replace the picture's blit colour and alpha entirely rather than multiplying them.
    if (cornerColors) {
        for (int i = 0; i < 16; ++i)
            c[i] = cornerColors[i];
    } else {
        blitColor(1, c);
        for (int i = 4; i < 16; ++i)
            c[i] = c[i % 4];
    }
    const Vertex2 corners[4] = {{x1, y1, sx1, sy1, c[0], c[1], c[2], c[3]},
                                {x2, y2, sx2, sy1, c[4], c[5], c[6], c[7]},
                                {x3, y3, sx2, sy2, c[8], c[9], c[10], c[11]},
                                {x4, y4, sx1, sy2, c[12], c[13], c[14], c[15]}};
    addQuad(corners);
}

void KBatchGL::blitQuadToQuad(float sx1, float sy1, float sx2, float sy2, float sx3, float sy3, float sx4, float sy4,
                              float dx1, float dy1, float dx2, float dy2, float dx3, float dy3, float dx4, float dy4)
{
    if (!m_begun)
        return;
    float c[4];
    blitColor(1, c);
    // Each destination corner has its own source point, so the source need not be an upright
    // rectangle as in blitQuad.
    const Vertex2 corners[4] = {{dx1, dy1, sx1, sy1, c[0], c[1], c[2], c[3]},
                                {dx2, dy2, sx2, sy2, c[0], c[1], c[2], c[3]},
                                {dx3, dy3, sx3, sy3, c[0], c[1], c[2], c[3]},
                                {dx4, dy4, sx4, sy4, c[0], c[1], c[2], c[3]}};
    addQuad(corners);
}

void KBatchGL::addTriangle(const float u[3], const float v[3], const float x[3], const float y[3], const float z[3],
                           const float w[3], const float colors[12])
{
    if (!makeRoom(3, false))
        return;
    const float h = glDrawingHeight();
    for (int i = 0; i < 3; ++i) {
        const size_t at = static_cast<size_t>(m_pending3D + i);
        // Homogeneous: the division by w after the view gives back
        // (x, H - y, 1 - z) with perspective-correct texturing.
        const float aw = std::fabs(w[i]);
        // With x = 100 and w = 0.5 this stores 50 beside a w of 0.5, and the division gives 100
        // again. The absolute value keeps the stored w from being negative.
        m_positions[at * 4] = x[i] * aw;
        m_positions[at * 4 + 1] = (h - y[i]) * aw;
        m_positions[at * 4 + 2] = (1.0f - z[i]) * aw;
        m_positions[at * 4 + 3] = aw;
        m_texCoords[at * 2] = u[i] / m_textureWidth;
        m_texCoords[at * 2 + 1] = v[i] / m_textureHeight;
        for (int k = 0; k < 4; ++k)
            m_colors[at * 4 + static_cast<size_t>(k)] = colors[i * 4 + k];
    }
    m_pending3D += 3;
}

void KBatchGL::addTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                             float z1, float w1, float x2, float y2, float z2, float w2, float x3, float y3, float z3,
                             float w3)
{
    if (!m_begun)
        return;
    float c[4];
    blitColor(1, c);
    const float colors[12] = {c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3]};
    const float u[3] = {u1, u2, u3}, v[3] = {v1, v2, v3};
    const float x[3] = {x1, x2, x3}, y[3] = {y1, y2, y3}, z[3] = {z1, z2, z3}, w[3] = {w1, w2, w3};
    addTriangle(u, v, x, y, z, w, colors);
}

void KBatchGL::addShadedTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                                   float z1, float w1, float shade1, float x2, float y2, float z2, float w2,
                                   float shade2, float x3, float y3, float z3, float w3, float shade3)
{
    if (!m_begun)
        return;
    float c[4];
    blitColor(1, c);
    const float s[3] = {shade1, shade2, shade3};
    float colors[12];
    for (int i = 0; i < 3; ++i) {
        // Shade scales the colour but not the alpha: red 0.8 with shade 0.5 becomes 0.4.
        colors[i * 4] = c[0] * s[i];
        colors[i * 4 + 1] = c[1] * s[i];
        colors[i * 4 + 2] = c[2] * s[i];
        colors[i * 4 + 3] = c[3];
    }
    const float u[3] = {u1, u2, u3}, v[3] = {v1, v2, v3};
    const float x[3] = {x1, x2, x3}, y[3] = {y1, y2, y3}, z[3] = {z1, z2, z3}, w[3] = {w1, w2, w3};
    addTriangle(u, v, x, y, z, w, colors);
}

void KBatchGL::addColoredTriangle3D(float u1, float v1, float u2, float v2, float u3, float v3, float x1, float y1,
                                    float z1, float w1, float r1, float g1, float b1, float x2, float y2, float z2,
                                    float w2, float r2, float g2, float b2, float x3, float y3, float z3, float w3,
                                    float r3, float g3, float b3)
{
    if (!m_begun)
        return;
    float c[4];
    blitColor(1, c);
    // Corner colours tint the picture's blit colour by multiplication; alpha comes from the
    // picture alone.
    const float colors[12] = {c[0] * r1, c[1] * g1, c[2] * b1, c[3], c[0] * r2, c[1] * g2, c[2] * b2, c[3],
                              c[0] * r3, c[1] * g3, c[2] * b3, c[3]};
    const float u[3] = {u1, u2, u3}, v[3] = {v1, v2, v3};
    const float x[3] = {x1, x2, x3}, y[3] = {y1, y2, y3}, z[3] = {z1, z2, z3}, w[3] = {w1, w2, w3};
    addTriangle(u, v, x, y, z, w, colors);
}

void KBatchGL::beginUpdate()
{
    // Existing vertices are kept, so an update may rewrite just a few of them. A batch without a
    // mesh never enters the updating state, and setVertex then ignores its calls.
    if (!m_mesh.empty())
        m_updating = true;
}

void KBatchGL::setVertex(int index, float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    if (!m_updating || index < 0 || index >= m_capacity || m_mesh.empty())
        return;
    // Vertex 2 starts at float 16: position at 16 to 18, normal at 19 to 21, u and v at 22 and 23.
    float* p = &m_mesh[static_cast<size_t>(index) * 8];
    p[0] = x, p[1] = y, p[2] = z, p[3] = nx, p[4] = ny, p[5] = nz, p[6] = u, p[7] = v;
}

void KBatchGL::endUpdate()
{
    if (!m_updating)
        return;
    m_updating = false;
    // Uploads the whole mesh however few vertices changed. Without a buffer object nothing is
    // needed, as drawBuffer reads the client array directly.
    if (m_meshBuffer != 0 && ready()) {
        api().BindBuffer(gl::ARRAY_BUFFER, m_meshBuffer);
        api().BufferData(gl::ARRAY_BUFFER, static_cast<gl::Sizeiptr>(m_mesh.size() * sizeof(float)), m_mesh.data(),
                         gl::STATIC_DRAW);
        api().BindBuffer(gl::ARRAY_BUFFER, 0);
    }
}

void KBatchGL::drawBuffer(int first, int count, KGraphic* picture)
{
    auto* glPicture = dynamic_cast<KGraphicGL*>(picture);
    if (first < 0)
        first = 0;
    // A mesh in the middle of an update is not drawn; endUpdate has to come first.
    if (m_mesh.empty() || first >= m_capacity || m_updating || !glPicture || !ready())
        return;
    // Keeps the draw inside the mesh: capacity 36, first 30 and count 12 draw 6 vertices. Testing
    // first against the capacity above keeps this difference positive.
    if (count > m_capacity - first)
        count = m_capacity - first;
    if (count <= 0)
        return;
    glPicture->prepareAlphaBlit(1);
    constexpr gl::Sizei kStride = 8 * sizeof(float);
    // With a buffer object bound, the pointers below are byte offsets from its start (0, 12 and
    // 24); otherwise they are real addresses in m_mesh.
    const char* base = nullptr;
    if (m_meshBuffer != 0)
        api().BindBuffer(gl::ARRAY_BUFFER, m_meshBuffer);
    else
        base = reinterpret_cast<const char*>(m_mesh.data());
    api().VertexPointer(3, gl::FLOAT, kStride, base);
    api().NormalPointer(gl::FLOAT, kStride, base + 3 * sizeof(float));
    api().TexCoordPointer(2, gl::FLOAT, kStride, base + 6 * sizeof(float));
    api().EnableClientState(gl::NORMAL_ARRAY);
    // Mesh vertices carry no colour, and an array left enabled by a flush would supply unrelated
    // batch colours.
    api().DisableClientState(gl::COLOR_ARRAY);
    // Mesh coordinates are 0..1 of the picture's texture; rectangle textures
    // address texels.
    const bool rectangle = glPicture->isRectangleTexture();
    if (rectangle) {
        api().MatrixMode(gl::TEXTURE);
        api().PushMatrix();
        // For a texture 640 texels wide, u = 0.5 becomes 320. The push and pop confine the scale
        // to this draw.
        api().Scalef(glPicture->getTextureWidth(), glPicture->getTextureHeight(), 1);
        api().MatrixMode(gl::MODELVIEW);
    }
    api().DrawArrays(gl::TRIANGLES, first, count);
    if (rectangle) {
        api().MatrixMode(gl::TEXTURE);
        api().PopMatrix();
        api().MatrixMode(gl::MODELVIEW);
    }
    api().DisableClientState(gl::NORMAL_ARRAY);
    // Unbound so that later client-side pointers, such as those in endBatch, are taken as
    // addresses again.
    if (m_meshBuffer != 0)
        api().BindBuffer(gl::ARRAY_BUFFER, 0);
    installStaticArrays();
}
