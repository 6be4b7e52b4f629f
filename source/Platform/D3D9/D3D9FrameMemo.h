#pragma once

// The work of the last frame the device presented, kept so that a frame whose
// queued clears and draws, pipeline states, vertices and textures all equal it
// can leave the back buffer as it is instead of rasterising the same picture
// again. Device thread only.
//
// A frame is remembered when every command draws into the back buffer and
// draws that test or write depth or stencil come after a clear of both. When
// a clear of the whole back buffer comes before the first draw, the frame's
// picture does not depend on the one before it and an equal frame is never
// drawn again. Otherwise (a frame that draws borders around a smaller clear,
// or blends over the last picture) the device compares: once drawing the same
// frame again leaves the back buffer as it was, the picture has settled and
// later equal frames keep it. Anything that writes an image outside the queue
// moves its generation, which makes a remembered frame that used it stale.

#include "Platform/D3D9/D3D9Raster.h"

#include <utility>

namespace platform::d3d9detail {

// True when two pipeline snapshots make the same pixels from the same vertices.
bool sameDrawState(const DrawState& a, const DrawState& b);

class FrameMemo {
public:
    // At present: true when the picture the back buffer holds is what the
    // queued work would draw, so the caller discards the queue instead of
    // running it. `whole` tells that the queue holds the whole frame (nothing
    // ran since the last present).
    bool keepsPicture(bool whole, const std::vector<Command>& commands, const std::vector<Vertex>& vertices,
                      Image& backBuffer);
    // Runs the queued frame and remembers its work when it qualifies.
    void runAndRemember(Rasterizer& raster, const std::shared_ptr<Image>& backBuffer);
    void forget();

private:
    enum class Kind { Unusable, Dependent, SelfContained };
    static Kind classify(const std::vector<Command>& commands, const Image* backBuffer);
    bool sameWork(const std::vector<Command>& commands, const std::vector<Vertex>& vertices,
                  const Image& backBuffer) const;

    Kind m_kind = Kind::Unusable;
    std::vector<Command> m_commands;
    std::vector<Vertex> m_vertices;
    // Each image the frame sampled, with its generation when the frame ran.
    std::vector<std::pair<const Image*, uint64_t>> m_textures;
    const Image* m_backBuffer = nullptr;
    uint64_t m_backBufferGeneration = 0;
    // Dependent frames: the back buffer before the remembered frame last
    // ran (when that frame repeated the one before it), and whether running
    // it again was seen to change nothing.
    std::vector<uint32_t> m_before;
    bool m_haveBefore = false;
    bool m_settled = false;
    // Set by keepsPicture for runAndRemember: the queued work equals the
    // remembered frame's.
    bool m_repeat = false;
};

} // namespace platform::d3d9detail
