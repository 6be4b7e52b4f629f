/*
 * Converts between PVR files in memory and 32-bit pixel words, leaving the format itself to
 * platform::PvrTexture. Decoding loads the file, checks its dimensions and data length, and only
 * then allocates the pixels that the picture takes over. Encoding brings the words into ARGB
 * order, compresses them and joins header and data in one new array. Nothing is kept between
 * calls, and a failure returns false before the picture or the output arguments are changed.
 */
#include "Engine/Image/KImageHandlerPVR.h"

#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/Image/KImageLog.h"
#include "Platform/PVR/PvrTexture.h"

#include <cstring>
#include <memory>
#include <new>

bool KImageHandlerPVR::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    platform::PvrTexture texture;
    if (!texture.load(data, size)) {
        logImageMessage("PVR: %s", texture.error());
        return false;
    }
    if (texture.dataSize() == 0) {
        logImageMessage("PVR: empty texture or pixel format not supported");
        return false;
    }
    const uint32_t width = texture.header().width;
    const uint32_t height = texture.header().height;
    if (!imageSizeAcceptable(width, height)) {
        logImageMessage("PVR: unsupported image size (%u x %u)", unsigned(width), unsigned(height));
        return false;
    }
    // The data must be there before the pixels are allocated.
    if (texture.topLevelSize() > texture.dataAvailable()) {
        logImageMessage("PVR: file shorter than its picture data");
        return false;
    }
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[std::size_t(width) * height]);
    if (!pixels) {
        logImageMessage("PVR: not enough memory for %u x %u pixels", unsigned(width), unsigned(height));
        return false;
    }
    if (!texture.decodeTopLevel(pixels.get())) {
        logImageMessage("PVR: %s", texture.error());
        return false;
    }
    // Ownership moves only after a successful decode; on the earlier returns the unique_ptr frees
    // the array.
    picture.adoptPixels(pixels.release(), int32_t(width), int32_t(height), true, true);
    return true;
}

// The quality argument has no effect here.
bool KImageHandlerPVR::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    // Only 32-bit pixel words can be written.
    if (!picture.pixels || picture.kind != 1 || !picture.trueColour ||
        !imageSizeAcceptable(picture.width, picture.height))
        return false;
    const uint32_t width = uint32_t(picture.width);
    const uint32_t height = uint32_t(picture.height);

    const uint32_t* argb = picture.pixels;
    // Declared outside the branch because argb may point into it until createPvrtc4 has run.
    std::unique_ptr<uint32_t[]> swapped;
    if (!picture.hasAlpha) {
        // The window's back buffer holds red in the low byte.
        const std::size_t count = std::size_t(width) * height;
        swapped.reset(new (std::nothrow) uint32_t[count]);
        if (!swapped) {
            logImageMessage("PVR: not enough memory to encode %u x %u pixels", unsigned(width), unsigned(height));
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            uint32_t p = picture.pixels[i];
            // Swaps bits 0 to 7 with bits 16 to 23 and keeps the rest: 0x11223344 becomes
            // 0x11443322.
            swapped[i] = (p & 0xFF00FF00u) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
        }
        argb = swapped.get();
    }

    platform::PvrTexture texture;
    if (!texture.createPvrtc4(argb, width, height)) {
        logImageMessage("PVR: %s", texture.error());
        return false;
    }
    std::vector<uint8_t> header = texture.headerBytes();
    const uint64_t dataSize = texture.dataSize();
    const std::size_t total = header.size() + std::size_t(dataSize);
    // Allocated with new[] like the JPEG handler's output, since the caller receives it through
    // outData. No return lies between the null check and that handover, so the raw pointer cannot
    // leak.
    uint8_t* out = new (std::nothrow) uint8_t[total];
    if (!out) {
        logImageMessage("PVR: not enough memory to encode %u x %u pixels", unsigned(width), unsigned(height));
        return false;
    }
    std::memcpy(out, header.data(), header.size());
    std::memcpy(out + header.size(), texture.data(), std::size_t(dataSize));
    outData = out;
    outSize = total;
    return true;
}

KImageHandler* createPvrImageHandler()
{
    return new KImageHandlerPVR;
}
