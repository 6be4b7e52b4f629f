#include "Engine/Image/KImageHandlerBmp.h"

#include "Engine/Image/ImageBytes.h"
#include "Engine/System/KLog.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <string>
#include <vector>

namespace {

using imagetest::pixelsOf;
using testsupport::TempDir;

using imagetest::argb;

// A BMP with a 40-byte header; `extra` (bit-field masks or a colour table of
// 4-byte entries) follows the header, then the pixel data.
std::vector<uint8_t> makeBmp(int32_t width, int32_t height, int bits, uint32_t compression,
                             const std::vector<uint8_t>& extra, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    const uint32_t offset = uint32_t(54 + extra.size());
    imageWrite32(&file[2], uint32_t(offset + pixels.size()));
    imageWrite32(&file[10], offset);
    imageWrite32(&file[14], 40);
    imageWrite32(&file[18], uint32_t(width));
    imageWrite32(&file[22], uint32_t(height));
    imageWrite16(&file[26], 1);
    imageWrite16(&file[28], uint32_t(bits));
    imageWrite32(&file[30], compression);
    file.insert(file.end(), extra.begin(), extra.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

std::vector<uint8_t> masks(uint32_t red, uint32_t green, uint32_t blue)
{
    std::vector<uint8_t> bytes(12);
    imageWrite32(&bytes[0], red);
    imageWrite32(&bytes[4], green);
    imageWrite32(&bytes[8], blue);
    return bytes;
}

class KImageHandlerBmpTest : public testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    bool decode(const std::vector<uint8_t>& file)
    {
        KImageHandlerBmp handler;
        return handler.decode(file.data(), file.size(), picture);
    }

    ImageBuffer picture;
};

// Files written by ImageMagick in the common BMP variants decode to the
// pixels ImageMagick reads back from them.
TEST_F(KImageHandlerBmpTest, DecodesWhatImageMagickWrites)
{
    if (!imagetest::haveConvert())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    TempDir dir;
    ASSERT_TRUE(imagetest::makeSourcePicture(dir));
    struct Case {
        const char* arguments;
        int headerSize;
        int bits;
        int compression;
        bool alpha;
        int tolerance; // 5- and 6-bit channels: we shift, ImageMagick scales
    };
    const Case cases[] = {
        {"BMP2:out.bmp", 12, 24, 0, false, 0},
        {"BMP3:out.bmp", 40, 24, 0, false, 0},
        {"-colors 2 BMP3:out.bmp", 40, 1, 0, false, 0},
        {"-colors 16 BMP3:out.bmp", 40, 4, 0, false, 0},
        {"-colors 200 -compress None BMP3:out.bmp", 40, 8, 0, false, 0},
        {"-colors 200 -compress RLE BMP3:out.bmp", 40, 8, 1, false, 0},
        {"-define bmp:subtype=RGB565 BMP:out.bmp", 124, 16, 3, false, 7},
        {"-define bmp:subtype=RGB555 BMP:out.bmp", 124, 16, 3, false, 7},
        {"-alpha set -channel A -fx '(i+j)/(w+h)' +channel BMP:out.bmp", 124, 32, 3, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_TRUE(imagetest::convert(dir, std::string("source.png ") + c.arguments));
        const std::vector<uint8_t> file = imagetest::readBytes(dir, "out.bmp");
        ASSERT_GE(file.size(), 34u);
        EXPECT_EQ(imageRead32(&file[14]), uint32_t(c.headerSize));
        EXPECT_EQ(imageRead16(&file[c.headerSize == 12 ? 24 : 28]), c.bits);
        if (c.headerSize != 12) {
            EXPECT_EQ(imageRead32(&file[30]), uint32_t(c.compression));
        }

        ImageBuffer result;
        KImageHandlerBmp handler;
        ASSERT_TRUE(handler.decode(file.data(), file.size(), result));
        EXPECT_EQ(result.width, 13);
        EXPECT_EQ(result.height, 9);
        EXPECT_EQ(result.hasAlpha, c.alpha);
        EXPECT_TRUE(result.trueColour);
        const std::vector<uint32_t> reference = imagetest::referencePixels(dir, "out.bmp", 13, 9);
        ASSERT_FALSE(reference.empty());
        EXPECT_LE(imagetest::maxChannelDifference(pixelsOf(result), reference), c.tolerance);
    }
}

// An uncompressed 32-bit file (as PIL writes RGBA) keeps its fourth byte as
// alpha.
TEST_F(KImageHandlerBmpTest, Uncompressed32BitKeepsAlpha)
{
    if (!testsupport::haveTool("/usr/bin/python3"))
        HO_SKIP_WITHOUT_TOOL() << "python3 is not installed";
    TempDir dir;
    const int status = testsupport::runCommand(
        "/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGBA', (3, 2)); "
        "im.putdata([(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0), (1, 2, 3, 4), (5, 6, 7, 8), (9, 10, 11, 12)]); "
        "im.save('out.bmp')\"",
        dir.path());
    if (status != 0)
        HO_SKIP_WITHOUT_TOOL() << "PIL is not available";
    const std::vector<uint8_t> file = imagetest::readBytes(dir, "out.bmp");
    ASSERT_EQ(imageRead16(&file[28]), 32);
    ASSERT_EQ(imageRead32(&file[30]), 0u);
    ASSERT_TRUE(decode(file));
    EXPECT_TRUE(picture.hasAlpha);
    const std::vector<uint32_t> expected = {argb(255, 255, 0, 0), argb(128, 0, 255, 0), argb(0, 0, 0, 255),
                                            argb(4, 1, 2, 3),     argb(8, 5, 6, 7),     argb(12, 9, 10, 11)};
    EXPECT_EQ(pixelsOf(picture), expected);
}

TEST_F(KImageHandlerBmpTest, OneBitRowsYieldExactlyWidthPixels)
{
    // Palette: entry 0 black, entry 1 white. Rows are one byte plus padding;
    // the five low bits of each byte are set and must be ignored.
    const std::vector<uint8_t> palette = {0, 0, 0, 0, 255, 255, 255, 0};
    const std::vector<uint8_t> rows = {0x5F, 0, 0, 0,   // bottom row: 0 1 0
                                       0xBF, 0, 0, 0};  // top row: 1 0 1
    ASSERT_TRUE(decode(makeBmp(3, 2, 1, 0, palette, rows)));
    const uint32_t b = argb(255, 0, 0, 0);
    const uint32_t w = argb(255, 255, 255, 255);
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{w, b, w, b, w, b}));
    EXPECT_FALSE(picture.hasAlpha);
}

TEST_F(KImageHandlerBmpTest, RowOrderFollowsTheSignOfTheHeight)
{
    const std::vector<uint8_t> rows = {1, 2, 3, 0,   // first stored row
                                       4, 5, 6, 0};  // second stored row
    ASSERT_TRUE(decode(makeBmp(1, 2, 24, 0, {}, rows)));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{argb(255, 6, 5, 4), argb(255, 3, 2, 1)}));
    ASSERT_TRUE(decode(makeBmp(1, -2, 24, 0, {}, rows)));
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{argb(255, 3, 2, 1), argb(255, 6, 5, 4)}));
}

TEST_F(KImageHandlerBmpTest, Uncompressed16BitIs555)
{
    // 0x7FFF white, 0x8000 (bit 15 only) black, 0x7C00 red.
    const std::vector<uint8_t> rows = {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x7C, 0, 0};
    ASSERT_TRUE(decode(makeBmp(3, 1, 16, 0, {}, rows)));
    EXPECT_EQ(pixelsOf(picture),
              (std::vector<uint32_t>{argb(255, 248, 248, 248), argb(255, 0, 0, 0), argb(255, 248, 0, 0)}));
}

TEST_F(KImageHandlerBmpTest, BitFieldLayouts)
{
    // 32 bits, masks red 0xFF000000, green 0xFF0000, blue 0xFF00: bytes x, b, g, r.
    ASSERT_TRUE(decode(makeBmp(1, 1, 32, 3, masks(0xFF000000, 0xFF0000, 0xFF00), {0x77, 3, 2, 1})));
    EXPECT_EQ(picture.pixels[0], argb(255, 1, 2, 3));
    EXPECT_FALSE(picture.hasAlpha);
    // 32 bits, masks 0xFF0000, 0xFF00, 0xFF: bytes b, g, r, a.
    ASSERT_TRUE(decode(makeBmp(1, 1, 32, 3, masks(0xFF0000, 0xFF00, 0xFF), {3, 2, 1, 0x80})));
    EXPECT_EQ(picture.pixels[0], argb(0x80, 1, 2, 3));
    EXPECT_TRUE(picture.hasAlpha);
    // 16 bits 5-6-5: 0x07E0 is full green (6 bits shifted by 2).
    ASSERT_TRUE(decode(makeBmp(1, 1, 16, 3, masks(0xF800, 0x7E0, 0x1F), {0xE0, 0x07, 0, 0})));
    EXPECT_EQ(picture.pixels[0], argb(255, 0, 252, 0));
}

// Masks other than the four known layouts used to report success with the
// pixels unfilled; they are refused now.
TEST_F(KImageHandlerBmpTest, UnknownBitFieldMasksAreRefused)
{
    picture.adoptPixels(new uint32_t[1]{42}, 1, 1, false, true);
    EXPECT_FALSE(decode(makeBmp(1, 1, 16, 3, masks(0xF00, 0xF0, 0xF), {0, 0, 0, 0})));
    EXPECT_NE(logEarlyBuffer().find("BMP: unsupported bitfields masks 0xF00, 0xF0, 0xF for 16 bits"), std::string::npos);
    EXPECT_EQ(picture.pixels[0], 42u);
}

TEST_F(KImageHandlerBmpTest, RefusalsAndTheirLogLines)
{
    struct Case {
        std::vector<uint8_t> file;
        const char* line; // nullptr: no line
    };
    std::vector<uint8_t> shortHeader = makeBmp(1, 1, 24, 0, {}, {0, 0, 0, 0});
    imageWrite32(&shortHeader[14], 20);
    std::vector<uint8_t> notBm = makeBmp(1, 1, 24, 0, {}, {0, 0, 0, 0});
    notBm[1] = 'A';
    const std::vector<uint8_t> headerOnly = makeBmp(1, 1, 24, 0, {}, {});
    std::vector<uint8_t> offsetPastEnd = makeBmp(1, 1, 24, 0, {}, {0, 0, 0, 0});
    imageWrite32(&offsetPastEnd[10], 100000);
    const Case cases[] = {
        {makeBmp(1, 1, 24, 3, masks(0xFF0000, 0xFF00, 0xFF), {0, 0, 0, 0}),
         "BMP: unsupported bit depth of 24 for bitfields method"},
        {makeBmp(1, 1, 2, 0, {}, {0, 0, 0, 0}), "BMP: unsupported bit depth of 2 for uncompressed data"},
        {makeBmp(1, 1, 4, 1, {}, {0, 1}), "BMP: unsupported bit depth of 4 for RLE8 method"},
        {makeBmp(1, 1, 8, 2, {}, {0, 1}), "BMP: unsupported bit depth of 8 for RLE4 method"},
        {makeBmp(1, 1, 24, 5, {}, {0, 0, 0, 0}), "BMP: unsupported compression method 5"},
        {makeBmp(4, 4, 24, 0, {}, {0, 0, 0, 0}), "BMP: file is too short"},
        {offsetPastEnd, "BMP: file is too short"},
        {makeBmp(100000, 100000, 8, 1, {}, {0, 1}), "BMP: unsupported picture size of 100000 x 100000"},
        {makeBmp(0, 1, 24, 0, {}, {0, 0, 0, 0}), "BMP: unsupported picture size of 0 x 1"},
        {makeBmp(-3, 1, 24, 0, {}, {0, 0, 0, 0}), "BMP: unsupported picture size of -3 x 1"},
        {makeBmp(1, INT32_MIN, 24, 0, {}, {0, 0, 0, 0}), "BMP: unsupported picture size of 1 x -2147483648"},
        {shortHeader, nullptr},
        {notBm, nullptr},
        {std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {std::vector<uint8_t>(headerOnly.begin(), headerOnly.begin() + 40), nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        logReset();
        EXPECT_FALSE(decode(c.file));
        EXPECT_EQ(picture.pixels, nullptr);
        if (c.line)
            EXPECT_NE(logEarlyBuffer().find(std::string(c.line) + "\n"), std::string::npos) << logEarlyBuffer();
        else
            EXPECT_EQ(logEarlyBuffer(), "");
    }
}

// Palette for the run-length cases: entry 0 keeps its reserved byte 0, so the
// pixels a stream skips are transparent; entry i is blue i, green 10 i, red
// 20 i.
std::vector<uint8_t> runLengthPalette(int entries)
{
    std::vector<uint8_t> palette;
    for (int i = 0; i < entries; ++i) {
        palette.push_back(uint8_t(i));
        palette.push_back(uint8_t(10 * i));
        palette.push_back(uint8_t(20 * i));
        palette.push_back(i == 0 ? 0x00 : 0x55);
    }
    palette[0] = 7; // entry 0: blue 7, so its raw bytes differ from 0
    return palette;
}

uint32_t entry(int i)
{
    return argb(255, 20 * i, 10 * i, i == 0 ? 7 : i);
}

// RLE4: runs alternate nibbles, literals read two per byte with padding to an
// even byte count, pixels past the row end are dropped, and a delta leaves the
// pixels it skips with entry 0's raw bytes.
TEST_F(KImageHandlerBmpTest, Rle4RunsLiteralsAndDeltas)
{
    const std::vector<uint8_t> stream = {
        0x04, 0x12,                         // row 0: 1 2 1 2
        0x00, 0x05, 0x34, 0x56, 0x70, 0x00, // literal 3 4 5 6 7 (3 bytes, 1 pad): 7 is past the row end
        0x00, 0x00,                         // end of line
        0x00, 0x03, 0x12, 0x30,             // literal 1 2 3 (2 bytes, no pad)
        0x00, 0x02, 0x02, 0x01,             // delta: x 5 of row 2
        0x02, 0x66,                         // 6 6
        0x00, 0x00,                         // end of line: past the last row
        0x00, 0x01,                         // end of picture
        0x04, 0x11,                         // never read
    };
    ASSERT_TRUE(decode(makeBmp(8, 3, 4, 2, runLengthPalette(16), stream)));
    EXPECT_FALSE(picture.hasAlpha);
    const uint32_t s = 0x00000007; // entry 0 as stored: blue 7, reserved 0
    const std::vector<uint32_t> expected = {
        // picture row 0 = file row 2
        s, s, s, s, s, entry(6), entry(6), s,
        // picture row 1 = file row 1
        entry(1), entry(2), entry(3), s, s, s, s, s,
        // picture row 2 = file row 0
        entry(1), entry(2), entry(1), entry(2), entry(3), entry(4), entry(5), entry(6),
    };
    EXPECT_EQ(pixelsOf(picture), expected);
}

// ImageMagick codes whole padded rows: a 13-pixel row carries 3 more pixels
// before its end of line. Those are dropped, not carried to the next row.
TEST_F(KImageHandlerBmpTest, Rle8PixelsPastTheRowEndAreDropped)
{
    const std::vector<uint8_t> stream = {0x03, 1, 0x02, 9, 0x00, 0x00, 0x01, 2, 0x00, 0x01};
    ASSERT_TRUE(decode(makeBmp(3, 2, 8, 1, runLengthPalette(256), stream)));
    const uint32_t s = 0x00000007;
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{entry(2), s, s, entry(1), entry(1), entry(1)}));
}

TEST_F(KImageHandlerBmpTest, Rle8LiteralPaddingAndTopDownRows)
{
    const std::vector<uint8_t> stream = {
        0x00, 0x03, 1, 2, 3, 0xEE, // literal of 3 plus one pad byte
        0x00, 0x00,                // end of line
        0x02, 4,                   // row 1: 4 4
        0x00, 0x01,
    };
    ASSERT_TRUE(decode(makeBmp(3, -2, 8, 1, runLengthPalette(256), stream)));
    const std::vector<uint32_t> expected = {entry(1), entry(2), entry(3), entry(4), entry(4), 0x00000007};
    EXPECT_EQ(pixelsOf(picture), expected);
}

// Runs and deltas that lead outside the picture stop there; nothing is
// written outside it, and a stream that just ends keeps what it drew.
TEST_F(KImageHandlerBmpTest, Rle8StreamsThatLeaveThePicture)
{
    struct Case {
        std::vector<uint8_t> stream;
        std::vector<uint32_t> expected; // picture row 0 is the file's last row (height 2)
    };
    const uint32_t s = 0x00000007;
    const Case cases[] = {
        {{0xFF, 1}, {s, s, entry(1), entry(1)}},
        {{0x00, 0x02, 200, 200, 0x05, 1}, {s, s, s, s}},
        {{0x00, 0x02, 1, 0, 0x01, 2, 0x00, 0x02, 250, 1, 0x03, 3}, {s, s, s, entry(2)}},
        {{0x05, 1, 0x00, 0x00, 0x01, 3}, {entry(3), s, entry(1), entry(1)}},
        {{0x01, 1, 0x00}, {s, s, entry(1), s}},
        {{0x00, 0x09, 1, 2, 3}, {s, s, entry(1), entry(2)}},
        {{0x00, 0x02, 1}, {s, s, s, s}},
        {{}, {s, s, s, s}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        ASSERT_TRUE(decode(makeBmp(2, 2, 8, 1, runLengthPalette(256), c.stream)));
        EXPECT_EQ(pixelsOf(picture), c.expected);
    }
}

// A colour table cut short by the end of the file reads 0 for the missing
// entries rather than bytes past the data.
TEST_F(KImageHandlerBmpTest, ColourTableCutByTheEndOfTheFile)
{
    // One table entry (blue 9, green 8, red 7), then the stream: a run of
    // entry 0 and a run of entry 5. The table's entry 1 overlaps the stream;
    // entries from 2 on lie past the end of the file.
    std::vector<uint8_t> file = makeBmp(2, 1, 8, 1, {9, 8, 7, 0}, {0x01, 0x00, 0x01, 0x05});
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{argb(255, 7, 8, 9), 0}));
}

TEST_F(KImageHandlerBmpTest, EncodesTwentyFourBitRowsWithPadding)
{
    // Back-buffer words: red in bits 0 to 7.
    picture.adoptPixels(new uint32_t[2]{0xFF332211, 0xFF665544}, 1, 2, false, true);
    KImageHandlerBmp handler;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(handler.encode(out, size, picture, 94));
    std::vector<uint8_t> file(out, out + size);
    delete[] out;
    ASSERT_EQ(size, 54u + 2 * 4);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(imageRead32(&file[2]), 62u);
    EXPECT_EQ(imageRead32(&file[10]), 54u);
    EXPECT_EQ(imageRead32(&file[14]), 40u);
    EXPECT_EQ(imageRead32(&file[18]), 1u);
    EXPECT_EQ(imageRead32(&file[22]), 2u);
    EXPECT_EQ(imageRead16(&file[26]), 1);
    EXPECT_EQ(imageRead16(&file[28]), 24);
    EXPECT_EQ(imageRead32(&file[30]), 0u);
    EXPECT_EQ(imageRead32(&file[38]), 2835u);
    EXPECT_EQ(imageRead32(&file[42]), 2835u);
    // Bottom row first: blue, green, red, then one zero byte of padding.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.end()),
              (std::vector<uint8_t>{0x66, 0x55, 0x44, 0, 0x33, 0x22, 0x11, 0}));
}

// Pictures with alpha hold ARGB words; the 32-bit file stores them as blue,
// green, red, alpha, so ImageMagick reads back the same colours.
TEST_F(KImageHandlerBmpTest, EncodesThirtyTwoBitPicturesThatImageMagickReads)
{
    picture.adoptPixels(new uint32_t[3]{argb(255, 200, 100, 50), argb(255, 1, 2, 3), argb(255, 0, 0, 255)}, 3, 1,
                        true, true);
    KImageHandlerBmp handler;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(handler.encode(out, size, picture, 94));
    std::vector<uint8_t> file(out, out + size);
    delete[] out;
    ASSERT_EQ(size, 54u + 12);
    EXPECT_EQ(imageRead16(&file[28]), 32);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 54, file.begin() + 58), (std::vector<uint8_t>{50, 100, 200, 255}));

    ImageBuffer back;
    ASSERT_TRUE(handler.decode(file.data(), file.size(), back));
    EXPECT_EQ(pixelsOf(back), pixelsOf(picture));

    if (!imagetest::haveConvert())
        return;
    TempDir dir;
    testsupport::writeFile(dir / "ours.bmp", file);
    const std::vector<uint32_t> reference = imagetest::referencePixels(dir, "ours.bmp", 3, 1);
    ASSERT_EQ(reference.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reference[i] & 0xFFFFFF, picture.pixels[i] & 0xFFFFFF) << i;
}

TEST_F(KImageHandlerBmpTest, EncoderRefusesWhatItCannotWrite)
{
    KImageHandlerBmp handler;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    EXPECT_FALSE(handler.encode(out, size, picture, 94)); // no pixels
    picture.adoptPixels(new uint32_t[2]{0, 0}, 4, 4, false, false);
    EXPECT_FALSE(handler.encode(out, size, picture, 94)); // compressed blocks
    EXPECT_EQ(out, nullptr);
}

} // namespace
