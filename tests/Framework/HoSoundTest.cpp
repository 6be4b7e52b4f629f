/*
 * Tests the game's sounds on top of the engine's audio output: how marks in a name choose file and
 * behaviour, how the volume is made up, and how playing, unloading and damaged files are handled.
 * The fixture makes sound files with command line tools, mounts them as an archive, then creates
 * the manager and installs a fake host that answers options and collects errors. The audio clock
 * is manual, so playback moves on when a test calls advance.
 */
#include "Framework/HoSound.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataFolderSupport.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Sound/KSound.h"
#include "Engine/System/KLog.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoResourceManager.h"
#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/PlatformMessageBox.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

class FakeHost : public HoSoundHost {
public:
    bool isContentRunning() override { return running; }
    float musicFactor() override { return factor; }
    float optionValue(const char* name) override
    {
        if (std::strcmp(name, "sfx") == 0)
            return sfx;
        if (std::strcmp(name, "voice") == 0)
            return voice;
        // Another option name gives 0, so a sound that asked for the wrong option would come out
        // silent and miss its expected volume.
        return 0.0f;
    }
    void reportError(const char* text) override { errors.emplace_back(text); }

    // While this is false, play and setVolume leave a sound as it is.
    bool running = true;
    float factor = 1.0f;
    float sfx = 0.75f;
    float voice = 0.75f;
    std::vector<std::string> errors;
};

// A package of sound files made by sox, oggenc and zip, mounted for the test.
class HoSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before any shared audio state is touched. After a skip gtest still runs
        // TearDown, which therefore has to work without a manager.
        if (!haveTool("sox") || !haveTool("oggenc") || !haveTool("zip"))
            HO_SKIP_WITHOUT_TOOL() << "sox, oggenc or zip missing";
        // Injected failures and the clock are shared by the whole process, so both are set up
        // again before the first sound loads.
        platform::clearAudioFailures();
        platform::setAudioClock(platform::AudioClock::Manual);
        platform::setMessageBox(&messages);
        logReset();
        auto run = [&](const std::string& line) { ASSERT_EQ(runCommand(line, dir.path()), 0) << line; };
        run("mkdir -p data/sounds data/voice data/music");
        // 0.2 seconds at 44100 samples per second are 8820 samples for each of the two channels.
        run("sox -n -r 44100 -c 2 -b 16 tone.wav synth 0.2 sine 440");
        run("oggenc -Q -o tone.ogg tone.wav");
        for (const char* ogg : {"data/sounds/rain.ogg", "data/sounds/click.ogg", "data/voice/hello.ogg",
                                "data/music/theme.ogg", "data/sounds/step01.ogg", "data/sounds/step03.ogg"})
            run(std::string("cp tone.ogg ") + ogg);
        // beep and step02 exist as .wav and the others as .ogg, so the tests can see which ending
        // is chosen.
        run("cp tone.wav data/sounds/beep.wav");
        run("cp tone.wav data/sounds/step02.wav");
        // The length 12 is given because the text holds zero bytes; without it the string would
        // stop after five characters. The file ends after its header and has no sound data.
        writeFile(dir / "data/sounds/bad.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
        // Entries are listed by file name with its ending, not by the name the game asks for.
        writeFile(dir / "data/sounds/volumes.cfg", "click.ogg=0.5\nbeep.wav=0.25\n");
        run("zip -q -r sounds.zip data");
        ASSERT_EQ(addResourceArchive((dir / "sounds.zip").c_str(), nullptr), 0);
        // Made after the archive is mounted, so that volumes.cfg can be found when the manager
        // wants its volume table.
        manager = std::make_unique<HoResourceManager>();
        setSoundHost(&host);
    }

    void TearDown() override
    {
        setSoundHost(nullptr);
        // The manager goes before the engine shuts down, because its sounds still hold engine
        // sounds.
        manager.reset();
        KSound::shutdown();
        platform::clearAudioFailures();
        platform::setMessageBox(nullptr);
    }

    // With retain the sound gets a reference and is loaded. Without it the sound is just made,
    // which is enough to settle its path, kind and marks.
    HoSound* sound(const char* name, bool retain = true) { return getSound(manager.get(), name, retain); }

    static void advance(int milliseconds)
    {
        // One step is 10 ms, which is 441 samples at 44100 per second, and the streams are updated
        // after each. advance(100) makes ten steps.
        for (int i = 0; i < milliseconds; i += 10) {
            KSound::outputDevice()->advance(441);
            KSound::updateAllStreams();
        }
    }

    static int32_t engineVolume(HoSound* sound) { return sound->engineSound()->getVolume(); }

    ScopedDataFolder data;
    TempDir dir;
    FakeHost host;
    platform::RecordingMessageBox messages;
    std::unique_ptr<HoResourceManager> manager;
};

TEST_F(HoSoundTest, NameMarksChooseLoopVoiceMusicKindAndFile)
{
    struct Case {
        const char* name;
        const char* path;
        bool loop;
        bool voice;
        bool music;
        int32_t kind;
    };
    // @ means loop and ! means voice, also in the middle of a name, and both are taken out of the
    // path: ra@in! reads rain.ogg. Music follows from the data/music folder. An .ogg file is
    // streamed and a .wav is a sample; if neither exists, the path ends in .wav.
    const Case cases[] = {
        {"data/sounds/rain@", "data/sounds/rain.ogg", true, false, false, kSoundKindStreamed},
        {"data/sounds/beep@", "data/sounds/beep.wav", true, false, false, kSoundKindSample},
        {"data/voice/hello!", "data/voice/hello.ogg", false, true, false, kSoundKindStreamed},
        {"data/sounds/ra@in!", "data/sounds/rain.ogg", true, true, false, kSoundKindStreamed},
        {"data/music/theme", "data/music/theme.ogg", false, false, true, kSoundKindStreamed},
        {"data/sounds/none", "data/sounds/none.wav", false, false, false, kSoundKindSample},
    };
    for (const Case& c : cases) {
        HoSound* made = sound(c.name, false);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_STREQ(made->name(), c.name);
        EXPECT_STREQ(made->path(), c.path) << c.name;
        EXPECT_EQ(made->isLooping(), c.loop) << c.name;
        EXPECT_EQ(made->isVoice(), c.voice) << c.name;
        EXPECT_EQ(made->isMusic(), c.music) << c.name;
        EXPECT_EQ(made->kind(), c.kind) << c.name;
        EXPECT_EQ(made->type(), kResourceSound);
        EXPECT_EQ(made->getReloadMode(), kReloadWhenChanged);
        EXPECT_FLOAT_EQ(made->baseVolume(), 1.0f);
        // The sound is found again by its full name with the marks, so rain@ and rain are two
        // sounds that share one file.
        EXPECT_EQ(sound(c.name, false), made) << c.name;
    }
    // The volume entry follows from the file found: click leads to click.ogg, which volumes.cfg
    // lists with 0.5. rain.ogg is not listed, so its sound has no entry.
    ASSERT_NE(sound("data/sounds/click", false)->volumeEntry(), nullptr);
    EXPECT_FLOAT_EQ(sound("data/sounds/click", false)->volumeEntry()->number(), 0.5f);
    EXPECT_EQ(sound("data/sounds/rain", false)->volumeEntry(), nullptr);
}

TEST_F(HoSoundTest, AColonAndADigitGiveNumberedVariantsAndNoFileOfItsOwn)
{
    // The digit asks for three variants, numbered from 01. Each looks for its own file, so .ogg
    // and .wav can be mixed.
    HoSound* step = sound("data/sounds/step:3", false);
    EXPECT_STREQ(step->path(), "data/sounds/step:3");
    // No file belongs to the name itself. With kReloadWhenChanged the missing file's time of 0
    // would equal the stored one, and a first reference would load nothing.
    EXPECT_EQ(step->getReloadMode(), kReloadAlways);
    ASSERT_EQ(step->variants().count(), 3);
    const char* names[] = {"data/sounds/step01", "data/sounds/step02", "data/sounds/step03"};
    const char* paths[] = {"data/sounds/step01.ogg", "data/sounds/step02.wav", "data/sounds/step03.ogg"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(step->variants()[i]->name(), names[i]);
        EXPECT_STREQ(step->variants()[i]->path(), paths[i]);
        EXPECT_EQ(step->variants()[i]->referenceCount(), 0);
    }
    manager->retain(step);
    // The group has no engine sound of its own. Its reference is passed on to the variants, one
    // each, and the release takes it back.
    EXPECT_EQ(step->engineSound(), nullptr);
    for (HoSound* variant : step->variants()) {
        EXPECT_EQ(variant->referenceCount(), 1);
        EXPECT_NE(variant->engineSound(), nullptr) << variant->name();
    }
    manager->release(step);
    for (HoSound* variant : step->variants()) {
        EXPECT_EQ(variant->referenceCount(), 0);
        EXPECT_EQ(variant->engineSound(), nullptr);
    }
    // A colon without a digit from 1 to 9 names no variants.
    EXPECT_EQ(sound("data/sounds/odd:0", false)->variants().count(), 0);
}

TEST_F(HoSoundTest, EngineVolumeIsTheProductOfItsFactors)
{
    struct Case {
        const char* name;
        float volume;
        float sfx;
        float voice;
        float factor;
        bool exempt;
        int32_t expected;
    };
    // A sound effect gets volume * sfx * factor * listed volume in percent, rounded: the first row
    // is 0.5 * 0.75 = 0.375, so 37.5 becomes 38, and beep is 0.25, so 25. A voice uses the voice
    // option instead of sfx. Music takes its volume alone, 0.8 giving 80 despite a factor of 0.2.
    // An exempt play leaves out the factor: 75 instead of 38.
    const Case cases[] = {
        {"data/sounds/rain@", 0.5f, 0.75f, 0.1f, 1.0f, false, 38},
        {"data/sounds/click", 1.0f, 1.0f, 0.1f, 1.0f, false, 50},
        {"data/sounds/click", 1.0f, 0.75f, 0.1f, 1.0f, false, 38},
        {"data/voice/hello!", 1.0f, 0.9f, 0.5f, 1.0f, false, 50},
        {"data/music/theme", 0.8f, 0.1f, 0.1f, 0.2f, false, 80},
        {"data/sounds/rain@", 1.0f, 0.75f, 0.1f, 0.5f, true, 75},
        {"data/sounds/rain@", 1.0f, 0.75f, 0.1f, 0.5f, false, 38},
        {"data/sounds/beep", 1.0f, 1.0f, 1.0f, 1.0f, false, 25},
        {"data/sounds/rain@", 1.0f, 0.0f, 1.0f, 1.0f, false, 0},
    };
    for (const Case& c : cases) {
        HoSound* made = sound(c.name);
        ASSERT_NE(made->engineSound(), nullptr) << c.name;
        // Set before play, which works out the engine volume from these answers.
        host.sfx = c.sfx;
        host.voice = c.voice;
        host.factor = c.factor;
        made->play(c.volume, false, c.exempt);
        EXPECT_EQ(engineVolume(made), c.expected) << c.name << " " << c.volume;
        EXPECT_FLOAT_EQ(made->baseVolume(), c.volume);
        made->stop();
    }
}

TEST_F(HoSoundTest, PlayStopAndThePlayedList)
{
    HoSound* rain = sound("data/sounds/rain@");
    HoSound* click = sound("data/sounds/click");
    HoSound* beep = sound("data/sounds/beep");
    ASSERT_NE(rain->engineSound(), nullptr);
    EXPECT_TRUE(rain->engineSound()->isStream());
    EXPECT_FALSE(beep->engineSound()->isStream());
    rain->play(1.0f);
    click->play(1.0f);
    click->play(1.0f);
    beep->play(1.0f);
    EXPECT_TRUE(rain->isPlaying());
    EXPECT_TRUE(click->isPlaying());
    EXPECT_TRUE(beep->isPlaying());
    // Four plays leave two entries: click is listed once although it was played twice, and the
    // looping rain is not listed here.
    ASSERT_EQ(manager->playedSounds().count(), 2);
    EXPECT_EQ(manager->playedSounds()[0], click);
    EXPECT_EQ(manager->playedSounds()[1], beep);
    rain->stop();
    beep->stop();
    EXPECT_FALSE(rain->isPlaying());
    EXPECT_FALSE(beep->isPlaying());
    // One second is well past the 0.2 seconds of the tone, so the click has ended by itself.
    advance(1000);
    EXPECT_FALSE(click->isPlaying());
}

// The loop argument loops a play of a sound without the loop mark, a stream
// or a sample, also across a pause; the tone lasts 0.2 s.
TEST_F(HoSoundTest, TheLoopArgumentLoopsOneShotSounds)
{
    struct Case {
        const char* name;
        bool loop;
        bool playingLater;
    };
    const Case cases[] = {
        {"data/sounds/click", false, false}, {"data/sounds/click", true, true},
        {"data/sounds/beep", false, false},  {"data/sounds/beep", true, true},
        {"data/sounds/rain@", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.loop ? " looped" : " once"));
        HoSound* played = sound(c.name);
        ASSERT_NE(played->engineSound(), nullptr);
        played->play(1.0f, false, false, c.loop);
        advance(100);
        played->engineSound()->setPaused(true);
        played->engineSound()->setPaused(false);
        // 100 and 500 ms together are three lengths of the tone, so a sound that still plays must
        // have looped.
        advance(500);
        EXPECT_EQ(played->isPlaying(), c.playingLater);
        played->stop();
    }
}

TEST_F(HoSoundTest, WithoutARunningContentNothingPlaysOrChangesVolume)
{
    HoSound* rain = sound("data/sounds/rain@");
    host.running = false;
    rain->play(0.3f);
    EXPECT_FALSE(rain->isPlaying());
    rain->setVolume(0.3f);
    // Still the 1.0 of a new sound: neither the refused play nor the refused setVolume may store
    // its 0.3.
    EXPECT_FLOAT_EQ(rain->baseVolume(), 1.0f);
    // Having no host at all has to count as no running content.
    setSoundHost(nullptr);
    rain->play(0.3f);
    EXPECT_FALSE(rain->isPlaying());
    HoSound* click = sound("data/sounds/click");
    click->play(1.0f);
    // A refused play must not enter the list either, as nothing was started.
    EXPECT_EQ(manager->playedSounds().count(), 0);
}

TEST_F(HoSoundTest, MissingAndBrokenFilesLeaveTheSoundSilent)
{
    HoSound* missing = sound("data/sounds/none");
    EXPECT_EQ(missing->engineSound(), nullptr);
    EXPECT_EQ(missing->storedTime(), 0);
    // There is no engine sound behind this one, so the three calls have to do without it.
    missing->play(1.0f);
    missing->stop();
    missing->setVolume(0.5f);
    // A missing file is not reported as an error. A file that is there but cannot be read is, as
    // bad.wav shows next.
    EXPECT_TRUE(host.errors.empty());

    HoSound* bad = sound("data/sounds/bad");
    EXPECT_EQ(bad->engineSound(), nullptr);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Error loading sound data/sounds/bad.wav, (potential problem: max file size is 12MB)");
}

// Damaged sound files are named in the log with what is wrong with them,
// whether the sound then plays (up to the damage) or stays silent.
TEST_F(HoSoundTest, DamagedFilesSayWhatIsWrongWithThem)
{
    auto run = [&](const std::string& line) { ASSERT_EQ(runCommand(line, dir.path()), 0) << line; };
    // Noise (repeatable) fills many pages, so a hole in the middle leaves
    // whole pages on both sides.
    run("sox -R -n -r 44100 -c 2 -b 16 long.wav synth 3 pinknoise vol 0.5");
    run("oggenc -Q -o long.ogg long.wav");
    const std::string ogg = readFile(dir / "long.ogg");
    // As long as the real file, so pieces can be copied across at the same offsets.
    std::string noise(ogg.size(), '\0');
    // The fixed start value gives the same bytes in each run, so the damage can be repeated. The
    // unsigned product wraps round on overflow. The higher bits are used because the low bits of
    // such a generator repeat after a short while.
    uint32_t state = 7;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    // The headers kept, everything after them random.
    std::string noisyBody = ogg;
    const size_t audio = ogg.size() / 4;
    std::copy(noise.begin() + std::ptrdiff_t(audio), noise.end(), noisyBody.begin() + std::ptrdiff_t(audio));
    // Bytes in the middle overwritten: the pages there fail their checks.
    std::string holed = ogg;
    std::copy(noise.begin(), noise.begin() + 300, holed.begin() + std::ptrdiff_t(ogg.size() / 2));
    writeFile(dir / "damaged/data/sounds/holed.ogg", holed);
    // Three fifths of the file remain, enough to load and play before the end is missed.
    writeFile(dir / "damaged/data/sounds/cut.ogg", ogg.substr(0, ogg.size() * 3 / 5));
    writeFile(dir / "damaged/data/sounds/noise.ogg", noise);
    writeFile(dir / "damaged/data/sounds/noisybody.ogg", noisyBody);
    // Sixty bytes are too few for the headers a Vorbis stream needs, so this sound does not load
    // at all.
    writeFile(dir / "damaged/data/sounds/head.ogg", ogg.substr(0, 60));
    run("cd damaged && zip -q -r ../damaged.zip data");
    // Mounted beside the first package. The damaged files have names of their own, so rain and bad
    // still come from the first one.
    ASSERT_EQ(addResourceArchive((dir / "damaged.zip").c_str(), nullptr), 0);

    // Which sounds load (and play up to their damage), and the line that
    // says what is wrong, once the sound has played through.
    struct Case {
        const char* name;
        bool loads;
        // A piece of text the log must contain. It may stop before details that depend on the
        // encoded file, such as a byte number. Empty means that no "Sound: " line may appear.
        std::string logged;
    };
    const Case cases[] = {
        {"data/sounds/cut", true,
         "data/sounds/cut.ogg' ends early: the end of the file is missing (was it cut short?); it plays up to there\n"},
        {"data/sounds/holed", true,
         "data/sounds/holed.ogg' is damaged: its sound data cannot be decoded after 0.9 seconds; it stops there\n"},
        {"data/sounds/noise", false,
         "Sound: cannot play data/sounds/noise.ogg: it is not an Ogg Vorbis sound (is it another kind of file with an "
         ".ogg name?)\n"},
        {"data/sounds/noisybody", true, "data/sounds/noisybody.ogg' is damaged: its data cannot be read after byte "},
        {"data/sounds/head", false, "Sound: cannot play data/sounds/head.ogg: "},
        {"data/sounds/bad", false,
         "Sound: cannot play data/sounds/bad.wav: it is not a WAV sound the game can read (it lacks the RIFF WAVE "
         "header or a usable \"fmt \" part)\n"},
        {"data/sounds/rain", true, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each sound, so a line left by an earlier one cannot satisfy the search.
        logReset();
        HoSound* loaded = sound(c.name);
        EXPECT_EQ(loaded->engineSound() != nullptr, c.loads) << c.name;
        if (loaded->engineSound() != nullptr) {
            loaded->play(1.0f);
            // Four seconds cover the three seconds of noise. Damage in a stream is noticed when
            // playback gets there, so the log is read after this.
            advance(4000);
            loaded->stop();
        }
        const std::string log = logEarlyBuffer();
        if (c.logged.empty()) {
            EXPECT_EQ(log.find("Sound: "), std::string::npos) << c.name << "\n" << log;
        } else {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        }
    }
    // The sample keeps its report as well; streams never had one.
    EXPECT_EQ(host.errors, std::vector<std::string>{
                               "Error loading sound data/sounds/bad.wav, (potential problem: max file size is 12MB)"});
}

TEST_F(HoSoundTest, UnloadStopsAndDropsTheEngineSound)
{
    HoSound* rain = sound("data/sounds/rain@");
    rain->play(1.0f);
    // Fetched for use before the release; afterwards the sound no longer gives it out.
    KSound* engine = rain->engineSound();
    ASSERT_TRUE(engine->isPlaying());
    manager->release(rain);
    EXPECT_EQ(rain->engineSound(), nullptr);
    // The engine's own list is empty too, so the sound was stopped and not just forgotten by its
    // holder.
    EXPECT_EQ(KSound::playingListCount(), 0);
    manager->retain(rain);
    // The release set the stored time back to 0, so the unchanged file is read again on the new
    // first reference.
    EXPECT_NE(rain->engineSound(), nullptr);
}

TEST_F(HoSoundTest, LoopingSoundsFollowTheOptionsAndStopTogether)
{
    HoSound* rain = sound("data/sounds/rain@");
    HoSound* beep = sound("data/sounds/beep@");
    rain->play(1.0f);
    beep->play(1.0f);
    // The test enters both sounds in the list itself; updateSoundVolumes and stopAllSounds then
    // work on them.
    manager->loopingSounds().append(rain);
    manager->loopingSounds().append(beep);
    EXPECT_EQ(engineVolume(rain), 75);
    host.sfx = 0.5f;
    updateSoundVolumes(manager.get());
    EXPECT_EQ(engineVolume(rain), 50);
    // 0.5 * 0.25 is 0.125, and 12.5 is rounded up to 13.
    EXPECT_EQ(engineVolume(beep), 13); // 0.25 from volumes.cfg
    int32_t attenuation = 0;
    rain->engineSound()->getVoiceBuffer(0)->getVolume(&attenuation);
    // Looks below the stored number: the new volume must also have reached the playing buffer, as
    // the attenuation the engine's table gives for 50.
    EXPECT_EQ(attenuation, KSound::volumeTable(50));

    stopAllSounds(manager.get());
    EXPECT_EQ(manager->loopingSounds().count(), 0);
    EXPECT_FALSE(rain->isPlaying());
    EXPECT_FALSE(beep->isPlaying());
    // Stopping ends the playback but leaves the reference with its holder, so the sound stays
    // loaded.
    EXPECT_EQ(rain->referenceCount(), 1);
}

TEST_F(HoSoundTest, FinishedSoundsLoadedOnDemandAreUnloaded)
{
    manager->setRuntimeSoundLoading(true);
    HoSound* click = sound("data/sounds/click");
    HoSound* beep = sound("data/sounds/beep");
    // beep does not get this mark, so it shows what happens to a finished sound that was loaded
    // ahead of time.
    click->setLoadedOnDemand(true);
    click->play(1.0f);
    beep->play(1.0f);
    manager->unloadFinishedSounds<HoSound>();
    // The clock has not moved, so click is still playing and the first call has to leave it
    // loaded.
    EXPECT_NE(click->engineSound(), nullptr);
    advance(1000);
    manager->unloadFinishedSounds<HoSound>();
    EXPECT_EQ(click->engineSound(), nullptr);
    EXPECT_FALSE(click->isLoadedOnDemand());
    EXPECT_NE(beep->engineSound(), nullptr);
    // beep has finished as well but stays in the list and stays loaded, because it lacks the mark.
    EXPECT_EQ(manager->playedSounds().count(), 1);
}

TEST_F(HoSoundTest, NoSoundLoadsWhenTheOutputCannotStart)
{
    // The output is shut down first, so the next load has to create the device again, which is the
    // call made to fail.
    KSound::shutdown();
    platform::injectAudioFailure(platform::AudioCall::CreateDevice, platform::kAudioErrorNoDriver);
    HoSound* first = sound("data/sounds/rain@");
    EXPECT_EQ(first->engineSound(), nullptr);
    HoSound* second = sound("data/sounds/click");
    EXPECT_EQ(second->engineSound(), nullptr);
    // The engine keeps the failed start for all sounds, not for the one that met it.
    EXPECT_TRUE(KSound::isDeviceUnavailable());
}

} // namespace
