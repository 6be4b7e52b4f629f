/*
 * Checks how the game object gets its settings and turns them into a window. A case mounts a
 * game.xml, builds the game through the fixture, may write an options file, then calls the setup
 * steps and compares getters, log, files and the fake system with expected values. Order matters:
 * the package must be mounted before makeGame, which reads game.xml, while options and desktop
 * size must be in place before createWindow or initialize. Screen metrics, text scale, renderer
 * kind and log are globals shared with the game code, so table tests build a new fixture for each
 * row.
 */
#include "Game/HoGame.h"

#include "Engine/Input/KInput.h"
#include "Game/HoGameTestSupport.h"
#include "Platform/System/PlatformSaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::GameFixture;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Googletest makes a new object of this class for each test, so a mounted package, state folder or
// game held by the fixture does not carry over to the next test.
class HoGameTest : public ::testing::Test {
protected:
    // Table tests leave this one idle and build a local fixture inside the loop, because a package
    // mounted here would stay for the rows that follow.
    GameFixture fixture;
};

// ---- game.xml ----

TEST_F(HoGameTest, WithoutGameXmlThePresetsStay)
{
    // The name is spoiled first, so the checks below prove that a failed read writes the presets
    // back and does not merely leave the structure alone.
    HoGameInfo info;
    info.gameName = "something else";
    EXPECT_FALSE(HoGame::readGameXml(info));
    HoGameInfo presets;
    EXPECT_EQ(info.gameName, "TarvokGame");
    EXPECT_EQ(info.safeGameName, "TarvokGame");
    EXPECT_EQ(info.companyFolder, "Tarvok");
    EXPECT_EQ(info.gameVersion, "");
    EXPECT_FALSE(info.collectorsEdition);
    EXPECT_EQ(info.screenWidth, 2048.0f);
    EXPECT_EQ(info.screenHeight, 1536.0f);
    EXPECT_TRUE(info.wideScreen);
    EXPECT_EQ(info.wideScreenWidth, 2560.0f);
    EXPECT_TRUE(info.hdResolution);
    // -1 stands for no font scale given; the text scale then follows the HD choice, 1.0 or 0.5, as
    // the HD tests further down show.
    EXPECT_EQ(info.fontScale, -1.0f);
    EXPECT_FALSE(info.portraitMode);
}

TEST_F(HoGameTest, GameXmlOverwritesWhatItNames)
{
    // Besides plain values the text holds three traps: an element with no matching setting, a
    // known name in the wrong case, and ScreenHeight given twice. ScreenHeight goes from the
    // preset 1536 to 768 and then to 800, while the lower-case screenwidth must not turn 1366.5
    // into 1.
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<GameName>Lantern Keep</GameName>"
                                                            "<SafeGameName>LanternKeep</SafeGameName>"
                                                            "<GameVersion><![CDATA[1.2 beta]]></GameVersion>"
                                                            "<CollectorsEdition>True</CollectorsEdition>"
                                                            "<ScreenWidth>1366.5</ScreenWidth>"
                                                            "<ScreenHeight>768</ScreenHeight>"
                                                            "<WideScreenWidth>1600</WideScreenWidth>"
                                                            "<FontScale>0.75</FontScale>"
                                                            "<RuntimeSoundLoading>1</RuntimeSoundLoading>"
                                                            "<Unknown>9</Unknown>"
                                                            "<screenwidth>1</screenwidth>"
                                                            "<ScreenHeight>800</ScreenHeight>")}});
    HoGameInfo info;
    ASSERT_TRUE(HoGame::readGameXml(info));
    EXPECT_EQ(info.gameName, "Lantern Keep");
    EXPECT_EQ(info.safeGameName, "LanternKeep");
    EXPECT_EQ(info.gameVersion, "1.2 beta");
    EXPECT_TRUE(info.collectorsEdition);
    EXPECT_EQ(info.screenWidth, 1366.5f);
    EXPECT_EQ(info.screenHeight, 800.0f) << "a repeated key overwrites; names compare with case";
    EXPECT_EQ(info.wideScreenWidth, 1600.0f);
    EXPECT_EQ(info.fontScale, 0.75f);
    EXPECT_TRUE(info.runtimeSoundLoading);
    EXPECT_TRUE(info.wideScreen) << "not named: preset";
}

TEST_F(HoGameTest, GameXmlBooleansAndEmptyElements)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // A word that is not recognised counts as false rather than keeping the preset, which is true
    // for WideScreen. So "on" turns the setting off, and so does " 1", since the leading blank is
    // not skipped.
    const Case cases[] = {{"yes", true}, {"Y", true}, {"1", true}, {"true", true}, {"T", true},
                          {"on", false}, {"0", false}, {"no", false}, {" 1", false}, {"", false}};
    for (const Case& c : cases) {
        // A new fixture for each row keeps the game.xml of the row before out of the lookup.
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml(std::string("<WideScreen>") + c.text + "</WideScreen>")}});
        HoGameInfo info;
        ASSERT_TRUE(HoGame::readGameXml(info));
        EXPECT_EQ(info.wideScreen, c.expected) << "'" << c.text << "'";
    }
}

TEST_F(HoGameTest, ElementsWithoutTextTakeTheirEmptyValues)
{
    // An element that is present but empty still overwrites its preset: a number becomes 0, a
    // boolean false and a text empty. FontScale is the exception and goes to -1, its value for not
    // given.
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<ScreenWidth/><FontScale></FontScale><HDResolution/>"
                                                            "<GameName/><ShowMousePointer/>")}});
    HoGameInfo info;
    ASSERT_TRUE(HoGame::readGameXml(info));
    // readGameXml itself lets the 0 through. The range check comes when the game is built, where
    // the same empty element is logged and replaced by 2048.
    EXPECT_EQ(info.screenWidth, 0.0f) << "not 2048";
    EXPECT_EQ(info.fontScale, -1.0f);
    EXPECT_FALSE(info.hdResolution);
    EXPECT_EQ(info.gameName, "");
}

TEST_F(HoGameTest, BrokenGameXmlKeepsThePresets)
{
    struct Case {
        const char* text;
    };
    // The first two rows carry a readable ScreenWidth of 100 inside a document that is unusable as
    // a whole, one unclosed and one with the wrong root. Getting 2048 shows that no value is taken
    // from such a file before it is rejected.
    const Case cases[] = {{"<Game><ScreenWidth>100</ScreenWidth>"}, {"<Other><ScreenWidth>100</ScreenWidth></Other>"},
                          {""}, {"\xff\xfe\x00garbage"}};
    for (const Case& c : cases) {
        GameFixture local;
        local.mountPackage({{"game.xml", c.text}});
        HoGameInfo info;
        EXPECT_FALSE(HoGame::readGameXml(info));
        EXPECT_EQ(info.screenWidth, 2048.0f);
    }
}

// A game.xml that is there but broken leaves the player's options and
// saved games in the state folder of the game's own name unseen: the message
// box says so, in words the player can act on. A missing one (a studio's
// setup) is only logged.
TEST_F(HoGameTest, GameXmlThatCannotBeUsedIsLoggedWithThePresetsItLeaves)
{
    // One row for each way the read can fail, with the log text it must leave and whether the
    // player gets a message box.
    struct Case {
        const char* name;
        std::string file; // "-": no game.xml at all
        const char* logged;
        bool toldToThePlayer;
    };
    // The padding is 5 × 1,048,576 characters inside an XML comment. The document is well formed
    // and names a game, so its size is the only reason to refuse it, and the name must not appear
    // in the result.
    const std::string large = GameFixture::gameXml("<GameName>Lantern Keep</GameName><!--" +
                                                   std::string(5u << 20, 'x') + "-->");
    // The column in the unclosed row is the length of the text: 6 for the opening Game tag, 13 for
    // the opening ScreenWidth tag, 3 for the digits and 14 for the closing tag make 36. The error
    // is therefore at the very end, which is what lets the log say the file was probably cut
    // short.
    const Case cases[] = {
        {"missing", "-", "Game: game.xml cannot be read", false},
        {"unclosed", "<Game><ScreenWidth>100</ScreenWidth>",
         "Game: game.xml is not well-formed XML (Start-end tags mismatch at line 1, column 36; the file ends there, "
         "so it was probably cut short)",
         true},
        {"garbage", "\xff\xfe\x00garbage", "Game: game.xml is not well-formed XML (", true},
        {"no Game element", "<Other/>", "Game: game.xml has no \"Game\" element", true},
        {"too large", large, "Game: game.xml is 5.0 MB, more than the 4.0 MB a settings file may have; it is not read",
         true},
    };
    for (const Case& c : cases) {
        GameFixture local;
        // The dash means that nothing is mounted, which differs from mounting an empty game.xml:
        // the first is a missing file, the second a broken one.
        if (c.file != "-")
            local.mountPackage({{"game.xml", c.file}});
        // Console output is on only around this one read, so the captured text belongs to
        // readGameXml alone and the game built later in the row does not write to the test's own
        // console.
        logSetConsole(true);
        testing::internal::CaptureStderr();
        HoGameInfo info;
        EXPECT_FALSE(HoGame::readGameXml(info));
        const std::string console = testing::internal::GetCapturedStderr();
        logSetConsole(false);
        // The lines are also kept in memory, so the log can be checked without a log file.
        const std::string log = logEarlyBuffer();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find("the built-in settings are used (a design screen of 2048x1536, the state folder "
                           "\"TarvokGame\")"),
                  std::string::npos)
            << c.name << "\n" << log;
        EXPECT_NE(console.find(c.logged), std::string::npos) << c.name << ": the console shows it too";
        // The sentence about options and saved games is tied to the message box: both appear for a
        // damaged file and neither for a missing one.
        EXPECT_EQ(log.find("are not found until game.xml is mended") != std::string::npos, c.toldToThePlayer)
            << c.name << "\n" << log;

        // Building the game reads game.xml a second time. The box belongs to this step, so after
        // the direct read above and this one there must be exactly one message, not two.
        HoGame& game = local.makeGame();
        EXPECT_EQ(std::string(game.getSafeGameName()), "TarvokGame") << c.name;
        ASSERT_EQ(local.messages.messages.size(), c.toldToThePlayer ? 1u : 0u) << c.name;
        if (c.toldToThePlayer) {
            const std::string& text = local.messages.messages[0].text;
            EXPECT_EQ(local.messages.messages[0].caption, "Loading error.") << c.name;
            EXPECT_NE(text.find("game.xml) is damaged"), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("saved games are not lost"), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("please reinstall the game"), std::string::npos) << c.name << ": " << text;
        }
    }
}

TEST_F(HoGameTest, DesignSizesNoWindowCanShowAreRefusedForThePresets)
{
    // The four numbers are what the finished game must report, so a refused element shows up as
    // its preset: 2048, 1536, 2560 or -1.
    struct Case {
        const char* elements;
        const char* logged; // null: accepted without a word
        float width, height, wideWidth, fontScale;
    };
    // The last row sits on accepted values: 1 and 16384 for sizes and 16 for the font scale. The
    // others fall outside: 0.5 is below 1, 100000 is above 16384, and 1e999 overflows to infinity.
    // NaN needs its own rows because every ordered comparison with it is false, so a range test
    // written as "too small or too large" would let it pass.
    const Case cases[] = {
        {"<ScreenWidth>nan</ScreenWidth><ScreenHeight>NaN</ScreenHeight>", "Game: ScreenHeight nan in game.xml",
         2048, 1536, 2560, -1},
        {"<ScreenWidth>0</ScreenWidth>", "Game: ScreenWidth 0 in game.xml is not a usable size", 2048, 1536, 2560,
         -1},
        {"<ScreenWidth/>", "Game: ScreenWidth 0 in game.xml", 2048, 1536, 2560, -1},
        {"<ScreenHeight>-1</ScreenHeight>", "Game: ScreenHeight -1 in game.xml", 2048, 1536, 2560, -1},
        {"<ScreenWidth>0.5</ScreenWidth>", "Game: ScreenWidth 0.5 in game.xml", 2048, 1536, 2560, -1},
        {"<ScreenWidth>100000</ScreenWidth>", "Game: ScreenWidth 100000 in game.xml", 2048, 1536, 2560, -1},
        {"<WideScreenWidth>1e999</WideScreenWidth>", "Game: WideScreenWidth inf in game.xml", 2048, 1536, 2560, -1},
        {"<FontScale>nan</FontScale>", "Game: FontScale nan in game.xml", 2048, 1536, 2560, -1},
        {"<FontScale>0</FontScale>", "Game: FontScale 0 in game.xml", 2048, 1536, 2560, -1},
        {"<FontScale>-2</FontScale>", "Game: FontScale -2 in game.xml", 2048, 1536, 2560, -1},
        {"<ScreenWidth>1</ScreenWidth><ScreenHeight>16384</ScreenHeight><WideScreenWidth>16384</WideScreenWidth>"
         "<FontScale>16</FontScale>",
         nullptr, 1, 16384, 16384, 16},
    };
    for (const Case& c : cases) {
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml(c.elements)}});
        // The range check runs while the game is built, so the values are looked at through the
        // game and not through readGameXml.
        HoGame& game = local.makeGame();
        EXPECT_EQ(game.getInfo().screenWidth, c.width) << c.elements;
        EXPECT_EQ(game.getInfo().screenHeight, c.height) << c.elements;
        EXPECT_EQ(game.getInfo().wideScreenWidth, c.wideWidth) << c.elements;
        EXPECT_EQ(game.getInfo().fontScale, c.fontScale) << c.elements;
        if (c.logged)
            EXPECT_TRUE(local.logHas(c.logged)) << c.elements << "\n" << logEarlyBuffer();
        else
            EXPECT_FALSE(local.logHas("in game.xml is not a usable")) << c.elements;
        // The default fullscreen window takes the design size as its game size.
        game.createWindow();
        ASSERT_NE(game.window(), nullptr) << c.elements;
        // The width is compared with the screen metrics and not with the row, because a wide game
        // uses WideScreenWidth: in the last row the game is 16384 wide although ScreenWidth is 1.
        EXPECT_EQ(game.window()->getGameWidth(), static_cast<int>(screenMetrics.screenWidth)) << c.elements;
        EXPECT_EQ(game.window()->getGameHeight(), static_cast<int>(c.height)) << c.elements;
        EXPECT_GE(game.window()->getGameWidth(), 1) << c.elements;
    }
}

TEST_F(HoGameTest, ASafeGameNameThatCouldLeaveTheStateFolderFallsBackToTheDefault)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // The safe name becomes a folder under the state folder's parent, so a path separator of
    // either kind, a dot name or an empty name is refused. Dots inside a longer name are harmless
    // to the path, and "Lantern..Keep" stays as it is.
    const Case cases[] = {{"../../.ssh", "TarvokGame"}, {"a/b", "TarvokGame"}, {"a\\b", "TarvokGame"},
                          {"..", "TarvokGame"}, {".", "TarvokGame"}, {"", "TarvokGame"},
                          {"Lantern..Keep", "Lantern..Keep"}, {"Lantern Keep", "Lantern Keep"}};
    for (const Case& c : cases) {
        GameFixture local;
        local.mountPackage(
            {{"game.xml", GameFixture::gameXml(std::string("<SafeGameName>") + c.name + "</SafeGameName>")}});
        HoGame& game = local.makeGame();
        EXPECT_STREQ(game.getSafeGameName(), c.expected) << c.name;
        // The whole path is compared, so a refused name must lead to the default folder and not
        // just to a different getter value.
        std::string expectedPath = local.temp.str() + "/share/Tarvok/" + c.expected;
        EXPECT_EQ(std::string(game.getStatePath()), expectedPath);
    }
}

TEST_F(HoGameTest, NamesAreCutToTheirBuffers)
{
    // 300 characters are more than either name can hold. The lengths 149 and 99 are what buffers
    // of 150 and 100 characters keep once the closing zero has its place.
    std::string longName(300, 'n');
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<GameName>" + longName + "</GameName><SafeGameName>" +
                                                            longName + "</SafeGameName>")}});
    HoGame& game = fixture.makeGame();
    EXPECT_EQ(std::strlen(game.getGameName()), 149u);
    EXPECT_EQ(std::strlen(game.getSafeGameName()), 99u);
}

TEST_F(HoGameTest, ConstructionSetsDefaultsAndMetrics)
{
    // Portrait mode is the only element given, so the rest of the checks see the presets and the
    // built-in option values.
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<PortraitMode>1</PortraitMode>")}});
    HoGame& game = fixture.makeGame();
    EXPECT_EQ(game.optionNumber(kOptionFullscreen), 1.0f);
    EXPECT_EQ(game.optionNumber(kOptionHardwareCursor), 0.0f);
    EXPECT_EQ(game.optionNumber(kOptionMusic), 0.75f);
    EXPECT_EQ(game.optionNumber(kOptionSfx), 0.75f);
    EXPECT_EQ(game.optionNumber(kOptionVoice), 0.75f);
    EXPECT_EQ(game.optionNumber(kOptionFixedAspectRatio), 0.0f);
    EXPECT_EQ(game.optionNumber(kOptionHdGraphics), 1.0f);
    // The reserved option must start as a number too, since an option of another kind would read
    // as 0 without holding one.
    EXPECT_EQ(game.reservedOption().type, kEValueNumber);
    EXPECT_EQ(game.reservedOption().payload.number, 0.0f);
    EXPECT_TRUE(game.isEffectiveWideScreen());
    // HD is wanted by both the game and the player here, but it takes effect only with a window;
    // the later tests see it true after createWindow.
    EXPECT_FALSE(game.isEffectiveHd());
    EXPECT_TRUE(game.loadAtlases());
    EXPECT_TRUE(game.showMousePointer());
    // Portrait swaps the axes of the wide design screen.
    EXPECT_EQ(screenMetrics.screenWidth, 1536.0f);
    // The wide design screen is 2560 by 1536; swapped it is 1536 by 2560, and the centre is half
    // of each, 768 and 1280. wideWidth below is not swapped and keeps 2560.
    EXPECT_EQ(screenMetrics.screenHeight, 2560.0f);
    EXPECT_EQ(screenMetrics.centreX, 768.0f);
    EXPECT_EQ(screenMetrics.centreY, 1280.0f);
    EXPECT_EQ(screenMetrics.wideWidth, 2560.0f);
    EXPECT_EQ(screenMetrics.offsetX, 0.0f);
    EXPECT_TRUE(fixture.logHas("Resource: missing archive")) << "data.pak is mounted first";
}

TEST_F(HoGameTest, ShowMousePointerIsReadFromGameXml)
{
    struct Case {
        const char* elements;
        bool expected;
    };
    // Unlike the other booleans, an empty ShowMousePointer element means true, so the pointer is
    // hidden only by a text that reads as false. With two elements the later one decides.
    const Case cases[] = {
        {"", true},
        {"<ShowMousePointer>0</ShowMousePointer>", false},
        {"<ShowMousePointer>false</ShowMousePointer>", false},
        {"<ShowMousePointer>Yes</ShowMousePointer>", true},
        {"<ShowMousePointer/>", true},
        {"<ShowMousePointer>1</ShowMousePointer><ShowMousePointer>no</ShowMousePointer>", false},
        {"<showmousepointer>0</showmousepointer>", true},
    };
    for (const Case& c : cases) {
        GameFixture local;
        local.mountPackage({{"game.xml", GameFixture::gameXml(c.elements)}});
        EXPECT_EQ(local.makeGame().showMousePointer(), c.expected) << c.elements;
    }
}

TEST_F(HoGameTest, OptionsOfAnotherKindReadAsZero)
{
    HoGame& game = fixture.makeGame();
    // Changing only the kind leaves the stored number alone, so the 0 read next comes from the
    // kind check and not from the value.
    game.option(kOptionFullscreen).type = kEValueText;
    EXPECT_EQ(game.optionNumber(kOptionFullscreen), 0.0f);
    EXPECT_FALSE(game.isFullscreenOption());
    // setOptionNumber also makes the option a number again; otherwise the next check would still
    // see the text kind and read 0.
    game.setOptionNumber(kOptionFullscreen, -0.5f);
    EXPECT_TRUE(game.isFullscreenOption()) << "-0.5 rounds away from zero";
    // The two switches treat negatives differently: -0.5 rounds to -1 and turns fullscreen on,
    // while -1 leaves HD graphics off. 0.5 rounds up to 1 and turns HD on.
    game.setOptionNumber(kOptionHdGraphics, -1.0f);
    EXPECT_FALSE(game.isHdGraphicsOption());
    game.setOptionNumber(kOptionHdGraphics, 0.5f);
    EXPECT_TRUE(game.isHdGraphicsOption());
    // The result is the game's own option and not a copy, so a change through it reaches the game.
    // A name that does not match exactly gives null.
    EXPECT_EQ(game.findOption("sfx"), &game.option(kOptionSfx));
    EXPECT_EQ(game.findOption("SFX"), nullptr);
}

// ---- options file ----

TEST_F(HoGameTest, OptionsFileLines)
{
    struct Case {
        const char* line;
        HoOption option;
        float expected;
    };
    // Expected values are chosen against the defaults, so a line that was ignored can be told from
    // one that was read: music stays at 0.75 when its key does not match, but becomes 0 or 1 when
    // its number is clamped. The row of many nines must end at 1 as well, so a long number may not
    // wrap round to something negative.
    const Case cases[] = {
        {"fullscreen = 0", kOptionFullscreen, 1.0f},       // spaces: no key matches
        {"fullscreen=7", kOptionFullscreen, 1.0f},         // clamped
        {"fullscreen=-3", kOptionFullscreen, 0.0f},        // clamped
        {"hardware_cursor=1x", kOptionHardwareCursor, 1.0f}, // 1 × 10 + ('x' − '0'), clamped
        {"hardware_cursor=0 9", kOptionHardwareCursor, 0.0f}, // the blank ends the number
        {"hardware_cursor=99999999999999", kOptionHardwareCursor, 1.0f},
        {"fixed_aspect_ratio=1", kOptionFixedAspectRatio, 1.0f},
        {"hd_graphics=0", kOptionHdGraphics, 0.0f},
        {"music=1.5", kOptionMusic, 1.0f},
        {"music=-0.5", kOptionMusic, 0.0f},
        {"sfx=0.25", kOptionSfx, 0.25f},
        {"voice=.", kOptionVoice, 0.0f},
        {"Music=0.1", kOptionMusic, 0.75f},                // keys compare with case
        {"music", kOptionMusic, 0.75f},                    // no '='
        {"music=0.1\r\nmusic=0.2", kOptionMusic, 0.2f},    // a later line wins
    };
    for (const Case& c : cases) {
        GameFixture local;
        HoGame& game = local.makeGame();
        // The unknown key goes first in each file, so a reader that stopped at it would miss the
        // line under test. The file is written after makeGame and read by the explicit call below.
        writeFile(local.optionsFile(), std::string("unknown=1\n") + c.line + "\n");
        game.readOptions();
        EXPECT_FLOAT_EQ(game.optionNumber(c.option), c.expected) << c.line;
        EXPECT_EQ(game.option(c.option).type, kEValueNumber);
    }
}

TEST_F(HoGameTest, MissingOptionsFileKeepsTheDefaults)
{
    // No file is written, so readOptions finds nothing to open and must leave the values set at
    // construction.
    HoGame& game = fixture.makeGame();
    game.readOptions();
    EXPECT_EQ(game.optionNumber(kOptionFullscreen), 1.0f);
    EXPECT_EQ(game.optionNumber(kOptionMusic), 0.75f);
}

TEST_F(HoGameTest, SavedOptionsHoldSevenLinesInOrder)
{
    HoGame& game = fixture.makeGame();
    // The three changes show how values are written: volumes with three decimals, so 0.3333
    // becomes 0.333; switches as whole numbers, so 0.5 becomes 1; and an option of the text kind
    // as 0.
    game.setOptionNumber(kOptionSfx, 0.3333f);
    game.setOptionNumber(kOptionFixedAspectRatio, 0.5f);
    game.option(kOptionHardwareCursor).type = kEValueText;
    game.saveOptions();
    EXPECT_EQ(readFile(fixture.optionsFile()), "fullscreen=1\r\nhardware_cursor=0\r\nmusic=0.750\r\nsfx=0.333\r\n"
                                               "voice=0.750\r\nfixed_aspect_ratio=1\r\nhd_graphics=1\r\n");
    EXPECT_FALSE(std::filesystem::exists(fixture.optionsFile().string() + ".temp"));

    // And they read back.
    GameFixture other;
    // The second game is built before the copy because copy_file creates no folders and needs the
    // state folder to exist already.
    HoGame& again = other.makeGame();
    std::filesystem::copy_file(fixture.optionsFile(), other.optionsFile());
    again.readOptions();
    // Only the three written decimals survive, so 0.3333 comes back as 0.333.
    EXPECT_FLOAT_EQ(again.optionNumber(kOptionSfx), 0.333f);
    EXPECT_EQ(again.optionNumber(kOptionFixedAspectRatio), 1.0f);
}

// The options reach the disk as a save does, through the save files' door:
// the file and its folder synced, and a step that fails keeps the options
// before whole, with a log line.
TEST_F(HoGameTest, SavedOptionsGoThroughTheSaveFilesDoor)
{
    using Step = platform::FaultInjectingSaveFiles::Step;
    HoGame& game = fixture.makeGame();
    // Old contents that differ from what the game would write, so the checks can tell a replaced
    // file from an untouched one.
    writeFile(fixture.optionsFile(), "music=0.5\r\n");
    platform::FaultInjectingSaveFiles door;
    // The door is installed through a global pointer to a local object. It must be taken out again
    // before this test returns, or later saves would go through a dead object.
    platform::setSaveFiles(&door);
    game.saveOptions();
    EXPECT_EQ(door.calls(Step::kSync), 1);
    EXPECT_EQ(door.calls(Step::kSyncFolder), 1);
    // The compared length, 14, is the 12 characters of "fullscreen=1" plus the line end of two.
    EXPECT_EQ(readFile(fixture.optionsFile()).compare(0, 14, "fullscreen=1\r\n"), 0);
    writeFile(fixture.optionsFile(), "music=0.5\r\n");
    // The fault is set only after one save has gone through, so the same door shows both outcomes.
    // A failed sync must stop the save before the old file is replaced.
    door.failAt(Step::kSync, 1);
    // Clearing the log first makes sure the message found below comes from the failing save.
    logReset();
    game.saveOptions();
    // The real door is put back before the checks, so it is in place whatever they find.
    platform::setSaveFiles(nullptr);
    EXPECT_EQ(readFile(fixture.optionsFile()), "music=0.5\r\n");
    EXPECT_FALSE(std::filesystem::exists(fixture.optionsFile().string() + ".temp"));
    EXPECT_NE(logEarlyBuffer().find("Game: the options cannot be saved to " + fixture.optionsFile().string() +
                                    " (injected failure)"),
              std::string::npos)
        << logEarlyBuffer();
    logReset();
}

TEST_F(HoGameTest, CollectorsEditionKeepsItsOptionsInTheCeFolder)
{
    // The edition is fixed when the game is built, so it has to be mounted first; after that the
    // options path has the extra CE folder.
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<CollectorsEdition>1</CollectorsEdition>")}});
    HoGame& game = fixture.makeGame();
    EXPECT_EQ(fixture.optionsFile(), std::filesystem::path(game.getStatePath()) / "CE/options.cfg");
    writeFile(fixture.optionsFile(), "music=0.5\n");
    game.readOptions();
    EXPECT_EQ(game.optionNumber(kOptionMusic), 0.5f);
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.createWindow();
    ASSERT_NE(game.window(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(game.getStatePath()) / "CE"));
}

TEST_F(HoGameTest, SavingIntoAFolderThatCannotBeWrittenDoesNothing)
{
    HoGame& game = fixture.makeGame();
    // A plain file takes the place of the state folder, so no options file can be created below
    // it. saveOptions must return normally and must not remove the obstacle.
    std::filesystem::remove_all(game.getStatePath());
    writeFile(game.getStatePath(), "a file where the folder was");
    game.saveOptions();
    EXPECT_EQ(readFile(game.getStatePath()), "a file where the folder was");
}

// ---- the window ----

struct WindowCase {
    const char* name;
    // Size the fake system reports for the desktop; createWindow picks the window from it.
    int desktopWidth, desktopHeight;
    const char* elements;
    // Size the fake system was asked to create, in desktop pixels, as opposed to the design size
    // below.
    int windowWidth, windowHeight;
    // Design width in use, and the left offset of the narrow view within the wide one: (2560 -
    // 2048) / 2 = 256. A game that is not wide has no wide view to be offset in, so its offset is
    // 0.
    float screenWidth, offsetX;
    bool wide;
};

TEST_F(HoGameTest, WindowSizeFollowsTheDesktop)
{
    // The desktop's shape picks the design and its room picks the window. 1680 x 1050 is 1.6,
    // which is 0.07 from the wide 2560 / 1536 = 1.67 but 0.27 from the narrow 1.33, so it stays
    // wide. A window as large as the desktop does not fit, so 1024 x 768 falls back to 800 x 600,
    // and an 800 x 600 desktop gets a full screen instead.
    const WindowCase cases[] = {
        {"4:3 desktop runs narrow", 1600, 1200, "", 1024, 768, 2048, 256, false},
        {"1024x768 desktop: the narrow window does not fit", 1024, 768, "", 800, 600, 2048, 256, false},
        {"16:9 desktop stays wide", 1920, 1080, "", 1280, 768, 2560, 0, true},
        {"small 16:9 desktop", 1280, 720, "", 1000, 600, 2560, 0, true},
        {"16:10 desktop is nearer the wide shape", 1680, 1050, "", 1280, 768, 2560, 0, true},
        {"not a wide game", 1920, 1080, "<WideScreen>0</WideScreen>", 1024, 768, 2048, 0, false},
        {"not a wide game on a desktop that holds no window: full screen", 800, 600, "<WideScreen>0</WideScreen>",
         800, 600, 2048, 0, false},
    };
    for (const WindowCase& c : cases) {
        GameFixture local;
        local.system.desktop = {c.desktopWidth, c.desktopHeight, 60, 32};
        local.mountPackage({{"game.xml", GameFixture::gameXml(c.elements)}});
        HoGame& game = local.makeGame();
        // Fullscreen is on by default, so the windowed sizes can be tested only after turning it
        // off.
        game.setOptionNumber(kOptionFullscreen, 0.0f);
        game.createWindow();
        ASSERT_NE(game.window(), nullptr) << c.name;
        EXPECT_EQ(local.system.createdWidth, c.windowWidth) << c.name;
        EXPECT_EQ(local.system.createdHeight, c.windowHeight) << c.name;
        EXPECT_EQ(screenMetrics.screenWidth, c.screenWidth) << c.name;
        EXPECT_EQ(screenMetrics.centreX, c.screenWidth / 2) << c.name;
        EXPECT_EQ(screenMetrics.offsetX, c.offsetX) << c.name;
        EXPECT_EQ(screenMetrics.screenHeight, 1536.0f) << c.name;
        EXPECT_EQ(game.isEffectiveWideScreen(), c.wide) << c.name;
        // The game size is always the current screen metrics.
        EXPECT_EQ(game.window()->getGameWidth(), static_cast<int>(c.screenWidth)) << c.name;
        // The game height stays at the design's 1536 whatever the window measures; drawing is laid
        // out in design units.
        EXPECT_EQ(game.window()->getGameHeight(), 1536) << c.name;
    }
}

TEST_F(HoGameTest, PortraitWindowScalesToTheDesktopHeight)
{
    fixture.system.desktop = {1080, 1920, 60, 32};
    // Not wide, so the design is 2048 by 1536 and portrait mode turns it into 1536 by 2048.
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<PortraitMode>1</PortraitMode><WideScreen>0</WideScreen>")}});
    HoGame& game = fixture.makeGame();
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.createWindow();
    ASSERT_NE(game.window(), nullptr);
    // k = (1920 - 96) / 1024 = 1.78125.
    EXPECT_EQ(fixture.system.createdWidth, 1368);
    // Both sides are multiplied by the same k: 768 × 1.78125 = 1368 and 1024 × 1.78125 = 1824,
    // which is the desktop height less 96.
    EXPECT_EQ(fixture.system.createdHeight, 1824);
    EXPECT_EQ(game.window()->getGameWidth(), 1536);
    EXPECT_EQ(game.window()->getGameHeight(), 2048);
}

TEST_F(HoGameTest, WindowSettingsAfterCreation)
{
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<FontScale>0.8</FontScale>")}});
    HoGame& game = fixture.makeGame();
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.setOptionNumber(kOptionFixedAspectRatio, 1.0f);
    game.createWindow();
    // window() gives the general window type; the cast reaches what only the D3D9 window has. A
    // null pointer stays null through it, so the check that follows still works.
    auto* window = static_cast<KWindowD3D9*>(game.window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(rendererKind, 3);
    EXPECT_EQ(windowRendererKind, 3);
    EXPECT_EQ(window->getMaxFrameRate(), 60);
    // The title is the game name, here the preset, because this game.xml does not give one.
    EXPECT_STREQ(window->getTitle(), "TarvokGame");
    EXPECT_TRUE(isSystemCursorHidden()) << "hardware_cursor 0 hides the system cursor";
    EXPECT_TRUE(game.isEffectiveHd());
    // HD is in effect and would give a text scale of 1.0, so 0.8 can only come from FontScale.
    EXPECT_FLOAT_EQ(textScale, 0.8f) << "FontScale replaces the HD text scale";
    EXPECT_EQ(game.getAccumulator(), 0.0);
}

TEST_F(HoGameTest, FullscreenOptionMakesAFullscreenWindow)
{
    HoGame& game = fixture.makeGame();
    game.createWindow();
    auto* window = static_cast<KWindowD3D9*>(game.window());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isFullscreen());
}

TEST_F(HoGameTest, HdConfirmationAsksTheWindow)
{
    struct Case {
        uint32_t maxTexture;
        bool hd;
    };
    // The largest texture the device allows decides: 4096 is just enough for HD and 2048 is not.
    for (Case c : {Case{8192, true}, Case{4096, true}, Case{2048, false}}) {
        GameFixture local;
        local.maxTextureSize = c.maxTexture;
        local.mountPackage({{"game.xml", GameFixture::gameXml("")}});
        HoGame& game = local.makeGame();
        // initialize runs the whole start: options, window, then the HD check, which needs the
        // window's device and so cannot come earlier.
        game.initialize();
        ASSERT_NE(game.window(), nullptr);
        EXPECT_EQ(game.isEffectiveHd(), c.hd) << c.maxTexture;
        // The refusal is also written into the player's option, so the option and the state in
        // effect agree afterwards.
        EXPECT_EQ(game.isHdGraphicsOption(), c.hd) << c.maxTexture;
        EXPECT_EQ(textScale, c.hd ? 1.0f : 0.5f) << c.maxTexture;
        EXPECT_EQ(game.resolutionPackage(), c.hd ? "data_hd.pak" : "data_sd.pak")
            << "the SD package replaces the HD one";
        // The game has neither: a package a game may ship without is not
        // called missing.
        EXPECT_FALSE(local.logHas("data_hd.pak"));
        EXPECT_FALSE(local.logHas("data_sd.pak"));
    }
}

TEST_F(HoGameTest, WithoutHdResolutionNoResolutionPackageIsMounted)
{
    fixture.mountPackage({{"game.xml", GameFixture::gameXml("<HDResolution>0</HDResolution>")}});
    HoGame& game = fixture.makeGame();
    game.initialize();
    EXPECT_EQ(game.resolutionPackage(), "");
    // Without HD resolution the text scale is 1.0, not the 0.5 that goes with the SD package:
    // there is no smaller set of graphics to match.
    EXPECT_EQ(textScale, 1.0f);
}

TEST_F(HoGameTest, OptionsFileIsReadBeforeTheWindow)
{
    HoGame& game = fixture.makeGame();
    // Both values are the opposite of the defaults. If the window were made before the file was
    // read, it would be full screen and HD.
    writeFile(fixture.optionsFile(), "fullscreen=0\nhd_graphics=0\n");
    game.initialize();
    auto* window = static_cast<KWindowD3D9*>(game.window());
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_FALSE(game.isEffectiveHd());
    EXPECT_EQ(textScale, 0.5f);
    EXPECT_EQ(game.resolutionPackage(), "data_sd.pak");
}

TEST_F(HoGameTest, SetHdGraphicsSwitchesOnceAndRemounts)
{
    HoGame& game = fixture.makeGame();
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.createWindow();
    ASSERT_TRUE(game.isEffectiveHd());
    // The option is changed first and the switch made by the call below, which returns true only
    // when the HD state in effect really changes.
    game.setOptionNumber(kOptionHdGraphics, 0.0f);
    // With the log cleared, a line about data.pak can only mean that the packages were mounted
    // again; the second clearing lets the repeated call prove that it mounts nothing.
    logReset();
    EXPECT_TRUE(game.setHdGraphics(false));
    EXPECT_EQ(textScale, 0.5f);
    EXPECT_TRUE(fixture.logHas("data.pak"));
    EXPECT_EQ(game.resolutionPackage(), "data_sd.pak");
    logReset();
    EXPECT_FALSE(game.setHdGraphics(false)) << "a second call with the same value does nothing";
    EXPECT_FALSE(fixture.logHas("data.pak"));
}

TEST_F(HoGameTest, ForcedFullscreenWhenTheSmallestWindowDoesNotFit)
{
    HoGame& game = fixture.makeGame();
    EXPECT_FALSE(game.checkFullscreenMode()) << "no window yet";
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.createWindow();
    EXPECT_FALSE(game.checkFullscreenMode()) << "800 x 600 fits on 1920 x 1080";
    // The desktop shrinks after the window was made, so the check has to ask for the current size
    // on each call. A window of 800 x 600 does not fit a desktop of just that size, because its
    // frame needs room too.
    fixture.system.desktop = {800, 600, 60, 32};
    // The call that forces full screen returns true once; it sets the option, and the next call
    // finds nothing left to do.
    EXPECT_TRUE(game.checkFullscreenMode());
    EXPECT_TRUE(game.isFullscreenOption());
    EXPECT_FALSE(game.checkFullscreenMode()) << "already fullscreen";
}

// On a desktop too small for the smallest window the player's fullscreen=0
// cannot be honoured: the window is made full screen from the start (the
// splash plays in it, not in a window larger than the screen), the core's
// step forces the option as before, and the options file keeps the
// player's 0 for a screen that can show a window. A player's 1, and a 0 on
// a desktop that holds the window, are written as they are.
TEST_F(HoGameTest, ADesktopTooSmallForAWindowPlaysFullScreenAndKeepsThePlayersChoice)
{
    struct SmallDesktopCase {
        const char* name;
        int desktopWidth, desktopHeight;
        const char* options;
        bool fullscreenWindow;
        const char* written;
    };
    // The first two rows are the ones where what is played and what is written differ: full screen
    // on the desktop, 0 in the file. The last two are controls in which the player's value simply
    // holds.
    const SmallDesktopCase cases[] = {
        {"640 x 480, windowed asked", 640, 480, "fullscreen=0\n", true, "fullscreen=0\r\n"},
        {"800 x 600 (no room for the frame), windowed asked", 800, 600, "fullscreen=0\n", true, "fullscreen=0\r\n"},
        {"640 x 480, full screen asked", 640, 480, "fullscreen=1\n", true, "fullscreen=1\r\n"},
        {"1920 x 1080, windowed asked", 1920, 1080, "fullscreen=0\n", false, "fullscreen=0\r\n"},
    };
    for (const SmallDesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameFixture local;
        local.system.desktop = {c.desktopWidth, c.desktopHeight, 60, 32};
        local.mountPackage({{"game.xml", GameFixture::gameXml("<WideScreen>0</WideScreen>")}});
        HoGame& game = local.makeGame();
        writeFile(local.optionsFile(), c.options);
        // The player's value has to be read before createWindow, which decides between window and
        // full screen.
        game.readOptions();
        game.createWindow();
        auto* window = static_cast<KWindowD3D9*>(game.window());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->isFullscreen(), c.fullscreenWindow) << "the window the splash plays in";
        // The core's step: forced only over a 0 that does not fit.
        game.checkFullscreenMode();
        EXPECT_EQ(game.isFullscreenOption(), c.fullscreenWindow);
        // In the first two rows the option in memory is 1 by now, so writing it out directly would
        // lose the player's 0.
        game.saveOptions();
        // Fullscreen is the first line of the file, so comparing the start of the text is enough.
        EXPECT_EQ(readFile(local.optionsFile()).substr(0, std::strlen(c.written)), c.written);
    }
}

TEST_F(HoGameTest, HardwareCursorOption)
{
    HoGame& game = fixture.makeGame();
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.createWindow();
    // Setting the option alone does not touch the cursor; applyHardwareCursor carries it over to
    // the system, in both directions.
    game.setOptionNumber(kOptionHardwareCursor, 1.0f);
    EXPECT_TRUE(game.applyHardwareCursor());
    EXPECT_FALSE(isSystemCursorHidden());
    game.setOptionNumber(kOptionHardwareCursor, 0.0f);
    EXPECT_TRUE(game.applyHardwareCursor());
    EXPECT_TRUE(isSystemCursorHidden());
}

TEST_F(HoGameTest, WorldViewIsKeptAndPassedOn)
{
    HoGame& game = fixture.makeGame();
    game.setOptionNumber(kOptionFullscreen, 0.0f);
    game.createWindow();
    // Arguments are x, y, angle and zoom, as the getters below return them.
    game.setWorldView(10, 20, 30, 2);
    EXPECT_EQ(game.worldViewX(), 10.0f);
    EXPECT_EQ(game.worldViewY(), 20.0f);
    EXPECT_EQ(game.worldViewAngle(), 30.0f);
    EXPECT_EQ(game.worldViewZoom(), 2.0f);
    auto* window = static_cast<KWindowD3D9*>(game.window());
    // Direct3D matrices keep the translation in the fourth row, and an identity matrix has 0
    // there, so any other value shows that the view reached the window.
    EXPECT_NE(window->getWorldViewMatrix().m[3][0], 0.0f);
}

} // namespace
