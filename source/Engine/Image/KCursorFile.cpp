/*
 * Turns the bytes of a cursor or icon file into one ARGB picture with a hot spot. The read checks
 * the directory, picks one entry and bounds its payload, then either gives a PNG payload to the
 * PNG decoder or puts a file header before a bitmap payload, gives that to the bitmap decoder and
 * applies the transparency mask itself. Both paths end in a local picture. The size, pixels and
 * hot spot are stored only after the last check, which is how a refused file leaves the earlier
 * picture in place.
 */
#include "Engine/Image/KCursorFile.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/ImageBytes.h"
#include "Engine/Image/KImageHandlerBmp.h"
#include "Engine/Image/KImageHandlerPng.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kBitmapFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr uint16_t kTypeIcon = 1;
constexpr uint16_t kTypeCursor = 2;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct DirectoryEntry {
    int32_t width = 0;  // 0 in the file stands for 256
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    uint32_t bytes = 0;
    uint32_t offset = 0;
};

// Bytes 2 and 3 are skipped. In an icon file the words at 4 and 6 are not a hot spot, so read()
// uses hotX and hotY for cursors only.
DirectoryEntry readEntry(const uint8_t* p)
{
    DirectoryEntry entry;
    entry.width = p[0] != 0 ? p[0] : 256;
    entry.height = p[1] != 0 ? p[1] : 256;
    entry.hotX = imageRead16(p + 4);
    entry.hotY = imageRead16(p + 6);
    entry.bytes = imageRead32(p + 8);
    entry.offset = imageRead32(p + 12);
    return entry;
}

// PNG stores its numbers high byte first, so imageRead32 would give the sides with their bytes
// reversed.
uint32_t readBe32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Takes 64 bits so that an unsigned PNG side and a signed bitmap side both arrive with their value
// unchanged.
bool sideAcceptable(int64_t side)
{
    return side >= 1 && side <= KCursorFile::kMaxSide;
}

} // namespace

// Returns false so that a check can refuse the file in one statement.
bool KCursorFile::fail(const char* reason)
{
    m_error = reason;
    return false;
}

bool KCursorFile::read(const uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < kHeaderSize)
        return fail("file is too short");
    const uint16_t reserved = imageRead16(data);
    const uint16_t type = imageRead16(data + 2);
    const uint16_t count = imageRead16(data + 4);
    if (reserved != 0 || (type != kTypeCursor && type != kTypeIcon))
        return fail("not a cursor or icon file");
    if (count == 0)
        return fail("file holds no picture");
    // The largest count, 65535, needs 6 + 65535 * 16 = 1048566 bytes, so the sum cannot overflow.
    // Past this test the loop may read each entry unchecked.
    if (kHeaderSize + std::size_t(count) * kEntrySize > size)
        return fail("picture directory is truncated");

    // The picture nearest to the system cursor's size.
    DirectoryEntry chosen;
    int32_t bestDistance = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const DirectoryEntry entry = readEntry(data + kHeaderSize + std::size_t(i) * kEntrySize);
        // Sides of 48, 16 and 32 give distances 16, 16 and 0, so the third is taken; without it
        // the 48 would stay, as an equal distance does not replace.
        const int32_t distance = std::abs(std::max(entry.width, entry.height) - 32);
        if (i == 0 || distance < bestDistance) {
            chosen = entry;
            bestDistance = distance;
        }
    }
    // The offset is tested before the subtraction, which therefore cannot wrap.
    if (chosen.bytes == 0 || chosen.offset >= size || chosen.bytes > size - chosen.offset)
        return fail("picture data lies outside the file");
    const uint8_t* payload = data + chosen.offset;
    const std::size_t payloadSize = chosen.bytes;

    ImageBuffer picture;
    if (payloadSize >= sizeof kPngSignature && std::memcmp(payload, kPngSignature, sizeof kPngSignature) == 0) {
        // The size is checked before the decoder sees the file: a cursor is
        // small, and a forged header must not make it allocate.
        if (payloadSize < 24)
            return fail("PNG picture is truncated");
        // The 8-byte signature and the header chunk's length and type come first, so the width is
        // at 16 and the height at 20.
        if (!sideAcceptable(readBe32(payload + 16)) || !sideAcceptable(readBe32(payload + 20)))
            return fail("PNG picture is larger than 256 pixels");
        KImageHandlerPng png;
        if (!png.decode(payload, payloadSize, picture))
            return fail("PNG picture cannot be decoded");
    } else {
        if (payloadSize < kInfoHeaderSize)
            return fail("bitmap header is truncated");
        const uint32_t headerSize = imageRead32(payload);
        if (headerSize < kInfoHeaderSize || headerSize > payloadSize)
            return fail("unsupported bitmap header");
        const int32_t width = static_cast<int32_t>(imageRead32(payload + 4));
        const int32_t doubledHeight = static_cast<int32_t>(imageRead32(payload + 8));
        const int bits = imageRead16(payload + 14);
        const uint32_t compression = imageRead32(payload + 16);
        const uint32_t coloursUsed = imageRead32(payload + 32);
        // The height counts the colour rows and the mask rows; rows run
        // bottom up (a negative height is not allowed in this format).
        if (!sideAcceptable(width) || doubledHeight < 2 || !sideAcceptable(doubledHeight / 2))
            return fail("bitmap size is out of range");
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return fail("unsupported bitmap depth");
        // Run-length methods are refused: the offsets below need rows of a fixed length.
        if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
            return fail("unsupported bitmap compression");
        const int32_t height = doubledHeight / 2;

        std::size_t tableBytes = 0;
        if (bits <= 8) {
            // A stored count of 0 means a full table, for example 16 entries at 4 bits.
            const uint32_t entries = coloursUsed != 0 ? coloursUsed : (1u << bits);
            if (entries > (1u << bits))
                return fail("colour table is too long");
            tableBytes = std::size_t(entries) * 4;
        } else if (compression == 3 && headerSize == kInfoHeaderSize) {
            tableBytes = 12; // the three colour masks
        }
        // For 32 x 32 at 4 bits with a 40-byte header: the colours start at 40 + 64 = 104, a
        // colour row takes 16 bytes and a mask row 4, so the mask starts at 104 + 512 = 616 and
        // ends at 744.
        const std::size_t colourOffset = std::size_t(headerSize) + tableBytes;
        const std::size_t colourRow = ((std::size_t(width) * bits + 31) / 32) * 4;
        const std::size_t maskRow = ((std::size_t(width) + 31) / 32) * 4;
        const std::size_t maskOffset = colourOffset + colourRow * std::size_t(height);
        if (maskOffset > payloadSize)
            return fail("bitmap colour rows are truncated");
        // Only a 32-bit picture may lack its mask, since it can carry alpha instead.
        const bool haveMask = maskOffset + maskRow * std::size_t(height) <= payloadSize;
        if (!haveMask && bits != 32)
            return fail("bitmap mask is truncated");

        // The colour rows as a bitmap file of their own height, read by the
        // bitmap decoder.
        std::vector<uint8_t> file(kBitmapFileHeaderSize + maskOffset);
        file[0] = 'B';
        file[1] = 'M';
        imageWrite32(file.data() + 2, uint32_t(file.size()));
        imageWrite32(file.data() + 10, uint32_t(kBitmapFileHeaderSize + colourOffset));
        std::memcpy(file.data() + kBitmapFileHeaderSize, payload, maskOffset);
        // Must follow the copy, which brings the doubled height with it; the decoder would
        // otherwise look for the mask rows as colour rows.
        imageWrite32(file.data() + kBitmapFileHeaderSize + 8, uint32_t(height));
        KImageHandlerBmp bmp;
        if (!bmp.decode(file.data(), file.size(), picture) || picture.width != width || picture.height != height)
            return fail("bitmap cannot be decoded");

        const std::size_t pixelCount = std::size_t(width) * std::size_t(height);
        bool ownAlpha = false;
        if (bits == 32)
            for (std::size_t i = 0; i < pixelCount && !ownAlpha; ++i)
                ownAlpha = (picture.pixels[i] >> 24) != 0;
        // Reached by 32-bit pictures only when every alpha byte is 0; without this step they would
        // be wholly invisible.
        if (!ownAlpha) {
            const uint8_t* mask = payload + maskOffset;
            for (int32_t row = 0; row < height; ++row) {
                // Mask rows are stored bottom first, while the decoded picture has its top row
                // first.
                uint32_t* out = picture.pixels + std::size_t(height - 1 - row) * std::size_t(width);
                const uint8_t* bitsRow = mask + std::size_t(row) * maskRow;
                for (int32_t x = 0; x < width; ++x) {
                    // The highest bit is the leftmost pixel: x = 10 is bit 5 of byte 1. Without a
                    // mask nothing is read and the pixel becomes opaque.
                    const bool clear = haveMask && ((bitsRow[x >> 3] >> (7 - (x & 7))) & 1) != 0;
                    out[x] = clear ? 0u : (out[x] | 0xFF000000u);
                }
            }
        }
    }

    if (picture.pixels == nullptr || !sideAcceptable(picture.width) || !sideAcceptable(picture.height))
        return fail("picture size is out of range");
    m_width = picture.width;
    m_height = picture.height;
    m_pixels.assign(picture.pixels, picture.pixels + std::size_t(m_width) * std::size_t(m_height));
    if (type == kTypeCursor) {
        // A hot spot outside the picture moves to the nearest edge: 40 in a 32-pixel width becomes
        // 31.
        m_hotX = std::clamp(chosen.hotX, 0, m_width - 1);
        m_hotY = std::clamp(chosen.hotY, 0, m_height - 1);
    } else {
        m_hotX = m_width / 2;
        m_hotY = m_height / 2;
    }
    m_error.clear();
    return true;
}
