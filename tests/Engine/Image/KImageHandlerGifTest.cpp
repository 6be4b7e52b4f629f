#include "Engine/Image/KImageHandlerGif.h"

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

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Colour i of the crafted tables: red 10 i, green 1, blue 255 - i.
uint32_t colour(int i)
{
    return rgb(10 * i, 1, 255 - i);
}

std::vector<uint8_t> colourTable(int entries)
{
    std::vector<uint8_t> table;
    for (int i = 0; i < entries; ++i) {
        table.push_back(uint8_t(10 * i));
        table.push_back(1);
        table.push_back(uint8_t(255 - i));
    }
    return table;
}

int tableSizeBits(int entries)
{
    int bits = 0;
    while ((2 << bits) < entries)
        ++bits;
    return bits;
}

// Header and logical screen; a global table when `globalEntries` > 0.
std::vector<uint8_t> gifHeader(int screenWidth, int screenHeight, int globalEntries, uint8_t background)
{
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, background, 0};
    imageWrite16(&file[6], uint32_t(screenWidth));
    imageWrite16(&file[8], uint32_t(screenHeight));
    if (globalEntries > 0) {
        file[10] = uint8_t(0x80 | tableSizeBits(globalEntries));
        const std::vector<uint8_t> table = colourTable(globalEntries);
        file.insert(file.end(), table.begin(), table.end());
    }
    return file;
}

// Packs codes least significant bit first with the code sizes a decoder uses
// for them, then cuts the bytes into sub-blocks ending with a 0 terminator.
std::vector<uint8_t> packCodes(int minimum, const std::vector<int>& codes, bool terminate = true)
{
    const int clear = 1 << minimum;
    int codeSize = minimum + 1;
    int next = clear + 2;
    bool first = true;
    std::vector<uint8_t> bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (int code : codes) {
        buffer |= uint32_t(code) << bits;
        bits += codeSize;
        while (bits >= 8) {
            bytes.push_back(uint8_t(buffer));
            buffer >>= 8;
            bits -= 8;
        }
        if (code == clear) {
            codeSize = minimum + 1;
            next = clear + 2;
            first = true;
        } else if (code == clear + 1) {
        } else if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            if (next > (1 << codeSize) - 1 && codeSize < 12)
                ++codeSize;
        }
    }
    if (bits > 0)
        bytes.push_back(uint8_t(buffer));
    std::vector<uint8_t> blocks = {uint8_t(minimum)};
    for (std::size_t i = 0; i < bytes.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, bytes.size() - i);
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), bytes.begin() + i, bytes.begin() + i + n);
    }
    if (terminate)
        blocks.push_back(0);
    return blocks;
}

// Clear, the indices as literal codes, end.
std::vector<int> literalCodes(int minimum, const std::vector<int>& indices)
{
    const int clear = 1 << minimum;
    std::vector<int> codes = {clear};
    int next = clear + 2;
    int codeSize = minimum + 1;
    bool first = true;
    for (int index : indices) {
        // Restart before the table fills, so every code stays a literal.
        if (next >= 4095) {
            codes.push_back(clear);
            next = clear + 2;
            codeSize = minimum + 1;
            first = true;
        }
        codes.push_back(index);
        if (first) {
            first = false;
        } else {
            ++next;
            if (next > (1 << codeSize) - 1 && codeSize < 12)
                ++codeSize;
        }
    }
    codes.push_back(clear + 1);
    return codes;
}

std::vector<uint8_t> imageDescriptor(int left, int top, int width, int height, uint8_t flags)
{
    std::vector<uint8_t> d(10, 0);
    d[0] = 0x2C;
    imageWrite16(&d[1], uint32_t(left));
    imageWrite16(&d[3], uint32_t(top));
    imageWrite16(&d[5], uint32_t(width));
    imageWrite16(&d[7], uint32_t(height));
    d[9] = flags;
    return d;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

class KImageHandlerGifTest : public testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    bool decode(const std::vector<uint8_t>& file)
    {
        KImageHandlerGif handler;
        return handler.decode(file.data(), file.size(), picture);
    }

    uint32_t at(int x, int y) const { return picture.pixels[y * picture.width + x]; }

    ImageBuffer picture;
};

TEST_F(KImageHandlerGifTest, DecodesWhatImageMagickWrites)
{
    if (!imagetest::haveConvert())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    TempDir dir;
    ASSERT_TRUE(imagetest::makeSourcePicture(dir));
    // A larger picture too, so that codes grow to 12 bits and the table is
    // cleared on the way.
    ASSERT_TRUE(imagetest::convert(dir, "-size 97x83 plasma:fractal -seed 7 large.png"));
    struct Case {
        const char* arguments;
        int width;
        int height;
        bool interlaced;
    };
    const Case cases[] = {
        {"source.png -colors 32 out.gif", 13, 9, false},
        {"source.png -colors 3 out.gif", 13, 9, false},
        {"source.png -colors 32 -interlace GIF out.gif", 13, 9, true},
        {"large.png -colors 256 out.gif", 97, 83, false},
        {"large.png -colors 256 -interlace GIF out.gif", 97, 83, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_TRUE(imagetest::convert(dir, c.arguments));
        const std::vector<uint8_t> file = imagetest::readBytes(dir, "out.gif");
        ASSERT_TRUE(decode(file));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_FALSE(picture.hasAlpha);
        EXPECT_TRUE(picture.trueColour);
        EXPECT_EQ(pixelsOf(picture), imagetest::referencePixels(dir, "out.gif", c.width, c.height));
    }
    EXPECT_EQ(logEarlyBuffer(), "");
}

// The image sits at its offset on the logical screen; the rest of the canvas
// has the background colour. A screen smaller than the image grows to hold it.
TEST_F(KImageHandlerGifTest, ImageOnItsLogicalScreen)
{
    if (!imagetest::haveConvert())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    TempDir dir;
    ASSERT_TRUE(imagetest::makeSourcePicture(dir));
    ASSERT_TRUE(imagetest::convert(dir, "source.png -colors 32 -repage 20x15+3+2 out.gif"));
    std::vector<uint8_t> file = imagetest::readBytes(dir, "out.gif");
    const std::vector<uint32_t> frame = imagetest::referencePixels(dir, "out.gif", 13, 9);
    ASSERT_FALSE(frame.empty());
    ASSERT_EQ(imageRead16(&file[6]), 20);
    ASSERT_TRUE(file[10] & 0x80);
    const uint8_t* bg = &file[13 + 3 * file[11]];
    const uint32_t background = rgb(bg[0], bg[1], bg[2]);

    for (int shrink = 0; shrink < 2; ++shrink) {
        SCOPED_TRACE(shrink);
        if (shrink) {
            imageWrite16(&file[6], 5);
            imageWrite16(&file[8], 5);
        }
        ASSERT_TRUE(decode(file));
        const int width = shrink ? 16 : 20;
        const int height = shrink ? 11 : 15;
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= 3 && x < 16 && y >= 2 && y < 11;
                const uint32_t expected = inside ? frame[(y - 2) * 13 + (x - 3)] : background;
                ASSERT_EQ(at(x, y), expected) << x << "," << y;
            }
        }
    }
}

// A transparent colour index (graphic control extension) is drawn opaque.
TEST_F(KImageHandlerGifTest, TransparentIndexIsDrawnOpaque)
{
    if (!imagetest::haveConvert())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    TempDir dir;
    ASSERT_TRUE(imagetest::convert(dir, "-size 4x1 xc:white -fill red -draw 'point 1,0' -transparent red out.gif"));
    const std::vector<uint8_t> file = imagetest::readBytes(dir, "out.gif");
    bool hasControl = false;
    for (std::size_t i = 0; i + 1 < file.size(); ++i)
        hasControl = hasControl || (file[i] == 0x21 && file[i + 1] == 0xF9);
    ASSERT_TRUE(hasControl);
    ASSERT_TRUE(decode(file));
    ASSERT_EQ(picture.width, 4);
    EXPECT_EQ(at(0, 0), rgb(255, 255, 255));
    EXPECT_EQ(at(1, 0) >> 24, 255u);
    EXPECT_FALSE(picture.hasAlpha);
}

TEST_F(KImageHandlerGifTest, CanvasGrowsToHoldTheImage)
{
    std::vector<uint8_t> file = gifHeader(10, 5, 4, 2);
    append(file, imageDescriptor(8, 2, 4, 10, 0));
    append(file, packCodes(2, literalCodes(2, std::vector<int>(40, 1))));
    file.push_back(0x3B);
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(picture.width, 12);
    EXPECT_EQ(picture.height, 12);
    EXPECT_EQ(at(0, 0), colour(2));
    EXPECT_EQ(at(7, 11), colour(2));
    EXPECT_EQ(at(8, 2), colour(1));
    EXPECT_EQ(at(11, 11), colour(1));
}

TEST_F(KImageHandlerGifTest, InterlacedRowsOfFiveComeInOrderZeroFourTwoOneThree)
{
    std::vector<uint8_t> file = gifHeader(1, 5, 8, 0);
    append(file, imageDescriptor(0, 0, 1, 5, 0x40));
    append(file, packCodes(3, literalCodes(3, {1, 2, 3, 4, 5})));
    file.push_back(0x3B);
    ASSERT_TRUE(decode(file));
    const std::vector<uint32_t> expected = {colour(1), colour(4), colour(3), colour(5), colour(2)};
    EXPECT_EQ(pixelsOf(picture), expected);
}

// A local table overwrites the global one; entries neither table sets keep
// the grey ramp.
TEST_F(KImageHandlerGifTest, LocalTableOverGlobalOverGreyRamp)
{
    std::vector<uint8_t> file = gifHeader(4, 1, 8, 0);
    append(file, imageDescriptor(0, 0, 4, 1, 0x80 | 0)); // local table of 2 entries
    file.insert(file.end(), {9, 9, 9, 8, 8, 8});
    append(file, packCodes(4, literalCodes(4, {0, 1, 7, 12})));
    file.push_back(0x3B);
    file.resize(file.size() + 8, 0); // room the local table check asks for
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{rgb(9, 9, 9), rgb(8, 8, 8), colour(7), rgb(12, 12, 12)}));
}

// A local table, like the global one, must be followed by at least 13 more
// bytes; a file that ends sooner is refused, however little its image needs.
TEST_F(KImageHandlerGifTest, LocalTableNeedsThirteenBytesAfterIt)
{
    struct Case {
        std::size_t bytesAfterDescriptor;
        bool decodes;
    };
    for (const Case c : {Case{6 + 13, true}, Case{6 + 12, false}, Case{6 + 7, false}}) {
        std::vector<uint8_t> file = gifHeader(1, 1, 0, 0);
        append(file, imageDescriptor(0, 0, 1, 1, 0x80));
        const std::size_t descriptorEnd = file.size();
        file.insert(file.end(), {200, 100, 50, 1, 2, 3});
        append(file, packCodes(2, literalCodes(2, {1})));
        file.push_back(0x3B);
        ASSERT_LE(file.size(), descriptorEnd + c.bytesAfterDescriptor);
        file.resize(descriptorEnd + c.bytesAfterDescriptor, 0);
        picture.freePixels();
        EXPECT_EQ(decode(file), c.decodes) << c.bytesAfterDescriptor;
        if (c.decodes)
            EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{rgb(1, 2, 3)}));
        else
            EXPECT_EQ(picture.pixels, nullptr);
    }
}

TEST_F(KImageHandlerGifTest, ExtensionsBeforeTheImageAreSkipped)
{
    std::vector<uint8_t> file = gifHeader(2, 1, 4, 0);
    file.insert(file.end(), {0x21, 0xF9, 4, 1, 0, 0, 3, 0});             // graphic control, transparent 3
    file.insert(file.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0}); // comment in two sub-blocks
    file.insert(file.end(), {0x21, 0xFF, 0});                            // empty application block
    append(file, imageDescriptor(0, 0, 2, 1, 0));
    append(file, packCodes(2, literalCodes(2, {3, 2})));
    file.push_back(0x3B);
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{colour(3), colour(2)}));
}

// Code streams that go wrong keep what was decoded and report success; the
// rest of the image shows the background.
TEST_F(KImageHandlerGifTest, BrokenCodeStreamsKeepAPartialPicture)
{
    struct Case {
        std::vector<int> codes;
        std::vector<uint32_t> expected; // 4 x 1 image, background colour 7
        const char* line;               // nullptr: no line
    };
    const uint32_t b = colour(7);
    const Case cases[] = {
        // 1, 2, 3, then code 9 while the next free code is 8.
        {{4, 1, 2, 3, 9, 1}, {colour(1), colour(2), colour(3), b}, "GIF: invalid LZW code"},
        // A first code that is not a colour.
        {{4, 6, 1}, {b, b, b, b}, "GIF: invalid LZW code"},
        // code == next: the previous string and its first byte.
        {{4, 1, 6, 5}, {colour(1), colour(1), colour(1), b}, nullptr},
        // code < next: a table entry (6 = "1 2"), then end.
        {{4, 1, 2, 6, 5}, {colour(1), colour(2), colour(1), colour(2)}, nullptr},
        // A clear code in the middle restarts the table.
        {{4, 1, 4, 2, 3, 5}, {colour(1), colour(2), colour(3), b}, nullptr},
        // The end code at once.
        {{4, 5}, {b, b, b, b}, nullptr},
        // More pixels than the image holds: the rest is dropped.
        {{4, 1, 2, 3, 0, 1, 2, 3, 0, 5}, {colour(1), colour(2), colour(3), colour(0)}, nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        logReset();
        std::vector<uint8_t> file = gifHeader(6, 3, 8, 7);
        append(file, imageDescriptor(1, 1, 4, 1, 0));
        append(file, packCodes(2, c.codes));
        file.push_back(0x3B);
        ASSERT_TRUE(decode(file));
        ASSERT_EQ(picture.width, 6);
        ASSERT_EQ(picture.height, 3);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(1 + x, 1), c.expected[x]) << x;
        // Nothing outside the image's rectangle is drawn.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                if (y != 1 || x == 0 || x == 5) {
                    EXPECT_EQ(at(x, y), b) << x << "," << y;
                }
        if (c.line)
            EXPECT_NE(logEarlyBuffer().find(std::string(c.line) + "\n"), std::string::npos);
        else
            EXPECT_EQ(logEarlyBuffer(), "");
    }
}

// Image data cut short: decoding stops where the data ends. (The global
// table asks for 13 bytes after it, so the cuts start 3 bytes into the data.)
TEST_F(KImageHandlerGifTest, DataEndingInsideTheImage)
{
    std::vector<uint8_t> full = gifHeader(3, 1, 4, 0);
    append(full, imageDescriptor(0, 0, 3, 1, 0));
    const std::size_t imageStart = full.size();
    append(full, packCodes(2, literalCodes(2, {1, 2, 3})));
    for (std::size_t cut = imageStart + 3; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> file(full.begin(), full.begin() + cut);
        ASSERT_TRUE(decode(file));
        EXPECT_EQ(picture.width, 3);
    }
}

// A sub-block length of 0 is read as 256 bytes, so a stream without its end
// code reads on past the terminator: here the byte after it holds the code 3
// and the end code.
TEST_F(KImageHandlerGifTest, ZeroSubBlockLengthReadsOn)
{
    std::vector<uint8_t> file = gifHeader(2, 1, 8, 0);
    append(file, imageDescriptor(0, 0, 2, 1, 0));
    append(file, packCodes(3, {8, 1})); // one byte of codes, then the terminator
    file.push_back(0x93);
    file.push_back(0x3B);
    ASSERT_TRUE(decode(file));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{colour(1), colour(3)}));
}

TEST_F(KImageHandlerGifTest, Refusals)
{
    struct Case {
        std::vector<uint8_t> file;
        const char* line; // nullptr: no line
    };
    const std::vector<uint8_t> pixelData = packCodes(2, literalCodes(2, {1}));
    auto withImage = [&](std::vector<uint8_t> file) {
        append(file, imageDescriptor(0, 0, 1, 1, 0));
        append(file, pixelData);
        file.push_back(0x3B);
        return file;
    };
    const std::vector<uint8_t> headerOnly = gifHeader(1, 1, 0, 0);
    std::vector<uint8_t> notGif = withImage(gifHeader(1, 1, 4, 0));
    notGif[1] = 'X';
    std::vector<uint8_t> shortGlobal = gifHeader(1, 1, 256, 0);
    shortGlobal.resize(13 + 3 * 256 + 12);
    std::vector<uint8_t> endFirst = gifHeader(1, 1, 4, 0);
    endFirst.push_back(0x3B);
    append(endFirst, imageDescriptor(0, 0, 1, 1, 0));
    append(endFirst, pixelData);
    std::vector<uint8_t> strayByte = gifHeader(1, 1, 4, 0);
    strayByte.push_back(0x00);
    strayByte = withImage(strayByte);
    std::vector<uint8_t> openExtension = gifHeader(1, 1, 4, 0);
    openExtension.insert(openExtension.end(), {0x21, 0xFE, 5, 'a', 'b'});
    std::vector<uint8_t> unterminated = gifHeader(1, 1, 4, 0);
    unterminated.insert(unterminated.end(), {0x21, 0xFE, 1, 'a'});
    std::vector<uint8_t> lonelyIntroducer = gifHeader(1, 1, 4, 0);
    lonelyIntroducer.push_back(0x21);
    std::vector<uint8_t> shortControl = gifHeader(1, 1, 4, 0);
    shortControl.insert(shortControl.end(), {0x21, 0xF9});
    std::vector<uint8_t> longControl = gifHeader(1, 1, 4, 0);
    longControl.insert(longControl.end(), {0x21, 0xF9, 200, 0, 0});
    std::vector<uint8_t> shortDescriptor = gifHeader(1, 1, 4, 0);
    shortDescriptor.insert(shortDescriptor.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1});
    std::vector<uint8_t> shortLocal = gifHeader(1, 1, 0, 0);
    append(shortLocal, imageDescriptor(0, 0, 1, 1, 0x87));
    shortLocal.resize(shortLocal.size() + 3 * 255);
    std::vector<uint8_t> hugeScreen = withImage(gifHeader(65535, 65535, 4, 0));
    // A 4096 x 4096 image from a few bytes of codes.
    std::vector<uint8_t> thinImage = gifHeader(1, 1, 4, 0);
    append(thinImage, imageDescriptor(0, 0, 4096, 4096, 0));
    append(thinImage, pixelData);
    thinImage.push_back(0x3B);
    // A 1 x 1 image placed far out would grow the canvas to 16 million pixels.
    std::vector<uint8_t> farImage = gifHeader(1, 1, 4, 0);
    append(farImage, imageDescriptor(4000, 4000, 1, 1, 0));
    append(farImage, pixelData);
    farImage.push_back(0x3B);
    std::vector<uint8_t> wideCode = gifHeader(1, 1, 4, 0);
    append(wideCode, imageDescriptor(0, 0, 1, 1, 0));
    wideCode.insert(wideCode.end(), {9, 1, 0, 0, 0x3B});
    const Case cases[] = {
        {std::vector<uint8_t>(headerOnly.begin(), headerOnly.end() - 1), nullptr},
        {notGif, nullptr},
        {shortGlobal, nullptr},
        {gifHeader(1, 1, 4, 0), nullptr},
        {endFirst, nullptr},
        {strayByte, nullptr},
        {openExtension, nullptr},
        {unterminated, nullptr},
        {lonelyIntroducer, nullptr},
        {shortControl, nullptr},
        {longControl, nullptr},
        {shortDescriptor, nullptr},
        {shortLocal, nullptr},
        {hugeScreen, "GIF: unsupported picture size of 65535 x 65535"},
        {wideCode, "GIF: unsupported LZW code size of 9"},
        {thinImage, "GIF: image data too short for 4096 x 4096 pixels"},
        {farImage, "GIF: image data too short for 4001 x 4001 pixels"},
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

TEST_F(KImageHandlerGifTest, EncodingIsRefused)
{
    picture.adoptPixels(new uint32_t[1]{0}, 1, 1, false, true);
    KImageHandlerGif handler;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    EXPECT_FALSE(handler.encode(out, size, picture, 94));
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(logEarlyBuffer().find("GIF: encoding isn't supported\n"), std::string::npos);
}

} // namespace
