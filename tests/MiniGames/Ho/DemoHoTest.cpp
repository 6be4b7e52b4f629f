// The demo's hidden-object scene played end to end through the headless
// player: the shelf behind the library's red book, entered, searched to the
// end with its list refilled and struck out, its riddle answered, and left
// for the library.

#include "Content/HeadlessPlayer.h"

#include "Content/HoContent.h"
#include "Framework/EValue.h"
#include "Scenes/HoScene.h"
#include "SceneObjects/ESceneElement.h"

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

// The hidden-object record's object (the list entry the element is an
// instance of), or null: read through whichever name the record gives it.
template <typename Record>
const void* objectOf(const Record* record)
{
    if (record == nullptr)
        return nullptr;
    if constexpr (requires { record->owner; })
        return record->owner;
    else if constexpr (requires { record->listEntry; })
        return record->listEntry;
    else
        return nullptr;
}

// The object's place in the list (-1 when unknown).
template <typename Record>
int placeOf(const Record* record)
{
    if constexpr (requires { record->owner->index; }) {
        return record != nullptr && record->owner != nullptr ? int(record->owner->index) : -1;
    } else {
        return -1;
    }
}

template <typename Record>
bool isFound(const Record* record)
{
    if constexpr (requires { record->found; })
        return record != nullptr && record->found;
    else
        return false;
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
        ASSERT_TRUE(player.clickElement("door"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(player.clickElement("book"));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.currentSceneName(), "library_ho_shelf");
        // The round starts with the scene's first ticks.
        ASSERT_TRUE(player.frames(5));
    }

    ESceneElement* shelfElement(const char* name) { return player.element(name, "library_ho_shelf"); }
    bool listed(const char* name)
    {
        ESceneElement* element = shelfElement(name);
        return element != nullptr && objectOf(element->hoInfo) != nullptr;
    }

    void expectNoScriptError()
    {
        for (const std::string& line : player.logLines("Error in script"))
            ADD_FAILURE() << line;
    }

    HeadlessPlayer player;
};

TEST_F(DemoHoTest, TheShelfIsAHiddenObjectSceneBelowTheLibrary)
{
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
    const int missesBefore = player.content()->overClickCount;
    ASSERT_TRUE(player.clickElement("clutter_dice"));
    EXPECT_EQ(player.content()->overClickCount, missesBefore + 1);
    ASSERT_TRUE(player.clickElement("clutter_button"));
    EXPECT_EQ(player.content()->overClickCount, missesBefore + 2);
    EXPECT_EQ(player.number("#objects_found"), 0.0f);
    // A click that finds its target ends the count of misses.
    ASSERT_TRUE(player.clickElement("arrow_back"));
    EXPECT_EQ(player.content()->overClickCount, 0);
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.currentSceneName(), "library");
    expectNoScriptError();
}

// Waits for the hidden-object scene (issue 15's "ho") and the hint search
// (issue 14's "hints").
TEST_F(DemoHoTest, DISABLED_TheShelfIsSearchedToTheEndAndLeadsBackToTheLibrary)
{
    enterShelf();
    EXPECT_EQ(player.number("#NUM_OBJECTS"), 6.0f);
    EXPECT_EQ(player.number("#total_ho_items"), 12.0f);
    // The forced list in its order; the mouse is ignored, the owl waits for
    // the riddle.
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(listed(kListed[i])) << kListed[i];
        const int place = placeOf(shelfElement(kListed[i])->hoInfo);
        if (place >= 0) {
            EXPECT_EQ(place, i) << kListed[i];
        }
    }
    EXPECT_FALSE(listed("ho_mouse"));
    EXPECT_FALSE(listed("ho_owl"));

    // A click on the clutter finds nothing: a miss.
    const int missesBefore = player.content()->overClickCount;
    ASSERT_TRUE(player.clickElement("clutter_dice"));
    EXPECT_EQ(player.content()->overClickCount, missesBefore + 1);
    EXPECT_EQ(player.number("#objects_found"), 0.0f);

    // The hint shows an object still to find.
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(player.number("#hint_shown", "hud"), 1.0f);
    const std::string hinted = player.objectName("#hint_element", "hud");
    bool hintIsListed = false;
    for (const char* name : kListed)
        hintIsListed = hintIsListed || hinted == name;
    EXPECT_TRUE(hintIsListed) << hinted;

    // Every listed object found in list order; each found one's place in
    // the shown list is taken by the next object once its strike-out ends.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(kListed[i]);
        ASSERT_TRUE(player.clickElement(kListed[i], "library_ho_shelf"));
        EXPECT_EQ(player.number("#objects_found"), float(i + 1));
        ASSERT_TRUE(player.runFor(3000));
        EXPECT_TRUE(isFound(shelfElement(kListed[i])->hoInfo));
        EXPECT_FALSE(shelfElement(kListed[i])->visible) << "the found object left the shelf";
        if (i + 6 < 12) {
            const int place = placeOf(shelfElement(kListed[i + 6])->hoInfo);
            if (place >= 0) {
                EXPECT_EQ(place, i) << kListed[i + 6] << " refills the place";
            }
        }
    }

    // The riddle's answer is the owl; finding it ends the search, gives the
    // brass key and leads back to the library.
    EXPECT_EQ(player.number("#riddle_shown"), 1.0f);
    EXPECT_TRUE(listed("ho_owl"));
    ASSERT_TRUE(player.clickElement("ho_owl", "library_ho_shelf"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#shelf_done", "library_ho_shelf"), 1.0f);
    EXPECT_EQ(player.currentSceneName(), "library");
    EXPECT_EQ(player.stripItems(), std::vector<std::string>{"key"});
    expectNoScriptError();
}

} // namespace
