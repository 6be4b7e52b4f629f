// The demo game played end to end through the headless player: the real
// shell, core, content, scenes and scripts of demo/, driven frame by frame
// with a fixed clock, seeded random numbers and scripted pointer input.

#include "Content/HeadlessPlayer.h"

#include "Content/HoContent.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/EValue.h"
#include "Framework/HoSound.h"
#include "Framework/HoVideo.h"
#include "Platform/Spine/SpineAnimationState.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/Spine/SpineAnimation.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptTask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testsupport::HeadlessPlayer;
using testsupport::PlayerPicture;
using testsupport::runCommand;
using testsupport::shellQuote;
using testsupport::TempDir;

namespace {

// A picture of an element laid at its place: its top-left corner in design
// pixels (the element's "x", "y" is its centre).
struct Layer {
    const char* file; // below the room's folder (the HUD's pictures by "../../common/hud/")
    int left;
    int top;
};

// A rectangle of design pixels left out of a comparison (an element that
// moves on its own).
struct Box {
    int left, top, right, bottom;
    bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The room as ImageMagick lays its pictures over each other, in depth
// order: the reference the game's picture is held against.
PlayerPicture composeRoom(const TempDir& temp, const std::string& room, const std::vector<Layer>& layers)
{
    const std::filesystem::path folder = testsupport::sourceDir() / "demo/data/main/scenes" / room;
    std::string command = "/usr/bin/convert";
    for (size_t i = 0; i < layers.size(); ++i) {
        command += " " + shellQuote((folder / layers[i].file).string());
        if (i > 0)
            command += " -geometry +" + std::to_string(layers[i].left) + "+" + std::to_string(layers[i].top) +
                       " -composite";
    }
    const std::filesystem::path out = temp / (room + "-reference.png");
    command += " -alpha off PNG24:" + shellQuote(out.string());
    if (runCommand(command) != 0)
        return {};
    return HeadlessPlayer::loadPicture(out);
}

int countDifferences(const PlayerPicture& shot, const PlayerPicture& reference, int tolerance,
                     const std::vector<Box>& leftOut);

// The game's picture matches the reference within 2 levels per channel.
// On a mismatch both pictures are kept in the temporary folder.
void expectPictureMatches(const PlayerPicture& shot, const PlayerPicture& reference, const std::vector<Box>& leftOut,
                          const std::string& name)
{
    ASSERT_EQ(shot.width, reference.width);
    ASSERT_EQ(shot.height, reference.height);
    const int differences = countDifferences(shot, reference, 2, leftOut);
    EXPECT_EQ(differences, 0) << name;
    if (differences != 0) {
        const std::filesystem::path kept = std::filesystem::temp_directory_path();
        HeadlessPlayer::savePicture(shot, kept / ("demo-" + name + "-shot.png"));
        HeadlessPlayer::savePicture(reference, kept / ("demo-" + name + "-reference.png"));
        ADD_FAILURE() << "pictures kept as " << (kept / ("demo-" + name + "-*.png")).string();
    }
}

// Pixels whose channels differ from the reference by more than the
// tolerance, outside the boxes left out.
int countDifferences(const PlayerPicture& shot, const PlayerPicture& reference, int tolerance,
                     const std::vector<Box>& leftOut)
{
    int differences = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            bool skip = false;
            for (const Box& box : leftOut)
                skip = skip || box.holds(x, y);
            if (skip)
                continue;
            const uint32_t a = shot.at(x, y), b = reference.at(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                if (d > tolerance) {
                    ++differences;
                    break;
                }
            }
        }
    return differences;
}

class DemoPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle()) << "the start scene never settled";
    }

    // No script error anywhere in the run so far.
    void expectNoScriptError()
    {
        for (const std::string& line : player.logLines("Error"))
            ADD_FAILURE() << line;
        // Script errors reach the log only through an error callback; the
        // flag is set in every case.
        ASSERT_NE(player.content(), nullptr);
        EXPECT_FALSE(player.content()->scriptError) << "a script error was reported";
    }

    int taskState(const char* scene, const char* task) { return player.taskState(scene, task); }

    HeadlessPlayer player;
};

TEST_F(DemoPlayTest, TheGameStartsInTheHallWithItsInitBlocksRun)
{
    EXPECT_EQ(player.currentSceneName(), "hall");
    EXPECT_EQ(player.activeSceneName(), "hall");
    EXPECT_EQ(player.number("#visits"), 1.0f) << "the hall's enter signal counts the first visit";
    EXPECT_EQ(player.number("#candle_lit"), 0.0f);
    EXPECT_EQ(player.text("#room_title"), "hall");
    // Every room ran its init block at load, the ones not shown included;
    // with lazy loading a room's family loads, and runs its init blocks,
    // when it is first used.
    if (testsupport::demoLazyLoad()) {
        EXPECT_FALSE(player.scene("library")->isFamilyLoaded);
        EXPECT_TRUE(std::isnan(player.number("#books_left", "library")));
        player.loadFamily("library");
    }
    EXPECT_EQ(player.number("#books_left", "library"), 1.0f);
    EXPECT_EQ(player.number("#visits", "library"), 0.0f);
    EXPECT_EQ(player.number("#letter_seen", "hall_zz_desk"), 0.0f);
    expectNoScriptError();
}

TEST_F(DemoPlayTest, TheDoorLeadsToTheLibraryAndTheArrowBackToTheHall)
{
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    EXPECT_EQ(player.number("#visits", "library"), 1.0f);

    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "hall");
    EXPECT_EQ(player.number("#visits", "hall"), 2.0f);
    EXPECT_EQ(player.number("#visits", "library"), 1.0f);
    expectNoScriptError();
}

TEST_F(DemoPlayTest, TheMoonDriftsOnAfterEveryVisitOfTheHall)
{
    // The moon moves to and fro behind the round window, in the first visit
    // and in every later one: leaving the hall drops the pictures' effects,
    // and each entry starts the drift again, once.
    auto moonMoves = [&](const char* visit) {
        ESceneElement* moon = player.element("moon", "hall");
        ASSERT_NE(moon, nullptr);
        const float x = moon->x.numberOr(0.0f), y = moon->y.numberOr(0.0f);
        ASSERT_TRUE(player.runFor(1000));
        EXPECT_TRUE(moon->x.numberOr(0.0f) != x || moon->y.numberOr(0.0f) != y) << visit;
        EXPECT_EQ(moon->effects.count(), 1) << visit << ": one drift at a time";
    };
    moonMoves("first visit");
    for (const char* visit : {"after the library", "after the library again"}) {
        ASSERT_TRUE(player.clickElement("door"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
        ASSERT_TRUE(player.runFor(5000)) << "the drift would have ended meanwhile";
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "hall");
        moonMoves(visit);
    }
    // Opening and closing the desk's close-up leaves the hall as it is.
    ASSERT_TRUE(player.clickElement("desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("arrow_back", "hall_zz_desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.activeSceneName(), "hall");
    moonMoves("after the desk");
    expectNoScriptError();
}

TEST_F(DemoPlayTest, TheLanternSignLeadsToTheBonusGardenAndBackToTheHallAsItWasLeft)
{
    HoContent* main = player.content();
    ASSERT_TRUE(player.clickElement("candle"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("bonus_sign"));
    ASSERT_TRUE(player.runUntil([this] { return player.currentSceneName() == "garden"; }, 1200));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_STREQ(player.content()->name(), "bonus");
    EXPECT_EQ(player.core()->getPushedContent(), main) << "the hall's content waits aside";
    ASSERT_TRUE(player.clickElement("fountain"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#splashes"), 1.0f);

    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.runUntil([this] { return player.currentSceneName() == "hall"; }, 1200));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.content(), main) << "the same content comes back, not a new one";
    EXPECT_EQ(player.core()->getPushedContent(), nullptr);
    EXPECT_EQ(player.number("#candle_lit"), 2.0f) << "the hall is as it was left";
    EXPECT_EQ(player.number("#visits"), 2.0f);
    expectNoScriptError();
}

TEST_F(DemoPlayTest, TheDeskOpensItsZoomZoneAndAClickBesideTheLetterClosesIt)
{
    ASSERT_TRUE(player.clickElement("desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "hall") << "a zoom zone opens over the room";
    EXPECT_EQ(player.activeSceneName(), "hall_zz_desk");

    // Reading the letter fades it out; the fade's block runs at its end,
    // takes the letter off the hall's desk and opens the guest book over
    // the close-up.
    const ESceneElement* deskLetter = player.element("desk_letter", "hall");
    ASSERT_NE(deskLetter, nullptr);
    EXPECT_TRUE(deskLetter->visible) << "the letter lies on the hall's desk";
    ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
    EXPECT_EQ(player.number("#letter_seen", "hall_zz_desk"), 1.0f);
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#letter_seen", "hall_zz_desk"), 2.0f);
    EXPECT_FALSE(deskLetter->visible) << "the desk shows no letter once it is read";
    EXPECT_EQ(taskState("hall_zz_desk", "read_letter"), kTaskSettled);
    EXPECT_EQ(player.activeSceneName(), "guestbook");

    // A click on the page, off its name field, keeps the book open; a click
    // beside the page closes it unsigned, a second one beside the letter the
    // close-up.
    ASSERT_TRUE(player.click(300.0f, 500.0f));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.activeSceneName(), "guestbook") << "the page is no place to close the book";
    ASSERT_TRUE(player.click(100.0f, 100.0f));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.activeSceneName(), "hall_zz_desk");
    EXPECT_EQ(player.number("#signed", "guestbook"), 0.0f);
    ASSERT_TRUE(player.click(100.0f, 100.0f));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.activeSceneName(), "hall");
    EXPECT_EQ(player.currentSceneName(), "hall");
    expectNoScriptError();
}

// A click beside the guest book's page shuts it unsigned, but never loses
// it: the book lies shut on the desk, the hint points at it, and a click on
// it opens it again, as often as it is shut, until it is signed. The
// signed book stays on the desk and opens no more.
TEST_F(DemoPlayTest, TheGuestBookShutUnsignedLiesOnTheDeskAndOpensAgainUntilSigned)
{
    ASSERT_TRUE(player.clickElement("desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    const ESceneElement* book = player.element("guest_book", "hall_zz_desk");
    ASSERT_NE(book, nullptr);
    EXPECT_FALSE(book->visible) << "the book waits for the letter to be read";
    ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.activeSceneName(), "guestbook");
    EXPECT_TRUE(book->visible);

    for (int shut = 0; shut < 2; ++shut) {
        SCOPED_TRACE(shut == 0 ? "shut once" : "shut again");
        ASSERT_TRUE(player.click(100.0f, 100.0f));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "hall_zz_desk");
        EXPECT_EQ(player.number("#signed", "guestbook"), 0.0f);
        EXPECT_TRUE(book->visible) << "the book shut unsigned lies on the desk";
        ASSERT_TRUE(player.askForHint());
        EXPECT_EQ(player.number("#hint_shown", "hud"), 1.0f);
        EXPECT_EQ(player.objectName("#hint_element", "hud"), "guest_book") << "the hint shows the book to sign";
        ASSERT_TRUE(player.clickElement("guest_book", "hall_zz_desk"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "guestbook") << "a click on the book opens it again";
    }

    ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
    ASSERT_TRUE(player.typeText("Ada\r"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#signed", "guestbook"), 1.0f);
    ASSERT_EQ(player.activeSceneName(), "hall_zz_desk");
    EXPECT_TRUE(book->visible) << "the signed book stays on the desk";
    EXPECT_GE(taskState("hall_zz_desk", "open_book"), kTaskCompleted);
    ASSERT_TRUE(player.clickElement("guest_book", "hall_zz_desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_NE(player.activeSceneName(), "guestbook") << "the signed book opens no more";
    expectNoScriptError();
}

TEST_F(DemoPlayTest, TheCandleIsLitOnceAndBurnsHalfASecondLater)
{
    ASSERT_TRUE(player.clickElement("candle"));
    EXPECT_EQ(player.number("#candle_lit"), 1.0f);
    ASSERT_TRUE(player.runFor(600));
    EXPECT_EQ(player.number("#candle_lit"), 2.0f);
    EXPECT_EQ(taskState("hall", "light_candle"), kTaskSettled);
    // The task is done: a second click where the candle stood runs nothing.
    ASSERT_TRUE(player.click(350.0f, 360.0f));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#candle_lit"), 2.0f);
    expectNoScriptError();
}

TEST_F(DemoPlayTest, ThePointerOverTheDoorIsSeenUntilItLeaves)
{
    HoScene* hall = player.currentScene();
    ASSERT_NE(hall, nullptr);
    ESceneElement* door = hall->findElement("door");
    ASSERT_NE(door, nullptr);
    player.movePointer(door->x.payload.number, door->y.payload.number);
    ASSERT_TRUE(player.frames(3));
    EXPECT_EQ(player.number("#door_hovered"), 1.0f);
    player.movePointer(100.0f, 700.0f);
    ASSERT_TRUE(player.frames(3));
    EXPECT_EQ(player.number("#door_hovered"), 0.0f);
    expectNoScriptError();
}

TEST_F(DemoPlayTest, TheLibraryLampGlowsUnderThePointerAndTheBookOpensTheShelf)
{
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");

    HoScene* library = player.currentScene();
    ESceneElement* lamp = library->findElement("lamp");
    ASSERT_NE(lamp, nullptr);
    // Its shade, seen with the pointer away and on the lamp's pole: the hover
    // picture brightens it.
    const PlayerPicture away = player.picture();
    player.movePointer(lamp->x.payload.number, lamp->y.payload.number);
    ASSERT_TRUE(player.frames(3));
    EXPECT_EQ(player.number("#lamp_lit"), 1.0f);
    ASSERT_TRUE(player.runFor(500));
    const PlayerPicture over = player.picture();
    EXPECT_GT(over.meanLevel(495, 360, 530, 395), away.meanLevel(495, 360, 530, 395) + 30.0);
    player.movePointer(900.0f, 700.0f);
    ASSERT_TRUE(player.frames(3));
    EXPECT_EQ(player.number("#lamp_lit"), 0.0f);

    // The red book leads to the shelf behind it, the shelf's arrow back.
    ASSERT_TRUE(player.clickElement("book"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library_ho_shelf");
    EXPECT_EQ(player.number("#round_started"), 1.0f) << "the shelf's round started with the game";
    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    EXPECT_EQ(player.number("#visits"), 2.0f);
    expectNoScriptError();
}

TEST_F(DemoPlayTest, ThePuppetSwaysWavesWhenClickedAndCountsItsEvents)
{
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    ESceneElement* puppet = player.currentScene()->findElement("puppet");
    ASSERT_NE(puppet, nullptr);
    ASSERT_NE(puppet->spine, nullptr);
    EXPECT_TRUE(puppet->spineLoaded);

    // The sway loops once a second with a step half-way.
    ASSERT_TRUE(player.runFor(2100));
    EXPECT_GE(player.number("#puppet_steps"), 2.0f);
    EXPECT_GE(player.number("#puppet_loops"), 2.0f);
    ASSERT_NE(puppet->spine->state()->current(0), nullptr);
    EXPECT_EQ(puppet->spine->state()->current(0)->animation->name, "idle");

    // A click waves the right arm (cross-faded from the sway): the hand rises
    // above the head.
    const PlayerPicture before = player.picture();
    ASSERT_TRUE(player.click(828.0f, 470.0f)); // on its chest
    ASSERT_TRUE(player.runFor(500));
    EXPECT_EQ(player.number("#puppet_waves"), 1.0f);
    EXPECT_EQ(puppet->spine->state()->current(0)->animation->name, "wave");
    const PlayerPicture raised = player.picture();
    EXPECT_GT(std::abs(raised.meanLevel(850, 300, 920, 420) - before.meanLevel(850, 300, 920, 420)), 3.0);

    // Its clap, then the sway again once the wave is over.
    ASSERT_TRUE(player.runFor(1500));
    EXPECT_EQ(player.number("#puppet_claps"), 1.0f);
    ASSERT_NE(puppet->spine->state()->current(0), nullptr);
    EXPECT_EQ(puppet->spine->state()->current(0)->animation->name, "idle");
    expectNoScriptError();
}

// The strategy guide's pages, pictures and buttons lie clear of the HUD's
// hint button in the top right corner.
TEST_F(DemoPlayTest, TheHintButtonCoversNothingOfTheStrategyGuide)
{
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("guide_book"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "strategy_guide");
    ESceneElement* hint = player.element("hint_button", "hud");
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->visible);
    const Box button{int(hint->absolute.x.numberOr(0.0f) - hint->absolute.width.numberOr(0.0f) / 2.0f),
                     int(hint->absolute.y.numberOr(0.0f) - hint->absolute.height.numberOr(0.0f) / 2.0f),
                     int(hint->absolute.x.numberOr(0.0f) + hint->absolute.width.numberOr(0.0f) / 2.0f),
                     int(hint->absolute.y.numberOr(0.0f) + hint->absolute.height.numberOr(0.0f) / 2.0f)};
    // The pictures and buttons the guide lays out (the screenshots' places
    // included, shown or not).
    for (ESceneElement* element : player.currentScene()->elements) {
        if (element == nullptr || std::strcmp(element->name, "background") == 0)
            continue;
        const float w = element->absolute.width.numberOr(0.0f), h = element->absolute.height.numberOr(0.0f);
        const float left = element->absolute.x.numberOr(0.0f) - w / 2.0f;
        const float top = element->absolute.y.numberOr(0.0f) - h / 2.0f;
        const bool overlaps = left < button.right && left + w > button.left && top < button.bottom && top + h > button.top;
        EXPECT_FALSE(overlaps) << element->name;
    }
    // The pages painted on the background: under the button only the table.
    const PlayerPicture background = HeadlessPlayer::loadPicture(
        testsupport::sourceDir() / "demo/data/main/scenes/strategy_guide/background.png");
    ASSERT_EQ(background.width, 1024);
    const uint32_t table = background.at(button.left, button.top) & 0xFFFFFF;
    int page = 0;
    for (int y = button.top; y < button.bottom; ++y)
        for (int x = button.left; x < button.right && x < background.width; ++x)
            page += (background.at(x, y) & 0xFFFFFF) != table ? 1 : 0;
    EXPECT_EQ(page, 0) << "pixels of a page under the hint button";
    expectNoScriptError();
}

// A player's long first session: the guest book signed, the candle used on
// the lamp, the shelf searched, the puzzle box solved, a move on each board
// of the library, a chapter of the guide read; back in the library the
// puppet still waves at every click.
TEST_F(DemoPlayTest, ThePuppetWavesAtEveryClickAfterASessionThroughEveryRoomAndGame)
{
    // Back to the library from a game by its arrow.
    auto backToLibrary = [this] {
        ASSERT_TRUE(player.clickElement("arrow_back"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library");
    };
    auto open = [this](const char* opener, const char* scene) {
        ASSERT_TRUE(player.clickElement(opener));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), scene);
        ASSERT_TRUE(player.frames(5));
    };
    auto drag = [this](float fromX, float fromY, float toX, float toY) {
        player.movePointer(fromX, fromY);
        ASSERT_TRUE(player.frames(2));
        player.pressButton();
        ASSERT_TRUE(player.frames(2));
        for (int step = 1; step <= 4; ++step) {
            player.movePointer(fromX + (toX - fromX) * float(step) / 4.0f, fromY + (toY - fromY) * float(step) / 4.0f);
            ASSERT_TRUE(player.frames(2));
        }
        player.releaseButton();
        ASSERT_TRUE(player.frames(2));
    };

    // The hall: the letter, the guest book signed, the candle taken.
    ASSERT_TRUE(player.clickElement("desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.activeSceneName(), "guestbook");
    ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
    ASSERT_TRUE(player.typeText("Ada\r"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.number("#signed", "guestbook"), 1.0f);
    ASSERT_TRUE(player.click(100.0f, 100.0f));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("candle"));
    ASSERT_TRUE(player.waitUntilIdle());

    // The library: the lamp glows under the pointer and the candle lights it.
    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    ESceneElement* lamp = player.element("lamp");
    ASSERT_NE(lamp, nullptr);
    player.movePointer(lamp->x.numberOr(0.0f), lamp->y.numberOr(0.0f));
    ASSERT_TRUE(player.frames(3));
    ASSERT_TRUE(player.clickStripItem("candle"));
    ASSERT_TRUE(player.clickElement("lamp"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.number("#lamp_burning"), 1.0f);

    // The shelf: two objects found, a click on its clutter, then back.
    open("book", "library_ho_shelf");
    for (const char* object : {"ho_key", "ho_star"})
        ASSERT_TRUE(player.clickElement(object));
    ASSERT_TRUE(player.clickElement("clutter_dice"));
    backToLibrary();

    // The puzzle box, solved by dragging three pins into a ring.
    ASSERT_TRUE(player.clickElement("puzzle_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.activeSceneName(), "library_zz_untangle");
    drag(313.0f, 285.0f, 420.0f, 400.0f);
    drag(313.0f, 515.0f, 313.0f, 285.0f);
    drag(711.0f, 515.0f, 313.0f, 515.0f);
    ASSERT_EQ(player.number("#box_solved"), 1.0f);
    ASSERT_TRUE(player.runFor(2500));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.activeSceneName(), "library");

    // Both match-3 boards (a drag and two clicks), the mahjong table (two
    // tiles), the marble run and the bubble board (shots).
    open("gem_box", "match3_gems");
    drag(302.0f, 190.0f, 362.0f, 190.0f);
    ASSERT_TRUE(player.click(302.0f, 250.0f));
    ASSERT_TRUE(player.click(302.0f, 310.0f));
    ASSERT_TRUE(player.runFor(1000));
    backToLibrary();
    open("tile_box", "gem_table");
    drag(316.0f, 204.0f, 372.0f, 204.0f);
    ASSERT_TRUE(player.click(316.0f, 260.0f));
    ASSERT_TRUE(player.click(316.0f, 316.0f));
    ASSERT_TRUE(player.runFor(1000));
    backToLibrary();
    open("mahjong_box", "mahjong");
    ASSERT_TRUE(player.click(720.0f, 390.0f));
    ASSERT_TRUE(player.click(288.0f, 355.0f));
    ASSERT_TRUE(player.runFor(500));
    backToLibrary();
    open("marble_jar", "zuma");
    ASSERT_TRUE(player.runFor(1500));
    for (float x : {640.0f, 300.0f, 200.0f}) {
        ASSERT_TRUE(player.click(x, 100.0f));
        ASSERT_TRUE(player.runFor(700));
    }
    backToLibrary();
    open("bubble_jar", "bubbleshooter");
    for (float x : {372.0f, 532.0f}) {
        ASSERT_TRUE(player.click(x, 250.0f));
        ASSERT_TRUE(player.runFor(1000));
    }
    backToLibrary();

    // The guide: a chapter and its next page.
    open("guide_book", "strategy_guide");
    ASSERT_TRUE(player.clickElement("e_sg_toc_01", "strategy_guide"));
    ASSERT_TRUE(player.frames(5));
    ASSERT_TRUE(player.clickElement("next_page", "strategy_guide"));
    ASSERT_TRUE(player.frames(5));
    backToLibrary();

    // Three clicks on its body, three waves.
    ESceneElement* puppet = player.element("puppet");
    ASSERT_NE(puppet, nullptr);
    ASSERT_NE(puppet->spine, nullptr);
    const float before = player.number("#puppet_waves");
    const float places[][2] = {{828.0f, 470.0f}, {830.0f, 420.0f}, {820.0f, 560.0f}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(player.click(places[i][0], places[i][1]));
        ASSERT_TRUE(player.runFor(500));
        EXPECT_EQ(player.number("#puppet_waves"), before + float(i + 1));
        ASSERT_NE(puppet->spine->state()->current(0), nullptr);
        EXPECT_EQ(puppet->spine->state()->current(0)->animation->name, "wave");
        ASSERT_TRUE(player.runFor(1500));
        ASSERT_NE(puppet->spine->state()->current(0), nullptr);
        EXPECT_EQ(puppet->spine->state()->current(0)->animation->name, "idle");
    }
    expectNoScriptError();
}

TEST_F(DemoPlayTest, TheRoomsPlayTheirOwnMusicAndTheCrystalShowsItsVideoAgainAndAgain)
{
    auto playing = [&]() -> std::string {
        HoSound* music = player.content()->music;
        return music != nullptr && music->path() != nullptr ? music->path() : "";
    };
    EXPECT_EQ(playing(), "data/music/hall.ogg");
    ASSERT_NE(player.content()->music, nullptr);
    EXPECT_TRUE(player.content()->music->isLooping());

    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    // The hall's tune fades out (50 steps) before the library's starts.
    ASSERT_TRUE(player.runFor(1000));
    EXPECT_EQ(playing(), "data/music/library.ogg");

    // The crystal's clip lasts 3 s; each end reaches the script, which plays
    // it again.
    ESceneElement* crystal = player.currentScene()->findElement("crystal_a");
    ASSERT_NE(crystal, nullptr);
    ASSERT_NE(crystal->video, nullptr);
    ASSERT_NE(crystal->video->clip(), nullptr);
    EXPECT_TRUE(crystal->video->packsAlpha());
    EXPECT_TRUE(crystal->video->frameReady());
    ASSERT_TRUE(player.runFor(6500));
    EXPECT_GE(player.number("#crystal_turns"), 2.0f);
    EXPECT_TRUE(crystal->video->isPlaying());

    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.runFor(1000));
    EXPECT_EQ(playing(), "data/music/hall.ogg");
    expectNoScriptError();
}

TEST_F(DemoPlayTest, EachRoomLooksLikeItsPicturesLaidOverEachOther)
{
    TempDir temp;
    // The pointer rests in the bottom-right corner, over no element.
    const Box pointer{984, 728, 1024, 768};
    player.movePointer(1020.0f, 764.0f);
    ASSERT_TRUE(player.waitUntilIdle());
    // The HUD shows only its hint button while the bar is hidden.
    const Layer hintButton{"../../common/hud/hint_button.png", 916, 12};
    PlayerPicture hall = composeRoom(temp, "hall",
                                     {{"background.png", 0, 0}, {"credits_scroll.png", 70, 590}, {"desk.png", 300, 420},
                                      {"desk_letter.png", 408, 418}, {"door.png", 780, 240}, {"candle.png", 330, 300},
                                      {"bonus_sign.png", 50, 375}, hintButton});
    ASSERT_EQ(hall.width, 1024);
    PlayerPicture shot = player.picture();
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);
    // Left out: the candle's flame (it sways on its own), the window with its moving moon (a mask),
    // the wall lamp and the portrait (drawn through their shaders).
    expectPictureMatches(shot, hall,
                         {pointer, {316, 286, 384, 434}, {550, 130, 730, 310}, {170, 170, 290, 330}, {355, 150, 485, 250}},
                         "hall");
    // The portrait's byte-code shader draws its blue sky (74, 144, 217) in sepia: the grey by the eye's
    // weights (0.515) tinted by (1.07, 0.74, 0.43).
    const uint32_t sky = shot.at(380, 175);
    EXPECT_NEAR(static_cast<int>(sky >> 16 & 0xFF), 141, 2) << std::hex << sky;
    EXPECT_NEAR(static_cast<int>(sky >> 8 & 0xFF), 97, 2) << std::hex << sky;
    EXPECT_NEAR(static_cast<int>(sky & 0xFF), 57, 2) << std::hex << sky;

    ASSERT_TRUE(player.clickElement("door"));
    player.movePointer(1020.0f, 764.0f);
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    PlayerPicture library = composeRoom(temp, "library",
                                        {{"background.png", 0, 0}, {"puzzle_box.png", 600, 645}, {"guide_book.png", 755, 195},
                                         {"lamp.png", 452, 340}, {"book.png", 200, 220}, {"mahjong_box.png", 285, 400},
                                         {"marble_jar.png", 610, 375}, {"bubble_jar.png", 705, 375},
                                         {"tile_box.png", 400, 402},
                                         {"arrow_back.png", 10, 264},
                                         {"gem_box.png", 170, 655}, {"workshop_sign.png", 452, 22}, hintButton});
    shot = player.picture();
    // The puppet on the stage sways on its own; the crystal ball plays a video.
    expectPictureMatches(shot, library, {pointer, {740, 300, 920, 660}, {440, 110, 600, 230}}, "library");
}

} // namespace

namespace {

// The player itself: the same seed, clock and input give the same run.
TEST(DemoPlayerTest, TwoRunsWithTheSameInputShowTheSamePictures)
{
    std::vector<PlayerPicture> shots;
    for (int run = 0; run < 2; ++run) {
        HeadlessPlayer player;
        ASSERT_TRUE(player.start()) << player.failure();
        player.movePointer(300.0f, 300.0f);
        ASSERT_TRUE(player.frames(30));
        shots.push_back(player.picture());
        EXPECT_EQ(player.picture().width, 1024);
        EXPECT_EQ(player.picture().height, 768);
        EXPECT_EQ(player.backBuffer().width, 1024);
    }
    ASSERT_FALSE(shots[0].empty());
    EXPECT_EQ(shots[0].pixels, shots[1].pixels);
}

TEST(DemoPlayerTest, PacedFramesRunTheStepsOfTheirTime)
{
    HeadlessPlayer player;
    ASSERT_TRUE(player.start()) << player.failure();
    const int before = player.clock();
    int steps = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(player.frame());
        steps += player.game().getStepCount();
    }
    // Sixty frames under the 60 Hz cap take a second of the clock: a
    // hundred logic steps of 10 ms.
    EXPECT_NEAR(player.clock() - before, 1000, 17);
    EXPECT_NEAR(steps, 100, 4);
    player.setFrameMilliseconds(40);
    const int fixedStart = player.clock();
    ASSERT_TRUE(player.frames(10));
    EXPECT_EQ(player.clock() - fixedStart, 400);
    EXPECT_EQ(player.framesRun(), 71) << "the first frame of the core and the seventy above";
}

} // namespace
