/*
 * Checks posed skeletons against fixed numbers. The tests load a JSON skeleton, build a Skeleton
 * on the resulting data and read back its slots, bones or vertices. After changing an axis flag, a
 * bone rotation or an IK value they call updateWorldTransform before looking at world positions,
 * since those are worked out there. Animations are applied over successive time spans, and the
 * loaded data stays alive for as long as the skeletons built on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Spine/SpineSkeleton.h"
#include "Platform/Spine/SpineSkeletonJson.h"
#include "SpineFixtures.h"

using namespace platform::spine;

namespace {

// Members are destroyed in reverse order, so the skeleton data goes before the atlas its reader
// was given.
struct Loaded {
    std::unique_ptr<Atlas> atlas;
    std::unique_ptr<SkeletonData> data;
};

Loaded load(const char* text)
{
    Loaded out;
    std::string error;
    out.atlas = Atlas::read(spinefixtures::kAtlas, std::strlen(spinefixtures::kAtlas), "", nullptr, error);
    SkeletonJson json(out.atlas.get());
    out.data = json.read(text, std::strlen(text));
    // A parse failure is recorded with the reader's message but does not stop the test here; the
    // caller still gets the Loaded with null data.
    EXPECT_TRUE(out.data) << json.error();
    return out;
}

// The length of want decides how many floats are compared, so got must hold at least that many.
// Points are laid out as x, y pairs: index 3 is the y of the second point.
void expectPoints(const float* got, const std::vector<float>& want)
{
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4) << "coordinate " << i;
}

} // namespace

TEST(SpineSkeleton, PlacesARegionOnATurnedBone)
{
    Loaded f = load(spinefixtures::kOneBone);
    Skeleton skeleton(*f.data);
    ASSERT_NE(skeleton.slots()[0].attachment, nullptr);
    auto* region = static_cast<const RegionAttachment*>(skeleton.slots()[0].attachment);
    float world[8];

    skeleton.updateWorldTransform();
    region->computeWorldVertices(skeleton, 0, world);
    // The four corners span 8 by 16 around (10, 20): x runs from 6 to 14 and y from 12 to 28.
    expectPoints(world, {14, 12, 6, 12, 6, 28, 14, 28});

    // With y growing downward the bone sits at (10, -20) and turns the other way.
    skeleton.yDown = true;
    skeleton.updateWorldTransform();
    region->computeWorldVertices(skeleton, 0, world);
    expectPoints(world, {14, -12, 6, -12, 6, -28, 14, -28});

    // yDown is cleared first so that only the mirroring in x is seen: the corner (14, 12) becomes
    // (-14, 12).
    skeleton.yDown = false;
    skeleton.flipX = true;
    skeleton.updateWorldTransform();
    region->computeWorldVertices(skeleton, 0, world);
    expectPoints(world, {-14, 12, -6, 12, -6, 28, -14, 28});
}

TEST(SpineSkeleton, ComputesMeshAndSkinnedMeshVertices)
{
    Loaded f = load(spinefixtures::kMeshes);
    Skeleton skeleton(*f.data);
    skeleton.updateWorldTransform();
    auto* mesh = static_cast<const MeshAttachment*>(skeleton.slots()[0].attachment);
    auto* skinned = static_cast<const SkinnedMeshAttachment*>(skeleton.slots()[1].attachment);
    // The casts are static and check nothing, so this catches only an empty slot, before either
    // pointer is used.
    ASSERT_TRUE(mesh && skinned);
    float world[6];
    mesh->computeWorldVertices(skeleton, 0, world);
    expectPoints(world, {5, 0, 5, 10, -5, 0});
    skinned->computeWorldVertices(skeleton, 1, world);
    expectPoints(world, {11, 2, 6, 5, 0, 10});

    // Turning bone "a" moves only what it weighs on.
    skeleton.bones()[2].rotation = 90;
    // The new local rotation reaches the skinned vertices through the bones' world transforms, so
    // these are recomputed first. The first vertex then moves from (11, 2) to (8, 1) while the
    // other two stay.
    skeleton.updateWorldTransform();
    skinned->computeWorldVertices(skeleton, 1, world);
    expectPoints(world, {8, 1, 6, 5, 0, 10});

    // Deformed vertices replace the setup ones.
    const Animation* bend = f.data->findAnimation("bend");
    // The two times are the span being played, with -1 as the start so that time 0 lies inside it.
    // Only the second vertex's y changes: 10 in the setup pose, 12 at 0.5 and 14 at 1.
    bend->apply(skeleton, -1, 0.5f, false, nullptr);
    mesh->computeWorldVertices(skeleton, 0, world);
    expectPoints(world, {5, 0, 5, 12, -5, 0});
    bend->apply(skeleton, 0.5f, 1, false, nullptr);
    mesh->computeWorldVertices(skeleton, 0, world);
    expectPoints(world, {5, 0, 5, 14, -5, 0});
    // Changing the attachment drops the deformation.
    skeleton.setSlotAttachment(skeleton.slots()[0], mesh);
    // Setting the same mesh again is enough: the second vertex's y falls from 14 back to 10.
    mesh->computeWorldVertices(skeleton, 0, world);
    expectPoints(world, {5, 0, 5, 10, -5, 0});
}

TEST(SpineSkeleton, SkinsReplaceTheAttachmentsTheyShare)
{
    Loaded f = load(spinefixtures::kAnimated);
    Skeleton skeleton(*f.data);
    const Attachment* defaultBox = f.data->defaultSkin->find(0, "box");
    EXPECT_EQ(skeleton.slots()[0].attachment, defaultBox);
    EXPECT_TRUE(skeleton.setSkin("red"));
    // Both skins have a "box" for slot 0, so choosing the skin swaps the attachment at once,
    // without a separate call.
    EXPECT_EQ(skeleton.slots()[0].attachment, f.data->skins[0]->find(0, "box"));
    EXPECT_FALSE(skeleton.setSkin("blue"));
    // The default skin still answers for names the skin lacks.
    EXPECT_TRUE(skeleton.setAttachment("s0", "other"));
    EXPECT_EQ(skeleton.slots()[0].attachment, f.data->defaultSkin->find(0, "other"));
    // A name that no skin in use has and a slot that does not exist both give false.
    EXPECT_FALSE(skeleton.setAttachment("s0", "nothing"));
    EXPECT_FALSE(skeleton.setAttachment("s9", "box"));
    EXPECT_TRUE(skeleton.setAttachment("s0", ""));
    EXPECT_EQ(skeleton.slots()[0].attachment, nullptr);
    skeleton.setSlotsToSetupPose();
    // The setup attachment is looked up through the current skin, so this is the red box and not
    // the default one. It also shows that the failed switch to "blue" left "red" in place.
    EXPECT_EQ(skeleton.slots()[0].attachment, f.data->skins[0]->find(0, "box"));
}

TEST(SpineSkeleton, IkBendsTheChainToReachItsTarget)
{
    struct Case {
        bool bendPositive;
        float mix;
        float elbowX, elbowY, tipX, tipY;
    };
    // Both bends reach the target at (10, 10) from the origin with two lengths of 10, so the elbow
    // can lie at either of the two other corners of a square: (10, 0) or (0, 10).
    const Case cases[] = {
        {true, 1, 10, 0, 10, 10},
        {false, 1, 0, 10, 10, 10},
        {true, 0, 10, 0, 20, 0}, // no pull: the straight setup pose
    };
    Loaded f = load(spinefixtures::kIk);
    for (const Case& c : cases) {
        // A fresh skeleton for each case keeps one case's constraint settings out of the next,
        // while the loaded data is shared.
        Skeleton skeleton(*f.data);
        skeleton.ikConstraints()[0].bendDirection = c.bendPositive ? 1 : -1;
        skeleton.ikConstraints()[0].mix = c.mix;
        skeleton.updateWorldTransform();
        const Bone& lower = skeleton.bones()[2];
        EXPECT_NEAR(lower.worldX, c.elbowX, 1e-3);
        EXPECT_NEAR(lower.worldY, c.elbowY, 1e-3);
        // The tip is 10 units along the bone's own x axis, whose world direction is (m00, m10).
        // For the first case that is (10, 0) + 10 * (0, 1) = (10, 10).
        EXPECT_NEAR(lower.worldX + lower.m00 * 10, c.tipX, 1e-3);
        EXPECT_NEAR(lower.worldY + lower.m10 * 10, c.tipY, 1e-3);
        // The local rotation is untouched; only the applied one moves.
        EXPECT_FLOAT_EQ(skeleton.bones()[1].rotation, 0);
    }
}

TEST(SpineSkeleton, OneBoneIkPointsAtItsTargetAndTheTimelineFadesIt)
{
    const char* text = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 2, "length": 5},
        {"name": "goal", "parent": "root", "x": 2, "y": 10}],
        "ik": [{"name": "aim", "bones": ["arm"], "target": "goal", "mix": 0.5}]})";
    Loaded f = load(text);
    Skeleton skeleton(*f.data);
    skeleton.updateWorldTransform();
    // The goal is straight above the arm, at (2, 10) against (2, 0), which is a direction of 90
    // degrees. A mix of 0.5 goes halfway there from the unturned setup pose, giving 45.
    EXPECT_NEAR(skeleton.bones()[1].worldRotation, 45, 1e-3);
    skeleton.ikConstraints()[0].mix = 1;
    skeleton.yDown = true;
    skeleton.updateWorldTransform();
    const Bone& arm = skeleton.bones()[1];
    const Bone& goal = skeleton.bones()[2];
    // With full mix the arm's x axis has to point along the line from the arm to the goal.
    // Comparing the two directions, not a fixed angle, keeps the check independent of which way y
    // grows.
    EXPECT_NEAR(std::atan2(goal.worldY - arm.worldY, goal.worldX - arm.worldX),
                std::atan2(arm.m10, arm.m00), 1e-4);

    Loaded chain = load(spinefixtures::kIk);
    Skeleton relaxed(*chain.data);
    const Animation* relax = chain.data->findAnimation("relax");
    relax->apply(relaxed, -1, 0.5f, false, nullptr);
    EXPECT_FLOAT_EQ(relaxed.ikConstraints()[0].mix, 0.5f);
    // The mix blends between keys but the bend direction does not: halfway it is still 1, and it
    // becomes -1 only at the later time.
    EXPECT_EQ(relaxed.ikConstraints()[0].bendDirection, 1);
    relax->apply(relaxed, 0.5f, 1, false, nullptr);
    EXPECT_FLOAT_EQ(relaxed.ikConstraints()[0].mix, 0);
    EXPECT_EQ(relaxed.ikConstraints()[0].bendDirection, -1);
}
