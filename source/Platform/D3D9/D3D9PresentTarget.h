#pragma once

// Where a device's finished frames go. The game window implements it over its
// real window; without one the device presents into memory.

#include <cstdint>
#include <vector>

namespace platform {

// The columns [x0, x1) of one row of a frame (none when x0 >= x1).
struct D3D9RowSpan {
    int x0 = 0, x1 = 0;
    bool empty() const { return x0 >= x1; }
};

class D3D9PresentTarget {
public:
    virtual ~D3D9PresentTarget() = default;
    // One finished frame: `height` rows of `width` ARGB words (alpha in bits
    // 24 to 31), rows `pitch` words apart, top row first. The pixels are only
    // valid during the call. Returns false when the frame could not be shown.
    virtual bool presentFrame(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) = 0;
    // The frame has the same pixels as the one this target showed last for
    // the same device. A target that still shows it may do nothing and return
    // true; false asks for presentFrame.
    virtual bool presentSameFrame() { return false; }
    // The frame differs from the one this target showed last for the same
    // device only in the columns `rows` gives for each row (one span per
    // row). A target may update just those; by default the whole frame is
    // shown.
    virtual bool presentChangedRows(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                                    const D3D9RowSpan* rows)
    {
        (void)rows;
        return presentFrame(pixels, width, height, pitch);
    }
};

// Keeps a copy of the last frame presented (headless runs and tests).
class D3D9MemoryPresentTarget : public D3D9PresentTarget {
public:
    bool presentFrame(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) override;

    uint64_t frameCount() const { return m_frames; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    // width × height words, rows packed.
    const std::vector<uint32_t>& lastFrame() const { return m_pixels; }

private:
    std::vector<uint32_t> m_pixels;
    uint32_t m_width = 0, m_height = 0;
    uint64_t m_frames = 0;
};

} // namespace platform
