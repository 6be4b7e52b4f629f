/*
 * Steps an idle motion on a scene element and compares the element's position, angle and scale
 * with closed-form curves. Each test fills the settings of an IdleFixture, calls start() to take
 * the element's present values as the resting point and fix the limits, and then calls update()
 * once per step through steps(). A period of 1 in the settings comes to 100 steps. Tests with
 * random settings seed the generator before start(), since the draws would otherwise differ from
 * run to run.
 */
#include "Scenes/ESceneIdleMotion.h"

#include "Engine/System/KRandom.h"
#include "Scenes/ESceneElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;

// An element at (100, 200), angle 0, scale 1, alpha 1, with an idle record.
struct IdleFixture {
    // The motion is given the element's address, so element has to stay declared before motion:
    // members are built in declaration order and destroyed in reverse.
    IdleFixture() : motion(&element)
    {
        element.x.setNumber(100);
        element.y.setNumber(200);
        element.angle.setNumber(0);
        element.sx.setNumber(1);
        element.sy.setNumber(1);
        element.alpha.setNumber(1);
        motion.settings().enabled = 1;
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            motion.update();
    }
    // With NAN as the fallback, a property that holds no number fails every comparison in the
    // tests instead of passing as some ordinary value.
    float x() const { return element.x.numberOr(NAN); }
    float y() const { return element.y.numberOr(NAN); }
    float angle() const { return element.angle.numberOr(NAN); }

    ESceneElement element;
    ESceneIdleMotion motion;
};

TEST(ESceneIdleMotionTest, ARecordNotEnabledWithOneDoesNothing)
{
    // Only the value 1 switches the record on; 2 and -1 are nonzero and still count as off.
    for (int32_t enabled : {0, 2, -1}) {
        IdleFixture f;
        ESceneIdleMotionSettings& s = f.motion.settings();
        // Every field after the first is nonzero, so the enabled value alone is what keeps the
        // element still.
        s = {enabled, 1, 20, 1, 1, 10, 10, 1, 1, 1, 30, 30, 1, 1, 1, 50, 1};
        f.motion.start();
        f.steps(250);
        EXPECT_EQ(f.x(), 100);
        EXPECT_EQ(f.y(), 200);
        EXPECT_EQ(f.angle(), 0);
        EXPECT_EQ(f.element.sx.numberOr(NAN), 1);
        EXPECT_EQ(f.motion.alphaOffset(), 0);
        EXPECT_FALSE(f.motion.pulsesAlpha());
    }
}

TEST(ESceneIdleMotionTest, SwingRisesFromTheLowLimitToTheHighOneAndBack)
{
    IdleFixture f;
    f.element.angle.setNumber(10);
    f.motion.settings().swingPeriod = 1;
    f.motion.settings().swingAmplitude = 20;
    f.motion.start();
    // start() itself puts the element on the low limit, before any update: angle 10 with amplitude
    // 20 gives the limits -10 and 30.
    EXPECT_FLOAT_EQ(f.angle(), -10);
    EXPECT_FLOAT_EQ(f.motion.swingLimitLow(), -10);
    EXPECT_FLOAT_EQ(f.motion.swingLimitHigh(), 30);
    EXPECT_FLOAT_EQ(f.motion.swingPeriodSteps(), 100);

    f.steps(1);
    // After n steps of a half swing the angle is low + (1 - cos(pi * n / 100)) * amplitude. Step
    // 50 gives -10 + 20 = 10 and step 100 gives -10 + 40 = 30, so a period covers one half swing,
    // not a full one there and back.
    EXPECT_NEAR(f.angle(), -10 + (1 - std::cos(kPi / 100)) * 20, 1e-4);
    f.steps(49);
    EXPECT_NEAR(f.angle(), 10, 1e-4);
    f.steps(50);
    EXPECT_NEAR(f.angle(), 30, 1e-4);
    // The step at the end of a half swing turns round without moving.
    f.steps(1);
    EXPECT_NEAR(f.angle(), 30, 1e-4);
    EXPECT_EQ(f.motion.swingDirection(), -1);
    f.steps(50);
    EXPECT_NEAR(f.angle(), 10, 1e-4);
    f.steps(50);
    EXPECT_NEAR(f.angle(), -10, 1e-4);
}

TEST(ESceneIdleMotionTest, RandomSwingAcrossZeroStaysWithinItsLimitsAndKeepsMoving)
{
    // Half swings are shortened at the limits by the distance between the
    // angle and the limit, also when they lie on either side of 0.
    for (uint32_t seed : {1u, 7u, 12345u}) {
        // Seeded before the fixture starts, because start() already draws random values.
        seedRandom(seed);
        IdleFixture f;
        f.motion.settings().swingPeriod = 0.3f;
        f.motion.settings().swingAmplitude = 10;
        f.motion.settings().swingRandom = 1;
        f.motion.start();
        float low = 0;
        float high = 0;
        for (int i = 0; i < 3000; ++i) {
            f.steps(1);
            ASSERT_GE(f.angle(), -10.001f) << "seed " << seed << " step " << i;
            ASSERT_LE(f.angle(), 10.001f) << "seed " << seed << " step " << i;
            // Only the last 1000 steps are measured. A swing that stuck at some angle after a
            // number of turns would leave low or high at 0 and fail below, though it never broke a
            // limit.
            if (i >= 2000) {
                low = std::min(low, f.angle());
                high = std::max(high, f.angle());
            }
        }
        EXPECT_LT(low, -5) << seed;
        EXPECT_GT(high, 0) << seed;
    }
}

TEST(ESceneIdleMotionTest, RandomSettingsAtStartStayInTheirRanges)
{
    for (uint32_t seed : {3u, 99u, 2024u, 77777u}) {
        seedRandom(seed);
        IdleFixture f;
        ESceneIdleMotionSettings& s = f.motion.settings();
        s.swingPeriod = 1;
        s.swingAmplitude = 30;
        s.swingRandom = 1;
        s.scalePeriod = 2;
        s.scaleAmountX = 10;
        s.scaleAmountY = 20;
        s.scaleRandom = 1;
        s.movePeriod = 3;
        s.moveRangeX = 40;
        s.moveRangeY = 50;
        s.moveRandomX = 1;
        s.moveRandomY = 1;
        s.alphaPeriod = 1;
        s.alphaAmount = 40;
        s.alphaRandom = 1;
        f.motion.start();
        const ESceneIdleMotion& m = f.motion;
        // The swing period is drawn as a whole number of steps, so its bounds need no tolerance,
        // unlike those of the other periods.
        EXPECT_EQ(m.swingPeriodSteps(), std::floor(m.swingPeriodSteps()));
        EXPECT_GE(m.swingPeriodSteps(), 79);
        EXPECT_LE(m.swingPeriodSteps(), 120);
        // A random swing takes between one third and two thirds of the set amplitude: 10 to 20 out
        // of 30.
        EXPECT_GE(m.swingAmplitude(), 10 - 1e-4);
        EXPECT_LE(m.swingAmplitude(), 20 + 1e-4);
        // The movement is only ever shortened, to 80 to 100 percent of its 300 steps, while the
        // scale and alpha periods may also grow to 120 percent.
        EXPECT_GE(m.movePeriodSteps(), 240 - 1e-3);
        EXPECT_LE(m.movePeriodSteps(), 300 + 1e-3);
        EXPECT_GE(m.moveRangeX(), 20 - 1e-4);
        EXPECT_LE(m.moveRangeX(), 40 + 1e-4);
        EXPECT_GE(m.moveRangeY(), 25 - 1e-4);
        EXPECT_LE(m.moveRangeY(), 50 + 1e-4);
        // One factor of 50 to 120 percent for both axes.
        EXPECT_NEAR(m.scaleAmountY(), 2 * m.scaleAmountX(), 1e-6);
        EXPECT_GE(m.scaleAmountX(), 0.05f - 1e-6);
        EXPECT_LE(m.scaleAmountX(), 0.12f + 1e-6);
        EXPECT_GE(m.scalePeriodSteps(), 160 - 1e-3);
        EXPECT_LE(m.scalePeriodSteps(), 240 + 1e-3);
        EXPECT_GE(m.alphaPeriodSteps(), 80 - 1e-3);
        EXPECT_LE(m.alphaPeriodSteps(), 120 + 1e-3);
        EXPECT_GE(m.alphaAmount(), 0);
        EXPECT_LE(m.alphaAmount(), 0.4f);
        // The base is lowered by the amount so that base plus offset peaks at 1: an amount of 0.4
        // gives a base of 0.6 and a sum between 0.2 and 1.
        EXPECT_FLOAT_EQ(m.baseAlpha(), 1 - m.alphaAmount());
    }
}

TEST(ESceneIdleMotionTest, SineMovementSwingsAboutHome)
{
    IdleFixture f;
    f.motion.settings().movePeriod = 1;
    f.motion.settings().moveRangeX = 10;
    f.motion.settings().moveRangeY = 4;
    f.motion.start();
    f.steps(50);
    // Both axes follow home + range * cos(2 * pi * n / 100). Step 50 is the far negative end (100
    // - 10 and 200 - 4), step 75 crosses home and step 100 is the positive end.
    EXPECT_NEAR(f.x(), 90, 1e-4);
    EXPECT_NEAR(f.y(), 196, 1e-4);
    f.steps(25);
    EXPECT_NEAR(f.x(), 100, 1e-3);
    f.steps(25);
    EXPECT_NEAR(f.x(), 110, 1e-4);
    EXPECT_NEAR(f.y(), 204, 1e-4);
    // The wrap step, then the next cycle from the start.
    f.steps(1);
    EXPECT_EQ(f.motion.moveCounter(), 0);
    f.steps(50);
    EXPECT_NEAR(f.x(), 90, 1e-4);
}

TEST(ESceneIdleMotionTest, TheCurveIsAQuadraticBezier)
{
    IdleFixture f;
    f.motion.settings().moveRangeY = 8;
    f.motion.start();
    const KVector2* c = f.motion.curve();
    EXPECT_EQ(c[0].y, 200);
    EXPECT_EQ(c[1].y, 208);
    EXPECT_EQ(c[2].y, 192);
    EXPECT_FLOAT_EQ(f.motion.pointOnCurve(0).y, 200);
    EXPECT_FLOAT_EQ(f.motion.pointOnCurve(1).y, 192);
    // The weights are (1 - t)^2, 2t(1 - t) and t^2. At 0.5 this gives (200 + 416 + 192) / 4 = 202,
    // so the middle point pulls the curve without lying on it.
    EXPECT_FLOAT_EQ(f.motion.pointOnCurve(0.5f).y, (200 + 2 * 208 + 192) / 4.0f);
    EXPECT_FLOAT_EQ(f.motion.pointOnCurve(0.25f).y,
                    0.5625f * 200 + 0.375f * 208 + 0.0625f * 192);
}

TEST(ESceneIdleMotionTest, RandomPathFollowsItsCurveAndStartsANewOneFromWhereItIs)
{
    for (int32_t easing : {0, 1}) {
        seedRandom(555);
        IdleFixture f;
        ESceneIdleMotionSettings& s = f.motion.settings();
        s.moveEasing = easing;
        s.movePeriod = 0.5f;
        s.moveRangeX = 20;
        s.moveRandomX = 1;
        f.motion.start();
        for (int cycle = 0; cycle < 20; ++cycle) {
            // Read anew in each cycle, because the wrap step at the end of the loop replaces the
            // curve.
            const float period = f.motion.movePeriodSteps();
            const KVector2 start = f.motion.curve()[0];
            const KVector2 end = f.motion.curve()[2];
            EXPECT_FLOAT_EQ(start.x, f.x());
            EXPECT_NEAR(std::fabs(end.x - start.x), f.motion.moveRangeX(), 1e-3);
            // A random period need not be whole. With 45.3 steps the counter runs to 46, so the
            // last phase lies slightly above 1; with exactly 50 it stops at 50.
            for (int32_t counter = 1; float(counter) < period + 1; ++counter) {
                f.steps(1);
                const float phase = float(counter) / period;
                // Easing maps the phase through a half cosine, slow at both ends: a phase of 0.25
                // gives t of about 0.146.
                const float t = easing != 0 ? 0.5f - 0.5f * std::cos(kPi * phase) : phase;
                ASSERT_FLOAT_EQ(f.x(), f.motion.pointOnCurve(t).x) << "cycle " << cycle << " step " << counter;
            }
            EXPECT_EQ(f.y(), 200);
            f.steps(1); // the wrap: a new curve from here
        }
    }
}

TEST(ESceneIdleMotionTest, TheSameSeedGivesTheSameMotion)
{
    auto run = [](uint32_t seed) {
        seedRandom(seed);
        IdleFixture f;
        ESceneIdleMotionSettings& s = f.motion.settings();
        s = {1, 0.4f, 15, 1, 0.7f, 10, 10, 1, 1, 0.6f, 30, 20, 1, 1, 0.5f, 30, 1};
        f.motion.start();
        std::vector<float> trace;
        for (int i = 0; i < 500; ++i) {
            f.steps(1);
            trace.insert(trace.end(), {f.x(), f.y(), f.angle(), f.element.sx.numberOr(NAN), f.motion.alphaOffset()});
        }
        return trace;
    };
    EXPECT_EQ(run(42), run(42));
    // Guards against a motion that ignores the seed, which would pass the check above.
    EXPECT_NE(run(42), run(43));
}

TEST(ESceneIdleMotionTest, ScalePulseNeverGoesBelowZero)
{
    IdleFixture f;
    f.element.sx.setNumber(0.1f);
    f.element.sy.setNumber(0.3f);
    f.motion.settings().scalePeriod = 1;
    f.motion.settings().scaleAmountX = 20;
    f.motion.start();
    int zeros = 0;
    int sineBelowHalf = 0;
    for (int counter = 1; counter <= 100; ++counter) {
        f.steps(1);
        // The added pi is divided by 100 as well, so it shifts the wave by half a step, not by
        // half a turn.
        const float wave = std::sin((6.2831855f * float(counter) + kPi) / 100.0f);
        const float expected = std::max(0.0f, 0.1f + 0.2f * wave);
        ASSERT_NEAR(f.element.sx.numberOr(NAN), expected, 1e-6) << counter;
        zeros += f.element.sx.numberOr(NAN) == 0.0f;
        sineBelowHalf += wave < -0.5f;
    }
    EXPECT_GT(zeros, 0);
    // The scale is 0.1 + 0.2 * wave, which falls below 0 just where the wave is under -0.5. Equal
    // counts show that the clamp acts there and nowhere else.
    EXPECT_EQ(zeros, sineBelowHalf);
    // No y amount: "sy" is left alone.
    EXPECT_EQ(f.element.sy.numberOr(NAN), 0.3f);
}

TEST(ESceneIdleMotionTest, AlphaPulseGivesAnOffsetTheElementAdds)
{
    IdleFixture f;
    f.motion.settings().alphaPeriod = 1;
    f.motion.settings().alphaAmount = 50;
    f.motion.start();
    EXPECT_TRUE(f.motion.pulsesAlpha());
    for (int counter = 1; counter <= 100; ++counter) {
        f.steps(1);
        // The shift of -pi / 2 is also divided by the period and amounts to a quarter of a step.
        ASSERT_NEAR(f.motion.alphaOffset(), std::sin((6.2831855f * float(counter) - kPi / 2) / 100.0f) * 0.5f, 1e-6);
    }
    // The element's own alpha is not written.
    EXPECT_EQ(f.element.alpha.numberOr(NAN), 1);

    // This record is enabled but has no alpha settings, and being enabled is not enough to pulse
    // the alpha.
    IdleFixture still;
    still.motion.start();
    EXPECT_FALSE(still.motion.pulsesAlpha());
}

} // namespace
