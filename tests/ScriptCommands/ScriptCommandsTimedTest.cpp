/*
 * Tests the script commands that act over time: delayed blocks, timeline animations, movement
 * along a curve, fades, immediate execution of delays, and blocks with their own locals. A test
 * loads a script, whose init block starts the work, checks the state at once, and then runs logic
 * steps of a hundredth of a second. The host's busy count is the main thing observed: blocking
 * commands raise it when they start and again in the steps while they run, and the effect forms
 * ending in _fx leave it alone. Each step resets that count, so its value right after the script
 * must be read before the first step.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Scenes/HoScene.h"
#include "Script/ScriptTestSupport.h"
#include "ScriptCommands/ScriptCommandsTimed.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

// A scene with the elements "lamp", "table" and "chair", the group "pair"
// (lamp and chair, stored range 0.3 to 0.5 s) and the group "trio" (all
// three). Its init block is the script under test; step() is one logic step
// as the content runs it for these commands: the busy count starts at 0, the
// delayed closures count down, then the scene ticks its elements.
class TimedScene {
public:
    TimedScene()
    {
        lamp = scene.addElement("lamp");
        table = scene.addElement("table");
        chair = scene.addElement("chair");
        pair = scene.addGroup("pair", {lamp, chair});
        // Stored in tenths of a second: 3 and 5 become the timeline positions -30 and -50 that
        // AnimateStartsTimelines expects for the group's stored range.
        pair->fileValue1 = 3;
        pair->fileValue2 = 5;
        scene.addGroup("trio", {lamp, table, chair});
        // Comes after the last addElement(), so that the order covers all three elements.
        scene.scene.buildUpdateOrder();
    }
    // Runs the script's init blocks (declarations allowed around them).
    void load(const std::string& script) { scene.load(script); }
    // Runs the lines once as the init block.
    void run(const std::string& lines) { load("init {\n" + lines + "\n}\n"); }
    void step()
    {
        // The reset comes first because both calls below add to the count, which then tells what
        // is still running in this step. The closures come before the tick, so an animation that a
        // delayed block starts is already there when the elements tick.
        host.busyCount = 0;
        context()->tickTimedClosures();
        scene.scene.tick();
    }
    HoScriptContext* context() { return scene.context(); }
    // A variable's number; 0 when it holds none.
    float number(const char* variable)
    {
        const float value = scripttest::numberOf(context(), variable);
        // NaN would make the recorded vectors unequal even to themselves, so an empty variable
        // reads as 0. A test that must tell empty from 0 has to use numberOf() directly.
        return std::isnan(value) ? 0.0f : value;
    }
    // After each of `steps` steps: the variable's number and the busy count.
    void record(int steps, const char* variable, std::vector<float>& numbers, std::vector<int>& busy)
    {
        // Appends to both vectors without clearing them, so callers pass empty ones to get exactly
        // one entry per step.
        for (int i = 0; i < steps; ++i) {
            step();
            numbers.push_back(number(variable));
            busy.push_back(host.busyCount);
        }
    }

    TestHost host;
    // Declared after host because it is built on it. The pointers below are filled in by the
    // constructor, and the scene's elements and group are what they point to.
    TestScene scene{host, "office"};
    ESceneElement* lamp;
    ESceneElement* table;
    ESceneElement* chair;
    ESceneGroup* pair;
};

TEST(ScriptCommandsTimedTest, AfterRunsTheBlockAfterItsDelay)
{
    struct Case {
        const char* name;
        const char* script;
        // The busy count right after the init block, before any step. The two vectors must have
        // the same length, since the number of steps is taken from the first.
        int busyAtOnce;
        std::vector<float> numbers; // "#n" after each step
        std::vector<int> busy;      // busy count of each step
    };
    // A delay of 0.03 s is 3 steps: the first two count down and stay busy, the third runs the
    // block and is free. 0.025 s gives 2.5, rounded to 3. Without a block the command counts once
    // but queues nothing, so the next step is already free. In the chained row the inner delay,
    // queued during a countdown, is not counted down in that same pass and runs one step later.
    const Case cases[] = {
        {"three steps", "after 0.03 {\n set #n 1\n}", 1, {0, 0, 1, 1}, {1, 1, 0, 0}},
        {"rounded half away from zero", "after 0.025 {\n set #n 1\n}", 1, {0, 0, 1}, {1, 1, 0}},
        {"a delay of 0 runs at the next countdown", "after 0 {\n set #n 1\n}", 1, {1, 1}, {0, 0}},
        {"a negative delay runs at the next countdown", "after -2 {\n set #n 1\n}", 1, {1}, {0}},
        {"no delay", "after ? {\n set #n 1\n}", 1, {1}, {0}},
        {"without a block it still counts", "after 0.03", 1, {0, 0}, {0, 0}},
        {"the effect form adds nothing", "after_fx 0.02 {\n set #n 1\n}", 0, {0, 1}, {0, 0}},
        {"chained", "after 0.01 {\n after 0.01 {\n  set #n 2\n }\n}", 1, {0, 2}, {1, 0}},
    };
    for (const Case& c : cases) {
        TimedScene s;
        s.run(c.script);
        // Has to be read before record(), whose first step sets the count back to 0.
        EXPECT_EQ(s.host.busyCount, c.busyAtOnce) << c.name;
        std::vector<float> numbers;
        std::vector<int> busy;
        s.record(static_cast<int>(c.numbers.size()), "#n", numbers, busy);
        EXPECT_EQ(numbers, c.numbers) << c.name;
        EXPECT_EQ(busy, c.busy) << c.name;
        EXPECT_TRUE(s.host.errors.empty()) << c.name;
    }
}

TEST(ScriptCommandsTimedTest, AfterWithZeroDelayQueuesAFrameCounterOfZero)
{
    TimedScene s;
    s.run("after 0 {\n set #n 1\n}\nafter_fx 0.5 {\n set #m 1\n}");
    ASSERT_EQ(s.context()->timedClosures().count(), 2);
    // A zero delay is stored as 0 steps and not raised to 1, though the block still waits for the
    // next countdown. 0.5 s in the second closure is 50 steps.
    EXPECT_EQ(s.context()->timedClosures()[0]->stepsLeft, 0);
    EXPECT_FALSE(s.context()->timedClosures()[0]->nonBlocking);
    EXPECT_EQ(s.context()->timedClosures()[1]->stepsLeft, 50);
    EXPECT_TRUE(s.context()->timedClosures()[1]->nonBlocking);
}

TEST(ScriptCommandsTimedTest, AnimateStartsTimelines)
{
    struct Expect {
        // A pointer to member, because the table is built before any scene exists; it is applied
        // to each row's own scene below.
        ESceneElement* TimedScene::*element;
        // Timeline positions are negative hundredths of a second: 1 s is -100. Halves round away
        // from zero, so 0.015 and 0.025 become -2 and -3.
        int32_t from;
        int32_t to;
        float speed;
        bool effect;
    };
    struct Case {
        const char* name;
        const char* script;
        int busy;
        std::vector<Expect> started;
    };
    // A blocking start adds to the busy count at once only if its given start is not 0, one per
    // member for a group. A group uses its stored range when neither an end nor a speed is given,
    // and then the number after the target is the speed: "$$pair 2" runs from -30 to -50 at speed
    // 2. That form adds nothing at once, although it starts at -30. A speed below 0.01 is raised
    // to 0.01.
    const Case cases[] = {
        {"from 0 adds nothing at once", "animate lamp 0 2", 0, {{&TimedScene::lamp, 0, -200, 1.0f, false}}},
        {"from 1 s adds one", "animate lamp 1 2", 1, {{&TimedScene::lamp, -100, -200, 1.0f, false}}},
        {"to defaults to from", "animate lamp 0.5", 1, {{&TimedScene::lamp, -50, -50, 1.0f, false}}},
        {"speed", "animate lamp 0 0.1 2.5", 0, {{&TimedScene::lamp, 0, -10, 2.5f, false}}},
        {"speed at least 0.01", "animate lamp 0 0.1 0", 0, {{&TimedScene::lamp, 0, -10, 0.01f, false}}},
        {"rounded positions", "animate lamp 0.015 0.025", 1, {{&TimedScene::lamp, -2, -3, 1.0f, false}}},
        {"effect form", "animate_fx lamp 1 2", 0, {{&TimedScene::lamp, -100, -200, 1.0f, true}}},
        {"group with numbers: one per member", "animate $$pair 1 2", 2,
         {{&TimedScene::lamp, -100, -200, 1.0f, false}, {&TimedScene::chair, -100, -200, 1.0f, false}}},
        {"group with only an end number", "animate $$pair 0 1", 0,
         {{&TimedScene::lamp, 0, -100, 1.0f, false}, {&TimedScene::chair, 0, -100, 1.0f, false}}},
        {"group with only a speed number", "animate $$pair ? ? 3", 0,
         {{&TimedScene::lamp, 0, 0, 3.0f, false}, {&TimedScene::chair, 0, 0, 3.0f, false}}},
        {"group effect form", "animate_fx $$pair 1 2", 0,
         {{&TimedScene::lamp, -100, -200, 1.0f, true}, {&TimedScene::chair, -100, -200, 1.0f, true}}},
        {"group's stored range, speed from the second parameter", "animate $$pair 2", 0,
         {{&TimedScene::lamp, -30, -50, 2.0f, false}, {&TimedScene::chair, -30, -50, 2.0f, false}}},
        {"group's stored range, default speed", "animate $$pair", 0,
         {{&TimedScene::lamp, -30, -50, 1.0f, false}, {&TimedScene::chair, -30, -50, 1.0f, false}}},
    };
    for (const Case& c : cases) {
        TimedScene s;
        // Set beforehand so that the check below proves the start cleared it, and not that it was
        // never set.
        s.lamp->hasForcedPosition = true;
        s.chair->hasForcedPosition = true;
        s.run(c.script);
        EXPECT_EQ(s.host.busyCount, c.busy) << c.name;
        for (const Expect& e : c.started) {
            ESceneElement* element = s.*e.element;
            EXPECT_TRUE(element->isAnimating) << c.name << " " << element->name;
            EXPECT_EQ(element->animateFrom, e.from) << c.name << " " << element->name;
            EXPECT_EQ(element->animateTo, e.to) << c.name << " " << element->name;
            EXPECT_FLOAT_EQ(element->currentTime, static_cast<float>(e.from)) << c.name;
            EXPECT_FLOAT_EQ(element->animateSpeed, e.speed) << c.name;
            EXPECT_EQ(element->animateIsEffect, e.effect) << c.name;
            EXPECT_FALSE(element->hasForcedPosition) << c.name << ": starting clears the forced position";
            EXPECT_TRUE(element->usedByScript) << c.name;
        }
        // The table is in no row's target, so an animation here would mean that a group command
        // reached past its members.
        EXPECT_FALSE(s.table->isAnimating) << c.name;
        EXPECT_TRUE(s.host.errors.empty()) << c.name;
    }
}

TEST(ScriptCommandsTimedTest, AnimateRunsItsBlockWhenTheTimelineEnds)
{
    struct Case {
        const char* name;
        const char* script;
        std::vector<float> numbers;
        std::vector<int> busy;
    };
    // From 0 to 0.05 s at speed 1 takes five steps to arrive, and the sixth notices the end, runs
    // the block and is no longer busy. At speed 2 the 5 units need 2.5 steps, so the third arrives
    // and the fourth runs the block. In a group both members add 1 in the same step, which gives
    // 2. With no target the block does not wait for any step.
    const Case cases[] = {
        {"blocking", "animate lamp 0 0.05 1 {\n set #n 1\n}", {0, 0, 0, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 0, 0}},
        {"effect form", "animate_fx lamp 0 0.05 1 {\n set #n 1\n}", {0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0}},
        {"double speed", "animate lamp 0 0.05 2 {\n set #n 1\n}", {0, 0, 0, 1}, {1, 1, 1, 0}},
        {"a group: each member runs the block", "animate $$pair 0 0.02 1 {\n add #n 1\n}", {0, 0, 2, 2},
         {2, 2, 0, 0}},
        {"nothing to animate runs the block at once", "animate ? 0 1 1 {\n set #n 1\n}", {1}, {0}},
        {"nothing to animate, effect form", "animate_fx #none 0 1 1 {\n set #n 1\n}", {1}, {0}},
    };
    for (const Case& c : cases) {
        TimedScene s;
        s.run(c.script);
        std::vector<float> numbers;
        std::vector<int> busy;
        s.record(static_cast<int>(c.numbers.size()), "#n", numbers, busy);
        EXPECT_EQ(numbers, c.numbers) << c.name;
        EXPECT_EQ(busy, c.busy) << c.name;
    }
}

TEST(ScriptCommandsTimedTest, AfterAnimateArmsTheElementsSlot)
{
    struct Case {
        const char* name;
        const char* script;
        int busyAtOnce;
        // Whether the element's slot holds a waiting block afterwards. The blocking form raises
        // the busy count even with no element to arm, so this and the count are checked apart.
        bool armed;
        bool effect;
    };
    const Case cases[] = {
        {"blocking", "after_animate lamp {\n set #n 1\n}", 1, true, false},
        {"blocking without element still counts", "after_animate ? {\n set #n 1\n}", 1, false, false},
        {"effect form", "after_animate_fx lamp {\n set #n 1\n}", 0, true, true},
        {"effect form without element", "after_animate_fx ? {\n set #n 1\n}", 0, false, false},
    };
    for (const Case& c : cases) {
        TimedScene s;
        s.run(c.script);
        EXPECT_EQ(s.host.busyCount, c.busyAtOnce) << c.name;
        EXPECT_EQ(s.lamp->afterAnimatePending, c.armed) << c.name;
        EXPECT_EQ(s.lamp->afterAnimateIsEffect, c.effect) << c.name;
        // The pending mark and the stored continuation must agree: a slot that is not armed holds
        // no continuation.
        EXPECT_EQ(s.lamp->afterAnimateContinuation != nullptr, c.armed) << c.name;
        if (c.armed) {
            EXPECT_EQ(s.lamp->afterAnimateContinuation->nonBlocking, c.effect) << c.name;
            EXPECT_TRUE(s.lamp->usedByScript) << c.name;
        }
        EXPECT_EQ(s.number("#n"), 0.0f) << c.name << ": the block waits for the timeline";
    }
}

TEST(ScriptCommandsTimedTest, AfterAnimateRunsWhenTheAnimationEnds)
{
    TimedScene s;
    // The animation runs to -3. For two steps both it and the waiting slot count, in the third,
    // where the position arrives, only one does, and the fourth step ends the animation and runs
    // the block.
    s.run("animate lamp 0 0.03\nafter_animate lamp {\n set #n 1\n}");
    std::vector<float> numbers;
    std::vector<int> busy;
    s.record(5, "#n", numbers, busy);
    EXPECT_EQ(numbers, (std::vector<float>{0, 0, 0, 1, 1}));
    EXPECT_EQ(busy, (std::vector<int>{2, 2, 1, 0, 0})) << "the animation and the armed slot each count";
    EXPECT_FALSE(s.lamp->afterAnimatePending);
}

TEST(ScriptCommandsTimedTest, ArmingAfterAnimateAgainReplacesTheWaitingBlock)
{
    TimedScene s;
    // Arms the same slot twice with different amounts, so the final number tells which blocks ran:
    // 10 for the second alone, 11 for both.
    s.load("fun &arm {\n after_animate lamp {\n  add #n 1\n }\n after_animate lamp {\n  add #n 10\n }\n}\n");
    HoScriptTask* task = s.context()->getTask("t");
    // The closures made during the call are listed under the current task, which is what the
    // counts of task->closures check. It is set back to null before the next script runs.
    s.host.setCurrentTask(task);
    {
        // The inner braces end the run scope right after the call, before the current task is
        // taken away.
        HoScriptRunScope run(&s.host);
        s.context()->getFunction("arm")->call(false, nullptr);
    }
    s.host.setCurrentTask(nullptr);
    EXPECT_EQ(task->closures.count(), 1) << "the replaced closure left its task";
    // The armed block sits on the element, so it survives this second load and waits for the
    // animation started here. Two steps reach -2, and the third runs it, well within the four
    // below.
    s.run("animate lamp 0 0.02");
    for (int i = 0; i < 4; ++i)
        s.step();
    EXPECT_FLOAT_EQ(s.number("#n"), 10.0f);
    // A block that has run also leaves its task, just as the replaced one did.
    EXPECT_EQ(task->closures.count(), 0);
}

TEST(ScriptCommandsTimedTest, BeizerAnimateReportsMisuse)
{
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    };
    // Setting only #p[3] gives an array of length 4, which passes the length check and lets the
    // later parameters be tested. Length 5 is refused because points are pairs of x and y, and
    // length 2 because a curve needs two points. The duration must be at least 0.01 s and at most
    // an hour, so 0.005 and 3601 both fail.
    const Case cases[] = {
        {"no element", "set #p[3] 0\nbeizer_animate ? #p 1", "Prvi parametar mora biti element koji ce se animirat"},
        {"a group is no element", "set #p[3] 0\nbeizer_animate $$pair #p 1", "Prvi parametar mora biti element"},
        {"no array", "beizer_animate lamp 5 1", "Drugi parametar mora biti niz sa x i y koordinatama!"},
        {"length 5", "set #p[4] 0\nbeizer_animate lamp #p 1",
         "Drugi parametar mora biti niz najmanje duzine 4 tj. dvije tacke: [x,y,x,y]"},
        {"length 2", "set #p[1] 0\nbeizer_animate lamp #p 1", "Drugi parametar mora biti niz najmanje duzine 4"},
        {"too short", "set #p[3] 0\nbeizer_animate lamp #p 0.005",
         "Treci parametar mora biti duzina animacije u sekundama, ne manji od 1 stotinke"},
        {"no duration", "set #p[3] 0\nbeizer_animate lamp #p", "Treci parametar mora biti duzina animacije"},
        {"negative duration", "set #p[3] 0\nbeizer_animate lamp #p -1", "Treci parametar mora biti duzina animacije"},
        {"longer than an hour", "set #p[3] 0\nbeizer_animate lamp #p 3601", "longer than the longest animation"},
    };
    for (const Case& c : cases) {
        TimedScene s;
        s.run(c.script);
        ASSERT_EQ(s.host.errors.size(), 1u) << c.name;
        // Looks for a part of the message only, so a row may give just its beginning.
        EXPECT_NE(s.host.errors[0].find(c.message), std::string::npos) << c.name << ": " << s.host.errors[0];
        // Found at position 0 means that the message starts with this prefix.
        EXPECT_EQ(s.host.errors[0].find("Error: "), 0u) << c.name << ": " << s.host.errors[0];
        // A refused command must not leave a half-made curve behind: neither tracks in the scene
        // nor a started animation.
        EXPECT_EQ(s.scene.scene.tracks.count(), 0) << c.name;
        EXPECT_FALSE(s.lamp->isAnimating) << c.name;
    }
}

TEST(ScriptCommandsTimedTest, BeizerAnimateMovesAlongTheCurve)
{
    TimedScene s;
    // Three control points, (0,0), (100,0) and (100,100), make a quadratic curve. 0.1 s is 10
    // steps, so each track gets 11 keys, from -10 to 0.
    s.run("set #p[0] 0\nset #p[1] 0\nset #p[2] 100\nset #p[3] 0\nset #p[4] 100\nset #p[5] 100\n"
          "beizer_animate lamp #p 0.1 {\n set #n 1\n}");
    ASSERT_TRUE(s.host.errors.empty()) << s.host.errors[0];
    EXPECT_EQ(s.host.busyCount, 0);
    ASSERT_EQ(s.scene.scene.tracks.count(), 2);
    ESceneElementProperty* trackX = s.scene.scene.tracks[0];
    ESceneElementProperty* trackY = s.scene.scene.tracks[1];
    // The tracks write straight into the lamp's x and y, so the checks compare addresses, x first.
    EXPECT_EQ(trackX->target(), &s.lamp->x);
    EXPECT_EQ(trackY->target(), &s.lamp->y);
    ASSERT_EQ(trackX->keyCount(), 11);
    ASSERT_EQ(trackY->keyCount(), 11);
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(trackX->keyTimes()[i], i - 10);
    // Timeline start (position 0): the first control point; its end (-10):
    // the last; half way the quadratic curve's midpoint.
    EXPECT_FLOAT_EQ(trackX->keyValues()[10], 0.0f);
    EXPECT_FLOAT_EQ(trackY->keyValues()[10], 0.0f);
    EXPECT_FLOAT_EQ(trackX->keyValues()[0], 100.0f);
    EXPECT_FLOAT_EQ(trackY->keyValues()[0], 100.0f);
    // At the middle the weights are 1/4, 1/2 and 1/4: x is 0 + 50 + 25 = 75 and y is 0 + 0 + 25 =
    // 25.
    EXPECT_NEAR(trackX->keyValues()[5], 75.0f, 1e-3f);
    EXPECT_NEAR(trackY->keyValues()[5], 25.0f, 1e-3f);
    EXPECT_EQ(s.lamp->timelineLength, 0);
    EXPECT_TRUE(s.lamp->isAnimating);
    EXPECT_EQ(s.lamp->animateFrom, 0);
    EXPECT_EQ(s.lamp->animateTo, -10);
    EXPECT_FALSE(s.lamp->animateIsEffect);

    std::vector<float> numbers;
    std::vector<int> busy;
    // Ten steps take the position to -10, and the eleventh ends the animation and runs the block.
    s.record(11, "#n", numbers, busy);
    EXPECT_EQ(numbers, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(busy, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0})) << "the running animation keeps it busy";
    EXPECT_FLOAT_EQ(s.lamp->currentTime, -10.0f);
    // Applies the tracks at the lamp's current position, -10, which is key 0 and so the last
    // control point. The -1 below would show a coordinate that holds no number.
    s.scene.scene.updateAllTracks();
    EXPECT_FLOAT_EQ(s.lamp->x.numberOr(-1.0f), 100.0f);
    EXPECT_FLOAT_EQ(s.lamp->y.numberOr(-1.0f), 100.0f);
}

TEST(ScriptCommandsTimedTest, BeizerAnimateEffectFormAndTruncatedLength)
{
    TimedScene s;
    // The length is cut and not rounded as for delays: 0.057 s is 5.7 hundredths, which gives 5,
    // and 5 + 1 = 6 keys from -5 to 0. Four numbers, two points, are the shortest curve allowed.
    s.run("set #p[0] 0\nset #p[1] 0\nset #p[2] 30\nset #p[3] 60\nbeizer_animate_fx lamp #p 0.057");
    ASSERT_EQ(s.scene.scene.tracks.count(), 2);
    ESceneElementProperty* trackX = s.scene.scene.tracks[0];
    ASSERT_EQ(trackX->keyCount(), 6) << "trunc(5.7) + 1 keys";
    EXPECT_EQ(trackX->keyTimes()[0], -5);
    EXPECT_EQ(trackX->keyTimes()[5], 0);
    EXPECT_TRUE(s.lamp->animateIsEffect);
    EXPECT_EQ(s.lamp->animateTo, -5);
    s.step();
    EXPECT_EQ(s.host.busyCount, 0);
}

TEST(ScriptCommandsTimedTest, FadesStartPerElementAndCountWhenBlocking)
{
    struct Case {
        const char* name;
        const char* script;
        int busy;
        // Fade direction per element (lamp, table, chair): 1 in, -1 out, 0 none.
        int fades[3];
        float n; // "#n" right after the command
    };
    // Before each case the lamp is hidden; table and chair are visible.
    const Case cases[] = {
        {"fadeout", "fadeout chair 0.1", 1, {0, 0, -1}, 0},
        {"fadeout_fx", "fadeout_fx chair 0.1", 0, {0, 0, -1}, 0},
        {"fadeout a group of three", "fadeout $$trio 0.1", 3, {-1, -1, -1}, 0},
        {"fadeout_fx a group of three", "fadeout_fx $$trio 0.1", 0, {-1, -1, -1}, 0},
        {"fadein", "fadein lamp 0.1", 1, {1, 0, 0}, 0},
        {"fadein a group", "fadein $$pair 0.1", 2, {1, 0, 1}, 0},
        {"fadein without target runs the block", "fadein ? 0.1 {\n set #n 1\n}", 0, {0, 0, 0}, 1},
        {"fadeout_fx without target runs the block", "fadeout_fx ? 0.1 {\n set #n 1\n}", 0, {0, 0, 0}, 1},
        {"invert a hidden element fades it in", "invert lamp 0.1", 1, {1, 0, 0}, 0},
        {"invert a visible element fades it out", "invert chair 0.1", 1, {0, 0, -1}, 0},
        {"invert a group counts once", "invert $$trio 0.1", 1, {1, -1, -1}, 0},
        {"invert_fx", "invert_fx $$trio 0.1", 0, {1, -1, -1}, 0},
        {"invert without target runs nothing but counts", "invert ? 0.1 {\n set #n 1\n}", 1, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        TimedScene s;
        // Must happen before the script runs, because invert reads the visibility when it starts.
        s.lamp->visible = false;
        s.run(c.script);
        EXPECT_EQ(s.host.busyCount, c.busy) << c.name;
        EXPECT_FLOAT_EQ(s.number("#n"), c.n) << c.name;
        ESceneElement* elements[3] = {s.lamp, s.table, s.chair};
        for (int i = 0; i < 3; ++i) {
            ESceneElement* e = elements[i];
            // A length of 0 marks an element that is not fading, so the remaining fade fields are
            // not looked at.
            if (c.fades[i] == 0) {
                EXPECT_EQ(e->fadeLength, 0) << c.name << " " << e->name;
                continue;
            }
            // The length is kept in steps: 0.1 s is 10.
            EXPECT_EQ(e->fadeLength, 10) << c.name << " " << e->name;
            EXPECT_EQ(e->fadeToVisible, c.fades[i] > 0) << c.name << " " << e->name;
            if (c.fades[i] > 0)
                EXPECT_TRUE(e->visible) << c.name << " " << e->name << ": a fade in shows at once";
            else
                EXPECT_EQ(e->visible, e != s.lamp) << c.name << " " << e->name << ": hidden at the end only";
            // The table has no column for this; the effect form is told by the "_fx" in the row's
            // command name.
            const bool isEffect = std::string(c.script).find("_fx") != std::string::npos;
            EXPECT_EQ(e->fadeIsEffect, isEffect) << c.name << " " << e->name;
        }
    }
}

TEST(ScriptCommandsTimedTest, FadesEndTickByTick)
{
    struct Case {
        const char* name;
        const char* script;
        std::vector<float> numbers;
        std::vector<int> busy;
        bool visibleAtEnd;
    };
    // A fade of 0.03 s is busy for three steps, and the fourth ends it, runs the block and, for a
    // fade out, hides the element. Without a duration the first step already ends it. For a group
    // of two the block adds 1 per member in the same step.
    const Case cases[] = {
        {"fadeout hides at the end", "fadeout chair 0.03 {\n set #n 1\n}", {0, 0, 0, 1}, {1, 1, 1, 0}, false},
        {"fadein stays visible", "fadein chair 0.03 {\n set #n 1\n}", {0, 0, 0, 1}, {1, 1, 1, 0}, true},
        {"fadeout_fx keeps nothing busy", "fadeout_fx chair 0.03 {\n set #n 1\n}", {0, 0, 0, 1}, {0, 0, 0, 0},
         false},
        {"no duration ends at once", "fadeout chair {\n set #n 1\n}", {1}, {0}, false},
        {"a group: each member's block", "fadeout $$pair 0.02 {\n add #n 1\n}", {0, 0, 2}, {2, 2, 0}, false},
    };
    for (const Case& c : cases) {
        TimedScene s;
        s.run(c.script);
        std::vector<float> numbers;
        std::vector<int> busy;
        s.record(static_cast<int>(c.numbers.size()), "#n", numbers, busy);
        EXPECT_EQ(numbers, c.numbers) << c.name;
        EXPECT_EQ(busy, c.busy) << c.name;
        EXPECT_EQ(s.chair->visible, c.visibleAtEnd) << c.name;
    }
}

TEST(ScriptCommandsTimedTest, ExecuteImmediatelyRunsTheDelayedStepsItScheduled)
{
    struct Case {
        const char* name;
        const char* script;
        float n;
        int pending; // delayed closures left afterwards
    };
    // The delays scheduled inside the block run before the command returns, however long they are,
    // and so do those they schedule themselves: the nested row adds 1 and then 2, which makes 3. A
    // delay queued before the command is not run early and is the one closure left over.
    const Case cases[] = {
        {"one delayed step", "execute_immediately {\n after 1 {\n  set #n 1\n }\n}", 1, 0},
        {"nested delays",
         "execute_immediately {\n after 1 {\n  after 2 {\n   add #n 2\n  }\n  add #n 1\n }\n}", 3, 0},
        {"effect form too", "execute_immediately {\n after_fx 5 {\n  set #n 1\n }\n}", 1, 0},
        {"an older delay stays", "after 0.05 {\n set #old 1\n}\nexecute_immediately {\n after 0.02 {\n  set #n 1\n }\n}",
         1, 1},
        {"nothing scheduled", "execute_immediately {\n set #n 4\n}", 4, 0},
        {"no block", "execute_immediately", 0, 0},
    };
    for (const Case& c : cases) {
        TimedScene s;
        s.run(c.script);
        EXPECT_FLOAT_EQ(s.number("#n"), c.n) << c.name;
        EXPECT_EQ(s.context()->timedClosures().count(), c.pending) << c.name;
        EXPECT_TRUE(s.host.errors.empty()) << c.name;
    }
}

TEST(ScriptCommandsTimedTest, ExecuteImmediatelyCountsOlderDelaysDownOncePerRound)
{
    TimedScene s;
    s.run("after 0.05 {\n set #old 1\n}\nexecute_immediately {\n after 0.02 {\n  set #n 1\n }\n}");
    ASSERT_EQ(s.context()->timedClosures().count(), 1);
    // The older delay starts at 5 steps and loses just 1, although the inner delay was 2 steps
    // long: the inner block is run within one round and not counted down. Four more steps then
    // bring the older one to its end.
    EXPECT_EQ(s.context()->timedClosures()[0]->stepsLeft, 4);
    std::vector<float> numbers;
    std::vector<int> busy;
    s.record(4, "#old", numbers, busy);
    EXPECT_EQ(numbers, (std::vector<float>{0, 0, 0, 1}));
}

TEST(ScriptCommandsTimedTest, ExecuteImmediatelyEndsAnEndlessChain)
{
    TimedScene s;
    // &again schedules itself anew each time it runs, so there is always another delay to execute.
    // Only the spent command budget ends this, and that is reported as an error.
    s.load("fun &again {\n add #n 1\n after 0.01 {\n  call &again\n }\n}\n"
           "init {\n execute_immediately {\n  call &again\n }\n}\n");
    // A lower bound and not an exact count, since the number of rounds depends on the size of the
    // budget.
    EXPECT_GT(s.number("#n"), 1000.0f);
    EXPECT_FALSE(s.host.errors.empty()) << "the spent command budget is reported";
}

TEST(ScriptCommandsTimedTest, DoRunsItsBlockInAFrameOfItsOwn)
{
    TimedScene s;
    // Adding 1 to an empty %x gives 1. If the block's locals lasted from one call to the next, the
    // second call of &twice would leave 2 in #seen.
    s.load("fun &twice {\n do {\n  add %x 1\n  set #seen %x\n }\n}\n"
           "init {\n do {\n  set #inner %x\n }\n call &twice\n call &twice\n}\n");
    EXPECT_FLOAT_EQ(s.number("#seen"), 1.0f) << "the block's locals start empty each time";
    // Uses numberOf() directly because number() turns NaN into 0, which would hide whether #inner
    // is empty or holds a 0.
    EXPECT_TRUE(std::isnan(scripttest::numberOf(s.context(), "#inner"))) << "its %x is its own";
    EXPECT_TRUE(s.host.errors.empty()) << s.host.errors[0];
}

} // namespace
