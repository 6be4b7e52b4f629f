#include "Engine/Image/KImageHandlerDDS.h"

bool KImageHandlerDDS::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    return false;
}

bool KImageHandlerDDS::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    return false;
}
bool KImageHandlerDDS::reserved3() { return true; }
