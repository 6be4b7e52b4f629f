/*
 * Builds cursor and icon files byte by byte, or has ImageMagick write them, and checks what
 * KCursorFile reads from them. The picture builders return directory fields together with bitmap
 * bytes, and cursorFile joins these into one file, so a test can damage a single field and know
 * which refusal to expect. Successful reads are checked for size, hot spot and pixels, top row
 * first. Failed reads are checked for their error text and for leaving the earlier picture in
 * place.
 */
#include "Engine/Image/KCursorFile.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as the file format wants: 0x1234 is stored as 34 12. Higher bits are dropped, so
// put32 can pass its upper half after a shift.
void put16(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(Bytes& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One picture of a cursor file: its directory fields and its bytes.
struct Picture {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    Bytes data;
};

// A cursor (type 2) or icon (type 1) file holding the pictures in order.
Bytes cursorFile(const std::vector<Picture>& pictures, uint16_t type = 2)
{
    Bytes out;
    put16(out, 0);
    put16(out, type);
    put16(out, uint32_t(pictures.size()));
    // Picture data starts behind the 6-byte header and one 16-byte entry per picture: with two
    // pictures the first lies at 38. The second loop must append the data in the same order as the
    // entries, or the offsets point at the wrong picture.
    uint32_t offset = uint32_t(6 + 16 * pictures.size());
    for (const Picture& p : pictures) {
        // The directory has one byte for each side, so 256 is stored as 0.
        out.push_back(uint8_t(p.width == 256 ? 0 : p.width));
        out.push_back(uint8_t(p.height == 256 ? 0 : p.height));
        out.push_back(0);
        out.push_back(0);
        // In a cursor these two fields are the hot spot; in an icon the same bytes hold planes and
        // bit depth.
        put16(out, uint32_t(p.hotX));
        put16(out, uint32_t(p.hotY));
        put32(out, uint32_t(p.data.size()));
        put32(out, offset);
        offset += uint32_t(p.data.size());
    }
    for (const Picture& p : pictures)
        out.insert(out.end(), p.data.begin(), p.data.end());
    return out;
}

// The information header of a picture whose height counts colour and mask
// rows.
Bytes infoHeader(int width, int height, int bits, uint32_t coloursUsed = 0)
{
    Bytes out;
    put32(out, 40);
    put32(out, uint32_t(width));
    // A 2-row picture announces 4 rows here, while the directory entry still says 2.
    put32(out, uint32_t(height * 2));
    put16(out, 1);
    put16(out, uint32_t(bits));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, coloursUsed);
    put32(out, 0);
    return out;
}

// A 2 x 2 picture of 32 bits with its own alpha: rows bottom first, bytes
// blue, green, red, alpha; an all-clear mask follows.
Picture alphaPicture()
{
    Picture p{2, 2, 1, 0, infoHeader(2, 2, 32)};
    const uint32_t bottom[2] = {0x80FF0000u, 0xFF00FF00u};
    const uint32_t top[2] = {0x000000FFu, 0x40102030u};
    for (uint32_t word : bottom)
        put32(p.data, word);
    for (uint32_t word : top)
        put32(p.data, word);
    // Each mask row of 2 bits is padded to 4 bytes. Set bits mean clear, so applying this mask
    // would wipe out the whole picture and the test would notice.
    for (int row = 0; row < 2; ++row)
        put32(p.data, 0xFFFFFFFFu); // ignored: the picture has alpha
    return p;
}

// An 8 x 2 picture of 1 bit with a palette of black and white: the colour
// rows alternate, the mask clears the left half of the top row.
Picture maskedPicture()
{
    Picture p{8, 2, 7, 1, infoHeader(8, 2, 1)};
    put32(p.data, 0x00000000u); // black
    put32(p.data, 0x00FFFFFFu); // white
    // A row of 8 one-bit pixels is one byte padded to four, which put32 yields by writing the low
    // byte first. The highest bit is the leftmost pixel, so 0xAA makes the even columns white.
    put32(p.data, 0xAA);        // bottom row: 10101010
    put32(p.data, 0xFF);        // top row: white
    put32(p.data, 0x00);        // bottom mask: all shown
    put32(p.data, 0xF0);        // top mask: left half clear
    return p;
}

// A 32 x 1 picture of 24 bits, all one colour, with an all-shown mask.
Picture plainPicture(int width, uint32_t colour)
{
    Picture p{width, 1, 0, 0, infoHeader(width, 1, 24)};
    // Rows are padded to a multiple of 4 bytes: 5 pixels are 120 bits and take 16 bytes, not 15.
    const size_t rowBytes = ((size_t(width) * 24 + 31) / 32) * 4;
    Bytes row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = uint8_t(colour);
        row[size_t(x) * 3 + 1] = uint8_t(colour >> 8);
        row[size_t(x) * 3 + 2] = uint8_t(colour >> 16);
    }
    p.data.insert(p.data.end(), row.begin(), row.end());
    // The mask has one bit per pixel and the same padding, so a width of 40 takes 8 bytes.
    const size_t maskBytes = ((size_t(width) + 31) / 32) * 4;
    p.data.insert(p.data.end(), maskBytes, 0);
    return p;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(KCursorFileTest, ThirtyTwoBitPicturesKeepTheirAlphaAndHotSpot)
{
    KCursorFile cursor;
    const Bytes file = cursorFile({alphaPicture()});
    ASSERT_TRUE(cursor.read(file.data(), file.size())) << cursor.error();
    EXPECT_EQ(cursor.width(), 2);
    EXPECT_EQ(cursor.height(), 2);
    EXPECT_EQ(cursor.hotX(), 1);
    EXPECT_EQ(cursor.hotY(), 0);
    const std::vector<uint32_t> pixels(cursor.pixels(), cursor.pixels() + 4);
    // The file's bottom row comes out last. The first pixel has alpha 0 yet keeps its blue, so
    // pixels with their own alpha must pass through unchanged.
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0x000000FFu, 0x40102030u, 0x80FF0000u, 0xFF00FF00u}));
    EXPECT_STREQ(cursor.error(), "");
}

TEST(KCursorFileTest, TheMaskClearsPixelsOfPicturesWithoutAlpha)
{
    KCursorFile cursor;
    const Bytes file = cursorFile({maskedPicture()});
    ASSERT_TRUE(cursor.read(file.data(), file.size())) << cursor.error();
    ASSERT_EQ(cursor.width(), 8);
    ASSERT_EQ(cursor.height(), 2);
    EXPECT_EQ(cursor.hotX(), 7);
    EXPECT_EQ(cursor.hotY(), 1);
    const uint32_t* top = cursor.pixels();
    const uint32_t* bottom = cursor.pixels() + 8;
    for (int x = 0; x < 8; ++x) {
        // A masked pixel becomes 0 as a whole, colour included. The others must come out opaque
        // although the fourth byte of their palette entries is 0.
        EXPECT_EQ(top[x], x < 4 ? 0u : 0xFFFFFFFFu) << "top " << x;
        EXPECT_EQ(bottom[x], x % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u) << "bottom " << x;
    }
}

TEST(KCursorFileTest, ThePictureNearestTheSystemCursorSizeIsTaken)
{
    // The width nearest to 32 wins: 64 is 32 away and 24 only 8, so 24 is taken. 40 and 24 are
    // both 8 away, and there the earlier one stays.
    struct Case {
        const char* name;
        std::vector<int> widths;
        int expected;
    };
    const Case cases[] = {
        {"one picture", {16}, 16},
        {"32 among others", {16, 32, 48}, 32},
        {"the nearer of two", {64, 24}, 24},
        {"the first of equals", {40, 24}, 40},
    };
    for (const Case& c : cases) {
        std::vector<Picture> pictures;
        // The width doubles as the colour, so the first pixel tells which picture was decoded:
        // width 24 gives 0xFF000018.
        for (int width : c.widths)
            pictures.push_back(plainPicture(width, uint32_t(width)));
        const Bytes file = cursorFile(pictures);
        KCursorFile cursor;
        ASSERT_TRUE(cursor.read(file.data(), file.size())) << c.name << ": " << cursor.error();
        EXPECT_EQ(cursor.width(), c.expected) << c.name;
        EXPECT_EQ(cursor.pixels()[0], 0xFF000000u | uint32_t(c.expected)) << c.name;
    }
}

TEST(KCursorFileTest, PngPicturesAreDecoded)
{
    // A missing tool fails this test rather than skipping it.
    ASSERT_TRUE(testsupport::haveTool("/usr/bin/convert"));
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 5x3 xc:'rgba(255,0,0,0.5)' PNG32:p.png", dir.path()), 0);
    // The PNG file stands in the entry as it is, without a bitmap header, and the hot spot still
    // comes from the directory.
    Picture png{5, 3, 4, 2, bytesOf(testsupport::readFile(dir / "p.png"))};
    const Bytes file = cursorFile({png});
    KCursorFile cursor;
    ASSERT_TRUE(cursor.read(file.data(), file.size())) << cursor.error();
    EXPECT_EQ(cursor.width(), 5);
    EXPECT_EQ(cursor.height(), 3);
    EXPECT_EQ(cursor.hotX(), 4);
    EXPECT_EQ(cursor.hotY(), 2);
    EXPECT_EQ(cursor.pixels()[0] & 0x00FFFFFFu, 0xFF0000u);
    // Half of 255 is 127.5, so either way of rounding is accepted.
    EXPECT_NEAR(int(cursor.pixels()[0] >> 24), 128, 1);
}

TEST(KCursorFileTest, IconsWrittenByImageMagickTakeTheirCentreAsHotSpot)
{
    ASSERT_TRUE(testsupport::haveTool("/usr/bin/convert"));
    testsupport::TempDir dir;
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 16x16 xc:white -fill black -draw 'rectangle 0,0 7,15' "
                                      "-size 48x48 xc:blue ico:pointer.ico",
                                      dir.path()),
              0);
    const Bytes file = bytesOf(testsupport::readFile(dir / "pointer.ico"));
    KCursorFile cursor;
    ASSERT_TRUE(cursor.read(file.data(), file.size())) << cursor.error();
    // Both widths are 16 away from 32, so the order of the pictures in the file decides, as with
    // 40 and 24 above.
    EXPECT_EQ(cursor.width(), 16) << "16 is nearer to 32 than 48 is";
    // An icon has no hot spot of its own, so half of each side is used: 16 / 2 = 8.
    EXPECT_EQ(cursor.hotX(), 8);
    EXPECT_EQ(cursor.hotY(), 8);
    // Setting the alpha bits on the left side leaves only the colour to compare. The black
    // rectangle covers columns 0 to 7, so column 15 is still white.
    EXPECT_EQ(cursor.pixels()[0] | 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(cursor.pixels()[15], 0xFFFFFFFFu);
}

TEST(KCursorFileTest, CorruptFilesAreRefusedAndKeepThePreviousPicture)
{
    const Bytes good = cursorFile({alphaPicture()});
    // Overwrites bytes in a copy of the good file without growing it, so the position plus the
    // bytes must stay inside. The directory entry starts at 6, with the data size at 14 and the
    // offset at 18; the bitmap header starts at 22, with width at 26, height at 30, depth at 36
    // and compression at 38.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes out = good;
        size_t i = at;
        for (uint8_t b : bytes)
            out[i++] = b;
        return out;
    };
    Picture oddMask = maskedPicture();
    // Drops the mask's last row, leaving the colour rows complete.
    oddMask.data.erase(oddMask.data.end() - 4, oddMask.data.end());
    // The directory says 16 x 16, but the PNG's own header says 0x1000 = 4096 wide. The data ends
    // right after the height, so the refusal has to come from these fields before the picture is
    // decoded.
    Picture bigPng{16, 16, 0, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 0, 0x10, 0, 0, 0, 0, 16}};
    Picture brokenPng{16, 16, 0, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0, 0, 0, 16, 0, 0, 0, 16, 8, 6, 0, 0, 0, 1, 2, 3, 4}};
    // One bit per pixel allows two colours, and this header announces three.
    Picture longTable{8, 2, 0, 0, infoHeader(8, 2, 1, 3)};
    // The directory claims 2 x 2 while the bitmap is 300 wide. Its one row needs 1200 bytes and
    // its mask 40, and more than that is supplied, so the width is the only reason left to refuse
    // it.
    Picture wide{2, 2, 0, 0, infoHeader(300, 1, 32)};
    wide.data.resize(wide.data.size() + 300 * 4 + 40 * 2, 0);
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    // The good file has 64 bytes of picture data, 24 of them after the 40-byte header. Announcing
    // 8 rows means 4 colour rows of 8 bytes, 32 in all, which gives the "colour rows cut" case.
    const std::vector<Case> cases = {
        {"empty", {}, "file is too short"},
        {"header cut", Bytes(good.begin(), good.begin() + 5), "file is too short"},
        {"not a cursor", with(2, {3, 0}), "not a cursor or icon file"},
        {"reserved word set", with(0, {1, 0}), "not a cursor or icon file"},
        {"no picture", with(4, {0, 0}), "file holds no picture"},
        {"directory cut", Bytes(good.begin(), good.begin() + 20), "picture directory is truncated"},
        {"offset past the end", with(18, {0xFF, 0xFF, 0, 0}), "picture data lies outside the file"},
        {"size past the end", with(14, {0xFF, 0xFF, 0, 0}), "picture data lies outside the file"},
        {"size of zero", with(14, {0, 0, 0, 0}), "picture data lies outside the file"},
        {"header too small", with(22, {12, 0, 0, 0}), "unsupported bitmap header"},
        {"header larger than the picture", with(22, {0, 1, 0, 0}), "unsupported bitmap header"},
        {"width of zero", with(26, {0, 0, 0, 0}), "bitmap size is out of range"},
        {"negative height", with(30, {0xFC, 0xFF, 0xFF, 0xFF}), "bitmap size is out of range"},
        {"depth of 7", with(36, {7, 0}), "unsupported bitmap depth"},
        {"run-length compression", with(38, {1, 0, 0, 0}), "unsupported bitmap compression"},
        {"colour rows cut", with(30, {8, 0, 0, 0}), "bitmap colour rows are truncated"},
        {"mask cut", cursorFile({oddMask}), "bitmap mask is truncated"},
        {"colour table too long", cursorFile({longTable}), "colour table is too long"},
        {"more than 256 pixels wide", cursorFile({wide}), "bitmap size is out of range"},
        {"PNG larger than 256", cursorFile({bigPng}), "PNG picture is larger than 256 pixels"},
        {"PNG cut", cursorFile({brokenPng}), "PNG picture cannot be decoded"},
    };
    // One reader serves the whole loop, so each refusal must leave alone the picture read before
    // it. Pixel 4 is the first one in the top row that the mask shows, hence white.
    KCursorFile cursor;
    const Bytes previous = cursorFile({maskedPicture()});
    ASSERT_TRUE(cursor.read(previous.data(), previous.size()));
    for (const Case& c : cases) {
        EXPECT_FALSE(cursor.read(c.file.data(), c.file.size())) << c.name;
        EXPECT_STREQ(cursor.error(), c.error) << c.name;
        EXPECT_EQ(cursor.width(), 8) << c.name;
        EXPECT_EQ(cursor.pixels()[4], 0xFFFFFFFFu) << c.name;
    }
}

TEST(KCursorFileTest, EveryCutOfAFileIsReadSafely)
{
    // The second file holds two pictures, so cuts also fall between and inside later ones. Whether
    // a given cut can still be read is left open; the result only has to agree with empty(), which
    // needs a new reader each time.
    for (const Bytes& file : {cursorFile({alphaPicture()}), cursorFile({maskedPicture(), plainPicture(32, 7)})}) {
        for (size_t length = 0; length < file.size(); ++length) {
            // A copy of exactly that length, so that a read past it is seen.
            const Bytes cut(file.begin(), file.begin() + long(length));
            KCursorFile cursor;
            if (cursor.read(cut.data(), cut.size()))
                EXPECT_FALSE(cursor.empty());
            else
                EXPECT_TRUE(cursor.empty());
        }
    }
}

} // namespace
