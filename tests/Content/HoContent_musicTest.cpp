#include "Content/HoContent.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/EMiniSceneInfo.h"
#include "Content/HoSceneStack.h"
#include "Content/SoundContentFixture.h"
#include "Engine/Sound/KSound.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Platform/Audio/AudioDevice.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"
#include "TestSupport.h"

namespace {

using scripttest::intern;

class HoContentMusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveTool("sox") || !testsupport::haveTool("oggenc"))
            HO_SKIP_WITHOUT_TOOL() << "sox or oggenc missing";
        ogg = soundtest::SoundContent::tone();
        ASSERT_FALSE(ogg.empty());
    }
    std::string ogg;
};

TEST_F(HoContentMusicTest, ScenesChooseTheMusicAndChangesFadeAtTheirSteps)
{
    soundtest::SoundContent p(ogg);
    HoScene* hall = p.scene("hall", true, p.theme);
    // Starts at volume 0 and rises by 0.005 a tick to the music option.
    p.show(hall);
    p.content->requestSceneMusic(hall);
    EXPECT_TRUE(p.content->isMusicChangeRequested());
    EXPECT_EQ(p.step(1), std::vector<float>{0.0f});
    EXPECT_EQ(p.content->music, p.theme);
    EXPECT_EQ(p.theme->referenceCount(), 1);
    const std::vector<float> rising = p.step(3);
    EXPECT_NEAR(rising[0], 0.005f, 1e-6);
    EXPECT_NEAR(rising[2], 0.015f, 1e-6);
    p.step(400);
    EXPECT_FLOAT_EQ(p.content->musicVolume, 1.0f);
    // Asking for the playing music again changes nothing.
    p.content->requestSceneMusic(hall);
    EXPECT_FALSE(p.content->isMusicChangeRequested());

    struct Case {
        const char* name;
        bool fromGameplay;
        bool toMusic;
        bool fadeOff;
        int lowest;
        int highest;
    };
    // From full volume: 0.0025 a tick to silence from a gameplay scene (about
    // 400 ticks), 0.02 toward another music (about 50), at once with the
    // fade-off option.
    for (const Case& c : {Case{"gameplay to silence", true, false, false, 395, 400},
                          Case{"to another music", true, true, false, 49, 51},
                          Case{"menu to silence", false, false, false, 49, 51},
                          Case{"fade off", true, true, true, 1, 1}}) {
        SCOPED_TRACE(c.name);
        soundtest::SoundContent q(ogg);
        q.setFadeOff(false);
        q.playAtFullVolume(q.scene("from", c.fromGameplay, q.theme));
        ASSERT_EQ(q.content->music, q.theme);
        q.setFadeOff(c.fadeOff);
        HoScene* next = q.scene("next", true, c.toMusic ? q.other : nullptr);
        q.content->requestSceneMusic(next);
        const int ticks = q.ticksUntilChange();
        EXPECT_GE(ticks, c.lowest);
        EXPECT_LE(ticks, c.highest);
        EXPECT_EQ(q.content->music, c.toMusic ? q.other : nullptr);
        EXPECT_EQ(q.theme->referenceCount(), 0);
    }
}

TEST_F(HoContentMusicTest, AReRequestWhileAChangeWaitsRestartsTheMusic)
{
    soundtest::SoundContent p(ogg);
    HoScene* hall = p.scene("hall", true, p.theme);
    HoScene* cellar = p.scene("cellar", true, p.other);
    p.playAtFullVolume(hall);
    p.content->requestSceneMusic(cellar);
    p.step(10);
    p.content->requestSceneMusic(hall);
    EXPECT_TRUE(p.content->isMusicChangeRequested());
    EXPECT_EQ(p.content->requestedMusic(), p.theme);
    // It fades out from 0.8 by 0.02 a tick, then starts again from 0 in the
    // tick it stopped.
    int ticks = 0;
    while (ticks < 100 && !(p.content->musicVolume == 0.0f && !p.content->isMusicChangeRequested())) {
        p.step(1);
        ++ticks;
    }
    EXPECT_GE(ticks, 39);
    EXPECT_LE(ticks, 40);
    EXPECT_EQ(p.content->music, p.theme);
    EXPECT_NEAR(p.step(1).back(), 0.005f, 1e-6);
}

TEST_F(HoContentMusicTest, TransitionsHoldTheNextMusicOrCrossFadeIt)
{
    // A fade to black: the old music fades out, the next one waits silent
    // until the leaving transition is over.
    {
        soundtest::SoundContent p(ogg);
        HoScene* hall = p.scene("hall", true, p.theme);
        HoScene* cellar = p.scene("cellar", true, p.other);
        p.playAtFullVolume(hall);
        p.content->setState(HoContent::kStateLeaving);
        p.content->requestSceneMusic(cellar);
        p.step(60);
        EXPECT_EQ(p.content->music, nullptr);
        EXPECT_TRUE(p.content->isMusicChangeRequested());
        EXPECT_EQ(p.theme->referenceCount(), 0);
        // Entering the next scene starts its music from silence; the fade
        // alpha caps it and lets it rise by 0.02 a tick.
        p.content->setState(HoContent::kStateEntering);
        p.content->sceneStack().setFadeAlpha(0.5f);
        p.step(1);
        EXPECT_EQ(p.content->music, p.other);
        const std::vector<float> rising = p.step(40);
        EXPECT_NEAR(rising[0], 0.02f, 1e-6);
        EXPECT_NEAR(rising.back(), 0.5f, 1e-6);
        // Once the transition is over the music rises to the option.
        p.content->setState(HoContent::kStateIdle);
        p.content->sceneStack().setFadeAlpha(1.0f);
        EXPECT_NEAR(p.step(200).back(), 1.0f, 1e-6);
    }
    // A cross-fade into the scene's fade-to scene cuts the old music at once
    // and starts the next one in the same tick.
    {
        soundtest::SoundContent p(ogg);
        HoScene* hall = p.scene("hall", true, p.theme);
        HoScene* night = p.scene("night", true, p.other);
        p.playAtFullVolume(hall);
        hall->fadeToScene = night;
        p.content->sceneStack().setPendingScene(night);
        p.content->setState(HoContent::kStateLeaving);
        p.content->requestSceneMusic(night);
        EXPECT_EQ(p.step(1), std::vector<float>{0.0f});
        EXPECT_EQ(p.content->music, p.other);
        EXPECT_FALSE(p.theme->isPlaying());
        EXPECT_EQ(p.theme->referenceCount(), 0);
        p.content->sceneStack().setPendingScene(nullptr);
        p.content->setState(HoContent::kStateIdle);
    }
}

TEST_F(HoContentMusicTest, SceneFactorsAndVoiceDucking)
{
    soundtest::SoundContent p(ogg);
    HoScene* hall = p.scene("hall", true, p.theme);
    p.playAtFullVolume(hall);
    // A close-up with "#e_music_factor" 0.5 halves the music.
    HoScene* closeUp = p.scene("closeup", true, nullptr, hall);
    soundtest::SoundContent::set(closeUp, "#e_music_factor", 0.5f);
    p.content->setActiveScene(closeUp);
    p.step(1);
    EXPECT_FLOAT_EQ(HoContent::lastMusicSceneFactor, 0.5f);
    EXPECT_NEAR(p.step(1).back(), 0.5f, 1e-6);
    // A close-up that is no gameplay scene keeps the last factor.
    HoScene* menu = p.scene("menu", false);
    soundtest::SoundContent::set(menu, "#e_music_factor", 0.2f);
    p.content->setActiveScene(menu);
    p.step(5);
    EXPECT_FLOAT_EQ(HoContent::lastMusicSceneFactor, 0.5f);
    // A gameplay child without a factor takes its parent's.
    soundtest::SoundContent::set(hall, "#e_music_factor", 0.8f);
    p.content->setActiveScene(p.scene("drawer", true, nullptr, hall));
    p.step(1);
    EXPECT_FLOAT_EQ(HoContent::lastMusicSceneFactor, 0.8f);
    soundtest::SoundContent::set(hall, "#e_music_factor", -1.0f);
    p.content->setActiveScene(hall);
    p.step(1);
    EXPECT_FLOAT_EQ(HoContent::lastMusicSceneFactor, 1.0f);

    // A voice in a scene with "#voice_affect_music" 1 and the voice option
    // at 0.5 caps the music at 0.1, falling by 0.005 a tick.
    ASSERT_NE(p.voice->engineSound(), nullptr);
    p.option(kOptionVoice) = 0.5f;
    soundtest::SoundContent::set(hall, "#voice_affect_music", 1.0f);
    p.voice->play(1.0f);
    ASSERT_TRUE(p.voice->isPlaying());
    const std::vector<float> ducking = p.step(200);
    EXPECT_NEAR(ducking[0], 0.995f, 1e-5);
    EXPECT_NEAR(ducking.back(), 0.1f, 1e-5);
    // Without the scene's consent the voice leaves the music alone.
    soundtest::SoundContent::set(hall, "#voice_affect_music", 0.0f);
    EXPECT_NEAR(p.step(200).back(), 1.0f, 1e-5);
    // A voice option below 0.01 counts as no voice.
    soundtest::SoundContent::set(hall, "#voice_affect_music", 1.0f);
    p.option(kOptionVoice) = 0.0f;
    EXPECT_NEAR(p.step(10).back(), 1.0f, 1e-5);
}

// A hover sound in a close-up is silent while the close-up is open and comes
// back as it closes: its volume is scaled by one minus the opening progress
// of the close-up's record on the scene stack (kept at 1 while it is shown),
// as long as the close-up is the active scene. Elements of other scenes (the
// room beneath, a close-up with another one above it) keep their full volume.
TEST_F(HoContentMusicTest, HoverSoundsOfAnOpenCloseUpAreSilentAndComeBackAsItCloses)
{
    soundtest::SoundContent p(ogg);
    HoScene* hall = p.scene("hall", true);
    HoScene* desk = p.scene("desk", true, nullptr, hall);
    p.show(hall);
    HoSound* click = getSound(p.fixture.core->getResourceManager(), "data/sounds/click", true);
    ASSERT_NE(click->engineSound(), nullptr);
    ESceneElement* drawer = soundtest::SoundContent::element(desk, "drawer");
    drawer->hoverSound = click;
    drawer->hoverVolume = 0.8f;
    drawer->hoverSoundLevel = drawer->hoverSoundTarget = 1.0f;
    click->setHoverElement(drawer);
    // The volume the drawer's hover sound plays at after one update.
    auto hoverVolume = [&] {
        drawer->updateHoverSound();
        EXPECT_TRUE(click->isPlaying());
        return click->baseVolume();
    };

    // Without a record of its scene the sound plays at its full volume.
    p.content->setActiveScene(desk);
    EXPECT_FLOAT_EQ(hoverVolume(), 0.8f);

    HoSceneStack& stack = p.content->sceneStack();
    stack.openMiniScene(desk, nullptr, false);
    const EMiniSceneInfo* record = stack.lowerStack()[0];
    for (int i = 0; i < 25; ++i)
        stack.updateMiniScenes();
    EXPECT_FLOAT_EQ(record->progress, 0.5f);
    EXPECT_NEAR(hoverVolume(), 0.4f, 1e-6f) << "half open";
    for (int i = 0; i < 25; ++i)
        stack.updateMiniScenes();
    ASSERT_EQ(record->state, EMiniSceneInfo::kShown);
    EXPECT_EQ(hoverVolume(), 0.0f) << "shown";
    for (int i = 0; i < 100; ++i)
        stack.updateMiniScenes();
    EXPECT_EQ(hoverVolume(), 0.0f) << "still shown";

    // The close-up closes over its 50 steps: the sound fades in.
    stack.closeMiniScene(desk, -1);
    std::vector<float> closing;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 10; ++j)
            stack.updateMiniScenes();
        closing.push_back(hoverVolume());
    }
    const std::vector<float> expected{0.16f, 0.32f, 0.48f, 0.64f, 0.8f};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(closing[i], expected[i], 1e-5f) << "after " << (i + 1) * 10 << " steps of the close";

    // While the close-up is open, a hover sound of the room beneath it (not
    // the active scene) keeps its volume.
    stack.updateMiniScenes();
    stack.openMiniScene(desk, nullptr, false);
    for (int i = 0; i < 50; ++i)
        stack.updateMiniScenes();
    ESceneElement* door = soundtest::SoundContent::element(hall, "door");
    drawer->hoverSound = nullptr;
    door->hoverSound = click;
    door->hoverVolume = 0.6f;
    door->hoverSoundLevel = door->hoverSoundTarget = 1.0f;
    click->setHoverElement(door);
    door->updateHoverSound();
    EXPECT_FLOAT_EQ(click->baseVolume(), 0.6f);

    // A close-up with another one opened above it is no longer the active
    // scene: its hover sound keeps its full volume while the one above opens
    // and is shown, and falls silent again once it is the top again.
    HoScene* safe = p.scene("safe", true, nullptr, hall);
    door->hoverSound = nullptr;
    drawer->hoverSound = click;
    click->setHoverElement(drawer);
    stack.openMiniScene(safe, nullptr, false);
    auto step = [&](int count) {
        for (int i = 0; i < count; ++i)
            stack.updateMiniScenes();
        p.content->updateActiveScene();
    };
    step(25);
    ASSERT_EQ(p.content->getActiveScene(), safe);
    EXPECT_FLOAT_EQ(hoverVolume(), 0.8f) << "another close-up half open above";
    step(25);
    EXPECT_FLOAT_EQ(hoverVolume(), 0.8f) << "another close-up shown above";
    stack.closeMiniScene(safe, -1);
    step(52);
    ASSERT_EQ(p.content->getActiveScene(), desk);
    EXPECT_EQ(hoverVolume(), 0.0f) << "the close-up above closed";
    click->stop();
}

} // namespace
