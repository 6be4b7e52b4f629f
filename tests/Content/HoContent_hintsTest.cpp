/*
 * Checks how the content chooses a hint. Each test builds a small world of scenes, elements and
 * scripts, calls the content and compares the outcome. Hint requests leave their answer in
 * "#hint_..." variables of the scene set as hudScene; location checks write to an EValue or to a
 * "##" variable of world.system; some tests read the content's queues and candidate lists
 * directly. The HUD and the active scene are therefore set before a hint is requested. Scenes and
 * items a test owns itself are registered by pointer, so the order in which they go away matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Content/InputTestSupport.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptTask.h"

namespace {

using contenttest::name;
using inputtest::InputWorld;
using inputtest::ScriptedScene;

// Three rooms whose doors lead both ways (hall <-> library <-> cellar <->
// hall), a close-up of the hall, and the HUD that receives the answers. The
// hall is the current and active scene.
class HoContentHintsTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the scenes made here serve one test. The
    // close-up gets its parent and its zoom flag, but no opener in the hall: a test that wants it
    // reached through an element has to add one.
    void SetUp() override
    {
        content = world.content;
        hud = world.addScene("hud");
        content->hudScene = hud;
        hall = world.addScene("hall");
        library = world.addScene("library");
        cellar = world.addScene("cellar");
        desk = world.addScene("hall_zz_desk");
        desk->parent = hall;
        desk->isZoomZone = true;
        content->setCurrentScene(hall);
        content->setActiveScene(hall);
    }

    // An element drawn centred at (x, y).
    ESceneElement* element(HoScene* scene, const char* elementName, float x = 100, float y = 200)
    {
        // "#hint_x" and "#hint_y" are compared with cx and cy, so both are set here besides the
        // position handed to the world. A test that moves a target afterwards changes cx and cy.
        ESceneElement* e = world.addElement(scene, elementName, x, y);
        e->cx.setNumber(x);
        e->cy.setNumber(y);
        return e;
    }
    // A door of `from` to `to` whose "on_goto" the hint search follows.
    ESceneElement* door(HoScene* from, HoScene* to)
    {
        // The name counts as well as portalScene: scripts address the door by it, and the search
        // through task records finds a portal by this name.
        std::string doorName = std::string("portal_") + to->name;
        ESceneElement* e = element(from, doorName.c_str());
        e->portalScene = to;
        return e;
    }
    // Scripts of each scene: one enabled task per line "name element block".
    void script(HoScene* scene, const std::string& text) { world.load(scene, text); }
    // doorTask("a", "portal_library") gives "action a $portal_library { on_goto { } }", spread
    // over lines. It only defines the task, which starts disabled, so the scene's init block must
    // enable it before the door leads anywhere.
    std::string doorTask(const char* taskName, const std::string& doorName)
    {
        return std::string("action ") + taskName + " $" + doorName + " {\n on_goto {\n }\n}\n";
    }

    // The tests expect 0 when there is nothing to show, 1 for something to point at without
    // leaving the scene, 2 when the target lies elsewhere, and 3 for a task that offers no
    // element.
    float shown() { return world.number(hud, "#hint_shown"); }
    // Returns null for a missing variable, for a value of another kind and for a null object of
    // the right kind alike. Callers cast the result, so `kind` must match the type they cast to.
    void* hudObject(const char* variable, int32_t kind)
    {
        EValue* value = world.variable(hud, variable);
        return value != nullptr && value->type == kind ? value->payload.object : nullptr;
    }

    // Declared before the pointers, which SetUp fills from it. Members of a derived fixture are
    // destroyed before it, while the world still exists.
    InputWorld world;
    HoContent* content = nullptr;
    ScriptedScene* hud = nullptr;
    ScriptedScene* hall = nullptr;
    ScriptedScene* library = nullptr;
    ScriptedScene* cellar = nullptr;
    ScriptedScene* desk = nullptr;
};

// The doors form two loops, hall to library to hall and hall to library to cellar to hall. A
// search that forgot where it had been would go round them for ever, so returning from requestHint
// is already part of the test.
TEST_F(HoContentHintsTest, DoorsBothWaysAreSearchedOnceAndTheSearchEnds)
{
    ESceneElement* toLibrary = door(hall, library);
    ESceneElement* toHall = door(library, hall);
    ESceneElement* libraryToCellar = door(library, cellar);
    ESceneElement* cellarToHall = door(cellar, hall);
    ESceneElement* barrel = element(cellar, "barrel");
    script(hall, doorTask("a", "portal_library") + "init {\n enable @a\n}\n");
    script(library, doorTask("b", "portal_hall") + doorTask("c", "portal_cellar") + "init {\n enable @b\n enable @c\n}\n");
    // The barrel's on_click task is the one piece of work in the three rooms; the four door
    // actions merely lead on. That leaves one right answer, found at the second step: hall,
    // library, cellar.
    script(cellar, doorTask("d", "portal_hall") +
                       "task barrel $barrel {\n on_click {\n }\n}\ninit {\n enable @d\n enable @barrel\n}\n");
    (void)toHall;
    (void)libraryToCellar;
    (void)cellarToHall;
    (void)barrel;

    content->requestHint();
    // The barrel two rooms away is shown through the hall's own door.
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), cellar);
    EXPECT_EQ(content->portalSearchQueue.count(), 0) << "queues are emptied after the search";
    EXPECT_EQ(content->portalVisited.count(), 0);

    // The event block itself queues a door's scene once: not again while it
    // waits in the queue, nor once it was searched.
    content->clearHintRecords();
    // Both library doors are enabled, so two queries could queue four entries. Two are expected,
    // in the order in which the library's script defines the doors: b to the hall, then c to the
    // cellar.
    world.hintQuery(library);
    world.hintQuery(library);
    ASSERT_EQ(content->portalSearchQueue.count(), 2);
    EXPECT_EQ(content->portalSearchQueue[0].scene, hall);
    EXPECT_EQ(content->portalSearchQueue[1].scene, cellar);
    // The two entries from above have to go first, or the count below would include them.
    content->clearHintRecords();
    // Only the scene of the record is filled in, so the visited check has to go by the scene and
    // not by the door that led there.
    content->portalVisited.append(HoContent::ScenePortal{nullptr, hall, nullptr});
    world.hintQuery(library);
    ASSERT_EQ(content->portalSearchQueue.count(), 1);
    EXPECT_EQ(content->portalSearchQueue[0].scene, cellar);
}

// Runs a table of scripts through one fixed layout: a hall with a door to a library and an opener
// to a close-up. Only the scripts differ, so a change in the outcome comes from the tasks they
// define and enable.
TEST(HoContentHintsOutcomes, EachOutcomeOfTheHintButton)
{
    struct Case {
        const char* what;
        const char* hallScript;
        const char* libraryScript;
        const char* deskScript;
        float shown;
        const char* element; // expected "#hint_element" (element name), or null
        const char* scene;   // expected "#hint_scene", or null
    };
    // A target behind the door gives 2 with the door and its scene, while one in the close-up
    // gives 1 with the opener and no scene. An enabled action with on_click is no hint, though the
    // same block in a task is one; a task that has just on_hint gives 3.
    const Case cases[] = {
        {"a task here", "task t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n", "", "", 1.0f, "candle",
         nullptr},
        {"a task behind the door", "", "task t $book {\n on_click {\n }\n}\ninit {\n enable @t\n}\n", "", 2.0f,
         "portal_library", "library"},
        {"a task in the hall's close-up",
         "action z $zz_desk {\n on_goto {\n }\n}\ninit {\n enable @z\n}\n", "",
         "task t $letter {\n on_click {\n }\n}\ninit {\n enable @t\n}\n", 1.0f, "zz_desk", nullptr},
        {"a task without element", "task t $candle {\n on_hint {\n }\n}\ninit {\n enable @t\n}\n", "", "", 3.0f,
         nullptr, nullptr},
        {"a disabled task", "task t $candle {\n on_click {\n }\n}\n", "", "", 0.0f, nullptr, nullptr},
        {"an action only", "action t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n", "", "", 0.0f, nullptr,
         nullptr},
        {"a no-hint element", "task t $lamp {\n on_click {\n }\n}\ninit {\n enable @t\n}\n", "", "", 0.0f,
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A world for each case, so that tasks enabled and variables written by one row cannot
        // influence the next.
        InputWorld w;
        HoContent* ct = w.content;
        ScriptedScene* h = w.addScene("hud");
        ct->hudScene = h;
        ScriptedScene* room = w.addScene("hall");
        ScriptedScene* other = w.addScene("library");
        ScriptedScene* zone = w.addScene("hall_zz_desk");
        zone->parent = room;
        zone->isZoomZone = true;
        ct->setCurrentScene(room);
        ct->setActiveScene(room);
        // Position and centre differ on purpose: the element is placed at (10, 20) but centred at
        // (40, 50). The check below expects 40 and 50, which a hint using the plain position would
        // fail.
        auto add = [&](HoScene* s, const char* n) {
            ESceneElement* e = w.addElement(s, n, 10, 20);
            e->cx.setNumber(40);
            e->cy.setNumber(50);
            return e;
        };
        add(room, "candle");
        add(room, "lamp")->noHint.setNumber(1.0f);
        ESceneElement* toLibrary = add(room, "portal_library");
        toLibrary->portalScene = other;
        ESceneElement* zz = add(room, "zz_desk");
        zz->zoomScene = zone;
        // The opener refers to its close-up twice, through zoomScene and through the "goto_scene"
        // property.
        zz->getCustomProperty("goto_scene", true)->value.setObject(zone, vtScene);
        add(other, "book");
        add(zone, "letter");
        // The door's action is appended to each hall script and enabled from here, because a row's
        // script may already contain an init block or be empty. The library can thus be reached in
        // each case, also in those that expect nothing to be shown.
        w.load(room, std::string(c.hallScript) + "action door $portal_library {\n on_goto {\n }\n}\n");
        room->scriptContext->getTask("door")->setState(kTaskEnabled);
        w.load(other, c.libraryScript);
        w.load(zone, c.deskScript);

        ct->requestHint();
        EXPECT_EQ(w.number(h, "#hint_shown"), c.shown);
        // "#hint_element" has to exist whatever the outcome, holding an empty value if nothing is
        // shown; "#hint_scene" may also be missing altogether. The type is asserted before the
        // payload is cast, since the same variable can hold an element or a task.
        EValue* element = w.variable(h, "#hint_element");
        ASSERT_NE(element, nullptr);
        if (c.element != nullptr) {
            ASSERT_EQ(element->type, vtElement);
            EXPECT_STREQ(static_cast<ESceneElement*>(element->payload.object)->name, c.element);
            EXPECT_EQ(w.number(h, "#hint_x"), 40.0f);
            EXPECT_EQ(w.number(h, "#hint_y"), 50.0f);
        } else if (c.shown == 3.0f) {
            // With no element to point at, the variable carries the task itself, so the HUD side
            // can tell the two apart by type.
            ASSERT_EQ(element->type, vtTask);
            EXPECT_EQ(element->payload.object, room->scriptContext->getTask("t"));
        } else {
            EXPECT_EQ(element->type, vtNone);
        }
        EValue* scene = w.variable(h, "#hint_scene");
        if (c.scene != nullptr) {
            ASSERT_NE(scene, nullptr);
            ASSERT_EQ(scene->type, vtScene);
            EXPECT_STREQ(static_cast<HoScene*>(scene->payload.object)->name, c.scene);
        } else {
            EXPECT_TRUE(scene == nullptr || scene->type == vtNone);
        }
    }
}

TEST_F(HoContentHintsTest, AnItemToUseIsShownWithItsTarget)
{
    HoInventoryItem item;
    item.name = name("key");
    content->inventoryItems.append(&item);
    // The item is set up as picked and complete, with one of one in hand, so that using it on the
    // chest is possible right away.
    item.getProperty(name("picked"))->setNumber(1.0f);
    item.getProperty(name("count"))->setNumber(1.0f);
    item.getProperty(name("max_count"))->setNumber(1.0f);
    item.getProperty(name("total_count"))->setNumber(1.0f);
    element(hall, "chest", 300, 400);
    // "on_use #key" names a variable, not an item. Binding the variable to the item is what lets
    // the hint report this very object in "#hint_element_item".
    hall->scriptContext->getVariable("#key")->value->setObject(&item, vtInventoryItem);
    script(hall, "task open $chest {\n on_use #key {\n }\n}\ninit {\n enable @open\n}\n");
    content->requestHint();
    // The item lives in this function while the content outlives it, so the list must let go of
    // the pointer before the test returns. The comparisons below still work, because the item
    // itself exists until then.
    content->inventoryItems.clear();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_STREQ(static_cast<ESceneElement*>(hudObject("#hint_element", vtElement))->name, "chest");
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &item);
    EXPECT_EQ(world.number(hud, "#hint_x"), 300.0f);
    EXPECT_EQ(world.number(hud, "#hint_y"), 400.0f);
}

// A scene kind that answers the hint query itself: this one lets a script
// set "#hint_shown" in the middle of the search.
class AnsweringScene : public ScriptedScene {
public:
    using ScriptedScene::ScriptedScene;
    // Leaves `candidates` untouched, so the 5 written here is the only answer this scene gives. No
    // other outcome in these tests uses 5, which makes it recognisable afterwards. Without a HUD
    // the call is just counted.
    bool queryHint(EArray<ESceneElement*>& candidates) override
    {
        ++queries;
        if (hud != nullptr)
            hud->scriptContext->getVariable("#hint_shown")->value->setNumber(5.0f);
        return true;
    }
    HoScene* hud = nullptr;
    int queries = 0;
};

TEST_F(HoContentHintsTest, AScriptThatAnswersDuringTheSearchKeepsItsAnswer)
{
    element(hall, "candle");
    script(hall, "task t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    // Built by hand because the world's addScene returns its own kind of scene: name, script
    // context and registration all have to be supplied. The hall stays the current scene and has
    // an enabled task, so there is a competing hint that could overwrite the 5.
    AnsweringScene answering(content);
    answering.initialize(name("mahjong"), name("data/scenes/test"));
    answering.scriptContext = new HoScriptContext(content, &answering);
    answering.hud = hud;
    content->addScene(name("mahjong"), &answering);
    content->setActiveScene(&answering);
    content->requestHint();
    EXPECT_EQ(answering.queries, 1);
    EXPECT_EQ(shown(), 5.0f);
    EValue* element = world.variable(hud, "#hint_element");
    EXPECT_TRUE(element == nullptr || element->type == vtNone);
    // `answering` ends with this function, before the world does, so it must not remain the active
    // scene.
    content->setActiveScene(hall);
}

TEST_F(HoContentHintsTest, AForcedSceneIsSearchedWithoutAWayIn)
{
    // The cellar is searched although no door leads there; what it holds is
    // shown by the item named like it.
    HoInventoryItem item;
    item.name = name("cellar");
    content->inventoryItems.append(&item);
    element(cellar, "barrel");
    // The init block enables @t although the task is defined further down. It also sets the mark,
    // which makes the mark a variable of the cellar that can be changed below.
    script(cellar, "init {\n set #is_forced_to_hint_scene 1\n enable @t\n}\ntask t $barrel {\n on_click {\n }\n}\n");
    content->requestHint();
    content->inventoryItems.clear();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &item);

    // Without the mark the cellar is not searched.
    world.variable(cellar, "#is_forced_to_hint_scene")->setNumber(0.0f);
    content->requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoContentHintsTest, PanningScenesPointAtTheArrowTowardTheTarget)
{
    struct Case {
        float x, y;
        bool ignorePanning;
        const char* element;
        float pointer;
    };
    // The cells set up below are 1024 by 768: pan_scene_11 covers x 0 to 1024 and y 0 to 768, 12
    // lies to its right and 21 beneath it. So x = 1800 falls into 12 and y = 1000 into 21, while
    // (500, 384) is in 11 and needs no arrow. A pointer of -1 means that the vase itself is
    // expected.
    const Case cases[] = {
        {1800, 384, false, "pan_right", 3.0f},
        {500, 1000, false, "pan_down", 7.0f},
        {500, 384, false, "vase", -1.0f},
        {-300, 384, false, "vase", -1.0f}, // no cell on that side
        {1800, 384, true, "vase", -1.0f},
    };
    // Pivots of 0.5 make (x, y) the middle of the rectangle, so a cell's edges lie half its width
    // and height away on either side.
    auto centred = [&](HoScene* scene, const char* n, float x, float y, float w, float h) {
        ESceneElement* e = element(scene, n, x, y);
        e->absolute.width.setNumber(w);
        e->absolute.height.setNumber(h);
        e->absolute.pivotX.setNumber(0.5f);
        e->absolute.pivotY.setNumber(0.5f);
        return e;
    };
    // 2048 wide around 512, the backdrop spans x from -512 to 1536. The vase at -300 is therefore
    // on the backdrop but in no cell, and is shown directly.
    centred(hall, "BACKDROP", 512, 384, 2048, 768);
    centred(hall, "pan_scene_11", 512, 384, 1024, 768);
    centred(hall, "pan_scene_12", 1536, 384, 1024, 768);
    centred(hall, "pan_scene_21", 512, 1152, 1024, 768);
    centred(hall, "pan_right", 1000, 380, 40, 40);
    centred(hall, "pan_down", 510, 740, 40, 40);
    ESceneElement* vase = element(hall, "vase");
    script(hall, "init {\n set #e_is_panning 1\n enable @t\n}\ntask t $vase {\n on_click {\n }\n}\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        vase->cx.setNumber(c.x);
        vase->cy.setNumber(c.y);
        // One vase serves all rows, so its centre and this property are written anew each time;
        // otherwise a row would inherit the values of the one before.
        vase->getCustomProperty("ignore_panning", true)->value.setNumber(c.ignorePanning ? 1.0f : 0.0f);
        content->requestHint();
        auto* shownElement = static_cast<ESceneElement*>(hudObject("#hint_element", vtElement));
        ASSERT_NE(shownElement, nullptr);
        EXPECT_STREQ(shownElement->name, c.element);
        if (c.pointer >= 0.0f) {
            EXPECT_EQ(shown(), 2.0f);
            EXPECT_EQ(shownElement->getCustomProperty("pointer_index", false)->value.numberOr(0), c.pointer);
            // The coordinates belong to the arrow and not to the hidden target: for the vase at
            // 1800 the hint stands at pan_right's centre, 1000.
            EXPECT_EQ(world.number(hud, "#hint_x"), shownElement->cx.numberOr(0));
            // The second element must be present with the element type but a null object, which
            // hudObject could not tell from a missing variable.
            EValue* second = world.variable(hud, "#hint_element_2");
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->type, vtElement);
            EXPECT_EQ(second->payload.object, nullptr);
        } else {
            EXPECT_EQ(shown(), 1.0f);
            EXPECT_EQ(world.number(hud, "#hint_x"), c.x);
        }
    }
}

TEST_F(HoContentHintsTest, TheNearestPendingTaskLeadsThroughThePortalOfItsLocation)
{
    // No element of any loaded script has work; the task records do: the
    // hall's record of the library is enabled, the library's own record is
    // pending.
    ESceneElement* toLibrary = element(hall, "portal_library");
    // Both records start in state "2". The link to the library is the record's targetScene; the
    // portal was made with element() and not door(), so its portalScene is not set here and its
    // name has to identify it.
    ETaskInfo* go = hall->addTaskInfo("go_library", "2");
    go->targetScene = library;
    library->addTaskInfo("read", "2");
    content->requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene2", vtScene), library);

    // Without the portal the answer is "elsewhere" with no element.
    toLibrary->name = name("door_library");
    // The element is still in the hall and only its name has changed, which is enough to lose the
    // portal while the target stays known.
    content->requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), nullptr);

    // Nothing pending: nothing shown.
    library->taskInfos[0]->stateText = "4";
    // With the library's record at "4" the hall's own record, still at "2", is not enough for a
    // hint: it leads to a place where nothing is pending.
    content->requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoContentHintsTest, GlitterPicksSeededTargetsAndAvoidsTheLastOne)
{
    ESceneElement* candle = element(hall, "candle", 10, 20);
    ESceneElement* vase = element(hall, "vase", 30, 40);
    script(hall, "task a $candle {\n on_click {\n }\n}\ntask b $vase {\n on_click {\n }\n}\n"
                 "init {\n enable @a\n enable @b\n}\n");
    for (uint32_t seed : {1u, 7u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        // Forgetting the last choice keeps both targets eligible for each seed. The seeding then
        // comes right before the request, since a draw in between would shift the sequence against
        // the reference.
        content->lastGlitterElement = nullptr;
        seedRandom(seed);
        std::mt19937 reference(seed);
        // The draw times 2^-32 lies in [0, 1), so the product stays below 1.95 and truncates to 0
        // or 1. A fraction of 0.4 gives 0.78 and picks the candle, 0.6 gives 1.17 and picks the
        // vase; the change comes at about 0.513.
        const auto expected = static_cast<int32_t>(1.95 * static_cast<double>(reference()) * 0x1p-32);
        content->requestGlitterHint();
        EXPECT_EQ(world.number(hud, "#hint_for_glitter"), 1.0f);
        auto* first = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
        EXPECT_EQ(first, expected == 0 ? candle : vase);
        EXPECT_EQ(world.number(hud, "#hint_glitter_x"), first == candle ? 10.0f : 30.0f);
        // The next draws never repeat the last choice while there are two.
        for (int i = 0; i < 5; ++i) {
            // `first` moves along with each draw, so the comparison is with the choice just
            // before. With two targets this means strict alternation.
            content->requestGlitterHint();
            auto* next = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
            EXPECT_NE(next, first);
            first = next;
        }
    }
    // With one target it is chosen again.
    hall->scriptContext->getTask("b")->setState(kTaskDisabled);
    // Two requests are needed: the last choice may have been the vase, and then the first request
    // would pick the candle anyway. The second has the candle as its last choice and must still
    // return it.
    content->requestGlitterHint();
    content->requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), candle);

    // Nothing to choose: empty.
    hall->scriptContext->getTask("a")->setState(kTaskDisabled);
    content->requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), nullptr);
}

TEST_F(HoContentHintsTest, SkippableMiniGamesAreShownByTheirWayIn)
{
    ScriptedScene* puzzle = world.addScene("mg_puzzle");
    puzzle->isMiniGame = true;
    puzzle->parent = hall;
    ESceneElement* toPuzzle = door(hall, puzzle);
    element(puzzle, "board");
    script(hall, doorTask("p", "portal_mg_puzzle") + "init {\n enable @p\n}\n");
    // The puzzle has an element but no task, so the variable alone decides whether it is worth a
    // hint. At 0 the enabled door to it shows nothing.
    script(puzzle, "init {\n set #skip_enabled 0\n}\n");
    content->requestHint();
    EXPECT_EQ(shown(), 0.0f);
    world.variable(puzzle, "#skip_enabled")->setNumber(1.0f);
    content->requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toPuzzle);
}

TEST_F(HoContentHintsTest, LocationChecksAnswerWhetherSomethingIsLeft)
{
    ESceneElement* toLibrary = door(hall, library);
    (void)toLibrary;
    element(library, "book");
    element(desk, "letter");
    script(hall, doorTask("d", "portal_library") + "init {\n enable @d\n}\n");
    script(library, "task t $book {\n on_click {\n }\n}\n");
    script(desk, "task l $letter {\n on_click {\n }\n}\n");
    EValue out;

    struct Case {
        const char* what;
        bool bookEnabled;
        bool letterEnabled;
        float hall, library;
    };
    // 0 means that something is left, -1 that nothing is. The hall also answers 0 for the book,
    // which is reached through its door. The letter does not count: no opener in the hall leads to
    // the close-up here, and having the hall as parent is not enough.
    const Case cases[] = {
        {"nothing anywhere", false, false, -1.0f, -1.0f},
        {"the book", true, false, 0.0f, 0.0f},
        {"the letter in the hall's close-up", false, true, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both states are set in each row, enabled or disabled, because the scenes are shared by
        // all rows.
        library->scriptContext->getTask("t")->setState(c.bookEnabled ? kTaskEnabled : kTaskDisabled);
        desk->scriptContext->getTask("l")->setState(c.letterEnabled ? kTaskEnabled : kTaskDisabled);
        // An output that the hall's check failed to write would then read as the fallback 99 and
        // not as the previous row's answer.
        out.clear();
        content->checkLocationTasks(hall, &out);
        EXPECT_EQ(out.numberOr(99.0f), c.hall);
        content->checkLocationTasks(library, &out);
        EXPECT_EQ(out.numberOr(99.0f), c.library);
    }

    // Without an output the location comes from "##check_location_name" and
    // the answer goes to "##location_tasks_state".
    library->scriptContext->getTask("t")->setState(kTaskEnabled);
    world.system->scriptContext->getVariable("##check_location_name")->value->setText(name("library"));
    content->checkLocationTasks(nullptr, nullptr);
    EXPECT_EQ(world.number(world.system, "##location_tasks_state"), 0.0f);
    world.system->scriptContext->getVariable("##check_location_name")->value->setText(name("nowhere"));
    // The hall is passed but must not be used: with the book enabled it would give 0, as in the
    // table above. The -1 shows that, without an output, the unknown name in the variable decides.
    content->checkLocationTasks(hall, nullptr);
    EXPECT_EQ(world.number(world.system, "##location_tasks_state"), -1.0f);
}

TEST_F(HoContentHintsTest, LocationChecksSearchTheLocationsCloseUps)
{
    // The close-up is reached through the hall's goto scene (the secondary
    // queue) and lies below the hall: its letter counts for the hall.
    ESceneElement* zz = element(hall, "zz_desk");
    zz->zoomScene = desk;
    zz->getCustomProperty("goto_scene", true)->value.setObject(desk, vtScene);
    element(desk, "letter");
    script(hall, "action z $zz_desk {\n on_goto {\n }\n}\ninit {\n enable @z\n}\n");
    script(desk, "task l $letter {\n on_click {\n }\n}\ninit {\n enable @l\n}\n");
    EValue out;
    content->checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);
    // The opener's action stays enabled, so the -1 below also shows that a way into a close-up
    // does not count as work by itself.
    desk->scriptContext->getTask("l")->setState(kTaskDisabled);
    content->checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);
}

// A hidden-object scene of the test's own: objects with their records, as
// a round leaves them.
class HiddenObjectHints : public HoContentHintsTest {
protected:
    HoSceneHo* makeGame(const char* sceneName)
    {
        auto game = std::make_unique<HoSceneHo>(content);
        game->initialize(name(sceneName), name("data/scenes/test"));
        game->scriptContext = new HoScriptContext(content, game.get());
        content->addScene(name(sceneName), game.get());
        // Moving the unique_ptr leaves the scene at its address, so the pointer registered with
        // the content just before remains valid.
        games.push_back(std::move(game));
        return games.back().get();
    }
    // An instance of a listed object, with its target and picked copy.
    ESceneElement* object(HoSceneHo* game, const char* objectName, float x)
    {
        ESceneElement* e = element(game, objectName, x, 300);
        records.push_back(std::make_unique<HoSceneElementHoInfo>());
        HoSceneElementHoInfo* record = records.back().get();
        record->init(e);
        e->hoInfo = record;
        entries.push_back(std::make_unique<HoSceneHoListEntry>());
        // takeFirst puts the object among those to find now; switching it off is how the tests
        // make an object "not listed".
        record->listEntry = entries.back().get();
        record->listEntry->takeFirst = true;
        // Skips the three characters of "ho_", so "ho_cup" gets the target "target_cup". Object
        // names passed in must carry that prefix.
        std::string targetName = std::string("target_") + (objectName + 3);
        record->placementTarget = element(game, targetName.c_str(), x, 600);
        return e;
    }
    // Held through unique_ptr because elements keep raw pointers to the records, and records to
    // the entries: the vectors may reallocate as they grow, but the objects stay where they are.
    std::vector<std::unique_ptr<HoSceneElementHoInfo>> records;
    std::vector<std::unique_ptr<HoSceneHoListEntry>> entries;
    // The scenes stay in the content's catalogue until the test ends, and go
    // before the records their elements point at.
    std::vector<std::unique_ptr<HoSceneHo>> games;
};

TEST_F(HiddenObjectHints, TheObjectsStillToFindAreTheHint)
{
    struct Case {
        const char* what;
        void (*change)(ESceneElement* first);
        bool firstShown;
    };
    // Each change hits the cup, while the owl stays available. A cup that drops out therefore does
    // not empty the hint but moves it to the owl, from x = 100 to x = 500.
    const Case cases[] = {
        {"listed and not found", [](ESceneElement*) {}, true},
        {"found", [](ESceneElement* e) { e->hoInfo->found = true; }, false},
        {"its take triggered", [](ESceneElement* e) { e->hoInfo->pickStarted = true; }, false},
        {"not listed", [](ESceneElement* e) { e->hoInfo->listEntry->takeFirst = false; }, false},
        {"no hint", [](ESceneElement* e) { e->noHint.setNumber(1.0f); }, false},
        {"hidden", [](ESceneElement* e) { e->visible = false; }, false},
        {"hidden and pro-active", [](ESceneElement* e) {
             e->visible = false;
             e->proActive.setNumber(1.0f);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new scene for each row, since the changes alter the cup's record or flags for good.
        HoSceneHo* game = makeGame("ho_shelf");
        ESceneElement* cup = object(game, "ho_cup", 100);
        ESceneElement* owl = object(game, "ho_owl", 500);
        c.change(cup);
        content->setActiveScene(game);
        content->requestHint();
        EXPECT_EQ(shown(), 1.0f);
        EXPECT_EQ(hudObject("#hint_element", vtElement), c.firstShown ? cup : owl);
        EXPECT_EQ(world.number(hud, "#hint_x"), c.firstShown ? 100.0f : 500.0f);
        // The glitter sparkles on the object's place.
        seedRandom(3);
        content->requestGlitterHint();
        auto* sparkle = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
        ASSERT_NE(sparkle, nullptr);
        // rfind with position 0 can only match at the start, so this tests the prefix. Either
        // target will do, which keeps the check independent of what the seed draws.
        EXPECT_EQ(std::string(sparkle->name).rfind("target_", 0), 0u) << sparkle->name;
    }
}

TEST_F(HiddenObjectHints, APickedCopyAlreadyTakenEndsTheObject)
{
    HoSceneHo* game = makeGame("ho_shelf");
    ESceneElement* cup = object(game, "ho_cup", 100);
    ESceneElement* copy = object(game, "ho_cupcopy", 200);
    // Taken off the list so that the copy cannot be the hint itself. The cup is listed and not
    // found, so the 0 below can only come from its link to a copy whose take has begun.
    copy->hoInfo->listEntry->takeFirst = false;
    cup->hoInfo->flyCopy = copy;
    copy->hoInfo->pickStarted = true;
    content->setActiveScene(game);
    content->requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HiddenObjectHints, ACloseUpWithARoundRunningIsShownByItsOpener)
{
    HoSceneHo* game = makeGame("hall_mho_drawer");
    game->parent = hall;
    game->isZoomZone = true;
    object(game, "ho_key", 100);
    ESceneElement* opener = element(hall, "zz_drawer");
    opener->zoomScene = game;
    opener->getCustomProperty("goto_scene", true)->value.setObject(game, vtScene);
    script(hall, "action z $zz_drawer {\n on_goto {\n }\n}\ninit {\n enable @z\n}\n");
    content->requestHint();
    EXPECT_EQ(shown(), 0.0f) << "no round started";
    // The object to find was there before, so the flag alone turns the opener into a hint. Later
    // `finished` overrides it, although `started` remains set.
    game->started = true;
    content->requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), opener);
    game->finished = true;
    content->requestHint();
    EXPECT_EQ(shown(), 0.0f) << "finished";
}

TEST(HoContentHintsRecords, TargetsElsewhereBecomeCandidatesWithTheirLocation)
{
    InputWorld world;
    HoContent* content = world.content;
    ScriptedScene* hall = world.addScene("hall");
    ScriptedScene* library = world.addScene("library");
    ScriptedScene* zone = world.addScene("hall_zz_desk");
    zone->parent = hall;
    content->setActiveScene(hall);
    ESceneElement* candle = world.addElement(hall, "candle");
    ESceneElement* portal = world.addElement(hall, "portal_library");
    ESceneElement* zz = world.addElement(hall, "zz_desk");
    zz->zoomScene = zone;
    ESceneElement* book = world.addElement(library, "book");
    ESceneElement* letter = world.addElement(zone, "letter");

    // The return value tells how a target was reached: 0 for no target, 1 for one in the scene
    // searched directly, 2 for one behind the current portal.
    EXPECT_EQ(content->addHintTarget(nullptr, nullptr), 0);
    EXPECT_EQ(content->addHintTarget(candle, nullptr), 1);
    EXPECT_EQ(content->addHintTarget(candle, nullptr), 1);
    EXPECT_EQ(content->hintElements.count(), 1) << "once";
    EXPECT_EQ(content->hintItems.count(), 2) << "an item slot for each record in the active scene";

    // Searched through the hall's door, the library's book is a candidate:
    // the door, with the book's location.
    HoContent::ScenePortal record{portal, library, nullptr};
    // The content keeps a pointer to this local record, so assigning a new value to `record`
    // further down switches the portal without setting currentPortal again.
    content->currentPortal = &record;
    EXPECT_EQ(content->addHintTarget(book, nullptr), 2);
    EXPECT_EQ(content->addHintTarget(nullptr, nullptr), 2) << "a task without element counts for the door too";
    // Through the close-up's opener, a sub-zone.
    record = HoContent::ScenePortal{zz, zone, nullptr};
    EXPECT_EQ(content->addHintTarget(letter, nullptr), 2);
    // Needed before the last part, which tests a target searched without a portal.
    content->currentPortal = nullptr;
    // Three calls went through a portal, but the door appears once although two of them used it.
    // The sub-zone at the door's index is null, as a door leads to a location of its own.
    ASSERT_EQ(content->hintCandidates.count(), 2);
    EXPECT_EQ(content->hintCandidates[0], portal);
    EXPECT_EQ(content->hintCandidates[1], zz);
    ASSERT_GE(content->hintCandidateLocations.count(), 1);
    EXPECT_EQ(content->hintCandidateLocations[0], library);
    ASSERT_GE(content->hintSubZones.count(), 1);
    EXPECT_EQ(content->hintSubZones[0], nullptr);
    EXPECT_GE(content->hintSubZones.indexOf(zone), 0);

    // The carrier of an item not yet found, in a scene searched on its own
    // that is not the active one, is no hint.
    HoInventoryItem key;
    key.name = name("key");
    ESceneElement* shelfKey = world.addElement(library, "key");
    shelfKey->inventory.setObject(&key, vtInventoryItem);
    content->clearHintRecords();
    // The result is 1 whether or not the element is recorded, so only the count of hintElements
    // shows that the unpicked item was held back.
    EXPECT_EQ(content->addHintTarget(shelfKey, nullptr), 1);
    EXPECT_EQ(content->hintElements.count(), 0) << "not picked: not recorded";
    key.getProperty(name("picked"))->setNumber(1.0f);
    EXPECT_EQ(content->addHintTarget(shelfKey, nullptr), 1);
    ASSERT_EQ(content->hintElements.count(), 1);
    EXPECT_EQ(content->hintElements[0], shelfKey);
    EXPECT_EQ(content->hintItems.count(), 0) << "items only for targets of the active scene";
}

} // namespace
