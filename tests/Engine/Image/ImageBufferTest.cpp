#include "Engine/Image/ImageBuffer.h"

#include "Engine/System/KLog.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using imagetest::argb;

// A picture of the given words (row after row).
void fill(ImageBuffer& picture, int width, int height, const std::vector<uint32_t>& words)
{
    uint32_t* block = new uint32_t[words.size()];
    std::memcpy(block, words.data(), words.size() * 4);
    picture.adoptPixels(block, width, height, true, true);
}

uint32_t at(const ImageBuffer& picture, int x, int y)
{
    return picture.pixels[y * picture.width + x];
}

class ImageBufferTest : public testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }
};

TEST_F(ImageBufferTest, NewRecordIsEmptyTrueColour)
{
    ImageBuffer picture;
    EXPECT_EQ(picture.kind, 1);
    EXPECT_EQ(picture.width, 0);
    EXPECT_EQ(picture.height, 0);
    EXPECT_FALSE(picture.hasAlpha);
    EXPECT_TRUE(picture.trueColour);
    EXPECT_EQ(picture.pixels, nullptr);
}

TEST_F(ImageBufferTest, DecodeOfUnknownTypeFailsAndKeepsTheRecord)
{
    ImageBuffer picture;
    fill(picture, 1, 1, {0x12345678});
    const uint8_t bytes[] = {'B', 'M', 0, 0};
    for (int type : {-1, 8, 100}) {
        EXPECT_FALSE(picture.decode(type, bytes, sizeof bytes));
        EXPECT_EQ(picture.width, 1);
        EXPECT_EQ(picture.pixels[0], 0x12345678u);
    }
    EXPECT_EQ(logEarlyBuffer(), "");
}

TEST_F(ImageBufferTest, FailedDecodeKeepsTheRecord)
{
    ImageBuffer picture;
    fill(picture, 1, 1, {0xCAFEBABE});
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (int type = 0; type <= 7; ++type) {
        EXPECT_FALSE(picture.decode(type, junk, sizeof junk)) << type;
        EXPECT_EQ(picture.pixels[0], 0xCAFEBABEu) << type;
        EXPECT_EQ(picture.kind, 1);
    }
}

// Given the file's name, a decode names it in every line its decoder logs,
// the libraries' warnings included (they used to reach only the standard
// error stream), and in one line of its own when the decoder gave no reason.
// Without a name the lines stay as they are.
TEST_F(ImageBufferTest, NamedDecodesNameTheirFileInTheLog)
{
    ImageBuffer source;
    std::vector<uint32_t> words(16 * 16);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = argb(255, uint32_t(i * 7 % 256), uint32_t(i * 13 % 256), uint32_t(i % 256));
    fill(source, 16, 16, words);
    source.hasAlpha = false;
    auto encoded = [&source](int type) {
        uint8_t* data = nullptr;
        std::size_t size = 0;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(source.encode(data, size, type));
        testing::internal::GetCapturedStderr();
        std::string bytes(reinterpret_cast<char*>(data), size);
        delete[] data;
        return bytes;
    };
    // A PNG with a text chunk whose CRC is wrong after its header: a warning.
    std::string png = encoded(3);
    png.insert(33, std::string("\0\0\0\4tEXta=bc\0\0\0\0", 16));
    // A JPEG cut early in its scan: "Premature end of JPEG file", still a
    // picture.
    std::string jpeg = encoded(1);
    const size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    jpeg.resize(scan + 20);

    struct Case {
        int type;
        std::string bytes;
        bool decodes;
        std::string line; // logged with the name "pic"
    };
    const Case cases[] = {
        {3, png, true, "PNG: library warning: tEXt: CRC error in 'pic'\n"},
        {1, jpeg, true, "Jpeg: library warning: Premature end of JPEG file in 'pic'\n"},
        {2, std::string(5, '\0'), false, "TGA: file is too short in 'pic'\n"},
        {0, "XX not a bitmap", false, "Image: cannot decode 'pic'\n"},
        {-1, "anything", false, "Image: 'pic' is not a picture of a known type\n"},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        logReset();
        ImageBuffer picture;
        testing::internal::CaptureStderr();
        EXPECT_EQ(picture.decode(c.type, bytes, c.bytes.size(), "pic"), c.decodes) << c.line;
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(logEarlyBuffer().find(c.line), std::string::npos) << logEarlyBuffer();
        EXPECT_EQ(errors.find("warning"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("CRC error"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Premature end"), std::string::npos) << errors;
    }
    // Unnamed: the decoder's own line alone, and no line of the buffer's.
    logReset();
    ImageBuffer picture;
    const uint8_t shortTga[5] = {};
    EXPECT_FALSE(picture.decode(2, shortTga, sizeof shortTga));
    const uint8_t notBitmap[] = "XX not a bitmap";
    EXPECT_FALSE(picture.decode(0, notBitmap, sizeof notBitmap));
    EXPECT_EQ(logEarlyBuffer().substr(10), "TGA: file is too short\n");
}

TEST_F(ImageBufferTest, EncodeRefusals)
{
    ImageBuffer picture;
    fill(picture, 1, 1, {0xFF000000});
    uint8_t* out = nullptr;
    std::size_t size = 0;
    EXPECT_FALSE(picture.encode(out, size, 7));
    EXPECT_FALSE(picture.encode(out, size, -1));
    EXPECT_FALSE(picture.encode(out, size, 8));
    EXPECT_EQ(logEarlyBuffer(), "");
    EXPECT_FALSE(picture.encode(out, size, 4));
    EXPECT_NE(logEarlyBuffer().find("GIF: encoding isn't supported\n"), std::string::npos);
    EXPECT_FALSE(picture.encode(out, size, 5));
    EXPECT_NE(logEarlyBuffer().find("DDS: encoding of DDS images is not supported yet\n"), std::string::npos);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ImageBufferTest, EncodeAndDecodeThroughTheFactory)
{
    ImageBuffer picture;
    fill(picture, 2, 1, {argb(255, 1, 2, 3), argb(128, 4, 5, 6)});
    uint8_t* out = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(picture.encode(out, size, 2));
    ImageBuffer back;
    EXPECT_TRUE(back.decode(2, out, size));
    delete[] out;
    EXPECT_EQ(back.width, 2);
    EXPECT_EQ(at(back, 1, 0), argb(128, 4, 5, 6));
}

TEST_F(ImageBufferTest, FreePixels)
{
    ImageBuffer picture;
    picture.freePixels();
    fill(picture, 1, 1, {1});
    picture.freePixels();
    EXPECT_EQ(picture.pixels, nullptr);
    picture.freePixels();
}

TEST_F(ImageBufferTest, RescaleFourByFourToTwoByTwo)
{
    std::vector<uint32_t> words(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            words[y * 4 + x] = argb(255, 16 * x, 16 * y, 4 * (x + y));
    ImageBuffer picture;
    fill(picture, 4, 4, words);
    picture.rescale(2, 2);
    ASSERT_EQ(picture.width, 2);
    ASSERT_EQ(picture.height, 2);
    // (0, 0): every sample falls off the picture and becomes pixel (0, 0).
    EXPECT_EQ(at(picture, 0, 0), words[0]);
    // (1, 1): the average of source pixels (1, 1), (2, 1), (1, 2), (2, 2).
    EXPECT_EQ(at(picture, 1, 1), argb(255, 24, 24, 12));
    // (1, 0): the two samples of the row above fall off and become the
    // nearest pixel (2, 0); the others are (1, 0) and (2, 0).
    EXPECT_EQ(at(picture, 1, 0), argb(255, 28, 0, 7));
}

TEST_F(ImageBufferTest, RescaleAverageTruncatesEachChannel)
{
    std::vector<uint32_t> words(16, argb(255, 0, 0, 0));
    words[1 * 4 + 1] = argb(255, 3, 2, 3);
    words[1 * 4 + 2] = argb(254, 0, 1, 3);
    words[2 * 4 + 1] = argb(255, 0, 0, 1);
    words[2 * 4 + 2] = argb(255, 0, 0, 0);
    ImageBuffer picture;
    fill(picture, 4, 4, words);
    picture.rescale(2, 2);
    EXPECT_EQ(at(picture, 1, 1), argb(254, 0, 0, 1));
}

TEST_F(ImageBufferTest, RescaleCopiesNearestWhereMostSamplesAreTransparent)
{
    // Column pairs (1, 2) of rows (1, 2) hold three transparent pixels.
    std::vector<uint32_t> words(16, argb(255, 200, 200, 200));
    words[1 * 4 + 1] = argb(0, 255, 0, 0);
    words[1 * 4 + 2] = argb(0, 0, 255, 0);
    words[2 * 4 + 1] = argb(0, 0, 0, 255);
    words[2 * 4 + 2] = argb(255, 10, 20, 30);
    ImageBuffer picture;
    fill(picture, 4, 4, words);
    picture.rescale(2, 2);
    // Nearest source pixel of (1, 1) is at floor(4 / 2 * 1) = (2, 2).
    EXPECT_EQ(at(picture, 1, 1), argb(255, 10, 20, 30));
}

TEST_F(ImageBufferTest, RescaleWithOneTransparentSampleStillAverages)
{
    std::vector<uint32_t> words(16, argb(255, 100, 100, 100));
    words[1 * 4 + 1] = argb(0, 0, 0, 0);
    ImageBuffer picture;
    fill(picture, 4, 4, words);
    picture.rescale(2, 2);
    EXPECT_EQ(at(picture, 1, 1), argb(191, 75, 75, 75));
}

TEST_F(ImageBufferTest, RescaleUpKeepsEdgesAndSize)
{
    ImageBuffer picture;
    fill(picture, 2, 1, {argb(255, 0, 0, 0), argb(255, 200, 100, 40)});
    picture.rescale(4, 2);
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 2);
    EXPECT_EQ(at(picture, 0, 0), argb(255, 0, 0, 0));
    EXPECT_EQ(at(picture, 3, 1), argb(255, 200, 100, 40));
    // Column 2 samples source columns 0 and 1; the row above falls off and
    // becomes the nearest pixel (1, 0): three parts of it, one of pixel (0, 0).
    EXPECT_EQ(at(picture, 2, 0), argb(255, 150, 75, 30));
}

TEST_F(ImageBufferTest, RescaleDoesNothingInTheseCases)
{
    struct Case {
        int width;
        int height;
    };
    for (Case c : {Case{3, 2}, Case{0, 5}, Case{5, 0}, Case{-2, 2}}) {
        ImageBuffer picture;
        fill(picture, 3, 2, {1, 2, 3, 4, 5, 6});
        uint32_t* before = picture.pixels;
        picture.rescale(c.width, c.height);
        EXPECT_EQ(picture.pixels, before);
        EXPECT_EQ(picture.width, 3);
        EXPECT_EQ(picture.height, 2);
    }
    ImageBuffer empty;
    empty.rescale(4, 4);
    EXPECT_EQ(empty.pixels, nullptr);
    EXPECT_EQ(empty.width, 0);
}

// Block-compressed data is not pixel words: resampling it would read far past
// the block.
TEST_F(ImageBufferTest, RescaleLeavesCompressedDataAlone)
{
    ImageBuffer picture;
    uint32_t* blocks = new uint32_t[2]{0x11111111, 0x22222222};
    picture.adoptPixels(blocks, 4, 4, false, false);
    picture.kind = 2;
    picture.rescale(2, 2);
    EXPECT_EQ(picture.pixels, blocks);
    EXPECT_EQ(picture.width, 4);
}

TEST_F(ImageBufferTest, ImageSizeLimits)
{
    EXPECT_TRUE(imageSizeAcceptable(1, 1));
    EXPECT_TRUE(imageSizeAcceptable(8192, 8192));
    EXPECT_FALSE(imageSizeAcceptable(8192, 8193));
    EXPECT_FALSE(imageSizeAcceptable(0, 1));
    EXPECT_FALSE(imageSizeAcceptable(1, -1));
    EXPECT_FALSE(imageSizeAcceptable(65535, 65535));
    EXPECT_FALSE(imageSizeAcceptable(0xFFFFFFFFll, 0xFFFFFFFFll));
    EXPECT_FALSE(imageSizeAcceptable(INT64_MAX, 1));
}

} // namespace
