// The demo's hidden-object scene played end to end through the headless
// player: the shelf behind the library's red book, entered, searched to the
// end with its list refilled and struck out, its riddle answered, and left
// for the library.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "Content/HoContent.h"
#include "Framework/EValue.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Scenes/HoScene.h"
#include "Scenes/ESceneElement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::HeadlessPlayer;

namespace {

// The twelve objects of the shelf in the order of its forced list: the
// first six are listed at the start, each of the others takes the place of
// one found.
const char* const kListed[] = {"ho_key",  "ho_star", "ho_coin",  "ho_feather", "ho_cup",  "ho_spoon",
                               "ho_ring", "ho_bell", "ho_apple", "ho_pear",    "ho_leaf", "ho_shell"};

// The object an element is an instance of, or null when it is not listed.
const HoSceneHOItem* objectOf(const ESceneElement* element)
{
    return element != nullptr ? HoSceneHo::ownerOf(element) : nullptr;
}

// The object's place in the list; -1 when the element is not listed.
int placeOf(const ESceneElement* element)
{
    const HoSceneHOItem* object = objectOf(element);
    return object != nullptr ? int(object->index) : -1;
}

bool isFound(const ESceneElement* element)
{
    return element != nullptr && element->hoInfo != nullptr && element->hoInfo->found;
}

class DemoHoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle()) << "the start scene never settled";
    }

    // From the hall through the door and the library's red book.
    void enterShelf()
    {
        ASSERT_TRUE(demogame::openFromLibrary(player, "book"));
        ASSERT_EQ(player.currentSceneName(), "library_ho_shelf");
        // The list settles in the scene's first ticks.
        ASSERT_TRUE(player.frames(5));
    }

    ESceneElement* shelfElement(const char* name) { return player.element(name, "library_ho_shelf"); }
    bool listed(const char* name)
    {
        ESceneElement* element = shelfElement(name);
        return objectOf(element) != nullptr;
    }

    void expectNoScriptError()
    {
        demogame::expectNoScriptErrors(player);
    }

    HeadlessPlayer player;
};

TEST_F(DemoHoTest, TheShelfIsAHiddenObjectSceneBelowTheLibrary)
{
    // The shelf is played from the hall (under lazy loading its family is
    // loaded first, as an element look-up does).
    player.loadFamily("library");
    HoScene* shelf = player.scene("library_ho_shelf");
    ASSERT_NE(shelf, nullptr);
    EXPECT_TRUE(shelf->isHo);
    ASSERT_NE(shelf->parent, nullptr);
    EXPECT_STREQ(shelf->parent->name, "library");
    // Every object to find carries its record; the clutter does not.
    for (const char* name : kListed) {
        ESceneElement* object = shelfElement(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_NE(object->hoInfo, nullptr) << name;
    }
    EXPECT_NE(shelfElement("ho_owl")->hoInfo, nullptr);
    EXPECT_EQ(shelfElement("clutter_dice")->hoInfo, nullptr);
    EXPECT_FALSE(player.logHas("Missing localization")) << "every object has its list text";
    expectNoScriptError();
}

TEST_F(DemoHoTest, AClickOnTheShelfsClutterIsAMissAndTheArrowLeadsBack)
{
    enterShelf();
    const int missesBefore = player.content()->clickState().overClickCount();
    ASSERT_TRUE(player.clickElement("clutter_dice"));
    EXPECT_EQ(player.content()->clickState().overClickCount(), missesBefore + 1);
    ASSERT_TRUE(player.clickElement("clutter_button"));
    EXPECT_EQ(player.content()->clickState().overClickCount(), missesBefore + 2);
    EXPECT_EQ(player.number("#objects_found"), 0.0f);
    // A click that finds its target ends the count of misses.
    ASSERT_TRUE(player.clickElement("arrow_back"));
    EXPECT_EQ(player.content()->clickState().overClickCount(), 0);
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    expectNoScriptError();
}

TEST_F(DemoHoTest, TheShelfIsSearchedToTheEndAndLeadsBackToTheLibrary)
{
    enterShelf();
    HoScene* shelf = player.scene("library_ho_shelf");
    ASSERT_NE(dynamic_cast<HoSceneHo*>(shelf), nullptr) << "the factory makes the hidden-object kind";
    EXPECT_EQ(player.number("#NUM_OBJECTS"), 6.0f);
    EXPECT_EQ(player.number("#total_ho_items"), 12.0f);
    // The forced list in its order; the mouse is ignored, the owl waits for
    // the riddle.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(placeOf(shelfElement(kListed[i])), i) << kListed[i];
    EXPECT_FALSE(listed("ho_mouse"));
    EXPECT_FALSE(listed("ho_owl"));

    // Every listed object found in list order; each found one's place in
    // the shown list is taken by the next object once its strike-out ends.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(kListed[i]);
        ASSERT_TRUE(player.clickElement(kListed[i], "library_ho_shelf"));
        EXPECT_EQ(player.number("#objects_found"), float(i + 1));
        ASSERT_TRUE(player.runFor(3000));
        // The riddle that follows the last one starts every record afresh.
        if (i < 11) {
            EXPECT_TRUE(isFound(shelfElement(kListed[i])));
        }
        EXPECT_FALSE(shelfElement(kListed[i])->visible) << "the found object left the shelf";
        if (i + 6 < 12) {
            EXPECT_EQ(placeOf(shelfElement(kListed[i + 6])), i) << kListed[i + 6] << " refills the place";
        }
    }

    // The riddle's answer is the owl; finding it ends the search and leads
    // back to the library.
    EXPECT_EQ(player.number("#riddle_shown"), 1.0f);
    EXPECT_TRUE(listed("ho_owl"));
    // The riddle's white text stands in the list below the shelves.
    const int riddleLeft = 200, riddleTop = 650, riddleRight = 824, riddleBottom = 715;
    const double withRiddle = player.picture().meanLevel(riddleLeft, riddleTop, riddleRight, riddleBottom);
    ASSERT_TRUE(player.clickElement("ho_owl", "library_ho_shelf"));
    ASSERT_TRUE(player.runUntil([&] { return player.currentSceneName() == "library" && player.isIdle(); }, 1200));
    EXPECT_EQ(player.number("#shelf_done", "library_ho_shelf"), 1.0f);

    // Back on the done shelf no question is left in the list.
    ASSERT_TRUE(player.clickElement("book"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library_ho_shelf");
    player.movePointer(900.0f, 300.0f);
    ASSERT_TRUE(player.frames(3));
    const double done = player.picture().meanLevel(riddleLeft, riddleTop, riddleRight, riddleBottom);
    EXPECT_LT(done, withRiddle - 5.0) << "with the riddle " << withRiddle << ", done " << done;
    expectNoScriptError();
}

TEST_F(DemoHoTest, AHintShowsAnObjectStillToFindAndAtTheEndTheOwl)
{
    enterShelf();
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(player.number("#hint_shown", "hud"), 1.0f);
    const std::string hinted = player.objectName("#hint_element", "hud");
    bool hintIsListed = false;
    for (const char* name : kListed)
        hintIsListed = hintIsListed || hinted == name;
    EXPECT_TRUE(hintIsListed) << hinted;

    for (const char* name : kListed) {
        ASSERT_TRUE(player.clickElement(name, "library_ho_shelf"));
        ASSERT_TRUE(player.runFor(3000));
    }
    // Only the riddle is left: the hint shows the owl.
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(player.number("#hint_shown", "hud"), 1.0f);
    EXPECT_EQ(player.objectName("#hint_element", "hud"), "ho_owl");
    expectNoScriptError();
}

TEST_F(DemoHoTest, TheSearchGivesTheBrassKey)
{
    enterShelf();
    for (const char* name : kListed) {
        ASSERT_TRUE(player.clickElement(name, "library_ho_shelf"));
        ASSERT_TRUE(player.runFor(3000));
    }
    ASSERT_TRUE(player.clickElement("ho_owl", "library_ho_shelf"));
    ASSERT_TRUE(player.runUntil([&] { return player.currentSceneName() == "library" && player.isIdle(); }, 1200));
    EXPECT_EQ(player.stripItems(), std::vector<std::string>{"key"});
    // With the shelf done (no way on for the hint any more) the hint leads
    // on through the sign into the workshop, and the marker shows the sign.
    // The search looks into loaded rooms only: under lazy loading the
    // workshop, never visited, is not loaded and the hint has nothing.
    ASSERT_TRUE(player.askForHint());
    if (testsupport::demoLazyLoad()) {
        EXPECT_EQ(player.number("#hint_shown", "hud"), 0.0f);
        expectNoScriptError();
        return;
    }
    EXPECT_EQ(player.number("#hint_shown", "hud"), 2.0f);
    EXPECT_EQ(player.objectName("#hint_element", "hud"), "workshop_sign");
    EXPECT_EQ(player.objectName("#hint_scene", "hud"), "iho_workshop");
    const ESceneElement* marker = player.element("hint_marker", "hud");
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->visible);
    const ESceneElement* sign = player.element("workshop_sign", "library");
    ASSERT_NE(sign, nullptr);
    EXPECT_NEAR(marker->x.numberOr(0.0f), sign->cx.numberOr(0.0f), 1.0f);
    EXPECT_NEAR(marker->y.numberOr(0.0f), sign->cy.numberOr(0.0f), 1.0f);
    expectNoScriptError();
}

} // namespace
