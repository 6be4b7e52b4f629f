/*
 * Checks the inventory of a HoContent: how items enter and leave the strip, how its window of
 * slots scrolls, when the bar slides in and out, what the pointer does to the items, and how the
 * item list is loaded from configuration files. The bar tests share a fixture with a room, a HUD
 * and a background; they drive the bar tick by tick and read the outcome from getters, item fields
 * and script variables. Table tests run their cases on the same objects, so state set by one case
 * has to be overwritten or put back before the next. The loading tests instead give a
 * ContentFixture the texts of its files, then call loadCatalogue before loadInventory, or let
 * start() do the loading.
 */
#include "Content/HoContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Content/HoGroupInventoryItem.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPlusInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Content/InputTestSupport.h"
#include "Framework/HoConfiguration.h"
#include "Game/HoGame.h"

namespace {

using contenttest::ContentFixture;
using inputtest::InputWorld;
using inputtest::name;
using inputtest::ScriptedScene;

// A content with a room (current and active, HUD and inventory switched on),
// the HUD with the bar's background, and items of the test's own.
class InventoryTest : public ::testing::Test {
protected:
    InventoryTest()
    {
        // screenMetrics is global, so its values are copied before they are overwritten and the
        // destructor puts them back. Otherwise the size set here would leak into later tests of
        // the same program.
        m_savedMetrics = screenMetrics;
        screenMetrics = {1024, 768, 512, 384, 0, 0, 1024};
        room = world.addScene("room");
        // Both switches are bound and set to 0, which means open. A switch that is not bound is
        // not the same as an open one: with bound.noHud at null the pointer cannot bring the bar
        // out.
        bindSwitch(room, "#no_hud", room->bound.noHud, 0.0f);
        bindSwitch(room, "#no_inventory", room->bound.noInventory, 0.0f);
        hud = world.addScene("hud");
        content().hudScene = hud;
        // The background covers y 668 to 767 of the 768 high screen. Tests that click on the bar
        // or just above it rely on these numbers.
        background = world.addElement(hud, "inventory_background", 0, 668, 1024, 100);
        background->active.setNumber(1.0f);
        bar().setBackground(background);
        content().setCurrentScene(room);
        content().setActiveScene(room);
        // Out of the bar's band.
        pointerAt(500, 100);
    }
    ~InventoryTest() override
    {
        // The body of this destructor runs before the members are destroyed, so the strip is
        // emptied while the world and its content still exist.
        bar().clear();
        screenMetrics = m_savedMetrics;
    }

    HoContent& content() { return *world.content; }
    HoInventoryBar& bar() { return content().inventoryBar(); }
    // One of the slide's counters, the others kept.
    void setSlideInHold(int32_t ticks) { bar().setSlideTimers(bar().slideHold(), ticks, bar().slideoutTimer()); }
    void setSlideoutTimer(int32_t ticks) { bar().setSlideTimers(bar().slideHold(), bar().slideInHold(), ticks); }

    // The slot is a reference to the scene's own bound pointer, so after the call the pointer and
    // the script variable lead to the same value. A test can then change the switch through either
    // of them.
    static void bindSwitch(HoScene* scene, const char* variable, EValue*& slot, float number)
    {
        slot = scene->scriptContext->getVariable(variable)->value;
        slot->setNumber(number);
    }

    // A plain item owned by the content.
    HoInventoryItem* item(const char* itemName)
    {
        auto* made = new HoInventoryItem(&content(), name(itemName), 0);
        content().inventoryItems.append(made);
        return made;
    }
    // `count` items named "i0", "i1", ... added to the strip.
    std::vector<HoInventoryItem*> fillStrip(int count)
    {
        std::vector<HoInventoryItem*> made;
        for (int i = 0; i < count; ++i) {
            // The number restarts at 0 with each call, so a test that fills the strip several
            // times has several items of the same name in the content. Tests therefore tell items
            // apart by pointer or index, not by name.
            made.push_back(item(("i" + std::to_string(i)).c_str()));
            content().addToInventory(made.back());
        }
        return made;
    }
    void setting(const char* key, const char* text)
    {
        world.fx.core->getGameConfig()->addValue(key)->setText(text);
    }
    void pointerAt(float x, float y) { content().clickState().setPointer(x, y); }
    // One tick of the slide and of the background's timeline.
    void slideTick()
    {
        bar().updateSlide();
        background->updateAnimation();
    }
    float systemNumber(const char* variable) { return world.number(world.system, variable); }

    InputWorld world;
    ScriptedScene* room = nullptr;
    ScriptedScene* hud = nullptr;
    ESceneElement* background = nullptr;

private:
    // Written once in the constructor and read once in the destructor.
    ScreenMetrics m_savedMetrics;
};

// ---- the strip ----

TEST_F(InventoryTest, AddingAppendsOnceAndRestartsTheOthersSlides)
{
    HoInventoryItem* a = item("a");
    HoInventoryItem* b = item("b");
    content().addToInventory(a);
    content().addToInventory(b);
    ASSERT_EQ(bar().strip().count(), 2);
    EXPECT_EQ(a->stripIndex, 0);
    EXPECT_EQ(b->stripIndex, 1);
    EXPECT_EQ(b->slotPosition, 1.0f);
    EXPECT_EQ(a->slideStart, 1);
    EXPECT_EQ(a->noSlide, 0);
    EXPECT_EQ(b->noSlide, 1) << "the newcomer does not slide";
    EXPECT_EQ(systemNumber("##inventory_items"), 2.0f);

    // Not twice, not used, not a hidden-object list entry.
    HoInventoryItem* used = item("used");
    used->usedValue.setNumber(1.0f);
    HoInventoryItem* entry = item("entry");
    entry->kind = 2;
    // Three different reasons to refuse: a is already in the strip, used has its used value set,
    // and entry is of kind 2. The count stays at 2, and the refused used item keeps the strip
    // index -1 that stands for "not in the strip".
    for (HoInventoryItem* refused : {a, used, entry})
        content().addToInventory(refused);
    EXPECT_EQ(bar().strip().count(), 2);
    EXPECT_EQ(used->stripIndex, -1);
}

// A complex item is judged by its total count when it is added: without one it is marked noSlide
// like a plain newcomer, with a count of 3 it is not.
TEST_F(InventoryTest, ComplexItemsSlideByTheirPiecesAndAreCalmedByARefusedAdd)
{
    HoInventoryItem* plain = item("plain");
    HoInventoryItem* noPieces = item("no_pieces");
    noPieces->complex = 1;
    HoInventoryItem* pieces = item("pieces");
    pieces->complex = 1;
    pieces->totalCountValue.setNumber(3.0f);
    content().addToInventory(plain);
    content().addToInventory(noPieces);
    EXPECT_EQ(noPieces->noSlide, 1) << "no piece counted yet";
    content().addToInventory(pieces);
    EXPECT_EQ(pieces->noSlide, 0);
    EXPECT_EQ(noPieces->slideStart, 1);

    // The plain item is in the strip already, so this add is refused, yet the state of the others
    // is still looked at: the complex item with a total count ends at slideStart 0, while the
    // plain one and the one without a count stay at 1.
    content().addToInventory(plain);
    EXPECT_EQ(pieces->slideStart, 0);
    EXPECT_EQ(pieces->noSlide, 0);
    EXPECT_EQ(noPieces->slideStart, 1) << "without a total count it keeps its slide";
    EXPECT_EQ(plain->slideStart, 1);
}

TEST_F(InventoryTest, RemovingRenumbersTheStripAndStepsTheWindowBackAtItsEnd)
{
    struct Case {
        int size;
        int firstVisible;
        int removed;
        int firstVisibleAfter;
    };
    // Eight slots are visible, so with 10 items the window can start at 2 at most. After one
    // removal 9 items are left and the last full window starts at 1, which is why removing item 9
    // or 5 steps 2 back to 1. Removing item 0 leaves the start at 2.
    const Case cases[] = {
        {10, 2, 9, 1}, // the last visible item of a window scrolled to the end
        {10, 2, 5, 1},
        {10, 2, 0, 2}, // far from the end
        {10, 0, 9, 0}, // never below 0
        {3, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.firstVisible << " " << c.removed);
        // Only the strip is emptied between cases. The items of earlier cases stay in the
        // content's list, which does no harm because the checks look at the strip and at the item
        // picked by index from the new vector.
        bar().clear();
        std::vector<HoInventoryItem*> items = fillStrip(c.size);
        bar().scroll().setTarget(c.firstVisible);
        HoInventoryItem* removed = items[size_t(c.removed)];
        bar().remove(removed);
        EXPECT_EQ(bar().scroll().target(), c.firstVisibleAfter);
        // The bar remembers where the gap is until it is closed, although the items behind it
        // already have their new indexes.
        EXPECT_EQ(bar().removedIndex(), c.removed);
        EXPECT_EQ(removed->stripIndex, -1);
        ASSERT_EQ(bar().strip().count(), c.size - 1);
        for (int i = 0; i < bar().strip().count(); ++i) {
            EXPECT_EQ(bar().strip()[i]->stripIndex, i);
            EXPECT_EQ(bar().strip()[i]->slideStart, 1);
            EXPECT_EQ(bar().strip()[i]->noSlide, 0);
        }
        EXPECT_EQ(systemNumber("##inventory_items"), float(c.size - 1));
    }
    // An item that is not in the strip changes nothing.
    HoInventoryItem* outside = item("outside");
    // The last case left a removed index of 1. Closing the gap first makes the -1 below
    // meaningful: it shows that neither the outside item nor a null pointer was recorded as a
    // removal.
    bar().closeRemovedGap();
    bar().remove(outside);
    bar().remove(nullptr);
    EXPECT_EQ(bar().removedIndex(), -1);
}

// ---- scrolling ----

class ScrollTest : public InventoryTest {
protected:
    // The base constructor has already made the room current, so the strip can be filled here.
    // With 12 items and 8 visible slots the window's start can run from 0 to 4. The pick function
    // copies "##picked_inventory" into "##seen" because the original is empty again once the tick
    // is over.
    ScrollTest()
    {
        world.load(world.system, "fun on_pick_inventory_item %slot {\n set ##slot %slot\n set ##seen "
                                 "##picked_inventory\n}\nfun on_inventory_scrolling %position {\n add ##scrolls 1\n"
                                 " set ##last_position %position\n}\n");
        items = fillStrip(12);
    }
    std::vector<HoInventoryItem*> items;
};

TEST_F(ScrollTest, AnItemAddedBeyondTheWindowBecomesItsLastSlot)
{
    // showItem only notes the item; the window's target, the speed and the call to the script come
    // with the next update. Item 10 must become the last of 8 slots, so the window starts at 10 -
    // 7 = 3, and the distance of 3 gives a speed of 3 * 0.025 = 0.075.
    bar().showItem(items[10]);
    bar().update();
    EXPECT_EQ(bar().scroll().target(), 3);
    EXPECT_FLOAT_EQ(bar().scroll().speed(), 0.075f) << "0.025 a slot of distance";
    EXPECT_EQ(bar().pickedToShow(), nullptr);
    EXPECT_EQ(systemNumber("##slot"), 7.0f) << "its slot in the window";
    EValue* seen = world.variable(world.system, "##seen");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->type, vtInventoryItem);
    EXPECT_EQ(seen->payload.object, items[10]);
    EXPECT_EQ(world.variable(world.system, "##picked_inventory")->type, vtNone);

    // The update that chose the target also made the first step, so the position is already 0.075
    // and the scrolling function has been called once.
    EXPECT_FLOAT_EQ(bar().scroll().position(), 0.075f);
    EXPECT_EQ(systemNumber("##scrolls"), 1.0f);
    EXPECT_FLOAT_EQ(systemNumber("##last_position"), 0.075f);
    EXPECT_FLOAT_EQ(systemNumber("##inventory_index"), 0.075f);
    int ticks = 1;
    // A distance of 3 at 0.075 a tick takes 40 ticks. Adding up floats may fall just short and
    // need one more, so 41 is accepted too. The exact comparison with 3 works because the last
    // step lands on the target itself, and the limit of 100 keeps a failure from looping for ever.
    while (bar().scroll().position() != 3.0f && ticks < 100) {
        bar().update();
        ++ticks;
    }
    EXPECT_GE(ticks, 40);
    EXPECT_LE(ticks, 41);
    EXPECT_EQ(systemNumber("##scrolls"), float(ticks - 1)) << "the tick that arrives calls nothing";
    EXPECT_GT(bar().scroll().speed(), 0.0f);
    // The speed is still above 0 in the tick that arrives and is cleared only by the one after it.
    // Code that asks for the speed to learn whether the strip moves sees one extra moving tick.
    bar().update();
    EXPECT_EQ(bar().scroll().speed(), 0.0f) << "at rest";
    EXPECT_EQ(systemNumber("##scrolls"), float(ticks - 1));
    EXPECT_EQ(systemNumber("##inventory_index"), 3.0f);
}

TEST_F(ScrollTest, TheWindowMovesOnlyAsFarAsThePickedItemNeeds)
{
    struct Case {
        int firstVisible;
        int picked;
        int firstVisibleAfter;
        float step;
    };
    // A start of 2 shows items 2 to 9. Item 9 needs no move; item 10 moves the start by one to 3,
    // at 1 * 0.025. Item 2 seen from a start of 5 lies three slots before the window, so the speed
    // is 0.075 again.
    const Case cases[] = {
        {5, 2, 2, 0.075f},  // before the window: it becomes the first slot
        {2, 9, 2, 0.0f},    // the last slot of the window
        {2, 10, 3, 0.025f}, // one beyond
        {0, 4, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstVisible << " " << c.picked);
        // A fresh scroll state drops the speed of the previous case; otherwise the cases that
        // expect a speed of 0 could see what was left over. Target and position are then set equal
        // so that the window starts at rest.
        bar().scroll() = HoInventoryScroll();
        bar().scroll().setTarget(c.firstVisible);
        bar().scroll().setPosition(float(c.firstVisible));
        bar().showItem(items[size_t(c.picked)]);
        bar().update();
        EXPECT_EQ(bar().scroll().target(), c.firstVisibleAfter);
        if (c.step > 0.0f)
            EXPECT_FLOAT_EQ(bar().scroll().speed(), c.step);
        else
            EXPECT_EQ(bar().scroll().speed(), 0.0f);
        // The slot reported to the script is counted from the start the window is going to, not
        // from the one it is leaving: item 10 gives 10 - 3 = 7.
        EXPECT_EQ(systemNumber("##slot"), float(c.picked - c.firstVisibleAfter));
    }
}

TEST_F(ScrollTest, AnItemThatLeftTheStripBeforeTheTickDoesNotMoveTheWindow)
{
    bar().scroll().setTarget(3);
    bar().scroll().setPosition(3.0f);
    bar().showItem(items[11]);
    bar().remove(items[11]);
    // Read after the removal, because remove can step the window back by itself. What is checked
    // is only that the following update adds no move for the item that is gone.
    const int before = bar().scroll().target();
    bar().update();
    EXPECT_EQ(bar().scroll().target(), before);
    EXPECT_EQ(bar().pickedToShow(), nullptr);
}

TEST_F(ScrollTest, APlainScrollUsesTheConfiguredSpeedAndNeverGoesBelowTheFirstSlot)
{
    setting("hud.inventory.scroll_speed", "0.5");
    bar().scroll().setTarget(2);
    // No item was shown, so the speed does not depend on the distance: the configured 0.5 is the
    // step of one tick.
    bar().update();
    EXPECT_FLOAT_EQ(bar().scroll().position(), 0.5f);
    // The negative target is raised to 0 by update, not by setTarget. The strip then goes back by
    // one step, 0.5 - 0.5 = 0, and arrives in the same tick.
    bar().scroll().setTarget(-4);
    bar().update();
    EXPECT_EQ(bar().scroll().target(), 0);
    EXPECT_FLOAT_EQ(bar().scroll().position(), 0.0f);

}

TEST_F(ScrollTest, OnlyAPlainCurrentSceneScrollsTheStripButTheInventorySceneAlwaysTicks)
{
    ScriptedScene* inventory = world.addScene("inventory_scene");
    content().inventoryScene = inventory;
    bar().scroll().setTarget(2);

    struct Case {
        const char* what;
        bool hasCurrent;
        bool ho;
        bool iho;
        bool scrolls;
        bool inventoryTicks;
    };
    // The two results are separate: a missing current scene or a hidden-object one stops the strip
    // but not the inventory scene, while the interactive hidden-object kind stops both.
    const Case cases[] = {
        {"plain", true, false, false, true, true},
        {"none", false, false, false, false, true},
        {"hidden-object", true, true, false, false, true},
        {"interactive hidden-object", true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        room->isHo = c.ho;
        room->isIho = c.iho;
        content().setCurrentScene(c.hasCurrent ? room : nullptr);
        // The target stays 2 for the whole table, so putting the position back to 0 gives each
        // case a distance to scroll. A position above 0 after one update then means that the strip
        // moved.
        bar().scroll().setPosition(0.0f);
        const int32_t frames = inventory->frameCounter;
        bar().update();
        EXPECT_EQ(bar().scroll().position() > 0.0f, c.scrolls);
        // The difference is compared, since the counter goes on from case to case.
        EXPECT_EQ(inventory->frameCounter - frames, c.inventoryTicks ? 1 : 0);
    }
    room->isHo = room->isIho = false;
}

// ---- the page arrows ----

TEST_F(InventoryTest, ArrowsAreShownWhereTheWindowCanScroll)
{
    ESceneElement* left = world.addElement(hud, "_hud_inventory_left");
    ESceneElement* right = world.addElement(hud, "_hud_inventory_right");
    bar().setArrows(left, right);
    world.load(world.system, "fun show_left_arrow {\n add ##left 1\n}\nfun show_right_arrow {\n add ##right 1\n}\n"
                             "fun hide_left_arrow {\n add ##hide_left 1\n}\nfun hide_right_arrow {\n"
                             " add ##hide_right 1\n}\n");
    // With 10 items and 8 slots the start can be 0, 1 or 2. At 0 only the right arrow has
    // somewhere to go, at 2 only the left, and at 1 both.
    fillStrip(10); // 8 slots visible
    struct Case {
        int firstVisible;
        float scrollPosition;
        float noHud;
        float noInventory;
        bool ho;
        bool left;
        bool right;
    };
    const Case cases[] = {
        {0, 0.0f, 0, 0, false, false, true},  {2, 2.0f, 0, 0, false, true, false},
        {1, 1.0f, 0, 0, false, true, true},   {1, 0.5f, 0, 0, false, false, false}, // still scrolling
        {1, 1.0f, 1, 0, false, false, false}, {1, 1.0f, 0, 1, false, false, false},
        {1, 1.0f, 0, 0, true, false, false},
    };
    float hides = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstVisible << " " << c.scrollPosition << " " << c.noHud << " "
                                        << c.noInventory << " " << c.ho);
        bar().scroll().setTarget(c.firstVisible);
        bar().scroll().setPosition(c.scrollPosition);
        room->bound.noHud->setNumber(c.noHud);
        room->bound.noInventory->setNumber(c.noInventory);
        room->isHo = c.ho;
        world.variable(world.system, "##left")->setNumber(0.0f);
        world.variable(world.system, "##right")->setNumber(0.0f);
        // Both arrows start active, so a result of false shows that the update switched them off
        // and did not just leave them alone.
        left->active.setNumber(1.0f);
        right->active.setNumber(1.0f);
        content().updateInventoryArrows();
        ++hides;
        EXPECT_EQ(left->isActive(), c.left);
        EXPECT_EQ(right->isActive(), c.right);
        EXPECT_EQ(systemNumber("##left"), c.left ? 1.0f : 0.0f);
        EXPECT_EQ(systemNumber("##right"), c.right ? 1.0f : 0.0f);
        // The hide functions run on every update, even for an arrow that is shown in the same
        // call. The counters are not reset with the others and must equal the number of updates so
        // far.
        EXPECT_EQ(systemNumber("##hide_left"), hides);
        EXPECT_EQ(systemNumber("##hide_right"), hides);
    }
    room->isHo = false;
}

// ---- the pointer band and the slide ----

TEST_F(InventoryTest, ThePointerBandIsTallerOnceTheBarIsOut)
{
    struct Case {
        int slideState;
        float x;
        float y;
        bool inRange;
    };
    // On the 768 high screen the band of the hidden bar is the lowest 40 rows, from 728; in the
    // other three states it is 140 rows, from 628. The sides keep a margin of 150: 150 itself is
    // outside and 151 inside, while on the right 874 = 1024 - 150 is still inside and 875 is not.
    const Case cases[] = {
        {0, 500, 728, true},   {0, 500, 727, false}, {0, 500, 767, true},  {0, 500, 768, false},
        {0, 150, 740, false},  {0, 151, 740, true},  {0, 874, 740, true},  {0, 875, 740, false},
        {2, 500, 628, true},   {2, 500, 627, false}, {1, 500, 650, true},  {3, 500, 650, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slideState << " " << c.x << " " << c.y);
        bar().setSlideState(c.slideState);
        pointerAt(c.x, c.y);
        EXPECT_EQ(bar().isPointerInRange(), c.inRange);
    }
    // With both inner and outer margins set, they replace the plain one.
    setting("hud.inventory.x_range_in", "300");
    setting("hud.inventory.x_range_out", "20");
    // The hidden bar uses the "in" margin: x 200 would pass the plain margin of 150 but fails the
    // 300 set here. The shown bar uses the "out" margin: x 30 would fail at 150 but passes at 20.
    // Both points have y 740, which lies in the band of either state.
    bar().setSlideState(0);
    pointerAt(200, 740);
    EXPECT_FALSE(bar().isPointerInRange());
    bar().setSlideState(2);
    pointerAt(30, 740);
    EXPECT_TRUE(bar().isPointerInRange());
}

// Walks through the states in order: 0 hidden, 1 sliding in, 2 shown, 3 sliding out, and back to
// 0. With a background attached, states 1 and 3 last as long as its timeline, which runs from -70
// to 0 and back.
TEST_F(InventoryTest, TheBarSlidesInStaysForTheTimeoutAndSlidesOut)
{
    world.load(world.system, "fun on_inventory_slidein {\n add ##ins 1\n}\n"
                             "fun on_inventory_slideout {\n add ##outs 1\n}\n");
    pointerAt(500, 740);
    slideTick();
    EXPECT_EQ(bar().slideState(), 1);
    EXPECT_EQ(systemNumber("##ins"), 1.0f);
    EXPECT_TRUE(background->isAnimating);
    EXPECT_EQ(background->animateFrom, -70);
    EXPECT_EQ(background->animateTo, 0);
    int ticks = 1;
    // The pointer stays in the band meanwhile. The limit of 200 ends the loop if the state never
    // changes, and the check after it then fails.
    while (bar().slideState() == 1 && ticks < 200) {
        slideTick();
        ++ticks;
    }
    EXPECT_EQ(bar().slideState(), 2);
    EXPECT_GT(ticks, 60) << "the timeline ran";

    // Out of the band: shown for one second, and the slide-out starts in the
    // tick in which that time runs out.
    pointerAt(500, 100);
    // One second is 100 ticks: after 99 the bar is still in state 2, and the 100th moves it to 3
    // and calls the slide-out function.
    for (int i = 0; i < 99; ++i)
        slideTick();
    EXPECT_EQ(bar().slideState(), 2);
    slideTick();
    EXPECT_EQ(bar().slideState(), 3);
    EXPECT_EQ(systemNumber("##outs"), 1.0f);
    EXPECT_EQ(background->animateFrom, 0);
    EXPECT_EQ(background->animateTo, -70);
    for (int i = 0; i < 200 && bar().slideState() == 3; ++i)
        slideTick();
    EXPECT_EQ(bar().slideState(), 0);
    // Still one call: the way out has not started another slide-in.
    EXPECT_EQ(systemNumber("##ins"), 1.0f);
}

TEST_F(InventoryTest, ThePointerComingBackOrDisableInventoryKeepTheBarOut)
{
    // Without a background there is nothing to wait for, so a single tick takes the bar from 0 to
    // 2.
    bar().setBackground(nullptr); // no timeline: the states jump
    pointerAt(500, 740);
    slideTick();
    EXPECT_EQ(bar().slideState(), 2);
    pointerAt(500, 100);
    for (int i = 0; i < 50; ++i)
        slideTick();
    // The pointer has been away for 50 ticks. y 700 is above the hidden bar's band (from 728) but
    // within the shown bar's (from 628), so it counts as a return and the time starts afresh.
    // Without that, the 50 ticks and the 99 further down would add up to 149, more than the 100
    // the bar stays.
    pointerAt(500, 700); // inside the taller band of the shown bar
    for (int i = 0; i < 99; ++i)
        slideTick();
    pointerAt(500, 100);
    for (int i = 0; i < 99; ++i)
        slideTick();
    EXPECT_EQ(bar().slideState(), 2);

    // The 99 ticks have left one tick of the time. The switch keeps the bar out for 300 more, and
    // once it is cleared two ticks are enough to reach state 0, so the full second is not counted
    // again.
    room->scriptContext->getVariable("#disable_inventory")->value->setNumber(1.0f);
    for (int i = 0; i < 300; ++i)
        slideTick();
    EXPECT_EQ(bar().slideState(), 2);
    room->scriptContext->getVariable("#disable_inventory")->value->setNumber(0.0f);
    slideTick();
    slideTick();
    EXPECT_EQ(bar().slideState(), 0);
}

TEST_F(InventoryTest, WhatKeepsTheBarShownWithoutThePointer)
{
    HoInventoryItem* flying = item("flying");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool shows;
    };
    // The pointer stays at the fixture's y 100, outside both bands, so whatever brings the bar out
    // here is the arranged reason alone. The values 0.6 and 0.4 show that the switch is a number
    // compared near one half, not tested for being nonzero.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"#force_inventory", [&] { world.system->scriptContext->getVariable("#force_inventory")->value->setNumber(0.6f); },
         true},
        {"#force_inventory below one half",
         [&] { world.system->scriptContext->getVariable("#force_inventory")->value->setNumber(0.4f); }, false},
        {"an arrival", [&] { setSlideInHold(5); }, true},
        {"a hidden-object scene", [&] { room->isHo = true; }, true},
        {"a flight with an item",
         [&] { content().picking().start(HoPickingAnimation::kBackToSlot, nullptr, flying, nullptr); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        bar().setSlideState(0);
        slideTick();
        // Compared with 0 and not with a certain state, because the question is only whether the
        // bar left its hidden state.
        EXPECT_EQ(bar().slideState() != 0, c.shows);
        // Back to rest.
        room->isHo = false;
        content().picking().recycleAll(); // an ended flight holds the bar out
        setSlideInHold(0);
        bar().clear();
        world.system->scriptContext->getVariable("#force_inventory")->value->clear();
    }

    // The pointer in the band of a waiting content shows nothing.
    content().waiting = true;
    pointerAt(500, 740);
    bar().setSlideState(0);
    slideTick();
    EXPECT_EQ(bar().slideState(), 0);
    // The timer counts too: a waiting content must not even begin the time for which the bar would
    // stay out.
    EXPECT_EQ(bar().slideoutTimer(), 0);
    content().waiting = false;
}

TEST_F(InventoryTest, ThePointerInTheBandShowsTheBarOnlyWhereTheScenesAllowIt)
{
    // The HUD switch is the current scene's, the inventory switch and
    // "#disable_inventory" the active scene's (here a mini scene on top).
    ScriptedScene* note = world.addScene("note");
    bindSwitch(note, "#no_inventory", note->bound.noInventory, 0.0f);
    // Current and active scene now differ, which is what lets the table tell whose switch is read.
    // Setting "#no_inventory" in the room, the current scene, has no effect, while the same switch
    // in the note hides the bar.
    content().setActiveScene(note);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool shows;
    };
    const Case cases[] = {
        {"both switches open", [] {}, true},
        {"#no_hud set", [&] { room->bound.noHud->setNumber(1.0f); }, false},
        {"#no_hud unbound", [&] { room->bound.noHud = nullptr; }, false},
        {"#no_inventory set", [&] { note->bound.noInventory->setNumber(1.0f); }, false},
        {"#no_inventory of the current scene only", [&] { room->bound.noInventory->setNumber(1.0f); }, true},
        {"#disable_inventory", [&] { note->scriptContext->getVariable("#disable_inventory")->value->setNumber(1.0f); },
         false},
    };
    // One case sets the bound pointer to null, so the value it led to is kept here; it is needed
    // to bind the switch again after that case.
    EValue* noHud = room->bound.noHud;
    pointerAt(500, 740);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        bar().setSlideState(0);
        // The slide-out timer is cleared as well as the state, so that a value above 0 after the
        // tick was set by this tick and not by an earlier case.
        setSlideoutTimer(0);
        slideTick();
        EXPECT_EQ(bar().slideState() != 0, c.shows);
        EXPECT_EQ(bar().slideoutTimer() > 0, c.shows);
        // Back to open switches.
        room->bound.noHud = noHud;
        noHud->setNumber(0.0f);
        note->bound.noInventory->setNumber(0.0f);
        room->bound.noInventory->setNumber(0.0f);
        note->scriptContext->getVariable("#disable_inventory")->value->clear();
    }
    content().setActiveScene(room);
}

TEST_F(InventoryTest, TheScriptsOverrideFreezesTheSlideButUseTargetsAreStillEmptied)
{
    HoInventoryItem* key = item("key");
    ESceneElement* door = world.addElement(room, "door");
    key->useTargets.append(door);
    // The pointer in the band and the arrival hold of 5 would each bring the bar out on their own.
    // With the override set, neither changes the state, and the hold is not counted down.
    world.system->scriptContext->getVariable("#e_override_inventory_anim")->value->setNumber(1.0f);
    setSlideInHold(5);
    pointerAt(500, 740);
    for (int state = 0; state < 4; ++state) {
        bar().setSlideState(state);
        slideTick();
        EXPECT_EQ(bar().slideState(), state);
    }
    EXPECT_FALSE(background->isAnimating) << "the timeline is the scripts'";
    EXPECT_EQ(bar().slideInHold(), 5) << "the holds stand still too";
    // Emptying the use targets belongs to the same tick but does not depend on the override. If it
    // were skipped with the slide, an item would keep targets from an earlier tick.
    EXPECT_TRUE(key->useTargets.isEmpty());

    // A reset places the HUD elements but leaves the slide alone.
    bar().setSlideState(3);
    content().resetInventorySlide();
    EXPECT_EQ(bar().slideState(), 3);
    EXPECT_FALSE(background->isAnimating);
}

TEST_F(InventoryTest, AResetShowsTheHudOfTheSceneKindAndPutsTheBarAtRest)
{
    ESceneElement* plainPart = world.addElement(hud, "_hud_frame");
    ESceneElement* hoPart = world.addElement(hud, "_ho_hud_list");
    ESceneElement* other = world.addElement(hud, "hint_button");
    plainPart->inHud = true;
    hoPart->inHoHud = true;
    other->visible = false;
    ESceneElement* pickupBack = world.addElement(hud, "pickup_back");
    content().picking().setPickupElements(pickupBack, world.addElement(hud, "pickup_front"));

    struct Case {
        bool ho;
        float force;
        int slideState;
        int position;
    };
    // A plain scene puts the bar away at -70 in state 0. A hidden-object scene or a forced
    // inventory puts it fully out, at 0 in state 2.
    const Case cases[] = {{false, 0.0f, 0, -70}, {true, 0.0f, 2, 0}, {false, 1.0f, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ho << " " << c.force);
        room->isHo = c.ho;
        world.system->scriptContext->getVariable("#force_inventory")->value->setNumber(c.force);
        // State 1 is the result of none of the cases and 7 is no resting value for the timers, so
        // the checks pass only if the reset really wrote them.
        bar().setSlideState(1);
        bar().setSlideTimers(7, 7, 7);
        content().picking().pickupBack()->visible = content().picking().pickupFront()->visible = true;
        content().resetInventorySlide();
        EXPECT_EQ(plainPart->visible, !c.ho);
        EXPECT_EQ(hoPart->visible, c.ho);
        EXPECT_FALSE(other->visible) << "other HUD elements are the scripts'";
        EXPECT_FALSE(content().picking().pickupBack()->visible);
        EXPECT_FALSE(content().picking().pickupFront()->visible);
        EXPECT_EQ(bar().slideState(), c.slideState);
        EXPECT_EQ(bar().slideHold(), 0);
        EXPECT_EQ(bar().slideInHold(), 0);
        EXPECT_EQ(bar().slideoutTimer(), 0);
        // From and to are equal, so the bar is placed at once and does not slide there.
        EXPECT_EQ(background->animateFrom, c.position);
        EXPECT_EQ(background->animateTo, c.position);
    }
    room->isHo = false;

    // State 1 is set again as a mark: without a HUD scene the reset returns with the slide as it
    // was.
    content().hudScene = nullptr;
    bar().setSlideState(1);
    content().resetInventorySlide();
    EXPECT_EQ(bar().slideState(), 1) << "nothing without the HUD";
}

// ---- the strip under the pointer ----

// Three picked items in the shown bar, boxes of 60 x 60 at y 680 from x 100,
// 200 and 300; "on_take_inventory_item" counts its calls.
class StripInputTest : public InventoryTest {
protected:
    // The items get the picked value, box and visibility by hand, so that the input code can be
    // tested without the layout that otherwise places them. State 2 makes the strip open to the
    // pointer.
    StripInputTest()
    {
        world.load(world.system, "fun on_take_inventory_item %i {\n add ##takes 1\n}\n");
        items = fillStrip(3);
        for (int i = 0; i < 3; ++i) {
            HoInventoryItem* it = items[size_t(i)];
            it->pickedValue.setNumber(1.0f);
            it->x = 100.0f + 100.0f * float(i);
            it->y = 680.0f;
            it->width = it->height = 60.0f;
            it->visibility = 1.0f;
        }
        bar().setSlideState(2);
    }
    // Runs before the base destructor, so the click state lets go of the item and the element
    // before the strip is cleared and the world goes away.
    ~StripInputTest() override
    {
        content().clickState().setTakenItem(nullptr);
        content().clickState().setHeldElement(nullptr);
    }
    // The HUD's part of one tick's input with the pointer at (x, y).
    bool hudInput(float x, float y, bool click = false)
    {
        content().clickState().setHoveredItem(nullptr);
        content().clickState().setPickCandidate(nullptr);
        content().clickState().setClick(click);
        pointerAt(x, y);
        const bool taken = content().processHudInput();
        content().clickState().setClick(false);
        return taken;
    }
    std::vector<HoInventoryItem*> items;
};

TEST_F(StripInputTest, TheStripTakesThePointerOnlyWhileTheBarIsOutAndItsInputIsOpen)
{
    EValue* overrideAnim = world.system->scriptContext->getVariable("#e_override_inventory_anim")->value;
    EValue* block = room->scriptContext->getVariable("#block_inventory_item_input")->value;
    struct Case {
        const char* what;
        int slideState;
        float scriptsMoveIt;
        float block;
        bool ho;
        bool iho;
        float y;
        bool hovered;
    };
    // The strip takes input while the bar slides in or is shown, but not while it is hidden or on
    // its way out. When the scripts move the bar its state says nothing about where it is, so the
    // items are open even in state 0.
    const Case cases[] = {
        {"shown", 2, 0, 0, false, false, 700, true},
        {"sliding in", 1, 0, 0, false, false, 700, true},
        {"hidden", 0, 0, 0, false, false, 700, false},
        {"sliding out", 3, 0, 0, false, false, 700, false},
        {"hidden, moved by the scripts", 0, 1, 0, false, false, 700, true},
        {"item input blocked", 2, 0, 1, false, false, 700, false},
        {"hidden-object scene", 2, 0, 0, true, false, 700, false},
        {"interactive hidden-object scene", 2, 0, 0, false, true, 700, false},
        {"above the bar's background", 2, 0, 0, false, false, 660, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bar().setSlideState(c.slideState);
        overrideAnim->setNumber(c.scriptsMoveIt);
        block->setNumber(c.block);
        room->isHo = c.ho;
        room->isIho = c.iho;
        // Set to true beforehand, so that a false after the call shows that the flag was cleared
        // and not merely left alone.
        content().clickState().setPointerOverStrip(true);
        const bool taken = hudInput(130, c.y);
        EXPECT_EQ(content().clickState().hoveredItem(), c.hovered ? items[0] : nullptr);
        EXPECT_EQ(content().clickState().pickCandidate(), c.hovered ? items[0] : nullptr);
        EXPECT_EQ(taken, c.hovered);
        // The flag is checked only where the scene is a plain one and the item input is open. For
        // the other three cases the table makes no statement about it.
        if (!c.ho && !c.iho && c.block == 0.0f) {
            EXPECT_EQ(content().clickState().pointerOverStrip(), c.hovered);
        }
    }
    room->isHo = room->isIho = false;
    overrideAnim->clear();
    block->clear();
}

TEST_F(StripInputTest, AnItemAtTheEndsOfTheWindowOrUsedIsNotHovered)
{
    // Visibility 0 stands for an item faded out at an end of the window. It takes no pointer
    // although its box still holds it; any shown amount, here 0.2, is enough to be hovered.
    items[1]->visibility = 0.0f;
    hudInput(230, 700);
    EXPECT_EQ(content().clickState().hoveredItem(), nullptr);
    EXPECT_FALSE(content().clickState().pointerOverStrip());
    items[1]->visibility = 0.2f;
    hudInput(230, 700);
    EXPECT_EQ(content().clickState().hoveredItem(), items[1]) << "half faded is still there";
    // The first box that holds the pointer decides: a used item hides one
    // behind it.
    items[2]->x = 200.0f;
    items[1]->usedValue.setNumber(1.0f);
    hudInput(230, 700);
    EXPECT_EQ(content().clickState().hoveredItem(), nullptr);
    // The box's right and bottom edges are outside it.
    hudInput(160, 700);
    EXPECT_EQ(content().clickState().hoveredItem(), nullptr);
    hudInput(159, 739);
    EXPECT_EQ(content().clickState().hoveredItem(), items[0]);
    hudInput(130, 740);
    EXPECT_EQ(content().clickState().hoveredItem(), nullptr);
}

TEST_F(StripInputTest, TakingAnItemPutsBackAHeldElementAndAClickBetweenItemsPutsBackTheItem)
{
    ESceneElement* vase = world.addElement(room, "vase", 10, 10, 20, 20);
    // The hand holds either an element of the scene or an item of the strip, so taking the item
    // has to let go of the vase.
    content().clickState().setHeldElement(vase);
    hudInput(130, 700, true);
    EXPECT_EQ(content().clickState().takenItem(), items[0]);
    EXPECT_EQ(content().clickState().heldElement(), nullptr);
    EXPECT_EQ(systemNumber("##takes"), 1.0f);

    // Another item is taken instead.
    hudInput(230, 700, true);
    EXPECT_EQ(content().clickState().takenItem(), items[1]);
    EXPECT_EQ(systemNumber("##takes"), 2.0f);

    // A click on an item still flying in takes nothing and keeps the carried
    // one; a click off the bar leaves it to the scene.
    items[2]->pickAnimations = 1;
    hudInput(330, 700, true);
    EXPECT_EQ(content().clickState().takenItem(), items[1]);
    hudInput(330, 100, true);
    EXPECT_EQ(content().clickState().takenItem(), items[1]);
    EXPECT_EQ(systemNumber("##takes"), 2.0f);

    // Between the items, on the bar: put back.
    hudInput(180, 700, true);
    // x 180 lies between the boxes ending at 159 and starting at 200, and y 700 is on the
    // background. The click empties the hand without calling the take function, so the count stays
    // at 2.
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
    EXPECT_EQ(systemNumber("##takes"), 2.0f);
}

// ---- loading ----

TEST(HoContentInventoryLoadTest, TheListMakesEachKindOfItem)
{
    // The entries cover the forms a line can take: a plain name, a name with a state suffix, a
    // name with a kind after the colon, and a key before "=" that is dropped, so
    // "first=scale:aparatus" gives "scale". The line starting with ";" makes no item.
    ContentFixture f({{"data/game.cfg", "scenes.paths.gameplay=scenes/\nscenes.paths.inventory=inventory/\n"
                                        "hud.inventory.visible_items=5\n"},
                      {"data/main/scenes.cfg", "data/main/scenes/hall/hall\ndata/main/inventory/lantern/lantern\n"},
                      {"data/main/inventory/inventory.cfg", "; the carried things\n"
                                                            "brass_key\n"
                                                            "rope_s01\n"
                                                            "lantern_s01\n"
                                                            "lantern_s02\n"
                                                            "first=scale:aparatus\n"
                                                            "chest:group\n"
                                                            "ghost_s01\n"
                                                            "coin_s1\n"},
                      {"data/main/inventory/inventory_num.cfg", "brass_key=3\n"},
                      {"data/main/inventory/lantern/lantern.scene", "; the lantern's close-up\n"},
                      {"data/main/inventory/ghost/ghost.sceneb", "x"}});
    HoContent& content = f.make();
    // Set before the loading calls, because loadInventory takes the piece counts from
    // inventory_num.cfg only for a lazily loading content.
    content.lazyLoad = true;
    content.loadCatalogue();
    content.loadInventory();

    std::vector<std::string> names;
    for (HoInventoryItem* item : content.inventoryItems)
        names.emplace_back(item->name);
    // The plus item "lantern" is made once; "ghost" has an item scene file
    // but no scene of its name in the content.
    EXPECT_EQ(names, (std::vector<std::string>{"brass_key", "rope_s01", "lantern", "scale", "chest", "coin_s1"}));
    const std::map<std::string, int32_t> kinds = {{"brass_key", 0}, {"rope_s01", 0}, {"lantern", 3},
                                                  {"scale", 1},     {"chest", 4},    {"coin_s1", 0}};
    for (HoInventoryItem* item : content.inventoryItems) {
        SCOPED_TRACE(item->name);
        EXPECT_EQ(item->kind, kinds.at(item->name));
        // Each item is also reachable from scripts through a system variable made of "#^" and its
        // name.
        EValue* self = contenttest::sceneVariable(content.getSystemScene(), (std::string("#^") + item->name).c_str());
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(self->type, vtInventoryItem);
        EXPECT_EQ(self->payload.object, item);
    }
    HoInventoryItem* key = content.findInventoryItem("brass_key");
    ASSERT_NE(key, nullptr);
    // The count of 3 makes the key a complex item and fills both total and maximum. The rope has
    // no line in the number file and stays plain with a total of 1.
    EXPECT_EQ(key->complex, 1);
    EXPECT_EQ(key->getTotalCount(), 3);
    EXPECT_EQ(key->maxCountValue.numberOr(0.0f), 3.0f);
    auto* lantern = dynamic_cast<HoPlusInventoryItem*>(content.findInventoryItem("lantern"));
    ASSERT_NE(lantern, nullptr);
    EXPECT_EQ(std::vector<int32_t>(lantern->states.begin(), lantern->states.end()), (std::vector<int32_t>{1, 2}));
    EXPECT_NE(dynamic_cast<HoGroupInventoryItem*>(content.findInventoryItem("chest")), nullptr);
    EXPECT_NE(dynamic_cast<HoAparatusInventoryItem*>(content.findInventoryItem("scale")), nullptr);
    HoInventoryItem* rope = content.findInventoryItem("rope_s01");
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(rope->complex, 0);
    EXPECT_EQ(rope->getTotalCount(), 1);

    content.initInventoryItems();
    // The number of slots is read here from "hud.inventory.visible_items"; without that setting it
    // is 8.
    EXPECT_EQ(content.inventoryBar().visibleCount(), 5);
    for (HoInventoryItem* item : content.inventoryItems)
        EXPECT_EQ(item->picturesLoaded, 1) << item->name;
}

TEST(HoContentInventoryLoadTest, WithoutLazyLoadingTheListGivesNoPieces)
{
    ContentFixture f({{"data/game.cfg", "scenes.paths.inventory=inventory/\n"},
                      {"data/main/inventory/inventory.cfg", "brass_key\n"},
                      {"data/main/inventory/inventory_num.cfg", "brass_key=3\n"}});
    HoContent& content = f.make();
    content.loadCatalogue();
    content.loadInventory();
    ASSERT_EQ(content.inventoryItems.count(), 1);
    // The file says 3, but a content that loads everything at once ignores it: the pieces are
    // counted from the elements in the rooms, and this content has none.
    EXPECT_EQ(content.inventoryItems[0]->getTotalCount(), 0);
    EXPECT_EQ(content.inventoryItems[0]->complex, 0);
}

TEST(HoContentInventoryLoadTest, RoomElementsCountPiecesOnlyWithoutLazyLoading)
{
    // Two coins lie in the hall; the list says three. A lazily loading
    // content keeps the list's count however often the hall is loaded again.
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy);
        ContentFixture f({{"data/game.cfg", std::string("scenes.paths.gameplay=scenes/\nscenes.paths.inventory=inventory/\n"
                                                        "lazy_load=") + (lazy ? "1" : "0") + "\n"},
                          {"data/main/scenes.cfg", "data/main/scenes/hall/hall\n"},
                          {"data/main/scenes/hall/hall.scene",
                           "O coin_01:inventory\nW 10\nH 10\nO coin_02:inventory\nW 10\nH 10\n"},
                          {"data/main/inventory/inventory.cfg", "coin\n"},
                          {"data/main/inventory/inventory_num.cfg", "coin=3\n"}});
        HoContent& content = f.start();
        HoScene* hall = content.findScene("hall");
        HoInventoryItem* coin = content.findInventoryItem("coin");
        ASSERT_NE(hall, nullptr);
        ASSERT_NE(coin, nullptr);
        // Loading the hall again must not add its two coins to the list's count. If it did, two
        // loads would turn 3 into 3 + 2 + 2 = 7.
        if (lazy) {
            for (int load = 0; load < 2; ++load) {
                hall->loadFamily();
                hall->unloadFamily();
            }
        }
        // The list's 3 and the room's 2 differ on purpose, so the result shows which source was
        // used.
        const float pieces = lazy ? 3.0f : 2.0f;
        EXPECT_EQ(coin->totalCountValue.numberOr(-1.0f), pieces);
        EXPECT_EQ(coin->maxCountValue.numberOr(-1.0f), pieces);
        EXPECT_EQ(coin->complex, 1);
    }
}

TEST(HoContentInventoryLoadTest, NoListMeansNoItems)
{
    ContentFixture empty({});
    HoContent& bare = empty.make();
    bare.loadCatalogue();
    bare.loadInventory();
    EXPECT_EQ(bare.inventoryItems.count(), 0);
    bare.initInventoryItems();
    // The missing list is no error, and the item set-up still gives the bar its default of 8
    // slots.
    EXPECT_EQ(bare.inventoryBar().visibleCount(), 8);
}

TEST(HoContentInventoryLoadTest, AnOverlongEntryIsRefusedWithALogLine)
{
    // 300 characters are over the limit of 263. The entry is dropped whole instead of being cut
    // short, and reading goes on with the next line.
    const std::string longName(300, 'k');
    ContentFixture f({{"data/game.cfg", "scenes.paths.inventory=inventory/\n"},
                      {"data/main/inventory/inventory.cfg", longName + "\nspade\n"}});
    HoContent& content = f.make();
    content.loadCatalogue();
    content.loadInventory();
    ASSERT_EQ(content.inventoryItems.count(), 1);
    EXPECT_STREQ(content.inventoryItems[0]->name, "spade");
    EXPECT_TRUE(f.logHas("Inventory: entry longer than 263 characters skipped"));
}

TEST_F(InventoryTest, TheInventorySceneGivesItsHoverFunctionsToItemsWithoutTheirOwn)
{
    ScriptedScene* inventory = world.addScene("inventory_scene");
    content().inventoryScene = inventory;
    HoInventoryItem* plain = item("plain");
    HoInventoryItem* own = item("own");
    // Only the hover function is the item's own. The other two are left empty to show that each
    // function is filled in separately, not all or none for an item.
    HoScriptFunction* ownHover = world.system->scriptContext->getFunction("own_hover");
    own->onHoverValue.setObject(ownHover, vtFunction);
    content().initInventoryItems();
    HoScriptContext* script = inventory->scriptContext;
    // The functions are compared by address, which works because getFunction gives the same object
    // each time it is asked for the same name.
    EXPECT_EQ(plain->onHoverValue.payload.object, script->getFunction("s_inventory_item_hover"));
    EXPECT_EQ(plain->onHoveringValue.payload.object, script->getFunction("s_inventory_item_hovering"));
    EXPECT_EQ(plain->onMouseOutValue.payload.object, script->getFunction("s_inventory_item_mouse_out"));
    EXPECT_EQ(plain->onMouseOutValue.type, vtFunction);
    EXPECT_EQ(own->onHoverValue.payload.object, ownHover);
    EXPECT_EQ(own->onHoveringValue.payload.object, script->getFunction("s_inventory_item_hovering"));
}

} // namespace
