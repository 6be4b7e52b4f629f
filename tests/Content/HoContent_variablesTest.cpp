/*
 * Checks what a content binds for its scripts: variables, native callbacks, event handlers and
 * interface elements. Each test builds a VariablesContent, may add elements and script text, calls
 * start() and then reads the results back through a scene's script context or the content's
 * accessors. Many checks compare addresses, or write on one side and read on the other, because a
 * bound variable has to share its storage with the C++ side and not hold a copy. Scenes, elements
 * and script text have to be given before start(), which parses, sets up, binds and runs init in a
 * single pass.
 */
#include "Content/HoContent.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Framework/HoEngine.h"
#include "Game/HoGameTestSupport.h"
#include "Framework/HoLocalization.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::intern;
using testsupport::GameFixture;

// A scene that counts the HUD layers drawn through it.
class HudScene : public HoScene {
public:
    using HoScene::HoScene;
    // The base method is not called, so a test can see that the layer was reached without anything
    // being rendered.
    void drawHud() override { ++hudLayers; }
    int hudLayers = 0;
};

// A game with its options and state folder, a core without a window, and a
// content over scenes made here ("game", "hud", "journal" and others on
// request). start() binds the built-ins the way init does: after the scripts
// are read and the scenes set up, before pre-init and init.
class VariablesContent {
public:
    // The argument becomes the whole text of data/game.cfg, so a test can switch on single
    // settings such as "game.is_survey=1".
    explicit VariablesContent(const std::string& gameCfg = "")
    {
        // Mounted before makeGame() so that the game finds its files. The folder and name in
        // content.cfg are the ones given to HoContent below.
        fixture.mountPackage({{"game.xml", GameFixture::gameXml("<GameName>Vars</GameName>")},
                              {"data/game.cfg", gameCfg},
                              {"data/content.cfg", "main=data/main\n"}});
        HoGame& game = fixture.makeGame();
        core = std::make_unique<HoEngine>(&game);
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        // The core only gets a raw pointer; the content stays owned here, which is why the
        // destructor takes the pointer back first.
        core->setCurrentContent(content.get());
        // add() hands the content to each scene it makes, so the content must exist by now. These
        // three scenes take indexes 0 to 2, and start() handles them in that order.
        content->setSystemScene(add<HoScene>("game"));
        content->hudScene = add<HudScene>("hud");
        content->journalScene = add<HoScene>("journal");
    }
    // Left to themselves, the members would go in reverse order of declaration, scenes before
    // content. This body ends the content first, while the scenes it was given by raw pointer
    // still exist, and the core last.
    ~VariablesContent()
    {
        core->setCurrentContent(nullptr);
        content.reset();
        scenes.clear();
        core.reset();
    }
    VariablesContent(const VariablesContent&) = delete;
    VariablesContent& operator=(const VariablesContent&) = delete;

    // Scene needs a constructor taking the content. The returned pointer is borrowed: the scene
    // lives in `scenes` until the fixture ends. A scene added after start() would be neither
    // parsed nor set up.
    template <typename Scene>
    Scene* add(const char* name)
    {
        auto scene = std::make_unique<Scene>(content.get());
        Scene* raw = scene.get();
        raw->initialize(intern(name), intern("data/test"));
        // start() uses the script context of every scene without a null check, so each scene gets
        // one here.
        raw->scriptContext = new HoScriptContext(content.get(), raw);
        content->addScene(raw->name, raw);
        // Keeps `scripts` as long as `scenes`: the text at an index belongs to the scene at that
        // index. A scene without a script() call is parsed with an empty text.
        scripts.emplace_back();
        scenes.push_back(std::move(scene));
        return raw;
    }
    // Call it before start() when the content has to find the element by name, since the lookup
    // happens while binding.
    ESceneElement* element(HoScene* scene, const char* name)
    {
        auto* element = new ESceneElement();
        element->initialize(scene, name);
        return scene->addElement(element);
    }
    // Only stores the text; start() parses it. A second call for the same scene replaces the first
    // text, and a scene not made by add() matches nothing, so its text is dropped.
    void script(HoScene* scene, const std::string& text)
    {
        for (size_t i = 0; i < scenes.size(); ++i)
            if (scenes[i].get() == scene)
                scripts[i] = text;
    }

    void start()
    {
        // Each phase covers all scenes before the next one begins, so no init block runs while
        // another scene is still unparsed or has its pre-init ahead.
        for (size_t i = 0; i < scenes.size(); ++i)
            scenes[i]->scriptContext->parseScriptText(scripts[i].c_str(), nullptr, scenes[i]->name, false);
        for (auto& scene : scenes)
            scene->setup();
        // Has to come before the init blocks: a "set ##music_volume 0.25" in init must land in the
        // bound option, and "call save_settings" needs its native callback in place.
        content->bindBuiltins();
        for (auto& scene : scenes)
            scene->scriptContext->runPreInit();
        for (auto& scene : scenes)
            scene->scriptContext->runInit();
    }

    HoScriptContext* system() { return content->getSystemScene()->scriptContext; }
    // Looks in the system scene's context only. Variables of the HUD are reached through
    // hudScene->scriptContext instead.
    HoScriptVariable* variable(const char* name) { return system()->variables().findByName(intern(name)); }

    // Declared first and so destroyed last, because the core is built on the game this fixture
    // makes.
    GameFixture fixture;
    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    // Owns the scenes; the content and the tests hold plain pointers to them.
    std::vector<std::unique_ptr<HoScene>> scenes;
    std::vector<std::string> scripts;
};

TEST(HoContentVariablesTest, IdentityAndEnvironmentAreUnsavedValues)
{
    VariablesContent v("game.is_survey=1\n");
    // Set before start() so that the binding of "##version" can see it.
    v.fixture.game->info().gameVersion = "1.2.3";
    v.start();
    struct Case {
        const char* name;
        const char* text; // null: a number
        float number;
    };
    const Case cases[] = {
        {"##content_name", "main", 0},   {"##platform", "WIN", 0},         {"##GAME_TYPE", "DESKTOP", 0},
        {"##UDID", "PC_WPX_UDID", 0},    {"##sessionId", "PC_session_id", 0}, {"##version", "1.2.3", 0},
        {"##streaming", nullptr, 0},     {"##m3_is_low_end", nullptr, 0}, {"##e_is_ce", nullptr, 0},
        {"##e_is_survey", nullptr, 1},
    };
    // The type is asserted before the payload is read, because the payload only has a meaning
    // together with its type. A failed ASSERT leaves the test, where an EXPECT would go on to read
    // the wrong member.
    for (const Case& c : cases) {
        HoScriptVariable* variable = v.variable(c.name);
        ASSERT_NE(variable, nullptr) << c.name;
        EXPECT_FALSE(variable->saved) << c.name;
        if (c.text != nullptr) {
            ASSERT_EQ(variable->value->type, vtText) << c.name;
            EXPECT_STREQ(variable->value->payload.text, c.text) << c.name;
        } else {
            ASSERT_TRUE(variable->value->isNumber()) << c.name;
            EXPECT_EQ(variable->value->payload.number, c.number) << c.name;
        }
    }
    // Only the kind and the unsaved mark are checked for these two; their values are not fixed by
    // the test.
    for (const char* name : {"##hd_support", "##widescreen"}) {
        ASSERT_NE(v.variable(name), nullptr) << name;
        EXPECT_TRUE(v.variable(name)->value->isNumber()) << name;
        EXPECT_FALSE(v.variable(name)->saved) << name;
    }
    HoScriptVariable* kept = v.variable("##paused");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->saved) << "state variables are saved like any script variable";
    // Written through the variable and read through the content, in both directions. A copy taken
    // while binding would fail one of the two checks.
    kept->value->setNumber(1.0f);
    EXPECT_TRUE(v.content->isPaused()) << "the content reads the variable itself";
    kept->value->setNumber(0.0f);
    EXPECT_FALSE(v.content->isPaused());
}

TEST(HoContentVariablesTest, OptionVariablesAreTheOptionsThemselves)
{
    VariablesContent v;
    // The init block both writes the option and calls the native that stores it, so one run covers
    // the variable, the callback and the options file.
    v.script(v.content->getSystemScene(), "init {\n set ##music_volume 0.25\n call save_settings\n}\n");
    v.start();
    HoGame& game = *v.fixture.game;
    EXPECT_FLOAT_EQ(game.optionNumber(kOptionMusic), 0.25f) << "the script wrote the option";
    const std::string options = testsupport::readFile(v.fixture.optionsFile());
    EXPECT_NE(options.find("0.25"), std::string::npos) << options;

    struct Case {
        const char* name;
        // The address of the game's own option, not an expected value.
        EValue* storage;
    };
    const Case cases[] = {
        {"##fullscreen_mode", &game.option(kOptionFullscreen)},
        {"##hardware_cursor", &game.option(kOptionHardwareCursor)},
        {"##music_volume", &game.option(kOptionMusic)},
        {"##sound_volume", &game.option(kOptionSfx)},
        {"##voice_volume", &game.option(kOptionVoice)},
        {"##fixed_aspect_ratio", &game.option(kOptionFixedAspectRatio)},
        {"##hd_graphic", &game.option(kOptionHdGraphics)},
        {"##music_fade_off", &game.reservedOption()},
    };
    for (const Case& c : cases) {
        HoScriptVariable* variable = v.variable(c.name);
        ASSERT_NE(variable, nullptr) << c.name;
        // Compares pointers: a separate value that happened to hold the same number would fail
        // here.
        EXPECT_EQ(variable->value, c.storage) << c.name;
        EXPECT_FALSE(variable->saved) << c.name;
    }
    EXPECT_EQ(v.core->isWindowFullscreen(), game.isFullscreenOption());
}

TEST(HoContentVariablesTest, NativeCallbacksLiveInTheScriptsThatServeThem)
{
    VariablesContent v;
    v.start();
    HoScriptContext* system = v.system();
    HoScriptContext* hud = v.content->hudScene->scriptContext;
    HoScriptContext* journal = v.content->journalScene->scriptContext;
    struct Case {
        HoScriptContext* script;
        const char* name;
    };
    const Case natives[] = {
        {system, "check_fullscreen_mode"}, {system, "update_hardware_cursor"}, {system, "update_aspect_ratio"},
        {system, "update_hd_graphics"},    {system, "save_settings"},          {system, "scroll_inventory"},
        {hud, "engine_request_hint"},      {hud, "engine_request_glitter_hint"},
        {hud, "e_reset_custom_tooltip"},   {journal, "check_location_tasks"},
        {system, "reset_profile"},         {system, "delete_profile"},         {system, "load_profile"},
        {system, "select_profile"},        {system, "delete_savegame"},        {system, "load_quicksave"},
        {system, "save_profile"},          {system, "save_profiles"},          {system, "check_profile_name"},
    };
    for (const Case& c : natives) {
        HoScriptFunction* function = c.script->functions().findByName(intern(c.name));
        ASSERT_NE(function, nullptr) << c.name;
        EXPECT_NE(function->nativeCallback, nullptr) << c.name;
    }
    // A function of this name may exist in the system script, but it must not carry the native
    // callback.
    HoScriptFunction* hint = system->functions().findByName(intern("engine_request_hint"));
    EXPECT_TRUE(hint == nullptr || hint->nativeCallback == nullptr) << "the hint request is the HUD's";

    // Each native is called once through its script function, so a count of 1 shows that the
    // callback reaches the content's hints.
    hud->getFunction("engine_request_hint")->call(true, nullptr);
    journal->getFunction("check_location_tasks")->call(true, nullptr);
    EXPECT_EQ(v.content->hints().hintRequests(), 1);
    EXPECT_EQ(v.content->hints().locationTaskChecks(), 1);

    // Counted before the call so that a variable created by the callback would show up as a
    // difference.
    const int32_t variables = hud->variables().count();
    hud->getFunction("e_reset_custom_tooltip")->call(true, nullptr);
    EXPECT_EQ(hud->variables().count(), variables) << "it has no effect";
    EXPECT_EQ(v.content->hints().hintRequests(), 1);
}

TEST(HoContentVariablesTest, HandlersAndInventoryEventsAreFoundInTheSystemScene)
{
    VariablesContent v;
    v.start();
    HoScriptContext* system = v.system();
    // The handler the content or the core keeps must be the very function object that the system
    // script holds under that name.
    EXPECT_EQ(v.content->genericDummyUseFunction(), system->getFunction("on_generic_dummy_use"));
    EXPECT_EQ(v.core->getForcedFullscreenFunction(), system->getFunction("on_forced_fullscreen_mode"));
    const HoInventoryEvents& events = v.content->inventoryFunctions();
    EXPECT_EQ(events.untakeElement, system->getFunction("on_untake_element"));
    EXPECT_EQ(events.useInventory, system->getFunction("on_use_inventory"));
    EXPECT_EQ(events.inventorySlideOut, system->getFunction("on_inventory_slideout"));
    EXPECT_EQ(events.scrollInventoryBegin, system->getFunction("on_scroll_inventory_begin"));
    // The handlers the content keeps without calling them yet are made
    // (declared or not) all the same.
    for (const char* handler : {"on_invalid_use", "on_generic_right_click"})
        EXPECT_NE(system->functions().findByName(intern(handler)), nullptr) << handler;
}

TEST(HoContentVariablesTest, KeptValuesAreTheVariablesScriptsUse)
{
    VariablesContent v;
    HoScene* inventory = v.add<HoScene>("inventory_scene");
    // Assigned before start() so that "##inventory_scene" is bound to this scene; adding the scene
    // to the catalogue is a separate step.
    v.content->inventoryScene = inventory;
    v.script(v.content->getSystemScene(), "init {\n set ##profile_index 3\n set ##paused 1\n}\n");
    // "#hint_shown" is set in the HUD's own script, not in the system scene, and is read back
    // through hints().shownValue().
    v.script(v.content->hudScene, "init {\n set #hint_shown 3\n}\n");
    v.start();
    // What the scripts set is what the content reads.
    EXPECT_EQ(v.content->currentProfileNumber(), 3);
    EXPECT_TRUE(v.content->isPaused());
    ASSERT_NE(v.content->hints().shownValue(), nullptr);
    // numberOr(0) falls back to 0 for a value that is no number, so 3 proves both the type and the
    // value.
    EXPECT_EQ(v.content->hints().shownValue()->numberOr(0), 3.0f);
    HoScriptVariable* inventoryScene = v.variable("##inventory_scene");
    ASSERT_NE(inventoryScene, nullptr);
    EXPECT_EQ(inventoryScene->value->type, vtScene);
    EXPECT_EQ(inventoryScene->value->payload.object, inventory);
    for (const char* name : {"##pointer_x", "#force_inventory", "##active_scene", "##transition_scene",
                             "##pointer_y", "##show_hint", "##save_disabled", "#e_override_inventory_anim", "#@"})
        EXPECT_NE(v.variable(name), nullptr) << name;
}

TEST(HoContentVariablesTest, InterfaceElementsAreFoundAndTheHudLayerDrawsInTheBackgroundsPlace)
{
    VariablesContent v;
    HoScene* hud = v.content->hudScene;
    ESceneElement* background = v.element(hud, "inventory_background");
    background->absolute.x.setNumber(500.0f);
    background->absolute.y.setNumber(700.0f);
    background->absolute.width.setNumber(800.0f);
    background->absolute.height.setNumber(100.0f);
    ESceneElement* left = v.element(hud, "_hud_inventory_left");
    ESceneElement* message = v.element(hud, "msg_text");
    // The number at the end of the name selects the journal entry: "_03" is found as objective 3
    // and "_09" below as objective 9.
    ESceneElement* title = v.element(v.content->journalScene, "objective_title_03");
    ESceneElement* done = v.element(v.content->journalScene, "completed_title_09");
    v.start();

    EXPECT_EQ(v.content->inventoryBar().background(), background);
    EXPECT_EQ(v.content->inventoryBar().leftArrow(), left);
    EXPECT_EQ(v.content->inventoryBar().rightArrow(), nullptr) << "a missing element leaves its slot empty";
    // The box is centred on its position: 500 - 800 / 2 = 100 for the left edge, and 700 - 100 / 2
    // = 650 for the top.
    EXPECT_FLOAT_EQ(v.content->inventoryBar().stripLeft(), 100.0f);
    EXPECT_FLOAT_EQ(v.content->inventoryBar().stripTop(), 650.0f);
    EXPECT_TRUE(message->changed);
    const EValue hello = EValue::makeText(intern("hello"));
    v.content->showHudMessage(&hello, 300, false);
    ASSERT_TRUE(message->text.isText()) << "the message shows in the element found";
    EXPECT_STREQ(message->text.payload.text, "hello");
    EXPECT_EQ(v.content->journalObjective(3).title, title);
    EXPECT_EQ(v.content->journalObjective(9).completedTitle, done);
    EXPECT_EQ(v.content->journalObjective(0).title, nullptr);
    // An index equal to kJournalObjectives still gives an entry that can be read, with no title in
    // it.
    EXPECT_EQ(v.content->journalObjective(HoContent::kJournalObjectives).title, nullptr);

    // The cast holds because the fixture's constructor makes "hud" as a HudScene.
    auto* layer = static_cast<HudScene*>(hud);
    background->draw(1.0f, false, 0);
    EXPECT_EQ(layer->hudLayers, 1) << "drawing the background draws the HUD's layer";
}

TEST(HoContentVariablesTest, MissingScenesSkipTheirGroups)
{
    VariablesContent v;
    // Only the content's pointers are cleared. Both scenes stay in the catalogue and are still
    // parsed and set up by start(), so the test isolates the bindings that go through these
    // pointers.
    v.content->hudScene = nullptr;
    v.content->journalScene = nullptr;
    v.start();
    EXPECT_EQ(v.content->hints().shownValue(), nullptr);
    EXPECT_EQ(v.content->inventoryBar().background(), nullptr);
    // Bindings of the system scene do not depend on the HUD or the journal.
    EXPECT_NE(v.variable("##paused"), nullptr);
}

TEST(HoContentVariablesTest, LocalizedTextsBecomeUnsavedVariables)
{
    VariablesContent v;
    const std::string table =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LOCALIZATION>\n"
        "<TEXT><TEXT_KEY>intro_01</TEXT_KEY><TEXT_VALUE>Welcome</TEXT_VALUE></TEXT>\n"
        "<TEXT><TEXT_KEY>title</TEXT_KEY><TEXT_VALUE>The Manor</TEXT_VALUE></TEXT>\n"
        "<TEXT><TEXT_KEY>" + std::string(70, 'k') + "_02</TEXT_KEY><TEXT_VALUE>Long</TEXT_VALUE></TEXT>\n"
        "</LOCALIZATION>\n";
    // The table has to be loaded before bindTextVariables(), which makes the variables from its
    // entries.
    ASSERT_TRUE(v.core->getLocalization()->readLocalization(table.data(), table.size(), "test"));
    v.start();
    v.content->bindTextVariables();

    struct Case {
        const char* name;
        const char* text;
    };
    // Each key gives two variables: "##txt_" plus the key holds the key itself, and "##" plus the
    // key holds the text. So "title" yields "##txt_title" = "title" and "##title" = "The Manor".
    const Case cases[] = {
        {"##txt_intro_01", "intro_01"},
        {"##intro_01", "Welcome"},
        {"##txt_title", "title"},
        {"##title", "The Manor"},
    };
    for (const Case& c : cases) {
        HoScriptVariable* variable = v.variable(c.name);
        ASSERT_NE(variable, nullptr) << c.name;
        EXPECT_FALSE(variable->saved) << c.name;
        ASSERT_EQ(variable->value->type, vtText) << c.name;
        EXPECT_STREQ(variable->value->payload.text, c.text) << c.name;
    }
    // A key ending in a number also makes a variable for its base: "intro_01" without "_01" gives
    // "##intro".
    HoScriptVariable* array = v.variable("##intro");
    ASSERT_NE(array, nullptr);
    EXPECT_FALSE(array->saved) << "the array that ##intro_01 is an entry of";
    // The same rule on a long key: 70 letters and "_02" lose the suffix, which leaves a base name
    // of 72 characters with the "##".
    const std::string longBase = "##" + std::string(70, 'k');
    ASSERT_NE(v.variable(longBase.c_str()), nullptr);
    EXPECT_FALSE(v.variable(longBase.c_str())->saved) << "names of any length are shortened";
}

} // namespace
