/*
 * Tests the items of the inventory strip: how they count pieces, enter and leave the strip, move,
 * grow, draw, build a frame and go through a save. An item is made in a content, collect puts it
 * in the strip, update then animates it and builds its frame after loadPictures, and unpick or
 * markUsed take it out again. ItemTest holds a world with a HUD, FrameTest adds a frame scene, and
 * the plus and group fixtures point the frame helpers at scenes of their own. The screen metrics
 * are global, so fixtures that change them put them back.
 */
#include "Content/HoInventoryItem.h"
#include "Content/HoGroupInventoryItem.h"
#include "Content/HoPlusInventoryItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "Content/InputTestSupport.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Game/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"
#include "Framework/HoTexture.h"
#include "Scenes/HoFigure.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"
#include "Scenes/ESceneGroup.h"

namespace {

using inputtest::InputWorld;
using inputtest::name;

TEST(HoInventoryItemTest, GetCountRoundsTheCountHalvesAwayFromZero)
{
    HoInventoryItem item;
    EXPECT_EQ(item.getCount(), 0);
    // The rows tell rounding rules apart: 2.5 has to give 3, where rounding to even gives 2, and
    // -1.5 has to give -2, where adding a half and taking the floor gives -1.
    const struct {
        float value;
        int32_t expected;
    } cases[] = {{2.0f, 2}, {2.5f, 3}, {2.49f, 2}, {-1.5f, -2}, {0.4f, 0}};
    for (const auto& c : cases) {
        item.countValue.setNumber(c.value);
        EXPECT_EQ(item.getCount(), c.expected) << c.value;
    }
    // A count that holds text instead of a number reads as 0.
    item.countValue.setText(name("three"));
    EXPECT_EQ(item.getCount(), 0);
}

TEST(HoInventoryItemTest, BuiltInPropertiesAreTheItemsFieldsAndOthersFallThrough)
{
    HoInventoryItem item;
    // The addresses are compared, not the contents: getProperty has to hand out the item's own
    // field, so that a caller who writes through the pointer changes the item itself.
    const struct {
        const char* key;
        EValue* field;
    } cases[] = {
        {"name", &item.nameValue},           {"picked", &item.pickedValue},
        {"used", &item.usedValue},           {"count", &item.countValue},
        {"max_count", &item.maxCountValue},  {"total_count", &item.totalCountValue},
        {"index", &item.indexValue},         {"x", &item.xValue},
        {"y", &item.yValue},                 {"on_hovering", &item.onHoveringValue},
        {"on_hover", &item.onHoverValue},    {"on_mouse_out", &item.onMouseOutValue},
        {"hover_pointer", &item.hoverPointerValue},
    };
    for (const auto& c : cases)
        EXPECT_EQ(item.getProperty(name(c.key)), c.field) << c.key;
    // Null means "not a built-in", which leaves the name to the item's property bag. A null key
    // gets the same answer.
    EXPECT_EQ(item.getProperty(name("colour_of_the_key")), nullptr);
    EXPECT_EQ(item.getProperty(nullptr), nullptr);
}

TEST(HoInventoryItemTest, AScriptReadsBuiltInsFromTheItemAndOtherNamesFromItsBag)
{
    InputWorld world;
    // Declared after the world, so the item is destroyed first, while the content it was given
    // still exists.
    HoInventoryItem key(world.content, name("key"), 0);
    key.countValue.setNumber(2.0f);
    // The true makes the bag create the missing entry. Since "colour" is no built-in name, the
    // script below can get its 7 from nowhere but this entry.
    key.properties.findValue(name("colour"), true)->value.setNumber(7.0f);
    world.system->scriptContext->getVariable(name("#key"))->value->setObject(&key, vtInventoryItem);
    world.load(world.system, "fun read {\n set ##count #key.count\n set ##colour #key.colour\n"
                             " set ##name #key.name\n}\n");
    world.system->scriptContext->getFunction(name("read"))->call(true);
    EXPECT_EQ(world.number(world.system, "##count"), 2.0f);
    EXPECT_EQ(world.number(world.system, "##colour"), 7.0f);
    EValue* itemName = world.variable(world.system, "##name");
    ASSERT_NE(itemName, nullptr);
    // The type is asserted before the payload is read as text, because a payload read under the
    // wrong type would be a meaningless pointer.
    ASSERT_TRUE(itemName->isText());
    EXPECT_STREQ(itemName->payload.text, "key");
}

// ---- items of a content ----

// A content with its system scene, a HUD with "inventory_background" (its
// left edge at 100, its top at 600, 800 × 100) and items made by the test.
class ItemTest : public ::testing::Test {
protected:
    ItemTest()
    {
        hud = world.addScene("hud");
        content().hudScene = hud;
        background = world.addElement(hud, "inventory_background", 500, 650, 800, 100);
        // With the pivot in the middle, the position (500, 650) is the centre: 500 - 800 × 0.5 =
        // 100 and 650 - 100 × 0.5 = 600, the same corner that setStripCorner gets below.
        background->absolute.pivotX.setNumber(0.5f);
        background->absolute.pivotY.setNumber(0.5f);
        background->alpha.setNumber(1.0f);
        content().inventoryBar().setBackground(background);
        content().inventoryBar().setStripCorner(100.0f, 600.0f);
        // The system scene's handlers are bound before any script is read,
        // as init binds them: a function a test declares later is the one
        // bound.
        content().bindBuiltins();
        // The metrics are global and outlive the test, so the old ones are kept for the
        // destructor. The height 768 is what the expected yValue of a strip item is computed from.
        savedMetrics = screenMetrics;
        screenMetrics.screenHeight = 768.0f;
    }
    ~ItemTest() override
    {
        // The strip and the click state hold plain pointers to items. They are emptied here,
        // before the world member goes and takes the content and its items with it.
        content().inventoryBar().clear();
        content().clickState().setTakenItem(nullptr);
        content().clickState().setHoveredItem(nullptr);
        screenMetrics = savedMetrics;
    }

    HoContent& content() { return *world.content; }
    // Each call replaces the whole configuration: settings("") brings the defaults back, and a key
    // left out of the text is unset again even if an earlier call had set it.
    void settings(const char* text) { world.fx.core->getGameConfig()->readText(text); }
    HoInventoryItem* addItem(const char* itemName)
    {
        // The content's list takes the item over and deletes it with the content, so a test must
        // not delete what addItem returns. The item is not in the strip until it is collected.
        auto* made = new HoInventoryItem(world.content, name(itemName), 0);
        content().inventoryItems.append(made);
        return made;
    }
    // One tick of the strip: every strip item's update.
    void updateStrip()
    {
        for (HoInventoryItem* item : content().inventoryBar().strip())
            item->update();
    }

    InputWorld world;
    HoScene* hud = nullptr;
    ESceneElement* background = nullptr;
    ScreenMetrics savedMetrics{};
};

TEST_F(ItemTest, ANewItemHasItsCountersAtZeroAndIsOutsideTheStrip)
{
    // Set before the item is made, since the item carries this pointer number right after its
    // construction.
    settings("hud.inventory.item.hover_pointer=6\n");
    HoInventoryItem* key = addItem("key");
    EXPECT_EQ(key->content, world.content);
    EXPECT_EQ(key->kind, 0);
    ASSERT_TRUE(key->nameValue.isText());
    // EXPECT_EQ on two char pointers compares addresses, so this asks for the very string that
    // name() returns for "key", not just for equal letters.
    EXPECT_EQ(key->nameValue.payload.text, name("key"));
    for (EValue* counter : {&key->pickedValue, &key->usedValue, &key->countValue, &key->maxCountValue,
                            &key->totalCountValue}) {
        ASSERT_TRUE(counter->isNumber());
        EXPECT_EQ(counter->payload.number, 0.0f);
    }
    // The value -1 stands for "not in the strip" in the index, in the animated position and in the
    // value that scripts read.
    EXPECT_EQ(key->stripIndex, -1);
    EXPECT_EQ(key->slotPosition, -1.0f);
    EXPECT_EQ(key->indexValue.numberOr(0.0f), -1.0f);
    EXPECT_EQ(key->hoverPointerValue.numberOr(0.0f), 6.0f);
    EXPECT_EQ(key->onHoverValue.type, vtNone);
    // The construction's update sized the box: 76 - 10 - 11.
    EXPECT_EQ(key->width, 55.0f);
    EXPECT_EQ(key->height, 55.0f);
    EXPECT_EQ(content().inventoryBar().strip().indexOf(key), -1);
}

TEST_F(ItemTest, CollectKeepsTheCountBetweenZeroAndTheMaximum)
{
    // The new count is the rounded old count plus the added number, held between 0 and the
    // maximum. For example 2 + 5 = 7 becomes 3, 2 - 7 = -5 becomes 0, and 1.6 + 0 becomes 2. In
    // the row with total 3 and maximum 2 the count stops at 2, so the maximum is the limit and not
    // the total. The largest int32_t has to end at the maximum too.
    const struct {
        float total, max, count;
        int32_t added;
        float expectedCount, expectedTotal, expectedMax;
    } cases[] = {
        // An item without pieces counts as one piece of one.
        {0, 0, 0, 1, 1, 1, 1},
        {3, 3, 1, 1, 2, 3, 3},
        {3, 3, 2, 5, 3, 3, 3},
        {3, 3, 2, -7, 0, 3, 3},
        {3, 2, 2, 1, 2, 3, 2},
        {2, 2, 1.6f, 0, 2, 2, 2},
        {2, 2, 0, 2147483647, 2, 2, 2},
    };
    for (const auto& c : cases) {
        HoInventoryItem* item = addItem("coin");
        item->totalCountValue.setNumber(c.total);
        item->maxCountValue.setNumber(c.max);
        item->countValue.setNumber(c.count);
        // The second argument is the number of the piece found, and 0 names no piece.
        item->collect(c.added, 0);
        EXPECT_EQ(item->countValue.numberOr(-1), c.expectedCount) << c.count << " + " << c.added;
        EXPECT_EQ(item->totalCountValue.numberOr(-1), c.expectedTotal) << c.total;
        EXPECT_EQ(item->maxCountValue.numberOr(-1), c.expectedMax) << c.max;
        // This holds for the row that ends with a count of 0 as well: collecting marks the item as
        // picked and puts it in the strip whatever count comes out.
        EXPECT_TRUE(item->isPicked());
        EXPECT_GE(content().inventoryBar().strip().indexOf(item), 0);
        // Taken out again so that the items of earlier rows don't pile up in the strip.
        content().inventoryBar().remove(item);
    }
}

TEST_F(ItemTest, EveryElementOfAnItemIsOnePieceToFindAndToUse)
{
    // Two scene elements "coin_01" and "coin_02" stand for the coin: two
    // pieces in all, two still to use, none found yet.
    HoInventoryItem* coin = addItem("coin");
    // Each call adds one to the total and to the maximum but leaves the count at 0. The flag says
    // whether the element is one of several numbered pieces, and true makes the item complex.
    content().countInventoryPiece(coin, true);
    content().countInventoryPiece(coin, true);
    EXPECT_EQ(coin->totalCountValue.numberOr(-1), 2.0f);
    EXPECT_EQ(coin->maxCountValue.numberOr(-1), 2.0f);
    EXPECT_EQ(coin->countValue.numberOr(-1), 0.0f);
    EXPECT_EQ(coin->complex, 1);
    // A found piece counts up to what is left to use, so a hint can offer the
    // coin once both are in the bar.
    coin->collect(1, 1);
    coin->collect(1, 2);
    EXPECT_EQ(coin->getCount(), 2);

    HoInventoryItem* candle = addItem("candle");
    content().countInventoryPiece(candle, false);
    EXPECT_EQ(candle->complex, 0);
    // The candle's one counted piece already gives it a maximum of 1, so this goes from 0 to 1
    // without the special case for items that have no pieces.
    candle->collect(1, 0);
    EXPECT_EQ(candle->getCount(), 1);
    EXPECT_EQ(candle->maxCountValue.numberOr(-1), 1.0f);
    // An element without an item may pass null here. The call has to return without touching
    // anything.
    content().countInventoryPiece(nullptr, false);
}

TEST_F(ItemTest, TheItemRoadFromTheRoomsElementsThroughTheBarToItsUse)
{
    // The room's two coin elements count two pieces; the candle's one.
    HoInventoryItem* coin = addItem("coin");
    HoInventoryItem* candle = addItem("candle");
    // The items are put under their script names before the elements' task scripts are generated,
    // because that step links "coin_01" to the coin and counts its piece.
    world.system->scriptContext->getVariable(name("#^coin"))->value->setObject(coin, vtInventoryItem);
    world.system->scriptContext->getVariable(name("#^candle"))->value->setObject(candle, vtInventoryItem);
    HoScene* room = world.addScene("room");
    for (const char* elementName : {"coin_01:inventory", "coin_02:inventory", "candle:inventory"})
        world.addElement(room, elementName)->generateTaskScripts();
    // The ":inventory" suffix is not part of the element's name, so the element is found as plain
    // "coin_01".
    EXPECT_EQ(room->findElement("coin_01")->inventory.payload.object, coin);
    EXPECT_EQ(coin->getTotalCount(), 2);
    EXPECT_EQ(coin->maxCountValue.numberOr(-1), 2.0f);
    EXPECT_EQ(coin->getCount(), 0);
    EXPECT_EQ(coin->complex, 1);
    EXPECT_EQ(candle->getTotalCount(), 1);
    EXPECT_EQ(candle->complex, 0);

    // The handler counts how often an item is used up. A use that still leaves a piece to find
    // must not reach it.
    world.load(world.system, "fun spend %item {\n use %item\n}\n"
                             "fun on_use_inventory %left {\n add ##uses 1\n}\n");
    auto spend = [&](HoInventoryItem* item) {
        // The argument is a local value passed by address. It lives until the call has returned,
        // which is as long as this test needs it.
        const EValue argument = EValue::makeObject(item, vtInventoryItem);
        world.system->scriptContext->getFunction(name("spend"))->callWithArgument(&argument);
    };
    // What the bar's counter shows: "count/max_count".
    auto counter = [](HoInventoryItem* item) {
        return std::to_string(item->getCount()) + "/" +
               std::to_string(roundToInt(item->maxCountValue.numberOr(0.0f)));
    };

    coin->collect(1, 1);
    EXPECT_EQ(counter(coin), "1/2");
    // One coin used while the second is still in the room: the coin leaves
    // the bar, not used up.
    spend(coin);
    EXPECT_EQ(counter(coin), "0/1");
    EXPECT_EQ(coin->stripIndex, -1);
    EXPECT_FALSE(coin->isUsed());
    EXPECT_EQ(world.number(world.system, "##uses", 0.0f), 0.0f);
    // The second coin comes back into the bar as the last one to use.
    coin->collect(1, 2);
    EXPECT_EQ(counter(coin), "1/1");
    EXPECT_GE(coin->stripIndex, 0);
    // With the count at its maximum of 1, all sixteen flags are expected to be set, not just the
    // two that belong to the coin's pieces.
    for (int i = 0; i < HoInventoryItem::kMaxPieces; ++i)
        EXPECT_EQ(coin->piecePicked[i], 1) << i;
    // This use takes 1/1 to 0/0. Nothing is left to find or to use, so the coin is marked as used
    // and the handler runs for the first time.
    spend(coin);
    EXPECT_TRUE(coin->isUsed());
    EXPECT_EQ(coin->stripIndex, -1);
    EXPECT_EQ(world.number(world.system, "##uses"), 1.0f);

    // A single item: picked, then used up at once.
    candle->collect(1, 0);
    EXPECT_EQ(counter(candle), "1/1");
    spend(candle);
    EXPECT_TRUE(candle->isUsed());
    EXPECT_EQ(world.number(world.system, "##uses"), 2.0f);
    EXPECT_TRUE(content().inventoryBar().strip().isEmpty());
}

TEST_F(ItemTest, PiecesAreMarkedOneByOneAndTheLastOneMarksAllSixteen)
{
    HoInventoryItem* map = addItem("map");
    map->complex = 1;
    map->totalCountValue.setNumber(3.0f);
    map->maxCountValue.setNumber(3.0f);
    // Piece numbers start at 1 and the flags at index 0, so piece 2 sets piecePicked[1].
    map->collect(1, 2);
    EXPECT_EQ(map->getCount(), 1);
    EXPECT_EQ(std::vector<int>(map->piecePicked, map->piecePicked + 4), (std::vector<int>{0, 1, 0, 0}));
    // Piece numbers an item cannot have mark nothing.
    map->collect(0, 0);
    map->collect(0, 17);
    map->collect(0, -3);
    EXPECT_EQ(std::vector<int>(map->piecePicked, map->piecePicked + 4), (std::vector<int>{0, 1, 0, 0}));
    // Two of three pieces are found now, and the first flag stays clear until the count reaches 3.
    map->collect(1, 3);
    EXPECT_EQ(map->piecePicked[0], 0);
    map->collect(1, 1);
    EXPECT_EQ(map->getCount(), 3);
    for (int i = 0; i < HoInventoryItem::kMaxPieces; ++i)
        EXPECT_EQ(map->piecePicked[i], 1) << i;
    EXPECT_EQ(content().inventoryBar().strip().count(), 1) << "collecting again adds no second slot";
}

TEST_F(ItemTest, UnpickAndMarkUsedTakeTheItemOutOfTheStrip)
{
    world.load(world.system, "fun on_use_inventory %left {\n set ##left %left\n add ##uses 1\n}\n");
    HoInventoryItem* key = addItem("key");
    HoInventoryItem* map = addItem("map");
    HoInventoryItem* coin = addItem("coin");
    for (HoInventoryItem* item : {key, map, coin})
        item->collect(1, 0);
    ASSERT_EQ(content().inventoryBar().strip().count(), 3);

    // The key is the taken item while the map is unpicked, which shows that unpick puts down its
    // own item and no other.
    content().clickState().setTakenItem(key);
    map->unpick();
    EXPECT_FALSE(map->isPicked());
    EXPECT_FALSE(map->isUsed());
    EXPECT_EQ(map->stripIndex, -1);
    EXPECT_EQ(content().clickState().takenItem(), key) << "another item stays taken";
    // The strip was key, map, coin. With the map gone the coin moves from index 2 to 1, so an
    // item's strip index must not be kept across a removal.
    EXPECT_EQ(coin->stripIndex, 1);
    // Unpicking is not a use, so the handler has not run.
    EXPECT_EQ(world.number(world.system, "##uses", 0.0f), 0.0f);
    // The carried item put down by its own unpick.
    content().clickState().setTakenItem(coin);
    coin->unpick();
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
    // An unpicked item may come back, unlike a used one. The strip now holds the key and the coin.
    coin->collect(1, 0);

    key->markUsed();
    EXPECT_TRUE(key->isUsed());
    EXPECT_EQ(content().inventoryBar().strip().indexOf(key), -1);
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
    // The handler gets the number of items left after the removal: the map was unpicked and the
    // key has just gone, which leaves the coin.
    EXPECT_EQ(world.number(world.system, "##left"), 1.0f);
    EXPECT_EQ(key->frameReady, 0);

    // A used item does not come back.
    key->collect(1, 0);
    EXPECT_EQ(content().inventoryBar().strip().indexOf(key), -1);
}

TEST_F(ItemTest, AnArrivalTellsTheScriptsWhereAndStartsTheItemTooltip)
{
    // The case without the system scene's function comes first: the script
    // that declares it is read when the first case needs it.
    const struct {
        bool function;
        const char* setting;
        float timer;
    } cases[] = {
        {false, "item_tooltip.visible=1\n", 0.0f},
        {true, "item_tooltip.visible=1\nitem_tooltip.plane.show_time=1.5\n", 150.0f},
        {true, "item_tooltip.visible=0\n", 0.0f},
    };
    bool declared = false;
    for (const auto& c : cases) {
        settings(c.setting);
        if (c.function && !declared) {
            world.load(world.system, "fun on_picked_inventory_item %slot {\n set ##slot %slot\n}\n");
            declared = true;
        }
        content().pointer().startItemTooltip(nullptr, 0.0f);
        for (int i = 0; i < 9; ++i)
            content().tickInterface(); // the item tooltip's typing runs
        // The typing counter goes up by one with each tick. Bringing it to nine first means that
        // the 0 expected below can only come from a tooltip that the arrival started anew.
        ASSERT_EQ(content().pointer().itemTooltipTyping(), 9);
        content().inventoryBar().scroll().setPosition(0.5f);
        // The value -1 marks "no call". It is still there afterwards if no handler ran.
        world.system->scriptContext->getVariable(name("##slot"))->value->setNumber(-1.0f);
        HoInventoryItem* first = addItem("first");
        HoInventoryItem* item = addItem("item");
        first->collect(1, 0);
        item->collect(1, 0);
        // The show time is given in seconds and the timer counts hundredths: 1.5 becomes 150.
        EXPECT_EQ(content().pointer().itemTooltipTimer(), c.timer) << c.setting;
        if (c.timer > 0.0f) {
            EXPECT_EQ(content().pointer().itemTooltipTyping(), 0);
            EXPECT_EQ(content().pointer().itemTooltipName(), name("item"));
        }
        // The handler gets the place within the visible window, not the strip index: the second
        // item has index 1 and the window is scrolled by 0.5, so 1 - 0.5 = 0.5. The first item's
        // call came earlier and its value is overwritten.
        EXPECT_EQ(world.number(world.system, "##slot"), c.function ? 0.5f : -1.0f);
        // Both leave the strip so that the next case's second item gets index 1 again.
        content().inventoryBar().remove(first);
        content().inventoryBar().remove(item);
    }
}

TEST_F(ItemTest, HoverCallbacksGetTheItemAndMouseOutWaitsForTheContent)
{
    world.load(world.system, "fun hover %i {\n set ##item %i\n add ##hovers 1\n}\n"
                             "fun hovering {\n add ##hoverings 1\n}\n"
                             "fun out {\n add ##outs 1\n}\n");
    HoScriptContext* script = world.system->scriptContext;
    HoInventoryItem* key = addItem("key");
    key->collect(1, 0);
    key->onHoverValue.setObject(script->getFunction(name("hover")), vtFunction);
    key->onHoveringValue.setObject(script->getFunction(name("hovering")), vtFunction);
    key->onMouseOutValue.setObject(script->getFunction(name("out")), vtFunction);
    // The counters don't exist until a script first adds to them, so a missing variable counts as
    // 0.
    auto count = [&](const char* variable) { return world.number(world.system, variable, 0.0f); };

    // A tooltip is left running with 50 on its timer, so that the 0 after the first hovered update
    // shows that hovering ends it.
    content().pointer().startItemTooltip(nullptr, 50.0f);
    content().clickState().setHoveredItem(key);
    // The first update under the pointer calls on_hover alone. The updates after it call
    // on_hovering, once each, until the item is no longer hovered.
    key->update();
    EXPECT_EQ(count("##hovers"), 1.0f);
    EXPECT_EQ(count("##hoverings"), 0.0f);
    EXPECT_EQ(content().pointer().itemTooltipTimer(), 0.0f);
    EValue* argument = world.variable(world.system, "##item");
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->type, vtInventoryItem);
    EXPECT_EQ(argument->payload.object, key);
    key->update();
    key->update();
    EXPECT_EQ(count("##hovers"), 1.0f);
    EXPECT_EQ(count("##hoverings"), 2.0f);

    content().clickState().setHoveredItem(nullptr);
    // Leaving the item while the content waits puts the mouse-out call off but does not drop it:
    // the first update after the wait makes the call, and the second must not repeat it.
    content().waiting = true;
    key->update();
    EXPECT_EQ(count("##outs"), 0.0f) << "not while the content waits";
    content().waiting = false;
    key->update();
    key->update();
    EXPECT_EQ(count("##outs"), 1.0f);
}

TEST_F(ItemTest, TheSlotPositionMovesTowardTheStripIndexWithoutPassingIt)
{
    HoInventoryItem* a = addItem("a");
    HoInventoryItem* b = addItem("b");
    HoInventoryItem* c = addItem("c");
    for (HoInventoryItem* item : {a, b, c})
        item->collect(1, 0);
    EXPECT_EQ(c->slotPosition, 2.0f) << "a new item starts on its place";
    content().inventoryBar().remove(a);
    EXPECT_EQ(c->stripIndex, 1);
    // One update moves the position 0.04 toward the index: 2 - 0.04 = 1.96. The value that scripts
    // read as "index" is this animated position and not the whole strip index.
    c->update();
    EXPECT_FLOAT_EQ(c->slotPosition, 1.96f);
    EXPECT_FLOAT_EQ(c->indexValue.numberOr(0.0f), 1.96f);
    // From 1.96 to 1 takes 24 steps of 0.04. The exact comparison below needs the last step to
    // stop on the index, without a remainder or an overshoot.
    for (int i = 0; i < 30; ++i)
        c->update();
    EXPECT_EQ(c->slotPosition, 1.0f);
}

TEST_F(ItemTest, ItemsFadeAtTheEndsOfTheVisibleWindow)
{
    HoInventoryItem* key = addItem("key");
    key->collect(1, 0);
    // The field f is the item's place relative to the scroll position. Places 0 to 7 are fully
    // visible with the default window of eight slots, and beyond either end the item fades out
    // over half a slot: at 7.25 the visibility is 1 - 0.25 × 2 = 0.5.
    const struct {
        float f;
        float visibility;
    } cases[] = {{-1.0f, 0.0f}, {-0.5f, 0.0f}, {-0.25f, 0.5f}, {0.0f, 1.0f}, {3.0f, 1.0f},
                 {7.0f, 1.0f},  {7.25f, 0.5f}, {7.5f, 0.0f},   {9.0f, 0.0f}};
    for (const auto& c : cases) {
        // The item stays where it is and the window moves: a scroll of slotPosition - f puts the
        // item at place f.
        content().inventoryBar().scroll().setPosition(key->slotPosition - c.f);
        key->update();
        EXPECT_FLOAT_EQ(key->visibility, c.visibility) << c.f;
    }
}

TEST_F(ItemTest, TheStripLaysItemsOutSlotBySlot)
{
    HoInventoryItem* a = addItem("a");
    HoInventoryItem* b = addItem("b");
    a->collect(1, 0);
    b->collect(1, 0);
    content().inventoryBar().scroll().setPosition(0.0f);
    updateStrip();
    // L = 500 - 800 / 2, T = 650 - 100 / 2; slots of 76 with margins 10, 11.
    EXPECT_EQ(b->x, 1 * 76.0f + 100.0f + 10.0f);
    EXPECT_EQ(b->y, 610.0f);
    EXPECT_EQ(b->hitLeft, 1 * 76.0f + 100.0f + 10.0f);
    EXPECT_EQ(b->hitTop, 610.0f);
    EXPECT_EQ(b->xValue.numberOr(0.0f), b->x + 55.0f / 2.0f);
    // The script's y does not follow the item's box, whose centre is at 637.5. It is taken from
    // the bottom of the screen: 768 - 38 = 730, half a slot up.
    EXPECT_EQ(b->yValue.numberOr(0.0f), 768.0f - 38.0f);

    // The window scrolled one slot on: the picture follows the animated
    // scroll, the hit box the scroll target.
    content().inventoryBar().scroll().setTarget(1);
    content().inventoryBar().scroll().setPosition(0.5f);
    updateStrip();
    // The item has index 1, so the picture is at (1 - 0.5) × 76 + 110 = 148 and the hit box
    // already at (1 - 1) × 76 + 110 = 110. A click during the scroll therefore goes by the place
    // where the item will end up.
    EXPECT_EQ(b->x, 0.5f * 76.0f + 110.0f);
    EXPECT_EQ(b->hitLeft, 110.0f);
}

TEST_F(ItemTest, AFullCentredStripSlidesItsItemsLeftThreePixelsATick)
{
    // Two visible slots and two items make the strip full, which decides between this layout and
    // the one for a short centred strip.
    settings("hud.inventory.center_pick=1\nhud.inventory.visible_items=2\n");
    HoInventoryItem* a = addItem("a");
    HoInventoryItem* b = addItem("b");
    a->collect(1, 0);
    b->collect(1, 0);
    content().inventoryBar().scroll().setPosition(0.0f);
    a->x = 200.0f;
    a->update();
    EXPECT_EQ(a->x, 197.0f);
    // From 197 to 110 are 87 pixels, or 29 ticks at three pixels each. The remaining ticks show
    // that the item stays on its place.
    for (int i = 0; i < 40; ++i)
        a->update();
    EXPECT_EQ(a->x, 110.0f);
    // The last slot goes straight to its place.
    b->x = 400.0f;
    b->update();
    EXPECT_EQ(b->x, 186.0f);
}

TEST_F(ItemTest, AShortCentredStripClosesTheGapOfARemovedItem)
{
    settings("hud.inventory.center_pick=1\n");
    HoInventoryItem* lone = addItem("lone");
    lone->collect(1, 0);
    // One item sits in the middle of the background (its x is 500).
    EXPECT_EQ(lone->x, 500.0f - 27.5f + 11.0f);

    HoInventoryItem* b = addItem("b");
    HoInventoryItem* c = addItem("c");
    b->collect(1, 0);
    c->collect(1, 0);
    for (int i = 0; i < 40; ++i)
        updateStrip();
    // Resting places: index × 76 + 500 − 3 × (27.5 + 11).
    const float rest0 = 500.0f - 3.0f * 38.5f;
    EXPECT_EQ(lone->x, rest0);
    EXPECT_EQ(c->x, rest0 + 2 * 76.0f);
    EXPECT_EQ(c->hitLeft, c->x);

    content().inventoryBar().remove(b);
    // The strip remembers the index of the gap. It decides which way an item slides, so the
    // removal has to happen before the updates that close the gap.
    EXPECT_EQ(content().inventoryBar().removedIndex(), 1);
    const float before = c->x;
    updateStrip();
    EXPECT_EQ(c->x, before - 3.0f) << "after the gap: slides left";
    EXPECT_EQ(lone->x, rest0 + 3.0f) << "before the gap: slides right";
    // With two items the first rests at 500 - 77 = 423, which is 38.5 pixels from its old place,
    // and the other at 499, which is 37.5 away. Both need 13 ticks of three pixels, the last one
    // cut short to land exactly. Once the strip is at rest, the remembered gap goes back to -1.
    for (int i = 0; i < 20; ++i)
        updateStrip();
    EXPECT_EQ(lone->x, 500.0f - 2.0f * 38.5f);
    EXPECT_EQ(c->x, 500.0f - 2.0f * 38.5f + 76.0f);
    EXPECT_EQ(content().inventoryBar().removedIndex(), -1);
}

TEST_F(ItemTest, NeighboursOfTheHoveredItemWobbleAwayAndBack)
{
    settings("hud.inventory.wooble=1\nhud.inventory.wooble_intensity=4\n");
    HoInventoryItem* a = addItem("a");
    HoInventoryItem* b = addItem("b");
    HoInventoryItem* c = addItem("c");
    for (HoInventoryItem* item : {a, b, c})
        item->collect(1, 0);
    // The middle item is hovered, so the item before it moves to the left (negative) and the one
    // after it to the right, while the hovered item does not wobble itself.
    content().clickState().setHoveredItem(b);
    content().clickState().setPointerOverStrip(true);
    updateStrip();
    EXPECT_FLOAT_EQ(a->wobble, -0.3f);
    EXPECT_FLOAT_EQ(c->wobble, 0.3f);
    EXPECT_EQ(b->wobble, 0.0f);
    EXPECT_FLOAT_EQ(a->upscale, -0.03f) << "the neighbours shrink";
    EXPECT_FLOAT_EQ(b->upscale, 0.03f);
    // More ticks than the slowest movement needs: 4 / 0.3 takes 14 ticks, 0.6 / 0.03 takes 20 and
    // the hovered item's 1 / 0.03 takes 34. The exact comparisons then show that the limits hold.
    for (int i = 0; i < 100; ++i)
        updateStrip();
    EXPECT_EQ(a->wobble, -4.0f);
    EXPECT_EQ(c->wobble, 4.0f);
    EXPECT_FLOAT_EQ(a->upscale, -0.6f);
    EXPECT_EQ(b->upscale, 1.0f);

    content().clickState().setHoveredItem(nullptr);
    content().clickState().setPointerOverStrip(false);
    updateStrip();
    // The way back uses the same step of 0.3, from 4 to 3.7, and ends at exactly 0 instead of
    // swinging across to the other side.
    EXPECT_FLOAT_EQ(c->wobble, 3.7f);
    EXPECT_FLOAT_EQ(a->wobble, -3.7f);
    for (int i = 0; i < 100; ++i)
        updateStrip();
    EXPECT_EQ(a->wobble, 0.0f);
    EXPECT_EQ(c->wobble, 0.0f);
    EXPECT_EQ(a->upscale, 0.0f);
    EXPECT_EQ(b->upscale, 0.0f);
}

TEST_F(ItemTest, ItemsNeitherHoveredNorTakenReturnToTheirSizeByTheWobbleRule)
{
    // One tick of an item that is neither hovered nor taken, from a given
    // growth; "a" is hovered with the pointer over the strip unless said
    // otherwise, "b" is its neighbour and "c" is not.
    struct Case {
        const char* name;
        bool wobble;
        bool hovered;
        const char* item;
        float from;
        float expected;
    };
    // The step is 0.03 a tick, so 0.5 goes to 0.47 and -0.5 to -0.47. The neighbour at -0.59 would
    // reach -0.62 and is held at -0.6. Without wobble a negative growth is dropped in one tick,
    // and with wobble an item that is no neighbour of the hovered one keeps a positive growth
    // unchanged.
    const Case cases[] = {
        {"without wobble a growth shrinks", false, true, "c", 0.5f, 0.47f},
        {"without wobble a negative growth goes to 0 at once", false, true, "c", -0.5f, 0.0f},
        {"without wobble and without a hovered item, likewise", false, false, "c", -1.0f, 0.0f},
        {"a neighbour shrinks", true, true, "b", 0.5f, 0.47f},
        {"a neighbour shrinks down to -0.6", true, true, "b", -0.59f, -0.6f},
        {"another item grows back to 0", true, true, "c", -0.5f, -0.47f},
        {"another item keeps a positive growth", true, true, "c", 0.5f, 0.5f},
        {"no hovered item: a positive growth shrinks", true, false, "c", 0.5f, 0.47f},
        {"no hovered item: a negative growth grows back", true, false, "c", -0.5f, -0.47f},
    };
    HoInventoryItem* a = addItem("a");
    HoInventoryItem* b = addItem("b");
    HoInventoryItem* c = addItem("c");
    for (HoInventoryItem* item : {a, b, c})
        item->collect(1, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        settings(k.wobble ? "hud.inventory.wooble=1\n" : "hud.inventory.wooble=0\n");
        content().clickState().setHoveredItem(k.hovered ? a : nullptr);
        content().clickState().setPointerOverStrip(k.hovered);
        HoInventoryItem* item = std::string(k.item) == "b" ? b : c;
        // The growth is set directly before a single update, so no row depends on what the row
        // before it left behind.
        item->upscale = k.from;
        item->update();
        EXPECT_FLOAT_EQ(item->upscale, k.expected);
    }
}

TEST_F(ItemTest, TheHoveredItemGrowsAndTheTakenItemPulses)
{
    HoInventoryItem* key = addItem("key");
    HoInventoryItem* map = addItem("map");
    key->collect(1, 0);
    map->collect(1, 0);
    content().clickState().setHoveredItem(key);
    // The effect flag is recorded on every tick, because the tick on which it switches matters:
    // after 16 updates the growth is 16 × 0.03 = 0.48, and the 17th brings it to 0.51, past the
    // half.
    std::vector<int> effect;
    for (int i = 0; i < 40; ++i) {
        key->update();
        effect.push_back(key->hoverEffectOn);
    }
    EXPECT_EQ(key->upscale, 1.0f);
    EXPECT_EQ(effect[15], 0);
    EXPECT_EQ(effect[16], 1) << "from the upscale 0.5 on";

    content().clickState().setHoveredItem(nullptr);
    key->update();
    EXPECT_FLOAT_EQ(key->upscale, 0.97f);
    EXPECT_EQ(key->hoverEffectOn, 0);

    content().clickState().setTakenItem(map);
    // Set by hand, since an item that is taken but not hovered would not switch it on. The updates
    // below must neither clear it nor depend on it.
    map->hoverEffectOn = 1;
    std::vector<float> seen;
    for (int i = 0; i < 320; ++i) {
        map->update();
        seen.push_back(map->upscale);
    }
    EXPECT_EQ(map->hoverEffectOn, 1) << "the taken item keeps its flag";
    // 0.01 a tick: from 0 up to 1 in about a hundred ticks, where it jumps to
    // -1, then up again over about two hundred.
    std::vector<int> jumps;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], -1.0f);
        EXPECT_LE(seen[i], 1.0f);
        // The jump sets the growth to -1 itself and not to a sum, so an exact comparison finds
        // each jump.
        if (seen[i] == -1.0f)
            jumps.push_back(static_cast<int>(i));
    }
    ASSERT_EQ(jumps.size(), 2u);
    // The growth is a sum of many steps of 0.01 in float, so the tick of the jump may be off by
    // one.
    EXPECT_NEAR(jumps[0], 99, 1);
    EXPECT_NEAR(jumps[1] - jumps[0], 200, 1);
    content().clickState().setTakenItem(nullptr);
    // The second jump comes at about tick 299, so after 320 ticks the growth is near -0.8. Even in
    // steps of 0.03 that is back at 0 within 27 updates.
    for (int i = 0; i < 40; ++i)
        map->update();
    EXPECT_EQ(map->upscale, 0.0f) << "put back, it returns to its size";
}

TEST_F(ItemTest, CollectedAssetsAreThePictureAndPiecePathsOnce)
{
    settings("scenes.paths.inventory=inventory/\n");
    HoInventoryItem* map = addItem("map");
    map->complex = 1;
    map->totalCountValue.setNumber(2.0f);
    EArray<const char*> assets;
    // The second piece's picture is in the list already. It must keep its place and not be added
    // again, which is why the result starts with it and the picture and the first piece follow.
    assets.append(name("data/main/inventory/map_02.png"));
    map->collectAssets(assets);
    map->collectAssets(assets);
    ASSERT_EQ(assets.count(), 3);
    EXPECT_EQ(assets[0], name("data/main/inventory/map_02.png"));
    EXPECT_EQ(assets[1], name("data/main/inventory/map.png"));
    EXPECT_EQ(assets[2], name("data/main/inventory/map_01.png"));

    // The default picture folder, and no pieces for a plain item.
    settings("");
    HoInventoryItem* key = addItem("key");
    EArray<const char*> plain;
    key->collectAssets(plain);
    ASSERT_EQ(plain.count(), 1);
    EXPECT_EQ(plain[0], name("data/main/data/interface/inventory/key.png"));
}

TEST_F(ItemTest, LoadPicturesFindsThePicturesAndStartsTheHoverEffect)
{
    settings("scenes.paths.inventory=inventory/\n");
    HoScene* particles = world.addScene("particles");
    content().particlesScene = particles;
    // The hover effect is made from this element of the particles scene, so both are in place
    // before the item loads its pictures.
    world.addElement(particles, "inventory_hover");
    HoInventoryItem* map = addItem("map");
    map->complex = 1;
    // More pieces than an item has flags and pictures for: the loading has to stop at sixteen,
    // whose picture is at index 15.
    map->totalCountValue.setNumber(20.0f);
    map->collect(1, 0);
    map->loadPictures();
    EXPECT_EQ(map->picturesLoaded, 1);
    ASSERT_NE(map->picture, nullptr);
    EXPECT_STREQ(map->picture->name(), "data/main/inventory/map.png");
    ASSERT_NE(map->piecePictures[15], nullptr) << "at most sixteen pieces";
    EXPECT_STREQ(map->piecePictures[15]->name(), "data/main/inventory/map_16.png");
    ASSERT_NE(map->hoverEffect, nullptr);
    EXPECT_EQ(map->hoverEffect->owner(), particles->findElement("inventory_hover"));
    // The first update after loading builds the frame. That takes one reference on each picture
    // and moves the effect to the middle of the item's box.
    map->update();
    EXPECT_EQ(map->hoverEffect->emitterX(), map->x + map->width / 2.0f);
    EXPECT_EQ(map->hoverEffect->emitterY(), map->y + map->height / 2.0f);
    EXPECT_EQ(map->frameReady, 1);
    EXPECT_EQ(map->picture->referenceCount(), 1);
    for (int i = 0; i < 5; ++i)
        map->update();
    EXPECT_EQ(map->picture->referenceCount(), 1) << "one reference, however often the item updates";
    map->markUsed();
    // Using the item up gives the references back. The item still points to its textures, which is
    // why their counts can be read here.
    EXPECT_EQ(map->picture->referenceCount(), 0);
    EXPECT_EQ(map->piecePictures[0]->referenceCount(), 0);
}

// The content's "inventory_frame": ROOT 100 × 50 at (200, 100), the group
// "back" with a plate 40 × 20 (scale 1.5) 10 px right of ROOT, and "count"
// with a badge and a child of the badge.
class FrameTest : public ItemTest {
protected:
    FrameTest()
    {
        frame = world.addScene("inventory_frame");
        ESceneElement* root = box("ROOT", 200, 100, 100, 50, 1.0f);
        (void)root;
        plate = box("plate", 210, 100, 40, 20, 1.5f);
        badge = box("badge", 250, 125, 10, 10, 1.0f);
        ESceneElement* dot = box("dot", 250, 125, 2, 2, 1.0f);
        // An element with a parent is drawn by that parent, so the dot must not turn up as a child
        // of its own in the counter's figure.
        dot->parent = badge;
        group("back", {plate});
        group("count", {badge, dot});
    }
    // The items give their frames back while the frame scene exists (the
    // world deletes its scenes before the content and its items).
    ~FrameTest() override
    {
        // release may be called on an item that has no frame or has already given it back, so this
        // needs no check of what a test did with its items.
        for (HoInventoryItem* item : content().inventoryItems)
            item->release();
    }
    ESceneElement* box(const char* elementName, float x, float y, float w, float h, float scale)
    {
        // Elements are made in whatever scene the frame member points to at the time. Derived
        // fixtures set that member to another scene and then use box and group for it.
        ESceneElement* e = world.addElement(frame, elementName, x, y, w, h);
        e->baseWidth = w;
        e->baseHeight = h;
        e->sx.setNumber(scale);
        e->sy.setNumber(scale);
        return e;
    }
    void group(const char* groupName, std::initializer_list<ESceneElement*> members)
    {
        auto* made = new ESceneGroup();
        made->initialize(frame, name(groupName));
        for (ESceneElement* member : members)
            made->members.append(member);
        frame->addGroup(made);
    }

    HoScene* frame = nullptr;
    ESceneElement* plate = nullptr;
    ESceneElement* badge = nullptr;
};

TEST_F(FrameTest, TheFrameFiguresMapTheFrameOntoTheItemsBox)
{
    HoInventoryItem* key = addItem("key");
    key->collect(1, 0);
    key->loadPictures();
    key->update();
    ASSERT_EQ(key->frameReady, 1);
    EXPECT_EQ(key->frameScene, frame);
    EXPECT_EQ(key->frameRoot, frame->findElement("ROOT"));
    EXPECT_TRUE(frame->resourcesLocked);
    ASSERT_NE(key->backFigure, nullptr);
    ASSERT_NE(key->countFigure, nullptr);
    // The item's box is 55 × 55: x by 0.55, y by 1.1.
    ASSERT_EQ(key->backFigure->children().count(), 1);
    const HoFigure* child = key->backFigure->children()[0];
    EXPECT_EQ(child->element(), plate);
    // The plate is 210 - 200 = 10 pixels right of ROOT, which becomes 5.5 in the item's box. Its
    // size takes the element's scale first: 40 × 1.5 = 60, then × 0.55 = 33, and 20 × 1.5 = 30,
    // then × 1.1 = 33.
    EXPECT_FLOAT_EQ(child->x(), 10.0f * 0.55f);
    EXPECT_FLOAT_EQ(child->y(), 0.0f);
    EXPECT_FLOAT_EQ(child->width(), 60.0f * 0.55f);
    EXPECT_FLOAT_EQ(child->height(), 30.0f * 1.1f);
    EXPECT_EQ(key->backFigure->width(), 55.0f);
    ASSERT_EQ(key->countFigure->children().count(), 1) << "an element with a parent is its parent's";
    EXPECT_EQ(key->countFigure->children()[0]->element(), badge);

    key->release();
    EXPECT_EQ(key->frameReady, 0);
    EXPECT_EQ(key->backFigure, nullptr);
    EXPECT_EQ(key->countFigure, nullptr);
    EXPECT_FALSE(frame->resourcesLocked);
    // The second release must not touch the lock again, since the frame scene is shared with other
    // items.
    key->release();
    EXPECT_FALSE(frame->resourcesLocked);
}

TEST_F(FrameTest, TheFrameIsDrawnAtTheItemsCentreWithItsGrowthAndTheCounterAtItsCorner)
{
    settings("hud.inventory.num.counter.x=2\nhud.inventory.num.counter.y=-1\n");
    HoInventoryItem* key = addItem("key");
    key->collect(1, 0);
    key->loadPictures();
    key->update();
    ASSERT_NE(key->backFigure, nullptr);
    ASSERT_NE(key->countFigure, nullptr);
    key->upscale = 1.0f;
    // A place that drawing would not choose, so that the unchanged value shows the counter was
    // left alone.
    key->countFigure->setX(-50.0f);
    key->draw(0.3f);
    // The scale is 1 + upscale × growth, here 1 + 1 × 0.3. The figure is placed by its centre, so
    // it grows evenly to all sides of the box.
    EXPECT_FLOAT_EQ(key->backFigure->scaleX(), 1.3f);
    EXPECT_FLOAT_EQ(key->backFigure->scaleY(), 1.3f);
    EXPECT_EQ(key->backFigure->x(), key->x + key->width / 2.0f);
    EXPECT_EQ(key->backFigure->y(), key->y + key->height / 2.0f);
    EXPECT_EQ(key->countFigure->x(), -50.0f) << "one piece: no counter";

    // A shrunken item never turns its frame inside out.
    key->upscale = -1.0f;
    key->totalCountValue.setNumber(3.0f);
    // Here 1 + (-1) × 2 = -1, a mirrored frame, and the scale is held at 0.
    key->draw(2.0f);
    EXPECT_EQ(key->backFigure->scaleX(), 0.0f);
    // Three pieces: the counter sits at the lower right corner, moved by the
    // configured offsets (no font, so no half line).
    EXPECT_EQ(key->countFigure->x(), key->x + key->width - 3.0f + 2.0f);
    EXPECT_EQ(key->countFigure->y(), key->y + key->height - 23.0f - 1.0f);
}

// ---- drawing ----

// Items of a content drawn on the 64 × 64 software display, with the design
// screen of the same size: a red picture and a blue piece picture.
class ItemDrawTest : public picturetest::PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        // A skip in the base SetUp ends that function alone. Without this check the code below
        // would go on without a display to draw on.
        if (IsSkipped())
            return;
        savedMetrics = screenMetrics;
        screenMetrics = ScreenMetrics{64.0f, 64.0f, 32.0f, 32.0f, 0.0f, 0.0f, 64.0f};
        makePicture("key.png", 8, 8, "red");
        makePicture("piece.png", 8, 8, "blue");
        content = std::make_unique<HoContent>(engine.get(), name("data/main"), name("main"));
        item = std::make_unique<HoInventoryItem>(content.get(), name("key"), 0);
        item->picture = manager()->getTexture(path("key.png"));
        item->piecePictures[0] = manager()->getTexture(path("piece.png"));
        // Building the frame takes the references on both pictures, so they have to be set before
        // it. The tests draw without calling update, which is why the box, alpha and visibility
        // are filled in by hand.
        item->createFrameScene();
        item->x = 20.0f;
        item->y = 20.0f;
        item->width = 20.0f;
        item->height = 20.0f;
        item->alpha = 1.0f;
        item->visibility = 1.0f;
        item->upscale = 0.0f;
    }
    void TearDown() override
    {
        // After a skipped SetUp savedMetrics was never filled, and restoring it would set the
        // global metrics to zero.
        if (!IsSkipped())
            screenMetrics = savedMetrics;
        // The item points to the content and the content to the engine, so they go in that order,
        // before the base class takes its own things down.
        item.reset();
        content.reset();
        PictureTest::TearDown();
    }
    void drawItem(float growth)
    {
        // Cleared before each draw, so that a picture from the draw before can't pass for one from
        // this draw.
        scene.clear(picturetest::kBlack);
        item->draw(growth);
        flush();
    }

    ScreenMetrics savedMetrics{};
    std::unique_ptr<HoContent> content;
    std::unique_ptr<HoInventoryItem> item;
};

TEST_F(ItemDrawTest, ThePictureFillsTheBoxGrownByTheUpscale)
{
    using namespace picturetest;
    ASSERT_EQ(item->picture->referenceCount(), 1);
    drawItem(0.3f);
    // The box runs from 20 to 40. With an upscale of 0 the growth of 0.3 changes nothing, so 18
    // and 42 stay black.
    EXPECT_EQ(scene.pixel(21, 21), kRed);
    EXPECT_EQ(scene.pixel(38, 38), kRed);
    EXPECT_EQ(scene.pixel(18, 30), kBlack);
    EXPECT_EQ(scene.pixel(42, 30), kBlack);

    // Upscale 1 with growth 0.5: half a box more, about the same centre.
    item->upscale = 1.0f;
    drawItem(0.5f);
    // The side becomes 20 × 1.5 = 30 about the centre 30, so the picture covers 15 to 45: 16 and
    // 44 are inside, 14 is outside.
    EXPECT_EQ(scene.pixel(16, 30), kRed);
    EXPECT_EQ(scene.pixel(44, 30), kRed);
    EXPECT_EQ(scene.pixel(14, 30), kBlack);

    // At the end of the visible window nothing is drawn.
    item->upscale = 0.0f;
    item->visibility = 0.0f;
    drawItem(0.3f);
    EXPECT_EQ(scene.pixel(30, 30), kBlack);

    // Nor while the bar's background is faded out.
    item->visibility = 1.0f;
    ESceneElement background;
    background.alpha.setNumber(0.0f);
    content->inventoryBar().setBackground(&background);
    drawItem(0.3f);
    EXPECT_EQ(scene.pixel(30, 30), kBlack);
    background.alpha.setNumber(1.0f);
    drawItem(0.3f);
    EXPECT_EQ(scene.pixel(30, 30), kRed);
    // The background is a local variable and the content outlives this test body, so the pointer
    // has to be taken back before the function ends.
    content->inventoryBar().setBackground(nullptr);
}

TEST_F(ItemDrawTest, CollectedPiecesAreDrawnOverThePicture)
{
    using namespace picturetest;
    // The item counts as complex but has no piece marked yet. The piece picture is loaded all the
    // same, so its absence from the screen is due to the flag.
    item->complex = 1;
    drawItem(0.3f);
    EXPECT_EQ(scene.pixel(30, 30), kRed);
    item->piecePicked[0] = 1;
    drawItem(0.3f);
    EXPECT_EQ(scene.pixel(30, 30), kBlue);
    // A plain item draws no pieces.
    item->complex = 0;
    drawItem(0.3f);
    EXPECT_EQ(scene.pixel(30, 30), kRed);
}

TEST_F(FrameTest, TheFrameStaysLockedWhileAnotherItemShowsIt)
{
    HoInventoryItem* key = addItem("key");
    HoInventoryItem* map = addItem("map");
    for (HoInventoryItem* item : {key, map}) {
        item->collect(1, 0);
        item->loadPictures();
        item->update();
    }
    ASSERT_TRUE(plate->resourcesLocked);
    // Both items hold the one frame scene. Giving it back has to be counted: the first item's
    // return leaves the lock on, and the second one's takes it off.
    key->markUsed();
    EXPECT_TRUE(frame->resourcesLocked);
    EXPECT_TRUE(plate->resourcesLocked) << "the map's frame keeps its pictures";
    map->markUsed();
    EXPECT_FALSE(frame->resourcesLocked);
    EXPECT_FALSE(plate->resourcesLocked);
}

// ---- saved fields ----

// A binary archive over a byte vector: values as their type and payload.
class BinaryArchive {
public:
    BinaryArchive(bool saving, int32_t version) : m_saving(saving), m_version(version) {}
    bool isSaving() const { return m_saving; }
    int32_t version() const { return m_version; }
    // A value takes nine bytes: one for its type and eight for the raw payload, written through
    // the time member.
    bool transferValue(EValue* value)
    {
        if (m_saving) {
            bytes.push_back(static_cast<uint8_t>(value->type));
            put(&value->payload.time, sizeof value->payload.time);
            return true;
        }
        // The whole value has to be there before anything is read, so a short archive leaves the
        // value and the reading position as they were.
        if (m_read + 9 > bytes.size())
            return false;
        value->type = bytes[m_read++];
        std::memcpy(&value->payload.time, &bytes[m_read], sizeof value->payload.time);
        m_read += sizeof value->payload.time;
        return true;
    }
    bool transferByte(uint8_t* byte)
    {
        if (m_saving) {
            bytes.push_back(*byte);
            return true;
        }
        if (m_read >= bytes.size())
            return false;
        *byte = bytes[m_read++];
        return true;
    }
    // Goes back to the start of the bytes but keeps them, so what was just saved can be loaded
    // from the same archive.
    void restart(bool saving)
    {
        m_saving = saving;
        m_read = 0;
    }

    std::vector<uint8_t> bytes;

private:
    void put(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    bool m_saving;
    int32_t m_version;
    size_t m_read = 0;
};

TEST_F(FrameTest, BinarySavesKeepTheCountersPiecesAndTheFrame)
{
    HoInventoryItem* map = addItem("map");
    map->complex = 1;
    map->totalCountValue.setNumber(3.0f);
    map->maxCountValue.setNumber(3.0f);
    map->collect(2, 2);
    map->loadPictures();
    map->update();

    // An archive of version 9 holds none of these fields. The call succeeds without writing, so an
    // old save is no error, while version 10 already has them.
    BinaryArchive old(true, 9);
    EXPECT_TRUE(map->serializeBinaryFields(old));
    EXPECT_TRUE(old.bytes.empty());

    BinaryArchive archive(true, 40);
    ASSERT_TRUE(map->serializeBinaryFields(archive));
    // Four values of nine bytes, one byte for each of the sixteen piece flags, and one byte that
    // says whether the item was loaded.
    EXPECT_EQ(archive.bytes.size(), 4 * 9 + 16 + 1u);

    HoInventoryItem* copy = addItem("map");
    copy->complex = 1;
    archive.restart(false);
    ASSERT_TRUE(copy->serializeBinaryFields(archive));
    EXPECT_EQ(copy->getCount(), 2);
    EXPECT_EQ(copy->maxCountValue.numberOr(0.0f), 3.0f);
    EXPECT_TRUE(copy->isPicked());
    EXPECT_EQ(copy->piecePicked[1], 1);
    EXPECT_EQ(copy->piecePicked[0], 0);
    EXPECT_EQ(copy->frameReady, 1) << "the frame is built again";
    EXPECT_NE(copy->backFigure, nullptr);

    // A short archive fails at the first missing field.
    archive.bytes.resize(4 * 9 + 3);
    archive.restart(false);
    EXPECT_FALSE(copy->serializeBinaryFields(archive));
}

// An XML archive of numbers and bytes: each field a child with a "value".
class XmlArchive {
public:
    explicit XmlArchive(bool saving) : m_saving(saving) { m_node = document.append_child("Item"); }
    bool isSaving() const { return m_saving; }
    pugi::xml_node currentNode() const { return m_node; }
    void setCurrentNode(pugi::xml_node node) { m_node = node; }
    // Saving adds a child to the current node, but loading reads the attribute of the current node
    // itself. So when loading, the caller has to step to the field's child first, and an empty
    // node leaves the value as it was.
    void transferValue(EValue* value, const char* fieldName)
    {
        if (m_saving)
            m_node.append_child(fieldName).append_attribute("value") = value->numberOr(0.0f);
        else if (m_node)
            value->setNumber(m_node.attribute("value").as_float());
    }
    void transferByte(uint8_t* byte, const char* fieldName)
    {
        if (m_saving)
            m_node.append_child(fieldName).append_attribute("value") = static_cast<unsigned>(*byte);
        else if (m_node)
            *byte = static_cast<uint8_t>(m_node.attribute("value").as_uint());
    }
    // Makes the root the current node again, because the item looks up its fields as children from
    // there.
    void load()
    {
        m_saving = false;
        m_node = document.child("Item");
    }

    pugi::xml_document document;

private:
    bool m_saving;
    pugi::xml_node m_node;
};

TEST_F(FrameTest, XmlSavesNameEveryFieldAndBuildTheFrameAgain)
{
    HoInventoryItem* map = addItem("map");
    map->complex = 1;
    map->totalCountValue.setNumber(16.0f);
    map->maxCountValue.setNumber(16.0f);
    // Piece 16 is the last flag, index 15. With one of sixteen found the others stay clear, so a
    // shifted index would show in the copy.
    map->collect(1, 16);
    map->loadPictures();
    map->update();

    XmlArchive archive(true);
    ASSERT_TRUE(map->serializeXmlFields(archive));
    std::vector<std::string> names;
    for (pugi::xml_node child : archive.document.child("Item").children())
        names.push_back(child.name());
    ASSERT_EQ(names.size(), 4 + 16 + 1u);
    EXPECT_EQ(names[0], "_PickedValue");
    EXPECT_EQ(names[3], "_MaxCountValue");
    EXPECT_EQ(names[4], "_ComplexItemsPicked0");
    EXPECT_EQ(names[19], "_ComplexItemsPicked15");
    EXPECT_EQ(names[20], "_Loaded");

    HoInventoryItem* copy = addItem("map");
    copy->complex = 1;
    archive.load();
    ASSERT_TRUE(copy->serializeXmlFields(archive));
    EXPECT_EQ(copy->getCount(), 1);
    EXPECT_EQ(copy->maxCountValue.numberOr(0.0f), 16.0f);
    EXPECT_EQ(copy->piecePicked[15], 1);
    EXPECT_EQ(copy->piecePicked[14], 0);
    EXPECT_EQ(copy->frameReady, 1);
    EXPECT_NE(copy->countFigure, nullptr);
}

TEST_F(FrameTest, LoadingASaveOverABuiltFrameReplacesItWithoutKeepingTheOldOne)
{
    // A game loaded while the item already shows its frame: the frame is
    // built again from the save, and the old one gives its references and
    // its lock back, so that using the item up frees its picture.
    settings("scenes.paths.inventory=inventory/\n");
    HoInventoryItem* map = addItem("map");
    map->collect(1, 0);
    map->loadPictures();
    map->update();
    ASSERT_EQ(map->frameReady, 1);
    ASSERT_NE(map->picture, nullptr);
    ASSERT_EQ(map->picture->referenceCount(), 1);

    // Both saves are taken before anything is loaded. The XML load then runs over the frame that
    // the binary load has just built, so a reference kept by mistake would show up in the count.
    BinaryArchive binary(true, 40);
    ASSERT_TRUE(map->serializeBinaryFields(binary));
    XmlArchive xml(true);
    ASSERT_TRUE(map->serializeXmlFields(xml));
    for (const char* format : {"binary", "xml"}) {
        SCOPED_TRACE(format);
        if (std::string(format) == "binary") {
            binary.restart(false);
            ASSERT_TRUE(map->serializeBinaryFields(binary));
        } else {
            xml.load();
            ASSERT_TRUE(map->serializeXmlFields(xml));
        }
        EXPECT_EQ(map->frameReady, 1);
        EXPECT_NE(map->backFigure, nullptr);
        EXPECT_EQ(map->picture->referenceCount(), 1) << "one reference for the one frame";
    }
    map->markUsed();
    EXPECT_EQ(map->picture->referenceCount(), 0);
    EXPECT_FALSE(frame->resourcesLocked);
    EXPECT_FALSE(plate->resourcesLocked);
}

// ---- plus items ----

// A plus item "lantern" with its close-up scene, three state entries and the
// template "inventory_plus" (ROOT and the groups "back", "front_active",
// "front_inactive", one plate each).
class PlusTest : public FrameTest {
protected:
    PlusTest()
    {
        settings("scenes.paths.inventory=inventory/\n");
        closeUp = world.addScene("lantern");
        // From here on box and group work on the template scene instead of the "inventory_frame"
        // of the base fixture.
        frame = world.addScene("inventory_plus");
        box("ROOT", 200, 100, 100, 50, 1.0f);
        for (const char* groupName : {"back", "front_active", "front_inactive"})
            group(groupName, {box(groupName, 200, 100, 10, 10, 1.0f)});
        // The state suffix is cut off, so the item is called "lantern" and matches the close-up
        // scene of that name.
        lantern = new HoPlusInventoryItem(world.content, "lantern_s01");
        content().inventoryItems.append(lantern);
        for (int32_t state : {1, 2, 3})
            lantern->addState(state);
    }
    HoScene* closeUp = nullptr;
    HoPlusInventoryItem* lantern = nullptr;
};

TEST_F(PlusTest, ThePictureFollowsTheStateWithinTheStates)
{
    EXPECT_STREQ(lantern->name, "lantern");
    EXPECT_EQ(lantern->kind, 3);
    EXPECT_EQ(lantern->findValue("is_plus")->numberOr(0.0f), 1.0f);
    lantern->loadPictures();
    lantern->update();
    ASSERT_EQ(lantern->statePictures.count(), 3);
    // The list counts from 0 and the file names carry the state's own number, so index 2 is the
    // picture "_s03".
    EXPECT_STREQ(lantern->statePictures[2]->name(), "data/main/inventory/lantern_s03.png");
    EXPECT_NE(lantern->templateBack, nullptr);
    EXPECT_EQ(closeUp->existingVariable("#this_item")->payload.object, lantern);
    // The state value is an index that loses its fraction and is held within the list: 1.9 gives
    // 1, 7 gives the last index 2 and -1 gives 0.
    const struct {
        EValue state;
        int32_t shown;
    } cases[] = {
        {EValue::makeNumber(7.0f), 2},  {EValue::makeNumber(-1.0f), 0}, {EValue::makeNumber(1.9f), 1},
        {EValue::makeNumber(0.0f), 0},
    };
    for (const auto& c : cases) {
        lantern->stateValue = c.state;
        lantern->update();
        EXPECT_EQ(lantern->currentState, c.shown) << c.state.payload.number;
        EXPECT_EQ(lantern->picture, lantern->statePictures[c.shown]);
    }
    // The item holds one reference on each state's picture from the loading on. Changing the state
    // only changes which of them is shown and must not add any.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lantern->statePictures[i]->referenceCount(), 1);
    lantern->release();
    EXPECT_EQ(lantern->statePictures.count(), 0);
    EXPECT_EQ(lantern->templateBack, nullptr);
}

TEST_F(PlusTest, TheCloseUpIsLockedWhileTheItemIsLoaded)
{
    lantern->createFrameScene();
    EXPECT_TRUE(closeUp->resourcesLocked);
    lantern->release();
    EXPECT_FALSE(closeUp->resourcesLocked);
}

TEST_F(ItemTest, APlusItemWithoutFrameTemplateStillHoldsItsCloseUp)
{
    // No "inventory_plus" in this content: the close-up opened from the bar
    // must show its pictures all the same.
    settings("scenes.paths.inventory=inventory/\n");
    HoScene* jarCloseUp = world.addScene("jar");
    HoPlusInventoryItem jar(world.content, "jar");
    jar.createFrameScene();
    EXPECT_EQ(jar.templateRoot, nullptr);
    EXPECT_TRUE(jarCloseUp->resourcesLocked);
    // The jar is not in the content's list, so no fixture releases it. The test does so itself,
    // before the jar goes out of scope.
    jar.release();
    EXPECT_FALSE(jarCloseUp->resourcesLocked);
}

TEST_F(PlusTest, AlwaysCheckRunsEveryTenthUpdate)
{
    world.load(closeUp, "fun always_check {\n add #checks 1\n}\n");
    for (int i = 1; i <= 25; ++i) {
        lantern->update();
        // The integer division is intended: updates 1 to 9 expect 0, 10 to 19 expect 1 and 20 to
        // 25 expect 2.
        const float expected = static_cast<float>(i / 10);
        ASSERT_EQ(world.number(closeUp, "#checks", 0.0f), expected) << "update " << i;
    }
}

TEST_F(PlusTest, AClickOpensTheCloseUpUnlessItsSceneIsSwitchedOff)
{
    world.load(closeUp, "fun on_click_item {\n add #clicks 1\n}\n");
    content().clickState().setTakenItem(lantern);
    // With the scene switched off the click does nothing at all: the lantern stays taken and the
    // close-up's handler does not run. Switched on again, the same call puts the item down and
    // runs it.
    lantern->disableSceneValue.setNumber(1.0f);
    lantern->openScene();
    EXPECT_EQ(content().clickState().takenItem(), lantern);
    EXPECT_EQ(world.number(closeUp, "#clicks", 0.0f), 0.0f);
    lantern->disableSceneValue.setNumber(0.0f);
    lantern->openScene();
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
    EXPECT_EQ(world.number(closeUp, "#clicks", 0.0f), 1.0f);
}

TEST_F(PlusTest, AssetsUseTheEntriesOwnStateNumbers)
{
    HoPlusInventoryItem box(world.content, "box");
    // The numbers have a gap on purpose. The file names have to use 2 and 5, not the entries'
    // places in the list, and the second collectAssets must add nothing.
    box.addState(2);
    box.addState(5);
    EArray<const char*> assets;
    box.collectAssets(assets);
    box.collectAssets(assets);
    ASSERT_EQ(assets.count(), 2);
    EXPECT_STREQ(assets[0], "data/main/inventory/box_s02.png");
    EXPECT_STREQ(assets[1], "data/main/inventory/box_s05.png");
}

TEST_F(PlusTest, SavesKeepTheStateValuesBeforeTheBaseFields)
{
    lantern->stateValue.setNumber(2.0f);
    lantern->markActiveValue.setNumber(1.0f);
    lantern->disableTemplateValue.setNumber(1.0f);
    // Version 10 is the first with these fields, four values of the plus item in front of the 53
    // bytes of the base item.
    BinaryArchive archive(true, 10);
    ASSERT_TRUE(lantern->serializeBinaryFields(archive));
    EXPECT_EQ(archive.bytes.size(), 4 * 9 + 4 * 9 + 16 + 1u);
    HoPlusInventoryItem copy(world.content, "lantern");
    archive.restart(false);
    ASSERT_TRUE(copy.serializeBinaryFields(archive));
    EXPECT_EQ(copy.stateValue.numberOr(0.0f), 2.0f);
    EXPECT_EQ(copy.markActiveValue.numberOr(0.0f), 1.0f);
    EXPECT_EQ(copy.disableTemplateValue.numberOr(0.0f), 1.0f);
    BinaryArchive old(true, 9);
    ASSERT_TRUE(lantern->serializeBinaryFields(old));
    EXPECT_TRUE(old.bytes.empty());

    XmlArchive xml(true);
    ASSERT_TRUE(lantern->serializeXmlFields(xml));
    std::vector<std::string> children;
    for (pugi::xml_node child : xml.document.child("Item").children())
        children.emplace_back(child.name());
    ASSERT_GE(children.size(), 5u);
    // The order of the fields is part of the save: the plus item's four come first, and the fifth
    // child is the first one the base class writes.
    EXPECT_EQ(std::vector<std::string>(children.begin(), children.begin() + 5),
              (std::vector<std::string>{"_State", "_MarkActive", "_IsDisabledScene", "_IsDisabledTemplate",
                                        "_PickedValue"}));
    xml.load();
    HoPlusInventoryItem other(world.content, "lantern");
    ASSERT_TRUE(other.serializeXmlFields(xml));
    EXPECT_EQ(other.stateValue.numberOr(0.0f), 2.0f);
}

// ---- group and apparatus items ----

// The content's "inventory_scene" with the group item "chest": its main
// group and piece groups are made by each test.
class GroupTest : public FrameTest {
protected:
    GroupTest()
    {
        frame = world.addScene("inventory_scene");
        content().inventoryScene = frame;
        // The lambda captures nothing, so it can be passed as a plain function. The list reaches
        // it through the pointer that is handed over with it.
        world.fx.core->setErrorCallback(
            [](const char* text, void* errors) { static_cast<std::vector<std::string>*>(errors)->push_back(text); },
            &errors, 0);
    }
    bool reported(const std::string& text) const
    {
        // Looks for the whole message, so a changed word in an error text makes the tests that use
        // this fail.
        return std::find(errors.begin(), errors.end(), text) != errors.end();
    }
    HoGroupInventoryItem* chest(int32_t pieces)
    {
        auto* item = new HoGroupInventoryItem(world.content, name("chest"));
        content().inventoryItems.append(item);
        item->complex = pieces > 1 ? 1 : 0;
        item->totalCountValue.setNumber(static_cast<float>(pieces));
        item->maxCountValue.setNumber(static_cast<float>(pieces));
        return item;
    }
    std::vector<std::string> errors;
};

TEST_F(GroupTest, TheMainGroupAcceptsLinkChainsAndPieceGroupsOnlyDirectLinks)
{
    // The lock hangs on the lid and the lid on the root. The main group allows such a chain as
    // long as it ends at the root.
    ESceneElement* root = box("chest_root", 0, 0, 50, 40, 1.0f);
    ESceneElement* lid = box("lid", 0, 0, 50, 10, 1.0f);
    ESceneElement* lock = box("lock", 0, 0, 5, 5, 1.0f);
    lid->parent = root;
    lock->parent = lid;
    group("chest", {root, lid, lock});
    ESceneElement* pieceRoot = box("chest_root_01", 0, 0, 10, 10, 1.0f);
    group("chest_01", {pieceRoot});

    // The item has three pieces but only the group "chest_01" exists. Missing piece groups are
    // passed over, so the list holds two groups, with the main group's root at index 0.
    HoGroupInventoryItem* item = chest(3);
    item->loadPictures();
    EXPECT_EQ(item->groups.count(), 2) << "the main group and the one piece group that exists";
    EXPECT_EQ(item->roots[1], pieceRoot);
    EXPECT_EQ(item->complex, 1);

    // The same chain in a piece group is refused.
    ESceneElement* pin = box("pin", 0, 0, 2, 2, 1.0f);
    ESceneElement* head = box("head", 0, 0, 1, 1, 1.0f);
    pin->parent = pieceRoot;
    head->parent = pin;
    frame->findGroup(name("chest_01"))->members.append(pin);
    frame->findGroup(name("chest_01"))->members.append(head);
    // Loading again starts the list over. The pin, linked straight to the root, is allowed, but
    // the head reaches it through the pin, so the whole piece group is left out and the main group
    // stays.
    item->loadPictures();
    EXPECT_EQ(item->groups.count(), 1);
    EXPECT_TRUE(reported("ERROR: Inventory group item chest: Element head mora biti linkovan za root element u "
                           "grupi ili neki drugi plen koji je linkovan za root"));
}

TEST_F(GroupTest, AMissingRootIsReportedAndAComplexItemWithoutPieceGroupsBecomesSimple)
{
    ESceneElement* lid = box("lid", 0, 0, 50, 10, 1.0f);
    group("chest", {lid});
    HoGroupInventoryItem* item = chest(2);
    item->loadPictures();
    // Without its root the main group is not usable, and nothing is added to the list.
    EXPECT_TRUE(item->groups.isEmpty());
    EXPECT_TRUE(reported("ERROR: Inventory group item chest: Missing element chest_root in group chest"));

    // The root is now in the scene and is the lid's parent, but it is not a member of the group.
    // That is enough for the group to be accepted.
    lid->parent = box("chest_root", 0, 0, 50, 40, 1.0f);
    item->loadPictures();
    EXPECT_EQ(item->groups.count(), 1);
    // The item was made with two pieces, but neither has a group, so it is treated as a simple
    // item from here on.
    EXPECT_EQ(item->complex, 0);
}

TEST_F(GroupTest, UpdatePutsEveryRootOnTheItemsBoxGrownByTheHover)
{
    settings("hud.inventory.upscale_size=0.5\n");
    ESceneElement* root = box("chest_root", 0, 0, 50, 40, 1.0f);
    ESceneElement* lid = box("lid", 0, 0, 50, 10, 1.0f);
    lid->parent = root;
    // The lid is the second member but has the lower depth, so it has to come first once the
    // members are sorted.
    lid->depth = -1.0f;
    group("chest", {root, lid});
    HoGroupInventoryItem* item = chest(1);
    item->loadPictures();
    item->update();
    item->upscale = 0.5f;
    content().clickState().setHoveredItem(nullptr);
    // Between updates the growth only falls back; read what update leaves.
    item->update();
    // The configured 0.5 is the growth at full upscale. The root's own size of 50 × 40 is divided
    // out first, so that the root fills the item's box before it grows.
    const float grow = item->upscale * 0.5f + 1.0f;
    EXPECT_FLOAT_EQ(root->x.numberOr(0.0f), item->x + item->width / 2.0f);
    EXPECT_FLOAT_EQ(root->y.numberOr(0.0f), item->y + item->height / 2.0f);
    EXPECT_FLOAT_EQ(root->sx.numberOr(0.0f), item->width / 50.0f * grow);
    EXPECT_FLOAT_EQ(root->sy.numberOr(0.0f), item->height / 40.0f * grow);
    EXPECT_EQ(lid->hoverGlow, item->upscale);
    EXPECT_EQ(frame->findGroup(name("chest"))->members[0], lid) << "members sorted by depth";
}

TEST_F(ItemTest, ApparatusAndGroupItemsTakeTheApparatusPointer)
{
    // Made before the setting exists, because the pointer is taken over when an item is
    // constructed. The two items below are made after it and get the 7.
    HoAparatusInventoryItem plain(world.content, name("scale"));
    EXPECT_EQ(plain.kind, 1);
    settings("hud.inventory.item_aparatus.hover_pointer=7\n");
    HoAparatusInventoryItem scale(world.content, name("scale"));
    HoGroupInventoryItem chest(world.content, name("chest"));
    EXPECT_EQ(scale.hoverPointerValue.numberOr(0.0f), 7.0f);
    EXPECT_EQ(chest.hoverPointerValue.numberOr(0.0f), 7.0f);
    EXPECT_EQ(chest.kind, 4);
}

} // namespace

