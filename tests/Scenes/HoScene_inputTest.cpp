// The scene's input step: the pointer scan's marks decide what the element
// under the pointer offers, and the content's click state receives it.

#include <string>

#include <gtest/gtest.h>

#include "Content/HoInventoryItem.h"
#include "Game/HoGame.h"
#include "SceneTestSupport.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptTask.h"

namespace {

using scenetest::StagedScene;
using scripttest::ScopedHandler;

// The pointer-scan side of an action block for these tests: the block's first
// parameter names the mark its element gets.
void markElement(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptHost* host = context->host();
    HoScriptTask* task = host != nullptr ? host->currentTask() : nullptr;
    if (host == nullptr || !host->inPointerScan() || task == nullptr || task->element == nullptr)
        return;
    ESceneElement* element = task->element;
    const char* name = command->name();
    if (std::string(name) == "on_look")
        element->lookable = true;
    else if (std::string(name) == "on_pick")
        element->pickable = true;
    else if (std::string(name) == "on_goto")
        element->gotoable = true;
    else if (std::string(name) == "on_move")
        element->movable = true;
    else if (std::string(name) == "on_rotate")
        element->rotatable = true;
    else if (std::string(name) == "on_click")
        element->clickable = true;
    else if (std::string(name) == "on_slide")
        element->slidable = true;
}

class HoSceneInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedMetrics = screenMetrics;
        screenMetrics = {1024, 768, 512, 384, 0, 0, 1024};
        content.setCurrentScene(&room.scene);
    }
    void TearDown() override
    {
        content.setCurrentScene(nullptr);
        screenMetrics = m_savedMetrics;
    }

    ESceneElement* box(const char* name, float x, float y, float w, float h, float z)
    {
        auto* element = new ESceneElement();
        element->initialize(&room.scene, name);
        element->x.setNumber(x);
        element->y.setNumber(y);
        element->z.setNumber(z);
        element->sx.setNumber(1);
        element->sy.setNumber(1);
        element->baseWidth = w;
        element->baseHeight = h;
        return room.scene.addElement(element);
    }
    // Loads the script, sets the scene up and enables every task.
    void start(const std::string& script)
    {
        room.scene.buildUpdateOrder();
        room.scene.setup();
        room.scene.scriptContext->parseScriptText(script.c_str(), nullptr, "room", false);
        room.scene.scriptContext->runPreInit();
        room.scene.scriptContext->runInit();
        for (HoScriptTask* task : room.scene.scriptContext->tasks())
            if (task != nullptr)
                task->state = 2;
    }
    // One input step with the pointer there and the button edge given.
    bool step(float x, float y, bool click)
    {
        content.clickState().targets() = HoContent::ClickTargets();
        content.clickState().setHoveredElement(nullptr);
        content.clickState().setPointer(x, y);
        content.clickState().setClick(click);
        return room.scene.processInput();
    }

    HoContent content{nullptr, "", "main"};
    StagedScene room{"room", "data/none", &content};
    ScopedHandler look{"on_look", markElement};
    ScopedHandler pick{"on_pick", markElement};
    ScopedHandler gotoBlock{"on_goto", markElement};
    ScopedHandler move{"on_move", markElement};
    ScopedHandler rotate{"on_rotate", markElement};
    ScopedHandler click{"on_click", markElement};
    ScopedHandler slide{"on_slide", markElement};

private:
    ScreenMetrics m_savedMetrics{};
};

TEST_F(HoSceneInputTest, TheElementsMarkDecidesWhatThePointerOffers)
{
    ESceneElement* lamp = box("lamp", 100, 100, 50, 50, 1);
    ESceneElement* key = box("key", 300, 100, 50, 50, 1);
    ESceneElement* door = box("door", 500, 100, 50, 50, 1);
    ESceneElement* chair = box("chair", 700, 100, 50, 50, 1);
    ESceneElement* button = box("button", 900, 100, 50, 50, 1);
    box("plain", 100, 400, 50, 50, 1);
    ESceneElement* lever = box("lever", 300, 400, 50, 50, 1);
    start("action a $lamp {\n on_look 1 {\n }\n}\n"
          "action b $key {\n on_pick 1 {\n }\n}\n"
          "action c $door {\n on_goto 1 {\n }\n}\n"
          "action d $chair {\n on_move 1 {\n }\n}\n"
          "action e $button {\n on_click 1 {\n }\n}\n"
          "action f $lever {\n on_slide 90 {\n }\n}\n");
    HoContent::ClickTargets& t = content.clickState().targets();

    EXPECT_TRUE(step(100, 100, false));
    EXPECT_EQ(t.lookHover, lamp);
    EXPECT_EQ(t.lookTarget, nullptr);
    EXPECT_TRUE(step(100, 100, true));
    EXPECT_EQ(t.lookTarget, lamp);

    EXPECT_TRUE(step(310, 90, true));
    EXPECT_EQ(t.pickHover, key);
    EXPECT_EQ(t.pickTarget, key);

    EXPECT_TRUE(step(500, 100, true));
    EXPECT_EQ(t.gotoHover, door);
    EXPECT_EQ(t.gotoTarget, door);
    EXPECT_EQ(content.clickState().hoveredElement(), door);

    content.clickState().setDragStarted(true);
    EXPECT_TRUE(step(710, 95, true));
    EXPECT_EQ(t.dragging, chair);
    EXPECT_EQ(content.clickState().moveTarget(), chair);
    EXPECT_FLOAT_EQ(content.clickState().grabOffsetX(), -10.0f);
    EXPECT_FLOAT_EQ(content.clickState().grabOffsetY(), 5.0f);
    EXPECT_FALSE(content.clickState().dragStarted());

    EXPECT_TRUE(step(900, 100, true));
    EXPECT_EQ(t.clickTarget, button);
    EXPECT_EQ(content.clickState().hoveredElement(), button);

    step(300, 400, false);
    EXPECT_EQ(t.slideHover, lever);
    EXPECT_EQ(t.slideTarget, nullptr);
    step(300, 400, true);
    EXPECT_EQ(t.slideHover, lever);
    EXPECT_EQ(t.slideTarget, lever);

    // An element without marks offers nothing, and nothing is taken.
    EXPECT_FALSE(step(100, 400, true));
    EXPECT_EQ(content.clickState().hoveredElement(), nullptr);
    EXPECT_EQ(t.clickTarget, nullptr);
    // Outside the view nothing is tested.
    EXPECT_FALSE(step(-5, 100, true));
    EXPECT_EQ(t.lookHover, nullptr);
}

TEST_F(HoSceneInputTest, TheTopmostElementTakesTheHitAndHiddenOnesAreSkipped)
{
    ESceneElement* back = box("back", 100, 100, 100, 100, 10);
    ESceneElement* front = box("front", 100, 100, 40, 40, 2);
    start("action a $back {\n on_look 1 {\n }\n}\naction b $front {\n on_pick 1 {\n }\n}\n");
    EXPECT_TRUE(step(100, 100, false));
    EXPECT_EQ(content.clickState().targets().pickHover, front);
    EXPECT_EQ(content.clickState().targets().lookHover, nullptr);
    // Beside the small front element the back one is hit.
    EXPECT_TRUE(step(140, 140, false));
    EXPECT_EQ(content.clickState().targets().lookHover, back);
    // An invisible element is passed over unless it is pro-active.
    front->visible = false;
    EXPECT_TRUE(step(100, 100, false));
    EXPECT_EQ(content.clickState().targets().lookHover, back);
    front->proActive.setNumber(1);
    EXPECT_TRUE(step(100, 100, false));
    EXPECT_EQ(content.clickState().targets().pickHover, front);
}

TEST_F(HoSceneInputTest, AClickOnNothingCallsOnDummyClick)
{
    box("lamp", 100, 100, 50, 50, 1);
    start("fun on_dummy_click {\n set #dummy 1\n}\n");
    EXPECT_FALSE(step(600, 600, false));
    EXPECT_FALSE(scripttest::numberOf(room.scene.scriptContext, "#dummy") == 1.0f);
    EXPECT_FALSE(step(600, 600, true));
    EXPECT_EQ(scripttest::numberOf(room.scene.scriptContext, "#dummy"), 1.0f);
}

TEST_F(HoSceneInputTest, AClickThatMissesWhileAnElementIsHeldIsAMissCandidate)
{
    ESceneElement* key = box("key", 100, 100, 50, 50, 1);
    start("");
    content.clickState().setHeldElement(key);
    step(600, 600, false);
    EXPECT_FALSE(content.clickState().targets().missCandidate);
    // A click puts the held element of this scene back and ends the step.
    EXPECT_TRUE(step(600, 600, true));
    EXPECT_EQ(content.clickState().heldElement(), nullptr);
}

TEST_F(HoSceneInputTest, AClickBesideThePlaceOfAHeldHiddenObjectPutsItBack)
{
    // The held element comes from another scene; only the place of its
    // hidden-object item lies in the room.
    ESceneElement* place = box("target_vase", 100, 100, 50, 50, 1);
    start("");
    StagedScene shelf{"shelf", "data/none", &content};
    auto* vase = new ESceneElement();
    vase->initialize(&shelf.scene, "vase");
    shelf.scene.addElement(vase);
    content.clickState().setHeldElement(vase);
    // Without a place in the room it stays held: the click is a miss.
    EXPECT_FALSE(step(600, 600, true));
    EXPECT_EQ(content.clickState().heldElement(), vase);
    EXPECT_TRUE(content.clickState().targets().missCandidate);
    HoSceneElementHoInfo info;
    info.placementTarget = place;
    vase->hoInfo = &info;
    EXPECT_TRUE(step(600, 600, true));
    EXPECT_EQ(content.clickState().heldElement(), nullptr);
    EXPECT_FALSE(content.clickState().click()) << "the click is spent";
    vase->hoInfo = nullptr;
}

TEST_F(HoSceneInputTest, ItemTargetsAreUseTargetsAndAHitRecordsTheUse)
{
    ESceneElement* lock = box("lock", 100, 100, 50, 50, 1);
    box("wall", 300, 300, 50, 50, 1);
    start("");
    HoInventoryItem key;
    key.useTargets.append(lock);
    content.inventoryBar().appendAsIs(&key);
    content.clickState().setTakenItem(&key);
    EXPECT_TRUE(step(100, 100, true));
    EXPECT_TRUE(room.scene.isUseTarget(lock));
    EXPECT_EQ(content.clickState().targets().useOnHover, lock);
    EXPECT_EQ(content.clickState().targets().useTarget, lock);
    EXPECT_EQ(content.clickState().targets().usedItem, &key);
    // A click on no element with an item taken is a miss.
    step(600, 600, true);
    EXPECT_TRUE(content.clickState().targets().missCandidate);
    // A used-up item marks nothing.
    key.usedValue.setNumber(1.0f);
    step(600, 600, false);
    EXPECT_FALSE(room.scene.isUseTarget(lock));
}

TEST_F(HoSceneInputTest, ATakenItemIsOfferedToTheCloseUpOverTheCurrentScene)
{
    // A close-up opened from the bar lies over the room: it is the topmost
    // scene, not the current one, and a taken item is used on its targets.
    box("wall", 100, 100, 50, 50, 1);
    start("");
    StagedScene closeUp{"close_up", "data/none", &content};
    auto* slot = new ESceneElement();
    slot->initialize(&closeUp.scene, "slot");
    slot->x.setNumber(100);
    slot->y.setNumber(100);
    slot->sx.setNumber(1);
    slot->sy.setNumber(1);
    slot->baseWidth = slot->baseHeight = 50;
    closeUp.scene.addElement(slot);
    closeUp.scene.buildUpdateOrder();
    closeUp.scene.setup();
    HoInventoryItem crank;
    crank.useTargets.append(slot);
    content.inventoryBar().appendAsIs(&crank);
    content.clickState().setTakenItem(&crank);
    content.setActiveScene(&closeUp.scene);
    content.clickState().targets() = HoContent::ClickTargets();
    content.clickState().setPointer(100, 100);
    content.clickState().setClick(true);
    EXPECT_TRUE(closeUp.scene.processInput());
    EXPECT_EQ(content.clickState().targets().useTarget, slot);
    EXPECT_EQ(content.clickState().targets().usedItem, &crank);
    EXPECT_FALSE(content.clickState().targets().missCandidate);
    // A scene neither current nor topmost is offered nothing.
    content.setActiveScene(nullptr);
    content.setCurrentScene(nullptr);
    content.clickState().targets() = HoContent::ClickTargets();
    closeUp.scene.processInput();
    EXPECT_EQ(content.clickState().targets().useTarget, nullptr);
    content.setCurrentScene(&room.scene);
}

TEST_F(HoSceneInputTest, APanningGroupFollowsTheDragWithinItsBox)
{
    ESceneElement* view = box("view", 500, 400, 400, 300, 5);
    ESceneElement* map = box("map", 500, 400, 800, 600, 4);
    start("");
    auto* group = new ESceneGroup();
    group->initialize(&room.scene, "pan");
    group->members.append(map);
    room.scene.addGroup(group);
    group->panEnabled = true;
    group->panElement = view;
    // The step moves the members; the map is larger than the box, so it
    // must keep covering it: a pull beyond its edge stops at the edge.
    group->panStepX = 30;
    room.scene.tick();
    EXPECT_FLOAT_EQ(map->x.payload.number, 530.0f);
    group->panStepX = 500;
    room.scene.tick();
    room.scene.tick();
    EXPECT_FLOAT_EQ(map->x.payload.number, 700.0f); // left edge 300 meets the box's left edge
    // Up, the step slows by 0.9 each input step.
    group->panStepX = 10;
    step(500, 400, false);
    EXPECT_FLOAT_EQ(group->panStepX, 9.0f);
}

} // namespace
