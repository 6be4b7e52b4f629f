/*
 * Tests the TGA handler in both directions. Decoding is tried on files written by PIL, with PIL's
 * own RGBA bytes as the reference, and on small files from makeTga, where a test sets the header
 * fields it is about and spells out the body. Accepted files are compared pixel word by pixel
 * word; refused ones are told apart by the line left in the early log buffer, so the log is reset
 * between cases. Encoding is checked byte for byte and by reading the result back.
 */
#include "Engine/Image/KImageHandlerTga.h"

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

// The defaults describe one uncompressed 24-bit pixel, so a test sets just the fields it departs
// in. Width and height are signed so that a test can ask for a height of -5.
struct TgaFields {
    uint8_t idLength = 0;
    uint8_t mapType = 0;
    uint8_t imageType = 2;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    int16_t width = 1;
    int16_t height = 1;
    uint8_t bits = 24;
    uint8_t descriptor = 0;
};

// A TGA header followed by `body` (identification field, map and pixels).
std::vector<uint8_t> makeTga(const TgaFields& f, const std::vector<uint8_t>& body)
{
    // Sized whole up front: gcc 12 at -O3 takes an insert at the end of this
    // 18-byte vector for a copy past it (-Warray-bounds).
    std::vector<uint8_t> file(18 + body.size(), 0);
    std::copy(body.begin(), body.end(), file.begin() + 18);
    file[0] = f.idLength;
    file[1] = f.mapType;
    file[2] = f.imageType;
    imageWrite16(&file[5], f.mapLength);
    file[7] = f.mapEntryBits;
    // The cast keeps the bit pattern: -5 is stored as 0xFFFB, and the decoder has to read it back
    // as signed.
    imageWrite16(&file[12], uint16_t(f.width));
    imageWrite16(&file[14], uint16_t(f.height));
    file[16] = f.bits;
    file[17] = f.descriptor;
    return file;
}

// A colour map of `entries` 24-bit entries: entry i is blue i, green 1, red 2.
std::vector<uint8_t> colourMap(int entries)
{
    std::vector<uint8_t> map;
    for (int i = 0; i < entries; ++i) {
        map.push_back(uint8_t(i));
        map.push_back(1);
        map.push_back(2);
    }
    return map;
}

class KImageHandlerTgaTest : public testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    // The handler is new for each call but `picture` is shared, so a second decode in one test
    // meets a buffer that may still hold the first result.
    bool decode(const std::vector<uint8_t>& file)
    {
        KImageHandlerTga handler;
        return handler.decode(file.data(), file.size(), picture);
    }

    ImageBuffer picture;
};

// ImageMagick 6.9.11 stores TGA rows top first while its header says bottom
// first (and reads them back the same wrong way), so the TGA fixtures come
// from PIL, which follows the format. Each "<name>.tga" has its picture as
// RGBA bytes in "<name>.rgba".
const char* const kPilFixtures = R"(
from PIL import Image
w, h = 13, 9
src = Image.new('RGBA', (w, h))
src.putdata([(255 * x // w, 255 * y // h, (x * y) % 7 * 36, 255 * (x + y) // (w + h)) for y in range(h) for x in range(w)])
def save(im, name, reference=None, **kw):
    im.save(name + '.tga', **kw)
    open(name + '.rgba', 'wb').write((reference or im).convert('RGBA').tobytes())
save(src.convert('RGB'), 'rgb')
save(src.convert('RGB'), 'rgb_rle', compression='tga_rle')
save(src, 'rgba')
save(src, 'rgba_rle', compression='tga_rle')
save(src, 'rgba_top', orientation=1)
save(src, 'rgba_top_rle', orientation=1, compression='tga_rle')
pal = src.convert('RGB').quantize(40)
save(pal, 'pal')
save(pal, 'pal_rle', compression='tga_rle')
mirror = src.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
save(mirror, 'mirror', src)
save(mirror, 'mirror_rle', src, compression='tga_rle')
save(mirror, 'mirror_top', src, orientation=1)
)";

// False covers both a missing python3 and a script that fails, for instance because PIL is not
// installed. The script writes to bare file names, so it must run inside the directory.
bool makePilFixtures(const TempDir& dir)
{
    if (!testsupport::haveTool("/usr/bin/python3"))
        return false;
    testsupport::writeFile(dir / "fixtures.py", std::string(kPilFixtures));
    return testsupport::runCommand("/usr/bin/python3 fixtures.py", dir.path()) == 0;
}

// Turns PIL's red, green, blue, alpha bytes into the ARGB words that pixelsOf gives, so the two
// vectors compare directly.
std::vector<uint32_t> rgbaWords(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const uint8_t* p = &bytes[4 * i];
        words[i] = argb(p[3], p[0], p[1], p[2]);
    }
    return words;
}

TEST_F(KImageHandlerTgaTest, DecodesWhatPilWrites)
{
    TempDir dir;
    if (!makePilFixtures(dir))
        HO_SKIP_WITHOUT_TOOL() << "python3 with PIL is not available";
    struct Case {
        const char* name;
        int imageType;
        int bits;
        uint8_t descriptorOrder; // bits 4 and 5 to set before decoding
        const char* reference;
    };
    // Types 9 and 10 are the run-length forms of 1 and 2. Checking the type shows that a file such
    // as `rgb_rle` really reaches the decompressing path.
    const Case cases[] = {
        {"rgb", 2, 24, 0, "rgb"},
        {"rgb_rle", 10, 24, 0, "rgb"},
        {"rgba", 2, 32, 0, "rgba"},
        {"rgba_rle", 10, 32, 0, "rgba"},
        {"rgba_top", 2, 32, 0, "rgba"},
        {"rgba_top_rle", 10, 32, 0, "rgba"},
        {"pal", 1, 8, 0, "pal"},
        {"pal_rle", 9, 8, 0, "pal"},
        // Bit 4: the stored rows run right to left.
        {"mirror", 2, 32, 0x10, "rgba"},
        {"mirror_rle", 10, 32, 0x10, "rgba"},
        {"mirror_top", 2, 32, 0x10, "rgba"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = imagetest::readBytes(dir, std::string(c.name) + ".tga");
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[2], c.imageType);
        EXPECT_EQ(file[16], c.bits);
        // The mirror files hold the source flipped left to right; with bit 4 set the decoder turns
        // the rows back, so they must match the unflipped picture. The OR keeps PIL's other bits,
        // such as the row order of `mirror_top`.
        file[17] |= c.descriptorOrder;
        ImageBuffer result;
        KImageHandlerTga handler;
        ASSERT_TRUE(handler.decode(file.data(), file.size(), result));
        EXPECT_EQ(result.width, 13);
        EXPECT_EQ(result.height, 9);
        EXPECT_EQ(result.hasAlpha, c.bits == 32);
        EXPECT_EQ(pixelsOf(result), rgbaWords(imagetest::readBytes(dir, std::string(c.reference) + ".rgba")));
    }
}

TEST_F(KImageHandlerTgaTest, SixteenBitPixelsAre555)
{
    TgaFields f;
    f.width = 3;
    f.bits = 16;
    // Little-endian words with five bits a channel: 0x7FFF holds 31 in each, and 31 << 3 is 248,
    // the low bits staying 0. 0x8000 sets just the top bit, which does not count as alpha, so the
    // pixel is opaque black. 0x03E0 is full green.
    ASSERT_TRUE(decode(makeTga(f, {0xFF, 0x7F, 0x00, 0x80, 0xE0, 0x03})));
    EXPECT_EQ(pixelsOf(picture),
              (std::vector<uint32_t>{argb(255, 248, 248, 248), argb(255, 0, 0, 0), argb(255, 0, 248, 0)}));
    EXPECT_FALSE(picture.hasAlpha);
    f.bits = 15;
    ASSERT_TRUE(decode(makeTga(f, {0x1F, 0x00, 0x00, 0x7C, 0x00, 0x00})));
    EXPECT_EQ(picture.pixels[0], argb(255, 0, 0, 248));
    EXPECT_EQ(picture.pixels[1], argb(255, 248, 0, 0));
}

// The colour table is made per call and zeroed: an 8-bit picture without a
// map reads transparent black, not the colours of the file decoded before it.
TEST_F(KImageHandlerTgaTest, EightBitWithoutMapDoesNotReadThePreviousFilesColours)
{
    TgaFields mapped;
    mapped.mapType = 1;
    mapped.imageType = 1;
    mapped.mapLength = 4;
    mapped.mapEntryBits = 24;
    mapped.width = 2;
    mapped.bits = 8;
    std::vector<uint8_t> body = colourMap(4);
    body.push_back(3);
    body.push_back(1);
    ASSERT_TRUE(decode(makeTga(mapped, body)));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{argb(255, 2, 1, 3), argb(255, 2, 1, 1)}));

    // The index bytes repeat those above, so colours left over from the first file would show up
    // here in place of 0.
    TgaFields bare;
    bare.imageType = 3;
    bare.width = 2;
    bare.bits = 8;
    ASSERT_TRUE(decode(makeTga(bare, {3, 1})));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{0, 0}));

    // Indices past a short map read 0 as well.
    ASSERT_TRUE(decode(makeTga(mapped, [] {
        // Index 200 lies beyond the four entries, while index 0 gives a real entry, told from an
        // unset one by its alpha of 255.
        std::vector<uint8_t> b = colourMap(4);
        b.push_back(200);
        b.push_back(0);
        return b;
    }())));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{0, argb(255, 2, 1, 0)}));
}

// A map longer than 256 entries: the first 256 are kept, the rest skipped,
// and the pixels after the whole map are found.
TEST_F(KImageHandlerTgaTest, ColourMapLongerThanTheTable)
{
    TgaFields f;
    f.mapType = 1;
    f.imageType = 1;
    f.mapLength = 300;
    f.mapEntryBits = 24;
    f.width = 2;
    f.bits = 8;
    f.idLength = 3;
    // The pixels start after 3 identification bytes and 300 * 3 = 900 map bytes. Skipping just the
    // 256 kept entries would take the first bytes of entry 256, 0 and 1, as indices and give blue
    // 0 and 1 where 255 and 7 are expected.
    std::vector<uint8_t> body = {'a', 'b', 'c'};
    const std::vector<uint8_t> map = colourMap(300);
    body.insert(body.end(), map.begin(), map.end());
    body.push_back(255);
    body.push_back(7);
    ASSERT_TRUE(decode(makeTga(f, body)));
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{argb(255, 2, 1, 255), argb(255, 2, 1, 7)}));
}

TEST_F(KImageHandlerTgaTest, RunLengthPacketsAndRowOrder)
{
    TgaFields f;
    f.imageType = 10;
    f.width = 3;
    f.height = 2;
    f.bits = 32;
    // File row 0 (the bottom row): a run of 3; file row 1: 1 raw then a run of 2.
    const std::vector<uint8_t> body = {0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8, 0x81, 9, 10, 11, 12};
    // A packet's top bit marks a run and its low seven bits hold the count less one: 0x82 is a run
    // of 3, 0x00 one raw pixel, 0x81 a run of 2. Pixel bytes 1, 2, 3, 4 are blue, green, red,
    // alpha, hence argb(4, 3, 2, 1).
    ASSERT_TRUE(decode(makeTga(f, body)));
    EXPECT_TRUE(picture.hasAlpha);
    const uint32_t a = argb(4, 3, 2, 1);
    const uint32_t b = argb(8, 7, 6, 5);
    const uint32_t c = argb(12, 11, 10, 9);
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{b, c, c, a, a, a}));
}

TEST_F(KImageHandlerTgaTest, RefusalsAndTheirLogLines)
{
    TgaFields rle;
    rle.imageType = 10;
    rle.width = 3;
    rle.height = 2;
    TgaFields mapped;
    mapped.mapType = 1;
    mapped.mapLength = 2;
    mapped.mapEntryBits = 24;
    mapped.bits = 8;
    // The map16 and depth12 files are as long as their headers call for, so length cannot be the
    // reason they are refused.
    TgaFields map16 = mapped;
    map16.mapEntryBits = 16;
    TgaFields withId;
    withId.idLength = 10;
    TgaFields depth12;
    depth12.bits = 12;
    // 4000 x 4000 passes the size check; what is missing is the 48,000,000 pixel bytes. The
    // run-length form fails later, while unpacking.
    TgaFields big;
    big.width = 4000;
    big.height = 4000;
    TgaFields bigRle = big;
    bigRle.imageType = 10;
    // This file has no body either, yet the size is what gets logged, so the size is checked
    // before the length.
    TgaFields huge;
    huge.width = 32767;
    huge.height = 32767;
    TgaFields zero;
    zero.width = 0;
    TgaFields negative;
    negative.height = -5;
    TgaFields raw;
    raw.width = 2;
    raw.height = 2;
    struct Case {
        std::vector<uint8_t> file;
        const char* line;
    };
    // A packet may not cross the end of a row: after a run of 2 in a row of 3, another run of 2 is
    // refused at 2,0. 0x03 announces 4 raw pixels and is refused for that, though its data is
    // short too. The last three cases run out of bytes in a raw packet (9 needed, 5 there), before
    // the second row's packet, and inside a run's pixel.
    const Case cases[] = {
        {std::vector<uint8_t>(17, 0), "TGA: file is too short"},
        {makeTga(withId, {1, 2, 3}), "TGA: file is too short"},
        {makeTga(mapped, {1, 2, 3}), "TGA: file is too short"},
        {makeTga(map16, {1, 2, 3, 4, 0}), "TGA: unsupported color map entry size of 16 bits"},
        {makeTga(depth12, {1, 2}), "TGA: unsupported pixel depth of 12"},
        {makeTga(raw, std::vector<uint8_t>(11, 0)), "TGA: file is too short"},
        {makeTga(big, {0, 0, 0}), "TGA: file is too short"},
        {makeTga(bigRle, {0xFF, 0, 0, 0}), "TGA: end of file met while decompressing"},
        {makeTga(zero, {}), "TGA: unsupported picture size of 0 x 1"},
        {makeTga(huge, {}), "TGA: unsupported picture size of 32767 x 32767"},
        {makeTga(negative, {}), "TGA: unsupported picture size of 1 x -5"},
        {makeTga(rle, {0x81, 1, 2, 3, 0x81, 4, 5, 6}),
         "TGA: decompressing past the end of the current scanline at 2,0; length was 2"},
        {makeTga(rle, {0x03, 1, 2, 3}), "TGA: decompressing past the end of the current scanline at 0,0; length was 4"},
        {makeTga(rle, {0x82, 1, 2, 3, 0x02, 1, 2, 3, 4, 5}), "TGA: end of file met while decompressing"},
        {makeTga(rle, {0x82, 1, 2, 3}), "TGA: end of file met while decompressing"},
        {makeTga(rle, {0x82, 1, 2}), "TGA: end of file met while decompressing"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        // Several cases expect the same text, so a line left by an earlier case would satisfy the
        // search below.
        logReset();
        EXPECT_FALSE(decode(c.file));
        EXPECT_EQ(picture.pixels, nullptr);
        // The newline ties the match to the end of the logged line: `length was 2` is not met by
        // `length was 24`.
        EXPECT_NE(logEarlyBuffer().find(std::string(c.line) + "\n"), std::string::npos) << logEarlyBuffer();
    }
}

// The handler returns a new[] array that the caller must delete; copying it into a vector at once
// lets the tests leave early. A failed encode gives an empty vector, which their size assertions
// catch.
std::vector<uint8_t> encode(const ImageBuffer& picture)
{
    KImageHandlerTga handler;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    if (!handler.encode(out, size, picture, 94))
        return {};
    std::vector<uint8_t> file(out, out + size);
    delete[] out;
    return file;
}

TEST_F(KImageHandlerTgaTest, EncodesTwentyFourBitFromBackBufferWords)
{
    // Back-buffer words: red in bits 0 to 7.
    picture.adoptPixels(new uint32_t[2]{0xFF332211, 0xFF665544}, 1, 2, false, true);
    // The word 0xFF332211 is red 0x11, green 0x22, blue 0x33. Its alpha is dropped, so two pixels
    // take 6 bytes.
    const std::vector<uint8_t> file = encode(picture);
    ASSERT_EQ(file.size(), 18u + 6);
    const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 24, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 18), header);
    // Bottom row first, blue, green, red.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18, file.end()),
              (std::vector<uint8_t>{0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

// Pictures with alpha hold ARGB words; they are written as blue, green, red,
// alpha, so the file reads back (here and in PIL) as the same picture.
TEST_F(KImageHandlerTgaTest, EncodesThirtyTwoBitPicturesThatReadBack)
{
    picture.adoptPixels(new uint32_t[4]{argb(255, 200, 100, 50), argb(128, 1, 2, 3), argb(0, 9, 9, 9),
                                        argb(64, 0, 0, 255)},
                        2, 2, true, true);
    const std::vector<uint8_t> file = encode(picture);
    ASSERT_EQ(file.size(), 18u + 16);
    EXPECT_EQ(file[16], 32);
    // The bottom row's left pixel is stored first, and it keeps its colour although its alpha is
    // 0.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18, file.begin() + 22), (std::vector<uint8_t>{9, 9, 9, 0}));
    ImageBuffer back;
    KImageHandlerTga handler;
    ASSERT_TRUE(handler.decode(file.data(), file.size(), back));
    EXPECT_EQ(pixelsOf(back), pixelsOf(picture));

    TempDir dir;
    testsupport::writeFile(dir / "ours.tga", file);
    const int status = testsupport::runCommand(
        "/usr/bin/python3 -c \"from PIL import Image; "
        "open('ours.rgba', 'wb').write(Image.open('ours.tga').convert('RGBA').tobytes())\"",
        dir.path());
    // Without PIL the test ends here and rests on the checks above, which need no tool.
    if (status != 0)
        return;
    EXPECT_EQ(rgbaWords(imagetest::readBytes(dir, "ours.rgba")), pixelsOf(picture));
}

} // namespace
