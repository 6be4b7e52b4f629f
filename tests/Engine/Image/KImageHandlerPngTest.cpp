/*
 * Checks PNG decoding and encoding with files from three sources: ImageMagick, Python's PIL, and
 * chunks put together by hand with zlib. The tool files are compared with what ImageMagick reads
 * from them. The hand-built ones allow exact control over lengths, checksums and the CgBI variant,
 * so their expected pixels can be written out in the tests. Broken files must log a matching
 * message and leave an existing picture as it was. The encoder's output is read back by both
 * ImageMagick and the handler itself.
 */
#include "Engine/Image/KImageHandlerPng.h"

#include "Engine/System/KLog.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using imagetest::pixelsOf;
using imagetest::readBytes;
using imagetest::referencePixels;
using testsupport::TempDir;

constexpr const char* kPython = "/usr/bin/python3";

using imagetest::argb;

// PNG numbers are stored high byte first. The counter must be signed, because the loop ends when
// it drops to -8.
void appendBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Writes length, type, data and checksum. The type must have at least four characters, of which
// four are used.
void appendChunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data, bool badCrc = false)
{
    // The length counts the data alone, while the checksum covers type and data. An empty IEND
    // chunk thus has length 0 but still a checksum over its name.
    appendBe32(file, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    uint32_t crc = uint32_t(crc32(0L, body.data(), uInt(body.size())));
    // Flipping one bit is enough to make the checksum wrong and leaves the rest of the file valid.
    appendBe32(file, badCrc ? crc ^ 1 : crc);
}

// Gives the 13 data bytes of the header: two sizes of four bytes, depth, colour type, and zeros
// for compression, filter and interlace method.
std::vector<uint8_t> ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType)
{
    std::vector<uint8_t> data;
    appendBe32(data, width);
    appendBe32(data, height);
    data.insert(data.end(), {depth, colourType, 0, 0, 0});
    return data;
}

// Deflate data: with a zlib wrapper (windowBits 15) or raw (-15).
std::vector<uint8_t> deflateBytes(const std::vector<uint8_t>& input, int windowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so a single call with Z_FINISH reaches the end
    // of the stream. The vector is then cut to the bytes really written.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(input.size())));
    // Older zlib interfaces take a pointer to non-const input, though deflate does not write
    // through it.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = uInt(input.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Opens the hand-built files and is also compared with the first eight bytes of the encoder's
// output.
const std::vector<uint8_t> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct CgbiOptions {
    uint32_t cgbiLength = 4;   // 4 marks the variant; other lengths are skipped
    bool splitImageData = true; // the stream spread over two IDAT chunks
    bool badImageDataCrc = false;
};

// A "CgBI" file as the iOS tools write it: the "CgBI" chunk ahead of IHDR and
// the image data as raw deflate data (a zlib stream when the chunk is not of
// the variant). `rows` are the filtered rows (filter byte 0, then the bytes).
std::vector<uint8_t> makeCgbiPng(uint32_t width, uint32_t height, uint8_t colourType,
                                 const std::vector<uint8_t>& rows, const CgbiOptions& options = {})
{
    std::vector<uint8_t> file = kSignature;
    std::vector<uint8_t> cgbiData(options.cgbiLength, 0);
    if (options.cgbiLength == 4)
        cgbiData = {0x50, 0x00, 0x20, 0x02};
    appendChunk(file, "CgBI", cgbiData);
    appendChunk(file, "IHDR", ihdr(width, height, 8, colourType));
    std::vector<uint8_t> stream = deflateBytes(rows, options.cgbiLength == 4 ? -15 : 15);
    // With more than two bytes both halves are non-empty. The cut falls at any point of the
    // compressed stream, so the decoder has to join the chunks before it can unpack them. The bad
    // checksum goes to the first half only.
    if (options.splitImageData && stream.size() > 2) {
        std::size_t half = stream.size() / 2;
        appendChunk(file, "IDAT", std::vector<uint8_t>(stream.begin(), stream.begin() + half), options.badImageDataCrc);
        appendChunk(file, "IDAT", std::vector<uint8_t>(stream.begin() + half, stream.end()));
    } else {
        appendChunk(file, "IDAT", stream, options.badImageDataCrc);
    }
    appendChunk(file, "IEND", {});
    return file;
}

// Needs no outside tool by itself; tests that do need one check for it and skip.
class KImageHandlerPngTest : public testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    bool decode(const std::vector<uint8_t>& bytes)
    {
        KImageHandlerPng handler;
        return handler.decode(bytes.data(), bytes.size(), picture);
    }

    ImageBuffer picture;
};

// Each fixture is written by ImageMagick or PIL; the decoded pixels must be
// what ImageMagick reads from the same file.
struct ToolCase {
    const char* name;
    const char* file;
    const char* tool; // "convert" or "python"
    // Arguments for convert, or the text of a Python script, depending on the tool. File names are
    // relative, as the commands run in the test's temporary directory.
    const char* command;
    bool hasAlpha;
    int tolerance; // 16-bit files: the reference rounds where libpng cuts
};

// The entries cover the colour types and bit depths that have to be widened to 32-bit words:
// packed grey, palettes, 16-bit samples, and transparency given as a separate colour or table. The
// name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
const ToolCase kToolCases[] = {
    {"Rgb", "rgb.png", "convert", "source.png PNG24:rgb.png", false, 0},
    {"RgbaGradientAlpha", "rgba.png", "convert",
     "source.png \\( -size 13x9 gradient:white-black \\) -alpha off -compose copy_opacity -composite PNG32:rgba.png",
     true, 0},
    {"Grey8", "grey8.png", "convert", "source.png -colorspace Gray -depth 8 -define png:color-type=0 grey8.png",
     false, 0},
    {"Grey1Packed", "grey1.png", "convert",
     "-size 13x9 pattern:checkerboard -colorspace Gray -depth 1 -define png:color-type=0 -define png:bit-depth=1 "
     "grey1.png",
     false, 0},
    {"Grey4Packed", "grey4.png", "convert",
     "source.png -colorspace Gray -define png:color-type=0 -define png:bit-depth=4 grey4.png", false, 0},
    {"PaletteOpaque", "palette.png", "convert", "source.png -colors 16 PNG8:palette.png", false, 0},
    {"Interlaced", "interlaced.png", "convert", "source.png -interlace PNG PNG24:interlaced.png", false, 0},
    {"Rgb16", "rgb16.png", "convert", "source.png -depth 16 PNG48:rgb16.png", false, 1},
    {"PaletteWithTransparency", "palette_trns.png", "python",
     "from PIL import Image\n"
     "im = Image.new('P', (5, 3))\n"
     "im.putpalette([255,0,0, 0,255,0, 0,0,255, 10,20,30])\n"
     "im.putdata([0,1,2,3,0, 1,2,3,0,1, 2,3,0,1,2])\n"
     "im.save('palette_trns.png', transparency=bytes([255, 128, 0, 40]))\n",
     true, 0},
    {"GreyWithTransparency", "grey_trns.png", "python",
     "from PIL import Image\n"
     "im = Image.new('L', (4, 2))\n"
     "im.putdata([0, 50, 100, 255, 50, 50, 0, 200])\n"
     "im.save('grey_trns.png', transparency=50)\n",
     true, 0},
    {"Grey16", "grey16.png", "python",
     "from PIL import Image\n"
     "im = Image.new('I;16', (4, 2))\n"
     "im.putdata([0, 257, 4660, 65535, 32768, 1000, 60000, 12345])\n"
     "im.save('grey16.png')\n",
     false, 1},
};

// Adds the table entry as a parameter to the plain fixture, so both share the decode helper and
// the log reset.
class KImageHandlerPngToolTest : public KImageHandlerPngTest, public testing::WithParamInterface<ToolCase> {};

TEST_P(KImageHandlerPngToolTest, DecodesAsImageMagickReads)
{
    const ToolCase& c = GetParam();
    if (!imagetest::haveConvert() || !testsupport::haveTool(kPython))
        HO_SKIP_WITHOUT_TOOL() << "needs ImageMagick and Python";
    TempDir dir;
    ASSERT_TRUE(imagetest::makeSourcePicture(dir));
    // Converted to std::string so that the text is compared and not the pointers.
    if (std::string(c.tool) == "convert") {
        ASSERT_TRUE(imagetest::convert(dir, c.command));
    } else {
        // Written to a file because the script has several lines and quotes that a command line
        // would have to escape.
        testsupport::writeFile(dir / "make.py", std::string(c.command));
        ASSERT_EQ(testsupport::runCommand(std::string(kPython) + " make.py", dir.path()), 0);
    }

    ASSERT_TRUE(decode(readBytes(dir, c.file))) << logEarlyBuffer();
    EXPECT_EQ(picture.hasAlpha, c.hasAlpha);
    EXPECT_TRUE(picture.trueColour);
    std::vector<uint32_t> expected = referencePixels(dir, c.file, picture.width, picture.height);
    ASSERT_FALSE(expected.empty());
    EXPECT_LE(imagetest::maxChannelDifference(pixelsOf(picture), expected), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Files, KImageHandlerPngToolTest, testing::ValuesIn(kToolCases),
                         [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

TEST_F(KImageHandlerPngTest, GreyWithAlphaIsRefused)
{
    if (!imagetest::haveConvert())
        HO_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
    TempDir dir;
    ASSERT_TRUE(imagetest::convert(dir, "-size 4x4 gradient: -alpha set -define png:color-type=4 ga.png"));
    // A marker value: a decoder that stored its size before refusing the file would overwrite the
    // 7.
    picture.width = 7;
    EXPECT_FALSE(decode(readBytes(dir, "ga.png")));
    EXPECT_NE(logEarlyBuffer().find("PNG: unsupported number of channels (2)"), std::string::npos);
    EXPECT_EQ(picture.width, 7);
    EXPECT_EQ(picture.pixels, nullptr);
}

// The variant's example pixel: blue 64, green 64, red 128, alpha 128 stored
// premultiplied; a transparent pixel keeps its stored colour; a colour above
// its alpha saturates.
TEST_F(KImageHandlerPngTest, CgbiRgbaIsUnpremultipliedAndReordered)
{
    // The first 0 is the filter byte, then come three pixels as blue, green, red, alpha. In the
    // first, 64 * 255 / 128 = 127.5 is cut to 127 and red 128 gives 255. The second has alpha 0,
    // where no division is possible. In the third, blue 200 * 255 / 100 = 510 is held at 255.
    std::vector<uint8_t> rows = {0, 64, 64, 128, 128, 10, 20, 30, 0, 200, 100, 50, 100};
    ASSERT_TRUE(decode(makeCgbiPng(3, 1, 6, rows))) << logEarlyBuffer();
    ASSERT_EQ(picture.width, 3);
    ASSERT_EQ(picture.height, 1);
    EXPECT_TRUE(picture.hasAlpha);
    EXPECT_EQ(picture.pixels[0], argb(128, 255, 127, 127));
    EXPECT_EQ(picture.pixels[1], argb(0, 30, 20, 10));
    EXPECT_EQ(picture.pixels[2], argb(100, 127, 255, 255));
}

TEST_F(KImageHandlerPngTest, CgbiRgbIsReordered)
{
    // Two rows of two pixels, each row led by its filter byte 0. The bytes 1, 2, 3 are blue, green
    // and red and come out as red 3, green 2, blue 1. This case also covers image data in a single
    // chunk.
    std::vector<uint8_t> rows = {0, 1, 2, 3, 40, 50, 60, 0, 7, 8, 9, 200, 201, 202};
    ASSERT_TRUE(decode(makeCgbiPng(2, 2, 2, rows, {.cgbiLength = 4, .splitImageData = false}))) << logEarlyBuffer();
    EXPECT_FALSE(picture.hasAlpha);
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{argb(255, 3, 2, 1), argb(255, 60, 50, 40),
                                                        argb(255, 9, 8, 7), argb(255, 202, 201, 200)}));
}

// A "CgBI" chunk of another length is skipped: the file is an ordinary PNG.
TEST_F(KImageHandlerPngTest, CgbiChunkOfOtherLengthIsSkipped)
{
    // The same bytes as the first pixel of the RGBA test, but read as plain red, green, blue,
    // alpha: nothing is swapped or divided by alpha.
    std::vector<uint8_t> rows = {0, 64, 64, 128, 128};
    ASSERT_TRUE(decode(makeCgbiPng(1, 1, 6, rows, {.cgbiLength = 6}))) << logEarlyBuffer();
    EXPECT_EQ(picture.pixels[0], argb(128, 64, 64, 128));
}

TEST_F(KImageHandlerPngTest, CgbiImageDataWithBadCrcFails)
{
    std::vector<uint8_t> rows = {0, 64, 64, 128, 128, 1, 2, 3, 4};
    EXPECT_FALSE(decode(makeCgbiPng(2, 1, 6, rows, {.badImageDataCrc = true})));
    EXPECT_NE(logEarlyBuffer().find("PNG: library error: IDAT: CRC error"), std::string::npos);
    EXPECT_EQ(picture.pixels, nullptr);
}

// The rows must hold a filter byte and width * 3 colour bytes each, 7 bytes for a width of 2.
// Nothing checks this, which lets badCases announce sizes that do not fit.
std::vector<uint8_t> plainPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> file = kSignature;
    appendChunk(file, "IHDR", ihdr(width, height, 8, 2));
    appendChunk(file, "IDAT", deflateBytes(rows, 15));
    appendChunk(file, "IEND", {});
    return file;
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* logged;
};

// Derives most of the broken files from one good 2 x 2 file. The signature takes 8 bytes and the
// IHDR chunk 25, so IDAT starts at offset 33 and its data at 41.
std::vector<BadCase> badCases()
{
    std::vector<uint8_t> good = plainPng(2, 2, {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12});
    std::vector<BadCase> cases;
    cases.push_back({"Empty", {}, "PNG: library error: Read Error"});
    cases.push_back({"NotAPng", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "PNG: library error: Not a PNG file"});
    // Byte 20 lies inside the IHDR data, just after the width.
    cases.push_back({"CutInHeader", std::vector<uint8_t>(good.begin(), good.begin() + 20), "PNG: library error: Read Error"});
    // Keeps four bytes of the compressed data. No exact reason is expected in the log, only that
    // the library reported an error.
    cases.push_back({"CutInImageData", std::vector<uint8_t>(good.begin(), good.begin() + 45), "PNG: library error:"});
    // A "CgBI" chunk whose checksum lies beyond the end of the data.
    std::vector<uint8_t> cutCgbi = kSignature;
    // Length, type and four data bytes leave three bytes where the checksum needs four, so reading
    // it runs past the end.
    cutCgbi.insert(cutCgbi.end(), {0, 0, 0, 4, 'C', 'g', 'B', 'I', 0x50, 0, 0x20, 0xC4, 0xFC, 0x31, 0xEB});
    cases.push_back({"CgbiChunkCut", cutCgbi, "PNG: library error:"});
    std::vector<uint8_t> badCrc = good;
    // The IHDR checksum fills bytes 29 to 32: 8 for the signature, 8 for length and type, 13 for
    // the data.
    badCrc[29] ^= 0xFF; // inside the IHDR CRC
    cases.push_back({"HeaderCrc", badCrc, "PNG: library error: IHDR: CRC error"});
    // 8000 x 8000 pixels announced by a file of a hundred bytes: refused
    // before anything is allocated.
    std::vector<uint8_t> huge = kSignature;
    appendChunk(huge, "IHDR", ihdr(8000, 8000, 8, 6));
    appendChunk(huge, "IDAT", deflateBytes({0, 1, 2, 3, 4}, 15));
    appendChunk(huge, "IEND", {});
    cases.push_back({"SizeBeyondTheData", huge, "PNG: image data too short for 8000 x 8000 pixels"});
    std::vector<uint8_t> tooLarge = kSignature;
    // The data are too short for this size too, so the expected message also fixes that the size
    // limit is checked before the data length.
    appendChunk(tooLarge, "IHDR", ihdr(100000, 100000, 8, 2));
    appendChunk(tooLarge, "IDAT", deflateBytes({0, 1, 2, 3}, 15));
    appendChunk(tooLarge, "IEND", {});
    cases.push_back({"SizeBeyondTheLimit", tooLarge, "PNG: unsupported image size (100000 x 100000)"});
    return cases;
}

TEST_F(KImageHandlerPngTest, BadFilesFailCleanlyAndKeepThePicture)
{
    // The picture owns the array from here on. The pointer is compared after each case, so even a
    // new buffer with the same content would be noticed.
    uint32_t* keep = new uint32_t[1]{0x12345678};
    picture.adoptPixels(keep, 1, 1, true, true);
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.name);
        logReset();
        EXPECT_FALSE(decode(c.bytes));
        EXPECT_NE(logEarlyBuffer().find(c.logged), std::string::npos) << logEarlyBuffer();
        EXPECT_EQ(picture.pixels, keep);
        EXPECT_EQ(picture.width, 1);
        EXPECT_TRUE(picture.hasAlpha);
    }
}

// Uses the same rows as the good file in badCases, and so shows that those files fail because of
// their damage and not because of how they are built.
TEST_F(KImageHandlerPngTest, HandBuiltFileDecodes)
{
    ASSERT_TRUE(decode(plainPng(2, 2, {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12})));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{argb(255, 1, 2, 3), argb(255, 4, 5, 6),
                                                        argb(255, 7, 8, 9), argb(255, 10, 11, 12)}));
}

// A picture without alpha holds the window's back-buffer words (red in bits
// 0 to 7); one with alpha holds ARGB words.
TEST_F(KImageHandlerPngTest, EncodesBothWordOrders)
{
    if (!imagetest::haveConvert())
        HO_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
    struct Case {
        bool hasAlpha;
        std::vector<uint32_t> words;
        std::vector<uint32_t> expected; // ARGB as ImageMagick reads the file
    };
    // In 0xFF332211 the low byte 11 is red, so the file must read 0xFF112233. The words with alpha
    // must come back bit for bit, even 0x01FF0000, whose colour would suffer if it were multiplied
    // by alpha on the way.
    const Case cases[] = {
        {false, {0xFF332211, 0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000},
         {0xFF112233, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
        {true, {0x80112233, 0x00000000, 0xFFFFFFFF, 0x01FF0000, 0x7F00FF00, 0xFE0000FF},
         {0x80112233, 0x00000000, 0xFFFFFFFF, 0x01FF0000, 0x7F00FF00, 0xFE0000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hasAlpha);
        ImageBuffer source;
        source.adoptPixels(new uint32_t[6], 3, 2, c.hasAlpha, true);
        std::memcpy(source.pixels, c.words.data(), 6 * sizeof(uint32_t));
        uint8_t* out = nullptr;
        std::size_t size = 0;
        KImageHandlerPng handler;
        ASSERT_TRUE(handler.encode(out, size, source, 94));
        std::vector<uint8_t> file(out, out + size);
        // Freed before the next assertion, since a failed ASSERT leaves the test at once.
        delete[] out;
        ASSERT_GT(size, 8u);
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8), kSignature);

        TempDir dir;
        testsupport::writeFile(dir / "out.png", file);
        EXPECT_EQ(referencePixels(dir, "out.png", 3, 2), c.expected);

        ASSERT_TRUE(decode(file));
        EXPECT_EQ(picture.hasAlpha, c.hasAlpha);
        // The handler gives ARGB words even when there is no alpha, so a decoded picture without
        // alpha is not in the order that encode expects for one.
        EXPECT_EQ(pixelsOf(picture), c.expected);
    }
}

TEST_F(KImageHandlerPngTest, EncodeRefusesARecordWithoutPixels)
{
    ImageBuffer empty;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    KImageHandlerPng handler;
    EXPECT_FALSE(handler.encode(out, size, empty, 94));
    // The pointer must stay null, so a caller has nothing to release after a refusal.
    EXPECT_EQ(out, nullptr);
}

} // namespace
