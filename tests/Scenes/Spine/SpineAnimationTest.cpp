/*
 * Loads a small puppet through SpineAnimation and checks the pixels it draws, the answers of its
 * calls and the reference counts of what it uses. The fixture writes the puppet's files for a
 * test; make builds an unloaded animation, ready takes it through load, lock, placing and a first
 * update, and drawn renders it on a cleared scene. The tests on the request queue and the fade
 * leave that order or stop part-way to see what happens between the steps. The mesh tests replace
 * attachments in the skeleton's JSON text.
 */
#include "Scenes/Spine/SpineAnimation.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Framework/HoSpineAtlasResource.h"
#include "Framework/HoTexture.h"
#include "Platform/Spine/SpineAnimationState.h"
#include "Platform/Spine/SpineSkeleton.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"
#include "Scenes/ReferencePictureSupport.h"
#include "Scenes/Spine/SpineTestSupport.h"

using namespace picturetest;

namespace {

// The puppet with meshes: the tip becomes an 8 x 8 mesh square on the
// finger; the body a square skinned half on the root and half on the arm, so
// that moving the arm stretches it.
std::string spineMeshPuppet()
{
    std::string skeleton = spinetest::kSkeleton;
    const std::string small = R"("small": { "path": "hand", "width": 4, "height": 4 })";
    // The searched text has to match kSkeleton letter for letter: if it is not found, find gives
    // npos and replace throws std::out_of_range.
    skeleton.replace(skeleton.find(small), small.size(),
                     R"("small": { "type": "mesh", "path": "hand", "uvs": [0,0, 1,0, 1,1, 0,1],
                                   "triangles": [0,1,2, 0,2,3], "vertices": [-4,4, 4,4, 4,-4, -4,-4], "hull": 4 })");
    const std::string body = R"("body": { "body": { "width": 8, "height": 8 } })";
    // A skinned vertex is a bone count, then bone index, x, y and weight for that bone. "1,
    // 1,-4,4,1" hangs on the arm alone; the arm stands at x 8, so this corner lies 4 right of the
    // root. The corners on bone 0 lie 4 left of it, which makes the square 8 wide.
    skeleton.replace(skeleton.find(body), body.size(),
                     R"("body": { "body": { "type": "skinnedmesh", "uvs": [0,0, 1,0, 1,1, 0,1],
                                  "triangles": [0,1,2, 0,2,3],
                                  "vertices": [1, 0,-4,4,1,  1, 1,-4,4,1,  1, 1,-4,-4,1,  1, 0,-4,-4,1], "hull": 4 } })");
    return skeleton;
}

class SpineAnimationTest : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        // A skip in the base set-up returns only from that function, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        ASSERT_TRUE(spinetest::writePuppet(data.file("puppet"), "puppet"));
    }

    // Only names the files. Reading them is left to load, so a test can make requests before it.
    std::unique_ptr<SpineAnimation> make()
    {
        return std::make_unique<SpineAnimation>(data.data("puppet/puppet.atlas"), data.data("puppet/puppet.json"),
                                                "office", manager());
    }
    // Loaded and locked, at (20, 32), posed once.
    std::unique_ptr<SpineAnimation> ready()
    {
        auto spine = make();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that returns one.
        EXPECT_TRUE(spine->load());
        spine->lockResources();
        spine->x = 20;
        spine->y = 32;
        // The update comes after the lock, since requests made before the load are carried out
        // only once the animation is both loaded and locked.
        spine->update(0);
        return spine;
    }
    void drawn(SpineAnimation& spine)
    {
        // Without the clearing, a slot hidden between two drawings would keep its old pixels.
        scene.clear(kBlack);
        spine.render(1);
    }
};

TEST_F(SpineAnimationTest, DrawsItsRegionsWhereTheBonesAreAndSkipsHiddenSlots)
{
    auto spine = ready();
    drawn(*spine);
    EXPECT_EQ(scene.pixel(20, 32), kRed);   // body, 8 x 8 on the root
    EXPECT_EQ(scene.pixel(28, 30), kGreen); // arm, 8 to the right
    EXPECT_EQ(scene.pixel(36, 32), kGreen); // tip, 4 x 4, 16 to the right
    // The tip is 4 wide round x 36 and ends at 38, so 39 already shows the background.
    EXPECT_EQ(scene.pixel(39, 32), kBlack);
    EXPECT_EQ(scene.pixel(20, 20), kBlack);

    // The arm and everything below its bone go; the body stays.
    EXPECT_TRUE(spine->showParentSlot("arm", true));
    drawn(*spine);
    EXPECT_EQ(scene.pixel(20, 32), kRed);
    EXPECT_EQ(scene.pixel(28, 30), kBlack);
    EXPECT_EQ(scene.pixel(36, 32), kBlack);
    // The flags of the two calls run opposite ways: true hides in showParentSlot and shows in
    // showSlot. This call therefore brings back the tip that the hidden arm took with it.
    EXPECT_TRUE(spine->showSlot("tip", true));
    drawn(*spine);
    EXPECT_EQ(scene.pixel(36, 32), kGreen);
    spine->unlockResources();
}

TEST_F(SpineAnimationTest, TheMaskElementCutsTheDrawingToItsPicture)
{
    makePicture("mask.png", 16, 16, "white");
    HoSceneImage picture;
    picture.load(path("mask.png"));
    picture.lockResources();
    ESceneElement mask;
    mask.renderable = &picture;
    // A 12 x 16 rectangle from x 14 to 26: the body and the arm's left half.
    mask.absolute.x.setNumber(20);
    mask.absolute.y.setNumber(32);
    mask.absolute.width.setNumber(12);
    mask.absolute.height.setNumber(16);
    mask.absolute.angle.setNumber(0);

    auto spine = ready();
    spine->setMaskElement(&mask);
    drawn(*spine);
    EXPECT_EQ(scene.pixel(20, 32), kRed);
    // The arm spans x 24 to 32 and the mask ends at 26, so 25 keeps its colour and 28 is cut away.
    EXPECT_EQ(scene.pixel(25, 30), kGreen);
    EXPECT_EQ(scene.pixel(28, 30), kBlack);
    EXPECT_EQ(scene.pixel(36, 32), kBlack);
    spine->unlockResources();
    // The picture is a local object, so the element lets go of it before either is destroyed.
    mask.renderable = nullptr;
    picture.unlockResources();
}

TEST_F(SpineAnimationTest, APageWithoutSizeTakesItsPicturesSize)
{
    std::string atlas = spinetest::kAtlas;
    // Without this line only the picture's own 16 x 8 can turn region places into texture
    // coordinates: the body then ends at 8 / 16 = 0.5, where the hand begins. The changed file has
    // to be written before ready loads it.
    atlas.erase(atlas.find("size: 16,8\n"), std::string("size: 16,8\n").size());
    testsupport::writeFile(data.file("puppet") / "puppet.atlas", atlas);
    auto spine = ready();
    drawn(*spine);
    EXPECT_EQ(scene.pixel(20, 32), kRed);
    EXPECT_EQ(scene.pixel(36, 32), kGreen);
    spine->unlockResources();
}

TEST_F(SpineAnimationTest, RequestsBeforeTheLoadWaitForTheFirstUpdateOnceLoadedAndLocked)
{
    auto spine = make();
    // Queued: play, mix, mix all, show slot, show parent slot.
    EXPECT_TRUE(spine->playAnimation("idle", true, -1));
    EXPECT_TRUE(spine->setMix("idle", "wave", 0.25f));
    EXPECT_TRUE(spine->showSlot("arm", false));
    EXPECT_TRUE(spine->showParentSlot("body", true));
    EXPECT_TRUE(spine->playAnimation("wave", false, 0.5f));
    // Not queued: they fail until the load.
    EXPECT_FALSE(spine->setSkin("default"));
    EXPECT_FALSE(spine->setSpeed(2));
    EXPECT_FALSE(spine->rotateSlot("arm", 10));
    EXPECT_FALSE(spine->setAfterLoop(nullptr));
    // Five requests were accepted and four refused; the count shows that a refused one leaves
    // nothing in the queue.
    EXPECT_EQ(spine->queuedCommandCount(), 5);

    ASSERT_TRUE(spine->load());
    spine->update(0.01f);
    EXPECT_EQ(spine->queuedCommandCount(), 5); // loaded, not locked: time only
    spine->lockResources();
    spine->update(0.01f);
    EXPECT_EQ(spine->queuedCommandCount(), 0);
    EXPECT_TRUE(spine->isSlotHidden("arm"));
    EXPECT_TRUE(spine->isSlotHidden("body"));
    platform::spine::TrackEntry* entry = spine->state()->current(0);
    // ASSERT, because the entry is dereferenced next.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->animation->name, "wave"); // the last play wins, mixed from idle
    const auto* idle = spine->skeletonData()->findAnimation("idle");
    const auto* wave = spine->skeletonData()->findAnimation("wave");
    // A mix belongs to an ordered pair: idle to wave has the 0.25 from setMix, while wave to idle
    // was not set and reads 0. The 0.5 given when wave was played shows on wave to wave and leaves
    // idle to wave alone.
    EXPECT_FLOAT_EQ(spine->state()->data().getMix(idle, wave), 0.25f);
    EXPECT_FLOAT_EQ(spine->state()->data().getMix(wave, wave), 0.5f);
    EXPECT_FLOAT_EQ(spine->state()->data().getMix(wave, idle), 0.0f);
    spine->unlockResources();
}

// The answers change with the load, so they cannot be read simply as success: setMix gives true
// while it is queued and false afterwards, and showParentSlot gives true for an unknown slot where
// showSlot gives false.
TEST_F(SpineAnimationTest, ResultsOnceLoaded)
{
    auto spine = make();
    // Loading is enough for the calls below; the textures stay unlocked throughout.
    ASSERT_TRUE(spine->load());
    EXPECT_FALSE(spine->setMix("idle", "wave", 1)); // false even when set
    EXPECT_FALSE(spine->setMix("idle", "nope", 1));
    EXPECT_TRUE(spine->showParentSlot("nope", true));
    EXPECT_FALSE(spine->showSlot("nope", true));
    EXPECT_FALSE(spine->playAnimation("nope", true, -1));
    EXPECT_FALSE(spine->setSkin("nope"));
    EXPECT_TRUE(spine->setSkin("plain"));
    EXPECT_FALSE(spine->rotateSlot("nope", 1));
    EXPECT_TRUE(spine->mixAll(0.3f));
    const auto* idle = spine->skeletonData()->findAnimation("idle");
    const auto* wave = spine->skeletonData()->findAnimation("wave");
    // mixAll reaches pairs of different animations; the mix of idle with itself stays 0.
    EXPECT_FLOAT_EQ(spine->state()->data().getMix(wave, idle), 0.3f);
    EXPECT_FLOAT_EQ(spine->state()->data().getMix(idle, idle), 0.0f);
    EXPECT_FALSE(spine->seek(-1));
    EXPECT_TRUE(spine->playAnimation("idle", true, -1));
    // The time lies inside idle's 0.2 seconds, so looping does not affect the value read back.
    EXPECT_TRUE(spine->seek(0.15f));
    EXPECT_FLOAT_EQ(spine->state()->current(0)->time, 0.15f);
}

TEST_F(SpineAnimationTest, FadesInOnceDrawableWhenDrawnBefore)
{
    auto early = make();
    ASSERT_TRUE(early->load());
    early->render(1); // not locked yet: starts the fade
    EXPECT_TRUE(early->isFading());
    early->lockResources();
    int steps = 0;
    // The limit of 100 keeps a fade that does not end from hanging the test. 33 steps of 0.01
    // leave the fade unfinished, and the 34th, at 0.34 seconds, completes it.
    while (early->isFading() && steps < 100) {
        early->update(0.01f);
        ++steps;
    }
    EXPECT_EQ(steps, 34);
    EXPECT_FLOAT_EQ(early->fade(), 1.0f);
    early->unlockResources();

    // The contrast: ready locks before the first render, so drawing starts no fade.
    auto prompt = ready();
    prompt->render(1);
    EXPECT_FALSE(prompt->isFading());
    prompt->unlockResources();
}

TEST_F(SpineAnimationTest, TurningASlotTurnsItInEverySkeletonOfTheSameFiles)
{
    auto first = make();
    auto second = make();
    ASSERT_TRUE(first->load());
    ASSERT_TRUE(second->load());
    // Both animations name the same files and so share one atlas resource, which counts each of
    // them.
    EXPECT_EQ(first->atlasResource(), second->atlasResource());
    EXPECT_EQ(first->atlasResource()->referenceCount(), 2);
    EXPECT_TRUE(first->rotateSlot("arm", 30));
    // The turn is stored in the setup values both skeletons share. The second one takes it over
    // when its bones return to the setup pose; bone 1 is the arm, after the root.
    second->skeleton()->setBonesToSetupPose();
    EXPECT_FLOAT_EQ(second->skeleton()->bones()[1].rotation, 30.0f);
    // Kept as a plain pointer, since both animations are destroyed before the checks. The resource
    // outlives them, with a count of 0 and its skeleton data dropped.
    HoSpineAtlasResource* resource = first->atlasResource();
    first.reset();
    second.reset();
    EXPECT_EQ(resource->referenceCount(), 0);
    EXPECT_EQ(resource->skeletonData(), nullptr);
}

TEST_F(SpineAnimationTest, AttachedElementsFollowTheirSlotUntilDetachedOrDestroyed)
{
    auto spine = ready();
    // Held by a unique_ptr so that the test can destroy it while it is still attached.
    auto follower = std::make_unique<ESceneElement>();
    ESceneElement other;
    spine->attachElement(follower.get(), "tip");
    spine->attachElement(&other, "arm");
    spine->update(0);
    // The finger's world place (16, 0) plus the skeleton's position.
    EXPECT_FLOAT_EQ(follower->x.numberOr(0), 36.0f);
    EXPECT_FLOAT_EQ(follower->y.numberOr(0), 32.0f);
    // The arm's bone is 8 to the right of the root: 20 + 8 = 28.
    EXPECT_FLOAT_EQ(other.x.numberOr(0), 28.0f);

    spine->attachElement(follower.get(), "arm"); // moves to the new slot
    // Still two entries, so the follower's old place on the tip is gone. Slots are numbered in
    // draw order, body 0, arm 1 and tip 2, and both elements now hang on the arm.
    EXPECT_EQ(spine->attachedElements().size(), 2u);
    EXPECT_EQ(spine->attachedSlots()[1], 1);
    spine->attachElement(follower.get(), "nope"); // an unknown slot detaches
    EXPECT_EQ(spine->attachedElements().size(), 1u);

    // A destroyed element is forgotten, as attached element and as mask.
    spine->attachElement(follower.get(), "tip");
    spine->setMaskElement(follower.get());
    follower.reset();
    EXPECT_EQ(spine->attachedElements().size(), 1u);
    EXPECT_EQ(spine->attachedElements()[0], &other);
    EXPECT_EQ(spine->maskElement(), nullptr);
    // An update writes places into the attached elements, so an entry left behind for the
    // destroyed follower would be written to here.
    spine->update(0.01f);
    spine->unlockResources();
}

TEST_F(SpineAnimationTest, TheElementLoadsStepsDrawsAndDeletesItsSkeleton)
{
    // Fetching the page does not count as a use: the count is 1 once the element has locked it, so
    // it follows the element's hold alone.
    HoTexture* page = manager()->getTexture(data.data("puppet/puppet.png").c_str(), 0, true);
    auto element = std::make_unique<ESceneElement>();
    element->x.setNumber(20);
    element->y.setNumber(32);
    element->sx.setNumber(1);
    element->sy.setNumber(1);
    element->alpha.setNumber(1);
    element->updateTransform();
    element->spine = new SpineAnimation(data.data("puppet/puppet.atlas"), data.data("puppet/puppet.json"), "office",
                                        manager());
    element->lockResources();
    // The test does not call load itself; the element's lockResources both loads the skeleton and
    // locks its textures.
    ASSERT_TRUE(element->spineLoaded);
    EXPECT_TRUE(element->spine->isResourcesRetained());
    EXPECT_EQ(page->referenceCount(), 1);

    // The timeline step hands over the place and the mirror flags.
    element->flipX.setNumber(1);
    element->updateAnimation();
    EXPECT_FLOAT_EQ(element->spine->x, 20.0f);
    scene.clear(kBlack);
    element->draw(1, false, 1);
    EXPECT_EQ(scene.pixel(20, 32), kRed);
    // Mirrored about x 20, the arm's centre moves from 28 to 12.
    EXPECT_EQ(scene.pixel(12, 30), kGreen); // the arm points left
    EXPECT_EQ(scene.pixel(28, 30), kBlack);

    // A transparent element draws nothing of it.
    element->alpha.setNumber(0);
    scene.clear(kBlack);
    element->draw(1, false, 1);
    EXPECT_EQ(scene.pixel(20, 32), kBlack);

    element->unlockResources();
    EXPECT_FALSE(element->spine->isResourcesRetained());
    EXPECT_EQ(page->referenceCount(), 0);
    // Destroyed while locked, the element gives the textures back.
    element->lockResources();
    EXPECT_EQ(page->referenceCount(), 1);
    element.reset();
    EXPECT_EQ(page->referenceCount(), 0);
}

TEST_F(SpineAnimationTest, MeshesAndSkinnedMeshesAreDrawnFromTheirTriangles)
{
    ASSERT_TRUE(spinetest::writePuppet(data.file("meshes"), "meshes", spineMeshPuppet()));
    SpineAnimation spine(data.data("meshes/meshes.atlas"), data.data("meshes/meshes.json"), "office", manager());
    ASSERT_TRUE(spine.load());
    spine.lockResources();
    spine.x = 20;
    spine.y = 32;
    spine.update(0);
    scene.clear(kBlack);
    spine.render(1);
    // The body spans from the root's left edge to the arm's: x 16 to 24.
    EXPECT_EQ(scene.pixel(17, 32), kRed);
    // This side is held by the arm's vertices: the right edge is 20 + 8 - 4 = 24.
    EXPECT_EQ(scene.pixel(23, 32), kRed);
    EXPECT_EQ(scene.pixel(14, 32), kBlack);
    // The tip: x 32 to 40.
    EXPECT_EQ(scene.pixel(36, 32), kGreen);
    EXPECT_EQ(scene.pixel(41, 32), kBlack);
    spine.unlockResources();
}

TEST_F(SpineAnimationTest, ATurnedTintedSkeletonDrawsItsReferencePicture)
{
    // A page of many colours and alphas, so that every texel read shows: the
    // regions, the mesh and the skinned mesh turned by the root, twice the
    // size, tinted and half transparent, over a coloured ground.
    if (!testsupport::haveTool("/usr/bin/python3"))
        HO_SKIP_WITHOUT_TOOL() << "Debian's python3 missing";
    ASSERT_TRUE(spinetest::writePuppet(data.file("turned"), "turned", spineMeshPuppet()));
    // The script replaces the red and lime page that writePuppet made, so it runs after it and
    // before the load. Alpha stays between 128 and 255; the texel at x 1, y 0 is (53, 13, 0, 165).
    testsupport::writeFile(data.file("turned") / "page.py",
                           "from PIL import Image\n"
                           "p = Image.new('RGBA', (16, 8))\n"
                           "p.putdata([((x * 53) % 256, (y * 71 + x * 13) % 256, (x * y * 29) % 256,\n"
                           "            128 + ((x + y) * 37) % 128) for y in range(8) for x in range(16)])\n"
                           "p.save('puppet.png')\n");
    ASSERT_EQ(testsupport::runCommand("/usr/bin/python3 page.py", data.file("turned")), 0);
    SpineAnimation spine(data.data("turned/turned.atlas"), data.data("turned/turned.json"), "office", manager());
    ASSERT_TRUE(spine.load());
    spine.lockResources();
    spine.x = 14;
    spine.y = 24;
    spine.scaleX = 2;
    spine.scaleY = 2;
    spine.rotation = -25;
    spine.r = 1.0f;
    spine.g = 0.8f;
    spine.b = 0.6f;
    spine.a = 0.75f;
    spine.update(0);
    spine.update(0);
    scene.clear(0xFF204060u);
    spine.render(1);
    // The comparison leaves out the alpha channel and tolerates a difference of 2 in the others.
    // Of 64 x 64 = 4096 pixels, 4096 / 1000 = 4 may differ by more; a fifth fails the test.
    refpicture::expectReference(scene.backBuffer(), 64, 64, "tests/Scenes/data/spine_turned.png");
    spine.unlockResources();
}

TEST_F(SpineAnimationTest, MeshesOfAThousandCoordinatesOrMoreAreNotDrawn)
{
    // A fan of n vertices on a circle of radius 4 round the finger, plus
    // its centre: drawn below 1000 coordinates, left out from there on.
    struct Case {
        int vertices;
        bool drawn;
    };
    // A vertex has two coordinates: 499 vertices make 998 and are drawn, 500 make exactly 1000 and
    // are not.
    const Case cases[] = {{499, true}, {500, false}, {700, false}};
    for (const Case& c : cases) {
        std::string uvs = "0.5,0.5", vertices = "0,0", triangles;
        for (int i = 1; i < c.vertices; ++i) {
            // Vertex 0 is the centre, so the circle is shared among the other n - 1.
            const double angle = 6.283185307 * (i - 1) / (c.vertices - 1);
            // The texture circle has radius 0.5 round (0.5, 0.5) and so stays within the region.
            // to_string writes six fixed decimals, which keeps sines close to zero out of exponent
            // form.
            uvs += "," + std::to_string(0.5 + 0.5 * std::cos(angle)) + "," + std::to_string(0.5 + 0.5 * std::sin(angle));
            vertices += "," + std::to_string(4 * std::cos(angle)) + "," + std::to_string(4 * std::sin(angle));
            // A triangle joins the centre to two neighbours on the rim, so the first one, 0,1,2,
            // comes at i = 2. 499 vertices give 497 triangles.
            if (i > 1)
                triangles += (triangles.empty() ? "" : ",") + std::string("0,") + std::to_string(i - 1) + "," +
                             std::to_string(i);
        }
        std::string skeleton = spinetest::kSkeleton;
        const std::string small = R"("small": { "path": "hand", "width": 4, "height": 4 })";
        skeleton.replace(skeleton.find(small), small.size(),
                         "\"small\": { \"type\": \"mesh\", \"path\": \"hand\", \"uvs\": [" + uvs +
                             "], \"triangles\": [" + triangles + "], \"vertices\": [" + vertices + "] }");
        // Each count gets its own folder and file names, because animations of the same files
        // share one loaded resource.
        const std::string stem = "fan" + std::to_string(c.vertices);
        ASSERT_TRUE(spinetest::writePuppet(data.file(stem), stem, skeleton));
        SpineAnimation spine(data.data(stem + "/" + stem + ".atlas"), data.data(stem + "/" + stem + ".json"),
                             "office", manager());
        ASSERT_TRUE(spine.load()) << c.vertices;
        spine.lockResources();
        spine.x = 20;
        spine.y = 32;
        spine.update(0);
        scene.clear(kBlack);
        spine.render(1);
        EXPECT_EQ(scene.pixel(36, 32) == kGreen, c.drawn) << c.vertices;
        EXPECT_EQ(scene.pixel(20, 32), kRed) << c.vertices; // the rest is drawn either way
        spine.unlockResources();
    }
}

} // namespace
