#include "Engine/Image/KImageHandlerTga.h"

#include "Engine/Image/ImageBytes.h"
#include "Engine/Image/KImageLog.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kTgaHeaderSize = 18;

// One pixel value of the file as an ARGB word. `palette` has 256 entries.
inline uint32_t readTgaPixel(const uint8_t* p, int bits, const uint32_t* palette)
{
    switch (bits) {
    case 8:
        return palette[p[0]];
    case 15:
    case 16:
        return imageFrom555(imageRead16(p));
    case 24:
        return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    default:
        return imageRead32(p);
    }
}

} // namespace

bool KImageHandlerTga::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    if (!data || size < kTgaHeaderSize) {
        logImageMessage("TGA: file is too short");
        return false;
    }
    const std::size_t idLength = data[0];
    const bool hasColourMap = data[1] != 0;
    const bool runLength = (data[2] & 0x08) != 0;
    // The map length is read unsigned so that a map of more than 32767
    // entries is still skipped whole.
    const std::size_t mapLength = imageRead16(data + 5);
    const int mapEntryBits = data[7];
    const int64_t width = static_cast<int16_t>(imageRead16(data + 12));
    const int64_t height = static_cast<int16_t>(imageRead16(data + 14));
    const int bits = data[16];
    const bool rightToLeft = (data[17] & 0x10) != 0;
    const bool topFirst = (data[17] & 0x20) != 0;

    std::size_t pos = kTgaHeaderSize;
    if (idLength > 0) {
        if (pos + idLength > size) {
            logImageMessage("TGA: file is too short");
            return false;
        }
        pos += idLength;
    }

    // Per call and zeroed: an 8-bit picture without a map, or indices past the
    // map's end, read 0 (transparent black), never another file's colours.
    uint32_t palette[256] = {};
    if (hasColourMap) {
        if (mapEntryBits != 24) {
            logImageMessage("TGA: unsupported color map entry size of %d bits", mapEntryBits);
            return false;
        }
        if (pos + mapLength * 3 > size) {
            logImageMessage("TGA: file is too short");
            return false;
        }
        // Entries beyond the 256 that an 8-bit index can reach are skipped.
        const std::size_t kept = mapLength < 256 ? mapLength : 256;
        for (std::size_t i = 0; i < kept; ++i) {
            const uint8_t* e = data + pos + 3 * i;
            palette[i] = 0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
        }
        pos += mapLength * 3;
    }

    std::size_t pixelBytes;
    switch (bits) {
    case 8: pixelBytes = 1; break;
    case 15:
    case 16: pixelBytes = 2; break;
    case 24: pixelBytes = 3; break;
    case 32: pixelBytes = 4; break;
    default:
        logImageMessage("TGA: unsupported pixel depth of %d", bits);
        return false;
    }
    if (!imageSizeAcceptable(width, height)) {
        logImageMessage("TGA: unsupported picture size of %lld x %lld", static_cast<long long>(width),
                        static_cast<long long>(height));
        return false;
    }
    const std::size_t available = size - pos;
    const std::size_t pixelCount = std::size_t(width * height);
    if (!runLength && pixelCount * pixelBytes > available) {
        logImageMessage("TGA: file is too short");
        return false;
    }
    // A packet of one header byte and at least one value gives at most 128
    // pixels; a stream too short for that cannot fill the picture.
    if (runLength && pixelCount > available / (1 + pixelBytes) * 128 + 128) {
        logImageMessage("TGA: end of file met while decompressing");
        return false;
    }

    std::unique_ptr<uint32_t[]> pixels(new uint32_t[pixelCount]);
    for (int64_t r = 0; r < height; ++r) {
        uint32_t* row = pixels.get() + (topFirst ? r : height - 1 - r) * width;
        auto store = [&](int64_t x, uint32_t colour) { row[rightToLeft ? width - 1 - x : x] = colour; };
        if (!runLength) {
            for (int64_t x = 0; x < width; ++x, pos += pixelBytes)
                store(x, readTgaPixel(data + pos, bits, palette));
            continue;
        }
        int64_t x = 0;
        while (x < width) {
            if (pos >= size) {
                logImageMessage("TGA: end of file met while decompressing");
                return false;
            }
            const uint8_t packet = data[pos++];
            const int64_t length = (packet & 0x7F) + 1;
            if (x + length > width) {
                logImageMessage("TGA: decompressing past the end of the current scanline at %d,%d; length was %d",
                                int(x), int(r), int(length));
                return false;
            }
            const std::size_t valueBytes = (packet & 0x80) ? pixelBytes : pixelBytes * std::size_t(length);
            if (valueBytes > size - pos) {
                logImageMessage("TGA: end of file met while decompressing");
                return false;
            }
            if (packet & 0x80) {
                const uint32_t colour = readTgaPixel(data + pos, bits, palette);
                pos += pixelBytes;
                for (int64_t i = 0; i < length; ++i)
                    store(x++, colour);
            } else {
                for (int64_t i = 0; i < length; ++i, pos += pixelBytes)
                    store(x++, readTgaPixel(data + pos, bits, palette));
            }
        }
    }

    picture.adoptPixels(pixels.release(), int32_t(width), int32_t(height), bits == 32, true);
    return true;
}

// The words are taken as ARGB when the picture has alpha, and as the back
// buffer's words (red in bits 0 to 7) when it has none; both give the file's
// blue, green, red byte order.
bool KImageHandlerTga::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    // Width and height are 16-bit fields.
    if (!picture.pixels || !picture.trueColour || !imageSizeAcceptable(picture.width, picture.height) ||
        picture.width > 0xFFFF || picture.height > 0xFFFF)
        return false;
    const std::size_t width = std::size_t(picture.width);
    const std::size_t height = std::size_t(picture.height);
    const bool alpha = picture.hasAlpha;
    const std::size_t pixelBytes = alpha ? 4 : 3;
    const std::size_t fileSize = kTgaHeaderSize + width * height * pixelBytes;

    uint8_t* out = new uint8_t[fileSize];
    std::memset(out, 0, kTgaHeaderSize);
    out[2] = 2;
    imageWrite16(out + 12, uint32_t(width));
    imageWrite16(out + 14, uint32_t(height));
    out[16] = alpha ? 32 : 24;

    uint8_t* dst = out + kTgaHeaderSize;
    for (std::size_t r = 0; r < height; ++r) {
        const uint32_t* src = picture.pixels + (height - 1 - r) * width;
        if (alpha) {
            for (std::size_t x = 0; x < width; ++x, dst += 4)
                imageWrite32(dst, src[x]);
        } else {
            for (std::size_t x = 0; x < width; ++x, dst += 3) {
                const uint32_t p = src[x];
                dst[0] = uint8_t(p >> 16);
                dst[1] = uint8_t(p >> 8);
                dst[2] = uint8_t(p);
            }
        }
    }
    outData = out;
    outSize = fileSize;
    return true;
}
