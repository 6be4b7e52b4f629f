// The demo's workshop played end to end through the headless player: the
// interactive hidden-object room behind the library's sign searched and
// its row used up (the clock and the cart showing the gear and the oil can
// used on them), the tool drawer searched through its silhouettes, and the
// music box (a plus item) opened from the bar into its close-up.

#include "Content/HeadlessPlayer.h"
#include "MiniGames/DemoGameSupport.h"

#include "Content/HoContent.h"
#include "Content/HoGroupInventoryItem.h"
#include "Scenes/ESceneGroup.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPlusInventoryItem.h"
#include "Content/HoPointer.h"
#include "Framework/ScreenMetrics.h"
#include "Framework/EValue.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "MiniGames/Iho/HoInventoryIhoItem.h"
#include "MiniGames/Iho/HoSceneIho.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testsupport::HeadlessPlayer;

namespace {

class DemoIhoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle()) << "the start scene never settled";
    }

    HoSceneIho* workshop() { return dynamic_cast<HoSceneIho*>(player.scene("iho_workshop")); }
    // The entry of the workshop's row of that name.
    HoInventoryIhoItem* entry(const char* name)
    {
        HoSceneIho* room = workshop();
        if (room != nullptr)
            for (HoInventoryIhoItem* candidate : room->entries)
                if (candidate->name != nullptr && std::strcmp(candidate->name, name) == 0)
                    return candidate;
        return nullptr;
    }
    HoInventoryItem* item(const char* name) { return player.content()->findInventoryItem(name); }
    float usedOf(const char* name)
    {
        HoInventoryItem* found = item(name);
        return found != nullptr ? found->usedValue.numberOr(0.0f) : -1.0f;
    }

    // Clicks the centre of an entry of the workshop's row: it becomes the
    // taken item.
    bool takeEntry(const char* name) { return demogame::takeWorkshopEntry(player, name); }

    // The tooltip over an item of the bar: the pointer goes down below the
    // item, the bar slides in, and the pointer rests on the item.
    std::string tooltipOverStripItem(const char* name)
    {
        HoContent* content = player.content();
        HoInventoryItem* found = item(name);
        if (content == nullptr || found == nullptr)
            return "(no such item)";
        player.movePointer(found->x + found->width * 0.5f, screenMetrics.screenHeight - 10.0f);
        if (!player.runUntil([&] { return content->inventoryBar().slideState() == 2; }, 300))
            return "(the bar never came in)";
        player.movePointer(found->x + found->width * 0.5f, found->y + found->height * 0.5f);
        if (!player.runUntil([&] { return content->pointer().tooltipShown(); }, 300))
            return "(no tooltip)";
        return content->pointer().tooltipText();
    }

    // The workshop from the hall, through the library's sign.
    void enterWorkshop()
    {
        ASSERT_TRUE(demogame::openFromLibrary(player, "workshop_sign"));
        ASSERT_EQ(player.currentSceneName(), "iho_workshop");
        ASSERT_TRUE(player.frames(5));
    }

    HeadlessPlayer player;
};

TEST_F(DemoIhoTest, TheInventoryKnowsThePlusGroupAndApparatusItems)
{
    // The loader makes each kind from its entry form, so the hint search
    // reaches the plus item's close-up.
    struct Case {
        const char* name;
        int32_t kind;
    };
    for (const Case& c : {Case{"music_box", 3}, Case{"crank", 1}, Case{"tools", 4}, Case{"key", 0}}) {
        HoInventoryItem* found = item(c.name);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->kind, c.kind) << c.name;
    }
    auto* box = dynamic_cast<HoPlusInventoryItem*>(item("music_box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->states.count(), 2) << "two state entries, one item";
    ASSERT_NE(box->plusScene, nullptr);
    EXPECT_STREQ(box->plusScene->name, "music_box");
    demogame::expectNoScriptErrors(player);
}

// The row keeps what is left of it centred on the bar's tray, half a slot
// over for each entry used: two entries lie in the fourth and fifth of the
// eight slots, the oil can left alone lies in the middle. The tray behind
// the row draws no outline across an entry, whichever of these places it
// takes.
TEST_F(DemoIhoTest, TheRowsEntriesLieInTheBarsTrayBeforeAndAfterAUse)
{
    enterWorkshop();
    HoInventoryIhoItem* gear = entry("gear");
    HoInventoryIhoItem* oilcan = entry("oilcan");
    ASSERT_NE(gear, nullptr);
    ASSERT_NE(oilcan, nullptr);
    for (const char* piece : {"iho_gear_01", "iho_gear_02", "iho_oilcan_01"}) {
        ASSERT_TRUE(player.clickElement(piece));
        ASSERT_TRUE(player.waitUntilIdle());
    }
    // The panel behind the row (its picture spans the screen's width, its
    // top at 650) holds no outline across the picture of an entry inside
    // the tray (the tray's top and bottom edges left out).
    const testsupport::PlayerPicture panel =
        HeadlessPlayer::loadPicture(testsupport::sourceDir() / "demo/data/main/common/hud/bar.png");
    ASSERT_EQ(panel.width, 1024);
    const auto outlinePixelsAcross = [&](const HoInventoryIhoItem* lying) {
        const int centre = static_cast<int>(lying->xValue.numberOr(0.0f));
        int count = 0;
        for (int y = 38; y < 98; ++y)
            for (int x = centre - 26; x < centre + 26; ++x) {
                const uint32_t p = panel.at(x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                count += std::abs(r - 0x8a) < 24 && std::abs(g - 0x6a) < 24 && std::abs(b - 0x30) < 24 ? 1 : 0;
            }
        return count;
    };
    player.movePointer(900.0f, 200.0f);
    ASSERT_TRUE(player.runFor(500));
    EXPECT_FLOAT_EQ(gear->xValue.numberOr(0.0f), 474.0f) << "the fourth of eight slots from 208";
    EXPECT_FLOAT_EQ(oilcan->xValue.numberOr(0.0f), 550.0f) << "the fifth";
    EXPECT_EQ(outlinePixelsAcross(gear), 0);
    EXPECT_EQ(outlinePixelsAcross(oilcan), 0);

    ASSERT_TRUE(takeEntry("gear"));
    ASSERT_EQ(player.content()->clickState().takenItem(), gear);
    ASSERT_TRUE(player.clickElement("clock"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.number("#clock_mended", "iho_workshop"), 1.0f);
    player.movePointer(900.0f, 200.0f);
    ASSERT_TRUE(player.runFor(1000)) << "the gear shrank away and the oil can slid over";
    ASSERT_EQ(gear->usedValue.numberOr(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(oilcan->xValue.numberOr(0.0f), 512.0f) << "the middle of the row";
    EXPECT_EQ(outlinePixelsAcross(oilcan), 0) << "no slot's outline beside the lone oil can";
    demogame::expectNoScriptErrors(player);
}

// The counter of found pieces under an entry stands inside the tray, above
// its bottom edge (the tray's inside ends at 749): its white figures are
// there and nothing white reaches the edge or the strip below it.
TEST_F(DemoIhoTest, TheRowsCounterStandsInsideTheTray)
{
    enterWorkshop();
    HoInventoryIhoItem* gear = entry("gear");
    ASSERT_NE(gear, nullptr);
    ASSERT_TRUE(player.clickElement("iho_gear_01"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(gear->countValue.numberOr(0.0f), 1.0f) << "the counter reads 1/2";
    player.movePointer(900.0f, 200.0f);
    ASSERT_TRUE(player.runFor(500));
    const testsupport::PlayerPicture shot = player.picture();
    ASSERT_FALSE(shot.empty());
    const int centre = static_cast<int>(gear->xValue.numberOr(0.0f));
    const auto whitePixels = [&](int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = centre - 45; x < centre + 45; ++x) {
                const uint32_t p = shot.at(x, y);
                count += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200 ? 1 : 0;
            }
        return count;
    };
    EXPECT_GT(whitePixels(688, 749), 20) << "the counter is drawn";
    EXPECT_EQ(whitePixels(749, 768), 0) << "the counter crosses the tray's bottom edge";
    demogame::expectNoScriptErrors(player);
}

TEST_F(DemoIhoTest, TheWorkshopIsPlayedToItsEndAndItsItemsAreUsed)
{
    enterWorkshop();
    HoSceneIho* room = workshop();
    ASSERT_NE(room, nullptr) << "the factory makes the interactive kind";
    ASSERT_EQ(room->entries.count(), 2);
    HoInventoryIhoItem* gear = entry("gear");
    HoInventoryIhoItem* oilcan = entry("oilcan");
    ASSERT_NE(gear, nullptr);
    ASSERT_NE(oilcan, nullptr);
    EXPECT_EQ(gear->pieces.count(), 2);

    // The pieces fly into their entries; a click during a flight picks the
    // next piece at once instead of being lost.
    ASSERT_TRUE(player.clickElement("iho_gear_01"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(gear->countValue.numberOr(0.0f), 1.0f);
    EXPECT_EQ(item("gear"), nullptr) << "an entry is no item of the content";
    EXPECT_EQ(gear->pickedValue.numberOr(0.0f), 0.0f) << "one half of two";
    ASSERT_TRUE(player.clickElement("iho_gear_02"));
    ASSERT_TRUE(player.frames(10));
    ASSERT_TRUE(player.clickElement("iho_oilcan_01"));
    ASSERT_TRUE(player.frames(2));
    EXPECT_FALSE(player.isIdle()) << "both pieces are still in flight";
    EXPECT_GE(player.taskState("iho_workshop", "take_oilcan"), 4)
        << "the click during the gear's flight picked the oil can";
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(gear->countValue.numberOr(0.0f), 2.0f);
    EXPECT_EQ(oilcan->countValue.numberOr(0.0f), 1.0f);
    EXPECT_EQ(gear->pickedValue.numberOr(0.0f), 1.0f);
    EXPECT_EQ(oilcan->pickedValue.numberOr(0.0f), 1.0f);

    // Each entry taken from the row and used on its target.
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_TRUE(takeEntry("gear"));
    EXPECT_EQ(player.content()->clickState().takenItem(), gear);
    ASSERT_TRUE(player.clickElement("clock"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#clock_mended", "iho_workshop"), 1.0f);
    ASSERT_TRUE(takeEntry("oilcan"));
    ASSERT_TRUE(player.clickElement("cart"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#cart_oiled", "iho_workshop"), 1.0f);
    ASSERT_TRUE(player.runFor(1000));
    EXPECT_EQ(player.number("#workshop_done", "iho_workshop"), 1.0f) << "iho_finished ran";
    EXPECT_EQ(gear->usedValue.numberOr(0.0f), 1.0f);
    EXPECT_EQ(oilcan->usedValue.numberOr(0.0f), 1.0f);
    ASSERT_TRUE(player.waitUntilIdle());
    const std::vector<std::string> strip = player.stripItems();
    EXPECT_NE(std::find(strip.begin(), strip.end(), "music_box"), strip.end());
    EXPECT_NE(std::find(strip.begin(), strip.end(), "crank"), strip.end());

    // The drawer shows its tools as silhouettes, three at a time.
    ASSERT_TRUE(player.clickElement("toolbox"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library_ho_toolbox");
    ASSERT_TRUE(player.frames(5));
    auto* drawer = dynamic_cast<HoSceneHo*>(player.scene("library_ho_toolbox"));
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(drawer->silhouetteMode);
    auto row = [&] {
        std::vector<std::string> names;
        for (HoSceneHOItem* object : drawer->silhouettes)
            names.push_back(object->name);
        return names;
    };
    EXPECT_EQ(row(), (std::vector<std::string>{"ho_wrench", "ho_hammer", "ho_saw"}));
    // The pliers wait for the second page: a click on them is a miss.
    ASSERT_TRUE(player.clickElement("ho_pliers"));
    EXPECT_EQ(player.number("#tools_found", "library_ho_toolbox"), 0.0f);
    for (const char* tool : {"ho_wrench", "ho_hammer", "ho_saw"})
        ASSERT_TRUE(player.clickElement(tool));
    EXPECT_EQ(player.number("#tools_found", "library_ho_toolbox"), 3.0f);
    ASSERT_TRUE(player.runUntil([&] { return row().size() == 3 && row()[0] == "ho_pliers"; }, 1500))
        << "the second page after the first dissolved";
    for (const char* tool : {"ho_pliers", "ho_ruler", "ho_nail"})
        ASSERT_TRUE(player.clickElement(tool));
    ASSERT_TRUE(player.runUntil([&] { return player.currentSceneName() == "iho_workshop"; }, 1500));
    EXPECT_EQ(player.number("#drawer_done", "library_ho_toolbox"), 1.0f);
    ASSERT_TRUE(player.waitUntilIdle());

    // Back in the library, the hint reaches into the music box's close-up:
    // the plus item is held and its crank slot waits for the crank. The
    // answer is the item alone: the bar comes in and the marker stands on it.
    ASSERT_TRUE(player.clickElement("arrow_back"));
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "library");
    // Each item the workshop and the drawer gave is named under the
    // pointer; the music box (a plus item) by the name of its state.
    EXPECT_EQ(tooltipOverStripItem("music_box"), "Music box");
    EXPECT_EQ(tooltipOverStripItem("crank"), "Crank");
    EXPECT_EQ(tooltipOverStripItem("tools"), "Tool set");
    player.movePointer(900.0f, 300.0f);
    ASSERT_TRUE(player.runFor(3000)) << "the bar slides out";
    ASSERT_EQ(player.content()->inventoryBar().slideState(), 0);
    ASSERT_TRUE(player.askForHint());
    EXPECT_EQ(player.number("#hint_shown", "hud"), 1.0f) << "the hint searches the plus item's close-up";
    EXPECT_EQ(player.objectName("#hint_element", "hud"), "");
    const EValue* answer = player.variable("#hint_element_item", "hud");
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->type, vtInventoryItem);
    EXPECT_EQ(answer->payload.object, item("music_box"));
    const ESceneElement* marker = player.element("hint_marker", "hud");
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->visible);
    EXPECT_NEAR(marker->x.numberOr(0.0f), item("music_box")->xValue.numberOr(-1.0f), 1.0f);
    EXPECT_NEAR(marker->y.numberOr(0.0f), item("music_box")->yValue.numberOr(-1.0f), 1.0f);
    ASSERT_TRUE(player.runFor(1000));
    EXPECT_EQ(player.content()->inventoryBar().slideState(), 2) << "the bar came in under the marker";
    ASSERT_TRUE(player.runFor(4000));
    EXPECT_EQ(player.content()->inventoryBar().slideState(), 0) << "and went once the marker faded";

    // The music box: a click in the bar opens its close-up and does not
    // keep it taken; the crank is taken from the bar over it.
    auto* box = dynamic_cast<HoPlusInventoryItem*>(item("music_box"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentState, 0);
    EXPECT_EQ(box->picture, box->statePictures[0]);
    ASSERT_TRUE(player.clickStripItem("music_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.activeSceneName(), "music_box");
    EXPECT_EQ(player.content()->clickState().takenItem(), nullptr) << "opening does not keep it taken";
    // The bar slides out. A click where it comes up, before it has risen
    // (at its strip's height, then in the band that calls it), closes
    // nothing: the close-up's shade takes clicks above the bar only.
    player.movePointer(512.0f, 300.0f);
    ASSERT_TRUE(player.runUntil([&] { return player.content()->inventoryBar().slideState() == 0; }, 300));
    for (const float y : {700.0f, 745.0f}) {
        ASSERT_TRUE(player.click(300.0f, y));
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_EQ(player.activeSceneName(), "music_box") << "a click at " << y << " closed the close-up";
    }
    // The crank (an apparatus) and the tool set (a group item) are taken from
    // the bar and used in the close-up, which is not the current scene: the
    // box is assembled and plays.
    ASSERT_TRUE(player.clickStripItem("crank"));
    EXPECT_EQ(player.content()->clickState().takenItem(), item("crank"));
    // The tool set in the bar: every part of its group inside its slot.
    auto* tools = dynamic_cast<HoGroupInventoryItem*>(item("tools"));
    ASSERT_NE(tools, nullptr);
    ASSERT_FALSE(tools->groups.isEmpty());
    for (ESceneElement* part : tools->groups[0]->members) {
        const float w = part->absolute.width.numberOr(0.0f), h = part->absolute.height.numberOr(0.0f);
        const float left = part->absolute.x.numberOr(0.0f) - w * part->absolute.pivotX.numberOr(0.5f);
        const float top = part->absolute.y.numberOr(0.0f) - h * part->absolute.pivotY.numberOr(0.5f);
        EXPECT_GE(left, tools->x - 0.5f) << part->name;
        EXPECT_GE(top, tools->y - 0.5f) << part->name;
        EXPECT_LE(left + w, tools->x + tools->width + 0.5f) << part->name;
        EXPECT_LE(top + h, tools->y + tools->height + 0.5f) << part->name;
    }
    ASSERT_TRUE(player.clickElement("crank_slot", "music_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#crank_fitted", "music_box"), 1.0f);
    EXPECT_EQ(usedOf("crank"), 1.0f);
    EXPECT_EQ(player.number("#music_box_assembled", "music_box"), 0.0f) << "the lid is still loose";
    // The screw of the lid, as the screen shows it: a dull grey head until
    // the tool set tightens it, then a bright brass one.
    const ESceneElement* tight = player.element("lid_tight", "music_box");
    ASSERT_NE(tight, nullptr);
    EXPECT_FALSE(tight->visible);
    auto screwPixel = [&] {
        const testsupport::PlayerPicture shot = player.picture();
        return shot.empty() ? 0u : shot.at(372, 300);
    };
    player.movePointer(512.0f, 300.0f);
    ASSERT_TRUE(player.frames(2));
    const uint32_t loose = screwPixel();
    EXPECT_LT((loose >> 16) & 0xFF, 0xA0u) << "a dull head";
    ASSERT_TRUE(player.clickStripItem("tools"));
    EXPECT_EQ(player.content()->clickState().takenItem(), item("tools"));
    ASSERT_TRUE(player.clickElement("lid_screw", "music_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.number("#lid_tightened", "music_box"), 1.0f);
    EXPECT_TRUE(tight->visible) << "the screw sits tight";
    EXPECT_FALSE(player.element("lid_screw", "music_box")->visible) << "the loose screw and its shadow are gone";
    player.movePointer(512.0f, 300.0f);
    ASSERT_TRUE(player.frames(2));
    const uint32_t tightened = screwPixel();
    EXPECT_GT((tightened >> 16) & 0xFF, 0xE0u) << "a bright brass head";
    EXPECT_GT((tightened >> 8) & 0xFF, 0xC0u) << "a bright brass head";
    EXPECT_EQ(usedOf("tools"), 1.0f);
    EXPECT_EQ(player.number("#music_box_assembled", "music_box"), 1.0f);
    ASSERT_TRUE(player.frames(2));
    EXPECT_EQ(box->currentState, 1);
    EXPECT_EQ(box->picture, box->statePictures[1]) << "the playing box's picture";
    ASSERT_TRUE(player.clickElement("shade", "music_box"));
    ASSERT_TRUE(player.waitUntilIdle());
    EXPECT_EQ(player.activeSceneName(), "library");
    EXPECT_EQ(tooltipOverStripItem("music_box"), "Playing music box");
    demogame::expectNoScriptErrors(player);
}

// The clock and the cart as the screen shows them: each looks different
// once its item is used on it (the mended clock and the oiled cart take the
// places of the broken clock and the rusty cart), the other stays as it
// was, and both keep their new look after a start.
TEST(DemoIhoRestartTest, TheClockAndTheCartShowTheGearAndTheOilCanUsedOnThem)
{
    struct Look {
        const char* before;
        const char* after;
        int left, top, right, bottom;
    };
    const Look clock{"clock", "clock_mended", 760, 340, 880, 520};
    const Look cart{"cart", "cart_oiled", 300, 545, 460, 645};
    // The room with the pointer away from both, as the screen shows it.
    const auto look = [](HeadlessPlayer& player) {
        player.movePointer(900.0f, 200.0f);
        return player.runFor(500) ? player.picture() : testsupport::PlayerPicture{};
    };
    const auto changed = [](const testsupport::PlayerPicture& a, const testsupport::PlayerPicture& b, const Look& l) {
        return a.countDiffering(b, l.left, l.top, l.right, l.bottom, 8);
    };
    const auto shows = [](HeadlessPlayer& player, const Look& l, bool used) {
        const ESceneElement* before = player.element(l.before, "iho_workshop");
        const ESceneElement* after = player.element(l.after, "iho_workshop");
        ASSERT_NE(before, nullptr) << l.before;
        ASSERT_NE(after, nullptr) << l.after;
        EXPECT_EQ(before->visible, !used) << l.before;
        EXPECT_EQ(after->visible, used) << l.after;
    };
    demogame::RestartedDemo demo(false);
    testsupport::PlayerPicture untouched, mended, oiled;
    {
        HeadlessPlayer player(demo.gameFolder());
        ASSERT_TRUE(player.start()) << player.failure();
        ASSERT_TRUE(player.waitUntilIdle());
        ASSERT_TRUE(demogame::openFromLibrary(player, "workshop_sign"));
        ASSERT_EQ(player.currentSceneName(), "iho_workshop");
        ASSERT_TRUE(demogame::findWorkshopPieces(player));
        const auto useEntryOn = [&](const char* entry, const char* target) {
            return demogame::takeWorkshopEntry(player, entry) && player.clickElement(target) && player.waitUntilIdle();
        };
        untouched = look(player);
        ASSERT_FALSE(untouched.empty());
        ASSERT_NO_FATAL_FAILURE(shows(player, clock, false));
        ASSERT_NO_FATAL_FAILURE(shows(player, cart, false));

        ASSERT_TRUE(useEntryOn("gear", "clock"));
        ASSERT_EQ(player.number("#clock_mended", "iho_workshop"), 1.0f);
        mended = look(player);
        ASSERT_FALSE(mended.empty());
        ASSERT_NO_FATAL_FAILURE(shows(player, clock, true));
        EXPECT_GT(changed(untouched, mended, clock), 1000) << "the mended clock looks as the broken one did";
        EXPECT_EQ(changed(untouched, mended, cart), 0) << "the cart changed with the clock";

        ASSERT_TRUE(useEntryOn("oilcan", "cart"));
        ASSERT_EQ(player.number("#cart_oiled", "iho_workshop"), 1.0f);
        // The room gives the music box and the crank: the crank's name
        // shows beside the cart for about two seconds.
        ASSERT_TRUE(player.runFor(3000));
        ASSERT_TRUE(player.waitUntilIdle());
        oiled = look(player);
        ASSERT_FALSE(oiled.empty());
        ASSERT_NO_FATAL_FAILURE(shows(player, cart, true));
        EXPECT_GT(changed(mended, oiled, cart), 500) << "the oiled cart looks as the rusty one did";
        EXPECT_EQ(changed(mended, oiled, clock), 0);
        demogame::expectNoScriptErrors(player);
    }
    // Each use saved the game in the workshop: the start goes on there.
    HeadlessPlayer player(demo.gameFolder());
    ASSERT_TRUE(player.start()) << player.failure();
    ASSERT_TRUE(player.waitUntilIdle());
    ASSERT_EQ(player.currentSceneName(), "iho_workshop");
    const testsupport::PlayerPicture started = look(player);
    ASSERT_FALSE(started.empty());
    for (const Look* l : {&clock, &cart}) {
        ASSERT_NO_FATAL_FAILURE(shows(player, *l, true));
        EXPECT_EQ(changed(oiled, started, *l), 0) << l->after << " after the start";
    }
    demogame::expectNoScriptErrors(player);
}

} // namespace
