/*
 * Runs single script lines for picking, using and dropping items, for the inventory bar and for
 * pan targets, and checks the state they leave in the content. The fixture builds a world with a
 * room, one inventory item and an element that carries it, and run() parses, binds and runs lines
 * in a scene's context. A pick either counts the item at once or starts a flight in the content's
 * picking list. Nothing here advances time, so a test looks at a flight where it started or ends
 * it by hand to stand for its arrival.
 */
#include "ScriptCommands/ScriptCommandsPick.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Content/InputTestSupport.h"
#include "Scenes/HoSceneImage.h"
#include "Script/HoScriptSignal.h"

namespace {

using inputtest::name;

// A content with a system scene and a room (current and active) whose
// script sees the item "key" as "#key"; the room's element "key" (a picture)
// stands for it.
class ScriptCommandsPickTest : public ::testing::Test {
protected:
    ScriptCommandsPickTest()
    {
        room = world.addScene("room");
        world.content->setCurrentScene(room);
        world.content->setActiveScene(room);
        item = new HoInventoryItem(world.content, name("key"), 0);
        world.content->inventoryItems.append(item);
        // Scripts reach the item in two ways: "#key" is a variable that holds the item itself,
        // while "$key" names the element whose inventory value holds it. The two take different
        // paths through "pick".
        room->scriptContext->getVariable("#key")->value->setObject(item, vtInventoryItem);
        keyElement = world.addElement(room, "key", 100, 500, 40, 20);
        keyElement->renderable = &picture;
        keyElement->inventory.setObject(item, vtInventoryItem);
    }
    ~ScriptCommandsPickTest() override
    {
        // Flights still running arrive while their scenes exist.
        content().picking().recycleAll();
    }

    HoContent& content() { return *world.content; }

    // Runs script lines once in the scene's context.
    static void run(HoScene* scene, const char* lines)
    {
        // The lines get a block of their own, so each call runs only what it was given. Names are
        // bound after parsing and before the run, and the run scope on the context's host lasts
        // until the function returns.
        HoScriptContext* context = scene->scriptContext;
        HoScriptBlock* block = context->newBlock(false);
        context->parseScriptText(lines, block, "lines", false);
        HoScriptBlock::bindNames(block, context);
        HoScriptRunScope scope(context->host());
        HoScriptBlock::run(block, context);
    }
    // The fallback of -1 keeps a property without a number apart from a real count of 0.
    float itemNumber(const char* property) { return item->getProperty(name(property))->numberOr(-1.0f); }
    // Overwrites the counters directly, whatever collect() has put there; the total is set to the
    // same number as the maximum.
    void counters(float count, float maxCount)
    {
        item->countValue.setNumber(count);
        item->maxCountValue.setNumber(maxCount);
        item->totalCountValue.setNumber(maxCount);
    }

    inputtest::InputWorld world;
    HoScene* room = nullptr;
    HoInventoryItem* item = nullptr;
    HoSceneImage picture;
    ESceneElement* keyElement = nullptr;
};

} // namespace

// ---- pick ----

TEST_F(ScriptCommandsPickTest, PickingAnItemCollectsItWithoutAFlight)
{
    // The variable gives the item but no element on the screen, so there is nothing to fly and the
    // count rises at once.
    run(room, "pick #key\n");
    EXPECT_EQ(itemNumber("count"), 1.0f);
    EXPECT_EQ(itemNumber("picked"), 1.0f);
    EXPECT_EQ(content().picking().count(), 0);
}

TEST_F(ScriptCommandsPickTest, PickingAnItemElementTwiceStartsOneFlight)
{
    // The hook lives in the system scene although the pick runs in the room, so it has to be
    // loaded there before the pick.
    world.load(world.system, "fun e_on_pick %e {\n set ##picks_seen 1\n}\n");
    run(room, "pick $key\n");
    EXPECT_EQ(world.number(world.system, "##picks_seen"), 1.0f) << "the hook ran";
    EXPECT_TRUE(keyElement->picked);
    EXPECT_TRUE(keyElement->usedByScript);
    EXPECT_FALSE(keyElement->visible);
    ASSERT_EQ(content().picking().count(), 1);
    HoPickingAnimation* flight = content().picking().at(0);
    EXPECT_EQ(flight->kind, HoPickingAnimation::kIntoInventory);
    EXPECT_EQ(flight->item, item);
    EXPECT_EQ(flight->element, keyElement);
    // The item already has its place in the strip while the flight is still under way.
    EXPECT_GE(content().inventoryBar().strip().indexOf(item), 0);

    // Shown again by hand, but "picked" is still set, so the second pick hides the element and
    // starts nothing; the item's own flight counter stays at 1 too.
    keyElement->visible = true;
    run(room, "pick $key\n");
    EXPECT_EQ(content().picking().count(), 1) << "no second flight";
    EXPECT_FALSE(keyElement->visible) << "only hidden";
    EXPECT_EQ(item->pickAnimations, 1);
}

TEST_F(ScriptCommandsPickTest, APickWithASignalFiresItOnArrival)
{
    run(room, "pick $key arrived\n");
    ASSERT_EQ(content().picking().count(), 1);
    HoScriptSignal* arrived = room->scriptContext->getSignal(name("arrived"));
    EXPECT_EQ(content().picking().at(0)->signal, arrived);
    // Ending the flight by hand stands for its arrival. The signal is then only marked to fire in
    // the next signal tick, so the test reads the mark and not a handler's effect.
    content().picking().end(content().picking().at(0));
    EXPECT_TRUE(arrived->fireNext);
    EXPECT_EQ(itemNumber("count"), 1.0f);
}

TEST_F(ScriptCommandsPickTest, AJournalElementFliesIntoTheJournal)
{
    ESceneElement* page = world.addElement(room, "page", 10, 10, 30, 30);
    page->renderable = &picture;
    // The flag alone decides the kind of flight here: the page carries no item, and the flight's
    // item stays null.
    page->isJournal = true;
    run(room, "pick $page\n");
    ASSERT_EQ(content().picking().count(), 1);
    HoPickingAnimation* flight = content().picking().at(0);
    EXPECT_EQ(flight->kind, HoPickingAnimation::kIntoJournal);
    EXPECT_EQ(flight->item, nullptr);
    EXPECT_FLOAT_EQ(flight->endX, 60.0f);
    EXPECT_FLOAT_EQ(flight->endY, 673.0f);
    EXPECT_FALSE(page->visible);
}

TEST_F(ScriptCommandsPickTest, AJournalFlightTellsTheSystemScene)
{
    world.load(world.system, "fun on_diary_picked {\n add ##diary_picks 1\n}\n");
    ESceneElement* page = world.addElement(room, "page", 10, 10, 30, 30);
    page->renderable = &picture;
    page->isJournal = true;
    run(room, "pick $page\n");
    // Read straight after the pick, with the flight still in the list, so the system scene is told
    // at the start of the flight and not on arrival.
    EXPECT_EQ(world.number(world.system, "##diary_picks"), 1.0f);
    ASSERT_EQ(content().picking().count(), 1);
    EXPECT_EQ(content().picking().at(0)->kind, HoPickingAnimation::kIntoJournal);
}

TEST_F(ScriptCommandsPickTest, PickingNothingPickableChangesNothing)
{
    // Neither an element nor an item, an element that is not there, a plain
    // element without a hidden-object target.
    ESceneElement* lamp = world.addElement(room, "lamp");
    // The quoted "key" is a text and does not stand for the element of that name. The lines share
    // one world, so a change made by one of them would also show in the checks after the next.
    for (const char* line : {"pick 5\n", "pick \"key\"\n", "pick $nowhere\n", "pick $lamp\n", "pick $lamp 2\n"}) {
        SCOPED_TRACE(line);
        run(room, line);
        EXPECT_EQ(content().picking().count(), 0);
        EXPECT_TRUE(lamp->visible);
        EXPECT_EQ(lamp->hoInfo, nullptr);
        EXPECT_EQ(itemNumber("count"), 0.0f);
        EXPECT_FALSE(keyElement->picked);
    }
}

TEST_F(ScriptCommandsPickTest, APlainElementIsLinkedToItsHiddenObjectTargetAndTaken)
{
    ESceneElement* ring = world.addElement(room, "ring");
    ESceneElement* target = world.addElement(room, "target_ring");
    HoSceneHoListEntry entry;
    HoSceneElementHoInfo targetInfo;
    // The target's record is made by hand. Its list entry is what the pick hands on to the ring,
    // and the entry in turn gets the ring as its linked element.
    targetInfo.init(target);
    targetInfo.listEntry = &entry;
    target->hoInfo = &targetInfo;

    run(room, "pick $ring $target_ring\n");
    ASSERT_NE(ring->hoInfo, nullptr) << "a record from the scene's pool";
    EXPECT_EQ(ring->hoInfo->element, ring);
    EXPECT_EQ(ring->hoInfo->listEntry, &entry);
    EXPECT_EQ(entry.linkedElement, ring);
    EXPECT_TRUE(ring->hoInfo->found) << "taken as a hidden object";
    EXPECT_EQ(content().picking().count(), 0);

    // Without a target that has a record nothing happens.
    ESceneElement* pebble = world.addElement(room, "pebble");
    // No element is called "ring_missing", so there is no list entry to link, and the pebble
    // neither gets a record nor is hidden.
    run(room, "pick $pebble $ring_missing\n");
    EXPECT_EQ(pebble->hoInfo, nullptr);
    EXPECT_TRUE(pebble->visible);
}

// ---- use ----

TEST_F(ScriptCommandsPickTest, UseTakesClampedUsesFromBothCounters)
{
    struct Case {
        const char* line;
        float count, maxCount;
        float countAfter, maxAfter;
        // In these cases "used" follows the maximum alone, while the item stays in the strip only
        // if both counters are above 0. With 2 of 5 and "use 3", two are taken: the count is 0 and
        // the maximum 3, so the item leaves the strip without being used up.
        bool used, inStrip;
    };
    // Both counters drop by the same amount. For 1.5 on 3/3 that amount is 2, which leaves 1/1.
    const Case cases[] = {
        {"use #key\n", 1, 1, 0, 0, true, false},
        {"use #key 3\n", 2, 5, 0, 3, false, false},     // clamped to the count; leaves the strip unused
        {"use #key 1\n", 3, 1, 2, 0, true, false},      // max_count 0 uses it up whatever the count
        {"use #key 1\n", 3, 5, 2, 4, false, true},
        {"use #key 0\n", 2, 2, 2, 2, false, true},
        {"use #key -2\n", 2, 2, 2, 2, false, true},     // negative counts as 0
        {"use #key 1.5\n", 3, 3, 1, 1, false, true},    // rounded half away from zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::string(" on ") + std::to_string(c.count) + "/" + std::to_string(c.maxCount));
        // All cases share one item, so the mark left by a case that used it up is cleared first.
        // Then collect() puts the item into the strip, and only after that are the counters
        // written, since collecting changes them.
        item->usedValue.setNumber(0.0f);
        item->collect(0, 0);
        counters(c.count, c.maxCount);
        ASSERT_GE(content().inventoryBar().strip().indexOf(item), 0);
        run(room, c.line);
        EXPECT_EQ(itemNumber("count"), c.countAfter);
        EXPECT_EQ(itemNumber("max_count"), c.maxAfter);
        EXPECT_EQ(item->isUsed(), c.used);
        EXPECT_EQ(content().inventoryBar().strip().indexOf(item) >= 0, c.inStrip);
        // Takes the item out of the bar, so the next case's strip check depends on its own
        // collect().
        content().inventoryBar().remove(item);
    }
}

TEST_F(ScriptCommandsPickTest, UseWithoutAnItemTakesTheItemOfTheUseBeingHandled)
{
    counters(2, 2);
    run(room, "use\n");
    EXPECT_EQ(itemNumber("count"), 2.0f) << "no item at all: nothing";
    // Set by hand to stand for a click that is being handled. Without a number the command takes
    // one use, so 2/2 becomes 1/1.
    content().clickState().targets().usedItem = item;
    run(room, "use\n");
    EXPECT_EQ(itemNumber("count"), 1.0f);
    EXPECT_EQ(itemNumber("max_count"), 1.0f);
}

// ---- untake, inventory_state, get_picked_element ----

TEST_F(ScriptCommandsPickTest, UntakeDropsTheCarriedItemWithOrWithoutAFlight)
{
    item->collect(1, 0);
    content().clickState().setTakenItem(item);
    run(room, "untake\n");
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
    EXPECT_EQ(content().picking().count(), 0) << "no flight without 1";

    // The first untake has dropped the item, so it has to be carried again before the variant with
    // a flight.
    content().clickState().setTakenItem(item);
    run(room, "untake 1\n");
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
    ASSERT_EQ(content().picking().count(), 1);
    EXPECT_EQ(content().picking().at(0)->kind, HoPickingAnimation::kBackToSlot);
    // The item travels without a scene element, unlike a flight that a pick starts from one.
    EXPECT_EQ(content().picking().at(0)->element, nullptr);
}

TEST_F(ScriptCommandsPickTest, UntakeAndGetPickedElementSeeTheHeldElement)
{
    ESceneElement* lamp = world.addElement(room, "lamp");
    // The variable starts with a 5, so the check shows that the command empties it when nothing is
    // held, and doesn't merely leave it alone.
    run(room, "set #held 5\nget_picked_element #held\n");
    EXPECT_EQ(world.variable(room, "#held")->type, vtNone);

    content().clickState().setHeldElement(lamp);
    run(room, "get_picked_element #held\n");
    EXPECT_EQ(world.variable(room, "#held")->type, vtElement);
    EXPECT_EQ(world.variable(room, "#held")->payload.object, lamp);

    // The same command that drops a carried item also lets go of a held element.
    run(room, "untake\n");
    EXPECT_EQ(content().clickState().heldElement(), nullptr);
    EXPECT_EQ(lamp->fadeToVisible, true) << "put back: it fades in";
}

TEST_F(ScriptCommandsPickTest, InventoryStateTakesOnlyTheFourStates)
{
    struct Case {
        const char* line;
        int32_t state;
    };
    // The state carries over from line to line. The refused values come after a line that set 1,
    // so a 1 after them means that nothing changed: 1.5 is not rounded up to 2 as "use" rounds its
    // number.
    const Case cases[] = {
        {"inventory_state 2\n", 2}, {"inventory_state 0\n", 0}, {"inventory_state 3\n", 3},
        {"inventory_state 1\n", 1}, {"inventory_state 4\n", 1}, {"inventory_state -1\n", 1},
        {"inventory_state 1.5\n", 1}, {"inventory_state shown\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        run(room, c.line);
        EXPECT_EQ(content().inventoryBar().slideState(), c.state);
    }
}

// ---- clear_pan_target ----

TEST_F(ScriptCommandsPickTest, ClearPanTargetResetsTheGroupAndTheScenesPanState)
{
    auto* group = new ESceneGroup();
    group->initialize(room, name("pan_area"));
    room->addGroup(group);
    ESceneElement* box = world.addElement(room, "pan_box");
    ESceneElement* aim = world.addElement(room, "aim");
    group->panEnabled = true;
    group->panElement = box;
    group->panTarget = aim;
    // The pan target is kept twice, in the group and as a custom property of its pan element, and
    // the command has to clear both.
    box->getCustomProperty("pan_target", true)->value.setObject(aim, vtElement);
    box->getCustomProperty("pan_target_force", true)->value.setNumber(1.0f);
    // Every field gets a value other than 0, so the checks below can tell a reset from a state
    // that was never set.
    room->panDrag = HoScene::PanDrag{group, 4, 10.0f, 20.0f, 8.0f, 18.0f};

    run(room, "clear_pan_target $$pan_area\n");
    EXPECT_EQ(group->panTarget, nullptr);
    EXPECT_EQ(room->panDrag.group, nullptr);
    EXPECT_EQ(room->panDrag.framesHeld, 0);
    EXPECT_EQ(room->panDrag.x, 0.0f);
    EXPECT_EQ(room->panDrag.previousY, 0.0f);
    const EValue& target = box->getCustomProperty("pan_target", false)->value;
    // The property keeps its element type with a null object and does not become an empty value,
    // so code that reads it has to expect an element value without an element.
    EXPECT_EQ(target.type, vtElement);
    EXPECT_EQ(target.payload.object, nullptr);
    EXPECT_EQ(box->getCustomProperty("pan_target_force", false)->value.numberOr(-1.0f), 0.0f);

    // Anything but a group changes nothing.
    group->panTarget = aim;
    // "$aim" is an element, and being the group's current target does not make it count as the
    // group.
    run(room, "clear_pan_target $aim\n");
    EXPECT_EQ(group->panTarget, aim);
}
