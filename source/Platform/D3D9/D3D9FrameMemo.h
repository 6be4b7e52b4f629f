#pragma once

// The work of the last frame the device presented, kept so that the next
// frame draws only the parts of the back buffer its work can change: on each
// row, the runs of columns its changed work reaches (a few runs a row; see
// RowRuns).
// Device thread only.
//
// Every pixel's final value depends only on its own value before the frame
// and on the frame's work, so pixels where the new frame's clears and draws
// (pipeline states, vertices, textures) equal the remembered frame's come out
// as that frame left them, provided running the remembered frame again would
// not change them. That holds everywhere after a frame whose picture does not
// depend on the one before it (a clear of the whole back buffer before the
// first draw). For other frames (borders drawn around a smaller clear, a
// background drawn without a clear, blending over the last picture) it holds
// for the pixels that a run of the same work was seen to leave unchanged; the
// others are drawn again until they settle. A frame that changes nothing
// draws nothing. A changed command marks the rectangle around its vertices
// (and the one around its vertices of the last frame) with a pixel to spare;
// a draw that changed only some of its vertices marks only the primitives
// whose vertices changed, each so.
//
// Frames are remembered when every command draws into the back buffer and
// draws that test or write depth or stencil come after a clear of both.
// Anything that writes an image outside the queue moves its generation, which
// makes the remembered work stale.

#include "Platform/D3D9/D3D9Raster.h"

#include <utility>

namespace platform::d3d9detail {

// True when two pipeline snapshots make the same pixels from the same vertices.
bool sameDrawState(const DrawState& a, const DrawState& b);

class FrameMemo {
public:
    // Runs the queued frame, only where it can change the picture, and
    // remembers its work. `whole` tells that the queue holds the whole frame
    // (nothing ran since the last present). Returns the number of rows drawn.
    uint32_t run(Rasterizer& raster, bool whole, const std::shared_ptr<Image>& backBuffer);
    void forget();
    // The columns from the first to the last the last run drew on each row
    // of the back buffer.
    const std::vector<RowSpan>& drawnSpans() const { return m_spans; }
    // The pixels the last run drew.
    uint64_t drawnPixels() const { return m_drawnPixels; }

private:
    enum class Kind { Unusable, Dependent, SelfContained };
    static Kind classify(const std::vector<Command>& commands, const Image* backBuffer);
    // Marks the parts of the rows where the queued work can differ from the
    // remembered work; false when they cannot be told apart that way.
    bool markChanges(const std::vector<Command>& commands, const std::vector<Vertex>& vertices,
                     const Image& backBuffer);

    Kind m_kind = Kind::Unusable;
    std::vector<Command> m_commands;
    std::vector<Vertex> m_vertices;
    // Each image the frame sampled, with its generation when the frame ran.
    std::vector<std::pair<const Image*, uint64_t>> m_textures;
    const Image* m_backBuffer = nullptr;
    uint64_t m_backBufferGeneration = 0;
    // The columns of each row of the back buffer that running the
    // remembered work again could change.
    std::vector<RowRuns> m_unsettled;
    // Scratch: the columns to draw (and from the first to the last of them),
    // and the drawn pixels as they were before.
    std::vector<RowRuns> m_runs;
    std::vector<RowSpan> m_spans;
    std::vector<uint32_t> m_before;
    uint64_t m_drawnPixels = 0;
};

} // namespace platform::d3d9detail
