// The demo game's interface played end to end through the headless player:
// the hint button, the candle picked in the hall and flown into the bar, the
// hint leading through the door, the candle used on the library's lamp, the
// guest book's name field and the message line, the tooltips; checked both
// in the game's state and in the pictures the player sees.

#include "Content/HeadlessPlayer.h"

#include "Content/HoContent.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"
#include "Scenes/HoScene.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptTask.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Scenes/HoParticleSystemInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using testsupport::HeadlessPlayer;
using testsupport::PlayerPicture;

namespace {

// A rectangle of design pixels: left and top inside, right and bottom
// outside.
struct Area {
    int left, top, right, bottom;
};

int channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// How many pixels of the area lie within the tolerance of the colour
// (0xRRGGBB) in every channel.
int countNear(const PlayerPicture& shot, Area area, uint32_t colour, int tolerance)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(channel(shot.at(x, y), shift) - channel(colour, shift)) <= tolerance;
            count += near ? 1 : 0;
        }
    return count;
}

// How many pixels of the area are dark: ink rather than paper (the mean of
// the channels below 128).
int countDark(const PlayerPicture& shot, Area area)
{
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t p = shot.at(x, y);
            count += channel(p, 0) + channel(p, 8) + channel(p, 16) < 3 * 128 ? 1 : 0;
        }
    return count;
}

double brightness(const PlayerPicture& shot, Area area)
{
    return shot.meanLevel(area.left, area.top, area.right, area.bottom);
}

int area(Area a) { return (a.right - a.left) * (a.bottom - a.top); }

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
        // The game installs no error callback, so the texts reach the log
        // only when one is installed; the flag is set in every case.
        ASSERT_NE(player.content(), nullptr);
        EXPECT_FALSE(player.content()->scriptError) << "a script error was reported";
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
    EXPECT_EQ(content->picking().pickupBack(), player.element("pickup_back", "hud"));
    EXPECT_EQ(content->picking().pickupFront(), player.element("pickup_front", "hud"));
    EXPECT_EQ(content->inventoryBar().leftArrow(), player.element("_hud_inventory_left", "hud"));
    EXPECT_EQ(content->inventoryBar().rightArrow(), player.element("_hud_inventory_right", "hud"));
    EXPECT_NE(content->whitePicture, nullptr);
    EXPECT_NE(content->pointer().pictures().sheet, nullptr);
    for (int set = 0; set < 2; ++set)
        for (int piece = 0; piece < 3; ++piece)
            EXPECT_NE(content->pointer().pictures().tooltips[set][piece], nullptr) << set << " " << piece;
    EXPECT_FALSE(player.element("pickup_back", "hud")->visible);
    EXPECT_FALSE(player.element("hint_marker", "hud")->visible);
    EXPECT_TRUE(player.element("hint_button", "hud")->visible);

    // The message line shows in the HUD's own elements: its text, and the
    // opacity of its fade-in on the text, the face and (at least) the back.
    ESceneElement* messageText = player.element("msg_text", "hud");
    ESceneElement* messageFace = player.element("face_icon", "hud");
    ESceneElement* messageBack = player.element("msg_back", "hud");
    ASSERT_NE(messageText, nullptr);
    ASSERT_NE(messageFace, nullptr);
    ASSERT_NE(messageBack, nullptr);
    const EValue line = EValue::makeText(messageText->name);
    content->showHudMessage(&line, 100, false);
    content->updateHudMessage();
    ASSERT_TRUE(messageText->text.isText());
    EXPECT_STREQ(messageText->text.payload.text, messageText->name);
    EXPECT_GT(content->hudMessageAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(messageText->alpha.numberOr(-1.0f), content->hudMessageAlpha());
    EXPECT_FLOAT_EQ(messageFace->alpha.numberOr(-1.0f), content->hudMessageAlpha());
    EXPECT_GE(messageBack->alpha.numberOr(-1.0f), content->hudMessageAlpha());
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
        player.loadFamily(way.scene);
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

TEST_F(DemoInterfaceTest, ATooltipNearTheRightEdgeIsShownWhole)
{
    // The door's tooltip, asked for at the door's right edge, is pushed left
    // so that its plane ends inside the screen with its right cap.
    player.movePointer(100.0f, 650.0f);
    ASSERT_TRUE(player.runFor(500));
    const PlayerPicture without = player.picture();
    player.movePointer(955.0f, 400.0f);
    ASSERT_TRUE(player.runFor(1000)) << "the text is typed out";
    const PlayerPicture with = player.picture();
    ASSERT_EQ(with.width, 1024);
    // The rightmost column the tooltip changed, right of the pointer.
    int rightmost = -1;
    int changed = 0;
    for (int y = 380; y < 470; ++y)
        for (int x = 985; x < with.width; ++x)
            if (with.at(x, y) != without.at(x, y)) {
                rightmost = std::max(rightmost, x);
                ++changed;
            }
    EXPECT_GT(changed, 100) << "the tooltip reaches past the pointer";
    EXPECT_LE(rightmost, with.width - 3) << "the plane ends inside the screen";
    expectNoScriptError();
}

TEST_F(DemoInterfaceTest, TheInventoryListsTheDemosItemsAndTheHallsCandleStandsForOne)
{
    HoContent* content = player.content();
    ASSERT_NE(content, nullptr);
    std::vector<std::string> names;
    for (HoInventoryItem* item : content->inventoryItems)
        names.push_back(item->name);
    EXPECT_EQ(names, (std::vector<std::string>{"candle", "key", "star", "quill", "music_box", "crank", "tools"}));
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
    // library. The search looks into loaded rooms only: under lazy loading
    // the library, never visited, is not loaded and the hint has nothing.
    ASSERT_TRUE(player.askForHint());
    if (testsupport::demoLazyLoad()) {
        EXPECT_EQ(hintShown(), 0.0f);
    } else {
        EXPECT_EQ(hintShown(), 2.0f);
        EXPECT_EQ(hintElement(), "door");
        EXPECT_EQ(player.objectName("#hint_scene", "hud"), "library");
    }

    ASSERT_TRUE(player.clickElement("door"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    // The lamp stands dark: the shelves beside it as the room paints them.
    const Area besideLamp{380, 300, 440, 440};
    player.movePointer(900.0f, 650.0f);
    ASSERT_TRUE(player.frames(3));
    const double unlit = brightness(player.picture(), besideLamp);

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
    ASSERT_NE(player.content()->clickState().takenItem(), nullptr);
    ASSERT_TRUE(player.clickElement("lamp"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#lamp_burning"), 1.0f);
    EXPECT_EQ(player.taskState("library", "light_lamp"), kTaskSettled);
    EXPECT_TRUE(player.stripItems().empty());
    EXPECT_EQ(player.content()->clickState().takenItem(), nullptr);
    EXPECT_EQ(player.number("#items_used", "game"), 1.0f);
    EXPECT_EQ(player.number("#items_left", "game"), 0.0f);
    // And the player sees it burn: its light falls on the shelves beside it
    // (once the hint's marker has faded, away from where it stood).
    player.movePointer(900.0f, 650.0f);
    ASSERT_TRUE(player.runFor(2500));
    const double lit = brightness(player.picture(), besideLamp);
    EXPECT_GT(lit, unlit + 30.0) << "unlit " << unlit << ", lit " << lit;

    // What is left lies on the shelf behind the red book, whose round
    // started with the game: the hint names an object there, and as that
    // object's spot means nothing in the library, the message line says so
    // in words instead of the marker.
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(hintShown(), 2.0f);
    EXPECT_EQ(hintElement(), "ho_key") << "the first of the shelf's list";
    ESceneElement* line = player.element("msg_text", "hud");
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->text.isText());
    EXPECT_STREQ(line->text.payload.text, "Something waits to be found elsewhere.");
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
            HoPickingAnimation* flight = content->picking().find(candle);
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
    for (int32_t i = 0; i < content->picking().count(); ++i)
        for (HoParticleSystemInstance* trail : content->picking().at(i)->trailEffects)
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
    // The book opens on its page: cream paper below the name field, the
    // field paler still (page.png, laid at 232, 204).
    const Area paper{250, 490, 310, 540};
    const Area field{318, 340, 706, 370};
    PlayerPicture shot = player.picture();
    EXPECT_EQ(countNear(shot, paper, 0xEFE6CF, 3), area(paper)) << "the page is drawn";
    EXPECT_EQ(countNear(shot, field, 0xFBF7EC, 3), area(field)) << "the empty field is drawn";
    // Under "Write your name, then press Return" a second line says what
    // the field takes, so a space that does not show is no surprise.
    const Area takes{380, 420, 644, 438};
    EXPECT_GT(countNear(shot, takes, 0x6A5A4A, 40), 150) << "the page says: letters and digits only, no spaces";

    // The field takes letters and digits only, twelve at most.
    ASSERT_TRUE(player.clickElement("KUIEdit_name", "guestbook"));
    ASSERT_TRUE(player.typeText("Ann-a 2"));
    ASSERT_TRUE(player.frames(2));
    EXPECT_EQ(player.text("#KUIEdit_name", "guestbook"), "Anna2");
    // The name shows in dark ink inside the field's frame, not hidden under
    // the page (the pointer moved off the page).
    player.movePointer(900.0f, 650.0f);
    ASSERT_TRUE(player.frames(2));
    shot = player.picture();
    EXPECT_GT(countDark(shot, field), 150) << "the typed name is drawn over the page";
    EXPECT_GT(countNear(shot, field, 0xFBF7EC, 3), area(field) / 2);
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
    // The line shows the thanks in words, in ink that stands out from its
    // cream box (msg_back.png, laid at 152, 10; the face sits at its left).
    ASSERT_TRUE(line->text.isText());
    EXPECT_STREQ(line->text.payload.text, "Thank you for signing the guest book!");
    const Area box{300, 40, 820, 82};
    const PlayerPicture shot = player.picture();
    EXPECT_GT(countNear(shot, box, 0xEFE6CF, 3), area(box) / 2) << "the box is drawn";
    EXPECT_GT(countDark(shot, box), 300) << "the text can be read on it";
    // "hud.msg.default_time" gives it three seconds.
    ASSERT_TRUE(player.runFor(3000));
    EXPECT_LT(line->alpha.numberOr(1.0f), 0.01f) << "and it is gone after them";
    expectNoScriptError();
}

} // namespace
