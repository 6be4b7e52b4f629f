#include "Platform/Video/VideoDecoder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include "Platform/Video/VideoFixtures.h"
#include "Platform/Video/VideoLibraries.h"
#include "TestSupport.h"

using platform::MemoryVideoDataSource;
using platform::TheoraBackEnd;
using platform::VideoOutputMode;

namespace {

// Every picture of a clip as one decoder gives it.
struct DecodedClip {
    std::string backEnd;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameCount = 0;
    std::vector<std::vector<uint8_t>> pictures;
};

bool decodeAllWith(const std::string& bytes, VideoOutputMode mode, TheoraBackEnd backEnd, DecodedClip& clip,
                   std::string* error = nullptr)
{
    MemoryVideoDataSource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    auto decoder = platform::openTheoraDecoder(source, mode, error, backEnd);
    if (decoder == nullptr)
        return false;
    clip.backEnd = decoder->backEnd();
    clip.width = decoder->pictureWidth();
    clip.height = decoder->height();
    clip.frameCount = decoder->frameCount();
    std::vector<uint8_t> picture(size_t(clip.width) * size_t(clip.height) * size_t(decoder->bytesPerPixel()));
    while (decoder->decodeNext(picture.data()))
        clip.pictures.push_back(picture);
    return true;
}

// Moves the picture of a Theora clip inside its coded frame: rewrites the
// picture size and offsets of the identification header on the first page
// and the page's checksum. `fromBottom` counts rows below the picture, as
// the header does.
void movePictureInFirstPage(std::string& bytes, int width, int height, int x, int fromBottom)
{
    ASSERT_EQ(bytes.compare(0, 4, "OggS"), 0);
    const size_t segments = uint8_t(bytes[26]);
    const size_t headerSize = 27 + segments;
    size_t bodySize = 0;
    for (size_t i = 0; i < segments; ++i)
        bodySize += uint8_t(bytes[27 + i]);
    auto* page = reinterpret_cast<unsigned char*>(bytes.data());
    unsigned char* id = page + headerSize;
    ASSERT_EQ(std::memcmp(id, "\x80theora", 7), 0);
    auto put = [](unsigned char* at, uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i, value >>= 8)
            at[i] = uint8_t(value & 0xFF);
    };
    put(id + 14, uint32_t(width), 3);
    put(id + 17, uint32_t(height), 3);
    id[20] = uint8_t(x);
    id[21] = uint8_t(fromBottom);
    ogg_page view{page, long(headerSize), id, long(bodySize)};
    ogg_page_checksum_set(&view);
}

class VideoDecoderTest : public ::testing::Test {
protected:
    void TearDown() override { platform::simulateMissingVideoLibraries(false, false); }

    testsupport::TempDir folder;
};

// FFmpeg's decoder (the layer's choice) and libtheora's reference decoder
// give the same pictures, in every chroma layout and with a packed alpha.
TEST_F(VideoDecoderTest, TheoraBackEndsGiveTheSamePictures)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* pixelFormat;
        int width;
        int height;
        VideoOutputMode mode;
    };
    const Case cases[] = {
        {"420.ogv", "yuv420p", 96, 64, VideoOutputMode::Rgb},
        {"422.ogv", "yuv422p", 64, 48, VideoOutputMode::Rgb},
        {"444.ogv", "yuv444p", 48, 40, VideoOutputMode::Rgb},
        {"odd-size.ogv", "yuv420p", 50, 38, VideoOutputMode::Rgb},
        {"packed_a.ogv", "yuv420p", 64, 32, VideoOutputMode::Rgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / c.name;
        // Frames that differ from each other, with detail in every plane.
        ASSERT_EQ(testsupport::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.width) +
                                          "x" + std::to_string(c.height) +
                                          ":rate=10 -frames:v 12 -c:v libtheora -q:v 6 -pix_fmt " + c.pixelFormat +
                                          " " + testsupport::shellQuote(path.string())),
                  0);
        const std::string bytes = testsupport::readFile(path);
        DecodedClip ffmpeg;
        DecodedClip libtheora;
        ASSERT_TRUE(decodeAllWith(bytes, c.mode, TheoraBackEnd::Ffmpeg, ffmpeg));
        ASSERT_TRUE(decodeAllWith(bytes, c.mode, TheoraBackEnd::Libtheora, libtheora));
        EXPECT_EQ(ffmpeg.backEnd, "FFmpeg");
        EXPECT_EQ(libtheora.backEnd, "libtheora");
        const int expectedWidth = c.mode == VideoOutputMode::Rgba ? c.width / 2 : c.width;
        EXPECT_EQ(ffmpeg.width, expectedWidth);
        EXPECT_EQ(ffmpeg.height, c.height);
        EXPECT_EQ(ffmpeg.frameCount, 12);
        EXPECT_EQ(libtheora.frameCount, 12);
        ASSERT_EQ(ffmpeg.pictures.size(), 12u);
        ASSERT_EQ(libtheora.pictures.size(), 12u);
        for (size_t i = 0; i < ffmpeg.pictures.size(); ++i)
            EXPECT_TRUE(ffmpeg.pictures[i] == libtheora.pictures[i]) << "picture " << i << " differs";
        EXPECT_FALSE(ffmpeg.pictures.front() == ffmpeg.pictures.back());
    }
}

// A picture that lies inside its coded frame away from the top left corner
// (FFmpeg's decoder gives the whole frame then): both back ends cut the same
// rectangle, the one the header names.
TEST_F(VideoDecoderTest, APictureAwayFromTheFrameCornerIsCutAtItsOffsets)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    // 40x36 in a coded frame of 48x48, at the frame's top left.
    const auto path = folder / "plain.ogv";
    ASSERT_EQ(testsupport::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=40x36:rate=10 -frames:v 4 "
                                      "-c:v libtheora -q:v 8 " +
                                      testsupport::shellQuote(path.string())),
              0);
    const std::string plainBytes = testsupport::readFile(path);
    DecodedClip plain;
    ASSERT_TRUE(decodeAllWith(plainBytes, VideoOutputMode::Rgb, TheoraBackEnd::Libtheora, plain));
    ASSERT_EQ(plain.pictures.size(), 4u);

    // The same stream, its picture 24x20 from column 6 and row 14 (the
    // frame's rows 14..33; 14 rows below it).
    std::string movedBytes = plainBytes;
    movePictureInFirstPage(movedBytes, 24, 20, 6, 48 - 14 - 20);
    for (TheoraBackEnd backEnd : {TheoraBackEnd::Ffmpeg, TheoraBackEnd::Libtheora}) {
        DecodedClip moved;
        ASSERT_TRUE(decodeAllWith(movedBytes, VideoOutputMode::Rgb, backEnd, moved));
        SCOPED_TRACE(moved.backEnd);
        ASSERT_EQ(moved.width, 24);
        ASSERT_EQ(moved.height, 20);
        ASSERT_EQ(moved.pictures.size(), 4u);
        for (size_t frame = 0; frame < 4; ++frame) {
            for (int row = 0; row < 20; ++row) {
                const uint8_t* expected = plain.pictures[frame].data() + (size_t(row + 14) * 40 + 6) * 3;
                const uint8_t* got = moved.pictures[frame].data() + size_t(row) * 24 * 3;
                ASSERT_EQ(std::memcmp(expected, got, 24 * 3), 0) << "frame " << frame << " row " << row;
            }
        }
    }
}

// FFmpeg's decoder refuses frames smaller than two macro blocks a side:
// such a clip plays through libtheora.
TEST_F(VideoDecoderTest, StreamsFfmpegRefusesPlayThroughLibtheora)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    const auto path = folder / "tiny.ogv";
    ASSERT_TRUE(videofixtures::makePattern(path, 16, 16, 3));
    const std::string bytes = testsupport::readFile(path);
    DecodedClip forced;
    std::string error;
    EXPECT_FALSE(decodeAllWith(bytes, VideoOutputMode::Rgb, TheoraBackEnd::Ffmpeg, forced, &error));
    EXPECT_NE(error.find("FFmpeg"), std::string::npos) << error;
    DecodedClip chosen;
    ASSERT_TRUE(decodeAllWith(bytes, VideoOutputMode::Rgb, TheoraBackEnd::Any, chosen));
    EXPECT_EQ(chosen.backEnd, "libtheora");
    EXPECT_EQ(chosen.pictures.size(), 3u);
}

// Without FFmpeg's libraries Theora clips play through libtheora and other
// clips are refused naming the library; without either library a Theora
// clip is refused naming both.
TEST_F(VideoDecoderTest, MissingLibrariesAreNamed)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    ASSERT_TRUE(videofixtures::makePattern(folder / "a.ogv", 32, 32, 2));
    ASSERT_TRUE(videofixtures::makePattern(folder / "a.mp4", 32, 32, 2));
    const std::string ogg = testsupport::readFile(folder / "a.ogv");
    const std::string mp4 = testsupport::readFile(folder / "a.mp4");
    auto open = [](const std::string& bytes, std::string& error) {
        MemoryVideoDataSource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        auto decoder = platform::openVideoDecoder(source, VideoOutputMode::Rgb, &error);
        return decoder != nullptr ? std::string(decoder->backEnd()) : std::string();
    };
    std::string error;
    EXPECT_EQ(open(ogg, error), "FFmpeg");
    EXPECT_EQ(open(mp4, error), "FFmpeg");

    platform::simulateMissingVideoLibraries(true, false);
    EXPECT_EQ(open(ogg, error), "libtheora");
    EXPECT_EQ(open(mp4, error), "");
    EXPECT_NE(error.find("libavcodec.so"), std::string::npos) << error;

    platform::simulateMissingVideoLibraries(true, true);
    error.clear();
    EXPECT_EQ(open(ogg, error), "");
    EXPECT_NE(error.find("libavcodec.so"), std::string::npos) << error;
    EXPECT_NE(error.find("libtheoradec.so"), std::string::npos) << error;

    platform::simulateMissingVideoLibraries(false, false);
    EXPECT_EQ(open(ogg, error), "FFmpeg");
}

} // namespace

// The 32-bit pixels a frame becomes for the game's surface, against the
// value each pixel must make, for runs of every length the vector code
// handles by a different path (whole blocks, a tail, fewer than a block).
TEST(VideoFrameToArgbTest, EveryPixelBecomesAlphaRedGreenBlue)
{
    for (const int32_t bytesPerPixel : {3, 4}) {
        for (const int32_t count : {1, 7, 16, 33, 1000, 1283}) {
            std::vector<uint8_t> pixels(size_t(count) * size_t(bytesPerPixel));
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint8_t(i * 37 + i / 7);
            platform::VideoFrame frame;
            frame.pixels = pixels.data();
            frame.width = count;
            frame.height = 1;
            frame.bytesPerPixel = bytesPerPixel;
            // One value past the run shows nothing is written beyond it.
            std::vector<uint32_t> out(size_t(count) + 1, 0x12345678u);
            platform::frameToArgb32(frame, out.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* in = pixels.data() + size_t(i) * size_t(bytesPerPixel);
                const uint32_t alpha = bytesPerPixel == 4 ? in[3] : 0xFFu;
                ASSERT_EQ(out[size_t(i)], alpha << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2])
                    << bytesPerPixel << " bytes, " << count << " pixels, pixel " << i;
            }
            EXPECT_EQ(out.back(), 0x12345678u) << bytesPerPixel << " bytes, " << count << " pixels";
        }
    }
}
