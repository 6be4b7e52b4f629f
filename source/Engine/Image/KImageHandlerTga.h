#pragma once

#include "Engine/Image/KImageHandler.h"

// Truevision TGA. Reads 8 (through a 24-bit colour map), 15, 16, 24 and
// 32 bits per pixel, raw or run-length encoded, in any of the four row and
// column orders. Writes uncompressed 24-bit files, or 32-bit ones when the
// picture has alpha.
class KImageHandlerTga : public KImageHandler {
public:
    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;
};
