// Drawing half of the software device: vertex formats, transformation,
// lighting, clipping, the pipeline snapshot of a draw, and clears.

#include "Platform/D3D9/D3D9Device.h"

#include "Platform/D3D9/D3D9DeviceCore.h"
#include "Platform/D3D9/D3D9Math.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace platform {

using namespace d3d9detail;

namespace {

// Byte offsets of the fields inside one vertex of a given format. An offset of -1 means the format
// lacks that field, and `valid` stays false for a format layoutOf refuses, so it has to be checked
// before the offsets or `size` are used.
struct Layout {
    bool valid = false;
    bool pretransformed = false;
    int normal = -1, diffuse = -1, tex = -1;
    uint32_t texCount = 0;
    uint32_t size = 0;
};

// Walks the fields in their fixed memory order (position, normal, diffuse, specular, texture
// coordinates) and adds up their sizes. A pre-transformed position with diffuse and one coordinate
// set gives diffuse at 16, tex at 20 and a size of 28.
Layout layoutOf(uint32_t fvf)
{
    Layout l;
    const uint32_t known = kD3D9FvfPositionMask | kD3D9FvfNormal | kD3D9FvfDiffuse | kD3D9FvfSpecular
                           | kD3D9FvfTexCountMask;
    // A bit that is not accounted for could mean extra bytes in the vertex, which would shift
    // every later offset, so such a format is refused outright.
    if (fvf & ~known)
        return l;
    uint32_t off = 0;
    switch (fvf & kD3D9FvfPositionMask) {
    case kD3D9FvfXyz:
        off = 12;
        break;
    case kD3D9FvfXyzRhw:
        off = 16;
        l.pretransformed = true;
        break;
    default:
        return l;
    }
    if (fvf & kD3D9FvfNormal) {
        l.normal = static_cast<int>(off);
        off += 12;
    }
    if (fvf & kD3D9FvfDiffuse) {
        l.diffuse = static_cast<int>(off);
        off += 4;
    }
    // Specular only moves the offset on by its 4 bytes. No position is kept for it, so draw never
    // reads it.
    if (fvf & kD3D9FvfSpecular)
        off += 4;
    l.texCount = (fvf & kD3D9FvfTexCountMask) >> kD3D9FvfTexCountShift;
    if (l.texCount > 8)
        return l;
    l.tex = static_cast<int>(off);
    // Each coordinate set is taken as two floats, 8 bytes.
    off += 8 * l.texCount;
    l.size = off;
    l.valid = true;
    return l;
}

// Vertices one draw may use; more is refused (and would overflow the counts).
constexpr uint64_t kMaxDrawVertices = 1u << 24;

// Vertices a draw of `primitives` reads; 0 for an unknown type or too many.
uint32_t vertexCountFor(D3D9PrimitiveType type, uint32_t primitives)
{
    // Worked out in 64 bits so the products cannot wrap before the limit is tested: 0x55555556
    // triangles need 0x100000002 vertices, which 32 bits would turn into 2.
    const uint64_t n = primitives;
    uint64_t count = 0;
    switch (type) {
    case D3D9PrimitiveType::PointList:
        count = n;
        break;
    case D3D9PrimitiveType::LineList:
        count = n * 2;
        break;
    case D3D9PrimitiveType::LineStrip:
        // Strips and fans need vertices even for zero primitives (1 here, 2 below), while lists
        // give 0.
        count = n + 1;
        break;
    case D3D9PrimitiveType::TriangleList:
        count = n * 3;
        break;
    case D3D9PrimitiveType::TriangleStrip:
    case D3D9PrimitiveType::TriangleFan:
        count = n + 2;
        break;
    }
    // Since 0 is also the honest count of an empty list, callers treat 0 as a refusal only when
    // primitiveCount is above zero.
    return count > kMaxDrawVertices ? 0 : static_cast<uint32_t>(count);
}

// Copies the bytes instead of casting the pointer, because caller-chosen strides and offsets need
// not leave the field aligned for a float.
float readFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

uint32_t readWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

struct Rgba {
    float r, g, b, a;
};

// Channels become 0..1 fractions for the lighting sums: 0xFF804020 gives red 128/255, green
// 64/255, blue 32/255 and alpha 1.
Rgba unpack(uint32_t argb)
{
    return {((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f, (argb >> 24) / 255.0f};
}

Rgba fromValue(const D3D9ColorValue& c)
{
    return {c.r, c.g, c.b, c.a};
}

// Turns the four enable bits (red, green, blue, alpha from bit 0 up) into a mask over an ARGB
// word, so 7 gives 0x00FFFFFF and leaves alpha unwritten.
uint32_t colorWriteMask(uint32_t bits)
{
    uint32_t m = 0;
    if (bits & 1)
        m |= 0x00FF0000u;
    if (bits & 2)
        m |= 0x0000FF00u;
    if (bits & 4)
        m |= 0x000000FFu;
    if (bits & 8)
        m |= 0xFF000000u;
    return m;
}

// Linear interpolation of every field (clip space).
Vertex lerpClip(const Vertex& a, const Vertex& b, float t)
{
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    Vertex v;
    v.x = mix(a.x, b.x);
    v.y = mix(a.y, b.y);
    v.z = mix(a.z, b.z);
    // Before toScreen this field holds clip w, which may be interpolated linearly along an edge.
    // Cuts therefore have to be made before the division by w.
    v.rhw = mix(a.rhw, b.rhw);
    v.r = mix(a.r, b.r);
    v.g = mix(a.g, b.g);
    v.b = mix(a.b, b.b);
    v.a = mix(a.a, b.a);
    for (int s = 0; s < kD3D9StageCount; ++s) {
        v.u[s] = mix(a.u[s], b.u[s]);
        v.v[s] = mix(a.v[s], b.v[s]);
    }
    return v;
}

// Clip-space polygon cut against one plane given by a signed distance.
template <class Dist>
void clipPlane(std::vector<Vertex>& poly, Dist dist)
{
    // An earlier cut may have removed the whole polygon, and back() below needs at least one
    // vertex.
    if (poly.empty())
        return;
    std::vector<Vertex> out;
    out.reserve(poly.size() + 2);
    // Starting from the last vertex makes the loop cover the closing edge, last to first, as well.
    // The pointer stays good because `poly` is not changed until the swap at the end.
    const Vertex* prev = &poly.back();
    float dPrev = dist(*prev);
    for (const Vertex& cur : poly) {
        const float dCur = dist(cur);
        // The edge crosses the plane when exactly one end is inside, which also keeps the divisor
        // from being zero. With distances 3 and -1 the new vertex lies at t = 3 / 4 of the way
        // from prev to cur. A distance of exactly 0 counts as inside.
        if ((dPrev >= 0) != (dCur >= 0))
            out.push_back(lerpClip(*prev, cur, dPrev / (dPrev - dCur)));
        if (dCur >= 0)
            out.push_back(cur);
        prev = &cur;
        dPrev = dCur;
    }
    poly.swap(out);
}

// Cuts segment (a, b) to one plane's inside; false when nothing is left.
template <class Dist>
bool clipSegment(Vertex& a, Vertex& b, Dist dist)
{
    // Both distances are measured before an end is moved. At most one end changes, and t runs from
    // a to b in either case: distances -1 and 3 give t = -1 / -4 = 0.25, so a moves a quarter of
    // the way to b.
    const float da = dist(a), db = dist(b);
    if (da < 0 && db < 0)
        return false;
    if (da < 0)
        a = lerpClip(a, b, da / (da - db));
    else if (db < 0)
        b = lerpClip(a, b, da / (da - db));
    return true;
}

// Smallest clip w kept by the cuts. Cutting here and not at 0 keeps the 1 / w in toScreen finite,
// at about a million at most.
constexpr float kMinW = 1.0e-6f;

} // namespace

// ---- pipeline snapshot -------------------------------------------------------

std::shared_ptr<const DrawState> D3D9Device::drawState()
{
    // The same snapshot is handed out until stateDirty is set, so a setter whose change should
    // reach the next draw has to set that flag. Queued commands hold the snapshot by shared
    // pointer, and later state changes are built into another one.
    if (!m_core->stateDirty && m_drawState)
        return m_drawState;
    // The snapshot is built in scratch; a recent one that does the same work
    // is taken again, so a frame that switches among a few textures makes no
    // new snapshots.
    if (!m_stateScratch)
        m_stateScratch = std::make_shared<DrawState>();
    // The scratch is cleared on each build because the loops below skip unused stages and
    // samplers; without this, their values from an earlier build would stay in the new snapshot.
    DrawState* st = m_stateScratch.get();
    *st = DrawState{};
    const auto& R = m_renderStates;
    auto rsv = [&](D3D9RenderState s) { return R[static_cast<uint32_t>(s)]; };

    st->target = m_renderTarget->image();
    st->targetNoAlpha = st->target->format == D3D9Format::X8R8G8B8;
    st->depthStencil = m_depthStencil;
    // The clip rectangle is the viewport cut to the target and, when enabled, to the scissor. Left
    // and top are inside it, right and bottom are just outside. A viewport of 0..640 with a
    // scissor of 100..200 leaves 100..200.
    int x0 = static_cast<int>(m_viewport.x), y0 = static_cast<int>(m_viewport.y);
    int x1 = static_cast<int>(m_viewport.x + m_viewport.width), y1 = static_cast<int>(m_viewport.y + m_viewport.height);
    x1 = std::min(x1, static_cast<int>(st->target->width));
    y1 = std::min(y1, static_cast<int>(st->target->height));
    if (rsv(D3D9RenderState::ScissorTestEnable)) {
        x0 = std::max(x0, m_scissor.left);
        y0 = std::max(y0, m_scissor.top);
        x1 = std::min(x1, m_scissor.right);
        y1 = std::min(y1, m_scissor.bottom);
    }
    st->clipX0 = x0;
    st->clipY0 = y0;
    // When the rectangles do not overlap, the right and bottom edges are pulled back to the left
    // and top, so the result is empty and not inverted: x0 = 100 with x1 = 40 ends as 100..100.
    st->clipX1 = std::max(x0, x1);
    st->clipY1 = std::max(y0, y1);
    st->cull = rsv(D3D9RenderState::CullMode);
    st->flatShade = rsv(D3D9RenderState::ShadeMode) == static_cast<uint32_t>(D3D9ShadeMode::Flat);
    st->blend = rsv(D3D9RenderState::AlphaBlendEnable) != 0;
    st->srcBlend = rsv(D3D9RenderState::SrcBlend);
    st->dstBlend = rsv(D3D9RenderState::DestBlend);
    st->writeMask = colorWriteMask(rsv(D3D9RenderState::ColorWriteEnable));
    const bool haveDs = m_depthStencil != nullptr;
    // Without a depth-stencil buffer both tests are off whatever the render states say.
    st->depthTest = haveDs && rsv(D3D9RenderState::ZEnable) != 0;
    // Depth writes depend on the depth test, so switching ZEnable off also stops writes even while
    // ZWriteEnable is set.
    st->depthWrite = st->depthTest && rsv(D3D9RenderState::ZWriteEnable) != 0;
    st->depthFunc = rsv(D3D9RenderState::ZFunc);
    st->stencil = haveDs && rsv(D3D9RenderState::StencilEnable) != 0;
    st->stencilFunc = rsv(D3D9RenderState::StencilFunc);
    st->stencilFail = rsv(D3D9RenderState::StencilFail);
    st->stencilZFail = rsv(D3D9RenderState::StencilZFail);
    st->stencilPass = rsv(D3D9RenderState::StencilPass);
    // Stencil values are 8 bits wide, so only the low byte of each state word counts.
    st->stencilRef = static_cast<uint8_t>(rsv(D3D9RenderState::StencilRef));
    st->stencilMask = static_cast<uint8_t>(rsv(D3D9RenderState::StencilMask));
    st->stencilWriteMask = static_cast<uint8_t>(rsv(D3D9RenderState::StencilWriteMask));
    st->textureFactor = rsv(D3D9RenderState::TextureFactor);

    st->stageCount = 0;
    for (int s = 0; s < kD3D9StageCount; ++s) {
        const auto& S = m_stageStates[s];
        auto tv = [&](D3D9TextureStageState t) { return S[static_cast<uint32_t>(t)]; };
        // The first stage whose colour operation is Disable ends the chain; stages after it are
        // ignored even if they are set up.
        if (tv(D3D9TextureStageState::ColorOp) == static_cast<uint32_t>(D3D9TextureOp::Disable))
            break;
        StageSetup& sg = st->stages[s];
        sg.colorOp = tv(D3D9TextureStageState::ColorOp);
        sg.colorArg1 = tv(D3D9TextureStageState::ColorArg1);
        sg.colorArg2 = tv(D3D9TextureStageState::ColorArg2);
        sg.alphaOp = tv(D3D9TextureStageState::AlphaOp);
        sg.alphaArg1 = tv(D3D9TextureStageState::AlphaArg1);
        sg.alphaArg2 = tv(D3D9TextureStageState::AlphaArg2);
        ++st->stageCount;
    }
    // Samplers of the enabled stages, or of every stage under a pixel shader.
    const auto* program = m_pixelShader ? m_pixelShader->program().get() : nullptr;
    for (int s = 0; s < kD3D9StageCount; ++s) {
        // With a program, bit s of samplersUsed decides, whatever the stage operations say.
        // Without one, only stages below stageCount need a sampler.
        if (program ? !(program->samplersUsed & (1u << s)) : s >= st->stageCount)
            continue;
        SamplerSetup& smp = st->samplers[s];
        const auto& M = m_samplerStates[s];
        auto sv = [&](D3D9SamplerState t) { return M[static_cast<uint32_t>(t)]; };
        // The comparison is "at least Linear", so filter values above Linear are treated as linear
        // too.
        smp.magLinear = sv(D3D9SamplerState::MagFilter) >= static_cast<uint32_t>(D3D9TextureFilter::Linear);
        smp.minLinear = sv(D3D9SamplerState::MinFilter) >= static_cast<uint32_t>(D3D9TextureFilter::Linear);
        smp.addressU = sv(D3D9SamplerState::AddressU);
        smp.addressV = sv(D3D9SamplerState::AddressV);
        // Only level 0 is sampled. The snapshot keeps the image by shared pointer next to the raw
        // texel pointer, so the texels outlive a texture that is unbound while drawing is still
        // queued. With no texture bound, the cleared defaults remain.
        if (m_textures[s]) {
            std::shared_ptr<Image> image = m_textures[s]->level(0);
            st->textures[s] = image;
            smp.texels = image->texels();
            smp.width = static_cast<int>(image->width);
            smp.height = static_cast<int>(image->height);
            smp.pitch = image->texelPitch();
            // X8R8G8B8 carries no alpha, so its mask has the alpha bits set; for other formats it
            // is 0.
            smp.alphaOr = image->format == D3D9Format::X8R8G8B8 ? 0xFF000000u : 0u;
        }
    }
    // Stage 0's "current" is the diffuse colour, so either argument name
    // gives texture × diffuse.
    auto isDiffuse = [](uint32_t a) { return a == kD3D9TaDiffuse || a == kD3D9TaCurrent; };
    // Accepts the two arguments in either order, since a product does not depend on it.
    auto isTexTimesDiffuse = [&](uint32_t a1, uint32_t a2) {
        return (a1 == kD3D9TaTexture && isDiffuse(a2)) || (a2 == kD3D9TaTexture && isDiffuse(a1));
    };
    if (program) {
        // Devices on different threads draw at once: every draw state gets
        // its own serial, since the per-thread shader rows are reused by it.
        static std::atomic<uint64_t> serials{0};
        // fetch_add returns the old value, so the first serial is 1. Relaxed ordering is enough
        // because the number only has to be unique and orders no other memory.
        st->serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
        st->program = m_pixelShader->program();
        // The constants are copied by value, so changing a register later cannot alter a draw that
        // is already queued.
        std::copy(m_psConstants.begin(), m_psConstants.end(), st->psConstants.begin());
    }
    const StageSetup& s0 = st->stages[0];
    // Marks the plain case of one stage giving texture × diffuse in both colour and alpha, with no
    // pixel shader. Each condition is needed: a second stage or a different alpha operation would
    // give another result.
    st->simpleModulate = st->stageCount == 1 && s0.colorOp == static_cast<uint32_t>(D3D9TextureOp::Modulate)
                         && s0.alphaOp == static_cast<uint32_t>(D3D9TextureOp::Modulate)
                         && isTexTimesDiffuse(s0.colorArg1, s0.colorArg2)
                         && isTexTimesDiffuse(s0.alphaArg1, s0.alphaArg2) && !program;
    // Cleared before the search so that both ways out, a reused snapshot or a new one, leave the
    // flag down.
    m_core->stateDirty = false;
    for (const auto& recent : m_recentStates) {
        if (recent && sameDrawState(*recent, *st)) {
            m_drawState = recent;
            return m_drawState;
        }
    }
    // The snapshot is a copy, so the scratch can be overwritten by the next build without touching
    // what queued commands point to.
    auto made = std::make_shared<DrawState>(*st);
    // The 16 slots are filled in a ring, with slot 15 followed by slot 0. A snapshot pushed out of
    // its slot lives on while a queued command or m_drawState still holds it.
    m_recentStates[m_nextRecentState] = made;
    m_nextRecentState = (m_nextRecentState + 1) % m_recentStates.size();
    m_drawState = std::move(made);
    return m_drawState;
}

// Adds one draw command covering `count` entries of the rasteriser's vertex list from `first`. It
// also stamps the target as written and the textures as read in the current batch.
// DeviceCore::sync and the checks in draw and clear compare those stamps with the batch to see
// whether work on an image is pending.
void D3D9Device::queue(const std::shared_ptr<const DrawState>& st, int kind, uint32_t first, uint32_t count)
{
    Command c;
    c.kind = static_cast<Command::Kind>(kind);
    c.state = st;
    c.first = first;
    c.count = count;
    const uint64_t batch = m_core->raster.batch();
    st->target->queuedWrite = batch;
    for (const auto& t : st->textures) {
        if (t)
            t->queuedRead = batch;
    }
    m_core->raster.push(std::move(c));
}

// ---- clear -------------------------------------------------------------------

D3D9Result D3D9Device::clear(uint32_t count, const D3D9Rect* rects, uint32_t flags, uint32_t color, float z,
                             uint32_t stencil)
{
    D3D9Result r = kD3D9Ok;
    if ((flags & (kD3D9ClearZBuffer | kD3D9ClearStencil)) && !m_depthStencil)
        r = kD3D9InvalidCall;
    if (count > 0 && !rects)
        r = kD3D9InvalidCall;
    record(D3D9Call::Clear, {count, flags, color, stencil}, {z}, r);
    // A lost device accepts a valid clear and does nothing. Bad arguments are still reported and
    // recorded, because they are checked first.
    if (r != kD3D9Ok || m_state != State::Ok)
        return r;
    auto st = drawState();
    // If queued drawing samples the image about to be cleared, it has to run first or it could
    // read the cleared pixels.
    if (st->target->queuedRead == m_core->raster.batch())
        m_core->raster.flush();
    // Cuts a rectangle to the snapshot's clip area and drops it when nothing is left: 0..100
    // against a clip of 50..80 clears 50..80.
    auto push = [&](int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, st->clipX0);
        y0 = std::max(y0, st->clipY0);
        x1 = std::min(x1, st->clipX1);
        y1 = std::min(y1, st->clipY1);
        if (x0 >= x1 || y0 >= y1)
            return;
        Command c;
        c.kind = Command::Kind::Clear;
        c.state = st;
        c.x0 = x0;
        c.y0 = y0;
        c.x1 = x1;
        c.y1 = y1;
        c.flags = flags;
        c.color = color;
        c.z = z;
        c.stencil = static_cast<uint8_t>(stencil);
        // Clears do not go through queue(), so the write stamp that makes later reads wait has to
        // be set here.
        st->target->queuedWrite = m_core->raster.batch();
        m_core->raster.push(std::move(c));
    };
    // With a count of 0 the rectangle pointer is not looked at.
    if (count == 0) {
        push(st->clipX0, st->clipY0, st->clipX1, st->clipY1);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            push(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    }
    return kD3D9Ok;
}

// ---- vertex input ------------------------------------------------------------

D3D9Result D3D9Device::setFVF(uint32_t fvf)
{
    // A refused format leaves the previous one in force. The initial value 0 has no position and
    // so is not a valid layout, which makes draw fail until a format has been set.
    const D3D9Result r = layoutOf(fvf).valid ? kD3D9Ok : kD3D9InvalidCall;
    if (r == kD3D9Ok)
        m_fvf = fvf;
    record(D3D9Call::SetFVF, {fvf}, {}, r);
    return r;
}

D3D9Result D3D9Device::setStreamSource(uint32_t stream, std::shared_ptr<D3D9VertexBuffer> buffer, uint32_t offset,
                                       uint32_t stride)
{
    // Only stream 0 exists. A null buffer is accepted and unbinds the stream; offset and stride
    // are not checked until drawPrimitive knows how many vertices it needs.
    const D3D9Result r = stream == 0 ? kD3D9Ok : kD3D9InvalidCall;
    record(D3D9Call::SetStreamSource, {stream, buffer ? 1u : 0u, offset, stride}, {}, r);
    if (r != kD3D9Ok)
        return r;
    m_stream = std::move(buffer);
    m_streamOffset = offset;
    m_streamStride = stride;
    return kD3D9Ok;
}

D3D9Result D3D9Device::drawPrimitive(D3D9PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    const uint32_t count = vertexCountFor(type, primitiveCount);
    const uint8_t* data = nullptr;
    D3D9Result r = kD3D9Ok;
    // A count of 0 with primitives requested means vertexCountFor refused the type or the amount.
    if (!m_stream || m_streamStride == 0 || (count == 0 && primitiveCount > 0)) {
        r = kD3D9InvalidCall;
    } else {
        // The byte range is computed in 64 bits. Offset 56, stride 28, start vertex 4 and 3
        // vertices give 168 to 252; the end is exclusive, so a buffer of exactly 252 bytes is
        // enough.
        const uint64_t begin = m_streamOffset + static_cast<uint64_t>(startVertex) * m_streamStride;
        const uint64_t end = begin + static_cast<uint64_t>(count) * m_streamStride;
        if (end > m_stream->length())
            r = kD3D9InvalidCall;
        else
            data = m_stream->data() + begin;
    }
    if (r == kD3D9Ok)
        r = draw(type, primitiveCount, data, m_streamStride, count);
    // Recorded after the draw so the entry carries its result. The vertices are kept whenever
    // their range was inside the buffer, even if draw then refused the call.
    if (m_recording) {
        D3D9CallRecord rec;
        rec.call = D3D9Call::DrawPrimitive;
        rec.args = {static_cast<uint32_t>(type), startVertex, primitiveCount, m_fvf};
        if (data)
            rec.vertices.assign(data, data + static_cast<size_t>(count) * m_streamStride);
        rec.stride = m_streamStride;
        rec.result = r;
        m_records.push_back(std::move(rec));
    }
    return r;
}

D3D9Result D3D9Device::drawPrimitiveUP(D3D9PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                       uint32_t stride)
{
    const uint32_t count = vertexCountFor(type, primitiveCount);
    // A null pointer passes only when no vertices are needed. A strip of zero primitives still
    // counts at least one vertex, so it is refused with null.
    D3D9Result r =
        (!vertices && count > 0) || stride == 0 || (count == 0 && primitiveCount > 0) ? kD3D9InvalidCall : kD3D9Ok;
    if (r == kD3D9Ok)
        r = draw(type, primitiveCount, static_cast<const uint8_t*>(vertices), stride, count);
    if (m_recording) {
        D3D9CallRecord rec;
        rec.call = D3D9Call::DrawPrimitiveUP;
        rec.args = {static_cast<uint32_t>(type), primitiveCount, m_fvf};
        // The caller's memory is copied only for an accepted draw, since a refused call may come
        // with a null pointer or an unusable count.
        if (vertices && r == kD3D9Ok)
            rec.vertices.assign(static_cast<const uint8_t*>(vertices),
                                static_cast<const uint8_t*>(vertices) + static_cast<size_t>(count) * stride);
        rec.stride = stride;
        rec.result = r;
        m_records.push_back(std::move(rec));
    }
    // Drawing from memory unbinds stream 0, as on the original device.
    m_stream.reset();
    // This happens for failed calls as well. drawPrimitive is refused afterwards until
    // setStreamSource is called again.
    m_streamOffset = m_streamStride = 0;
    return r;
}

// ---- transformation and lighting ----------------------------------------------

D3D9Result D3D9Device::draw(D3D9PrimitiveType type, uint32_t primitiveCount, const uint8_t* data, uint32_t stride,
                            uint32_t vertexCount)
{
    // The work runs in a fixed order: check the arguments, transform and light every vertex into
    // m_scratch, flush if an image conflict exists, then assemble primitives into the rasteriser's
    // list and queue one command for them. The argument checks come before the lost-device test,
    // so a wrong call fails even on a lost device.
    if (!m_inScene)
        return kD3D9InvalidCall;
    const Layout layout = layoutOf(m_fvf);
    // A stride larger than the layout is fine, as the extra bytes are skipped. A smaller one would
    // make fields run into the next vertex.
    if (!layout.valid || stride < layout.size || (vertexCount == 0 && primitiveCount > 0))
        return kD3D9InvalidCall;
    if (m_state != State::Ok || primitiveCount == 0)
        return kD3D9Ok; // a lost device accepts drawing and shows nothing

    const auto& R = m_renderStates;
    auto rsv = [&](D3D9RenderState s) { return R[static_cast<uint32_t>(s)]; };
    const bool lighting = !layout.pretransformed && rsv(D3D9RenderState::Lighting) != 0;
    // Positions are row vectors, multiplied from the left, so the matrices combine in the order
    // world, view, projection.
    const D3D9Matrix wvp = matrixMultiply(matrixMultiply(m_world, m_view), m_projection);

    // Normals go through the inverse transpose of the world matrix's 3x3 part.
    float nm[3][3] = {};
    if (lighting) {
        const auto& w = m_world.m;
        const float c00 = w[1][1] * w[2][2] - w[1][2] * w[2][1];
        const float c01 = w[1][2] * w[2][0] - w[1][0] * w[2][2];
        const float c02 = w[1][0] * w[2][1] - w[1][1] * w[2][0];
        const float det = w[0][0] * c00 + w[0][1] * c01 + w[0][2] * c02;
        // A world matrix that flattens space has no inverse. The factor 0 then zeroes the normals,
        // which removes the diffuse light and leaves ambient and emissive. For a scale of (2, 1,
        // 1), det is 2 and nm[0][0] is 1 × 0.5, so the normal's x is halved.
        const float inv = det != 0.0f ? 1.0f / det : 0.0f;
        // Inverse transpose = cofactor matrix / det.
        nm[0][0] = c00 * inv;
        nm[0][1] = c01 * inv;
        nm[0][2] = c02 * inv;
        nm[1][0] = (w[0][2] * w[2][1] - w[0][1] * w[2][2]) * inv;
        nm[1][1] = (w[0][0] * w[2][2] - w[0][2] * w[2][0]) * inv;
        nm[1][2] = (w[0][1] * w[2][0] - w[0][0] * w[2][1]) * inv;
        nm[2][0] = (w[0][1] * w[1][2] - w[0][2] * w[1][1]) * inv;
        nm[2][1] = (w[0][2] * w[1][0] - w[0][0] * w[1][2]) * inv;
        nm[2][2] = (w[0][0] * w[1][1] - w[0][1] * w[1][0]) * inv;
    }
    const bool colorVertex = rsv(D3D9RenderState::ColorVertex) != 0 && layout.diffuse >= 0;
    // The vertex colour is used only if ColorVertex is on, the format has a diffuse field and the
    // state names Color1; in all other cases the material's colour applies.
    auto materialSource = [&](D3D9RenderState s, const D3D9ColorValue& fallback, const Rgba& vertexColor) {
        return colorVertex && rsv(s) == static_cast<uint32_t>(D3D9MaterialSource::Color1) ? vertexColor
                                                                                          : fromValue(fallback);
    };
    const Rgba globalAmbient = unpack(rsv(D3D9RenderState::Ambient));

    uint32_t texIndex[kD3D9StageCount];
    // The low 16 bits name the coordinate set, so several stages can share one: index 0 on stages
    // 0 and 1 gives both the first set.
    for (int s = 0; s < kD3D9StageCount; ++s)
        texIndex[s] = m_stageStates[s][static_cast<uint32_t>(D3D9TextureStageState::TexCoordIndex)] & 0xFFFF;

    m_scratch.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const uint8_t* src = data + static_cast<size_t>(i) * stride;
        Vertex& out = m_scratch[i];
        const float px = readFloat(src), py = readFloat(src + 4), pz = readFloat(src + 8);
        if (layout.pretransformed) {
            out.x = px;
            out.y = py;
            out.z = pz;
            // Here the field already is 1 / w, while the other branch stores w itself. Only
            // vertices from the other branch may go through toScreen.
            out.rhw = readFloat(src + 12);
        } else {
            const auto& m = wvp.m;
            out.x = px * m[0][0] + py * m[1][0] + pz * m[2][0] + m[3][0];
            out.y = px * m[0][1] + py * m[1][1] + pz * m[2][1] + m[3][1];
            out.z = px * m[0][2] + py * m[1][2] + pz * m[2][2] + m[3][2];
            out.rhw = px * m[0][3] + py * m[1][3] + pz * m[2][3] + m[3][3]; // clip w until toScreen
        }
        // Vertices without a colour count as opaque white, which leaves a texture unchanged when
        // multiplied.
        const uint32_t argb = layout.diffuse >= 0 ? readWord(src + layout.diffuse) : 0xFFFFFFFFu;
        Rgba c = unpack(argb);
        // Lighting is done in world space, where the light positions and directions are used as
        // given.
        if (lighting) {
            const auto& w = m_world.m;
            const float wx = px * w[0][0] + py * w[1][0] + pz * w[2][0] + w[3][0];
            const float wy = px * w[0][1] + py * w[1][1] + pz * w[2][1] + w[3][1];
            const float wz = px * w[0][2] + py * w[1][2] + pz * w[2][2] + w[3][2];
            float nx = 0, ny = 0, nz = 0;
            if (layout.normal >= 0) {
                const float ix = readFloat(src + layout.normal), iy = readFloat(src + layout.normal + 4),
                            iz = readFloat(src + layout.normal + 8);
                nx = ix * nm[0][0] + iy * nm[1][0] + iz * nm[2][0];
                ny = ix * nm[0][1] + iy * nm[1][1] + iz * nm[2][1];
                nz = ix * nm[0][2] + iy * nm[1][2] + iz * nm[2][2];
                // Without this step a scaled normal scales the diffuse light with it. A zero
                // normal is left alone, because dividing by its length would give NaN.
                if (rsv(D3D9RenderState::NormalizeNormals)) {
                    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
                    if (len > 0) {
                        nx /= len;
                        ny /= len;
                        nz /= len;
                    }
                }
            }
            const Rgba md = materialSource(D3D9RenderState::DiffuseMaterialSource, m_material.diffuse, c);
            const Rgba ma = materialSource(D3D9RenderState::AmbientMaterialSource, m_material.ambient, c);
            const Rgba me = materialSource(D3D9RenderState::EmissiveMaterialSource, m_material.emissive, c);
            Rgba lit{me.r + globalAmbient.r * ma.r, me.g + globalAmbient.g * ma.g, me.b + globalAmbient.b * ma.b,
                     md.a};
            for (int k = 0; k < kD3D9MaxLights; ++k) {
                if (!m_lightEnabled[k])
                    continue;
                const D3D9Light& L = m_lights[k];
                float lx, ly, lz, atten = 1.0f;
                if (L.type == D3D9LightType::Directional) {
                    // The direction points away from the light, and the dot product needs the way
                    // towards it.
                    lx = -L.direction.x;
                    ly = -L.direction.y;
                    lz = -L.direction.z;
                } else {
                    lx = L.position.x - wx;
                    ly = L.position.y - wy;
                    lz = L.position.z - wz;
                    const float d = std::sqrt(lx * lx + ly * ly + lz * lz);
                    // Beyond its range a light adds nothing, not even its ambient part.
                    if (d > L.range)
                        continue;
                    const float den = L.attenuation0 + L.attenuation1 * d + L.attenuation2 * d * d;
                    // With factors 1, 0 and 0.01 at distance 10 the divisor is 2 and the light is
                    // halved. A divisor of zero or less counts as no attenuation.
                    atten = den > 0.0f ? 1.0f / den : 1.0f;
                }
                const float len = std::sqrt(lx * lx + ly * ly + lz * lz);
                // Surfaces facing away get 0 and not negative light. The length test covers a
                // light placed exactly on the vertex.
                const float ndotl = len > 0.0f ? std::max(0.0f, (nx * lx + ny * ly + nz * lz) / len) : 0.0f;
                lit.r += atten * (L.ambient.r * ma.r + L.diffuse.r * md.r * ndotl);
                lit.g += atten * (L.ambient.g * ma.g + L.diffuse.g * md.g * ndotl);
                lit.b += atten * (L.ambient.b * ma.b + L.diffuse.b * md.b * ndotl);
            }
            // Clamped only after all lights are added, so 0.7 + 0.6 ends as 1 and the order of the
            // lights does not decide where the limit bites.
            auto sat = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
            c = {sat(lit.r), sat(lit.g), sat(lit.b), sat(lit.a)};
        }
        out.r = c.r * 255.0f;
        out.g = c.g * 255.0f;
        out.b = c.b * 255.0f;
        out.a = c.a * 255.0f;
        if (!lighting && layout.diffuse >= 0) {
            // Exact channel values for unlit colours.
            out.r = static_cast<float>((argb >> 16) & 255);
            out.g = static_cast<float>((argb >> 8) & 255);
            out.b = static_cast<float>(argb & 255);
            out.a = static_cast<float>(argb >> 24);
        }
        for (int s = 0; s < kD3D9StageCount; ++s) {
            if (texIndex[s] < layout.texCount) {
                out.u[s] = readFloat(src + layout.tex + 8 * texIndex[s]);
                out.v[s] = readFloat(src + layout.tex + 8 * texIndex[s] + 4);
            } else {
                // A stage that asks for a set the vertex lacks samples at (0, 0). Writing it
                // matters because m_scratch keeps values from earlier draws.
                out.u[s] = out.v[s] = 0.0f;
            }
        }
    }

    auto st = drawState();
    const uint64_t batch = m_core->raster.batch();
    // Queued work conflicts with this draw if it still samples the new target, or still writes one
    // of the new textures, as when a texture is rendered and then drawn with.
    bool hazard = st->target->queuedRead == batch;
    for (const auto& t : st->textures)
        hazard = hazard || (t && t->queuedWrite == batch);
    if (hazard)
        m_core->raster.flush();

    std::vector<Vertex>& out = m_core->raster.vertices();
    // Taken after the flush above, because it is an index into the queue's current vertex list.
    const uint32_t first = static_cast<uint32_t>(out.size());
    Command::Kind kind = Command::Kind::Triangles;
    const bool pre = layout.pretransformed;
    const bool clipZ = rsv(D3D9RenderState::Clipping) != 0;
    const std::vector<Vertex>& v = m_scratch;
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        // Pre-transformed vertices are already in target pixels, so they skip both the cuts and
        // toScreen.
        if (pre) {
            emitTriangle(out, v[a], v[b], v[c]);
            return;
        }
        // A triangle inside every plane comes out of the cuts as it went in.
        auto inside = [clipZ](const Vertex& p) {
            // These are the same three distances the cuts below use. They have to be changed
            // together, or triangles that need cutting would take the short way.
            return p.rhw - kMinW >= 0 && (!clipZ || (p.z >= 0 && p.rhw - p.z >= 0));
        };
        if (inside(v[a]) && inside(v[b]) && inside(v[c])) {
            // Works on copies, since neighbouring triangles of a strip or fan use the same entries
            // of `v` again and toScreen must run once per copy.
            Vertex corners[3] = {v[a], v[b], v[c]};
            for (Vertex& p : corners)
                toScreen(p);
            emitTriangle(out, corners[0], corners[1], corners[2]);
            return;
        }
        std::vector<Vertex> poly{v[a], v[b], v[c]};
        // The w cut is made even with Clipping off, because toScreen divides by w. The two depth
        // cuts then keep 0 <= z <= w.
        clipPlane(poly, [](const Vertex& p) { return p.rhw - kMinW; });
        if (clipZ) {
            clipPlane(poly, [](const Vertex& p) { return p.z; });
            clipPlane(poly, [](const Vertex& p) { return p.rhw - p.z; });
        }
        for (Vertex& p : poly)
            toScreen(p);
        // The cut polygon is convex, so a fan from its first corner fills it: 4 corners give 2
        // triangles, and fewer than 3 give none.
        for (size_t k = 2; k < poly.size(); ++k)
            emitTriangle(out, poly[0], poly[k - 1], poly[k]);
    };
    auto line = [&](uint32_t a, uint32_t b) {
        if (pre) {
            emitLine(out, v[a], v[b]);
            return;
        }
        Vertex p = v[a], q = v[b];
        if (!clipSegment(p, q, [](const Vertex& x) { return x.rhw - kMinW; }))
            return;
        if (clipZ && (!clipSegment(p, q, [](const Vertex& x) { return x.z; })
                      || !clipSegment(p, q, [](const Vertex& x) { return x.rhw - x.z; })))
            return;
        toScreen(p);
        toScreen(q);
        emitLine(out, p, q);
    };
    switch (type) {
    case D3D9PrimitiveType::TriangleList:
        for (uint32_t i = 0; i < primitiveCount; ++i)
            tri(3 * i, 3 * i + 1, 3 * i + 2);
        break;
    case D3D9PrimitiveType::TriangleStrip:
        for (uint32_t i = 0; i < primitiveCount; ++i) {
            // Odd triangles swap their first two corners so the whole strip keeps one winding for
            // culling: triangle 1 is (2, 1, 3), not (1, 2, 3).
            if (i & 1)
                tri(i + 1, i, i + 2);
            else
                tri(i, i + 1, i + 2);
        }
        break;
    case D3D9PrimitiveType::TriangleFan:
        for (uint32_t i = 0; i < primitiveCount; ++i)
            tri(0, i + 1, i + 2);
        break;
    case D3D9PrimitiveType::LineList:
        kind = Command::Kind::Lines;
        for (uint32_t i = 0; i < primitiveCount; ++i)
            line(2 * i, 2 * i + 1);
        break;
    case D3D9PrimitiveType::LineStrip:
        kind = Command::Kind::Lines;
        for (uint32_t i = 0; i < primitiveCount; ++i)
            line(i, i + 1);
        break;
    case D3D9PrimitiveType::PointList:
        kind = Command::Kind::Points;
        for (uint32_t i = 0; i < primitiveCount; ++i) {
            Vertex p = v[i];
            if (!pre) {
                // A point cannot be cut, so it is dropped when it lies outside any of the planes.
                if (p.rhw < kMinW || (clipZ && (p.z < 0 || p.z > p.rhw)))
                    continue;
                toScreen(p);
            }
            // Points go straight into the list without an emit function, so unusable coordinates
            // are filtered here, for pre-transformed ones too.
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= kGuardBand
                && std::fabs(p.y) <= kGuardBand)
                out.push_back(p);
        }
        break;
    default:
        return kD3D9InvalidCall;
    }
    // Clipping may have removed everything, in which case no command is queued.
    const uint32_t emitted = static_cast<uint32_t>(out.size()) - first;
    if (emitted > 0)
        queue(st, static_cast<int>(kind), first, emitted);
    // Keep the queue's memory bounded.
    if (out.size() > (1u << 20))
        m_core->raster.flush();
    return kD3D9Ok;
}

// Divides by clip w and maps the result to the viewport, turning y to point down. With x = 1, w =
// 2 and a viewport 640 wide at 0, the pixel position is 1.5 × 640 × 0.5 = 480. The field rhw holds
// w on entry and 1 / w on return, so a second call on the same vertex would spoil it.
void D3D9Device::toScreen(Vertex& v) const
{
    const float rhw = 1.0f / v.rhw;
    v.x = static_cast<float>(m_viewport.x) + (1.0f + v.x * rhw) * static_cast<float>(m_viewport.width) * 0.5f;
    v.y = static_cast<float>(m_viewport.y) + (1.0f - v.y * rhw) * static_cast<float>(m_viewport.height) * 0.5f;
    v.z = m_viewport.minZ + v.z * rhw * (m_viewport.maxZ - m_viewport.minZ);
    v.rhw = rhw;
}

} // namespace platform
