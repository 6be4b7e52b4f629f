/*
 * Carries a picture between file bytes and pixel words, and resizes it. decode and encode check
 * the type number, get a handler from the factory and let it work on this record; the handler
 * lives only for that call. The record owns its pixel block, so adoptPixels and rescale release
 * the old block when they put in another.
 */
#include "Engine/Image/ImageBuffer.h"

#include "Engine/Image/KImageHandlerFactory.h"
#include "Engine/Image/KImageLog.h"
#include "Engine/System/KLog.h"

#include <memory>

bool ImageBuffer::decode(int type, const uint8_t* data, std::size_t size, const char* fileName)
{
    if (type < kImageTypeBmp || type > kImageTypeBid) {
        if (fileName)
            logMessage("Image: '%s' is not a picture of a known type", fileName);
        return false;
    }
    std::unique_ptr<KImageHandler> handler(createImageHandler(type));
    if (!handler) {
        if (fileName)
            logMessage("Image: no decoder for '%s'", fileName);
        return false;
    }
    // The scope opens before the handler runs, so that its count afterwards tells whether the
    // decoder has already explained a failure.
    KImageLogScope scope(fileName);
    if (handler->decode(data, size, *this))
        return true;
    // Several decoders refuse a file without a word of their own.
    if (fileName && scope.messagesLogged() == 0)
        logMessage("Image: cannot decode '%s'", fileName);
    return false;
}

bool ImageBuffer::encode(uint8_t*& outData, std::size_t& outSize, int type) const
{
    // BID has no encoder; the factory never asks its handler for one.
    if (type < kImageTypeBmp || type > kImageTypePvr)
        return false;
    std::unique_ptr<KImageHandler> handler(createImageHandler(type));
    if (!handler)
        return false;
    return handler->encode(outData, outSize, *this, 94);
}

void ImageBuffer::freePixels()
{
    if (pixels) {
        delete[] pixels;
        pixels = nullptr;
    }
}

void ImageBuffer::adoptPixels(uint32_t* block, int32_t newWidth, int32_t newHeight, bool alpha, bool isTrueColour)
{
    // A decoder may hand back the block the record already holds, with a new size or flags;
    // freeing it then would leave `pixels` dangling.
    if (block != pixels)
        freePixels();
    pixels = block;
    width = newWidth;
    height = newHeight;
    hasAlpha = alpha;
    trueColour = isTrueColour;
}

namespace {

inline uint32_t alphaOf(uint32_t p)
{
    return p >> 24;
}

inline uint32_t average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Each channel is summed apart, so nothing carries into its neighbour, and the division
        // drops the remainder: 255, 255, 255 and 0 give 765 / 4 = 191.
        uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
        result |= (sum / 4) << shift;
    }
    return result;
}

} // namespace

// A 2 x 2 box filter in 16.16 fixed point. Samples that fall off the picture
// are replaced by the nearest pixel. Where two or more of the four samples are
// fully transparent the output copies the nearest source pixel instead, so
// that transparent pixels do not bleed their colour into the average.
void ImageBuffer::rescale(int32_t newWidth, int32_t newHeight)
{
    if (width <= 0 || height <= 0 || !pixels || newWidth <= 0 || newHeight <= 0)
        return;
    if (newWidth == width && newHeight == height)
        return;
    // Block-compressed data is not made of pixel words.
    if (!trueColour || kind != 1)
        return;
    if (!imageSizeAcceptable(newWidth, newHeight))
        return;

    // The source distance per output pixel, with 65536 for one pixel. The 64-bit product keeps a
    // large width from overflowing.
    const int64_t stepX = (int64_t(width) * 65536) / newWidth;
    const int64_t stepY = (int64_t(height) * 65536) / newHeight;
    const double ratioX = double(width) / double(newWidth);
    const double ratioY = double(height) / double(newHeight);
    uint32_t* out = new uint32_t[std::size_t(newWidth) * std::size_t(newHeight)];

    auto at = [this](int64_t x, int64_t y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; };

    // Starts at half a pixel, the centre of the first source row; fx does the same for columns.
    int64_t fy = 32768;
    for (int32_t i = 0; i < newHeight; ++i) {
        const int64_t y = fy >> 16;
        const int64_t yPrev = (fy - 65536) >> 16;
        const int64_t yNear = (fy - 32768) >> 16;
        const bool yIn = y < height;
        const bool yPrevIn = yPrev >= 0 && yPrev < height;
        int64_t fx = 32768;
        uint32_t* row = out + std::size_t(i) * std::size_t(newWidth);
        for (int32_t j = 0; j < newWidth; ++j) {
            const int64_t x = fx >> 16;
            // From 4 columns to 2 the step is 131072. At j = 0, x is 0 and xPrev is -1, off the
            // picture; at j = 1, fx is 163840, so x is 2, xPrev 1 and xNear 2.
            const int64_t xPrev = (fx - 65536) >> 16;
            const int64_t xNear = (fx - 32768) >> 16;
            const bool xIn = x < width;
            const bool xPrevIn = xPrev >= 0 && xPrev < width;
            // Needs no range check: fx - 32768 is j steps, and the steps are rounded down, so
            // xNear stays below width, and yNear likewise below height.
            const uint32_t nearest = at(xNear, yNear);
            const uint32_t s0 = (xPrevIn && yPrevIn) ? at(xPrev, yPrev) : nearest;
            const uint32_t s1 = (xIn && yPrevIn) ? at(x, yPrev) : nearest;
            const uint32_t s2 = (xPrevIn && yIn) ? at(xPrev, y) : nearest;
            const uint32_t s3 = (xIn && yIn) ? at(x, y) : nearest;
            const int transparent = (alphaOf(s0) == 0) + (alphaOf(s1) == 0) + (alphaOf(s2) == 0) + (alphaOf(s3) == 0);
            // One transparent sample is still averaged in. Samples replaced by `nearest` count
            // too, so a transparent pixel at an edge can count more than once.
            if (transparent <= 1) {
                row[j] = average4(s0, s1, s2, s3);
            } else {
                int64_t sx = int64_t(ratioX * j);
                int64_t sy = int64_t(ratioY * i);
                if (sx >= width)
                    sx = width - 1;
                if (sy >= height)
                    sy = height - 1;
                row[j] = at(sx, sy);
            }
            fx += stepX;
        }
        fy += stepY;
    }

    // The old block can go only now, since `at` reads from it through the whole loop.
    delete[] pixels;
    pixels = out;
    width = newWidth;
    height = newHeight;
}
