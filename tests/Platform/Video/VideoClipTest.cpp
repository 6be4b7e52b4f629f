/*
 * Plays short generated clips through VideoClip and VideoManager and checks which frames come out
 * at which timer value. The ffmpeg program writes the clips to a temporary folder, and their bytes
 * are then read into memory and handed to the clip through a memory source. A test drives a clip
 * by hand: wait for a decoded frame, look at it with getNextFrame, drop it with popFrame, move the
 * timer with update. Decoding runs on a thread of its own, so waits have time limits, while clip
 * time moves only by the amounts passed in, which keeps the expected frame numbers exact.
 */
#include "Platform/Video/VideoClip.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Video/VideoDecoder.h"
#include "Platform/Video/VideoFixtures.h"
#include "TestSupport.h"

using namespace platform;

namespace {

class VideoClipTest : public ::testing::Test {
protected:
    // The file's bytes kept for the life of the test; a clip reading them.
    std::unique_ptr<VideoClip> open(const std::string& name, VideoOutputMode mode, std::string* error = nullptr)
    {
        // The source gets a bare pointer, so each file has its own heap string: when m_bytes grows
        // it moves the unique_ptrs, not the strings, and pointers given out for earlier clips stay
        // valid.
        m_bytes.push_back(std::make_unique<std::string>(testsupport::readFile((folder / name))));
        const std::string& bytes = *m_bytes.back();
        auto source = std::make_unique<MemoryVideoDataSource>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                              bytes.size(), name);
        std::string reason;
        auto clip = VideoClip::open(std::move(source), mode, &reason);
        // Written on success too, so a caller never sees text left from an earlier call.
        if (error != nullptr)
            *error = reason;
        return clip;
    }

    // The numbers of the frames shown when the timer moves one frame at a
    // time until the clip is done (at most `limit` steps).
    static std::vector<int> play(VideoClip& clip, int limit = 100)
    {
        std::vector<int> shown;
        // `limit` counts timer steps, not frames: a step with no frame due adds nothing to the
        // list but still uses one up.
        for (int step = 0; step < limit && !clip.isDone(); ++step) {
            // Without this wait the timer could run ahead of the decoder thread, and frames would
            // be passed over as late.
            clip.waitForDecodedFrame(2000);
            if (const VideoFrame* frame = clip.getNextFrame()) {
                shown.push_back(frame->number);
                clip.popFrame();
            }
            // One frame's time per step, 0.1 s at 10 frames per second, so the next frame falls
            // due just as the last one is popped.
            clip.update(1.0 / clip.fps());
        }
        return shown;
    }

    // Clips are locals of the test bodies and are destroyed before the fixture's members, so the
    // bytes outlive the clips that read them.
    testsupport::TempDir folder;
    std::vector<std::unique_ptr<std::string>> m_bytes;
};

TEST_F(VideoClipTest, ClipsOfEachKindOpenAndShowEveryFrameInOrder)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        bool withSound;
    };
    for (const Case& c : {Case{"plain.ogv", false}, Case{"sound.ogv", true}, Case{"plain.mp4", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(videofixtures::makePattern((folder / c.name), 32, 24, 5, c.withSound));
        auto clip = open(c.name, VideoOutputMode::Rgb);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->width(), 32);
        EXPECT_EQ(clip->height(), 24);
        EXPECT_EQ(clip->pictureWidth(), 32);
        EXPECT_FALSE(clip->packsAlpha());
        // makePattern writes 10 frames per second, so 5 frames last 0.5 s. The sound track of the
        // second case must change neither number.
        EXPECT_EQ(clip->frameCount(), 5);
        EXPECT_NEAR(clip->fps(), 10.0, 1e-6);
        EXPECT_NEAR(clip->duration(), 0.5, 1e-6);
        EXPECT_EQ(play(*clip), (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(clip->isDone());
    }
}

TEST_F(VideoClipTest, FramesWaitForTheTimerAndLateOnesArePassedOver)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    ASSERT_TRUE(videofixtures::makePattern((folder / "a.ogv"), 16, 16, 8));
    auto clip = open("a.ogv", VideoOutputMode::Rgb);
    ASSERT_NE(clip, nullptr);
    // The timer still stands at 0, where only frame 0 is due.
    ASSERT_TRUE(clip->waitForDecodedFrame(2000));
    const VideoFrame* first = clip->getNextFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->number, 0);
    EXPECT_EQ(clip->getNextFrame(), first); // the same until popped
    clip->popFrame();
    clip->waitForDecodedFrame(2000);
    EXPECT_EQ(clip->getNextFrame(), nullptr); // frame 1 is due at 0.1 s

    // Paused, the timer does not move.
    clip->timer().pause();
    // The clip lasts 0.8 s, so a timer that moved in spite of the pause would make later frames
    // due here.
    clip->update(1.0);
    EXPECT_EQ(clip->getNextFrame(), nullptr);
    clip->timer().play();
    // 0.25 s: frames 1 and 2 are due; 1 is late and passed over.
    clip->update(0.25);
    // Late frames are passed over only as the decoder delivers them, so this asks again for up to
    // 2 s (200 times 10 ms) until frame 2 is there.
    for (int i = 0; i < 200 && (clip->getNextFrame() == nullptr || clip->getNextFrame()->number < 2); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(clip->getNextFrame(), nullptr);
    EXPECT_EQ(clip->getNextFrame()->number, 2);
    // Double speed.
    clip->popFrame();
    clip->setPlaybackSpeed(2.0f);
    // At double speed 0.05 s counts as 0.1 s: the timer goes from 0.25 to 0.35 s, past frame 3
    // (0.3 s) and short of frame 4 (0.4 s).
    clip->update(0.05);
    clip->waitForDecodedFrame(2000);
    ASSERT_NE(clip->getNextFrame(), nullptr);
    EXPECT_EQ(clip->getNextFrame()->number, 3);
}

TEST_F(VideoClipTest, SeekRestartAndLooping)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    ASSERT_TRUE(videofixtures::makePattern((folder / "a.ogv"), 16, 16, 6));
    auto clip = open("a.ogv", VideoOutputMode::Rgb);
    ASSERT_NE(clip, nullptr);
    // Beyond the end: the last frame.
    clip->seekToFrame(40);
    // Frame 40 is held to the last one, number 5 of 6, which is due at 5 / 10 = 0.5 s.
    EXPECT_NEAR(clip->timer().time(), 0.5, 1e-9);
    EXPECT_EQ(play(*clip), std::vector<int>{5});
    EXPECT_TRUE(clip->isDone());
    // Seeking the timer to 0 plays the clip again from its start.
    clip->timer().seek(0.0);
    EXPECT_FALSE(clip->isDone());
    EXPECT_EQ(play(*clip).front(), 0);
    clip->seekToFrame(3);
    // The restart must undo the seek just before it: all 6 frames come, not only 3 to 5.
    clip->restart();
    EXPECT_EQ(play(*clip).size(), 6u);

    // A clip that restarts by itself comes round to frame 0 and never ends.
    clip->setAutoRestart(true);
    clip->restart();
    // Fourteen steps give two whole rounds of 6 frames and two more, so places 5 to 7 of the list
    // hold the first turn from the last frame to frame 0.
    const std::vector<int> shown = play(*clip, 14);
    ASSERT_EQ(shown.size(), 14u);
    EXPECT_EQ(std::vector<int>(shown.begin() + 5, shown.begin() + 8), (std::vector<int>{5, 0, 1}));
    EXPECT_FALSE(clip->isDone());
}

TEST_F(VideoClipTest, PackedAlphaClipsGiveHalfWidthRgbaFrames)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* mask;
        int alpha;
    };
    for (const Case& c : {Case{"opaque_a.ogv", "white", 255}, Case{"clear_a.ogv", "black", 0},
                          Case{"opaque_a.mp4", "white", 255}}) {
        SCOPED_TRACE(c.name);
        // Each half is 16 wide, so the stored frame is 32 wide: width() reports that one,
        // pictureWidth() the half that is shown.
        ASSERT_TRUE(videofixtures::makePackedAlpha((folder / c.name), "red", c.mask, 16, 16, 2));
        auto clip = open(c.name, VideoOutputMode::Rgba);
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->packsAlpha());
        EXPECT_EQ(clip->width(), 32);
        EXPECT_EQ(clip->pictureWidth(), 16);
        ASSERT_TRUE(clip->waitForDecodedFrame(2000));
        const VideoFrame* frame = clip->getNextFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 16);
        EXPECT_EQ(frame->bytesPerPixel, 4);
        // Row 8, column 8 of a 16-pixel row with 4 bytes a pixel: byte 544. Rows follow each other
        // without padding.
        const uint8_t* middle = frame->pixels + (8 * 16 + 8) * 4;
        // Lossy coding and the conversion from YUV shift the values a little, hence the
        // tolerances.
        EXPECT_NEAR(middle[0], 255, 12);
        EXPECT_NEAR(middle[1], 0, 12);
        EXPECT_NEAR(middle[2], 0, 12);
        EXPECT_NEAR(middle[3], c.alpha, 4);
    }
}

// A picture whose size is no multiple of 16 lies inside a larger coded
// frame; the clip gives exactly the picture. A white border two pixels wide
// round a black picture shows where the picture was cut.
TEST_F(VideoClipTest, PicturesAreCutFromTheCodedFrameAtTheirOffsets)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    for (const char* name : {"framed.ogv", "framed.mp4"}) {
        SCOPED_TRACE(name);
        const std::string codec = std::string(name).ends_with(".mp4") ? "-c:v mpeg4 -q:v 1 -pix_fmt yuv420p"
                                                                        : "-c:v libtheora -q:v 10";
        ASSERT_EQ(testsupport::runCommand("ffmpeg -v error -y -f lavfi -i color=c=black:s=22x14:r=10:d=0.2 -vf "
                                          "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=2 " +
                                          codec + " " + testsupport::shellQuote((folder / name).string())),
                  0);
        auto clip = open(name, VideoOutputMode::Rgb);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->width(), 22);
        ASSERT_EQ(clip->height(), 14);
        ASSERT_TRUE(clip->waitForDecodedFrame(2000));
        const VideoFrame* frame = clip->getNextFrame();
        ASSERT_NE(frame, nullptr);
        // The picture is black and white, so the green byte alone serves as the grey level.
        auto grey = [&](int x, int y) { return int(frame->pixels[(y * frame->width + x) * 3 + 1]); };
        // The corners, then the inner line of each border side. A cut one column too far right
        // would show source column 2, which is black, at 1,7.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{21, 0}, std::pair{0, 13}, std::pair{21, 13}, std::pair{10, 1},
                            std::pair{1, 7}, std::pair{20, 7}, std::pair{10, 12}}) {
            EXPECT_GT(grey(x, y), 200) << "border at " << x << "," << y;
        }
        // These points keep two pixels clear of the border, so blur from the coding does not reach
        // the limit of 60.
        for (auto [x, y] : {std::pair{4, 4}, std::pair{17, 4}, std::pair{4, 9}, std::pair{17, 9}, std::pair{11, 7}})
            EXPECT_LT(grey(x, y), 60) << "inside at " << x << "," << y;
    }
}

TEST_F(VideoClipTest, BrokenDataIsRefusedWithAReason)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    ASSERT_TRUE(videofixtures::makePattern((folder / "a.ogv"), 64, 48, 12));
    ASSERT_TRUE(videofixtures::makePattern((folder / "a.mp4"), 16, 16, 4));
    const std::string ogg = testsupport::readFile((folder / "a.ogv"));
    const std::string mp4 = testsupport::readFile((folder / "a.mp4"));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last two cases are real files cut so short that their headers are incomplete.
    for (const Case& c : {Case{"empty.ogv", ""}, Case{"text.ogv", "not a video at all"},
                          Case{"headers-cut.ogv", ogg.substr(0, 60)}, Case{"cut.mp4", mp4.substr(0, 40)}}) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile((folder / c.name), c.bytes);
        std::string error;
        EXPECT_EQ(open(c.name, VideoOutputMode::Rgb, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    // A stream cut after its headers opens and ends where its data ends; the
    // caller is told that it ends early (a whole clip does not).
    EXPECT_FALSE(open("a.ogv", VideoOutputMode::Rgb)->endsEarly());
    EXPECT_FALSE(open("a.mp4", VideoOutputMode::Rgb)->endsEarly());
    testsupport::writeFile((folder / "tail-cut.ogv"), ogg.substr(0, ogg.size() * 2 / 3));
    auto clip = open("tail-cut.ogv", VideoOutputMode::Rgb);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->endsEarly());
    // isDone below shows that play stopped at the clip's end and not at its limit of 100 steps.
    const std::vector<int> shown = play(*clip);
    EXPECT_LT(shown.size(), 12u);
    EXPECT_TRUE(clip->isDone());
}

TEST_F(VideoClipTest, TheManagerOwnsClipsAndRunsTheirTimers)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    ASSERT_TRUE(videofixtures::makePattern((folder / "a.ogv"), 16, 16, 3));
    // Declared before the managers and so destroyed after them: their clips' sources point into
    // this string.
    const std::string bytes = testsupport::readFile((folder / "a.ogv"));
    // Clips other tests left to the process's manager keep their threads.
    const int32_t threadsBefore = VideoClip::runningDecoderThreads();
    // createClip takes ownership of its source, so each clip needs a new one.
    auto source = [&] {
        return std::make_unique<MemoryVideoDataSource>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    };
    {
        // A manager that goes ends the threads of the clips it still holds.
        VideoManager gone;
        ASSERT_NE(gone.createClip(source(), VideoOutputMode::Rgb, nullptr), nullptr);
        EXPECT_EQ(VideoClip::runningDecoderThreads(), threadsBefore + 1);
    }
    EXPECT_EQ(VideoClip::runningDecoderThreads(), threadsBefore);
    VideoManager manager;
    VideoClip* one = manager.createClip(source(), VideoOutputMode::Rgb, nullptr);
    VideoClip* two = manager.createClip(source(), VideoOutputMode::Rgb, nullptr);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(VideoClip::runningDecoderThreads(), threadsBefore + 2);
    std::string error;
    const std::string junk = "junk";
    // A refused clip must leave nothing behind: the clip and thread counts checked further down
    // would show it.
    EXPECT_EQ(manager.createClip(std::make_unique<MemoryVideoDataSource>(
                                     reinterpret_cast<const uint8_t*>(junk.data()), junk.size()),
                                 VideoOutputMode::Rgb, &error),
              nullptr);
    EXPECT_FALSE(error.empty());
    two->timer().pause();
    manager.update(0.15);
    EXPECT_NEAR(one->timer().time(), 0.15, 1e-9);
    // The paused timer has not moved at all, so the comparison is exact.
    EXPECT_EQ(two->timer().time(), 0.0);
    // The manager owns the clip, so `two` dangles from here on.
    manager.destroyClip(two);
    EXPECT_EQ(manager.clipCount(), 1);
    // A seek ends the clip's thread and starts another.
    one->seekToFrame(2);
    EXPECT_EQ(VideoClip::runningDecoderThreads(), threadsBefore + 1);
    // A thread that waits (its stream decoded to the end) still ends.
    ASSERT_TRUE(one->waitForDecodedFrame(2000));
    manager.destroyAllClips();
    EXPECT_EQ(manager.clipCount(), 0);
    // Read without any wait: the threads must have ended by the time destroyAllClips returns.
    EXPECT_EQ(VideoClip::runningDecoderThreads(), threadsBefore);
}

} // namespace
