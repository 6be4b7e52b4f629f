#include "Engine/Image/KImageHandlerGif.h"

#include "Engine/Image/ImageBytes.h"
#include "Engine/Image/KImageLog.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kGifHeaderSize = 13;

// Reads LZW codes least significant bit first from the image's sub-blocks.
// A sub-block length of 0 is taken as 256 bytes rather than as the end of the
// data, so a stream without its end code runs on to the end of the file;
// reading stops there.
class GifCodeReader {
public:
    GifCodeReader(const uint8_t* data, std::size_t size, std::size_t pos) : m_data(data), m_size(size), m_pos(pos) {}

    // The next code of `bits` bits, or -1 when the data has ended.
    int read(int bits)
    {
        while (m_bitCount < bits) {
            if (m_blockLeft == 0) {
                if (m_pos >= m_size)
                    return -1;
                m_blockLeft = m_data[m_pos++];
                if (m_blockLeft == 0)
                    m_blockLeft = 256;
            }
            if (m_pos >= m_size)
                return -1;
            m_buffer |= uint32_t(m_data[m_pos++]) << m_bitCount;
            m_bitCount += 8;
            --m_blockLeft;
        }
        const int code = int(m_buffer & ((1u << bits) - 1));
        m_buffer >>= bits;
        m_bitCount -= bits;
        return code;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos;
    uint32_t m_buffer = 0;
    int m_bitCount = 0;
    unsigned m_blockLeft = 0;
};

// Writes colour indices into the image rectangle in the file's row order
// (plain or interlaced). Everything past the rectangle's last pixel is
// dropped.
class GifPixelWriter {
public:
    GifPixelWriter(uint32_t* canvas, int64_t canvasWidth, int64_t left, int64_t top, int64_t width, int64_t height,
                   bool interlaced, const uint32_t* palette)
        : m_canvas(canvas), m_canvasWidth(canvasWidth), m_left(left), m_top(top), m_width(width), m_palette(palette)
    {
        m_rows.reserve(std::size_t(height));
        if (!interlaced) {
            for (int64_t r = 0; r < height; ++r)
                m_rows.push_back(r);
        } else {
            static const int kStart[4] = {0, 4, 2, 1};
            static const int kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int64_t r = kStart[pass]; r < height; r += kStep[pass])
                    m_rows.push_back(r);
            }
        }
        m_remaining = width * height;
    }

    bool done() const { return m_remaining <= 0; }

    void put(uint8_t index)
    {
        if (m_remaining <= 0)
            return;
        const int64_t row = m_top + m_rows[std::size_t(m_rowIndex)];
        m_canvas[row * m_canvasWidth + m_left + m_x] = m_palette[index];
        --m_remaining;
        if (++m_x == m_width) {
            m_x = 0;
            ++m_rowIndex;
        }
    }

private:
    uint32_t* m_canvas;
    int64_t m_canvasWidth;
    int64_t m_left;
    int64_t m_top;
    int64_t m_width;
    const uint32_t* m_palette;
    std::vector<int64_t> m_rows;
    int64_t m_rowIndex = 0;
    int64_t m_x = 0;
    int64_t m_remaining = 0;
};

// Skips sub-blocks up to and including the terminator; false when the data
// ends first.
bool skipSubBlocks(const uint8_t* data, std::size_t size, std::size_t& pos)
{
    for (;;) {
        if (pos >= size)
            return false;
        const std::size_t length = data[pos++];
        if (length == 0)
            return true;
        if (length > size - pos)
            return false;
        pos += length;
    }
}

void readColourTable(const uint8_t* data, std::size_t entries, uint32_t* palette)
{
    for (std::size_t i = 0; i < entries; ++i) {
        const uint8_t* e = data + 3 * i;
        palette[i] = 0xFF000000u | (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | e[2];
    }
}

// What a picture whose data ends before its image does is told.
constexpr const char* kGifCutShort = "it is cut short";

// Decodes the code stream until the rectangle is full, the end code comes or
// the data ends. A bad code logs its message and stops; what was drawn stays.
// Data that ends first is logged as a file cut short.
void decodeImageData(GifCodeReader& reader, GifPixelWriter& writer, int minimum, KImageHandlerGif::LzwTables& lzw)
{
    constexpr int kMaxCodes = KImageHandlerGif::kMaxCodes;
    const int clear = 1 << minimum;
    const int end = clear + 1;
    int codeSize = minimum + 1;
    int next = clear + 2;
    bool first = true;
    int previous = 0;
    uint8_t previousFirstByte = 0;

    while (!writer.done()) {
        const int code = reader.read(codeSize);
        if (code < 0)
            logImageDamage("GIF", kGifCutShort);
        if (code < 0 || code == end)
            return;
        if (code == clear) {
            codeSize = minimum + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (first) {
            if (code >= clear) {
                logImageMessage("GIF: invalid LZW code");
                return;
            }
            writer.put(uint8_t(code));
            previous = code;
            previousFirstByte = uint8_t(code);
            first = false;
            continue;
        }
        if (code > next) {
            logImageMessage("GIF: invalid LZW code");
            return;
        }

        // Build the string backwards on the stack.
        int depth = 0;
        int walk = code;
        if (code == next) {
            lzw.stack[depth++] = previousFirstByte;
            walk = previous;
        }
        while (walk >= clear) {
            if (depth >= kMaxCodes) {
                logImageMessage("GIF: stack overflow");
                return;
            }
            lzw.stack[depth++] = lzw.suffix[walk];
            walk = lzw.prefix[walk];
        }
        if (depth >= kMaxCodes) {
            logImageMessage("GIF: stack overflow");
            return;
        }
        lzw.stack[depth++] = uint8_t(walk);
        const uint8_t firstByte = uint8_t(walk);
        while (depth > 0)
            writer.put(lzw.stack[--depth]);

        // A full table takes no new codes until the next clear code.
        if (next < kMaxCodes) {
            lzw.prefix[next] = uint16_t(previous);
            lzw.suffix[next] = firstByte;
            ++next;
            if (next > (1 << codeSize) - 1 && codeSize < 12)
                ++codeSize;
        }
        previous = code;
        previousFirstByte = firstByte;
    }
}

} // namespace

bool KImageHandlerGif::decode(const uint8_t* data, std::size_t size, ImageBuffer& picture)
{
    if (!data || size < kGifHeaderSize || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return false;
    const int64_t screenWidth = imageRead16(data + 6);
    const int64_t screenHeight = imageRead16(data + 8);
    const uint8_t screenFlags = data[10];
    const uint8_t background = data[11];

    // Per call: a grey ramp, overwritten by the global and then the local table.
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i << 16) | (i << 8) | i;

    std::size_t pos = kGifHeaderSize;
    if (screenFlags & 0x80) {
        const std::size_t entries = std::size_t(2) << (screenFlags & 7);
        if (size - pos < 3 * entries + 13)
            return false;
        readColourTable(data + pos, entries, palette);
        pos += 3 * entries;
    }

    // Walk the blocks up to the first image.
    for (;;) {
        if (pos >= size)
            return false;
        const uint8_t block = data[pos];
        if (block == 0x21) {
            if (size - pos < 2)
                return false;
            if (data[pos + 1] == 0xF9) {
                // Graphic control: its transparency index is not used.
                if (size - pos < 3)
                    return false;
                pos += 4 + std::size_t(data[pos + 2]);
            } else {
                pos += 2;
                if (!skipSubBlocks(data, size, pos))
                    return false;
            }
        } else if (block == 0x2C) {
            break;
        } else {
            // 0x3B (end of file before any image) or a byte that starts no block.
            return false;
        }
    }

    if (size - pos < 10)
        return false;
    const int64_t left = imageRead16(data + pos + 1);
    const int64_t top = imageRead16(data + pos + 3);
    const int64_t imageWidth = imageRead16(data + pos + 5);
    const int64_t imageHeight = imageRead16(data + pos + 7);
    const uint8_t imageFlags = data[pos + 9];
    pos += 10;
    if (imageFlags & 0x80) {
        const std::size_t entries = std::size_t(2) << (imageFlags & 7);
        // As for the global table: the table and 13 bytes more must follow.
        if (size - pos < 3 * entries + 13)
            return false;
        readColourTable(data + pos, entries, palette);
        pos += 3 * entries;
    }

    // A code adds at most one pixel to the longest string before it and no
    // string passes 4096 pixels: an image larger than its data could ever
    // fill, or one placed so far out that it grows the canvas past that, is
    // refused before the canvas is allocated.
    const int64_t fillable = int64_t(size - pos) * 8 * 4096;
    const int64_t canvasWidth = std::max(screenWidth, left + imageWidth);
    const int64_t canvasHeight = std::max(screenHeight, top + imageHeight);
    const bool grown = canvasWidth > screenWidth || canvasHeight > screenHeight;
    if (imageWidth * imageHeight > fillable || (grown && canvasWidth * canvasHeight > fillable)) {
        const bool image = imageWidth * imageHeight > fillable;
        logImageMessage("GIF: image data too short for %lld x %lld pixels",
                        static_cast<long long>(image ? imageWidth : canvasWidth),
                        static_cast<long long>(image ? imageHeight : canvasHeight));
        return false;
    }
    if (!imageSizeAcceptable(canvasWidth, canvasHeight)) {
        logImageMessage("GIF: unsupported picture size of %lld x %lld", static_cast<long long>(canvasWidth),
                        static_cast<long long>(canvasHeight));
        return false;
    }
    std::unique_ptr<uint32_t[]> canvas(new uint32_t[std::size_t(canvasWidth * canvasHeight)]);
    std::fill(canvas.get(), canvas.get() + canvasWidth * canvasHeight, palette[background]);

    if (pos < size) {
        const int minimum = data[pos++];
        // Literal codes are colour indices: more than 8 bits cannot index the
        // 256-entry table.
        if (minimum > 8) {
            logImageMessage("GIF: unsupported LZW code size of %d", minimum);
            return false;
        }
        GifPixelWriter writer(canvas.get(), canvasWidth, left, top, imageWidth, imageHeight,
                              (imageFlags & 0x40) != 0, palette);
        GifCodeReader reader(data, size, pos);
        decodeImageData(reader, writer, minimum, m_lzw);
    }

    picture.adoptPixels(canvas.release(), int32_t(canvasWidth), int32_t(canvasHeight), false, true);
    return true;
}


bool KImageHandlerGif::encode(uint8_t*& outData, std::size_t& outSize, const ImageBuffer& picture, int quality)
{
    logImageMessage("GIF: encoding isn't supported");
    return false;
}
