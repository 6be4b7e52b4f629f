#pragma once

#include "Engine/Image/KImageHandler.h"

// GIF, read only: the first image of the file, placed on its logical screen
// and decoded into opaque ARGB words (a transparent colour index is drawn
// like any other). Encoding logs "GIF: encoding isn't supported" and fails.
class KImageHandlerGif : public KImageHandler {
public:
    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;

    static constexpr int kMaxCodes = 4096;

    // LZW working tables of one decode call: codes up to 12 bits and the
    // string being unpacked.
    struct LzwTables {
        uint16_t prefix[kMaxCodes];
        uint8_t suffix[kMaxCodes];
        uint8_t stack[kMaxCodes];
    };

private:
    LzwTables m_lzw;
};
