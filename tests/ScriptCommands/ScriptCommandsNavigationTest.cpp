/*
 * Drives the commands that move between scenes, open and close mini scenes and rebuild rooms, all
 * through script text, and checks the scene stack and content state they lead to. The Navigation
 * fixture owns the engine, the contents and the scenes; nothing advances by itself, so a test
 * calls enter() to settle in a scene and step() to move transitions on. The last group removes
 * elements while scripts still hold values naming them, then runs the matching commands of the
 * core table on those values and counts the log's reports.
 */
#include "ScriptCommands/ScriptCommandsNavigation.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/EMiniSceneInfo.h"
#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::ScopedHandler;

// Scenes of a content on a core without a game. Script text runs in a
// scene's context as a block of its own; the content's transition and mini
// scenes are stepped by the test.
class Navigation {
public:
    // The folder is handed to every scene that add() creates. The goto_clean test passes a
    // temporary one, so that a rebuilt scene reads its script from files written there.
    explicit Navigation(const char* folder = "data/test") : m_folder(folder)
    {
        core = std::make_unique<HoEngine>(nullptr);
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        core->setCurrentContent(content.get());
    }
    // The engine first lets go of both contents, then the contents go before the scenes they refer
    // to, and the engine goes last. Changing this order would leave one of them with pointers to
    // freed objects.
    ~Navigation()
    {
        core->setLoadingContent(nullptr);
        core->setCurrentContent(nullptr);
        other.reset();
        content.reset();
        scenes.clear();
        core.reset();
    }
    Navigation(const Navigation&) = delete;
    Navigation& operator=(const Navigation&) = delete;

    // Registers the scene with the given content, or with the main one when owner is null. The
    // script is parsed before setup() and the init phases, so its init block has already run when
    // the scene is returned; elements added afterwards are unknown to it.
    HoScene* add(const char* name, HoContent* owner = nullptr, const std::string& script = "")
    {
        owner = owner != nullptr ? owner : content.get();
        auto scene = std::make_unique<HoScene>(owner);
        scene->initialize(intern(name), intern(m_folder.c_str()));
        scene->scriptContext = new HoScriptContext(owner, scene.get());
        owner->addScene(scene->name, scene.get());
        scene->scriptContext->parseScriptText(script.c_str(), nullptr, scene->name, false);
        scene->setup();
        scene->scriptContext->runPreInit();
        scene->scriptContext->runInit();
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }
    static ESceneElement* element(HoScene* scene, const char* name)
    {
        // No script variable is set here, yet lines such as "goto $door" still reach the element
        // by its name through the scene's context.
        auto* e = new ESceneElement();
        e->initialize(scene, name);
        return scene->addElement(e);
    }
    // Runs script lines once in the scene's context.
    static void run(HoScene* scene, const char* lines)
    {
        // Works in the context the scene has now, which goto_clean may replace, so it is fetched
        // anew on each call. Variables last from one call to the next, while the block is new each
        // time.
        HoScriptContext* context = scene->scriptContext;
        HoScriptBlock* block = context->newBlock(false);
        context->parseScriptText(lines, block, "lines", false);
        HoScriptBlock::bindNames(block, context);
        HoScriptRunScope scope(context->host());
        HoScriptBlock::run(block, context);
    }
    void step(int count = 1)
    {
        // One round is one tick: the transition moves first, then the mini scenes. Without a call
        // here a requested scene stays pending and a mini scene stays in the state it was put in.
        for (int i = 0; i < count; ++i) {
            content->sceneStack().updateTransition();
            content->sceneStack().updateMiniScenes();
        }
    }
    // Settles the content in the scene.
    void enter(HoScene* scene)
    {
        // Sixty ticks are enough for the move to finish, so tests can start from kStateIdle and
        // see any new state as the effect of their own command.
        content->sceneStack().gotoScene(scene, nullptr);
        step(60);
    }
    // A second content, set as the one the core is loading.
    HoContent* makeLoading()
    {
        // Scenes meant for this content must be passed to add() with it as the owner, otherwise
        // they end up in the main content.
        other = std::make_unique<HoContent>(core.get(), "data/se", intern("se"));
        core->setLoadingContent(other.get());
        return other.get();
    }

    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    std::unique_ptr<HoContent> other;
    std::vector<std::unique_ptr<HoScene>> scenes;

private:
    std::string m_folder;
};

float number(HoScene* scene, const char* variable)
{
    const float value = scripttest::numberOf(scene->scriptContext, variable);
    // Turns NaN into 0, so a variable that was never set reads as 0. Use numberOf() directly where
    // unset and zero must be told apart.
    return std::isnan(value) ? 0.0f : value;
}

class ScriptCommandsNavigationTest : public ::testing::Test {
protected:
    // Makes "on" blocks in scene scripts work for the length of a test, which the scene with a
    // close handler needs. It is a member so that it is registered before the test body adds a
    // scene and is dropped afterwards.
    ScopedHandler on{"on", &scripttest::testOn};
};

// ---- goto ----

TEST_F(ScriptCommandsNavigationTest, GotoFindsTheTargetOfAnElement)
{
    enum Link { kGotoScene, kGotoSceneNumber, kPortal, kBackPortal, kHoScene, kNothing };
    struct Case {
        const char* name;
        Link link;
        bool toLibrary;
        bool withOpener;
    };
    // Each row sets one kind of link on the door. Only the back portal reaches the library without
    // handing the door over as the transition's parameter.
    const Case cases[] = {
        {"goto_scene value", kGotoScene, true, true},
        {"goto_scene number falls back to the portal", kGotoSceneNumber, true, true},
        {"portal", kPortal, true, true},
        {"back portal passes no opener", kBackPortal, true, false},
        {"hidden-object scene", kHoScene, true, true},
        {"no link", kNothing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigation t;
        HoScene* hall = t.add("hall");
        HoScene* library = t.add("library");
        ESceneElement* door = Navigation::element(hall, "door");
        switch (c.link) {
        case kGotoScene:
            door->getCustomProperty("goto_scene", true)->value.setObject(library, vtScene);
            break;
        case kGotoSceneNumber:
            // The property is there but holds a number, not a scene, so the portal set on the next
            // line has to supply the target.
            door->getCustomProperty("goto_scene", true)->value.setNumber(3.0f);
            door->portalScene = library;
            break;
        case kPortal:
            door->portalScene = library;
            break;
        case kBackPortal:
            door->portalScene = library;
            door->isBackPortal = true;
            break;
        case kHoScene:
            door->hoScene = library;
            break;
        case kNothing:
            break;
        }
        t.enter(hall);
        Navigation::run(hall, "goto $door\n");
        // No step() has run since the command, so the target is still pending and the content is
        // only leaving. A door without a link changes nothing.
        EXPECT_EQ(t.content->sceneStack().getPendingScene(), c.toLibrary ? library : nullptr);
        EXPECT_EQ(t.content->sceneStack().getTransitionParameter(), c.withOpener ? door : nullptr);
        EXPECT_EQ(t.content->getState(), c.toLibrary ? HoContent::kStateLeaving : HoContent::kStateIdle);
    }
}

TEST_F(ScriptCommandsNavigationTest, GotoByNameOrVariable)
{
    Navigation t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    t.enter(hall);
    // An unknown name must leave the content idle, so the next goto starts from a clean state.
    Navigation::run(hall, "goto no_such_scene\n");
    EXPECT_EQ(t.content->getState(), HoContent::kStateIdle);
    Navigation::run(hall, "goto library\n");
    EXPECT_EQ(t.content->sceneStack().getPendingScene(), library);

    // The first content is already on its way to the library, so the variable case gets a fixture
    // of its own.
    Navigation u;
    HoScene* room = u.add("room");
    HoScene* cellar = u.add("cellar");
    u.enter(room);
    // The variable's text is taken as the scene's name: "goto #where" must lead to the cellar.
    room->scriptContext->getVariable(intern("#where"))->value->setText(intern("cellar"));
    Navigation::run(room, "goto #where\n");
    EXPECT_EQ(u.content->sceneStack().getPendingScene(), cellar);
}

TEST_F(ScriptCommandsNavigationTest, GotoWhileAContentLoadsSetsItsPendingSceneOnceUnlessForced)
{
    Navigation t;
    HoScene* hall = t.add("hall");
    HoContent* loading = t.makeLoading();
    HoScene* garden = t.add("garden", loading);
    HoScene* tower = t.add("tower", loading);
    t.enter(hall);
    HoScriptContext* context = hall->scriptContext;
    context->getVariable(intern("#a"))->value->setText(intern("garden"));
    context->getVariable(intern("#b"))->value->setText(intern("tower"));

    // The second word names the content that is being loaded. The target is therefore stored in
    // that content's stack, and the running content leaves with no pending scene of its own.
    Navigation::run(hall, "goto #a se\n");
    EXPECT_EQ(loading->sceneStack().getPendingScene(), garden);
    EXPECT_EQ(t.content->getState(), HoContent::kStateLeaving) << "the running content fades out";
    EXPECT_EQ(t.content->sceneStack().getPendingScene(), nullptr);
    EXPECT_EQ(t.core->getLoadingContent(), loading) << "no second load";

    // The garden was chosen first and stays. Only the third parameter of 1 on the next command
    // lets the tower replace it.
    Navigation::run(hall, "goto #b se\n");
    EXPECT_EQ(loading->sceneStack().getPendingScene(), garden) << "kept without the force flag";
    Navigation::run(hall, "goto #b se 1\n");
    EXPECT_EQ(loading->sceneStack().getPendingScene(), tower);
}

TEST_F(ScriptCommandsNavigationTest, GotoStartedFromAClosingSceneHandlerIsIgnored)
{
    Navigation t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    t.add("cellar");
    // This close handler asks for another scene while the first goto is still being carried out,
    // which is the nested call under test.
    HoScene* desk = t.add("desk", nullptr, "on close {\n goto cellar\n}\n");
    t.enter(hall);
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    // Lets the desk finish opening, so that the goto closes a mini scene that is fully shown.
    t.step(50);
    Navigation::run(hall, "goto library\n");
    // The library must still be the target: if the handler's goto counted, the cellar would be
    // pending instead.
    EXPECT_EQ(t.content->sceneStack().getPendingScene(), library);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kClosing);
}

// ---- goto_clean ----

TEST_F(ScriptCommandsNavigationTest, GotoCleanRebuildsTheSceneAndItsChildrenWithSingleplay)
{
    scripttest::ScopedScriptFolder folder;
    const std::string dataFolder = "data/" + folder.name();
    // init copies #singleplay into #seen, which catches the order: had the flag been set after
    // init, #seen would not be 1.
    folder.write("office.script", "init {\n set #seen #singleplay\n add #runs 1\n}\n");
    folder.write("office_zz_safe.script", "init {\n set #seen #singleplay\n}\n");
    Navigation t(dataFolder.c_str());
    HoScene* menu = t.add("menu");
    HoScene* office = t.add("office");
    HoScene* safe = t.add("office_zz_safe");
    // The parent link makes this scene part of the office's family, so it must be rebuilt together
    // with it.
    safe->parent = office;
    HoScene* hall = t.add("hall");
    // Added by hand and absent from the scene's files, so a real rebuild has to lose it.
    Navigation::element(office, "lamp");
    // Kept to compare addresses later: the running scene and the unrelated hall must keep their
    // contexts, while the office gets a new one.
    HoScriptContext* menuContext = menu->scriptContext;
    HoScriptContext* hallContext = hall->scriptContext;
    t.enter(menu);
    // Seeds the old context. A rebuilt office counts from nothing and ends at 1, whereas init run
    // again in the old context would give 6.
    office->scriptContext->getVariable(intern("#runs"))->value->setNumber(5.0f);

    Navigation::run(menu, "goto_clean office\n");
    EXPECT_EQ(number(office, "#seen"), 1.0f) << "set before init ran";
    EXPECT_EQ(number(office, "#runs"), 1.0f) << "a fresh context";
    EXPECT_EQ(number(safe, "#seen"), 1.0f);
    EXPECT_EQ(office->findLoadedElement(intern("lamp")), nullptr) << "elements of the file only";
    EXPECT_EQ(menu->scriptContext, menuContext);
    EXPECT_EQ(hall->scriptContext, hallContext);
    EXPECT_EQ(number(hall, "#singleplay"), 0.0f);
    EXPECT_EQ(t.content->sceneStack().getPendingScene(), office);
}

TEST_F(ScriptCommandsNavigationTest, GotoCleanRefusesTheFamilyOfTheRunningScene)
{
    Navigation t;
    HoScene* office = t.add("office");
    HoScriptContext* context = office->scriptContext;
    t.enter(office);
    Navigation::run(office, "goto_clean office\n");
    // Rebuilding the scene whose script is running would destroy the context that executes the
    // command, so it must be refused with the context untouched and no transition started.
    EXPECT_EQ(office->scriptContext, context);
    EXPECT_EQ(t.content->getState(), HoContent::kStateIdle);
}

// ---- open and close ----

TEST_F(ScriptCommandsNavigationTest, OpenFindsItsSceneAndEndsADrag)
{
    struct Case {
        const char* name;
        const char* lines;
        bool transparent;
    };
    // Five ways to name the same scene. Only the last one is expected to open it as transparent
    // and to leave the caller's firstTickPending alone.
    const Case cases[] = {
        {"scene", "open desk\n", false},
        {"name in a variable", "open #name\n", false},
        {"element's zoom scene", "open $zz_opener\n", false},
        {"element's own name", "open $desk\n", false},
        {"transparent", "open_transparent desk\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigation t;
        HoScene* hall = t.add("hall");
        HoScene* desk = t.add("desk");
        ESceneElement* opener = Navigation::element(hall, "zz_opener");
        opener->zoomScene = desk;
        // Shares its name with the scene but has no zoomScene, so "open $desk" can succeed only
        // through the element's name.
        Navigation::element(hall, "desk");
        ESceneElement* dragged = Navigation::element(hall, "box");
        ESceneElement* before = Navigation::element(hall, "rug");
        hall->scriptContext->getVariable(intern("#name"))->value->setText(intern("desk"));
        t.enter(hall);
        // Sets up a drag in progress: the box is being moved, the rug was hovered before and
        // nothing is hovered now. Once the command has ended the drag, the rug must be the left
        // target.
        t.content->clickState().setMovedElement(dragged);
        t.content->clickState().setPreviousHoveredElement(before);
        t.content->clickState().setHoveredElement(nullptr);
        // Cleared by hand so that a true value afterwards can only come from the command.
        hall->firstTickPending = false;

        Navigation::run(hall, c.lines);
        ASSERT_EQ(t.content->sceneStack().lowerStack().count(), 1);
        EMiniSceneInfo* record = t.content->sceneStack().lowerStack()[0];
        EXPECT_EQ(record->scene, desk);
        EXPECT_EQ(record->transparent, c.transparent);
        EXPECT_EQ(t.content->clickState().movedElement(), nullptr) << "the drag ended";
        EXPECT_EQ(t.content->clickState().targets().left, before);
        EXPECT_EQ(hall->firstTickPending, !c.transparent) << "\"open\" refreshes the caller's tracks";
    }
}

TEST_F(ScriptCommandsNavigationTest, CloseTakesOnlyASceneValue)
{
    Navigation t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    HoScene* shelf = t.add("shelf");
    t.enter(hall);
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.content->sceneStack().openMiniScene(shelf, nullptr, false);
    // Both mini scenes have to be fully shown first, desk at index 0 and shelf on top at index 1,
    // so that kClosing marks the one the command chose.
    t.step(50);
    hall->scriptContext->getVariable(intern("#name"))->value->setText(intern("desk"));
    // The variable holds the text "desk", yet the shelf closes: a text does not pick a scene here,
    // so the command falls back to the topmost.
    Navigation::run(hall, "close #name\n");
    EXPECT_EQ(t.content->sceneStack().lowerStack()[1]->state, EMiniSceneInfo::kClosing) << "a text closes the topmost";
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kShown);
    // A bare scene name does count as a scene, so this closes the desk although the shelf lies
    // above it.
    Navigation::run(hall, "close desk\n");
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kClosing);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->total, 50) << "the scene's own close time";
}

TEST_F(ScriptCommandsNavigationTest, CloseAllScenesClosesEveryUnblockedMiniScene)
{
    Navigation t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    // The flag set in this scene's init exempts it from being closed along with the rest.
    HoScene* map = t.add("map", nullptr, "init {\n set #e_block_autoclose 1\n}\n");
    t.enter(hall);
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.content->sceneStack().openMiniScene(map, nullptr, false);
    // No tick has passed since the opening, so the blocked map must still be kOpening, while the
    // desk goes straight to kClosing.
    Navigation::run(hall, "close_all_scenes\n");
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kClosing);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[1]->state, EMiniSceneInfo::kOpening);
}

// ---- check_location_tasks ----

TEST_F(ScriptCommandsNavigationTest, CheckLocationTasksReportsAMissingScene)
{
    Navigation t;
    HoScene* hall = t.add("hall");
    t.add("library");
    Navigation::run(hall, "check_location_tasks #out library\n");
    EXPECT_FALSE(t.content->scriptError);
    EXPECT_EQ(t.content->hints().locationTaskChecks(), 1);
    // A missing scene raises scriptError but does not stop the command, so the number of checks
    // still goes up to 2.
    Navigation::run(hall, "check_location_tasks #out nowhere\n");
    EXPECT_TRUE(t.content->scriptError);
    EXPECT_EQ(t.content->hints().locationTaskChecks(), 2) << "the check still runs";
}

// ---- values whose element went ----

// One statement per core command whose first parameter is an element (or,
// with `groups`, a group), each given `<prefix>N` for that parameter: the
// N-th value that went stale. Other parameters get harmless stand-ins.
std::vector<std::string> goneValueCommands(const char* prefix, bool groups)
{
    std::vector<std::string> lines;
    HoScriptCommandDescription* row = coreCommandTable();
    // The table ends at a row whose name is null or empty.
    for (; row->name != nullptr && row->name[0] != '\0'; ++row) {
        const char* signature = row->signature;
        if (row->kind != kCommandPlain || signature == nullptr || signature[0] != (groups ? 'g' : 'e'))
            continue;
        // The number is the command's position in the returned list, so it has no gaps and the
        // caller needs exactly as many values as there are lines. With "#held" and two lines
        // collected, the next command gets "#held2".
        const std::string stale = prefix + std::to_string(lines.size());
        std::string line = row->name;
        // Writes one argument per signature letter. Every letter of the chosen kind gets the same
        // stale value, not just the first, so a command with two elements reads one variable
        // twice; letters not listed get the number 1.
        for (const char* letter = signature; *letter != '\0'; ++letter) {
            switch (*letter) {
            case 'e': line += groups ? " $nothing" : " " + stale; break;
            case 'g': line += groups ? " " + stale : " $$nothing"; break;
            case 'b': case 'B': line += " {\n}"; break;
            case 'v': case 'o': line += " #scratch"; break;
            case 'c': line += " nowhere"; break;
            case 'f': line += " &nothing"; break;
            case 't': line += " @nothing"; break;
            case 'a': line += " !nothing"; break;
            case 'i': line += " ^nothing"; break;
            case 'x': case 'X': line += " word"; break;
            default: line += " 1"; break;
            }
        }
        lines.push_back(line + "\n");
    }
    return lines;
}

// How often the log says a value's element or group was gone.
int goneValueReports()
{
    const std::string log = logEarlyBuffer();
    int count = 0;
    for (size_t at = log.find("that is gone"); at != std::string::npos; at = log.find("that is gone", at + 1))
        ++count;
    return count;
}

// Runs each command once on its stale value (each value logged once at
// most, as it is cleared where it is held), then all of them again: nothing
// is logged the second time, since every value now reads as none.
void runOnGoneValues(HoScene* scene, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        logReset();
        Navigation::run(scene, line.c_str());
        // An upper bound, since a command may log nothing. A second report would mean the value
        // was not cleared after the first.
        EXPECT_LE(goneValueReports(), 1);
    }
    logReset();
    for (const std::string& line : lines)
        Navigation::run(scene, line.c_str());
    EXPECT_EQ(goneValueReports(), 0);
}

// A room whose lamp and group "things" a scene's script holds on to.
struct GoneRoom {
    HoScene* room;
    // These two belong to the room and are gone once it is rebuilt or unloaded. Copy their
    // selfValue before that and do not follow the pointers after it; the room itself remains.
    ESceneElement* lamp;
    ESceneGroup* things;
};

GoneRoom makeGoneRoom(HoScene* room)
{
    ESceneElement* lamp = Navigation::element(room, "lamp");
    auto* things = new ESceneGroup();
    things->initialize(room, "things");
    room->addGroup(things);
    things->join(lamp);
    return {room, lamp, things};
}

// `count` variables "<prefix>N" of the scene's script set to the value.
void holdInVariables(HoScene* scene, const char* prefix, size_t count, const EValue& value)
{
    // Counts from 0 like goneValueCommands(), so with the same prefix and the size of its list
    // every line finds its variable.
    for (size_t i = 0; i < count; ++i)
        *scene->scriptContext->getVariable(intern((prefix + std::to_string(i)).c_str()))->value = value;
}

TEST_F(ScriptCommandsNavigationTest, ALoopOverAGroupReadsAnElementOfARebuiltRoomAsNone)
{
    Navigation t;
    HoScene* menu = t.add("menu");
    HoScene* attic = t.add("attic");
    const GoneRoom room = makeGoneRoom(attic);
    auto* keepsakes = new ESceneGroup();
    keepsakes->initialize(menu, "keepsakes");
    menu->addGroup(keepsakes);
    // The menu's group holds an element of another room, so the loop below walks a scene that
    // survives while its member does not.
    keepsakes->join(room.lamp);
    t.enter(menu);

    const std::vector<std::string> commands = goneValueCommands("#kept", false);
    // Guards against a list that is empty or nearly so, with which the checks further down would
    // pass without testing anything.
    ASSERT_GT(commands.size(), 60u) << "every element command of the core table";
    // Inside the loop the element is first copied to every #kept variable, then the attic is
    // rebuilt under the running loop. "hide #e" is the first read of the stale value and makes the
    // one report; "set #after #e" already finds it cleared.
    std::string body = "for_each #e $$keepsakes {\n";
    for (size_t i = 0; i < commands.size(); ++i)
        body += " set #kept" + std::to_string(i) + " #e\n";
    body += " goto_clean attic\n hide #e\n set #after #e\n}\n";
    logReset();
    Navigation::run(menu, body.c_str());
    EXPECT_EQ(attic->findLoadedElement(intern("lamp")), nullptr) << "the room was rebuilt";
    EXPECT_EQ(goneValueReports(), 1) << "the loop variable, once: " << logEarlyBuffer();
    EXPECT_EQ(menu->scriptContext->getVariable(intern("#after"))->value->type, vtNone);
    // The group must have dropped its member too, although it belongs to the menu and not to the
    // rebuilt room.
    EXPECT_EQ(keepsakes->members.count(), 0);
    runOnGoneValues(menu, commands);
}

TEST_F(ScriptCommandsNavigationTest, AHudVariableReadsAnElementOfAnUnloadedRoomAsNone)
{
    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "after goto_clean" : "after its family unloads");
        Navigation t;
        HoScene* hud = t.add("hud");
        HoScene* menu = t.add("menu");
        HoScene* attic = t.add("attic");
        const GoneRoom room = makeGoneRoom(attic);
        t.enter(menu);
        const std::vector<std::string> elementCommands = goneValueCommands("#held", false);
        const std::vector<std::string> groupCommands = goneValueCommands("#heldgroup", true);
        // The values are copied while the lamp and the group still exist, because the pointers in
        // room cannot be used after the removal below.
        holdInVariables(hud, "#held", elementCommands.size(), room.lamp->selfValue);
        holdInVariables(hud, "#heldgroup", groupCommands.size(), room.things->selfValue);
        *hud->scriptContext->getVariable(intern("#lamp"))->value = room.lamp->selfValue;

        if (rebuilt) {
            Navigation::run(menu, "goto_clean attic\n");
        } else {
            // The room was filled by hand, so its family is marked as loaded before it is
            // unloaded.
            HoSceneFamilies::markLoaded(*attic, true);
            attic->unloadFamily();
        }
        EXPECT_EQ(attic->findLoadedElement(intern("lamp")), nullptr);
        logReset();
        // A single read does two things: #copy receives none and #lamp itself is cleared. That is
        // why one report covers both checks.
        Navigation::run(hud, "set #copy #lamp\n");
        EXPECT_EQ(hud->scriptContext->getVariable(intern("#copy"))->value->type, vtNone);
        EXPECT_EQ(hud->scriptContext->getVariable(intern("#lamp"))->value->type, vtNone) << "cleared where held";
        EXPECT_EQ(goneValueReports(), 1);
        runOnGoneValues(hud, elementCommands);
        runOnGoneValues(hud, groupCommands);
    }
}

TEST_F(ScriptCommandsNavigationTest, AContinuationReadsTheElementItCapturedAsNoneOnceItWent)
{
    Navigation t;
    HoScene* menu = t.add("menu");
    HoScene* attic = t.add("attic");
    const GoneRoom room = makeGoneRoom(attic);
    t.enter(menu);
    *menu->scriptContext->getVariable(intern("#lamp"))->value = room.lamp->selfValue;
    const std::vector<std::string> commands = goneValueCommands("%e", false);
    // Each command in a frame of its own, which the continuation captures.
    std::string lines;
    // Builds one do block per command. Its own %e variable takes the lamp, and the after block
    // captures it and runs the command a hundredth of a second later. The pointer difference gives
    // the command's index, which matches the number in its text.
    for (const std::string& command : commands)
        lines += "do {\n set %e" + std::to_string(&command - commands.data()) + " #lamp\n after 0.01 {\n  " +
                 command + "  add #ran 1\n }\n}\n";
    Navigation::run(menu, lines.c_str());
    // One waiting continuation per command shows that none has run yet, so the lamp can be removed
    // while all of them still hold it.
    ASSERT_EQ(menu->scriptContext->timedClosures().count(), static_cast<int32_t>(commands.size()));

    Navigation::run(menu, "goto_clean attic\n");
    logReset();
    // Ticked by hand, as nothing else advances the timers. After these two ticks every
    // continuation must have run.
    menu->scriptContext->tickTimedClosures();
    menu->scriptContext->tickTimedClosures();
    // The add follows the command within each continuation, so a full count shows that no command
    // on a stale element cut its block short.
    EXPECT_EQ(scripttest::numberOf(menu->scriptContext, "#ran"), static_cast<float>(commands.size()));
    EXPECT_GE(goneValueReports(), 1);
}

} // namespace
