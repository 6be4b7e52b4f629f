#pragma once

#include "Engine/Image/KImageHandler.h"

// DirectDraw surfaces with DXT1 or DXT5 data, read only. The first mipmap
// level's blocks are copied as they are (kind 2 for DXT1, 3 for DXT5,
// trueColour false) for the renderer to upload compressed. Encoding logs
// "DDS: encoding of DDS images is not supported yet" and fails.
class KImageHandlerDDS : public KImageHandler {
public:
    bool decode(const uint8_t* data, std::size_t size, ImageBuffer& picture) override;
    bool encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality) override;
    // Always true; nothing calls it.
    virtual bool reserved3();
};
