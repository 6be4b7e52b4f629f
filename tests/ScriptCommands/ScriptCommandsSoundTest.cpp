/*
 * Runs the sound, music and video script commands against a small test content and checks the
 * state they leave in the engine. The fixture makes one encoded tone, and the tests build a
 * SoundContent from it, take its "hall" scene and pass script lines to that scene. Results are
 * read from the sounds, the manager's list of looping sounds, the content's music fields and the
 * scene elements. Commands within a test build on each other, because playing, paused and listed
 * states carry over from one script run to the next.
 */
#include "ScriptCommands/ScriptCommandsSound.h"

#include <string>

#include <gtest/gtest.h>

#include "Content/SoundContentFixture.h"
#include "Engine/Sound/KSound.h"
#include "Framework/HoVideo.h"
#include "Platform/Video/VideoFixtures.h"

namespace {

using soundtest::SoundContent;

// Holds the encoded tone for the tests. SetUp runs anew before each test, so no test sees sounds
// or lists left by another.
class ScriptCommandsSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool("sox") || !testsupport::haveTool("oggenc"))
            HO_SKIP_WITHOUT_TOOL() << "sox or oggenc missing";
        ogg = SoundContent::tone();
        // A fatal failure in SetUp keeps the test body from running, so no content is built from
        // an empty tone.
        ASSERT_FALSE(ogg.empty());
    }
    // A sound of the content's manager, loaded.
    static HoSound* loaded(SoundContent& s, const char* name)
    {
        return getSound(s.fixture.core->getResourceManager(), name, true);
    }
    std::string ogg;
};

TEST_F(ScriptCommandsSoundTest, SoundPlaysStopsAndKeepsTheLoopingList)
{
    SoundContent s(ogg);
    HoScene* hall = s.scene("hall", true);
    HoSound* rain = loaded(s, "data/sounds/rain@");
    HoSound* click = loaded(s, "data/sounds/click");
    ASSERT_NE(rain->engineSound(), nullptr);
    ASSERT_NE(click->engineSound(), nullptr);
    // Taken by reference, so the later counts read the manager's current list and not a snapshot.
    EArray<HoSound*>& looping = s.fixture.core->getResourceManager()->loopingSounds();

    // A looping sound started twice is listed once; started again it is
    // only re-levelled.
    SoundContent::run(hall, "sound rain@ 0.5\nsound rain@ 0.25");
    EXPECT_TRUE(rain->isPlaying());
    EXPECT_EQ(looping.count(), 1);
    EXPECT_FLOAT_EQ(rain->baseVolume(), 0.25f);
    // The stop form takes it off the list.
    SoundContent::run(hall, "sound rain@ 0");
    EXPECT_FALSE(rain->isPlaying());
    EXPECT_EQ(looping.count(), 0);

    // A one-shot sound is stopped by volume 0 only with the fourth
    // parameter.
    SoundContent::run(hall, "sound click 0.8");
    EXPECT_TRUE(click->isPlaying());
    EXPECT_FLOAT_EQ(click->baseVolume(), 0.8f);
    // Without the fourth parameter, volume 0 leaves click playing, whereas the same form stopped
    // rain@ above. The next run adds the parameter and does stop it.
    SoundContent::run(hall, "sound click 0");
    EXPECT_TRUE(click->isPlaying());
    SoundContent::run(hall, "sound click 0 0 1");
    EXPECT_FALSE(click->isPlaying());

    // A leaving scene starts nothing; under run-time loading the script
    // holds what it plays.
    hall->leaving = true;
    SoundContent::run(hall, "sound click");
    EXPECT_FALSE(click->isPlaying());
    hall->leaving = false;
    SoundContent::set(hall, "#runtime_loading", 1.0f);
    // The count is compared with this starting value because other holders may have references
    // too: playing adds one, and the stop form gives that one back.
    const int16_t references = click->referenceCount();
    SoundContent::run(hall, "sound click");
    EXPECT_EQ(click->referenceCount(), references + 1);
    SoundContent::run(hall, "sound click 0 0 1");
    EXPECT_EQ(click->referenceCount(), references);
}

// The third parameter loops a sound without the loop mark: the two-second
// tone still plays after three seconds of the mixer's manual clock. The
// loop is listed with the playing loops (the content's end stops them) until
// the stop form with the fourth parameter ends it.
TEST_F(ScriptCommandsSoundTest, TheLoopFlagLoopsASoundWithoutTheLoopMark)
{
    struct Case {
        const char* line;
        bool playingLater;
    };
    // The pairs 0.5 and 0.4 fix the boundary: 0.5 already counts as a loop request, 0.4 does not,
    // and a missing third parameter means no loop.
    const Case cases[] = {
        {"sound click 1 1", true},
        {"sound click 1 0.5", true},
        {"sound click 1 0.4", false},
        {"sound click 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Fresh content for each case keeps a loop started by one line out of the next case's
        // list.
        SoundContent s(ogg);
        HoScene* hall = s.scene("hall", true);
        HoSound* click = loaded(s, "data/sounds/click");
        ASSERT_NE(click->engineSound(), nullptr);
        EArray<HoSound*>& looping = s.fixture.core->getResourceManager()->loopingSounds();
        SoundContent::run(hall, c.line);
        EXPECT_TRUE(click->isPlaying());
        // The one expected flag serves twice: a sound is in the list right after the start exactly
        // when it should still play after three seconds.
        EXPECT_EQ(looping.indexOf(click) >= 0, c.playingLater) << "a loop is listed with the playing loops";
        // 300 rounds of 10 ms make 3000 ms; 441 samples are 10 ms at 44100 Hz. The streams are
        // updated after every small step, so they keep up with the clock instead of facing one
        // three-second jump.
        for (int elapsed = 0; elapsed < 3000; elapsed += 10) {
            KSound::outputDevice()->advance(441);
            KSound::updateAllStreams();
        }
        EXPECT_EQ(click->isPlaying(), c.playingLater);
        // In the cases without a loop the tone has already ended here, so this also checks that
        // stopping a finished sound does no harm.
        SoundContent::run(hall, "sound click 0 0 1");
        EXPECT_FALSE(click->isPlaying());
        EXPECT_EQ(looping.indexOf(click), -1);
    }
}

TEST_F(ScriptCommandsSoundTest, PausingSoundsVoicesAndAmbientLoops)
{
    SoundContent s(ogg);
    HoScene* hall = s.scene("hall", true);
    HoSound* rain = loaded(s, "data/sounds/rain@");
    HoSound* click = loaded(s, "data/sounds/click");
    HoSound* voice = s.voice;
    SoundContent::run(hall, "sound rain@\nsound click");
    voice->play(1.0f);
    // Asks the engine sound directly, so the sound passed in must have one.
    auto paused = [](HoSound* sound) { return sound->engineSound()->isPaused(); };

    SoundContent::run(hall, "pause_all_voice 1");
    EXPECT_TRUE(paused(voice));
    EXPECT_FALSE(paused(click));
    // The voice is resumed before the sounds are paused, so finding it unpaused afterwards shows
    // that pause_sounds leaves voices alone.
    SoundContent::run(hall, "pause_all_voice 0\npause_sounds 1");
    EXPECT_FALSE(paused(voice));
    EXPECT_TRUE(paused(click));
    EXPECT_TRUE(paused(rain));
    // The value 2 resumes click, which gives the ambient check below an unpaused one-shot sound
    // that must stay untouched.
    SoundContent::run(hall, "pause_sounds 2");
    EXPECT_FALSE(paused(click));

    // Only the ambient loops; no parameter resumes them.
    SoundContent::run(hall, "ambiental_sounds 0");
    EXPECT_TRUE(paused(rain));
    EXPECT_FALSE(paused(click));
    SoundContent::run(hall, "ambiental_sounds");
    EXPECT_FALSE(paused(rain));

    SoundContent::run(hall, "control_sound click 1");
    EXPECT_TRUE(paused(click));
    // Here 0.5 resumes the sound, so it does not count as a pause request, unlike the 0.5 that
    // switches on looping in the sound command.
    SoundContent::run(hall, "control_sound click 0.5");
    EXPECT_FALSE(paused(click));
}

TEST_F(ScriptCommandsSoundTest, MusicAndHoverSound)
{
    SoundContent s(ogg);
    HoScene* hall = s.scene("hall", true);
    // Baseline for the check below that a music request adds exactly one animation to the content.
    const int32_t animations = s.content->animationCount();
    SoundContent::run(hall, "music theme 0.5 1");
    EXPECT_TRUE(s.content->isMusicChangeRequested());
    EXPECT_EQ(s.content->requestedMusic(), s.theme);
    EXPECT_TRUE(s.content->requestedMusicRandomSeek);
    EXPECT_FLOAT_EQ(s.content->musicFactor, 0.5f);
    EXPECT_EQ(s.content->animationCount(), animations + 1);
    // The music player takes the request; asked again, nothing changes.
    s.step(1);
    EXPECT_EQ(s.content->music, s.theme);
    // The theme is already the current music, so no new change is requested, yet the missing
    // volume still takes the factor from 0.5 back to 1.
    SoundContent::run(hall, "music theme");
    EXPECT_FALSE(s.content->isMusicChangeRequested());
    EXPECT_FLOAT_EQ(s.content->musicFactor, 1.0f);

    ESceneElement* door = SoundContent::element(hall, "door");
    HoSound* click = loaded(s, "data/sounds/click");
    SoundContent::run(hall, "hover_sound door click 0.3");
    EXPECT_EQ(door->hoverSound, click);
    EXPECT_FLOAT_EQ(door->hoverVolume, 0.3f);
    // Started by hand so that replacing the hover sound has something playing to stop.
    click->play(1.0f);
    SoundContent::run(hall, "hover_sound door rain@");
    EXPECT_FALSE(click->isPlaying()); // the old one is stopped
    EXPECT_FLOAT_EQ(door->hoverVolume, 1.0f);
}

TEST_F(ScriptCommandsSoundTest, VideoCommands)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    testsupport::TempDir dir;
    // The numbers below follow from a clip of 6 frames, 0 to 5, at 0.1 s each.
    ASSERT_TRUE(videofixtures::makePattern(dir / "clip.ogv", 16, 16, 6));
    SoundContent s(ogg, {{"data/movies/clip.ogv", testsupport::readFile(dir / "clip.ogv")},
                         {"data/movies/none.ogv", "no video"}});
    HoScene* hall = s.scene("hall", true);
    HoResourceManager* manager = s.fixture.core->getResourceManager();
    ESceneElement* screen = SoundContent::element(hall, "screen");
    screen->video = manager->getVideo("data/movies/clip.ogv");
    // The test holds its own reference to each video and gives it back at the end.
    manager->retain(screen->video);
    HoVideo* video = screen->video;
    ASSERT_NE(video->clip(), nullptr);
    ESceneElement* broken = SoundContent::element(hall, "broken");
    broken->video = manager->getVideo("data/movies/none.ogv");
    manager->retain(broken->video);

    SoundContent::run(hall, "video screen 0 1 2");
    // The fallback differs from the expected value, so an active field without a number fails the
    // check instead of passing by default.
    EXPECT_EQ(screen->active.numberOr(0.0f), 1.0f);
    EXPECT_TRUE(video->clip()->autoRestart());
    EXPECT_FLOAT_EQ(video->clip()->playbackSpeed(), 2.0f);
    // Leaving out the later parameters resets them: auto restart goes off and the speed returns
    // from 2 to 1.
    SoundContent::run(hall, "video screen 1");
    EXPECT_FALSE(video->clip()->autoRestart());
    EXPECT_FLOAT_EQ(video->clip()->playbackSpeed(), 1.0f);

    // Seeks round and clamp to the clip.
    SoundContent::run(hall, "video_seek screen 2.5");
    EXPECT_NEAR(video->clip()->timer().time(), 0.3, 1e-9);
    SoundContent::run(hall, "video_seek screen 99");
    EXPECT_NEAR(video->clip()->timer().time(), 0.5, 1e-9);

    // The range runs from frame 1 to 4, and the pending seek equals its start.
    SoundContent::run(hall, "video_play screen 1 4");
    EXPECT_TRUE(video->playing);
    EXPECT_FLOAT_EQ(video->rangeStart, 1.0f);
    EXPECT_FLOAT_EQ(video->rangeEnd, 4.0f);
    EXPECT_EQ(video->pendingSeek, 1);
    EXPECT_FALSE(video->clip()->timer().isPaused());
    SoundContent::run(hall, "video_pause screen");
    EXPECT_TRUE(video->stopped);
    EXPECT_FALSE(video->playing);
    EXPECT_TRUE(video->clip()->timer().isPaused());
    EXPECT_EQ(screen->active.numberOr(1.0f), 0.0f);

    // The reported misuse.
    std::vector<std::string> errors;
    // The lambda captures nothing, so it can serve as a plain function pointer; the vector reaches
    // it through the user pointer.
    s.fixture.core->setErrorCallback([](const char* text, void* into) {
        static_cast<std::vector<std::string>*>(into)->emplace_back(text);
    }, &errors, 0);
    // Four lines give three errors: on the video that did not load, speed 2 is reported but speed
    // 1 is not. Seeking there gives the frame number message even though a number is present.
    SoundContent::run(hall, "video_seek screen\nvideo broken 0 0 2\nvideo broken 0 0 1\nvideo_seek broken 3");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("Missing or invalid frame number"), std::string::npos);
    EXPECT_NE(errors[1].find("broken: Video not loaded. Video speed cannot be set until video is loaded."),
              std::string::npos);
    EXPECT_NE(errors[2].find("Missing or invalid frame number"), std::string::npos);
    // The vector is declared after the content and so is destroyed first; clearing the callback
    // keeps a late error from writing into it.
    s.fixture.core->setErrorCallback(nullptr, nullptr, 0);
    manager->release(video);
    manager->release(broken->video);
}

} // namespace
