/*
 * Exercises ESceneElement outside its step-by-step update: how a record text becomes name and
 * source, what setup derives, what a copy shares, and how picture locks, parent links, sorting,
 * sprite animations and particles behave. ElementTest provides a scene and a helper that
 * initializes an element and hands it to that scene. Tests write public fields directly, and what
 * setup reads has to be set before it is called. The log buffer is shared state, cleared around
 * each ElementTest so that a search finds that test's own messages.
 */
#include "Scenes/ESceneElement.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Framework/TextsPackage.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/ElementTestSupport.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptClosure.h"

namespace {

using elementtest::CountingPicture;

using testsupport::intern;

// A picture made inside a test is gone before the scene member is, so tests that lend an element a
// local picture set renderable back to null at the end.
class ElementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene.initialize(intern("office"), "data/scenes/office");
        logReset();
    }
    void TearDown() override { logReset(); }

    // The element is initialized before it joins the scene. Tests do not delete what this returns;
    // a copy or an element made with plain new and kept out of the scene is deleted by its test.
    ESceneElement* make(const char* text)
    {
        auto* element = new ESceneElement();
        element->initialize(&scene, text);
        return scene.addElement(element);
    }

    HoScene scene;
};

} // namespace

TEST_F(ElementTest, RecordTextsGiveNameAndSource)
{
    struct Case {
        const char* text;
        const char* name;
        const char* source;
    };
    // A colon splits name from source. Without one the text serves for both, and the name loses
    // its extension. The |2 mark goes to the name on whichever side of the extension it stands:
    // lamp.png|2 and lamp|2.png both give lamp|2 with the source lamp.png. An empty text gives
    // empty strings, not null pointers.
    const Case cases[] = {
        {"door.png", "door", "door.png"},
        {"door:door_open.png", "door", "door_open.png"},
        {"lamp.png|2", "lamp|2", "lamp.png"},
        {"lamp|2.png", "lamp|2", "lamp.png"},
        {"lamp|2", "lamp|2", "lamp"},
        {"hotspot", "hotspot", "hotspot"},
        {"key_01:inventory", "key_01", "inventory"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        ESceneElement* element = make(c.text);
        EXPECT_STREQ(element->name, c.name) << c.text;
        EXPECT_STREQ(element->sourceName, c.source) << c.text;
        // Interned: the same pointer as the table's entry.
        EXPECT_EQ(element->name, intern(c.name));
        EXPECT_EQ(element->nameValue.type, vtText);
        EXPECT_EQ(element->nameValue.payload.text, element->name);
    }
}

TEST_F(ElementTest, LongNamesAndSourcesAreKeptWhole)
{
    // A scene file's string holds up to 127 bytes; nothing shorter limits a
    // name.
    for (const size_t length : {size_t(99), size_t(100), size_t(127)}) {
        const std::string longName(length, 'n');
        const std::string longSource(length, 's');
        // At 127 characters each, the whole record text is 255 long, so neither the split nor the
        // parts may pass through a smaller buffer.
        ESceneElement* element = make((longName + ":" + longSource).c_str());
        EXPECT_EQ(std::string(element->name), longName) << length;
        EXPECT_EQ(std::string(element->sourceName), longSource) << length;
    }
}

TEST_F(ElementTest, PickedElementsStartHidden)
{
    // The name must end in _picked: a trailing 2 or a missing underscore leaves the element
    // visible. The check is made on the name without its extension, so a_b_picked.png is hidden
    // too.
    EXPECT_FALSE(make("key_picked")->visible);
    EXPECT_TRUE(make("key_picked2")->visible);
    EXPECT_TRUE(make("picked")->visible);
    EXPECT_FALSE(make("a_b_picked.png")->visible);
}

TEST_F(ElementTest, NewElementHasTheDefaults)
{
    ESceneElement* e = make("door.png");
    EXPECT_EQ(e->scene, &scene);
    EXPECT_EQ(e->sceneValue.type, vtScene);
    EXPECT_EQ(e->sceneValue.payload.object, &scene);
    EXPECT_EQ(e->selfValue.type, vtElement);
    // selfValue points back at its own element, which is why a copy has to set it anew.
    EXPECT_EQ(e->selfValue.payload.object, e);
    // At the view centre with scale 0 until the scene file gives its scales.
    EXPECT_FLOAT_EQ(e->x.payload.number, screenMetrics.centreX);
    EXPECT_FLOAT_EQ(e->y.payload.number, screenMetrics.centreY);
    EXPECT_FLOAT_EQ(e->sx.payload.number, 0.0f);
    EXPECT_FLOAT_EQ(e->sy.payload.number, 0.0f);
    EXPECT_FLOAT_EQ(e->absolute.pivotX.payload.number, 0.5f);
    EXPECT_FLOAT_EQ(e->absolute.pivotY.payload.number, 0.5f);
    EXPECT_FLOAT_EQ(e->a.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(e->alpha.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(e->active.payload.number, 1.0f);
    EXPECT_FLOAT_EQ(e->tooltipActive.payload.number, 1.0f);
    // -1 means that the typewriter has not started; updateAppearance leaves it alone and grows the
    // count from 0 up.
    EXPECT_FLOAT_EQ(e->charsCount.payload.number, -1.0f);
    EXPECT_EQ(e->text.type, vtNumber);
    EXPECT_EQ(e->textKey.type, vtNone);
    EXPECT_EQ(e->vspace.type, vtNone);
    EXPECT_EQ(e->pointerIndex, -1);
    EXPECT_FLOAT_EQ(e->animateSpeed, 1.0f);
    for (bool flag : e->inheritFlags)
        EXPECT_TRUE(flag);
    EXPECT_TRUE(e->changed);
    EXPECT_FALSE(e->stateTouched);
    EXPECT_EQ(e->parent, nullptr);
}

TEST_F(ElementTest, SetupOrdersLargePolygonsClosesAllAndFindsTheCentre)
{
    ESceneElement* e = make("area");
    // A triangle in clockwise order and a square given out of order.
    KVector2 triangle[4] = {{0, 0}, {10, 10}, {0, 10}, {}};
    KVector2 square[5] = {{10, 10}, {-10, -10}, {-10, 10}, {10, -10}, {}};
    // Each array has one slot more than its count, because setup writes a copy of the first point
    // behind the last one to close the polygon.
    ESceneElementHotspot polygons[2] = {{triangle, 3}, {square, 4}};
    e->hotspots = polygons;
    e->hotspotCount = 2;
    e->setup();

    // Three points keep the order they came in; of these two polygons only the square is sorted.
    EXPECT_FLOAT_EQ(triangle[1].x, 10.0f);
    EXPECT_FLOAT_EQ(triangle[1].y, 10.0f);
    EXPECT_FLOAT_EQ(triangle[3].x, triangle[0].x);
    EXPECT_FLOAT_EQ(triangle[3].y, triangle[0].y);
    // Ordered by the angle to (200, 0) about the mean point, angles growing
    // counter-clockwise on the screen (y down): (10,-10) 45, (-10,-10) 135,
    // (-10,10) 225, (10,10) 315.
    const KVector2 expected[4] = {{10, -10}, {-10, -10}, {-10, 10}, {10, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(square[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(square[i].y, expected[i].y) << i;
    }
    EXPECT_FLOAT_EQ(square[4].x, square[0].x);
    EXPECT_FLOAT_EQ(square[4].y, square[0].y);
    // Mean of all 7 points, closing copies not counted.
    EXPECT_NEAR(e->hotspotCentre.x, 10.0f / 7.0f, 1e-5f);
    // The triangle adds 10 in x and 20 in y while the square adds 0 to both; divided by the 3 + 4
    // given points that is 10 / 7 and 20 / 7.
    EXPECT_NEAR(e->hotspotCentre.y, 20.0f / 7.0f, 1e-5f);
}

TEST_F(ElementTest, SetupKeepsTheOrderOfRotatingTextPolygons)
{
    ESceneElement* e = make("label");
    KVector2 square[5] = {{10, 10}, {-10, -10}, {-10, 10}, {10, -10}, {}};
    ESceneElementHotspot polygon{square, 4};
    e->hotspots = &polygon;
    e->hotspotCount = 1;
    // This has to be set before setup, where it turns the sorting off. The polygon is still
    // closed, so the spare fifth point becomes (10, 10).
    e->textRotates = true;
    e->setup();
    EXPECT_FLOAT_EQ(square[1].x, -10.0f);
    EXPECT_FLOAT_EQ(square[1].y, -10.0f);
    EXPECT_FLOAT_EQ(square[4].x, 10.0f);
}

TEST_F(ElementTest, SetupSetsTheNameMarks)
{
    ESceneElement* hud = make("_hud_coins");
    ESceneElement* hoHud = make("_ho_hud_list");
    ESceneElement* journal = make("diary:journal");
    ESceneElement* edit = make("KUIEdit_name");
    for (ESceneElement* e : {hud, hoHud, journal, edit})
        e->setup();
    // A _hud_ name does not set the inHoHud mark. The journal mark comes from the source, as that
    // element's name is diary.
    EXPECT_TRUE(hud->inHud);
    EXPECT_FALSE(hud->inHoHud);
    EXPECT_TRUE(hoHud->inHoHud);
    EXPECT_TRUE(journal->isJournal);
    EXPECT_TRUE(edit->isTextEdit);
}

// A copy shares what it merely refers to, such as the scene and the picture, but starts without
// the objects the original has to free. A continuation held by both would be deleted twice.
TEST_F(ElementTest, CopyTakesValuesAndSharedObjectsButNotOwnedOnes)
{
    ESceneElement* original = make("lamp.png");
    CountingPicture picture;
    original->renderable = &picture;
    original->x.setNumber(12.0f);
    original->textKey.setText(intern("lamp_text"));
    original->clickable = true;
    original->hitMask.width = 8;
    original->hitMask.height = 1;
    original->hitMask.bits = {0xFF, 0};
    original->animationContinuation = new HoScriptClosure();
    original->fadeContinuation = new HoScriptClosure();
    original->afterAnimateContinuation = new HoScriptClosure();
    original->frameEvents.append(new EScriptEvent{10, nullptr});
    original->getCustomProperty("colour", true)->value.setNumber(3.0f);
    // Locked before the copy is made, to show that the lock does not carry over: the copy starts
    // unlocked, and its own lock brings the picture's count to 2.
    original->lockResources();
    original->hiddenByContent = true;

    auto* copy = new ESceneElement(*original);
    EXPECT_EQ(copy->scene, &scene);
    EXPECT_EQ(copy->name, original->name);
    EXPECT_EQ(copy->selfValue.payload.object, copy);
    EXPECT_FLOAT_EQ(copy->x.payload.number, 12.0f);
    EXPECT_EQ(copy->textKey.payload.text, intern("lamp_text"));
    EXPECT_TRUE(copy->clickable);
    EXPECT_EQ(copy->renderable, &picture);
    // What the original owns stays with it.
    EXPECT_EQ(copy->animationContinuation, nullptr);
    EXPECT_EQ(copy->fadeContinuation, nullptr);
    EXPECT_EQ(copy->afterAnimateContinuation, nullptr);
    EXPECT_EQ(copy->frameEvents.count(), 0);
    EXPECT_TRUE(copy->hitMask.empty());
    // The false asks for a lookup that does not create the property, so null shows that the copy
    // has none.
    EXPECT_EQ(copy->properties.findValue(intern("colour"), false), nullptr);
    EXPECT_FALSE(copy->hiddenByContent);
    // The copy takes its own picture reference when it is locked.
    EXPECT_FALSE(copy->resourcesLocked);
    copy->lockResources();
    EXPECT_EQ(picture.locks, 2);
    copy->unlockResources();
    original->unlockResources();
    EXPECT_EQ(picture.unlocks, 2);
    delete copy;
    original->renderable = nullptr;
    // The original's continuations are freed once, with it (the sanitizer
    // checks).
}

TEST_F(ElementTest, LockingBalancesAndSkipsABorrowedPicture)
{
    CountingPicture own;
    CountingPicture kept;
    ESceneElement* lender = make("lamp.png");
    ESceneElement* borrower = make("shade.png");
    borrower->renderable = &own;
    // Repeated locks reach the picture only once, and so do repeated unlocks, so the picture's own
    // count stays balanced.
    borrower->lockResources();
    borrower->lockResources();
    EXPECT_EQ(own.locks, 1);
    borrower->unlockResources();
    borrower->unlockResources();
    EXPECT_EQ(own.unlocks, 1);

    CountingPicture lent;
    borrower->renderable = &lent;
    borrower->ownRenderable = &kept;
    // With imageElement set, renderable is borrowed from the lender and is not locked here; the
    // lock goes to ownRenderable, the element's own picture put aside. Unlocking releases that
    // picture and clears the pointer.
    borrower->imageElement = lender;
    borrower->lockResources();
    EXPECT_EQ(lent.locks, 0);
    EXPECT_EQ(kept.locks, 1);
    borrower->unlockResources();
    EXPECT_EQ(lent.unlocks, 0);
    EXPECT_EQ(kept.unlocks, 1);
    EXPECT_EQ(borrower->ownRenderable, nullptr);
    borrower->renderable = nullptr;
}

TEST_F(ElementTest, ParentLinksThatCloseACycleAreRefused)
{
    ESceneElement* a = make("a");
    ESceneElement* b = make("b");
    ESceneElement* c = make("c");
    EXPECT_TRUE(b->setParent(a));
    EXPECT_TRUE(c->setParent(b));
    // The chain is c under b under a, so putting a under c would make a walk up the parents
    // endless. The refused call leaves parent as it was, here null.
    EXPECT_FALSE(a->setParent(c));
    EXPECT_FALSE(a->setParent(a));
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_NE(logEarlyBuffer().find("would close a cycle"), std::string::npos);
}

TEST_F(ElementTest, WalksUpACycleMadeDirectlyEndAndDropTheClosingLink)
{
    // The scene reader may set the fields itself; the walk must still end.
    ESceneElement* a = make("a");
    ESceneElement* b = make("b");
    a->parent = b;
    b->parent = a;
    // New elements start with changed set, so it is cleared here to show that markChanged reaches
    // both.
    a->changed = b->changed = false;
    a->markChanged();
    EXPECT_TRUE(a->changed);
    EXPECT_TRUE(b->changed);
    // Either link may be the one dropped; what counts is that the loop is open afterwards.
    EXPECT_TRUE(a->parent == nullptr || b->parent == nullptr);
    EXPECT_NE(logEarlyBuffer().find("closes a cycle"), std::string::npos);

    // A self-parent as well.
    ESceneElement* c = make("c");
    c->parent = c;
    c->markChanged();
    EXPECT_EQ(c->parent, nullptr);
}

TEST_F(ElementTest, SortsAreStable)
{
    ESceneElement* a = make("a");
    ESceneElement* b = make("b");
    ESceneElement* c = make("c");
    a->depth = 2.0f;
    b->depth = 1.0f;
    c->depth = 2.0f;
    a->baseWidth = 10.0f;
    a->baseHeight = 10.0f;
    b->baseWidth = 5.0f;
    b->baseHeight = 40.0f;
    c->baseWidth = 1.0f;
    c->baseHeight = 1.0f;
    EArray<ESceneElement*> list;
    list.append(a);
    list.append(b);
    list.append(c);
    ESceneElement::sortByDepth(list);
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(list[1], a);
    EXPECT_EQ(list[2], c);
    // The areas are c 1, a 100 and b 200. By width alone b, at 5, would come before a, at 10.
    ESceneElement::sortBySize(list);
    EXPECT_EQ(list[0], c);
    EXPECT_EQ(list[1], a);
    EXPECT_EQ(list[2], b);
}

TEST_F(ElementTest, ActiveRoundsHalfAwayFromZero)
{
    ESceneElement* e = make("lamp");
    struct Case {
        float value;
        bool active;
    };
    // The number is rounded and must then be above 0: 0.5 becomes 1 and counts, 0.49 becomes 0,
    // and -0.5 becomes -1 and does not count.
    const Case cases[] = {{1.0f, true}, {0.5f, true}, {0.49f, false}, {0.0f, false}, {-0.5f, false}, {-3.0f, false},
                          {7.0f, true}};
    for (const Case& c : cases) {
        e->active.setNumber(c.value);
        EXPECT_EQ(e->isActive(), c.active) << c.value;
    }
    e->active.setText(intern("1"));
    EXPECT_FALSE(e->isActive()) << "a text is not a number";
}

TEST_F(ElementTest, SpriteAnimationsAreChosenByIndexOrNameAndRestartTheTimeline)
{
    HoAnimatedImage animation;
    // Two animations, counted from 1 when chosen by number, with the fraction cut off: 1.9 picks
    // the first, walk, and 3 is past the end.
    animation.readAnimationText("data/anims", "door.anim", "data/anims/door.anim",
                                "Animation=walk\nDuration=2\nAnimation=run\n");
    ESceneElement* e = make("door:door.anim");
    e->renderable = &animation;

    struct Case {
        EValue value;
        bool selected;
        const char* current;
    };
    EValue byIndex;
    byIndex.setNumber(1.9f);
    EValue byName;
    byName.setText(intern("run"));
    EValue unknown;
    unknown.setText(intern("jump"));
    EValue outOfRange;
    outOfRange.setNumber(3.0f);
    EValue none;
    const Case cases[] = {
        {byIndex, true, "walk"}, {byName, true, "run"}, {unknown, false, "run"}, {outOfRange, false, "run"},
        {none, false, "run"},
    };
    // The rows run in order on one element, so the failed choices still show run, the last one
    // that succeeded. Each row first moves the timeline away from 0; otherwise the restart could
    // not be seen.
    for (const Case& c : cases) {
        e->currentTime = 250.0f;
        e->currentFrame.setNumber(2.5f);
        EXPECT_EQ(e->setSpriteAnimation(c.value), c.selected) << c.current;
        ASSERT_NE(animation.current(), nullptr);
        EXPECT_EQ(animation.current()->name, c.current);
        EXPECT_EQ(e->currentTime, 0.0f) << "the timeline restarts whatever was chosen";
        EXPECT_EQ(e->currentFrame.numberOr(-1.0f), 0.0f);
    }

    // A picture that is not a frame animation selects nothing and keeps its
    // timeline.
    CountingPicture picture;
    e->renderable = &picture;
    e->currentTime = 250.0f;
    EXPECT_FALSE(e->setSpriteAnimation(byIndex));
    EXPECT_EQ(e->currentTime, 250.0f);
    e->renderable = nullptr;
    EXPECT_FALSE(e->setSpriteAnimation(byIndex));
}

TEST_F(ElementTest, TheIdleMotionIsStartedAtSetUpAndDeletedWithTheElement)
{
    ESceneElement* e = make("flag");
    e->angle.setNumber(30.0f);
    e->idleMotion = new ESceneIdleMotion(e);
    ESceneIdleMotionSettings& settings = e->idleMotion->settings();
    // setup starts the motion from these settings, so they are filled in first. The swing begins
    // at 30 - 10 = 20, and a period of 1 comes to 100 steps.
    settings.enabled = 1;
    settings.swingPeriod = 1.0f;
    settings.swingAmplitude = 10.0f;
    e->setup();
    EXPECT_FLOAT_EQ(e->angle.numberOr(0.0f), 20.0f) << "the swing starts at its low limit";
    EXPECT_FLOAT_EQ(e->idleMotion->swingPeriodSteps(), 100.0f);

    // A copy has no record of its own; a reused element gives its record up.
    ESceneElement copy(*e);
    EXPECT_EQ(copy.idleMotion, nullptr);
    e->initialize(&scene, "flag2");
    EXPECT_EQ(e->idleMotion, nullptr);

    // Deleted with its element (the leak checker would see it otherwise).
    auto* alone = new ESceneElement();
    alone->initialize(&scene, "alone");
    alone->idleMotion = new ESceneIdleMotion(alone);
    delete alone;
}

TEST(ElementParticleSetUpTest, AParticlesSourceGetsItsDefinitionAndAnInstanceWhenTheFileExists)
{
    if (!testsupport::haveTool("zip"))
        HO_SKIP_WITHOUT_TOOL() << "zip is not installed";
    testsupport::TextsPackage package;
    package.add("data/particles/hotest_fire.particles", "E 100\nL 1\n");
    // The package has to be mounted before an element is set up, because setup looks for the
    // particle file and creates nothing when it is not there.
    ASSERT_TRUE(package.mount());
    // The engine is declared before the scene, so the scene is destroyed while the engine still
    // exists.
    HoEngine engine(nullptr);
    HoScene yard;
    yard.initialize(intern("yard"), "");
    auto add = [&yard](const char* text) {
        auto* e = new ESceneElement();
        e->initialize(&yard, text);
        yard.addElement(e);
        e->setup();
        return e;
    };

    ESceneElement* fire = add("fire:hotest_fire.particles");
    EXPECT_TRUE(fire->hasParticles);
    ASSERT_NE(fire->particleDefinition, nullptr);
    ASSERT_NE(fire->particles, nullptr);
    EXPECT_FALSE(fire->particles->isStarted()) << "started by the first visible tick";
    // The count is read after setup, so the checks compare just the change made by locking and
    // unlocking, not how many references there were already.
    const int16_t references = fire->particleDefinition->referenceCount();
    fire->lockResources();
    EXPECT_EQ(fire->particleDefinition->referenceCount(), references + 1);
    fire->unlockResources();
    EXPECT_EQ(fire->particleDefinition->referenceCount(), references);

    struct Case {
        const char* text;
        const char* why;
    };
    const Case without[] = {
        {"smoke:hotest_missing.particles", "the file is missing"},
        {"lamp:lamp.png", "not a particle source"},
        {"bare:.particles", "no name before the suffix"},
    };
    for (const Case& c : without) {
        ESceneElement* e = add(c.text);
        EXPECT_FALSE(e->hasParticles) << c.why;
        EXPECT_EQ(e->particleDefinition, nullptr) << c.why;
        EXPECT_EQ(e->particles, nullptr) << c.why;
    }
}
