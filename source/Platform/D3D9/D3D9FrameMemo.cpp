#include "Platform/D3D9/D3D9FrameMemo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9detail {

namespace {

bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameStage(const StageSetup& a, const StageSetup& b)
{
    return a.colorOp == b.colorOp && a.colorArg1 == b.colorArg1 && a.colorArg2 == b.colorArg2
           && a.alphaOp == b.alphaOp && a.alphaArg1 == b.alphaArg1 && a.alphaArg2 == b.alphaArg2;
}

bool sameSampler(const SamplerSetup& a, const SamplerSetup& b)
{
    return a.texels == b.texels && a.width == b.width && a.height == b.height && a.pitch == b.pitch
           && a.alphaOr == b.alphaOr && a.magLinear == b.magLinear && a.minLinear == b.minLinear
           && a.addressU == b.addressU && a.addressV == b.addressV;
}

bool sameCommand(const Command& a, const Command& b)
{
    if (a.kind != b.kind || a.first != b.first || a.count != b.count || a.x0 != b.x0 || a.y0 != b.y0
        || a.x1 != b.x1 || a.y1 != b.y1 || a.flags != b.flags || a.color != b.color || !sameFloat(a.z, b.z)
        || a.stencil != b.stencil)
        return false;
    if (a.state == b.state)
        return true;
    if (a.kind == Command::Kind::Clear) {
        // A clear reads nothing of the pipeline but its target (its
        // rectangle is already cut to the viewport and scissor).
        const DrawState& x = *a.state;
        const DrawState& y = *b.state;
        return x.target == y.target && x.depthStencil == y.depthStencil && x.targetNoAlpha == y.targetNoAlpha;
    }
    return sameDrawState(*a.state, *b.state);
}

// A field added to these structures must be compared above or below.
static_assert(sizeof(StageSetup) == 24);
static_assert(sizeof(SamplerSetup) == 40);
static_assert(sizeof(Command) == 64);

} // namespace

bool sameDrawState(const DrawState& a, const DrawState& b)
{
    // `serial` only names a snapshot: equal work under two names is the same.
    static_assert(sizeof(DrawState) == 816, "compare the new DrawState field here");
    if (a.target != b.target || a.depthStencil != b.depthStencil || a.targetNoAlpha != b.targetNoAlpha
        || a.clipX0 != b.clipX0 || a.clipY0 != b.clipY0 || a.clipX1 != b.clipX1 || a.clipY1 != b.clipY1
        || a.cull != b.cull || a.flatShade != b.flatShade || a.blend != b.blend || a.srcBlend != b.srcBlend
        || a.dstBlend != b.dstBlend || a.writeMask != b.writeMask || a.depthTest != b.depthTest
        || a.depthWrite != b.depthWrite || a.depthFunc != b.depthFunc || a.stencil != b.stencil
        || a.stencilFunc != b.stencilFunc || a.stencilFail != b.stencilFail || a.stencilZFail != b.stencilZFail
        || a.stencilPass != b.stencilPass || a.stencilRef != b.stencilRef || a.stencilMask != b.stencilMask
        || a.stencilWriteMask != b.stencilWriteMask || a.stageCount != b.stageCount
        || a.simpleModulate != b.simpleModulate || a.textureFactor != b.textureFactor
        || a.program != b.program || (a.program && a.psConstants != b.psConstants))
        return false;
    for (int s = 0; s < kD3D9StageCount; ++s) {
        if (a.textures[s] != b.textures[s] || !sameStage(a.stages[s], b.stages[s])
            || !sameSampler(a.samplers[s], b.samplers[s]))
            return false;
    }
    return true;
}

FrameMemo::Kind FrameMemo::classify(const std::vector<Command>& commands, const Image* backBuffer)
{
    bool colourCleared = false, depthStencilCleared = false, drawn = false;
    for (const Command& c : commands) {
        const DrawState& st = *c.state;
        if (st.target.get() != backBuffer)
            return Kind::Unusable;
        if (c.kind == Command::Kind::Clear) {
            const bool whole = c.x0 == 0 && c.y0 == 0 && c.x1 == static_cast<int>(backBuffer->width)
                               && c.y1 == static_cast<int>(backBuffer->height);
            if (whole && !drawn && (c.flags & kD3D9ClearTarget))
                colourCleared = true;
            if (whole && st.depthStencil && (c.flags & kD3D9ClearZBuffer) && (c.flags & kD3D9ClearStencil))
                depthStencilCleared = true;
            continue;
        }
        drawn = true;
        if ((st.depthTest || st.depthWrite || st.stencil) && !depthStencilCleared)
            return Kind::Unusable;
    }
    return colourCleared || !drawn ? Kind::SelfContained : Kind::Dependent;
}

namespace {

// Flags the rows vertices [first, first + count) reach (one row of margin).
void markVertexRows(const std::vector<Vertex>& vertices, uint32_t first, uint32_t count, std::vector<uint8_t>& rows)
{
    if (count == 0)
        return;
    float lo = vertices[first].y, hi = lo;
    for (uint32_t i = first + 1; i < first + count; ++i) {
        lo = std::min(lo, vertices[i].y);
        hi = std::max(hi, vertices[i].y);
    }
    const int h = static_cast<int>(rows.size());
    const int y0 = std::clamp(static_cast<int>(std::floor(std::max(lo, -1.0e6f))) - 1, 0, h);
    const int y1 = std::clamp(static_cast<int>(std::ceil(std::min(hi, 1.0e6f))) + 2, 0, h);
    std::fill(rows.begin() + y0, rows.begin() + y1, 1);
}

void markCommandRows(const Command& c, const std::vector<Vertex>& vertices, std::vector<uint8_t>& rows)
{
    if (c.kind == Command::Kind::Clear) {
        const int h = static_cast<int>(rows.size());
        std::fill(rows.begin() + std::clamp(c.y0, 0, h), rows.begin() + std::clamp(c.y1, 0, h), 1);
    } else {
        markVertexRows(vertices, c.first, c.count, rows);
    }
}

} // namespace

bool FrameMemo::markChangedRows(const std::vector<Command>& commands, const std::vector<Vertex>& vertices,
                                const Image& backBuffer)
{
    if (m_kind == Kind::Unusable || &backBuffer != m_backBuffer || backBuffer.generation != m_backBufferGeneration
        || commands.size() != m_commands.size() || vertices.size() != m_vertices.size())
        return false;
    for (const auto& [image, generation] : m_textures) {
        if (image->generation != generation)
            return false;
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        const Command& now = commands[i];
        const Command& was = m_commands[i];
        if (now.kind != was.kind || now.first != was.first || now.count != was.count)
            return false;
        const bool sameVertices =
            now.count == 0
            || std::memcmp(&vertices[now.first], &m_vertices[now.first], now.count * sizeof(Vertex)) == 0;
        if (sameVertices && sameCommand(now, was))
            continue;
        markCommandRows(now, vertices, m_rows);
        markCommandRows(was, m_vertices, m_rows);
    }
    return true;
}

uint32_t FrameMemo::run(Rasterizer& raster, bool whole, const std::shared_ptr<Image>& backBuffer)
{
    const std::vector<Command>& queued = raster.commands();
    const Kind kind = classify(queued, backBuffer.get());
    if (kind == Kind::Unusable) {
        forget();
        raster.flush();
        return backBuffer->height;
    }
    const uint32_t height = backBuffer->height;
    m_rows.assign(height, 0);
    bool partial = whole && m_unsettled.size() == height && markChangedRows(queued, raster.vertices(), *backBuffer);
    uint32_t drawn = height;
    if (partial) {
        drawn = 0;
        for (uint32_t y = 0; y < height; ++y) {
            m_rows[y] |= m_unsettled[y];
            drawn += m_rows[y];
        }
    } else {
        std::fill(m_rows.begin(), m_rows.end(), 1);
    }
    if (drawn == 0) {
        // Nothing can change: the remembered work stays, the queue goes.
        raster.discard();
        return 0;
    }
    Image& image = *backBuffer;
    const size_t rowWords = static_cast<size_t>(image.pitch / 4);
    if (kind == Kind::Dependent) {
        m_before.resize(image.words.size());
        for (uint32_t y = 0; y < height; ++y) {
            if (m_rows[y])
                std::memcpy(&m_before[y * rowWords], image.row(static_cast<int>(y)), rowWords * sizeof(uint32_t));
        }
    }
    m_textures.clear();
    const DrawState* last = nullptr;
    for (const Command& c : queued) {
        if (c.state.get() == last)
            continue;
        last = c.state.get();
        for (const auto& t : last->textures) {
            if (t)
                m_textures.emplace_back(t.get(), t->generation);
        }
    }
    raster.flushInto(m_commands, m_vertices, drawn == height ? nullptr : m_rows.data());
    m_unsettled.assign(height, 0);
    if (kind == Kind::Dependent) {
        // A drawn row that came out as it was is settled; one that changed
        // may change again.
        for (uint32_t y = 0; y < height; ++y) {
            if (m_rows[y])
                m_unsettled[y] = std::memcmp(&m_before[y * rowWords], image.row(static_cast<int>(y)),
                                             rowWords * sizeof(uint32_t))
                                 != 0;
        }
    }
    m_kind = kind;
    m_backBuffer = backBuffer.get();
    m_backBufferGeneration = backBuffer->generation;
    return drawn;
}

void FrameMemo::forget()
{
    m_kind = Kind::Unusable;
    m_commands.clear();
    m_vertices.clear();
    m_textures.clear();
    m_backBuffer = nullptr;
    m_unsettled.clear();
    m_before.clear();
    m_before.shrink_to_fit();
}

} // namespace platform::d3d9detail
