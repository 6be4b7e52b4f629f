#include "Framework/HoVideo.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"
#include "Engine/System/KLog.h"
#include "Engine/System/LogSupport.h"
#include "Framework/HoResourceManager.h"
#include "Framework/TextureTestSupport.h"
#include "Platform/Video/VideoFixtures.h"

using testsupport::ScopedDataFolder;

namespace {

using testsupport::logHolds;

// Runs the clips' timers until the video has a frame to upload, then
// uploads it; false when none came.
bool uploadOne(HoVideo* video, double seconds = 0.0)
{
    platform::VideoClip* clip = video->clip();
    if (clip == nullptr)
        return false;
    videoManager().update(seconds);
    const float before = video->uploadedFrame();
    for (int i = 0; i < 200 && video->uploadedFrame() == before; ++i) {
        clip->waitForDecodedFrame(10);
        video->uploadNextFrame();
    }
    return video->uploadedFrame() != before;
}

TEST(HoVideoTest, ReadsReturnOnlyTheBytesTheFileGave)
{
    ScopedDataFolder data;
    data.write("clip.ogv", std::string(1000, 'x'));
    HoTheoraNirvoDataSource source;
    ASSERT_TRUE(source.open(data.data("clip.ogv").c_str()));
    EXPECT_EQ(source.size(), 1000);
    EXPECT_EQ(source.representation(), data.data("clip.ogv"));
    // The file shrinks under the open reader: a read that fails part way
    // gives what it read, not the rest of the size it was opened with.
    std::filesystem::resize_file(data.file("clip.ogv"), 100);
    std::vector<char> buffer(50);
    source.seek(80);
    EXPECT_EQ(source.read(buffer.data(), 50), 20);
    EXPECT_EQ(source.read(buffer.data(), 50), 0);
    EXPECT_FALSE(HoTheoraNirvoDataSource().open(data.data("missing.ogv").c_str()));

    // A package entry read across its end gives the bytes up to the end.
    texturetest::TexturePackage package;
    package.write("data/movies/packed.ogv", std::string(300, 'y'));
    ASSERT_TRUE(package.mount());
    HoTheoraNirvoDataSource packed;
    ASSERT_TRUE(packed.open("data/movies/packed.ogv"));
    packed.seek(250);
    EXPECT_EQ(packed.read(buffer.data(), 50), 50);
    EXPECT_EQ(packed.read(buffer.data(), 50), 0);
    packed.seek(280);
    EXPECT_EQ(packed.read(buffer.data(), 50), 20);
    EXPECT_EQ(packed.tell(), 330);
}

TEST(HoVideoTest, ClipsOpenFromPackagesAndFramesUploadAtTheirTimes)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    texturetest::TexturePackage package;
    ASSERT_TRUE(videofixtures::makePattern(package.folder() / "data/movies/intro.ogv", 32, 24, 4));
    ASSERT_TRUE(videofixtures::makePackedAlpha(package.folder() / "data/movies/ghost_a.ogv", "red", "black", 16, 8, 2));
    ASSERT_TRUE(package.mount());
    HoResourceManager manager;

    HoVideo* video = manager.getVideo("data/movies/intro.ogv");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->type(), kResourceVideo);
    EXPECT_EQ(manager.getVideo("data/movies/intro.ogv"), video);
    EXPECT_EQ(video->clip(), nullptr);
    manager.retain(video);
    ASSERT_NE(video->clip(), nullptr);
    EXPECT_FALSE(video->packsAlpha());
    EXPECT_EQ(video->pixelCount(), 32 * 24);
    // Loaded paused: it plays once asked.
    EXPECT_TRUE(video->clip()->timer().isPaused());
    EXPECT_FALSE(video->isPlaying());
    video->play();
    EXPECT_TRUE(video->isPlaying());
    ASSERT_TRUE(uploadOne(video));
    EXPECT_EQ(video->uploadedFrame(), 1.0f);
    EXPECT_TRUE(video->frameReady());
    // An RGB clip uploads opaque pixels.
    for (int32_t i = 0; i < video->pixelCount(); ++i)
        ASSERT_EQ(video->frameBuffer()[i] >> 24, 0xFFu) << i;
    // The next frame waits for its time (0.1 s).
    video->uploadNextFrame();
    EXPECT_EQ(video->uploadedFrame(), 1.0f);
    ASSERT_TRUE(uploadOne(video, 0.1));
    EXPECT_EQ(video->uploadedFrame(), 2.0f);

    // A packed-alpha clip: RGBA, half as wide as the clip.
    HoVideo* ghost = manager.getVideo("data/movies/ghost_a.ogv");
    manager.retain(ghost);
    ASSERT_NE(ghost->clip(), nullptr);
    EXPECT_TRUE(ghost->packsAlpha());
    EXPECT_EQ(ghost->clip()->width(), 32);
    EXPECT_EQ(ghost->pictureWidth(), 16);
    EXPECT_EQ(ghost->pixelCount(), 16 * 8);
    ghost->play();
    ASSERT_TRUE(uploadOne(ghost));
    const uint32_t pixel = ghost->frameBuffer()[4 * 16 + 8];
    EXPECT_LE(pixel >> 24, 4u);                    // the black mask: clear
    EXPECT_GE((pixel >> 16) & 0xFF, 240u);         // red
    EXPECT_LE(pixel & 0xFF, 15u);

    // The last release destroys the clip and leaves the video unplayed.
    manager.release(video);
    EXPECT_EQ(video->clip(), nullptr);
    EXPECT_FALSE(video->playing);
    manager.release(ghost);
}

// Packages are encrypted in shipped games. An MP4 clip is read from its end
// (where ffmpeg puts the index) before its start, so its entry is sought
// back and forth through the decryption.
TEST(HoVideoTest, ClipsOpenFromPasswordProtectedPackages)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    testsupport::TempDir staging;
    ASSERT_TRUE(videofixtures::makePattern(staging / "data/movies/locked.mp4", 16, 16, 4));
    ASSERT_TRUE(videofixtures::makePattern(staging / "data/movies/locked.ogv", 16, 16, 4));
    ASSERT_EQ(testsupport::runCommand("zip -q -r -P secret locked.zip data", staging.path()), 0);
    removeResourceArchives();
    ASSERT_EQ(addResourceArchive((staging / "locked.zip").c_str(), "secret"), 0);
    std::filesystem::remove_all(staging / "data"); // only the package holds them
    {
        HoResourceManager manager;
        for (const char* name : {"data/movies/locked.mp4", "data/movies/locked.ogv"}) {
            SCOPED_TRACE(name);
            HoVideo* video = manager.getVideo(name);
            manager.retain(video);
            ASSERT_NE(video->clip(), nullptr);
            EXPECT_EQ(video->pixelCount(), 16 * 16);
            EXPECT_EQ(video->clip()->frameCount(), 4);
            video->play();
            int uploads = uploadOne(video) ? 1 : 0;
            while (uploadOne(video, 0.1))
                ++uploads;
            EXPECT_EQ(uploads, 4);
            EXPECT_EQ(video->uploadedFrame(), 4.0f);
            EXPECT_TRUE(video->clip()->isDone());
            manager.release(video);
        }
    }
    removeResourceArchives();
}

TEST(HoVideoTest, PlayStopAndPausingWithTheGame)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    ScopedDataFolder data;
    ASSERT_TRUE(videofixtures::makePattern(data.file("a.ogv"), 16, 16, 2));
    ASSERT_TRUE(videofixtures::makePattern(data.file("b.ogv"), 16, 16, 2));
    HoResourceManager manager;
    HoVideo* video = manager.getVideo(data.data("a.ogv").c_str());
    HoVideo* idle = manager.getVideo(data.data("b.ogv").c_str());
    manager.retain(video);
    manager.retain(idle);
    ASSERT_NE(video->clip(), nullptr);

    // Stopping a video that does not play only marks it stopped.
    idle->stop();
    EXPECT_TRUE(idle->stopped);
    EXPECT_FALSE(idle->playing);

    video->play();
    manager.pauseVideos();
    EXPECT_TRUE(video->pausedByManager);
    EXPECT_TRUE(video->playing);
    EXPECT_TRUE(video->clip()->timer().isPaused());
    EXPECT_FALSE(idle->pausedByManager);
    manager.resumeVideos();
    EXPECT_FALSE(video->pausedByManager);
    EXPECT_TRUE(video->isPlaying());
    EXPECT_TRUE(idle->clip()->timer().isPaused());

    // Played to its end; playing a finished video starts it from 0.
    while (uploadOne(video, 0.1)) {
    }
    EXPECT_TRUE(video->clip()->isDone());
    EXPECT_FALSE(video->isPlaying());
    video->finished = true;
    video->stop();
    video->play();
    EXPECT_FALSE(video->finished);
    EXPECT_EQ(video->clip()->timer().time(), 0.0);
    EXPECT_TRUE(video->isPlaying());
    manager.release(video);
    manager.release(idle);
}

// A damaged clip is named with what is wrong with it: one cut short plays up
// to the cut, one of random bytes not at all.
TEST(HoVideoTest, DamagedClipsAreNamedWithTheirFault)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    ScopedDataFolder data;
    ASSERT_TRUE(videofixtures::makePattern(data.file("whole.ogv"), 32, 24, 12));
    const std::string clip = testsupport::readFile(data.file("whole.ogv"));
    std::string noise(clip.size(), '\0');
    uint32_t state = 3;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    data.write("cut.ogv", clip.substr(0, clip.size() * 2 / 3));
    data.write("noise.ogv", noise);
    struct Case {
        const char* file;
        bool opens;
        std::vector<std::string> logged;
        bool librariesMissing = false;
    };
    const Case cases[] = {
        {"whole.ogv", true, {}},
        {"cut.ogv", true,
         {"Video: " + data.data("cut.ogv") +
          " ends early: the end of the file is missing or damaged (was it cut short?); it plays up to there\n"}},
        {"noise.ogv", false,
         {"Video: cannot play " + data.data("noise.ogv") + ": it is no video the game can read ("}},
        // A sound clip on a system without the decoding libraries: the line
        // names the library, and does not blame the file.
        {"whole.ogv", false,
         {"Video: cannot play " + data.data("whole.ogv") + ": the video library libavcodec.so.",
          "cannot be loaded (missing for the test); the video library libtheoradec.so.1 cannot be loaded "
          "(missing for the test)\n"},
         true},
    };
    for (const Case& c : cases) {
        logReset();
        platform::simulateMissingVideoLibraries(c.librariesMissing, c.librariesMissing);
        HoResourceManager manager;
        HoVideo* video = manager.getVideo(data.data(c.file).c_str());
        manager.retain(video);
        EXPECT_EQ(video->clip() != nullptr, c.opens) << c.file;
        const std::string log = logEarlyBuffer();
        if (c.logged.empty()) {
            EXPECT_EQ(log.find("Video: "), std::string::npos) << c.file << "\n" << log;
        }
        size_t after = 0;
        for (const std::string& line : c.logged) {
            after = log.find(line, after);
            EXPECT_NE(after, std::string::npos) << c.file << ": " << line << "\n" << log;
        }
        if (c.librariesMissing) {
            EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
        }
        // The line that names the clip is the only one.
        EXPECT_EQ(log.find("Can't create video"), std::string::npos) << c.file << "\n" << log;
        EXPECT_EQ(size_t(std::count(log.begin(), log.end(), '\n')), c.logged.empty() ? 0u : 1u)
            << c.file << "\n" << log;
        manager.release(video);
    }
    platform::simulateMissingVideoLibraries(false, false);
}

TEST(HoVideoTest, MissingAndUnreadableFilesAreReported)
{
    ScopedDataFolder data;
    data.write("junk.ogv", "this is no video");
    HoResourceManager manager;
    HoVideo* missing = manager.getVideo(data.data("missing.ogv").c_str());
    manager.retain(missing);
    EXPECT_EQ(missing->clip(), nullptr);
    EXPECT_TRUE(logHolds("Can't open video."));
    HoVideo* junk = manager.getVideo(data.data("junk.ogv").c_str());
    manager.retain(junk);
    EXPECT_EQ(junk->clip(), nullptr);
    EXPECT_TRUE(logHolds("Video: cannot play " + data.data("junk.ogv") + ": it is no video the game can read ("));
    junk->play();
    EXPECT_FALSE(junk->isPlaying());
}

} // namespace
