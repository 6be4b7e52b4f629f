/*
 * Runs the core of the game against a made-up data package, from its construction through frames
 * and content changes to its end. A content is built on the loader thread or in place, waits in a
 * loading slot and becomes the current one in a frame in which the old content is at its switching
 * state; a pushed content is kept aside and can return unchanged. Further tests cover the sine
 * tables, link checks, input polling, fonts, the fullscreen option, error reports and the
 * functions offered to scripts. The core, the start scene name and the process spawner are reached
 * through globals, so the fixture sets and clears them around each test.
 */
#include "Framework/HoEngine.h"

#include "Content/HoContent.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KThread.h"
#include "Engine/Text/KTextFace.h"
#include "Engine/Text/TextTestSupport.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/ENotificationCenter.h"
#include "Framework/HoConfiguration.h"
#include "Game/HoGameTestSupport.h"
#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformLinks.h"
#include "Platform/System/RecordingSpawner.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptVariable.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using testsupport::GameFixture;

namespace {

using testsupport::RecordingSpawner;

// The game's data: "data/game.cfg", "links.cfg" and "data/content.cfg" plus
// whatever a test adds.
std::map<std::string, std::string> gameData(const std::string& gameCfg, const std::string& contentCfg,
                                            const std::string& linksCfg = "")
{
    // An empty links text leaves links.cfg out of the package altogether, so those tests also run
    // without that file.
    std::map<std::string, std::string> files = {{"game.xml", GameFixture::gameXml("<GameName>Core</GameName>")},
                                                {"data/game.cfg", gameCfg},
                                                {"data/content.cfg", contentCfg}};
    if (!linksCfg.empty())
        files["links.cfg"] = linksCfg;
    return files;
}

// Holds the game, a spawner that only records, and the core under test. The core is declared last
// and is therefore destroyed before the game and the spawner it uses.
class HoEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The start scene name is a global that a restart passes to the next core, so a name left
        // by another test would change which scene opens.
        startSceneName.clear();
        // From here on, starting a program is only written down, so no test opens a browser.
        platform::setProcessSpawner(&spawner);
    }
    void TearDown() override
    {
        // The core goes while the spawner is still installed, so whatever it does on its way out
        // still meets the recording one.
        engine.reset();
        platform::setProcessSpawner(nullptr);
        startSceneName.clear();
    }

    // Mounts the data, makes the game with its window and the core.
    HoEngine& makeEngine(const std::map<std::string, std::string>& files, bool withWindow = true,
                         HoGame::WindowFactory windowFactory = nullptr)
    {
        // The old core has to be gone before its archives are removed and another game is made,
        // because a test may call this several times.
        engine.reset();
        removeResourceArchives();
        fixture.mountPackage(files);
        HoGame& game = fixture.makeGame();
        // The factory is used by createWindow, so it has to be set before that call.
        if (windowFactory)
            game.setWindowFactory(windowFactory);
        if (withWindow)
            game.createWindow();
        engine = std::make_unique<HoEngine>(&game);
        return *engine;
    }

    // Takes the core to the state in which frames run: init loads the start content, and the two
    // flags let frame() draw and step.
    HoEngine& startEngine(const std::map<std::string, std::string>& files,
                          HoGame::WindowFactory windowFactory = nullptr)
    {
        HoEngine& core = makeEngine(files, true, windowFactory);
        core.init();
        core.setStarted(true);
        core.setActive(true);
        return core;
    }

    GameFixture fixture;
    RecordingSpawner spawner;
    std::unique_ptr<HoEngine> engine;
};

// ---- sine and cosine tables ----

TEST(HoEngineTablesTest, TablesHoldTheTurnInSteps)
{
    // The tables are globals filled by this call, so a test that reads them builds them first.
    buildSineTables();
    EXPECT_FLOAT_EQ(sinTable[0], 0.0f);
    EXPECT_FLOAT_EQ(cosTable[0], 1.0f);
    // A full turn has 65536 steps, so 16384 is 90 degrees, 32768 is 180 and 8192 is 45, where the
    // sine is the square root of one half.
    EXPECT_FLOAT_EQ(sinTable[16384], 1.0f);
    EXPECT_NEAR(cosTable[16384], 0.0f, 1e-6f);
    EXPECT_NEAR(sinTable[32768], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(cosTable[32768], -1.0f);
    EXPECT_NEAR(sinTable[8192], std::sqrt(0.5f), 1e-6f);
}

TEST(HoEngineTablesTest, AnglesTurnIntoIndexesWithinOneTurn)
{
    struct Case {
        float degrees;
        int index;
    };
    // An index is the angle times 65536 / 360, about 182.04, cut to a whole number. For 359.9 that
    // is 65517.8, so 65517; for -0.5 it is -91, which wraps to 65536 - 91 = 65445. Infinity and
    // NaN have no remainder and give index 0.
    const Case cases[] = {
        {0.0f, 0},
        {90.0f, 16384},
        {-90.0f, 65536 - 16384},
        {0.5f, 91},      // 91.02 truncated
        {-0.5f, 65445},  // -91 wrapped to 16 bits
        {359.9f, 65517}, // still inside the turn
        {720.5f, 91},    // whole turns do not count
        {-3600.0f, 0},
        {1.0e9f, sineTableIndex(std::fmod(1.0e9f, 360.0f))},
        {-1.0e30f, sineTableIndex(std::fmod(-1.0e30f, 360.0f))},
        {std::numeric_limits<float>::max(), sineTableIndex(std::fmod(std::numeric_limits<float>::max(), 360.0f))},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        const int index = sineTableIndex(c.degrees);
        EXPECT_EQ(index, c.index) << c.degrees;
        // Whatever the angle, the index has to be usable in the tables without a further check.
        EXPECT_GE(index, 0);
        EXPECT_LT(index, kSineTableSize);
    }
}

TEST(HoEngineTablesTest, VeryLargeAnglesGiveTheSineOfTheirRemainder)
{
    buildSineTables();
    // 360 × 10^6 + 90 degrees is a quarter turn; the product with the factor
    // would not fit an int without the reduction.
    EXPECT_FLOAT_EQ(tableSin(360.0e6f + 90.0f), tableSin(std::fmod(360.0e6f + 90.0f, 360.0f)));
    EXPECT_NEAR(tableCos(1.0e12f), tableCos(std::fmod(1.0e12f, 360.0f)), 1e-6f);
    EXPECT_FLOAT_EQ(tableSin(90.0f), 1.0f);
}

// ---- links and the screen ----

TEST(HoEngineLinksTest, OnlyWebAndMailLinksAreAccepted)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    // The scheme is compared without regard to case. A web link needs a host after the two
    // slashes, and a mail link needs an address that does not begin with a dash. A line break
    // inside the text refuses the link, as do an empty and a null text.
    const Case cases[] = {
        {"http://example.org/survey", true},
        {"https://example.org/?a=1&b=2", true},
        {"HTTPS://Example.org", true},
        {"mailto:team@example.org", true},
        {"MAILTO:team@example.org?subject=Keep", true},
        {"mailto:", false},
        {"mailto:-oProxyCommand=x", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"https:///path", false},
        {"http://host/\nsecond line", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWebLink(c.text), c.accepted) << (c.text ? c.text : "(null)");
}

TEST(HoEngineScreenTest, PointOnScreenIncludesTheOriginAndExcludesTheFarEdges)
{
    // The metrics are a global shared with other tests. Only EXPECT checks follow, so the line
    // that puts them back is reached even when one fails.
    const ScreenMetrics saved = screenMetrics;
    screenMetrics.offsetX = 256.0f;
    screenMetrics.offsetY = 0.0f;
    screenMetrics.screenWidth = 2048.0f;
    screenMetrics.screenHeight = 1536.0f;
    // The screen starts at the offset, so it covers x from 256 up to but not including 256 + 2048
    // = 2304. The near edge belongs to it and the far edge does not.
    EXPECT_TRUE(isPointOnScreen(256.0f, 0.0f));
    EXPECT_FALSE(isPointOnScreen(256.0f + 2048.0f, 0.0f));
    EXPECT_FALSE(isPointOnScreen(255.9f, 10.0f));
    EXPECT_TRUE(isPointOnScreen(2303.9f, 1535.9f));
    EXPECT_FALSE(isPointOnScreen(300.0f, 1536.0f));
    EXPECT_FALSE(isPointOnScreen(300.0f, -0.1f));
    screenMetrics = saved;
}

// ---- construction ----

TEST_F(HoEngineTest, ConstructionReadsTheFirstConfigurationFiles)
{
    // The core is only constructed here and init is not called, so what follows shows what the
    // constructor reads by itself.
    HoEngine& core = makeEngine(gameData("localization.charset=1\n"
                                         "ho.color.normal_r=0\n"
                                         "ho.color.hidden_g=51\n"
                                         "ho.color.subzone_b=255\n",
                                         "main=data/main\n", "survey_link=https://example.org/s\n"));
    EXPECT_EQ(HoEngine::current(), &core);
    EXPECT_STREQ(core.getLanguage(), "English");
    EXPECT_EQ(localizationCharset, 1);
    // The colours lie in one array, three floats to a group, and the file gives them from 0 to
    // 255. Hidden green is at index 7 and reads 51 / 255 = 0.2; subzone blue is at index 11.
    const float* colours = core.getHighlightColors();
    EXPECT_FLOAT_EQ(colours[0], 0.0f);
    EXPECT_FLOAT_EQ(colours[1], 1.0f); // absent: 255
    EXPECT_FLOAT_EQ(colours[7], 0.2f);
    EXPECT_FLOAT_EQ(colours[11], 1.0f);
    EXPECT_STREQ(core.getLinksConfig()->getString(core.internString("survey_link"), ""), "https://example.org/s");
    // The construction wrote this global, so the test sets it back for the tests after it.
    localizationCharset = 0;
    // The core withdraws itself as the current one when it is deleted.
    engine.reset();
    EXPECT_EQ(HoEngine::current(), nullptr);
}

TEST_F(HoEngineTest, KeysEqualToFixedNamesAreFoundInTheFirstConfigurationFiles)
{
    // "scale" and "text" are fixed names: they must be found under the fixed
    // name's own pointer.
    HoEngine& core = makeEngine(gameData("scale=3\ntext=hello\n", "main=data/main\n", "open_link=http://a.b\n"));
    // The fixed pointer can only be had from the list of registered names, so it is searched by
    // its text. The comparison with internString below is one of pointers, because keys are looked
    // up by pointer.
    const char* const* names = HoStringTable::registeredNames();
    const char* scale = nullptr;
    for (int i = 0; i < HoStringTable::registeredNameCount(); ++i)
        if (std::string(names[i]) == "scale")
            scale = names[i];
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(core.internString("scale"), scale);
    EXPECT_EQ(core.getGameConfig()->getInteger(scale, 0), 3);
    EXPECT_STREQ(core.getGameConfig()->getString(core.internString("text"), ""), "hello");
    EXPECT_STREQ(core.getLinksConfig()->getString(core.internString("open_link"), ""), "http://a.b");
}

// ---- start-up ----

TEST_F(HoEngineTest, ContentListKeepsFileOrderAndMainStarts)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\n"));
    // The list follows the file, and its names are interned, so a name can be compared by pointer
    // with internString.
    ASSERT_EQ(core.contentList().count(), 2);
    EXPECT_STREQ(core.contentList()[0]->name, "main");
    EXPECT_STREQ(core.contentList()[0]->path, "data/main");
    EXPECT_STREQ(core.contentList()[1]->name, "se");
    EXPECT_EQ(core.contentList()[1]->name, core.internString("se"));
    HoContent* content = core.getCurrentContent();
    ASSERT_NE(content, nullptr);
    EXPECT_STREQ(content->name(), "main");
    EXPECT_STREQ(content->path(), "data/main");
    EXPECT_EQ(core.getPushedContent(), nullptr) << "nothing is pushed at the start";
    EXPECT_TRUE(content->isInitialised());
    // The flag asks for one logic step in the first frame even though no time has passed yet.
    EXPECT_TRUE(content->getRunOneStep());
    EXPECT_FALSE(core.isExitRequested());
    EXPECT_NE(core.getBatch(), nullptr);
    EXPECT_NE(core.getTexturesConfig(), nullptr);
    EXPECT_NE(core.getContentConfig(), nullptr);
    EXPECT_NE(core.getSystemScenesConfig(), nullptr);
    EXPECT_TRUE(fixture.messages.messages.empty());
}

TEST_F(HoEngineTest, WithoutContentTheGameEnds)
{
    struct Case {
        const char* contentCfg;
    };
    // In the second case a content is listed but none is called main. The game needs that very
    // name and does not take the first entry instead.
    const Case cases[] = {{""}, {"bonus=data/bonus\n"}};
    for (const Case& c : cases) {
        logReset();
        fixture.messages.messages.clear();
        // A start scene name is set to show that a failed start uses it up as well.
        startSceneName = "office";
        HoEngine& core = startEngine(gameData("", c.contentCfg));
        EXPECT_TRUE(core.isExitRequested()) << c.contentCfg;
        EXPECT_FALSE(core.isRestartRequested());
        EXPECT_TRUE(startSceneName.empty());
        EXPECT_EQ(core.getCurrentContent(), nullptr);
        ASSERT_EQ(fixture.messages.messages.size(), 1u);
        // The player gets one message box, and the log has the same text. The line about an empty
        // list may appear only when the file really lists nothing.
        EXPECT_EQ(fixture.messages.messages[0].caption, "Loading error.");
        EXPECT_EQ(fixture.messages.messages[0].text, "No content to load");
        EXPECT_TRUE(fixture.logHas("Loading error: No content to load"));
        EXPECT_EQ(fixture.logHas("Game: data/content.cfg lists no content"), c.contentCfg[0] == 0) << c.contentCfg;
        core.frame(); // nothing to draw, nothing breaks
        engine.reset();
    }
}

TEST_F(HoEngineTest, ContentThatLeavesTheWindowBlackIsLogged)
{
    // Each text is the part of a log line that marks one kind of trouble. The loop further down
    // uses them to see that a case logs its own trouble and none of the others.
    const std::string noScenes = "Game: content \"main\" has no scenes";
    const std::string noStartup = "Game: data/game.cfg names no start scene";
    const std::string badStartup = "Game: the start scene \"";
    const std::string badRestart = "named for the restart is not a scene";
    const std::string outside = "outside the data folder; it is left out";
    struct Case {
        const char* name;
        const char* gameCfg;
        const char* contentCfg;
        const char* restartScene;
        std::vector<std::string> logged; // every other line above must be absent
        bool fatal;
    };
    // Only a main content that was left out ends the game; in the other cases it runs on and just
    // logs why a scene is missing. A path is judged after its dots are worked out: data/../../se
    // climbs one folder above the data folder. Backslashes count as separators too.
    const Case cases[] = {
        {"main outside the data folder", "startup=hall\n", "main=../../outside\n", "",
         {"Loading error: content \"main\" of data/content.cfg names \"../../outside\", " + outside,
          "Loading error: No content to load"},
         true},
        {"main outside, written with backslashes", "startup=hall\n", "main=data\\..\\..\\x\n", "", {outside}, true},
        {"another content outside", "startup=hall\n", "main=data/main\nse=data/../../se\n", "",
         {"content \"se\" of data/content.cfg names \"data/../../se\", " + outside}, false},
        {"main names nothing", "startup=hall\n", "main=data/nothing\n", "",
         {noScenes + " (data/nothing/scenes.cfg is missing or lists none)",
          badStartup + "hall\" (\"startup\" of data/game.cfg) is not a scene of content \"main\"; no scene opens"},
         false},
        {"startup names no scene", "startup=cellar\n", "main=data/main\n", "", {badStartup + "cellar\""}, false},
        {"no startup", "", "main=data/main\n", "", {noStartup}, false},
        {"the restart names no scene", "startup=hall\n", "main=data/main\n", "office",
         {"Game: the scene \"office\" " + badRestart + " of content \"main\"; the start scene opens instead"},
         false},
        {"all well", "startup=hall\n", "main=data/main\nse=data/se\n", "", {}, false},
    };
    for (const Case& c : cases) {
        logReset();
        fixture.messages.messages.clear();
        startSceneName = c.restartScene;
        std::map<std::string, std::string> files = gameData(c.gameCfg, c.contentCfg);
        // The main content has a single scene, hall, in each case. Thus cellar and office name no
        // scene.
        files["data/main/scenes.cfg"] = "data/main/scenes/hall\n";
        HoEngine& core = startEngine(files);
        const std::string log = logEarlyBuffer();
        for (const std::string& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line << "\n" << log;
        // A marker that no wanted line contains must be absent from the log, so an extra warning
        // fails the case just as a missing one does.
        for (const std::string& line : {noScenes, noStartup, badStartup, badRestart, outside}) {
            bool expected = false;
            for (const std::string& wanted : c.logged)
                expected = expected || wanted.find(line) != std::string::npos;
            if (!expected) {
                EXPECT_EQ(log.find(line), std::string::npos) << c.name << ": " << line << "\n" << log;
            }
        }
        EXPECT_EQ(core.isLoadFailed(), c.fatal) << c.name;
        EXPECT_EQ(core.isExitRequested(), c.fatal) << c.name;
        EXPECT_EQ(fixture.messages.messages.size(), c.fatal ? 1u : 0u) << c.name;
        engine.reset();
    }
}

TEST_F(HoEngineTest, RestartOpensTheNamedScene)
{
    // The name is set before the core is made, because init chooses the start scene with it.
    startSceneName = "office";
    HoEngine& core = makeEngine(gameData("", "main=data/main\n"));
    core.init();
    // The content has no scene of that name: the lookup finds nothing and
    // the content chooses its start scene; the name is not interned by it.
    EXPECT_EQ(core.getCurrentContent()->findScene("office"), nullptr);
    EXPECT_TRUE(core.getCurrentContent()->isInitialised());
    EXPECT_TRUE(core.getCurrentContent()->getRunOneStep());
}

TEST_F(HoEngineTest, AtlasSettingsGoToTheGame)
{
    struct Case {
        const char* gameCfg;
        bool atlases;
        int format;
    };
    // Atlases are on when the key is absent or 1, and any other number, such as 2, turns them off.
    // The format name is read without regard to case, and without one the format is 0.
    const Case cases[] = {
        {"", true, 0},
        {"textures.atlas=0\n", false, 0},
        {"textures.atlas=1\ntextures.atlas_format=PNG\n", true, 2},
        {"textures.atlas=2\ntextures.atlas_format=tga\n", false, 4},
    };
    for (const Case& c : cases) {
        HoEngine& core = startEngine(gameData(c.gameCfg, "main=data/main\n"));
        EXPECT_EQ(core.getGame()->loadAtlases(), c.atlases) << c.gameCfg;
        EXPECT_EQ(core.getGame()->atlasFormat(), c.format) << c.gameCfg;
        engine.reset();
    }
}

// ---- frame ----

std::vector<std::string>* frameEvents = nullptr;

// Writes down the event's name, or does nothing while no test listens, since the observer stays on
// the content after the test has stopped recording.
void recordEvent(HoContent*, const char* event)
{
    if (frameEvents != nullptr)
        frameEvents->push_back(event);
}

TEST_F(HoEngineTest, FrameDrawsBeforeTheLogicSteps)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    HoContent* content = core.getCurrentContent();
    std::vector<std::string> events;
    frameEvents = &events;
    content->setObserver(recordEvent);
    core.frame(); // the run-one-step flag gives one step without time
    // The list is a local of this test, so the pointer is cleared as soon as the frame is over.
    frameEvents = nullptr;
    // The order matters: the picture shown is the one left by the steps of the frame before.
    EXPECT_EQ(events, (std::vector<std::string>{"render", "step"}));
    EXPECT_EQ(content->renderCount(), 1);
    EXPECT_EQ(content->updateCount(), 1);
}

TEST_F(HoEngineTest, InactiveCoreNeitherDrawsNorSteps)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    // A started but inactive core, such as a game in the background, must leave the content
    // untouched, even though its run-one-step flag is set.
    core.setActive(false);
    core.frame();
    EXPECT_EQ(core.getCurrentContent()->renderCount(), 0);
    EXPECT_EQ(core.getCurrentContent()->updateCount(), 0);
}

TEST_F(HoEngineTest, FinishedContentIsSwappedInWhileTheCurrentOneSwitches)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\nbonus=data/bonus\n"));
    int posted = 0;
    NotificationListner listener;
    // The name of the notification is built from the path of the content: data/se becomes
    // data_se_content_loaded. The handler counts through a reference to a local, so the listener
    // is removed at the end.
    ENotificationCenter::getInstance()->addListener(
        "data_se_content_loaded", &listener,
        std::make_unique<NotificationFunctionHandler>([&posted] { ++posted; }));

    HoContent* main = core.getCurrentContent();
    // The contents' own transitions stand still: only the core's swap is
    // under test.
    main->setSkipTicks(1 << 30);
    main->setState(0);
    // Marks main as pushed, so that the swap keeps it. Without this the core would delete it as it
    // does with a replaced content below.
    core.setPushedContent(main);
    auto* se = new HoContent(&core, "data/se", core.internString("se"));
    se->setSkipTicks(1 << 30);
    // The core owns the content from here on; the test uses the pointer only while the core still
    // keeps it.
    core.setLoadingContent(se);
    core.frame();
    EXPECT_EQ(core.getCurrentContent(), main) << "the current content is not switching yet";

    main->setState(HoContent::kStateSwitching);
    core.frame();
    EXPECT_EQ(core.getCurrentContent(), se);
    // The new content takes over in the switching state, so it goes on with the second half of the
    // transition and does not start one of its own.
    EXPECT_EQ(se->getState(), HoContent::kStateSwitching);
    EXPECT_EQ(core.getLoadingContent(), nullptr);
    EXPECT_EQ(core.getPushedContent(), main) << "the pushed content is kept";
    EXPECT_EQ(posted, 0) << "nothing is posted when the old content stays alive";
    EXPECT_EQ(se->renderCount(), 1);

    // A content replacing a content that is not the pushed one deletes it; a
    // new content named "se" is announced.
    auto* bonus = new HoContent(&core, "data/bonus", core.internString("bonus"));
    bonus->setSkipTicks(1 << 30);
    // The current se is still in the switching state, because its ticks stand still. The very next
    // frame therefore swaps bonus in, and se is deleted since it was not pushed.
    core.setLoadingContent(bonus);
    core.frame();
    EXPECT_EQ(core.getCurrentContent(), bonus);
    auto* se2 = new HoContent(&core, "data/se", core.internString("se"));
    bonus->setState(HoContent::kStateSwitching);
    core.setLoadingContent(se2);
    core.frame();
    EXPECT_EQ(core.getCurrentContent(), se2);
    // Only the second arrival of se counts, because this time the content it replaced was deleted.
    EXPECT_EQ(posted, 1);
    ENotificationCenter::getInstance()->removeListener(&listener);
}

TEST_F(HoEngineTest, TheSwapWaitsForTheFrameLock)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\n"));
    // An inactive core neither draws nor steps, so this frame is about the swap alone, which takes
    // place all the same.
    core.setActive(false);
    HoContent* main = core.getCurrentContent();
    main->setState(HoContent::kStateSwitching);
    auto* se = new HoContent(&core, "data/se", core.internString("se"));
    std::thread framing;
    {
        // Held in an inner block so that the lock is free again before the join. Joining while
        // holding it would wait forever for a frame that waits for the lock.
        KSysLockAutoRelease hold(core.frameLock());
        core.setLoadingContent(se);
        framing = std::thread([&core] { core.frame(); });
        // Returns only when the other thread really stands at the lock. Without it the check below
        // could pass simply because the frame had not begun.
        core.frameLock().awaitWaitingThreads(1);
        // The frame waits at the lock, and whoever holds it may still rely
        // on the current content.
        EXPECT_EQ(core.getCurrentContent(), main);
    }
    framing.join();
    EXPECT_EQ(core.getCurrentContent(), se);
}

TEST_F(HoEngineTest, LoadPercentageReachesTheActiveSceneWhileLoading)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    HoScriptHost host;
    HoScene scene;
    scene.scriptContext = new HoScriptContext(&host, &scene);
    // The content's own transition would otherwise change the active scene during the frames
    // below.
    core.getCurrentContent()->setSkipTicks(1 << 30); // keeps the active scene
    core.getCurrentContent()->setActiveScene(&scene);

    core.setLoadingPercentage(42.5f);
    core.frame();
    // Looked up with findByName, which creates nothing. getVariable makes a missing variable and
    // would hide that none was written.
    EXPECT_EQ(scene.scriptContext->variables().findByName(core.internString("#e_content_loading_percentage")),
              nullptr)
        << "nothing is written while no content loads";

    core.setLoading(true);
    core.frame();
    HoScriptVariable* variable = scene.scriptContext->getVariable("#e_content_loading_percentage");
    ASSERT_NE(variable, nullptr);
    ASSERT_TRUE(variable->value->isNumber());
    EXPECT_FLOAT_EQ(variable->value->payload.number, 42.5f);
    core.setLoading(false);
    // The scene lives on the stack of this test, so the content must forget it before it goes.
    core.getCurrentContent()->setActiveScene(nullptr);
}

TEST_F(HoEngineTest, DestroyFreesTheContentsOnce)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\n"));
    HoContent* main = core.getCurrentContent();
    auto* se = new HoContent(&core, "data/se", core.internString("se"));
    core.setLoadingContent(se);
    core.setPushedContent(main);
    main->setState(HoContent::kStateSwitching);
    // The frame puts se in place and leaves main pushed, so destroy later finds four contents in
    // four places: current, pushed, in the loading slot and handed over.
    core.frame();
    ASSERT_EQ(core.getCurrentContent(), se);
    // Main (pushed) and the current content both go; contents still in the
    // loading slot or handed over by the loader go too.
    core.setLoadingContent(new HoContent(&core, "data/main", core.internString("main")));
    core.handOverBuiltContent(new HoContent(&core, "data/se", core.internString("se")));
    core.destroy();
    EXPECT_FALSE(core.isStarted());
    EXPECT_FALSE(core.isActive());
    EXPECT_TRUE(core.isShuttingDown());
    EXPECT_EQ(core.getCurrentContent(), nullptr);
    EXPECT_EQ(core.getPushedContent(), nullptr);
    EXPECT_EQ(core.getResourceManager(), nullptr);
    // The core stops being the current one in destroy already and not only when it is deleted.
    EXPECT_EQ(HoEngine::current(), nullptr);
    // The fixture still deletes the core afterwards, so ending it twice is an ordinary case.
    core.destroy(); // a second call does nothing
}

// The body of a loader thread: it reports progress, builds the content completely and hands it
// over as its last act. From then on the main thread may take the content at any moment, so
// nothing here uses it afterwards.
void loadSecondContent(void* argument, void*)
{
    auto* core = static_cast<HoEngine*>(argument);
    core->setLoading(true);
    for (int percent = 0; percent <= 100; percent += 10)
        core->setLoadingPercentage(static_cast<float>(percent));
    auto* content = new HoContent(core, "data/se", core->internString("se"));
    content->init();
    core->handOverBuiltContent(content);
}

TEST_F(HoEngineTest, ContentFromTheLoaderThreadIsTakenByALaterFrame)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\n"));
    HoContent* main = core.getCurrentContent();
    main->setSkipTicks(1 << 30); // its transition stays at the switch
    // The current content already stands at its switch, so the first frame that finds the finished
    // content swaps it in.
    main->setState(HoContent::kStateSwitching);
    core.setLoaderThread(new KThread(loadSecondContent, &core));
    // Told by its name: the new content may take the memory of the old one.
    ASSERT_STREQ(main->name(), "main");
    auto switched = [&core] {
        const HoContent* current = core.getCurrentContent();
        return current != nullptr && std::strcmp(current->name(), "se") == 0;
    };
    // The number of frames needed depends on the two threads, so the loop has a generous limit and
    // gives up its time slice in between.
    for (int i = 0; i < 20000 && !switched(); ++i) {
        core.frame();
        std::this_thread::yield();
    }
    ASSERT_TRUE(switched());
    EXPECT_TRUE(core.getCurrentContent()->isInitialised());
    // The loader set this flag and did not clear it; taking the content does.
    EXPECT_FALSE(core.isLoading());
    // destroy waits for the thread and deletes its record.
}

// Frames until the loader thread has finished (a few seconds at most).
void waitForLoader(HoEngine& core)
{
    // No frame is run here, it only sleeps, for about 1 ms at a time and at most 5000 times. A
    // finished content is therefore still untaken when this returns, which the tests below depend
    // on.
    for (int i = 0; i < 5000 && core.getLoaderThread() != nullptr && !core.getLoaderThread()->isFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(core.getLoaderThread() == nullptr || core.getLoaderThread()->isFinished());
}

// The "content_loaded" signal of a scene's script (made when missing).
HoScriptSignal* contentLoadedSignal(HoScene* scene)
{
    // The fireNext flag of this signal is how the tests see that the script was told about a
    // loaded content.
    return scene->scriptContext->getSignal("content_loaded");
}

TEST_F(HoEngineTest, TheLoaderThreadBuildsAndTheMainThreadTakesTheContent)
{
    std::map<std::string, std::string> files = gameData("", "main=data/main\nse=data/se\n");
    // The name of the scene is the last part of this path, so the content can be asked for "attic"
    // once it is built.
    files["data/se/scenes.cfg"] = "data/se/scenes/attic/attic\n";
    HoEngine& core = startEngine(files);
    HoContent* main = core.getCurrentContent();
    HoScene* listening = main->getSystemScene();
    ASSERT_NE(listening, nullptr);
    // The signal goes to the script of the active scene, so one is made active before the load
    // starts.
    main->setActiveScene(listening);
    HoScriptSignal* signal = contentLoadedSignal(listening);

    ASSERT_TRUE(core.startContentLoad("se"));
    EXPECT_TRUE(core.isLoading());
    // A second build is refused rather than started beside the first (its
    // result would replace the first one's).
    EXPECT_FALSE(core.startContentLoad("se"));
    EXPECT_TRUE(fixture.logHas("another content is still loading"));
    waitForLoader(core);

    // The loader leaves the playing content alone: the main thread takes the
    // result and tells the script.
    EXPECT_EQ(core.getLoadingContent(), nullptr);
    EXPECT_FALSE(signal->fireNext);
    EXPECT_FALSE(core.startContentLoad("se")) << "a finished content not yet taken still counts";
    // The step a frame would do: it moves the finished content into the loading slot, ends the
    // loading state, sets the percentage to 100 and marks the signal. Called directly, it leaves
    // the swap out.
    core.takeLoadedContent();
    HoContent* loaded = core.getLoadingContent();
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name(), "se");
    EXPECT_TRUE(loaded->isInitialised());
    EXPECT_NE(loaded->findScene("attic"), nullptr);
    EXPECT_FALSE(core.isLoading());
    EXPECT_EQ(core.getLoadingPercentage(), 100.0f);
    EXPECT_TRUE(signal->fireNext);
    EXPECT_EQ(core.getCurrentContent(), main) << "the swap waits for the current content's switch";
    // The slot holds one content, so a further request is refused until a swap has emptied it.
    EXPECT_FALSE(core.startContentLoad("se")) << "a loaded content waits in the slot";
}

// Asking for the playing content, or popping the pushed one, builds nothing:
// both are answered while another content loads or waits in the slot. The
// pushed content takes the place of the waiting one; only a build still
// running keeps it out.
TEST_F(HoEngineTest, RequestsThatBuildNothingAreAnsweredWhileAnotherContentLoads)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\nattic=data/attic\n"));
    HoContent* main = core.getCurrentContent();
    // Holding the ticks keeps the transition where the test puts it, so that only the calls below
    // change the state.
    main->setSkipTicks(1 << 30);
    ASSERT_TRUE(core.pushContent("se"));
    waitForLoader(core);
    // The frame takes the finished content and swaps it in at once, because the current one
    // already stands at its switch.
    main->setState(HoContent::kStateSwitching);
    core.frame(); // se is swapped in; main waits aside
    HoContent* se = core.getCurrentContent();
    ASSERT_STREQ(se->name(), "se");
    se->setSkipTicks(1 << 30);
    se->setActiveScene(se->getSystemScene());
    HoScriptSignal* signal = contentLoadedSignal(se->getSystemScene());

    // A build running: the playing content is answered, the pushed one not.
    core.setLoading(true);
    // Cleared before each request, since a mark left by the one before would pass for a new
    // answer.
    signal->fireNext = false;
    EXPECT_TRUE(core.startContentLoad("se"));
    EXPECT_TRUE(signal->fireNext);
    EXPECT_FALSE(core.startContentLoad("main"));
    // The refused request must not use up the pushed content, or the script could not come back to
    // it later.
    EXPECT_EQ(core.getPushedContent(), main);
    core.setLoading(false);

    // The attic built and waiting in the slot.
    ASSERT_TRUE(core.startContentLoad("attic"));
    waitForLoader(core);
    core.takeLoadedContent();
    ASSERT_NE(core.getLoadingContent(), nullptr);
    ASSERT_STREQ(core.getLoadingContent()->name(), "attic");
    signal->fireNext = false;
    EXPECT_TRUE(core.startContentLoad("se")) << "change_content to the playing content";
    EXPECT_TRUE(signal->fireNext);
    EXPECT_STREQ(core.getLoadingContent()->name(), "attic") << "nothing was built or let go";
    signal->fireNext = false;
    EXPECT_TRUE(core.startContentLoad("main")) << "pop_content";
    EXPECT_TRUE(signal->fireNext);
    // The pushed content moves into the slot in place of the attic, which is let go. After that
    // nothing is pushed any more.
    EXPECT_EQ(core.getLoadingContent(), main);
    EXPECT_EQ(core.getPushedContent(), nullptr);
    EXPECT_TRUE(fixture.logHas("content \"main\" comes back; content \"attic\" waiting to be switched to is let go"));
    // The return is an ordinary swap: it waits until the current content reaches its switch.
    se->setState(HoContent::kStateSwitching);
    core.frame();
    EXPECT_EQ(core.getCurrentContent(), main);
}

TEST_F(HoEngineTest, RequestsForNoContentOrTheCurrentOneBuildNothing)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\n"));
    HoContent* main = core.getCurrentContent();
    main->setActiveScene(main->getSystemScene());
    HoScriptSignal* signal = contentLoadedSignal(main->getSystemScene());
    std::vector<std::string> errors;
    // A lambda without captures can serve as a plain callback, so the list travels as the
    // callback's data. Level 0 lets the reports through.
    core.setErrorCallback(
        [](const char* text, void* list) { static_cast<std::vector<std::string>*>(list)->push_back(text); }, &errors,
        0);

    EXPECT_FALSE(core.startContentLoad("nowhere"));
    // Merely asking reports an unknown name as an error too, so this call adds the second line of
    // the list.
    EXPECT_FALSE(core.hasContent("elsewhere"));
    EXPECT_TRUE(core.hasContent("se"));
    EXPECT_EQ(errors, (std::vector<std::string>{"ERROR: The requested content \"nowhere\" does not exist!",
                                                "ERROR: The requested content \"elsewhere\" does not exist!"}));
    EXPECT_FALSE(signal->fireNext);

    // Nothing needs building, yet the request succeeds and the signal is marked, so a script
    // waiting for it goes on as after a real load.
    EXPECT_TRUE(core.startContentLoad("main"));
    EXPECT_TRUE(signal->fireNext) << "the current content is there already";
    EXPECT_EQ(core.getLoaderThread(), nullptr);
    EXPECT_EQ(core.getLoadingContent(), nullptr);
    EXPECT_FALSE(core.isLoading());
}

TEST_F(HoEngineTest, ContentNamedOnTheMainThreadIsReadyAtOnce)
{
    std::map<std::string, std::string> files = gameData("", "main=data/main\nse=data/se\n");
    files["data/se/scenes.cfg"] = "data/se/scenes/attic/attic\n";
    HoEngine& core = startEngine(files);
    HoContent* main = core.getCurrentContent();
    main->setActiveScene(main->getSystemScene());

    // Builds the content on the calling thread for the current core, so the slot is filled and the
    // signal marked when the call returns. No loader thread exists at any point.
    loadContentByName("se");
    HoContent* loaded = core.getLoadingContent();
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->findScene("attic"), nullptr);
    EXPECT_EQ(core.getLoaderThread(), nullptr);
    EXPECT_FALSE(core.isLoading());
    EXPECT_TRUE(contentLoadedSignal(main->getSystemScene())->fireNext);
}

TEST_F(HoEngineTest, ContentChangeFadesWhenTheGameAsksForIt)
{
    for (const char* setting : {"scenes.transition.on_content_change=1\n", ""}) {
        HoEngine& core = startEngine(gameData(setting, "main=data/main\nse=data/se\n"));
        HoContent* main = core.getCurrentContent();
        main->setState(HoContent::kStateIdle);
        // An alpha that neither outcome sets by chance: the fade has to raise it to 1, and without
        // the setting it has to stay as it is.
        main->sceneStack().setFadeAlpha(0.25f);
        ASSERT_TRUE(core.startContentLoad("se"));
        const bool fades = setting[0] != '\0';
        // The fade begins inside the request itself and does not wait for the loader, so it is
        // checked before the thread has finished.
        EXPECT_EQ(main->getState(), fades ? HoContent::kStateContentFade : HoContent::kStateIdle) << setting;
        EXPECT_EQ(main->sceneStack().getFadeAlpha(), fades ? 1.0f : 0.25f) << setting;
        waitForLoader(core);
    }
}

TEST_F(HoEngineTest, PushedContentComesBackAsItWasLeft)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\nse=data/se\n"));
    HoContent* main = core.getCurrentContent();
    HoScene* system = main->getSystemScene();
    // A mark in the script of the content. A content built anew would not have it, so finding the
    // 7 at the end proves that the same object returned.
    system->scriptContext->getVariable("#kept")->value->setNumber(7.0f);
    main->setSkipTicks(1 << 30);

    ASSERT_TRUE(core.pushContent("se"));
    // The content is set aside when the request is made, while it is still the current one, so the
    // coming swap knows to keep it.
    EXPECT_EQ(core.getPushedContent(), main);
    waitForLoader(core);
    main->setState(HoContent::kStateSwitching);
    core.frame(); // takes the loaded content and swaps it in
    HoContent* se = core.getCurrentContent();
    ASSERT_NE(se, main);
    EXPECT_STREQ(se->name(), "se");
    se->setSkipTicks(1 << 30);
    se->setActiveScene(se->getSystemScene());

    // Popping: the pushed content is answered at once, not rebuilt.
    KThread* pushLoader = core.getLoaderThread();
    ASSERT_TRUE(core.startContentLoad("main"));
    EXPECT_EQ(core.getLoaderThread(), pushLoader) << "no loader starts";
    EXPECT_EQ(core.getLoadingContent(), main);
    EXPECT_EQ(core.getPushedContent(), nullptr);
    EXPECT_TRUE(contentLoadedSignal(se->getSystemScene())->fireNext);
    se->setState(HoContent::kStateSwitching);
    core.frame();
    EXPECT_EQ(core.getCurrentContent(), main);
    EXPECT_EQ(system->scriptContext->getVariable("#kept")->value->numberOr(0.0f), 7.0f);

    // A push the loader refuses leaves nothing pushed.
    core.setLoading(true);
    EXPECT_FALSE(core.pushContent("se"));
    EXPECT_EQ(core.getPushedContent(), nullptr);
    core.setLoading(false);
}

// ---- input poll ----

TEST_F(HoEngineTest, PollLatchesKeysAndButtonsUntilTheContentClearsThem)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    const int keyA = keyCodeOfVirtualKey(0x41);
    ASSERT_NE(keyA, kKeyCodeNone);
    // The fake system reports these as held. The core translates them to its own key codes, so the
    // checks use the code looked up above.
    fixture.system.keysDown = {0x41, platform::kVkLButton};
    setWheelValue(120);
    core.pollInput();
    // Three readings of one key: down follows the key itself, latched stays set until the content
    // clears it, and pressed marks the moment it went down.
    EXPECT_EQ(core.keysDown()[keyA], 1);
    EXPECT_EQ(core.keysLatched()[keyA], 1);
    EXPECT_EQ(core.keysPressed()[keyA], 1);
    EXPECT_EQ(core.buttonsDown()[0], 1);
    EXPECT_EQ(core.buttonsPressed()[0], 1);
    EXPECT_EQ(core.buttonsDown()[1], 0);
    EXPECT_EQ(core.getWheel(), 120);

    // Held on: no new press edge while latched; the wheel was taken.
    core.keysPressed()[keyA] = 0;
    core.buttonsPressed()[0] = 0;
    core.pollInput();
    EXPECT_EQ(core.keysDown()[keyA], 1);
    EXPECT_EQ(core.keysPressed()[keyA], 0);
    EXPECT_EQ(core.buttonsPressed()[0], 0);
    EXPECT_EQ(core.getWheel(), 0);

    // Released: down clears, the latch stays for the content to reset.
    fixture.system.keysDown.clear();
    core.pollInput();
    EXPECT_EQ(core.keysDown()[keyA], 0);
    EXPECT_EQ(core.keysLatched()[keyA], 1);
    EXPECT_EQ(core.buttonsDown()[0], 0);

    // The right button: its press latch, or the secondary button (the left
    // one when the system swaps them).
    setRightPressLatch(true);
    core.pollInput();
    EXPECT_EQ(core.buttonsDown()[1], 1);
    EXPECT_EQ(core.buttonsPressed()[1], 1);
    setRightPressLatch(false);
    // With swapped buttons the physical left one acts as the right one, so it must show at index 1
    // and no longer at index 0.
    fixture.system.swapped = true;
    fixture.system.keysDown = {platform::kVkLButton};
    core.pollInput();
    EXPECT_EQ(core.buttonsDown()[1], 1);
    EXPECT_EQ(core.buttonsDown()[0], 0);
    fixture.system.swapped = false;
    fixture.system.keysDown.clear();
}

// ---- fonts ----

TEST_F(HoEngineTest, FontNumbersResolveAndTheInterfaceFontsAreLoaded)
{
    if (!testsupport::haveTool(testsupport::kDejaVuSans))
        HO_SKIP_WITHOUT_TOOL() << "DejaVu fonts missing";
    // One font made by the font maker; its page pictures are PNG files, as
    // the "png" atlas format asks.
    testsupport::TempDir made;
    ASSERT_EQ(testsupport::runFontMaker(made.path(), "font_1", 12, "32-126", "128x128"), 0);
    // The inventory asks for font 3, and the atlas format decides which kind of page picture is
    // looked for beside the font.
    auto files = gameData("hud.inventory.font=3\ntextures.atlas_format=png\n", "main=data/main\n");
    // The last entry, =1, stands for font 1 again. Number 0 resolves to font 1 as well, so three
    // numbers lead to one resource.
    files["data/texts/fonts.cfg"] = "Arial=24 Serif/30 =1\n";
    files["data/texts/font_1.ktext"] = testsupport::readFile(made / "font_1.ktext");
    files["data/texts/font_1_0.png"] = testsupport::readFile(made / "font_1_0.png");
    HoEngine& core = startEngine(files);
    ASSERT_GE(core.fonts().count(), 4);
    // Font 3 repeats font 1: both are the one resource of font_1.ktext,
    // which the core retains for the inventory.
    ASSERT_NE(core.getFont(3), nullptr);
    EXPECT_EQ(core.getFont(1), core.getFont(3));
    EXPECT_EQ(core.getFont(0), core.getFont(1));
    EXPECT_GT(core.getFont(1)->getHeight(), 0);
    EXPECT_EQ(core.getFont(2), nullptr) << "never retained, never loaded";
    // Numbers outside the list give null, below it as well as above it.
    EXPECT_EQ(core.getFont(-1), nullptr);
    EXPECT_EQ(core.getFont(99), nullptr);
    // A reference taken and dropped again leaves the core's own.
    core.retainFont(0, true);
    core.retainFont(0, false);
    EXPECT_NE(core.getFont(1), nullptr);
    // The core holds four: the inventory's font 3 and font 1 for each of
    // the three interface fonts that "data/game.cfg" leaves at 0.
    core.retainFont(3, false);
    core.retainFont(0, false);
    core.retainFont(1, false);
    EXPECT_NE(core.getFont(1), nullptr);
    core.retainFont(1, false);
    EXPECT_EQ(core.getFont(1), nullptr) << "the last reference went";
    core.retainFont(99, true); // nothing to retain
}

// ---- per-step chores ----

TEST_F(HoEngineTest, AltEnterFlipsFullscreenOncePerPress)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    HoGameShell* game = core.getGame();
    KWindow* window = game->window();
    ASSERT_NE(window, nullptr);
    // The option and the core's record of the window both start at windowed, so a change below can
    // only come from the keys.
    game->setOptionNumber(kOptionFullscreen, 0.0f);
    core.setWindowFullscreen(false);

    // Return stays down for several event rounds, then comes up.
    int rounds = 0;
    // The core handles events until Return comes up, so the filter plays the player: it posts
    // another message for four rounds and lets go of the key in the fifth. If it kept the key
    // down, the wait would not end.
    window->setMessageFilter([&](void*, uint32_t, uint32_t, int32_t) {
        if (++rounds < 5)
            fixture.system.post(0x0400);
        else
            fixture.system.keysDown.erase(0x0D);
        return false;
    });
    fixture.system.keysDown = {0x12, 0x0D}; // Alt and Return
    // Alt is taken from this poll, so it has to run before applyOptions.
    core.pollInput();
    ASSERT_TRUE(core.keysDown()[kKeyCodeAlt]);
    // The filter runs only when a message arrives, so one is posted to set it going.
    fixture.system.post(0x0400);
    core.applyOptions();
    // All five rounds passed within one call, and the option changed once. Holding the key does
    // not flip the mode back and forth.
    EXPECT_EQ(rounds, 5);
    EXPECT_EQ(game->roundedOption(kOptionFullscreen), 1);
    EXPECT_TRUE(core.isWindowFullscreen());

    // Alt still held, Return up: nothing more.
    core.pollInput();
    core.applyOptions();
    EXPECT_EQ(game->roundedOption(kOptionFullscreen), 1);

    // The next press flips back.
    rounds = 0;
    fixture.system.keysDown.insert(0x0D);
    fixture.system.post(0x0400);
    // Return was pressed after the last poll, and the flip still happens, so the key is asked of
    // the system and not of the polled state. Alt is still known from the poll.
    core.applyOptions();
    EXPECT_EQ(game->roundedOption(kOptionFullscreen), 0);
    EXPECT_FALSE(core.isWindowFullscreen());
    // The filter counts in a local of this test, so the window must drop it before the test ends.
    window->setMessageFilter(nullptr);
}

// A window whose display cannot change mode.
class FixedModeWindow : public KWindowD3D9 {
public:
    using KWindowD3D9::KWindowD3D9;
    // Refuses each switch, so a test can see what the core does with the option afterwards.
    bool toggleFullScreen(bool) override { return false; }
};

TEST_F(HoEngineTest, FailedFullscreenSwitchPutsTheOptionBack)
{
    // The factory makes the window on the fixture's fake system, so nothing of it reaches a real
    // display.
    HoEngine& core = startEngine(gameData("", "main=data/main\n"),
                                 [this]() -> KWindow* { return new FixedModeWindow(&fixture.system); });
    HoGameShell* game = core.getGame();
    core.setWindowFullscreen(false);
    // The option asks for fullscreen and the window is not in it, so applyOptions tries to switch.
    // After the refusal the option has to match the window again, or the next step would try once
    // more.
    game->setOptionNumber(kOptionFullscreen, 1.0f);
    core.applyOptions();
    EXPECT_FALSE(core.isWindowFullscreen());
    EXPECT_EQ(game->roundedOption(kOptionFullscreen), 0);

    // Leaving fullscreen that fails keeps it on.
    core.setWindowFullscreen(true);
    game->setOptionNumber(kOptionFullscreen, 0.0f);
    core.applyOptions();
    EXPECT_TRUE(core.isWindowFullscreen());
    EXPECT_EQ(game->roundedOption(kOptionFullscreen), 1);
}

// A native callback gets nothing of the test that installed it, so the calls are counted in a
// global that each test sets to 0 first.
int forcedFullscreenCalls = 0;

void countForcedFullscreen(void*, void*)
{
    ++forcedFullscreenCalls;
}

TEST_F(HoEngineTest, SmallDesktopForcesFullscreenInTheNextStep)
{
    // The game makes and publishes the core here, as it does after the
    // splash, so that its fullscreen check reaches the core.
    removeResourceArchives();
    fixture.mountPackage(gameData("", "main=data/main\n"));
    HoGame* game = &fixture.makeGame();
    game->createWindow();
    game->createEngine();
    ASSERT_NE(game->getEngine(), nullptr);
    HoEngine& core = *game->getEngine();
    HoScriptHost host;
    HoScene scene;
    scene.scriptContext = new HoScriptContext(&host, &scene);
    HoScriptFunction* function = scene.scriptContext->getFunction("on_forced_fullscreen_mode");
    // Replaces the script function's body by the counter, so the call can be seen without any
    // script text.
    function->nativeCallback = countForcedFullscreen;
    core.setForcedFullscreenFunction(function);
    forcedFullscreenCalls = 0;

    game->setOptionNumber(kOptionFullscreen, 0.0f);
    core.setWindowFullscreen(false);
    core.applyOptions();
    EXPECT_EQ(forcedFullscreenCalls, 0) << "an 800 x 600 window fits on 1920 x 1080";

    // The desktop is just as large as the picture, but a window also has a frame around it, so it
    // has to go to fullscreen.
    fixture.system.desktop = {800, 600, 60, 32}; // the window's frame no longer fits
    core.applyOptions();
    EXPECT_EQ(forcedFullscreenCalls, 1);
    EXPECT_EQ(game->roundedOption(kOptionFullscreen), 1);
    EXPECT_TRUE(core.isWindowFullscreen());
    // The function belongs to a script context of this test, so the core must let go of it before
    // the scene goes out of scope.
    core.setForcedFullscreenFunction(nullptr);
}

// A desktop too small from the start: the window is made full screen over
// the player's 0 (the splash plays in it); the core's first step still
// forces the option and tells the script, and finds nothing to switch.
TEST_F(HoEngineTest, ADesktopTooSmallFromTheStartIsToldToTheScriptAtTheFirstStep)
{
    removeResourceArchives();
    fixture.mountPackage(gameData("", "main=data/main\n"));
    // Set before createWindow, because the window picks its mode from the size of the desktop when
    // it is made.
    fixture.system.desktop = {640, 480, 60, 32};
    HoGame* game = &fixture.makeGame();
    game->setOptionNumber(kOptionFullscreen, 0.0f);
    game->createWindow();
    auto* window = static_cast<KWindowD3D9*>(game->window());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isFullscreen());
    game->createEngine();
    ASSERT_NE(game->getEngine(), nullptr);
    HoEngine& core = *game->getEngine();
    HoScriptHost host;
    HoScene scene;
    scene.scriptContext = new HoScriptContext(&host, &scene);
    HoScriptFunction* function = scene.scriptContext->getFunction("on_forced_fullscreen_mode");
    function->nativeCallback = countForcedFullscreen;
    core.setForcedFullscreenFunction(function);
    forcedFullscreenCalls = 0;

    // The content takes the window mode from the option.
    core.setWindowFullscreen(false);
    logReset();
    core.applyOptions();
    EXPECT_EQ(forcedFullscreenCalls, 1);
    EXPECT_EQ(game->roundedOption(kOptionFullscreen), 1);
    EXPECT_TRUE(core.isWindowFullscreen());
    EXPECT_TRUE(window->isFullscreen());
    // The log tells the difference between setting the record right and really switching the
    // display, which would make the screen flicker for nothing.
    EXPECT_FALSE(fixture.logHas("toggling display mode")) << "the window was full screen already";
    core.setForcedFullscreenFunction(nullptr);
}

// ---- errors ----

std::vector<std::string>* reportedErrors = nullptr;

void recordError(const char* text, void* userData)
{
    reportedErrors->push_back(text);
    // The core must hand back the pointer it was given; here that is the address of the same list.
    EXPECT_EQ(userData, reportedErrors);
}

TEST_F(HoEngineTest, ErrorsReachTheCallbackOnlyWhenOneIsInstalledAndTheLevelAllows)
{
    HoEngine& core = makeEngine(gameData("", "main=data/main\n"), false);
    std::vector<std::string> errors;
    reportedErrors = &errors;
    // Without a callback the report goes nowhere, not even to the log, and at level -1 it is muted
    // in the same way. Only the third one is both logged and passed on.
    core.reportError("unheard");
    core.setErrorCallback(recordError, &errors, -1);
    core.reportError("muted");
    core.setErrorCallback(recordError, &errors, 0);
    core.reportError("Resource: something failed");
    reportedErrors = nullptr;
    EXPECT_EQ(errors, (std::vector<std::string>{"Resource: something failed"}));
    EXPECT_TRUE(fixture.logHas("Resource: something failed"));
    EXPECT_FALSE(fixture.logHas("unheard"));
    EXPECT_FALSE(fixture.logHas("muted"));
}

// ---- the survey link ----

TEST_F(HoEngineTest, SurveyLinkOpensAsOneArgumentOfTheDesktopOpener)
{
    struct Case {
        const char* linksCfg;
        bool opened;
    };
    // The first link has a semicolon and spaces after its question mark. The others are an option,
    // a file and a missing key, and none of them may start a program.
    const Case cases[] = {
        {"survey_link=https://example.org/survey?id=1;rm -rf ~\n", true},
        {"survey_link=--version\n", false},
        {"survey_link=file:///etc/shadow\n", false},
        {"other=https://example.org\n", false},
    };
    for (const Case& c : cases) {
        spawner.calls.clear();
        makeEngine(gameData("", "main=data/main\n", c.linksCfg), false);
        openSurveyLink();
        if (c.opened) {
            ASSERT_EQ(spawner.calls.size(), 1u) << c.linksCfg;
            // The whole link is one element of the argument list. No shell takes part, so the
            // semicolon does not end a command and the spaces do not split it.
            EXPECT_EQ(spawner.calls[0],
                      (std::vector<std::string>{"xdg-open", "https://example.org/survey?id=1;rm -rf ~"}));
        } else {
            EXPECT_TRUE(spawner.calls.empty()) << c.linksCfg;
        }
        // The call finds the core through the global, so it is taken away here, which also leaves
        // none for the check after the loop.
        engine.reset();
    }
    spawner.calls.clear();
    openSurveyLink(); // without a core: nothing
    EXPECT_TRUE(spawner.calls.empty());
}

// ---- native functions ----

TEST_F(HoEngineTest, NativeFunctionsServeTheirNames)
{
    const HoEngine::NativeFunction* rows = HoEngine::nativeFunctions();
    std::vector<std::string> names;
    // The table ends with a row whose name is null; the loop relies on that row, since there is no
    // count.
    for (const HoEngine::NativeFunction* row = rows; row->name != nullptr; ++row) {
        names.push_back(row->name);
        EXPECT_NE(row->function, nullptr);
    }
    // The whole list is compared, order included, so adding or renaming a function means changing
    // it here too. Scripts call the functions by these names.
    EXPECT_EQ(names, (std::vector<std::string>{"check_fullscreen_mode", "update_hardware_cursor",
                                               "update_aspect_ratio", "update_hd_graphics", "save_settings",
                                               "scroll_inventory", "engine_request_hint",
                                               "engine_request_glitter_hint", "check_location_tasks"}));
}

TEST_F(HoEngineTest, InstalledFunctionsRunFromAScriptCall)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    HoScriptHost host;
    HoScene scene;
    scene.scriptContext = new HoScriptContext(&host, &scene);
    // Binds each row of the table to the function of that name in this context. A scene without
    // this step would call functions with no body.
    HoEngine::installNativeFunctions(scene.scriptContext);

    // "call scroll_inventory 7.9": the function, then its argument.
    EValue parameters[2];
    parameters[1].setNumber(7.9f);
    HoScriptCommand command;
    command.parameters = parameters;
    command.parameterCount = 2;
    HoContent* content = core.getCurrentContent();
    content->inventoryBar().scroll().setTarget(3);
    scene.scriptContext->getFunction("scroll_inventory")->call(true, &command);
    EXPECT_EQ(content->inventoryBar().scroll().target(), 7);
    // The speed is the distance divided by 40: from 3 to 7 that is 4 / 40 = 0.1.
    EXPECT_FLOAT_EQ(content->inventoryBar().scroll().speed(), 0.1f);

    // Not a number: 0.
    parameters[1].setText("seven");
    scene.scriptContext->getFunction("scroll_inventory")->call(true, &command);
    EXPECT_EQ(content->inventoryBar().scroll().target(), 0);

    // A function that takes no argument has to work without a command.
    scene.scriptContext->getFunction("engine_request_hint")->call(true, nullptr);
    EXPECT_EQ(content->hints().hintRequests(), 1);
}

TEST_F(HoEngineTest, HintFunctionsAskTheContent)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    // The functions are called directly and without arguments, and they find the content through
    // the current core. Calling one of them twice shows that each has a counter of its own.
    HoEngine::nativeRequestHint(nullptr, nullptr);
    HoEngine::nativeRequestGlitterHint(nullptr, nullptr);
    HoEngine::nativeRequestGlitterHint(nullptr, nullptr);
    HoEngine::nativeCheckLocationTasks(nullptr, nullptr);
    HoContent* content = core.getCurrentContent();
    EXPECT_EQ(content->hints().hintRequests(), 1);
    EXPECT_EQ(content->hints().glitterHintRequests(), 2);
    EXPECT_EQ(content->hints().locationTaskChecks(), 1);
}

TEST_F(HoEngineTest, ScrollInventorySetsTargetAndSpeed)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    HoContent* content = core.getCurrentContent();
    content->inventoryBar().scroll().setTarget(2);
    core.scrollInventory(6);
    EXPECT_EQ(content->inventoryBar().scroll().target(), 6);
    EXPECT_FLOAT_EQ(content->inventoryBar().scroll().speed(), 0.1f);
    core.scrollInventory(1);
    // The distance counts without its sign: from 6 to 1 it is 5, and 5 / 40 = 0.125.
    EXPECT_FLOAT_EQ(content->inventoryBar().scroll().speed(), 0.125f);
    // Without a calling command the argument is missing: target 0.
    HoEngine::nativeScrollInventory(nullptr, nullptr);
    EXPECT_EQ(content->inventoryBar().scroll().target(), 0);
    // The target was 1, so the distance to 0 is 1 and the speed 1 / 40 = 0.025.
    EXPECT_FLOAT_EQ(content->inventoryBar().scroll().speed(), 0.025f);
}

TEST_F(HoEngineTest, SettingsFunctionsReachTheGame)
{
    HoEngine& core = startEngine(gameData("", "main=data/main\n"));
    HoGameShell* game = core.getGame();
    game->setOptionNumber(kOptionMusic, 0.5f);
    // The options are written to their file at once, so the test can read it back. A number is
    // written with three decimals.
    HoEngine::nativeSaveSettings(nullptr, nullptr);
    const std::string written = testsupport::readFile(fixture.optionsFile());
    EXPECT_NE(written.find("music=0.500"), std::string::npos) << written;

    game->setOptionNumber(kOptionHardwareCursor, 1.0f);
    HoEngine::nativeUpdateHardwareCursor(nullptr, nullptr);
    // The hardware cursor is the system's own, so it is shown when the option is on and hidden
    // when it is off.
    EXPECT_FALSE(isSystemCursorHidden());
    game->setOptionNumber(kOptionHardwareCursor, 0.0f);
    HoEngine::nativeUpdateHardwareCursor(nullptr, nullptr);
    EXPECT_TRUE(isSystemCursorHidden());
}

} // namespace
