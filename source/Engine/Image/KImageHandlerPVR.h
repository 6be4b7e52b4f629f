#pragma once

#include "Engine/Image/KImageHandler.h"

// PowerVR textures (".pvr", versions 2 and 3).
//
// Decoding gives the top mipmap level of the first surface and face as ARGB
// words with hasAlpha set, from PVRTC 2 or 4 bits per pixel or from the common
// uncompressed formats (see Platform/PVR/PvrTexture.h). A file that cannot be
// read is logged as "PVR: " and the reason, and the call returns false.
//
// Encoding writes a version 3 file (52-byte header, no metadata) in PVRTC
// 4 bits per pixel with alpha. Pixel words are read as ARGB when the picture
// has alpha, else with red in bits 0 to 7 (the window's back-buffer order).
class KImageHandlerPVR : public KImageHandler {
public:
    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;
};
