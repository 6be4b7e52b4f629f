/*
 * Drives the game shell frame by frame over a scripted window system and checks what each run
 * leaves behind: posted notices, log lines, message boxes, the options file and the state folder.
 * A typical test calls startGame, which mounts a package, builds the game and starts it, then
 * runUntilCore, which hurries through the splash, and then changes one condition and steps frame()
 * by hand. The notice callbacks are plain functions, so they share namespace-level variables that
 * SetUp and TearDown reset. Tests with a table of cases often build a local GameFixture per case,
 * so that log, archives and message box start over each time.
 */
#include "Game/HoGame.h"

#include "Content/HoContent.h"
#include "Engine/Input/KInput.h"
#include "Engine/Sound/KSound.h"
#include "Framework/ENotificationCenter.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Game/HoGameContent.h"
#include "Game/HoGameTestSupport.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformLinks.h"
#include "Platform/System/PlatformSaveFiles.h"
#include "Platform/System/RecordingSpawner.h"
#include "Platform/Video/VideoFixtures.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveFolderCommit.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptHost.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstdio>
#include <set>

#include <sys/stat.h>
#include <vector>

using testsupport::GameFixture;
using testsupport::readFile;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::writeFile;

namespace {

// The notification keys the game posted, with whether a core existed.
struct Posted {
    int key;
    void* object;
};
// Notices in the order they arrive, so front() is the earliest. SetUp empties the list, and a test
// may empty it again to look only at what follows, as the restart test does before its second
// core.
std::vector<Posted> posted;
// The callbacks are given no game, so startGame stores its own here before start(), which already
// posts the first notice. Tests with a local fixture leave it null, and then splashGoneAtCore
// stays false.
HoGame* postingGame = nullptr;
bool splashGoneAtCore = false;

void recordWindowReady(void*, void* object)
{
    posted.push_back({kNotificationKeyWindowReady, object});
}
// The splash is sampled while the notice is being delivered. Once frame() has returned, the splash
// is gone and the core exists, and nothing would show which of the two happened first.
void recordCoreCreated(void*, void* object)
{
    posted.push_back({kNotificationKeyCoreCreated, object});
    splashGoneAtCore = postingGame && postingGame->getSplash() == nullptr;
}
void recordCoreRecreated(void*, void* object)
{
    posted.push_back({kNotificationKeyCoreRecreated, object});
}

// The notification center is static and outlives each test object, while SetUp runs for every
// test. This flag keeps the registration to one per process, so one notice adds one record.
bool registeredKeys = false;

// A second of a 16-bit mono tone as a WAV file.
std::string toneWav()
{
    const int rate = 22050;
    std::string pcm;
    for (int i = 0; i < rate; ++i) {
        // The sign changes every 50 samples: i = 0 to 49 gives -8000, 50 to 99 gives 8000. A full
        // wave is 100 samples, so the square tone has 22050 / 100 = 220.5 waves a second.
        int16_t sample = static_cast<int16_t>((i / 50) % 2 ? 8000 : -8000);
        pcm.append(reinterpret_cast<const char*>(&sample), 2);
    }
    // Copies the number's bytes as they lie in memory, which matches WAV's little-endian fields on
    // a little-endian machine. The explicit length 4 keeps zero bytes, which a plain C string
    // would cut off.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // One second is 22050 samples of 2 bytes, so the data part holds 44100 bytes. The RIFF size is
    // 36 more, 44136: 4 for "WAVE", 24 for the format part and 8 for the data header. The two 1s
    // say uncompressed and one channel, and the sizes must agree with the bytes that follow.
    return "RIFF" + u32(36 + static_cast<uint32_t>(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(pcm.size())) + pcm;
}

// Each test gets a new object of this class and so its own fixture and game. The helpers below
// hold ASSERT checks, which on failure leave only the helper: the test that called it goes on and
// meets the result in its own checks.
class HoGameLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        posted.clear();
        splashGoneAtCore = false;
        if (!registeredKeys) {
            ENotificationCenter::staticCenter().addKeyCallback(kNotificationKeyWindowReady, recordWindowReady);
            ENotificationCenter::staticCenter().addKeyCallback(kNotificationKeyCoreCreated, recordCoreCreated);
            ENotificationCenter::staticCenter().addKeyCallback(kNotificationKeyCoreRecreated, recordCoreRecreated);
            registeredKeys = true;
        }
    }
    // Runs before the fixture member is destroyed, so the pointer is dropped while its game still
    // exists.
    void TearDown() override { postingGame = nullptr; }

    // A windowed game with one content and no splash pictures, started.
    HoGame& startGame(const std::string& content = "main=data/main\n", const std::string& extraSettings = "",
                      const std::string& links = "")
    {
        // The package has to be mounted before makeGame, which reads game.xml from it. The two
        // settings in data/game.cfg are read back by later tests: a cursor speed of 3 and a
        // particle multiplier of 0.5 after a resume. extraSettings is appended after them.
        fixture.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                              {"data/content.cfg", content},
                              {"links.cfg", links},
                              {"data/game.cfg", "particle_multiplier=0.5\ncursor_speed=3\n" + extraSettings}});
        HoGame& game = fixture.makeGame();
        postingGame = &game;
        // Sits between makeGame and start(): the path comes from the game, and start() reads the
        // file. Without it the game would use the default fullscreen=1, and the tests that rely on
        // a windowed game, such as the suspend test, would not hold.
        writeFile(fixture.optionsFile(), "fullscreen=0\n");
        // EXPECT instead of ASSERT, because an ASSERT returns without a value and this function
        // has to return the game.
        EXPECT_TRUE(game.start());
        return game;
    }
    // Runs frames until the core exists (the splash without pictures lasts
    // 4000 ms of frame time).
    void runUntilCore(HoGame& game)
    {
        // With 1000 ms added at every reading of the clock, the splash's 4000 ms pass in a few
        // frames. The bound of 1000 frames turns a core that never comes into a failure instead of
        // an endless loop.
        fixture.clockJump = 1000;
        for (int i = 0; i < 1000 && !game.getEngine(); ++i)
            ASSERT_TRUE(game.frame());
        // Back to a clock moved only by the frame cap's sleeps. Tests that count logic steps after
        // this call need frames of ordinary length; a jump left on would give each frame a second
        // or more.
        fixture.clockJump = 0;
        ASSERT_NE(game.getEngine(), nullptr);
    }
    // A looping sound that plays while the test runs.
    void playTone()
    {
        std::string wav = toneWav();
        tone = std::make_unique<KSound>();
        ASSERT_TRUE(tone->loadSampleData(wav.data(), static_cast<int32_t>(wav.size()), KSound::kKindWav, 100, true, 1));
        tone->playSample();
    }
    // Counts over everything recorded since the list was last emptied, whatever object came with
    // the notice. The comparison adds 1 or 0.
    int keyCount(int key) const
    {
        int n = 0;
        for (const Posted& p : posted)
            n += p.key == key;
        return n;
    }

    GameFixture fixture;
    // Declared after the fixture, so it is destroyed first: the sound goes away before the
    // fixture's destructor takes down the game and resets the system.
    std::unique_ptr<KSound> tone;
};

TEST_F(HoGameLoopTest, NoWindowEndsTheRunAtOnce)
{
    fixture.maxTextureSize = 256; // below the window's minimum: creation fails
    HoGame& game = fixture.makeGame();
    // run() is used instead of start() because the whole path matters here: the failed start, no
    // frame at all, and an exit code that tells the caller why. The log file is there all the
    // same, so the reason can be read afterwards.
    game.run();
    EXPECT_EQ(game.window(), nullptr);
    EXPECT_EQ(keyCount(kNotificationKeyWindowReady), 0);
    EXPECT_EQ(game.framesRun(), 0);
    EXPECT_EQ(game.exitCode(), kExitLoadError);
    EXPECT_NE(readFile(std::filesystem::path(game.getStatePath()) / "log.txt")
                  .find("Loading error: the game window could not be made"),
              std::string::npos);
    // ASSERT stops the test here when the count is wrong; reading messages[0] of an empty list on
    // the next line would be undefined behaviour.
    ASSERT_EQ(fixture.messages.messages.size(), 1u);
    EXPECT_EQ(fixture.messages.messages[0].caption, "Loading error.");
}

TEST_F(HoGameLoopTest, ASecondInstanceEndsBeforeReadingOptionsOrMakingAWindow)
{
    if (!testsupport::haveTool("flock"))
        HO_SKIP_WITHOUT_TOOL() << "flock is not installed";
    HoGame& game = fixture.makeGame();
    std::string lockFile = std::string(game.getStatePath()) + "/__nirvo_wclass_TarvokGame__.lock";
    std::string ready = fixture.temp.str() + "/held";
    // Another process holds the instance lock, as a running game does.
    ASSERT_EQ(runCommand("(flock -x " + shellQuote(lockFile) + " -c 'touch " + shellQuote(ready) +
                         "; sleep 3' &) ; for i in $(seq 50); do [ -e " + shellQuote(ready) +
                         " ] && exit 0; sleep 0.1; done; exit 1"),
              0);
    // The music value differs from the default on purpose: if start() had read this file, the
    // option would be 0.1 below and not 0.75.
    writeFile(fixture.optionsFile(), "fullscreen=0\nmusic=0.1\n");
    EXPECT_FALSE(game.start());
    EXPECT_EQ(game.window(), nullptr);
    EXPECT_EQ(game.optionNumber(kOptionMusic), 0.75f) << "the options file was not read";
    EXPECT_EQ(game.exitCode(), kExitAnotherInstance);
    // logHas searches the early buffer, where lines stay until the log file is open. The second
    // instance is expected to stop before it gets that far.
    EXPECT_TRUE(fixture.logHas("Game: another copy of TarvokGame is running; this one ends"));
}

TEST_F(HoGameLoopTest, WindowReadyIsPostedBeforeTheSplashAndTheCoreAfterIt)
{
    HoGame& game = startGame();
    // Only start() has run so far, so the window notice is posted there and not in a frame. Its
    // object is null because there is no core yet to pass along.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].key, kNotificationKeyWindowReady);
    EXPECT_EQ(posted[0].object, nullptr);
    EXPECT_NE(game.getSplash(), nullptr);
    runUntilCore(game);
    EXPECT_TRUE(splashGoneAtCore) << "the core is made only after the splash";
    // The core's notice comes last, once: "created" for the process's first
    // core, "recreated" when an earlier test already made one.
    ASSERT_GE(posted.size(), 2u);
    EXPECT_EQ(posted.front().key, kNotificationKeyWindowReady);
    // "Recreated" follows "created" only when an earlier test made a core.
    EXPECT_EQ(keyCount(kNotificationKeyCoreCreated), 1);
    // Zero when this test makes the first core of the process, one when an earlier test already
    // did. Both are allowed, so the test does not depend on the order or the selection of tests.
    EXPECT_LE(keyCount(kNotificationKeyCoreRecreated), 1);
    for (const Posted& p : posted)
        if (p.key == kNotificationKeyCoreCreated || p.key == kNotificationKeyCoreRecreated) {
            EXPECT_EQ(p.object, game.getEngine());
        }
    EXPECT_TRUE(game.getEngine()->isStarted());
    EXPECT_TRUE(game.getEngine()->isActive());
    EXPECT_EQ(game.getAccumulator(), 0.0) << "loading time does not turn into steps";
}

TEST_F(HoGameLoopTest, FramesRunTheLogicStepsOfTheMeasuredTime)
{
    HoGame& game = startGame();
    runUntilCore(game);
    HoContent* content = game.getEngine()->getCurrentContent();
    ASSERT_NE(content, nullptr);
    int before = content->stepCount;
    int counted = 0;
    // 60 frames at the 60 Hz cap are one second: 100 steps of 10 ms.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(game.frame());
        // A frame at 60 Hz lasts 16 to 17 ms. With less than 10 ms left over from the frame
        // before, at most 26 ms and a fraction are waiting, which makes two steps of 10 ms and
        // never three.
        EXPECT_LE(game.getStepCount(), 2);
        counted += game.getStepCount();
    }
    // The tolerance covers whole-millisecond frames: 60 frames of 16 ms are 960 ms, or 96 steps,
    // and 60 of 17 ms are 1020 ms, or 102 steps. Both lie within 4 of 100.
    EXPECT_NEAR(counted, 100, 4);
    // The shell's own count and the content's must agree exactly, so a step that is counted but
    // not run, or run twice, shows up here even inside the tolerance above.
    EXPECT_EQ(content->stepCount - before, counted);
}

TEST_F(HoGameLoopTest, RestartMakesANewCoreWithinTwoFrames)
{
    HoGame& game = startGame();
    runUntilCore(game);
    HoEngine* first = game.getEngine();
    // The exit flag alone ends the game, as the quit test shows. Together with the restart flag
    // the frame drops the core but still returns true, and the next frame builds a new one.
    first->setExitRequested(true);
    first->setRestartRequested(true);
    // A global that outlives the game, which is why the test empties it again at the end. Left
    // set, it would still hold "office" when the next test makes its core.
    startSceneName = "office";
    posted.clear();
    ASSERT_TRUE(game.frame());
    EXPECT_EQ(game.getEngine(), nullptr) << "the old core is gone";
    ASSERT_TRUE(game.frame());
    ASSERT_NE(game.getEngine(), nullptr);
    // A second core of the process gives two notices, "created" and then "recreated", in this
    // order. The list was emptied before the restart, so neither comes from the first core.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].key, kNotificationKeyCoreCreated);
    EXPECT_EQ(posted[1].key, kNotificationKeyCoreRecreated);
    EXPECT_EQ(posted[1].object, game.getEngine());
    EXPECT_EQ(HoSplash::currentLogo(), 4) << "no splash after a restart";
    EXPECT_FALSE(game.window()->isQuitRequested());
    startSceneName.clear();
}

TEST_F(HoGameLoopTest, AQuitRequestEndsTheLoopInTheSameFrameAndWritesTheOptions)
{
    HoGame& game = startGame();
    runUntilCore(game);
    // Differs from the default 0.75, so finding "music=0.500" in the file proves that the current
    // values were written at exit. The options file made by startGame has no music line at all.
    game.setOptionNumber(kOptionMusic, 0.5f);
    game.getEngine()->setExitRequested(true);
    // One call has to do everything: it sees the request, removes core and window, writes the
    // options, unmounts the packages and returns false. No further frame is run, so whatever is
    // left undone stays visible to the checks below.
    EXPECT_FALSE(game.frame());
    EXPECT_EQ(game.getEngine(), nullptr);
    EXPECT_EQ(game.window(), nullptr);
    EXPECT_NE(readFile(fixture.optionsFile()).find("music=0.500"), std::string::npos);
    ResourceFileInfo info;
    EXPECT_FALSE(resourceExists("game.xml", &info)) << "the packages are unmounted";
}

using testsupport::RecordingSpawner;

TEST_F(HoGameLoopTest, TheSurveyLinkOpensAtExitOnlyWhenAskedAndOnlyForWebLinks)
{
    struct Case {
        const char* settings;
        const char* link;
        bool opened;
    };
    // One row opens the link; each of the others changes a condition. The second turns the setting
    // off, the third uses a link that is not a web address, and the fourth starts with dashes,
    // which xdg-open would read as an option. A web link and the setting are needed together.
    const Case cases[] = {
        {"game.is_survey=1\n", "https://example.org/survey?a=1&b=2", true},
        {"game.is_survey=0\n", "https://example.org/survey", false},
        {"game.is_survey=1\n", "file:///etc/passwd", false},
        {"game.is_survey=1\n", "--help", false},
    };
    for (const Case& c : cases) {
        RecordingSpawner spawner;
        // Installed before the game is built and removed only after the inner block has destroyed
        // it. A process started at any point of the run or of the teardown is therefore recorded
        // and not really launched.
        platform::setProcessSpawner(&spawner);
        {
            // Building and destroying a GameFixture both reset the process-wide archives and log.
            // Its constructor also replaces the installed message box and its destructor removes
            // it, so from here on the member fixture's own recorder is no longer connected.
            GameFixture local;
            local.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                                {"data/content.cfg", "main=data/main\n"},
                                {"links.cfg", std::string("survey_link=") + c.link + "\n"},
                                {"data/game.cfg", c.settings}});
            HoGame& game = local.makeGame();
            ASSERT_TRUE(game.start());
            local.clockJump = 1000;
            for (int i = 0; i < 1000 && !game.getEngine(); ++i)
                ASSERT_TRUE(game.frame());
            ASSERT_NE(game.getEngine(), nullptr);
            game.getEngine()->setExitRequested(true);
            EXPECT_FALSE(game.frame());
        }
        platform::setProcessSpawner(nullptr);
        if (c.opened) {
            ASSERT_EQ(spawner.calls.size(), 1u) << c.link;
            // The link is handed over as one element of an argument list, with its "?" and "&"
            // unchanged. No part of it is split off or quoted.
            EXPECT_EQ(spawner.calls[0], (std::vector<std::string>{"xdg-open", c.link}));
        } else {
            EXPECT_TRUE(spawner.calls.empty()) << c.link;
        }
    }
}

TEST_F(HoGameLoopTest, WithoutContentTheGameQuitsAfterOneFrameAndStillSavesOptions)
{
    HoGame& game = startGame("");
    bool running = true;
    int frames = 0;
    // The clock is not hurried here. The bound leaves room for a full splash, since 4000 ms at 60
    // frames a second is 240 frames, and stops the loop if the game fails to end by itself.
    while (running && frames < 1000) {
        running = game.frame();
        ++frames;
    }
    EXPECT_FALSE(running);
    ASSERT_FALSE(fixture.messages.messages.empty());
    EXPECT_EQ(fixture.messages.messages.back().text, "No content to load");
    EXPECT_TRUE(std::filesystem::exists(fixture.optionsFile()));
    EXPECT_EQ(game.exitCode(), kExitLoadError);
}

TEST_F(HoGameLoopTest, TheCoreUnloadsFinishedSoundsLoadedOnDemandOnlyWhenGameXmlAsks)
{
    struct Case {
        const char* setting;
        bool unloads;
    };
    // Leaving the element out counts the same as 0; only the 1 turns it on. The test reads the
    // setting from the core's resource manager, so it covers the way from game.xml through the
    // shell into the core.
    for (Case c : {Case{"", false}, Case{"<RuntimeSoundLoading>0</RuntimeSoundLoading>", false},
                   Case{"<RuntimeSoundLoading>1</RuntimeSoundLoading>", true}}) {
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml(std::string("<WideScreen>0</WideScreen>") + c.setting)},
                            {"data/content.cfg", "main=data/main\n"}});
        HoGame& game = local.makeGame();
        ASSERT_TRUE(game.start());
        local.clockJump = 1000;
        for (int i = 0; i < 1000 && !game.getEngine(); ++i)
            ASSERT_TRUE(game.frame());
        ASSERT_NE(game.getEngine(), nullptr);
        EXPECT_EQ(game.getEngine()->getResourceManager()->runtimeSoundLoading(), c.unloads) << c.setting;
    }
}

TEST_F(HoGameLoopTest, SoundsTakeTheContentsMusicFactorUnlessExemptOrMusic)
{
    HoGame& game = startGame();
    runUntilCore(game);
    // Mounted while the core is already running, which works because the sounds are fetched by
    // name afterwards. Both files hold the same tone, so only the folder and the exempt flag can
    // explain a different volume.
    fixture.mountPackage({{"data/sounds/click.wav", toneWav()}, {"data/music/theme.wav", toneWav()}});
    HoResourceManager* resources = game.getEngine()->getResourceManager();
    game.getEngine()->getCurrentContent()->musicFactor = 0.5f;
    struct Case {
        const char* name;
        bool exempt;
        int32_t volume;
    };
    // Volume 1 times the sfx option 0.75, times the factor 0.5 unless exempt;
    // music takes neither.
    for (Case c : {Case{"data/sounds/click", false, 38}, Case{"data/sounds/click", true, 75},
                   Case{"data/music/theme", false, 100}}) {
        HoSound* sound = getSound(resources, c.name, true);
        ASSERT_NE(sound->engineSound(), nullptr) << c.name;
        sound->play(1.0f, false, c.exempt);
        // On a scale of 100 the first case gives 1 × 0.75 × 0.5 = 37.5, rounded to 38. The exempt
        // one skips the factor and gives 75, and music stays at 100. Truncating instead of
        // rounding would give 37 and fail.
        EXPECT_EQ(sound->engineSound()->getVolume(), c.volume) << c.name << (c.exempt ? " exempt" : "");
        sound->stop();
        resources->release(sound);
    }
}

TEST_F(HoGameLoopTest, ClosingTheWindowDuringTheSplashCleansUpWithoutACore)
{
    HoGame& game = startGame();
    // One frame at the ordinary clock speed leaves the splash still showing. The close message
    // that follows therefore arrives while there is a window but no core to take down.
    ASSERT_TRUE(game.frame());
    fixture.system.post(platform::kWmClose);
    EXPECT_FALSE(game.frame());
    EXPECT_EQ(game.getEngine(), nullptr);
    // Compares the whole file, so the order, the CRLF line ends and the three decimals of the
    // volumes are all fixed here. The file on disk held only "fullscreen=0"; the other lines are
    // the defaults, filled in on saving. A new option changes this text.
    EXPECT_EQ(readFile(fixture.optionsFile()),
              "fullscreen=0\r\nhardware_cursor=0\r\nmusic=0.750\r\nsfx=0.750\r\nvoice=0.750\r\n"
              "fixed_aspect_ratio=0\r\nhd_graphics=1\r\n");
}

TEST_F(HoGameLoopTest, FrameLimitEndsTheRunLikeClosingTheWindow)
{
    HoGame& game = startGame();
    game.setFrameLimit(5);
    while (game.frame()) {
    }
    EXPECT_EQ(game.framesRun(), 5);
    EXPECT_TRUE(std::filesystem::exists(fixture.optionsFile()));
    EXPECT_EQ(game.exitCode(), kExitNormal);
}

TEST_F(HoGameLoopTest, AFrameLimitEndsTheRunWhileTheWindowLacksTheFocus)
{
    // Several games on one screen: this one never gets the focus. Its frames
    // go on (paused) without waiting for it; the wait would last as long as
    // the focus stays away (here it comes back after 100 looks, so a run that
    // waits still ends).
    HoGame& game = startGame();
    game.setFrameLimit(5);
    fixture.system.focus = false;
    // The count has to stay at zero, so the handler below is only a way out: it gives the focus
    // back at the 100th wait, and a game that does wait fails the check instead of hanging.
    int waits = 0;
    fixture.system.onWait = [&] {
        if (++waits == 100) {
            fixture.system.focus = true;
            fixture.system.post(platform::kWmSetFocus);
        }
    };
    int frames = 0;
    // The bound of 50 is ten times the limit set above. It ends the loop even if the frame limit
    // is not applied while the game has no focus.
    while (frames < 50 && game.frame())
        ++frames;
    // The handler refers to a local variable by reference, while the window system belongs to the
    // fixture and lives longer. Unhooking it here keeps it from being called after the variable is
    // gone.
    fixture.system.onWait = nullptr;
    EXPECT_EQ(waits, 0) << "the frame waited for the focus";
    EXPECT_EQ(game.framesRun(), 5);
    EXPECT_EQ(game.exitCode(), kExitNormal);
}

TEST_F(HoGameLoopTest, AFrameLimitEndsTheRunWhenTheCoreStartsWithoutTheFocus)
{
    // The core is made while the window lacks the focus: its first loads
    // (the configuration files) do not wait for the focus, the frames go on
    // and the limit ends the run. A load that waits looks at the window's
    // messages again and again within one frame; after 50 looks the test
    // gives the focus back, so a run that waits still ends.
    HoGame& game = startGame();
    game.setFrameLimit(12);
    fixture.system.focus = false;
    // The splash has to end and the core has to be made within the 12 frames of the limit. At
    // ordinary speed those frames would last about 200 ms, far short of the 4000 ms splash.
    fixture.clockJump = 1000;
    int looks = 0;
    bool focusGivenBack = false;
    fixture.system.onPoll = [&] {
        // looks starts at zero in each frame, so 50 means 50 looks within one frame and not over
        // the whole run. A frame that does not wait stays below that, and the flag remains false.
        if (++looks == 50 && !fixture.system.focus) {
            focusGivenBack = true;
            fixture.system.focus = true;
        }
    };
    bool coreMade = false;
    int frames = 0;
    bool running = true;
    while (running && frames < 50) {
        looks = 0;
        running = game.frame();
        // Remembered from frame to frame, because the frame that reaches the limit also cleans up.
        // Asking for the core after the loop would find none.
        coreMade = coreMade || game.getEngine() != nullptr;
        ++frames;
    }
    fixture.system.onPoll = nullptr;
    EXPECT_FALSE(focusGivenBack) << "a load waited for the focus";
    EXPECT_TRUE(coreMade);
    EXPECT_FALSE(running);
    EXPECT_EQ(game.framesRun(), 12);
    EXPECT_EQ(game.exitCode(), kExitNormal);
}

TEST(HoGameRunTest, WithoutADisplayOnlyARunWithAFrameLimitPlays)
{
    struct Case {
        bool headless;
        int frameLimit;
        int exitCode;
        int framesRun; // -1: the test closed the window
    };
    // The three rows are: no display and no limit, which ends at once with a load error; no
    // display but a limit, which plays its 3 frames; and a display without a limit, which plays
    // until the test closes the window.
    const Case cases[] = {
        {true, 0, kExitLoadError, 0},
        {true, 3, kExitNormal, 3},
        {false, 0, kExitNormal, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "headless " << c.headless << ", frame limit " << c.frameLimit);
        GameFixture game;
        game.system.headless = c.headless;
        game.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                           {"data/content.cfg", "main=data/main\n"}});
        HoGame& shell = game.makeGame();
        writeFile(game.optionsFile(), "fullscreen=0\n");
        shell.setFrameLimit(c.frameLimit);
        // A run that would go on is closed after 20 frames.
        int presents = 0;
        // Presented frames are counted, and the 20th posts the close message. This ends the run
        // without a limit, which would otherwise go on forever inside run(). The run with 3 frames
        // never gets that far.
        game.system.onPresent = [&] {
            if (++presents == 20)
                game.system.post(platform::kWmClose);
        };
        shell.run();
        EXPECT_EQ(shell.exitCode(), c.exitCode);
        if (c.framesRun >= 0)
            EXPECT_EQ(shell.framesRun(), c.framesRun);
        else
            EXPECT_EQ(presents, 20);
        const std::string log = readFile(std::filesystem::path(shell.getStatePath()) / "log.txt");
        // Compares two yes-or-no answers, so it works in both directions: the line must be in the
        // log when the run ended with a load error, and must be missing when it played.
        EXPECT_EQ(log.find("Loading error: there is no display to show the game on") != std::string::npos,
                  c.exitCode == kExitLoadError)
            << log;
        // Without a display no window is made, so none is claimed.
        EXPECT_EQ(log.find("D3D9: ") == std::string::npos, c.exitCode == kExitLoadError) << log;
        EXPECT_EQ(shell.window(), nullptr) << "the window is cleaned up";
    }
}

// Every file and folder under a folder, relative to it.
std::set<std::string> treeOf(const std::filesystem::path& folder)
{
    // Errors go into the code instead of being thrown. A folder that does not exist gives an empty
    // set, and an error on the way ends the walk with what was found so far. Links to folders are
    // listed but not entered.
    std::set<std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        entries.insert(std::filesystem::relative(it->path(), folder).string());
    return entries;
}

TEST_F(HoGameLoopTest, AStateFolderThatCannotBeWrittenIsToldToThePlayer)
{
    struct Case {
        const char* name;
        const char* reason;              // in the log line and the message
        const char* unsaved;             // what the message says will not be saved
        const char* logged;              // the log line, before the reason
        std::set<std::string> expected;  // what is under the application-data folder at the end
    };
    const std::string lockName = "__nirvo_wclass_TarvokGame__.lock";
    // Held in one variable because the check of the log line further down compares this pointer
    // and not the text. The rows must use the variable; the same words written out again could
    // have another address.
    const char* wholeFolder = "Game: the state folder ";
    const Case cases[] = {
        {"a file in its place",
         "a file stands in its place",
         "your settings and progress",
         wholeFolder,
         {"Tarvok", "Tarvok/TarvokGame"}},
        // Only the options are lost: the saves go on.
        {"options.cfg a folder",
         "\"options.cfg\" in it is a folder",
         "your settings",
         "Game: the options cannot be saved in the state folder ",
         {"Tarvok", "Tarvok/TarvokGame", "Tarvok/TarvokGame/options.cfg", "Tarvok/TarvokGame/log.txt",
          "Tarvok/TarvokGame/" + lockName}},
        {"read-only",
         "\"write-test.temp\" cannot be made in it: Permission denied",
         "your settings and progress",
         wholeFolder,
         {"Tarvok", "Tarvok/TarvokGame"}},
    };
    // The obstacles go in at different times. The file has to take the state folder's name before
    // makeGame creates the folder, while the options folder and the read-only permissions need the
    // state folder to be there already.
    for (const Case& c : cases) {
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                            {"data/content.cfg", "main=data/main\n"}});
        const std::filesystem::path share = local.temp / "share";
        const std::filesystem::path state = share / "Tarvok" / "TarvokGame";
        if (std::string(c.name) == "a file in its place")
            writeFile(state, "not a folder");
        HoGame& game = local.makeGame();
        if (std::string(c.name) == "options.cfg a folder")
            std::filesystem::create_directories(local.optionsFile());
        if (std::string(c.name) == "read-only") {
            std::filesystem::permissions(state, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
            // Tries to create a file in the read-only folder. The superuser is not bound by the
            // permission bits, so if this succeeds the case cannot show anything; the probe is
            // removed, the permissions are put back and the case is left out.
            if (std::FILE* probe = std::fopen((state / "probe").c_str(), "wb")) {
                std::fclose(probe);
                std::filesystem::remove(state / "probe");
                std::filesystem::permissions(state, std::filesystem::perms::owner_all);
                continue; // the superuser writes anyway
            }
        }

        // Lines go to the log file once it is open, and stay in the early
        // buffer while it cannot be.
        auto logged = [&](const std::string& line) {
            return (logEarlyBuffer() + readFile(state / "log.txt")).find(line) != std::string::npos;
        };
        ASSERT_TRUE(game.start()) << c.name << ": the game goes on";
        ASSERT_EQ(local.messages.messages.size(), 1u) << c.name;
        EXPECT_EQ(local.messages.messages[0].caption, "Saving error.") << c.name;
        const std::string& text = local.messages.messages[0].text;
        EXPECT_NE(text.find(state.string()), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(std::string("You can play, but ") + c.unsaved + " will not be saved."), std::string::npos)
            << c.name << ": " << text;
        // The two kinds of line continue differently after the path. For the whole folder it reads
        // "Game: the state folder <path> cannot be written (<reason>"; for the options alone it
        // reads "Game: the options cannot be saved in the state folder <path> (<reason>".
        EXPECT_TRUE(logged(c.logged + state.string() + (c.logged == wholeFolder ? " cannot be written (" : " (") +
                           c.reason))
            << c.name << "\n" << logEarlyBuffer();
        // The lock is a file in the state folder, so it cannot be made when the folder is missing
        // or read-only. With only options.cfg blocked the lock works, and its file is among the
        // entries expected for that case.
        if (std::string(c.name) != "options.cfg a folder") {
            EXPECT_TRUE(logged("System: the single-instance lock ")) << c.name << ": the lock is off, and said so";
        }

        game.setFrameLimit(3);
        while (game.frame()) {
        }
        EXPECT_EQ(game.exitCode(), kExitNormal) << c.name;
        EXPECT_TRUE(logged("Game: the options cannot be saved to " + local.optionsFile().string()))
            << c.name << "\n" << logEarlyBuffer();
        // The sets must be equal, so an extra file fails as much as a missing one. The write
        // test's own temporary file therefore has to be gone again by the end of the run.
        EXPECT_EQ(treeOf(share), c.expected) << c.name << ": nothing is written anywhere else";
        // The data folder is looked at separately, since it lies outside the tree compared above:
        // a game that cannot write its state must not fall back to writing there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(getDataPath()) / "Tarvok")) << c.name;
        std::filesystem::permissions(state, std::filesystem::perms::owner_all);
    }
}

// The start-up warning is given only when saving really fails: a folder at
// the name of the write test's file or of the options' temporary is set
// aside, and a link or a pipe where "options.cfg" goes is replaced by the
// options when they are saved. None of them stops a save or the options.
TEST_F(HoGameLoopTest, NothingThatASaveGoesAroundRaisesTheStartUpWarning)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* at;   // in the state folder
        const char* kind; // "folder", "pipe", "dangling link"
        bool setAside;
    };
    const Case cases[] = {
        {"a folder at the write test's name", "write-test.temp", "folder", true},
        {"a folder at the options' temporary", "options.cfg.temp", "folder", true},
        {"a pipe at the options", "options.cfg", "pipe", false},
        {"a link leading nowhere at the options", "options.cfg", "dangling link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                            {"data/content.cfg", "main=data/main\n"}});
        HoGame& game = local.makeGame();
        const fs::path at = fs::path(game.getStatePath()) / c.at;
        fs::create_directories(at.parent_path());
        // The folder gets a file inside, so it cannot be removed like an empty one. Its text is
        // read back at the end to show that the folder was moved with its content.
        if (std::string(c.kind) == "folder")
            writeFile(at / "inside.txt", "the player's own");
        else if (std::string(c.kind) == "pipe")
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        else
            fs::create_symlink(at.parent_path() / "nowhere", at);
        // Called directly, without start(), so the check stands alone and the options file is
        // never read. That is why the saved file below begins with the default fullscreen=1 and
        // not a value from disk.
        EXPECT_TRUE(game.checkStateFolder());
        // The text after << is evaluated only when the check fails, and then the list has an
        // entry. When it passes, messages[0] is not touched.
        EXPECT_TRUE(local.messages.messages.empty()) << local.messages.messages[0].text;
        game.saveOptions();
        EXPECT_EQ(readFile(local.optionsFile()).compare(0, 14, "fullscreen=1\r\n"), 0) << "the options are saved";
        // symlink_status looks at the name itself and not at what a link leads to. With a plain
        // status call, a link to a regular file would pass although the link had not been
        // replaced.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(local.optionsFile())));
        // The options must replace the link, not be written through it. A write that followed the
        // link would have created "nowhere" beside it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(at.parent_path() / "nowhere")));
        if (c.setAside) {
            EXPECT_EQ(readFile(at.string() + ".damaged/inside.txt"), "the player's own");
        }
    }
}

// A named pipe, a link leading nowhere or a device at the options' name is
// no options file: the start reads past it without waiting (a pipe nobody
// writes into once held it for good), names it in the log and sets it
// aside, and the options are saved in its place. A folder there is named
// too but stays, as the start-up warning said (the settings are not kept).
TEST_F(HoGameLoopTest, TheOptionsAreReadOnlyFromAPlainFile)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* kind;
        const char* what; // in the log
        bool setAside;
    };
    const Case cases[] = {
        {"pipe", "a named pipe", true},
        {"dangling link", "a link that leads nowhere", true},
        {"folder", "a folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                            {"data/content.cfg", "main=data/main\n"}});
        HoGame& game = local.makeGame();
        const fs::path options = local.optionsFile();
        fs::create_directories(options.parent_path());
        if (std::string(c.kind) == "pipe")
            ASSERT_EQ(::mkfifo(options.c_str(), 0600), 0);
        else if (std::string(c.kind) == "folder")
            writeFile(options / "inside.txt", "the player's own");
        else
            fs::create_symlink(options.parent_path() / "nowhere", options);
        auto logged = [&](const std::string& line) {
            return (logEarlyBuffer() + readFile(fs::path(game.getStatePath()) / "log.txt")).find(line) !=
                   std::string::npos;
        };
        {
            // Opening a pipe for reading normally blocks until someone opens it for writing, and
            // here nobody does. The watchdog covers just the start; the braces end it before the
            // checks and the frames.
            testsupport::HangWatchdog watchdog(std::string("the start with ") + c.kind + " at the options' name");
            ASSERT_TRUE(game.start());
        }
        EXPECT_TRUE(logged("Game: the options file '" + options.string() + "' cannot be read: it is " + c.what +
                                 ", not a plain file"));
        const fs::file_status aside = fs::symlink_status(options.string() + ".damaged");
        EXPECT_EQ(fs::exists(aside), c.setAside);
        if (c.setAside) {
            // What was set aside must still be what it was, a pipe or a link. So the entry itself
            // was moved to the new name, and nothing was read out of it or copied.
            EXPECT_TRUE(std::string(c.kind) == "pipe" ? fs::is_fifo(aside) : fs::is_symlink(aside));
            EXPECT_TRUE(logged("Save: the damaged file '" + options.string() + "' was set aside as"));
        } else {
            EXPECT_EQ(readFile(options / "inside.txt"), "the player's own");
        }
        game.setFrameLimit(3);
        while (game.frame()) {
        }
        EXPECT_EQ(game.exitCode(), kExitNormal);
        if (c.setAside) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(options)));
            // Compares only the first 11 characters, the name and the equals sign. The value does
            // not matter for this test; what counts is that the options were written at all where
            // the pipe or link had been.
            EXPECT_EQ(readFile(options).compare(0, 11, "fullscreen="), 0) << "the options are saved in its place";
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(options.parent_path() / "nowhere")));
    }
}

// A save that fails while playing is told once, naming what stands in the
// way or the file that failed and why, and saying what will not be saved:
// the list of players when only the profile list fails (its XML folder a
// link), the progress when a saved game does, never the settings.
TEST_F(HoGameLoopTest, AFailedSaveIsToldNamingWhatIsInTheWayAndWhatIsNotSaved)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* reason;  // in the message
        const char* unsaved; // what the message says will not be saved
    };
    const Case cases[] = {
        {"the profile list's folder a link", "(\"profiles\" is a link, not a folder of the game's own)",
         "the list of players"},
        {"an error of the disk", "(\"profile_tester_main.temp.tmp\" cannot be written: Input/output error)",
         "your progress"},
        {"a folder at a temporary that cannot be set aside",
         "(\"profile_tester_main.temp\" is a folder, not a saved file)", "your progress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts a new game in the member fixture, so the end of the round has to undo
        // everything: cleanup, the recorded messages, the state folder and the log. A message left
        // over would fail the check two lines down in the next round.
        HoGame& game = startGame();
        runUntilCore(game);
        ASSERT_TRUE(fixture.messages.messages.empty());
        const fs::path state = game.getStatePath();
        const std::string name = c.name;
        if (name == "the profile list's folder a link") {
            fs::create_directories(fixture.temp / "elsewhere");
            fs::create_directory_symlink(fixture.temp / "elsewhere", state / "profiles");
            // The save has to refuse the link and return false. The next check looks into the
            // folder the link leads to, since files written there would have left the game's own
            // folder.
            EXPECT_FALSE(writeSaveFolder((state / "profiles").string(), {SaveFolderFile{"global.sav", "<List />\n"}}));
            EXPECT_TRUE(fs::is_empty(fixture.temp / "elsewhere"));
        } else if (name == "an error of the disk") {
            // Stands in for the file layer and lets every write fail with a given text, which must
            // reach the player's message unchanged. Other operations keep the base class's
            // behaviour, so the temporary file is opened before it fails.
            struct FailingWrites : platform::FaultInjectingSaveFiles {
                bool write(File*, const void*, std::size_t) override
                {
                    setLastError("Input/output error");
                    return false;
                }
            } failing;
            platform::setSaveFiles(&failing);
            EXPECT_FALSE(writeRotatedSave((state / "profile_tester_main.sav").string(), std::string("game")));
            platform::setSaveFiles(nullptr);
        } else {
            writeFile(state / "profile_tester_main.temp" / "inside.txt", "the player's own");
            // Here only the move to another name fails. A folder at the temporary's name is
            // normally set aside and the save goes on; with the move refused the save must give up
            // and name the folder as the reason.
            struct Unmovable : platform::FaultInjectingSaveFiles {
                bool renameNoReplace(const std::string&, const std::string&) override
                {
                    setLastError("Device or resource busy");
                    return false;
                }
            } unmovable;
            platform::setSaveFiles(&unmovable);
            EXPECT_FALSE(writeRotatedSave((state / "profile_tester_main.sav").string(), std::string("game")));
            platform::setSaveFiles(nullptr);
        }
        // The failed saves above were direct calls, not part of a frame. The box is expected by
        // the end of this frame, and the second frame below must not repeat it.
        ASSERT_TRUE(game.frame());
        ASSERT_EQ(fixture.messages.messages.size(), 1u);
        EXPECT_EQ(fixture.messages.messages[0].caption, "Saving error.");
        const std::string& text = fixture.messages.messages[0].text;
        EXPECT_NE(text.find("The game cannot write into its folder\n" + state.string() + "\n" + c.reason),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string("You can play, but ") + c.unsaved + " will not be saved."), std::string::npos)
            << text;
        // The settings are written separately and still work in all three cases, so the message
        // must not say that they are lost.
        EXPECT_EQ(text.find("settings"), std::string::npos) << text;
        ASSERT_TRUE(game.frame());
        EXPECT_EQ(fixture.messages.messages.size(), 1u) << "told once";
        // Cleanup comes before the folder is removed, because it still writes the options there.
        // In the other order the writing would happen after the removal and leave something for
        // the next round.
        game.cleanup();
        fixture.messages.messages.clear();
        fs::remove_all(state);
        logReset();
    }
}

// A save that cannot make its folder because a file of that name stands in
// the state folder tells the player which file is in the way; the file is
// left as it is.
TEST_F(HoGameLoopTest, AFileWhereASaveFolderShouldBeIsNamedToThePlayer)
{
    HoGame& game = startGame();
    runUntilCore(game);
    ASSERT_TRUE(fixture.messages.messages.empty());
    const std::filesystem::path state = game.getStatePath();
    writeFile(state / "profile_player_main", "the player's own");
    // The save needs "profile_player_main" as a folder to put global.sav in, but a file has that
    // name. It must fail without deleting or renaming the file, which is read again at the end of
    // the test.
    EXPECT_FALSE(writeSaveFile((state / "profile_player_main" / "global.sav").string(), "<Save />\n"));
    ASSERT_TRUE(game.frame());
    ASSERT_EQ(fixture.messages.messages.size(), 1u);
    EXPECT_EQ(fixture.messages.messages[0].caption, "Saving error.");
    const std::string& text = fixture.messages.messages[0].text;
    EXPECT_NE(text.find("The game cannot write into its folder\n" + state.string() + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("(the file \"profile_player_main\" stands where a folder of that name should be)"),
              std::string::npos)
        << text;
    EXPECT_EQ(readFile(state / "profile_player_main"), "the player's own");
    logReset();
}

// A save cut short that cannot be completed (its temporary a folder) is set
// aside when the next save finds it: the player is told once that it was,
// not that saving stopped, and the saves go on.
TEST_F(HoGameLoopTest, ASaveThatCannotBeCompletedIsToldOnceAndSavingGoesOn)
{
    HoGame& game = startGame();
    runUntilCore(game);
    ASSERT_TRUE(fixture.messages.messages.empty());
    const std::filesystem::path folder = std::filesystem::path(game.getStatePath()) / "profile_tester_main";
    writeFile(folder / "global.sav.tmp", "global 2");
    writeFile(folder / "hall.sav.tmp" / "inside", "inside");
    // Builds the state of a save that was cut short: the commit file lists two members, but only
    // global.sav.tmp is a real file, while hall.sav.tmp is a folder and cannot be moved into
    // place. The old save can therefore not be finished.
    writeFile(folder / "save.commit", "save commit 1 2\nglobal.sav\nhall.sav\nend\n");
    // Round 3 meets the unfinished save, sets it aside and still writes its own files. Round 4 is
    // an ordinary save and must not bring the message up again. Reading "hall 3" and then "hall 4"
    // shows that both were really stored.
    for (const char* round : {"3", "4"}) {
        EXPECT_TRUE(writeSaveFolder(folder.string(), {SaveFolderFile{"global.sav", std::string("global ") + round},
                                                      SaveFolderFile{"hall.sav", std::string("hall ") + round}}));
        ASSERT_TRUE(game.frame());
        EXPECT_EQ(readFile(folder / "hall.sav"), std::string("hall ") + round);
    }
    ASSERT_EQ(fixture.messages.messages.size(), 1u);
    EXPECT_EQ(fixture.messages.messages[0].caption, "Saving error.");
    const std::string& text = fixture.messages.messages[0].text;
    // The path in the message is given relative to the state folder, which is named on the line
    // before it, so the player sees which profile was affected.
    EXPECT_NE(text.find("The game could not complete a save in its folder\n" + std::string(game.getStatePath()) +
                        "\n(\"profile_tester_main/hall.sav.tmp\" is a folder, not a saved file)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("your progress is saved as before"), std::string::npos) << text;
    logReset();
}

int resumeCalls = 0;
void countResume(void*, void*)
{
    ++resumeCalls;
}

TEST_F(HoGameLoopTest, PauseRunsWhileTheWindowLacksTheFocusAndResumeComesBack)
{
    HoGame& game = startGame();
    runUntilCore(game);
    HoEngine* engine = game.getEngine();
    // Set to the opposite of what the resume should leave behind, as is the mouse a few lines
    // below. Both are expected to be on at the end, which shows that the resume switched them and
    // that they were not on all along.
    engine->getCurrentContent()->setRunOneStep(false);
    HoScriptHost host;
    HoScene systemScene;
    systemScene.scriptContext = new HoScriptContext(&host, &systemScene);
    systemScene.scriptContext->getFunction(gameStringTable().internString("on_resume"))->nativeCallback = countResume;
    engine->getCurrentContent()->setSystemScene(&systemScene);
    resumeCalls = 0;
    setMouseEnabled(false);
    playTone();

    // The window waits for its focus at the end of the frame, pausing the
    // game in every round; the third round gives the focus back.
    fixture.system.focus = false;
    int rounds = 0;
    bool pausedWhileWaiting = true;
    fixture.system.onWait = [&] {
        ++rounds;
        // Combines all rounds, so one round in which the engine or the sounds were running makes
        // the result false for good. It is read before the third round gives the focus back, while
        // the game must still be paused.
        pausedWhileWaiting = pausedWhileWaiting && !engine->isActive() && KSound::isPausedAll();
        if (rounds == 3) {
            fixture.system.focus = true;
            fixture.system.post(platform::kWmSetFocus);
        }
    };
    // Pause, three rounds of waiting and the resume all happen within this single call. The checks
    // below therefore see the state after the resume and not the pause.
    ASSERT_TRUE(game.frame());
    fixture.system.onWait = nullptr;
    EXPECT_EQ(rounds, 3);
    EXPECT_TRUE(pausedWhileWaiting);

    EXPECT_TRUE(engine->isActive());
    EXPECT_FALSE(KSound::isPausedAll());
    EXPECT_FALSE(tone->isPaused());
    EXPECT_TRUE(engine->getCurrentContent()->getRunOneStep());
    // The time spent waiting is dropped and not caught up: otherwise the next frame would run a
    // logic step for every 10 ms the window was away.
    EXPECT_EQ(game.getAccumulator(), 0.0);
    EXPECT_TRUE(isMouseEnabled());
    // The value is cursor_speed=3 from the data/game.cfg that startGame puts into its package.
    EXPECT_EQ(getCursorSpeed(), 3.0f);
}

TEST_F(HoGameLoopTest, ResumeWithoutFocusDoesNothing)
{
    HoGame& game = startGame();
    runUntilCore(game);
    fixture.system.focus = false;
    pauseGame();
    // Paused twice on purpose. A single activation at the end of the test has to be enough to
    // resume, so pauses must not be counted up.
    pauseGame();
    EXPECT_FALSE(game.getEngine()->isActive());
    KWindowEvent activated{};
    activated.type = K_EVENT_ACTIVATED;
    // The event is reported as handled although nothing resumes. What decides is whether the
    // window really has the focus, not the arrival of the event.
    EXPECT_TRUE(onWindowEvent(&activated));
    EXPECT_FALSE(game.getEngine()->isActive());
    fixture.system.focus = true;
    onWindowEvent(&activated);
    EXPECT_TRUE(game.getEngine()->isActive());
}

TEST_F(HoGameLoopTest, PausingTheGameHoldsThePlayingVideosUntilItResumes)
{
    if (!videofixtures::haveFfmpeg())
        HO_SKIP_WITHOUT_TOOL() << "ffmpeg is not installed";
    HoGame& game = startGame();
    runUntilCore(game);
    testsupport::TempDir made;
    ASSERT_TRUE(videofixtures::makePattern(made / "clip.ogv", 16, 16, 4));
    ASSERT_TRUE(videofixtures::makePattern(made / "idle.ogv", 16, 16, 4));
    fixture.mountPackage({{"data/movies/clip.ogv", readFile(made / "clip.ogv")},
                          {"data/movies/idle.ogv", readFile(made / "idle.ogv")}});
    HoResourceManager* resources = game.getEngine()->getResourceManager();
    HoVideo* video = resources->getVideo("data/movies/clip.ogv");
    HoVideo* idle = resources->getVideo("data/movies/idle.ogv");
    resources->retain(video);
    resources->retain(idle);
    ASSERT_NE(video->clip(), nullptr);
    video->play();

    fixture.system.focus = false;
    pauseGame();
    EXPECT_TRUE(video->clip()->timer().isPaused());
    EXPECT_FALSE(video->isPlaying());
    // The idle video was not playing when the pause came, so it must not be marked as held by it.
    // That mark is what separates it from the other video when the game resumes.
    EXPECT_FALSE(idle->pausedByManager);
    fixture.system.focus = true;
    KWindowEvent activated{};
    activated.type = K_EVENT_ACTIVATED;
    onWindowEvent(&activated);
    EXPECT_TRUE(video->isPlaying());
    EXPECT_TRUE(idle->clip()->timer().isPaused()) << "only the videos the pause held";
    // Balances the two retains above while the core and its resource manager still exist.
    resources->release(video);
    resources->release(idle);
}

TEST_F(HoGameLoopTest, APausedMenuKeepsTheSoundsPausedOnResume)
{
    HoGame& game = startGame();
    runUntilCore(game);
    HoScene menu;
    // The name is what matters: a scene called "paused_menu" in the content changes how the resume
    // treats the sounds. The scene itself is empty.
    game.getEngine()->getCurrentContent()->addScene(gameStringTable().internString("paused_menu"), &menu);
    playTone();
    fixture.system.focus = false;
    pauseGame();
    ASSERT_TRUE(KSound::isPausedAll());
    fixture.system.focus = true;
    KWindowEvent activated{};
    activated.type = K_EVENT_ACTIVATED;
    onWindowEvent(&activated);
    EXPECT_TRUE(game.getEngine()->isActive());
    // There are two levels of pause. The resume lifts the one over all sounds, but with the menu
    // present each sound keeps its own pause, so the tone stays silent until something resumes it
    // by itself.
    EXPECT_FALSE(KSound::isPausedAll());
    EXPECT_TRUE(tone->isPaused()) << "the pause menu resumes them";
    tone->setPaused(false);
}

TEST_F(HoGameLoopTest, PausePutsBackTheHeldElementAndResumeReadsTheParticleMultiplierAgain)
{
    HoGame& game = startGame();
    runUntilCore(game);
    HoContent* content = game.getEngine()->getCurrentContent();
    HoScene room(content);
    room.initialize(gameStringTable().internString("room"), gameStringTable().internString("data/none"));
    room.scriptContext = new HoScriptContext(content, &room);
    content->addScene(room.name, &room);
    auto* key = new ESceneElement();
    key->initialize(&room, "key");
    room.addElement(key)->take();
    ASSERT_EQ(content->clickState().heldElement(), key);
    // Differs from the 0.5 in data/game.cfg. The value is still 1.0 while paused and 0.5 after the
    // resume, so the setting is read again at the resume and not at the pause.
    content->particlePool().particleMultiplier = 1.0f;

    fixture.system.focus = false;
    pauseGame();
    EXPECT_EQ(content->clickState().heldElement(), nullptr);
    EXPECT_TRUE(key->fadeToVisible) << "put back where it was taken";
    EXPECT_FLOAT_EQ(content->particlePool().particleMultiplier, 1.0f);

    fixture.system.focus = true;
    KWindowEvent activated{};
    activated.type = K_EVENT_ACTIVATED;
    onWindowEvent(&activated);
    EXPECT_FLOAT_EQ(content->particlePool().particleMultiplier, 0.5f) << "\"particle_multiplier\" of data/game.cfg";
}

TEST_F(HoGameLoopTest, SuspendOnlyInFullscreenAndTheResumeNoticeStillArrives)
{
    HoGame& game = startGame();
    KWindowEvent suspend{};
    suspend.type = K_EVENT_SYSTEMSUSPEND;
    onWindowEvent(&suspend);
    EXPECT_FALSE(game.isSuspended()) << "windowed";

    // Changes only the option; the scripted window stays as it was. The same event that was
    // ignored before now suspends the game, so the decision rests on this option at the time of
    // the event.
    game.setOptionNumber(kOptionFullscreen, 1.0f);
    onWindowEvent(&suspend);
    ASSERT_TRUE(game.isSuspended());
    int presented = fixture.system.frames;
    // A suspended frame still returns true, so the loop goes on and can receive the system's
    // resume notice. Only the drawing stops, which the unchanged frame counter shows.
    ASSERT_TRUE(game.frame());
    EXPECT_EQ(fixture.system.frames, presented) << "nothing is drawn while suspended";
    EXPECT_TRUE(game.isSuspended());

    // The system's resume notice is handled although the frame is suspended.
    fixture.system.post(platform::kWmPowerBroadcast, platform::kPbtApmResumeAutomatic);
    ASSERT_TRUE(game.frame());
    EXPECT_FALSE(game.isSuspended());
    ASSERT_TRUE(game.frame());
    EXPECT_GT(fixture.system.frames, presented);
}

TEST_F(HoGameLoopTest, LowMemoryIsLogged)
{
    startGame();
    KWindowEvent low{};
    low.type = K_EVENT_LOWMEMORY;
    EXPECT_TRUE(onWindowEvent(&low));
    // Read from the file and not from the early buffer, because the log file is open once the game
    // has started. The event is sent without running a frame, so the line must be in the file
    // right away.
    std::string log = readFile(std::filesystem::path(fixture.game->getStatePath()) / "log.txt");
    EXPECT_NE(log.find(": LOW MEMORY\n"), std::string::npos);
}

TEST_F(HoGameLoopTest, TheLogFileOpensInTheStateFolder)
{
    HoGame& game = startGame();
    std::string log = readFile(std::filesystem::path(game.getStatePath()) / "log.txt");
    // This line is logged while the game is being set up, before start() opens the log file.
    // Finding it there shows that the early lines are carried over.
    EXPECT_NE(log.find("Game: state path is"), std::string::npos) << "earlier lines lead the file";
    EXPECT_NE(log.find("D3D9: creating"), std::string::npos);
}

// A link at the log file's name, one leading to a folder that is not there
// among them, is removed and the log made in the state folder, its earlier
// lines leading; nothing is made where the link led, and the log says so.
TEST_F(HoGameLoopTest, ALinkAtTheLogFileIsRemovedAndTheLogOpensInTheStateFolder)
{
    // Does not use startGame, since the link has to be placed between makeGame, which creates the
    // state folder, and start(), which opens the log.
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                          {"data/content.cfg", "main=data/main\n"}});
    HoGame& game = fixture.makeGame();
    const std::filesystem::path logFile = std::filesystem::path(game.getStatePath()) / "log.txt";
    std::filesystem::create_symlink(fixture.temp / "gone" / "log.txt", logFile);
    EXPECT_TRUE(game.start());
    EXPECT_FALSE(std::filesystem::exists(fixture.temp / "gone"));
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(logFile)));
    const std::string log = readFile(logFile);
    // This is how the complaint about a log file that cannot be written begins. Removing the link
    // solves the problem, so that line must not appear; the removal has a line of its own, checked
    // below.
    EXPECT_EQ(log.find("Game: the log file"), std::string::npos) << log;
    EXPECT_NE(log.find("Game: state path is"), std::string::npos) << "earlier lines lead the file";
    EXPECT_NE(log.find("System: '" + logFile.string() +
                       "' is a link and stands in the way of the log: it is removed, and nothing is written through it"),
              std::string::npos)
        << log;
}

// A log file that cannot be made: the log's lines, those before included,
// go to the terminal (once, also when the program sends them there already),
// with one saying why; the game goes on.
TEST_F(HoGameLoopTest, ALogFileThatCannotBeWrittenIsToldOnTheTerminal)
{
    struct Case {
        const char* name;
        const char* reason;
        bool consoleBefore;
    };
    const Case cases[] = {
        {"a folder in its place", "a folder stands in its place", false},
        {"a folder, the lines on the terminal already", "a folder stands in its place", true},
    };
    for (const Case& c : cases) {
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")},
                            {"data/content.cfg", "main=data/main\n"}});
        // The capture begins before the console setting and before the game is built, so it also
        // catches lines that go straight to the terminal in the second case.
        testing::internal::CaptureStderr();
        logSetConsole(c.consoleBefore);
        HoGame& game = local.makeGame();
        const std::filesystem::path logFile = std::filesystem::path(game.getStatePath()) / "log.txt";
        std::filesystem::create_directories(logFile / "old");
        // The result is kept and checked only after the capture has ended. An ASSERT at this point
        // could leave the test with the error output still redirected.
        const bool started = game.start();
        logMessage("a later line");
        const std::string terminal = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(started) << c.name;
        const size_t earlier = terminal.find("Game: state path is");
        EXPECT_NE(earlier, std::string::npos) << c.name << ": the earlier lines\n" << terminal;
        // Searches again from just behind the first hit, so a second copy is found. This matters
        // most in the second case, where the line was already printed before the log file failed.
        // If there was no first hit, the position wraps to 0 and the search simply finds nothing
        // again.
        EXPECT_EQ(terminal.find("Game: state path is", earlier + 1), std::string::npos) << c.name << ": once\n"
                                                                                     << terminal;
        EXPECT_NE(terminal.find("Game: the log file " + logFile.string() + " cannot be written (" + c.reason +
                                "); its lines go to the terminal instead"),
                  std::string::npos)
            << c.name << "\n" << terminal;
        EXPECT_NE(terminal.find("a later line"), std::string::npos) << c.name;
        // The settings and saves go to other files and are not affected, so the terminal is the
        // only place where this is told.
        EXPECT_TRUE(local.messages.messages.empty()) << c.name << ": settings and saves are kept, no box";
    }
}

} // namespace

namespace {

int sceneFunctionCalls = 0;
void countCall(void*, void*)
{
    ++sceneFunctionCalls;
}

TEST(HoGameContentTest, SceneFunctionsAreCalledByName)
{
    // No game is built here: a host, an empty scene and a script context are enough for
    // callSceneFunction. The count at the end must be 1, from the first of the three calls.
    HoScriptHost host;
    HoScene scene;
    scene.scriptContext = new HoScriptContext(&host, &scene);
    HoScriptFunction* resume = scene.scriptContext->getFunction(gameStringTable().internString("on_resume"));
    resume->nativeCallback = countCall;
    sceneFunctionCalls = 0;
    callSceneFunction(&scene, "on_resume");
    callSceneFunction(&scene, "on_cleanup"); // declared nowhere: nothing happens
    // Callers may pass a scene that does not exist. The call has to return quietly, just as it
    // does for a name without a function.
    callSceneFunction(nullptr, "on_resume");
    EXPECT_EQ(sceneFunctionCalls, 1);
    // The test made the context with new and deletes it itself, while the host and the scene it
    // was given are still there. The pointer is emptied so that the scene does not keep the
    // address of a deleted object.
    delete scene.scriptContext;
    scene.scriptContext = nullptr;
}

} // namespace
