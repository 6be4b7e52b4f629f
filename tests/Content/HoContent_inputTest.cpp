/*
 * Feeds faked mouse and key states to a content and checks what one tick of input makes of them:
 * clicks, hover changes, drags, over-clicks, missed item uses and the inventory strip. The
 * fixture's `tick` keeps the order the code relies on: poll, input, scripts, miss clicks, end of
 * the key state. Scenes do no hit testing of their own here; each test gives a scene an `onInput`
 * function that writes its findings into the shared click state, and its return value tells
 * whether the scene took the pointer. Derived fixtures add a draggable lamp, a click limit or a
 * filled inventory bar. Small scripts count the callbacks, so tests can read the calls back as
 * variables.
 */
#include "Content/HoContent.h"

#include <gtest/gtest.h>

#include "Content/InputTestSupport.h"
#include "Game/HoGame.h"

namespace {

using inputtest::InputWorld;
using inputtest::name;
using inputtest::ScriptedScene;

// Makes one room both current and active, with a door over x 100..150, y 100..180 and a lamp over
// x 300..320, y 100..120. The pointer starts at (10, 10), outside both.
class HoContentInputTest : public ::testing::Test {
protected:
    HoContentInputTest()
    {
        room = world.addScene("room");
        door = world.addElement(room, "door", 100, 100, 50, 80);
        lamp = world.addElement(room, "lamp", 300, 100, 20, 20);
        content().setCurrentScene(room);
        content().setActiveScene(room);
        world.pointerAt(10, 10);
    }
    // The press latch and the mouse switch are set through free functions and not through the
    // world, so they are put back here; otherwise one test's setting could reach the next.
    ~HoContentInputTest() override
    {
        world.fx.fixture.system.keysDown.clear();
        setLeftPressLatch(false);
        setMouseEnabled(true);
    }

    HoContent& content() { return *world.content; }

    // One frame of one tick: the poll, the input, the script passes, the
    // miss clicks and the end of the tick's key state. The busy count of
    // the tick becomes the next tick's waiting flag.
    void tick(bool leftDown)
    {
        // The flag has to be taken before the count is cleared. In the other order it would be
        // false on each tick, and a pause could not hold back the scene input.
        content().waiting = content().busyCount > 0;
        content().busyCount = 0;
        // The poll turns the button state into a press edge, which `processInput` then uses up, so
        // it must come first.
        world.poll(leftDown);
        content().processInput();
        world.runScripts({world.system, room});
        content().processMissClick();
        world.endTick();
    }

    InputWorld world;
    ScriptedScene* room = nullptr;
    ESceneElement* door = nullptr;
    ESceneElement* lamp = nullptr;
};

TEST_F(HoContentInputTest, TheTickTakesThePointerAndConsumesTheClickEdge)
{
    world.pointerAt(200, 150);
    world.poll(true);
    EXPECT_EQ(world.fx.core->buttonsPressed()[0], 1);
    content().processInput();
    EXPECT_TRUE(content().clickState().click());
    EXPECT_TRUE(content().clickState().pressedThisTick());
    // The edge is cleared once it has become a click, so later readers in the same tick do not act
    // on it again.
    EXPECT_EQ(world.fx.core->buttonsPressed()[0], 0) << "consumed";
    // The click state holds the mouse position shifted by the screen offset, and scripts see the
    // same shifted values in the two system variables.
    EXPECT_FLOAT_EQ(content().clickState().pointerX(), static_cast<float>(getMouseX()) + screenMetrics.offsetX);
    EXPECT_FLOAT_EQ(content().clickState().pointerY(), static_cast<float>(getMouseY()) + screenMetrics.offsetY);
    EXPECT_EQ(world.number(world.system, "##pointer_x"), content().clickState().pointerX());
    EXPECT_EQ(world.number(world.system, "##pointer_y"), content().clickState().pointerY());
    EXPECT_EQ(room->inputSteps, 1);
    // Held: no second click.
    world.endTick();
    // The button is still down, but the finished tick has recorded it as such, so this poll yields
    // no new edge.
    world.poll(true);
    content().processInput();
    EXPECT_FALSE(content().clickState().click());
}

TEST_F(HoContentInputTest, AClickShorterThanAFrameIsStillSeen)
{
    // The window saw the button go down and up between two polls.
    setLeftPressLatch(true);
    // The poll itself sees the button up; the latch alone carries the click.
    world.poll(false);
    content().processInput();
    EXPECT_TRUE(content().clickState().click());
}

TEST_F(HoContentInputTest, WithTheMouseDisabledReturnClicks)
{
    setMouseEnabled(false);
    // 0x0D is the virtual key code of Return, which stands in for the left button while the mouse
    // is off.
    world.fx.fixture.system.keysDown.insert(0x0D);
    world.fx.core->pollInput();
    content().processInput();
    EXPECT_TRUE(content().clickState().click());
}

TEST_F(HoContentInputTest, NumLockReportsItsToggleStateAndFiresItsEdgeOnce)
{
    HoEngine* core = world.fx.core.get();
    world.fx.fixture.system.keysDown.insert(0x90); // pressing the key alone changes nothing
    world.poll(false);
    EXPECT_EQ(core->keysDown()[kKeyCodeNumLock], 0);
    world.endTick();
    world.fx.fixture.system.keysDown.erase(0x90);
    world.fx.fixture.system.keysToggled.insert(0x90);
    // Summing over three polls shows both halves of the rule: the state stays 1 on each poll,
    // while the edge is 1 on the first and 0 on the two after it.
    int edges = 0;
    for (int i = 0; i < 3; ++i) {
        world.poll(false);
        EXPECT_EQ(core->keysDown()[kKeyCodeNumLock], 1);
        edges += core->keysPressed()[kKeyCodeNumLock];
        world.endTick();
    }
    EXPECT_EQ(edges, 1);
    EXPECT_EQ(core->keysDown()[kKeyCodeScrollLock], 0);
    // The fixture's destructor clears the pressed keys but not the toggled ones.
    world.fx.fixture.system.keysToggled.clear();
}

// Counts how often it is asked and gives a preset answer. It refuses unless a test sets `answer`
// to true.
struct RefusingHook : HoContent::PointerHook {
    bool beforeInput(HoContent*, int32_t) override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    bool answer = false;
};

TEST_F(HoContentInputTest, APointerHookThatAnswersFalseEndsTheTicksInput)
{
    RefusingHook first, second;
    // The first hook agrees so that the second is reached. If the first refused, the test could
    // not tell whether the second had been asked.
    first.answer = true;
    content().addPointerHook(&first);
    content().addPointerHook(&second);
    content().addPointerHook(&first); // once only
    world.poll(true);
    content().processInput();
    // One call in spite of two registrations, since adding a hook that is already there changes
    // nothing.
    EXPECT_EQ(first.asked, 1);
    EXPECT_EQ(second.asked, 1);
    EXPECT_EQ(room->inputSteps, 0);
    // Null means the variable was never created: the refusal takes effect before the pointer is
    // published to the scripts.
    EXPECT_EQ(world.variable(world.system, "##pointer_x"), nullptr);
    EXPECT_FALSE(content().clickState().click());
    content().removePointerHook(&second);
    // The remaining hook answers true, so the same call now reaches the room.
    content().processInput();
    EXPECT_EQ(room->inputSteps, 1);
    // The hooks are locals of this test and the world outlives them, so the content must not keep
    // their addresses.
    content().removePointerHook(&first);
}

// Both marks last one tick and come from comparing the hovered element with that of the tick
// before. Going from door to lamp sets both at once, while leaving for empty space sets only
// `left`.
TEST_F(HoContentInputTest, EnteredAndLeftFollowTheElementUnderThePointer)
{
    ESceneElement* under = door;
    // Captures `under` by reference, so changing the variable between ticks moves the pointer to
    // another element as far as the content can tell.
    room->onInput = [&](ScriptedScene*) {
        content().clickState().setHoveredElement(under);
        return under != nullptr;
    };
    tick(false);
    EXPECT_EQ(content().clickState().targets().entered, door);
    EXPECT_EQ(content().clickState().targets().left, nullptr);
    tick(false);
    EXPECT_EQ(content().clickState().targets().entered, nullptr);
    under = lamp;
    tick(false);
    EXPECT_EQ(content().clickState().targets().entered, lamp);
    EXPECT_EQ(content().clickState().targets().left, door);
    under = nullptr;
    tick(false);
    EXPECT_EQ(content().clickState().targets().left, lamp);
}

// The scene records the press on a movable element as the real input step
// does.
class DragTest : public HoContentInputTest {
protected:
    DragTest()
    {
        // The lamp is grabbed wherever the pointer is, with a fixed offset of (5, -5). The record
        // is written on the press only; while the button is held the content works from what is
        // stored.
        room->onInput = [this](ScriptedScene*) {
            if (content().clickState().click()) {
                content().clickState().setMoveTarget(lamp);
                content().clickState().setGrabOffset(5.0f, -5.0f);
                content().clickState().setDragStarted(false);
            }
            return false;
        };
    }
    struct Seen {
        bool dragStart, dragging, endMove;
    };
    // Compares each role with the lamp separately, because one tick can fill several of them.
    Seen seen() const
    {
        const HoContent::ClickTargets& t = world.content->clickState().targets();
        return {t.dragStart == lamp, t.dragging == lamp, t.endMove == lamp};
    }
};

// The press tick only records the target, and the next tick decides what becomes of it. By then
// the button is up, so the move ends without a start, and the target is dropped.
TEST_F(DragTest, APressReleasedBeforeTheNextTickEndsAsAnEndMoveOnly)
{
    tick(true);
    EXPECT_EQ(content().clickState().moveTarget(), lamp);
    tick(false);
    const Seen s = seen();
    EXPECT_FALSE(s.dragStart);
    EXPECT_FALSE(s.dragging);
    EXPECT_TRUE(s.endMove);
    EXPECT_EQ(content().clickState().moveTarget(), nullptr);
}

TEST_F(DragTest, APressHeldForThreeTicksStartsDragsAndEnds)
{
    tick(true); // the press
    // Entries count from the tick after the press. The first held tick is both start and drag, the
    // next two are drags, and the release is an end without a drag.
    const Seen expected[] = {{true, true, false}, {false, true, false}, {false, true, false}, {false, false, true}};
    const bool down[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        tick(down[i]);
        const Seen s = seen();
        EXPECT_EQ(s.dragStart, expected[i].dragStart);
        EXPECT_EQ(s.dragging, expected[i].dragging);
        EXPECT_EQ(s.endMove, expected[i].endMove);
    }
}

TEST_F(DragTest, TheMoveRegionHoldsTheElementByItsMode)
{
    // Mode 0 holds both axes: (10, 500) becomes (15, 495) and is clamped to (100, 200). Mode 1
    // moves x alone, with 405 clamped to 300, and mode 3 moves y alone, with 5 raised to 100. Mode
    // 2 follows the pointer outside the region, to (15, 495).
    ESceneElement* region = world.addElement(room, "region", 100, 100, 200, 100);
    lamp->forcedBounder = region;
    struct Case {
        uint8_t mode;
        int pointerX, pointerY;
        float x, y;
    };
    // Pointer + grab offset (5, -5); the region spans x 100..300, y 100..200.
    const Case cases[] = {
        {0, 150, 150, 155, 145}, {0, 10, 500, 100, 200},  {1, 400, 150, 300, 77},
        {3, 150, 10, 77, 100},   {2, 10, 500, 15, 495},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        lamp->movingType = c.mode;
        // Both axes start at 77, a value that no moved axis gets in the table, so an axis the mode
        // leaves alone is easy to tell.
        lamp->x.setNumber(77.0f);
        lamp->y.setNumber(77.0f);
        world.pointerAt(c.pointerX, c.pointerY);
        // Two ticks are needed: the first records the press and the second moves the lamp. The
        // release further down ends the drag, so the next case begins with a fresh press.
        tick(true);
        tick(true);
        EXPECT_FLOAT_EQ(lamp->x.numberOr(0), c.x);
        EXPECT_FLOAT_EQ(lamp->y.numberOr(0), c.y);
        tick(false);
    }
    ENamedValue* forcedX = lamp->getCustomProperty("forced_x", false);
    ASSERT_NE(forcedX, nullptr);
    // Holds the x of the last case run, which is the one in mode 2, so the order of the table
    // matters here.
    EXPECT_EQ(forcedX->value.numberOr(0), 15.0f);
}

// Over-clicks in a hidden-object scene: the room counts clicks without a
// target; a click on the door is a click on a target.
class OverclickTest : public HoContentInputTest {
protected:
    // Sets the limit to 5 clicks and loads scripts that count punishments and dummy clicks.
    // `onDoor` decides whether the scene reports the door as a target.
    OverclickTest()
    {
        room->isHo = true;
        world.system->scriptContext->getVariable("##overclick_limit")->value->setNumber(5.0f);
        world.load(room, "fun ho_punishment {\n add #punished 1\n}\nfun on_dummy_click {\n add #dummy 1\n}\n");
        room->onInput = [this](ScriptedScene*) {
            if (onDoor)
                content().clickState().targets().lookHover = door;
            return onDoor;
        };
    }
    // The release tick is part of a click: without it the next press would find the button still
    // down and make no edge.
    void click()
    {
        tick(true);
        tick(false);
    }
    bool onDoor = false;
};

TEST_F(OverclickTest, FiveQuickClicksWithoutTargetPunishAndPauseTheInput)
{
    for (int i = 0; i < 4; ++i)
        click();
    EXPECT_EQ(content().clickState().overClickCount(), 4);
    // -999 is what `number` gives for a variable that no script has set yet, so this says the
    // punishment has not run.
    EXPECT_EQ(world.number(room, "#punished"), -999.0f);
    // The fifth click reaches the limit on its press tick, which calls the punishment, clears the
    // count and starts the pause of 2000 ticks. The release tick then takes one off, leaving 1999.
    click();
    EXPECT_EQ(world.number(room, "#punished"), 1.0f);
    EXPECT_EQ(content().clickState().overClickCount(), 0);
    EXPECT_EQ(content().clickState().overClickPause(), 2000 - 1) << "20 s, one tick of it gone";
    // The pause keeps the content waiting: no scene input, a click calls
    // "on_dummy_click".
    const int steps = room->inputSteps;
    click();
    EXPECT_EQ(room->inputSteps, steps);
    EXPECT_EQ(world.number(room, "#dummy"), 1.0f);
    // Clicks made during the pause are not punished again.
    EXPECT_EQ(world.number(room, "#punished"), 1.0f);
}

TEST_F(OverclickTest, AClickOnATargetResetsTheCountAndSlowClicksDecay)
{
    click();
    click();
    click();
    EXPECT_EQ(content().clickState().overClickCount(), 3);
    onDoor = true;
    // A single click on a target clears all three at once, unlike the slow decay, which takes off
    // one at a time.
    click();
    EXPECT_EQ(content().clickState().overClickCount(), 0);
    onDoor = false;
    click();
    click();
    EXPECT_EQ(content().clickState().overClickCount(), 2);
    // 0.2 s without clicks takes one off, every 0.2 s.
    for (int i = 0; i < 20; ++i)
        tick(false);
    EXPECT_EQ(content().clickState().overClickCount(), 1);
    for (int i = 0; i < 20; ++i)
        tick(false);
    EXPECT_EQ(content().clickState().overClickCount(), 0);
}

// A room that is no hidden-object scene counts clicks in a row when its
// "#has_overclick" is above 0, however little.
TEST_F(OverclickTest, ARoomCountsClicksInARowWhenItsSwitchIsAboveZero)
{
    // Turns off the hidden-object rule, so the room's own variable alone decides whether clicks
    // count.
    room->isHo = false;
    const struct {
        float hasOverclick;
        int32_t count;
    } cases[] = {{0.4f, 1}, {1.0f, 1}, {0.0f, 0}, {-0.4f, 0}};
    // The value 0.4 tells a comparison with 0 from a conversion to a whole number, which would cut
    // it to 0 and switch the counting off. -0.4 shows that being non-zero is not enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hasOverclick);
        room->scriptContext->getVariable("#has_overclick")->value->setNumber(c.hasOverclick);
        // Each case starts from 0, so the expected count is that of its own single click.
        content().clickState().setOverClickCount(0);
        click();
        EXPECT_EQ(content().clickState().overClickCount(), c.count);
    }
}

TEST_F(OverclickTest, ClicksWithoutTargetRaiseDummyClick)
{
    // Outside a pause a click on nothing raises this event; the function `on_dummy_click` is what
    // the pause test above sees called.
    world.load(room, "on !dummy_click {\n add #raised 1\n}\n");
    click();
    EXPECT_EQ(world.number(room, "#raised"), 1.0f);
    onDoor = true;
    click();
    EXPECT_EQ(world.number(room, "#raised"), 1.0f);
}

TEST_F(HoContentInputTest, EscapePutsBackWhatThePointerCarriesUnlessWaiting)
{
    world.load(room, "fun on_escape {\n add #escaped 1\n}\n");
    HoInventoryItem item;
    content().clickState().setTakenItem(&item);
    HoEngine* core = world.fx.core.get();
    // Sets the Escape edge by hand, without a poll, so it stays until `processInput` uses it up.
    core->keysPressed()[24] = 1;
    content().waiting = true;
    content().processInput();
    EXPECT_EQ(content().clickState().takenItem(), &item) << "waiting: Escape does nothing";
    // The edge is left in place while waiting, so the same key press still takes effect once the
    // wait is over.
    EXPECT_EQ(core->keysPressed()[24], 1);
    content().waiting = false;
    content().processInput();
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
    EXPECT_EQ(core->keysPressed()[24], 0);
    EXPECT_EQ(world.number(room, "#escaped"), 1.0f);
}

TEST_F(HoContentInputTest, GenericClickNamesTheElementUnderThePointerOfTheLastTick)
{
    world.load(world.system, "fun on_generic_click %e {\n set ##clicked %e\n}\n");
    world.load(room, "fun callback_send_pointer_index %i {\n set #shape %i\n}\n");
    door->pointerIndex = 3;
    room->onInput = [this](ScriptedScene*) {
        content().clickState().setHoveredElement(door);
        return true;
    };
    // This tick stores the door as hovered. The click on the next tick is reported with that
    // stored element, so a click without it would not name the door.
    tick(false);
    tick(true);
    EValue* clicked = world.variable(world.system, "##clicked");
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked->type, vtElement);
    EXPECT_EQ(clicked->payload.object, door);
    // The hovered element's `pointerIndex` reaches the room's script by a callback of its own.
    EXPECT_EQ(world.number(room, "#shape"), 3.0f);
    room->onInput = nullptr;
    // Lets ticks pass with nothing hovered, so that the last tick before the click no longer names
    // the door.
    tick(false);
    tick(false);
    tick(true);
    // Scripts get -1 in place of an element when there was none.
    EXPECT_EQ(world.number(world.system, "##clicked"), -1.0f);
}

TEST_F(HoContentInputTest, AMissWithACarriedItemCallsOnInvalidUse)
{
    world.load(world.system, "fun on_invalid_use %key {\n set ##miss %key\n}\n");
    HoInventoryItem item;
    item.name = name("key");
    content().clickState().setTakenItem(&item);
    room->onInput = [this](ScriptedScene*) {
        if (content().clickState().click())
            content().clickState().targets().missCandidate = true;
        return false;
    };
    tick(true);
    EValue* miss = world.variable(world.system, "##miss");
    ASSERT_NE(miss, nullptr);
    ASSERT_EQ(miss->type, vtText);
    // The script receives the item's name with "_miss" appended: "key" becomes "key_miss". The
    // item is put back by the same miss.
    EXPECT_STREQ(miss->payload.text, "key_miss");
    EXPECT_EQ(content().clickState().takenItem(), nullptr);

    // A handled use is no miss.
    content().clickState().setTakenItem(&item);
    // Empties the result of the first half, so a leftover "key_miss" cannot be taken for a new
    // call, nor a missing call for a new one.
    miss->clear();
    room->onInput = [this](ScriptedScene*) {
        if (content().clickState().click()) {
            content().clickState().targets().missCandidate = true;
            // The scene reports a possible miss and a target in the same tick. The target wins: no
            // callback runs and the item stays on the pointer.
            content().clickState().targets().lookTarget = door;
        }
        return false;
    };
    tick(false);
    tick(true);
    EXPECT_EQ(miss->type, vtNone);
    EXPECT_EQ(content().clickState().takenItem(), &item);
    // The item is a local of this test, so the click state lets go of it before it is destroyed.
    content().clickState().setTakenItem(nullptr);
}

// Candidates are added from the weakest to the strongest: `gotoHover`, then the hovered element,
// then `lookHover`. Lamp and door alternate, so each step has to change the answer.
TEST_F(HoContentInputTest, FindClickTargetTakesTheFirstOfItsOrder)
{
    HoContent& c = content();
    EXPECT_EQ(c.findClickTarget(), nullptr);
    c.clickState().targets().gotoHover = lamp;
    EXPECT_EQ(c.findClickTarget(), lamp);
    c.clickState().setHoveredElement(door);
    EXPECT_EQ(c.findClickTarget(), door);
    c.clickState().targets().lookHover = lamp;
    EXPECT_EQ(c.findClickTarget(), lamp);
}

// The HUD: "#no_hud" bound to 0 in the room puts the HUD in play.
class HudInputTest : public HoContentInputTest {
protected:
    HudInputTest()
    {
        hud = world.addScene("hud");
        content().hudScene = hud;
        room->scriptContext->getVariable("#no_hud")->value->setNumber(0.0f);
        // Points the room's binding at the variable's own value, so changing the variable later
        // also changes what the binding reads.
        room->bound.noHud = room->scriptContext->getVariable("#no_hud")->value;
        room->scriptContext->getVariable("#no_inventory")->value->setNumber(0.0f);
        room->bound.noInventory = room->scriptContext->getVariable("#no_inventory")->value;
        background = world.addElement(hud, "inventory_background", 0, 600, 1000, 100);
        content().inventoryBar().setBackground(background);
        for (int i = 0; i < 3; ++i) {
            items[i].name = name(i == 0 ? "a" : i == 1 ? "b" : "c");
            // The items sit at x 100, 200 and 300, each 60 wide and 60 high, on a background that
            // covers y 600..700. Their centres are therefore (130, 650), (230, 650) and (330,
            // 650).
            items[i].x = 100.0f + 100.0f * static_cast<float>(i);
            items[i].y = 620.0f;
            items[i].width = 60.0f;
            items[i].height = 60.0f;
            items[i].pickedValue.setNumber(1.0f);
            content().inventoryBar().appendAsIs(&items[i]);
        }
        content().inventoryBar().setSlideState(2);
        // The bar stays out wherever the pointer goes.
        world.system->scriptContext->getVariable("#force_inventory")->value->setNumber(1.0f);
        world.load(world.system, "fun on_take_inventory_item %i {\n add ##takes 1\n}\n");
    }
    // The bar holds pointers to `items`, which are destroyed before the world in the base class,
    // so it is emptied first.
    ~HudInputTest() override { content().inventoryBar().clear(); }

    ScriptedScene* hud = nullptr;
    ESceneElement* background = nullptr;
    HoInventoryItem items[3];
};

TEST_F(HudInputTest, AClickOnAStripItemTakesItAndASecondClickPutsItBack)
{
    // The centre of the first item. One tick without the button makes it hovered and a candidate,
    // and the press then takes it.
    world.pointerAt(130, 650);
    tick(false);
    EXPECT_EQ(content().clickState().hoveredItem(), &items[0]);
    EXPECT_TRUE(content().clickState().pointerOverStrip());
    EXPECT_EQ(content().clickState().pickCandidate(), &items[0]);
    EXPECT_EQ(room->inputSteps, 0) << "the strip took the pointer";
    tick(true);
    EXPECT_EQ(content().clickState().takenItem(), &items[0]);
    EXPECT_EQ(world.number(world.system, "##takes"), 1.0f);
    // The button has to be seen up before a second press can count as a click.
    tick(false);
    tick(true);
    EXPECT_EQ(content().clickState().takenItem(), nullptr);

    // A used item is not hovered; a flying one cannot be picked.
    items[1].usedValue.setNumber(1.0f);
    // An item with a pick animation running still counts as hovered but is not offered as a
    // candidate, whereas a used one is passed over altogether.
    items[2].pickAnimations = 1;
    world.pointerAt(230, 650);
    tick(false);
    EXPECT_EQ(content().clickState().hoveredItem(), nullptr);
    world.pointerAt(330, 650);
    tick(false);
    EXPECT_EQ(content().clickState().hoveredItem(), &items[2]);
    EXPECT_EQ(content().clickState().pickCandidate(), nullptr);
    // Off the strip: the room gets the pointer.
    world.pointerAt(330, 100);
    tick(false);
    EXPECT_FALSE(content().clickState().pointerOverStrip());
    EXPECT_GT(room->inputSteps, 0);
}

// What keeps the strip from taking the pointer over an item: the HUD's input
// switched off, a hidden-object room, a scene that blocks the items' input,
// or an item hidden from the bar (the search stops at it).
TEST_F(HudInputTest, TheStripLeavesThePointerToTheRoomWhenItsInputIsOff)
{
    struct Case {
        const char* what;
        const char* variable; // of the room, set to 1
        bool hiddenObjectRoom;
        bool itemHidden;
    };
    const Case cases[] = {
        {"no HUD input", "#no_hud_input", false, false},
        {"hidden-object room", nullptr, true, false},
        {"items' input blocked", "#block_inventory_item_input", false, false},
        {"item hidden", nullptr, false, true},
    };
    // Each case runs one hover tick and one press tick, which is why the room is expected to have
    // had two input steps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.variable != nullptr)
            room->scriptContext->getVariable(name(c.variable))->value->setNumber(1.0f);
        room->isHo = c.hiddenObjectRoom;
        items[0].visibility = c.itemHidden ? 0.0f : 1.0f;
        room->inputSteps = 0;
        world.pointerAt(130, 650);
        tick(false);
        tick(true);
        EXPECT_EQ(content().clickState().hoveredItem(), nullptr);
        EXPECT_EQ(content().clickState().takenItem(), nullptr);
        // Asks for 0 as the fallback, because the counter does not exist until a script has added
        // to it.
        EXPECT_EQ(world.number(world.system, "##takes", 0.0f), 0.0f);
        EXPECT_EQ(room->inputSteps, 2) << "the room took the pointer";
        // The variable is set back here since the next case may not touch it; the other two
        // switches are assigned anew in each round.
        if (c.variable != nullptr)
            room->scriptContext->getVariable(name(c.variable))->value->setNumber(0.0f);
    }
    room->isHo = false;
    items[0].visibility = 1.0f;
    // With everything switched back the strip takes the pointer at the same place, so the refusals
    // above came from the switches and not from the position.
    tick(false);
    EXPECT_EQ(content().clickState().hoveredItem(), &items[0]) << "the strip takes it again";
}

TEST_F(HudInputTest, TheRightButtonPutsBackACarriedItem)
{
    content().clickState().setTakenItem(&items[1]);
    // The right button is read from the key states, so it is pressed as a key while `tick` reports
    // the left button as up.
    world.fx.fixture.system.keysDown.insert(platform::kVkRButton);
    tick(false);
    world.fx.fixture.system.keysDown.erase(platform::kVkRButton);
    EXPECT_EQ(content().clickState().takenItem(), nullptr);
}

TEST_F(HudInputTest, ArrowsScrollTheStripWithinItsEnds)
{
    ESceneElement* left = world.addElement(hud, "_hud_inventory_left");
    ESceneElement* right = world.addElement(hud, "_hud_inventory_right");
    content().inventoryBar().setArrows(left, right);
    // Three items with two visible leave 3 - 2 = 1 as the furthest scroll position.
    content().inventoryBar().setVisibleCount(2);
    world.load(world.system, "fun on_scroll_inventory_end {\n add ##ends 1\n}\n"
                             "fun on_scroll_inventory_begin {\n add ##begins 1\n}\n");
    ESceneElement* clicked = nullptr;
    // Reports the chosen arrow as clicked on each tick, so a tick without any button press already
    // counts as one click on it.
    hud->onInput = [&](ScriptedScene*) {
        content().clickState().targets().clickTarget = clicked;
        return false;
    };
    world.pointerAt(5, 5);
    clicked = right;
    tick(false);
    // One step goes from 0 to 1, which is already the end, so the end callback comes with this
    // first click. The left arrow mirrors this at 0 with the begin callback.
    EXPECT_EQ(content().inventoryBar().scroll().target(), 1);
    EXPECT_EQ(world.number(world.system, "##ends"), 1.0f);
    tick(false);
    EXPECT_EQ(content().inventoryBar().scroll().target(), 1) << "no further than the strip's end";
    clicked = left;
    tick(false);
    EXPECT_EQ(content().inventoryBar().scroll().target(), 0);
    EXPECT_EQ(world.number(world.system, "##begins"), 1.0f);
    tick(false);
    EXPECT_EQ(content().inventoryBar().scroll().target(), 0);
}

} // namespace
