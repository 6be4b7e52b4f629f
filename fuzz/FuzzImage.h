#pragma once

// Shared by the picture fuzz targets: decode the input; a small picture that
// decodes is encoded again and the result decoded once more.

#include <cstddef>
#include <cstdint>

#include "Engine/Image/ImageBuffer.h"

template <class Handler> int fuzzImageRoundTrip(const uint8_t* data, size_t size)
{
    ImageBuffer picture;
    Handler decoder;
    if (!decoder.decode(data, size, picture))
        return 0;
    if (picture.width <= 0 || picture.height <= 0 || !picture.pixels)
        __builtin_trap(); // a successful decode always gives pixels
    if (int64_t(picture.width) * picture.height > 4096)
        return 0;
    uint8_t* file = nullptr;
    std::size_t fileSize = 0;
    Handler encoder;
    if (!encoder.encode(file, fileSize, picture, 94))
        __builtin_trap(); // every decoded picture can be written
    ImageBuffer again;
    Handler second;
    if (!second.decode(file, fileSize, again) || again.width != picture.width || again.height != picture.height)
        __builtin_trap();
    delete[] file;
    return 0;
}
