#include <string>

#include <gtest/gtest.h>

#include "Framework/HoEngine.h"
#include "Framework/HoVideo.h"
#include "Platform/Video/VideoFixtures.h"
#include "SceneTestSupport.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

using scenetest::StagedScene;
using testsupport::ScopedDataFolder;

namespace {

// A scene file with one video element that plays (its play track at 1),
// read with a core present for the resource manager.
class VideoScene {
public:
    explicit VideoScene(int frames, const std::string& file = "intro.ogv")
    {
        ok = videofixtures::makePattern(folder.file("office/" + file), 16, 16, frames);
        folder.write("office/office.scene", "O " + file + "\nE 1\nK 0 1\n");
        test.loadFile();
        if (test.scene.elements.count() == 1)
            screen = test.scene.elements[0];
        if (screen != nullptr && test.scene.updateOrder.count() == 0)
            test.scene.updateOrder.append(screen);
        test.scene.scriptContext->parseScriptText(
            "fun video_finished %e {\n add #finished 1\n set #which %e\n}\n", nullptr, "office", false);
        test.scene.scriptContext->runPreInit();
        test.scene.scriptContext->runInit();
    }
    ~VideoScene()
    {
        if (screen != nullptr)
            screen->unlockResources();
    }
    // One logic step: the clips' timers, the element's video step, and the
    // upload a draw makes.
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            videoManager().update(0.01);
            elementTickVideo(screen);
            if (screen->video->isPlaying()) {
                screen->video->clip()->waitForDecodedFrame(2000);
                screen->video->uploadNextFrame();
            }
        }
    }
    float number(const char* name) { return scripttest::numberOf(test.scene.scriptContext, name); }

    std::unique_ptr<HoEngine> core = std::make_unique<HoEngine>(nullptr);
    ScopedDataFolder folder;
    StagedScene test{"office", folder.data("office")};
    ESceneElement* screen = nullptr;
    bool ok = false;
};

// A scene file's video element plays its clip to the end and the scene's
// "video_finished" hears of it once.
void playSceneVideoToItsEnd(const std::string& file)
{
    VideoScene s(4, file);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.screen, nullptr);
    ASSERT_NE(s.screen->video, nullptr);
    EXPECT_EQ(s.screen->video->name(), s.folder.data("office") + "/" + file);
    EXPECT_EQ(s.screen->active.numberOr(0.0f), 1.0f);
    EXPECT_EQ(s.screen->play.numberOr(0.0f), 1.0f);
    s.screen->lockResources();
    HoVideo* video = s.screen->video;
    ASSERT_NE(video->clip(), nullptr);

    s.step();
    EXPECT_TRUE(video->isPlaying());
    EXPECT_EQ(video->uploadedFrame(), 1.0f);
    s.step(15); // 0.15 s on the clock: frame 1 shows at 0.1 s
    EXPECT_EQ(video->uploadedFrame(), 2.0f);
    EXPECT_NEAR(video->clip()->timer().time(), 0.15, 1e-9);

    // Pausing with the scene (which then is not stepped) holds the clip;
    // resuming goes on.
    s.test.scene.pauseVideos();
    EXPECT_FALSE(video->isPlaying());
    videoManager().update(0.5);
    EXPECT_NEAR(video->clip()->timer().time(), 0.15, 1e-9);
    s.screen->active.setNumber(1.0f);
    s.test.scene.resumeVideos();
    EXPECT_TRUE(video->isPlaying());

    s.step(40);
    EXPECT_EQ(video->uploadedFrame(), 4.0f);
    EXPECT_EQ(s.number("#finished"), 1.0f);
    EXPECT_TRUE(video->finished);
    const EValue* which = s.test.scene.existingVariable("#which");
    ASSERT_NE(which, nullptr);
    EXPECT_EQ(which->type, vtElement);
    EXPECT_EQ(which->payload.object, s.screen);
    s.step(20);
    EXPECT_EQ(s.number("#finished"), 1.0f); // once per video
}

TEST(ESceneElementVideoTest, ASceneFileVideoPlaysToItsEndAndTellsTheScript)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    // Theora and MP4 clips alike.
    for (const char* file : {"intro.ogv", "intro.mp4"}) {
        SCOPED_TRACE(file);
        playSceneVideoToItsEnd(file);
    }
}

TEST(ESceneElementVideoTest, LoopingHiddenAndStoppedVideos)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    VideoScene s(3);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.screen, nullptr);
    s.screen->lockResources();
    HoVideo* video = s.screen->video;
    // "loop" above 0: the clip comes round and never finishes.
    s.screen->getCustomProperty("loop", true)->value.setNumber(1.0f);
    s.step(100);
    EXPECT_TRUE(video->clip()->autoRestart());
    EXPECT_TRUE(video->isPlaying());
    EXPECT_NE(s.number("#finished"), 1.0f);

    // "active" 0 stops it; an invisible element pauses and loses "active".
    s.screen->active.setNumber(0.0f);
    s.step();
    EXPECT_FALSE(video->isPlaying());
    EXPECT_TRUE(video->stopped);
    s.screen->active.setNumber(1.0f);
    s.step();
    EXPECT_TRUE(video->isPlaying());
    s.screen->visible = false;
    s.step();
    EXPECT_FALSE(video->isPlaying());
    EXPECT_EQ(s.screen->active.numberOr(1.0f), 0.0f);

    // A range asked by the script ends once its last frame has shown.
    s.screen->visible = true;
    s.screen->active.setNumber(1.0f);
    s.screen->getCustomProperty("loop", true)->value.setNumber(0.0f);
    video->rangeEnd = 0.0f;
    video->pendingSeek = 0;
    s.step(30);
    EXPECT_FALSE(video->isPlaying());
    EXPECT_EQ(s.screen->active.numberOr(1.0f), 0.0f);
    EXPECT_EQ(video->rangeStart, -1.0f);
}

} // namespace
