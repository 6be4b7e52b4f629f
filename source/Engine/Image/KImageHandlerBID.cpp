/*
 * Unpacks a BID file by checking its fixed header against the real file length and copying the
 * pixel data unconverted into a block that the picture adopts.
 */
#include "Engine/Image/KImageHandlerBID.h"

#include "Engine/Image/ImageBytes.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kBidHeaderSize = 24;
constexpr uint32_t kBidFormatPixels = 4;

} // namespace

bool KImageHandlerBID::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    if (!data || size < 4 || data[0] != 'B' || data[1] != 'I' || data[2] != 'D')
        return false;
    if (size < kBidHeaderSize)
        return false;
    // The fields lie at odd offsets, which is why they are put together byte by byte.
    const int64_t width = static_cast<int32_t>(imageRead32(data + 7));
    const int64_t height = static_cast<int32_t>(imageRead32(data + 11));
    const uint32_t format = imageRead32(data + 15);
    const std::size_t dataSize = imageRead32(data + 19);
    const bool alpha = data[23] != 0;
    if (!imageSizeAcceptable(width, height))
        return false;
    // The size is at least 24 here, so the subtraction cannot wrap.
    if (dataSize > size - kBidHeaderSize)
        return false;
    // The renderer reads width x height words of a 32-bit picture: they must
    // all be there.
    if (format == kBidFormatPixels && dataSize < std::size_t(width * height) * 4)
        return false;

    // Word-sized block; the bytes past the data (up to 3) are zero.
    uint32_t* block = new uint32_t[(dataSize + 3) / 4];
    // Cleared before the copy, which then overwrites the bytes that exist: 10 data bytes take 3
    // words, and the last 2 bytes stay zero.
    if (dataSize % 4)
        block[dataSize / 4] = 0;
    std::memcpy(block, data + kBidHeaderSize, dataSize);
    picture.adoptPixels(block, int32_t(width), int32_t(height), alpha, format == kBidFormatPixels);
    return true;
}

bool KImageHandlerBID::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    throw std::logic_error("The method or operation is not implemented.");
}
