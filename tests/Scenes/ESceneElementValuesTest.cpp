// What a copy of an element takes over, what it starts fresh and what it
// leaves of the target; what re-initialising an element resets and keeps.

#include "Scenes/ESceneElement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "Scenes/HoTextEdit.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptClosure.h"

namespace {

// Values a copy takes over from its source and a reset sets back to their
// defaults.
#define ELEMENT_COPIED_VALUES(X)                                                                                       \
    X(sceneValue) X(nameValue) X(parentName) X(parent) X(parentValue) X(inUntangleScene) X(stateTouched) X(x) X(y)    \
    X(z) X(offsetZ) X(angle) X(sx) X(sy) X(baseWidth) X(baseHeight) X(absolute) X(depth) X(inheritFlags) X(cx) X(cy)  \
    X(startPosition) X(hotspots) X(hotspotCount) X(hotspotCentre) X(cropX) X(cropY) X(parallaxAmount)                 \
    X(parallaxSmoothing) X(parallaxX) X(parallaxY) X(parallaxOffsetX) X(parallaxOffsetY) X(warpSettings)              \
    X(hasForcedPosition) X(forcedX) X(forcedY) X(hasForcedZ) X(forcedZ) X(hasForcedColor) X(forcedR) X(forcedG)      \
    X(forcedB) X(forcedA) X(hasForcedAngle) X(forcedAngle) X(hasForcedScaleX) X(hasForcedScaleY) X(forcedScaleX)     \
    X(forcedScaleY) X(a) X(alpha) X(r) X(g) X(b) X(play) X(flipX) X(flipY) X(ignoreCamera) X(highlight) X(visible)    \
    X(customAlpha) X(hoverGlow) X(fadeLength) X(fadeElapsed) X(fadeToVisible) X(fadeIsEffect)                         \
    X(fadeChangesVisibility) X(drawCallback) X(cropElement) X(maskElement) X(currentTime) X(animateFrom)              \
    X(animateTo) X(animateSpeed) X(isAnimating) X(animateIsEffect) X(afterAnimatePending) X(afterAnimateIsEffect)     \
    X(timelineLength) X(currentFrame) X(renderable) X(ownRenderable) X(imageElement) X(video) X(particleDefinition)   \
    X(textKey) X(text) X(fontIndex) X(textColorR) X(textColorG) X(textColorB) X(textCentred) X(textRotates)           \
    X(textQuadOnly) X(textOutlineSize) X(textQuadFlag) X(textOutlineMode) X(textBlockFlag) X(textScales)              \
    X(textHoverForce) X(vspace) X(charsCount) X(charsSpeed) X(textOffsetX) X(textOffsetY) X(isTextEdit) X(lookable)   \
    X(pickable) X(takeable) X(movable) X(rotatable) X(clickable) X(slidable) X(gotoable) X(movingType)                \
    X(pointerIndex) X(forcedBounder) X(hoverSound) X(hoverVolume) X(hoverSoundTarget) X(hoverSoundLevel)              \
    X(isBackPortal) X(inHud) X(inHoHud) X(isJournal) X(tooltipActive) X(tooltip) X(active) X(proActive) X(noHint)     \
    X(index) X(inventory) X(noSerialize) X(hoTextX) X(hoTextY) X(portalScene) X(hoScene) X(zoomScene) X(taskName)     \
    X(hoInfo) X(flyCopyZ) X(videoFinishedSent)

// Values a copy takes over that only initialize sets (a reset keeps them).
#define ELEMENT_IDENTITY_VALUES(X) X(scene) X(name) X(sourceName)
// scene is left out because fillAll must give it a real HoScene; the pointer fill would set it to
// an address inside g_fakeObjects.
#define ELEMENT_IDENTITY_NAMES(X) X(name) X(sourceName)

// Per-element state that neither a copy nor a reset carries over: both
// start it at its default. Owned objects among them are deleted (by the
// copy on its target, by initialize on the element).
#define ELEMENT_INSTANCE_STATE(X)                                                                                      \
    X(orderPlaced) X(hiddenByContent) X(renderEffect) X(renderHooks) X(resourcesLocked) X(particles) X(hasParticles)  \
    X(fadingParticles) X(fadingParticlesStep) X(spine) X(spineLoaded) X(shader) X(idleMotion) X(fontRetained)         \
    X(textEdit) X(animateFrames) X(hitMask) X(animationContinuation) X(afterAnimateContinuation)                      \
    X(fadeContinuation) X(attachment)

// Both the type and the payload must match, so a number and a text never count as equal, even with
// the same payload.
bool same(const EValue& left, const EValue& right)
{
    return left.type == right.type && left.payload.time == right.payload.time;
}
bool same(const KVector2& left, const KVector2& right)
{
    return left.x == right.x && left.y == right.y;
}
// Compares the same nine parts that the fill for this type sets. A part added to the transform has
// to be added to both lists, or a copy that loses it goes unnoticed.
bool same(const EAbsoluteTransform& left, const EAbsoluteTransform& right)
{
    return same(left.x, right.x) && same(left.y, right.y) && same(left.width, right.width) &&
           same(left.height, right.height) && same(left.scaleX, right.scaleX) && same(left.scaleY, right.scaleY) &&
           same(left.pivotX, right.pivotX) && same(left.pivotY, right.pivotY) && same(left.angle, right.angle);
}
bool same(const ESceneElementWarp& left, const ESceneElementWarp& right)
{
    return left.columns == right.columns && left.rows == right.rows && left.columnSpeed == right.columnSpeed &&
           left.columnAmplitude == right.columnAmplitude && left.rowSpeed == right.rowSpeed &&
           left.rowAmplitude == right.rowAmplitude && left.shadingMode == right.shadingMode &&
           left.shadingColour == right.shadingColour;
}
bool same(const EHitMask& left, const EHitMask& right)
{
    return left.bits == right.bits && left.width == right.width && left.height == right.height;
}
// Without this overload two array fields would reach the general template below, where == compares
// the addresses of the arrays and so fails for two elements. The items are compared with their own
// ==, not with same.
template <typename T, size_t N>
bool same(const T (&left)[N], const T (&right)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (!(left[i] == right[i]))
            return false;
    }
    return true;
}
// Fallback for numbers, flags and pointers; the plain overloads above win for their own types.
// Pointers are compared by address, so two texts are equal only if they are the very same string,
// which is why the text fields are filled with interned ones.
template <typename T>
bool same(const T& left, const T& right)
{
    return left == right;
}

// Every value made different from its default; `seed` tells two filled
// elements apart. Pointers that copy and reset never follow are made up.
alignas(16) char g_fakeObjects[4096];

// Turns the value into a number whatever type it had: 101 for seed 1, 102 for seed 2.
void fill(EValue& value, int seed) { value.setNumber(100.0f + static_cast<float>(seed)); }
// Flags of odd seeds are turned, of even seeds left: a copy between the two
// shows in every flag.
void fill(bool& flag, int seed) { flag = seed % 2 == 1 ? !flag : flag; }
void fill(float& number, int seed) { number = 1000.25f + static_cast<float>(seed); }
void fill(int32_t& number, int seed) { number = 7 + seed; }
void fill(uint8_t& number, int seed) { number = static_cast<uint8_t>(9 + seed); }
void fill(int8_t& number, int seed) { number = static_cast<int8_t>(11 + seed); }
void fill(KVector2& point, int seed) { point = KVector2(3.0f + static_cast<float>(seed), 4.0f); }
void fill(EAbsoluteTransform& transform, int seed)
{
    EValue* parts[] = {&transform.x,      &transform.y,      &transform.width,  &transform.height, &transform.scaleX,
                       &transform.scaleY, &transform.pivotX, &transform.pivotY, &transform.angle};
    // The seed goes up with each part, so the nine differ from one another as well: seed 1 gives x
    // 101, y 102 and so on to angle 109. A copy that mixes up two parts then fails.
    for (EValue* part : parts)
        fill(*part, seed++);
}
// The columns, the rows and the shading colour follow the seed and tell two filled warps apart;
// the speeds, amplitudes and mode are the same for both seeds.
void fill(ESceneElementWarp& warp, int seed)
{
    warp.columns = 2 + seed;
    warp.rows = 3 + seed;
    warp.columnSpeed = 2.5f;
    warp.columnAmplitude = 0.25f;
    warp.rowSpeed = 3.5f;
    warp.rowAmplitude = 0.75f;
    warp.shadingMode = 2;
    warp.shadingColour = 0x123456 + seed;
}
void fill(EHitMask& mask, int seed)
{
    mask.bits = {static_cast<uint8_t>(seed), 0xff};
    mask.width = 4;
    mask.height = 4;
}
// The inner call finds the overloads declared above this template, so the fill for the item type
// has to come before it. The items share one seed and thus, for number types, one value.
template <typename T, size_t N>
void fill(T (&values)[N], int seed)
{
    for (T& value : values)
        fill(value, seed);
}
// The bodies are empty because the tests only compare which of the two functions a callback field
// holds.
void drawNothing(ESceneElement*, float) {}
void drawNothingElse(ESceneElement*, float) {}
// A plain function, so that it is chosen over the pointer template below, which would store an
// address of g_fakeObjects as the callback.
void fill(void (*&callback)(ESceneElement*, float), int seed)
{
    callback = seed % 2 == 0 ? &drawNothing : &drawNothingElse;
}
// Real strings instead of made-up addresses, so a name can still be read. Interning gives one
// address per text, which the comparison by address relies on.
void fill(const char*& text, int seed)
{
    text = gameStringTable().internString(seed % 2 == 0 ? "even" : "odd");
}
template <typename T>
void fill(T*& pointer, int seed)
{
    // One counter per pointee type, so fields of the same type filled one after another get
    // different addresses.
    static int next = 0;
    // The buffer is used as 256 slots of 16 bytes, and the remainder keeps the slot inside it.
    // Seed 1 with the counter at 0 gives slot 64, byte 1024; seed 2 with the counter at 1 gives
    // slot 129, byte 2064. The result is never null.
    pointer = reinterpret_cast<T*>(g_fakeObjects + 16 * ((seed * 64 + next++) % 256));
}

// Adds nothing to its base; it gives fillAll a real attachment to hand over to an element.
class Attached : public ESceneElementAttachment {};

// The tests keep their elements as local variables, so these are destroyed while the two scenes
// they point to still exist.
class ElementValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scene.initialize(gameStringTable().internString("office"), "data/scenes/office");
        otherScene.initialize(gameStringTable().internString("hall"), "data/scenes/hall");
    }

    // An element of the scene with every value, owned object and kept value
    // set apart from the defaults.
    void fillAll(ESceneElement& element, int seed)
    {
        // Has to come first: initialize sets the listed fields back to their defaults and would
        // undo the fills below.
        element.initialize(&scene, seed % 2 == 0 ? "door.png" : "lamp:lamp_lit.png");
// Expands to one fill call per listed field, and the type of the field picks the overload. A new
// field needs only an entry in the list, unless its type has no fill yet.
#define FILL_VALUE(field) fill(element.field, seed);
        ELEMENT_COPIED_VALUES(FILL_VALUE)
        ELEMENT_IDENTITY_NAMES(FILL_VALUE)
        element.scene = seed % 2 == 0 ? &scene : &otherScene;
        // The instance state is written by hand because part of it is owned: those fields need
        // real objects that copyFrom and initialize can delete.
        element.orderPlaced = true;
        element.hiddenByContent = true;
        fill(element.renderEffect, seed);
        fill(element.renderHooks, seed);
        element.resourcesLocked = true;
        element.particles = elementTakeParticles(&element);
        element.hasParticles = true;
        element.fadingParticles = elementTakeParticles(&element);
        element.fadingParticlesStep = 0.5f;
        fill(element.spine, seed);
        element.spineLoaded = true;
        fill(element.shader, seed);
        element.idleMotion = new ESceneIdleMotion(&element);
        element.fontRetained = true;
        element.textEdit = new HoTextEdit();
        // Passing true creates the property if it is absent. The name depends on the seed, so the
        // source (seed 1) holds "other" and the target (seed 2) "animate_frames", which later
        // shows whose properties an element has.
        element.animateFrames = element.getCustomProperty(seed % 2 == 0 ? "animate_frames" : "other", true);
        fill(element.hitMask, seed);
        element.animationContinuation = new HoScriptClosure();
        element.afterAnimateContinuation = new HoScriptClosure();
        element.fadeContinuation = new HoScriptClosure();
        element.attachment = new Attached();
        element.frameEvents.append(new EScriptEvent());
        HoEffect* effect = nullptr;
        fill(effect, seed);
        element.effects.append(effect);
        element.ownHoInfo = std::make_unique<HoSceneElementHoInfo>();
        // True for the target's seed 2 and false for the source's seed 1, so a copy that took the
        // mark over would clear it.
        element.picked = seed % 2 == 0;
        // Starts false so that a later true can only come from the copy or the reset under test.
        element.changed = false;
    }

    // Made-up pointers the destructor would follow.
    static void forget(ESceneElement& element)
    {
        // These addresses lie in g_fakeObjects, where no such objects exist. They must be cleared
        // before the element is destroyed and, in the reset tests, before it is initialised again.
        element.hoverSound = nullptr;
        element.spine = nullptr;
        element.spineLoaded = false;
        element.shader = nullptr;
    }
    // The made-up effects the destructor would delete.
    static void forgetEffects(ESceneElement& element) { element.effects.clear(); }

    HoScene scene;
    HoScene otherScene;
};

// Works on a local variable named actual and prints the field's name on failure. The closing
// semicolon lets the field lists expand it without separators.
#define EXPECT_SAME_AS(field, expected) EXPECT_TRUE(same(actual.field, (expected).field)) << #field;

// The source is filled with seed 1 and the target with seed 2, so a field that copyFrom forgets
// keeps the target's value and fails under its own name. The untouched element fresh supplies the
// defaults for the instance state.
TEST_F(ElementValuesTest, CopyTakesValuesStartsStateFreshAndLeavesTheTargetsOwn)
{
    ESceneElement fresh;
    ESceneElement source;
    fillAll(source, 1);
    ESceneElement actual;
    fillAll(actual, 2);
    EPropertiesArray* targetProperties = &actual.properties;
    HoSceneElementHoInfo* targetRecord = actual.ownHoInfo.get();

    actual.copyFrom(source);

#define EXPECT_COPIED(field) EXPECT_SAME_AS(field, source)
#define EXPECT_FRESH(field) EXPECT_SAME_AS(field, fresh)
    ELEMENT_COPIED_VALUES(EXPECT_COPIED)
    ELEMENT_IDENTITY_VALUES(EXPECT_COPIED)
    ELEMENT_INSTANCE_STATE(EXPECT_FRESH)
    EXPECT_EQ(actual.frameEvents.count(), 0);
    EXPECT_EQ(actual.effects.count(), 0);
    // The self value must refer to the element that holds it; taken over from the source, it would
    // lead back to the source.
    EXPECT_EQ(actual.selfValue.type, vtElement);
    EXPECT_EQ(actual.selfValue.payload.object, &actual);
    EXPECT_TRUE(actual.changed);
    // The target keeps its own custom properties, record and pick mark.
    EXPECT_EQ(&actual.properties, targetProperties);
    // The lookups pass false so that asking does not create the property and spoil the answer.
    EXPECT_NE(actual.getCustomProperty("animate_frames", false), nullptr);
    EXPECT_EQ(actual.getCustomProperty("other", false), nullptr);
    EXPECT_EQ(actual.ownHoInfo.get(), targetRecord);
    EXPECT_TRUE(actual.picked);
    // The source is left as it was.
    EXPECT_NE(source.idleMotion, nullptr);
    // Still set, so the copy does not move owned objects out of its source.
    EXPECT_NE(source.particles, nullptr);
    EXPECT_EQ(source.frameEvents.count(), 1);

    // A copy made by the copy constructor is the same as one assigned.
    ESceneElement constructed(source);
    EXPECT_FALSE(constructed.picked);
    // The source does own a record, but a newly built element has none of its own to keep and must
    // not share that one.
    EXPECT_EQ(constructed.ownHoInfo, nullptr);
    EXPECT_EQ(constructed.selfValue.payload.object, &constructed);
    {
        const ESceneElement& expected = actual;
        const ESceneElement& built = constructed;
#define EXPECT_LIKE_ASSIGNED(field) EXPECT_TRUE(same(built.field, expected.field)) << #field;
        ELEMENT_COPIED_VALUES(EXPECT_LIKE_ASSIGNED)
        ELEMENT_INSTANCE_STATE(EXPECT_LIKE_ASSIGNED)
    }

    // All three need this before they go out of scope, since the copies took the made-up
    // hoverSound over from the source.
    forget(source);
    forget(actual);
    forget(constructed);
    forgetEffects(source);
    forgetEffects(actual);
    forgetEffects(constructed);
}

TEST_F(ElementValuesTest, InitializeResetsEverythingButPropertiesEffectsAndRecord)
{
    ESceneElement expected;
    // The baseline is initialised with the same scene and name as the element under test, because
    // the scene and the names are compared too.
    expected.initialize(&scene, "door.png");
    ESceneElement actual;
    fillAll(actual, 1);
    // fillAll leaves the mark false for seed 1, so it is set here to make the reset visible.
    actual.picked = true;
    HoSceneElementHoInfo* record = actual.ownHoInfo.get();

    forget(actual);
    actual.initialize(&scene, "door.png");

#undef EXPECT_FRESH
// From here on fresh means equal to the local variable expected. The definition stays in force for
// the next test, which uses it without defining it again.
#define EXPECT_FRESH(field) EXPECT_SAME_AS(field, expected)
    ELEMENT_COPIED_VALUES(EXPECT_FRESH)
    ELEMENT_IDENTITY_VALUES(EXPECT_FRESH)
    ELEMENT_INSTANCE_STATE(EXPECT_FRESH)
    EXPECT_FALSE(actual.picked);
    EXPECT_TRUE(actual.changed);
    EXPECT_EQ(actual.selfValue.payload.object, &actual);
    EXPECT_EQ(actual.frameEvents.count(), 0);
    EXPECT_EQ(actual.animationContinuation, nullptr);
    // Kept: the custom properties, the effect list and the owned record.
    EXPECT_NE(actual.getCustomProperty("other", false), nullptr);
    // The one effect is the made-up pointer from fillAll, so the list has to be emptied before the
    // destructor runs.
    EXPECT_EQ(actual.effects.count(), 1);
    EXPECT_EQ(actual.ownHoInfo.get(), record);
    forgetEffects(actual);
}

TEST_F(ElementValuesTest, InitializeInPlaceResetsEverythingButThePosition)
{
    ESceneElement expected;
    expected.initialize(&scene, "tile");
    ESceneElement actual;
    fillAll(actual, 1);
    // A position that is not a number is kept as it stands.
    actual.x.setText("left");
    actual.y.setNumber(-7.5f);
    const EValue keptX = actual.x;
    const EValue keptY = actual.y;

    forget(actual);
    actual.reinitializeInPlace(&scene, "tile");

// Leaves out exactly the fields x and y by comparing the field's name as text. Similar ones such
// as z, cx or parallaxX are still expected to be reset.
#define EXPECT_FRESH_BUT_POSITION(field)                                                                               \
    if (std::string_view(#field) != "x" && std::string_view(#field) != "y") {                                         \
        EXPECT_SAME_AS(field, expected)                                                                                \
    }
    ELEMENT_COPIED_VALUES(EXPECT_FRESH_BUT_POSITION)
    ELEMENT_IDENTITY_VALUES(EXPECT_FRESH)
    ELEMENT_INSTANCE_STATE(EXPECT_FRESH)
    EXPECT_TRUE(same(actual.x, keptX));
    // Compared with the value saved before the call: y must still be the number -7.5, not the
    // baseline's.
    EXPECT_TRUE(same(actual.y, keptY));
    forgetEffects(actual);
}

} // namespace
