/*
 * Turns a whole PNG file in memory into 32-bit ARGB words, or gives up and returns false. A walk
 * over the chunks checks the file and fills one layout record with the header, palette,
 * transparency and the places of the compressed data. That data is inflated in one go, then each
 * row is unfiltered into a scratch row and converted from there. Inflated rows and finished words
 * share one block, so rows must be taken from top to bottom. Two scratch rows swap roles, because
 * the filters need the decoded row above. The caller's picture is written only after the last row
 * has succeeded.
 */
#include "Engine/Image/PngRows.h"

#include "Engine/Image/ImageBuffer.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// As the libpng path: a file of n bytes cannot inflate to more than this.
constexpr uint64_t kRowsMaxInflateRatio = 1032;
constexpr uint64_t kRowsInflateSlack = 4096;
// libpng's default limit on either side.
constexpr uint32_t kRowsMaxSide = 1000000;
// Bytes read past a row's end by the vector loops (inside the buffers).
constexpr std::size_t kRowsOverread = 16;

uint32_t rowsBe32(const uint8_t* p)
{
    // The casts come before the shifts because a byte of 0x80 or more shifted left by 24 as a
    // signed int would not fit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t rowsBe16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

bool isLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What the chunks say of the picture.
struct PngLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int colourType = 0;
    int channels = 0;
    // Holds 256 entries whatever paletteSize is, so an index of up to 8 bits can be looked up
    // before it is checked; entries past paletteSize stay 0.
    uint32_t palette[256] = {}; // as picture words, alpha from the transparency chunk
    // Zero doubles as "no palette chunk seen yet", which is how a second one is noticed.
    int paletteSize = 0;
    bool transparency = false;
    uint32_t transparent[3] = {}; // grey, or red, green, blue (16-bit values as stored)
    // Pointers into the caller's file, not copies, so the file's bytes must stay in place until
    // the inflate is done. Empty data chunks are not added, so an empty list means there is
    // nothing to inflate.
    std::vector<std::pair<const uint8_t*, std::size_t>> data;
};

bool validDepth(int colourType, int depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 2:
    case 6:
        return depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return false; // grey with alpha (refused by the handler) and unknown types: libpng's
    }
}

// Walks the chunks; false for anything the quick way leaves to libpng.
bool readLayout(const uint8_t* data, std::size_t size, PngLayout& layout)
{
    // The size test comes first so that the compare never reads past a shorter buffer.
    if (size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
        return false;
    bool header = false;
    bool ended = false;
    bool dataEnded = false;
    bool transparencySeen = false;
    uint8_t paletteBytes[768] = {};
    uint8_t alphas[256];
    std::memset(alphas, 255, sizeof alphas);
    int alphaCount = 0;
    for (std::size_t pos = sizeof kPngSignature; !ended;) {
        // Twelve bytes are the least a chunk takes: length, type and CRC, 4 each. The subtraction
        // cannot wrap, because pos starts at 8 within a file of at least 8 bytes and moves on only
        // by lengths already checked against the rest.
        if (size - pos < 12)
            return false; // cut short before its end chunk
        const uint32_t length = rowsBe32(data + pos);
        const uint8_t* type = data + pos + 4;
        // Compared with what is left rather than added to pos, so a huge length cannot overflow
        // the sum. The first limit is the PNG standard's own.
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            return false;
        if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
            return false;
        // The CRC covers the type and the body but not the length field, hence length + 4 bytes
        // from the type; the stored value follows the body directly.
        if (uint32_t(libdeflate_crc32(0, type, std::size_t(length) + 4)) != rowsBe32(type + 4 + length))
            return false;
        const uint8_t* body = type + 4;
        const bool isData = std::memcmp(type, "IDAT", 4) == 0;
        // The header must be the first chunk: the palette and transparency branches below read the
        // colour type and depth it sets.
        if (!header && std::memcmp(type, "IHDR", 4) != 0)
            return false;
        // The image data must be one unbroken run. The first other chunk after it closes the run,
        // and a data chunk after that is refused below.
        if (!layout.data.empty() && !isData)
            dataEnded = true;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (header || length != 13)
                return false;
            header = true;
            layout.width = rowsBe32(body);
            layout.height = rowsBe32(body + 4);
            layout.depth = body[8];
            layout.colourType = body[9];
            if (body[10] != 0 || body[11] != 0 || body[12] != 0) // compression, filter, interlace
                return false;
            // The side limit also bounds the later products: a million by a million pixels of 64
            // bits is 6.4e13, well within 64 bits.
            if (layout.width == 0 || layout.height == 0 || layout.width > kRowsMaxSide ||
                layout.height > kRowsMaxSide || !validDepth(layout.colourType, layout.depth))
                return false;
            // Grey and palette pixels both count as one channel; a palette index is widened to a
            // colour only in convertRow.
            layout.channels = layout.colourType == 2 ? 3 : layout.colourType == 6 ? 4 : 1;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            // Order matters: a palette may come once, before any transparency chunk and before the
            // image data.
            if (layout.paletteSize != 0 || !layout.data.empty() || transparencySeen)
                return false;
            if (layout.colourType == 0 || length == 0 || length % 3 != 0 || length > 768)
                return false;
            // A palette may not hold more entries than the depth can index: at depth 2, at most 4.
            if (layout.colourType == 3 && int(length / 3) > (1 << layout.depth))
                return false;
            layout.paletteSize = int(length / 3);
            std::memcpy(paletteBytes, body, length);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (transparencySeen || !layout.data.empty())
                return false;
            transparencySeen = true;
            if (layout.colourType == 3) {
                // Needs the palette first, to check the count against it. Fewer alphas than
                // entries is allowed; the entries left over become opaque.
                if (layout.paletteSize == 0 || length == 0 || int(length) > layout.paletteSize)
                    return false;
                std::memcpy(alphas, body, length);
                alphaCount = int(length);
            } else if (layout.colourType == 0 && length == 2) {
                layout.transparent[0] = rowsBe16(body);
            } else if (layout.colourType == 2 && length == 6) {
                for (int i = 0; i < 3; ++i)
                    layout.transparent[i] = rowsBe16(body + 2 * i);
            } else {
                // Also reached for colour type 6, which carries its own alpha, so `transparency`
                // is never set together with that type.
                return false;
            }
            layout.transparency = true;
        } else if (isData) {
            if (dataEnded)
                return false;
            if (length > 0)
                layout.data.emplace_back(body, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            if (length != 0)
                return false;
            ended = true;
        } else if ((type[0] & 0x20) == 0) {
            // unused
            return false; // an unknown critical chunk
        }
        // Steps over length, type, body and CRC. Chunks whose type starts with a small letter (bit
        // 0x20 set) reach this line unread, though their CRC was still checked.
        pos += 12 + std::size_t(length);
    }
    if (layout.data.empty() || (layout.colourType == 3 && layout.paletteSize == 0))
        return false;
    // Joined only after the walk, when both colours and alphas are known. Red 255, green 0, blue
    // 16 with alpha 128 becomes 0x80FF0010.
    if (layout.colourType == 3) {
        for (int i = 0; i < layout.paletteSize; ++i) {
            const uint8_t* rgb = paletteBytes + 3 * i;
            const uint32_t alpha = i < alphaCount ? alphas[i] : 255u;
            layout.palette[i] = alpha << 24 | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        }
    }
    return true;
}

// ---- unfiltering: `out` = the row `in` decoded against the row above -------

void unfilterPlain(uint8_t* out, const uint8_t* in, const uint8_t* prior, std::size_t bytes, std::size_t bpp,
                   int filter)
{
    // Handles pixels of 1 or 2 bytes, and every size where SSE2 is missing. Bytes left of the
    // first pixel count as 0, and sums wrap modulo 256: 250 + 10 gives 4.
    switch (filter) {
    case 1:
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = uint8_t(in[i] + (i >= bpp ? out[i - bpp] : 0));
        break;
    case 3:
        // The sum is formed in a wider type before halving, so 200 and 100 give 150 rather than
        // the half of a wrapped byte.
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = uint8_t(in[i] + ((unsigned(i >= bpp ? out[i - bpp] : 0) + prior[i]) >> 1));
        break;
    case 4:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int a = i >= bpp ? out[i - bpp] : 0;
            const int b = prior[i];
            const int c = i >= bpp ? prior[i - bpp] : 0;
            const int pa = std::abs(b - c);
            const int pb = std::abs(a - c);
            const int pc = std::abs(a + b - 2 * c);
            // Picks the neighbour closest to a + b - c. With a = 50, b = 60, c = 50 the distances
            // are 10, 0 and 10, so b is taken. Ties must go to a, then b, then c, or the row would
            // differ from what the encoder predicted.
            const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            out[i] = uint8_t(in[i] + predictor);
        }
        break;
    default:
        break;
    }
}

#if defined(__SSE2__)

// Pixels of 3 or 4 bytes (step), or of 6 or 8 (wide), a pixel at a time in
// 16-bit lanes. A pixel of 3 (6) bytes is handled as 4 (8): the extra lane
// reads the next byte and writes a byte the next pixel writes again (the
// buffers have room past the row's end).
template <bool Wide>
void unfilterVector(uint8_t* out, const uint8_t* in, const uint8_t* prior, std::size_t bytes, std::size_t step,
                    int filter)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    auto load = [&](const uint8_t* p) {
        if constexpr (Wide) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        } else {
            uint32_t word;
            std::memcpy(&word, p, 4);
            return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero);
        }
    };
    auto store = [&](uint8_t* p, __m128i lanes) {
        // The pack clamps instead of wrapping, so the lanes are cut to their low byte before it.
        const __m128i packed = _mm_packus_epi16(_mm_and_si128(lanes, lowBytes), zero);
        if constexpr (Wide) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
        } else {
            const uint32_t word = uint32_t(_mm_cvtsi128_si32(packed));
            std::memcpy(p, &word, 4);
        }
    };
    // Both start at zero, which stands for the missing pixel left of the row's first one.
    __m128i a = zero; // the pixel to the left, decoded
    __m128i c = zero; // the pixel above that
    // Each pixel needs the decoded one before it, so the loop can go no faster than one pixel per
    // turn. With step 3 the first pixel writes bytes 0 to 3 and the next writes 3 to 6, putting
    // byte 3 right. Lanes do not mix, so the extra one cannot disturb the others.
    for (std::size_t i = 0; i < bytes; i += step) {
        const __m128i x = load(in + i);
        const __m128i b = load(prior + i);
        __m128i predictor;
        if (filter == 1) {
            predictor = a;
        } else if (filter == 3) {
            // A 16-bit lane holds the full sum, up to 510, and the shift rounds down as the filter
            // demands.
            predictor = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            // Filter 4; the caller has already dealt with 0 and 2 and refused anything above 4.
            const __m128i bc = _mm_sub_epi16(b, c);
            const __m128i ac = _mm_sub_epi16(a, c);
            // SSE2 has no absolute value for 16-bit lanes, so the larger of v and -v is taken.
            const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
            const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
            // (b - c) + (a - c) equals a + b - 2c, the third distance of unfilterPlain.
            const __m128i sum = _mm_add_epi16(bc, ac);
            const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
            const __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
            // The masks exclude each other in the order a, b, c, which keeps the same tie rule as
            // the scalar code.
            const __m128i takeA = _mm_cmpeq_epi16(pa, smallest);
            const __m128i takeB = _mm_andnot_si128(takeA, _mm_cmpeq_epi16(pb, smallest));
            const __m128i takeC = _mm_andnot_si128(_mm_or_si128(takeA, takeB), _mm_set1_epi16(-1));
            predictor = _mm_or_si128(_mm_or_si128(_mm_and_si128(takeA, a), _mm_and_si128(takeB, b)),
                                     _mm_and_si128(takeC, c));
        }
        // Masking gives the byte wrap-around, and the result must be a plain byte because the next
        // pixel uses it as its left neighbour.
        a = _mm_and_si128(_mm_add_epi16(x, predictor), lowBytes);
        store(out + i, a);
        // The pixel above becomes the upper-left one for the next turn, so this must come after
        // the predictor is worked out.
        c = b;
    }
}

#endif

// False for a filter type that does not exist.
bool unfilterRow(uint8_t* out, const uint8_t* in, const uint8_t* prior, std::size_t bytes, std::size_t bpp,
                 int filter)
{
    if (filter > 4)
        return false;
    if (filter == 0) {
        std::memcpy(out, in, bytes);
        return true;
    }
    // This filter looks only at the row above and never at its own output, so 16 bytes can be
    // added at once whatever the pixel size; the loop after it finishes the tail.
    if (filter == 2) {
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= bytes; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(x, b));
        }
#endif
        for (; i < bytes; ++i)
            out[i] = uint8_t(in[i] + prior[i]);
        return true;
    }
#if defined(__SSE2__)
    if (bpp == 3 || bpp == 4) {
        unfilterVector<false>(out, in, prior, bytes, bpp, filter);
        return true;
    }
    if (bpp == 6 || bpp == 8) {
        unfilterVector<true>(out, in, prior, bytes, bpp, filter);
        return true;
    }
#endif
    unfilterPlain(out, in, prior, bytes, bpp, filter);
    return true;
}

// ---- a decoded row into picture words ----------------------------------------

uint32_t argb(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// False when a palette index lies outside the palette.
bool convertRow(const PngLayout& layout, const uint8_t* row, uint32_t* out)
{
    const uint32_t width = layout.width;
    const int depth = layout.depth;
    const bool keyed = layout.transparency;
    switch (layout.colourType) {
    case 6:
        if (depth == 8) {
            uint32_t x = 0;
#if defined(__SSE2__)
            // Read as a little-endian word, the bytes R, G, B, A are 0xAABBGGRR. Green and alpha
            // stay put while red and blue trade places: 0x80302010 becomes 0x80102030.
            const __m128i greenAlpha = _mm_set1_epi32(int(0xFF00FF00u));
            const __m128i low = _mm_set1_epi32(0xFF);
            for (; x + 4 <= width; x += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
                const __m128i swapped =
                    _mm_or_si128(_mm_and_si128(v, greenAlpha),
                                 _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                              _mm_slli_epi32(_mm_and_si128(v, low), 16)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), swapped);
            }
#endif
            for (; x < width; ++x) {
                const uint8_t* p = row + 4 * x;
                out[x] = argb(p[0], p[1], p[2], p[3]);
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                // Channels are stored high byte first, so the even offsets are the high bytes and
                // the low ones are dropped.
                const uint8_t* p = row + 8 * x;
                out[x] = argb(p[0], p[2], p[4], p[6]);
            }
        }
        return true;
    case 2:
        if (depth == 8) {
            const uint32_t r = layout.transparent[0] & 0xFF, g = layout.transparent[1] & 0xFF,
                           b = layout.transparent[2] & 0xFF;
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + 3 * x;
                const bool clear = keyed && p[0] == r && p[1] == g && p[2] == b;
                out[x] = argb(p[0], p[1], p[2], clear ? 0u : 255u);
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + 6 * x;
                // The key is compared at full 16 bits before the cut: 0x1234 and 0x1235 both show
                // as 0x12, but only the one equal to the key turns clear.
                const bool clear = keyed && rowsBe16(p) == layout.transparent[0] &&
                                   rowsBe16(p + 2) == layout.transparent[1] && rowsBe16(p + 4) == layout.transparent[2];
                out[x] = argb(p[0], p[2], p[4], clear ? 0u : 255u);
            }
        }
        return true;
    case 0:
        if (depth == 16) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + 2 * x;
                const bool clear = keyed && rowsBe16(p) == layout.transparent[0];
                out[x] = argb(p[0], p[0], p[0], clear ? 0u : 255u);
            }
        } else {
            const uint32_t mask = (1u << depth) - 1;
            // Spreads the values evenly over 0 to 255, with no remainder at any of these depths:
            // at depth 2 the mask is 3 and the scale 85, giving 0, 85, 170 and 255.
            const uint32_t scale = 255 / mask;
            const uint32_t key = layout.transparent[0] & mask;
            const int perByte = 8 / depth;
            for (uint32_t x = 0; x < width; ++x) {
                // The leftmost pixel sits in the highest bits. At depth 2, pixel 1 has shift 8 - 2
                // * 2 = 4, which is bits 5 and 4 of the first byte.
                const int shift = 8 - depth * (int(x % perByte) + 1);
                const uint32_t value = (row[x / perByte] >> shift) & mask;
                const uint32_t grey = value * scale;
                out[x] = argb(grey, grey, grey, keyed && value == key ? 0u : 255u);
            }
        }
        return true;
    case 3: {
        const uint32_t mask = (1u << depth) - 1;
        const int perByte = 8 / depth;
        const uint32_t size = uint32_t(layout.paletteSize);
        // Gathers bad indexes over the row instead of leaving the loop at the first, which keeps
        // the loop free of branches; the verdict is given at the end.
        uint32_t outside = 0;
        if (depth == 8) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t index = row[x];
                outside |= index >= size;
                out[x] = layout.palette[index];
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const int shift = 8 - depth * (int(x % perByte) + 1);
                const uint32_t index = (row[x / perByte] >> shift) & mask;
                outside |= index >= size;
                out[x] = layout.palette[index];
            }
        }
        if (!keyed) {
            for (uint32_t x = 0; x < width; ++x)
                out[x] |= 0xFF000000u;
        }
        return outside == 0;
    }
    default:
        return false;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

bool decodePngRows(const uint8_t* data, std::size_t size, PngRowsPicture& picture)
{
    if (data == nullptr)
        return false;
    PngLayout layout;
    if (!readLayout(data, size, layout))
        return false;
    const uint32_t width = layout.width;
    const uint32_t height = layout.height;
    if (!imageSizeAcceptable(width, height))
        return false;
    const uint64_t pixelBits = uint64_t(layout.depth) * uint64_t(layout.channels);
    // Checked before the block is allocated, so a tiny file cannot claim a huge picture. A file of
    // 1000 bytes may claim 1,036,096 bytes of pixels, so a 1000 x 1000 RGBA picture at 8 bits,
    // 4,000,000 bytes, is refused.
    if (uint64_t(width) * height * pixelBits / 8 > uint64_t(size) * kRowsMaxInflateRatio + kRowsInflateSlack)
        return false;

    // Rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes.
    const std::size_t rowBytes = std::size_t((uint64_t(width) * pixelBits + 7) / 8);
    // Each stored row is led by one byte naming its filter.
    const std::size_t stride = rowBytes + 1;
    const std::size_t rawSize = stride * height;
    const std::size_t outBytes = std::size_t(width) * height * 4;
    // One block for the inflated rows and the picture: the rows lie so that
    // each row of words is written only over rows already decoded (at the
    // block's end when a row of words is longer than a stored row, else at
    // its start).
    const std::size_t blockBytes = (std::max(outBytes, rawSize) + kRowsOverread + 3) / 4 * 4;
    // For 4 x 2 RGB at 8 bits the stride is 13, the block 48 bytes and the offset 48 - 16 - 26 =
    // 6. Row 0 writes bytes 0 to 15 while stored row 1 starts at 19, so nothing unread is lost.
    // RGBA at 8 bits has a stride one byte longer than its words, so offset 0 keeps the writes
    // behind the reads.
    const std::size_t rawOffset = stride <= std::size_t(width) * 4 ? blockBytes - kRowsOverread - rawSize : 0;
    std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[blockBytes / 4]);
    if (!block)
        return false;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(block.get());
    uint8_t* raw = bytes + rawOffset;

    // The image data in one piece.
    std::vector<uint8_t> joined;
    // There is at least one piece, since readLayout refuses a file without image data. A single
    // piece is inflated in place, without a copy.
    const uint8_t* compressed = layout.data.front().first;
    std::size_t compressedSize = layout.data.front().second;
    if (layout.data.size() > 1) {
        std::size_t total = 0;
        for (const auto& piece : layout.data)
            total += piece.second;
        joined.reserve(total);
        for (const auto& piece : layout.data)
            joined.insert(joined.end(), piece.first, piece.first + piece.second);
        compressed = joined.data();
        compressedSize = joined.size();
    }
    // One decompressor per thread, made on that thread's first call and kept for later ones. If
    // making it failed, it stays null and later calls on the thread return false too.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    std::size_t used = 0;
    std::size_t produced = 0;
    // Success alone is not enough: because `produced` is asked for, libdeflate also accepts output
    // shorter than the buffer, and `used` shows bytes left over after the stream.
    if (libdeflate_zlib_decompress_ex(decompressor.get(), compressed, compressedSize, raw, rawSize, &used,
                                      &produced) != LIBDEFLATE_SUCCESS ||
        used != compressedSize || produced != rawSize)
        return false; // short, long or damaged data: libpng says which
    // Swapping with an empty vector gives the memory back at once, which clear() would not do.
    std::vector<uint8_t>().swap(joined);

    // The filters work on bytes, so pixels smaller than a byte use a distance of 1: 4-bit grey
    // gives 4 / 8 = 0, raised to 1.
    const std::size_t bpp = std::max<std::size_t>(1, std::size_t(pixelBits / 8));
    // Zero-filled because the first row is filtered against a row of zeros. Each half has its own
    // room for the vector loops to run over.
    std::vector<uint8_t> rows(2 * (rowBytes + kRowsOverread), 0);
    uint8_t* current = rows.data();
    uint8_t* prior = rows.data() + rowBytes + kRowsOverread;
    uint32_t* out = block.get();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* stored = raw + std::size_t(y) * stride;
        // The row must be fully decoded into scratch before convertRow writes, as those words may
        // land on the stored bytes just read.
        if (!unfilterRow(current, stored + 1, prior, rowBytes, bpp, stored[0]))
            return false;
        if (!convertRow(layout, current, out + std::size_t(y) * width))
            return false;
        std::swap(current, prior);
    }
    // Ownership passes to the caller here, to be freed with delete[]; on the earlier returns the
    // unique_ptr frees the block.
    picture.pixels = block.release();
    picture.width = int32_t(width);
    picture.height = int32_t(height);
    // Tells that the file can carry alpha, not that some pixel is in fact see-through.
    picture.hasAlpha = layout.colourType == 6 || layout.transparency;
    return true;
}
