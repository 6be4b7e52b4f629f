/*
 * Tests a puzzle in which strings joined to movable pins must be pulled apart until none crosses
 * another. The tests climb in layers: the geometry on bare records, the puzzle driven by its
 * script in a small content, the laying of string pieces while drawing, and a full board compared
 * with a stored picture. Strings only point at their pins, so a test moves a pin and the next
 * check or draw follows it. In the content tests the script makes the strings, ticks run the
 * check, and a counter in the script shows how often the end was announced.
 */
#include "MiniGames/Untangle/HoSceneUntangle.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Content/HeadlessPlayer.h"
#include "Game/HoGame.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"
#include "Scenes/ReferencePictureSupport.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

using Point = KVector2;

// ---- geometry ----

TEST(HoSceneUntangleGeometry, CrossingOfTwoStrings)
{
    // The point in at is compared only where crosses is true; the other cases leave it empty.
    struct Case {
        const char* what;
        Point a1, b1, a2, b2;
        bool crosses;
        Point at;
    };
    // Meeting at an end does not count: strings that share the pin at (100, 0) give no crossing,
    // nor does one that stops 5 short, while one that reaches 5 over does. On one line the point
    // is the middle of the first string even where the second does not reach it: 20 to 120 gives
    // 70, though the second covers only 40 to 60.
    const Case cases[] = {
        {"an X crosses in the middle", {0, 0}, {100, 100}, {0, 100}, {100, 0}, true, {50, 50}},
        {"strings that only meet at a shared pin", {0, 0}, {100, 0}, {100, 0}, {100, 100}, false, {}},
        {"a shared pin in a straight line", {0, 0}, {100, 0}, {100, 0}, {200, 0}, false, {}},
        {"parallel strings", {0, 0}, {100, 0}, {0, 10}, {100, 10}, false, {}},
        {"a T that stops short", {0, 0}, {100, 0}, {50, 5}, {50, 100}, false, {}},
        {"a T that reaches over", {0, 0}, {100, 0}, {50, -5}, {50, 100}, true, {50, 0}},
        // Overlapping on one line: the middle of the first, shortened.
        {"collinear and overlapping", {0, 0}, {100, 0}, {50, 0}, {150, 0}, true, {50, 0}},
        {"collinear, one inside the other", {10, 20}, {10, 120}, {10, 40}, {10, 60}, true, {10, 70}},
        {"collinear and apart", {0, 0}, {100, 0}, {200, 0}, {300, 0}, false, {}},
    };
    for (const Case& c : cases) {
        // The answer is a point, with (-1, -1) standing for no crossing. That is a fixed mark and
        // is compared exactly, while a real crossing is calculated and gets a tolerance.
        const Point p =
            HoSceneUntangle::crossing(HoSceneUntangle::segmentOf(c.a1, c.b1), HoSceneUntangle::segmentOf(c.a2, c.b2));
        if (c.crosses) {
            EXPECT_NEAR(p.x, c.at.x, 0.01f) << c.what;
            EXPECT_NEAR(p.y, c.at.y, 0.01f) << c.what;
        } else {
            EXPECT_EQ(p.x, -1.0f) << c.what;
            EXPECT_EQ(p.y, -1.0f) << c.what;
        }
    }
}

// Pins are elements; the strings of these tests are records without figures.
struct PinBoard {
    // The board owns the pins and hands out plain pointers. They stay valid while the list grows,
    // because only the unique_ptrs move and not the elements, but they end with the board.
    ESceneElement* pin(float x, float y)
    {
        auto element = std::make_unique<ESceneElement>();
        element->x.setNumber(x);
        element->y.setNumber(y);
        pins.push_back(std::move(element));
        return pins.back().get();
    }
    std::vector<std::unique_ptr<ESceneElement>> pins;
};

// Makes a bare record on the heap that the caller has to take over: the angle test wraps it in a
// unique_ptr, the check test appends it to a scene's list. A null pin is stored as it is.
HoSceneUntangle::UntangleString* string(ESceneElement* a, ESceneElement* b)
{
    auto* s = new HoSceneUntangle::UntangleString();
    s->pinA = a;
    s->pinB = b;
    return s;
}

TEST(HoSceneUntangleGeometry, AngleAtASharedPin)
{
    PinBoard board;
    const float r = 100.0f;
    // Puts a pin on a circle of radius 100 around the origin, so the angle between two strings
    // from the centre is the difference of their degrees.
    auto at = [&](float degrees) {
        const double rad = degrees * 3.14159265358979323846 / 180.0;
        return board.pin(static_cast<float>(r * std::cos(rad)), static_cast<float>(r * std::sin(rad)));
    };
    ESceneElement* centre = board.pin(0, 0);
    ESceneElement* east = at(0);
    struct Case {
        const char* what;
        ESceneElement* a1;
        ESceneElement* b1;
        ESceneElement* a2;
        ESceneElement* b2;
        float degrees;
    };
    ESceneElement* five = at(5);
    ESceneElement* fifteen = at(15);
    ESceneElement* north = at(90);
    ESceneElement* west = at(180);
    ESceneElement* far = board.pin(500, 500);
    ESceneElement* farther = board.pin(600, 500);
    ESceneElement* onCentre = board.pin(0, 0);
    // The result is in degrees. A string that runs back along the other gives 0, and so does one
    // without length. Without a shared pin the answer is 1000, more than the 180 degrees two
    // strings can reach, so such a pair does not look too narrow.
    const Case cases[] = {
        {"5 degrees, shared pin first in both", centre, east, centre, five, 5.0f},
        {"15 degrees, shared pin last in one", east, centre, centre, fifteen, 15.0f},
        {"a right angle, shared pin last in both", north, centre, east, centre, 90.0f},
        {"a straight line", west, centre, centre, east, 180.0f},
        {"the same string twice", centre, east, east, centre, 0.0f},
        {"a pin lying on the shared pin", centre, onCentre, centre, east, 0.0f},
        {"no shared pin", centre, east, far, farther, 1000.0f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<HoSceneUntangle::UntangleString> first(string(c.a1, c.b1));
        std::unique_ptr<HoSceneUntangle::UntangleString> second(string(c.a2, c.b2));
        EXPECT_NEAR(HoSceneUntangle::angleAtSharedPin(*first, *second), c.degrees, 0.01f) << c.what;
        // Swapping the two strings must not change the angle.
        EXPECT_NEAR(HoSceneUntangle::angleAtSharedPin(*second, *first), c.degrees, 0.01f) << c.what;
    }
}

TEST(HoSceneUntangleGeometry, TheCheckMarksCrossingAndNarrowStrings)
{
    // Declared before the scene and therefore destroyed after it, since the scene's strings point
    // at these pins.
    PinBoard board;
    HoSceneUntangle scene;
    ESceneElement* centre = board.pin(0, 0);
    ESceneElement* east = board.pin(100, 0);
    ESceneElement* five = board.pin(99.62f, 8.72f);   // 5 degrees
    ESceneElement* north = board.pin(0, 100);
    ESceneElement* below = board.pin(50, -50);
    ESceneElement* above = board.pin(50, 50);
    scene.strings.append(string(centre, east));
    scene.strings.append(string(centre, five));
    scene.strings.append(string(centre, north));
    scene.strings.append(string(centre, nullptr)); // a pin that no longer exists
    // True means that at least one string is tangled. The first two leave the centre 5 degrees
    // apart, below the default minimum of 10, so both are marked. The third stands at least 85
    // degrees from either and stays unmarked.
    EXPECT_TRUE(scene.checkTangles());
    EXPECT_TRUE(scene.strings[0]->tangled);
    EXPECT_TRUE(scene.strings[1]->tangled);
    EXPECT_FALSE(scene.strings[2]->tangled);
    EXPECT_FALSE(scene.strings[3]->tangled) << "a string without both pins is left out";

    // Opened to 15 degrees: nothing is tangled any more, with the default.
    five->x.setNumber(96.59f);
    // The point (96.59, 25.88) lies at 15 degrees on the radius of 100, above the minimum of 10.
    // Two strings were marked by the last check, so this one must also take old marks back.
    five->y.setNumber(25.88f);
    EXPECT_FALSE(scene.checkTangles());
    for (auto* s : scene.strings)
        EXPECT_FALSE(s->tangled);
    // A smaller minimum angle lets 5 degrees pass; a string across marks.
    five->x.setNumber(99.62f);
    five->y.setNumber(8.72f);
    scene.lowAngle = 4.0f;
    EXPECT_FALSE(scene.checkTangles());
    // Runs along x = 50 and crosses the string to east at (50, 0) and the one to five near (50,
    // 4.4). The string to north lies on x = 0 and is not touched. The new string gets index 4,
    // because the one without a second pin still holds index 3.
    scene.strings.append(string(below, above));
    EXPECT_TRUE(scene.checkTangles());
    EXPECT_TRUE(scene.strings[0]->tangled);
    EXPECT_FALSE(scene.strings[2]->tangled);
    EXPECT_TRUE(scene.strings[4]->tangled);
}

// ---- the scene in a content ----

// A content whose start scene is the puzzle "mg_untangle" with pins 01..04
// on the corners of a square, the two string templates and `script`.
std::map<std::string, std::string> puzzleFiles(const std::string& script, bool withTemplates = true,
                                               bool withPins = true)
{
    // The keys are paths within the game folder, the values the whole text of each file.
    std::map<std::string, std::string> files;
    files["data/game.cfg"] = "scenes.paths.gameplay=scenes/\n";
    files["data/main/scenes.cfg"] = "data/main/scenes/mg_untangle/mg_untangle\n";
    std::string records;
    auto element = [&](const std::string& name, int x, int y, int z) {
        records += "O " + name + "\nW 20\nH 4\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " + std::to_string(x) + "\nY 1\nK 0 " +
                   std::to_string(y) + "\nZ 1\nK 0 " + std::to_string(z) + "\n";
    };
    if (withPins) {
        element("untangle_pin_01", 100, 100, 10);
        element("untangle_pin_02", 300, 100, 10);
        element("untangle_pin_03", 300, 300, 10);
        element("untangle_pin_04", 100, 300, 10);
    }
    // The templates wait off the board at (-100, -100). Their depth of 50 lies between the pins at
    // 10 and the background at 100, and the scene takes it over as the depth of its strings.
    if (withTemplates) {
        element("untangle_string", -100, -100, 50);
        element("untangle_string_tangled", -100, -100, 50);
    }
    element("background", 512, 384, 100);
    files["data/main/scenes/mg_untangle/mg_untangle.scene"] = records;
    // The handler adds one on each call, so "#over" tells an end announced once from one announced
    // again on later ticks.
    files["data/main/scenes/mg_untangle/mg_untangle.script"] =
        "fun on_untangle_game_over {\n add #over 1\n}\n" + script;
    return files;
}

// The square's sides as strings, and its diagonals crossing.
const char* kSquareScript = "fun make_square {\n"
                            " new_untangle_string $untangle_pin_01 $untangle_pin_02\n"
                            " new_untangle_string $untangle_pin_02 $untangle_pin_03\n"
                            " new_untangle_string $untangle_pin_03 $untangle_pin_04\n"
                            " new_untangle_string $untangle_pin_04 $untangle_pin_01\n"
                            "}\n"
                            "fun make_cross {\n"
                            " new_untangle_string $untangle_pin_01 $untangle_pin_03\n"
                            " new_untangle_string $untangle_pin_02 $untangle_pin_04\n"
                            "}\n"
                            "fun clear {\n clear_untangle_strings\n}\n"
                            "fun bad {\n new_untangle_string untangle_pin_01 5\n}\n";

// Starts a content from the given files and gives the tests short ways to call its script, to read
// and set its variables and to let time pass. A test has to check scene before using it: the
// pointer is null when "mg_untangle" did not become a HoSceneUntangle.
class UntangleContent {
public:
    explicit UntangleContent(std::map<std::string, std::string> files) : fixture(std::move(files))
    {
        content = &fixture.start();
        scene = dynamic_cast<HoSceneUntangle*>(content->findScene("mg_untangle"));
    }
    // The name must be that of a function in the scene's script, as the result of the lookup is
    // used directly.
    void call(const char* function) { scene->scriptContext->getFunction(function)->call(true); }
    // A variable that does not exist or holds no number reads as 0. The test scripts give "#over"
    // no starting value, so the tests can still compare it with 0 before the end handler has run.
    float number(const char* name)
    {
        EValue* value = contenttest::sceneVariable(scene, name);
        return value != nullptr && value->isNumber() ? value->payload.number : 0.0f;
    }
    // The puzzle's settings are plain script variables. A blocked check works from the next tick
    // on, while the minimum angle and the keeping of strings are read into the scene when the
    // strings are cleared.
    void set(const char* name, float value)
    {
        scene->scriptContext->getVariable(contenttest::name(name))->value->setNumber(value);
    }
    // Ticks the puzzle's scene alone, without drawing and without going through the content.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            scene->tick();
    }
    // Counts from 1 as the names do, while the scene's own list of pins counts from 0: pin(3)
    // looks for untangle_pin_03. The scene is asked anew each time, so after a reload this gives
    // the new element and not a freed one.
    ESceneElement* pin(int i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "untangle_pin_%02d", i);
        return scene->findElement(contenttest::name(name));
    }

    // Holds the running content. The two pointers below only borrow from it and are of no use once
    // it is gone.
    contenttest::ContentFixture fixture;
    HoContent* content = nullptr;
    HoSceneUntangle* scene = nullptr;
};

TEST(HoSceneUntangleContent, TheFactoryMakesThePuzzleAndItsSetUpCollectsThePins)
{
    UntangleContent puzzle(puzzleFiles(kSquareScript));
    ASSERT_NE(puzzle.scene, nullptr);
    EXPECT_STREQ(puzzle.scene->kindName, "HoSceneUntangle");
    // Of the seven elements in the scene only the four pins are collected; the two templates and
    // the background are left out.
    EXPECT_EQ(puzzle.scene->pins.count(), 4);
    EXPECT_TRUE(puzzle.scene->playing);
    EXPECT_EQ(puzzle.scene->lowAngle, 10.0f);
}

TEST(HoSceneUntangleContent, ASquareIsSolvedOnceAndACrossIsNot)
{
    UntangleContent puzzle(puzzleFiles(kSquareScript));
    ASSERT_NE(puzzle.scene, nullptr);
    // No strings: the puzzle does not end.
    puzzle.ticks(3);
    EXPECT_TRUE(puzzle.scene->playing);
    EXPECT_EQ(puzzle.number("#over"), 0.0f);

    // The diagonals 01-03 and 02-04 of the square meet at (200, 200) and share no pin, so only the
    // crossing can mark them.
    puzzle.call("make_cross");
    ASSERT_EQ(puzzle.scene->strings.count(), 2);
    EXPECT_EQ(puzzle.scene->stringDepth, 50.0f);
    puzzle.ticks(2);
    EXPECT_TRUE(puzzle.scene->strings[0]->tangled);
    EXPECT_TRUE(puzzle.scene->strings[1]->tangled);
    EXPECT_TRUE(puzzle.scene->playing);

    // The player drags pin 03 out of the way: the strings no longer cross.
    puzzle.pin(3)->x.setNumber(600);
    // With pin 03 at (600, 50) its string passes x = 300 at y = 80. The other string starts there
    // at y = 100 and runs down to the left, so the two stay apart.
    puzzle.pin(3)->y.setNumber(50);
    puzzle.ticks(1);
    EXPECT_FALSE(puzzle.scene->playing);
    EXPECT_EQ(puzzle.number("#over"), 1.0f);
    puzzle.ticks(3);
    EXPECT_EQ(puzzle.number("#over"), 1.0f) << "the end is announced once";
}

TEST(HoSceneUntangleContent, TheBlockedCheckStillMarksButNeverEnds)
{
    UntangleContent puzzle(puzzleFiles(kSquareScript));
    ASSERT_NE(puzzle.scene, nullptr);
    puzzle.set("#UNTANGLE_BLOCK_CHECK", 1.0f);
    puzzle.call("make_cross");
    puzzle.ticks(1);
    EXPECT_TRUE(puzzle.scene->strings[0]->tangled);
    puzzle.pin(3)->x.setNumber(600);
    puzzle.pin(3)->y.setNumber(50);
    puzzle.ticks(2);
    // The same move ends the puzzle when the check is not blocked. Here the marks still follow the
    // pins, and only the end is held back.
    EXPECT_FALSE(puzzle.scene->strings[0]->tangled);
    EXPECT_TRUE(puzzle.scene->playing);
    EXPECT_EQ(puzzle.number("#over"), 0.0f);
}

TEST(HoSceneUntangleContent, ClearingStartsAgainWithTheSettingsOfNow)
{
    UntangleContent puzzle(puzzleFiles(kSquareScript));
    ASSERT_NE(puzzle.scene, nullptr);
    // Neighbouring sides meet at 90 degrees, well over the minimum of 10, and opposite sides are
    // parallel, so the first tick ends the puzzle.
    puzzle.call("make_square");
    puzzle.ticks(1);
    EXPECT_FALSE(puzzle.scene->playing);
    EXPECT_EQ(puzzle.number("#over"), 1.0f);

    // Both variables have to be set before the clear, which is the moment the scene takes them
    // over.
    puzzle.set("#UNTANGLE_LOW_ANGLE", 95.0f);
    puzzle.set("#UNTANGLE_KEEP_STRINGS", 1.0f);
    puzzle.call("clear");
    EXPECT_EQ(puzzle.scene->strings.count(), 0);
    EXPECT_EQ(puzzle.scene->pins.count(), 4) << "the pins are collected once, not twice";
    // Clearing also puts a puzzle that had already ended back into play.
    EXPECT_TRUE(puzzle.scene->playing);
    EXPECT_EQ(puzzle.scene->lowAngle, 95.0f);
    EXPECT_TRUE(puzzle.scene->keepStrings);
    // Right angles are now too narrow.
    puzzle.call("make_square");
    puzzle.ticks(1);
    EXPECT_TRUE(puzzle.scene->playing);
    EXPECT_TRUE(puzzle.scene->strings[0]->tangled);
}

TEST(HoSceneUntangleContent, BadCallsAndMissingPiecesAreLoggedAndPlayable)
{
    {
        UntangleContent puzzle(puzzleFiles(kSquareScript));
        ASSERT_NE(puzzle.scene, nullptr);
        // The first argument lacks the $ that the good calls put before a pin's name, and the
        // second is a number. The call is refused with a log line and leaves no half-made string
        // behind.
        puzzle.call("bad");
        EXPECT_TRUE(puzzle.fixture.logHas("new_untangle_string() called with invalid params."));
        EXPECT_EQ(puzzle.scene->strings.count(), 0);
    }
    {
        // Without the two templates no string can be made, so the call only logs. The pins are
        // there, so the puzzle stays in play, and with no strings it does not end either.
        UntangleContent puzzle(puzzleFiles(kSquareScript, false));
        ASSERT_NE(puzzle.scene, nullptr);
        puzzle.call("make_square");
        EXPECT_TRUE(puzzle.fixture.logHas("new_untangle_string() called but cannot find base elements in scene."));
        EXPECT_EQ(puzzle.scene->strings.count(), 0);
        puzzle.ticks(2);
        EXPECT_TRUE(puzzle.scene->playing);
    }
    {
        // Without pins the puzzle is out of play from the start. That must not pass for a solved
        // board, so the end handler stays uncalled.
        UntangleContent puzzle(puzzleFiles(kSquareScript, true, false));
        ASSERT_NE(puzzle.scene, nullptr);
        EXPECT_TRUE(puzzle.fixture.logHas("This scene is Untangle mini game but has no pins. Player can't play it."));
        EXPECT_FALSE(puzzle.scene->playing);
        puzzle.ticks(2);
        EXPECT_EQ(puzzle.number("#over"), 0.0f);
    }
}

TEST(HoSceneUntangleContent, StringsSurviveASaveInBothFormats)
{
    UntangleContent puzzle(puzzleFiles(kSquareScript));
    ASSERT_NE(puzzle.scene, nullptr);
    puzzle.call("make_cross");
    ASSERT_EQ(puzzle.scene->strings.count(), 2);

    // The scene's own state comes first; its values need the content's links.
    HoHostSaveLinks links(*puzzle.content);
    HoBinarySaveArchive writer(&links);
    ASSERT_TRUE(writer.beginWrite());
    // The same method writes and reads, and the archive it is given decides which; further down it
    // gets readers. The XML counterpart works alike.
    ASSERT_TRUE(puzzle.scene->serializeBinary(writer));
    const std::vector<uint8_t> bytes = writer.bytes();

    HoXmlSaveArchive xml(nullptr, nullptr);
    ASSERT_TRUE(xml.openForSave(""));
    ASSERT_TRUE(puzzle.scene->serializeXml(xml));

    // Emptied first, so the two strings found after reading can only come from the saved bytes.
    puzzle.scene->clearStrings();
    HoBinarySaveArchive reader(&links);
    ASSERT_TRUE(reader.openForReadBytes(std::string(bytes.begin(), bytes.end())));
    ASSERT_TRUE(puzzle.scene->serializeBinary(reader));
    ASSERT_EQ(puzzle.scene->strings.count(), 2);
    // Reading has to join the strings to the living elements of the scene again, so the pointers
    // themselves are compared and not just the names.
    EXPECT_EQ(puzzle.scene->strings[0]->pinA, puzzle.pin(1));
    EXPECT_EQ(puzzle.scene->strings[1]->pinB, puzzle.pin(4));

    // A damaged save: the count is read, the names are not there.
    HoBinarySaveArchive shortReader(&links);
    // With the last 8 bytes gone, reading must report failure and not pass with fewer strings.
    ASSERT_TRUE(shortReader.openForReadBytes(std::string(bytes.begin(), bytes.end() - 8)));
    EXPECT_FALSE(puzzle.scene->serializeBinary(shortReader));

    puzzle.scene->clearStrings();
    pugi::xml_document saved;
    // The saved text is parsed into a document of the test's own, so that entries can be added by
    // hand before it is loaded back.
    ASSERT_TRUE(saved.load_string(xml.globalText().c_str()));
    pugi::xml_node root = saved;
    pugi::xml_node list = root.child("MG_UNTANGLE");
    ASSERT_TRUE(list);
    // An entry without its second pin is passed over; one naming a pin that
    // is gone gives a string left out of the check.
    list.append_child("UntangleElement").append_attribute("StartElement") = "untangle_pin_01";
    pugi::xml_node gone = list.append_child("UntangleElement");
    gone.append_attribute("StartElement") = "untangle_pin_01";
    gone.append_attribute("StopElement") = "no_such_pin";
    HoXmlSaveArchive loader(nullptr, nullptr);
    // The loader starts at the document itself, because the scene's node MG_UNTANGLE is a child of
    // it.
    loader.setCurrentNode(root);
    ASSERT_TRUE(puzzle.scene->serializeXml(loader));
    // The two saved strings and the one with the unknown pin make three, and the entry without a
    // second pin adds none. Index 2 is therefore the string whose pinB is null, and the tick below
    // has to cope with it.
    ASSERT_EQ(puzzle.scene->strings.count(), 3);
    EXPECT_EQ(puzzle.scene->strings[1]->pinB, puzzle.pin(4));
    EXPECT_EQ(puzzle.scene->strings[2]->pinB, nullptr);
    puzzle.ticks(1);
    EXPECT_FALSE(puzzle.scene->strings[2]->tangled);
}

// A family unloaded at a room change (lazy loading) frees the elements of
// its scenes: the puzzle keeps no string or pin of them, saves none, and
// sets itself up again when the family loads again.
TEST(HoSceneUntangleContent, AnUnloadedPuzzleKeepsNothingOfItsElementsAndLoadsAgain)
{
    UntangleContent puzzle(puzzleFiles(kSquareScript));
    ASSERT_NE(puzzle.scene, nullptr);
    puzzle.call("make_cross");
    ASSERT_EQ(puzzle.scene->strings.count(), 2);

    puzzle.scene->unload();
    EXPECT_EQ(puzzle.scene->strings.count(), 0);
    EXPECT_EQ(puzzle.scene->pins.count(), 0);
    EXPECT_FALSE(puzzle.scene->playing);
    // Ticks and both kinds of save can come while the puzzle is unloaded. They must succeed with
    // empty lists and must not reach for the freed elements.
    puzzle.ticks(2);
    HoHostSaveLinks links(*puzzle.content);
    HoBinarySaveArchive writer(&links);
    ASSERT_TRUE(writer.beginWrite());
    EXPECT_TRUE(puzzle.scene->serializeBinary(writer));
    HoXmlSaveArchive xml(nullptr, nullptr);
    ASSERT_TRUE(xml.openForSave(""));
    EXPECT_TRUE(puzzle.scene->serializeXml(xml));
    EXPECT_EQ(xml.globalText().find("UntangleElement"), std::string::npos);

    // The steps of a load are run by hand: the scripts first, then the scene and its setup, and
    // the init parts of the script last.
    puzzle.scene->scriptContext->loadScripts();
    puzzle.scene->load();
    puzzle.scene->afterLoad();
    puzzle.scene->setup();
    puzzle.scene->scriptContext->runPreInit();
    puzzle.scene->scriptContext->runInit();
    EXPECT_EQ(puzzle.scene->pins.count(), 4);
    EXPECT_TRUE(puzzle.scene->playing);
    puzzle.call("make_cross");
    ASSERT_EQ(puzzle.scene->strings.count(), 2);
    EXPECT_EQ(puzzle.scene->strings[0]->pinA, puzzle.pin(1));
}

// ---- drawing ----

class HoSceneUntangleDraw : public picturetest::PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        // A skip in the base class only leaves the base's own SetUp, so it has to be asked for
        // here. The scene then stays null.
        if (IsSkipped())
            return;
        buildSineTables();
        scene = std::make_unique<HoSceneUntangle>();
        scene->initialize("mg_untangle", "");
    }
    // The order matters: the batch is drawn out first, then the scene goes, whose elements point
    // at the pictures, then the pictures, and the base class comes last. The engine is checked
    // because this also runs after a skipped SetUp.
    void TearDown() override
    {
        // The batch still points at the strings' pictures.
        if (engine)
            engine->flushBatch();
        scene.reset();
        images.clear();
        PictureTest::TearDown();
    }
    // Makes a picture of the given width and 4 pixels high, and an element that shows it. Size and
    // scale are filled in by hand, as no scene file is loaded here. The element only borrows the
    // picture, which stays alive through the images list.
    ESceneElement* add(const std::string& name, int width, float x, float y, float z)
    {
        makePicture(name + ".png", width, 4, "red");
        auto image = std::make_unique<HoSceneImage>();
        image->load(path(name + ".png"));
        auto* element = new ESceneElement;
        element->initialize(scene.get(), name.c_str());
        element->renderable = image.get();
        element->x.setNumber(x);
        element->y.setNumber(y);
        element->z.setNumber(z);
        element->baseWidth = static_cast<float>(width);
        element->baseHeight = 4.0f;
        element->absolute.scaleX.setNumber(1.0f);
        element->absolute.scaleY.setNumber(1.0f);
        scene->addElement(element);
        scene->updateOrder.append(element);
        images.push_back(std::move(image));
        return element;
    }

    std::unique_ptr<HoSceneUntangle> scene;
    // Members are destroyed from last to first, which would free these pictures before the scene
    // that uses them. TearDown therefore resets the scene first.
    std::vector<std::unique_ptr<HoSceneImage>> images;
};

TEST_F(HoSceneUntangleDraw, PiecesAreLaidFromPinToPin)
{
    ESceneElement* a = add("untangle_pin_01", 8, 0, 100, 3);
    ESceneElement* b = add("untangle_pin_02", 8, 100, 100, 3);
    // Both templates have to be in the scene before a string is added, since no string can be made
    // without them.
    add("untangle_string", 10, -50, -50, 7);
    add("untangle_string_tangled", 10, -50, -50, 7);
    scene->afterLoad();
    HoSceneUntangle::UntangleString* s = scene->addString(a, b);
    ASSERT_NE(s, nullptr);
    // One figure is moved along the string and drawn for each piece, so afterwards it holds the
    // place of the last one. Pieces 10 wide start 9 apart and overlap by a pixel: 1, 10, 19 and so
    // on up to 91. The next would start at 100, past the end at 99.
    scene->drawStrings();
    // From (1, 100) to (99, 100): pieces every 9 pixels, the last at 91.
    EXPECT_EQ(s->normalFigure->x(), 91.0f);
    EXPECT_EQ(s->normalFigure->y(), 100.0f);
    EXPECT_NEAR(s->normalFigure->angle(), 1.0f - 180.0f, 0.01f);
    EXPECT_EQ(s->normalFigure->width(), 10.0f);
}

TEST_F(HoSceneUntangleDraw, AThinOrStretchedStringIsOnePieceOverTheWholeString)
{
    ESceneElement* a = add("untangle_pin_01", 8, 0, 0, 3);
    ESceneElement* b = add("untangle_pin_02", 8, 0, 200, 3);
    // One pixel wide: the row of pieces would never move on.
    add("untangle_string", 1, -50, -50, 7);
    add("untangle_string_tangled", 1, -50, -50, 7);
    scene->afterLoad();
    HoSceneUntangle::UntangleString* thin = scene->addString(a, b);
    ASSERT_NE(thin, nullptr);
    scene->drawStrings();
    // The pins are 200 apart and the string stops one pixel short of each, which leaves 198,
    // starting at y = 1. With a width of 1 and an overlap of 1 the step between pieces would be 0,
    // so a single piece is stretched over the whole length.
    EXPECT_NEAR(thin->normalFigure->width(), 198.0f, 0.01f);
    EXPECT_EQ(thin->normalFigure->x(), 0.0f);
    EXPECT_EQ(thin->normalFigure->y(), 1.0f);

    // Pins thrown a world apart: drawing still ends.
    b->y.setNumber(1.0e30f);
    // The width is worked out from the pins at each draw, so a string made before the move spans
    // the new distance.
    scene->drawStrings();
    EXPECT_GT(thin->normalFigure->width(), 1.0e29f);

    // Set before addString, because a string takes over this setting when it is made.
    scene->stretchStrings = true;
    HoSceneUntangle::UntangleString* stretched = scene->addString(b, a);
    ASSERT_NE(stretched, nullptr);
    EXPECT_TRUE(stretched->stretch);
    EXPECT_EQ(scene->findElement("untangle_string")->absolute.pivotX.numberOr(0.0f), 1.0f);
}

TEST_F(HoSceneUntangleDraw, TheStringsAreDrawnOnceAtTheirDepthAndNotAfterTheEnd)
{
    ESceneElement* a = add("untangle_pin_01", 8, 0, 100, 3);
    ESceneElement* b = add("untangle_pin_02", 8, 100, 100, 3);
    ESceneElement* normal = add("untangle_string", 10, -50, -50, 7);
    ESceneElement* tangled = add("untangle_string_tangled", 10, -50, -50, 7);
    scene->afterLoad();
    HoSceneUntangle::UntangleString* s = scene->addString(a, b);
    ASSERT_NE(s, nullptr);
    scene->draw(1.0f, nullptr, false);
    EXPECT_EQ(s->normalFigure->x(), 91.0f);

    // Once the puzzle ended the strings go, unless they are kept.
    s->normalFigure->setX(0.0f);
    scene->playing = false;
    scene->draw(1.0f, nullptr, false);
    EXPECT_EQ(s->normalFigure->x(), 0.0f);
    scene->keepStrings = true;
    scene->draw(1.0f, nullptr, false);
    EXPECT_EQ(s->normalFigure->x(), 91.0f);
    EXPECT_EQ(tangled->z.numberOr(0.0f), normal->z.numberOr(0.0f));
}

// ---- a full board in the running game ----

// The game of a full board: 40 pins on a ring joined by 80 strings that
// cross one another everywhere, the check blocked so that the puzzle never
// ends. The string pictures are 16 x 8 with colours that change along the
// piece and see-through edges, so that how the pieces lie, overlap and
// sample their picture shows in the drawn frame.
constexpr int kUntangleBoardPins = 40;
// Two strings for each pin: the first 40 lead 7 places on around the ring, the other 40 lead 13
// places on.
constexpr int kUntangleBoardStrings = 80;

// Gives the pixels of one piece row by row, each with alpha in the high byte, followed by red,
// green and blue.
std::vector<uint32_t> untangleBoardPiece(uint32_t red, uint32_t green, uint32_t blue)
{
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // The end columns are tested before the edge rows, so the corners get 0x90 and not
            // 0x60.
            const uint32_t alpha = (x == 0 || x == 15) ? 0x90u : (y == 0 || y == 7) ? 0x60u : 0xFFu;
            // The arithmetic is unsigned and must not fall below zero, or the colour would spill
            // into the other bytes. Red loses up to 90 across the 16 columns and green 32 in the
            // lower four rows. The lowest values passed in, red 0xC0 and green 0x30, end at 102
            // and 16.
            const uint32_t r = red - x * 6;
            const uint32_t g = green - (y & 4) * 8;
            const uint32_t b = blue;
            pixels.push_back(alpha << 24 | r << 16 | g << 8 | b);
        }
    return pixels;
}

// Writes the game into `folder`; false when a picture could not be made.
bool writeUntangleBoard(const std::filesystem::path& folder)
{
    using testsupport::writeFile;
    writeFile(folder / "game.xml",
              testsupport::GameFixture::gameXml("<GameName>Board</GameName>\n<SafeGameName>Board</SafeGameName>\n"
                                                "<ScreenWidth>1024</ScreenWidth>\n<ScreenHeight>768</ScreenHeight>\n"
                                                "<WideScreen>0</WideScreen>\n<HDResolution>0</HDResolution>"));
    writeFile(folder / "data/content.cfg", "main=data/main\n");
    writeFile(folder / "data/game.cfg", "startup=mg_untangle\ntextures.atlas=0\n");
    writeFile(folder / "data/main/scenes.cfg", "data/main/scenes/mg_untangle/mg_untangle\n");
    const std::filesystem::path scene = folder / "data/main/scenes/mg_untangle";
    // Made at this point because the pictures are written into the folder before its text files.
    std::filesystem::create_directories(scene);
    std::vector<uint32_t> pin;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 44; ++x) {
            // The centre of 44 pixels lies between pixels 21 and 22, so the distances are doubled
            // to stay whole numbers: those two give -1 and 1. The limit of 38 is doubled as well
            // and stands for a radius of 19 pixels. Outside it the pixel is fully transparent.
            const int dx = 2 * x - 43;
            const int dy = 2 * y - 43;
            pin.push_back(dx * dx + dy * dy <= 38 * 38 ? 0xFFC9A227u : 0u);
        }
    // Stops at the first picture that cannot be written, before any scene record refers to it.
    if (!refpicture::writePng(std::vector<uint32_t>(1024 * 768, 0xFF3A2A18u), 1024, 768, scene / "background.png") ||
        !refpicture::writePng(pin, 44, 44, scene / "pin.png") ||
        !refpicture::writePng(untangleBoardPiece(0xC0, 0xB0, 0x90), 16, 8, scene / "string.png") ||
        !refpicture::writePng(untangleBoardPiece(0xE0, 0x30, 0x20), 16, 8, scene / "tangled.png"))
        return false;
    std::string records;
    // An element record with its picture after its name.
    const auto picture = [&](const std::string& name, const char* file, int w, int h, int x, int y, int z) {
        // The record from elementRecord must begin with exactly this line. Its length is cut off
        // the front, and the line is put back with the picture's line behind it; a different
        // beginning would cut into the rest of the record.
        const std::string head = "O " + name + "\n";
        records += head + "I " + file + "\n" + contenttest::elementRecord(name, w, h, x, y, z).substr(head.size());
    };
    std::string strings = "fun make_strings {\n";
    for (int i = 0; i < kUntangleBoardPins; ++i) {
        // The pins stand 9 degrees apart. The first is at (842, 384), straight to the right of the
        // centre. The offsets are cut towards zero, so a pin may lie up to a pixel nearer the
        // centre in x and y.
        const double angle = 2.0 * 3.14159265358979 * i / kUntangleBoardPins;
        char name[32];
        std::snprintf(name, sizeof name, "untangle_pin_%02d", i + 1);
        picture(name, "pin.png", 44, 44, 512 + int(330 * std::cos(angle)), 384 + int(330 * std::sin(angle)), 10);
    }
    for (int i = 0; i < kUntangleBoardStrings; ++i) {
        // The remainder closes the ring: string 39 starts at index 39 and ends at 46 - 40 = 6,
        // which are pins 40 and 07. String 40 starts over at index 0 with the longer step and
        // joins pins 01 and 14.
        const int from = i % kUntangleBoardPins;
        const int to = (from + (i < kUntangleBoardPins ? 7 : 13)) % kUntangleBoardPins;
        char line[96];
        std::snprintf(line, sizeof line, " new_untangle_string $untangle_pin_%02d $untangle_pin_%02d\n", from + 1,
                      to + 1);
        strings += line;
    }
    // Two more between neighbours on the ring cross nothing.
    strings += "}\nfun make_loose {\n new_untangle_string $untangle_pin_01 $untangle_pin_02\n"
               " new_untangle_string $untangle_pin_22 $untangle_pin_21\n}\nfun on_untangle_game_over {\n}\n";
    picture("untangle_string", "string.png", 16, 8, -200, -200, 50);
    picture("untangle_string_tangled", "tangled.png", 16, 8, -200, -200, 50);
    picture("background", "background.png", 1024, 768, 512, 384, 100);
    writeFile(scene / "mg_untangle.scene", records);
    writeFile(scene / "mg_untangle.script", "init {\n set #UNTANGLE_BLOCK_CHECK 1\n}\n" + strings);
    return true;
}

TEST(HoSceneUntangleBoard, AFullBoardPlaysDrawsItsStringsAndCloses)
{
    if (!testsupport::haveTool("/usr/bin/convert"))
        HO_SKIP_WITHOUT_TOOL() << "ImageMagick missing";
    testsupport::TempDir folder;
    ASSERT_TRUE(writeUntangleBoard(folder.path()));
    // Kept outside the block below, so that the picture outlives the game and is compared after
    // the game has closed.
    testsupport::PlayerPicture drawn;
    {
        testsupport::HeadlessPlayer player(folder.path());
        ASSERT_TRUE(player.start()) << player.failure();
        auto* scene = dynamic_cast<HoSceneUntangle*>(player.scene("mg_untangle"));
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->pins.count(), kUntangleBoardPins);
        scene->scriptContext->getFunction("make_strings")->call(true);
        ASSERT_EQ(scene->strings.count(), kUntangleBoardStrings);
        // These two get the indexes 80 and 81, so the loop below expects just them to be
        // untangled. They share pins with the long strings, but the narrowest angle there is about
        // 27 degrees, half the arc of six places of 9 degrees, and so above the minimum of 10.
        scene->scriptContext->getFunction("make_loose")->call(true);
        // The marks are set by the check while the game runs, so frames have to pass before they
        // are read.
        ASSERT_TRUE(player.frames(2));
        for (int i = 0; i < scene->strings.count(); ++i)
            EXPECT_EQ(scene->strings[i]->tangled, i < kUntangleBoardStrings) << "string " << i;
        // A pin moves a pixel each frame, as under the player's drag.
        ESceneElement* pin = scene->pins[0];
        const float x = pin->x.numberOr(0.0f);
        // Frames 1, 2 and 3 put the pin at x + 1, x and x + 1, so the picture is taken with it one
        // pixel to the right of its start.
        for (int frame = 1; frame <= 3; ++frame) {
            pin->x.setNumber(x + float(frame & 1));
            pin->markChanged();
            ASSERT_TRUE(player.frame());
        }
        drawn = player.picture();
        EXPECT_TRUE(scene->playing);
        // The game closes with its strings: the content goes, its pools and
        // the strings' figures with it.
    }
    // The right of the ring: the moved pin, its strings, a loose string and
    // strings crossing at every angle.
    ASSERT_EQ(drawn.width, 1024);
    ASSERT_EQ(drawn.height, 768);
    // The window covers x from 560 to 879 and y from 200 to 567. A pin of 44 pixels around (842,
    // 384) fits in with its move of one pixel. The stored picture has this size, so changing the
    // window calls for a new one.
    constexpr int kLeft = 560, kTop = 200, kWidth = 320, kHeight = 368;
    std::vector<uint32_t> part;
    for (int y = kTop; y < kTop + kHeight; ++y)
        for (int x = kLeft; x < kLeft + kWidth; ++x)
            part.push_back(drawn.at(x, y));
    refpicture::expectReference(part, kWidth, kHeight, "tests/MiniGames/Untangle/data/board.png");
}

} // namespace
