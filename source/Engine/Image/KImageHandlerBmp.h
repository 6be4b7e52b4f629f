#pragma once

#include "Engine/Image/KImageHandler.h"

// Windows bitmaps. Reads 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed,
// RLE8, RLE4 and the common 16-bit and 32-bit bit-field layouts, with the
// 12-byte and the 40-byte (or larger) information headers. Writes
// uncompressed 24-bit files, or 32-bit ones when the picture has alpha.
class KImageHandlerBmp : public KImageHandler {
public:
    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;
};
