/*
 * Converts between bitmap files and 32-bit pixel words held top row first. Decoding reads the
 * header, settles on one pixel layout, and checks the sizes before it allocates; then it either
 * expands fixed-length rows one at a time or runs a run-length stream over the whole picture. The
 * row and palette helpers trust those earlier checks, so their order matters. Encoding goes the
 * other way and writes uncompressed rows, bottom row first.
 */
#include "Engine/Image/KImageHandlerBmp.h"

#include "Engine/Image/ImageBytes.h"
#include "Engine/Image/KImageLog.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Chosen once per file, so that the row loop needs no further look at depth, method or masks.
enum class BmpLayout {
    Indexed1,
    Indexed4,
    Indexed8,
    Rgb555,
    Rgb565,
    Bgr24,
    Bgra32,   // bytes blue, green, red, alpha; the picture has alpha
    Xbgr32,   // bytes unused, blue, green, red (masks 0xFF000000, 0xFF0000, 0xFF00)
    Rle8,
    Rle4,
};

// The sides are 64-bit so that negating the lowest 32-bit height, and multiplying width by depth,
// cannot overflow.
struct BmpHeader {
    uint32_t pixelOffset = 0;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0; // as stored; negative means top row first
    int bitsPerPixel = 0;
    uint32_t compression = 0;
};

// Offsets count from the start of the file, whose own header takes 14 bytes: hence 14 + 12 = 26
// and 14 + 40 = 54 as least sizes. Longer headers begin with the same 40 bytes and are read the
// same way.
bool readHeader(const uint8_t* data, std::size_t size, BmpHeader& header)
{
    if (size < 18)
        return false;
    header.pixelOffset = imageRead32(data + 10);
    header.headerSize = imageRead32(data + 14);
    if (header.headerSize == 12) {
        if (size < 26)
            return false;
        // The sign is kept: a stored 0xFFF0 is -16, which as a height means 16 rows with the top
        // row first.
        header.width = static_cast<int16_t>(imageRead16(data + 18));
        header.height = static_cast<int16_t>(imageRead16(data + 20));
        header.bitsPerPixel = imageRead16(data + 24);
        header.compression = 0;
        return true;
    }
    if (header.headerSize < 40 || size < 54)
        return false;
    header.width = static_cast<int32_t>(imageRead32(data + 18));
    header.height = static_cast<int32_t>(imageRead32(data + 22));
    header.bitsPerPixel = imageRead16(data + 28);
    header.compression = imageRead32(data + 30);
    return true;
}

// Picks the pixel layout, logging why a file is refused.
bool chooseLayout(const uint8_t* data, std::size_t size, const BmpHeader& header, BmpLayout& layout)
{
    const int bits = header.bitsPerPixel;
    switch (header.compression) {
    case 0:
        switch (bits) {
        case 1: layout = BmpLayout::Indexed1; return true;
        case 4: layout = BmpLayout::Indexed4; return true;
        case 8: layout = BmpLayout::Indexed8; return true;
        case 16: layout = BmpLayout::Rgb555; return true;
        case 24: layout = BmpLayout::Bgr24; return true;
        case 32: layout = BmpLayout::Bgra32; return true;
        default:
            logImageMessage("BMP: unsupported bit depth of %d for uncompressed data", bits);
            return false;
        }
    case 1:
        if (bits != 8) {
            logImageMessage("BMP: unsupported bit depth of %d for RLE8 method", bits);
            return false;
        }
        layout = BmpLayout::Rle8;
        return true;
    case 2:
        if (bits != 4) {
            logImageMessage("BMP: unsupported bit depth of %d for RLE4 method", bits);
            return false;
        }
        layout = BmpLayout::Rle4;
        return true;
    case 3: {
        if (bits != 16 && bits != 32) {
            logImageMessage("BMP: unsupported bit depth of %d for bitfields method", bits);
            return false;
        }
        if (size < 66) {
            logImageMessage("BMP: file is too short");
            return false;
        }
        // The masks follow a 40-byte header directly, and a longer header holds them at the same
        // place, so one set of offsets serves both.
        const uint32_t red = imageRead32(data + 54);
        const uint32_t green = imageRead32(data + 58);
        const uint32_t blue = imageRead32(data + 62);
        if (bits == 16 && red == 0x7C00 && green == 0x3E0 && blue == 0x1F)
            layout = BmpLayout::Rgb555;
        else if (bits == 16 && red == 0xF800 && green == 0x7E0 && blue == 0x1F)
            layout = BmpLayout::Rgb565;
        else if (bits == 32 && red == 0xFF000000u && green == 0xFF0000 && blue == 0xFF00)
            layout = BmpLayout::Xbgr32;
        else if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)
            layout = BmpLayout::Bgra32;
        else {
            // Other layouts would leave the picture unfilled; refuse them.
            logImageMessage("BMP: unsupported bitfields masks 0x%X, 0x%X, 0x%X for %d bits", red, green, blue, bits);
            return false;
        }
        return true;
    }
    default:
        logImageMessage("BMP: unsupported compression method %d", static_cast<int>(header.compression));
        return false;
    }
}

// The colour table of an indexed picture, read per call. Entries the file
// does not hold stay 0.
struct BmpPalette {
    // Room for 256 colours whatever the depth, so an index of up to 8 bits cannot leave the table.
    uint32_t colours[256] = {};
    uint32_t firstRaw = 0; // entry 0's four bytes as stored (reserved byte as alpha)
};

// Needs a depth of 1, 4 or 8, which gives 2, 16 or 256 entries. Entries have three bytes after a
// 12-byte header and four otherwise, so a wrong size here would shift every colour after the
// first.
void readPalette(const uint8_t* data, std::size_t size, const BmpHeader& header, BmpPalette& palette)
{
    const std::size_t entries = std::size_t(1) << header.bitsPerPixel;
    const std::size_t entrySize = header.headerSize == 12 ? 3 : 4;
    const std::size_t start = 14 + std::size_t(header.headerSize);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = start + i * entrySize;
        if (at + entrySize > size)
            break;
        const uint8_t* e = data + at;
        // Stored as blue, green, red: bytes 10 20 30 00 (hex) give 0xFF302010, while firstRaw
        // keeps 0x00302010.
        palette.colours[i] = 0xFF000000u | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0];
        if (i == 0 && entrySize == 4)
            palette.firstRaw = imageRead32(e);
    }
}

// Expands one stored row and checks no bounds: src must hold the pixel bytes of the row and dst
// must have room for width words.
void decodeRow(BmpLayout layout, const uint8_t* src, uint32_t* dst, int64_t width, const uint32_t* palette)
{
    switch (layout) {
    case BmpLayout::Indexed1:
        // The highest bit is the leftmost pixel: x = 10 reads bit 5 of byte 1.
        for (int64_t x = 0; x < width; ++x)
            dst[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case BmpLayout::Indexed4:
        // Two pixels share a byte, the even x in its high half.
        for (int64_t x = 0; x < width; ++x)
            dst[x] = palette[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
        break;
    case BmpLayout::Indexed8:
        for (int64_t x = 0; x < width; ++x)
            dst[x] = palette[src[x]];
        break;
    case BmpLayout::Rgb555:
        for (int64_t x = 0; x < width; ++x)
            dst[x] = imageFrom555(imageRead16(src + 2 * x));
        break;
    case BmpLayout::Rgb565:
        for (int64_t x = 0; x < width; ++x)
            dst[x] = imageFrom565(imageRead16(src + 2 * x));
        break;
    case BmpLayout::Bgr24:
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = src + 3 * x;
            dst[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
        break;
    case BmpLayout::Bgra32:
        // Read low byte first, the four bytes already form an ARGB word. The fourth byte is kept
        // even when it is 0; KCursorFile depends on that to tell whether a picture has alpha of
        // its own.
        for (int64_t x = 0; x < width; ++x)
            dst[x] = imageRead32(src + 4 * x);
        break;
    case BmpLayout::Xbgr32:
        // The shift drops the unused byte: bytes 00 10 20 30 (hex) read as 0x30201000 and become
        // 0xFF302010.
        for (int64_t x = 0; x < width; ++x)
            dst[x] = 0xFF000000u | (imageRead32(src + 4 * x) >> 8);
        break;
    // These have no rows of fixed length; decodeRunLength() draws them.
    case BmpLayout::Rle8:
    case BmpLayout::Rle4:
        break;
    }
}

// Runs the RLE8 or RLE4 stream. Pixels the stream skips keep entry 0's raw
// bytes. Pixels past the end of a row are dropped: encoders that code whole
// padded rows (ImageMagick does) put them there, and carrying them over to
// the next row would shift the rest of the picture. A stream that ends
// without its end-of-picture code keeps what it drew.
void decodeRunLength(const uint8_t* data, std::size_t size, std::size_t pos, bool rle4, int64_t width, int64_t rows,
                     bool topDown, const BmpPalette& palette, uint32_t* out)
{
    // Done first, because jumps, early row ends and a stream that stops short all leave pixels
    // that are never drawn.
    std::fill(out, out + width * rows, palette.firstRaw);
    int64_t x = 0;
    int64_t y = 0;
    // Draws one pixel at the stream's position. x goes on counting past the right edge, and only
    // the end-of-row code sets it back. y counts rows in stream order, so y = 0 is the bottom row
    // unless the file is top-down.
    auto put = [&](uint32_t colour) {
        if (y >= rows)
            return false;
        if (x < width) {
            const int64_t row = topDown ? y : rows - 1 - y;
            out[row * width + x] = colour;
        }
        ++x;
        return true;
    };

    // Each step takes a two-byte code. A first byte above 0 is a run length; with 0, the second
    // byte selects row end, picture end, a jump or literal pixels.
    while (y < rows && pos + 2 <= size) {
        const unsigned count = data[pos];
        const unsigned value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                // An RLE4 run alternates the two halves of its value, high half first: count 3
                // with value 0x12 draws 1, 2, 1.
                const unsigned index = rle4 ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
                if (!put(palette.colours[index]))
                    return;
            }
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (pos + 2 > size)
                return;
            // Moves the position without drawing. A jump below the last row ends the loop through
            // its y < rows test.
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else {
            // Literal pixels, 3 to 255 of them. RLE4 packs two in a byte, rounded up: 5 pixels
            // take 3 bytes.
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            for (unsigned i = 0; i < value; ++i) {
                const std::size_t at = pos + (rle4 ? i / 2 : i);
                // Tested per pixel, so a cut-off stream still draws the pixels it has.
                if (at >= size)
                    return;
                const unsigned index = rle4 ? ((i & 1) ? (data[at] & 0x0F) : (data[at] >> 4)) : data[at];
                if (!put(palette.colours[index]))
                    return;
            }
            // Literal data is padded to an even length, so those 3 bytes advance the position by
            // 4. Without the padding step the next code would be read one byte early.
            pos += bytes + (bytes & 1);
        }
    }
}

} // namespace

// Each refusal comes before the pixel block is allocated, so a failed call has nothing to free and
// has not touched the picture.
bool KImageHandlerBmp::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    if (!data || size < 14 || data[0] != 'B' || data[1] != 'M')
        return false;
    BmpHeader header;
    if (!readHeader(data, size, header))
        return false;
    BmpLayout layout;
    if (!chooseLayout(data, size, header, layout))
        return false;

    const bool topDown = header.height < 0;
    const int64_t width = header.width;
    const int64_t rows = topDown ? -header.height : header.height;
    if (!imageSizeAcceptable(width, rows)) {
        logImageMessage("BMP: unsupported picture size of %lld x %lld", static_cast<long long>(width),
                        static_cast<long long>(header.height));
        return false;
    }
    // Also keeps size - pixelOffset below from wrapping.
    if (header.pixelOffset > size) {
        logImageMessage("BMP: file is too short");
        return false;
    }

    BmpPalette palette;
    if (header.bitsPerPixel <= 8)
        readPalette(data, size, header, palette);

    const bool runLength = layout == BmpLayout::Rle8 || layout == BmpLayout::Rle4;
    // Stored rows are padded to 4 bytes: 5 pixels at 24 bits are 15 bytes in a 16-byte row. The
    // last row is held to the 15 only.
    const int64_t rowBytes = ((width * header.bitsPerPixel + 31) / 32) * 4;
    if (!runLength) {
        // The last row may lack its padding; every pixel byte must be there.
        const int64_t lastRowBytes = (width * header.bitsPerPixel + 7) / 8;
        if (rowBytes * (rows - 1) + lastRowBytes > int64_t(size - header.pixelOffset)) {
            logImageMessage("BMP: file is too short");
            return false;
        }
    }

    std::unique_ptr<uint32_t[]> pixels(new uint32_t[std::size_t(width * rows)]);
    if (runLength) {
        decodeRunLength(data, size, header.pixelOffset, layout == BmpLayout::Rle4, width, rows, topDown, palette,
                        pixels.get());
    } else {
        const uint8_t* src = data + header.pixelOffset;
        for (int64_t r = 0; r < rows; ++r) {
            // The file's first row is the bottom one unless the height was negative; the result
            // has its top row first either way.
            const int64_t row = topDown ? r : rows - 1 - r;
            decodeRow(layout, src + r * rowBytes, pixels.get() + row * width, width, palette.colours);
        }
    }

    // Ownership passes to the picture here. Only Bgra32 reports alpha; the other uncompressed
    // layouts set it to 255.
    picture.adoptPixels(pixels.release(), int32_t(width), int32_t(rows), layout == BmpLayout::Bgra32, true);
    return true;
}

// The words are taken as ARGB when the picture has alpha, and as the back
// buffer's words (red in bits 0 to 7) when it has none; both give the file's
// blue, green, red byte order.
bool KImageHandlerBmp::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    // The header keeps only the low 16 bits of each side.
    if (!picture.pixels || !picture.trueColour || !imageSizeAcceptable(picture.width, picture.height) ||
        picture.width > 0xFFFF || picture.height > 0xFFFF)
        return false;
    const std::size_t width = std::size_t(picture.width);
    const std::size_t height = std::size_t(picture.height);
    const bool alpha = picture.hasAlpha;
    // Rounds a 24-bit row up to a multiple of 4, so 5 pixels give 16 bytes; 32-bit rows need no
    // padding.
    const std::size_t rowSize = alpha ? width * 4 : (width * 3 + 3) & ~std::size_t(3);
    const std::size_t fileSize = 54 + rowSize * height;

    uint8_t* out = new uint8_t[fileSize];
    // Header fields not written below stay 0, among them the compression method, which makes the
    // file uncompressed.
    std::memset(out, 0, 54);
    out[0] = 'B';
    out[1] = 'M';
    imageWrite32(out + 2, uint32_t(fileSize));
    imageWrite32(out + 10, 54);
    imageWrite32(out + 14, 40);
    imageWrite32(out + 18, uint32_t(picture.width) & 0xFFFF);
    imageWrite32(out + 22, uint32_t(picture.height) & 0xFFFF);
    imageWrite16(out + 26, 1);
    imageWrite16(out + 28, alpha ? 32 : 24);
    imageWrite32(out + 38, 2835);
    imageWrite32(out + 42, 2835);

    for (std::size_t r = 0; r < height; ++r) {
        // The height is written as positive, so the bottom row has to come first.
        const uint32_t* src = picture.pixels + (height - 1 - r) * width;
        uint8_t* dst = out + 54 + r * rowSize;
        if (alpha) {
            for (std::size_t x = 0; x < width; ++x)
                imageWrite32(dst + 4 * x, src[x]);
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                const uint32_t p = src[x];
                dst[3 * x] = uint8_t(p >> 16);
                dst[3 * x + 1] = uint8_t(p >> 8);
                dst[3 * x + 2] = uint8_t(p);
            }
            // The block from array new is not initialised; this gives the padding a fixed value.
            std::memset(dst + 3 * width, 0, rowSize - 3 * width);
        }
    }
    // The outputs are set only here, so a refused picture leaves them as they were.
    outData = out;
    outSize = fileSize;
    return true;
}
