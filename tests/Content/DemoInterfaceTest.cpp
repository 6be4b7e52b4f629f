// The demo game's interface played end to end through the headless player:
// the hint button, the candle picked in the hall and flown into the bar, the
// hint leading through the door, the candle used on the library's lamp, the
// guest book's name field and the message line.

#include "Content/HeadlessPlayer.h"

#include "Content/HoContent.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"
#include "Scenes/HoScene.h"
#include "SceneObjects/ESceneElement.h"
#include "Script/HoScriptTask.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "SceneObjects/HoParticleSystemInstance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::HeadlessPlayer;

namespace {

class DemoInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle()) << "the start scene never settled";
    }

    void expectNoScriptError()
    {
        // Parse errors name their script and line; errors of running
        // commands read "Error: ".
        for (const char* form : {"Error in script", "Error: "})
            for (const std::string& line : player.logLines(form))
                ADD_FAILURE() << line;
    }

    // The hint's answer as the HUD holds it.
    float hintShown() { return player.number("#hint_shown", "hud"); }
    std::string hintElement() { return player.objectName("#hint_element", "hud"); }

    HeadlessPlayer player;
};

TEST_F(DemoInterfaceTest, TheHudBindsTheInterfaceElementsAndHidesWhatWaitsForItsTurn)
{
    HoContent* content = player.content();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->hudScene, nullptr);
    EXPECT_EQ(content->pickupBack, player.element("pickup_back", "hud"));
    EXPECT_EQ(content->pickupFront, player.element("pickup_front", "hud"));
    EXPECT_EQ(content->messageBack, player.element("msg_back", "hud"));
    EXPECT_EQ(content->messageText, player.element("msg_text", "hud"));
    EXPECT_EQ(content->messageFaceIcon, player.element("face_icon", "hud"));
    EXPECT_EQ(content->hudInventoryLeft, player.element("_hud_inventory_left", "hud"));
    EXPECT_EQ(content->hudInventoryRight, player.element("_hud_inventory_right", "hud"));
    EXPECT_NE(content->whitePicture, nullptr);
    EXPECT_NE(content->pointersPicture, nullptr);
    for (int set = 0; set < 2; ++set)
        for (int piece = 0; piece < 3; ++piece)
            EXPECT_NE(content->tooltipPictures[set][piece], nullptr) << set << " " << piece;
    EXPECT_FALSE(player.element("pickup_back", "hud")->visible);
    EXPECT_FALSE(player.element("hint_marker", "hud")->visible);
    EXPECT_TRUE(player.element("hint_button", "hud")->visible);
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheRoomsNameTheirWaysOnAndTheirTooltips)
{
    // The hint search follows the door into the library and the red book
    // onto the shelf.
    const struct {
        const char* scene;
        const char* element;
        const char* leadsTo;
        const char* tooltip;
    } ways[] = {
        {"hall", "door", "library", "TOOLTIP_DOOR"},
        {"library", "book", "library_ho_shelf", "TOOLTIP_BOOK"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.element);
        ESceneElement* portal = player.element(way.element, way.scene);
        ASSERT_NE(portal, nullptr);
        ENamedValue* target = portal->getCustomProperty("goto_scene", false);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->value.type, vtScene);
        EXPECT_EQ(target->value.payload.object, player.scene(way.leadsTo));
        ASSERT_NE(portal->tooltip, nullptr);
        EXPECT_STREQ(portal->tooltip, way.tooltip);
    }
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheInventoryListsTheDemosItemsAndTheHallsCandleStandsForOne)
{
    HoContent* content = player.content();
    ASSERT_NE(content, nullptr);
    std::vector<std::string> names;
    for (HoInventoryItem* item : content->inventoryItems)
        names.push_back(item->name);
    EXPECT_EQ(names, (std::vector<std::string>{"candle", "key", "star", "quill"}));
    EXPECT_TRUE(player.stripItems().empty()) << "the bar starts empty";
    const EValue* candle = player.variable("#^candle", "game");
    ASSERT_NE(candle, nullptr);
    EXPECT_EQ(candle->type, vtInventoryItem);
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheHintPointsAtTheCandleFirst)
{
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(player.number("#hints_asked", "hud"), 1.0f);
    EXPECT_EQ(hintShown(), 1.0f);
    EXPECT_EQ(hintElement(), "candle");
    EXPECT_TRUE(player.element("hint_marker", "hud")->visible) << "the marker shows the answer";
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheCandleIsPickedCarriedThroughTheDoorAndUsedOnTheLamp)
{
    // The hint points at the candle; a click lights it and picks it up.
    ASSERT_TRUE(player.askForHint());
    ASSERT_EQ(hintShown(), 1.0f);
    ASSERT_EQ(hintElement(), "candle");
    ASSERT_TRUE(player.clickElement("candle"));
    EXPECT_FALSE(player.element("candle")->visible) << "the candle leaves the hall";
    EXPECT_EQ(player.stripItems(), std::vector<std::string>{"candle"}) << "the flight adds it to the bar at once";
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#items_picked", "game"), 1.0f) << "the item arrived at the end of its flight";

    // Nothing more in the hall: the hint points at the door, into the
    // library.
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(hintShown(), 2.0f);
    EXPECT_EQ(hintElement(), "door");
    EXPECT_EQ(player.objectName("#hint_scene", "hud"), "library");

    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");

    // In the library the hint names the lamp and the candle to use on it.
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(hintShown(), 1.0f);
    EXPECT_EQ(hintElement(), "lamp");
    const EValue* item = player.variable("#hint_element_item", "hud");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, vtInventoryItem);

    // The candle taken from the bar and used on the lamp lights it; it is
    // used up and the bar is empty again.
    ASSERT_TRUE(player.clickStripItem("candle"));
    ASSERT_NE(player.content()->takenItem, nullptr);
    ASSERT_TRUE(player.clickElement("lamp"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#lamp_burning"), 1.0f);
    EXPECT_EQ(player.taskState("library", "light_lamp"), kTaskSettled);
    EXPECT_TRUE(player.stripItems().empty());
    EXPECT_EQ(player.content()->takenItem, nullptr);
    EXPECT_EQ(player.number("#items_used", "game"), 1.0f);
    EXPECT_EQ(player.number("#items_left", "game"), 0.0f);

    // Nothing is left to do anywhere the hint can reach.
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(hintShown(), 0.0f);
    EXPECT_EQ(hintElement(), "");
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheCandlesFlightLeavesATrailThatEndsWithIt)
{
    HoContent* content = player.content();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->particlesScene, nullptr) << "the demo names its particles";
    HoInventoryItem* candle = content->findInventoryItem("candle");
    ASSERT_NE(candle, nullptr);
    ASSERT_TRUE(player.clickElement("candle"));

    // A trail of sparks and stars behind it all the way into the bar.
    int trailFrames = 0;
    ASSERT_TRUE(player.runUntil(
        [&] {
            HoPickingAnimation* flight = content->findPickingAnimation(candle);
            if (flight == nullptr)
                return true;
            bool trailing = false;
            for (HoParticleSystemInstance* trail : flight->trailEffects)
                trailing = trailing || (trail != nullptr && trail->particles().count() > 0);
            trailFrames += trailing ? 1 : 0;
            return false;
        },
        600));
    EXPECT_GT(trailFrames, 10);
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.runFor(2000));
    // Every effect is given back once its particles died out.
    for (int32_t i = 0; i < content->pickingAnimationCount(); ++i)
        for (HoParticleSystemInstance* trail : content->pickingAnimationAt(i)->trailEffects)
            EXPECT_EQ(trail, nullptr);
    EXPECT_TRUE(player.logLines("particle").empty()) << player.logLines("particle")[0];
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheGuestBookTakesANameAndReturnSignsIt)
{
    ASSERT_TRUE(player.clickElement("desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.activeSceneName(), "guestbook");

    // The field takes letters and digits only, twelve at most.
    ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
    ASSERT_TRUE(player.typeText("Ann-a 2"));
    ASSERT_TRUE(player.frames(2));
    EXPECT_EQ(player.text("#KUIEdit_name", "guestbook"), "Anna2");
    EXPECT_EQ(player.text("#last_typed", "guestbook"), "2");
    EXPECT_EQ(player.number("#name_changes", "guestbook"), 5.0f);
    ASSERT_TRUE(player.typeText("abcdefghij"));
    ASSERT_TRUE(player.frames(2));
    EXPECT_EQ(player.text("#KUIEdit_name", "guestbook"), "Anna2abcdefg");

    // Return signs the book and closes it.
    ASSERT_TRUE(player.typeText("\r"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#signed", "guestbook"), 1.0f);
    EXPECT_EQ(player.activeSceneName(), "hall_zz_desk");
    EXPECT_TRUE(player.logHas("RETURN KEY"));
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheMessageLineThanksTheVisitorForItsTime)
{
    ESceneElement* line = player.element("msg_text", "hud");
    ASSERT_NE(line, nullptr);
    EXPECT_LT(line->alpha.numberOr(1.0f), 0.01f) << "no message at the start";
    ASSERT_TRUE(player.clickElement("desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("letter", "hall_zz_desk"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
    ASSERT_TRUE(player.typeText("Anna\r"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(player.runFor(1000));
    EXPECT_GT(line->alpha.numberOr(0.0f), 0.9f) << "the message is shown after its fade-in";
    // "hud.msg.default_time" gives it three seconds.
    ASSERT_TRUE(player.runFor(3000));
    EXPECT_LT(line->alpha.numberOr(1.0f), 0.01f) << "and it is gone after them";
    expectNoScriptError();
}

} // namespace
