/*
 * Steps ESceneElement by hand and checks what single calls do to it. The methods split the work:
 * updateAnimation moves the timeline and fires what it reaches, tick advances fades, idle motion
 * and particles, updateAppearance turns fade progress into alpha, and updateTransform works out
 * absolute values from the parent's. Finished animations and fades queue their continuations on
 * the scene's script context, where the tests count them. ParticleTickTest adds emitters from a
 * pool shared between tests, so it compares counts before and after.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoScene.h"
#include "Script/ScriptTestSupport.h"

namespace {

using scripttest::TestHost;
using scripttest::TestScene;

using testsupport::intern;

class UpdateTest : public ::testing::Test {
protected:
    // New elements have scale 0, which would shrink sizes and child offsets to nothing, so both
    // scales are set to 1 here.
    ESceneElement* element(const char* name = "door")
    {
        ESceneElement* e = office.addElement(name);
        e->sx.setNumber(1.0f);
        e->sy.setNumber(1.0f);
        return e;
    }
    // A continuation the element may own; the script runs it once it is
    // queued.
    HoScriptClosure* continuation() { return office.context()->newClosure(nullptr, nullptr, true); }
    int32_t queued() { return office.context()->timedClosures().count(); }

    TestHost host;
    TestScene office{host, intern("office")};
};

} // namespace

TEST_F(UpdateTest, BackwardAnimationEndsAtItsTargetAndQueuesItsContinuationOnce)
{
    ESceneElement* e = element();
    e->startAnimation(0, -200, false, continuation(), 1.0f);
    // At speed 1 the timeline stands at -199 after 199 updates. The 200th reaches the end, hands
    // the continuation to the queue and clears the pointer, which is why ten more updates queue
    // nothing.
    for (int step = 0; step < 199; ++step)
        e->updateAnimation();
    EXPECT_TRUE(e->isAnimating);
    EXPECT_EQ(queued(), 0);
    e->updateAnimation();
    EXPECT_FALSE(e->isAnimating);
    EXPECT_FLOAT_EQ(e->currentTime, -200.0f);
    EXPECT_EQ(e->animationContinuation, nullptr);
    EXPECT_EQ(queued(), 1);
    for (int step = 0; step < 10; ++step)
        e->updateAnimation();
    EXPECT_EQ(queued(), 1);
}

TEST_F(UpdateTest, NegativeAnimationsRunUpToTheirEnd)
{
    ESceneElement* e = element();
    e->startAnimation(-200, 0, false, nullptr, 1.0f);
    // 200 updates reach 0 and the other 100 leave the timeline there, unlike a positive range,
    // after which it keeps growing.
    for (int step = 0; step < 300; ++step)
        e->updateAnimation();
    EXPECT_FALSE(e->isAnimating);
    EXPECT_FLOAT_EQ(e->currentTime, 0.0f);
}

TEST_F(UpdateTest, PositiveRangesEndAtOnceAndKeepGrowingWhileActive)
{
    ESceneElement* e = element();
    e->startAnimation(0, 100, false, nullptr, 2.0f);
    // The first update already ends the animation, although the timeline is only at 2. The
    // timeline goes on without it: 100 updates in all at speed 2 make 200.
    e->updateAnimation();
    EXPECT_FALSE(e->isAnimating);
    for (int step = 0; step < 99; ++step)
        e->updateAnimation();
    EXPECT_FLOAT_EQ(e->currentTime, 200.0f);
    // An inactive element stands still.
    e->active.setNumber(0.0f);
    e->updateAnimation();
    EXPECT_FLOAT_EQ(e->currentTime, 200.0f);
}

TEST_F(UpdateTest, SpeedHasAFloor)
{
    ESceneElement* e = element();
    e->startAnimation(-10, 0, true, nullptr, 0.0f);
    // A speed of 0 would never reach the end, so startAnimation raises it to 0.01, and one update
    // moves -10 to -9.99.
    EXPECT_FLOAT_EQ(e->animateSpeed, 0.01f);
    e->updateAnimation();
    EXPECT_NEAR(e->currentTime, -9.99f, 1e-5f);
    EXPECT_FALSE(e->hasForcedPosition);
}

TEST_F(UpdateTest, FrameEventsFireWhenTheTimelineReachesThem)
{
    // The rounded position is taken modulo the timeline only when both are
    // at least 0 and there is a timeline; otherwise it is compared as it is.
    struct Case {
        int32_t frame;
        int32_t timelineLength;
        float startTime;
        bool fires;
    };
    const Case cases[] = {
        {30, 100, 128.0f, true},  // 130 modulo 100
        {30, 100, 127.0f, false}, // 129 modulo 100
        {30, 0, 28.0f, true},     // no tracks: the position itself
        {30, 0, 128.0f, false},   // no timeline to wrap on
    };
    for (const Case& c : cases) {
        ESceneElement* e = element();
        HoScriptSignal* signal = office.context()->getSignal("bell");
        signal->fired = false;
        e->frameEvents.append(new EScriptEvent{c.frame, signal});
        e->timelineLength = c.timelineLength;
        e->currentTime = c.startTime;
        // Two updates at the default speed of 1 add 2, so 28 ends on 30, while 127 ends on 129,
        // which is 29 in a timeline of 100.
        e->updateAnimation();
        e->updateAnimation();
        EXPECT_EQ(signal->fired, c.fires) << c.frame << " " << c.timelineLength << " " << c.startTime;
    }
}

TEST_F(UpdateTest, AfterAnimateRunsWhenTheTimelineWraps)
{
    ESceneElement* e = element();
    e->timelineLength = 50;
    // One update gives 49 and nothing happens; the second gives 50, which is 0 in a timeline of
    // 50, so the wrap queues the continuation and clears both fields.
    e->currentTime = 48.0f;
    e->afterAnimatePending = true;
    e->afterAnimateContinuation = continuation();
    e->updateAnimation();
    EXPECT_EQ(queued(), 0);
    e->updateAnimation();
    EXPECT_FALSE(e->afterAnimatePending);
    EXPECT_EQ(e->afterAnimateContinuation, nullptr);
    EXPECT_EQ(queued(), 1);
}

TEST_F(UpdateTest, TickMarksTheSceneBusyWhileNonEffectWorkRuns)
{
    ESceneElement* e = element();
    // The third argument of startAnimation and startFade marks the work as an effect, which does
    // not keep the scene busy. First a plain animation runs, then an effect animation beside a
    // plain fade, and with both marked as effects the count stays 0.
    e->startAnimation(-100, 0, false, nullptr, 1.0f);
    host.busyCount = 0;
    e->tick();
    EXPECT_EQ(host.busyCount, 1);
    e->startAnimation(-100, 0, true, nullptr, 1.0f);
    e->startFade(false, 10, false, nullptr);
    host.busyCount = 0;
    e->tick();
    EXPECT_EQ(host.busyCount, 1);
    e->startFade(false, 10, true, nullptr);
    host.busyCount = 0;
    e->tick();
    EXPECT_EQ(host.busyCount, 0);
}

TEST_F(UpdateTest, ARestartedFadeKeepsItsProgress)
{
    ESceneElement* e = element();
    HoScriptClosure* first = continuation();
    e->startFade(false, 20, true, first);
    // 10 of 20 steps is half the fade. A new length keeps that share, not the step count: 20 of 40
    // and later 40 of 80.
    for (int step = 0; step < 10; ++step)
        e->tick();
    EXPECT_EQ(e->fadeElapsed, 10);
    // The same continuation: no finish in between.
    e->startFade(false, 40, true, first);
    EXPECT_EQ(e->fadeElapsed, 20);
    EXPECT_EQ(e->fadeLength, 40);
    EXPECT_EQ(queued(), 0);
    // Another continuation finishes the running fade first.
    e->startFade(false, 80, true, continuation());
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(e->fadeElapsed, 40);
}

TEST_F(UpdateTest, FadesShowAtTheStartAndHideAtTheEnd)
{
    ESceneElement* e = element();
    e->visible = false;
    e->startFade(true, 4, true, nullptr);
    EXPECT_TRUE(e->visible);
    EXPECT_TRUE(e->fadeChangesVisibility);
    e->tick();
    e->tick();
    e->updateAppearance();
    // Halfway: (1 - cos(pi / 2)) / 2.
    EXPECT_NEAR(e->alpha.payload.number, 0.5f, 1e-5f);
    e->tick();
    e->tick();
    e->updateAppearance();
    EXPECT_FLOAT_EQ(e->alpha.payload.number, 1.0f);
    EXPECT_FALSE(e->fadeChangesVisibility);

    e->startFade(false, 4, true, nullptr);
    e->tick();
    e->updateAppearance();
    // A fade out follows the same curve downwards: one step of four gives (cos(45 degrees) + 1) /
    // 2, about 0.854.
    EXPECT_NEAR(e->alpha.payload.number, (std::cos(3.14159265f / 4.0f) + 1.0f) / 2.0f, 1e-5f);
    for (int step = 0; step < 3; ++step)
        e->tick();
    // Hiding waits for the last step, so the element can be seen while it fades.
    EXPECT_FALSE(e->visible);
    e->updateAppearance();
    EXPECT_FLOAT_EQ(e->alpha.payload.number, 0.0f);
    // A fade of no length finishes at once.
    e->startFade(true, 0, true, nullptr);
    EXPECT_TRUE(e->visible);
    EXPECT_EQ(e->fadeLength, 0);
}

TEST_F(UpdateTest, AlphaTakesTheCustomFactor)
{
    ESceneElement* e = element();
    e->a.setNumber(0.8f);
    e->customAlpha = 0.5f;
    // Both factors multiply: 0.8 * 0.5 = 0.4.
    e->updateAppearance();
    EXPECT_FLOAT_EQ(e->alpha.payload.number, 0.4f);
}

TEST_F(UpdateTest, TransformsInheritFromTheParent)
{
    ESceneElement* parent = element("lamp");
    parent->x.setNumber(100.0f);
    parent->y.setNumber(100.0f);
    parent->angle.setNumber(90.0f);
    parent->sx.setNumber(2.0f);
    parent->sy.setNumber(2.0f);
    parent->z.setNumber(3.0f);
    // The parent goes first, because the child builds on the parent's absolute values, which this
    // call works out.
    parent->updateTransform();
    ESceneElement* child = element("shade");
    ASSERT_TRUE(child->setParent(parent));
    child->x.setNumber(5.0f);
    child->y.setNumber(0.0f);
    child->z.setNumber(1.0f);
    child->offsetZ.setNumber(0.5f);
    child->angle.setNumber(10.0f);
    child->baseWidth = 10.0f;
    child->baseHeight = 4.0f;
    child->updateTransform();
    // Scaled by 2 and turned by 90 degrees: (10, 0) becomes (0, -10).
    EXPECT_NEAR(child->absolute.x.payload.number, 100.0f, 1e-3f);
    EXPECT_NEAR(child->absolute.y.payload.number, 90.0f, 1e-3f);
    EXPECT_NEAR(child->absolute.angle.payload.number, 100.0f, 1e-4f);
    EXPECT_FLOAT_EQ(child->absolute.scaleX.payload.number, 2.0f);
    EXPECT_FLOAT_EQ(child->absolute.width.payload.number, 20.0f);
    EXPECT_FLOAT_EQ(child->absolute.height.payload.number, 8.0f);
    // The parent's depth 3, the child's z 1 and its offset 0.5 add up.
    EXPECT_FLOAT_EQ(child->depth, 4.5f);
    EXPECT_NEAR(child->cx.payload.number, 100.0f, 1e-3f);

    // Without the inheritance flags the values stay the element's own.
    for (int flag : {2, 4, 6, 7})
        child->inheritFlags[flag] = false;
    child->updateTransform();
    // With these flags off the child keeps its own angle 10 and scale 1, and its depth is 1 + 0.5
    // without the parent's 3.
    EXPECT_FLOAT_EQ(child->absolute.angle.payload.number, 10.0f);
    EXPECT_FLOAT_EQ(child->absolute.scaleX.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(child->depth, 1.5f);
}

TEST_F(UpdateTest, ForcedValuesWinEveryFrame)
{
    ESceneElement* e = element();
    e->hasForcedPosition = true;
    e->forcedX = 7.0f;
    e->forcedY = 8.0f;
    e->hasForcedZ = true;
    e->forcedZ = 9.0f;
    e->hasForcedScaleX = true;
    e->forcedScaleX = 3.0f;
    // The 1 is there to be overwritten: updateTransform puts the forced 7 into x itself, not just
    // into the absolute position.
    e->x.setNumber(1.0f);
    e->updateTransform();
    EXPECT_FLOAT_EQ(e->x.payload.number, 7.0f);
    EXPECT_FLOAT_EQ(e->absolute.y.payload.number, 8.0f);
    EXPECT_FLOAT_EQ(e->depth, 9.0f);
    EXPECT_FLOAT_EQ(e->absolute.scaleX.payload.number, 3.0f);
}

TEST_F(UpdateTest, TypewriterGrowsOnlyOnceStarted)
{
    ESceneElement* e = element();
    e->charsSpeed.setNumber(0.5f);
    e->updateAppearance();
    EXPECT_FLOAT_EQ(e->charsCount.payload.number, -1.0f);
    e->charsCount.setNumber(0.0f);
    e->updateAppearance();
    e->updateAppearance();
    EXPECT_FLOAT_EQ(e->charsCount.payload.number, 1.0f);
}

TEST_F(UpdateTest, HoverSoundLevelRisesInAHundredStepsAndFallsInTwoHundred)
{
    ESceneElement* e = element();
    e->hoverSoundTarget = 1.0f;
    // The level moves by 0.01 a step upwards and by 0.005 downwards. Summed floats can miss a
    // limit slightly, so the limit is checked loosely at first and exactly one update later, once
    // the level has been clamped.
    for (int step = 0; step < 99; ++step)
        e->updateHoverSound();
    EXPECT_LT(e->hoverSoundLevel, 1.0f);
    e->updateHoverSound();
    EXPECT_NEAR(e->hoverSoundLevel, 1.0f, 1e-5f);
    e->updateHoverSound();
    EXPECT_FLOAT_EQ(e->hoverSoundLevel, 1.0f);
    e->resetHoverSound();
    // resetHoverSound does not cut the level at once; it sets it falling, and after 199 steps
    // there is still something left.
    for (int step = 0; step < 199; ++step)
        e->updateHoverSound();
    EXPECT_GT(e->hoverSoundLevel, 0.0f);
    e->updateHoverSound();
    EXPECT_NEAR(e->hoverSoundLevel, 0.0f, 1e-5f);
    e->updateHoverSound();
    EXPECT_FLOAT_EQ(e->hoverSoundLevel, 0.0f);
}

// ---- idle motion and particles of the logic step ----

TEST_F(UpdateTest, TheIdleMotionMovesTheElementEachTickAndPulsesItsAlpha)
{
    ESceneElement* e = element("bird");
    e->x.setNumber(100.0f);
    e->idleMotion = new ESceneIdleMotion(e);
    ESceneIdleMotionSettings& settings = e->idleMotion->settings();
    settings.enabled = 1;
    settings.movePeriod = 1.0f;
    settings.moveRangeX = 10.0f;
    settings.alphaPeriod = 1.0f;
    settings.alphaAmount = 20.0f;
    // setup starts the motion from the settings and takes x = 100 as home, so both must be in
    // place first. A period of 1 is 100 ticks, so the 50 below are half of it.
    e->setup();

    for (int step = 0; step < 50; ++step)
        e->tick();
    // Half a period along the cosine path: home - range.
    EXPECT_NEAR(e->x.numberOr(0.0f), 90.0f, 1e-3f);
    e->updateAppearance();
    const float offset = e->idleMotion->alphaOffset();
    // Without this check an offset of 0 would let the next comparison pass with no pulse at all.
    EXPECT_NE(offset, 0.0f);
    EXPECT_FLOAT_EQ(e->alpha.numberOr(0.0f), 1.0f + offset);

    // Without an alpha period the offset is not added.
    e->idleMotion->settings().enabled = 2;
    e->updateAppearance();
    EXPECT_FLOAT_EQ(e->alpha.numberOr(0.0f), 1.0f);
    // An invisible element stays at 0.
    e->idleMotion->settings().enabled = 1;
    e->visible = false;
    e->updateAppearance();
    EXPECT_FLOAT_EQ(e->alpha.numberOr(-1.0f), 0.0f);
}

class ParticleTickTest : public UpdateTest {
protected:
    void SetUp() override
    {
        // UpdateTest has no SetUp of its own that would need calling. The fixed seed keeps the
        // random particles the same from run to run, so the counts can be repeated.
        buildSineTables();
        seedRandom(99);
    }
    // An element showing particles of a definition read from text, with a
    // not yet started instance from the pool.
    ESceneElement* emitter(const char* text)
    {
        definition.readText(text);
        ESceneElement* e = element("fire");
        e->particleDefinition = &definition;
        e->hasParticles = true;
        // From here on the element holds the instance and gives it back to the pool when the
        // emitter ends or the element is destroyed.
        e->particles = pool().takeInstance();
        e->play.setNumber(1.0f);
        return e;
    }
    HoParticleSystemInstancePool& pool() { return particlePoolOf(nullptr); }
    // -1 stands for no instance at all, so a check for 0 particles fails if the instance itself
    // has gone.
    int32_t live(const ESceneElement* e) { return e->particles != nullptr ? e->particles->particles().count() : -1; }

    HoParticleSystem definition;
};

TEST_F(ParticleTickTest, TheInstanceStartsOnTheFirstVisibleTickWarmedUp)
{
    ESceneElement* e = emitter("E 100\nL 1\n");
    e->visible = false;
    e->tick();
    EXPECT_FALSE(e->particles->isStarted()) << "an invisible element does not start its emitter";
    EXPECT_EQ(e->particles->owner(), e);

    e->visible = true;
    e->tick();
    ASSERT_TRUE(e->particles->isStarted());
    EXPECT_TRUE(e->particles->isRunning());
    EXPECT_EQ(e->particles->positionElement(), e) << "the particles follow the element";
    // Warmed up for a particle's whole life: a full cloud at once.
    EXPECT_GE(live(e), 90);

    // Play 0 resets the emission: the cloud only ages.
    e->play.setNumber(0.0f);
    const int32_t before = live(e);
    for (int step = 0; step < 10; ++step)
        e->tick();
    EXPECT_LT(live(e), before);
    EXPECT_EQ(e->particles->stepCounter(), 0);
}

TEST_F(ParticleTickTest, NegativeActiveAndHidingReleaseTheParticles)
{
    ESceneElement* e = emitter("E 100\nL 1\n");
    e->tick();
    ASSERT_GT(live(e), 0);
    // A negative active is a one-time order: the tick drops the particles at once and sets active
    // to 0. Hiding drops them as well, while setting play to 0 lets them age.
    e->active.setNumber(-1.0f);
    e->tick();
    EXPECT_EQ(live(e), 0);
    EXPECT_FLOAT_EQ(e->active.numberOr(-1.0f), 0.0f);

    e->active.setNumber(1.0f);
    for (int step = 0; step < 5; ++step)
        e->tick();
    ASSERT_GT(live(e), 0);
    e->visible = false;
    e->tick();
    EXPECT_EQ(live(e), 0);
}

TEST_F(ParticleTickTest, EndedInstancesGoBackToThePool)
{
    // One particle in all, living one step: the emitter ends at once.
    ESceneElement* e = emitter("Z 1\nE 100\nL 0.01\n");
    // Read after the emitter took its instance, so the one extra free instance at the end is this
    // one coming back.
    const int32_t freeBefore = pool().freeInstances();
    for (int step = 0; step < 5 && e->particles != nullptr; ++step)
        e->tick();
    EXPECT_EQ(e->particles, nullptr);
    EXPECT_EQ(pool().freeInstances(), freeBefore + 1);
    EXPECT_TRUE(e->hasParticles) << "the element still counts as a particle element";
}

TEST_F(ParticleTickTest, TheFadingInstanceLosesIntensityUntilItsParticlesAreGone)
{
    ESceneElement* e = emitter("E 100\nL 0.2\n");
    // The instance the script replaced: looping, with a cloud of particles.
    HoParticleSystemInstance* fading = pool().takeInstance();
    fading->setOwnDefinition(&definition);
    fading->start(e, true, nullptr, e, 0.0f, 0.0f, -1.0f);
    // The instance is stepped directly so that it has particles before the element gets it; once
    // it has none, a tick returns it to the pool.
    for (int step = 0; step < 10; ++step)
        fading->step(2);
    ASSERT_GT(fading->particles().count(), 0);
    e->fadingParticles = fading;
    e->fadingParticlesStep = 0.4f;
    // Each tick takes 0.4 off the factor: 1 becomes 0.6, then 0.2, and the third tick would give
    // -0.2 but stops at 0.
    e->tick();
    EXPECT_NEAR(fading->colourFactor(), 0.6f, 1e-6f);
    const int32_t live = fading->particles().count();
    e->tick();
    e->tick();
    EXPECT_FLOAT_EQ(fading->colourFactor(), 0.0f) << "never below 0";
    EXPECT_LE(fading->particles().count(), live) << "it emits no more";
    // Its last particle gone, it goes back to the pool although it loops.
    const int32_t freeBefore = pool().freeInstances();
    for (int step = 0; step < 30 && e->fadingParticles != nullptr; ++step)
        e->tick();
    EXPECT_EQ(e->fadingParticles, nullptr);
    EXPECT_EQ(pool().freeInstances(), freeBefore + 1);
}

TEST_F(ParticleTickTest, TheElementGivesItsInstancesBackWhenItGoes)
{
    // Counted as instances in use, so instances made by earlier tests (or
    // made here because the free list was short) do not matter.
    auto inUse = [this] { return pool().instancesMade() - pool().freeInstances(); };
    const int32_t inUseBefore = inUse();
    {
        // The inner block ends this scene's life while the host still exists. Its element then
        // returns both the current and the fading instance, so the number in use falls back by 2.
        TestScene lounge{host, intern("lounge")};
        ESceneElement* e = lounge.addElement("smoke");
        e->particles = pool().takeInstance();
        e->fadingParticles = pool().takeInstance();
        EXPECT_EQ(inUse(), inUseBefore + 2);
    }
    EXPECT_EQ(inUse(), inUseBefore);
}
