/*
 * Starts particle emitters on definitions read from short texts, steps them, and checks which
 * particles are born, where they stand, how they age and when they return to their pool. Times in
 * a text are seconds and a step is a hundredth of one, so 0.2 means 20 steps. The usual order is
 * to read the definition, set the pool, start, and then step; before start an emitter does
 * nothing. The pool's counts of made and free particles show emissions and returns that the live
 * list does not. A second fixture draws emitters on a software device and checks pixels and draw
 * calls. Random numbers are seeded, so runs repeat.
 */
#include "Scenes/HoParticleSystemInstance.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticle.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/PictureTestSupport.h"

namespace {

// An emitter over a definition read from text, with a pool of its own and
// seeded random numbers.
class HoParticleSystemInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        buildSineTables();
        seedRandom(1234);
    }

    // Reads the definition and starts a fresh emitter on it.
    HoParticleSystemInstance& startWith(const std::string& text, bool looping = false)
    {
        definition.readText(text.c_str());
        emitter = std::make_unique<HoParticleSystemInstance>(&definition);
        // The pool is set before start, since an emitter started without one uses the pool of no
        // content and the counts read from this pool would stay at 0. Children made by start take
        // the same pool.
        emitter->setPool(&pool);
        emitter->start(nullptr, looping, nullptr, nullptr, 0, 0, 0);
        return *emitter;
    }
    // Steps `count` times with a mode; the live count after each step.
    std::vector<int32_t> run(int32_t count, int32_t mode = 2)
    {
        std::vector<int32_t> live;
        for (int32_t i = 0; i < count; ++i) {
            // Mode 2 is the normal step, which ages and emits. Mode 1 ages without emitting, and
            // mode 0 also sets the counter back to 0.
            emitter->step(mode);
            live.push_back(emitter->particles().count());
        }
        return live;
    }

    // The emitter points to the pool and the definition. Declared last, it is destroyed first.
    HoParticleSystemInstancePool pool;
    HoParticleSystem definition;
    std::unique_ptr<HoParticleSystemInstance> emitter;
};

// Bounds are inclusive and may come in either order, as 3 and 1 do. The range from INT_MIN to
// INT_MAX holds 2^32 values, a count that does not fit in 32 bits, so a plain max - min + 1 would
// overflow.
TEST(RandomInRangeTest, StaysInsideItsRange)
{
    seedRandom(7);
    struct Case {
        int32_t min, max, low, high;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {10, 10, 10, 10},
        {-5, 5, -5, 5},
        {3, 1, 1, 3},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 200; ++i) {
            const int32_t value = randomInRange(c.min, c.max);
            EXPECT_GE(value, c.low) << c.min << " " << c.max;
            EXPECT_LE(value, c.high) << c.min << " " << c.max;
        }
    }
}

// Without a definition or a start, step, prewarm and render must return without doing anything.
TEST_F(HoParticleSystemInstanceTest, NewEmitterIsEmptyAndIdle)
{
    HoParticleSystemInstance fresh;
    EXPECT_FALSE(fresh.isStarted());
    EXPECT_FALSE(fresh.isRunning());
    EXPECT_EQ(fresh.scale(), 1.0f);
    EXPECT_EQ(fresh.particles().count(), 0);
    EXPECT_EQ(fresh.particles().growStep(), 10);
    EXPECT_EQ(fresh.definition(), nullptr);
    fresh.step(2);
    fresh.prewarm();
    fresh.render(1, false, false);
    EXPECT_EQ(fresh.particles().count(), 0);
}

// The counter starts at minus the delay: 0.2 seconds are 20 steps, so it reads -20. The Z value
// becomes the number of particles still to be emitted.
TEST_F(HoParticleSystemInstanceTest, StartSetsTheEmitterUp)
{
    HoParticleSystemInstance& e = startWith("Q 0.2 0.2\nZ 7\n");
    EXPECT_TRUE(e.isStarted());
    EXPECT_TRUE(e.isRunning());
    EXPECT_EQ(e.stepCounter(), -20);
    EXPECT_EQ(e.remainingParticles(), 7);
    EXPECT_EQ(e.colourFactor(), 1.0f);
    EXPECT_EQ(e.limitX(), HoParticleSystemInstance::kDefaultLimit);
    EXPECT_EQ(e.limitY(), HoParticleSystemInstance::kDefaultLimit);
    EXPECT_EQ(e.depth(), 0.0f);
}

TEST_F(HoParticleSystemInstanceTest, StartDelayKeepsTheEmitterIdle)
{
    // A delay of 10 steps: the counter starts at -10 and reaches 0, where
    // the first emission happens, in the tenth step.
    startWith("Q 0.1 0.1\nL 1\n");
    const std::vector<int32_t> live = run(10);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(live[i], 0) << "step " << i + 1;
    EXPECT_EQ(live[9], 1);
    EXPECT_EQ(emitter->stepCounter(), 0);
}

// A life of 0 steps makes a new particle useless at birth. Emission still takes one from the pool
// and then hands it back, so particles were made, all of them are free, and none is ever live.
TEST_F(HoParticleSystemInstanceTest, ZeroLifeRejectsEverySpawn)
{
    startWith("L 0\nE 100\nC 3\n");
    for (int32_t live : run(200))
        EXPECT_EQ(live, 0);
    EXPECT_GT(pool.particlesMade(), 0);
    EXPECT_EQ(pool.freeParticles(), pool.particlesMade()) << "rejected particles go back";
}

// The counter rises before the emission is decided, so steps 1 to 99 emit and step 100 reaches the
// duration. The emitter then counts as finished, but it runs on until its last particle has died.
TEST_F(HoParticleSystemInstanceTest, NonLoopingEmitterFinishesThenStops)
{
    // Duration 100 steps, one particle a step, each living 50 steps.
    startWith("Q 0 0 1\nE 100\nL 0.5\n");
    run(99);
    EXPECT_FALSE(emitter->isFinished());
    const int32_t madeBefore = pool.particlesMade();
    run(1);
    EXPECT_TRUE(emitter->isFinished()) << "the counter reached the duration";
    EXPECT_EQ(pool.particlesMade(), madeBefore) << "no emission once finished";
    EXPECT_TRUE(emitter->isRunning()) << "particles still live";
    // The youngest particle was born in step 99 and lives 50 steps, so 60 more steps outlast it.
    const std::vector<int32_t> live = run(60);
    EXPECT_EQ(live.back(), 0);
    EXPECT_FALSE(emitter->isRunning());
    EXPECT_EQ(pool.freeParticles(), pool.particlesMade());
}

// The four Q values give a delay of 0, a duration of 50 steps and a cycle of 80. Particles live
// 1000 steps, so none is recycled and particlesMade equals the number of emissions.
TEST_F(HoParticleSystemInstanceTest, LoopingEmitterPausesUntilItsCycleEnds)
{
    // Emits every step for 50 steps, then nothing until step 80, where the
    // cycle restarts.
    startWith("Q 0 0 0.5 0.8\nE 100\nL 10\n", true);
    run(50);
    const int32_t emitted = pool.particlesMade();
    EXPECT_EQ(emitted, 49) << "counters 1 to 49 emit; 50 reaches the duration";
    run(29);
    EXPECT_EQ(pool.particlesMade(), emitted) << "quiet between duration and cycle";
    EXPECT_FALSE(emitter->isFinished());
    // Step 80 sets the counter back to 0 and emits in the same step, where a non-looping emitter
    // would have stayed finished.
    run(1);
    EXPECT_EQ(emitter->stepCounter(), 0);
    EXPECT_EQ(pool.particlesMade(), emitted + 1) << "the restart step emits";
}

// The counter goes to 5 in mode 2 and to 8 in mode 1. Mode 0 sets it to 0 and keeps the live
// particles, so the next normal step gives counter 1 and a sixth particle.
TEST_F(HoParticleSystemInstanceTest, ModeOneAgesWithoutEmittingAndModeZeroStartsOver)
{
    startWith("E 100\nL 0.2\n");
    run(5);
    EXPECT_EQ(emitter->particles().count(), 5);
    const int32_t ageBefore = emitter->particles()[0]->age;
    run(3, 1);
    EXPECT_EQ(emitter->particles().count(), 5) << "no emission in mode 1";
    EXPECT_EQ(emitter->particles()[0]->age, ageBefore + 3);
    EXPECT_EQ(emitter->stepCounter(), 8);

    run(1, 0);
    EXPECT_EQ(emitter->stepCounter(), 0);
    EXPECT_EQ(emitter->particles().count(), 5) << "mode 0 ages but does not emit";
    run(1, 2);
    EXPECT_EQ(emitter->stepCounter(), 1);
    EXPECT_EQ(emitter->particles().count(), 6);
}

// With 3 particles a step, the first step emits 3 and the second only the 2 that are left of 5.
// The emitter then counts as finished although its duration has not passed.
TEST_F(HoParticleSystemInstanceTest, ParticleLimitFinishesAfterExactlyThatMany)
{
    startWith("Z 5\nC 3\nE 100\nL 10\n");
    run(10);
    EXPECT_EQ(emitter->particles().count(), 5);
    EXPECT_TRUE(emitter->isFinished());
    EXPECT_EQ(emitter->remainingParticles(), 0);
}

// The number per step is the C value times the pool's multiplier times the emitter's scale: 4 × 0
// = 0, then 4 × 0.5 = 2, then 4 × 0.5 × 2 = 4, which brings the live count from 2 to 6.
TEST_F(HoParticleSystemInstanceTest, MultiplierAndScaleThinTheEmission)
{
    pool.particleMultiplier = 0;
    startWith("C 4\nE 100\nL 10\n");
    run(20);
    EXPECT_EQ(emitter->particles().count(), 0);

    pool.particleMultiplier = 0.5f;
    emitter->start(nullptr, false, nullptr, nullptr, 0, 0, 0);
    run(1);
    EXPECT_EQ(emitter->particles().count(), 2);
    emitter->setScale(2);
    run(1);
    EXPECT_EQ(emitter->particles().count(), 6);
}

// The second count does not fit in 32 bits, so it checks the reading of the number as well as the
// cap. Both must end at kMaxEmitCount.
TEST_F(HoParticleSystemInstanceTest, EmissionIsCappedPerStep)
{
    for (const char* count : {"C 1000000\nL 1\n", "C 99999999999\nL 1\n"}) {
        startWith(count);
        run(1);
        EXPECT_EQ(emitter->particles().count(), HoParticleSystemInstance::kMaxEmitCount) << count;
        // Giving the particles back lets the next round use them again.
        emitter->releaseParticles();
    }
}

// A delay too large for 32 bits is read as INT32_MAX, and its negative is where the counter
// starts.
TEST_F(HoParticleSystemInstanceTest, CountersAtTheirLimitsDoNotWrap)
{
    // The longest delay the file can give: the emitter waits (for years).
    startWith("Q 99999999999\nL 1\n");
    EXPECT_EQ(emitter->stepCounter(), -INT32_MAX);
    run(3);
    EXPECT_EQ(emitter->stepCounter(), -INT32_MAX + 3);

    // Delays and intervals set past the file's range.
    definition.startDelayMin = definition.startDelayMax = INT32_MIN;
    definition.emitIntervalMin = definition.emitIntervalMax = INT32_MIN;
    emitter->start(nullptr, false, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(emitter->stepCounter(), INT32_MAX);
    run(3);
    EXPECT_EQ(emitter->stepCounter(), INT32_MAX);
    EXPECT_TRUE(emitter->isFinished());
}

// A life of 0.03 is 3 steps. A particle already ages in the step of its birth, so after two steps
// the ages are 2 and 1. In the third the oldest reaches 3 and dies while a new one is born, which
// leaves ages 2 and 1 again. New particles are appended, so index 0 is the oldest.
TEST_F(HoParticleSystemInstanceTest, ParticlesAgeOldestFirstAndDieInOrder)
{
    startWith("E 100\nL 0.03\n");
    run(2);
    ASSERT_EQ(emitter->particles().count(), 2);
    const HoParticle* oldest = emitter->particles()[0];
    EXPECT_EQ(oldest->age, 2);
    EXPECT_FLOAT_EQ(oldest->progress, 2.0f / 3.0f);
    EXPECT_EQ(emitter->particles()[1]->age, 1);
    run(1);
    EXPECT_EQ(emitter->particles().count(), 2) << "the oldest died, a new one came";
    EXPECT_EQ(emitter->particles()[0]->age, 2);
    EXPECT_EQ(emitter->particles()[1]->age, 1);
}

// An area with both sizes 0 is treated as 0.1 to each side. Five steps of 20 particles give 100,
// and a life of 100 steps keeps them all for the check.
TEST_F(HoParticleSystemInstanceTest, FrameAreaOfZeroIsWidenedToATenth)
{
    startWith("S 0\nT 0\nE 100\nC 20\nL 1\n");
    run(5);
    ASSERT_EQ(emitter->particles().count(), 100);
    for (const HoParticle* particle : emitter->particles()) {
        EXPECT_LE(std::fabs(particle->startX), 0.1f + 1e-6f);
        EXPECT_LE(std::fabs(particle->startY), 0.1f + 1e-6f);
    }
}

// The first number of S and T is the inner half size, the second the outer. A start of (5, 15) is
// allowed because 15 lies beyond the inner 10, while (5, 5) would fall into the hole.
TEST_F(HoParticleSystemInstanceTest, FrameAreaPlacesParticlesBetweenInnerAndOuterEdges)
{
    startWith("S 20 40\nT 10 30\nE 100\nC 50\nL 1\n");
    run(4);
    for (const HoParticle* particle : emitter->particles()) {
        const float x = std::fabs(particle->startX), y = std::fabs(particle->startY);
        EXPECT_LE(x, 40.0f + 1e-3f);
        EXPECT_LE(y, 30.0f + 1e-3f);
        EXPECT_TRUE(x >= 20.0f - 1e-3f || y >= 10.0f - 1e-3f) << x << " " << y << " is inside the hole";
    }
}

TEST_F(HoParticleSystemInstanceTest, EllipseAreaPlacesParticlesOnItsRim)
{
    startWith("H 1\nS 20\nT 10\nE 100\nC 50\nL 1\n");
    run(2);
    for (const HoParticle* particle : emitter->particles()) {
        // The half axes are 20 and 10, so points on the rim satisfy x² / 400 + y² / 100 = 1; (20,
        // 0) and (0, 10) are two of them.
        const float rim = particle->startX * particle->startX / 400 + particle->startY * particle->startY / 100;
        EXPECT_NEAR(rim, 1.0f, 1e-3f);
    }
}

// Starts lie at least 10 from the centre in x or in y, beyond the limit of 5, so every one is
// rejected. As with a life of 0, the particles return to the pool.
TEST_F(HoParticleSystemInstanceTest, LimitsRejectFarParticles)
{
    startWith("S 10 20\nT 10 20\nE 100\nC 10\nL 1\n");
    emitter->setLimits(5, 5);
    run(5);
    EXPECT_EQ(emitter->particles().count(), 0);
    EXPECT_EQ(pool.freeParticles(), pool.particlesMade());
}

// Speed is given per second, so V 100 is 1 per step. Direction 0 points right and 90 towards
// greater y. The angle 3600090 is 10000 full turns plus 90 and must act like 90.
TEST_F(HoParticleSystemInstanceTest, VelocityFollowsDirectionAndSpeed)
{
    struct Case {
        const char* line;
        float vx, vy;
    };
    const Case cases[] = {
        {"D 0\nV 100\n", 1, 0},
        {"D 90\nV 200\n", 0, 2},
        {"D 180\nV 100\n", -1, 0},
        {"D -90\nV 100\n", 0, -1},
        // Angles far beyond one turn are reduced first.
        {"D 3600090\nV 100\n", 0, 1},
        {"D 100000000000\nV 100\n", NAN, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        startWith(std::string(c.line) + "E 100\nL 1\n");
        run(1);
        ASSERT_EQ(emitter->particles().count(), 1);
        const HoParticle* particle = emitter->particles()[0];
        ASSERT_TRUE(std::isfinite(particle->velocityX) && std::isfinite(particle->velocityY));
        // NaN marks the case whose direction is left open. Only the length of the velocity is
        // checked there, and it must still be 1.
        if (std::isnan(c.vx)) {
            EXPECT_NEAR(std::hypot(particle->velocityX, particle->velocityY), 1.0f, 1e-3f);
        } else {
            EXPECT_NEAR(particle->velocityX, c.vx, 1e-3f);
            EXPECT_NEAR(particle->velocityY, c.vy, 1e-3f);
        }
    }
}

// The text gives ranges for area, direction, speed, life, interval and count, so many random draws
// are involved. The comparison holds only if the draws happen in the same order both times.
TEST_F(HoParticleSystemInstanceTest, SameSeedSameParticles)
{
    const char* text = "S 10 30\nT 5 25\nD 0 360\nV 50 150\nL 0.5 1.5\nE 30 60\nC 1 4\nTSX 3\nTFX 1\n";
    auto snapshot = [this, text]() {
        // Seeding comes before start and the steps, so both snapshots begin at the same point of
        // the sequence.
        seedRandom(99);
        startWith(text);
        run(40);
        std::vector<float> values;
        for (const HoParticle* p : emitter->particles())
            values.insert(values.end(), {float(p->life), float(p->age), p->startX, p->startY, p->velocityX,
                                         p->velocityY, p->widthDraw, p->waveAmplitudeXDraw, p->rotationDraw});
        return values;
    };
    const std::vector<float> first = snapshot();
    // Two empty lists would also be equal, so the first one must hold something.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(snapshot(), first);
}

// The birth position is the place element's absolute position plus the emitter's own: 100 + 5 and
// 200 + 6. The tolerance of 0.2 covers the area of 0 that is widened to 0.1.
TEST_F(HoParticleSystemInstanceTest, StayPutParticlesTakeTheEmitterPositionAtBirth)
{
    definition.readText("O B 1\nS 0\nT 0\nE 100\nL 1\n");
    emitter = std::make_unique<HoParticleSystemInstance>(&definition);
    emitter->setPool(&pool);
    ESceneElement place;
    place.absolute.x.setNumber(100);
    place.absolute.y.setNumber(200);
    emitter->start(nullptr, false, nullptr, &place, 0, 0, 0);
    emitter->setEmitterPosition(5, 6);
    run(1);
    ASSERT_EQ(emitter->particles().count(), 1);
    EXPECT_NEAR(emitter->particles()[0]->startX, 105, 0.2f);
    EXPECT_NEAR(emitter->particles()[0]->startY, 206, 0.2f);
}

TEST_F(HoParticleSystemInstanceTest, OwnerGivesDefinitionScaleAndDirection)
{
    definition.readText("U 1\nM 1\nS 10\nT 10\nV 100\nE 100\nL 1\nC 40\n");
    ESceneElement owner;
    owner.particleDefinition = &definition;
    owner.absolute.angle.setNumber(90);
    owner.absolute.scaleX.setNumber(2);
    owner.absolute.scaleY.setNumber(3);
    // Constructed without a definition, so the one found after start can only come from the owner.
    HoParticleSystemInstance instance;
    instance.setPool(&pool);
    // The same element serves as owner and as the place of the emitter.
    instance.start(&owner, false, nullptr, &owner, 0, 0, 0);
    EXPECT_EQ(instance.definition(), &definition) << "the owner's definition is used";
    instance.step(2);
    ASSERT_EQ(instance.particles().count(), 40);
    // A frame whose inner and outer edges meet has no band but the left
    // edge: x at minus the half width, y anywhere along it. The owner's
    // scale turns 10 × 10 into 20 × 30.
    float tallest = 0;
    for (const HoParticle* particle : instance.particles()) {
        EXPECT_NEAR(particle->velocityX, 0, 1e-3f);
        EXPECT_NEAR(particle->velocityY, -1, 1e-3f) << "direction = minus the owner's angle";
        EXPECT_NEAR(particle->startX, -20, 1e-3f);
        EXPECT_LE(std::fabs(particle->startY), 30 + 1e-3f);
        tallest = std::max(tallest, std::fabs(particle->startY));
    }
    // The unscaled half height is 10, so a start beyond it shows that the owner's scale was
    // applied and that y is spread along the edge.
    EXPECT_GT(tallest, 10.0f);
}

// An empty text gives an invalid definition, and steps then leave even the counter at 0. A
// duration of 0 passes as a definition but does not run, neither through step nor through prewarm,
// which has to return although there is nothing to fill.
TEST_F(HoParticleSystemInstanceTest, InvalidOrEndlessDefinitionsDoNotRun)
{
    startWith("");
    EXPECT_TRUE(definition.invalid);
    run(10);
    EXPECT_EQ(emitter->stepCounter(), 0);
    EXPECT_EQ(pool.particlesMade(), 0);

    HoParticleSystem zero;
    zero.readText("Q 0 0 0\n");
    HoParticleSystemInstance instance(&zero);
    instance.setPool(&pool);
    instance.start(nullptr, false, nullptr, nullptr, 0, 0, 0);
    EXPECT_FALSE(instance.isRunning()) << "no duration";
    instance.prewarm();
    instance.step(2);
    EXPECT_EQ(pool.particlesMade(), 0);
}

// Start makes one child emitter for each entry in subSystems. The same definition appended twice
// therefore gives two independent children, which share the parent's pool and get its position and
// owner.
TEST_F(HoParticleSystemInstanceTest, ChildrenStartStepAndReleaseWithTheirParent)
{
    HoParticleSystem child;
    child.readText("E 100\nL 1\nC 2\n");
    // Appended before startWith, because start is what creates the children; reading the text
    // leaves the list as it is.
    definition.subSystems.append(&child);
    definition.subSystems.append(&child);
    startWith("E 100\nL 1\n");
    ESceneElement owner;
    ASSERT_EQ(emitter->children().count(), 2);
    for (HoParticleSystemInstance* c : emitter->children()) {
        EXPECT_EQ(c->ownDefinition(), &child);
        EXPECT_EQ(c->depth(), -1.0f);
        EXPECT_TRUE(c->isRunning());
        EXPECT_EQ(c->pool(), &pool);
    }
    emitter->setEmitterPosition(7, 8);
    run(3);
    EXPECT_EQ(emitter->particles().count(), 3);
    for (HoParticleSystemInstance* c : emitter->children()) {
        // Two particles a step over three steps give 6 in each child, next to 3 in the parent.
        EXPECT_EQ(c->particles().count(), 6);
        EXPECT_EQ(c->emitterX(), 7.0f);
        EXPECT_EQ(c->emitterY(), 8.0f);
    }
    emitter->setOwner(&owner);
    EXPECT_EQ(emitter->children()[1]->owner(), &owner);

    // The release reaches the children too, so the whole pool is free afterwards.
    emitter->releaseParticles();
    EXPECT_EQ(emitter->particles().count(), 0);
    EXPECT_EQ(emitter->children()[0]->particles().count(), 0);
    EXPECT_EQ(pool.freeParticles(), pool.particlesMade());

    // A new start makes the children afresh.
    emitter->start(nullptr, false, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(emitter->children().count(), 2);
    EXPECT_EQ(emitter->children()[0]->owner(), nullptr);
    // The definition belongs to the fixture and outlives the local child, so the pointer to it is
    // taken out before the test ends.
    definition.subSystems.clear();
}

// The parent does not step its children while its counter is below 0. Four of the five delay steps
// leave the child's counter at 0, and the fifth brings the parent to 0 and gives the child its
// first step.
TEST_F(HoParticleSystemInstanceTest, ChildrenWaitForTheParentsStartDelay)
{
    HoParticleSystem child;
    child.readText("E 100\nL 1\n");
    definition.subSystems.append(&child);
    startWith("Q 0.05 0.05\nE 100\nL 1\n");
    run(4);
    EXPECT_EQ(emitter->children()[0]->particles().count(), 0);
    EXPECT_EQ(emitter->children()[0]->stepCounter(), 0);
    run(1);
    EXPECT_EQ(emitter->children()[0]->particles().count(), 1);
    definition.subSystems.clear();
}

// Prewarm steps the emitter for one particle life, here 50 steps. The particle from the first step
// reaches age 50 in the last one and dies, which leaves 49.
TEST_F(HoParticleSystemInstanceTest, PrewarmFillsTheCloudAtOnce)
{
    HoParticleSystem child;
    child.readText("E 100\nL 2\n");
    definition.subSystems.append(&child);
    startWith("E 100\nL 0.5\n");
    emitter->prewarm();
    EXPECT_EQ(emitter->stepCounter(), 50);
    EXPECT_EQ(emitter->particles().count(), 49) << "one a step, each living 50";
    // The children ran once per prewarm step and once more.
    EXPECT_EQ(emitter->children()[0]->stepCounter(), 51);
    // The child's particles live 200 steps, so none of its 51 has died yet.
    EXPECT_EQ(emitter->children()[0]->particles().count(), 51);
    definition.subSystems.clear();
}

// Prewarm would follow the life of the particles, so it stops at 30000 steps to keep the call
// short. The single particle is far from its end by then and still live.
TEST_F(HoParticleSystemInstanceTest, PrewarmOfAVeryLongLifeIsBounded)
{
    // A life of 100,000 seconds would be 10,000,000 steps.
    startWith("L 100000\nE 1\n");
    emitter->prewarm();
    EXPECT_EQ(emitter->stepCounter(), 30000);
    EXPECT_TRUE(emitter->isFinished());
    EXPECT_EQ(emitter->particles().count(), 1) << "one emission before the duration ended";
}

// Two particles a step with a life of 5 steps keep about ten in use. Fifty steps emit 100 in all,
// so a count of at most 12 is possible only with reuse.
TEST_F(HoParticleSystemInstanceTest, PoolRecyclesParticlesAndEmitters)
{
    startWith("E 100\nL 0.05\nC 2\n");
    run(50);
    EXPECT_LE(pool.particlesMade(), 12) << "dead particles are used again";

    HoParticleSystemInstance* taken = pool.takeInstance();
    EXPECT_EQ(pool.instancesMade(), 1);
    EXPECT_EQ(taken->pool(), &pool);
    EXPECT_FALSE(taken->isStarted());
    taken->setOwnDefinition(&definition);
    taken->start(nullptr, true, nullptr, nullptr, 0, 0, 0);
    taken->step(2);
    EXPECT_EQ(taken->particles().count(), 2);
    const int32_t freeBefore = pool.freeParticles();
    // Returning an emitter also returns its two live particles. The next take hands out the same
    // object with its definition cleared, so a new user must set one and start it again.
    pool.giveBack(taken);
    EXPECT_EQ(pool.freeParticles(), freeBefore + 2);
    EXPECT_EQ(pool.freeInstances(), 1);
    EXPECT_EQ(pool.takeInstance(), taken);
    EXPECT_EQ(taken->ownDefinition(), nullptr);
    EXPECT_EQ(pool.instancesMade(), 1);
    // Null is accepted by both overloads, and the casts choose between them.
    pool.giveBack(static_cast<HoParticle*>(nullptr));
    pool.giveBack(static_cast<HoParticleSystemInstance*>(nullptr));
}

// Asking twice with the same content gives the same pool, and null is a key of its own.
TEST_F(HoParticleSystemInstanceTest, ContentPoolsAreKeptPerContent)
{
    HoParticleSystemInstancePool& none = particlePoolOf(nullptr);
    EXPECT_EQ(&particlePoolOf(nullptr), &none);
    // Only a distinct, non-null address is needed as a key here, so the fixture's pool lends its
    // own.
    auto* content = reinterpret_cast<HoContent*>(&pool);
    HoParticleSystemInstancePool& own = particlePoolOf(content);
    EXPECT_NE(&own, &none);
    releaseParticlePool(content);
    // The second release finds no pool for this content and must do nothing.
    releaseParticlePool(content);

    // An emitter without a pool uses the pool of no content.
    HoParticleSystemInstance instance(&definition);
    definition.readText("E 100\nL 1\n");
    instance.start(nullptr, false, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(instance.pool(), &none);
    instance.releaseParticles();
}

// ---- drawing on the software device ----

constexpr uint32_t kWhite = 0xFFFFFFFFu;

class HoParticleSystemInstanceDrawTest : public picturetest::PictureTest {
protected:
    void SetUp() override
    {
        picturetest::PictureTest::SetUp();
        if (IsSkipped())
            return;
        buildSineTables();
        seedRandom(5);
        makePicture("white.png", 4, 4, "white");
        // Points the particle path at the test's data directory, where the pictures and child
        // definitions named in the texts are written.
        manager()->getConfiguration("data/game.cfg", false)->readText(
            ("paths.particles=" + data.name() + "/\n").c_str());
        scene.clear(picturetest::kBlack);
    }
    void TearDown() override
    {
        // The definition is null after a skip, and also after tests that unlock it themselves;
        // unlocking here is for the remaining ones.
        if (definition != nullptr)
            definition->unlockResources();
        picturetest::PictureTest::TearDown();
    }
    // A definition of one still 10 × 10 particle a step at the emitter.
    HoParticleSystem* define(const std::string& extra)
    {
        // A new file name for each call keeps the definitions of one test apart.
        const std::string file = "p" + std::to_string(counter++) + ".particles";
        // The extra lines come last so that they can replace the ones before, as "X 2" does with
        // "X 10". With O A 1 the height follows the width; the rotation test turns that off to
        // give Y a value of its own.
        data.write(file, "I white.png\nS 0\nT 0\nX 10\nO A 1\nF 0 0\nE 100\nL 1\n" + extra);
        definition = getParticleSystem(manager(), path(file));
        definition->lockResources();
        return definition;
    }
    void startAt(HoParticleSystemInstance& emitter, ESceneElement* owner, float x, float y)
    {
        emitter.setPool(&pool);
        emitter.start(owner, false, nullptr, nullptr, x, y, 0);
    }

    HoParticleSystemInstancePool pool;
    HoParticleSystem* definition = nullptr;
    int counter = 0;
};

// The quads cover about 27 to 37 in both directions around (32, 32), so 29 lies inside while 25
// and 39 lie outside. Render flushes by itself and leaves no surface bound, so no separate flush
// is needed before the pixels are read.
TEST_F(HoParticleSystemInstanceDrawTest, DrawsEachParticleAsAQuadInOneBatch)
{
    HoParticleSystemInstance emitter(define("C 2\n"));
    startAt(emitter, nullptr, 32, 32);
    emitter.step(2);
    ASSERT_EQ(emitter.particles().count(), 2);
    scene.record(true);
    emitter.render(1, false, false);
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitive), 1u) << "flushed once, both quads together";
    scene.record(false);
    EXPECT_EQ(engine->getBoundSurface(), nullptr);
    EXPECT_EQ(scene.pixel(32, 32), kWhite);
    EXPECT_EQ(scene.pixel(29, 29), kWhite);
    EXPECT_EQ(scene.pixel(25, 32), picturetest::kBlack);
    EXPECT_EQ(scene.pixel(32, 39), picturetest::kBlack);
}

// Upright, the bar covers about x 30 to 34 and y 22 to 42. Without the turn the two pairs of
// pixels would swap their colours.
TEST_F(HoParticleSystemInstanceDrawTest, RotationTurnsTheQuad)
{
    // A 20 × 4 bar turned by 90 degrees stands upright.
    HoParticleSystemInstance emitter(define("O A 0\nX 20\nY 4\nN 90\n"));
    startAt(emitter, nullptr, 32, 32);
    emitter.step(2);
    emitter.render(1, false, false);
    EXPECT_EQ(scene.pixel(32, 24), kWhite);
    EXPECT_EQ(scene.pixel(32, 40), kWhite);
    EXPECT_EQ(scene.pixel(24, 32), picturetest::kBlack);
    EXPECT_EQ(scene.pixel(40, 32), picturetest::kBlack);
}

TEST_F(HoParticleSystemInstanceDrawTest, MotionAndGravityMoveTheQuad)
{
    // 100 pixels per second to the right is one per step; after 10 steps
    // the first particle stands 10 pixels right (the newer ones are nearer).
    HoParticleSystemInstance emitter(define("V 100\nX 2\nL 0.2\n"));
    startAt(emitter, nullptr, 20, 32);
    for (int i = 0; i < 10; ++i)
        emitter.step(2);
    emitter.render(1, false, false);
    EXPECT_EQ(scene.pixel(30, 32), kWhite);
    EXPECT_EQ(scene.pixel(34, 32), picturetest::kBlack);
}

TEST_F(HoParticleSystemInstanceDrawTest, WavesAndGravityOffsetTheQuad)
{
    // One 2 × 2 particle, 50 steps old (a quarter of its life).
    struct Case {
        const char* extra;
        int x, y;
    };
    const Case cases[] = {
        // A triangle wave of amplitude 10 over 100 steps: -5 at birth, +5
        // half way through the period.
        {"TSX 10\nTFX 1\n", 37, 32},
        {"TSY 10\nTFY 1\n", 32, 37},
        // Gravity 50 in the file is 0.005 pixels per step squared:
        // 0.005 × 50² / 2 = 6.25 pixels down.
        {"W 0 50\n", 32, 38},
    };
    for (const Case& c : cases) {
        scene.clear(picturetest::kBlack);
        // One emission a second means one every 100 steps, so 50 steps hold a single particle. Its
        // life of 200 steps keeps it alive.
        HoParticleSystemInstance emitter(define(std::string("X 2\nE 1\nL 2\n") + c.extra));
        startAt(emitter, nullptr, 32, 32);
        for (int i = 0; i < 50; ++i)
            emitter.step(2);
        ASSERT_EQ(emitter.particles().count(), 1) << c.extra;
        emitter.render(1, false, false);
        EXPECT_EQ(scene.pixel(c.x, c.y), kWhite) << c.extra;
        // The centre must be empty, which shows that the quad moved and did not just grow.
        EXPECT_EQ(scene.pixel(32, 32), picturetest::kBlack) << c.extra;
        // Each round defines anew, so the old definition is unlocked here and the pointer cleared
        // to keep TearDown from unlocking it again.
        definition->unlockResources();
        definition = nullptr;
    }
}

// Checks which of three colour sources wins. The file counts colours from 0 to 255, the owner from
// 0 to 1, so an owner at 1, 1, 1 counts as having no colour of its own.
TEST_F(HoParticleSystemInstanceDrawTest, ColourComesFromTheOwnerOrTheDefinition)
{
    struct Case {
        const char* extra;
        bool forced;
        float ownerR, ownerG, ownerB;
        uint32_t expected;
    };
    const Case cases[] = {
        // The definition's colour at birth (the particle is 1 step of 100 old).
        {"R 0\nG 255\nB 0\n", false, 1, 1, 1, picturetest::kGreen},
        // The owner's r, g, b replace it once any of them is not 1.
        {"R 0\nG 255\nB 0\n", false, 0, 0, 1, picturetest::kBlue},
        // A forced colour wins over both.
        {"R 0\nG 255\nB 0\n", true, 0, 0, 1, picturetest::kRed},
    };
    for (const Case& c : cases) {
        scene.clear(picturetest::kBlack);
        ESceneElement owner;
        owner.r.setNumber(c.ownerR);
        owner.g.setNumber(c.ownerG);
        owner.b.setNumber(c.ownerB);
        // In the forced case the owner's blue is set as well, so red can only come from the forced
        // colour.
        owner.hasForcedColor = c.forced;
        owner.forcedR = 1;
        owner.forcedA = 1;
        HoParticleSystemInstance emitter(define(c.extra));
        startAt(emitter, &owner, 32, 32);
        emitter.step(2);
        emitter.render(1, false, false);
        EXPECT_EQ(scene.pixel(32, 32), c.expected) << c.extra << c.forced;
        definition->unlockResources();
        definition = nullptr;
    }
}

// A life of 0.02 is 2 steps, so one step gives progress 1 / 2 and alpha 255 × 0.5, about 128.
TEST_F(HoParticleSystemInstanceDrawTest, AlphaBlendsFadesAndColourFactor)
{
    // Alpha 255 → 0 over the life: the particle at progress 0.5 draws at half
    // alpha; colour factor and render alpha multiply it.
    HoParticleSystemInstance emitter(define("A 255 0\nL 0.02\nE 1\n"));
    startAt(emitter, nullptr, 32, 32);
    emitter.step(2);
    ASSERT_EQ(emitter.particles().count(), 1);
    EXPECT_FLOAT_EQ(emitter.particles()[0]->progress, 0.5f);
    emitter.render(1, false, false);
    const uint32_t half = scene.pixel(32, 32);
    EXPECT_NEAR(int((half >> 16) & 0xFF), 128, 2);

    scene.clear(picturetest::kBlack);
    // The factors multiply: 0.5 from the fade, 0.5 from the colour factor and 0.5 from render make
    // 0.125, and 255 × 0.125 is about 32.
    emitter.setColourFactor(0.5f);
    emitter.render(0.5f, false, false);
    EXPECT_NEAR(int((scene.pixel(32, 32) >> 16) & 0xFF), 32, 2);

    scene.clear(picturetest::kBlack);
    emitter.setColourFactor(0);
    emitter.render(1, false, false);
    EXPECT_EQ(scene.pixel(32, 32), picturetest::kBlack);
}

// The first definition names no picture, so its live particle produces no draw call at all. The
// second has a duration and a life of one step each, so after three steps it has stopped, and
// render leaves the screen as it was.
TEST_F(HoParticleSystemInstanceDrawTest, NothingIsDrawnWithoutAPictureOrWhenStopped)
{
    HoParticleSystem bare;
    bare.readText("S 0\nT 0\nX 10\nO A 1\nE 100\nL 1\n");
    HoParticleSystemInstance emitter(&bare);
    startAt(emitter, nullptr, 32, 32);
    emitter.step(2);
    scene.record(true);
    emitter.render(1, false, false);
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitive), 0u);
    scene.record(false);

    HoParticleSystemInstance finished(define("Q 0 0 0.01\nL 0.01\n"));
    startAt(finished, nullptr, 32, 32);
    finished.step(2);
    finished.step(2);
    finished.step(2);
    EXPECT_FALSE(finished.isRunning());
    finished.render(1, false, false);
    EXPECT_EQ(scene.pixel(32, 32), picturetest::kBlack);
}

// Parent and child use different pictures, so each needs a draw call of its own. The child covers
// about 29 to 35 and the parent 27 to 37, which leaves the parent visible at 28.
TEST_F(HoParticleSystemInstanceDrawTest, ChildrenDrawAfterTheirParent)
{
    makePicture("blue.png", 4, 4, "blue");
    data.write("child.particles", "I blue.png\nS 0\nT 0\nX 6\nO A 1\nF 0 0\nE 100\nL 1\n");
    HoParticleSystemInstance emitter(define("P child.particles\n"));
    startAt(emitter, nullptr, 32, 32);
    emitter.step(2);
    scene.record(true);
    emitter.render(1, false, false);
    EXPECT_EQ(scene.count(platform::D3D9Call::DrawPrimitive), 2u);
    scene.record(false);
    EXPECT_EQ(scene.pixel(32, 32), picturetest::kBlue) << "the child's smaller quad on top";
    EXPECT_EQ(scene.pixel(28, 28), kWhite);
}

} // namespace
