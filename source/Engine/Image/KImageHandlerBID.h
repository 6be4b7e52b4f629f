#pragma once

#include "Engine/Image/KImageHandler.h"

// The engine's own raw picture format "BID": a 24-byte header (width, height,
// pixel format, data size, alpha flag) and pixel data that the renderer takes
// as it is. Pixel format 4 is 32-bit ARGB words (trueColour); any other value
// marks block-compressed data. Read only.
class KImageHandlerBID : public KImageHandler {
public:
    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    // Not available: throws std::logic_error. The factory never calls it.
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;
};
