/*
 * Checks interpolateAngle and ESceneElementProperty, a track of timed keys that drives one value
 * of an ESceneElement. init binds a track to an element, a member pointer and two key pools,
 * addKey fills it, and update then writes the target from the element's currentTime. TrackFixture
 * runs these steps in that order and reads the target back. The last two tests cover detached
 * copies, which do nothing on update and write to the element handed to apply.
 */
#include "Scenes/ESceneElementProperty.h"

#include "Scenes/ESceneElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// A track of one element with its own key pools.
struct TrackFixture {
    // Room is made for exactly the given keys, so each addKey finds a free slot. Without another
    // owner the track points into this fixture, so a copied fixture would still drive the first
    // one's element.
    explicit TrackFixture(ETrackTarget target, std::vector<std::pair<int32_t, float>> keys,
                          ESceneElement* on = nullptr)
    {
        ESceneElement* owner = on != nullptr ? on : &element;
        track.init(owner, static_cast<int32_t>(keys.size()), target, times, values);
        for (const auto& [time, value] : keys)
            track.addKey(time, value);
    }
    // The target after sampling at a timeline position.
    float sampleAt(float currentTime)
    {
        // The time goes to the track's own element, which need not be the member. NAN equals
        // nothing, so a target left without a number fails the check.
        track.element()->currentTime = currentTime;
        track.update();
        return track.target()->numberOr(NAN);
    }

    // The pools stand before the track because members are destroyed in reverse order, so the key
    // storage outlives the track that uses it.
    EProducer<int32_t> times;
    EProducer<float> values;
    ESceneElement element;
    ESceneElementProperty track;
};

TEST(InterpolateAngleTest, TakesTheShortWayRound)
{
    // The lower end is raised by whole turns until the gap is at most 180, and the result is not
    // brought back into 0 to 360. From 0 to 1000 the start becomes 1080, which is what time 0
    // returns.
    struct Case {
        float from, to, time, expected;
    } cases[] = {
        {350, 10, 50, 360},  // 10 becomes 370
        {10, 350, 50, 360},  // the same from the other side
        {0, 90, 50, 45},     // plain linear
        {0, 720, 50, 720},   // 720 added to 0: constant
        {0, 180, 50, 90},    // exactly half a turn: no change
        {-170, 170, 50, 180}, // -170 becomes 190
        {0, 1000, 0, 1080},  // h = 820: three turns added to 0
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(interpolateAngle(0, 100, c.from, c.to, c.time), c.expected) << c.from << " -> " << c.to;
}

TEST(InterpolateAngleTest, EqualTimesGiveTheSecondValue)
{
    // A span of 40 to 40 would divide by zero, so the second value, 20, is the answer.
    EXPECT_FLOAT_EQ(interpolateAngle(40, 40, 10, 20, 40), 20);
}

TEST(ESceneElementPropertyTest, KeyArraysComeFromPoolBlocksUpToOneHundredKeys)
{
    EProducer<int32_t> times;
    EProducer<float> values;
    ESceneElement element;
    ESceneElementProperty small;
    small.init(&element, 100, &ESceneElement::x, times, values);
    EXPECT_EQ(times.separateArrays().count(), 0);
    EXPECT_EQ(times.buffers().count(), 1);
    EXPECT_EQ(values.buffers().count(), 1);
    ESceneElementProperty large;
    // One key more than a block holds makes both pools allocate a separate array, while the block
    // count stays at 1.
    large.init(&element, 101, &ESceneElement::x, times, values);
    EXPECT_EQ(times.separateArrays().count(), 1);
    EXPECT_EQ(values.separateArrays().count(), 1);
    EXPECT_EQ(times.buffers().count(), 1);
    EXPECT_EQ(large.capacity(), 101);
    EXPECT_EQ(large.keyCount(), 0);
    EXPECT_EQ(large.target(), &element.x);
}

TEST(ESceneElementPropertyTest, KeepsNoMoreKeysThanItHasRoomFor)
{
    TrackFixture f(&ESceneElement::x, {{0, 1}, {10, 2}, {20, 3}});
    EXPECT_FALSE(f.track.addKey(30, 4));
    EXPECT_EQ(f.track.keyCount(), 3);
    EXPECT_EQ(f.track.keyTimes()[2], 20);
}

TEST(ESceneElementPropertyTest, SamplesBetweenKeysAndWrapsAtTheLastKey)
{
    // The last key's time is the length of the loop, yet 100 itself is not wrapped: it gives 10,
    // where 100 modulo 100 would give 0. The 49.5 is rounded first, so it gives 5 and not 4.95.
    TrackFixture f(&ESceneElement::x, {{0, 0}, {100, 10}});
    struct Case {
        float time, expected;
    } cases[] = {
        {0, 0}, {25, 2.5f}, {100, 10},
        {150, 5},   // 150 modulo 100
        {49.5f, 5}, // rounded half away from zero to 50
        {250, 5},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(f.sampleAt(c.time), c.expected) << c.time;
}

TEST(ESceneElementPropertyTest, FindsThePairAroundTheTimeAmongManyKeys)
{
    TrackFixture f(&ESceneElement::y, {{10, 0}, {20, 100}, {40, 50}, {80, -50}, {90, 0}});
    EXPECT_FLOAT_EQ(f.sampleAt(15), 50);
    EXPECT_FLOAT_EQ(f.sampleAt(30), 75);
    EXPECT_FLOAT_EQ(f.sampleAt(60), 0);
    EXPECT_FLOAT_EQ(f.sampleAt(85), -25);
    // 95 wraps to 5, before the first key: the first value.
    EXPECT_FLOAT_EQ(f.sampleAt(95), 0);
}

TEST(ESceneElementPropertyTest, BeforeTheFirstKeyGivesTheFirstValueAndLeavesTheFrameAlone)
{
    TrackFixture f(&ESceneElement::x, {{50, 7}, {150, 9}});
    f.element.currentFrame.setNumber(0.25f);
    // 20 lies before the first key, so there is no pair to interpolate and currentFrame keeps its
    // marker 0.25.
    EXPECT_FLOAT_EQ(f.sampleAt(20), 7);
    EXPECT_FLOAT_EQ(f.element.currentFrame.numberOr(NAN), 0.25f);
}

TEST(ESceneElementPropertyTest, InterpolationRefreshesTheCurrentFrame)
{
    TrackFixture f(&ESceneElement::x, {{0, 0}, {100, 10}});
    f.element.timelineLength = 100;
    // Only the side effect counts here: 130 wraps to 30, which is kept as the fraction 0.3.
    f.sampleAt(130);
    EXPECT_FLOAT_EQ(f.element.currentFrame.numberOr(NAN), 0.3f);
    // Without a timeline length the frame is the negated position.
    f.element.timelineLength = 0;
    f.sampleAt(40);
    EXPECT_FLOAT_EQ(f.element.currentFrame.numberOr(NAN), -0.4f);
}

TEST(ESceneElementPropertyTest, NoKeysGiveZeroAndOneKeyItsValue)
{
    TrackFixture none(&ESceneElement::z, {});
    none.element.z.setNumber(42);
    // An empty track still writes when updated, replacing the 42 with 0.
    EXPECT_FLOAT_EQ(none.sampleAt(10), 0);
    EXPECT_TRUE(none.element.z.isNumber());

    TrackFixture one(&ESceneElement::z, {{30, 5}});
    EXPECT_FLOAT_EQ(one.sampleAt(0), 5);
    EXPECT_FLOAT_EQ(one.sampleAt(500), 5);
}

TEST(ESceneElementPropertyTest, ALastKeyAtZeroHoldsTheLastValue)
{
    // A last key at 0 leaves nothing to wrap by, since modulo 0 has no result, so 300 holds the
    // value 3. Before it, -10 is halfway from -20 to 0 and gives 2.
    TrackFixture f(&ESceneElement::x, {{-20, 1}, {0, 3}});
    EXPECT_FLOAT_EQ(f.sampleAt(-10), 2);
    EXPECT_FLOAT_EQ(f.sampleAt(300), 3);
}

TEST(ESceneElementPropertyTest, KeysAtTheSameTimeGiveTheLaterValueNotNaN)
{
    // The span between the keys is 0, and dividing 0 by 0 would put a NaN into the element.
    TrackFixture f(&ESceneElement::x, {{0, 1}, {0, 4}});
    EXPECT_FLOAT_EQ(f.sampleAt(0), 4);
}

TEST(ESceneElementPropertyTest, AnAngleTrackPassesThroughZeroNotOneEighty)
{
    TrackFixture f(&ESceneElement::angle, {{0, 350}, {100, 10}});
    EXPECT_FLOAT_EQ(f.sampleAt(50), 360);
    EXPECT_FLOAT_EQ(f.sampleAt(25), 355);
    // Any other value goes the long way.
    TrackFixture x(&ESceneElement::x, {{0, 350}, {100, 10}});
    EXPECT_FLOAT_EQ(x.sampleAt(50), 180);
}

TEST(ESceneElementPropertyTest, EveryValueATrackCanDriveIsWritten)
{
    const ETrackTarget targets[] = {&ESceneElement::x,  &ESceneElement::y,     &ESceneElement::z,
                                    &ESceneElement::sx, &ESceneElement::sy,    &ESceneElement::angle,
                                    &ESceneElement::a,  &ESceneElement::play,  &ESceneElement::r,
                                    &ESceneElement::g,  &ESceneElement::b};
    for (ETrackTarget target : targets) {
        TrackFixture f(target, {{0, 0.25f}, {100, 0.75f}});
        f.element.currentTime = 50;
        f.track.update();
        EXPECT_EQ(f.track.target(), &(f.element.*target));
        EXPECT_TRUE((f.element.*target).isNumber());
        EXPECT_FLOAT_EQ((f.element.*target).numberOr(NAN), 0.5f);
    }
}

TEST(ESceneElementPropertyTest, ADetachedCopyMovesRelativeToWhereItIsApplied)
{
    ESceneElement parent;
    ESceneElement child;
    child.parent = &parent;
    struct Case {
        ETrackTarget target;
        ESceneElement* owner;
        float expectedAt50;
    } cases[] = {
        {&ESceneElement::x, nullptr, 15},  // x without a parent: relative
        {&ESceneElement::x, &child, 115},  // x of a child: absolute
        {&ESceneElement::y, &child, 15},   // y: always relative
        {&ESceneElement::sx, nullptr, 115}, // other values: absolute
    };
    for (const auto& c : cases) {
        // Whether a copy is relative follows from the original's owner, since other has no parent
        // in any row. Halfway the keys give 115; a relative copy takes off the first key's 100 and
        // leaves 15 on this fresh element.
        TrackFixture f(c.target, {{0, 100}, {100, 130}}, c.owner);
        ESceneElementProperty copy;
        copy.copyFrom(f.track);
        EXPECT_TRUE(copy.isDetached());
        EXPECT_EQ(copy.keyCount(), 2);
        EXPECT_EQ(copy.keyTimes()[1], 100);

        ESceneElement other;
        other.currentTime = 50;
        copy.apply(&other);
        EXPECT_FLOAT_EQ((other.*(c.target)).numberOr(NAN), c.expectedAt50);
        // The original keeps its values.
        EXPECT_FLOAT_EQ(f.track.keyValues()[0], 100);
        // A detached copy does nothing on its own.
        other.x.setNumber(-1);
        copy.update();
        EXPECT_FLOAT_EQ(other.x.numberOr(NAN), -1);
    }
}

TEST(ESceneElementPropertyTest, ApplyingACopyKeepsTheShortWayAndLeavesValuesWithoutKeys)
{
    TrackFixture angle(&ESceneElement::angle, {{0, 350}, {100, 10}});
    ESceneElementProperty copy;
    copy.copyFrom(angle.track);
    ESceneElement other;
    other.currentTime = 50;
    other.timelineLength = 100;
    copy.apply(&other);
    EXPECT_FLOAT_EQ(other.angle.numberOr(NAN), 360);
    EXPECT_FLOAT_EQ(other.currentFrame.numberOr(NAN), 0.5f);

    TrackFixture empty(&ESceneElement::r, {});
    ESceneElementProperty emptyCopy;
    emptyCopy.copyFrom(empty.track);
    other.r.setNumber(0.5f);
    // apply with no keys leaves the value alone, unlike update on an attached empty track, which
    // writes 0.
    emptyCopy.apply(&other);
    EXPECT_FLOAT_EQ(other.r.numberOr(NAN), 0.5f);
}

} // namespace
