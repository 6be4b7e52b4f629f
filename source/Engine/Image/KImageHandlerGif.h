#pragma once

#include "Engine/Image/KImageHandler.h"

// GIF, read only: the first image of the file, placed on its logical screen
// and decoded into opaque ARGB words (a transparent colour index is drawn
// like any other). Encoding logs "GIF: encoding isn't supported" and fails.
class KImageHandlerGif : public KImageHandler {
public:
    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;

private:
    static constexpr int kMaxCodes = 4096;

    // LZW working tables of one decode call.
    uint16_t m_prefix[kMaxCodes];
    uint8_t m_suffix[kMaxCodes];
    uint8_t m_stack[kMaxCodes];
};
