#include "Engine/Image/KImageHandlerBmp.h"

bool KImageHandlerBmp::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    return false;
}

bool KImageHandlerBmp::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    return false;
}
