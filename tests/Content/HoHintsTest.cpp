#include "Content/HoHints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Content/HoInventoryItem.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/Ho/HoSceneHo.h"
#include "Game/HoGame.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptTask.h"
#include "Script/ScriptTestSupport.h"

namespace {

using contenttest::name;

// A shown element of the scene drawn centred at (x, y), with an empty box
// there.
ESceneElement* hintsElement(HoScene* scene, const char* elementName, float x, float y)
{
    auto* e = new ESceneElement();
    e->initialize(scene, elementName);
    e->x.setNumber(x);
    e->y.setNumber(y);
    e->absolute.x.setNumber(x);
    e->absolute.y.setNumber(y);
    e->absolute.width.setNumber(0.0f);
    e->absolute.height.setNumber(0.0f);
    e->absolute.pivotX.setNumber(0.0f);
    e->absolute.pivotY.setNumber(0.0f);
    e->cx.setNumber(x);
    e->cy.setNumber(y);
    return scene->addElement(e);
}

// ---- the searches over a fake of their view ----

// What the hint searches ask of the content (HoHints::View), answered by
// the test: its scenes in catalogue order, the scenes in play, the HUD, the
// items by name, the use offers of this tick and how the content saves; the
// scenes' scripts run on a host of the test's own.
class HintsView : public HoHints::View {
public:
    HoScene* findScene(const char* sceneName) override
    {
        for (HoScene* scene : scenes)
            if (sceneName != nullptr && std::strcmp(scene->name, sceneName) == 0)
                return scene;
        return nullptr;
    }
    int32_t sceneCount() override { return static_cast<int32_t>(scenes.size()); }
    HoScene* sceneAt(int32_t index) override { return scenes[static_cast<size_t>(index)]; }
    HoScene* getSystemScene() const override { return system; }
    HoScene* getCurrentScene() const override { return current; }
    HoScene* getActiveScene() const override { return active; }
    HoScene* hud() const override { return hudScene; }
    HoInventoryItem* findInventoryItem(const char* itemName) const override
    {
        for (HoInventoryItem* item : items)
            if (itemName != nullptr && std::strcmp(item->name, itemName) == 0)
                return item;
        return nullptr;
    }
    bool acceptsUse(const ESceneElement* element) const override { return useOn.count(element) != 0; }
    ESceneElement* useOnTargetOf(const ESceneElement* element) const override
    {
        auto found = useOn.find(element);
        return found != useOn.end() ? found->second : nullptr;
    }
    bool usesXmlSerialization() const override { return xml; }
    bool isSingleScene() const override { return singleScene; }
    HoScriptHost& scriptHost() override { return host; }

    scripttest::TestHost host;
    std::vector<HoScene*> scenes;
    HoScene* system = nullptr;
    HoScene* current = nullptr;
    HoScene* active = nullptr;
    HoScene* hudScene = nullptr;
    std::vector<HoInventoryItem*> items;
    // An element offered for use this tick, and the element it is used on.
    std::map<const ESceneElement*, ESceneElement*> useOn;
    bool xml = false;
    bool singleScene = false;
};

// A room whose scripts are told by what their enabled blocks record in
// hint-query mode, in their order (the search asks a scene that is not a
// hidden-object scene through HoScene::queryHint first). A target is an
// element a task's block records, with the item to use on it (or null); a
// door is an element of an "on_goto" block, which leads the search on: into
// its portal scene once per search (doors that lead both ways would queue
// each other for ever), else into its "goto_scene" later unless that was
// searched (no glitter search here meets such a door; the real block skips
// it then).
class HintsRoom : public HoScene {
public:
    explicit HintsRoom(HoHints& hints) : m_hints(hints) {}

    void target(ESceneElement* element, HoInventoryItem* item = nullptr) { m_blocks.push_back({element, item, false}); }
    void door(ESceneElement* element) { m_blocks.push_back({element, nullptr, true}); }
    // The element's blocks are switched off (their task disabled).
    void forget(const ESceneElement* element)
    {
        m_blocks.erase(std::remove_if(m_blocks.begin(), m_blocks.end(),
                                      [element](const Block& block) { return block.element == element; }),
                       m_blocks.end());
    }

    bool queryHint(EArray<ESceneElement*>& candidates) override
    {
        for (const Block& block : m_blocks) {
            if (!block.door)
                m_hints.addHintTarget(block.element, block.item);
            else
                follow(block.element);
        }
        return true;
    }

private:
    struct Block {
        ESceneElement* element;
        HoInventoryItem* item;
        bool door;
    };
    void follow(ESceneElement* element)
    {
        const HoHints::ScenePortal* through = m_hints.currentPortal();
        ESceneElement* portal = through != nullptr && through->element != nullptr ? through->element : element;
        if (HoScene* scene = element->portalScene) {
            if (!m_hints.wasSearched(scene) && !m_hints.isQueued(scene))
                m_hints.queuePortal(HoHints::ScenePortal{portal, scene, nullptr});
            return;
        }
        ENamedValue* gotoScene = element->getCustomProperty("goto_scene", false);
        if (gotoScene == nullptr || gotoScene->value.type != vtScene)
            return;
        auto* scene = static_cast<HoScene*>(gotoScene->value.payload.object);
        if (!m_hints.wasSearched(scene))
            m_hints.queueLater(HoHints::ScenePortal{portal, scene, nullptr});
    }

    HoHints& m_hints;
    std::vector<Block> m_blocks;
};

// What the HUD that receives the hints' answers holds, read by the tests.
struct HintAnswers {
    float number(HoScene* scene, const char* variable)
    {
        EValue* value = contenttest::sceneVariable(scene, variable);
        return value != nullptr ? value->numberOr(-999.0f) : -999.0f;
    }
    float shown() { return number(hud, "#hint_shown"); }
    void* hudObject(const char* variable, int32_t kind)
    {
        EValue* value = contenttest::sceneVariable(hud, variable);
        return value != nullptr && value->type == kind ? value->payload.object : nullptr;
    }

    HoScene* hud = nullptr;
};

// Three rooms whose doors may lead both ways (hall, library, cellar), a
// close-up of the hall, the system scene and the HUD that receives the
// answers, on a fake of the hints' view. The hall is the current and active
// scene.
class HoHintsTest : public ::testing::Test, protected HintAnswers {
protected:
    void SetUp() override
    {
        view.system = add(std::make_unique<HoScene>(), "game");
        view.host.system = view.system;
        hud = add(std::make_unique<HoScene>(), "hud");
        view.hudScene = hud;
        hall = room("hall");
        library = room("library");
        cellar = room("cellar");
        desk = room("hall_zz_desk");
        desk->parent = hall;
        desk->isZoomZone = true;
        view.current = hall;
        view.active = hall;
    }

    // A scene of the catalogue (the test keeps it).
    template <class Scene>
    Scene* add(std::unique_ptr<Scene> made, const char* sceneName)
    {
        Scene* scene = made.get();
        scene->initialize(name(sceneName), name("data/scenes/test"));
        scene->scriptContext = new HoScriptContext(&view.host, scene);
        view.scenes.push_back(scene);
        view.host.scenes.push_back(scene);
        scenes.push_back(std::move(made));
        return scene;
    }
    HintsRoom* room(const char* sceneName) { return add(std::make_unique<HintsRoom>(hints), sceneName); }
    // An element drawn centred at (x, y).
    static ESceneElement* element(HoScene* scene, const char* elementName, float x = 100, float y = 200)
    {
        return hintsElement(scene, elementName, x, y);
    }
    // An element with a box of w × h centred at (x, y).
    static ESceneElement* centred(HoScene* scene, const char* elementName, float x, float y, float w, float h)
    {
        ESceneElement* e = element(scene, elementName, x, y);
        e->absolute.width.setNumber(w);
        e->absolute.height.setNumber(h);
        e->absolute.pivotX.setNumber(0.5f);
        e->absolute.pivotY.setNumber(0.5f);
        return e;
    }
    // A door of `from` to `to` ("portal_" and the scene's name).
    static ESceneElement* door(HoScene* from, HoScene* to)
    {
        std::string doorName = std::string("portal_") + to->name;
        ESceneElement* e = element(from, doorName.c_str());
        e->portalScene = to;
        return e;
    }
    static ESceneElement* gotoDoor(HoScene* from, HoScene* to, const char* doorName)
    {
        ESceneElement* e = element(from, doorName);
        e->getCustomProperty("goto_scene", true)->value.setObject(to, vtScene);
        return e;
    }
    static void set(HoScene* scene, const char* variable, float number)
    {
        scene->scriptContext->getVariable(name(variable))->value->setNumber(number);
    }
    // The cellar is forced into every search, with a pending task on its
    // barrel, and shown by `item`, named like it.
    void forceCellar(HoInventoryItem& item)
    {
        item.name = name("cellar");
        view.items.push_back(&item);
        cellar->target(element(cellar, "barrel"));
        set(cellar, "#is_forced_to_hint_scene", 1.0f);
    }


    HintsView view;
    HoHints hints{view};
    // The scenes go before the records their elements point at.
    std::vector<std::unique_ptr<HoScene>> scenes;
    HintsRoom* hall = nullptr;
    HintsRoom* library = nullptr;
    HintsRoom* cellar = nullptr;
    HintsRoom* desk = nullptr;
};

TEST_F(HoHintsTest, DoorsBothWaysAreSearchedOnceAndTheSearchEnds)
{
    ESceneElement* toLibrary = door(hall, library);
    hall->door(toLibrary);
    library->door(door(library, hall));
    library->door(door(library, cellar));
    cellar->door(door(cellar, hall));
    cellar->target(element(cellar, "barrel"));

    hints.requestHint();
    // The barrel two rooms away is shown through the hall's own door.
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), cellar);
    EXPECT_EQ(hints.searchQueue().count(), 0) << "queues are emptied after the search";
    EXPECT_EQ(hints.searchedPortals().count(), 0);
}

TEST_F(HoHintsTest, AnItemToUseIsShownWithItsTarget)
{
    HoInventoryItem item;
    item.name = name("key");
    hall->target(element(hall, "chest", 300, 400), &item);
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_STREQ(static_cast<ESceneElement*>(hudObject("#hint_element", vtElement))->name, "chest");
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &item);
    EXPECT_EQ(number(hud, "#hint_x"), 300.0f);
    EXPECT_EQ(number(hud, "#hint_y"), 400.0f);
}

// A scene kind that answers the hint query itself: this one lets a script
// set "#hint_shown" in the middle of the search.
class AnsweringScene : public HoScene {
public:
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
    hall->target(element(hall, "candle"));
    AnsweringScene* answering = add(std::make_unique<AnsweringScene>(), "mahjong");
    answering->hud = hud;
    view.active = answering;
    hints.requestHint();
    EXPECT_EQ(answering->queries, 1);
    EXPECT_EQ(shown(), 5.0f);
    EValue* element = contenttest::sceneVariable(hud, "#hint_element");
    EXPECT_TRUE(element == nullptr || element->type == vtNone);
}

TEST_F(HoHintsTest, AForcedSceneIsSearchedWithoutAWayIn)
{
    // The cellar is searched although no door leads there; what it holds is
    // shown by the item named like it.
    HoInventoryItem item;
    forceCellar(item);
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &item);

    // Without the mark the cellar is not searched.
    set(cellar, "#is_forced_to_hint_scene", 0.0f);
    hints.requestHint();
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
    hall->target(vase);
    set(hall, "#e_is_panning", 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        vase->cx.setNumber(c.x);
        vase->cy.setNumber(c.y);
        vase->getCustomProperty("ignore_panning", true)->value.setNumber(c.ignorePanning ? 1.0f : 0.0f);
        hints.requestHint();
        auto* shownElement = static_cast<ESceneElement*>(hudObject("#hint_element", vtElement));
        ASSERT_NE(shownElement, nullptr);
        EXPECT_STREQ(shownElement->name, c.element);
        if (c.pointer >= 0.0f) {
            EXPECT_EQ(shown(), 2.0f);
            EXPECT_EQ(shownElement->getCustomProperty("pointer_index", false)->value.numberOr(0), c.pointer);
            EXPECT_EQ(number(hud, "#hint_x"), shownElement->cx.numberOr(0));
            EValue* second = contenttest::sceneVariable(hud, "#hint_element_2");
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->type, vtElement);
            EXPECT_EQ(second->payload.object, nullptr);
        } else {
            EXPECT_EQ(shown(), 1.0f);
            EXPECT_EQ(number(hud, "#hint_x"), c.x);
        }
    }
}

TEST_F(HoHintsTest, TheNearestPendingTaskLeadsThroughThePortalOfItsLocation)
{
    // No element of any room has work; the task records do: the hall's
    // record of the library is enabled, the library's own record is pending.
    ESceneElement* toLibrary = element(hall, "portal_library");
    ETaskInfo* go = hall->addTaskInfo("go_library", "2");
    go->targetScene = library;
    library->addTaskInfo("read", "2");
    hints.requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene2", vtScene), library);

    // Without the portal the answer is "elsewhere" with no element.
    toLibrary->name = name("door_library");
    hints.requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), nullptr);

    // Nothing pending: nothing shown.
    library->taskInfos[0]->stateText = "4";
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoHintsTest, GlitterPicksSeededTargetsAndAvoidsTheLastOne)
{
    ESceneElement* candle = element(hall, "candle", 10, 20);
    ESceneElement* vase = element(hall, "vase", 30, 40);
    hall->target(candle);
    hall->target(vase);
    for (uint32_t seed : {1u, 7u, 42u, 2026u}) {
        SCOPED_TRACE(seed);
        hints.forgetGlitterChoice();
        seedRandom(seed);
        std::mt19937 reference(seed);
        const auto expected = static_cast<int32_t>(1.95 * static_cast<double>(reference()) * 0x1p-32);
        hints.requestGlitterHint();
        EXPECT_EQ(number(hud, "#hint_for_glitter"), 1.0f);
        auto* first = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
        EXPECT_EQ(first, expected == 0 ? candle : vase);
        EXPECT_EQ(number(hud, "#hint_glitter_x"), first == candle ? 10.0f : 30.0f);
        // The next draws never repeat the last choice while there are two.
        for (int i = 0; i < 5; ++i) {
            hints.requestGlitterHint();
            auto* next = static_cast<ESceneElement*>(hudObject("#hint_glitter_element", vtElement));
            EXPECT_NE(next, first);
            first = next;
        }
    }
    // With one target it is chosen again.
    hall->forget(vase);
    hints.requestGlitterHint();
    hints.requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), candle);

    // Nothing to choose: empty.
    hall->forget(candle);
    hints.requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), nullptr);
}

TEST_F(HoHintsTest, SkippableMiniGamesAreShownByTheirWayIn)
{
    HintsRoom* puzzle = room("mg_puzzle");
    puzzle->isMiniGame = true;
    puzzle->parent = hall;
    ESceneElement* toPuzzle = door(hall, puzzle);
    element(puzzle, "board");
    hall->door(toPuzzle);
    set(puzzle, "#skip_enabled", 0.0f);
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
    set(puzzle, "#skip_enabled", 1.0f);
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toPuzzle);
}

TEST_F(HoHintsTest, LocationChecksAnswerWhetherSomethingIsLeft)
{
    hall->door(door(hall, library));
    ESceneElement* book = element(library, "book");
    ESceneElement* letter = element(desk, "letter");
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
        library->forget(book);
        desk->forget(letter);
        if (c.bookEnabled)
            library->target(book);
        if (c.letterEnabled)
            desk->target(letter);
        out.clear();
        hints.checkLocationTasks(hall, &out);
        EXPECT_EQ(out.numberOr(99.0f), c.hall);
        hints.checkLocationTasks(library, &out);
        EXPECT_EQ(out.numberOr(99.0f), c.library);
    }

    // Without an output the location comes from "##check_location_name" and
    // the answer goes to "##location_tasks_state".
    desk->forget(letter);
    library->target(book);
    view.system->scriptContext->getVariable("##check_location_name")->value->setText(name("library"));
    hints.checkLocationTasks(nullptr, nullptr);
    EXPECT_EQ(number(view.system, "##location_tasks_state"), 0.0f);
    view.system->scriptContext->getVariable("##check_location_name")->value->setText(name("nowhere"));
    hints.checkLocationTasks(hall, nullptr);
    EXPECT_EQ(number(view.system, "##location_tasks_state"), -1.0f);
}

TEST_F(HoHintsTest, LocationChecksSearchTheLocationsCloseUps)
{
    // The close-up is reached through the hall's goto scene (the secondary
    // queue) and lies below the hall: its letter counts for the hall.
    ESceneElement* zz = gotoDoor(hall, desk, "zz_desk");
    zz->zoomScene = desk;
    hall->door(zz);
    ESceneElement* letter = element(desk, "letter");
    desk->target(letter);
    EValue out;
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);
    desk->forget(letter);
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);
}

// A hidden-object scene of the test's own: objects with their records, as
// a round leaves them.
class HiddenObjectHints : public HoHintsTest {
protected:
    HoSceneHo* makeGame(const char* sceneName) { return add(std::make_unique<HoSceneHo>(), sceneName); }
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
    void TearDown() override { scenes.clear(); }

    std::vector<std::unique_ptr<HoSceneElementHoInfo>> records;
    std::vector<std::unique_ptr<HoSceneHoListEntry>> entries;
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
        view.active = game;
        hints.requestHint();
        EXPECT_EQ(hudObject("#hint_element", vtElement), c.firstShown ? cup : owl);
        EXPECT_EQ(number(hud, "#hint_x"), c.firstShown ? 100.0f : 500.0f);
        // The glitter sparkles on the object's place.
        seedRandom(3);
        hints.requestGlitterHint();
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
    view.active = game;
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HiddenObjectHints, ACloseUpWithARoundRunningIsShownByItsOpener)
{
    HoSceneHo* game = makeGame("hall_mho_drawer");
    game->parent = hall;
    game->isZoomZone = true;
    object(game, "ho_key", 100);
    ESceneElement* opener = gotoDoor(hall, game, "zz_drawer");
    opener->zoomScene = game;
    hall->door(opener);
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f) << "no round started";
    game->started = true;
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), opener);
    game->finished = true;
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f) << "finished";
}

TEST_F(HoHintsTest, TargetsElsewhereBecomeCandidatesWithTheirLocation)
{
    ESceneElement* candle = element(hall, "candle");
    ESceneElement* portal = element(hall, "portal_library");
    ESceneElement* zz = element(hall, "zz_desk");
    zz->zoomScene = desk;
    ESceneElement* book = element(library, "book");
    ESceneElement* letter = element(desk, "letter");

    EXPECT_EQ(hints.addHintTarget(nullptr, nullptr), 0);
    EXPECT_EQ(hints.addHintTarget(candle, nullptr), 1);
    EXPECT_EQ(hints.addHintTarget(candle, nullptr), 1);
    EXPECT_EQ(hints.hintElements().count(), 1) << "once";
    EXPECT_EQ(hints.hintItems().count(), 2) << "an item slot for each record in the active scene";

    // Searched through the hall's door, the library's book is a candidate:
    // the door, with the book's location.
    HoHints::ScenePortal record{portal, library, nullptr};
    hints.setCurrentPortal(&record);
    EXPECT_EQ(hints.addHintTarget(book, nullptr), 2);
    EXPECT_EQ(hints.addHintTarget(nullptr, nullptr), 2) << "a task without element counts for the door too";
    // Through the close-up's opener, a sub-zone.
    record = HoHints::ScenePortal{zz, desk, nullptr};
    EXPECT_EQ(hints.addHintTarget(letter, nullptr), 2);
    hints.setCurrentPortal(nullptr);
    ASSERT_EQ(hints.hintCandidates().count(), 2);
    EXPECT_EQ(hints.hintCandidates()[0], portal);
    EXPECT_EQ(hints.hintCandidates()[1], zz);
    ASSERT_GE(hints.hintCandidateLocations().count(), 1);
    EXPECT_EQ(hints.hintCandidateLocations()[0], library);
    ASSERT_GE(hints.hintSubZones().count(), 1);
    EXPECT_EQ(hints.hintSubZones()[0], nullptr);
    EXPECT_GE(hints.hintSubZones().indexOf(desk), 0);

    // The carrier of an item not yet found, in a scene searched on its own
    // that is not the active one, is no hint.
    HoInventoryItem key;
    key.name = name("key");
    ESceneElement* shelfKey = element(library, "key");
    // The item of an inventory piece is not the carried item.
    shelfKey->inventory.setObject(&key, vtInventoryItem);
    hints.clearRecords();
    EXPECT_EQ(hints.addHintTarget(shelfKey, nullptr), 1);
    EXPECT_EQ(hints.hintElements().count(), 1) << "a piece whose item is not picked is still a hint";
    shelfKey->getCustomProperty("inventory_item", true)->value.setObject(&key, vtInventoryItem);
    hints.clearRecords();
    EXPECT_EQ(hints.addHintTarget(shelfKey, nullptr), 1);
    EXPECT_EQ(hints.hintElements().count(), 0) << "not picked: not recorded";
    key.getProperty(name("picked"))->setNumber(1.0f);
    EXPECT_EQ(hints.addHintTarget(shelfKey, nullptr), 1);
    ASSERT_EQ(hints.hintElements().count(), 1);
    EXPECT_EQ(hints.hintElements()[0], shelfKey);
    EXPECT_EQ(hints.hintItems().count(), 0) << "items only for targets of the active scene";
}

TEST_F(HoHintsTest, WithoutAnActiveSceneTheAnswersStayCleared)
{
    hall->target(element(hall, "candle"));
    hints.requestHint();
    ASSERT_EQ(shown(), 1.0f);
    view.active = nullptr;
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
    EXPECT_EQ(contenttest::sceneVariable(hud, "#hint_element")->type, vtNone);
    hints.requestGlitterHint();
    EXPECT_EQ(number(hud, "#hint_for_glitter"), 1.0f);
    EXPECT_EQ(contenttest::sceneVariable(hud, "#hint_glitter_element")->type, vtNone);
}

TEST_F(HoHintsTest, DoorsThatLeadBothWaysByTheirGotoScenesEndTheSearch)
{
    // The doors name their rooms by "goto_scene" (no portal scene): the
    // search takes them from the secondary queue, each room once for each
    // way in, and the barrel two rooms away is found through the hall's
    // first door.
    ESceneElement* hallDoor = gotoDoor(hall, library, "door");
    hall->door(hallDoor);
    hall->door(gotoDoor(hall, library, "side_door"));
    library->door(gotoDoor(library, hall, "door"));
    library->door(gotoDoor(library, cellar, "trapdoor"));
    cellar->door(gotoDoor(cellar, library, "ladder"));
    ESceneElement* barrel = element(cellar, "barrel");
    cellar->target(barrel);

    hints.requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), hallDoor);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), cellar);
    EXPECT_EQ(hints.secondaryQueue().count(), 0);

    // Nothing left: every room is searched once and the answer is nothing.
    cellar->forget(barrel);
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoHintsTest, ATargetInACloseUpIsHereAndInAnotherLocationsCloseUpIsElsewhere)
{
    // The hall's cupboard opens the hall's close-up (not named "zz_"); the
    // shelf door opens a close-up of the library.
    ESceneElement* cupboard = gotoDoor(hall, desk, "cupboard");
    cupboard->cx.setNumber(300);
    cupboard->cy.setNumber(310);
    cupboard->zoomScene = desk;
    HintsRoom* shelf = room("library_zz_shelf");
    shelf->parent = library;
    shelf->isZoomZone = true;
    ESceneElement* shelfDoor = gotoDoor(hall, shelf, "shelf_door");
    shelfDoor->zoomScene = shelf;
    hall->door(cupboard);
    hall->door(shelfDoor);
    ESceneElement* letter = element(desk, "letter");
    ESceneElement* ledger = element(shelf, "ledger");
    desk->target(letter);

    // The letter: the parent walk reaches the current scene, so "here".
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), cupboard);
    EXPECT_EQ(number(hud, "#hint_x"), 300.0f);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), nullptr);

    // The ledger: "elsewhere", the library as the hint scene and its
    // close-up as the second one.
    desk->forget(letter);
    shelf->target(ledger);
    hints.requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), shelfDoor);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), library);
    EXPECT_EQ(hudObject("#hint_scene2", vtScene), shelf);
}

TEST_F(HoHintsTest, TheSecondElementIsTheUseOnTarget)
{
    // The lamp is offered for use on the door this tick: the lamp is the
    // hint, the door what it is used on.
    ESceneElement* door = element(hall, "door");
    ESceneElement* lamp = element(hall, "lamp", 50, 60);
    view.useOn[lamp] = door;
    hall->target(lamp);
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), lamp);
    EXPECT_EQ(hudObject("#hint_element_2", vtElement), door);
    EXPECT_EQ(number(hud, "#hint_x"), 50.0f);

    // Without the offer there is no second element.
    view.useOn.clear();
    hints.requestHint();
    EXPECT_EQ(hudObject("#hint_element", vtElement), lamp);
    EXPECT_EQ(contenttest::sceneVariable(hud, "#hint_element_2")->type, vtNone);
}

TEST_F(HoHintsTest, ATargetElsewhereThatCarriesAnItemIsShownByTheItem)
{
    // The forced cellar's barrel carries the coin: not found yet, it is no
    // hint; once picked the coin is shown alone.
    HoInventoryItem coin;
    coin.name = name("coin");
    view.items.push_back(&coin);
    ESceneElement* barrel = element(cellar, "barrel");
    barrel->getCustomProperty("inventory_item", true)->value.setObject(&coin, vtInventoryItem);
    cellar->target(barrel);
    set(cellar, "#is_forced_to_hint_scene", 1.0f);
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
    coin.pickedValue.setNumber(1.0f);
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &coin);
    EXPECT_EQ(contenttest::sceneVariable(hud, "#hint_element")->type, vtNone);
    // A plus item whose scene is switched off is not offered.
    coin.kind = 3;
    coin.properties.findValue(name("disable_scene"), true)->value.setNumber(1.0f);
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoHintsTest, APlusItemsSceneIsSearchedWhileTheItemIsHeld)
{
    HintsRoom* amuletScene = room("amulet");
    amuletScene->isInventory = true;
    amuletScene->target(element(amuletScene, "gem"));
    HoInventoryItem amulet;
    amulet.name = name("amulet");
    view.items.push_back(&amulet);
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
        hints.requestHint();
        EXPECT_EQ(shown(), c.searched ? 1.0f : 0.0f);
        EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), c.searched ? &amulet : nullptr);
    }
}

TEST_F(HoHintsTest, PanArrowsOfACloseUpAndOfARoomWithADoorToAVisitedPlace)
{
    // A close-up panned over three by three cells, its view ("BACKGROUND",
    // no margin) on the middle one.
    view.active = desk;
    centred(desk, "BACKGROUND", 1536, 1152, 1024, 768);
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 3; ++column) {
            const std::string cell = "pan_scene_" + std::to_string(row * 10 + column);
            centred(desk, cell.c_str(), 512.0f + 1024.0f * (column - 1), 384.0f + 768.0f * (row - 1), 1024, 768);
        }
    for (const char* arrow : {"pan_left", "pan_right", "pan_up", "pan_down"})
        centred(desk, arrow, 1536, 1152, 40, 40);
    ESceneElement* letter = element(desk, "letter");
    desk->target(letter);
    set(desk, "#e_is_panning", 1.0f);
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
        hints.requestHint();
        auto* shownElement = static_cast<ESceneElement*>(hudObject("#hint_element", vtElement));
        ASSERT_NE(shownElement, nullptr);
        EXPECT_STREQ(shownElement->name, c.element);
        EXPECT_EQ(shown(), c.pointer >= 0.0f ? 2.0f : 1.0f);
        if (c.pointer >= 0.0f) {
            EXPECT_EQ(shownElement->getCustomProperty("pointer_index", false)->value.numberOr(0), c.pointer);
        }
    }
    desk->forget(letter);
    view.active = hall;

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
    hall->door(toLibrary);
    set(hall, "#e_is_panning", 1.0f);
    library->target(element(library, "book"));
    hints.requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), right);
    set(library, "#_cgp_is_visited", 1.0f);
    hints.requestHint();
    EXPECT_EQ(shown(), 2.0f);
    EXPECT_EQ(hudObject("#hint_element", vtElement), toLibrary);
    EXPECT_EQ(hudObject("#hint_scene", vtScene), library);
}

TEST_F(HoHintsTest, LocationChecksCountSkippableMiniGamesAndCloseUps)
{
    // A mini game of the hall reached by its goto scene, and a close-up
    // reached through a portal: each counts while its skip is offered or
    // started. The mini game of another location never counts for the hall.
    HintsRoom* puzzle = room("hall_mg_box");
    puzzle->isMiniGame = true;
    puzzle->parent = hall;
    element(puzzle, "board");
    hall->door(gotoDoor(hall, puzzle, "mg_box"));
    hall->door(door(hall, desk));
    element(desk, "letter");
    set(puzzle, "#skip_enabled", 0.0f);
    set(desk, "#skip_started", 0.0f);
    EValue out;
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);

    set(puzzle, "#skip_enabled", 1.0f);
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);

    puzzle->parent = library;
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f) << "not below the hall";

    set(desk, "#skip_started", 1.0f);
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);
}

TEST_F(HoHintsTest, ASingleSceneXmlContentAnswersFromItsTaskRecords)
{
    view.xml = true;
    view.singleScene = true;
    hall->addTaskInfo("desk", "2")->targetScene = desk;
    hall->addTaskInfo("go_library", "2")->targetScene = library;
    ETaskInfo* letter = desk->addTaskInfo("letter", "2");
    library->addTaskInfo("read", "2");

    EValue out;
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f) << "the close-up's letter";
    // Another location's work does not count for the hall.
    letter->stateText = "4";
    hints.checkLocationTasks(hall, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);
    hints.checkLocationTasks(library, &out);
    EXPECT_EQ(out.numberOr(99.0f), 0.0f);
    // Without a location the answer is -1.
    hints.checkLocationTasks(nullptr, &out);
    EXPECT_EQ(out.numberOr(99.0f), -1.0f);
}

TEST_F(HiddenObjectHints, TheObjectsTargetIsTheSecondElement)
{
    HoSceneHo* game = makeGame("ho_shelf");
    ESceneElement* cup = object(game, "ho_cup", 100);
    view.active = game;
    hints.requestHint();
    EXPECT_EQ(hudObject("#hint_element", vtElement), cup);
    EXPECT_EQ(hudObject("#hint_element_2", vtElement), cup->hoInfo->placementTarget);
}

TEST_F(HiddenObjectHints, ARoomWithNothingLeftToFindEndsTheSearchUnlessItIsACloseUp)
{
    // The cellar is forced into every search and is shown by the item named
    // like it. The room's own scripts have nothing to do (they are asked
    // when nothing is left to find; see the scripts' tests below).
    HoInventoryItem item;
    forceCellar(item);
    HoSceneHo* game = makeGame("ho_shelf");
    object(game, "ho_cup", 100)->hoInfo->found = true;
    view.active = game;

    // A hidden-object room ends the search there, so the forced cellar is
    // not searched.
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);

    // A hidden-object close-up does not end it...
    game->parent = hall;
    game->isZoomZone = true;
    hints.requestHint();
    EXPECT_EQ(shown(), 1.0f);
    EXPECT_EQ(hudObject("#hint_element_item", vtInventoryItem), &item);
    // ...but while its round runs no item elsewhere is offered.
    game->started = true;
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f);
}

TEST_F(HoHintsTest, HintPositionsAreOnTheScreenOfAZoomedScene)
{
    // Zoomed twice around a point 200 pixels right of and 100 below the
    // screen centre: the scene is drawn moved left by 100 + W2 / 2 and up by
    // 50 + H2 / 2.
    hall->target(element(hall, "candle", 900, 700));
    const float w2 = screenMetrics.centreX;
    const float h2 = screenMetrics.centreY;
    hall->camera = std::make_unique<HoSceneCamera>(hall);
    hall->camera->setZoom(2.0f, w2 + 200.0f, h2 + 100.0f);
    hints.requestHint();
    EXPECT_FLOAT_EQ(number(hud, "#hint_x"), 900.0f - (100.0f + w2 / 2.0f));
    EXPECT_FLOAT_EQ(number(hud, "#hint_y"), 700.0f - (50.0f + h2 / 2.0f));
    seedRandom(5);
    hints.requestGlitterHint();
    EXPECT_FLOAT_EQ(number(hud, "#hint_glitter_x"), 900.0f - (100.0f + w2 / 2.0f));
    // Unzoomed (zoom 1 at the centre) the position is the element's own.
    hall->camera->setZoom(1.0f, w2, h2);
    hints.requestHint();
    EXPECT_FLOAT_EQ(number(hud, "#hint_x"), 900.0f);
    EXPECT_FLOAT_EQ(number(hud, "#hint_y"), 700.0f);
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
    hall->door(opener);
    hints.requestHint();
    EXPECT_EQ(shown(), 0.0f) << "no round started";
    seedRandom(9);
    hints.requestGlitterHint();
    EXPECT_EQ(hudObject("#hint_glitter_element", vtElement), opener);
}

// ---- the scripts' event blocks and the content's hints ----

// A started content whose catalogue names the HUD, which receives the
// answers, and the over-HUD, which holds the swipe arrows' pictures; rooms
// of the test's own join it, their scripts read from text: the hall, the
// library, the cellar and the hall's close-up. The hall is the current and
// active scene.
class HintScripts : public HintAnswers {
public:
    HintScripts()
        : fx({{"data/main/scenes.cfg", "data/main/common/hud/hud\ndata/main/common/over_hud/over_hud\n"},
              {"data/main/common/hud/hud.scene", "; the answers\n"},
              {"data/main/common/over_hud/over_hud.scene", "O arrow_empty\nW 40\nH 40\nO arrow_full\nW 40\nH 40\n"}})
    {
        content = &fx.start();
        hud = content->findScene("hud");
        hall = addScene("hall");
        library = addScene("library");
        cellar = addScene("cellar");
        desk = addScene("hall_zz_desk");
        desk->parent = hall;
        desk->isZoomZone = true;
        content->setCurrentScene(hall);
        content->setActiveScene(hall);
    }
    ~HintScripts()
    {
        // Scenes go before the content they belong to.
        scenes.clear();
    }
    HintScripts(const HintScripts&) = delete;
    HintScripts& operator=(const HintScripts&) = delete;

    template <class Scene = HoScene>
    Scene* addScene(const char* sceneName)
    {
        auto scene = std::make_unique<Scene>(content);
        scene->initialize(name(sceneName), name("data/scenes/test"));
        scene->scriptContext = new HoScriptContext(content, scene.get());
        content->addScene(name(sceneName), scene.get());
        Scene* added = scene.get();
        scenes.push_back(std::move(scene));
        return added;
    }
    // An element drawn centred at (x, y).
    static ESceneElement* element(HoScene* scene, const char* elementName, float x = 100, float y = 200)
    {
        return hintsElement(scene, elementName, x, y);
    }
    // Parses the text into the scene's script and runs pre-init and init.
    static void script(HoScene* scene, const std::string& text)
    {
        scene->scriptContext->parseScriptText(text.c_str(), nullptr, "test", false);
        scene->scriptContext->runPreInit();
        scene->scriptContext->runInit();
    }
    // One handler-list evaluation of the scene in hint-query mode.
    void hintQuery(HoScene* scene)
    {
        HoScriptHost::DispatchScope mode(*content, HoScriptHost::DispatchScope::HintQuery);
        scene->scriptContext->evaluateHandlers();
    }

    contenttest::ContentFixture fx;
    HoContent* content = nullptr;
    HoScene* hall = nullptr;
    HoScene* library = nullptr;
    HoScene* cellar = nullptr;
    HoScene* desk = nullptr;
    std::vector<std::unique_ptr<HoScene>> scenes;
};

std::string doorTask(const char* taskName, const std::string& doorName)
{
    return std::string("action ") + taskName + " $" + doorName + " {\n on_goto {\n }\n}\n";
}

TEST(HoHintsScripts, EachOutcomeOfTheHintButton)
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
        HintScripts w;
        auto add = [&](HoScene* s, const char* n) { return HintScripts::element(s, n, 40, 50); };
        add(w.hall, "candle");
        add(w.hall, "lamp")->noHint.setNumber(1.0f);
        ESceneElement* toLibrary = add(w.hall, "portal_library");
        toLibrary->portalScene = w.library;
        ESceneElement* zz = add(w.hall, "zz_desk");
        zz->zoomScene = w.desk;
        zz->getCustomProperty("goto_scene", true)->value.setObject(w.desk, vtScene);
        add(w.library, "book");
        add(w.desk, "letter");
        HintScripts::script(w.hall, std::string(c.hallScript) + "action door $portal_library {\n on_goto {\n }\n}\n");
        w.hall->scriptContext->getTask("door")->setState(kTaskEnabled);
        HintScripts::script(w.library, c.libraryScript);
        HintScripts::script(w.desk, c.deskScript);

        w.content->hints().requestHint();
        EXPECT_EQ(w.shown(), c.shown);
        EValue* element = contenttest::sceneVariable(w.hud, "#hint_element");
        ASSERT_NE(element, nullptr);
        if (c.element != nullptr) {
            ASSERT_EQ(element->type, vtElement);
            EXPECT_STREQ(static_cast<ESceneElement*>(element->payload.object)->name, c.element);
            EXPECT_EQ(w.number(w.hud, "#hint_x"), 40.0f);
            EXPECT_EQ(w.number(w.hud, "#hint_y"), 50.0f);
        } else if (c.shown == 3.0f) {
            ASSERT_EQ(element->type, vtTask);
            EXPECT_EQ(element->payload.object, w.hall->scriptContext->getTask("t"));
        } else {
            EXPECT_EQ(element->type, vtNone);
        }
        EValue* scene = contenttest::sceneVariable(w.hud, "#hint_scene");
        if (c.scene != nullptr) {
            ASSERT_NE(scene, nullptr);
            ASSERT_EQ(scene->type, vtScene);
            EXPECT_STREQ(static_cast<HoScene*>(scene->payload.object)->name, c.scene);
        } else {
            EXPECT_TRUE(scene == nullptr || scene->type == vtNone);
        }
    }
}

TEST(HoHintsScripts, AGotoBlockQueuesADoorsSceneOnce)
{
    // The event block itself queues a door's scene once: not again while it
    // waits in the queue, nor once it was searched.
    HintScripts w;
    HintScripts::element(w.library, "portal_hall")->portalScene = w.hall;
    HintScripts::element(w.library, "portal_cellar")->portalScene = w.cellar;
    HintScripts::script(w.library, doorTask("b", "portal_hall") + doorTask("c", "portal_cellar") +
                                       "init {\n enable @b\n enable @c\n}\n");
    HoHints& hints = w.content->hints();
    hints.clearRecords();
    w.hintQuery(w.library);
    w.hintQuery(w.library);
    ASSERT_EQ(hints.searchQueue().count(), 2);
    EXPECT_EQ(hints.searchQueue()[0].scene, w.hall);
    EXPECT_EQ(hints.searchQueue()[1].scene, w.cellar);
    hints.clearRecords();
    hints.markSearched(HoHints::ScenePortal{nullptr, w.hall, nullptr});
    w.hintQuery(w.library);
    ASSERT_EQ(hints.searchQueue().count(), 1);
    EXPECT_EQ(hints.searchQueue()[0].scene, w.cellar);
    hints.clearRecords();
}

TEST(HoHintsScripts, EventBlocksInHintQuery)
{
    HintScripts w;
    HoHints& hints = w.content->hints();
    // "on_use" with a plus item counts only while the item's scene is
    // switched off.
    HoInventoryItem amulet;
    amulet.name = name("amulet");
    amulet.kind = 3;
    amulet.pickedValue.setNumber(1.0f);
    amulet.countValue.setNumber(1.0f);
    amulet.totalCountValue.setNumber(1.0f);
    HintScripts::element(w.hall, "chest");
    w.hall->scriptContext->getVariable("#amulet")->value->setObject(&amulet, vtInventoryItem);
    HintScripts::script(w.hall, "task open $chest {\n on_use #amulet {\n }\n}\ninit {\n enable @open\n}\n");
    w.hintQuery(w.hall);
    EXPECT_EQ(hints.hintElements().count(), 0);
    amulet.properties.findValue(name("disable_scene"), true)->value.setNumber(1.0f);
    hints.clearRecords();
    w.hintQuery(w.hall);
    EXPECT_EQ(hints.hintElements().count(), 1);
    w.hall->scriptContext->getTask("open")->setState(kTaskDisabled);

    // A mini game looked at from a room searched through a door is queued
    // with that door; in the active scene with itself.
    HoScene* puzzle = w.addScene("library_mg_clock");
    ESceneElement* clock = HintScripts::element(w.library, "mg_clock");
    clock->getCustomProperty("goto_scene", true)->value.setObject(puzzle, vtScene);
    ESceneElement* toLibrary = HintScripts::element(w.hall, "portal_library");
    toLibrary->portalScene = w.library;
    HintScripts::script(w.library, "task look $mg_clock {\n on_look {\n }\n}\ninit {\n enable @look\n}\n");
    hints.clearRecords();
    HoHints::ScenePortal record{toLibrary, w.library, nullptr};
    hints.setCurrentPortal(&record);
    w.hintQuery(w.library);
    hints.setCurrentPortal(nullptr);
    ASSERT_EQ(hints.secondaryQueue().count(), 1);
    EXPECT_EQ(hints.secondaryQueue()[0].element, toLibrary);
    EXPECT_EQ(hints.secondaryQueue()[0].scene, puzzle);
    hints.clearRecords();
    w.content->setActiveScene(w.library);
    w.hintQuery(w.library);
    ASSERT_EQ(hints.secondaryQueue().count(), 1);
    EXPECT_EQ(hints.secondaryQueue()[0].element, clock);
    w.content->setActiveScene(w.hall);
    hints.clearRecords();
}

TEST(HoHintsScripts, AnElementOfferedForUseIsAHintWhileItIsShownOrProActive)
{
    // "on_use $lamp" on the door's task: the lamp is the hint, the door what
    // it is used on.
    HintScripts w;
    ESceneElement* door = HintScripts::element(w.hall, "door");
    ESceneElement* lamp = HintScripts::element(w.hall, "lamp", 50, 60);
    HintScripts::script(w.hall, "task fix $door {\n on_use $lamp {\n }\n}\ninit {\n enable @fix\n}\n");
    w.content->hints().requestHint();
    EXPECT_EQ(w.shown(), 1.0f);
    EXPECT_EQ(w.hudObject("#hint_element", vtElement), lamp);
    EXPECT_EQ(w.hudObject("#hint_element_2", vtElement), door);

    // An offered element that is neither shown nor pro-active is no hint.
    lamp->visible = false;
    w.content->hints().requestHint();
    EXPECT_EQ(w.shown(), 0.0f);
    lamp->proActive.setNumber(1.0f);
    w.content->hints().requestHint();
    EXPECT_EQ(w.hudObject("#hint_element", vtElement), lamp);
}

TEST(HoHintsScripts, ASwipeTaskIsAHintWhileItsArrowIs)
{
    HintScripts w;
    HoHints& hints = w.content->hints();
    ESceneElement* curtain = HintScripts::element(w.hall, "curtain");
    HintScripts::script(w.hall, "task swipe $curtain {\n on_slide 90 {\n }\n}\ninit {\n enable @swipe\n}\n");
    w.hintQuery(w.hall);
    ASSERT_EQ(hints.hintElements().count(), 1);
    EXPECT_EQ(hints.hintElements()[0], curtain);
    // The arrow marked no-hint hides the swipe from the hints.
    ESceneElement* arrow = w.hall->findLoadedElement(name("e__arrow_empty_"));
    ASSERT_NE(arrow, nullptr);
    arrow->noHint.setNumber(1.0f);
    hints.clearRecords();
    w.hintQuery(w.hall);
    EXPECT_EQ(hints.hintElements().count(), 0);
}

TEST(HoHintsScripts, TheQueryFindsTargetsWhateverTheScriptsGaveShowHint)
{
    HintScripts w;
    HintScripts::element(w.hall, "candle");
    HintScripts::script(w.hall, "task t $candle {\n on_click {\n }\n}\ninit {\n enable @t\n}\n");
    HoScene* system = w.content->getSystemScene();
    system->scriptContext->getVariable("##show_hint")->value->setNumber(0.0f);
    w.content->hints().requestHint();
    EXPECT_EQ(w.shown(), 1.0f);
    EXPECT_EQ(w.number(system, "##show_hint"), 1.0f);
}

TEST(HoHintsScripts, AHiddenObjectRoomWithNothingLeftToFindAsksItsScripts)
{
    HintScripts w;
    HoSceneHo* game = w.addScene<HoSceneHo>("ho_shelf");
    ESceneElement* owl = HintScripts::element(game, "owl", 700, 100);
    HintScripts::script(game, "task riddle $owl {\n on_click {\n }\n}\ninit {\n enable @riddle\n}\n");
    w.content->setActiveScene(game);
    w.content->hints().requestHint();
    EXPECT_EQ(w.shown(), 1.0f);
    EXPECT_EQ(w.hudObject("#hint_element", vtElement), owl);
    w.content->setActiveScene(w.hall);
}

} // namespace
