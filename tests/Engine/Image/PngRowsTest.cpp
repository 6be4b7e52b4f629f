/*
 * Checks decodePngRows, the quick way of reading PNG files, against libpng. rowsWritePng writes
 * the same picture plain and interlaced; decodePngRows declines the interlaced file, so the
 * handler's result for it is libpng's and serves as the reference for the plain file, read
 * directly and through the handler. A second test feeds files that decodePngRows must turn down
 * and checks what the handler then makes of them.
 */
#include "Engine/Image/PngRows.h"

#include "Engine/Image/ImageBuffer.h"
#include "Engine/Image/KImageHandlerPng.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using imagetest::pixelsOf;

// A file written by libpng: `colourType` at `depth`, each row with the
// filter `filter` (a PNG_FILTER_ value), interlaced or not, with a
// transparency chunk when `keyed`. The samples follow a pattern with smooth
// runs and jumps, so every filter has work to do.
struct RowsCase {
    const char* name;
    int colourType;
    int depth;
    // For palettes the chunk gives alphas to the first entries; for grey and RGB it names one
    // colour that reads as transparent.
    bool keyed;
    int filter;
};

std::vector<uint8_t> rowsWritePng(const RowsCase& c, uint32_t width, uint32_t height, bool interlaced)
{
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler installed, libpng's default one jumps back here on failure, and the
    // caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng hands `file` back through its io pointer, and each call appends the next piece of the
    // file.
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, size_t length) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, c.depth, c.colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, c.filter);
    const int maxSample = (1 << c.depth) - 1;
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette;
        // One entry for each index the depth can express, so no sample points past the palette.
        // The casts wrap: entry 7 has red 259 - 256 = 3.
        for (int i = 0; i <= maxSample; ++i)
            palette.push_back(png_color{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 101)});
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (c.keyed) {
            // Entries that get no alpha read as opaque. The minimum keeps the count within the
            // palette, which has two entries at depth 1.
            const uint8_t alphas[3] = {0, 128, 7};
            png_set_tRNS(png, info, alphas, std::min(3, maxSample + 1), nullptr);
        }
    } else if (c.keyed) {
        // The grey and RGB fields are filled together and libpng writes those the colour type
        // uses. At depth 8 the RGB key is 85, 127, 51, the samples the loop below gives to keyed
        // pixels.
        png_color_16 key{};
        key.gray = uint16_t(maxSample / 3);
        key.red = uint16_t(maxSample / 3);
        key.green = uint16_t(maxSample / 2);
        key.blue = uint16_t(maxSample / 5);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int channels = c.colourType == PNG_COLOR_TYPE_RGB          ? 3
                         : c.colourType == PNG_COLOR_TYPE_RGBA       ? 4
                         : c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
    // Rounded up to whole bytes: 37 one-bit pixels take (37 + 7) / 8 = 5.
    const std::size_t rowBytes = (std::size_t(width) * channels * c.depth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(rowBytes, 0));
    // The fixed start makes the noise the same in each call, so the plain and the interlaced file
    // of a case hold the same picture.
    uint32_t state = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int ch = 0; ch < channels; ++ch) {
                state = state * 1103515245u + 12345u;
                int sample = int((x * 7 + y * 3 + ch * 50) % (maxSample + 1));
                if ((state >> 16) % 5 == 0)
                    sample = int((state >> 8) % (maxSample + 1));
                // Some pixels carry the transparency key exactly.
                if (c.keyed && c.colourType != PNG_COLOR_TYPE_PALETTE && (x + y) % 4 == 0)
                    sample = c.colourType == PNG_COLOR_TYPE_GRAY ? maxSample / 3
                             : ch == 0                           ? maxSample / 3
                             : ch == 1                           ? maxSample / 2
                                                                 : maxSample / 5;
                // The sample's place in bits from the start of the row. Packed samples fill a byte
                // from its high end: at depth 2 the second grey pixel has bit 2 and is shifted by
                // 8 - 2 - 2 = 4. The OR relies on the rows starting zeroed; 16-bit samples go high
                // byte first, as PNG stores them.
                const std::size_t bit = (std::size_t(x) * channels + ch) * c.depth;
                if (c.depth == 16) {
                    rows[y][bit / 8] = uint8_t(sample >> 8);
                    rows[y][bit / 8 + 1] = uint8_t(sample);
                } else {
                    rows[y][bit / 8] |= uint8_t(sample << (8 - c.depth - bit % 8));
                }
            }
        }
    }
    // png_write_image takes whole rows and makes the interlace passes itself, so the same pointers
    // serve both kinds of file.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

bool rowsDecodeWithHandler(const std::vector<uint8_t>& file, ImageBuffer& picture)
{
    KImageHandlerPng handler;
    return handler.decode(file.data(), file.size(), picture);
}

// Every kind the quick way takes gives the words libpng gives (the same
// picture written interlaced, which libpng reads), for each filter.
TEST(PngRowsTest, GivesTheWordsLibpngGives)
{
    // PNG filters predict a byte from the one a whole pixel back, and the kinds differ in that
    // distance: 8 and 4 bytes for RGBA, 6 and 3 for RGB, 2 for 16-bit grey, 1 for the rest. Grey
    // with alpha is absent because the test below expects a refusal.
    const RowsCase cases[] = {
        {"rgba8 paeth", PNG_COLOR_TYPE_RGBA, 8, false, PNG_FILTER_PAETH},
        {"rgba8 sub", PNG_COLOR_TYPE_RGBA, 8, false, PNG_FILTER_SUB},
        {"rgba8 up", PNG_COLOR_TYPE_RGBA, 8, false, PNG_FILTER_UP},
        {"rgba8 average", PNG_COLOR_TYPE_RGBA, 8, false, PNG_FILTER_AVG},
        {"rgba8 none", PNG_COLOR_TYPE_RGBA, 8, false, PNG_FILTER_NONE},
        {"rgba8 mixed", PNG_COLOR_TYPE_RGBA, 8, false, PNG_ALL_FILTERS},
        {"rgba16 paeth", PNG_COLOR_TYPE_RGBA, 16, false, PNG_FILTER_PAETH},
        {"rgba16 average", PNG_COLOR_TYPE_RGBA, 16, false, PNG_FILTER_AVG},
        {"rgba16 sub", PNG_COLOR_TYPE_RGBA, 16, false, PNG_FILTER_SUB},
        {"rgb8 paeth", PNG_COLOR_TYPE_RGB, 8, false, PNG_FILTER_PAETH},
        {"rgb8 average keyed", PNG_COLOR_TYPE_RGB, 8, true, PNG_FILTER_AVG},
        {"rgb16 paeth keyed", PNG_COLOR_TYPE_RGB, 16, true, PNG_FILTER_PAETH},
        {"rgb16 sub", PNG_COLOR_TYPE_RGB, 16, false, PNG_FILTER_SUB},
        {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, PNG_ALL_FILTERS},
        {"grey2 keyed", PNG_COLOR_TYPE_GRAY, 2, true, PNG_FILTER_PAETH},
        {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, PNG_FILTER_AVG},
        {"grey8 keyed", PNG_COLOR_TYPE_GRAY, 8, true, PNG_FILTER_SUB},
        {"grey16 keyed", PNG_COLOR_TYPE_GRAY, 16, true, PNG_FILTER_PAETH},
        {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, PNG_ALL_FILTERS},
        {"palette2 keyed", PNG_COLOR_TYPE_PALETTE, 2, true, PNG_FILTER_UP},
        {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, PNG_FILTER_PAETH},
        {"palette8 keyed", PNG_COLOR_TYPE_PALETTE, 8, true, PNG_FILTER_AVG},
    };
    // An odd size: vector loops end in the middle of their steps, packed
    // rows in the middle of a byte.
    const uint32_t width = 37;
    const uint32_t height = 23;
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> plain = rowsWritePng(c, width, height, false);
        const std::vector<uint8_t> interlaced = rowsWritePng(c, width, height, true);
        ASSERT_FALSE(plain.empty());
        PngRowsPicture quick;
        ASSERT_TRUE(decodePngRows(plain.data(), plain.size(), quick));
        // decodePngRows leaves a raw array to its caller; owning it at once frees it even if an
        // assertion below ends the test.
        std::unique_ptr<uint32_t[]> quickPixels(quick.pixels);
        // Were the interlaced file taken, the reference would come from the very code under test.
        PngRowsPicture declined;
        ASSERT_FALSE(decodePngRows(interlaced.data(), interlaced.size(), declined)); // libpng's
        ImageBuffer viaHandler;
        ImageBuffer viaLibpng;
        ASSERT_TRUE(rowsDecodeWithHandler(plain, viaHandler));
        ASSERT_TRUE(rowsDecodeWithHandler(interlaced, viaLibpng));
        ASSERT_EQ(viaHandler.width, int32_t(width));
        ASSERT_EQ(viaHandler.height, int32_t(height));
        EXPECT_EQ(viaHandler.hasAlpha, viaLibpng.hasAlpha);
        EXPECT_EQ(quick.hasAlpha, viaLibpng.hasAlpha);
        const std::vector<uint32_t> expected = pixelsOf(viaLibpng);
        EXPECT_EQ(pixelsOf(viaHandler), expected);
        // The rows follow each other without padding, 37 * 23 = 851 words.
        EXPECT_EQ(std::vector<uint32_t>(quick.pixels, quick.pixels + width * height), expected);
    }
}

// Files the quick way leaves to libpng: libpng reads them or reports what
// is wrong, as before.
TEST(PngRowsTest, LeavesDamagedAndUnusualFilesToLibpng)
{
    const RowsCase rgba{"rgba", PNG_COLOR_TYPE_RGBA, 8, false, PNG_ALL_FILTERS};
    const std::vector<uint8_t> good = rowsWritePng(rgba, 9, 5, false);
    // The chunks' places: the image data is the chunk after IHDR (33 bytes in).
    const std::size_t dataChunk = 33;
    // The signature (8 bytes) and IHDR (4 length, 4 type, 13 data, 4 CRC) make up the 33; this
    // check fails if another chunk was written in between.
    ASSERT_EQ(std::memcmp(good.data() + dataChunk + 4, "IDAT", 4), 0);
    const uint32_t dataLength = uint32_t(good[dataChunk]) << 24 | uint32_t(good[dataChunk + 1]) << 16 |
                                uint32_t(good[dataChunk + 2]) << 8 | good[dataChunk + 3];
    // Works on a copy and gives its data chunk a matching CRC, which covers type and data but not
    // the length, hence dataLength + 4 bytes. It is stored high byte first after the data. An edit
    // must keep the chunk's length for this to hold.
    auto withDataCrc = [&](std::vector<uint8_t> bytes) {
        const uint32_t crc = uint32_t(crc32(0L, bytes.data() + dataChunk + 4, uInt(dataLength + 4)));
        for (int i = 0; i < 4; ++i)
            bytes[dataChunk + 8 + dataLength + i] = uint8_t(crc >> (24 - 8 * i));
        return bytes;
    };
    std::vector<uint8_t> badCrc = good;
    // This is the first byte of the zlib stream. The flip changes the two-byte zlib header by
    // 16384, not a multiple of 31, so the header check fails as well as the CRC.
    badCrc[dataChunk + 8] ^= 0x40;
    // With the CRC put right, the damage shows only when the data is inflated.
    std::vector<uint8_t> damagedStream = withDataCrc(badCrc);
    // The end chunk is 12 bytes: a zero length, the type and the CRC.
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 12);
    const RowsCase grey{"grey", PNG_COLOR_TYPE_GRAY, 8, false, PNG_FILTER_NONE};
    const RowsCase greyAlpha{"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, PNG_FILTER_NONE};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // What the handler returns. Of these cases it reads just the interlaced one; grey with
        // alpha is refused although its bytes are intact.
        bool libpngReadsIt;
    };
    const Case cases[] = {
        {"interlaced", rowsWritePng(rgba, 9, 5, true), true},
        {"grey with alpha", rowsWritePng(greyAlpha, 9, 5, false), false},
        {"image data with a bad CRC", badCrc, false},
        {"image data damaged under a good CRC", damagedStream, false},
        {"no end chunk", noEnd, false},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngRowsPicture quick;
        EXPECT_FALSE(decodePngRows(c.bytes.data(), c.bytes.size(), quick));
        // A refusal must leave no array behind, even when the damage is found partway, since
        // nothing here would free it.
        EXPECT_EQ(quick.pixels, nullptr);
        ImageBuffer picture;
        EXPECT_EQ(rowsDecodeWithHandler(c.bytes, picture), c.libpngReadsIt);
    }
    // A grey file is still taken (the refusals above are the file's, not the
    // kind's).
    const std::vector<uint8_t> greyFile = rowsWritePng(grey, 9, 5, false);
    // Size, depth and filter match the refused grey with alpha file, so the alpha channel is what
    // makes the difference.
    PngRowsPicture quick;
    ASSERT_TRUE(decodePngRows(greyFile.data(), greyFile.size(), quick));
    delete[] quick.pixels;
}

} // namespace
