/*
 * Steps a content's scene stack by hand and checks what it does to scene changes, mini scenes,
 * zoom-zone cameras and lazily loaded scene families. StackContent owns an engine, a content and
 * the scenes; a typical test adds scenes, sets their script variables, settles in a first scene
 * with enter(), starts a change with gotoScene or openMiniScene, steps, and then reads state,
 * alpha, camera and signals. Variables and configuration have to be set before the call that
 * starts the change. Times count in hundredths, so 0.3 lasts 30 steps. The tests share the global
 * screenMetrics, which the fixture pins and restores.
 */
#include "Content/HoSceneStack.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Content/EMiniSceneInfo.h"
#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::ScopedHandler;

// A content on a core without a game, over scenes made and set up here; the
// test steps the transition and the mini scenes itself, one logic step at a
// time.
class StackContent {
public:
    StackContent() : core(std::make_unique<HoEngine>(nullptr))
    {
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        core->setCurrentContent(content.get());
        // The system scene is made by the same add() as the others, so the content has to exist by
        // now. Tests reach its "##transition_scene" variable through `system`.
        system = add("game");
        content->setSystemScene(system);
    }
    ~StackContent()
    {
        // The order matters: the engine drops its pointer to the content first, then the content
        // goes while the scenes it points to still exist, and the engine goes last. Plain member
        // destruction would run in reverse order of declaration and delete the scenes before the
        // content.
        core->setCurrentContent(nullptr);
        content.reset();
        scenes.clear();
        core.reset();
    }
    StackContent(const StackContent&) = delete;
    StackContent& operator=(const StackContent&) = delete;

    // A scene of the content, parsed and set up (its "#" variables bound, its
    // camera made) with `script` run through both start-up stages.
    HoScene* add(const char* name, const std::string& script = "")
    {
        auto scene = std::make_unique<HoScene>(content.get());
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(content.get(), scene.get());
        // The content is given a raw pointer; ownership goes to `scenes` at the end of this
        // method.
        content->addScene(scene->name, scene.get());
        scene->scriptContext->parseScriptText(script.c_str(), nullptr, scene->name, false);
        scene->setup();
        scene->scriptContext->runPreInit();
        scene->scriptContext->runInit();
        // The move empties `scene`, so the result is read back from the vector. The vector holds
        // pointers, so scenes handed out earlier stay where they are when it grows.
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }
    // An element of a scene at a drawn centre.
    static ESceneElement* element(HoScene* scene, const char* name, float cx = 0.0f, float cy = 0.0f)
    {
        // The centre defaults to (0, 0) for tests that need no more than the element's identity,
        // such as an opener compared by pointer.
        auto* e = new ESceneElement();
        e->initialize(scene, name);
        scene->addElement(e);
        e->cx.setNumber(cx);
        e->cy.setNumber(cy);
        return e;
    }
    // Takes `key=value` lines. The content already exists when a test calls this, so a setting
    // that is read while the content is built would come too late; the lazy-load test therefore
    // builds its content another way.
    void configure(const char* text) { core->getGameConfig()->readText(text); }

    // The transition and mini-scene steps of one logic step.
    void step(int count = 1)
    {
        // The transition goes first, so a mini scene that the end of a fade opens or closes is
        // seen by updateMiniScenes in the same step. updateActiveScene is left out: the test about
        // blocking calls it by hand, and tests that compare an absolute busyCount after enter()
        // set the count themselves first.
        for (int i = 0; i < count; ++i) {
            content->sceneStack().updateTransition();
            content->sceneStack().updateMiniScenes();
        }
    }

    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    // Owns the scenes; the content and the tests work with raw pointers into it.
    std::vector<std::unique_ptr<HoScene>> scenes;
    HoScene* system = nullptr;
};

// Whether the scene raised the signal since the last look (the flag is
// cleared).
bool raised(HoScene* scene, const char* signal)
{
    // The signal is used without a null check, so getSignal has to return one even for a scene
    // whose script is empty, as most scenes here have.
    HoScriptSignal* s = scene->scriptContext->getSignal(intern(signal));
    const bool fired = s->fired;
    // A raised flag stays up until it is looked at. Some tests call this just to drop an old
    // signal and ignore the result.
    s->fired = false;
    return fired;
}

void setVariable(HoScene* scene, const char* variable, float value)
{
    // Writes straight into the variable's value without running any script. The variable must be
    // obtainable by name, since the result is not checked for null.
    scene->scriptContext->getVariable(intern(variable))->value->setNumber(value);
}

float variable(HoScene* scene, const char* name)
{
    // NaN equals nothing, not even itself, so it is turned into 0 to keep the comparisons in the
    // tests plain.
    const float value = scripttest::numberOf(scene->scriptContext, name);
    return std::isnan(value) ? 0.0f : value;
}

// The expected camera numbers are worked out for a 1024 × 768 screen with its centre at (512,
// 384). The global metrics are therefore replaced before each test and put back after it, so tests
// elsewhere in the same program keep their own.
class HoSceneStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedMetrics = screenMetrics;
        // The values are given by position and so depend on the order of the fields in
        // ScreenMetrics.
        screenMetrics = {1024, 768, 512, 384, 0, 0, 1024};
    }
    void TearDown() override { screenMetrics = m_savedMetrics; }

    // Lives as long as the fixture, because the close-all test gives a scene a script that begins
    // with the word `on`.
    ScopedHandler on{"on", &scripttest::testOn};
    ScreenMetrics m_savedMetrics{};
};

// ---- transition ----

TEST_F(HoSceneStackTest, FirstSceneSwitchesAtOnceAndFadesInFromBlack)
{
    // With no current scene there is nothing to fade out, so gotoScene skips kStateLeaving and
    // starts in kStateSwitching, with the alpha still at 0.
    StackContent t;
    HoScene* hall = t.add("hall");
    EXPECT_EQ(t.content->sceneStack().getFadeAlpha(), 0.0f);

    t.content->sceneStack().gotoScene(hall, nullptr);
    EXPECT_EQ(t.content->getState(), HoContent::kStateSwitching);
    EXPECT_EQ(t.content->sceneStack().getPendingScene(), hall);
    // The transition counts itself once as busy. This share of 1 does not block it; a higher count
    // does, as the test on blocked steps shows.
    EXPECT_EQ(t.content->busyCount, 1);

    // The switch and the first fade-in step run in the same logic step.
    t.step();
    EXPECT_EQ(t.content->getCurrentScene(), hall);
    EXPECT_EQ(t.content->sceneStack().getPendingScene(), nullptr);
    EXPECT_TRUE(raised(hall, "enter"));
    EXPECT_EQ(t.content->getState(), HoContent::kStateEntering);
    // No "#open_time" was set, so this is the default of 50 steps. Alpha after step k of the
    // fade-in is k / 50, and the step that made the switch already counts as k = 1.
    EXPECT_EQ(t.content->sceneStack().getTransitionTotal(), 50);
    EXPECT_FLOAT_EQ(t.content->sceneStack().getFadeAlpha(), 1.0f / 50.0f);
    EXPECT_TRUE(t.content->getRunOneStep()) << "no burst of steps after the switch";

    // 1 + 48 = 49 steps of 50, the last one before the end. "entered" must still be down here and
    // come up with the 50th step, together with the idle state.
    t.step(48);
    EXPECT_FALSE(raised(hall, "entered"));
    EXPECT_FLOAT_EQ(t.content->sceneStack().getFadeAlpha(), 49.0f / 50.0f);
    t.step();
    EXPECT_TRUE(raised(hall, "entered"));
    EXPECT_EQ(t.content->sceneStack().getFadeAlpha(), 1.0f);
    EXPECT_EQ(t.content->getState(), HoContent::kStateIdle);
}

// Settles the content in `from`, fully faded in.
void enter(StackContent& t, HoScene* from)
{
    // The first scene of a content needs 50 steps with the default open time, so 60 leaves some
    // slack; a scene with an "#open_time" above 0.6 would fail the checks below. A failed ASSERT
    // ends this helper and not the test that called it.
    t.content->sceneStack().gotoScene(from, nullptr);
    t.step(60);
    ASSERT_EQ(t.content->getCurrentScene(), from);
    ASSERT_EQ(t.content->getState(), HoContent::kStateIdle);
    // Clears the signals of the arrival, so that a later look sees what the test itself caused.
    raised(from, "enter");
    raised(from, "entered");
}

TEST_F(HoSceneStackTest, CloseTimeOfThreeTenthsFadesOutOverThirtySteps)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    setVariable(hall, "#close_time", 0.3f);
    setVariable(library, "#open_time", 0.2f);
    enter(t, hall);

    // Nothing has lowered the count since enter(), so it is set to 0 to make the share of the new
    // transition readable as exactly 1.
    t.content->busyCount = 0;
    t.content->sceneStack().gotoScene(library, nullptr);
    EXPECT_TRUE(raised(hall, "leaving"));
    EXPECT_EQ(t.content->getState(), HoContent::kStateLeaving);
    EXPECT_EQ(t.content->sceneStack().getTransitionTotal(), 30);
    EXPECT_EQ(t.content->busyCount, 1);
    // Leaving runs the alpha down from 1: step 12, for instance, gives 1 − 12/30 = 0.6. The loop
    // stops one step short because "leave" belongs to the 30th step.
    for (int step = 1; step < 30; ++step) {
        t.step();
        EXPECT_FLOAT_EQ(t.content->sceneStack().getFadeAlpha(), 1.0f - float(step) / 30.0f) << "step " << step;
    }
    EXPECT_FALSE(raised(hall, "leave"));
    t.step();
    EXPECT_TRUE(raised(hall, "leave"));
    EXPECT_EQ(t.content->sceneStack().getFadeAlpha(), 0.0f);
    EXPECT_EQ(t.content->getState(), HoContent::kStateSwitching);
    EXPECT_EQ(t.content->getCurrentScene(), hall) << "the switch waits for the next step";

    t.step();
    EXPECT_EQ(t.content->getCurrentScene(), library);
    // The fade-out took its length from the scene being left, the fade-in takes it from the scene
    // entered: 0.2 gives 20 steps. The switch already ran the first of them, which leaves 19.
    EXPECT_EQ(t.content->sceneStack().getTransitionTotal(), 20);
    t.step(19);
    EXPECT_TRUE(raised(library, "entered"));
    EXPECT_EQ(t.content->getState(), HoContent::kStateIdle);
}

TEST_F(HoSceneStackTest, SecondGotoContinuesFromThePresentBrightness)
{
    struct Case {
        const char* name;
        int stepsAfterFirstGoto; // while leaving (30 steps) or entering (50)
        bool whileEntering;
        int expectedStep;
    };
    // The two cases restart the fade-out differently. While leaving, 18 of 30 steps are done and
    // the alpha is 1 − 18/30 = 0.4; the new fade-out goes on from step 18. While entering, it
    // starts at step 29 of 30, so a single further step ends it and the switch follows.
    const Case cases[] = {
        {"leaving at alpha 0.4", 18, false, 18},
        {"entering", 10, true, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StackContent t;
        HoScene* hall = t.add("hall");
        HoScene* library = t.add("library");
        HoScene* cellar = t.add("cellar");
        // Each scene gets the same close time, so the total is 30 whichever one is being left: the
        // hall in the first case, the library in the second.
        for (HoScene* scene : {hall, library, cellar})
            setVariable(scene, "#close_time", 0.3f);
        enter(t, hall);
        t.content->sceneStack().gotoScene(library, nullptr);
        if (c.whileEntering)
            t.step(32); // 30 steps out, the switch, one step in
        t.step(c.whileEntering ? c.stepsAfterFirstGoto - 1 : c.stepsAfterFirstGoto);
        if (!c.whileEntering) {
            EXPECT_NEAR(t.content->sceneStack().getFadeAlpha(), 0.4f, 1e-6f);
        } else {
            ASSERT_EQ(t.content->getState(), HoContent::kStateEntering);
            ASSERT_EQ(t.content->getCurrentScene(), library);
        }

        // The second call replaces the pending library by the cellar; the fade-out itself belongs
        // to the scene that is current now.
        t.content->sceneStack().gotoScene(cellar, nullptr);
        EXPECT_EQ(t.content->getState(), HoContent::kStateLeaving);
        EXPECT_EQ(t.content->sceneStack().getTransitionTotal(), 30);
        EXPECT_EQ(t.content->sceneStack().getTransitionStep(), c.expectedStep);
        EXPECT_EQ(t.content->sceneStack().getPendingScene(), cellar);
        if (c.whileEntering) {
            t.step();
            EXPECT_EQ(t.content->getState(), HoContent::kStateSwitching) << "the fade-out ends on the next step";
        }
    }
}

TEST_F(HoSceneStackTest, TargetAlreadyPendingChangesNothing)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    enter(t, hall);
    t.content->sceneStack().gotoScene(library, nullptr);
    t.step(5);
    // Compared before and after instead of with a fixed number, since enter() and the first
    // gotoScene have already added to the count.
    const int32_t busy = t.content->busyCount;
    t.content->sceneStack().gotoScene(library, nullptr);
    EXPECT_EQ(t.content->sceneStack().getTransitionStep(), 5);
    EXPECT_EQ(t.content->busyCount, busy);
}

TEST_F(HoSceneStackTest, WithoutTargetTheStartupSceneOfTheGameConfigurationOpens)
{
    struct Case {
        const char* configuration;
        bool opensLibrary;
    };
    // An unknown scene name and a missing key end alike: no scene becomes current, yet the
    // transition goes on into kStateEntering instead of getting stuck in the switch.
    const Case cases[] = {{"startup=library\n", true}, {"startup=nowhere_at_all\n", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        StackContent t;
        t.add("hall");
        HoScene* library = t.add("library");
        t.configure(c.configuration);
        t.content->sceneStack().gotoScene(nullptr, nullptr);
        t.step();
        EXPECT_EQ(t.content->getCurrentScene(), c.opensLibrary ? library : nullptr);
        EXPECT_EQ(t.content->getState(), HoContent::kStateEntering);
    }
}

TEST_F(HoSceneStackTest, FadeToSceneCrossFadesWithoutBlackAndEntersInOneStep)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* night = t.add("night", "fun e_fun_fade_to_scene {\n set #faded 1\n}\n");
    setVariable(hall, "#close_time", 0.1f);
    enter(t, hall);
    // The link from the hall to the night scene has to be in place before gotoScene, because it is
    // what turns this change into a cross-fade.
    hall->fadeToScene = night;

    t.content->sceneStack().gotoScene(night, nullptr);
    EXPECT_TRUE(t.content->sceneStack().isCrossFading());
    t.step();
    EXPECT_EQ(variable(night, "#faded"), 1.0f) << "the fade-to scene's function ran in the first step";
    // 1 + 9 = 10 steps, the whole close time of 0.1. An ordinary fade-out has alpha 0 at this
    // point, whereas a cross-fade must stay above it.
    t.step(9);
    EXPECT_EQ(t.content->getState(), HoContent::kStateSwitching);
    EXPECT_GT(t.content->sceneStack().getFadeAlpha(), 0.0f) << "no black frame";
    // This one step makes the switch and also completes the fade-in, which takes 50 steps by
    // default in an ordinary change.
    t.step();
    EXPECT_EQ(t.content->getCurrentScene(), night);
    EXPECT_EQ(t.content->getState(), HoContent::kStateIdle) << "the fade-in takes one step";
    EXPECT_EQ(t.content->sceneStack().getFadeAlpha(), 1.0f);
    EXPECT_TRUE(raised(night, "entered"));
}

TEST_F(HoSceneStackTest, LeavingSceneZoomsTowardTheElementThatAskedForIt)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    ESceneElement* door = StackContent::element(hall, "door", 700.0f, 300.0f);
    setVariable(hall, "#close_time", 0.1f);
    enter(t, hall);

    // The zoom runs against the alpha, from 1 at full brightness to the default 2 at alpha 0. Five
    // of ten steps give alpha 0.5 and so a zoom of (1 − 2)·0.5 + 2 = 1.5.
    t.content->sceneStack().gotoScene(library, door);
    EXPECT_EQ(t.content->sceneStack().getTransitionParameter(), door);
    t.step(5);
    // b = 2 (the default), a = 0.5: u = 1.5; x = (512 − 700)·0.5 + 700 = 606
    // lies in [1024 − 768, 768]; y = (384 − 300)·0.5 + 300 = 342 in [192,
    // 576].
    const HoSceneCamera* camera = hall->camera.get();
    EXPECT_FLOAT_EQ(camera->zoom(), 1.5f);
    EXPECT_FLOAT_EQ(camera->zoomCentreX(), 606.0f);
    EXPECT_FLOAT_EQ(camera->zoomCentreY(), 342.0f);

    // An element beyond the screen's edges: the view is held inside the
    // scene (x at most W2·u, y at least H − H2·u).
    StackContent u;
    HoScene* room = u.add("room");
    HoScene* other = u.add("other");
    ESceneElement* far = StackContent::element(room, "far", 2000.0f, -500.0f);
    setVariable(room, "#close_time", 0.1f);
    enter(u, room);
    u.content->sceneStack().gotoScene(other, far);
    u.step(9); // a = 0.1: u = 1.9
    const float zoom = 1.9f;
    // Compared with a tolerance, because neither the alpha after 9 of 10 steps nor 1.9 has an
    // exact float value.
    EXPECT_NEAR(room->camera->zoom(), zoom, 1e-5f);
    // Unbounded, x would be (512 − 2000)·0.1 + 2000 = 1851.2; it is cut to 512·1.9 = 972.8.
    EXPECT_NEAR(room->camera->zoomCentreX(), 512.0f * zoom, 1e-3f);
    // Unbounded, y would be (384 + 500)·0.1 − 500 = −411.6; it is raised to 768 − 384·1.9 = 38.4.
    EXPECT_NEAR(room->camera->zoomCentreY(), 768.0f - 384.0f * zoom, 1e-3f);
}

TEST_F(HoSceneStackTest, ContentFadeRunsOverTheTransitionScene)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* veil = t.add("veil");
    setVariable(veil, "#transition_scene_time", 0.04f);
    enter(t, hall);
    // The slot belongs to the system scene, not to the scene being shown. It is kept by reference
    // because the test fills it halfway through.
    EValue& slot = *t.system->scriptContext->getVariable(intern("##transition_scene"))->value;

    // Without a transition scene the state stays until the next scene change.
    t.content->setState(HoContent::kStateContentFade);
    // The state is set directly here, without gotoScene, so the starting alpha has to be set by
    // hand as well.
    t.content->sceneStack().setFadeAlpha(1.0f);
    t.step(3);
    EXPECT_EQ(t.content->getState(), HoContent::kStateContentFade);
    EXPECT_EQ(t.content->sceneStack().getFadeAlpha(), 1.0f);

    slot.setObject(veil, vtScene);
    std::vector<float> alphas;
    // The hold of 0.04 is 4 steps. The first step shows 4/4 and each one after it a quarter less,
    // so the fade is over with the alpha at 0.25, not at 0. Quarters are exact in floating point,
    // which allows the plain comparison of the vectors.
    for (int i = 0; i < 4; ++i) {
        t.step();
        alphas.push_back(t.content->sceneStack().getFadeAlpha());
    }
    EXPECT_EQ(alphas, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
    EXPECT_EQ(t.content->getState(), HoContent::kStateIdle);

    // A transition scene without a hold time ends the fade at once.
    setVariable(veil, "#transition_scene_time", 0.0f);
    t.content->setState(HoContent::kStateContentFade);
    t.content->sceneStack().setFadeAlpha(1.0f);
    t.step();
    EXPECT_EQ(t.content->getState(), HoContent::kStateIdle);
    EXPECT_EQ(t.content->sceneStack().getFadeAlpha(), 0.0f);
}

TEST_F(HoSceneStackTest, SwitchWaitsForTheTransitionScene)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    HoScene* veil = t.add("veil");
    setVariable(hall, "#close_time", 0.01f);
    setVariable(veil, "#transition_scene_time", 0.03f);
    enter(t, hall);
    // Set after enter(), so that the switch into the hall runs without a transition scene.
    t.system->scriptContext->getVariable(intern("##transition_scene"))->value->setObject(veil, vtScene);

    t.content->sceneStack().gotoScene(library, nullptr);
    t.step(); // the one-step fade-out
    ASSERT_EQ(t.content->getState(), HoContent::kStateSwitching);
    // The expected 5 steps are one to load the hold, three to count it down from 3 and one to
    // switch. The limit of 20 keeps the loop from running forever if the switch does not come; the
    // check on `held` then fails.
    int held = 0;
    while (t.content->getCurrentScene() == hall && held < 20) {
        t.step();
        ++held;
    }
    EXPECT_EQ(held, 5) << "load the hold (3), count it down, then switch";
    EXPECT_EQ(t.content->getCurrentScene(), library);
}

TEST_F(HoSceneStackTest, BlockedStepLeavesTheTransitionAlone)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    enter(t, hall);
    t.content->sceneStack().gotoScene(library, nullptr);
    // More busy than the transition's own share blocks the next steps.
    t.content->busyCount = 2;
    // This call turns the count into the blocked state. step() does not judge it anew, so the
    // three steps below stay blocked and the transition's counter remains at 0.
    t.content->updateActiveScene();
    ASSERT_TRUE(t.content->isBlocked());
    t.step(3);
    EXPECT_EQ(t.content->sceneStack().getTransitionStep(), 0);
    t.content->updateActiveScene(); // only the transition's share now
    ASSERT_FALSE(t.content->isBlocked());
    t.step();
    EXPECT_EQ(t.content->sceneStack().getTransitionStep(), 1);
}

// ---- mini scenes ----

TEST_F(HoSceneStackTest, MiniSceneOpensOverItsOpenTimeOnTheStackOfItsLayer)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    HoScene* menu = t.add("menu");
    setVariable(desk, "#open_time", 0.04f);
    // The layer chooses the stack: 2 puts the menu on the upper one, while the desk with its
    // default layer goes to the lower one.
    setVariable(menu, "#layer", 2.0f);
    enter(t, hall);

    t.content->busyCount = 0;
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.content->sceneStack().openMiniScene(menu, nullptr, true);
    // Each call to openMiniScene counts once as busy.
    EXPECT_EQ(t.content->busyCount, 2);
    ASSERT_EQ(t.content->sceneStack().lowerStack().count(), 1);
    ASSERT_EQ(t.content->sceneStack().upperStack().count(), 1);
    // Points to the record on the stack, not to a copy, so it shows the progress as the steps go
    // on. It may be used as long as the record stays on the stack.
    EMiniSceneInfo* record = t.content->sceneStack().lowerStack()[0];
    EXPECT_EQ(record->scene, desk);
    EXPECT_EQ(record->total, 4);
    EXPECT_EQ(record->state, EMiniSceneInfo::kOpening);
    EXPECT_FALSE(record->transparent);
    EXPECT_TRUE(t.content->sceneStack().upperStack()[0]->transparent);
    EXPECT_TRUE(raised(desk, "open"));

    std::vector<float> progress;
    for (int i = 0; i < 4; ++i) {
        t.step();
        progress.push_back(record->progress);
    }
    EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(raised(desk, "opened"));
    EXPECT_EQ(record->state, EMiniSceneInfo::kShown);
    EXPECT_FLOAT_EQ(record->alpha, 1.0f);
}

TEST_F(HoSceneStackTest, OpeningAnOpenSceneBringsItToTheTop)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* a = t.add("a");
    HoScene* b = t.add("b");
    enter(t, hall);
    t.content->sceneStack().openMiniScene(a, nullptr, false);
    t.content->sceneStack().openMiniScene(b, nullptr, false);
    // Drops the signal of the first opening. If the second call made a new record, the signal
    // would come up again and the last check would notice.
    raised(a, "open");
    t.content->sceneStack().openMiniScene(a, nullptr, false);
    // Index 0 is the bottom and the last index the top: the second call moves `a` from below `b`
    // to above it, and the count stays 2.
    ASSERT_EQ(t.content->sceneStack().lowerStack().count(), 2);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->scene, b);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[1]->scene, a);
    EXPECT_FALSE(raised(a, "open")) << "no new record";
}

TEST_F(HoSceneStackTest, OpeningAnOpenPlusSceneClosesIt)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* plus = t.add("inv_lamp");
    HoScene* other = t.add("inv_key");
    // The flag, not the name, is set here to make both of them plus scenes, which follow two rules
    // of their own: opening one closes another that is open, and opening the same one again closes
    // it, where an ordinary mini scene would be brought to the top.
    plus->isInventory = true;
    other->isInventory = true;
    enter(t, hall);
    t.content->sceneStack().openMiniScene(plus, nullptr, false);
    t.step(60);
    t.content->sceneStack().openMiniScene(other, nullptr, false);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kClosing) << "one plus scene at a time";
    // A closing record keeps its place until its fade has ended, so for a while both are on the
    // stack. The 60 steps below outlast that fade, after which the second scene has moved down to
    // index 0.
    EXPECT_EQ(t.content->sceneStack().lowerStack().count(), 2);
    t.step(60);
    ASSERT_EQ(t.content->sceneStack().lowerStack().count(), 1);
    t.content->sceneStack().openMiniScene(other, nullptr, false);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kClosing);
    EXPECT_TRUE(raised(other, "close"));
    t.step(60);
    EXPECT_EQ(t.content->sceneStack().lowerStack().count(), 0);
}

// An item's close-up grows out of the item's picture box on the strip: its
// top-left corner, not the slot centre the scripts read as "x" and "y".
TEST_F(HoSceneStackTest, APlusSceneGrowsFromTheCornerOfItsItemsPictureBox)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* plus = t.add("inv_lamp");
    plus->isInventory = true;
    // Mode 1 lets the view grow out of a point. No opener is passed below, so the point has to
    // come from the item.
    setVariable(plus, "#scene_transition", 1.0f);
    // The item carries the name of the plus scene, which is the link between the two.
    auto* item = new HoInventoryItem(t.content.get(), plus->name, 3);
    t.content->inventoryItems.append(item);
    item->x = 200.0f;
    item->y = 600.0f;
    item->width = 55.0f;
    item->height = 55.0f;
    // These two differ from the corner on purpose: 227.5 is the corner plus half the width, 200 +
    // 55/2. Were they used for the placement, the centre expected below would not come out.
    item->xValue.setNumber(227.5f);
    item->yValue.setNumber(730.0f);
    enter(t, hall);
    t.content->sceneStack().openMiniScene(plus, nullptr, false);
    t.step(25); // p = 0.5
    // The corner is mirrored on the screen, 1024 − 200 = 824 and 768 − 600 = 168. Halfway to the
    // screen's centre this gives x = 824 + (512 − 824)·0.5 = 668 and y = 168 + (384 − 168)·0.5 =
    // 276.
    const float h = 1024.0f - 200.0f;
    EXPECT_FLOAT_EQ(plus->camera->zoomCentreX(), h + (512.0f - h) * 0.5f);
    EXPECT_FLOAT_EQ(plus->camera->zoomCentreY(), (768.0f - 600.0f) + (384.0f - (768.0f - 600.0f)) * 0.5f);
}

TEST_F(HoSceneStackTest, CloseTakesTheTopmostAndCountsAsBusy)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    HoScene* menu = t.add("menu");
    HoScene* shelf = t.add("shelf");
    setVariable(menu, "#layer", 3.0f);
    enter(t, hall);

    // Nothing open: nothing at all happens.
    t.content->busyCount = 0;
    // A null scene asks for the topmost one, and −1 asks for the scene's own close time; a count
    // of 0 or more is taken as the number of steps, as the next test does with 0.
    t.content->sceneStack().closeMiniScene(nullptr, -1);
    EXPECT_EQ(t.content->busyCount, 0);

    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.content->sceneStack().openMiniScene(menu, nullptr, false);
    t.step(50);
    t.content->busyCount = 0;
    t.content->sceneStack().closeMiniScene(nullptr, -1);
    EXPECT_EQ(t.content->sceneStack().upperStack()[0]->state, EMiniSceneInfo::kClosing) << "the upper stack's top first";
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kShown);
    EXPECT_EQ(t.content->busyCount, 1);
    // The shelf was not opened in this test, so there is no record to close. The count still
    // rises, unlike in the first call above, where nothing was open at all.
    t.content->sceneStack().closeMiniScene(shelf, -1);
    EXPECT_EQ(t.content->busyCount, 2) << "a scene that is not open still counts";
}

TEST_F(HoSceneStackTest, ClosingFiresClosedAtTheLastStepAndDropsTheRecordAfterIt)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    setVariable(desk, "#close_time", 0.03f);
    enter(t, hall);
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.step(50);
    t.content->sceneStack().closeMiniScene(desk, -1);
    EXPECT_TRUE(raised(desk, "close"));
    EMiniSceneInfo* record = t.content->sceneStack().lowerStack()[0];
    EXPECT_EQ(record->total, 3);
    // Closing runs the progress down from 1: after two of three steps it is 1/3.
    t.step(2);
    EXPECT_NEAR(record->progress, 1.0f / 3.0f, 1e-6f);
    EXPECT_FALSE(raised(desk, "closed"));
    // The third step brings the progress to 0 and raises "closed", but the record stays for one
    // step more. That is why `record` may still be read here; after the next step it must not be
    // used.
    t.step();
    EXPECT_EQ(record->progress, 0.0f);
    EXPECT_TRUE(raised(desk, "closed"));
    ASSERT_EQ(t.content->sceneStack().lowerStack().count(), 1);
    t.step();
    EXPECT_EQ(t.content->sceneStack().lowerStack().count(), 0);

    // Zero steps: closed at once, gone after the next step.
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    // No step has run since the opening, so this closes a scene that is still at the start of its
    // way up. The earlier "closed" was cleared by raised() above, so the one checked next comes
    // from this call.
    t.content->sceneStack().closeMiniScene(desk, 0);
    EXPECT_TRUE(raised(desk, "closed"));
    t.step();
    EXPECT_EQ(t.content->sceneStack().lowerStack().count(), 0);
}

TEST_F(HoSceneStackTest, NonPositiveTimesOpenAndCloseInOneStep)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    // A time of 0 and a negative one are both held to one step. There is no division by a zero
    // total, and the progress lands on exactly 1.
    setVariable(desk, "#open_time", 0.0f);
    setVariable(desk, "#close_time", -1.0f);
    enter(t, hall);
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.step();
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->progress, 1.0f);
    t.content->sceneStack().closeMiniScene(desk, -1);
    t.step();
    EXPECT_TRUE(raised(desk, "closed"));
}

TEST_F(HoSceneStackTest, CloseAllSkipsBlockedScenesAndRunsCloseHandlersAtOnce)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    // The handler leaves its trace in a variable, not just a signal, so the test can tell that it
    // has run and not merely been asked for.
    HoScene* desk = t.add("desk", "on close {\n set #closing 1\n}\n");
    HoScene* map = t.add("map");
    setVariable(map, "#e_block_autoclose", 1.0f);
    enter(t, hall);
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.content->sceneStack().openMiniScene(map, nullptr, false);
    t.step(50);
    t.content->sceneStack().closeAllMiniScenes();
    EXPECT_EQ(variable(desk, "#closing"), 1.0f) << "the close handler ran inside the call";
    EXPECT_FALSE(t.content->inPointerScan());
    // The desk lies at the bottom and starts to close. The map above it carries
    // "#e_block_autoclose" and stays fully shown.
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kClosing);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[1]->state, EMiniSceneInfo::kShown);
}

TEST_F(HoSceneStackTest, AnItemCarriedOutOfASceneIsPutDownWhenItIsLeft)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    enter(t, hall);
    // The item lives in the test and is destroyed before `t`. The click state holds a plain
    // pointer to it, which leaving the hall has to clear.
    HoInventoryItem key;
    t.content->clickState().setTakenItem(&key);
    t.content->sceneStack().gotoScene(library, nullptr);
    t.step();
    EXPECT_EQ(t.content->clickState().takenItem(), &key) << "still carried while the hall fades out";
    // The fade-out takes the default 50 steps and the switch is the 51st, so after 1 + 60 steps
    // the library is current, with its fade-in still running.
    t.step(60);
    ASSERT_EQ(t.content->getCurrentScene(), library);
    EXPECT_TRUE(raised(hall, "leave"));
    EXPECT_EQ(t.content->clickState().takenItem(), nullptr);
}

TEST_F(HoSceneStackTest, GotoClosesMiniScenesAndLeavingClosesTheRestAtTheEnd)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* library = t.add("library");
    HoScene* desk = t.add("desk");
    HoScene* map = t.add("map");
    setVariable(map, "#e_block_autoclose", 1.0f);
    setVariable(hall, "#close_time", 0.05f);
    enter(t, hall);
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    t.content->sceneStack().openMiniScene(map, nullptr, false);
    t.step(50);
    // Starting the change closes mini scenes as closeAllMiniScenes does, so the map with its block
    // is spared for now and goes when the fade-out ends.
    t.content->sceneStack().gotoScene(library, nullptr);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->state, EMiniSceneInfo::kClosing);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[1]->state, EMiniSceneInfo::kShown);
    // A mini scene cannot open while the current scene leaves.
    t.content->sceneStack().openMiniScene(t.add("box"), nullptr, false);
    EXPECT_EQ(t.content->sceneStack().lowerStack().count(), 2);
    // The hall's close time of 0.05 is 5 steps, so this is exactly the end of the fade-out. The
    // block no longer protects the map at that point.
    t.step(5);
    EXPECT_TRUE(raised(map, "closed")) << "closed with 0 steps when the fade-out ends";
    t.step();
    EXPECT_EQ(t.content->sceneStack().lowerStack().count(), 0);
}

TEST_F(HoSceneStackTest, CoveredOnlyByAFullyOpenBlockingMiniScene)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    HoScene* note = t.add("note");
    setVariable(note, "#non_blocking", 1.0f);
    enter(t, hall);
    t.content->sceneStack().openMiniScene(note, nullptr, false);
    t.step(50);
    EXPECT_FALSE(t.content->sceneStack().isCoveredByMiniScene());
    t.content->sceneStack().openMiniScene(desk, nullptr, false);
    // One step short of the default 50, so the desk is not fully open yet and the hall does not
    // count as covered. The note below it has been fully open all along and does not cover either,
    // as it is non-blocking.
    t.step(49);
    EXPECT_FALSE(t.content->sceneStack().isCoveredByMiniScene());
    t.step();
    EXPECT_TRUE(t.content->sceneStack().isCoveredByMiniScene());
}

// ---- zoom zones ----

TEST_F(HoSceneStackTest, BouncingZoomZoneOvershootsAndEndsAtExactlyOne)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* zone = t.add("zz_desk");
    zone->isZoomZone = true;
    t.configure("scenes.zoom_zones.bounce=1\n");
    enter(t, hall);
    t.content->sceneStack().openMiniScene(zone, nullptr, false);
    float highest = 0.0f;
    // The highest zoom is gathered over the whole opening because the overshoot lies somewhere on
    // the way and is gone again at the end.
    for (int i = 0; i < 50; ++i) {
        t.step();
        highest = std::max(highest, zone->camera->zoom());
    }
    EXPECT_GT(highest, 1.05f) << "the zoom overshoots while opening";
    // The coefficients of the polynomial add up to 1: −1.3475 + 2.5475 − 5 + 5.1 − 0.3. A sum in
    // floats may miss that by a little, but the open zone must stand at exactly 1, so this check
    // has no tolerance.
    EXPECT_EQ(zone->camera->zoom(), 1.0f);

    // Halfway: the polynomial at p = 0.5.
    StackContent u;
    HoScene* room = u.add("room");
    HoScene* zz = u.add("zz_box");
    zz->isZoomZone = true;
    u.configure("scenes.zoom_zones.bounce=1\n");
    enter(u, room);
    u.content->sceneStack().openMiniScene(zz, nullptr, false);
    u.step(25);
    const float p = 0.5f;
    // At p = 0.5 the terms are about −0.0421 + 0.1592 − 0.625 + 1.275 − 0.15 = 0.6171.
    const float expected = -1.3475f * std::pow(p, 5.0f) + 2.5475f * std::pow(p, 4.0f) - 5.0f * std::pow(p, 3.0f) +
                           5.1f * p * p - 0.3f * p;
    EXPECT_NEAR(zz->camera->zoom(), expected, 1e-5f);
}

TEST_F(HoSceneStackTest, ZoomScaleAlphaAndPlacementFollowTheProgress)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* zone = t.add("zz_desk");
    HoScene* fixed = t.add("zz_fixed");
    zone->isZoomZone = fixed->isZoomZone = true;
    setVariable(zone, "#zoom_alpha", 0.2f);
    setVariable(fixed, "#e_zz_zoom_enabled", 0.0f);
    t.configure("scenes.zoom_zones.zoom_scale=0.5\n");
    enter(t, hall);
    // An odd zoom and a centre at (0, 0) make it visible which of the two the opening touches: the
    // zoom must survive, while the centre moves to the middle of the screen even with zooming
    // disabled.
    fixed->camera->setZoom(1.25f, 0.0f, 0.0f);

    t.content->sceneStack().openMiniScene(zone, nullptr, false);
    t.content->sceneStack().openMiniScene(fixed, nullptr, false);
    t.step(25);
    EMiniSceneInfo* zoneRecord = t.content->sceneStack().lowerStack()[0];
    EMiniSceneInfo* fixedRecord = t.content->sceneStack().lowerStack()[1];
    EXPECT_FLOAT_EQ(zone->camera->zoom(), 0.75f) << "(1 − 0.5)·0.5 + 0.5";
    EXPECT_FLOAT_EQ(zoneRecord->alpha, 0.6f) << "(1 − 0.2)·0.5 + 0.2";
    EXPECT_FLOAT_EQ(zone->camera->zoomCentreX(), 512.0f) << "centred (mode 0)";
    EXPECT_FLOAT_EQ(zone->camera->zoomCentreY(), 384.0f);
    EXPECT_EQ(fixed->camera->zoom(), 1.25f) << "zoom disabled keeps the camera's zoom";
    // Without "#zoom_alpha" the alpha starts from 0 and equals the progress.
    EXPECT_FLOAT_EQ(fixedRecord->alpha, 0.5f);
    EXPECT_FLOAT_EQ(fixed->camera->zoomCentreX(), 512.0f);
}

// Where a zone's view stands halfway open for each placement mode, with the
// opener at (100, 200) on a 1024 × 768 screen.
TEST_F(HoSceneStackTest, PlacementModesPutTheZonesViewByItsOpener)
{
    struct Case {
        const char* what;
        float mode;
        bool opener;
        float windowHeight; // of "WINDOW_ZONE" (400 wide); 0: none
        bool noInventory;
        float x, y;
    };
    const Case cases[] = {
        // 2: mirrored opener point minus the opener's scene offset (10, 20).
        {"mirrored", 2.0f, true, 0.0f, false, 1024.0f - 100.0f - 10.0f, 768.0f - 200.0f - 20.0f},
        // 3: l = 924 and hx = 1024 − 200 (the window does not fit right of
        // l): x = 924 + (824 − 924)·0.5. my = 568; the window and the bar
        // margin do not fit below: wy = 768 − 150 − 100 = 518 ≥ 150 + 310.
        {"window", 3.0f, true, 300.0f, false, 874.0f, 568.0f + (518.0f - 568.0f) * 0.5f},
        // A tall window: wy = 768 − 350 − 100 = 318 lies above the
        // inventory margin, so the view goes to 350 + 310 ...
        {"tall window", 3.0f, true, 700.0f, false, 874.0f, 568.0f + (660.0f - 568.0f) * 0.5f},
        // ... or to 350 when the zone shows no inventory.
        {"tall window, no bar", 3.0f, true, 700.0f, true, 874.0f, 568.0f + (350.0f - 568.0f) * 0.5f},
        // 4 outside portrait mode is mode 1.
        {"grow", 4.0f, true, 0.0f, false, 924.0f + (512.0f - 924.0f) * 0.5f, 568.0f + (384.0f - 568.0f) * 0.5f},
        // 3 needs an opener; an unknown mode leaves the view alone.
        {"window without opener", 3.0f, false, 300.0f, false, 33.0f, 44.0f},
        {"unknown", 7.0f, true, 0.0f, false, 33.0f, 44.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StackContent t;
        HoScene* hall = t.add("hall");
        HoScene* zone = t.add("zz_desk");
        zone->isZoomZone = true;
        setVariable(zone, "#scene_transition", c.mode);
        if (c.noInventory)
            setVariable(zone, "#no_inventory", 1.0f);
        if (c.windowHeight > 0.0f) {
            // The window is found by this element name in the zone's own scene. Its size is taken
            // from the element, so rows with height 0 leave it out.
            ESceneElement* window = StackContent::element(zone, "WINDOW_ZONE", 512.0f, 384.0f);
            window->absolute.width.setNumber(400.0f);
            window->absolute.height.setNumber(c.windowHeight);
        }
        ESceneElement* desk = StackContent::element(hall, "zz_desk", 100.0f, 200.0f);
        // Set in every row, but the expected numbers of the mirrored row are the ones that contain
        // the offset; the other modes do not use it.
        desk->getCustomProperty("scene_offset_x", true)->value.setNumber(10.0f);
        desk->getCustomProperty("scene_offset_y", true)->value.setNumber(20.0f);
        enter(t, hall);
        // A centre no placement would give. The rows that expect (33, 44) thereby show that the
        // view was left alone.
        zone->camera->setZoom(1.0f, 33.0f, 44.0f);

        // The hall has an element named like the zone even in the row without an opener, so that
        // row shows that mode 3 goes by the argument and does not look for the element by name.
        t.content->sceneStack().openMiniScene(zone, c.opener ? desk : nullptr, false);
        t.step(25); // p = 0.5
        // No scale is configured here, so the opening starts from the default 0.75: (1 − 0.75)·0.5
        // + 0.75 = 0.875.
        EXPECT_FLOAT_EQ(zone->camera->zoom(), 0.875f) << "the zoom follows the progress in every mode";
        EXPECT_FLOAT_EQ(zone->camera->zoomCentreX(), c.x);
        EXPECT_FLOAT_EQ(zone->camera->zoomCentreY(), c.y);
    }
}

// The zoom toward the element that asked for a transition, halfway through
// the fade-out (alpha 0.5), by the kind of scene it leads to.
TEST_F(HoSceneStackTest, TransitionZoomTakesTheSettingOfTheTargetsKind)
{
    struct Case {
        const char* what;
        const char* config;
        bool hiddenObject;
        bool miniGame;
        float zoom;
    };
    // A hidden object scene falls back to the plain setting when its own is not above 0, hence (1
    // − 3)·0.5 + 3 = 2. A mini game without its key does not borrow the hidden object's 4; it gets
    // the default 2 and so 1.5. A plain setting of 0 leaves the zoom at 1.
    const Case cases[] = {
        {"plain", "scenes.transition.camera_zoom=3\n", false, false, (1.0f - 3.0f) * 0.5f + 3.0f},
        {"hidden object", "scenes.transition.camera_zoom=3\nscenes.transition_ho.camera_zoom=4\n", true, false,
         (1.0f - 4.0f) * 0.5f + 4.0f},
        {"hidden object, not above 0", "scenes.transition.camera_zoom=3\nscenes.transition_ho.camera_zoom=0\n", true,
         false, 2.0f},
        {"mini game", "scenes.transition_mg.camera_zoom=1.5\nscenes.transition_ho.camera_zoom=4\n", false, true,
         (1.0f - 1.5f) * 0.5f + 1.5f},
        {"mini game without its key", "scenes.transition_ho.camera_zoom=4\n", false, true, 1.5f},
        {"switched off", "scenes.transition.camera_zoom=0\n", false, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StackContent t;
        HoScene* hall = t.add("hall");
        HoScene* target = t.add("target");
        target->isHo = c.hiddenObject;
        target->isMiniGame = c.miniGame;
        ESceneElement* door = StackContent::element(hall, "door", 512.0f, 384.0f);
        setVariable(hall, "#close_time", 0.1f);
        t.configure(c.config);
        enter(t, hall);
        // Puts the camera into a known state after the arrival, so the row with the zoom switched
        // off has a definite 1 to keep.
        hall->camera->setZoom(1.0f, 512.0f, 384.0f);

        t.content->sceneStack().gotoScene(target, door);
        t.step(5);
        EXPECT_FLOAT_EQ(hall->camera->zoom(), c.zoom);
    }
}

TEST_F(HoSceneStackTest, CurrentSceneZoomsTowardTheOpenerOfTheBottomZone)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* zone = t.add("zz_desk");
    zone->isZoomZone = true;
    ESceneElement* desk = StackContent::element(hall, "zz_desk", 800.0f, 200.0f);
    // The scale is the zoom the current scene reaches when the zone is fully open, so halfway it
    // is 1 + (2 − 1)·0.5 = 1.5. The second key is how far the view moves toward the opener: 0.5 of
    // the way at the end, 0.25 halfway. The third sets the placement mode for a zone that has none
    // of its own.
    t.configure("scenes.zoom_zones.camera_scale=2\nscenes.zoom_zones.camera_zoom=0.5\n"
                "scenes.zoom_zones.transition=1\n");
    enter(t, hall);
    t.content->sceneStack().openMiniScene(zone, desk, false);
    t.step(25); // p = 0.5
    EXPECT_FLOAT_EQ(hall->camera->zoom(), 1.5f);
    // 512 + 288·0.25 = 584, and for y below 384 − 184·0.25 = 338.
    EXPECT_FLOAT_EQ(hall->camera->zoomCentreX(), 512.0f + (800.0f - 512.0f) * 0.25f);
    EXPECT_FLOAT_EQ(hall->camera->zoomCentreY(), 384.0f + (200.0f - 384.0f) * 0.25f);
    // Mode 1 grows the zone from the mirrored opener point.
    const float h = 1024.0f - 800.0f;
    EXPECT_FLOAT_EQ(zone->camera->zoomCentreX(), h + (512.0f - h) * 0.5f);
    EXPECT_FLOAT_EQ(zone->camera->zoomCentreY(), (768.0f - 200.0f) + (384.0f - (768.0f - 200.0f)) * 0.5f);
}

TEST_F(HoSceneStackTest, RecordedZoomZoneReopensAfterTheFadeIntoItsParent)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* zone = t.add("zz_desk");
    HoScene* library = t.add("library");
    zone->isZoomZone = true;
    // The parent decides when the recorded zone opens again: arriving in the library below must
    // leave the record alone, arriving in the hall must use it up.
    zone->parent = hall;
    ESceneElement* desk = StackContent::element(hall, "zz_desk");
    t.content->sceneStack().setZoomZoneToReopen(zone, desk);

    enter(t, library);
    EXPECT_EQ(t.content->sceneStack().getZoomZoneToReopen(), zone) << "kept for a fade into its parent";
    EXPECT_EQ(t.content->sceneStack().lowerStack().count(), 0);

    t.content->sceneStack().gotoScene(hall, nullptr);
    t.step(101); // 50 steps out, the switch, 50 in
    EXPECT_EQ(t.content->sceneStack().getZoomZoneToReopen(), nullptr);
    ASSERT_EQ(t.content->sceneStack().lowerStack().count(), 1);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->scene, zone);
    // The recorded element comes back as the opener, so the zone can be placed by it as on the
    // first opening.
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->opener, desk);

    // A game that switches the reopening off forgets the zone all the same.
    StackContent u;
    HoScene* room = u.add("room");
    HoScene* box = u.add("zz_box");
    box->isZoomZone = true;
    box->parent = room;
    u.configure("scenes.zoom_zones.reopen=0\n");
    u.content->sceneStack().setZoomZoneToReopen(box, StackContent::element(room, "zz_box"));
    enter(u, room);
    EXPECT_EQ(u.content->sceneStack().getZoomZoneToReopen(), nullptr);
    EXPECT_EQ(u.content->sceneStack().lowerStack().count(), 0);
}

TEST_F(HoSceneStackTest, ForgettingAScenesElementsClearsOpenersAndTheTransitionElement)
{
    StackContent t;
    HoScene* hall = t.add("hall");
    HoScene* desk = t.add("desk");
    HoScene* library = t.add("library");
    ESceneElement* opener = StackContent::element(hall, "zz_desk");
    enter(t, hall);
    t.content->sceneStack().openMiniScene(desk, opener, false);
    // The record itself must survive. The desk is a scene of its own and stays on the stack; it
    // just loses the pointer to an element of the hall that may be about to go.
    t.content->sceneStack().forgetElementsOf(hall);
    EXPECT_EQ(t.content->sceneStack().lowerStack()[0]->opener, nullptr);
    // The same element is now held by the transition as its zoom target, the second place where a
    // pointer to it would be left behind.
    t.content->sceneStack().gotoScene(library, opener);
    t.content->sceneStack().forgetElementsOf(hall);
    EXPECT_EQ(t.content->sceneStack().getTransitionParameter(), nullptr);
}

// ---- lazily loaded families ----

// A location whose family loads and unloads are counted instead of done
// (asking for a family that is loaded already changes nothing).
class FamilyScene : public HoScene {
public:
    using HoScene::HoScene;
    void loadFamily() override
    {
        if (isFamilyLoaded)
            return;
        ++loads;
        // This is what changes the flag that the guard above reads. Without it each further call
        // would count as another load.
        HoSceneFamilies::markLoaded(*this, true);
    }
    void unloadFamily() override
    {
        if (!isFamilyLoaded)
            return;
        ++unloads;
        HoSceneFamilies::markLoaded(*this, false);
    }
    int loads = 0;
    int unloads = 0;
};

TEST_F(HoSceneStackTest, EnteringALocationUnloadsTheFamiliesItsHelperNamesAndReloadsKeptOnes)
{
    contenttest::ContentFixture fixture({{"data/main/unload_helper.cfg", "library=hall\n"}});
    // Must come before make(): the content has its lazyLoad setting as soon as it is built, as the
    // check below shows.
    fixture.core->getGameConfig()->readText("lazy_load=1\n");
    HoContent& content = fixture.make();
    ASSERT_TRUE(content.lazyLoad);
    ASSERT_NE(content.unloadHelper(), nullptr);

    std::vector<std::unique_ptr<FamilyScene>> scenes;
    // Does the work of StackContent::add for the fixture's content, but makes FamilyScene objects
    // and skips the start-up stages, since the scripts are empty.
    auto add = [&](const char* name) {
        auto scene = std::make_unique<FamilyScene>(&content);
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(&content, scene.get());
        content.addScene(scene->name, scene.get());
        scene->scriptContext->parseScriptText("", nullptr, scene->name, false);
        scene->setup();
        scene->isLocation = scene->isGameplay = scene->isFamilyMember = true;
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    };
    HoScene* game = add("game");
    // The system scene comes from the same lambda and would otherwise be treated as a location
    // with a family.
    game->isLocation = game->isGameplay = game->isFamilyMember = false;
    content.setSystemScene(game);
    FamilyScene* hall = add("hall");
    FamilyScene* library = add("library");
    FamilyScene* cellar = add("cellar");
    auto settle = [&](HoScene* target) {
        content.sceneStack().gotoScene(target, nullptr);
        // Both conditions are needed: being in the target scene is not enough while its fade-in
        // still runs, and the family calls are checked after the whole change. A default change
        // takes about 100 steps, so 120 is enough; if the target is not reached, the loop ends and
        // the ASSERT reports it, leaving just the lambda.
        for (int i = 0; i < 120 && (content.getState() != HoContent::kStateIdle || content.getCurrentScene() != target); ++i) {
            content.sceneStack().updateTransition();
            content.sceneStack().updateMiniScenes();
        }
        ASSERT_EQ(content.getCurrentScene(), target);
    };

    settle(hall);
    EXPECT_EQ(hall->loads, 1);
    EXPECT_TRUE(hall->isFamilyLoaded);

    // The helper lists the hall under the library: entering the library
    // marks the hall, whose family is let go while the player is away.
    content.sceneStack().setKeepLoaded(cellar, true);
    settle(library);
    EXPECT_TRUE(content.sceneStack().isMarkedForUnloading(hall));
    EXPECT_EQ(hall->unloads, 1);
    EXPECT_FALSE(hall->isFamilyLoaded);
    EXPECT_EQ(library->loads, 1);
    EXPECT_EQ(cellar->loads, 1) << "a family a saved game keeps is loaded again";
    EXPECT_EQ(cellar->unloads, 0);

    // The mark stays: back in the hall it loads, and leaving it again for
    // the cellar unloads it once more.
    settle(hall);
    // The second load shows that the hall's family was really let go: a load of a family that is
    // still loaded would not be counted.
    EXPECT_EQ(hall->loads, 2);
    EXPECT_EQ(library->unloads, 0) << "the library is not marked";
    settle(cellar);
    // Nothing lists the hall under the cellar. The mark set on entering the library is still in
    // force, and the library, which is not marked, keeps its family.
    EXPECT_EQ(hall->unloads, 2);
    EXPECT_TRUE(library->isFamilyLoaded);
}

} // namespace
