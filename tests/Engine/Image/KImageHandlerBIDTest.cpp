/*
 * Builds BID files in memory and checks how KImageHandlerBID decodes them, first directly and at
 * the end through ImageBuffer by type number. makeBid writes the header fields independently of
 * the data, which lets the refusal cases announce sizes that the data does not bear out. Format 4
 * holds pixel words, while format 3 stands for data that is copied unchanged.
 */
#include "Engine/Image/KImageHandlerBID.h"

#include "Engine/Image/ImageBytes.h"
#include "Engine/Image/ImageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// "BID", 4 unread bytes, width, height, pixel format, data size, alpha flag,
// then `data` (whose length need not match the announced size).
std::vector<uint8_t> makeBid(uint32_t width, uint32_t height, uint32_t format, uint32_t dataSize, uint8_t alpha,
                             const std::vector<uint8_t>& data)
{
    // The header is 24 bytes and the data follows at once. The 3-byte signature puts the numbers
    // at the odd offsets 7, 11, 15 and 19.
    std::vector<uint8_t> file(24, 0);
    std::memcpy(&file[0], "BID", 3);
    std::memcpy(&file[3], "\x01\x02\x03\x04", 4);
    imageWrite32(&file[7], width);
    imageWrite32(&file[11], height);
    imageWrite32(&file[15], format);
    imageWrite32(&file[19], dataSize);
    file[23] = alpha;
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::vector<uint8_t> sequence(std::size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

bool decode(const std::vector<uint8_t>& file, ImageBuffer& picture)
{
    KImageHandlerBID handler;
    return handler.decode(file.data(), file.size(), picture);
}

TEST(KImageHandlerBIDTest, PixelWordsWithAlpha)
{
    const std::vector<uint8_t> data = sequence(2 * 3 * 4);
    ImageBuffer picture;
    ASSERT_TRUE(decode(makeBid(2, 3, 4, uint32_t(data.size()), 1, data), picture));
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.height, 3);
    EXPECT_TRUE(picture.trueColour);
    EXPECT_TRUE(picture.hasAlpha);
    EXPECT_EQ(picture.kind, 1);
    EXPECT_EQ(std::memcmp(picture.pixels, data.data(), data.size()), 0);
}

// Any other pixel format is block-compressed data, copied as it is; the kind
// is the owner's.
TEST(KImageHandlerBIDTest, CompressedDataIsCopiedAsItIs)
{
    const std::vector<uint8_t> data = sequence(13);
    ImageBuffer picture;
    // Set beforehand to show that decoding such data leaves the kind alone, whereas pixel words
    // end up with kind 1.
    picture.kind = 3;
    ASSERT_TRUE(decode(makeBid(4, 4, 3, 13, 0, data), picture));
    EXPECT_FALSE(picture.trueColour);
    EXPECT_FALSE(picture.hasAlpha);
    EXPECT_EQ(picture.kind, 3);
    EXPECT_EQ(std::memcmp(picture.pixels, data.data(), 13), 0);
    // The block is whole words; the bytes past the data are zero.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(picture.pixels);
    // 13 bytes round up to four words, or 16 bytes, so bytes 13 to 15 belong to the block and can
    // be read.
    EXPECT_EQ(bytes[13], 0);
    EXPECT_EQ(bytes[15], 0);
}

TEST(KImageHandlerBIDTest, Refusals)
{
    const std::vector<uint8_t> words = sequence(16);
    std::vector<uint8_t> notBid = makeBid(2, 2, 4, 16, 0, words);
    notBid[2] = 'X';
    // The announced size 0xFFFFFFFF plus the 24 header bytes would wrap to 23 in 32 bits and seem
    // to fit. Likewise 0x80000000 is negative as a signed width, and 100000 x 100000 exceeds 32
    // bits.
    const std::vector<uint8_t> cases[] = {
        std::vector<uint8_t>{'B', 'I', 'D'},
        notBid,
        std::vector<uint8_t>(notBid.begin(), notBid.begin() + 23),
        // Data shorter than announced.
        makeBid(2, 2, 4, 16, 0, sequence(15)),
        makeBid(2, 2, 3, 0xFFFFFFFF, 0, sequence(15)),
        // 32-bit words fewer than width x height.
        makeBid(2, 2, 4, 12, 0, sequence(12)),
        // Sizes no picture has.
        makeBid(0, 2, 4, 0, 0, {}),
        makeBid(0x80000000u, 1, 3, 4, 0, sequence(4)),
        makeBid(100000, 100000, 3, 4, 0, sequence(4)),
    };
    int index = 0;
    for (const std::vector<uint8_t>& file : cases) {
        SCOPED_TRACE(index++);
        // A new picture for each case, so that the null pixels and zero width are the result of
        // this refusal alone.
        ImageBuffer picture;
        EXPECT_FALSE(decode(file, picture));
        EXPECT_EQ(picture.pixels, nullptr);
        EXPECT_EQ(picture.width, 0);
    }
}

TEST(KImageHandlerBIDTest, EncodeThrowsALogicError)
{
    ImageBuffer picture;
    KImageHandlerBID handler;
    uint8_t* out = nullptr;
    std::size_t size = 0;
    try {
        handler.encode(out, size, picture, 94);
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The method or operation is not implemented.");
    }
}

TEST(KImageHandlerBIDTest, FactoryDecodesAndNeverEncodes)
{
    const std::vector<uint8_t> data = sequence(4);
    const std::vector<uint8_t> file = makeBid(1, 1, 4, 4, 0, data);
    ImageBuffer picture;
    ASSERT_TRUE(picture.decode(7, file.data(), file.size()));
    uint8_t* out = nullptr;
    std::size_t size = 0;
    // Called through ImageBuffer, encoding reports false, where the handler itself throws.
    EXPECT_FALSE(picture.encode(out, size, 7));
}

} // namespace
