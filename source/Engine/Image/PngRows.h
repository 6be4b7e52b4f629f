#pragma once

// The quick way through the PNG files the games mostly hold: one whole
// inflate of the image data (libdeflate), the rows unfiltered a pixel at a
// time with vector instructions and turned straight into the picture's
// ARGB words. It gives exactly the words libpng gives with the handler's
// settings (16-bit channels cut to their high byte, palette and grey
// expanded, a transparency chunk as alpha).
//
// It takes only what it is sure of: a plain, non-interlaced file of grey
// (1 to 16 bits), RGB or RGBA (8 or 16 bits) or palette (1 to 8 bits)
// whose every chunk is whole with a sound CRC, whose image data inflates
// to exactly the rows of the picture and whose palette indexes all lie in
// the palette. Anything else (grey with alpha, interlacing, a damaged or
// unusual file) is left to libpng, which reports what is wrong.

#include <cstddef>
#include <cstdint>

struct PngRowsPicture {
    uint32_t* pixels = nullptr; // array new; width x height words (the block may be larger)
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
};

// True with `picture` filled when the quick way took the file; false (and
// nothing allocated) when libpng has to read it.
bool decodePngRows(const uint8_t* data, std::size_t size, PngRowsPicture& picture);
