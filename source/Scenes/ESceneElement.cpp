/*
 * Carries a scene element through its life: building or reuse, naming, parent links, copying,
 * set-up, resource locking and sorting. Its values are split into base-class groups that are reset
 * or copied one at a time, and owned objects are freed before the groups are overwritten. The
 * steps build on each other: initialize gives the names that setup reads, setup finds the particle
 * definition that lockResources holds, and unlockResources undoes the locking. The changed flag
 * travels from an element up through its parents.
 */
#include "Scenes/ESceneElement.h"
#include "Scenes/MaskClip.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Framework/TextPrefix.h"
#include "Scenes/ESceneElementLinks.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/ESceneIdleMotion.h"
#include "Scenes/HoAnimatedImage.h"
#include "Scenes/HoDrawableImage.h"
#include "Scenes/HoEffect.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoShader.h"
#include "Scenes/HoTextEdit.h"
#include "Scenes/Spine/SpineAnimation.h"
#include "Scenes/Spine/SpineElement.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptContext.h"

// ---- EAbsoluteTransform, EHitMask ----

EAbsoluteTransform::EAbsoluteTransform()
{
    reset();
}

// These are the values corners falls back on, so a member that is not a number acts there like a
// freshly reset one.
void EAbsoluteTransform::reset()
{
    x.setNumber(0.0f);
    y.setNumber(0.0f);
    width.setNumber(0.0f);
    height.setNumber(0.0f);
    scaleX.setNumber(0.0f);
    scaleY.setNumber(0.0f);
    pivotX.setNumber(0.5f);
    pivotY.setNumber(0.5f);
    angle.setNumber(0.0f);
}

// Finds the first corner from the pivot, then reaches the others by adding the turned width and
// height edges. At angle 0, a 100 x 50 box at (200, 100) with its pivot in the middle gives (150,
// 75), (250, 75), (250, 125), (150, 125): clockwise on the screen from the top left.
void EAbsoluteTransform::corners(KVector2 out[4]) const
{
    const float theta = angle.numberOr(0.0f);
    const float c = tableCos(theta);
    const float s = tableSin(theta);
    const float w = width.numberOr(0.0f);
    const float h = height.numberOr(0.0f);
    const float px = pivotX.numberOr(0.5f);
    const float py = pivotY.numberOr(0.5f);
    const float ax = x.numberOr(0.0f);
    const float ay = y.numberOr(0.0f);
    // Screen y grows downward while angles turn counter-clockwise on the
    // screen, hence the signs.
    out[0] = KVector2(ax - c * w * px - s * h * py, ay - c * h * py + s * w * px);
    out[1] = KVector2(out[0].x + c * w, out[0].y - s * w);
    out[3] = KVector2(out[0].x + s * h, out[0].y + c * h);
    out[2] = KVector2(out[1].x + s * h, out[1].y + c * h);
}

void EHitMask::clear()
{
    bits.clear();
    // Clearing alone would keep the allocated memory; this asks for it to be given back.
    bits.shrink_to_fit();
    width = 0;
    height = 0;
}

// ---- construction ----

ESceneElementGeometry::ESceneElementGeometry()
    : x(EValue::makeNumber(screenMetrics.centreX)), y(EValue::makeNumber(screenMetrics.centreY))
{
}

namespace {

// One value group of an element back at its defaults.
template <typename Group>
void resetGroup(ESceneElement& element)
{
    // The cast limits the assignment to one base-class part, so the other groups keep their
    // values.
    static_cast<Group&>(element) = Group();
}

// One value group of an element taken over from another element.
template <typename Group>
void copyGroup(ESceneElement& element, const ESceneElement& other)
{
    static_cast<Group&>(element) = static_cast<const Group&>(other);
}

} // namespace

ESceneElement::ESceneElement() = default;

// The default constructor runs first because copyFrom frees the owned objects it finds and needs
// initialized members for that.
ESceneElement::ESceneElement(const ESceneElement& other) : ESceneElement()
{
    copyFrom(other);
}

ESceneElement::~ESceneElement()
{
    // No group that a script or a save put it in keeps it.
    if (!joinedGroups.isEmpty())
        ESceneGroup::forgetElement(this);
    // Spine objects that point at this element (attached, or masked by it)
    // forget it before it goes.
    spineForgetElement(this);
    elementDeleteSpine(this);
    // The sound may have passed to another element by now; it is stopped only while it still names
    // this one.
    if (hoverSound != nullptr && hoverSound->hoverElement() == this) {
        hoverSound->stop();
        hoverSound->setHoverElement(nullptr);
    }
    destroyContinuations();
    releaseOwnedMedia();
    delete shader;
    shader = nullptr;
    frameEvents.deleteAll();
    delete attachment;
    attachment = nullptr;
    hitMask.clear();
    // Effects still running go without their finish callbacks.
    deleteElementEffects(this);
    releaseElementPictures(this);
    renderHooks = nullptr;
    forgetCropElement(this);
}

// Shared by the destructor, initialize and copyFrom. Particle instances are handed back rather
// than deleted, matching elementTakeParticles in setupParticles; the pointers are nulled so that
// nothing is given up twice.
void ESceneElement::releaseOwnedMedia()
{
    delete idleMotion;
    idleMotion = nullptr;
    delete textEdit;
    textEdit = nullptr;
    elementGiveBackParticles(this, particles);
    particles = nullptr;
    elementGiveBackParticles(this, fadingParticles);
    fadingParticles = nullptr;
    hasParticles = false;
}

void ESceneElement::destroyContinuations()
{
    HoScriptClosure* held[3] = {animationContinuation, afterAnimateContinuation, fadeContinuation};
    // The members are cleared before any closure is destroyed, so code that runs during detach or
    // deletion cannot reach a dying closure through this element.
    animationContinuation = nullptr;
    afterAnimateContinuation = nullptr;
    fadeContinuation = nullptr;
    for (HoScriptClosure* closure : held) {
        if (closure == nullptr)
            continue;
        closure->detach();
        delete closure;
    }
}

// Overwrites values without freeing owned objects first, so callers release those beforehand, as
// initialize does. The identity group is not reset here; initialize fills in the names and the
// scene afterwards.
void ESceneElement::resetValues()
{
    resetGroup<ESceneElementHierarchy>(*this);
    resetGroup<ESceneElementGeometry>(*this);
    resetGroup<ESceneElementForced>(*this);
    resetGroup<ESceneElementForcedScale>(*this);
    resetGroup<ESceneElementAppearance>(*this);
    resetGroup<ESceneElementTimeline>(*this);
    resetGroup<ESceneElementMedia>(*this);
    resetGroup<ESceneElementText>(*this);
    resetGroup<ESceneElementBehaviour>(*this);
    resetGroup<ESceneElementScriptValues>(*this);
    resetGroup<ESceneElementTaskLinks>(*this);
    resetGroup<ESceneElementInstanceState>(*this);
    picked = false;
    m_glowPending = false;
    changed = true;
}

// ---- names ----

void ESceneElement::parseNameText(const char* text, std::string& nameOut, std::string& sourceOut)
{
    // Without a colon the whole text serves as both name and source. The first colon splits them:
    // "door:lamp|2.png" gives the name "door" and the source "lamp.png". Null gives two empty
    // strings.
    std::string whole = text != nullptr ? text : "";
    std::string namePart = whole;
    std::string sourcePart = whole;
    const size_t colon = whole.find(':');
    if (colon != std::string::npos) {
        namePart = whole.substr(0, colon);
        sourcePart = whole.substr(colon + 1);
    }
    // lamp.png -> lamp; lamp.png|2 -> lamp|2.
    const size_t dot = namePart.find('.');
    if (dot != std::string::npos) {
        // The search starts at the dot, so a bar before it stays in the name: "lamp|2.png" becomes
        // "lamp|2".
        const size_t bar = namePart.find('|', dot);
        namePart = namePart.substr(0, dot) + (bar != std::string::npos ? namePart.substr(bar) : std::string());
    }
    // lamp.png|2 and lamp|2.png -> lamp.png.
    const size_t bar = sourcePart.find('|');
    if (bar != std::string::npos) {
        const size_t next = sourcePart.find('.', bar);
        sourcePart = sourcePart.substr(0, bar) + (next != std::string::npos ? sourcePart.substr(next) : std::string());
    }
    nameOut = namePart;
    sourceOut = sourcePart;
}

void ESceneElement::initialize(HoScene* owner, const char* recordText)
{
    // A reused element gives up what it owned before.
    destroyContinuations();
    releaseOwnedMedia();
    frameEvents.deleteAll();
    delete attachment;
    attachment = nullptr;
    resetValues();

    moveToScene(owner);
    selfValue.setObject(this, vtElement);

    std::string namePart;
    std::string sourcePart;
    parseNameText(recordText, namePart, sourcePart);
    HoStringTable& names = gameStringTable();
    name = names.internString(namePart.c_str());
    sourceName = names.internString(sourcePart.c_str());
    nameValue.setText(name);

    // "key_picked" starts hidden; "key_picked2" does not.
    const char* underscore = std::strrchr(name, '_');
    visible = !(underscore != nullptr && std::strcmp(underscore, "_picked") == 0);
    changed = true;
}

void ESceneElement::moveToScene(HoScene* owner)
{
    scene = owner;
    sceneValue.setObject(owner, vtScene);
}

// The pointer itself is stored, so it must come from the string table. With the source name gone,
// a later setup finds neither a journal nor a particle source.
void ESceneElement::rename(const char* internedName)
{
    name = internedName;
    nameValue.setText(internedName);
    sourceName = nullptr;
}

// ---- hierarchy ----

namespace {

// Chains longer than this are checked for a cycle before they are walked
// further; real scenes nest a handful of levels.
constexpr int32_t kParentWalkCheck = 64;

// Drops the link that closes a cycle on the way up from `start`, if any.
void breakParentCycle(ESceneElement* start)
{
    // Comparing each next parent with every element seen so far also finds a loop that does not
    // contain the start: with A -> B -> C -> B, the link from C is cut and A and B keep theirs.
    std::vector<ESceneElement*> seen;
    for (ESceneElement* e = start; e != nullptr; e = e->parent) {
        seen.push_back(e);
        ESceneElement* next = e->parent;
        for (ESceneElement* earlier : seen) {
            if (earlier == next) {
                logMessage("Element: parent link from %s to %s closes a cycle, dropped", e->name != nullptr ? e->name : "",
                           next->name != nullptr ? next->name : "");
                e->parent = nullptr;
                return;
            }
        }
    }
}

} // namespace

bool ESceneElement::setParent(ESceneElement* newParent)
{
    // Meeting this element above newParent means the link would close a loop; the call then fails
    // and the old parent stays. Null skips the walk and detaches the element.
    for (ESceneElement* e = newParent; e != nullptr; e = e->parent) {
        if (e == this) {
            logMessage("Element: parent %s of %s would close a cycle, dropped",
                       newParent->name != nullptr ? newParent->name : "", name != nullptr ? name : "");
            return false;
        }
        // An element that is its own parent would keep this walk going forever, so the link is cut
        // and the walk ends.
        if (e->parent == e) {
            e->parent = nullptr;
            break;
        }
    }
    parent = newParent;
    return true;
}

bool ESceneElement::isActive() const
{
    if (!active.isNumber())
        return false;
    // Rounded before the test, so a small fraction that rounds to 0 counts as inactive.
    return roundToInt(active.payload.number) > 0;
}

// The kind check is what makes the cast below valid. Frame and time go back to 0 before the
// selection, so they restart even when selectAnimation answers false.
bool ESceneElement::setSpriteAnimation(const EValue& value)
{
    if (renderable == nullptr || renderable->kind() != kRenderableAnimation)
        return false;
    currentFrame.setNumber(0.0f);
    currentTime = 0.0f;
    return static_cast<HoAnimatedImage*>(renderable)->selectAnimation(value);
}

void ESceneElement::markChanged()
{
    int32_t steps = 0;
    for (ESceneElement* e = this; e != nullptr; e = e->parent) {
        e->changed = true;
        // The cycle search is much dearer than the walk, so it runs once, at the 64th step. If it
        // cuts a loop, the walk goes on to the element whose link was dropped and ends there.
        if (++steps == kParentWalkCheck)
            breakParentCycle(this);
    }
}

// ---- copy ----

void ESceneElement::copyFrom(const ESceneElement& other)
{
    // Copying an element onto itself would first free the very objects it is about to copy from.
    if (&other == this)
        return;
    destroyContinuations();
    releaseOwnedMedia();
    frameEvents.deleteAll();
    delete attachment;
    attachment = nullptr;

    copyGroup<ESceneElementIdentity>(*this, other);
    copyGroup<ESceneElementHierarchy>(*this, other);
    copyGroup<ESceneElementGeometry>(*this, other);
    copyGroup<ESceneElementForced>(*this, other);
    copyGroup<ESceneElementForcedScale>(*this, other);
    copyGroup<ESceneElementAppearance>(*this, other);
    copyGroup<ESceneElementTimeline>(*this, other);
    copyGroup<ESceneElementMedia>(*this, other);
    copyGroup<ESceneElementText>(*this, other);
    copyGroup<ESceneElementBehaviour>(*this, other);
    copyGroup<ESceneElementScriptValues>(*this, other);
    copyGroup<ESceneElementTaskLinks>(*this, other);
    // State that belongs to one instance starts afresh instead of being taken from the other
    // element.
    resetGroup<ESceneElementInstanceState>(*this);
    // Must name this element, not the one the values came from.
    selfValue.setObject(this, vtElement);
    // The effects themselves stay with the other element.
    effects.clear();
    m_glowPending = false;
    changed = true;
}

// ---- set-up ----

void ESceneElement::orderHotspots()
{
    // Sorts the points by their angle around the mean point, so that neighbours in the array are
    // neighbours on the outline. The square (0,0), (10,10), (10,0), (0,10) has its mean at (5,5)
    // and angles 135, 315, 45 and 225, giving (10,0), (0,0), (0,10), (10,10). Three points or
    // fewer need no sorting, as any order of them draws the same shape.
    for (int32_t h = 0; h < hotspotCount; ++h) {
        ESceneElementHotspot& polygon = hotspots[h];
        const int32_t n = polygon.count;
        if (polygon.points == nullptr || n <= 3)
            continue;
        float mx = 0.0f;
        float my = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            mx += polygon.points[i].x;
            my += polygon.points[i].y;
        }
        mx /= static_cast<float>(n);
        my /= static_cast<float>(n);
        auto angleOf = [mx, my](const KVector2& p) {
            const float dx = p.x - mx;
            const float dy = p.y - my;
            const float length = std::sqrt(dx * dx + dy * dy);
            // The angle to the direction (200, 0); a point at the mean point
            // counts as angle 0.
            float cosine = length > 0.0f ? (dx * 200.0f) / (length * 200.0f) : 1.0f;
            // Rounding can push the quotient slightly past 1 or -1, where acos gives no number.
            cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
            float degrees = std::acos(cosine) * (180.0f / 3.14159265f);
            // acos covers only 0 to 180 degrees; points below the mean, with the larger y, take
            // the other half, so 45 becomes 315.
            if (my < p.y)
                degrees = 360.0f - degrees;
            return degrees;
        };
        // A selection sort in place: each round swaps the smallest remaining angle into position
        // j, and equal angles cause no swap.
        for (int32_t j = 0; j < n - 1; ++j) {
            int32_t best = j;
            float bestAngle = angleOf(polygon.points[j]);
            for (int32_t k = j + 1; k < n; ++k) {
                const float candidate = angleOf(polygon.points[k]);
                if (candidate < bestAngle) {
                    best = k;
                    bestAngle = candidate;
                }
            }
            if (best != j) {
                const KVector2 held = polygon.points[j];
                polygon.points[j] = polygon.points[best];
                polygon.points[best] = held;
            }
        }
    }
}

void ESceneElement::setup()
{
    if (!textRotates)
        orderHotspots();
    float sumX = 0.0f;
    float sumY = 0.0f;
    int32_t pointCount = 0;
    for (int32_t h = 0; h < hotspotCount; ++h) {
        ESceneElementHotspot& polygon = hotspots[h];
        if (polygon.points == nullptr || polygon.count <= 0)
            continue;
        // Repeats the first point after the last to close the outline. The array therefore needs
        // room for count + 1 points, and this must follow orderHotspots, which may change which
        // point comes first.
        polygon.points[polygon.count] = polygon.points[0];
        for (int32_t i = 0; i < polygon.count; ++i) {
            sumX += polygon.points[i].x;
            sumY += polygon.points[i].y;
        }
        pointCount += polygon.count;
    }
    // The mean of all points taken together, so a polygon with more points weighs more. Without
    // points the centre keeps its earlier value, and nothing is divided by 0.
    if (pointCount > 0)
        hotspotCentre = KVector2(sumX / static_cast<float>(pointCount), sumY / static_cast<float>(pointCount));

    const char* elementName = name != nullptr ? name : "";
    inHud = startsWith(elementName, "_hud_");
    inHoHud = startsWith(elementName, "_ho_hud_");
    isJournal = sourceName != nullptr && std::strcmp(sourceName, "journal") == 0;
    // A "KUIEdit_" element is a text-entry field of a name's length, for
    // letters and digits.
    isTextEdit = startsWith(elementName, "KUIEdit_");
    // An element set up again keeps the text field it already has.
    if (isTextEdit && textEdit == nullptr) {
        textEdit = new HoTextEdit();
        textEdit->element = this;
        textEdit->maxLength = HoTextEdit::kEditElementMaxLength;
        textEdit->alphanumericOnly = true;
        textEdit->syncWithElement();
    }

    setupParticles();
    if (idleMotion != nullptr)
        idleMotion->start();
}

void ESceneElement::setupParticles()
{
    const char* source = sourceName != nullptr ? sourceName : "";
    const size_t length = std::strlen(source);
    static constexpr char kSuffix[] = ".particles";
    const size_t suffixLength = sizeof kSuffix - 1;
    // The suffix is 10 characters long, so a longer name has something in front of it, and testing
    // the length first keeps the pointer arithmetic inside the text. A definition found earlier is
    // kept.
    if (length <= 10 || std::strcmp(source + length - suffixLength, kSuffix) != 0 || particleDefinition != nullptr)
        return;
    HoEngine* core = HoEngine::current();
    HoResourceManager* manager = core != nullptr ? core->getResourceManager() : nullptr;
    if (manager == nullptr)
        return;
    std::string path = "data/particles/";
    // The configured folder replaces the default and is joined to the source name without a
    // separator, so it must end in a slash: "data/particles/" and "smoke.particles" give
    // "data/particles/smoke.particles".
    if (HoConfiguration* game = core->getGameConfig())
        path = game->getString("paths.particles", "data/particles/");
    path += source;
    HoParticleSystem* definition = getParticleSystem(manager, path.c_str());
    if (definition == nullptr)
        return;
    if (definition->invalid) {
        // Missing or empty: the element shows no particles and keeps no
        // reference.
        manager->release(definition);
        return;
    }
    particleDefinition = definition;
    hasParticles = true;
    particles = elementTakeParticles(this);
    if (particles != nullptr)
        particles->setStarted(false);
}

// ---- resources ----

void ESceneElement::lockResources()
{
    // Makes repeated calls count as one, so a single unlockResources undoes any number of them.
    if (resourcesLocked)
        return;
    resourcesLocked = true;
    if (renderable != nullptr) {
        // A picture borrowed from another element is locked by its owner.
        if (imageElement == nullptr)
            renderable->lockResources();
        if (ownRenderable != nullptr)
            ownRenderable->lockResources();
        loadHitMask();
    }
    if (particleDefinition != nullptr) {
        // Retained before locking, while unlockResources unlocks before releasing, so the
        // definition is held for as long as it is locked.
        if (HoResourceManager* manager = particleDefinition->manager())
            manager->retain(particleDefinition);
        particleDefinition->lockResources();
    }
    elementLockVideo(this, true);
    const bool hasText = textKey.isText() || fontIndex > 0 || textEdit != nullptr;
    if (hasText && !fontRetained) {
        if (HoEngine* core = HoEngine::current()) {
            core->retainFont(fontIndex, true);
            // Set only when an engine was there to take the font, so that unlockResources gives
            // back only what was really retained.
            fontRetained = true;
        }
    }
    elementLockSpine(this);
}

void ESceneElement::unlockResources()
{
    if (!resourcesLocked)
        return;
    resourcesLocked = false;
    elementDeleteEffects(this);
    // The same test as in lockResources. A change of renderable or imageElement between the two
    // calls would leave a lock behind or drop one never taken.
    if (renderable != nullptr && imageElement == nullptr)
        renderable->unlockResources();
    hitMask.clear();
    if (ownRenderable != nullptr) {
        ownRenderable->unlockResources();
        // Forgotten after unlocking, so the next lockResources touches it only if it has been set
        // again.
        ownRenderable = nullptr;
    }
    if (particleDefinition != nullptr) {
        particleDefinition->unlockResources();
        if (HoResourceManager* manager = particleDefinition->manager())
            manager->release(particleDefinition);
    }
    elementLockVideo(this, false);
    if (fontRetained) {
        // The index must still be the one used when locking, otherwise a different font is given
        // back.
        if (HoEngine* core = HoEngine::current())
            core->retainFont(fontIndex, false);
        fontRetained = false;
    }
    elementUnlockSpine(this);
}

// ---- sorting ----

namespace {

// Sorts in place by ascending key. The strict comparison keeps elements with equal keys in their
// order, and a list already in order costs one comparison per element. Keys 3, 1, 2 become 1, 3, 2
// and then 1, 2, 3. The key is computed anew for each comparison, so it must not change during the
// sort.
template <typename Key>
void insertionSort(EArray<ESceneElement*>& elements, Key key)
{
    for (int32_t i = 1; i < elements.count(); ++i) {
        ESceneElement* held = elements[i];
        const float heldKey = key(held);
        int32_t j = i - 1;
        while (j >= 0 && key(elements[j]) > heldKey) {
            elements[j + 1] = elements[j];
            --j;
        }
        elements[j + 1] = held;
    }
}

} // namespace

// Smallest depth first; elements of equal depth keep their relative order.
void ESceneElement::sortByDepth(EArray<ESceneElement*>& elements)
{
    insertionSort(elements, [](ESceneElement* e) { return e->getDepth(); });
}

// Compares base areas, smallest first: 20 x 10 (200) comes before 15 x 15 (225).
void ESceneElement::sortBySize(EArray<ESceneElement*>& elements)
{
    insertionSort(elements, [](ESceneElement* e) { return e->baseWidth * e->baseHeight; });
}
