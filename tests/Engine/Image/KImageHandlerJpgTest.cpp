/*
 * Checks JPEG decoding and encoding against ImageMagick, which writes the input files and reads
 * the reference pixels. The fixture makes a gradient file in a temporary directory, decodes its
 * bytes into a picture shared with the test body, and compares the two within a small tolerance.
 * Damaged inputs are cut, overwritten or given false sizes in memory, and the log text tells which
 * check refused them. The log outlives a single decode, so it is reset around the fixture's tests
 * and between the damaged cases.
 */
#include "Engine/Image/KImageHandlerJpg.h"

#include "Engine/System/KLog.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

using imagetest::pixelsOf;
using imagetest::readBytes;
using imagetest::referencePixels;
using testsupport::TempDir;

// Skips its tests where ImageMagick is missing, since their input comes from it.
// JpegMemoryDestTest stands outside this fixture and runs without the tool.
class KImageHandlerJpgTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A message left over from an earlier test could satisfy a search in the log.
        logReset();
        if (!imagetest::haveConvert())
            HO_SKIP_WITHOUT_TOOL() << "needs ImageMagick";
    }
    void TearDown() override { logReset(); }

    // The handler is new for each call, but the picture stays, so a test can put pixels there
    // first and see whether a failed decode leaves them alone.
    bool decode(const std::vector<uint8_t>& bytes)
    {
        KImageHandlerJpg handler;
        return handler.decode(bytes.data(), bytes.size(), picture);
    }

    // A 64 x 48 picture of smooth gradients, written by ImageMagick.
    std::vector<uint8_t> makeJpeg(const std::string& options)
    {
        // The options stand between the gradient and the output name, so they act on the finished
        // picture as it is written. A failed conversion is recorded but does not stop the helper.
        // The file stays in the directory, where referencePixels reads it again.
        EXPECT_TRUE(imagetest::convert(dir, "-size 64x48 xc: -channel R -fx i/w -channel G -fx j/h -channel B "
                                            "-fx '(i+j)/(w+h)' +channel -depth 8 " +
                                                options + " picture.jpg"));
        return readBytes(dir, "picture.jpg");
    }

    TempDir dir;
    ImageBuffer picture;
};

// The library decoding ImageMagick uses may differ from ours by a step of
// rounding in the colour conversion.
constexpr int kDecoderTolerance = 2;

TEST_F(KImageHandlerJpgTest, ColourFileDecodesAsImageMagickReads)
{
    ASSERT_TRUE(decode(makeJpeg("-quality 92")));
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(picture.height, 48);
    EXPECT_FALSE(picture.hasAlpha);
    EXPECT_TRUE(picture.trueColour);
    // Both sides read the same JPEG, so the loss from compressing it is in both and only the
    // difference between the decoders is measured.
    std::vector<uint32_t> expected = referencePixels(dir, "picture.jpg", 64, 48);
    ASSERT_FALSE(expected.empty());
    EXPECT_LE(imagetest::maxChannelDifference(pixelsOf(picture), expected), kDecoderTolerance);
}

TEST_F(KImageHandlerJpgTest, GreyFileGivesOpaqueGreyWords)
{
    ASSERT_TRUE(decode(makeJpeg("-colorspace Gray -quality 92")));
    std::vector<uint32_t> pixels = pixelsOf(picture);
    // Red and green are compared with blue, the low byte: 0xFF7A7A7A passes, while 0xFF7A7B7A
    // fails on green.
    for (uint32_t p : pixels) {
        ASSERT_EQ(p >> 24, 0xFFu);
        ASSERT_EQ((p >> 16) & 0xFF, p & 0xFF);
        ASSERT_EQ((p >> 8) & 0xFF, p & 0xFF);
    }
    std::vector<uint32_t> expected = referencePixels(dir, "picture.jpg", 64, 48);
    ASSERT_FALSE(expected.empty());
    EXPECT_LE(imagetest::maxChannelDifference(pixels, expected), kDecoderTolerance);
}

TEST_F(KImageHandlerJpgTest, ProgressiveFileDecodes)
{
    ASSERT_TRUE(decode(makeJpeg("-interlace JPEG -quality 80")));
    std::vector<uint32_t> expected = referencePixels(dir, "picture.jpg", 64, 48);
    EXPECT_LE(imagetest::maxChannelDifference(pixelsOf(picture), expected), kDecoderTolerance);
}

TEST_F(KImageHandlerJpgTest, CmykFileIsRefused)
{
    // CMYK has four components per pixel. After the refusal the picture must still be as
    // constructed, with no pixels and width 0.
    std::vector<uint8_t> bytes = makeJpeg("-colorspace CMYK");
    EXPECT_FALSE(decode(bytes));
    EXPECT_NE(logEarlyBuffer().find("Jpeg: unsupported number of color components (4)"), std::string::npos)
        << logEarlyBuffer();
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 0);
}

// Data that ends early is completed with an end-of-image marker: the call
// succeeds with the rows the library makes, the first of them intact.
TEST_F(KImageHandlerJpgTest, ShortenedDataStillDecodes)
{
    std::vector<uint8_t> bytes = makeJpeg("-quality 92");
    // Read from the whole file on disk; the shortening below touches only the copy in memory.
    std::vector<uint32_t> full = referencePixels(dir, "picture.jpg", 64, 48);
    // A file of 1000 bytes would keep 750. The picture is stored from top to bottom, so the loss
    // falls on the lower rows and the first row can still be compared.
    bytes.resize(bytes.size() * 3 / 4);
    ASSERT_TRUE(decode(bytes));
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    std::vector<uint32_t> firstRow(picture.pixels, picture.pixels + 64);
    EXPECT_LE(imagetest::maxChannelDifference(firstRow, std::vector<uint32_t>(full.begin(), full.begin() + 64)),
              kDecoderTolerance);
}

TEST_F(KImageHandlerJpgTest, BadFilesFailCleanlyAndKeepThePicture)
{
    std::vector<uint8_t> good = makeJpeg("-quality 50");
    // The frame header announces 65000 x 65000 pixels.
    auto withFrame = [&](uint8_t high, uint8_t low) {
        std::vector<uint8_t> bytes = good;
        for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
            // FF C0 opens a baseline frame header and FF C2 a progressive one. Two length bytes
            // and one precision byte follow the marker, which puts the height at i + 5 and the
            // width at i + 7, high byte first.
            if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
                bytes[i + 5] = high;
                bytes[i + 6] = low;
                bytes[i + 7] = high;
                bytes[i + 8] = low;
                break;
            }
        }
        return bytes;
    };
    // 0xFDE8 is 253 * 256 + 232 = 65000. The data are far too short for this size as well, so the
    // message expected below also fixes that the size limit is tested before the data length.
    const std::vector<uint8_t> huge = withFrame(0xFD, 0xE8);
    // 8000 x 8000 pixels is an allowed size, but a million blocks cannot come
    // out of a file of a few hundred bytes.
    const std::vector<uint8_t> thin = withFrame(0x1F, 0x40);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    const Case cases[] = {
        {"Empty", {}, "Jpeg: library error: "},
        {"NotAJpeg", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4}, "Jpeg: library error: Not a JPEG file"},
        {"HeaderOnly", std::vector<uint8_t>(good.begin(), good.begin() + 4), "Jpeg: library error: "},
        {"HugeFrame", huge, "Jpeg: unsupported image size (65000 x 65000)"},
        {"FrameBeyondItsData", thin, "Jpeg: image data too short for 8000 x 8000 pixels"},
    };
    // The picture takes over this array, so the test does not delete it. Comparing the pointer
    // later shows that the buffer was not replaced, even by one with equal content.
    uint32_t* keep = new uint32_t[1]{0x12345678};
    picture.adoptPixels(keep, 1, 1, true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logReset();
        EXPECT_FALSE(decode(c.bytes));
        EXPECT_NE(logEarlyBuffer().find(c.logged), std::string::npos) << logEarlyBuffer();
        EXPECT_EQ(picture.pixels, keep);
        EXPECT_EQ(picture.width, 1);
    }
}

// A damaged file decoded by name: what is wrong goes to the log, naming the
// file, and nothing to the terminal.
TEST_F(KImageHandlerJpgTest, DamagedFilesAreNamedInTheLogAndNotOnTheTerminal)
{
    const std::vector<uint8_t> good = makeJpeg("-quality 92");
    std::vector<uint8_t> noisyBody = good;
    uint32_t state = 99;
    // A fixed seed gives the same noise on every run. The product wraps modulo 2^32 and bits 16 to
    // 23 are used, as the low bits of such a generator repeat quickly. The first step turns 99
    // into 1873839200, which gives the byte 0xB0.
    for (std::size_t i = good.size() / 2; i < noisyBody.size(); ++i) {
        state = state * 1103515245u + 12345u;
        noisyBody[i] = uint8_t(state >> 16);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;
        std::vector<std::string> logged;
    };
    // With this ending a message is matched up to its line break, file name included; entries
    // without it match only the start of a message.
    const std::string in = " in 'data/pictures/wall.jpg'\n";
    const Case cases[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() * 3 / 4)), true,
         {"jmem_src: fill_input_buffer: should not be called." + in,
          "Jpeg: library warning: Premature end of JPEG file" + in,
          "Jpeg: the file ends before its picture does (was it cut short?); the missing part is drawn grey" + in}},
        {"cut in its header", std::vector<uint8_t>(good.begin(), good.begin() + 40), false,
         {"jmem_src: fill_input_buffer: should not be called." + in, "Jpeg: library error: "}},
        {"random second half", noisyBody, false,
         {"Jpeg: library warning: Corrupt JPEG data: " + std::string(), "Jpeg: library error: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logReset();
        // The capture has to begin before the decode, and GetCapturedStderr ends it, so the next
        // case can start its own.
        testing::internal::CaptureStderr();
        // Decoding goes through ImageBuffer here because this call takes the file name that the
        // messages must carry.
        ImageBuffer decoded;
        EXPECT_EQ(decoded.decode(1, c.bytes.data(), c.bytes.size(), "data/pictures/wall.jpg"), c.decodes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const std::string log = logEarlyBuffer();
        for (const std::string& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // Checked in both directions: the cut file must log the grey filling, and the two files
        // that fail must not.
        EXPECT_EQ(log.find("the missing part is drawn grey") != std::string::npos, c.name == std::string("cut short"))
            << log;
    }
}

void fillPicture(ImageBuffer& source, int width, int height, bool hasAlpha, uint32_t word)
{
    // The width is widened before the multiplication, so the array size is computed in size_t. The
    // record owns the array from here on.
    source.adoptPixels(new uint32_t[std::size_t(width) * height], width, height, hasAlpha, true);
    for (int i = 0; i < width * height; ++i)
        source.pixels[i] = word;
}

// Back-buffer words (no alpha) hold red in bits 0 to 7; ARGB words (alpha)
// hold it in bits 16 to 23. Both give the same file colours; alpha is dropped.
TEST_F(KImageHandlerJpgTest, EncodesBothWordOrders)
{
    struct Case {
        bool hasAlpha;
        uint32_t word;
    };
    // The first word reads from the low byte up as red E0, green 80, blue 30. The second has the
    // same colours from bit 16 down, below an alpha of 40 that must not show in the file.
    const Case cases[] = {{false, 0xFF3080E0}, {true, 0x40E08030}};
    const uint32_t expected = 0xFFE08030; // red E0, green 80, blue 30
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hasAlpha);
        ImageBuffer source;
        fillPicture(source, 16, 16, c.hasAlpha, c.word);
        uint8_t* out = nullptr;
        std::size_t size = 0;
        KImageHandlerJpg handler;
        // The encoder hands back an array made with new[], which the caller must release with
        // delete[].
        ASSERT_TRUE(handler.encode(out, size, source, 94));
        std::vector<uint8_t> file(out, out + size);
        delete[] out;
        ASSERT_GT(size, 4u);
        // A complete file starts with the marker FF D8 and ends with FF D9.
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
        EXPECT_EQ(file[size - 2], 0xFF);
        EXPECT_EQ(file[size - 1], 0xD9);

        testsupport::writeFile(dir / "out.jpg", file);
        std::vector<uint32_t> read = referencePixels(dir, "out.jpg", 16, 16);
        ASSERT_EQ(read.size(), 256u);
        EXPECT_LE(imagetest::maxChannelDifference(read, std::vector<uint32_t>(256, expected)), 3);
    }
}

TEST_F(KImageHandlerJpgTest, EncodedGradientRoundTrips)
{
    ASSERT_TRUE(decode(makeJpeg("-quality 100")));
    std::vector<uint32_t> original = pixelsOf(picture);
    // The decoder gives ARGB words even without alpha, but the encoder takes a picture without
    // alpha as back-buffer words. Without this flag red and blue would be swapped in the file.
    picture.hasAlpha = true; // ARGB words
    uint8_t* out = nullptr;
    std::size_t size = 0;
    KImageHandlerJpg handler;
    ASSERT_TRUE(handler.encode(out, size, picture, 94));
    std::vector<uint8_t> file(out, out + size);
    delete[] out;
    ImageBuffer again;
    ASSERT_TRUE(handler.decode(file.data(), file.size(), again));
    // The gradient has been through a second lossy compression by now, hence a wider limit than
    // kDecoderTolerance.
    EXPECT_LE(imagetest::maxChannelDifference(pixelsOf(again), original), 12);
}

// The library requires that error_exit does not return, and its default ends the process. Throwing
// the message code as text lets the test compare it.
[[noreturn]] void throwingExit(j_common_ptr cinfo)
{
    throw std::runtime_error(std::to_string(cinfo->err->msg_code));
}

// A null buffer is library error "Buffer passed to JPEG library is too
// small", raised before anything is installed.
TEST(JpegMemoryDestTest, NullBufferRaisesBufferSizeError)
{
    jpeg_compress_struct cinfo = {};
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which reports through it.
    // The override comes after jpeg_std_error, since that call fills in the defaults.
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = throwingExit;
    jpeg_create_compress(&cinfo);
    try {
        jpeg_memory_dest(&cinfo, nullptr, 100);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), std::to_string(JERR_BUFFER_SIZE));
    }
    // Still null from the creation of the compressor, so the refused call set no destination.
    EXPECT_EQ(cinfo.dest, nullptr);
    jpeg_destroy_compress(&cinfo);
}

} // namespace
