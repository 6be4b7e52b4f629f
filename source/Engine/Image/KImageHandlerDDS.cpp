/*
 * Accepts a DXT1 or DXT5 surface, works out the length of its largest level from the sides and
 * copies those blocks, still compressed, for the picture to adopt.
 */
#include "Engine/Image/KImageHandlerDDS.h"

#include "Engine/Image/ImageBytes.h"
#include "Engine/Image/KImageLog.h"

#include <cstring>

namespace {

constexpr std::size_t kDdsHeaderSize = 128;
constexpr uint32_t kDdsFourCcFlag = 4;

} // namespace

bool KImageHandlerDDS::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    if (!data || size < kDdsHeaderSize || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    // Compared as a whole value, so a file with further flag bits set is refused too.
    if (imageRead32(data + 80) != kDdsFourCcFlag)
        return false;
    const int64_t height = imageRead32(data + 12);
    const int64_t width = imageRead32(data + 16);
    // Bytes per 4 x 4 block; the code at offset 84 decides it together with kind and alpha.
    std::size_t blockBytes;
    int32_t kind;
    bool alpha;
    if (std::memcmp(data + 84, "DXT1", 4) == 0) {
        blockBytes = 8;
        kind = 2;
        alpha = false;
    } else if (std::memcmp(data + 84, "DXT5", 4) == 0) {
        blockBytes = 16;
        kind = 3;
        alpha = true;
    } else {
        return false;
    }
    if (!imageSizeAcceptable(width, height))
        return false;
    // Whole 4 x 4 blocks: a side that is not a multiple of 4 still has its
    // last partial block stored, and the renderer reads it.
    const std::size_t dataSize = std::size_t((width + 3) / 4) * std::size_t((height + 3) / 4) * blockBytes;
    if (dataSize > size - kDdsHeaderSize)
        return false;

    // Blocks are 8 or 16 bytes, so the division is exact. A 130 x 130 DXT1 picture has 33 * 33
    // blocks, 8712 bytes or 2178 words; smaller levels after them are not copied.
    uint32_t* block = new uint32_t[dataSize / 4];
    std::memcpy(block, data + kDdsHeaderSize, dataSize);
    picture.adoptPixels(block, int32_t(width), int32_t(height), alpha, false);
    picture.kind = kind;
    return true;
}

bool KImageHandlerDDS::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    logImageMessage("DDS: encoding of DDS images is not supported yet");
    return false;
}

bool KImageHandlerDDS::reserved3()
{
    return true;
}
