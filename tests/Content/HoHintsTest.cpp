#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Content/HoHints.h"
#include "Content/InputTestSupport.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Game/HoGame.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptTask.h"

namespace {

using contenttest::name;
using inputtest::InputWorld;
using inputtest::ScriptedScene;

// Three rooms whose doors lead both ways (hall <-> library <-> cellar <->
// hall), a close-up of the hall, and the HUD that receives the answers. The
// hall is the current and active scene.
class HoHintsTest : public ::testing::Test {
protected:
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
        ESceneElement* e = world.addElement(scene, elementName, x, y);
        e->cx.setNumber(x);
        e->cy.setNumber(y);
        return e;
    }
    // An element with a box of w × h centred at (x, y).
    ESceneElement* centred(HoScene* scene, const char* elementName, float x, float y, float w, float h)
    {
        ESceneElement* e = element(scene, elementName, x, y);
        e->absolute.width.setNumber(w);
        e->absolute.height.setNumber(h);
        e->absolute.pivotX.setNumber(0.5f);
        e->absolute.pivotY.setNumber(0.5f);
        return e;
    }
    // A door of `from` to `to` whose "on_goto" the hint search follows.
    ESceneElement* door(HoScene* from, HoScene* to)
    {
        std::string doorName = std::string("portal_") + to->name;
        ESceneElement* e = element(from, doorName.c_str());
        e->portalScene = to;
        return e;
    }
    // Scripts of each scene: one enabled task per line "name element block".
    void script(HoScene* scene, const std::string& text) { world.load(scene, text); }
    // The cellar is forced into every search, with a pending task on its
    // barrel, and shown by `item`, named like it (remove it before the item
    // goes).
    void forceCellar(HoInventoryItem& item)
    {
        item.name = name("cellar");
        content->inventoryItems.append(&item);
        element(cellar, "barrel");
        script(cellar, "init {\n set #is_forced_to_hint_scene 1\n enable @t\n}\ntask t $barrel {\n on_click {\n }\n}\n");
    }
    std::string doorTask(const char* taskName, const std::string& doorName)
    {
        return std::string("action ") + taskName + " $" + doorName + " {\n on_goto {\n }\n}\n";
    }

    float shown() { return world.number(hud, "#hint_shown"); }
    void* hudObject(const char* variable, int32_t kind)
    {
        EValue* value = world.variable(hud, variable);
        return value != nullptr && value->type == kind ? value->payload.object : nullptr;
    }

    InputWorld world;
    HoContent* content = nullptr;
    ScriptedScene* hud = nullptr;
    ScriptedScene* hall = nullptr;
    ScriptedScene* library = nullptr;
    ScriptedScene* cellar = nullptr;
    ScriptedScene* desk = nullptr;
};

TEST_F(HoHintsTest, DoorsBothWaysAreSearchedOnceAndTheSearchEnds)
{
    ESceneElement* toLibrary = door(hall, library);
    ESceneElement* toHall = door(library, hall);
    ESceneElement* libraryToCellar = door(library, cellar);
    ESceneElement* cellarToHall = door(cellar, hall);
    ESceneElement* barrel = element(cellar, "barrel");
    script(hall, doorTask("a", "portal_library") + "init {\n enable @a\n}\n");
    script(library, doorTask("b", "portal_hall") + doorTask("c", "portal_cellar") + "init {\n enable @b\n enable @c\n}\n");
    script(cellar, doorTask("d", "portal_hall") +
                       "task barrel $barrel {\n on_click {\n }\n}\ninit {\n enable @d\n enable @barrel\n}\n");
    (void)toHall;
    (void)libraryToCellar;
    (void)cellarToHall;
    (void)barrel;

    content->hints().requestHint();
    // The barrel two rooms away is shown through the hall's own door.
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), cellar);
    EXPECT_EQ(content->hints().searchQueue().count(), 0) << "queues are emptied after the search";
    EXPECT_EQ(content->hints().searchedPortals().count(), 0);

    // The event block itself queues a door's scene once: not again while it
    // waits in the queue, nor once it was searched.
    content->hints().clearRecords();
    world.hintQuery(library);
    world.hintQuery(library);
    ASSERT_EQ(content->hints().searchQueue().count(), 2);
    EXPECT_EQ(content->hints().searchQueue()[0].scene, hall);
    EXPECT_EQ(content->hints().searchQueue()[1].scene, cellar);
    content->hints().clearRecords();
    content->hints().markSearched(HoHints::ScenePortal{nullptr, hall, nullptr});
    world.hintQuery(library);
    ASSERT_EQ(content->hints().searchQueue().count(), 1);
    EXPECT_EQ(content->hints().searchQueue()[0].scene, cellar);
}

TEST(HoHintsOutcomes, EachOutcomeOfTheHintButton)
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
        zz->getCustomProperty("goto_scene", true)->value.setObject(zone, vtScene);
        add(other, "book");
        add(zone, "letter");
        w.load(room, std::string(c.hallScript) + "action door $portal_library {\n on_goto {\n }\n}\n");
        room->scriptContext->getTask("door")->setState(kTaskEnabled);
        w.load(other, c.libraryScript);
        w.load(zone, c.deskScript);

        ct->hints().requestHint();
        EXPECT_EQ(w.number(h, "#hint_shown"), c.shown);
        EValue* element = w.variable(h, "#hint_element");
        ASSERT_NE(element, nullptr);
        if (c.element != nullptr) {
            ASSERT_EQ(element->type, vtElement);
            EXPECT_STREQ(static_cast<ESceneElement*>(element->payload.object)->name, c.element);
            EXPECT_EQ(w.number(h, "#hint_x"), 40.0f);
            EXPECT_EQ(w.number(h, "#hint_y"), 50.0f);
        } else if (c.shown == 3.0f) {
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

TEST_F(HoHintsTest, AnItemToUseIsShownWithItsTarget)
{
    HoInventoryItem item;
    item.name = name("key");
    content->inventoryItems.append(&item);
    item.getProperty(name("picked"))->setNumber(1.0f);
    item.getProperty(name("count"))->setNumber(1.0f);
    item.getProperty(name("max_count"))->setNumber(1.0f);
    item.getProperty(name("total_count"))->setNumber(1.0f);
    element(hall, "chest", 300, 400);
    hall->scriptContext->getVariable("#key")->value->setObject(&item, vtInventoryItem);
    script(hall, "task open $chest {\n on_use #key {\n }\n}\ninit {\n enable @open\n}\n");
    content->hints().requestHint();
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

TEST_F(HoHintsTest, AScriptThatAnswersDuringTheSearchKeepsItsAnswer)
{
    element(hall, "candle");
    script(hall, "task t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    AnsweringScene answering(content);
    answering.initialize(name("mahjong"), name("data/scenes/test"));
    answering.scriptContext = new HoScriptContext(content, &answering);
    answering.hud = hud;
    content->addScene(name("mahjong"), &answering);
    content->setActiveScene(&answering);
    content->hints().requestHint();
    EXPECT_EQ(answering.queries, 1);
    EXPECT_EQ(shown(), 5.0f);
    EValue* element = world.variable(hud, "#hint_element");
    EXPECT_TRUE(element == nullptr || element->type == vtNone);
    content->setActiveScene(hall);
}

TEST_F(HoHintsTest, AForcedSceneIsSearchedWithoutAWayIn)
{
    // The cellar is searched although no door leads there; what it holds is
    // shown by the item named like it.
    HoInventoryItem item;
    forceCellar(item);
    content->hints().requestHint();
    content->inventoryItems.clear();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &item);

    // Without the mark the cellar is not searched.
    world.variable(cellar, "#is_forced_to_hint_scene")->setNumber(0.0f);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoHintsTest, PanningScenesPointAtTheArrowTowardTheTarget)
{
    struct Case {
        float x, y;
        bool ignorePanning;
        const char* element;
        float pointer;
    };
    const Case cases[] = {
        {1800, 384, false, "pan_right", 3.0f},
        {500, 1000, false, "pan_down", 7.0f},
        {500, 384, false, "vase", -1.0f},
        {-300, 384, false, "vase", -1.0f}, // no cell on that side
        {1800, 384, true, "vase", -1.0f},
    };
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
        vase->getCustomProperty("ignore_panning", true)->value.setNumber(c.ignorePanning ? 1.0f : 0.0f);
        content->hints().requestHint();
        auto* shownElement = static_cast<ESceneElement*>(hudObject("#hint_element", vtElement));
        ASSERT_NE(shownElement, nullptr);
        EXPECT_STREQ(shownElement->name, c.element);
        if (c.pointer >= 0.0f) {
            EXPECT_EQ(shown(), 2.0f);
            EXPECT_EQ(shownElement->getCustomProperty("pointer_index", false)->value.numberOr(0), c.pointer);
            EXPECT_EQ(world.number(hud, "#hint_x"), shownElement->cx.numberOr(0));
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

TEST_F(HoHintsTest, TheNearestPendingTaskLeadsThroughThePortalOfItsLocation)
{
    // No element of any loaded script has work; the task records do: the
    // hall's record of the library is enabled, the library's own record is
    // pending.
    ESceneElement* toLibrary = element(hall, "portal_library");
    ETaskInfo* go = hall->addTaskInfo("go_library", "2");
    go->targetScene = library;
    library->addTaskInfo("read", "2");
    content->hints().requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene2", vtScene), library);

    // Without the portal the answer is "elsewhere" with no element.
    toLibrary->name = name("door_library");
    content->hints().requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), nullptr);

    // Nothing pending: nothing shown.
    library->taskInfos[0]->stateText = "4";
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoHintsTest, GlitterPicksSeededTargetsAndAvoidsTheLastOne)
{
    ESceneElement* candle = element(hall, "candle", 10, 20);
    ESceneElement* vase = element(hall, "vase", 30, 40);
    script(hall, "task a $candle {\n on_click {\n }\n}\ntask b $vase {\n on_click {\n }\n}\n"
                 "init {\n enable @a\n enable @b\n}\n");
    for (uint32_t seed : {1u, 7u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        content->hints().forgetGlitterChoice();
        seedRandom(seed);
        std::mt19937 reference(seed);
        const auto expected = static_cast<int32_t>(1.95 * static_cast<double>(reference()) * 0x1p-32);
        content->hints().requestGlitterHint();
        EXPECT_EQ(world.number(hud, "#hint_for_glitter"), 1.0f);
        auto* first = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
        EXPECT_EQ(first, expected == 0 ? candle : vase);
        EXPECT_EQ(world.number(hud, "#hint_glitter_x"), first == candle ? 10.0f : 30.0f);
        // The next draws never repeat the last choice while there are two.
        for (int i = 0; i < 5; ++i) {
            content->hints().requestGlitterHint();
            auto* next = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
            EXPECT_NE(next, first);
            first = next;
        }
    }
    // With one target it is chosen again.
    hall->scriptContext->getTask("b")->setState(kTaskDisabled);
    content->hints().requestGlitterHint();
    content->hints().requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), candle);

    // Nothing to choose: empty.
    hall->scriptContext->getTask("a")->setState(kTaskDisabled);
    content->hints().requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), nullptr);
}

TEST_F(HoHintsTest, SkippableMiniGamesAreShownByTheirWayIn)
{
    ScriptedScene* puzzle = world.addScene("mg_puzzle");
    puzzle->isMiniGame = true;
    puzzle->parent = hall;
    ESceneElement* toPuzzle = door(hall, puzzle);
    element(puzzle, "board");
    script(hall, doorTask("p", "portal_mg_puzzle") + "init {\n enable @p\n}\n");
    script(puzzle, "init {\n set #skip_enabled 0\n}\n");
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
    world.variable(puzzle, "#skip_enabled")->setNumber(1.0f);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toPuzzle);
}

TEST_F(HoHintsTest, LocationChecksAnswerWhetherSomethingIsLeft)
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
    const Case cases[] = {
        {"nothing anywhere", false, false, -1.0f, -1.0f},
        {"the book", true, false, 0.0f, 0.0f},
        {"the letter in the hall's close-up", false, true, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library->scriptContext->getTask("t")->setState(c.bookEnabled ? kTaskEnabled : kTaskDisabled);
        desk->scriptContext->getTask("l")->setState(c.letterEnabled ? kTaskEnabled : kTaskDisabled);
        out.clear();
        content->hints().checkLocationTasks(hall, &out);
        EXPECT_EQ(out.numberOr(99.0f), c.hall);
        content->hints().checkLocationTasks(library, &out);
        EXPECT_EQ(out.numberOr(99.0f), c.library);
    }

    // Without an output the location comes from "##check_location_name" and
    // the answer goes to "##location_tasks_state".
    library->scriptContext->getTask("t")->setState(kTaskEnabled);
    world.system->scriptContext->getVariable("##check_location_name")->value->setText(name("library"));
    content->hints().checkLocationTasks(nullptr, nullptr);
    EXPECT_EQ(world.number(world.system, "##location_tasks_state"), 0.0f);
    world.system->scriptContext->getVariable("##check_location_name")->value->setText(name("nowhere"));
    content->hints().checkLocationTasks(hall, nullptr);
    EXPECT_EQ(world.number(world.system, "##location_tasks_state"), -1.0f);
}

TEST_F(HoHintsTest, LocationChecksSearchTheLocationsCloseUps)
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
    content->hints().checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);
    desk->scriptContext->getTask("l")->setState(kTaskDisabled);
    content->hints().checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);
}

// A hidden-object scene of the test's own: objects with their records, as
// a round leaves them.
class HiddenObjectHints : public HoHintsTest {
protected:
    HoSceneHo* makeGame(const char* sceneName)
    {
        auto game = std::make_unique<HoSceneHo>(content);
        game->initialize(name(sceneName), name("data/scenes/test"));
        game->scriptContext = new HoScriptContext(content, game.get());
        content->addScene(name(sceneName), game.get());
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
        record->listEntry = entries.back().get();
        record->listEntry->takeFirst = true;
        std::string targetName = std::string("target_") + (objectName + 3);
        record->placementTarget = element(game, targetName.c_str(), x, 600);
        return e;
    }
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
        HoSceneHo* game = makeGame("ho_shelf");
        ESceneElement* cup = object(game, "ho_cup", 100);
        ESceneElement* owl = object(game, "ho_owl", 500);
        c.change(cup);
        content->setActiveScene(game);
        content->hints().requestHint();
        EXPECT_EQ(shown(), 1.0f);
        EXPECT_EQ(hudObject("#hint_element", vtElement), c.firstShown ? cup : owl);
        EXPECT_EQ(world.number(hud, "#hint_x"), c.firstShown ? 100.0f : 500.0f);
        // The glitter sparkles on the object's place.
        seedRandom(3);
        content->hints().requestGlitterHint();
        auto* sparkle = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
        ASSERT_NE(sparkle, nullptr);
        EXPECT_EQ(std::string(sparkle->name).rfind("target_", 0), 0u) << sparkle->name;
    }
}

TEST_F(HiddenObjectHints, APickedCopyAlreadyTakenEndsTheObject)
{
    HoSceneHo* game = makeGame("ho_shelf");
    ESceneElement* cup = object(game, "ho_cup", 100);
    ESceneElement* copy = object(game, "ho_cupcopy", 200);
    copy->hoInfo->listEntry->takeFirst = false;
    cup->hoInfo->flyCopy = copy;
    copy->hoInfo->pickStarted = true;
    content->setActiveScene(game);
    content->hints().requestHint();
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
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f) << "no round started";
    game->started = true;
    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), opener);
    game->finished = true;
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f) << "finished";
}

TEST(HoHintsRecords, TargetsElsewhereBecomeCandidatesWithTheirLocation)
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

    EXPECT_EQ(content->hints().addHintTarget(nullptr, nullptr), 0);
    EXPECT_EQ(content->hints().addHintTarget(candle, nullptr), 1);
    EXPECT_EQ(content->hints().addHintTarget(candle, nullptr), 1);
    EXPECT_EQ(content->hints().hintElements().count(), 1) << "once";
    EXPECT_EQ(content->hints().hintItems().count(), 2) << "an item slot for each record in the active scene";

    // Searched through the hall's door, the library's book is a candidate:
    // the door, with the book's location.
    HoHints::ScenePortal record{portal, library, nullptr};
    content->hints().setCurrentPortal(&record);
    EXPECT_EQ(content->hints().addHintTarget(book, nullptr), 2);
    EXPECT_EQ(content->hints().addHintTarget(nullptr, nullptr), 2) << "a task without element counts for the door too";
    // Through the close-up's opener, a sub-zone.
    record = HoHints::ScenePortal{zz, zone, nullptr};
    EXPECT_EQ(content->hints().addHintTarget(letter, nullptr), 2);
    content->hints().setCurrentPortal(nullptr);
    ASSERT_EQ(content->hints().hintCandidates().count(), 2);
    EXPECT_EQ(content->hints().hintCandidates()[0], portal);
    EXPECT_EQ(content->hints().hintCandidates()[1], zz);
    ASSERT_GE(content->hints().hintCandidateLocations().count(), 1);
    EXPECT_EQ(content->hints().hintCandidateLocations()[0], library);
    ASSERT_GE(content->hints().hintSubZones().count(), 1);
    EXPECT_EQ(content->hints().hintSubZones()[0], nullptr);
    EXPECT_GE(content->hints().hintSubZones().indexOf(zone), 0);

    // The carrier of an item not yet found, in a scene searched on its own
    // that is not the active one, is no hint.
    HoInventoryItem key;
    key.name = name("key");
    ESceneElement* shelfKey = world.addElement(library, "key");
    // The item of an inventory piece is not the carried item.
    shelfKey->inventory.setObject(&key, vtInventoryItem);
    content->hints().clearRecords();
    EXPECT_EQ(content->hints().addHintTarget(shelfKey, nullptr), 1);
    EXPECT_EQ(content->hints().hintElements().count(), 1) << "a piece whose item is not picked is still a hint";
    shelfKey->getCustomProperty("inventory_item", true)->value.setObject(&key, vtInventoryItem);
    content->hints().clearRecords();
    EXPECT_EQ(content->hints().addHintTarget(shelfKey, nullptr), 1);
    EXPECT_EQ(content->hints().hintElements().count(), 0) << "not picked: not recorded";
    key.getProperty(name("picked"))->setNumber(1.0f);
    EXPECT_EQ(content->hints().addHintTarget(shelfKey, nullptr), 1);
    ASSERT_EQ(content->hints().hintElements().count(), 1);
    EXPECT_EQ(content->hints().hintElements()[0], shelfKey);
    EXPECT_EQ(content->hints().hintItems().count(), 0) << "items only for targets of the active scene";
}

TEST_F(HoHintsTest, WithoutAnActiveSceneTheAnswersStayCleared)
{
    element(hall, "candle");
    script(hall, "task t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    content->hints().requestHint();
    ASSERT_EQ(shown(), 1.0f);
    content->setActiveScene(nullptr);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
    EXPECT_EQ(world.variable(hud, "#hint_element")->type, vtNone);
    content->hints().requestGlitterHint();
    EXPECT_EQ(world.number(hud, "#hint_for_glitter"), 1.0f);
    EXPECT_EQ(world.variable(hud, "#hint_glitter_element")->type, vtNone);
    content->setActiveScene(hall);
}

TEST_F(HoHintsTest, DoorsThatLeadBothWaysByTheirGotoScenesEndTheSearch)
{
    // The doors name their rooms by "goto_scene" (no portal scene): the
    // search takes them from the secondary queue, each room once for each
    // way in, and the barrel two rooms away is found through the hall's
    // first door.
    auto gotoDoor = [&](HoScene* from, HoScene* to, const char* doorName) {
        ESceneElement* e = element(from, doorName);
        e->getCustomProperty("goto_scene", true)->value.setObject(to, vtScene);
        return e;
    };
    ESceneElement* hallDoor = gotoDoor(hall, library, "door");
    ESceneElement* sideDoor = gotoDoor(hall, library, "side_door");
    gotoDoor(library, hall, "door");
    gotoDoor(library, cellar, "trapdoor");
    gotoDoor(cellar, library, "ladder");
    element(cellar, "barrel");
    script(hall, doorTask("a", "door") + doorTask("b", "side_door") + "init {\n enable @a\n enable @b\n}\n");
    script(library, doorTask("c", "door") + doorTask("d", "trapdoor") + "init {\n enable @c\n enable @d\n}\n");
    script(cellar, doorTask("e", "ladder") +
                       "task barrel $barrel {\n on_click {\n }\n}\ninit {\n enable @e\n enable @barrel\n}\n");

    (void)sideDoor;
    content->hints().requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), hallDoor);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), cellar);
    EXPECT_EQ(content->hints().secondaryQueue().count(), 0);

    // Nothing left: every room is searched once and the answer is nothing.
    cellar->scriptContext->getTask("barrel")->setState(kTaskDisabled);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoHintsTest, ATargetInACloseUpIsHereAndInAnotherLocationsCloseUpIsElsewhere)
{
    // The hall's cupboard opens the hall's close-up (not named "zz_"); the
    // shelf door opens a close-up of the library.
    ESceneElement* cupboard = element(hall, "cupboard", 300, 310);
    cupboard->zoomScene = desk;
    cupboard->getCustomProperty("goto_scene", true)->value.setObject(desk, vtScene);
    ScriptedScene* shelf = world.addScene("library_zz_shelf");
    shelf->parent = library;
    shelf->isZoomZone = true;
    ESceneElement* shelfDoor = element(hall, "shelf_door");
    shelfDoor->zoomScene = shelf;
    shelfDoor->getCustomProperty("goto_scene", true)->value.setObject(shelf, vtScene);
    element(desk, "letter");
    element(shelf, "ledger");
    script(hall, doorTask("z", "cupboard") + doorTask("s", "shelf_door") + "init {\n enable @z\n enable @s\n}\n");
    script(desk, "task l $letter {\n on_click {\n }\n}\ninit {\n enable @l\n}\n");
    script(shelf, "task g $ledger {\n on_click {\n }\n}\n");

    // The letter: the parent walk reaches the current scene, so "here".
    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), cupboard);
    EXPECT_EQ(world.number(hud, "#hint_x"), 300.0f);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), nullptr);

    // The ledger: "elsewhere", the library as the hint scene and its
    // close-up as the second one.
    desk->scriptContext->getTask("l")->setState(kTaskDisabled);
    shelf->scriptContext->getTask("g")->setState(kTaskEnabled);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), shelfDoor);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), library);
    EXPECT_EQ(hudObject("#hint_scene2", vtScene), shelf);
}

TEST_F(HoHintsTest, TheSecondElementIsTheUseOnTarget)
{
    // "on_use $lamp" on the door's task: the lamp is the hint, the door what
    // it is used on.
    ESceneElement* door = element(hall, "door");
    ESceneElement* lamp = element(hall, "lamp", 50, 60);
    script(hall, "task fix $door {\n on_use $lamp {\n }\n}\ninit {\n enable @fix\n}\n");
    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), lamp);
    EXPECT_EQ(hudObject("#hint_element_2", vtElement), door);

    // An offered element that is neither shown nor pro-active is no hint.
    lamp->visible = false;
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
    lamp->proActive.setNumber(1.0f);
    content->hints().requestHint();
    EXPECT_EQ(hudObject("#hint_element", vtElement), lamp);
}

TEST_F(HoHintsTest, ATargetElsewhereThatCarriesAnItemIsShownByTheItem)
{
    // The forced cellar's barrel carries the coin: not found yet, it is no
    // hint; once picked the coin is shown alone.
    HoInventoryItem coin;
    coin.name = name("coin");
    content->inventoryItems.append(&coin);
    ESceneElement* barrel = element(cellar, "barrel");
    barrel->getCustomProperty("inventory_item", true)->value.setObject(&coin, vtInventoryItem);
    script(cellar, "init {\n set #is_forced_to_hint_scene 1\n enable @t\n}\ntask t $barrel {\n on_click {\n }\n}\n");
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
    coin.pickedValue.setNumber(1.0f);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &coin);
    EXPECT_EQ(world.variable(hud, "#hint_element")->type, vtNone);
    // A plus item whose scene is switched off is not offered.
    coin.kind = 3;
    coin.properties.findValue(name("disable_scene"), true)->value.setNumber(1.0f);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
    content->inventoryItems.clear();
}

TEST_F(HoHintsTest, APlusItemsSceneIsSearchedWhileTheItemIsHeld)
{
    ScriptedScene* amuletScene = world.addScene("amulet");
    amuletScene->isInventory = true;
    element(amuletScene, "gem");
    script(amuletScene, "task t $gem {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    HoInventoryItem amulet;
    amulet.name = name("amulet");
    content->inventoryItems.append(&amulet);
    struct Case {
        const char* what;
        int32_t kind;
        float picked, used;
        bool setDisable;
        float disable;
        bool interactiveHere;
        bool searched;
    };
    const Case cases[] = {
        {"held", 3, 1, 0, false, 0, false, true},
        {"not picked", 3, 0, 0, false, 0, false, false},
        {"used", 3, 1, 1, false, 0, false, false},
        {"its scene switched off", 3, 1, 0, true, 1, false, false},
        {"its scene switched on", 3, 1, 0, true, 0, false, true},
        {"a plain item", 0, 1, 0, false, 0, false, false},
        {"the current scene an interactive hidden-object scene", 3, 1, 0, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        amulet.kind = c.kind;
        amulet.pickedValue.setNumber(c.picked);
        amulet.usedValue.setNumber(c.used);
        EValue& disable = amulet.properties.findValue(name("disable_scene"), true)->value;
        if (c.setDisable)
            disable.setNumber(c.disable);
        else
            disable.clear();
        hall->isIho = c.interactiveHere;
        content->hints().requestHint();
        EXPECT_EQ(shown(), c.searched ? 1.0f : 0.0f);
        EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), c.searched ? &amulet : nullptr);
    }
    hall->isIho = false;
    content->inventoryItems.clear();
}

TEST_F(HoHintsTest, PanArrowsOfACloseUpAndOfARoomWithADoorToAVisitedPlace)
{
    // A close-up panned over three by three cells, its view ("BACKGROUND",
    // no margin) on the middle one.
    content->setActiveScene(desk);
    centred(desk, "BACKGROUND", 1536, 1152, 1024, 768);
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 3; ++column) {
            const std::string cell = "pan_scene_" + std::to_string(row * 10 + column);
            centred(desk, cell.c_str(), 512.0f + 1024.0f * (column - 1), 384.0f + 768.0f * (row - 1), 1024, 768);
        }
    for (const char* arrow : {"pan_left", "pan_right", "pan_up", "pan_down"})
        centred(desk, arrow, 1536, 1152, 40, 40);
    ESceneElement* letter = element(desk, "letter");
    script(desk, "init {\n set #e_is_panning 1\n enable @t\n}\ntask t $letter {\n on_click {\n }\n}\n");
    struct Case {
        float x, y;
        const char* element;
        float pointer;
    };
    const Case cases[] = {
        {500, 1152, "pan_left", 6.0f},   {1536, 100, "pan_up", 2.0f},  {500, 100, "pan_up", 2.0f},
        {2600, 2000, "pan_down", 7.0f}, {2600, 1152, "pan_right", 3.0f}, {1536, 1152, "letter", -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        letter->cx.setNumber(c.x);
        letter->cy.setNumber(c.y);
        content->hints().requestHint();
        auto* shownElement = static_cast<ESceneElement*>(hudObject("#hint_element", vtElement));
        ASSERT_NE(shownElement, nullptr);
        EXPECT_STREQ(shownElement->name, c.element);
        EXPECT_EQ(shown(), c.pointer >= 0.0f ? 2.0f : 1.0f);
        if (c.pointer >= 0.0f) {
            EXPECT_EQ(shownElement->getCustomProperty("pointer_index", false)->value.numberOr(0), c.pointer);
        }
    }
    desk->scriptContext->getTask("t")->setState(kTaskDisabled);
    content->setActiveScene(hall);

    // A panned hall whose door to the library is out of view: the arrow
    // leads there while the library was never seen, the door itself once it
    // was.
    centred(hall, "BACKDROP", 512, 384, 2048, 768);
    centred(hall, "pan_scene_11", 512, 384, 1024, 768);
    centred(hall, "pan_scene_12", 1536, 384, 1024, 768);
    ESceneElement* right = centred(hall, "pan_right", 1000, 380, 40, 40);
    ESceneElement* toLibrary = door(hall, library);
    toLibrary->cx.setNumber(1800);
    toLibrary->cy.setNumber(384);
    element(library, "book");
    script(hall, doorTask("d", "portal_library") + "init {\n set #e_is_panning 1\n enable @d\n}\n");
    script(library, "task t $book {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    content->hints().requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), right);
    library->scriptContext->getVariable("#_cgp_is_visited")->value->setNumber(1.0f);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), library);
}

TEST_F(HoHintsTest, LocationChecksCountSkippableMiniGamesAndCloseUps)
{
    // A mini game of the hall reached by its goto scene, and a close-up
    // reached through a portal: each counts while its skip is offered or
    // started. The mini game of another location never counts for the hall.
    ScriptedScene* puzzle = world.addScene("hall_mg_box");
    puzzle->isMiniGame = true;
    puzzle->parent = hall;
    element(puzzle, "board");
    ESceneElement* box = element(hall, "mg_box");
    box->getCustomProperty("goto_scene", true)->value.setObject(puzzle, vtScene);
    door(hall, desk);
    element(desk, "letter");
    script(hall, doorTask("b", "mg_box") + doorTask("d", "portal_hall_zz_desk") + "init {\n enable @b\n enable @d\n}\n");
    script(puzzle, "init {\n set #skip_enabled 0\n}\n");
    script(desk, "init {\n set #skip_started 0\n}\n");
    EValue out;
    content->hints().checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);

    world.variable(puzzle, "#skip_enabled")->setNumber(1.0f);
    content->hints().checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);

    puzzle->parent = library;
    content->hints().checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f) << "not below the hall";

    world.variable(desk, "#skip_started")->setNumber(1.0f);
    content->hints().checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);
    puzzle->parent = hall;
}

TEST(HoHintsLocations, ASingleSceneXmlContentAnswersFromItsTaskRecords)
{
    contenttest::ContentFixture fx({{"data/game.cfg", "serialization.xml=1\nsingle_scene=1\n"}});
    HoContent& content = fx.start();
    ASSERT_TRUE(content.isSingleScene());
    ASSERT_TRUE(content.usesXmlSerialization());
    HoScene hall;
    hall.initialize(name("hall"), name("data/scenes/test"));
    HoScene desk;
    desk.initialize(name("hall_zz_desk"), name("data/scenes/test"));
    desk.parent = &hall;
    HoScene library;
    library.initialize(name("library"), name("data/scenes/test"));
    hall.addTaskInfo("desk", "2")->targetScene = &desk;
    hall.addTaskInfo("go_library", "2")->targetScene = &library;
    ETaskInfo* letter = desk.addTaskInfo("letter", "2");
    library.addTaskInfo("read", "2");

    EValue out;
    content.hints().checkLocationTasks(&hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f) << "the close-up's letter";
    // Another location's work does not count for the hall.
    letter->stateText = "4";
    content.hints().checkLocationTasks(&hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);
    content.hints().checkLocationTasks(&library, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);
    // Without a location the answer is -1.
    content.hints().checkLocationTasks(nullptr, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);
}

TEST_F(HiddenObjectHints, TheObjectsTargetIsTheSecondElement)
{
    HoSceneHo* game = makeGame("ho_shelf");
    ESceneElement* cup = object(game, "ho_cup", 100);
    content->setActiveScene(game);
    content->hints().requestHint();
    EXPECT_EQ(hudObject("#hint_element", vtElement), cup);
    EXPECT_EQ(hudObject("#hint_element_2", vtElement), cup->hoInfo->placementTarget);
}

TEST_F(HiddenObjectHints, ARoomWithNothingLeftToFindAsksItsTasks)
{
    // The cellar is forced into every search and is shown by the item named
    // like it.
    HoInventoryItem item;
    forceCellar(item);
    HoSceneHo* game = makeGame("ho_shelf");
    object(game, "ho_cup", 100)->hoInfo->found = true;
    ESceneElement* owl = element(game, "owl", 700, 100);
    script(game, "task riddle $owl {\n on_click {\n }\n}\ninit {\n enable @riddle\n}\n");
    content->setActiveScene(game);

    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), owl);

    // Nothing in the room: a hidden-object room ends the search there, so
    // the forced cellar is not searched.
    game->scriptContext->getTask("riddle")->setState(kTaskDisabled);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);

    // A hidden-object close-up does not end it...
    game->parent = hall;
    game->isZoomZone = true;
    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &item);
    // ...but while its round runs no item elsewhere is offered.
    game->started = true;
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f);
    content->inventoryItems.clear();
    content->setActiveScene(hall);
}

TEST_F(HoHintsTest, EventBlocksInHintQuery)
{
    // "on_use" with a plus item counts only while the item's scene is
    // switched off.
    HoInventoryItem amulet;
    amulet.name = name("amulet");
    amulet.kind = 3;
    amulet.pickedValue.setNumber(1.0f);
    amulet.countValue.setNumber(1.0f);
    amulet.totalCountValue.setNumber(1.0f);
    element(hall, "chest");
    hall->scriptContext->getVariable("#amulet")->value->setObject(&amulet, vtInventoryItem);
    script(hall, "task open $chest {\n on_use #amulet {\n }\n}\ninit {\n enable @open\n}\n");
    world.hintQuery(hall);
    EXPECT_EQ(content->hints().hintElements().count(), 0);
    amulet.properties.findValue(name("disable_scene"), true)->value.setNumber(1.0f);
    content->hints().clearRecords();
    world.hintQuery(hall);
    EXPECT_EQ(content->hints().hintElements().count(), 1);
    hall->scriptContext->getTask("open")->setState(kTaskDisabled);

    // A mini game looked at from a room searched through a door is queued
    // with that door; in the active scene with itself.
    ScriptedScene* puzzle = world.addScene("library_mg_clock");
    ESceneElement* clock = element(library, "mg_clock");
    clock->getCustomProperty("goto_scene", true)->value.setObject(puzzle, vtScene);
    ESceneElement* toLibrary = door(hall, library);
    script(library, "task look $mg_clock {\n on_look {\n }\n}\ninit {\n enable @look\n}\n");
    content->hints().clearRecords();
    HoHints::ScenePortal record{toLibrary, library, nullptr};
    content->hints().setCurrentPortal(&record);
    world.hintQuery(library);
    content->hints().setCurrentPortal(nullptr);
    ASSERT_EQ(content->hints().secondaryQueue().count(), 1);
    EXPECT_EQ(content->hints().secondaryQueue()[0].element, toLibrary);
    EXPECT_EQ(content->hints().secondaryQueue()[0].scene, puzzle);
    content->hints().clearRecords();
    content->setActiveScene(library);
    world.hintQuery(library);
    ASSERT_EQ(content->hints().secondaryQueue().count(), 1);
    EXPECT_EQ(content->hints().secondaryQueue()[0].element, clock);
    content->setActiveScene(hall);
    content->hints().clearRecords();
}

TEST_F(HoHintsTest, ASwipeTaskIsAHintWhileItsArrowIs)
{
    ScriptedScene* overHud = world.addScene("over_hud");
    content->overHudScene = overHud;
    world.addElement(overHud, "arrow_empty", 0, 0, 40, 40);
    world.addElement(overHud, "arrow_full", 0, 0, 40, 40);
    ESceneElement* curtain = element(hall, "curtain");
    script(hall, "task swipe $curtain {\n on_slide 90 {\n }\n}\ninit {\n enable @swipe\n}\n");
    world.hintQuery(hall);
    ASSERT_EQ(content->hints().hintElements().count(), 1);
    EXPECT_EQ(content->hints().hintElements()[0], curtain);
    // The arrow marked no-hint hides the swipe from the hints.
    ESceneElement* arrow = hall->findLoadedElement(name("e__arrow_empty_"));
    ASSERT_NE(arrow, nullptr);
    arrow->noHint.setNumber(1.0f);
    content->hints().clearRecords();
    world.hintQuery(hall);
    EXPECT_EQ(content->hints().hintElements().count(), 0);
    content->overHudScene = nullptr;
}

TEST_F(HoHintsTest, HintPositionsAreOnTheScreenOfAZoomedScene)
{
    // Zoomed twice around a point 200 pixels right of and 100 below the
    // screen centre: the scene is drawn moved left by 100 + W2 / 2 and up by
    // 50 + H2 / 2.
    element(hall, "candle", 900, 700);
    script(hall, "task t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    const float w2 = screenMetrics.centreX;
    const float h2 = screenMetrics.centreY;
    hall->camera = std::make_unique<HoSceneCamera>(hall);
    hall->camera->setZoom(2.0f, w2 + 200.0f, h2 + 100.0f);
    content->hints().requestHint();
    EXPECT_FLOAT_EQ(world.number(hud, "#hint_x"), 900.0f - (100.0f + w2 / 2.0f));
    EXPECT_FLOAT_EQ(world.number(hud, "#hint_y"), 700.0f - (50.0f + h2 / 2.0f));
    seedRandom(5);
    content->hints().requestGlitterHint();
    EXPECT_FLOAT_EQ(world.number(hud, "#hint_glitter_x"), 900.0f - (100.0f + w2 / 2.0f));
    // Unzoomed (zoom 1 at the centre) the position is the element's own.
    hall->camera->setZoom(1.0f, w2, h2);
    content->hints().requestHint();
    EXPECT_FLOAT_EQ(world.number(hud, "#hint_x"), 900.0f);
    EXPECT_FLOAT_EQ(world.number(hud, "#hint_y"), 700.0f);
}

TEST_F(HoHintsTest, TheQueryFindsTargetsWhateverTheScriptsGaveShowHint)
{
    element(hall, "candle");
    script(hall, "task t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    world.system->scriptContext->getVariable("##show_hint")->value->setNumber(0.0f);
    content->hints().requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(world.number(world.system, "##show_hint"), 1.0f);
}

TEST_F(HiddenObjectHints, TheGlitterSparklesOnACloseUpsOpenerBeforeItsRound)
{
    HoSceneHo* game = makeGame("hall_mho_drawer");
    game->parent = hall;
    game->isZoomZone = true;
    object(game, "ho_key", 100);
    ESceneElement* opener = element(hall, "drawer");
    opener->zoomScene = game;
    opener->portalScene = game;
    script(hall, "action z $drawer {\n on_goto {\n }\n}\ninit {\n enable @z\n}\n");
    content->hints().requestHint();
    EXPECT_EQ(shown(), 0.0f) << "no round started";
    seedRandom(9);
    content->hints().requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), opener);
}

} // namespace
