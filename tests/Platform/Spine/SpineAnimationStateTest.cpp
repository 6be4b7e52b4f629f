/*
 * Plays two short animations from a hand-written skeleton through an AnimationState and checks
 * what the listener reports and how the skeleton ends up posed. The fixture parses the text,
 * builds the skeleton, the mix table and the state from it, and turns each notification into a
 * line of a log. Tests advance time with step and drain the log with take, so an expectation
 * covers only what happened since the previous drain. The curve test at the end needs none of this
 * and checks the easing function directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Spine/SpineAnimationState.h"
#include "Platform/Spine/SpineSkeleton.h"
#include "Platform/Spine/SpineSkeletonJson.h"
#include "SpineFixtures.h"

using namespace platform::spine;

namespace {

class SpineAnimationStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No atlas is passed, because these tests compare attachment pointers and never look at
        // pages or texture coordinates.
        SkeletonJson json(nullptr);
        data = json.read(spinefixtures::kAnimated, std::strlen(spinefixtures::kAnimated));
        // A fatal failure here makes the framework skip the test body, so no test runs on a null
        // skeleton.
        ASSERT_TRUE(data) << json.error();
        skeleton = std::make_unique<Skeleton>(*data);
        stateData = std::make_unique<AnimationStateData>(*data);
        state = std::make_unique<AnimationState>(*stateData);
        state->setListener([this](AnimationState& s, int track, EventType type, const Event* event, int loops) {
            // The name is looked up while the notification runs, so the log also proves what the
            // track holds then: "end walk" means walk is still current during its own end.
            const TrackEntry* entry = s.current(track);
            std::string name = entry ? entry->animation->name : "-";
            switch (type) {
            case EventType::Start: log.push_back("start " + name); break;
            case EventType::End: log.push_back("end " + name); break;
            case EventType::Complete: log.push_back("complete " + name + " " + std::to_string(loops)); break;
            case EventType::Event:
                // std::to_string writes six decimals, so 1.5 becomes "1.500000" and the first
                // three characters give "1.5". A value of 10 or more would lose its decimals here.
                log.push_back("event " + event->data->name + " " + std::to_string(event->floatValue).substr(0, 3));
                break;
            }
        });
    }

    // Time moves first, then the pose is written. A step of zero seconds still applies the pose,
    // which shows an animation at its very start.
    void step(float seconds)
    {
        state->update(seconds);
        state->apply(*skeleton);
    }

    std::vector<std::string> take()
    {
        // Swapping with an empty vector returns the lines and clears the log at once, so nothing
        // is counted twice.
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    // Declared first and so destroyed last, after the objects that were built from it.
    std::unique_ptr<SkeletonData> data;
    std::unique_ptr<Skeleton> skeleton;
    std::unique_ptr<AnimationStateData> stateData;
    std::unique_ptr<AnimationState> state;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(SpineAnimationStateTest, ReportsStartEventsLoopsAndEnds)
{
    state->setAnimation(0, "walk", true);
    // The start is reported by setAnimation itself, before any step.
    EXPECT_EQ(take(), Log{"start walk"});
    // Walk lasts one second with events at 0.25 and 0.75. The fixture lists the later one first,
    // so this also checks that they fire by time.
    step(0.3f);
    EXPECT_EQ(take(), Log{"event step 1.5"});
    step(0.5f);
    EXPECT_EQ(take(), Log{"event step 2.5"});
    step(0.3f); // past the end: the first loop completes
    EXPECT_EQ(take(), Log{"complete walk 1"});
    // Time goes from 1.1 to 1.9 and passes both events of the second loop, at 1.25 and 1.75.
    step(0.8f);
    EXPECT_EQ(take(), (Log{"event step 1.5", "event step 2.5"}));
    step(0.3f);
    EXPECT_EQ(take(), Log{"complete walk 2"});

    // The replaced entry ends before the new one starts.
    state->setAnimation(0, "jump", false);
    EXPECT_EQ(take(), (Log{"end walk", "start jump"}));
    // Jump ends at 0.5, where its event also sits. The event on the last key must come before the
    // completion.
    step(0.6f);
    EXPECT_EQ(take(), (Log{"event land 0.0", "complete jump 1"}));
    // A non-looping entry leaves its track at the next update, with an end.
    step(0.01f);
    EXPECT_EQ(take(), Log{"end jump"});
    EXPECT_EQ(state->current(0), nullptr);
    step(1);
    EXPECT_TRUE(take().empty());
}

TEST_F(SpineAnimationStateTest, EntryListenersAndReplacingFromInsideAListener)
{
    // The start has already been reported when the listener is attached, so it does not appear in
    // the list below.
    TrackEntry* walk = state->setAnimation(0, "walk", false);
    std::vector<EventType> seen;
    walk->listener = [&](AnimationState& s, int track, EventType type, const Event*, int) {
        seen.push_back(type);
        if (type == EventType::Complete)
            s.setAnimation(track, "jump", true);
    };
    // One step passes both events and the end. Completing calls setAnimation from inside the
    // listener, and that nested call delivers the final End to the entry being replaced.
    step(1.2f);
    EXPECT_EQ(seen, (std::vector<EventType>{EventType::Event, EventType::Event, EventType::Complete, EventType::End}));
    ASSERT_NE(state->current(0), nullptr);
    EXPECT_EQ(state->current(0)->animation->name, "jump");
    // The entry set from inside the listener must survive the following update too.
    step(0.1f);
    EXPECT_EQ(state->current(0)->animation->name, "jump");
}

TEST_F(SpineAnimationStateTest, MixesFromTheReplacedAnimation)
{
    EXPECT_TRUE(stateData->setMix("walk", "jump", 0.5f));
    // No animation is called "run", so the pair is refused.
    EXPECT_FALSE(stateData->setMix("walk", "run", 0.5f));
    state->setAnimation(0, "walk", true);
    step(0.5f);
    EXPECT_FLOAT_EQ(skeleton->bones()[0].rotation, 45);
    state->setAnimation(0, "jump", false);
    EXPECT_EQ(state->current(0)->mixDuration, 0.5f);
    step(0.25f);
    // walk at 0.75 (67.5 degrees) blended halfway to jump's -90.
    EXPECT_NEAR(skeleton->bones()[0].rotation, -11.25f, 1e-4);
    // The mix has now run its full 0.5 seconds, so walk no longer counts and is released. Jump
    // stands exactly on its end and stays current until the next update.
    step(0.25f);
    EXPECT_NEAR(skeleton->bones()[0].rotation, -90, 1e-4);
    EXPECT_EQ(state->current(0)->previous, nullptr);
    // The reverse pair was never set.
    EXPECT_EQ(stateData->getMix(data->findAnimation("jump"), data->findAnimation("walk")), 0);
}

TEST_F(SpineAnimationStateTest, QueuedAnimationsStartWhenTheCurrentEnds)
{
    state->setAnimation(0, "jump", false);
    // A delay of 0 queues walk behind jump instead of starting it at once.
    state->addAnimation(0, data->findAnimation("walk"), true, 0);
    take();
    step(0.4f);
    step(0.2f);
    EXPECT_EQ(take(), (Log{"event land 0.0", "complete jump 1"}));
    step(0.1f);
    EXPECT_EQ(take(), (Log{"end jump", "start walk"}));
    state->timeScale = 0;
    // With a time scale of 0 the five seconds count as none; otherwise walk would report events
    // and loops.
    step(5);
    EXPECT_TRUE(take().empty());
}

TEST_F(SpineAnimationStateTest, DrawOrderColourAttachmentAndCurves)
{
    state->setAnimation(0, "walk", false);
    step(0.25f);
    EXPECT_EQ(skeleton->drawOrder(), (std::vector<int>{0, 1, 2}));
    // At 0.75 the key at 0.5 applies: s0 moves two places back, from index 0 to index 2. The key
    // at 1 has no offsets and restores the setup order.
    step(0.5f);
    EXPECT_EQ(skeleton->drawOrder(), (std::vector<int>{1, 2, 0}));
    step(0.25f);
    EXPECT_EQ(skeleton->drawOrder(), (std::vector<int>{0, 1, 2}));

    state->setAnimation(0, "jump", false);
    step(0);
    // A reference, so the checks after later steps read the new pose through it.
    const Slot& s0 = skeleton->slots()[0];
    EXPECT_EQ(s0.attachment, data->defaultSkin->find(0, "box"));
    step(0.25f);
    // Stepped translation holds its first key; the eased colour is at half
    // way by symmetry of its curve; the attachment key was passed.
    EXPECT_FLOAT_EQ(skeleton->bones()[0].x, 0);
    EXPECT_NEAR(s0.r, 0.5f, 1e-3);
    EXPECT_EQ(s0.attachment, data->defaultSkin->find(0, "other"));
    // At 0.5 the last keys apply in full: x reaches 10 and alpha 0.
    step(0.25f);
    EXPECT_FLOAT_EQ(skeleton->bones()[0].x, 10);
    EXPECT_FLOAT_EQ(s0.a, 0);
}

TEST(SpineCurve, BezierEasesAndStaysInsideItsEnds)
{
    Curve easeIn{Curve::Kind::Bezier, 0.5f, 0, 1, 1};
    EXPECT_NEAR(easeIn.apply(0), 0, 1e-5);
    EXPECT_NEAR(easeIn.apply(1), 1, 1e-5);
    EXPECT_LT(easeIn.apply(0.5f), 0.5f);
    // Starting at zero means the first sample may not dip below the curve's start either.
    float last = 0;
    for (int i = 1; i <= 10; ++i) {
        float v = easeIn.apply(i / 10.0f);
        EXPECT_GE(v, last);
        last = v;
    }
    EXPECT_EQ((Curve{Curve::Kind::Stepped}.apply(0.9f)), 0);
    // A default curve is linear and returns its input unchanged.
    EXPECT_EQ(Curve{}.apply(0.3f), 0.3f);
}
