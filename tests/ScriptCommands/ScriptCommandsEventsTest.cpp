/*
 * Drives the event blocks of tasks and actions, such as on_click, on_use and on_slide, in three
 * ways. A dispatch evaluates the room's handlers and runs the blocks whose element sits in the
 * matching slot of the click state. A pointer scan records what elements accept, and a hint query
 * records possible hint targets, both without running ordinary blocks. The tests fill the click
 * state by hand in place of real input, so they also clear it by hand between steps. For a slide
 * the scan itself follows the drag and completes it. A script variable that was never set reads as
 * -999, which is how the tests see that a block did not run.
 */
#include "ScriptCommands/ScriptCommandsEvents.h"

#include <functional>

#include <gtest/gtest.h>

#include "Content/HoHints.h"
#include "Content/InputTestSupport.h"

namespace {

using inputtest::InputWorld;
using inputtest::name;

// Gives each test a fresh world with one room, which is both the current and the active scene, and
// two elements to aim at. The door usually belongs to the task under test, and the lamp is the
// other element or the thing being used.
class ScriptCommandsEventsTest : public ::testing::Test {
protected:
    ScriptCommandsEventsTest()
    {
        room = world.addScene("room");
        door = world.addElement(room, "door", 100, 100, 50, 80);
        lamp = world.addElement(room, "lamp", 300, 100, 20, 20);
        world.content->setCurrentScene(room);
        world.content->setActiveScene(room);
    }

    // An inventory item with its counters, reachable as "#key" in the room.
    HoInventoryItem* makeItem(float picked, float used, float count, float total)
    {
        // There is one item per fixture, so calling this again resets the same object and does not
        // make a second one. The room's variable holds a pointer to it.
        item.name = name("key");
        item.pickedValue.setNumber(picked);
        item.usedValue.setNumber(used);
        item.countValue.setNumber(count);
        item.totalCountValue.setNumber(total);
        room->scriptContext->getVariable("#key")->value->setObject(&item, vtInventoryItem);
        return &item;
    }

    // Performs one evaluation. Targets and fired signals set by a test are still there at the next
    // call, so repeated calls act on the same input until the test changes it.
    void dispatch() { room->scriptContext->evaluateHandlers(); }
    // Returns a reference, so an assignment through it changes the content's own state.
    HoContent::ClickTargets& targets() { return world.content->clickState().targets(); }

    // Declared before world so that it is destroyed after it: a script variable in the world
    // points to this item.
    HoInventoryItem item;
    InputWorld world;
    HoScene* room = nullptr;
    ESceneElement* door = nullptr;
    ESceneElement* lamp = nullptr;
};

TEST_F(ScriptCommandsEventsTest, OnRunsInEveryEvaluationOfTheStepItsSignalFires)
{
    // The counter was never set, so it reads as -999 before the first run. The add then starts
    // from 0, and two evaluations give 2.
    world.load(room, "on !opened {\n add #seen 1\n}\n");
    HoScriptSignal* signal = room->scriptContext->getSignal("opened");
    dispatch();
    EXPECT_EQ(world.number(room, "#seen"), -999.0f);
    // The test sets the flag once and nothing resets it between the two calls, so the block runs
    // in both.
    signal->fired = true;
    dispatch();
    dispatch();
    EXPECT_EQ(world.number(room, "#seen"), 2.0f);
    // Inactive signals run nothing.
    signal->activeValue.setNumber(0.0f);
    // The signal is still marked as fired here. The inactive value alone keeps the block from
    // running.
    dispatch();
    EXPECT_EQ(world.number(room, "#seen"), 2.0f);
    // "on" runs while the content waits; event blocks do not.
    signal->activeValue.setNumber(1.0f);
    world.content->waiting = true;
    dispatch();
    world.content->waiting = false;
    EXPECT_EQ(world.number(room, "#seen"), 3.0f);
}

// Each action block runs when its element is the target of its kind.
TEST_F(ScriptCommandsEventsTest, DispatchRunsTheBlockOfTheTargetOfItsKind)
{
    // Each function puts an element into the one slot its block listens to, so a single loop can
    // cover the different kinds.
    struct Case {
        const char* block;
        std::function<void(HoContent&, ESceneElement*)> target;
    };
    const Case cases[] = {
        {"on_look", [](HoContent& c, ESceneElement* e) { c.clickState().targets().lookTarget = e; }},
        {"on_pick", [](HoContent& c, ESceneElement* e) { c.clickState().targets().pickTarget = e; }},
        {"on_click", [](HoContent& c, ESceneElement* e) { c.clickState().targets().clickTarget = e; }},
        {"on_goto", [](HoContent& c, ESceneElement* e) { c.clickState().targets().gotoTarget = e; }},
        {"on_rotate", [](HoContent& c, ESceneElement* e) { c.clickState().targets().rotateTarget = e; }},
        {"on_start_move", [](HoContent& c, ESceneElement* e) { c.clickState().targets().dragStart = e; }},
        {"on_end_move", [](HoContent& c, ESceneElement* e) { c.clickState().targets().endMove = e; }},
        {"on_hover", [](HoContent& c, ESceneElement* e) { c.clickState().targets().entered = e; }},
        {"on_mouse_out", [](HoContent& c, ESceneElement* e) { c.clickState().targets().left = e; }},
        {"on_hovering", [](HoContent& c, ESceneElement* e) { c.clickState().setHoveredElement(e); }},
        {"on_move $lamp 0 2", [](HoContent& c, ESceneElement* e) { c.clickState().setMoveTarget(e); }},
    };
    std::string script;
    const int count = static_cast<int>(sizeof cases / sizeof cases[0]);
    for (int i = 0; i < count; ++i) {
        // A block name without a space still needs its shape parameter, so 1 is added. The on_move
        // entry already brings its bounding element, type and shape.
        const std::string shape = std::string(cases[i].block).find(' ') == std::string::npos ? " 1" : "";
        // For the first case this gives an action a0 on the door whose on_look block adds 1 to
        // #ran0, and an init block that enables it. The separate counters tell the actions apart.
        script += "action a" + std::to_string(i) + " $door {\n " + cases[i].block + shape + " {\n  add #ran" +
                  std::to_string(i) + " 1\n }\n}\ninit {\n enable @a" + std::to_string(i) + "\n}\n";
    }
    world.load(room, script);
    // A mistake in the generated script is reported here and not as a puzzling counter further
    // down.
    ASSERT_FALSE(world.content->scriptError);

    for (int i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.block);
        const std::string ran = "#ran" + std::to_string(i);
        HoContent& content = *world.content;
        // The hovered element and the move target are kept outside the targets structure, so they
        // need clearing of their own.
        auto reset = [&] {
            content.clickState().targets() = HoContent::ClickTargets{};
            content.clickState().setHoveredElement(nullptr);
            content.clickState().setMoveTarget(nullptr);
        };
        // Another element as target: nothing.
        reset();
        c.target(content, lamp);
        dispatch();
        // The counter still being unset also shows that the kinds tried before this one, in the
        // same room, did not start this block.
        EXPECT_EQ(world.number(room, ran.c_str()), -999.0f);
        // The task's element: the block runs once.
        reset();
        c.target(content, door);
        dispatch();
        EXPECT_EQ(world.number(room, ran.c_str()), 1.0f);
        reset();
        // With the target gone, another evaluation must leave the counter at 1.
        dispatch();
        EXPECT_EQ(world.number(room, ran.c_str()), 1.0f);
        // An action runs as a task event and is enabled again afterwards.
        EXPECT_EQ(room->scriptContext->getTask(("a" + std::to_string(i)).c_str())->state, kTaskEnabled);
    }
}

TEST_F(ScriptCommandsEventsTest, AClickOnTheElementOfADisabledTaskRunsNothing)
{
    world.load(room, "task open $door {\n on_click {\n  set #opened 1\n  complete\n }\n}\n");
    HoScriptTask* task = room->scriptContext->getTask("open");
    // The click target stays set across both evaluations, so the task's state is the only thing
    // that differs between them.
    targets().clickTarget = door;
    dispatch();
    EXPECT_EQ(world.number(room, "#opened"), -999.0f);
    task->setState(kTaskEnabled);
    dispatch();
    EXPECT_EQ(world.number(room, "#opened"), 1.0f);
    EXPECT_EQ(task->state, kTaskSettled) << "completed by the block, settled by the evaluation";
    // While the content waits, event blocks are skipped.
    world.load(room, "action look $lamp {\n on_click {\n  add #looked 1\n }\n}\ninit {\n enable @look\n}\n");
    targets().clickTarget = lamp;
    // The waiting flag is raised for a single evaluation. The click stays recorded, so the block
    // runs as soon as the flag is down again.
    world.content->waiting = true;
    dispatch();
    world.content->waiting = false;
    EXPECT_EQ(world.number(room, "#looked"), -999.0f);
    dispatch();
    EXPECT_EQ(world.number(room, "#looked"), 1.0f);
}

TEST_F(ScriptCommandsEventsTest, PointerScanRecordsWhatEachElementAccepts)
{
    ESceneElement* region = world.addElement(room, "region", 0, 0, 500, 500);
    ESceneElement* hidden = world.addElement(room, "ghost");
    hidden->visible = false;
    // The blocks are empty because the scan looks at their parameters only. The odd shapes 2.5,
    // -1.5 and x test rounding and the default.
    world.load(room, "action a $door {\n on_look 3 {\n }\n on_pick 2.5 {\n }\n on_goto -1.5 {\n }\n}\n"
                     "action b $lamp {\n on_move $region 1.6 7 {\n }\n on_rotate 9 {\n }\n on_click x {\n }\n}\n"
                     "action c $ghost {\n on_click 4 {\n }\n}\n"
                     "init {\n enable @a\n enable @b\n enable @c\n}\n");
    world.scan(room);
    EXPECT_TRUE(door->lookable);
    EXPECT_TRUE(door->pickable);
    EXPECT_TRUE(door->gotoable);
    EXPECT_FALSE(door->clickable);
    EXPECT_EQ(door->pointerIndex, -2) << "the last shape written wins; -1.5 rounds away from zero";
    EXPECT_TRUE(lamp->movable);
    EXPECT_EQ(lamp->forcedBounder, region);
    // The type 1.6 is rounded to 2.
    EXPECT_EQ(lamp->movingType, 2);
    EXPECT_TRUE(lamp->rotatable);
    EXPECT_TRUE(lamp->clickable);
    EXPECT_EQ(lamp->pointerIndex, -1) << "a shape that is not a number is the default";
    EXPECT_FALSE(hidden->clickable) << "hidden and not pro_active";
    // The pro_active value makes an element accept clicks although it is hidden, so the second
    // scan finds it and takes the shape 4.
    hidden->proActive.setNumber(1.0f);
    world.scan(room);
    EXPECT_TRUE(hidden->clickable);
    // The shape comes from the on_click 4 of action c.
    EXPECT_EQ(hidden->pointerIndex, 4);
    // Nothing ran: the scan only records.
    EXPECT_EQ(room->scriptContext->getTask("a")->state, kTaskEnabled);
}

TEST_F(ScriptCommandsEventsTest, HintQueryRecordsTheTargetsOfEnabledTasks)
{
    HoScene* library = world.addScene("library");
    ESceneElement* portal = world.addElement(room, "mg_portal");
    // The goto_scene property ties the element to the scene it leads to. The query uses it to
    // queue that scene when the room has such an exit.
    portal->getCustomProperty("goto_scene", true)->value.setObject(library, vtScene);
    ESceneElement* exit = world.addElement(room, "exit");
    exit->getCustomProperty("goto_scene", true)->value.setObject(library, vtScene);
    // Takes the lamp out of the hints, so t2 must not be recorded although it is enabled.
    lamp->noHint.setNumber(1.0f);
    world.load(room, "task t1 $door {\n on_pick {\n }\n}\n"
                     "task t2 $lamp {\n on_click {\n }\n}\n"
                     "action a1 $door {\n on_click {\n }\n}\n"
                     "task t3 $mg_portal {\n on_look {\n }\n}\n"
                     "task t4 $exit {\n on_goto {\n }\n}\n"
                     "task t5 $door {\n on_hint {\n  set #never 1\n }\n}\n"
                     "init {\n enable @t1\n enable @t2\n enable @a1\n enable @t3\n enable @t4\n enable @t5\n}\n");
    HoContent& content = *world.content;
    // The name with ## is asked for in the room here and read back from the system scene below, so
    // both reach the same variable.
    room->scriptContext->getVariable("##show_hint");
    world.hintQuery(room);
    ASSERT_EQ(content.hints().hintElements().count(), 1) << "the pick of t1 only: t2 is no-hint, a1 is an action";
    EXPECT_EQ(content.hints().hintElements()[0], door);
    // The look on the mini-game portal and the goto on the exit are queued in the order of their
    // tasks, even though both lead to the library.
    ASSERT_EQ(content.hints().secondaryQueue().count(), 2);
    EXPECT_EQ(content.hints().secondaryQueue()[0].element, portal);
    EXPECT_EQ(content.hints().secondaryQueue()[0].scene, library);
    EXPECT_EQ(content.hints().secondaryQueue()[1].element, exit);
    ASSERT_EQ(content.hints().hintTasks().count(), 1);
    // A task with an on_hint block is recorded as a whole. Its block does not run during the
    // query, so #never stays unset.
    EXPECT_EQ(content.hints().hintTasks()[0], room->scriptContext->getTask("t5"));
    EXPECT_EQ(world.number(room, "#never"), -999.0f);
    EXPECT_EQ(world.number(world.system, "##show_hint"), 1.0f);

    // A visited scene is not queued again; with glitter the mini-game look
    // becomes a target of its own.
    content.hints().clearRecords();
    // Only the scene is filled in, and that is enough: both portals to the library are left out of
    // the next query.
    content.hints().markSearched(HoHints::ScenePortal{nullptr, library, nullptr});
    world.hintQuery(room, true);
    EXPECT_EQ(content.hints().secondaryQueue().count(), 0);
    // The door from t1 comes first and the portal second. The exit does not become a target, since
    // glitter adds the look and not the goto.
    ASSERT_EQ(content.hints().hintElements().count(), 2);
    EXPECT_EQ(content.hints().hintElements()[1], portal);
}

TEST_F(ScriptCommandsEventsTest, UseOfAnItemRunsOnItsTargetAndIsRememberedWhileHovering)
{
    HoInventoryItem* key = makeItem(1, 0, 1, 1);
    world.load(room, "action use_key $door {\n on_use #key 6 {\n  add #used 1\n }\n}\ninit {\n enable @use_key\n}\n");
    HoContent& content = *world.content;

    // The scan stores the door in the item's own list of use targets.
    world.scan(room);
    ASSERT_EQ(key->useTargets.count(), 1);
    EXPECT_EQ(key->useTargets[0], door);

    // Hovering with the item: the shape and the remembered item.
    content.clickState().setTakenItem(key);
    // Hovering only sets the shape and remembers the item. The block has to wait for a real use,
    // so #used stays unset.
    targets().useHover = door;
    dispatch();
    EXPECT_EQ(door->pointerIndex, 6);
    EXPECT_EQ(targets().rememberedItem, key);
    EXPECT_EQ(world.number(room, "#used"), -999.0f);

    // The use itself.
    targets() = HoContent::ClickTargets{};
    // The targets were replaced above, so the hover is gone and the use is tested on its own.
    targets().useTarget = door;
    targets().usedItem = key;
    dispatch();
    EXPECT_EQ(world.number(room, "#used"), 1.0f);
    // Tells the rest of the click handling that this use has been taken care of.
    EXPECT_TRUE(targets().useHandled);

    // Hint: only a picked, unused, complete item.
    world.hintQuery(room);
    EXPECT_EQ(content.hints().hintElements().count(), 0) << "an action is no hint target";
}

TEST_F(ScriptCommandsEventsTest, UseHintsNeedAPickedUnusedCompleteItem)
{
    struct Case {
        float picked, used, count, total;
        bool glitter;
        bool recorded;
    };
    // The first row is the one that qualifies: picked, not used and 2 of 2 parts found. The next
    // three each break one condition, the last of them with 1 of 2 parts. The fifth row breaks two
    // of them and is still recorded, because glitter does not ask for them.
    const Case cases[] = {
        {1, 0, 2, 2, false, true}, {0, 0, 2, 2, false, false}, {1, 1, 2, 2, false, false},
        {1, 0, 1, 2, false, false}, {0, 0, 0, 2, true, true},
    };
    // The zeros are placeholders, since the loop writes the counters anew for each row. The script
    // is loaded once and refers to this same item.
    HoInventoryItem* key = makeItem(0, 0, 0, 0);
    world.load(room, "task use_key $door {\n on_use #key 6 {\n }\n}\ninit {\n enable @use_key\n}\n");
    for (const Case& c : cases) {
        key->pickedValue.setNumber(c.picked);
        key->usedValue.setNumber(c.used);
        key->countValue.setNumber(c.count);
        key->totalCountValue.setNumber(c.total);
        // Records from the previous row would otherwise still be counted in this one.
        world.content->hints().clearRecords();
        world.hintQuery(room, c.glitter);
        EXPECT_EQ(world.content->hints().hintElements().count(), c.recorded ? 1 : 0)
            << c.picked << " " << c.used << " " << c.count << "/" << c.total << " glitter " << c.glitter;
        if (c.recorded) {
            // The item is stored at the same index as the element it is to be used on.
            EXPECT_EQ(world.content->hints().hintItems()[0], key);
        }
    }
}

TEST_F(ScriptCommandsEventsTest, UseOfAnElementOnAnElement)
{
    world.load(room, "action fix $door {\n on_use $lamp 2 {\n  add #fixed 1\n }\n}\ninit {\n enable @fix\n}\n");
    HoContent& content = *world.content;
    // The scan links the two elements: the lamp can be clicked and used, and the door accepts it.
    // Only the door, as the place to use it on, goes into the list under the pointer.
    world.scan(room);
    EXPECT_TRUE(content.acceptsUse(lamp));
    EXPECT_EQ(content.useOnTargetOf(lamp), door);
    EXPECT_TRUE(lamp->clickable);
    EXPECT_TRUE(content.acceptsElementUse(door));
    ASSERT_EQ(content.clickState().elementsUnderPointer().count(), 1);
    EXPECT_EQ(content.clickState().elementsUnderPointer()[0], door);

    // An element is used by being held, so there is no used item in the targets here.
    content.clickState().setHeldElement(lamp);
    targets().useTarget = door;
    dispatch();
    EXPECT_EQ(world.number(room, "#fixed"), 1.0f);
    EXPECT_TRUE(targets().useHandled);
    content.clickState().setHeldElement(nullptr);
}

TEST_F(ScriptCommandsEventsTest, AWrongUseCallsTheGenericDummyUseWithItsMessageKey)
{
    makeItem(1, 0, 1, 1);
    // The function lives in the system scene and copies its argument into a shared variable, since
    // the test cannot see the argument itself.
    world.load(world.system, "fun on_generic_dummy_use %key {\n set ##dummy_key %key\n}\n");
    world.load(room, "action use_key $door {\n on_use #key 6 {\n  add #used 1\n }\n}\ninit {\n enable @use_key\n}\n");
    // The click is recorded as a dummy use, not as a use of the key, so the on_use block must not
    // run.
    targets().dummyUseTarget = door;
    dispatch();
    EValue* key = world.variable(world.system, "##dummy_key");
    ASSERT_NE(key, nullptr);
    // The text may be read from the payload only when the type says that it holds one.
    ASSERT_EQ(key->type, vtText);
    EXPECT_STREQ(key->payload.text, "msg_dummy_use") << "the localization has no room_dummy_use_use_key";
    EXPECT_TRUE(targets().useHandled);
    EXPECT_EQ(world.number(room, "#used"), -999.0f);
}

TEST_F(ScriptCommandsEventsTest, DummyUseRunsItsBlockAndAUniqueDummyCallsOnUniqueDummy)
{
    // The counter shows how often the function is called apart from the block of the action.
    world.load(world.system, "fun on_unique_dummy {\n add ##unique_calls 1\n}\n");
    world.load(room, "action poke $door {\n on_dummy_use {\n  add #poked 1\n }\n}\ninit {\n enable @poke\n}\n");
    targets().dummyUseTarget = door;
    dispatch();
    EXPECT_EQ(world.number(room, "#poked"), 1.0f);
    EXPECT_EQ(world.number(world.system, "##unique_calls"), -999.0f) << "##unique_dummy unset: the block only";
    // A value of 0 is enough: what counts is that the variable has been set, not that it is true.
    world.system->scriptContext->getVariable("##unique_dummy")->value->setNumber(0.0f);
    // The dummy target is still in place from above, so the block runs a second time, and this
    // time the function is called as well.
    dispatch();
    EXPECT_EQ(world.number(room, "#poked"), 2.0f);
    EXPECT_EQ(world.number(world.system, "##unique_calls"), 1.0f);
    EXPECT_FALSE(uniqueDummyActive);
    // With an item held the dummy-use block is not for this click.
    HoInventoryItem* key = makeItem(1, 0, 1, 1);
    // The target is unchanged, so it is the held item that keeps the block from running a third
    // time.
    world.content->clickState().setTakenItem(key);
    dispatch();
    EXPECT_EQ(world.number(room, "#poked"), 2.0f);
    world.content->clickState().setTakenItem(nullptr);
}

TEST_F(ScriptCommandsEventsTest, ReleasedRunsForTheTaskWhosePressedRanWhereverThePointerIs)
{
    world.load(room, "action press $door {\n on_pressed {\n  add #pressed 1\n }\n on_released {\n  add #released 1\n }\n}\n"
                     "action other $lamp {\n on_released {\n  add #other 1\n }\n}\n"
                     "init {\n enable @press\n enable @other\n}\n");
    HoContent& content = *world.content;
    HoEngine* core = world.fx.core.get();
    content.clickState().setHoveredElement(door);
    // A press needs the pointer over the element and the press marked for this tick. The door is
    // then remembered as the pressed element.
    content.clickState().setPressedThisTick(true);
    core->buttonsDown()[0] = 1;
    dispatch();
    EXPECT_EQ(world.number(room, "#pressed"), 1.0f);
    EXPECT_EQ(content.clickState().pressedElement(), door);
    // Held: nothing more.
    content.clickState().setPressedThisTick(false);
    // Both values at 1 stand for a button that is still held, so no release may be seen yet.
    core->buttonsLatched()[0] = 1;
    dispatch();
    EXPECT_EQ(world.number(room, "#released"), -999.0f);
    // Released over the lamp.
    content.clickState().setHoveredElement(lamp);
    // The button is up while the latched value is still 1, and that pair is what counts as a
    // release. The remembered door decides who receives it, not the lamp under the pointer.
    core->buttonsDown()[0] = 0;
    dispatch();
    EXPECT_EQ(world.number(room, "#released"), 1.0f);
    EXPECT_EQ(world.number(room, "#other"), -999.0f);
    EXPECT_EQ(content.clickState().pressedElement(), nullptr);
    core->buttonsLatched()[0] = 0;
}

// Adds the HUD scene with the two arrows that the slide copies into the room. The swipe asks for a
// drag at 90 degrees, straight up, over a distance of 100, with a window of 30 degrees and the
// shape 5.
class OnSlideTest : public ScriptCommandsEventsTest {
protected:
    OnSlideTest()
    {
        overHud = world.addScene("over_hud");
        // Must be set before the first scan, because that is when the arrows are copied from this
        // scene.
        world.content->overHudScene = overHud;
        world.addElement(overHud, "arrow_empty", 0, 0, 40, 40);
        world.addElement(overHud, "arrow_full", 0, 0, 40, 40);
        world.load(room, "action swipe $door {\n on_slide 90 100 30 5 {\n  add #swiped 1\n }\n}\n"
                         "init {\n enable @swipe\n}\n");
    }
    // One pointer-scan pass with the button down or up.
    void scanWith(bool down, bool pressed, float x, float y)
    {
        // Button, press and pointer are set before the scan, which reads them to start, follow or
        // reset the swipe.
        world.fx.core->buttonsDown()[0] = down ? 1 : 0;
        world.content->clickState().setPressedThisTick(pressed);
        world.content->clickState().setPointer(x, y);
        world.scan(room);
    }
    // The right edge of the full arrow's crop serves as the progress, from 0 to 1. The copies have
    // to exist, so a scan must come first.
    float x2() { return full()->cropPairX()[1].numberOr(-1.0f); }
    ESceneElement* empty() { return room->findLoadedElement(name("e__arrow_empty_")); }
    ESceneElement* full() { return room->findLoadedElement(name("e__arrow_full_")); }

    HoScene* overHud = nullptr;
};

TEST_F(OnSlideTest, ADragStraightUpByTheDistanceCompletesTheSwipe)
{
    // A scan without a button is enough to create the arrows.
    scanWith(false, false, 0, 0);
    ASSERT_NE(empty(), nullptr) << "copied from over_hud";
    ASSERT_NE(full(), nullptr);
    EXPECT_EQ(full()->parent, empty());
    EXPECT_EQ(empty()->pointerIndex, 5);
    EXPECT_EQ(empty()->x.numberOr(0), 100.0f) << "placed on the task's element";
    // The same direction as 90 degrees, since -270 + 360 = 90.
    EXPECT_EQ(empty()->angle.numberOr(0), -270.0f);
    // The copy's box as its transform would give it, around (100, 100).
    empty()->absolute.x.setNumber(100.0f);
    empty()->absolute.y.setNumber(100.0f);
    empty()->absolute.angle.setNumber(0.0f);

    scanWith(true, true, 110, 110);
    // The pointer moves from y 110 to y 60, which is 50 of the 100 needed and gives 0.5. A smaller
    // y is further up.
    scanWith(true, false, 110, 60);
    EXPECT_FLOAT_EQ(x2(), 0.5f);
    EXPECT_EQ(world.number(room, "#swiped"), -999.0f);
    // The drag is now 101 long. The progress stops at 1 and the block runs once.
    scanWith(true, false, 110, 9);
    EXPECT_EQ(x2(), 1.0f);
    EXPECT_EQ(world.number(room, "#swiped"), 1.0f);
    // Letting go resets the swipe.
    scanWith(false, false, 110, 9);
    EXPECT_EQ(x2(), 0.0f);
}

// The arrows are the room's own copies of the over_hud ones: bound to the
// room (so they go with it), under every element, without the forced scale
// of the HUD's arrows, kept in the room's saved state; the sources stay as
// they were.
TEST_F(OnSlideTest, TheArrowsAreTheRoomsOwnCopiesOfTheHudOnes)
{
    ESceneElement* sources[] = {overHud->findLoadedElement(name("arrow_empty")),
                                overHud->findLoadedElement(name("arrow_full"))};
    for (ESceneElement* source : sources) {
        ASSERT_NE(source, nullptr);
        // Depth and flags are set before the first scan, because the copies are made from the
        // sources at that moment.
        source->setZ(7.0f);
        source->hasForcedScaleX = true;
        source->hasForcedScaleY = true;
    }
    scanWith(false, false, 0, 0);
    ESceneElement* copies[] = {empty(), full()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ESceneElement* copy = copies[i];
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, sources[i]);
        EXPECT_EQ(copy->scene, room);
        EXPECT_EQ(copy->sceneValue.payload.object, room);
        EXPECT_STREQ(copy->nameValue.payload.text, i == 0 ? "e__arrow_empty_" : "e__arrow_full_");
        // The depth is lowered by 10000, here to -9993.
        EXPECT_FLOAT_EQ(copy->z.numberOr(0.0f), 7.0f - 10000.0f);
        EXPECT_FALSE(copy->hasForcedScaleX);
        EXPECT_FALSE(copy->hasForcedScaleY);
        EXPECT_TRUE(copy->usedByScript);
        EXPECT_GE(room->updateOrder.indexOf(copy), 0);
        EXPECT_EQ(sources[i]->scene, overHud);
        EXPECT_TRUE(sources[i]->hasForcedScaleX);
    }
    // A second scan must find the arrows by name and use them again.
    scanWith(false, false, 0, 0);
    EXPECT_EQ(empty(), copies[0]) << "made once";
}

TEST_F(OnSlideTest, ADragFortyFiveDegreesOffOnlyDrainsTheProgress)
{
    scanWith(false, false, 0, 0);
    ASSERT_NE(empty(), nullptr);
    empty()->absolute.x.setNumber(100.0f);
    empty()->absolute.y.setNumber(100.0f);
    scanWith(true, true, 110, 110);
    // A drag of 40 straight up gives a progress of 0.4, which the next scans then reduce.
    scanWith(true, false, 110, 70);
    EXPECT_FLOAT_EQ(x2(), 0.4f);
    // Up and to the right at 45 degrees: outside the 30-degree window.
    scanWith(true, false, 110 + 200, 110 - 200);
    EXPECT_NEAR(x2(), 0.39f, 1e-5);
    // The pointer has not moved, yet another 0.01 is lost: the loss comes with each scan and not
    // with movement.
    scanWith(true, false, 110 + 200, 110 - 200);
    EXPECT_NEAR(x2(), 0.38f, 1e-5);
    EXPECT_EQ(world.number(room, "#swiped"), -999.0f);
}

TEST_F(ScriptCommandsEventsTest, SlideWithoutArrowsReportsIt)
{
    // This fixture has no HUD scene to copy arrows from. The scan must then raise the script error
    // and return normally.
    world.load(room, "action swipe $door {\n on_slide 0 {\n }\n}\ninit {\n enable @swipe\n}\n");
    world.scan(room);
    EXPECT_TRUE(world.content->scriptError);
}

} // namespace
