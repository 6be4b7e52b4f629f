/*
 * Checks that DDS files decode into an ImageBuffer as compressed blocks, not as unpacked pixels.
 * Input comes either from ImageMagick or from makeDds, whose small hand-built files reach the
 * refusals and the replacement of an earlier picture. In the ImageMagick test libsquish unpacks
 * the kept blocks, so that their colours can be compared with a reference. The fixture's picture
 * and the log are the state a test shares between its steps, and the log is reset around each
 * test.
 */
#include "Engine/Image/KImageHandlerDDS.h"

#include "Engine/Image/ImageBytes.h"
#include "Engine/System/KLog.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include <squish.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// A DDS header (128 bytes) with a four-character code, then `data`.
std::vector<uint8_t> makeDds(uint32_t width, uint32_t height, const char* fourCc, const std::vector<uint8_t>& data)
{
    // Bytes not written below stay 0. Height comes before width in this header, at 12 and 16.
    std::vector<uint8_t> file(128, 0);
    std::memcpy(&file[0], "DDS ", 4);
    imageWrite32(&file[4], 124);
    imageWrite32(&file[12], height);
    imageWrite32(&file[16], width);
    imageWrite32(&file[76], 32);
    // Flag 4 marks the four-character code at offset 84 as valid; the Refusals test overwrites
    // this field to switch it off.
    imageWrite32(&file[80], 4);
    std::memcpy(&file[84], fourCc, 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

class KImageHandlerDDSTest : public testing::Test {
protected:
    void SetUp() override { logReset(); }
    void TearDown() override { logReset(); }

    // Decodes into the fixture's picture, so whatever an earlier step left there is what the
    // handler meets.
    bool decode(const std::vector<uint8_t>& file)
    {
        KImageHandlerDDS handler;
        return handler.decode(file.data(), file.size(), picture);
    }

    ImageBuffer picture;
};

// ImageMagick's DXT1 and DXT5 files: the first level's blocks are copied as
// they are, and libsquish unpacks them to what ImageMagick reads.
TEST_F(KImageHandlerDDSTest, CopiesTheBlocksOfImageMagickFiles)
{
    if (!imagetest::haveConvert())
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick is not installed";
    TempDir dir;
    struct Case {
        const char* arguments;
        int width;
        int height;
        // Bytes of the first level only: blocks across times blocks down times block size. For
        // 256x256 that is 64 * 64 * 8 = 32768 with DXT1 and twice that with DXT5, whose blocks
        // take 16 bytes.
        std::size_t dataSize;
        // 2 goes with DXT1 blocks and 3 with DXT5; a refused decode leaves 1.
        int kind;
        bool alpha;
        int squishFlag;
    };
    const Case cases[] = {
        {"-size 256x256 plasma:fractal -seed 3 -define dds:compression=dxt1 DDS:out.dds", 256, 256, 32768, 2, false,
         squish::kDxt1},
        {"-size 256x256 plasma:fractal -seed 3 -alpha set -channel A -fx 'i/w' +channel "
         "-define dds:compression=dxt5 DDS:out.dds",
         256, 256, 65536, 3, true, squish::kDxt5},
        // Sides that are not multiples of 4 still store whole blocks.
        {"-size 6x10 plasma:fractal -seed 5 -define dds:compression=dxt1 -define dds:mipmaps=0 DDS:out.dds", 6, 10,
         2 * 3 * 8, 2, false, squish::kDxt1},
        {"-size 6x10 plasma:fractal -seed 5 -alpha set -channel A -fx 'j/h' +channel "
         "-define dds:compression=dxt5 DDS:out.dds",
         6, 10, 2 * 3 * 16, 3, true, squish::kDxt5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_TRUE(imagetest::convert(dir, c.arguments));
        const std::vector<uint8_t> file = imagetest::readBytes(dir, "out.dds");
        // The file may hold smaller levels after the first, hence "at least". This also keeps the
        // memcmp below inside the file.
        ASSERT_GE(file.size(), 128 + c.dataSize);
        // A fresh buffer for each case, so no field can pass on a value left by the case before.
        ImageBuffer result;
        KImageHandlerDDS handler;
        ASSERT_TRUE(handler.decode(file.data(), file.size(), result));
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.width, c.width);
        EXPECT_EQ(result.height, c.height);
        EXPECT_EQ(result.hasAlpha, c.alpha);
        EXPECT_FALSE(result.trueColour);
        EXPECT_EQ(std::memcmp(result.pixels, &file[128], c.dataSize), 0);

        // libsquish reads exactly the copied blocks (AddressSanitizer would
        // catch a block that is short).
        std::vector<uint8_t> rgba(std::size_t(c.width) * c.height * 4);
        squish::DecompressImage(rgba.data(), c.width, c.height, result.pixels, c.squishFlag);
        std::vector<uint32_t> unpacked(std::size_t(c.width) * c.height);
        // Repacks libsquish's R, G, B, A bytes as 0xAARRGGBB to match the reference pixels: 10 20
        // 30 FF in hex becomes 0xFF102030.
        for (std::size_t i = 0; i < unpacked.size(); ++i) {
            const uint8_t* p = &rgba[4 * i];
            unpacked[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        // The two unpackers round the interpolated colours differently.
        EXPECT_LE(imagetest::maxChannelDifference(unpacked,
                                                  imagetest::referencePixels(dir, "out.dds", c.width, c.height)),
                  3);
    }
}

TEST_F(KImageHandlerDDSTest, Refusals)
{
    std::vector<uint8_t> notDds = makeDds(4, 4, "DXT1", std::vector<uint8_t>(8, 0));
    notDds[3] = 'X';
    std::vector<uint8_t> noFourCc = makeDds(4, 4, "DXT1", std::vector<uint8_t>(8, 0));
    // Clears flag 4 but leaves "DXT1" in place, so the flag alone must cause the refusal.
    imageWrite32(&noFourCc[80], 0x41);
    const std::vector<uint8_t> headerOnly = makeDds(4, 4, "DXT1", {});
    // The truncated cases sit just under a limit: 127 of 128 header bytes, 31 of the 32 bytes that
    // four DXT1 blocks need, 15 of 16 for one DXT5 block. Of the sizes, 65536 x 65536 is 2^32
    // pixels, which wraps to 0 in 32 bits, and 0xFFFFFFFF reads as -1 when signed.
    const std::vector<uint8_t> cases[] = {
        makeDds(4, 4, "DXT3", std::vector<uint8_t>(16, 0)),
        makeDds(4, 4, "DXT2", std::vector<uint8_t>(16, 0)),
        notDds,
        noFourCc,
        std::vector<uint8_t>(headerOnly.begin(), headerOnly.begin() + 127),
        // Blocks cut short.
        makeDds(8, 8, "DXT1", std::vector<uint8_t>(31, 0)),
        makeDds(4, 4, "DXT5", std::vector<uint8_t>(15, 0)),
        makeDds(256, 256, "DXT5", std::vector<uint8_t>(32768, 0)),
        // Sizes no texture has.
        makeDds(0, 4, "DXT1", std::vector<uint8_t>(8, 0)),
        makeDds(0xFFFFFFFF, 0xFFFFFFFF, "DXT1", std::vector<uint8_t>(8, 0)),
        makeDds(65536, 65536, "DXT1", std::vector<uint8_t>(8, 0)),
    };
    int index = 0;
    for (const std::vector<uint8_t>& file : cases) {
        SCOPED_TRACE(index++);
        EXPECT_FALSE(decode(file));
        EXPECT_EQ(picture.pixels, nullptr);
        EXPECT_EQ(picture.kind, 1);
    }
    // One check after the loop covers all the cases, since nothing resets the log between them:
    // these refusals are silent.
    EXPECT_EQ(logEarlyBuffer(), "");
}

TEST_F(KImageHandlerDDSTest, DecodeReplacesAnEarlierPicture)
{
    picture.adoptPixels(new uint32_t[4]{1, 2, 3, 4}, 2, 2, true, true);
    // Sixteen different byte values, so a swapped or shifted byte in the copied block would show.
    std::vector<uint8_t> block(16);
    for (int i = 0; i < 16; ++i)
        block[i] = uint8_t(i);
    ASSERT_TRUE(decode(makeDds(4, 4, "DXT5", block)));
    EXPECT_EQ(picture.kind, 3);
    EXPECT_EQ(picture.width, 4);
    EXPECT_EQ(std::memcmp(picture.pixels, block.data(), 16), 0);
}

TEST_F(KImageHandlerDDSTest, EncodingIsRefused)
{
    picture.adoptPixels(new uint32_t[1]{0}, 1, 1, false, true);
    KImageHandlerDDS handler;
    // Starts as null so that the check below can tell that a refused encode left it alone.
    uint8_t* out = nullptr;
    std::size_t size = 0;
    EXPECT_FALSE(handler.encode(out, size, picture, 94));
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(logEarlyBuffer().find("DDS: encoding of DDS images is not supported yet\n"), std::string::npos);
}

} // namespace
