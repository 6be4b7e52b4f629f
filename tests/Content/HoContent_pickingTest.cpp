/*
 * Tests the flights that carry items and pictures across the screen: their path and size over
 * time, what they deliver, their particle effects and their drawing. Most tests run HoPicking over
 * PickingFake: start() lists a flight record, step() advances it by one update, and the fake view
 * records what the flight asked of its owner. Finished records can stay listed while their trails
 * fade, so tests read a flight after it ended. One test uses a started HoContent, and the drawing
 * tests render to pixels. Both fixtures overwrite the global screenMetrics and put it back, and
 * both end the flights before freeing items and pictures.
 */
#include "Content/HoContent.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Content/ContentTestSupport.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPicking.h"
#include "Content/HoPickingAnimation.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"
#include "Scenes/HoClickState.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoSceneImage.h"
#include "Scenes/PictureTestSupport.h"
#include "Scenes/HoSceneCamera.h"
#include "Scenes/HoScenePlayer.h"
#include "Script/HoScriptSignal.h"
#include "Script/ScriptTestSupport.h"

namespace {

using contenttest::name;

// What the flights ask of the content (HoPicking::View), answered by the
// test: a core over the test's package, the system scene, the items the
// content owns, effects started from the elements of a "particles" scene on
// a pool of the test's own, and records of what the content would do for
// its strip and its busy accounting.
class PickingView : public HoPicking::View {
public:
    // A showFlyingItem call.
    struct Shown {
        HoInventoryItem* item;
        // True for an item that flies in for the first time, false for one that flies back from
        // the pointer and already has its place in the strip.
        bool join;
    };
    // An effect started for the content to keep and step.
    struct Kept {
        std::string effect;
        // Borrowed from the view's pool and owed back to it through giveKeptBack().
        HoParticleSystemInstance* instance;
    };

    PickingView() = default;
    PickingView(const PickingView&) = delete;
    PickingView& operator=(const PickingView&) = delete;
    // The destructor body runs before the members are destroyed, so the pool still exists when the
    // kept instances go back to it.
    ~PickingView() { giveKeptBack(); }

    HoEngine* core() const override { return coreObject; }
    const char* name() const override { return "main"; }
    HoResourceManager* resourceManager() override
    {
        // HoPicking is built over this view before the fixture fills in coreObject, so a null core
        // is a valid state here and yields a null manager.
        return coreObject != nullptr ? coreObject->getResourceManager() : nullptr;
    }
    HoScene* getSystemScene() const override { return system; }
    HoScriptFunction* diaryPickedFunction() const override { return nullptr; }
    bool ownsItem(const HoInventoryItem* item) const override
    {
        // Compares pointers, so an item counts as owned only after a test has pushed it into this
        // list; equal names do not matter.
        return std::find(items.begin(), items.end(), item) != items.end();
    }
    // Looks the effect up by element name in the particles scene and returns null when the scene
    // or the element is absent. An instance taken with keep set is also noted in kept, and the
    // view gives it back; without keep, returning it to the pool is left to the caller.
    HoParticleSystemInstance* startHudParticles(const char* effect, bool start, bool keep) override
    {
        ESceneElement* element = particles != nullptr ? particles->findElement(effect) : nullptr;
        if (element == nullptr)
            return nullptr;
        HoParticleSystemInstance* instance = pool.takeInstance();
        instance->start(element, start, nullptr, nullptr, 0.0f, 0.0f, HoScenePlayer::kNoLayer);
        if (keep)
            kept.push_back(Kept{effect, instance});
        return instance;
    }
    HoParticleSystemInstancePool& particlePool() override { return pool; }
    void showFlyingItem(HoInventoryItem* item, bool join) override { shown.push_back(Shown{item, join}); }
    void holdStripAfterArrival() override { ++stripHolds; }
    // The content's busy count grows by the flights that hold clicks back.
    void countRunningFlight(bool holdsClicks) override
    {
        // A running flight that does not hold clicks back leaves the count alone, so a step with
        // only such flights returns 0.
        if (holdsClicks)
            ++busy;
    }

    void giveKeptBack()
    {
        for (const Kept& k : kept)
            pool.giveBack(k.instance);
        // Emptying the list lets the call be repeated: the fixture calls it explicitly and the
        // destructor calls it again, and an instance must go back to the pool only once.
        kept.clear();
    }

    HoEngine* coreObject = nullptr;
    HoScene* system = nullptr;
    HoScene* particles = nullptr;
    std::vector<HoInventoryItem*> items;
    HoParticleSystemInstancePool pool;
    std::vector<Shown> shown;
    std::vector<Kept> kept;
    int32_t stripHolds = 0;
    // Reset by PickingFake::step() but not by start(), so right after a start it still holds what
    // the start itself counted.
    int32_t busy = 0;
};

// Flights over a fake of their view on a core over a package: a system
// scene, a room, the "hud" scene with the pickup elements and the
// "particles" scene whose trail, click and arrival elements emit
// short-lived particles; the room's "key" element (a picture of 40 × 20 at
// (100, 500)) stands for the item "key". The scenes' scripts run on a host
// of their own; the pointer is the test's.
class PickingFake {
public:
    PickingFake()
        : fx({{"data/particles/spark.particles", "E 100\nL 0.2\n"}})
    {
        // The picture has to be in the package before picture.load() asks for it further down.
        fx.fixture.mountPackage({}, {{"data/pics/key.png", "8x4"}});
        // screenMetrics is global, so its old value is kept for the destructor. With both offsets
        // at 0 an element's absolute place is also its place on the screen, which is why flights
        // start at exactly (100, 500).
        savedMetrics = screenMetrics;
        screenMetrics.offsetX = 0.0f;
        screenMetrics.offsetY = 0.0f;
        system = addScene("game");
        host.system = system;
        room = addScene("room");
        hud = addScene("hud");
        // Created in a statement of its own because the order in which function arguments are
        // evaluated is not fixed; this way the back element is added to the scene before the front
        // one.
        ESceneElement* pickupBack = addElement(hud, "pickup_back");
        picking.setPickupElements(pickupBack, addElement(hud, "pickup_front"));
        particles = addScene("particles");
        for (const char* effect : {"object_found", "object_found2", "object_found3", "object_found4",
                                   "object_pick_click", "item_in_inventory"}) {
            ESceneElement* e = addElement(particles, (std::string(effect) + ":spark.particles").c_str());
            // The effect elements name a particle file after the colon and are set up here, before
            // any flight can start an instance from them.
            e->setup();
        }
        view.coreObject = fx.core.get();
        view.system = system;
        view.particles = particles;
        // The item and the picture come before the key element, because addPictureElement() stores
        // the item and the address of the picture in the element.
        item = addItem("key");
        picture.load(name("data/pics/key.png"));
        key = addPictureElement("key");
    }
    ~PickingFake()
    {
        // Flights still running arrive while their scenes and items exist.
        picking.recycleAll();
        // Comes after recycleAll(), which delivers items still in flight and can thereby add
        // arrival effects to the kept list. Comes before the scenes are cleared, because the kept
        // instances were started from elements of the particles scene.
        view.giveKeptBack();
        scenes.clear();
        screenMetrics = savedMetrics;
    }
    PickingFake(const PickingFake&) = delete;
    PickingFake& operator=(const PickingFake&) = delete;

    HoScene* addScene(const char* sceneName)
    {
        auto scene = std::make_unique<HoScene>();
        scene->initialize(name(sceneName), name("data/scenes/test"));
        scene->scriptContext = new HoScriptContext(&host, scene.get());
        host.scenes.push_back(scene.get());
        // The scene lives on the heap, so the raw pointers handed to callers and to the host stay
        // valid when this vector grows.
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }
    static ESceneElement* addElement(HoScene* scene, const char* text)
    {
        auto* e = new ESceneElement();
        e->initialize(scene, text);
        return scene->addElement(e);
    }
    // An item the content owns.
    HoInventoryItem* addItem(const char* itemName)
    {
        items.push_back(std::make_unique<HoInventoryItem>(nullptr, name(itemName), 0));
        view.items.push_back(items.back().get());
        return items.back().get();
    }
    // A picture element of the room standing for `item`, 40 × 20 about its
    // centre at (100, 500).
    ESceneElement* addPictureElement(const char* text)
    {
        ESceneElement* e = addElement(room, text);
        e->renderable = &picture;
        // This is always the fixture's first item, whatever the element is called; a test that
        // wants another item behind the element overwrites it afterwards.
        e->inventory.setObject(item, vtInventoryItem);
        e->sx.setNumber(1.0f);
        e->sy.setNumber(1.0f);
        // The absolute place is written directly rather than derived from a layout. The pivot of
        // 0.5 makes (100, 500) the centre of the picture, not its corner.
        e->absolute.x.setNumber(100.0f);
        e->absolute.y.setNumber(500.0f);
        e->absolute.width.setNumber(40.0f);
        e->absolute.height.setNumber(20.0f);
        e->absolute.pivotX.setNumber(0.5f);
        e->absolute.pivotY.setNumber(0.5f);
        return e;
    }
    // The item's slot: hit box centre (300, 700), 20 × 20.
    void placeItem()
    {
        // Flights aim at the centre of the hit box: 290 + 20 / 2 = 300 across and 690 + 20 / 2 =
        // 700 down.
        item->hitLeft = 290.0f;
        item->hitTop = 690.0f;
        item->x = 290.0f;
        item->y = 690.0f;
        item->width = 20.0f;
        item->height = 20.0f;
    }
    // Call it before start(): the scale mode is applied there, and shrinkLeft is already set when
    // start() returns.
    void setting(const char* text) { fx.core->getGameConfig()->readText(text); }

    // One interface step as the content's tick runs it; returns the busy
    // count the step added.
    int32_t step()
    {
        // Cleared first, so the result is this update's count alone and not a running total.
        view.busy = 0;
        picking.update();
        return view.busy;
    }
    // The index runs over the listed records, finished ones included, so a flight that has ended
    // can still be read until an update drops it.
    HoPickingAnimation* flight(int32_t index = 0) { return picking.at(index); }
    // The fallback of -1 keeps a property without a number apart from a count that is really 0.
    float itemNumber(const char* property) { return item->getProperty(name(property))->numberOr(-1.0f); }

    contenttest::ContentFixture fx;
    ScreenMetrics savedMetrics{};
    scripttest::TestHost host;
    PickingView view;
    HoClickState clicks;
    // Must stay below view and clicks, which it refers to: members are constructed in this order
    // and destroyed in reverse, so both exist for as long as it does.
    HoPicking picking{view, clicks};
    std::vector<std::unique_ptr<HoInventoryItem>> items;
    HoScene* system = nullptr;
    HoScene* room = nullptr;
    HoScene* hud = nullptr;
    HoScene* particles = nullptr;
    HoInventoryItem* item = nullptr;
    // Shared by the room's picture elements, which hold only its address, so it has to outlive the
    // scenes.
    HoSceneImage picture;
    ESceneElement* key = nullptr;
    std::vector<std::unique_ptr<HoScene>> scenes;
};

} // namespace

// The place moves evenly from start to end and is lifted by 400 (t - t²). At step 30, t is 0.2 and
// the kind 1 flight is at y = 500 + 40 - 64 = 476. Kinds 1 and 3 also swell by 1 + 4 (t - t²): the
// width is (40 - 4) × 1.64 = 59.04, and the height of 29.52 keeps the element's 2:1 shape although
// the slot is square. Kind 4 keeps its size.
TEST(HoContentPickingTest, FlightsFollowTheirArcStepByStep)
{
    struct Case {
        int32_t kind;
        int steps;
        float x, y, width, height, opacity;
    };
    // Kind 1 flies from the element (100, 500; 40 × 20) to the slot (300,
    // 700; 20 × 20), kind 3 to the journal (60, 673; 60 × 60), kind 4 from
    // the pointer (500, 300) with the slot's size; 150 steps in all.
    const Case cases[] = {
        {1, 0, 100.0f, 500.0f, 40.0f, 20.0f, 1.0f},
        {1, 30, 140.0f, 476.0f, 59.04f, 29.52f, 1.0f},
        {1, 75, 200.0f, 500.0f, 60.0f, 30.0f, 1.0f},
        {1, 135, 280.0f, 644.0f, 29.92f, 14.96f, 1.0f},
        {3, 75, 80.0f, 486.5f, 100.0f, 50.0f, 1.0f},
        {3, 135, 64.0f, 619.7f, 78.88f, 39.44f, 0.6666666f},
        {4, 0, 500.0f, 300.0f, 20.0f, 20.0f, 1.0f},
        {4, 75, 400.0f, 400.0f, 20.0f, 20.0f, 1.0f},
        {4, 135, 320.0f, 624.0f, 20.0f, 20.0f, 0.6666666f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " step " + std::to_string(c.steps));
        PickingFake w;
        w.placeItem();
        w.clicks.setPointer(500.0f, 300.0f);
        if (c.kind == 3) {
            // The journal flight carries no item, so the element's own link to one is removed as
            // well.
            w.key->inventory.clear();
            w.picking.start(3, w.key, nullptr, nullptr);
        } else {
            // Kind 4 gets no element because it starts at the pointer set above.
            w.picking.start(c.kind, c.kind == 4 ? nullptr : w.key, w.item, nullptr);
        }
        // The strip's own layout does not run here: the slot stays put.
        w.placeItem();
        for (int i = 0; i < c.steps; ++i)
            w.step();
        HoPickingAnimation* f = w.flight();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->duration, 150);
        ASSERT_EQ(f->elapsed, c.steps);
        // The pose depends on the share of the flight that has passed, so step 135 of 150 is
        // evaluated at t = 0.9.
        const HoPickingPose pose = f->poseAt(static_cast<float>(f->elapsed) / static_cast<float>(f->duration));
        EXPECT_NEAR(pose.x, c.x, 1e-3f);
        EXPECT_NEAR(pose.y, c.y, 1e-3f);
        EXPECT_NEAR(pose.width, c.width, 1e-3f);
        EXPECT_NEAR(pose.height, c.height, 1e-3f);
        EXPECT_NEAR(pose.pivotX, 0.5f, 1e-6f);
        // Kinds 3 and 4 fade out over the last 15 percent of the flight: at t = 0.9 the opacity is
        // 0.1 / 0.15, or two thirds. Kind 1 is still opaque there, as it lands on an item that
        // stays in the strip.
        EXPECT_NEAR(pose.opacity, c.opacity, 1e-5f);
    }
}

TEST(HoContentPickingTest, PivotAndAngleEaseWhileTheTallerSideLeads)
{
    // poseAt() works from the fields of the record alone, so this test needs no HoPicking, scene
    // or item.
    HoPickingAnimation f;
    f.kind = HoPickingAnimation::kIntoJournal;
    f.startWidth = 10.0f;
    f.startHeight = 40.0f;
    f.endWidth = 60.0f;
    f.endHeight = 60.0f;
    f.startPivotX = 0.0f;
    f.startPivotY = 1.0f;
    f.startAngle = 90.0f;
    f.endAngle = 0.0f;
    const HoPickingPose quarter = f.poseAt(0.25f);
    // g = 2t - t² = 0.4375; the height leads: 40 + 20 × 0.25 = 45, the width
    // keeps 1:4; both grow by 1 + 4 (t - t²) = 1.75.
    EXPECT_NEAR(quarter.pivotX, 0.21875f, 1e-6f);
    // Both pivots ease toward the centre, 0.5, by the share g: 0 + 0.5 × 0.4375 = 0.21875 and 1 -
    // 0.5 × 0.4375 = 0.78125. The angle uses the same share: 90 × (1 - 0.4375) = 50.625.
    EXPECT_NEAR(quarter.pivotY, 0.78125f, 1e-6f);
    EXPECT_NEAR(quarter.angle, 50.625f, 1e-4f);
    EXPECT_NEAR(quarter.height, 45.0f * 1.75f, 1e-4f);
    EXPECT_NEAR(quarter.width, 11.25f * 1.75f, 1e-4f);
    EXPECT_NEAR(f.poseAt(1.0f).opacity, 0.0f, 1e-6f);
    // The fade begins at t = 0.85, so the opacity is still full here and reaches 0 only at the
    // end.
    EXPECT_NEAR(f.poseAt(0.85f).opacity, 1.0f, 1e-5f);
}

TEST(HoContentPickingTest, APieceJoinsTheStripAtOnceAndCountsOnArrival)
{
    PickingFake w;
    // The number at the end of the name selects the piece: "_02" is checked below as index 1 of
    // piecePicked.
    ESceneElement* piece = w.addPictureElement("key_02");
    w.item->complex = 1;
    w.item->totalCountValue.setNumber(3.0f);
    w.item->maxCountValue.setNumber(3.0f);
    HoScriptSignal* arrived = w.system->scriptContext->getSignal(name("arrived"));
    w.picking.start(1, piece, w.item, arrived);

    ASSERT_EQ(w.view.shown.size(), 1u);
    EXPECT_EQ(w.view.shown[0].item, w.item) << "shown in the strip from the start";
    EXPECT_TRUE(w.view.shown[0].join) << "it joins the strip";
    EXPECT_EQ(w.item->pickAnimations, 1);
    EXPECT_EQ(w.picking.find(w.item), w.flight());
    EXPECT_EQ(w.view.busy, 1) << "the start counts its tick";

    // Runs 149 steps, one short of the flight's duration of 150, so the step after the loop is the
    // one that delivers.
    for (int i = 1; i < 150; ++i) {
        ASSERT_EQ(w.step(), 1) << "step " << i;
        ASSERT_EQ(w.itemNumber("count"), 0.0f) << "nothing counted in flight";
    }
    // The arrival.
    w.step();
    EXPECT_EQ(w.itemNumber("count"), 1.0f);
    EXPECT_EQ(w.itemNumber("picked"), 1.0f);
    EXPECT_EQ(w.item->piecePicked[1], 1);
    EXPECT_EQ(w.item->pickAnimations, 0);
    // The signal given to start() is raised by the delivery, so a script waiting for it goes on
    // only when the item has arrived.
    EXPECT_TRUE(arrived->fireNext);
    EXPECT_EQ(w.flight()->phase, HoPickingAnimation::kPhaseArrival);
    EXPECT_TRUE(w.picking.pickupFront()->visible);
    EXPECT_FALSE(w.picking.pickupBack()->visible) << "held back";
    ASSERT_EQ(w.view.kept.size(), 1u) << "the arrival effect, for the content to keep";
    EXPECT_EQ(w.view.kept[0].effect, "item_in_inventory");

    // The pickup effects keep the content busy for the rest of 79 steps.
    int busySteps = 0;
    for (int i = 0; i < 100 && w.flight() != nullptr && w.flight()->kind != 0; ++i) {
        // The test sets the element's animation time by hand, from -24 up to 0 at i = 24. While
        // the time is negative the back element stays hidden, although the front one already
        // shows.
        w.picking.pickupBack()->currentTime = static_cast<float>(i - 24);
        busySteps += w.step();
        if (i == 24) {
            EXPECT_TRUE(w.picking.pickupBack()->visible) << "its animation reached 0";
        }
    }
    // The step that brought the arrival was the first of the 79 and lies before this loop, so 78
    // remain to be counted.
    EXPECT_EQ(busySteps, 78);
    EXPECT_FALSE(w.picking.pickupFront()->visible);
    EXPECT_FALSE(w.picking.pickupBack()->visible);
    EXPECT_EQ(w.view.stripHolds, 1) << "the strip stays shown a while";
    EXPECT_EQ(w.item->getCount(), 1) << "delivered once";
}

// An item that is already used up must not be collected again, so start() finishes the flight
// immediately. The record stays listed until the next update removes it.
TEST(HoContentPickingTest, AFlightOfAUsedItemCountsNothing)
{
    PickingFake w;
    w.item->usedValue.setNumber(1.0f);
    w.picking.start(1, w.key, w.item, nullptr);
    EXPECT_TRUE(w.view.shown.empty()) << "not shown in the strip";
    EXPECT_EQ(w.item->pickAnimations, 0) << "never raised, never lowered";
    ASSERT_NE(w.flight(), nullptr);
    EXPECT_EQ(w.flight()->kind, HoPickingAnimation::kFinished) << "ended at once";
    EXPECT_EQ(w.itemNumber("count"), 0.0f);
    w.step();
    EXPECT_EQ(w.picking.count(), 0);
}

TEST(HoContentPickingTest, ADroppedItemFliesBackWithoutCountingAgain)
{
    PickingFake w;
    // The item is collected before it is dropped, so the count is 1 from the start and has to be 1
    // after the landing too.
    w.item->collect(1, 0);
    w.placeItem();
    w.clicks.setPointer(500.0f, 300.0f);
    w.picking.start(4, nullptr, w.item, nullptr);
    EXPECT_EQ(w.item->pickAnimations, 1);
    ASSERT_EQ(w.view.shown.size(), 1u);
    EXPECT_FALSE(w.view.shown[0].join) << "shown in the strip it is in, not added again";
    ASSERT_EQ(w.flight()->phase, HoPickingAnimation::kPhaseFlying);
    EXPECT_EQ(w.flight()->trailEffects[0], nullptr) << "no trails";
    for (int i = 0; i < 150; ++i)
        w.step();
    EXPECT_EQ(w.item->pickAnimations, 0);
    EXPECT_EQ(w.itemNumber("count"), 1.0f);
    EXPECT_TRUE(w.view.kept.empty()) << "no arrival effect";
    // Without trails there is nothing to wait for, so the record leaves the list in the very step
    // it arrives.
    EXPECT_EQ(w.picking.count(), 0) << "kind 4 ends on arrival";
}

// Delivery and ending can be reached by more than one path, so both have to be harmless when
// repeated: the count rises once, and pickAnimations returns to 0 without going below it. The
// record can be read after end() because only an update takes it off the list.
TEST(HoContentPickingTest, EndingTwiceAndDeliveringTwiceCountOnce)
{
    PickingFake w;
    w.picking.start(1, w.key, w.item, nullptr);
    HoPickingAnimation* f = w.flight();
    w.picking.deliver(f);
    w.picking.deliver(f);
    w.picking.end(f);
    w.picking.end(f);
    EXPECT_EQ(w.item->getCount(), 1);
    EXPECT_EQ(w.item->pickAnimations, 0);
    EXPECT_EQ(f->kind, HoPickingAnimation::kFinished);
    EXPECT_EQ(f->picture, nullptr);
}

TEST(HoContentPickingTest, WithScalingAllowedTheElementShrinksBeforeItFlies)
{
    PickingFake w;
    w.setting("inventory.pickup.scale.allowed=1\n");
    // Hidden on purpose: the shrink has to show the element again, which the loop below checks
    // while shrinkLeft is above 0.
    w.key->visible = false;
    w.picking.start(1, w.key, w.item, nullptr);
    HoPickingAnimation* f = w.flight();
    ASSERT_EQ(f->shrinkLeft, 20);
    EXPECT_NE(f->clickEffect, nullptr);
    EXPECT_EQ(f->picture, w.picture.getTexture()) << "no inventory picture, no _picked element";
    int shrinkSteps = 0;
    while (f->shrinkLeft > 0) {
        w.step();
        ++shrinkSteps;
        EXPECT_EQ(f->elapsed, 0) << "the flight waits";
        if (f->shrinkLeft > 0) {
            EXPECT_TRUE(w.key->visible);
            // The scale is shrinkLeft / 20: 0.95 after the first step and 0.25 after the
            // fifteenth.
            EXPECT_NEAR(w.key->sx.numberOr(0.0f), f->shrinkLeft / 20.0f, 1e-6f);
        }
    }
    // The sixteenth step would leave 4 / 20 = 0.2. There the shrink ends early: the element is
    // hidden and shrinkLeft drops straight to 0, so the last four steps are never drawn.
    EXPECT_EQ(shrinkSteps, 16) << "hidden at a fifth of its scale";
    EXPECT_FALSE(w.key->visible);
    ASSERT_NE(f->clickEffect, nullptr);
    EXPECT_GT(f->clickEffect->particles().count(), 0) << "the shrink stepped the click effect";
    // The click effect is stepped by the shrink and not by the flight. Its particles are
    // short-lived, so an unchanged count after 31 more steps shows that nothing advanced it.
    const int32_t clickParticles = f->clickEffect->particles().count();
    w.step();
    EXPECT_EQ(f->elapsed, 1);
    for (int i = 0; i < 30; ++i)
        w.step();
    ASSERT_NE(f->clickEffect, nullptr);
    EXPECT_EQ(f->clickEffect->particles().count(), clickParticles) << "the flight leaves the click effect alone";
    while (f->phase == HoPickingAnimation::kPhaseFlying)
        w.step();
    EXPECT_EQ(f->clickEffect, nullptr) << "given back when the flight arrives";
}

TEST(HoContentPickingTest, TrailsFollowTheDrawnFlightAndTheRecordWaitsForThem)
{
    PickingFake w;
    w.placeItem();
    w.picking.start(3, w.key, nullptr, nullptr);
    HoPickingAnimation* f = w.flight();
    for (HoParticleSystemInstance* trail : f->trailEffects) {
        ASSERT_NE(trail, nullptr);
        EXPECT_FLOAT_EQ(trail->emitterX(), 100.0f);
        EXPECT_FLOAT_EQ(trail->emitterY(), 500.0f);
    }
    // Moving the flight does not start its trails; drawing does. Until the first draw() the mode
    // stays 0 and the emitters rest at the start point.
    EXPECT_EQ(f->trailMode, 0);
    for (int i = 0; i < 75; ++i)
        w.step();
    w.picking.draw();
    EXPECT_EQ(f->trailMode, 2);
    // draw() puts the emitters where the flight is drawn, halfway at t = 0.5: x = (100 + 60) / 2 =
    // 80 and y = 586.5 - 100 = 486.5.
    EXPECT_FLOAT_EQ(f->trailEffects[0]->emitterX(), 80.0f);
    EXPECT_FLOAT_EQ(f->trailEffects[0]->emitterY(), 486.5f);
    for (int i = 0; i < 10; ++i)
        w.step();
    EXPECT_GT(f->trailEffects[0]->particles().count(), 0) << "emitting after the first draw";

    // Taken while the trails are still in use, so the rise by 4 at the end is exactly the four
    // trail instances coming back.
    const int32_t freeBefore = w.view.pool.freeInstances();
    // 75 + 10 + 65 steps make up the 150 of the flight, so it is finished after this loop.
    for (int i = 0; i < 65; ++i)
        w.step();
    EXPECT_EQ(f->kind, HoPickingAnimation::kFinished);
    EXPECT_EQ(w.picking.count(), 1) << "listed while its trails fade";
    for (int i = 0; i < 40 && w.picking.count() > 0; ++i)
        w.step();
    EXPECT_EQ(w.picking.count(), 0);
    EXPECT_EQ(w.view.pool.freeInstances(), freeBefore + 4) << "trails given back";

    // The next flight takes the finished record from the free list.
    w.picking.start(3, w.key, nullptr, nullptr);
    // Records are reused, so a pointer kept from an earlier flight can come to describe a new one.
    // The two checks below make sure the progress and the delivered mark were reset; a stale mark
    // would keep the next item from being counted.
    EXPECT_EQ(w.flight(), f);
    EXPECT_EQ(f->elapsed, 0);
    EXPECT_EQ(f->delivered, 0);
}

TEST(HoContentPickingTest, RecyclingEndsEveryFlightAndGivesItsPictureAndEffectsBack)
{
    PickingFake w;
    w.picking.start(1, w.key, w.item, nullptr);
    w.picking.start(3, w.key, nullptr, nullptr);
    ASSERT_EQ(w.picking.count(), 2);
    HoTexture* texture = w.picture.getTexture();
    ASSERT_NE(texture, nullptr);
    // Both flights use the key's own picture and hold one reference each; the scene image itself
    // adds none.
    EXPECT_EQ(texture->referenceCount(), 2);
    w.picking.recycleAll();
    EXPECT_EQ(w.picking.count(), 0);
    EXPECT_EQ(w.item->getCount(), 1) << "no item is lost in flight";
    EXPECT_EQ(texture->referenceCount(), 0);
    // Only the flight with an item leaves an arrival effect. It belongs to the view by then, so
    // recycleAll() does not return it and the pool is complete only after giveKeptBack().
    ASSERT_EQ(w.view.kept.size(), 1u) << "the arrival effect is the content's to give back";
    w.view.giveKeptBack();
    EXPECT_EQ(w.view.pool.freeInstances(), w.view.pool.instancesMade()) << "every trail given back";
}

// What a started content does for its flights: it shows the item of its
// own that flies in its strip, keeps the arrival effect among its live
// particles, holds the strip out after the arrival and counts a running
// flight as busy; an item of another content flies without it.
TEST(HoContentPickingTest, TheContentShowsItsFlyingItemsKeepsTheirEffectsAndWaitsForThem)
{
    contenttest::ContentFixture fx({{"data/game.cfg", "scenes.paths.inventory=inventory/\n"},
                                    {"data/main/scenes.cfg", "data/main/common/particles/particles\n"},
                                    {"data/main/common/particles/particles.scene",
                                     "O item_in_inventory:spark.particles\nW 10\nH 10\n"},
                                    {"data/particles/spark.particles", "E 100\nL 0.2\n"},
                                    {"data/main/inventory/inventory.cfg", "key\nring\n"}});
    HoContent& content = fx.start();
    HoInventoryItem* key = content.findInventoryItem("key");
    HoInventoryItem* ring = content.findInventoryItem("ring");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(ring, nullptr);

    // Nothing to show: the flight arrives at once.
    content.picking().start(HoPickingAnimation::kIntoInventory, nullptr, key, nullptr);
    // indexOf() gives a negative number for an item that is not in the strip, as checked for the
    // stranger below.
    EXPECT_GE(content.inventoryBar().strip().indexOf(key), 0);
    EXPECT_EQ(content.inventoryBar().pickedToShow(), key);
    EXPECT_EQ(key->getCount(), 1);
    EXPECT_EQ(content.liveParticleCount(), 1) << "the arrival effect";
    EXPECT_EQ(content.inventoryBar().slideInHold(), 200);

    HoInventoryItem stranger(nullptr, name("stranger"), 0);
    content.picking().start(HoPickingAnimation::kIntoInventory, nullptr, &stranger, nullptr);
    EXPECT_LT(content.inventoryBar().strip().indexOf(&stranger), 0);
    EXPECT_EQ(stranger.getCount(), 0);
    EXPECT_EQ(content.liveParticleCount(), 1) << "no arrival without an item";

    // No scene was entered: the transition is put to rest for the test.
    content.setState(HoContent::kStateIdle);
    content.updateActiveScene();
    content.updateActiveScene();
    ASSERT_FALSE(content.isBlocked());
    // This kind starts at the pointer, so unlike the flight of the key above it does not end at
    // once for want of an element.
    content.picking().start(HoPickingAnimation::kBackToSlot, nullptr, ring, nullptr);
    // update() counts the running flight, and the updateActiveScene() call after it has to run
    // before isBlocked() can show that count.
    content.picking().update();
    EXPECT_EQ(content.animationCount(), 1);
    content.updateActiveScene();
    EXPECT_TRUE(content.isBlocked()) << "a running flight holds the player back";

    content.releaseAnimationsAndParticles();
    EXPECT_EQ(content.picking().count(), 0);
    EXPECT_EQ(content.liveParticleCount(), 0);
}

// ---- drawing on the software device ----

namespace {

class PickingDrawTest : public picturetest::PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        if (IsSkipped())
            return;
        savedMetrics = screenMetrics;
        // A screen of 64 × 64 without offsets, so the coordinates of a flight are also pixel
        // positions.
        screenMetrics = ScreenMetrics{64.0f, 64.0f, 32.0f, 32.0f, 0.0f, 0.0f, 64.0f};
        makePicture("ring.png", 8, 8, "red");
        view.coreObject = engine.get();
        ring = std::make_unique<HoInventoryItem>(nullptr, name("ring"), 0);
        item = ring.get();
        view.items.push_back(item);
        item->picture = manager()->getTexture(path("ring.png"));
        item->width = 16.0f;
        item->height = 16.0f;
        // With a size of 16 × 16 the slot's centre, and so the end of the flight, is (48, 48).
        item->hitLeft = 40.0f;
        item->hitTop = 40.0f;
    }
    void TearDown() override
    {
        // A skipped SetUp() returns before the metrics are saved, and restoring them here would
        // then overwrite the global ones with zeros.
        if (!IsSkipped()) {
            // The flights hold pictures and point to the item, so they end first, then the item
            // goes. The base class comes last because the engine and its textures are still needed
            // until then.
            picking.recycleAll();
            ring.reset();
            screenMetrics = savedMetrics;
        }
        PictureTest::TearDown();
    }

    ScreenMetrics savedMetrics{};
    PickingView view;
    HoClickState clicks;
    HoPicking picking{view, clicks};
    std::unique_ptr<HoInventoryItem> ring;
    HoInventoryItem* item = nullptr;
};

} // namespace

TEST_F(PickingDrawTest, AnItemFlyingBackIsDrawnAtItsPoseAndFadesAtTheEnd)
{
    clicks.setPointer(16.0f, 16.0f);
    picking.start(4, nullptr, item, nullptr);
    scene.clear(picturetest::kBlack);
    picking.draw();
    // The item is 16 × 16 about the pointer and covers 8 to 24 on both axes: (9, 9) lies just
    // inside and (25, 25) just outside. The slot at (48, 48) is still empty.
    EXPECT_EQ(scene.pixel(16, 16), picturetest::kRed);
    EXPECT_EQ(scene.pixel(9, 9), picturetest::kRed);
    EXPECT_EQ(scene.pixel(25, 25), picturetest::kBlack);
    EXPECT_EQ(scene.pixel(48, 48), picturetest::kBlack);

    // t = 0.9: (44.8, 8.8), drawn at two thirds of its opacity.
    for (int i = 0; i < 135; ++i)
        picking.update();
    scene.clear(picturetest::kBlack);
    picking.draw();
    const uint32_t faded = scene.pixel(44, 9);
    const uint32_t red = (faded >> 16) & 0xFF;
    // Two thirds of 255 is 170. Over black, a red picture adds nothing to green and blue, so the
    // low 16 bits stay 0.
    EXPECT_NEAR(static_cast<int>(red), 170, 3);
    EXPECT_EQ(faded & 0xFFFF, 0u);
    EXPECT_EQ(scene.pixel(16, 16), picturetest::kBlack);
}

// A flight is drawn in screen coordinates, so the start point has the camera's shift taken off.
// With the centre moved it is 100 - (612 - 512) = 0 and 500 - (434 - 384) = 450. Zoomed twice, the
// shifts are 306 and 217, which gives -206 and 283.
TEST(HoContentPickingTest, TheStartPointTakesTheScenesCameraOff)
{
    struct Case {
        const char* what;
        // A zoom of 0 means that the case gives the room no camera at all.
        float zoom, centreX, centreY;
        float offsetX;
        // The camera element shifts x by its "cx" less half the wide screen over its scale: 700 -
        // 683 / 2 = 358.5, and 100 - 358.5 = -258.5. The y stays at 500.
        float cameraX, cameraScale; // the camera element's "cx" and "sx"; no element at scale 0
        float x, y;
    };
    // The element's absolute place is (100, 500) on a screen of 1024 × 768
    // (1366 wide).
    const Case cases[] = {
        {"no camera", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f, 500.0f},
        {"centre moved", 1.0f, 612.0f, 434.0f, 0.0f, 0.0f, 0.0f, 0.0f, 450.0f},
        {"zoomed twice", 2.0f, 612.0f, 434.0f, 0.0f, 0.0f, 0.0f, -206.0f, 283.0f},
        {"design offset", 1.0f, 512.0f, 384.0f, 171.0f, 0.0f, 0.0f, 271.0f, 500.0f},
        {"camera element", 1.0f, 512.0f, 384.0f, 0.0f, 700.0f, 2.0f, -258.5f, 500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickingFake w;
        // Set after the fixture is built, because its constructor zeroes the offsets; its
        // destructor restores the metrics it saved before that.
        screenMetrics = ScreenMetrics{1024.0f, 768.0f, 512.0f, 384.0f, c.offsetX, 0.0f, 1366.0f};
        if (c.zoom != 0.0f) {
            if (c.cameraScale != 0.0f) {
                ESceneElement* camera = PickingFake::addElement(w.room, "CAMERA");
                camera->cx.setNumber(c.cameraX);
                camera->sx.setNumber(c.cameraScale);
            }
            w.room->camera = std::make_unique<HoSceneCamera>(w.room);
            w.room->camera->bind();
            w.room->camera->setZoom(c.zoom, c.centreX, c.centreY);
        }
        w.picking.start(1, w.key, w.item, nullptr);
        HoPickingAnimation* f = w.flight();
        ASSERT_NE(f, nullptr);
        EXPECT_FLOAT_EQ(f->startX, c.x);
        EXPECT_FLOAT_EQ(f->startY, c.y);
        for (HoParticleSystemInstance* trail : f->trailEffects) {
            ASSERT_NE(trail, nullptr);
            EXPECT_FLOAT_EQ(trail->emitterX(), c.x) << "trails start where the flight does";
        }
    }
}

TEST(HoContentPickingTest, APickedPictureOrTheInventoryPictureFliesInPlaceOfTheElements)
{
    struct Case {
        const char* what;
        const char* element;
        bool scaleMode;
        bool pickedElement;   // the room has "<element>_picked"
        bool inventoryFile;   // "data/main/data/inventory/<element>.png" exists
        const char* expected; // "element", "picked", "inventory" or "item"
        // True where the flight starts with the size of the item's box, false where it starts with
        // the element's 40 × 20.
        bool itemBoxSize;
    };
    const Case cases[] = {
        {"a _picked element wins", "key", false, true, false, "picked", false},
        {"a _picked element wins in scale mode too", "key", true, true, true, "picked", false},
        {"the inventory picture in scale mode", "ring", true, false, true, "inventory", true},
        {"the item's picture without the file", "key", true, false, false, "item", true},
        {"the element's own picture otherwise", "ring", false, false, true, "element", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PickingFake w;
        // Adds an inventory picture for "ring" but none for "key", which is how the cases pick
        // between the inventory picture and the item's own.
        w.fx.fixture.mountPackage({}, {{"data/pics/other.png", "6x6"}, {"data/main/data/inventory/ring.png", "5x5"}});
        if (c.scaleMode)
            w.setting("inventory.pickup.scale.allowed=1\n");
        w.item->picture = w.fx.core->getTexture(name("data/pics/other.png"));
        ESceneElement* element = std::string(c.element) == "key" ? w.key : w.addPictureElement(c.element);
        HoSceneImage pickedPicture;
        ESceneElement* picked = nullptr;
        if (c.pickedElement) {
            pickedPicture.load(name("data/pics/other.png"));
            picked = PickingFake::addElement(w.room, (std::string(c.element) + "_picked").c_str());
            picked->renderable = &pickedPicture;
        }
        w.picking.start(1, element, w.item, nullptr);
        HoPickingAnimation* f = w.flight();
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->picture, nullptr);
        const std::string expected = c.expected;
        if (expected == "picked")
            EXPECT_EQ(f->picture, pickedPicture.getTexture());
        else if (expected == "item")
            EXPECT_EQ(f->picture, w.item->picture);
        else if (expected == "element")
            EXPECT_EQ(f->picture, w.picture.getTexture());
        else {
            EXPECT_STREQ(f->picture->name(), "data/main/data/inventory/ring.png");
            EXPECT_NE(f->picture->surface(), nullptr);
        }
        EXPECT_GE(f->picture->referenceCount(), 1) << "the flight holds its picture";
        // The strip gave the item its box when the flight added it.
        EXPECT_FLOAT_EQ(f->startWidth, c.itemBoxSize ? w.item->width : 40.0f);
        EXPECT_FLOAT_EQ(f->startHeight, c.itemBoxSize ? w.item->height : 20.0f);
        // The flight lets go of its picture before the local picture behind it is destroyed.
        w.picking.recycleAll();
        // pickedPicture is declared after the fixture and destroyed before it, so the room's
        // element must not keep pointing to it.
        if (picked != nullptr)
            picked->renderable = nullptr;
    }
}

// Three settings give three ways to leave: 0 flies upright at once, 1 shrinks the element for up
// to 20 steps first and then flies upright, and 2 skips the shrink and keeps the element's angle.
// Start and end angle are equal, so easing between them holds the picture at 30 degrees
// throughout.
TEST(HoContentPickingTest, TheElementsAngleFliesOnlyWhenScalingIsNeitherOffNorOn)
{
    struct Case {
        const char* setting;
        float angle;
        int32_t shrink;
    };
    const Case cases[] = {
        {"inventory.pickup.scale.allowed=0\n", 0.0f, 0},
        {"inventory.pickup.scale.allowed=1\n", 0.0f, 20},
        {"inventory.pickup.scale.allowed=2\n", 30.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        PickingFake w;
        w.setting(c.setting);
        w.key->absolute.angle.setNumber(30.0f);
        w.picking.start(1, w.key, w.item, nullptr);
        HoPickingAnimation* f = w.flight();
        ASSERT_NE(f, nullptr);
        EXPECT_FLOAT_EQ(f->startAngle, c.angle);
        EXPECT_FLOAT_EQ(f->endAngle, c.angle);
        EXPECT_EQ(f->shrinkLeft, c.shrink);
    }
}

TEST(HoContentPickingTest, AFlightIntoTheStripFollowsItsSlotAndItsTrailsStopAtTheEnd)
{
    PickingFake w;
    w.placeItem();
    w.picking.start(1, w.key, w.item, nullptr);
    // The strip's own layout does not run here: the slot stays where the
    // test puts it.
    w.placeItem();
    HoPickingAnimation* f = w.flight();
    for (int i = 0; i < 10; ++i)
        w.step();
    EXPECT_FLOAT_EQ(f->endX, 300.0f);
    // The strip scrolled: the slot moved and grew.
    w.item->hitLeft = 390.0f;
    // The target is read again on each step of the flight, so a moved slot is followed at once:
    // 390 + 30 / 2 = 405 and 640 + 30 / 2 = 655.
    w.item->hitTop = 640.0f;
    w.item->width = 30.0f;
    w.item->height = 30.0f;
    w.step();
    EXPECT_FLOAT_EQ(f->endX, 405.0f);
    EXPECT_FLOAT_EQ(f->endY, 655.0f);
    EXPECT_FLOAT_EQ(f->endWidth, 30.0f);
    EXPECT_FLOAT_EQ(f->endHeight, 30.0f);

    // Stops one step short of 145, which is 150 - 5, so the single step after it has to be the one
    // that stops the trails.
    while (f->elapsed < 144)
        w.step();
    EXPECT_EQ(f->trailsStopped, 0);
    w.step();
    EXPECT_EQ(f->trailsStopped, 1) << "five steps before the end";
}

// Unlike recycleAll(), which empties the list immediately, endAll() delivers the items but leaves
// the finished records listed until later updates have let their trails fade.
TEST(HoContentPickingTest, EndingAllFlightsBringsEveryItemInAndLetsTheTrailsFade)
{
    PickingFake w;
    HoInventoryItem* ring = w.addItem("ring");
    ESceneElement* ringElement = w.addPictureElement("ring");
    // Replaces the fixture's first item, which addPictureElement() stored in the new element.
    ringElement->inventory.setObject(ring, vtInventoryItem);
    w.picking.start(1, w.key, w.item, nullptr);
    w.picking.start(1, ringElement, ring, nullptr);
    w.picking.start(3, w.key, nullptr, nullptr);
    ASSERT_EQ(w.picking.count(), 3);

    w.picking.endAll();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(w.flight(i)->kind, HoPickingAnimation::kFinished);
    EXPECT_EQ(w.item->getCount(), 1);
    EXPECT_EQ(ring->getCount(), 1);
    EXPECT_EQ(w.item->pickAnimations + ring->pickAnimations, 0);
    EXPECT_EQ(w.view.stripHolds, 2) << "each flight that carried an item holds the strip";
    // The limit of 60 steps keeps a trail that never fades from hanging the test; the check after
    // the loop then fails instead.
    for (int i = 0; i < 60 && w.picking.count() > 0; ++i)
        w.step();
    EXPECT_EQ(w.picking.count(), 0);
}

TEST_F(PickingDrawTest, AComplexItemFlyingBackAlsoDrawsItsPickedPieces)
{
    // The picked piece covers the right half of the item's box; the piece
    // not picked would cover all of it.
    makeSplitPicture("half.png", 8, 8, "none", "lime");
    makePicture("whole.png", 8, 8, "blue");
    HoTexture* picked = manager()->getTexture(path("half.png"));
    HoTexture* notPicked = manager()->getTexture(path("whole.png"));
    // The test holds its own references while the item's piece slots point to the textures, and
    // gives them back at the end.
    manager()->retain(picked);
    manager()->retain(notPicked);
    item->complex = 1;
    item->piecePictures[0] = picked;
    item->piecePictures[1] = notPicked;
    item->piecePicked[0] = 1;
    clicks.setPointer(16.0f, 16.0f);
    picking.start(4, nullptr, item, nullptr);
    scene.clear(picturetest::kBlack);
    picking.draw();
    // The box covers 8 to 24, so x = 11 lies in its transparent left half, where the item shows
    // through, and x = 21 in the right half covered by the piece. Blue at either place would mean
    // that the piece not picked was drawn.
    EXPECT_EQ(scene.pixel(11, 16), picturetest::kRed) << "the item's picture";
    EXPECT_EQ(scene.pixel(21, 16), picturetest::kGreen) << "its picked piece over it";

    picking.recycleAll();
    // Cleared before the references are released, because the item lives on until TearDown() and
    // must not keep pointers to textures the test has given up.
    item->piecePictures[0] = item->piecePictures[1] = nullptr;
    manager()->release(picked);
    manager()->release(notPicked);
}
