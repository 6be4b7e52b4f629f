/*
 * Checks the PVR handler without outside tools: pictures are built from a function of x and y,
 * encoded, and then either inspected byte by byte or decoded again. A legacy file is written by
 * hand, and the broken files are made by changing single header bytes of a good encoding. Refused
 * input must leave a message in the log and the fixture's picture untouched, so the log is reset
 * before each broken file.
 */
#include "Engine/Image/KImageHandlerPVR.h"

#include "Engine/System/KLog.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using imagetest::pixelsOf;

// Puts the bytes together by value, so the result does not depend on the byte order of the
// machine. There is no bounds check: the file must hold four bytes from the offset on.
uint32_t le32(const std::vector<uint8_t>& file, std::size_t offset)
{
    return uint32_t(file[offset]) | uint32_t(file[offset + 1]) << 8 | uint32_t(file[offset + 2]) << 16 |
           uint32_t(file[offset + 3]) << 24;
}

// Lowest byte first, so 0x21525650 is written as 50 56 52 21, the characters PVR!.
void pvrPut32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

class KImageHandlerPVRTest : public testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    // Copies the encoder's new[] array into a vector and frees it, so the tests need not release
    // anything.
    std::vector<uint8_t> encode(const ImageBuffer& source)
    {
        uint8_t* out = nullptr;
        std::size_t size = 0;
        KImageHandlerPVR handler;
        EXPECT_TRUE(handler.encode(out, size, source, 94));
        std::vector<uint8_t> file(out, out + size);
        delete[] out;
        return file;
    }

    // The picture survives between calls, which lets a test check what a failed decode leaves
    // behind.
    bool decode(const std::vector<uint8_t>& bytes)
    {
        KImageHandlerPVR handler;
        return handler.decode(bytes.data(), bytes.size(), picture);
    }

    ImageBuffer picture;
};

// The colour function is a plain function pointer, so a lambda passed here must not capture
// anything. Pixels are stored row by row from the top.
void fill(ImageBuffer& source, int width, int height, bool hasAlpha, uint32_t (*word)(int x, int y))
{
    source.adoptPixels(new uint32_t[std::size_t(width) * height], width, height, hasAlpha, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            source.pixels[y * width + x] = word(x, y);
}

TEST_F(KImageHandlerPVRTest, EncodedFileHasAVersion3Header)
{
    ImageBuffer source;
    fill(source, 4, 8, true, [](int x, int y) { return 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 30); });
    std::vector<uint8_t> file = encode(source);
    // 4 x 8 pixels at 4 bits would take 16 bytes, but PVRTC stores at least two by two blocks of 8
    // bytes, hence 32 after the 52-byte header. The unequal sides also reveal a swap of width and
    // height.
    ASSERT_EQ(file.size(), 52u + 32u);
    EXPECT_EQ(le32(file, 0), 0x03525650u); // "PVR" 3
    EXPECT_EQ(le32(file, 4), 0u);          // not premultiplied
    EXPECT_EQ(le32(file, 8), 3u);          // PVRTC 4 bpp with alpha
    EXPECT_EQ(le32(file, 12), 0u);
    EXPECT_EQ(le32(file, 16), 0u);  // colour space
    EXPECT_EQ(le32(file, 20), 10u); // channel type
    EXPECT_EQ(le32(file, 24), 8u);  // height
    EXPECT_EQ(le32(file, 28), 4u);  // width
    for (std::size_t offset : {32u, 36u, 40u, 44u})
        EXPECT_EQ(le32(file, offset), 1u); // depth, surfaces, faces, levels
    EXPECT_EQ(le32(file, 48), 0u);          // no metadata
}

// ARGB words with alpha; the window's back-buffer words (red in the low byte)
// without. Either way the file holds the same colours and decodes to ARGB
// words with alpha.
TEST_F(KImageHandlerPVRTest, RoundTripKeepsColoursInBothWordOrders)
{
    // Red runs through one full wave in 32 columns and green in 16 rows, so opposite edges meet
    // smoothly, which suits PVRTC because its blending wraps around. Values stay between 28 and
    // 228 and never clip.
    auto argbWord = [](int x, int y) {
        uint32_t r = uint32_t(128 + 100 * std::sin(x * 2 * 3.14159265 / 32));
        uint32_t g = uint32_t(128 + 100 * std::cos(y * 2 * 3.14159265 / 16));
        return 0xFF000000u | r << 16 | g << 8 | 0x20u;
    };
    ImageBuffer withAlpha;
    fill(withAlpha, 32, 16, true, +[](int x, int y) {
        uint32_t r = uint32_t(128 + 100 * std::sin(x * 2 * 3.14159265 / 32));
        uint32_t g = uint32_t(128 + 100 * std::cos(y * 2 * 3.14159265 / 16));
        return 0xFF000000u | r << 16 | g << 8 | 0x20u;
    });
    ImageBuffer backBuffer;
    // The same colours with red and blue exchanged, as the encoder expects for a picture without
    // alpha.
    fill(backBuffer, 32, 16, false, +[](int x, int y) {
        uint32_t r = uint32_t(128 + 100 * std::sin(x * 2 * 3.14159265 / 32));
        uint32_t g = uint32_t(128 + 100 * std::cos(y * 2 * 3.14159265 / 16));
        return 0xFF000000u | 0x20u << 16 | g << 8 | r;
    });
    std::vector<uint32_t> expected(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            expected[y * 32 + x] = argbWord(x, y);

    for (const ImageBuffer* source : {&withAlpha, &backBuffer}) {
        SCOPED_TRACE(source->hasAlpha);
        ASSERT_TRUE(decode(encode(*source))) << logEarlyBuffer();
        EXPECT_EQ(picture.width, 32);
        EXPECT_EQ(picture.height, 16);
        EXPECT_TRUE(picture.hasAlpha);
        EXPECT_TRUE(picture.trueColour);
        // PVRTC is lossy, so the limit is wide, yet a swap of red and blue would exceed it.
        EXPECT_LE(imagetest::maxChannelDifference(pixelsOf(picture), expected), 40);
    }
}

TEST_F(KImageHandlerPVRTest, DecodesUncompressedLegacyFile)
{
    std::vector<uint8_t> file;
    // Thirteen words make the 52-byte legacy header: its own size, height 1, width 2, and further
    // on the 8 bytes of data that follow at 32 bits per pixel. The tag PVR! comes second to last.
    for (uint32_t v : {52u, 1u, 2u, 0u, 0x12u, 8u, 32u, 0u, 0u, 0u, 0u, 0x21525650u, 1u})
        pvrPut32(file, v);
    file.insert(file.end(), {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0xFF});
    ASSERT_TRUE(decode(file)) << logEarlyBuffer();
    EXPECT_TRUE(picture.hasAlpha);
    // The file stores red, green, blue, alpha, so 10 20 30 40 becomes 0x40102030.
    EXPECT_EQ(pixelsOf(picture), (std::vector<uint32_t>{0x40102030, 0xFFFF0080}));
}

TEST_F(KImageHandlerPVRTest, BadFilesAreLoggedAndKeepThePicture)
{
    ImageBuffer source;
    fill(source, 8, 8, true, [](int, int) { return 0xFF808080u; });
    std::vector<uint8_t> good = encode(source);
    std::vector<uint8_t> huge = good;
    // Byte 26 is the third byte of the little-endian height at offset 24, so setting it adds 65536
    // to the original 8.
    huge[26] = 1;  // height 65544
    huge[30] = 1;  // width 65540
    std::vector<uint8_t> etc = good;
    // The low byte of the pixel format, which the encoder had set to 3.
    etc[8] = 6;
    std::vector<uint8_t> empty = good;
    empty[44] = 0; // no levels

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    // The 64 bytes of NotPvr are longer than a header, so that case gets past the length check.
    // DataCut loses 8 of the 32 data bytes that an 8 x 8 picture needs.
    const Case cases[] = {
        {"Empty", {}, "PVR: file too short for a PVR header"},
        {"NotPvr", std::vector<uint8_t>(64, 7), "PVR: not a PVR file"},
        {"DataCut", std::vector<uint8_t>(good.begin(), good.end() - 8), "PVR: file shorter than its picture data"},
        {"UnknownFormat", etc, "PVR: empty texture or pixel format not supported"},
        {"NoLevels", empty, "PVR: empty texture or pixel format not supported"},
        {"Huge", huge, "PVR: empty texture or pixel format not supported"},
    };
    uint32_t* keep = new uint32_t[1]{0x12345678};
    // Alpha is false here because the encoder's files decode with alpha, so a flag changed by a
    // failed decode would show.
    picture.adoptPixels(keep, 1, 1, false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logReset();
        EXPECT_FALSE(decode(c.bytes));
        EXPECT_NE(logEarlyBuffer().find(c.logged), std::string::npos) << logEarlyBuffer();
        EXPECT_EQ(picture.pixels, keep);
        EXPECT_FALSE(picture.hasAlpha);
    }
}

TEST_F(KImageHandlerPVRTest, EncodeRefusesARecordWithoutPixels)
{
    ImageBuffer empty;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    KImageHandlerPVR handler;
    EXPECT_FALSE(handler.encode(out, size, empty, 94));
    // A refused encode leaves the pointer null, so there is nothing to free.
    EXPECT_EQ(out, nullptr);
}

} // namespace
