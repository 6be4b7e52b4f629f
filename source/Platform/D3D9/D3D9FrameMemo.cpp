#include "Platform/D3D9/D3D9FrameMemo.h"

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
    return a.state == b.state || sameDrawState(*a.state, *b.state);
}

// A field added to these structures must be compared above or below.
static_assert(sizeof(StageSetup) == 24);
static_assert(sizeof(SamplerSetup) == 40);
static_assert(sizeof(Command) == 64);

} // namespace

bool sameDrawState(const DrawState& a, const DrawState& b)
{
    static_assert(sizeof(DrawState) == 280, "compare the new DrawState field here");
    if (a.target != b.target || a.depthStencil != b.depthStencil || a.targetNoAlpha != b.targetNoAlpha
        || a.clipX0 != b.clipX0 || a.clipY0 != b.clipY0 || a.clipX1 != b.clipX1 || a.clipY1 != b.clipY1
        || a.cull != b.cull || a.flatShade != b.flatShade || a.blend != b.blend || a.srcBlend != b.srcBlend
        || a.dstBlend != b.dstBlend || a.writeMask != b.writeMask || a.depthTest != b.depthTest
        || a.depthWrite != b.depthWrite || a.depthFunc != b.depthFunc || a.stencil != b.stencil
        || a.stencilFunc != b.stencilFunc || a.stencilFail != b.stencilFail || a.stencilZFail != b.stencilZFail
        || a.stencilPass != b.stencilPass || a.stencilRef != b.stencilRef || a.stencilMask != b.stencilMask
        || a.stencilWriteMask != b.stencilWriteMask || a.stageCount != b.stageCount
        || a.simpleModulate != b.simpleModulate || a.textureFactor != b.textureFactor)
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

bool FrameMemo::sameWork(const std::vector<Command>& commands, const std::vector<Vertex>& vertices,
                         const Image& backBuffer) const
{
    if (m_kind == Kind::Unusable || &backBuffer != m_backBuffer || backBuffer.generation != m_backBufferGeneration
        || commands.size() != m_commands.size() || vertices.size() != m_vertices.size())
        return false;
    for (const auto& [image, generation] : m_textures) {
        if (image->generation != generation)
            return false;
    }
    if (!vertices.empty() && std::memcmp(vertices.data(), m_vertices.data(), vertices.size() * sizeof(Vertex)) != 0)
        return false;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!sameCommand(commands[i], m_commands[i]))
            return false;
    }
    return true;
}

bool FrameMemo::keepsPicture(bool whole, const std::vector<Command>& commands, const std::vector<Vertex>& vertices,
                             Image& backBuffer)
{
    m_repeat = whole && sameWork(commands, vertices, backBuffer);
    if (!m_repeat)
        return false;
    if (m_kind == Kind::SelfContained || m_settled)
        return true;
    // The frame ran twice in a row from `m_before`: it settled when its
    // second run gave back the picture it started from.
    if (m_haveBefore && m_before.size() == backBuffer.words.size()
        && std::memcmp(m_before.data(), backBuffer.words.data(), m_before.size() * sizeof(uint32_t)) == 0) {
        m_settled = true;
        m_before.clear();
        m_before.shrink_to_fit();
        m_haveBefore = false;
        return true;
    }
    return false;
}

void FrameMemo::runAndRemember(Rasterizer& raster, const std::shared_ptr<Image>& backBuffer)
{
    const std::vector<Command>& queued = raster.commands();
    const Kind kind = classify(queued, backBuffer.get());
    const bool repeat = m_repeat;
    m_repeat = false;
    if (kind == Kind::Unusable) {
        forget();
        raster.flush();
        return;
    }
    m_settled = false;
    m_haveBefore = kind == Kind::Dependent && repeat;
    if (m_haveBefore)
        m_before = backBuffer->words;
    else
        m_before.clear();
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
    raster.flushInto(m_commands, m_vertices);
    m_kind = kind;
    m_backBuffer = backBuffer.get();
    m_backBufferGeneration = backBuffer->generation;
}

void FrameMemo::forget()
{
    m_kind = Kind::Unusable;
    m_commands.clear();
    m_vertices.clear();
    m_textures.clear();
    m_backBuffer = nullptr;
    m_before.clear();
    m_before.shrink_to_fit();
    m_haveBefore = m_settled = m_repeat = false;
}

} // namespace platform::d3d9detail
