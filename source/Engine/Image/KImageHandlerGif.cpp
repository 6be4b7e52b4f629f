#include "Engine/Image/KImageHandlerGif.h"

bool KImageHandlerGif::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    return false;
}

bool KImageHandlerGif::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    return false;
}
