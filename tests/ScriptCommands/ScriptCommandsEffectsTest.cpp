/*
 * Runs effect scripts in a small two-element scene, advances it by logic steps and checks the
 * elements, their effect lists and the variables the callbacks set. A test usually sets start
 * values, runs a script whose "init" block creates the effects, then steps; 100 steps make one
 * second. An effect that finishes stays in its element's list, marked as finished, until the next
 * step calls its finish callback and drops it. That is why many tests take one more step before
 * they look at the callback or the count.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Scenes/HoEffect.h"
#include "Scenes/HoEffectGhost.h"
#include "Scenes/HoEffectPaint.h"
#include "Scenes/HoEffectTransform.h"
#include "Scenes/EffectTestSupport.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoShader.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

// A scene with the elements "lamp" and "chair" (the group "both" holds
// them); step() is one logic step of the scene with the busy count reset.
class EffectScene {
public:
    EffectScene()
    {
        lamp = scene.addElement("lamp");
        chair = scene.addElement("chair");
        scene.addGroup("both", {lamp, chair});
        // The order is built once both elements are in the scene, before a script runs or a step
        // is taken.
        scene.scene.buildUpdateOrder();
    }
    void load(const std::string& script) { scene.load(script); }
    // Wraps bare command lines in an "init" block. Scripts that declare functions have to use
    // load() instead, since they bring their own block.
    void run(const std::string& lines) { load("init {\n" + lines + "\n}\n"); }
    // Timed closures are ticked before the scene, in the same order on each step. Because the busy
    // count is zeroed inside the loop, it afterwards holds what the last step alone added.
    void step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            host.busyCount = 0;
            context()->tickTimedClosures();
            scene.scene.tick();
        }
    }
    HoScriptContext* context() { return scene.context(); }
    // Gives NaN for a variable that was never set, which the tests use to show that a callback did
    // not run.
    float number(const char* variable) { return scripttest::numberOf(context(), variable); }

    // The host has to stand before the scene, because members are built in declaration order and
    // the scene's constructor takes the host.
    TestHost host;
    TestScene scene{host, "office"};
    ESceneElement* lamp;
    ESceneElement* chair;
};

TEST(ScriptCommandsEffectsTest, RotationsReachTheirAngles)
{
    struct Case {
        const char* name;
        float start;
        const char* line;
        float after99; // forced angle after 99 steps
    };
    // Direction 0 raises the angle, so going from 350 to 10 ends at 370; direction 1 lowers it by
    // 340 to a plain 10. A target of 400 is the same direction as 40, so that element does not
    // turn at all.
    const Case cases[] = {
        {"rotate by 90 over one second", 0.0f, "effect_rotate lamp 90 1", 90.0f},
        {"rotate_to 10 from 350 counter-clockwise", 350.0f, "effect_rotate_to lamp 10 0 1", 370.0f},
        {"rotate_to 10 from 350 clockwise", 350.0f, "effect_rotate_to lamp 10 1 1", 10.0f},
        {"rotate_to the current angle", 40.0f, "effect_rotate_to lamp 400 0 1", 40.0f},
    };
    for (const Case& c : cases) {
        EffectScene s;
        s.lamp->angle.setNumber(c.start);
        s.run(c.line);
        ASSERT_EQ(s.lamp->effects.count(), 1) << c.name;
        // The target is already reached at step 99, within the tolerance. Step 100 only marks the
        // effect as finished, and step 101 takes it off the list.
        s.step(99);
        EXPECT_NEAR(s.lamp->forcedAngle, c.after99, 1e-3f) << c.name;
        EXPECT_FALSE(s.lamp->effects[0]->finished) << c.name;
        s.step();
        EXPECT_TRUE(s.lamp->effects[0]->finished) << c.name;
        s.step();
        EXPECT_EQ(s.lamp->effects.count(), 0) << c.name;
    }
}

TEST(ScriptCommandsEffectsTest, RotateAroundEndsOnTheWholeTurnAndMoveOnItsTarget)
{
    EffectScene s;
    s.lamp->x.setNumber(100.0f);
    s.lamp->y.setNumber(0.0f);
    s.chair->x.setNumber(0.0f);
    s.chair->y.setNumber(0.0f);
    s.run("effect_rotate_around lamp 0 0 90 1 1\neffect_move chair 100 0 50 1");
    // Halfway along, the chair has covered half of its 100 units, and the height of 50 is at its
    // full value. A positive height takes y downwards in number, hence -50.
    s.step(50);
    EXPECT_NEAR(s.chair->x.numberOr(0), 50.0f, 1e-3f);
    EXPECT_NEAR(s.chair->y.numberOr(0), -50.0f, 1e-3f);
    s.step(50);
    // A quarter turn about the origin takes (100, 0) to (0, 100), checked with a tolerance. The
    // move is compared exactly, since its last step must land on the given target without any
    // rounding left over.
    EXPECT_NEAR(s.lamp->x.numberOr(0), 0.0f, 1e-4f);
    EXPECT_NEAR(s.lamp->y.numberOr(0), 100.0f, 1e-4f);
    EXPECT_NEAR(s.lamp->forcedAngle, -90.0f, 1e-4f);
    EXPECT_EQ(s.chair->x.numberOr(0), 100.0f);
    EXPECT_EQ(s.chair->y.numberOr(0), 0.0f);

    // Height 0: a straight line.
    EffectScene line;
    line.lamp->x.setNumber(0.0f);
    line.lamp->y.setNumber(0.0f);
    line.run("effect_move lamp 100 20 0 1");
    // 25 of 100 steps is a quarter of the way: 25 of 100 in x and 5 of 20 in y.
    line.step(25);
    EXPECT_NEAR(line.lamp->x.numberOr(0), 25.0f, 1e-3f);
    EXPECT_NEAR(line.lamp->y.numberOr(0), 5.0f, 1e-3f);
}

TEST(ScriptCommandsEffectsTest, HoverAndTickDriveTheirValue)
{
    struct Case {
        const char* name;
        const char* line;
        int steps;
        float expected;
    };
    // The step counts are the durations times 100, so each case is read on the step where it
    // should arrive. The plain hover commands limit or ignore the given target, while the "_fx"
    // form takes -0.5 as it is.
    const Case cases[] = {
        {"hover in above 1 goes to 1", "effect_hoverin lamp 0.5 5", 50, 1.0f},
        {"hover in to -0.5", "effect_hoverin_fx lamp 0.5 -0.5", 50, -0.5f},
        {"hover out goes to 0 whatever is given", "set lamp.highlight 1\neffect_hoverout lamp 0.2 0.7", 20, 0.0f},
        {"0 seconds is one step", "effect_hoverin lamp 0", 1, 1.0f},
    };
    for (const Case& c : cases) {
        EffectScene s;
        s.run(c.line);
        s.step(c.steps);
        // The fallback of -9 matches no expected value, so a highlight that is not a number fails
        // the check.
        EXPECT_NEAR(s.lamp->highlight.numberOr(-9.0f), c.expected, 1e-5f) << c.name;
    }

    EffectScene busy;
    busy.run("effect_hoverin lamp 1");
    busy.step();
    // One running effect adds one to the busy count in a step.
    EXPECT_EQ(busy.host.busyCount, 1);

    EffectScene tick;
    // Going from 10 to 20 in 0.1 seconds takes ten steps of 1, so the first step gives 11. The
    // second effect is pointed at a text, which it cannot drive.
    tick.run("set #v 10\neffect_tick #v 20 0.1 {\n set #done #effect_id\n}\nset #text \"a\"\n"
             "effect_tick #text 5 1 {\n set #textDone 1\n}");
    tick.step();
    EXPECT_FLOAT_EQ(tick.number("#v"), 11.0f);
    EXPECT_EQ(tick.number("#textDone"), 1.0f) << "finished at once, called on the next step";
    tick.step(9);
    EXPECT_FLOAT_EQ(tick.number("#v"), 20.0f);

    // A value that stops being a number ends the effect; that step still
    // counts and calls the step callback.
    EffectScene gone;
    gone.load("fun &stepped {\n add #steps 1\n}\nfun &ended {\n set #ended 1\n}\n"
              "init {\n set #v 0\n effect_tick #v 10 1 &stepped &ended\n}\n");
    gone.step(2);
    EXPECT_EQ(gone.number("#steps"), 2.0f);
    gone.context()->getVariable("#v")->value->setText("a");
    gone.step();
    EXPECT_EQ(gone.number("#steps"), 3.0f);
    // "effect_tick" names no element, yet its effect is found in the lamp's list, so it is stepped
    // along with the lamp's other effects.
    ASSERT_EQ(gone.lamp->effects.count(), 1);
    EXPECT_TRUE(gone.lamp->effects[0]->finished);
    EXPECT_EQ(gone.lamp->effects[0]->stepCount, 3u);
    gone.step();
    EXPECT_EQ(gone.number("#ended"), 1.0f);
}

TEST(ScriptCommandsEffectsTest, WobblesChangeSizeAndScale)
{
    EffectScene s;
    s.lamp->baseWidth = 10.0f;
    s.lamp->baseHeight = 10.0f;
    s.run("effect_wobble lamp\neffect_wobble lamp 1 2");
    EXPECT_EQ(s.lamp->effects.count(), 2) << "wobbles stack";
    // Both wobbles act on the same base width within one step, and together they take it from 10
    // to 11.2.
    s.step();
    EXPECT_NEAR(s.lamp->baseWidth, 11.2f, 1e-4f);

    EffectScene backwards;
    backwards.lamp->baseWidth = 10.0f;
    backwards.lamp->baseHeight = 10.0f;
    backwards.run("effect_wobble lamp -1 1");
    backwards.step(4);
    EXPECT_NEAR(backwards.lamp->baseWidth, 10.0f, 1e-4f) << "a negative step breathes like the positive one";
    EXPECT_NEAR(backwards.lamp->baseHeight, 11.0f, 1e-4f);

    // 0.97^152 < 0.01 <= 0.97^151.
    EffectScene once;
    once.lamp->sx.setNumber(1.0f);
    once.lamp->sy.setNumber(1.0f);
    once.run("effect_wobble_once lamp\neffect_wobble_once lamp");
    ASSERT_EQ(once.lamp->effects.count(), 1) << "a second one is ignored";
    // Each step leaves 0.97 of the swing, and the effect ends when less than 0.01 is left. After
    // 151 steps about 0.01006 remains, after 152 about 0.00976.
    once.step(151);
    EXPECT_FALSE(once.lamp->effects[0]->finished);
    once.step();
    EXPECT_TRUE(once.lamp->effects[0]->finished);
    once.step();
    EXPECT_EQ(once.lamp->effects.count(), 0);
    // The comparison is exact: the effect must put back the starting values, not leave the last
    // small swing in them. The running mark has to go as well.
    EXPECT_EQ(once.lamp->sx.numberOr(0), 1.0f);
    EXPECT_FALSE(HoEffectWobbleOnce::isRunningOn(once.lamp));

    EffectScene endless;
    endless.run("effect_wobble_once lamp -0.2 -0.2 10 1 0");
    endless.step(300);
    ASSERT_EQ(endless.lamp->effects.count(), 1) << "decay 0 never ends";
    // Without decay, setting "a" to 0 is what ends the wobble. Two steps are given, one to finish
    // and one to be removed.
    endless.lamp->a.setNumber(0.0f);
    endless.step(2);
    EXPECT_EQ(endless.lamp->effects.count(), 0);
}

TEST(ScriptCommandsEffectsTest, CallbacksRunAsTheirKindSays)
{
    EffectScene s;
    // Functions receive the element and the effect's id as parameters, whereas a block reads them
    // from #effect_element and #effect_id. Each new effect overwrites #effect_id, so the script
    // copies it right after each command.
    s.load("fun &stepped %e %id {\n add #steps 1\n set #stepId %id\n}\n"
           "fun &ended %e %id {\n set #endedId %id\n set #endedOn %e\n}\n"
           "fun &one %e {\n set #one %e\n}\n"
           "init {\n effect_rotate lamp 90 0.03 &stepped &ended\n set #first #effect_id\n"
           " effect_move chair 1 1 0 0 {\n  set #blockId #effect_id\n  set #blockOn #effect_element\n }\n"
           " set #second #effect_id\n}\n");
    // 0.03 seconds is three steps. The step callback runs on steps 1 and 2, step 3 finishes the
    // rotation, and the finish callback waits for step 4.
    s.step(3);
    EXPECT_EQ(s.number("#steps"), 2.0f) << "the finishing step calls nothing";
    EXPECT_EQ(s.number("#stepId"), s.number("#first"));
    EXPECT_EQ(s.number("#blockId"), s.number("#second")) << "zero seconds: finished on step 1, called on step 2";
    EXPECT_TRUE(std::isnan(s.number("#endedId")));
    s.step();
    EXPECT_EQ(s.number("#endedId"), s.number("#first"));
    EXPECT_EQ(s.number("#steps"), 2.0f);
}

TEST(ScriptCommandsEffectsTest, ANewEffectOfTheSameKindFinishesTheOlder)
{
    EffectScene s;
    s.run("effect_rotate_to lamp 10 0 5 {\n set #older 1\n}\neffect_rotate lamp 30 1\n"
          "effect_move lamp 5 5 0 1\neffect_move lamp 9 9 0 1\neffect_move chair 5 5 0 1");
    ASSERT_EQ(s.lamp->effects.count(), 4);
    // "effect_rotate_to" and "effect_rotate" count as one kind, so the second finishes the first.
    // The same happens between the two moves on the lamp, but the chair's move is separate because
    // the rule works per element.
    EXPECT_TRUE(s.lamp->effects[0]->finished);
    EXPECT_FALSE(s.lamp->effects[1]->finished);
    EXPECT_TRUE(s.lamp->effects[2]->finished);
    EXPECT_EQ(s.chair->effects.count(), 1);
    s.step();
    // The replaced effect still gets its finish callback on the next step, and then both finished
    // effects leave the list.
    EXPECT_EQ(s.number("#older"), 1.0f);
    EXPECT_EQ(s.lamp->effects.count(), 2);
}

TEST(ScriptCommandsEffectsTest, FinishAndRemoveFindEffectsById)
{
    EffectScene s;
    // An unknown id is passed over. Finishing only marks the effect, so its callback still comes
    // on the next step, while removing drops the effect without any callback. The first id is
    // saved because the move overwrites #effect_id.
    s.run("effect_rotate lamp 90 5 {\n set #a 1\n}\nset #id #effect_id\neffect_move chair 1 1 0 5 {\n set #b 1\n}\n"
          "effect_finish 99999\neffect_finish #id\neffect_remove #effect_id");
    EXPECT_EQ(s.chair->effects.count(), 0) << "removed at once outside the pass";
    ASSERT_EQ(s.lamp->effects.count(), 1);
    EXPECT_TRUE(s.lamp->effects[0]->finished);
    s.step();
    EXPECT_EQ(s.number("#a"), 1.0f);
    EXPECT_TRUE(std::isnan(s.number("#b")));

    EffectScene all;
    all.run("effect_rotate lamp 90 5\neffect_move lamp 1 1 0 5\neffect_finish_on_element $lamp");
    EXPECT_TRUE(all.lamp->effects[0]->finished && all.lamp->effects[1]->finished);
}

TEST(ScriptCommandsEffectsTest, AnEffectRemovedFromItsOwnCallbacksGoesAfterThePass)
{
    EffectScene s;
    s.load("fun &step %e %id {\n add #steps 1\n effect_remove %id\n}\n"
           "fun &end %e %id {\n set #ended 1\n}\n"
           "init {\n effect_rotate lamp 90 1 &step &end\n"
           " effect_move lamp 1 1 0 0 {\n  set #moved 1\n  effect_remove #effect_id\n  effect_rotate chair 5 1\n }\n}\n");
    // Both effects act on the list while it is being walked. The rotation asks for its own removal
    // in its first step callback and is gone when the step ends; the zero-second move is finished
    // and still waiting for its callback.
    s.step();
    EXPECT_EQ(s.number("#steps"), 1.0f);
    EXPECT_EQ(s.lamp->effects.count(), 1) << "the rotation went after the pass";
    // The move's finish block removes the effect that is calling it and starts another on the
    // chair. Neither may upset the walk through the lists.
    s.step();
    EXPECT_EQ(s.number("#moved"), 1.0f);
    EXPECT_EQ(s.lamp->effects.count(), 0);
    EXPECT_EQ(s.chair->effects.count(), 1);
    // 120 steps go past the 100 the rotation would have lasted, so a finish callback still pending
    // would have shown up by now.
    s.step(120);
    EXPECT_TRUE(std::isnan(s.number("#ended"))) << "a removed effect never calls its finish callback";
}

// The gradient takes its callbacks from its second argument: a function
// there, or a block written there (the first red then reads 255); a block
// written after the colours is not bound.
TEST(ScriptCommandsEffectsTest, GradientCallbacksComeFromItsSecondArgument)
{
    struct Case {
        const char* command;
        float steps;     // step callbacks in two ticks
        bool ended;      // the finish callback ran
        float topRed;    // the first colour's red, 0..1
    };
    // A lone function is the finish callback; followed by a second callback, it becomes the step
    // callback. In the last two cases the second argument is a number, so nothing is bound, and 51
    // gives a red of 51 / 255 = 0.2.
    const Case cases[] = {
        {"effect_gradient lamp &ended", 0, true, 1.0f},
        {"effect_gradient lamp {\n  set #ended #effect_id\n }", 0, true, 1.0f},
        {"effect_gradient lamp &stepped {\n  set #ended #effect_id\n }", 2, true, 1.0f},
        {"effect_gradient lamp &stepped &ended", 2, true, 1.0f},
        {"effect_gradient lamp 0 0 255 1 255 0 0 1 {\n  set #ended #effect_id\n }", 0, false, 0.0f},
        {"effect_gradient lamp 51 &ended", 0, false, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EffectScene s;
        s.load(std::string("fun &stepped %e %id {\n add #steps 1\n}\n"
                           "fun &ended %e %id {\n set #ended %id\n}\n"
                           "init {\n set #steps 0\n ") +
               c.command + "\n set #id #effect_id\n}\n");
        ASSERT_EQ(s.lamp->effects.count(), 1);
        auto* gradient = dynamic_cast<HoEffectGradient*>(s.lamp->effects[0]);
        ASSERT_NE(gradient, nullptr);
        EXPECT_NEAR(gradient->colours[0], c.topRed, 1e-5f);
        s.step(2);
        EXPECT_EQ(s.number("#steps"), c.steps);
        // The gradient is ended by hand, so the next step shows whether a finish callback was
        // bound. That step also removes the effect, and the pointer must not be used after it.
        gradient->finished = true;
        s.step();
        EXPECT_EQ(s.lamp->effects.count(), 0);
        if (c.ended) {
            EXPECT_EQ(s.number("#ended"), s.number("#id"));
        } else {
            EXPECT_TRUE(std::isnan(s.number("#ended")));
        }
    }
}

TEST(ScriptCommandsEffectsTest, GhostCopiesGrowAndGoWhileTheElementShrinks)
{
    EffectScene s;
    effecttest::RecordingPicture picture(10.0f, 10.0f);
    s.lamp->renderable = &picture;
    s.lamp->sx.setNumber(1.0f);
    s.lamp->sy.setNumber(2.0f);
    // What the element owns stays the element's.
    s.lamp->shader = new HoShader();
    // The count before the command is the base line: the effect adds two copies, outer and inner,
    // and both must be gone at the end.
    const int32_t before = s.scene.scene.elements.count();
    s.run("effect_ghostout lamp 1 {\n set #gone 1\n}");
    ASSERT_EQ(s.lamp->effects.count(), 1);
    auto* ghost = static_cast<HoEffectGhost*>(s.lamp->effects[0]);
    ASSERT_EQ(s.scene.scene.elements.count(), before + 2);
    // The outer copy has no shader and a picture of its own, so discarding it cannot take the
    // element's shader or picture along.
    EXPECT_EQ(ghost->outer->shader, nullptr);
    EXPECT_NE(ghost->outer->renderable, &picture);
    s.step(50);
    // This is the halfway point: the element has shrunk to 0.75 of its size, and the outer copy
    // has grown by half, from 1 to 1.5 across and from 2 to 3 down.
    EXPECT_NEAR(s.lamp->forcedScaleX, 0.75f, 1e-4f);
    EXPECT_NEAR(ghost->outer->forcedScaleX, 1.5f, 1e-4f);
    EXPECT_NEAR(ghost->outer->forcedScaleY, 3.0f, 1e-4f) << "each axis from its own scale";
    EXPECT_NEAR(ghost->inner->forcedScaleX, 1.05f, 1e-4f);
    EXPECT_NEAR(ghost->outer->a.numberOr(0), 1.0f, 1e-4f);
    s.step(50);
    // The element ends hidden, but its own sx and sy are untouched, because the effect worked
    // through the forced scales.
    EXPECT_FALSE(s.lamp->visible);
    EXPECT_EQ(s.lamp->sx.numberOr(0), 1.0f);
    EXPECT_EQ(s.lamp->sy.numberOr(0), 2.0f);
    s.step();
    EXPECT_EQ(s.number("#gone"), 1.0f);
    EXPECT_EQ(s.scene.scene.elements.count(), before);
    EXPECT_NE(s.lamp->shader, nullptr);
    s.lamp->renderable = nullptr;
}

// Appearing: the element grows from half its scale and its "a" rises to
// 0.99 (the finishing step adds nothing); the copies' "a" rises by 0.02 a
// step to 1 at step 50 and falls by 0.05 from step 81; the outer copy's
// extra turn runs from 9.9 degrees at step 1 down to 0.1 at step 99.
TEST(ScriptCommandsEffectsTest, AnAppearingGhostGrowsAndBrightens)
{
    EffectScene s;
    effecttest::RecordingPicture picture(10.0f, 10.0f);
    s.lamp->renderable = &picture;
    s.lamp->sx.setNumber(1.0f);
    s.lamp->sy.setNumber(1.0f);
    s.lamp->angle.setNumber(20.0f);
    s.run("effect_ghostin_fx lamp 1");
    ASSERT_EQ(s.lamp->effects.count(), 1);
    auto* ghost = static_cast<HoEffectGhost*>(s.lamp->effects[0]);
    // These values hold before any step, so the command itself has to set the starting scales;
    // otherwise the first picture would show the element at full size.
    EXPECT_NEAR(s.lamp->forcedScaleX, 0.5f, 1e-5f);
    EXPECT_NEAR(ghost->outer->forcedScaleX, 2.0f, 1e-5f);
    EXPECT_NEAR(ghost->inner->forcedScaleX, 1.1f, 1e-5f);
    s.step();
    EXPECT_NEAR(ghost->outer->angle.numberOr(0), 29.9f, 1e-3f);
    s.step(49);
    EXPECT_NEAR(ghost->outer->a.numberOr(0), 1.0f, 1e-4f);
    EXPECT_NEAR(s.lamp->forcedScaleX, 0.75f, 1e-4f);
    s.step(30);
    EXPECT_NEAR(ghost->outer->a.numberOr(0), 1.0f, 1e-4f) << "held up to step 80";
    // This is step 99: 19 steps of falling leave 1 - 19 × 0.05 = 0.05, and the extra turn is down
    // to 0.1 on top of the element's 20 degrees.
    s.step(19);
    EXPECT_NEAR(ghost->outer->a.numberOr(0), 0.05f, 1e-4f);
    EXPECT_NEAR(ghost->outer->angle.numberOr(0), 20.1f, 1e-3f);
    s.step();
    EXPECT_TRUE(ghost->finished);
    // 99 steps of 0.01 give 0.99. The forced scale is let go at the same time, so the element is
    // drawn by its own values again.
    EXPECT_NEAR(s.lamp->a.numberOr(0), 0.99f, 1e-4f);
    EXPECT_FALSE(s.lamp->hasForcedScaleX);
    EXPECT_EQ(s.lamp->sx.numberOr(0), 1.0f);
    s.step();
    EXPECT_EQ(s.lamp->effects.count(), 0);
    s.lamp->renderable = nullptr;
}

TEST(ScriptCommandsEffectsTest, GhostsWithoutPictureReportPerElement)
{
    EffectScene s;
    s.run("effect_ghostin lamp 1\neffect_ghostout lamp 1\neffect_ghostout chair 1\neffect_ghostin_fx 5");
    // The lamp is reported once for each command, and a number in place of an element gets a
    // different message.
    ASSERT_EQ(s.host.errors.size(), 4u);
    EXPECT_NE(s.host.errors[0].find("ERROR: effect_ghostin it is not created"), std::string::npos);
    EXPECT_NE(s.host.errors[2].find("ERROR: effect_ghostout it is not created"), std::string::npos);
    EXPECT_NE(s.host.errors[3].find("ERROR: First parameter is not element or group"), std::string::npos);

    // An element with particles needs no picture. It gets no ghost effect but is made visible with
    // a fade of 0.5 × 100 = 50 steps.
    EffectScene sparks;
    sparks.lamp->hasParticles = true;
    sparks.lamp->visible = false;
    sparks.run("effect_ghostin lamp 0.5");
    EXPECT_EQ(sparks.lamp->effects.count(), 0);
    EXPECT_TRUE(sparks.lamp->visible);
    EXPECT_EQ(sparks.lamp->fadeLength, 50);
    sparks.lamp->hasParticles = false;
}

TEST(ScriptCommandsEffectsTest, BadParametersNeitherCrashNorLoop)
{
    // The values are missing, negative, of the wrong type or huge. 1e39 is beyond the range of a
    // float, and 1e38 still fits but overflows once multiplied by 100 steps a second.
    const char* lines[] = {
        "effect_rotate_to lamp 1e30 1 1e30",
        "effect_rotate_around lamp 0 0 1e38 1 0.001",
        "effect_rotate_around lamp 0 0 5 1 -4",
        "effect_move lamp nothing 1 1e38 -1",
        "effect_wobble_once lamp 1 1 1e38 1e38 2 0 0 0",
        "effect_hoverin",
        "effect_tick #t 1 1e39",
        "effect_finish lamp\neffect_remove\neffect_finish_on_element 4",
    };
    for (const char* line : lines) {
        EffectScene s;
        s.run(line);
        // Getting through 200 steps is the whole check here; the resulting values are not looked
        // at.
        s.step(200);
        SUCCEED() << line;
    }
    EffectScene s;
    s.run("effect_hoverin 5");
    ASSERT_EQ(s.host.errors.size(), 1u);
    EXPECT_NE(s.host.errors[0].find("ERROR: First parameter is not element"), std::string::npos);
}

TEST(ScriptCommandsEffectsTest, RotationsTakeABlockWrittenAfterTheirLastNumber)
{
    struct Case {
        const char* line;
        bool blockRuns;
    };
    // A block is accepted wherever the numbers stop, and a duration left out counts as 0. Such an
    // effect finishes on step 1 and is called and removed on step 2, so three steps are enough for
    // each case.
    const Case cases[] = {
        {"effect_rotate lamp 90 0 {\n set #done 1\n}", true},
        {"effect_rotate lamp 90 {\n set #done 1\n}", true},
        {"effect_rotate lamp {\n set #done 1\n}", true},
        {"effect_rotate_to lamp 10 1 0 {\n set #done 1\n}", true},
        {"effect_rotate_to lamp 10 1 {\n set #done 1\n}", true},
        {"effect_rotate_to lamp 10 {\n set #done 1\n}", true},
        // A function in the duration's place is a duration of 0, no callback.
        {"effect_rotate lamp 90 &finish", false},
        {"effect_rotate_to lamp 10 1 &finish", false},
    };
    for (const Case& c : cases) {
        EffectScene s;
        s.load(std::string("fun &finish {\n set #done 1\n}\ninit {\n") + c.line + "\n}\n");
        ASSERT_EQ(s.lamp->effects.count(), 1) << c.line;
        s.step(3);
        EXPECT_EQ(s.lamp->effects.count(), 0) << c.line;
        // An unset variable is NaN, which compares unequal to 1, so it counts as a block that did
        // not run.
        EXPECT_EQ(s.number("#done") == 1.0f, c.blockRuns) << c.line;
        EXPECT_TRUE(s.host.errors.empty()) << c.line;
    }
}

TEST(ScriptCommandsEffectsTest, EffectCommandsMarkTheirElementAsUsed)
{
    const char* lines[] = {
        "effect_explode lamp",
        "effect_gradient lamp 10 20 30 1 40 50 60 1",
        "effect_move lamp 1 1 0 1",
        "effect_wobble lamp",
        "effect_rope lamp 5",
        "effect_stretch lamp chair chair",
    };
    for (const char* line : lines) {
        EffectScene s;
        // No step is taken, so the mark has to be set by the command itself and not by the running
        // effect.
        s.run(line);
        EXPECT_TRUE(s.lamp->usedByScript) << line;
    }
}

} // namespace
