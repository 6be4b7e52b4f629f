#include "Platform/PVR/Pvrtc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using platform::pvrtcBlockIndex;
using platform::pvrtcDataSize;
using platform::pvrtcDecode;
using platform::pvrtcEncode4;

// Colour fields: A opaque holds red 5, green 5, blue 4 bits above the mode
// bit; B opaque red 5, green 5, blue 5. Translucent: alpha 3 bits, then
// red 4, green 4, blue 3 (A) or 4 (B).
uint32_t opaqueA(uint32_t r5, uint32_t g5, uint32_t b4)
{
    return 0x8000 | r5 << 10 | g5 << 5 | b4 << 1;
}
uint32_t opaqueB(uint32_t r5, uint32_t g5, uint32_t b5)
{
    return (0x8000 | r5 << 10 | g5 << 5 | b5) << 16;
}
uint32_t translucentA(uint32_t a3, uint32_t r4, uint32_t g4, uint32_t b3)
{
    return a3 << 12 | r4 << 8 | g4 << 4 | b3 << 1;
}
uint32_t translucentB(uint32_t a3, uint32_t r4, uint32_t g4, uint32_t b4)
{
    return (a3 << 12 | r4 << 8 | g4 << 4 | b4) << 16;
}

// Every block of the texture the same: modulation word, then colour word.
std::vector<uint8_t> uniformBlocks(std::size_t blocks, uint32_t modulation, uint32_t colour)
{
    std::vector<uint8_t> data;
    for (std::size_t i = 0; i < blocks; ++i) {
        for (uint32_t word : {modulation, colour})
            for (int k = 0; k < 4; ++k)
                data.push_back(uint8_t(word >> (8 * k)));
    }
    return data;
}

std::vector<uint32_t> decode(const std::vector<uint8_t>& data, uint32_t width, uint32_t height, bool twoBpp)
{
    EXPECT_EQ(data.size(), pvrtcDataSize(width, height, twoBpp));
    std::vector<uint32_t> out(std::size_t(width) * height);
    pvrtcDecode(data.data(), width, height, twoBpp, out.data());
    return out;
}

bool allEqual(const std::vector<uint32_t>& pixels, uint32_t value)
{
    for (uint32_t p : pixels)
        if (p != value)
            return false;
    return true;
}

// A flat block (both colours the same) decodes to that colour everywhere,
// whatever the modulation: 5-bit channels widen as v << 3 | v >> 2, 4-bit
// ones first to 5 bits as v << 1 | v >> 3, 3-bit ones as v << 2 | v >> 1,
// and 3-bit alpha becomes a << 1 in 4 bits.
TEST(PvrtcTest, FlatBlocksDecodeToTheirColour)
{
    struct Case {
        const char* name;
        uint32_t colour;
        uint32_t modulation;
        uint32_t expected;
    };
    const Case cases[] = {
        {"Opaque", opaqueA(31, 16, 8) | opaqueB(31, 16, 17), 0x00000000, 0xFFFF848C},
        {"OpaqueAnyModulation", opaqueA(31, 16, 8) | opaqueB(31, 16, 17), 0x9C3A61E4, 0xFFFF848C},
        {"Translucent", translucentA(5, 9, 3, 6) | translucentB(5, 9, 3, 13), 0xFFFFFFFF, 0xAA9C31DE},
        {"Black", opaqueA(0, 0, 0) | opaqueB(0, 0, 0), 0x12345678, 0xFF000000},
        {"Transparent", translucentA(0, 0, 0, 0) | translucentB(0, 0, 0, 0), 0x00000000, 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(allEqual(decode(uniformBlocks(4, c.modulation, c.colour), 8, 8, false), c.expected));
        EXPECT_TRUE(allEqual(decode(uniformBlocks(4, c.modulation, c.colour), 16, 8, true), c.expected));
    }
}

// 4 bpp: the 2-bit codes blend 0, 3/8, 5/8 and all of colour B; in
// punch-through mode (bit 0 of the colour word) 0, 1/2, 1/2 with alpha 0,
// and all of B.
TEST(PvrtcTest, ModulationCodesBlendTheColours)
{
    const uint32_t blackWhite = opaqueA(0, 0, 0) | opaqueB(31, 31, 31);
    struct Case {
        uint32_t code;
        bool punchThrough;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, false, 0xFF000000}, {1, false, 0xFF606060}, {2, false, 0xFF9F9F9F}, {3, false, 0xFFFFFFFF},
        {0, true, 0xFF000000},  {1, true, 0xFF808080},  {2, true, 0x00808080},  {3, true, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " punch-through " << c.punchThrough);
        uint32_t modulation = c.code * 0x55555555u;
        uint32_t colour = blackWhite | (c.punchThrough ? 1u : 0u);
        EXPECT_TRUE(allEqual(decode(uniformBlocks(4, modulation, colour), 8, 8, false), c.expected));
    }
}

// 4 bpp: pixel (x, y) of a block takes bits 2 (y * 4 + x) and up.
TEST(PvrtcTest, ModulationBitsFollowThePixelOrder)
{
    const uint32_t blackWhite = opaqueA(0, 0, 0) | opaqueB(31, 31, 31);
    // Only pixel (1, 2) of every block is white.
    std::vector<uint32_t> pixels = decode(uniformBlocks(4, 3u << (2 * (2 * 4 + 1)), blackWhite), 8, 8, false);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(pixels[y * 8 + x], (x % 4 == 1 && y % 4 == 2) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

// 2 bpp: in direct mode one bit per pixel picks A or B; in interpolated mode
// the stored pixels (a checkerboard) carry 2-bit codes and the others take
// the mean of their neighbours.
TEST(PvrtcTest, TwoBitModes)
{
    const uint32_t blackWhite = opaqueA(0, 0, 0) | opaqueB(31, 31, 31);
    EXPECT_TRUE(allEqual(decode(uniformBlocks(4, 0xFFFFFFFF, blackWhite), 16, 8, true), 0xFFFFFFFF));
    EXPECT_TRUE(allEqual(decode(uniformBlocks(4, 0x00000000, blackWhite), 16, 8, true), 0xFF000000));
    EXPECT_TRUE(allEqual(decode(uniformBlocks(4, 0xFFFFFFFF, blackWhite | 1), 16, 8, true), 0xFFFFFFFF));
    EXPECT_TRUE(allEqual(decode(uniformBlocks(4, 0x00000000, blackWhite | 1), 16, 8, true), 0xFF000000));

    // Direct mode: pixel (x, y) is bit y * 8 + x.
    std::vector<uint32_t> pixels = decode(uniformBlocks(4, 1u << (3 * 8 + 5), blackWhite), 16, 8, true);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(pixels[y * 16 + x], (x % 8 == 5 && y % 4 == 3) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

TEST(PvrtcTest, DataSizes)
{
    struct Case {
        uint32_t width, height;
        bool twoBpp;
        uint64_t bytes;
    };
    const Case cases[] = {
        {4, 8, false, 32},   {8, 8, false, 32},    {1, 1, false, 32},    {16, 16, false, 128},
        {64, 32, false, 1024}, {30, 20, false, 512}, {16, 8, true, 32},  {32, 32, true, 256},
        {8, 8, true, 32},    {0, 8, false, 0},     {8, 70000, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pvrtcDataSize(c.width, c.height, c.twoBpp), c.bytes) << c.width << "x" << c.height;
}

// Blocks are stored in Morton order, y in the lower bit; the longer side's
// remaining bits come on top.
TEST(PvrtcTest, BlockOrder)
{
    struct Case {
        uint32_t x, y, blocksX, blocksY, index;
    };
    const Case cases[] = {
        {0, 0, 2, 2, 0}, {0, 1, 2, 2, 1}, {1, 0, 2, 2, 2},  {1, 1, 2, 2, 3},  {2, 0, 4, 4, 8},
        {3, 3, 4, 4, 15}, {2, 1, 4, 4, 9}, {2, 0, 4, 2, 4}, {3, 1, 4, 2, 7},  {0, 2, 2, 4, 4},
        {1, 3, 2, 4, 7}, {7, 0, 8, 2, 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pvrtcBlockIndex(c.x, c.y, c.blocksX, c.blocksY), c.index)
            << c.x << "," << c.y << " in " << c.blocksX << "x" << c.blocksY;
}

struct ErrorStats {
    double mean = 0;
    int max = 0;
};

ErrorStats compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    ErrorStats stats;
    long total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            int d = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
            total += d;
            stats.max = std::max(stats.max, d);
        }
    }
    stats.mean = double(total) / (a.size() * 4.0);
    return stats;
}

std::vector<uint32_t> roundTrip(const std::vector<uint32_t>& picture, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> data(pvrtcDataSize(width, height, false));
    pvrtcEncode4(picture.data(), width, height, data.data());
    return decode(data, width, height, false);
}

std::vector<uint32_t> makePicture(uint32_t width, uint32_t height, bool periodic, bool alpha)
{
    const double pi = 3.14159265358979;
    std::vector<uint32_t> picture(std::size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            double u = double(x) / width;
            double v = double(y) / height;
            uint32_t r, g, b, a;
            if (periodic) {
                r = uint32_t(128 + 100 * std::sin(2 * pi * u));
                g = uint32_t(128 + 100 * std::cos(2 * pi * v));
                b = uint32_t(128 + 90 * std::sin(2 * pi * (u + v)));
                a = alpha ? uint32_t(160 + 80 * std::cos(2 * pi * u)) : 255;
            } else {
                r = uint32_t(255 * u);
                g = uint32_t(255 * v);
                b = uint32_t(128 + 100 * std::sin(x * 0.1 + y * 0.07));
                a = alpha ? uint32_t(255 - 200 * (u + v) / 2) : 255;
            }
            picture[y * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return picture;
}

// Smooth pictures that tile (as textures do, the format wrapping at the
// edges) survive encoding closely. Translucent colours have 3 bits of alpha
// and 4 of each colour, so they come back less exactly than opaque ones.
TEST(PvrtcTest, EncodeThenDecodeIsCloseToThePicture)
{
    struct Case {
        uint32_t width, height;
        bool alpha;
        double meanError;
        int maxError;
    };
    const Case cases[] = {
        {64, 64, false, 3.0, 24}, {32, 128, false, 3.0, 24}, {64, 64, true, 6.0, 40}, {128, 32, true, 6.0, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " alpha " << c.alpha);
        std::vector<uint32_t> picture = makePicture(c.width, c.height, true, c.alpha);
        ErrorStats stats = compare(roundTrip(picture, c.width, c.height), picture);
        EXPECT_LT(stats.mean, c.meanError);
        EXPECT_LE(stats.max, c.maxError);
    }
}

// A picture that does not tile differs from the wrapped colours at its edges;
// the error stays small on the whole. In a picture of a few pixels every
// pixel is an edge pixel and shares the texture's four blocks with all the
// others: it comes back only roughly.
TEST(PvrtcTest, EncodeThenDecodeOfOtherPicturesIsCloseOnTheWhole)
{
    struct Case {
        uint32_t width, height;
        bool alpha;
        double meanError;
    };
    const Case cases[] = {
        {64, 64, false, 5.0}, {30, 20, false, 8.0}, {64, 64, true, 8.0}, {100, 60, true, 8.0}, {5, 3, true, 32.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " alpha " << c.alpha);
        std::vector<uint32_t> picture = makePicture(c.width, c.height, false, c.alpha);
        ErrorStats stats = compare(roundTrip(picture, c.width, c.height), picture);
        EXPECT_LT(stats.mean, c.meanError);
    }
}

TEST(PvrtcTest, FlatPictureKeepsItsColour)
{
    for (uint32_t colour : {0xFF808080u, 0xFF10E0F0u, 0xFFFFFFFFu, 0xFF000000u, 0x80406080u}) {
        SCOPED_TRACE(colour);
        std::vector<uint32_t> picture(16 * 16, colour);
        ErrorStats stats = compare(roundTrip(picture, 16, 16), picture);
        EXPECT_LE(stats.max, 10);
    }
}

} // namespace
