/*
 * Draws a queued frame only in the columns where it can differ from the frame run before it. run()
 * leads: classify() decides whether the frame can be remembered, markChanges() collects differing
 * columns in m_runs, columns still unsettled are added, and the rasterizer is flushed with those
 * runs. The flush also replaces m_commands and m_vertices, so the comparison and the list of
 * sampled images must both come before it. For a frame that builds on the previous picture, the
 * pixels are saved before the flush and compared after it, to find what a repeat could still
 * change.
 */
#include "Platform/D3D9/D3D9FrameMemo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9detail {

namespace {

// Compares the bits, so a NaN equals itself and 0.0f differs from -0.0f. With a plain ==, a NaN
// would make the same clear look changed on each frame.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameStage(const StageSetup& a, const StageSetup& b)
{
    return a.colorOp == b.colorOp && a.colorArg1 == b.colorArg1 && a.colorArg2 == b.colorArg2
           && a.alphaOp == b.alphaOp && a.alphaArg1 == b.alphaArg1 && a.alphaArg2 == b.alphaArg2;
}

// Equality here does not show that the texel contents are unchanged; markChanges() checks the
// image generations for that.
bool sameSampler(const SamplerSetup& a, const SamplerSetup& b)
{
    return a.texels == b.texels && a.width == b.width && a.height == b.height && a.pitch == b.pitch
           && a.alphaOr == b.alphaOr && a.magLinear == b.magLinear && a.minLinear == b.minLinear
           && a.addressU == b.addressU && a.addressV == b.addressV;
}

// Covers the command without its vertex data: first and count are compared as numbers, and
// markChanges() compares the vertices they select.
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
    // The constants count only when a program is set, so leftovers without one do not force a
    // redraw.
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
    // Stages past stageCount are compared too: a leftover there can cost a needless redraw but not
    // a stale pixel.
    for (int s = 0; s < kD3D9StageCount; ++s) {
        if (a.textures[s] != b.textures[s] || !sameStage(a.stages[s], b.stages[s])
            || !sameSampler(a.samplers[s], b.samplers[s]))
            return false;
    }
    return true;
}

// Walks the commands in queue order, since a clear counts only for what comes after it. Both clear
// flags need a clear of the whole back buffer; a smaller one changes nothing in the verdict.
FrameMemo::Kind FrameMemo::classify(const std::vector<Command>& commands, const Image* backBuffer)
{
    bool colourCleared = false, depthStencilCleared = false, drawn = false;
    for (const Command& c : commands) {
        const DrawState& st = *c.state;
        if (st.target.get() != backBuffer)
            return Kind::Unusable;
        if (c.kind == Command::Kind::Clear) {
            // x1 and y1 are exclusive: on a 640 by 480 back buffer the whole clear is 0, 0, 640,
            // 480.
            const bool whole = c.x0 == 0 && c.y0 == 0 && c.x1 == static_cast<int>(backBuffer->width)
                               && c.y1 == static_cast<int>(backBuffer->height);
            if (whole && !drawn && (c.flags & kD3D9ClearTarget))
                colourCleared = true;
            // Unlike the colour clear this may follow draws, as long as they used neither depth
            // nor stencil. One command must clear both; a depth clear followed by a separate
            // stencil clear does not count.
            if (whole && st.depthStencil && (c.flags & kD3D9ClearZBuffer) && (c.flags & kD3D9ClearStencil))
                depthStencilCleared = true;
            continue;
        }
        drawn = true;
        // Values left in the depth or stencil buffer would decide pixels here, and the memo
        // neither compares nor saves them.
        if ((st.depthTest || st.depthWrite || st.stencil) && !depthStencilCleared)
            return Kind::Unusable;
    }
    // Clears alone, or an empty queue, are SelfContained even without a whole clear: they write
    // fixed values, so a second run leaves the same pixels.
    return colourCleared || !drawn ? Kind::SelfContained : Kind::Dependent;
}

namespace {

// Marks the rectangle of `spans` (one per row, `width` columns) that vertices
// [first, first + count) reach, with a pixel to spare on each side.
void markVertices(const std::vector<Vertex>& vertices, uint32_t first, uint32_t count, int width,
                  std::vector<RowRuns>& spans)
{
    // Without vertices there may be no vertices[first] to start the bounds from.
    if (count == 0)
        return;
    float top = vertices[first].y, bottom = top, left = vertices[first].x, right = left;
    for (uint32_t i = first + 1; i < first + count; ++i) {
        top = std::min(top, vertices[i].y);
        bottom = std::max(bottom, vertices[i].y);
        left = std::min(left, vertices[i].x);
        right = std::max(right, vertices[i].x);
    }
    // Turns a coordinate into an inclusive low or exclusive high bound within [0, limit]. From
    // 10.4 to 20.3 the bounds are 10 - 1 = 9 and 21 + 2 = 23, so columns 9 to 22 are marked.
    // Bounding to a million first keeps huge coordinates within what an int can hold.
    auto reach = [](float v, bool low, int limit) {
        const float bounded = std::clamp(v, -1.0e6f, 1.0e6f);
        const int edge = low ? static_cast<int>(std::floor(bounded)) - 1 : static_cast<int>(std::ceil(bounded)) + 2;
        return std::clamp(edge, 0, limit);
    };
    const int h = static_cast<int>(spans.size());
    const int y0 = reach(top, true, h), y1 = reach(bottom, false, h);
    const int x0 = reach(left, true, width), x1 = reach(right, false, width);
    for (int y = y0; y < y1; ++y)
        spans[static_cast<size_t>(y)].add(x0, x1);
}

// The columns [x0, x1) within which the two rows differ (empty when they
// are equal there); blocks of words are compared at a time.
RowSpan differingColumns(const uint32_t* a, const uint32_t* b, int x0, int x1)
{
    constexpr int kBlock = 16;
    // Trims equal columns from the left, then from the right, first by blocks and then by words.
    // For 40 columns that differ only at 20, x0 goes to 16 and then 20, x1 to 24 and then 21,
    // giving {20, 21}. Equal rows end with x0 == x1.
    while (x1 - x0 >= kBlock && std::memcmp(a + x0, b + x0, kBlock * sizeof(uint32_t)) == 0)
        x0 += kBlock;
    while (x0 < x1 && a[x0] == b[x0])
        ++x0;
    while (x1 - x0 >= kBlock && std::memcmp(a + x1 - kBlock, b + x1 - kBlock, kBlock * sizeof(uint32_t)) == 0)
        x1 -= kBlock;
    while (x1 > x0 && a[x1 - 1] == b[x1 - 1])
        --x1;
    return {x0, x1};
}

// A clear marks exactly its rectangle, whose edges are whole pixels; a draw needs the margin that
// markVertices() adds.
void markCommand(const Command& c, const std::vector<Vertex>& vertices, int width, std::vector<RowRuns>& spans)
{
    if (c.kind == Command::Kind::Clear) {
        const int h = static_cast<int>(spans.size());
        const int x0 = std::clamp(c.x0, 0, width), x1 = std::clamp(c.x1, 0, width);
        for (int y = std::clamp(c.y0, 0, h); y < std::clamp(c.y1, 0, h); ++y)
            spans[static_cast<size_t>(y)].add(x0, x1);
    } else {
        markVertices(vertices, c.first, c.count, width, spans);
    }
}

// Marks, for a draw whose pipeline state is the one remembered and whose
// vertices are not, only the primitives whose vertices changed, each where
// it lies now and where it lay: every other pixel sees the same primitives
// in the same order as before.
void markChangedPrimitives(const Command& now, const std::vector<Vertex>& vertices,
                           const std::vector<Vertex>& remembered, int width, std::vector<RowRuns>& spans)
{
    const uint32_t size = now.kind == Command::Kind::Triangles ? 3 : now.kind == Command::Kind::Lines ? 2 : 1;
    const uint32_t end = now.first + now.count;
    // The same index is used in both lists, so the caller must have checked that the range and the
    // list sizes match. An incomplete last primitive is compared as well: 7 vertices of triangles
    // are taken as 3, 3 and 1.
    for (uint32_t i = now.first; i < end; i += size) {
        const uint32_t n = std::min(size, end - i);
        if (std::memcmp(&vertices[i], &remembered[i], n * sizeof(Vertex)) == 0)
            continue;
        markVertices(vertices, i, n, width, spans);
        markVertices(remembered, i, n, width, spans);
    }
}

} // namespace

// Adds to m_runs, which must already have one entry per row. After a false return some marks may
// be left there; run() then adds the full width of each row over them.
bool FrameMemo::markChanges(const std::vector<Command>& commands, const std::vector<Vertex>& vertices,
                            const Image& backBuffer)
{
    // Equal list sizes let one index reach into both the new and the remembered lists below.
    if (m_kind == Kind::Unusable || &backBuffer != m_backBuffer || backBuffer.generation != m_backBufferGeneration
        || commands.size() != m_commands.size() || vertices.size() != m_vertices.size())
        return false;
    // One changed image gives up the whole comparison, as no record is kept of which pixels
    // sampled it.
    for (const auto& [image, generation] : m_textures) {
        if (image->generation != generation)
            return false;
    }
    const int width = static_cast<int>(backBuffer.width);
    for (size_t i = 0; i < commands.size(); ++i) {
        const Command& now = commands[i];
        const Command& was = m_commands[i];
        if (now.kind != was.kind || now.first != was.first || now.count != was.count)
            return false;
        const bool sameVertices =
            now.count == 0
            || std::memcmp(&vertices[now.first], &m_vertices[now.first], now.count * sizeof(Vertex)) == 0;
        const bool sameWork = sameCommand(now, was);
        if (sameVertices && sameWork)
            continue;
        if (sameWork && now.kind != Command::Kind::Clear) {
            markChangedPrimitives(now, vertices, m_vertices, width, m_runs);
            continue;
        }
        // Both places need drawing: the new one to show the command, the old one to uncover what
        // lay beneath. A quad moved from columns 10-20 to 50-60 marks both ranges.
        markCommand(now, vertices, width, m_runs);
        markCommand(was, m_vertices, width, m_runs);
    }
    return true;
}

uint32_t FrameMemo::run(Rasterizer& raster, bool whole, const std::shared_ptr<Image>& backBuffer)
{
    const std::vector<Command>& queued = raster.commands();
    const Kind kind = classify(queued, backBuffer.get());
    Image& image = *backBuffer;
    const uint32_t height = image.height;
    const int width = static_cast<int>(image.width);
    if (kind == Kind::Unusable) {
        // Must precede the filling of m_spans, which it empties. It also empties m_unsettled, so
        // the next frame is drawn in full.
        forget();
        raster.flush();
        m_spans.assign(height, {0, width});
        m_drawnPixels = static_cast<uint64_t>(width) * height;
        return height;
    }
    m_runs.assign(height, {});
    m_spans.resize(height);
    // m_unsettled has one entry per row only after a remembered run at this height, so a first
    // frame, or one after forget(), is drawn in full.
    const bool partial = whole && m_unsettled.size() == height && markChanges(queued, raster.vertices(), image);
    uint32_t drawn = 0;
    m_drawnPixels = 0;
    for (uint32_t y = 0; y < height; ++y) {
        RowRuns& runs = m_runs[y];
        if (partial) {
            // These columns are drawn even where the work is equal, because repeating that work
            // can still change them.
            const RowRuns& unsettled = m_unsettled[y];
            for (int i = 0; i < unsettled.count; ++i)
                runs.add(unsettled.runs[i].x0, unsettled.runs[i].x1);
        } else {
            runs.add(0, width);
        }
        // The hull includes gaps, the pixel count does not: runs [0, 10) and [90, 100) give the
        // span [0, 100) but 20 pixels.
        m_spans[y] = runs.hull();
        if (!runs.empty()) {
            ++drawn;
            m_drawnPixels += static_cast<uint64_t>(runs.pixels());
        }
    }
    if (drawn == 0) {
        // Nothing can change: the remembered work stays, the queue goes.
        raster.discard();
        return 0;
    }
    const size_t rowWords = static_cast<size_t>(image.pitch / 4);
    if (kind == Kind::Dependent) {
        // Laid out like the image, but only the columns about to be drawn are copied. The rest may
        // hold pixels of older frames, so the comparison after the flush must keep to the same
        // runs.
        m_before.resize(image.words.size());
        for (uint32_t y = 0; y < height; ++y) {
            const RowRuns& runs = m_runs[y];
            for (int i = 0; i < runs.count; ++i) {
                const RowSpan& span = runs.runs[i];
                std::memcpy(&m_before[y * rowWords + static_cast<size_t>(span.x0)],
                            image.row(static_cast<int>(y)) + span.x0,
                            static_cast<size_t>(span.x1 - span.x0) * sizeof(uint32_t));
            }
        }
    }
    // Commands in a row that share a snapshot are visited once. An image may still be listed
    // twice, which only repeats a check.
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
    const bool everything = m_drawnPixels == static_cast<uint64_t>(width) * height;
    raster.flushInto(m_commands, m_vertices, everything ? nullptr : m_runs.data());
    // Clearing all rows loses nothing: after a partial run the old unsettled columns were part of
    // m_runs and are judged again below. For a SelfContained frame the rows stay empty.
    m_unsettled.assign(height, {});
    if (kind == Kind::Dependent) {
        // A drawn pixel that came out as it was is settled; in each run, the
        // columns between the first and the last that changed may change
        // again.
        for (uint32_t y = 0; y < height; ++y) {
            const RowRuns& runs = m_runs[y];
            for (int i = 0; i < runs.count; ++i) {
                const RowSpan changed = differingColumns(&m_before[y * rowWords], image.row(static_cast<int>(y)),
                                                         runs.runs[i].x0, runs.runs[i].x1);
                m_unsettled[y].add(changed.x0, changed.x1);
            }
        }
    }
    m_kind = kind;
    m_backBuffer = backBuffer.get();
    // Read after the flush, so that a generation moved by the drawing itself does not make the
    // memo stale.
    m_backBufferGeneration = backBuffer->generation;
    return drawn;
}

// m_textures holds raw pointers to images that the remembered states refer to, so it is emptied
// together with m_commands. m_drawnPixels keeps its value.
void FrameMemo::forget()
{
    m_kind = Kind::Unusable;
    m_commands.clear();
    m_vertices.clear();
    m_textures.clear();
    m_backBuffer = nullptr;
    m_unsettled.clear();
    m_runs.clear();
    m_spans.clear();
    m_before.clear();
    m_before.shrink_to_fit();
}

} // namespace platform::d3d9detail
