/*
 * Copies each presented frame row by row into one packed buffer, dropping any padding that pitch
 * adds past width, and counts the frames presented.
 */
#include "Platform/D3D9/D3D9PresentTarget.h"

#include <algorithm>

namespace platform {

bool D3D9MemoryPresentTarget::presentFrame(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t pitch)
{
    m_pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        std::copy_n(pixels + static_cast<size_t>(y) * pitch, width, m_pixels.begin() + static_cast<size_t>(y) * width);
    m_width = width;
    m_height = height;
    ++m_frames;
    return true;
}

} // namespace platform
