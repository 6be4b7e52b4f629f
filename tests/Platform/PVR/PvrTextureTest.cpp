/*
 * Builds PVR texture files byte by byte in memory and checks what PvrTexture makes of them: header
 * fields, data sizes, decoded top-level pixels and error texts. Version 3 and legacy files come
 * from two small writers, which the tests fill with chosen formats and then damage at known byte
 * offsets. Loading and decoding are separate steps, so a file may load and still fail to decode.
 * The last test goes the other way, encoding a picture and loading the bytes the class writes.
 */
#include "Platform/PVR/PvrTexture.h"

#include "Platform/PVR/Pvrtc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::PvrHeader;
using platform::PvrTexture;

// Appends the word least significant byte first, whatever the host's byte order: 52 becomes 34 00
// 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A version 3 file: header, `metadata` bytes, then `data`.
std::vector<uint8_t> version3(const PvrHeader& h, const std::vector<uint8_t>& metadata,
                              const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file;
    put32(file, h.version);
    put32(file, h.flags);
    // The 64-bit format goes out low word first, so the whole field is little-endian like the
    // others.
    put32(file, uint32_t(h.pixelFormat));
    put32(file, uint32_t(h.pixelFormat >> 32));
    put32(file, h.colourSpace);
    put32(file, h.channelType);
    put32(file, h.height);
    put32(file, h.width);
    put32(file, h.depth);
    put32(file, h.numSurfaces);
    put32(file, h.numFaces);
    put32(file, h.numMipmaps);
    // Twelve words precede this one, which puts the metadata length at byte 48 and ends the header
    // at byte 52. A test below patches that offset, so the order of these writes must not change.
    put32(file, uint32_t(metadata.size()));
    file.insert(file.end(), metadata.begin(), metadata.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A legacy (version 2) file with a 52-byte header.
std::vector<uint8_t> version2(uint32_t width, uint32_t height, uint32_t flags, uint32_t extraLevels,
                              const std::vector<uint8_t>& data, uint32_t surfaces = 1)
{
    std::vector<uint8_t> file;
    put32(file, 52);
    put32(file, height);
    put32(file, width);
    // Counts the levels below the top one: 0 means a single level, and 1 loads as two mipmaps.
    put32(file, extraLevels);
    put32(file, flags);
    put32(file, uint32_t(data.size()));
    for (int i = 0; i < 5; ++i)
        put32(file, 0); // bit count and masks: not needed
    // Eleven words come before the tag, so it starts at byte 44, the offset the bad-tag case
    // overwrites.
    put32(file, 0x21525650); // "PVR!"
    put32(file, surfaces);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Packs a format given by channels: names in the low four bytes, their bit widths in the high
// four, first channel lowest. "bgra" with 8 bits each gives 0x0808080861726762.
uint64_t plain(const char* names, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    uint64_t code = 0;
    // Stops at the terminator, so a three-letter name such as "rgb" leaves its fourth byte zero.
    for (int i = 0; i < 4 && names[i]; ++i)
        code |= uint64_t(uint8_t(names[i])) << (8 * i);
    return code | uint64_t(b0) << 32 | uint64_t(b1) << 40 | uint64_t(b2) << 48 | uint64_t(b3) << 56;
}

// Needs a texture that has already loaded. A failed decode is recorded as a test failure but does
// not stop the caller, which then compares whatever the buffer holds.
std::vector<uint32_t> decodeTop(const PvrTexture& texture)
{
    std::vector<uint32_t> out(std::size_t(texture.header().width) * texture.header().height);
    EXPECT_TRUE(texture.decodeTopLevel(out.data())) << texture.error();
    return out;
}

// Uncompressed legacy formats: whole-byte channels in their listed order,
// 16-bit ones packed most significant first.
TEST(PvrTextureTest, LegacyUncompressedFormats)
{
    struct Case {
        const char* name;
        uint32_t format;
        std::vector<uint8_t> data; // two pixels
        std::vector<uint32_t> expected;
    };
    // Expected pixels are ARGB words. Narrow channels widen to the full range by repeating their
    // bits: the 4-bit 1, 2, 3, 4 of 0x1234 become 0x11, 0x22, 0x33 and alpha 0x44, hence
    // 0x44112233. Formats without alpha come out opaque, intensity fills all four channels, and
    // luminance fills the three colours only.
    const Case cases[] = {
        {"RGBA8888", 0x12, {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0xFF}, {0x40102030, 0xFFFF0080}},
        {"BGRA8888", 0x1A, {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0xFF}, {0x40302010, 0xFF8000FF}},
        {"RGB888", 0x15, {0x10, 0x20, 0x30, 0xFF, 0x00, 0x80}, {0xFF102030, 0xFFFF0080}},
        // 0xF00F: red 15, green 0, blue 0, alpha 15; 0x1234: 1, 2, 3, 4.
        {"RGBA4444", 0x10, {0x0F, 0xF0, 0x34, 0x12}, {0xFFFF0000, 0x44112233}},
        // 0xF801: red 31, alpha 1; 0x07C0: green 31, alpha 0.
        {"RGBA5551", 0x11, {0x01, 0xF8, 0xC0, 0x07}, {0xFFFF0000, 0x0000FF00}},
        // 0x001F: blue 31; 0x07E0: green 63.
        {"RGB565", 0x13, {0x1F, 0x00, 0xE0, 0x07}, {0xFF0000FF, 0xFF00FF00}},
        {"Intensity8", 0x16, {0x00, 0x7F}, {0x00000000, 0x7F7F7F7F}},
        {"LuminanceAlpha88", 0x17, {0x40, 0x80, 0xFF, 0x00}, {0x80404040, 0x00FFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = version2(2, 1, c.format, 0, c.data);
        PvrTexture texture;
        ASSERT_TRUE(texture.load(file.data(), file.size())) << texture.error();
        EXPECT_EQ(texture.dataSize(), c.data.size());
        EXPECT_EQ(decodeTop(texture), c.expected);
    }
}

// The 0xEE filler would show up in the pixels if the loader failed to skip the metadata. Bytes 1,
// 2, 3, 4 are blue, green, red and alpha, so the first pixel is 0x04030201.
TEST(PvrTextureTest, Version3WithMetadataAndGenericChannels)
{
    PvrHeader h;
    h.pixelFormat = plain("bgra", 8, 8, 8, 8);
    h.width = 2;
    h.height = 2;
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> file = version3(h, std::vector<uint8_t>(12, 0xEE), data);
    PvrTexture texture;
    ASSERT_TRUE(texture.load(file.data(), file.size())) << texture.error();
    EXPECT_EQ(texture.header().width, 2u);
    EXPECT_EQ(texture.dataAvailable(), 16u);
    EXPECT_EQ(decodeTop(texture), (std::vector<uint32_t>{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}));
}

// Sizes over every level, surface and face; levels past 1 x 1 count as 1 x 1.
TEST(PvrTextureTest, DataSizeOverLevelsSurfacesAndFaces)
{
    struct Case {
        const char* name;
        uint64_t format;
        uint32_t width, height, levels, surfaces, faces;
        uint64_t bytes;
    };
    // PVRTC levels have a floor of 32 bytes: 64 x 64 at 4 bits takes 2048, then 512 and 128, and
    // the 8, 4, 2 and 1 pixel levels take 32 each. Zero is the answer for empty textures, for
    // formats whose size is not known, and for a product beyond 64 bits: the overflowing case has
    // 2^34 bytes per face, times nearly 2^64.
    const Case cases[] = {
        {"Pvrtc4Chain", platform::kPvrFormatPvrtc4Rgba, 64, 64, 7, 1, 1, 2048 + 512 + 128 + 32 * 4},
        {"Pvrtc2", platform::kPvrFormatPvrtc2Rgb, 32, 32, 1, 1, 1, 256},
        {"PlainFacesAndLevels", plain("rgba", 8, 8, 8, 8), 4, 4, 3, 1, 2, (64 + 16 + 4) * 2},
        {"ManyLevels", plain("rgba", 8, 8, 8, 8), 2, 1, 1000, 1, 1, 8 + 4 * 999},
        {"Surfaces", plain("rgb", 5, 6, 5, 0), 2, 2, 1, 3, 1, 8 * 3},
        {"NoLevels", plain("rgba", 8, 8, 8, 8), 4, 4, 0, 1, 1, 0},
        {"NoSurfaces", plain("rgba", 8, 8, 8, 8), 4, 4, 1, 0, 1, 0},
        {"ZeroWidth", plain("rgba", 8, 8, 8, 8), 0, 4, 1, 1, 1, 0},
        {"UnknownCompressed", 6, 4, 4, 1, 1, 1, 0},
        {"WideChannels", plain("rgba", 16, 16, 16, 16), 4, 4, 1, 1, 1, 0},
        {"Overflowing", plain("rgba", 8, 8, 8, 8), 65536, 65536, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PvrHeader h;
        h.pixelFormat = c.format;
        h.width = c.width;
        h.height = c.height;
        h.numMipmaps = c.levels;
        h.numSurfaces = c.surfaces;
        h.numFaces = c.faces;
        // The file ends after its header, yet must load: the size is computed from the header
        // fields alone, and missing picture data only matters when decoding.
        std::vector<uint8_t> file = version3(h, {}, {});
        PvrTexture texture;
        ASSERT_TRUE(texture.load(file.data(), file.size()));
        EXPECT_EQ(texture.dataSize(), c.bytes);
    }
}

TEST(PvrTextureTest, LegacyPvrtcAndMipmapCount)
{
    std::vector<uint8_t> data(32 + 32, 0);
    // The format sits in the low byte, and the higher flag bit must not disturb its lookup. The 8
    // x 8 level takes 32 bytes and the 4 x 4 level is raised to the same minimum, giving 64 in
    // total.
    std::vector<uint8_t> file = version2(8, 8, 0x19 | 0x8000, 1, data);
    PvrTexture texture;
    ASSERT_TRUE(texture.load(file.data(), file.size()));
    EXPECT_EQ(texture.header().pixelFormat, uint64_t(platform::kPvrFormatPvrtc4Rgba));
    EXPECT_EQ(texture.header().numMipmaps, 2u);
    EXPECT_EQ(texture.dataSize(), 64u);
    EXPECT_EQ(texture.topLevelSize(), 32u);
}

TEST(PvrTextureTest, BadFilesAreRefused)
{
    PvrHeader rgba;
    rgba.pixelFormat = plain("rgba", 8, 8, 8, 8);
    rgba.width = 4;
    rgba.height = 4;
    std::vector<uint8_t> good = version3(rgba, {}, std::vector<uint8_t>(64, 1));

    std::vector<uint8_t> metadataTooLong = good;
    // Raises the metadata length from 0 to 255 bytes, while only 64 bytes follow the header.
    metadataTooLong[48] = 0xFF;
    std::vector<uint8_t> swapped = good;
    // The version word with its bytes reversed, as a big-endian writer would store it.
    swapped[0] = 0x03, swapped[1] = 0x52, swapped[2] = 0x56, swapped[3] = 0x50;
    std::vector<uint8_t> legacyBadTag = version2(2, 2, 0x12, 0, std::vector<uint8_t>(16));
    legacyBadTag[44] = 'X';

    struct LoadCase {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    // The 40-byte file fails on length before its contents matter, whereas the 60 bytes of 0x41
    // are long enough for a header and so reach the signature check.
    const LoadCase loadCases[] = {
        {"Empty", {}, "file too short for a PVR header"},
        {"HeaderCut", std::vector<uint8_t>(good.begin(), good.begin() + 40), "file too short for a PVR header"},
        {"NotPvr", std::vector<uint8_t>(60, 0x41), "not a PVR file"},
        {"MetadataBeyondEnd", metadataTooLong, "file shorter than its header and metadata"},
        {"BigEndian", swapped, "big-endian PVR files are not supported"},
        {"LegacyBadTag", legacyBadTag, "not a PVR file"},
    };
    for (const LoadCase& c : loadCases) {
        SCOPED_TRACE(c.name);
        PvrTexture texture;
        EXPECT_FALSE(texture.load(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(texture.error(), c.reason);
    }

    // Readable headers whose picture cannot be decoded.
    PvrHeader etc = rgba;
    // A high word of zero marks a numbered compressed format instead of a channel list.
    etc.pixelFormat = 6;
    struct DecodeCase {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    // The first case lacks just one of the 64 bytes that 4 x 4 pixels at 32 bits need.
    const DecodeCase decodeCases[] = {
        {"DataCut", std::vector<uint8_t>(good.begin(), good.end() - 1), "file shorter than its picture data"},
        {"UnknownFormat", version3(etc, {}, std::vector<uint8_t>(64)), "pixel format not supported"},
        {"LegacyDxt", version2(4, 4, 0x20, 0, std::vector<uint8_t>(8)), "pixel format not supported"},
    };
    for (const DecodeCase& c : decodeCases) {
        SCOPED_TRACE(c.name);
        PvrTexture texture;
        // Loading has to succeed here, so that the error checked below comes from the decoder.
        ASSERT_TRUE(texture.load(c.bytes.data(), c.bytes.size()));
        std::vector<uint32_t> out(16);
        EXPECT_FALSE(texture.decodeTopLevel(out.data()));
        EXPECT_EQ(texture.error(), c.reason);
    }
}

TEST(PvrTextureTest, CreatedTextureWritesItsHeader)
{
    // At 4 bits per pixel 4 x 8 pixels would fill 16 bytes, but the 32-byte minimum applies.
    std::vector<uint32_t> pixels(4 * 8, 0xFF336699);
    PvrTexture texture;
    ASSERT_TRUE(texture.createPvrtc4(pixels.data(), 4, 8));
    EXPECT_EQ(texture.dataSize(), 32u);
    std::vector<uint8_t> header = texture.headerBytes();
    ASSERT_EQ(header.size(), platform::kPvrHeaderSize);

    // Header and data joined form a complete file, so reloading it checks the written fields
    // through the same parser as any other file.
    std::vector<uint8_t> file = header;
    file.insert(file.end(), texture.data(), texture.data() + texture.dataSize());
    PvrTexture again;
    ASSERT_TRUE(again.load(file.data(), file.size()));
    EXPECT_EQ(again.header().width, 4u);
    EXPECT_EQ(again.header().height, 8u);
    EXPECT_EQ(again.header().pixelFormat, uint64_t(platform::kPvrFormatPvrtc4Rgba));
    EXPECT_EQ(again.header().channelType, 10u);
    EXPECT_EQ(again.header().numMipmaps, 1u);

    // A zero width is refused even though the pixel pointer is valid.
    PvrTexture empty;
    EXPECT_FALSE(empty.createPvrtc4(pixels.data(), 0, 8));
}

} // namespace
