/*
 * Builds small scenes with inline scripts on a content without a game, then steps that content and
 * compares script counters, frame counters and recorded draw calls with worked values. The usual
 * path is to add scenes, give them their roles, call start(), then run ticks or frames. Scripts
 * report back through number variables that their handlers raise, and probes registered with the
 * content report the order of work inside a tick. What one tick counts or signals often shows only
 * in the next, so many expectations lag by one. The drawing tests give each scene its own red
 * value, so a list of fills reads as a list of scenes.
 */
#include "Content/HoContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/EMiniSceneInfo.h"
#include "Engine/Graphics/D3D9GraphicsFixture.h"
#include "Engine/Input/KInput.h"
#include "Framework/HoTexture.h"
#include "Framework/TextureTestSupport.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptContext.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::intern;
using scripttest::ScopedHandler;

// A content on a core without a game, over scenes made here: each scene gets
// a script text, then start() runs the content's start-up order (scripts
// read, scenes set up, built-in variables bound, pre-init and init).
class TickContent {
public:
    TickContent() : core(std::make_unique<HoEngine>(nullptr))
    {
        content = std::make_unique<HoContent>(core.get(), "data/main", intern("main"));
        core->setCurrentContent(content.get());
    }
    // The content is given raw scene pointers, so it is destroyed before the scenes, and the core
    // outlives both. Left to the language, members would go in reverse order of declaration, which
    // destroys the scenes while the content still exists.
    ~TickContent()
    {
        core->setCurrentContent(nullptr);
        content.reset();
        scenes.clear();
        core.reset();
    }
    TickContent(const TickContent&) = delete;
    TickContent& operator=(const TickContent&) = delete;

    // Only valid before start(), which is what parses the text and sets the scene up. The returned
    // pointer stays good as more scenes are added, because the vector moves its unique_ptrs and
    // not the scenes they point to.
    HoScene* add(const char* name, const std::string& script = "")
    {
        auto scene = std::make_unique<HoScene>(content.get());
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(content.get(), scene.get());
        content->addScene(scene->name, scene.get());
        // Scripts and scenes are parallel: entry i of one belongs to entry i of the other, so both
        // must grow together.
        scripts.push_back(script);
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }

    // Each phase finishes for all scenes before the next begins, so no init block runs while
    // another scene is still unparsed or not set up. The built-in variables are bound before
    // pre-init, so the first script code already runs with them in place.
    void start()
    {
        for (size_t i = 0; i < scenes.size(); ++i)
            scenes[i]->scriptContext->parseScriptText(scripts[i].c_str(), nullptr, scenes[i]->name, false);
        for (auto& scene : scenes)
            scene->setup();
        content->bindBuiltins();
        for (auto& scene : scenes)
            scene->scriptContext->runPreInit();
        for (auto& scene : scenes)
            scene->scriptContext->runInit();
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            content->tick();
    }

    // A NaN reading becomes 0. NaN compares unequal even to itself, so without this an expectation
    // of 0 could not match a counter that reads as NaN.
    static float number(HoScene* scene, const char* variable)
    {
        float value = scripttest::numberOf(scene->scriptContext, variable);
        return std::isnan(value) ? 0.0f : value;
    }

    std::unique_ptr<HoEngine> core;
    std::unique_ptr<HoContent> content;
    std::vector<std::unique_ptr<HoScene>> scenes;
    std::vector<std::string> scripts;
};

// Counts every tick its scripts run: "!t" fires in every script pass.
const char* const kTicker = "init {\n signal !t\n}\non !t {\n add #n 1\n signal !t\n}\n";

// "on" counted once per tick: the scene's input step also evaluates the
// handler list (pointer scan), which these tests do not count.
void onOutsideScan(HoScriptContext* context, HoScriptCommand* command)
{
    if (!context->host()->inPointerScan())
        scripttest::testOn(context, command);
}

class HoContentTickTest : public ::testing::Test {
protected:
    // As fixture members, the two handlers are constructed before a test body makes its
    // TickContent and destroyed after it, so they cover the whole life of the scripts that use
    // "on" and "after".
    ScopedHandler on{"on", &onOutsideScan};
    ScopedHandler after{"after", &scripttest::testAfter};
};

// The signals of tick n report what tick n-1 counted. Tick 1 has nothing before it and is idle.
// Ticks 2 to 5 see the closure that waited in ticks 1 to 4, and tick 6 is idle again because tick
// 5 ran the closure instead of waiting on it.
TEST_F(HoContentTickTest, IdleWaitingAndAlwaysFollowThePreviousTicksBusyCount)
{
    TickContent t;
    HoScene* game = t.add("game", "on !idle {\n add #idle 1\n}\non !waiting {\n add #waiting 1\n}\n"
                                  "on !always {\n add #always 1\n}\n");
    HoScene* room = t.add("room", "init {\n after 0.05 {\n  set #done 1\n }\n}\n");
    t.content->setSystemScene(game);
    t.content->setCurrentScene(room);
    t.start();

    // The blocking closure waits in ticks 1 to 4 and runs in tick 5; each
    // tick's signals tell what the previous tick counted.
    const float waiting[] = {0, 1, 2, 3, 4, 4, 4};
    // Exactly one of the two signals fires per tick, so the columns add up to the tick number: in
    // tick 5 that is 4 waiting plus 1 idle, in tick 7 it is 4 plus 3.
    const float idle[] = {1, 1, 1, 1, 1, 2, 3};
    for (int tick = 0; tick < 7; ++tick) {
        t.content->tick();
        EXPECT_EQ(TickContent::number(game, "#waiting"), waiting[tick]) << "tick " << tick + 1;
        EXPECT_EQ(TickContent::number(game, "#idle"), idle[tick]) << "tick " << tick + 1;
        EXPECT_EQ(TickContent::number(game, "#always"), float(tick + 1)) << "tick " << tick + 1;
    }
    EXPECT_EQ(TickContent::number(room, "#done"), 1.0f);
    EXPECT_EQ(t.content->getActiveScene(), room);
    // The built-in variable lives on the system scene but names the active one, so it is looked up
    // on game and must point to room.
    EValue* activeScene = game->existingVariable("##active_scene");
    ASSERT_NE(activeScene, nullptr);
    EXPECT_EQ(activeScene->type, vtScene);
    EXPECT_EQ(activeScene->payload.object, room);
    EXPECT_EQ(t.content->stepCount, 7) << "the tick counter";
}

// Sets the counts by hand and lets one updateActiveScene() turn them into flags. Waiting follows
// the busy count alone. Blocked needs a busy count above the transition's share, or an animation,
// or a task: 1 busy with a share of 1 only waits, while 2 busy with the same share also blocks.
TEST_F(HoContentTickTest, FlagsDeriveFromThePreviousCounts)
{
    struct Case {
        const char* name;
        // The share is used only as zero or not zero: the step run in the leaving state produces
        // the real value, which is one.
        int32_t busy, share, animations, tasks;
        bool waiting, blocked, tasksRunning;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, false, false, false},
        {"only the transition", 1, 1, 0, 0, true, false, false},
        {"the transition and more", 2, 1, 0, 0, true, true, false},
        {"an animation", 0, 0, 1, 0, false, true, false},
        {"a completed task", 0, 0, 0, 1, false, true, true},
    };
    for (const Case& c : cases) {
        // A new content per case keeps flags and the transition's share from carrying over into
        // the next row.
        TickContent t;
        t.content->setSystemScene(t.add("game"));
        t.start();
        if (c.share != 0) {
            // A running transition's step gives it its share of the busy
            // count; it ends before the step under test.
            t.content->setState(HoContent::kStateLeaving);
            t.content->updateActiveScene();
            t.content->setState(HoContent::kStateIdle);
        }
        // Must come after the transition step above, because updateActiveScene() rewrites the
        // count itself and would discard a value set earlier.
        t.content->busyCount = c.busy;
        // The "music" command's request is timed interface work, one
        // animation each, even when it changes nothing.
        for (int32_t i = 0; i < c.animations; ++i)
            t.content->requestMusicByScript(nullptr, false, 1.0f);
        // Checked before the step, since the step uses up the count and a request that never
        // registered would look the same afterwards.
        ASSERT_EQ(t.content->animationCount(), c.animations) << c.name;
        t.content->runningTaskCount = c.tasks;
        t.content->updateActiveScene();
        EXPECT_EQ(t.content->waiting, c.waiting) << c.name;
        EXPECT_EQ(t.content->isBlocked(), c.blocked) << c.name;
        EXPECT_EQ(t.content->tasksRunning(), c.tasksRunning) << c.name;
        // The counts are cleared once the flags are taken from them, so the next tick starts
        // adding from zero instead of on top of old work.
        EXPECT_EQ(t.content->busyCount, 0) << c.name;
        EXPECT_EQ(t.content->animationCount(), 0) << c.name;
        EXPECT_EQ(t.content->runningTaskCount, 0) << c.name;
    }
}

TEST_F(HoContentTickTest, ARunningTransitionStartsTheCountsAtOne)
{
    TickContent t;
    t.content->setSystemScene(t.add("game"));
    t.start();
    t.content->setState(HoContent::kStateLeaving);
    // The first call finds no earlier work, but leaves 1 behind for the transition itself. The
    // second call reads that 1 and derives the flags from it.
    t.content->updateActiveScene();
    EXPECT_EQ(t.content->busyCount, 1);
    t.content->updateActiveScene();
    EXPECT_TRUE(t.content->waiting);
    EXPECT_FALSE(t.content->isBlocked()) << "the transition's own share does not block it";
    // Adds one piece of work to the transition's own 1. The next call then sees 2 against a share
    // of 1, and the difference is what blocks.
    ++t.content->busyCount;
    t.content->updateActiveScene();
    EXPECT_TRUE(t.content->isBlocked()) << "the share is one: a second busy part blocks";
}

// Runs the same scenes with a blocking and a non-blocking close-up over the room. Two things are
// told apart: the room's script counter #n, and its frameCounter, which moves when the scene
// itself is ticked. Beneath a blocking close-up they stop at different moments.
TEST_F(HoContentTickTest, ABlockingCloseUpFreezesTheSceneBeneath)
{
    for (bool nonBlocking : {false, true}) {
        TickContent t;
        HoScene* game = t.add("game");
        HoScene* room = t.add("room", kTicker);
        HoScene* closeup =
            t.add("closeup", nonBlocking ? "init {\n set #open_time 0.03\n set #non_blocking 1\n}\n"
                                         : "init {\n set #open_time 0.03\n}\n");
        t.content->setSystemScene(game);
        t.content->setCurrentScene(room);
        t.start();
        t.ticks(2);
        EXPECT_EQ(TickContent::number(room, "#n"), 2.0f);

        // Opened after two ticks, so #n stands at 2. Eleven more ticks follow in all: the
        // non-blocking case must reach 13 and the blocking one must stay at 2.
        t.content->sceneStack().openMiniScene(closeup, nullptr, false);
        const int32_t framesBefore = room->frameCounter;
        const float countBefore = TickContent::number(room, "#n");
        t.ticks(1);
        ASSERT_EQ(t.content->getActiveScene(), closeup);
        // Opening: the scene beneath still ticks its elements.
        EXPECT_EQ(room->frameCounter, framesBefore + 1) << "non-blocking " << nonBlocking;
        t.ticks(10);
        if (nonBlocking) {
            EXPECT_EQ(TickContent::number(room, "#n"), countBefore + 11) << "its scripts keep running";
            EXPECT_EQ(room->frameCounter, framesBefore + 11);
        } else {
            // Equality with the count taken before opening also covers the first tick, so the
            // scripts stop at once, even while the close-up is still opening and the room's frames
            // go on.
            EXPECT_EQ(TickContent::number(room, "#n"), countBefore)
                << "timed continuations and signals stand still beneath a blocking close-up";
            // Only an upper bound: the room keeps ticking during the opening, and the exact tick
            // at which it becomes covered is left open.
            EXPECT_LT(room->frameCounter, framesBefore + 11) << "fully shown, it covers the scene";
        }
    }
}

// Takes every frame counter after one normal tick, then compares after three paused ones. The room
// and the HUD must stand still while the system scene and the scene over the HUD advance by three.
TEST_F(HoContentTickTest, PausedTicksOnlyTheSystemSceneTheTopMiniSceneAndTheOverlays)
{
    TickContent t;
    HoScene* game = t.add("game", "on !always {\n add #always 1\n}\n");
    HoScene* room = t.add("room", kTicker);
    HoScene* hud = t.add("hud");
    HoScene* overHud = t.add("over_hud");
    t.content->setSystemScene(game);
    t.content->hudScene = hud;
    t.content->overHudScene = overHud;
    t.content->setCurrentScene(room);
    t.start();
    EValue* paused = game->existingVariable("##paused");
    ASSERT_NE(paused, nullptr);

    t.ticks(1);
    const int32_t roomFrames = room->frameCounter, hudFrames = hud->frameCounter;
    const int32_t gameFrames = game->frameCounter, overFrames = overHud->frameCounter;
    const int32_t counter = t.content->pointer().tooltipTyping(); // the first free-running counter
    // Writing the script variable is enough to pause: isPaused() reports it at once, with no tick
    // in between.
    paused->setNumber(1.0f);
    EXPECT_TRUE(t.content->isPaused());
    t.ticks(3);
    EXPECT_EQ(room->frameCounter, roomFrames);
    EXPECT_EQ(hud->frameCounter, hudFrames);
    EXPECT_EQ(game->frameCounter, gameFrames + 3);
    EXPECT_EQ(overHud->frameCounter, overFrames + 3);
    // One normal tick plus three paused ones make 4, so the system scene's signals are still
    // raised and handled during the pause.
    EXPECT_EQ(TickContent::number(game, "#always"), 4.0f) << "the script passes still run";
    EXPECT_EQ(t.content->pointer().tooltipTyping(), counter + 3);

    paused->setNumber(0.0f);
    t.ticks(1);
    EXPECT_EQ(room->frameCounter, roomFrames + 1);
}

TEST_F(HoContentTickTest, TheHudPlaysByTheCurrentScenesNoHud)
{
    struct Case {
        const char* noHud; // script text of the value
        bool plays;
    };
    // Both 1 and 2 stop the HUD, so the value is not simply compared with 1. A quoted string is
    // not a number and leaves the HUD playing, as 0 does.
    const Case cases[] = {{"0", true}, {"1", false}, {"2", false}, {"'off'", true}};
    for (const Case& c : cases) {
        TickContent t;
        HoScene* game = t.add("game");
        HoScene* room = t.add("room", std::string("init {\n set #no_hud ") + c.noHud + "\n}\n");
        HoScene* hud = t.add("hud", kTicker);
        t.content->setSystemScene(game);
        t.content->hudScene = hud;
        t.content->setCurrentScene(room);
        t.start();
        // Read after start(), so that frames counted during start-up do not enter the comparison.
        const int32_t frames = hud->frameCounter;
        t.ticks(3);
        EXPECT_EQ(TickContent::number(hud, "#n"), c.plays ? 3.0f : 0.0f) << "#no_hud " << c.noHud;
        EXPECT_EQ(hud->frameCounter, frames + (c.plays ? 3 : 0)) << "#no_hud " << c.noHud;
    }
}

// The size of a wheel movement does not matter, only its direction. The 240 in the fourth step
// raises #up by one in the fifth, from 1 to 2, just as 120 did. The -120 of the fifth step shows
// as #down 1 in the sixth.
TEST_F(HoContentTickTest, WheelSignalsReachTheActiveSceneOncePerPolledTick)
{
    TickContent t;
    HoScene* game = t.add("game");
    HoScene* room = t.add("room", "on !mouse_wheel_up {\n add #up 1\n}\non !mouse_wheel_down {\n add #down 1\n}\n");
    t.content->setSystemScene(game);
    t.content->setCurrentScene(room);
    t.start();

    struct Step {
        int16_t wheel;
        float up, down; // after the tick
    };
    // Raised after the tick's script passes: the handlers run in the next
    // tick.
    const Step steps[] = {{120, 0, 0}, {0, 1, 0}, {0, 1, 0}, {240, 1, 0}, {-120, 2, 0}, {0, 2, 1}, {0, 2, 1}};
    for (const Step& step : steps) {
        // Set anew before each tick because the tick clears it. Without that reset one movement
        // would signal again in every later tick.
        t.core->setWheel(step.wheel);
        t.content->tick();
        EXPECT_EQ(t.core->getWheel(), 0) << "the key-state reset clears the wheel";
        EXPECT_EQ(TickContent::number(room, "#up"), step.up) << "wheel " << step.wheel;
        EXPECT_EQ(TickContent::number(room, "#down"), step.down) << "wheel " << step.wheel;
    }
}

// After a tick a latch mirrors whether the key or button is down, and the pressed edge is gone.
// Index 5 is down and gains a latch; index 6 has only an old latch, without being down, and loses
// it. Button 0 and button 1 repeat the two cases.
TEST_F(HoContentTickTest, TheKeyStateResetLatchesKeysAndClearsEdges)
{
    TickContent t;
    t.content->setSystemScene(t.add("game"));
    t.start();
    t.core->keysDown()[5] = 1;
    t.core->keysPressed()[5] = 1;
    t.core->keysLatched()[6] = 1;
    t.core->buttonsDown()[0] = 1;
    t.core->buttonsPressed()[0] = 1;
    t.core->buttonsLatched()[1] = 1;
    // These two latches are reached through free functions and not through the core, yet the same
    // tick has to clear them.
    setLeftPressLatch(true);
    setRightPressLatch(true);
    t.content->tick();
    EXPECT_EQ(t.core->keysLatched()[5], 1);
    EXPECT_EQ(t.core->keysPressed()[5], 0);
    EXPECT_EQ(t.core->keysLatched()[6], 0) << "a key that is up loses its latch";
    EXPECT_EQ(t.core->buttonsLatched()[0], 1);
    EXPECT_EQ(t.core->buttonsPressed()[0], 0);
    EXPECT_EQ(t.core->buttonsLatched()[1], 0);
    EXPECT_FALSE(getLeftPressLatch());
    EXPECT_FALSE(getRightPressLatch());
}

// Records, when ticked, how many ticks a scene and a script had seen.
class Probe : public ETickable {
public:
    // The log is held by reference and must outlive the probe. Several probes may write to the
    // same log.
    Probe(HoScene* scene, std::vector<std::pair<int32_t, float>>& log) : m_scene(scene), m_log(log) {}
    void tick() override { m_log.emplace_back(m_scene->frameCounter, TickContent::number(m_scene, "#n")); }

private:
    HoScene* m_scene;
    std::vector<std::pair<int32_t, float>>& m_log;
};

// Two probes over two ticks give four entries. Had they run before the scenes and scripts, the
// first entry would hold the starting frame count and 0 instead of one more frame and 1.
TEST_F(HoContentTickTest, ExtraTickablesRunAfterTheScenesAndScripts)
{
    TickContent t;
    HoScene* game = t.add("game");
    HoScene* room = t.add("room", kTicker);
    t.content->setSystemScene(game);
    t.content->setCurrentScene(room);
    t.start();
    std::vector<std::pair<int32_t, float>> log;
    Probe first(room, log), second(room, log);
    t.content->addExtraTickable(&first);
    t.content->addExtraTickable(&second);
    const int32_t frames = room->frameCounter;
    t.ticks(2);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], std::make_pair(frames + 1, 1.0f)) << "after the scene tick and the script passes";
    // Both probes of a tick see the same state, so nothing in the room advances between one extra
    // tickable and the next.
    EXPECT_EQ(log[1], log[0]);
    EXPECT_EQ(log[2], std::make_pair(frames + 2, 2.0f));
}

TEST_F(HoContentTickTest, TheInterfaceCountersRunAndCountdownsStopAtZero)
{
    TickContent t;
    t.content->setSystemScene(t.add("game"));
    t.start();
    // The counters are the tooltips': the free-running ones their typing,
    // the countdown the pointer tooltip's fade, the float countdown the
    // item tooltip's stay.
    t.content->pointer().showTooltip("tip");
    t.content->pointer().hideTooltip();
    ASSERT_EQ(t.content->pointer().tooltipFade(), HoPointer::kTooltipFadeSteps);
    // The timer drops by 1 only while it is above zero: 1.5 becomes 0.5, then -0.5, and the third
    // tick leaves it there. It can therefore end below zero, by less than one step.
    t.content->pointer().startItemTooltip(nullptr, 1.5f);
    const int32_t typing = t.content->pointer().tooltipTyping();
    t.ticks(3);
    EXPECT_EQ(t.content->pointer().tooltipTyping(), typing + 3);
    EXPECT_EQ(t.content->pointer().itemTooltipTyping(), 3);
    EXPECT_FLOAT_EQ(t.content->pointer().itemTooltipTimer(), -0.5f) << "decreased by 1 while positive";
    // Together with the three ticks before, this runs longer than the number of fade steps, so a
    // countdown that went on past 0 would show here.
    t.ticks(HoPointer::kTooltipFadeSteps);
    EXPECT_EQ(t.content->pointer().tooltipFade(), 0) << "stops at 0";
}

// Counts its ticks; at the tick numbered `switchAt` it puts the content's
// transition into the switching state.
class SwitchProbe : public ETickable {
public:
    SwitchProbe(HoContent* content, int switchAt) : m_content(content), m_switchAt(switchAt) {}
    void tick() override
    {
        // The counter is raised before the comparison, so switchAt counts from 1 and the state
        // changes during that tick, not after it.
        if (++ticks == m_switchAt)
            m_content->setState(HoContent::kStateSwitching);
    }
    int ticks = 0;

private:
    HoContent* m_content;
    int m_switchAt;
};

// The probe enters the switching state in tick 2 of 5. With another content set as loading, the
// frame ends there. Without one, the same state change stops nothing and all five steps run.
TEST_F(HoContentTickTest, AFrameStopsWhenAFinishedContentWaitsForTheSwitch)
{
    for (bool loaded : {true, false}) {
        TickContent t;
        t.content->setSystemScene(t.add("game"));
        t.start();
        HoContent next(t.core.get(), "data/se", intern("se"));
        if (loaded)
            t.core->setLoadingContent(&next);
        SwitchProbe probe(t.content.get(), 2);
        t.content->addExtraTickable(&probe);
        t.content->runFrameSteps(5, 50.0);
        // The core must let go of the pointer before next, a local of the loop body, is destroyed
        // at the end of the pass.
        t.core->setLoadingContent(nullptr);
        EXPECT_EQ(probe.ticks, loaded ? 2 : 5) << (loaded ? "the other 3 steps are dropped" : "nothing waits");
    }
}

// Skipped ticks are taken from the steps of a frame until they are used up. Of 3, the first frame
// of two steps takes 2 and the second takes the last one, which leaves one step to run.
TEST_F(HoContentTickTest, SkipTicksSwallowWholeStepsAndOneStepIsForcedOnce)
{
    TickContent t;
    HoScene* room = t.add("room", kTicker);
    t.content->setSystemScene(t.add("game"));
    t.content->setCurrentScene(room);
    t.start();

    t.content->setSkipTicks(3);
    t.content->runFrameSteps(2, 20.0);
    EXPECT_EQ(t.content->stepCount, 0) << "the first frame runs no tick";
    t.content->runFrameSteps(2, 20.0);
    EXPECT_EQ(t.content->stepCount, 1) << "the second runs one";
    EXPECT_EQ(t.content->skipTicks(), 0);
    EXPECT_EQ(TickContent::number(room, "#n"), 1.0f);
    // The clock gains the full 20.0 of both frames, so time passes even in a frame whose steps
    // were all swallowed.
    EXPECT_DOUBLE_EQ(t.content->contentClock(), 40.0);

    t.content->setRunOneStep(true);
    t.content->runFrameSteps(7, 20.0);
    EXPECT_EQ(t.content->stepCount, 2) << "exactly one tick whatever the step count";
    EXPECT_FALSE(t.content->getRunOneStep());
    // The request was used up by the frame before, so a frame of zero steps runs no tick.
    t.content->runFrameSteps(0, 20.0);
    EXPECT_EQ(t.content->stepCount, 2);
}

// A scene that draws, when rendered, a fill whose red channel is its number
// and whose alpha is the alpha it was drawn with.
// A small recording window and a mounted package holding a white 4×4
// picture, loaded: what the fills of the drawing tests draw with.
struct TickWhiteWindow {
    // A void method and not a constructor, because fatal assertions return from the function they
    // stand in. Callers wrap it in ASSERT_NO_FATAL_FAILURE, or the test would go on without a
    // surface.
    void prepare()
    {
        ASSERT_TRUE(window.ok());
        std::filesystem::create_directories(package.folder().path() / "data" / "tick");
        // The command runs inside the package folder, so the relative path lands in the directory
        // made above. It needs ImageMagick's convert at this path, and the picture must exist
        // before the package is mounted and the texture loaded.
        ASSERT_EQ(testsupport::runCommand("/usr/bin/convert -size 4x4 xc:white data/tick/white.png",
                                          package.folder().path()),
                  0);
        ASSERT_TRUE(package.mount());
        white.init(intern("data/tick/white.png"), 1);
        white.load();
        ASSERT_NE(white.surface(), nullptr);
    }

    // Declared first, so the window is destroyed last and still exists when the texture and the
    // package are torn down.
    gfxtest::D3D9Scene window{64, 64};
    texturetest::TexturePackage package;
    HoTexture white;
};

class FillScene : public HoScene {
public:
    using HoScene::HoScene;
    // Replaces the scene's own drawing, so each rendering leaves one fill that can be traced back
    // to its scene.
    void render(float alpha) override
    {
        if (surface != nullptr)
            surface->fillRect(0.0f, 0.0f, 4.0f, 4.0f, float(number) / 255.0f, 0.0f, 0.0f, alpha);
    }
    KGraphic* surface = nullptr;
    int number = 0;
};

// Stands for an object outside the scenes. Its surface must be set before it is rendered, as
// render() uses the pointer directly.
class FillRenderable : public ERenderable {
public:
    void tick() override {}
    float getDepth() override { return 0.0f; }
    void render(float alpha) override { surface->fillRect(0.0f, 0.0f, 4.0f, 4.0f, float(number) / 255.0f, 0, 0, alpha); }
    KGraphic* surface = nullptr;
    int number = 0;
};

TEST_F(HoContentTickTest, AFrameIsDrawnInItsFixedOrder)
{
    TickWhiteWindow drawing;
    ASSERT_NO_FATAL_FAILURE(drawing.prepare());
    gfxtest::D3D9Scene& window = drawing.window;
    HoTexture& white = drawing.white;

    TickContent t;
    // Repeats TickContent::add() for the drawing scene type. It too has to add a script with each
    // scene, even an empty one, to keep the two vectors in step for start().
    auto fillScene = [&](const char* name, int number, const std::string& script = "") {
        auto scene = std::make_unique<FillScene>(t.content.get());
        scene->initialize(intern(name), intern("data/test"));
        scene->scriptContext = new HoScriptContext(t.content.get(), scene.get());
        scene->surface = white.surface();
        scene->number = number;
        t.content->addScene(scene->name, scene.get());
        t.scripts.push_back(script);
        t.scenes.push_back(std::move(scene));
        return t.scenes.back().get();
    };
    // The numbers only identify the scenes in the recorded colours. The 1 is absent from the
    // expected list because the system scene is not drawn.
    HoScene* game = fillScene("game", 1);
    HoScene* room = fillScene("room", 10);
    HoScene* closeup = fillScene("closeup", 20, "init {\n set #open_time 0.04\n set #background_fade 0.8\n}\n");
    HoScene* hud = fillScene("hud", 30);
    // Layer 2 places this one on the upper stack, while the close-up, which sets no layer, goes to
    // the lower. It sets no background fade either, hence the factor 1.0 in its expected dimming.
    HoScene* menu = fillScene("menu", 40, "init {\n set #open_time 0.04\n set #layer 2\n}\n");
    HoScene* overHud = fillScene("over_hud", 50);
    HoScene* messages = fillScene("system_messages", 60);
    t.content->setSystemScene(game);
    t.content->hudScene = hud;
    t.content->overHudScene = overHud;
    t.content->systemMessagesScene = messages;
    t.content->setCurrentScene(room);
    t.start();
    t.content->whitePicture = &white;
    FillRenderable extra;
    extra.surface = white.surface();
    extra.number = 70;
    t.content->addExtraRenderable(&extra);

    t.content->sceneStack().openMiniScene(closeup, nullptr, false);
    t.content->sceneStack().openMiniScene(menu, nullptr, false);
    // Two ticks bring both openings above zero progress. At zero, the black fills behind them
    // would have alpha 0 and say nothing about the formula.
    t.ticks(2);
    ASSERT_EQ(t.content->sceneStack().lowerStack().count(), 1);
    ASSERT_EQ(t.content->sceneStack().upperStack().count(), 1);
    const EMiniSceneInfo* lower = t.content->sceneStack().lowerStack()[0];
    const EMiniSceneInfo* upper = t.content->sceneStack().upperStack()[0];
    ASSERT_GT(lower->progress, 0.0f);
    ASSERT_GT(upper->progress, 0.0f);
    t.content->sceneStack().setFadeAlpha(0.5f);

    const int32_t frames = room->frameCounter;
    // Recording starts only now, so the list holds the draw calls of this one render().
    window.record(true);
    t.content->render();
    // Rendering advances the scene's frame counter as a tick does, so the counter is not purely a
    // count of ticks.
    EXPECT_EQ(room->frameCounter, frames + 1);

    // Each fill: its red channel (the scene's number, 0 for black) and alpha.
    // The device's colour bytes truncate value × 255.
    auto byte = [](float value) { return int(int32_t(value * 255.0f) & 0xFF); };
    // Takes the same division and truncation as the drawn value, since a number divided by 255 and
    // multiplied back can land just below itself and lose one.
    auto id = [&](int number) { return byte(float(number) / 255.0f); };
    std::vector<std::pair<int, int>> drawn;
    for (const auto& call : window.calls(platform::D3D9Call::DrawPrimitiveUP)) {
        ASSERT_GE(call.vertices.size(), 16u);
        uint32_t colour = 0;
        // Bytes 12 to 15 of the first vertex hold its colour, which is why at least 16 are
        // required. Alpha is the top byte and red the one below it. The first vertex speaks for
        // the whole fill.
        std::memcpy(&colour, call.vertices.data() + 12, sizeof colour);
        drawn.emplace_back(int((colour >> 16) & 0xFF), int(colour >> 24));
    }
    // The HUD lies between the stacks, so lower mini scenes are beneath it and upper ones above.
    // The dimming behind each is progress × 0.75 × its background fade: at progress 0.5 and fade
    // 0.8 that is 0.3, or byte 76. The last fill is the screen fade, where 0.5 gives byte 127, and
    // it covers everything before it.
    const std::vector<std::pair<int, int>> expected = {
        {id(10), 255},
        {0, byte(lower->progress * 0.75f * 0.8f)},
        {id(20), byte(lower->alpha)},
        {id(30), 255},
        {0, byte(upper->progress * 0.75f * 1.0f)},
        {id(40), byte(upper->alpha)},
        {id(50), 255},
        {id(60), 255},
        {id(70), 255},
        {0, byte(1.0f - 0.5f)},
    };
    EXPECT_EQ(drawn, expected);
    // On a mismatch, lists every recorded device call, since the pairs alone do not show which
    // call is missing or out of place.
    if (drawn != expected)
        for (const auto& call : window.device().records())
            ADD_FAILURE() << call.text();
    window.record(false);
}

TEST_F(HoContentTickTest, ThePauseOverlayDimsTheScreenAndDrawsThePausedMenuAboutTheScreensCentre)
{
    TickWhiteWindow drawing;
    ASSERT_NO_FATAL_FAILURE(drawing.prepare());
    gfxtest::D3D9Scene& window = drawing.window;
    HoTexture& white = drawing.white;

    TickContent t;
    t.scenes.push_back(std::make_unique<FillScene>(t.content.get()));
    auto* menu = static_cast<FillScene*>(t.scenes.back().get());
    // The scene is given no role and is never opened: being registered under this name is enough
    // for the overlay to draw it.
    menu->initialize(intern("paused_menu"), intern("data/test"));
    menu->scriptContext = new HoScriptContext(t.content.get(), menu);
    menu->surface = white.surface();
    menu->number = 80;
    t.content->addScene(menu->name, menu);
    // The matching empty script: start() reads one text per scene by index.
    t.scripts.emplace_back();
    t.start();
    ASSERT_NE(menu->camera, nullptr);
    // The centre of 1, 1 is deliberately not the screen's, so the checks below can tell that the
    // overlay moved it while keeping the factor of 2.
    menu->camera->setZoom(2.0f, 1.0f, 1.0f);

    // The fills drawn, as (red channel, alpha) pairs.
    auto drawnFills = [&] {
        std::vector<std::pair<int, int>> drawn;
        for (const auto& call : window.calls(platform::D3D9Call::DrawPrimitiveUP)) {
            uint32_t colour = 0;
            if (call.vertices.size() >= 16)
                std::memcpy(&colour, call.vertices.data() + 12, sizeof colour);
            drawn.emplace_back(int((colour >> 16) & 0xFF), int(colour >> 24));
        }
        return drawn;
    };

    window.record(true);
    // Without the white picture the call returns with nothing drawn at all, the menu included, and
    // not just without the dimming.
    t.content->drawPauseOverlay();
    EXPECT_TRUE(drawnFills().empty()) << "no white picture, no overlay";
    window.record(false);

    t.content->whitePicture = &white;
    window.record(true);
    t.content->drawPauseOverlay();
    // The device's colour bytes truncate value × 255.
    auto byte = [](float value) { return int(int32_t(value * 255.0f) & 0xFF); };
    // The dimming comes first so that the menu lies on top of it undimmed. Its alpha of 0.75 × 255
    // = 191.25 is cut to 191.
    const std::vector<std::pair<int, int>> expected = {{0, byte(0.75f)}, {byte(80.0f / 255.0f), 255}};
    EXPECT_EQ(drawnFills(), expected);
    window.record(false);
    EXPECT_FLOAT_EQ(menu->camera->zoom(), 2.0f);
    EXPECT_FLOAT_EQ(menu->camera->zoomCentreX(), screenMetrics.offsetX + screenMetrics.centreX);
    EXPECT_FLOAT_EQ(menu->camera->zoomCentreY(), screenMetrics.offsetY + screenMetrics.centreY);
    EXPECT_EQ(t.content->sceneStack().lowerStack().count() + t.content->sceneStack().upperStack().count(), 0) << "drawn, not opened";
}

} // namespace
