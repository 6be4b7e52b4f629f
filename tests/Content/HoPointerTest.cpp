/*
 * Tests how the game's pointer picks its shape and opacity, types and fades tooltips, and draws
 * itself with whatever it carries. PointerContent runs a real content to see what it reports to
 * its pointer; PointerFake replaces the content with a settable view, so a case states directly
 * what is hovered, taken or held. DrawnPointer puts a PointerFake on a software window and
 * compares pixels. The usual course is to set click targets, call draw(), advance the shared
 * counters with tick() and draw again. Pictures, fonts and elements are handed over as plain
 * pointers, so the tests detach many of them before they go out of scope.
 */
#include "Content/HoContent.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/HoInventoryItem.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Image/KCursorFile.h"
#include "Engine/System/KLog.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Text/TextTestSupport.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoFont.h"
#include "Game/HoGame.h"
#include "Framework/HoLocalization.h"
#include "Framework/HoTexture.h"
#include "Framework/TextureTestSupport.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptVariable.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::intern;

// A content of two scenes on a core without a game: the system scene "game"
// and the current (and active) scene "room", both set up, with the built-in
// variables bound; for what the content itself tells its pointer.
class PointerContent {
public:
    PointerContent() : core(std::make_unique<HoEngine>(nullptr))
    {
        // The content is made on the core and then registered with it, before the first scene
        // exists, because add() passes the content's address to each scene and its script context.
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        core->setCurrentContent(content.get());
        system = add("game");
        room = add("room");
        content->setSystemScene(system);
        // Both scenes are already registered here, and the built-in variables are bound only after
        // their setup; room becomes current and active last.
        for (auto& scene : scenes)
            scene->setup();
        content->bindBuiltins();
        content->setCurrentScene(room);
        content->setActiveScene(room);
    }
    ~PointerContent()
    {
        // The core lets go of the content before it is destroyed. The explicit order also matters
        // for the rest: left to the member declarations, the scenes would be destroyed before the
        // content, which was given plain pointers to them.
        core->setCurrentContent(nullptr);
        content.reset();
        scenes.clear();
        core.reset();
    }
    PointerContent(const PointerContent&) = delete;
    PointerContent& operator=(const PointerContent&) = delete;

    HoScene* add(const char* name)
    {
        auto scene = std::make_unique<HoScene>(content.get());
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(content.get(), scene.get());
        content->addScene(scene->name, scene.get());
        scenes.push_back(std::move(scene));
        // The local pointer was moved from, so the address is taken from the vector. It stays
        // valid when the vector grows, because only the owning pointers move and not the scenes.
        return scenes.back().get();
    }

    static void set(HoScene* scene, const char* variable, float number)
    {
        // The result of getVariable() is used without a null test, unlike the lookup in
        // PointerFake::number(), which allows for a variable that does not exist.
        scene->scriptContext->getVariable(intern(variable))->value->setNumber(number);
    }
    // The content waits in transition state `state`: a tick of a running
    // transition was busy, so the next tick's busy accounting waits.
    void waitIn(int32_t state)
    {
        content->setState(HoContent::kStateLeaving);
        content->updateActiveScene();
        // The second tick runs in the state the case asked for. kStateIdle then counts as waiting
        // and gives shape 0 at opacity 0.33, while kStateLeaving leaves the look shape 1 at full
        // opacity.
        content->setState(state);
        content->updateActiveScene();
    }

    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    std::vector<std::unique_ptr<HoScene>> scenes;
    HoScene* system = nullptr;
    HoScene* room = nullptr;
};

// What the pointer asks of the content (HoPointer::View), answered by the
// test: a core without a game (drawing, settings, texts), the scenes, the
// items by name and the state of the scripts as the content would tell it.
class PointerView : public HoPointer::View {
public:
    HoEngine* core() const override { return coreObject; }
    HoConfiguration* gameConfiguration() override { return coreObject->getGameConfig(); }
    HoScene* getSystemScene() const override { return system; }
    HoScene* getCurrentScene() const override { return current; }
    HoScene* getActiveScene() const override { return active; }
    HoInventoryItem* findInventoryItem(const char* name) const override
    {
        // The first match in list order wins. A name that is not in the list gives null, which the
        // item tooltip test uses with "lamp" to see that nothing is drawn.
        for (HoInventoryItem* item : items)
            if (item->name == name)
                return item;
        return nullptr;
    }
    // The first of look, pick, use-on and use targets, the element under
    // the pointer and the goto target, as the content answers.
    ESceneElement* findClickTarget() const override
    {
        // The targets are read again at each call, so a test can change them between two draws
        // without telling the view. `clicks` has no null test and must be set before the first
        // call; PointerFake does that in its constructor.
        const HoClickState::ClickTargets& targets = clicks->targets();
        for (ESceneElement* element : {targets.lookHover, targets.pickHover, targets.useOnHover, targets.useHover,
                                       clicks->hoveredElement(), targets.gotoHover})
            if (element != nullptr)
                return element;
        return nullptr;
    }
    // No particles are offered, so the over-click cases judge the punishment by shape 14 alone.
    HoParticleSystemInstance* punishmentParticles() const override { return nullptr; }
    bool pausedForPointer() const override { return paused; }
    bool waitingWhileIdle() const override { return waitingIdle; }
    HoScriptFunction* itemHoverFunction() const override { return itemHover; }

    HoEngine* coreObject = nullptr;
    const HoClickState* clicks = nullptr;
    HoScene* system = nullptr;
    HoScene* current = nullptr;
    HoScene* active = nullptr;
    std::vector<HoInventoryItem*> items;
    // Plain switches in place of the content's own state. The content's real answers for pausing
    // and idle waiting are tested separately with PointerContent.
    bool paused = false;
    bool waitingIdle = false;
    HoScriptFunction* itemHover = nullptr;
};

// A pointer over a fake of its view: the system scene "game" and the current
// (and active) scene "room", both set up, their scripts on a host of their
// own; the click state and the interface counters the content's step runs
// are the test's.
class PointerFake {
public:
    PointerFake() : core(std::make_unique<HoEngine>(nullptr))
    {
        system = add("game");
        room = add("room");
        host.system = system;
        for (auto& scene : scenes)
            scene->setup();
        // The pointer member was constructed before this body ran, over a view whose fields were
        // still null. They are filled in here, before a test can call draw().
        view.coreObject = core.get();
        view.clicks = &clicks;
        view.system = system;
        view.current = room;
        view.active = room;
    }
    ~PointerFake()
    {
        // Scenes go before the core, and both go while the host still exists, since the scenes'
        // script contexts were created with its address. The view and the host's list keep plain
        // pointers to the destroyed objects, so nothing may be drawn from here on.
        scenes.clear();
        core.reset();
    }
    PointerFake(const PointerFake&) = delete;
    PointerFake& operator=(const PointerFake&) = delete;

    // Registers the scene with the script host as well as keeping it. Setup is run by the
    // constructor's loop for "game" and "room" only; a scene that a test adds later, such as
    // "library", is not set up here.
    HoScene* add(const char* name)
    {
        auto scene = std::make_unique<HoScene>();
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(&host, scene.get());
        host.scenes.push_back(scene.get());
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }

    static void set(HoScene* scene, const char* variable, float number)
    {
        scene->scriptContext->getVariable(intern(variable))->value->setNumber(number);
    }
    static float number(HoScene* scene, const char* variable)
    {
        // Returns -1 if the scene has no such variable, so a value that was never written cannot
        // pass for a counter of 0 or more.
        EValue* value = scene->existingVariable(variable);
        return value != nullptr ? value->numberOr(-1.0f) : -1.0f;
    }

    // The interface counters of one logic step, as the content runs them.
    void tick()
    {
        // The typing counters rise without a limit and go back to 0 when a new text starts. The
        // letters shown and the opacity are worked out from them, so a test moves time forward
        // simply by calling tick().
        ++tooltipTyping;
        ++itemTooltipTyping;
        // The fade counts whole ticks and stops at 0; without the test it would run into negative
        // numbers.
        if (tooltipFade > 0)
            --tooltipFade;
        // The timer is a float that loses 1 per tick, so a value of 200 lasts 200 ticks.
        if (itemTooltipTimer > 0.0f)
            itemTooltipTimer -= 1.0f;
    }
    // One logic step's counters, then one render's pointer.
    void step()
    {
        // Counting comes before drawing, so a draw that meets a new text leaves the typing counter
        // at 0 and not at 1. One draw() followed by ten step() calls therefore ends at exactly 10.
        tick();
        pointer.draw();
    }

    std::unique_ptr<HoEngine> core;
    scripttest::TestHost host;
    std::vector<std::unique_ptr<HoScene>> scenes;
    HoScene* system = nullptr;
    HoScene* room = nullptr;
    HoClickState clicks;
    int32_t tooltipTyping = 0;
    int32_t tooltipFade = 0;
    int32_t itemTooltipTyping = 0;
    float itemTooltipTimer = 0.0f;
    PointerView view;
    // The pointer works on these very counters: tick() changes them here and
    // pointer.tooltipTyping() shows the change. It has to stay the last member, because members
    // are initialized in declaration order and this initializer uses the view, the click state and
    // the counters above.
    HoPointer pointer{view, clicks, tooltipTyping, tooltipFade, itemTooltipTyping, itemTooltipTimer};
};

// Gives the core's localization one text.
void localize(HoEngine* core, const std::string& key, const std::string& value)
{
    // Key and value are put into the XML as they are, without escaping, so neither may contain
    // characters such as < or &.
    const std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LOCALIZATION><TEXT><TEXT_KEY>" + key +
                              "</TEXT_KEY><TEXT_VALUE>" + value + "</TEXT_VALUE></TEXT></LOCALIZATION>\n";
    // A failed ASSERT in a helper function leaves only the helper. The calling test would go on
    // and fail later at its text comparison.
    ASSERT_TRUE(core->getLocalization()->readLocalization(table.data(), table.size(), "test"));
}

// Elements and items a case puts under the pointer (none belongs to a
// scene).
struct Under {
    ESceneElement look, pick, useOn, gotoTarget, use, movable, plain;
    HoInventoryItem item;
};

// Each row arranges one situation on a new fixture, draws once and compares shape and opacity. The
// rows with two competing inputs fix the priorities, because the loser would give a different
// shape.
TEST(HoContentPointerTest, TheShapeFollowsWhatLiesUnderThePointer)
{
    using Setup = std::function<void(PointerFake&, Under&)>;
    struct Case {
        const char* name;
        Setup setup;
        int32_t shape;
        float opacity;
    };
    // For rows that need no preparation; every row must carry a callable because the loop calls it
    // without a test.
    const Setup none = [](PointerFake&, Under&) {};
    const std::vector<Case> cases = {
        {"nothing", none, 0, 1.0f},
        {"look", [](PointerFake& t, Under& u) { t.clicks.targets().lookHover = &u.look; }, 1, 1.0f},
        {"look with its own shape",
         [](PointerFake& t, Under& u) {
             // The element's own index replaces the default look shape, 9 instead of 1.
             u.look.pointerIndex = 9;
             t.clicks.targets().lookHover = &u.look;
         },
         9, 1.0f},
        {"pick", [](PointerFake& t, Under& u) { t.clicks.targets().pickHover = &u.pick; }, 4, 1.0f},
        {"use on", [](PointerFake& t, Under& u) { t.clicks.targets().useOnHover = &u.useOn; }, 5, 1.0f},
        {"goto", [](PointerFake& t, Under& u) { t.clicks.targets().gotoHover = &u.gotoTarget; }, 0, 1.0f},
        {"look comes before pick",
         [](PointerFake& t, Under& u) {
             // Both targets are set, and the answer is look's 1 and not pick's 4.
             t.clicks.targets().pickHover = &u.pick;
             t.clicks.targets().lookHover = &u.look;
         },
         1, 1.0f},
        {"use target without anything carried",
         [](PointerFake& t, Under& u) { t.clicks.targets().useHover = &u.use; }, 0, 1.0f},
        {"use target while an element is held",
         [](PointerFake& t, Under& u) {
             // A use target counts only while something is carried. The row above sets the same
             // target with empty hands and gets shape 0; holding an element turns it into 5, the
             // shape of a use-on target.
             t.clicks.targets().useHover = &u.use;
             t.clicks.setHeldElement(&u.plain);
         },
         5, 1.0f},
        {"movable element",
         [](PointerFake& t, Under& u) {
             u.movable.pointerIndex = 8;
             t.clicks.targets().dragging = &u.movable;
         },
         8, 1.0f},
        {"rotatable element",
         [](PointerFake& t, Under& u) {
             u.movable.pointerIndex = 2;
             // The plain element is hovered at the same time, yet the shape is the 2 of the
             // rotatable element, so rotating comes before the hovered element.
             t.clicks.targets().rotateHover = &u.movable;
             t.clicks.setHoveredElement(&u.plain);
         },
         2, 1.0f},
        {"element under the pointer",
         [](PointerFake& t, Under& u) {
             u.plain.pointerIndex = 3;
             t.clicks.setHoveredElement(&u.plain);
         },
         3, 1.0f},
        {"item that can be taken",
         [](PointerFake& t, Under& u) {
             u.item.hoverPointerValue.setNumber(6.0f);
             // An item that can be taken beats the look target set on the next line: shape 6 and
             // not 1, at full opacity. The row after this one has the same item merely hovered,
             // which keeps the shape but lowers the opacity to 0.33.
             t.clicks.setPickCandidate(&u.item);
             t.clicks.targets().lookHover = &u.look;
         },
         6, 1.0f},
        {"item hovered only",
         [](PointerFake& t, Under& u) {
             u.item.hoverPointerValue.setNumber(6.0f);
             t.clicks.setHoveredItem(&u.item);
         },
         6, 0.33f},
        {"over-click punishment",
         [](PointerFake& t, Under& u) {
             // The punishment hides what lies under the pointer: 14 is expected although the look
             // target alone would give 1.
             t.clicks.setOverClickPause(5);
             t.clicks.targets().lookHover = &u.look;
         },
         14, 1.0f},
        {"punishment while paused",
         [](PointerFake& t, Under& u) {
             t.clicks.setOverClickPause(5);
             // The pause count is still 5, but a paused game does not show it, so the look shape 1
             // returns.
             t.view.paused = true;
             t.clicks.targets().lookHover = &u.look;
         },
         1, 1.0f},
        {"waiting",
         [](PointerFake& t, Under& u) {
             // Idle waiting ignores the look target and shows shape 0 at a third of the opacity.
             t.view.waitingIdle = true;
             t.clicks.targets().lookHover = &u.look;
         },
         0, 0.33f},
        {"no pointer in the scene keeps the last shape",
         [](PointerFake& t, Under& u) {
             // Shape 7 is set first so that a kept shape can be told from a newly chosen one,
             // which would be 1 because of the look target. Hiding the pointer changes only the
             // opacity, to 0.
             t.pointer.setShape(7, 1.0f);
             PointerFake::set(t.room, "#no_pointer", 1.0f);
             t.clicks.targets().lookHover = &u.look;
         },
         7, 0.0f},
        {"no current scene keeps the last shape",
         [](PointerFake& t, Under& u) {
             t.pointer.setShape(7, 1.0f);
             // Without a current scene there is nothing to choose a shape from; the result is the
             // same as with "#no_pointer", the old shape at opacity 0.
             t.view.current = nullptr;
         },
         7, 0.0f},
        {"pointers disabled turn 4 into 0",
         [](PointerFake& t, Under& u) {
             // Disabled pointers do not turn every shape into 0: the pick shape 4 is dropped here,
             // while the next row keeps a 3.
             PointerFake::set(t.system, "##pointers_disabled", 1.0f);
             t.clicks.targets().pickHover = &u.pick;
         },
         0, 1.0f},
        {"pointers disabled keep 3",
         [](PointerFake& t, Under& u) {
             PointerFake::set(t.system, "##pointers_disabled", 1.0f);
             u.plain.pointerIndex = 3;
             t.clicks.setHoveredElement(&u.plain);
         },
         3, 1.0f},
        {"forced pointer of the active scene",
         [](PointerFake& t, Under& u) {
             // The forced shape is read from the active scene's script and replaces the 1 of the
             // look target.
             PointerFake::set(t.room, "#e_forced_pointer", 11.0f);
             t.clicks.targets().lookHover = &u.look;
         },
         11, 1.0f},
        {"forced pointer gives way to disabled pointers",
         [](PointerFake& t, Under& u) {
             PointerFake::set(t.room, "#e_forced_pointer", 11.0f);
             // With both variables set, the forced 11 is itself subject to the disabling and ends
             // as 0.
             PointerFake::set(t.system, "##pointers_disabled", 1.0f);
         },
         0, 1.0f},
        {"taken item's pointer",
         [](PointerFake& t, Under& u) {
             // This variable belongs to the system scene and has an effect only with a taken item;
             // the last row sets it alone and stays at shape 0.
             PointerFake::set(t.system, "##pointer_take", 12.0f);
             t.clicks.setTakenItem(&u.item);
         },
         12, 1.0f},
        {"pointer_take without a taken item",
         [](PointerFake& t, Under& u) { PointerFake::set(t.system, "##pointer_take", 12.0f); }, 0, 1.0f},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, because the script variables, the click targets and the last
        // shape would otherwise carry over into the next one.
        PointerFake t;
        Under under;
        c.setup(t, under);
        t.pointer.draw();
        EXPECT_EQ(t.pointer.shape(), c.shape) << c.name;
        EXPECT_FLOAT_EQ(t.pointer.opacity(), c.opacity) << c.name;
    }
}

// Uses a real content, so that its own answers for "paused" and "waiting while idle" are tested
// and not the switches of PointerView.
TEST(HoContentPointerTest, TheContentTellsItsPointerWhenItIsPausedOrWaitsIdle)
{
    struct Case {
        const char* name;
        std::function<void(PointerContent&)> setup;
        int32_t shape;
        float opacity;
    };
    const std::vector<Case> cases = {
        {"the over-click punishment", [](PointerContent& t) { t.content->clickState().setOverClickPause(5); }, 14,
         1.0f},
        {"the punishment while \"##paused\" is 1",
         [](PointerContent& t) {
             t.content->clickState().setOverClickPause(5);
             PointerContent::set(t.system, "##paused", 1.0f);
         },
         1, 1.0f},
        {"waiting", [](PointerContent& t) { t.waitIn(HoContent::kStateIdle); }, 0, 0.33f},
        {"waiting for a transition", [](PointerContent& t) { t.waitIn(HoContent::kStateLeaving); }, 1, 1.0f},
    };
    for (const Case& c : cases) {
        PointerContent t;
        ESceneElement look;
        // The look target makes the undisturbed answer shape 1 at full opacity. Shape 14 can then
        // come only from the punishment, and shape 0 at 0.33 only from idle waiting.
        t.content->clickState().targets().lookHover = &look;
        c.setup(t);
        t.content->pointer().draw();
        EXPECT_EQ(t.content->pointer().shape(), c.shape) << c.name;
        EXPECT_FLOAT_EQ(t.content->pointer().opacity(), c.opacity) << c.name;
    }
}

TEST(HoContentPointerTest, TheTooltipTypesFromEachNewTextAndFadesWithItsLastText)
{
    PointerFake t;
    localize(t.core.get(), "tip_door", "Door");
    ESceneElement door;
    door.tooltip = intern("tip_door");
    door.tooltipActive.setNumber(1.0f);
    ESceneElement window;
    window.tooltip = intern("tip_window"); // no localized text: the key shows
    // The switch is rounded to a whole number: 0.6 becomes 1 and shows the tooltip, while the 0.4
    // of the silent element becomes 0.
    window.tooltipActive.setNumber(0.6f);
    ESceneElement silent;
    silent.tooltip = intern("tip_door");
    silent.tooltipActive.setNumber(0.4f); // rounds to 0: switched off

    t.clicks.targets().lookHover = &door;
    t.pointer.draw();
    EXPECT_STREQ(t.pointer.tooltipText(), "Door");
    EXPECT_EQ(t.pointer.tooltipShown(), 1);
    EXPECT_EQ(t.pointer.tooltipTyping(), 0);
    for (int i = 0; i < 10; ++i)
        t.step();
    EXPECT_EQ(t.pointer.tooltipTyping(), 10) << "the same text goes on typing";

    t.clicks.targets().lookHover = &window;
    t.pointer.draw();
    EXPECT_STREQ(t.pointer.tooltipText(), "tip_window");
    EXPECT_EQ(t.pointer.tooltipTyping(), 0) << "a new text types from its start";

    t.clicks.targets().lookHover = &silent;
    t.pointer.draw();
    EXPECT_EQ(t.pointer.tooltipShown(), 0);
    EXPECT_EQ(t.pointer.tooltipFade(), HoPointer::kTooltipFadeSteps);
    EXPECT_STREQ(t.pointer.tooltipText(), "tip_window") << "the fade shows the last text";
    // The fade starts at 25, so 24 steps leave 1 and the next one ends it. The extra step
    // afterwards checks that the counter does not go below 0.
    for (int i = 0; i < 24; ++i)
        t.step();
    EXPECT_EQ(t.pointer.tooltipFade(), 1);
    t.step();
    EXPECT_EQ(t.pointer.tooltipFade(), 0);
    t.step();
    EXPECT_EQ(t.pointer.tooltipFade(), 0) << "the countdown stops at 0";

    // The window's text is still in the buffer from before the fade, so comparing texts alone
    // would find nothing new. Typing starts at 0 because no tooltip was shown in between.
    t.clicks.targets().lookHover = &window;
    t.pointer.draw();
    EXPECT_EQ(t.pointer.tooltipShown(), 1);
    EXPECT_EQ(t.pointer.tooltipTyping(), 0) << "the same text shown again types anew";
}

TEST(HoContentPointerTest, AWayToAnotherSceneIsNamedByItsOwnLocalizedName)
{
    // The element's own name is looked up, never the scene it leads to.
    struct Case {
        const char* name;
        const char* element;
        bool leads;
        bool asGoto; // else as the look target
        const char* expected;
    };
    // A missing text is treated differently here than for an element's tooltip key: "door_cellar"
    // has no entry and shows nothing, whereas the key "tip_window" in the test above was shown
    // itself.
    const Case cases[] = {
        {"goto target", "door_library", true, true, "Library door"},
        {"look target", "door_library", true, false, "Library door"},
        {"a name without a text", "door_cellar", true, true, ""},
        {"leading nowhere", "door_library", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointerFake t;
        // The scene's name has a text of its own, "The library". If the lookup used the scene and
        // not the element, that text would appear and the comparison would fail.
        HoScene* library = t.add("library");
        const std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LOCALIZATION>"
                                  "<TEXT><TEXT_KEY>library</TEXT_KEY><TEXT_VALUE>The library</TEXT_VALUE></TEXT>"
                                  "<TEXT><TEXT_KEY>door_library</TEXT_KEY><TEXT_VALUE>Library door</TEXT_VALUE></TEXT>"
                                  "</LOCALIZATION>\n";
        ASSERT_TRUE(t.core->getLocalization()->readLocalization(table.data(), table.size(), "test"));
        ESceneElement portal;
        portal.name = intern(c.element);
        if (c.leads)
            portal.portalScene = library;
        (c.asGoto ? t.clicks.targets().gotoHover : t.clicks.targets().lookHover) = &portal;
        t.pointer.draw();
        EXPECT_STREQ(t.pointer.tooltipText(), c.expected);
        // The shown flag must agree with the text: 1 for a name that was found, 0 for an empty
        // result.
        EXPECT_EQ(t.pointer.tooltipShown(), c.expected[0] != '\0' ? 1 : 0);
    }
}

TEST(HoContentPointerTest, AHoveredItemNamesItselfAndTellsTheScripts)
{
    PointerFake t;
    // The script function counts its calls in "#hovers" and keeps its argument in "#hovered", so
    // the test can see both how often it was called and with which item.
    t.system->scriptContext->parseScriptText("fun on_hover_inventory_item %item {\n add #hovers 1\n"
                                             " set #hovered %item\n}\n",
                                             nullptr, "game", false);
    // The script is parsed and run through its init steps before the function is looked up and
    // handed to the view.
    t.system->scriptContext->runPreInit();
    t.system->scriptContext->runInit();
    t.view.itemHover = t.system->scriptContext->getFunction(intern("on_hover_inventory_item"));
    localize(t.core.get(), "inventory_candle", "Candle");
    HoInventoryItem candle;
    candle.name = intern("candle");
    ESceneElement door;
    door.tooltip = intern("door");
    door.tooltipActive.setNumber(1.0f);
    t.clicks.targets().lookHover = &door;

    // The item's text is found under "inventory_" plus its name, here "inventory_candle". The look
    // target stays set, so the door's tooltip competes with it in each of the following draws.
    t.clicks.setHoveredItem(&candle);
    t.pointer.draw();
    EXPECT_STREQ(t.pointer.tooltipText(), "Candle") << "the item comes before the element's tooltip";
    EXPECT_FLOAT_EQ(PointerFake::number(t.system, "#hovers"), 1.0f);
    // The script receives the item object itself, not its name.
    EXPECT_EQ(t.system->existingVariable("#hovered")->payload.object, &candle);
    t.step();
    EXPECT_FLOAT_EQ(PointerFake::number(t.system, "#hovers"), 1.0f) << "once for a text";

    // An interactive list entry has a key of its own; without its text the
    // element under the pointer speaks.
    candle.kind = 2;
    // For this kind the key is "inventory_iho_candle", which has no text yet. The tooltip falls
    // back to the door, and since the text changed while an item is hovered, the script is called
    // a second time.
    t.pointer.draw();
    EXPECT_STREQ(t.pointer.tooltipText(), "door");
    EXPECT_FLOAT_EQ(PointerFake::number(t.system, "#hovers"), 2.0f) << "a new text while an item is hovered";
    localize(t.core.get(), "inventory_iho_candle", "A candle to find");
    t.pointer.draw();
    EXPECT_STREQ(t.pointer.tooltipText(), "A candle to find");
    EXPECT_FLOAT_EQ(PointerFake::number(t.system, "#hovers"), 3.0f);
    // The text changes back to "door" here too, but with no item hovered the count has to stay at
    // 3.
    t.clicks.setHoveredItem(nullptr);
    t.pointer.draw();
    t.pointer.draw();
    EXPECT_STREQ(t.pointer.tooltipText(), "door");
    EXPECT_FLOAT_EQ(PointerFake::number(t.system, "#hovers"), 3.0f) << "no item, no call";

    // The inventory list allows names far longer than a short key buffer:
    // the whole name is looked up, not a cut one.
    const std::string longName(200, 'w');
    // The table holds two entries: one for the full 200 letters and one for the first 149. A
    // lookup with a name cut at that length would find "Cut" and so be told apart from a lookup
    // that finds nothing.
    const std::string table = "<LOCALIZATION><TEXT><TEXT_KEY>inventory_" + longName +
                              "</TEXT_KEY><TEXT_VALUE>Long</TEXT_VALUE></TEXT><TEXT><TEXT_KEY>inventory_" +
                              longName.substr(0, 149) + "</TEXT_KEY><TEXT_VALUE>Cut</TEXT_VALUE></TEXT></LOCALIZATION>";
    ASSERT_TRUE(t.core->getLocalization()->readLocalization(table.data(), table.size(), "test"));
    HoInventoryItem longItem;
    longItem.name = intern(longName.c_str());
    t.clicks.setHoveredItem(&longItem);
    t.pointer.draw();
    EXPECT_STREQ(t.pointer.tooltipText(), "Long");
    // longItem is destroyed before t, so the click state gives up its pointer to it first.
    t.clicks.setHoveredItem(nullptr);
}

TEST(HoContentPointerTest, TheSwipeArrowTakesThePointerWhereItIsShown)
{
    // The screen metrics are global and shared with other tests. The inner block makes sure that
    // the fixture is gone before they are put back.
    const ScreenMetrics saved = screenMetrics;
    screenMetrics = ScreenMetrics{256.0f, 128.0f, 128.0f, 64.0f, 0.0f, 0.0f, 256.0f};
    {
        PointerFake t;
        auto* arrow = new ESceneElement(); // the scene owns its elements
        arrow->initialize(t.room, intern("e__arrow_empty_"));
        // Position, scale, opacity and base size are set before updateAppearance() runs. After
        // that the cases change only the visibility and the pointer's place.
        arrow->x.setNumber(100.0f);
        arrow->y.setNumber(50.0f);
        arrow->sx.setNumber(1.0f);
        arrow->sy.setNumber(1.0f);
        arrow->alpha.setNumber(1.0f);
        arrow->baseWidth = 20.0f;
        arrow->baseHeight = 20.0f;
        arrow->pointerIndex = 10;
        t.room->addElement(arrow);
        t.room->buildUpdateOrder();
        arrow->updateAppearance();
        struct Case {
            const char* what;
            float x, y;
            bool visible;
            int32_t shape;
        };
        // The arrow stands at x = 100 and is 20 wide, so x = 130 is farther away than its whole
        // width and falls back to shape 0. The third row repeats the hit of the first with a
        // hidden arrow, which must not take the pointer.
        const Case cases[] = {
            {"on the arrow", 100.0f, 50.0f, true, 10},
            {"beside the arrow", 130.0f, 50.0f, true, 0},
            {"on a hidden arrow", 100.0f, 50.0f, false, 0},
        };
        for (const Case& c : cases) {
            arrow->visible = c.visible;
            t.clicks.setPointer(c.x, c.y);
            t.pointer.draw();
            EXPECT_EQ(t.pointer.shape(), c.shape) << c.what;
        }
    }
    screenMetrics = saved;
}

// The tooltip's text buffer holds 1,023 bytes: a longer text is cut after a
// whole character and stays equal to itself from render to render, so it
// types on instead of starting again at every render.
TEST(HoContentPointerTest, ALongTooltipIsCutAfterAWholeCharacterAndKeepsTyping)
{
    PointerFake t;
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += "\xC3\xA9"; // 1,400 bytes of two-byte characters: byte 1,023 ends none
    ESceneElement sign;
    // The key has no localized text, so the key itself is shown. That makes it a simple way to get
    // a tooltip of 1,400 bytes.
    sign.tooltip = intern(text.c_str());
    sign.tooltipActive.setNumber(1.0f);
    t.clicks.targets().lookHover = &sign;
    t.pointer.draw();
    const std::string kept = t.pointer.tooltipText();
    // 1,023 bytes would end in the middle of the 512th character, so 511 characters of two bytes
    // each remain: 1,022 bytes.
    EXPECT_EQ(kept.size(), 1022u);
    EXPECT_EQ(kept, text.substr(0, 1022));
    // If the cut text were compared with the full one, each draw would see a new text and the
    // counter would stay at 0 and never reach 3.
    for (int i = 0; i < 3; ++i)
        t.step();
    EXPECT_EQ(t.pointer.tooltipTyping(), 3);
}

TEST(HoContentPointerTest, LightsPlayAfterTheirTimeoutOnlyWhenOneIsSet)
{
    // With 0 the key is not added at all, so that pass checks that an unset timeout never starts a
    // light, even after the fifth update.
    for (float timeout : {0.0f, 0.05f}) {
        PointerFake t;
        if (timeout > 0.0f)
            t.core->getGameConfig()->addValue("pointers.lights.timeout")->setText("0.05");
        ESceneElement light;
        light.currentTime = 40.0f;
        t.pointer.pictures().lights[1] = &light;
        t.pointer.setShape(1, 1.0f);
        // One update stands for 0.01 seconds: after four of them 0.04 is still below the timeout
        // of 0.05, and the fifth reaches it. The light then begins at time 0 and not at the 40 it
        // was left with.
        for (int i = 0; i < 4; ++i)
            t.pointer.update();
        EXPECT_EQ(t.pointer.litShape(), -1) << timeout;
        t.pointer.update();
        EXPECT_EQ(t.pointer.litShape(), timeout > 0.0f ? 1 : -1) << timeout;
        EXPECT_FLOAT_EQ(light.currentTime, timeout > 0.0f ? 0.0f : 40.0f) << "the light restarts";
        // The light lives only for this pass and is destroyed before t, so its slot is emptied
        // first.
        t.pointer.pictures().lights[1] = nullptr;
    }
}

TEST(HoContentPointerTest, TheCarriedPictureEasesOutToItsOffset)
{
    PointerFake t;
    HoConfiguration* config = t.core->getGameConfig();
    config->addValue("pointer.element.offset_x")->setText("10");
    config->addValue("pointer.element.offset_y")->setText("-20");
    ESceneElement held;
    t.clicks.setHeldElement(&held);
    // The ease is not configured yet, so a single update gives the full offsets.
    t.pointer.update();
    EXPECT_FLOAT_EQ(t.pointer.elementOffsetX(), 10.0f) << "without the ease the offsets apply at once";
    EXPECT_FLOAT_EQ(t.pointer.elementOffsetY(), -20.0f);

    config->addValue("pointer.element.move.allowed")->setText("1");
    config->addValue("pointer.element.move.time")->setText("0.04");
    t.clicks.setHeldElement(nullptr);
    // Without this update with empty hands, the ease would not begin at 0 for the next carried
    // element.
    t.pointer.update(); // nothing carried: the ease starts over
    t.clicks.setHeldElement(&held);
    // A time of 0.04 is four updates of 0.01, and the offset follows the sine of the elapsed share
    // of a quarter turn: 0, 0.383, 0.707, 0.924. The fifth update repeats 0.924, so the x offset
    // rests at about 9.24 and the y offset at -18.48.
    const float expected[] = {0.0f, std::sin(0.25f * 1.5707964f), std::sin(0.5f * 1.5707964f),
                              std::sin(0.75f * 1.5707964f), std::sin(0.75f * 1.5707964f)};
    for (float s : expected) {
        t.pointer.update();
        EXPECT_NEAR(t.pointer.elementOffsetX(), s * 10.0f, 1e-4f);
        EXPECT_NEAR(t.pointer.elementOffsetY(), s * -20.0f, 1e-4f);
    }
    t.clicks.setHeldElement(nullptr);
}

} // namespace

namespace {

// A window of the software device with the pictures of the pointer tests in
// a mounted package, a pointer on a core that draws through it, and the
// screen metrics of a 256 x 128 game.
class DrawnPointer {
public:
    DrawnPointer() : window(256, 128)
    {
        // Saved before being replaced, and restored by the destructor, because other tests use the
        // same global metrics.
        saved = screenMetrics;
        screenMetrics = ScreenMetrics{256.0f, 128.0f, 128.0f, 64.0f, 0.0f, 0.0f, 256.0f};
        std::filesystem::create_directories(package.folder().path() / "data" / "ptr");
        // The sheet is 16 x 16 pixels with 4 x 4 cells of 4 pixels each. Shape 5 is therefore
        // column 1, row 1 and covers pixels 4 to 7 in both directions.
        const char* const pictures[] = {
            // The sheet: blue, with the cell of shape 5 (column 1, row 1) red
            // and the cell of shape 6 (column 2, row 1) lime.
            ("-size 16x16 xc:blue -fill red -draw 'rectangle 4,4 7,7' -fill lime -draw 'rectangle 8,4 11,7' "
             "PNG32:data/ptr/sheet.png"),
            "-size 6x4 xc:lime PNG32:data/ptr/arrow.png",
            "-size 3x3 xc:yellow PNG32:data/ptr/light.png",
            "-size 4x4 xc:blue PNG32:data/ptr/back.png",
            "-size 4x4 xc:lime PNG32:data/ptr/left.png",
            "-size 4x4 xc:red PNG32:data/ptr/right.png",
            "-size 4x4 xc:white PNG32:data/ptr/white.png",
        };
        // Once `ok` is false no further command is run, and the tests stop at ASSERT_TRUE(d.ok).
        // The pictures need the convert program at this path.
        for (const char* picture : pictures)
            ok = ok && testsupport::runCommand(std::string("/usr/bin/convert ") + picture, package.folder().path()) == 0;
        // The package is mounted only after the pictures have been written to its folder.
        ok = ok && window.ok() && package.mount();
        t = std::make_unique<PointerFake>();
        t->core->initBatch();
    }
    ~DrawnPointer()
    {
        // The pointer and its core go first, while the window they draw to and the changed metrics
        // still exist.
        t.reset();
        screenMetrics = saved;
    }
    DrawnPointer(const DrawnPointer&) = delete;
    DrawnPointer& operator=(const DrawnPointer&) = delete;

    static void loadTexture(HoTexture& texture, const char* path)
    {
        texture.init(intern(path), 1);
        texture.load();
    }
    // An element showing a picture at a size, its hot spot at the pivot.
    static void picture(ESceneElement& element, HoSceneImage& image, const char* path, float w, float h, float pivotX,
                        float pivotY)
    {
        // The element keeps only a pointer to the image, so the image must live as long as the
        // element is drawn. The lock taken here is undone in the tests by unlockResources().
        image.load(intern(path));
        image.lockResources();
        element.renderable = &image;
        element.absolute.width.setNumber(w);
        element.absolute.height.setNumber(h);
        element.absolute.pivotX.setNumber(pivotX);
        element.absolute.pivotY.setNumber(pivotY);
    }
    void render()
    {
        // The window is cleared to black before each draw, so a pixel that reads 0 was not
        // touched, or was painted black. The counters are not advanced here, unlike in
        // PointerFake::step().
        window.clear(0xFF000000u);
        t->pointer.draw();
    }
    // The alpha byte is masked off so that expected colours can be written as plain RGB.
    uint32_t at(int x, int y) { return window.pixel(x, y) & 0x00FFFFFFu; }

    gfxtest::D3D9Scene window;
    texturetest::TexturePackage package;
    std::unique_ptr<PointerFake> t;
    ScreenMetrics saved{};
    bool ok = true;
};

TEST(HoContentPointerTest, ThePointerIsDrawnWithItsHotSpotOnThePointer)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    PointerFake& fake = *d.t;
    HoTexture sheet;
    DrawnPointer::loadTexture(sheet, "data/ptr/sheet.png");
    ASSERT_NE(sheet.surface(), nullptr);
    fake.pointer.pictures().sheet = &sheet;
    // A cell of 4 x 4 centred on (20, 20) covers pixels 18 to 21; 17 and 22 are the first ones
    // outside.
    fake.clicks.setPointer(20.0f, 20.0f);

    // Shape 5 has no element: the sheet's cell, centred on the pointer.
    ESceneElement useOn;
    fake.clicks.targets().useOnHover = &useOn;
    d.render();
    EXPECT_EQ(d.at(18, 18), 0xFF0000u);
    EXPECT_EQ(d.at(21, 21), 0xFF0000u);
    EXPECT_EQ(d.at(17, 17), 0u);
    EXPECT_EQ(d.at(22, 22), 0u);
    // Shape 6: column 6 mod 4, row 6 div 4.
    ESceneElement six;
    six.pointerIndex = 6;
    fake.clicks.setHoveredElement(&six);
    // The use-on target comes before the hovered element in findClickTarget(), so it has to be
    // cleared before the 6 can take effect.
    fake.clicks.targets().useOnHover = nullptr;
    d.render();
    EXPECT_EQ(d.at(19, 19), 0x00FF00u);
    // A shape beyond the sheet draws nothing.
    six.pointerIndex = 20;
    d.render();
    EXPECT_EQ(fake.pointer.shape(), 20);
    EXPECT_EQ(d.at(19, 19), 0u);
    fake.clicks.setHoveredElement(nullptr);

    // Shape 1 has an element: its picture and size, its pivot on the pointer.
    HoSceneImage arrowImage;
    ESceneElement arrow;
    // With the pivot at 0 the top left corner lies on the pointer, so the 6 x 4 picture covers x
    // 20 to 25 and y 20 to 23.
    DrawnPointer::picture(arrow, arrowImage, "data/ptr/arrow.png", 6.0f, 4.0f, 0.0f, 0.0f);
    fake.pointer.pictures().shapes[1] = &arrow;
    fake.clicks.targets().useOnHover = nullptr;
    ESceneElement look;
    fake.clicks.targets().lookHover = &look;
    d.render();
    EXPECT_EQ(d.at(20, 20), 0x00FF00u);
    EXPECT_EQ(d.at(25, 23), 0x00FF00u);
    EXPECT_EQ(d.at(19, 20), 0u);
    EXPECT_EQ(d.at(26, 20), 0u);
    EXPECT_EQ(d.at(20, 24), 0u);

    // Its light, while it plays, instead; afterwards the pointer again.
    HoSceneImage lightImage;
    ESceneElement light;
    // With the pivot at 0.5 the picture is centred: 3 pixels around 20 start at 18.5 and fill
    // pixels 18 to 20.
    DrawnPointer::picture(light, lightImage, "data/ptr/light.png", 3.0f, 3.0f, 0.5f, 0.5f);
    lightImage.setFramesPerSecond(10.0f); // one frame: 10 hundredths
    fake.pointer.pictures().lights[1] = &light;
    fake.pointer.startLight(1);
    // Halfway through its 10 hundredths, so the light replaces the arrow. At 10 it has ended:
    // litShape() goes back to -1 and the arrow is drawn again in the same render.
    light.currentTime = 5.0f;
    d.render();
    EXPECT_EQ(d.at(18, 18), 0xFFFF00u);
    EXPECT_EQ(d.at(20, 20), 0xFFFF00u);
    EXPECT_EQ(d.at(21, 20), 0u);
    EXPECT_EQ(fake.pointer.litShape(), 1);
    light.currentTime = 10.0f;
    d.render();
    EXPECT_EQ(fake.pointer.litShape(), -1);
    EXPECT_EQ(d.at(20, 20), 0x00FF00u);

    // A hovered item dims the pointer to a third.
    HoInventoryItem item;
    // The item asks for shape 1, the one the arrow stands for, so only the brightness changes:
    // 0.33 x 255 is about 84.
    item.hoverPointerValue.setNumber(1.0f);
    fake.clicks.setHoveredItem(&item);
    d.render();
    EXPECT_NEAR(int((d.at(20, 20) >> 8) & 0xFF), 84, 2);
    fake.clicks.setHoveredItem(nullptr);

    // With the hardware cursor the content draws no pointer.
    PointerFake::set(d.t->system, "##hardware_cursor", 1.0f);
    d.render();
    EXPECT_EQ(d.at(20, 20), 0u);

    // The images and elements are local and are destroyed before d, so the locks are released and
    // the pointer's picture slots emptied here.
    arrowImage.unlockResources();
    lightImage.unlockResources();
    fake.pointer.pictures().shapes[1] = nullptr;
    fake.pointer.pictures().lights[1] = nullptr;
    fake.pointer.pictures().sheet = nullptr;
}

TEST(HoContentPointerTest, TheCarriedItemOrElementIsDrawnAtItsOffsetFromThePointer)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    PointerFake& fake = *d.t;
    HoTexture white, red, yellow;
    DrawnPointer::loadTexture(white, "data/ptr/white.png");
    DrawnPointer::loadTexture(red, "data/ptr/right.png");
    DrawnPointer::loadTexture(yellow, "data/ptr/light.png");
    fake.clicks.setPointer(40.0f, 40.0f);
    // Sets the offset directly, and update() is not called in this test, so the carried point
    // stays at 40 + 10 = 50 in both directions.
    fake.pointer.setElementOffset(10.0f, 10.0f);

    // A taken item: its box (8 x 8) around the carried point (50, 50),
    // grown by |upscale| x "hud.inventory.upscale_size" (0.3).
    HoInventoryItem item;
    item.picture = &white;
    item.width = 8.0f;
    item.height = 8.0f;
    fake.clicks.setTakenItem(&item);
    struct Case {
        float upscale;
        uint32_t edges; // pixels (45, 45) and (54, 54), just outside the 8 x 8 box
    };
    // At 0 the box covers pixels 46 to 53. At -1 it grows to 8 x 1.3 = 10.4, from 44.8 to 55.2,
    // which takes in 45 and 54 but not 43 and 56. The negative value shows that the sign does not
    // matter.
    for (const Case& c : {Case{0.0f, 0u}, Case{-1.0f, 0xFFFFFFu}}) {
        item.upscale = c.upscale;
        d.render();
        EXPECT_EQ(d.at(47, 47), 0xFFFFFFu) << c.upscale;
        EXPECT_EQ(d.at(52, 52), 0xFFFFFFu) << c.upscale;
        EXPECT_EQ(d.at(45, 45), c.edges) << c.upscale;
        EXPECT_EQ(d.at(54, 54), c.edges) << c.upscale;
        EXPECT_EQ(d.at(43, 43), 0u) << c.upscale;
        EXPECT_EQ(d.at(56, 56), 0u) << c.upscale;
    }
    // A complex item shows its picked pieces on top, not the others.
    item.upscale = 0.0f;
    item.complex = 1;
    item.piecePictures[0] = &yellow;
    item.piecePictures[1] = &red;
    // Only the first piece is picked, so its yellow lies over the white item and the red one stays
    // hidden. Once the second is picked as well, red is seen, because later pieces are drawn over
    // earlier ones.
    item.piecePicked[0] = 1;
    d.render();
    EXPECT_EQ(d.at(50, 50), 0xFFFF00u);
    item.piecePicked[1] = 1;
    d.render();
    EXPECT_EQ(d.at(50, 50), 0xFF0000u);
    fake.clicks.setTakenItem(nullptr);

    // A held element: its picture at its base size, or the picture of the
    // element whose picture it shows.
    HoSceneImage heldImage, borrowedImage;
    ESceneElement held, borrowed;
    // The element's absolute size is 3 x 3 but its base size is 6 x 6. Pixels 48 and 51 are both
    // white, which only the larger size around 50 reaches.
    DrawnPointer::picture(held, heldImage, "data/ptr/white.png", 3.0f, 3.0f, 0.5f, 0.5f);
    held.baseWidth = 6.0f;
    held.baseHeight = 6.0f;
    held.name = intern("held");
    fake.clicks.setHeldElement(&held);
    d.render();
    EXPECT_EQ(d.at(48, 48), 0xFFFFFFu);
    EXPECT_EQ(d.at(51, 51), 0xFFFFFFu);
    EXPECT_EQ(d.at(45, 45), 0u);
    EXPECT_EQ(d.at(54, 54), 0u);
    DrawnPointer::picture(borrowed, borrowedImage, "data/ptr/right.png", 4.0f, 4.0f, 0.5f, 0.5f);
    // The borrowed element brings its own base size along: 2 x 2 covers pixels 49 and 50, so 48 is
    // black although the held element itself is 6 wide.
    borrowed.baseWidth = 2.0f;
    borrowed.baseHeight = 2.0f;
    held.imageElement = &borrowed;
    d.render();
    EXPECT_EQ(d.at(49, 49), 0xFF0000u);
    EXPECT_EQ(d.at(50, 50), 0xFF0000u);
    EXPECT_EQ(d.at(48, 48), 0u);
    held.imageElement = nullptr;

    // Inside a hidden-object scene "#held_delta" moves it.
    PointerFake::set(d.t->room, "#held_delta", 3.0f);
    d.render();
    EXPECT_FLOAT_EQ(fake.pointer.elementOffsetX(), 10.0f) << "only a hidden-object scene reads it";
    d.t->room->isHo = true;
    d.render();
    EXPECT_FLOAT_EQ(fake.pointer.elementOffsetX(), 3.0f);
    EXPECT_FLOAT_EQ(fake.pointer.elementOffsetY(), 3.0f);
    EXPECT_EQ(d.at(43, 43), 0xFFFFFFu);
    EXPECT_EQ(d.at(50, 50), 0u);
    d.t->room->isHo = false;
    fake.clicks.setHeldElement(nullptr);
    heldImage.unlockResources();
    borrowedImage.unlockResources();
}

TEST(HoContentPointerTest, CursorFilesAreReadPerShapeAndShapeZeroStandsIn)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    PointerFake& fake = *d.t;
    const std::filesystem::path folder = d.package.folder().path();
    std::filesystem::create_directories(folder / "cursors");
    // The file name carries the shape as two digits, 00 for shape 0 and 05 for shape 5. The
    // different sizes, 16 and 8, let the test tell which file went to which shape.
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 16x16 xc:red ICO:cursors/pointer_00.cur", folder), 0);
    ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 8x8 xc:lime ICO:cursors/pointer_05.cur", folder), 0);
    // The file exists but holds plain text, so this shape fails while reading; shape 1 has no file
    // at all. Both end up without a cursor, and the test looks for the log line of the unreadable
    // one.
    testsupport::writeFile(folder / "cursors" / "pointer_03.cur", "not a cursor");
    ASSERT_EQ(testsupport::runCommand("zip -q -r cursors.zip cursors", folder), 0);
    ASSERT_EQ(addResourceArchive((folder / "cursors.zip").c_str(), nullptr), 0);

    // Empties the log first, so that the message found below comes from loadCursors().
    logReset();
    fake.pointer.loadCursors();
    ASSERT_NE(fake.pointer.cursors().shapes[0], nullptr);
    ASSERT_NE(fake.pointer.cursors().shapes[5], nullptr);
    EXPECT_EQ(fake.pointer.cursors().shapes[0]->width(), 16);
    EXPECT_EQ(fake.pointer.cursors().shapes[5]->width(), 8);
    EXPECT_EQ(fake.pointer.cursors().shapes[3], nullptr) << "a file that cannot be read leaves its shape without";
    EXPECT_NE(logEarlyBuffer().find("Cursor: cannot read cursors\\pointer_03.cur"), std::string::npos);
    EXPECT_EQ(fake.pointer.cursors().shapes[1], nullptr);

    EXPECT_EQ(fake.pointer.cursorForShape(5), fake.pointer.cursors().shapes[5]);
    EXPECT_EQ(fake.pointer.cursorForShape(3), fake.pointer.cursors().shapes[0]) << "shape 0 stands in";
    // No cursor file was made for 15 or 16, so both get the cursor of shape 0.
    EXPECT_EQ(fake.pointer.cursorForShape(15), fake.pointer.cursors().shapes[0]);
    EXPECT_EQ(fake.pointer.cursorForShape(16), fake.pointer.cursors().shapes[0]);
    // The slot is set to null right after the delete, so cursorForShape() cannot return the freed
    // cursor. With shape 0 gone there is nothing left to stand in, and the result is null.
    delete fake.pointer.cursors().shapes[0];
    fake.pointer.cursors().shapes[0] = nullptr;
    EXPECT_EQ(fake.pointer.cursorForShape(3), nullptr);
}

// A font of the font maker as font 1 of the core, for the tooltip tests.
class TooltipFont {
public:
    explicit TooltipFont(DrawnPointer& d)
    {
        std::filesystem::create_directories(d.package.folder().path() / "data" / "texts");
        // The font files are written into a package that is already mounted, so it is mounted
        // again afterwards.
        ok = testsupport::runFontMaker(d.package.folder().path() / "data" / "texts", "font_1", 16) == 0 &&
             d.package.mount();
        font.init(intern("data/texts/font_1.ktext"), 7);
        font.setPagePictureName(intern("data/texts/font_1_0.png"));
        font.load();
        ok = ok && font.textFace() != nullptr;
        core = d.t->core.get();
        // The core gets a plain pointer to this member. A TooltipFont must therefore be declared
        // after the DrawnPointer it is given, so that its destructor can clear the slot while the
        // core still exists.
        core->fonts().setAt(1, &font);
        HoConfiguration* config = core->getGameConfig();
        // With the custom colour switched on and no components set, the text is white. inkIn()
        // depends on that, as it judges pixels by their red channel.
        config->addValue("tooltip.font.custom_color")->setText("1");
    }
    ~TooltipFont() { core->fonts().setAt(1, nullptr); }
    TooltipFont(const TooltipFont&) = delete;
    TooltipFont& operator=(const TooltipFont&) = delete;

    HoFont font;
    HoEngine* core = nullptr;
    bool ok = false;
};

// Lit pixels, their brightest red and the rightmost lit column in a box of
// the back buffer.
struct Ink {
    int count = 0;
    int brightest = 0;
    // Stays -1 when the box has no lit pixel.
    int right = -1;
};

Ink inkIn(DrawnPointer& d, int x1, int y1, int x2, int y2)
{
    Ink ink;
    // The pixels lie row by row, 256 to a row. The second corner is exclusive, and the box is not
    // checked against the 256 x 128 window, so callers must stay inside it.
    const std::vector<uint32_t> pixels = d.window.backBuffer();
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
            const int red = int((pixels[size_t(y) * 256 + size_t(x)] >> 16) & 0xFF);
            // Only red above 40 counts as ink, which leaves out the black background, faint letter
            // edges and the blue back of the tooltip plane.
            ink.count += red > 40 ? 1 : 0;
            if (red > 40)
                ink.right = std::max(ink.right, x);
            ink.brightest = std::max(ink.brightest, red);
        }
    return ink;
}

// A hovered sign whose tooltip reads "MMM", the pointer at (x, y).
struct HoveredSign {
    HoveredSign(DrawnPointer& d, float x, float y)
    {
        localize(d.t->core.get(), "tip", "MMM");
        sign.tooltip = intern("tip");
        sign.tooltipActive.setNumber(1.0f);
        // The click state now points into this object, so it must stay where it is and outlive the
        // draws that use it.
        d.t->clicks.targets().lookHover = &sign;
        d.t->clicks.setPointer(x, y);
    }
    ESceneElement sign;
};

TEST(HoContentPointerTest, TheTooltipTypesItsLettersOverTicksAndFades)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    TooltipFont font(d);
    ASSERT_TRUE(font.ok);
    PointerFake& fake = *d.t;
    HoveredSign hovered(d, 10.0f, 10.0f);
    // The text stands at the pointer plus (40, 20).
    auto text = [&] { return inkIn(d, 45, 25, 120, 60); };

    d.render(); // the text appears: typing starts
    // 3 letters at speed 1: max(3, 10) × ticks × 0.02 letters are shown, at
    // an opacity that grows by 0.04 a tick.
    std::vector<int> ends;
    // The shown letters are 10 x 5 x 0.02 = 1 after 5 ticks, 2 after 10 and 3 after 15. The
    // opacity needs 25 ticks to reach 1, so at 30 both are complete.
    for (int ticks : {5, 10, 15, 30}) {
        // Counts on from the last stop, since drawing the same text does not reset the counter.
        while (fake.pointer.tooltipTyping() < ticks)
            fake.tick();
        d.render();
        ends.push_back(text().right);
    }
    EXPECT_GT(ends[0], 45);
    EXPECT_GT(ends[1], ends[0] + 5) << "a second letter";
    EXPECT_GT(ends[2], ends[1] + 5) << "a third letter";
    // Only the letters' edges brighten with the opacity after that.
    EXPECT_NEAR(ends[3], ends[2], 1) << "complete after 15 ticks";
    const int full = text().brightest;
    EXPECT_GT(full, 200);
    EXPECT_GT(PointerFake::number(d.t->room, "#tooltip_plane_w"), 20.0f);
    EXPECT_FLOAT_EQ(PointerFake::number(d.t->room, "#tooltip_plane_h"), 22.0f);

    // The text disappears: 25 ticks of fade with the last text.
    fake.clicks.targets().lookHover = nullptr;
    // The first draw without a target starts the fade at 25, which is still full opacity: 25 x
    // 0.04 = 1. After 13 ticks 12 are left, giving 0.48, and 12 more bring it to 0.
    d.render();
    EXPECT_EQ(text().brightest, full);
    for (int i = 0; i < 13; ++i)
        fake.tick();
    d.render();
    EXPECT_NEAR(text().brightest, full * 0.48f, 6.0f);
    for (int i = 0; i < 12; ++i)
        fake.tick();
    d.render();
    EXPECT_EQ(text().count, 0);
}

TEST(HoContentPointerTest, ThePlaneRunsUnderTheTextOrGrowsWithTheOpacity)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    TooltipFont font(d);
    ASSERT_TRUE(font.ok);
    PointerFake& fake = *d.t;
    HoTexture back, left, right;
    DrawnPointer::loadTexture(back, "data/ptr/back.png");
    DrawnPointer::loadTexture(left, "data/ptr/left.png");
    DrawnPointer::loadTexture(right, "data/ptr/right.png");
    // The first index chooses the set, 0 for the pointer's tooltip and 1 for the item tooltip. In
    // a set come the back, the left cap and the right cap, and each has a colour of its own here
    // so that its place can be checked.
    fake.pointer.pictures().tooltips[0][0] = &back;
    fake.pointer.pictures().tooltips[0][1] = &left;
    fake.pointer.pictures().tooltips[0][2] = &right;
    HoveredSign hovered(d, 10.0f, 10.0f);
    ESceneElement& sign = hovered.sign;
    // The pointer at (10, 10) plus the tooltip's distance of (40, 20).
    const int x = 50;
    const int y = 30;
    const int below = y + 22 + 3; // inside the plane, under the letters

    d.render();
    for (int i = 0; i < 30; ++i)
        fake.tick();
    d.render();
    // The pointer writes the width it used into the room's script, which spares the test from
    // measuring the font.
    const int w = int(PointerFake::number(d.t->room, "#tooltip_plane_w"));
    ASSERT_GT(w, 20);
    EXPECT_EQ(d.at(x - 4, below), 0x00FF00u) << "left cap";
    EXPECT_EQ(d.at(x, below), 0x0000FFu) << "back";
    EXPECT_EQ(d.at(x + w + 5, below), 0x0000FFu) << "back";
    EXPECT_EQ(d.at(x + w + 7, below), 0xFF0000u) << "right cap";
    EXPECT_EQ(d.at(x, y - 6), 0u) << "above the plane";

    // Type 1: the plane has grown to 40% of the text at 10 ticks.
    d.t->core->getGameConfig()->addValue("tooltip_type")->setText("1");
    // Removing the target and drawing ends the old tooltip. The fade is then cut short, so that
    // the next draw starts the same text again at tick 0 with nothing left over.
    fake.clicks.targets().lookHover = nullptr;
    d.render();
    fake.tooltipFade = 0; // the pointer tooltip's fade-out
    fake.clicks.targets().lookHover = &sign;
    d.render();
    // Ten ticks at 0.04 give an opacity of 0.4, and in this type the plane is only that wide: its
    // start is painted, the far end of the text is not.
    for (int i = 0; i < 10; ++i)
        fake.tick();
    d.render();
    EXPECT_EQ(d.at(x + w - 1, below), 0u) << "beyond the grown plane";
    EXPECT_NE(d.at(x + 1, below), 0u);
    // The textures are destroyed before d, so the pointer's slots are emptied first.
    for (auto& set : fake.pointer.pictures().tooltips)
        for (auto& picture : set)
            picture = nullptr;
}


// Sets a key of the game configuration, replacing the value it had.
void configure(HoEngine* core, const char* key, const char* text)
{
    HoConfiguration* config = core->getGameConfig();
    // TooltipFont has already added "tooltip.font.custom_color", so the colour cases change that
    // entry and do not add a second one under the same key.
    HoConfigurationValue* value = config->findValue(key);
    (value != nullptr ? value : config->addValue(key))->setText(text);
}

TEST(HoContentPointerTest, ThePlaneAndTheTextTakeTheirConfiguredColours)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    TooltipFont font(d);
    ASSERT_TRUE(font.ok);
    PointerFake& fake = *d.t;
    HoTexture white;
    DrawnPointer::loadTexture(white, "data/ptr/white.png");
    // Only the back is set, and it is white, so the pixel read from the plane is the configured
    // tint itself.
    fake.pointer.pictures().tooltips[0][0] = &white;
    HoveredSign hovered(d, 10.0f, 10.0f);
    ESceneElement& sign = hovered.sign;
    const int below = 30 + 22 + 3; // inside the plane, under the letters

    using Keys = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        const char* what;
        Keys keys;
        uint32_t plane;   // at (50, below)
        uint32_t letters; // the brightest letter pixel (type 2 shows no plane)
    };
    const Keys colours = {{"tooltip.plane.color_r", "1"}, {"tooltip.plane.color_g", "0"},
                          {"tooltip.plane.color_b", "0"}, {"tooltip.portal.plane.color_r", "0"},
                          {"tooltip.portal.plane.color_g", "1"}, {"tooltip.portal.plane.color_b", "0"}};
    // The rows share one core and build on each other, so their order matters. The alpha row sets
    // only red and blue and relies on green still being 0; the second tint is expected at full
    // strength although the alpha of 0.5 is still configured.
    const Case cases[] = {
        {"white by default", {}, 0xFFFFFFu, 0},
        {"the plane's tint", colours, 0xFF0000u, 0},
        {"the plane's alpha", {{"tooltip.plane.color_r", "0"}, {"tooltip.plane.color_b", "1"},
                               {"tooltip.plane.alpha", "0.5"}}, 0x000080u, 0},
        {"the second tint", {{"tooltip.portal.custom.color", "1"}}, 0x00FF00u, 0},
        {"no plane of another type, the default text colour",
         {{"tooltip_type", "2"}, {"tooltip.font.custom_color", "0"}}, 0u, 0xC7AB8Au},
        {"the configured text colour",
         {{"tooltip_type", "2"}, {"tooltip.font.custom_color", "1"}, {"tooltip.font.color_r", "0"},
          {"tooltip.font.color_b", "0"}}, 0u, 0x00FF00u},
    };
    for (const Case& c : cases) {
        for (const auto& [key, value] : c.keys)
            configure(d.t->core.get(), key, value);
        fake.clicks.targets().lookHover = nullptr;
        d.render();
        fake.tooltipFade = 0; // the pointer tooltip's fade-out
        fake.clicks.targets().lookHover = &sign;
        d.render();
        // 30 ticks are more than the 15 the letters need and the 25 the opacity needs, so the
        // colours are read at full strength.
        for (int i = 0; i < 30; ++i)
            fake.tick();
        d.render();
        // Each channel is compared by itself with a tolerance of 1, because half of 255 is 127.5
        // and may be rounded either way to meet 0x80.
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((d.at(50, below) >> shift) & 0xFF), int((c.plane >> shift) & 0xFF), 1)
                << c.what << ", plane channel at bit " << shift;
        if (c.letters != 0) {
            uint32_t brightest = 0;
            const std::vector<uint32_t> pixels = d.window.backBuffer();
            for (int y = 25; y < 50; ++y)
                for (int x = 45; x < 120; ++x) {
                    const uint32_t p = pixels[size_t(y) * 256 + size_t(x)] & 0xFFFFFFu;
                    // Brightness is red plus green. That is enough for both expected colours, the
                    // default one and pure green, and the pixel found is one well inside a letter
                    // rather than a blended edge.
                    if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) > ((brightest >> 16) & 0xFF) + ((brightest >> 8) & 0xFF))
                        brightest = p;
                }
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((brightest >> shift) & 0xFF), int((c.letters >> shift) & 0xFF), 3)
                    << c.what << ", channel at bit " << shift;
        }
    }
    fake.pointer.pictures().tooltips[0][0] = nullptr;
}

TEST(HoContentPointerTest, TheTooltipStaysOnTheScreenNearItsRightAndBottomEdges)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    TooltipFont font(d);
    ASSERT_TRUE(font.ok);
    PointerFake& fake = *d.t;
    // At this place the usual distance would put the text at (290, 145), outside the 256 x 128
    // window.
    HoveredSign hovered(d, 250.0f, 125.0f);
    d.render();
    for (int i = 0; i < 30; ++i)
        fake.tick();
    d.render();
    const int w = int(PointerFake::number(d.t->room, "#tooltip_plane_w"));
    ASSERT_GT(w, 20);
    // x = min(250 + 40, 256 - w - 16), y = min(125 + 20, 128 - font height - 6).
    const Ink ink = inkIn(d, 0, 0, 256, 128);
    EXPECT_GT(ink.count, 0);
    // The text's box ends at 256 - 16 = 240. The last lit column may fall up to 4 pixels short of
    // that, which leaves room for the blank space beside the last letter.
    EXPECT_LE(ink.right, 256 - 16);
    EXPECT_GE(ink.right, 256 - 16 - 4);
    EXPECT_EQ(inkIn(d, 0, 128 - 6, 256, 128).count, 0) << "the font's height and 6 pixels above the bottom";
    EXPECT_GT(inkIn(d, 0, 128 - 6 - 20, 256, 128 - 6).count, 0);
}

TEST(HoContentPointerTest, TheItemTooltipStandsAtTheItemWhileItsTimerRuns)
{
    DrawnPointer d;
    ASSERT_TRUE(d.ok);
    TooltipFont font(d);
    ASSERT_TRUE(font.ok);
    PointerFake& fake = *d.t;
    HoTexture back;
    DrawnPointer::loadTexture(back, "data/ptr/back.png");
    fake.pointer.pictures().tooltips[1][0] = &back;
    localize(d.t->core.get(), "inventory_candle", "MMM");
    HoInventoryItem candleItem;
    HoInventoryItem* candle = &candleItem;
    candle->name = intern("candle");
    // The item's place plus the configured offsets gives the text's place: 120 + 10 = 130 and 70 -
    // 40 = 30.
    candle->x = 120.0f;
    candle->y = 70.0f;
    // The tooltip is started with a name, and the item is looked up through the view, so it has to
    // be in this list to be found.
    fake.view.items.push_back(candle);
    HoConfiguration* config = d.t->core->getGameConfig();
    config->addValue("item_tooltip.offset_x")->setText("10");
    config->addValue("item_tooltip.offset_y")->setText("-40");
    const int x = 130;
    const int y = 30;
    auto text = [&] { return inkIn(d, x, y, x + 60, y + 20); };

    fake.pointer.startItemTooltip(candle->name, 200.0f);
    // After 30 ticks the text is fully typed, while the timer still has 170 of its 200 left.
    for (int i = 0; i < 30; ++i)
        fake.tick();
    // The window is cleared by hand because DrawnPointer::render() would draw the pointer and its
    // tooltip, not the item's.
    d.window.clear(0xFF000000u);
    fake.pointer.drawItemTooltip();
    EXPECT_GT(text().count, 0) << "the typed text at the item and its offsets";
    EXPECT_EQ(d.at(x, y + 22 + 3), 0x0000FFu) << "the plane of the second picture set";
    EXPECT_EQ(inkIn(d, 0, 0, x - 8, 128).count, 0) << "nothing left of the plane";

    fake.pointer.endItemTooltip();
    d.window.clear(0xFF000000u);
    fake.pointer.drawItemTooltip();
    EXPECT_EQ(text().count, 0) << "nothing once the timer ran out";
    // The timer runs again, so the empty picture comes from the failed lookup of "lamp" and not
    // from an expired tooltip.
    fake.pointer.startItemTooltip(intern("lamp"), 100.0f); // no such item
    d.window.clear(0xFF000000u);
    fake.pointer.drawItemTooltip();
    EXPECT_EQ(inkIn(d, 0, 0, 256, 128).count, 0);
    fake.pointer.pictures().tooltips[1][0] = nullptr;
}

} // namespace
