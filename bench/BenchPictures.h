/*
 * Fills a square picture with ARGB words computed from the coordinates alone, so equal arguments
 * give equal pixels.
 */
#pragma once

#include "Engine/Image/ImageBuffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// A smooth square picture with some detail, as game textures are.
inline void fillBenchPicture(ImageBuffer& picture, int side, bool alpha)
{
    uint32_t* pixels = new uint32_t[std::size_t(side) * side];
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            uint32_t r = uint32_t(128 + 100 * std::sin(x * 0.02));
            uint32_t g = uint32_t(128 + 100 * std::cos(y * 0.03));
            // The low six bits add fine detail from 96 to 159: x 5, y 3 gives 6 + 96 = 102.
            uint32_t b = uint32_t((x ^ y) & 0x3F) + 96;
            uint32_t a = alpha ? uint32_t(128 + 120 * std::sin((x + y) * 0.01)) : 255;
            pixels[std::size_t(y) * side + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    picture.adoptPixels(pixels, side, side, alpha, true);
}
