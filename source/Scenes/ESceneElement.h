#pragma once

// One object of a scene: a picture, frame animation, video, text, Spine
// skeleton, particle emitter or invisible hot area, placed in the scene's
// coordinate space under an optional parent element and driven by the scene's
// script.
//
// Threads: elements are built by the content loader thread while their scene
// is not yet current, and afterwards ticked, drawn and hit-tested on the main
// thread only; nothing locks. Names are interned texts (HoStringTable.h) and
// compare by pointer.
//
// Ownership: the scene creates elements (from its pool, or with new in tests
// and for clones) and deletes them with itself. Pictures, hotspot polygons,
// crop pairs and hidden-object records live in the scene's pools and are not
// owned by the element; continuations, effects, the idle-motion record, the
// text-edit field, the Spine object, the shader, the particle instances, the
// hit mask and a mini game's attachment are.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Framework/EArray.h"
#include "Framework/ENamedArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"
#include "Framework/KVector2.h"
#include "Scenes/ESceneElementForced.h"

class HoEffect;
struct HoFrameRect;
class HoInventoryItem;
class HoParticleSystem;
class HoParticleSystemInstance;
class HoRenderable;
class HoScene;
class HoScriptClosure;
class HoScriptSignal;
class HoShader;
class HoSound;
class HoTextEdit;
class HoVideo;
struct ESceneElementSavedState;
class ESceneGroup;
class ESceneIdleMotion;
class SpineAnimation;

// What can be stepped once per logic step (10 ms).
class ETickable {
public:
    virtual ~ETickable() = default;
    virtual void tick() = 0;
};

// What can be stepped and drawn; the scene sorts by depth.
class ERenderable : public ETickable {
public:
    // Draws with an opacity factor (0..1).
    virtual void render(float alpha) = 0;
    virtual float getDepth() = 0;
};

// An element's computed on-screen transform: nine number values so that the
// properties "abs_x", "abs_y", "w", "h" and "abs_angle" can hand out writable
// slots. Pivots are fractions of the size (0.5 is the centre); the angle is
// in degrees, counter-clockwise on the screen.
struct EAbsoluteTransform {
    EValue x;
    EValue y;
    EValue width;
    EValue height;
    EValue scaleX;
    EValue scaleY;
    EValue pivotX;
    EValue pivotY;
    EValue angle;

    EAbsoluteTransform();
    // Pivots 0.5, everything else 0.
    void reset();
    // The corners of the turned rectangle: top-left, top-right, bottom-right,
    // bottom-left.
    void corners(KVector2 out[4]) const;
};

// One convex hit polygon: `count` points relative to the pivot point, in
// `points`, which holds one more point (a copy of the first once the element
// is set up). The points live in the scene's pool.
struct ESceneElementHotspot {
    KVector2* points = nullptr;
    int32_t count = 0;
};

// A picture's 1-bit hit mask: bit i (i = row × width + column) is bit
// 7 - (i mod 8) of byte i / 8; 1 is solid. Empty when the element has none.
struct EHitMask {
    std::vector<uint8_t> bits;
    int32_t width = 0;
    int32_t height = 0;

    bool empty() const { return bits.empty(); }
    void clear();
};

// A {frame, signal} pair of the script command "event": the element marks the
// signal fired when its timeline reaches the frame (hundredths of a second).
struct EScriptEvent {
    int32_t frame = 0;
    HoScriptSignal* signal = nullptr;
};

// Mesh-warp settings of the scene file's record 'T'.
struct ESceneElementWarp {
    int32_t columns = 0; // at most 10
    int32_t rows = 0;    // at most 10
    float columnSpeed = 1.0f;
    float columnAmplitude = 0.5f;
    float rowSpeed = 1.0f;
    float rowAmplitude = 0.5f;
    uint8_t shadingMode = 1;
    int32_t shadingColour = 0; // 0xRRGGBB
};

class ESceneElement;

// The hidden-object scene's list entry for an item: whether the item must be
// taken before it counts, how many of its pieces were found, and where its
// text stands in the list.
struct HoSceneHoListEntry {
    bool takeFirst = false;
    int32_t foundCounter = 0;
    float textX = 0.0f;
    float textY = 0.0f;
    // The element that "pick" linked to the entry (not owned), or null.
    ESceneElement* linkedElement = nullptr;
};

// The hidden-object record of an element (from the scene's pool): the
// hidden-object scene fills the list entry, the placement target and the fly
// copy; the element's pick and take code reads and marks the rest.
//
// In the hidden-object scene's terms: `pickStarted` is the take triggered,
// `flying` the disappear animation running, `mode` its type (1 sweeps and
// crops, 2 shrinks, 3 waits), `listEntry` the object (a HoSceneHOItem),
// `foundOrder` the instance's number among those taken, `placementTarget`
// the "target_" element, `flyCopy` the "picked_" element that disappears
// (the element itself when it has none), `flyStep` the animation clock,
// `flyProgress` the sweep, `flyStart`/`flyEnd` the left and right edges of
// the disappearing picture's bounds (design pixels).
class HoSceneElementHoInfo {
public:
    // Binds the record to its element with everything cleared, except
    // wasInLastRound: type 1, the element as its own picked element, bounds
    // from (0, 0) to the visible design size.
    void init(ESceneElement* owner);

    ESceneElement* element = nullptr;
    bool found = false;
    bool flying = false;
    bool pickStarted = false;
    // 1 makes the flight crop the element.
    int32_t mode = 0;
    HoSceneHoListEntry* listEntry = nullptr;
    int32_t foundOrder = 0;
    ESceneElement* placementTarget = nullptr;
    ESceneElement* flyCopy = nullptr;
    // Flight: the step counter (starts at -70), progress, start and end
    // values of the crop.
    int32_t flyStep = 0;
    float flyProgress = 0.0f;
    float flyStart = 0.0f;
    float flyEnd = 0.0f;
    // Top and bottom edges of the disappearing picture's bounds.
    float boundsMinY = 0.0f;
    float boundsMaxY = 0.0f;
    // The strike-out of the list entry runs; its length in pixels (-1 =
    // complete) and the "ho_found" particles that follow it.
    bool strikingOut = false;
    float strikeWidth = 0.0f;
    HoParticleSystemInstance* strikeParticle = nullptr;
    // The "ho_dissolve" .. "ho_dissolve5" particles of the disappear
    // animation (content's pool; not owned).
    HoParticleSystemInstance* dissolve[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // The element belonged to an object of an earlier round.
    bool wasInLastRound = false;
    // On a target's record: the "ho_" element it belongs to.
    ESceneElement* targetOf = nullptr;
    // Taken by "ho_pick_next_item".
    bool autoTaken = false;
};

// A pre-draw hook: asked before the element draws; false vetoes the draw.
// Hooks are linked into the element's list and not owned by it.
class ESceneElementRenderHook {
public:
    virtual ~ESceneElementRenderHook() = default;
    virtual bool beforeDraw(ESceneElement* element, float alpha) = 0;
    ESceneElementRenderHook* next = nullptr;
};

// An object a mini game attaches to an element; the element deletes it with
// itself.
class ESceneElementAttachment {
public:
    virtual ~ESceneElementAttachment() = default;
};

// ---- value groups ----
//
// An element's values come in groups. A copy (ESceneElement::copyFrom) takes
// every group over whole except ESceneElementInstanceState, which it starts
// fresh; a reset (ESceneElement::initialize) sets every group back to its
// defaults except ESceneElementIdentity, which initialize sets itself.

// Where the element lives and what it is called. Names are interned.
struct ESceneElementIdentity {
    HoScene* scene = nullptr;
    const char* name = nullptr;
    const char* sourceName = nullptr;
};

struct ESceneElementHierarchy {
    EValue sceneValue;
    EValue nameValue;
    const char* parentName = nullptr;
    ESceneElement* parent = nullptr;
    EValue parentValue = EValue::makeObject(nullptr, vtElement);
    bool inUntangleScene = false;
    // The element has state for a saved game (set by saves, loads, finding
    // a hidden-object item and the script commands that change it).
    bool stateTouched = false;
};

struct ESceneElementGeometry {
    // "x" and "y" start at the centre of the screen.
    ESceneElementGeometry();

    EValue x;
    EValue y;
    EValue z = EValue::makeNumber(0.0f);
    EValue offsetZ = EValue::makeNumber(0.0f);
    EValue angle = EValue::makeNumber(0.0f);
    EValue sx = EValue::makeNumber(0.0f);
    EValue sy = EValue::makeNumber(0.0f);
    float baseWidth = 0.0f;
    float baseHeight = 0.0f;
    EAbsoluteTransform absolute;
    float depth = 0.0f;
    // In file order: x relative, y relative, depth added, (kept), angle added,
    // (kept), scale x multiplied, scale y multiplied, (kept).
    bool inheritFlags[9] = {true, true, true, true, true, true, true, true, true};
    EValue cx = EValue::makeNumber(0.0f);
    EValue cy = EValue::makeNumber(0.0f);
    float startPosition[3] = {0.0f, 0.0f, 0.0f};
    ESceneElementHotspot* hotspots = nullptr;
    int32_t hotspotCount = 0;
    KVector2 hotspotCentre;
    // Two consecutive values each, from the scene's value pool; null until
    // first asked for.
    EValue* cropX = nullptr;
    EValue* cropY = nullptr;
    float parallaxAmount = 0.0f;
    float parallaxSmoothing = 0.0f;
    int32_t parallaxX = 0;
    int32_t parallaxY = 0;
    float parallaxOffsetX = 0.0f;
    float parallaxOffsetY = 0.0f;
    ESceneElementWarp warpSettings;
};

// The scale the script forced; it follows ESceneElementForced, which saved
// games keep, and is a group apart because they do not keep it.
struct ESceneElementForcedScale {
    bool hasForcedScaleX = false;
    bool hasForcedScaleY = false;
    float forcedScaleX = 0.0f;
    float forcedScaleY = 0.0f;
};

struct ESceneElementAppearance {
    EValue a = EValue::makeNumber(1.0f);
    EValue alpha = EValue::makeNumber(1.0f);
    EValue r = EValue::makeNumber(1.0f);
    EValue g = EValue::makeNumber(1.0f);
    EValue b = EValue::makeNumber(1.0f);
    EValue play = EValue::makeNumber(0.0f);
    EValue flipX = EValue::makeNumber(0.0f);
    EValue flipY = EValue::makeNumber(0.0f);
    EValue ignoreCamera = EValue::makeNumber(0.0f);
    EValue highlight = EValue::makeNumber(0.0f);
    bool visible = true;
    float customAlpha = 1.0f;
    float hoverGlow = 0.0f;
    int32_t fadeLength = 0;
    int32_t fadeElapsed = 0;
    bool fadeToVisible = false;
    bool fadeIsEffect = false;
    bool fadeChangesVisibility = false;
    // Set by the content: called instead of drawing the picture.
    void (*drawCallback)(ESceneElement* element, float alpha) = nullptr;
    ESceneElement* cropElement = nullptr;
    ESceneElement* maskElement = nullptr;
    // The crop element is the mask, taken on by a Spine element that had no
    // crop of its own (adoptMaskAsCrop); it goes with that mask.
    bool cropFromMask = false;
};

// Timeline positions are in hundredths of a second.
struct ESceneElementTimeline {
    float currentTime = 0.0f;
    int32_t animateFrom = 0;
    int32_t animateTo = 0;
    float animateSpeed = 1.0f;
    bool isAnimating = false;
    bool animateIsEffect = false;
    bool afterAnimatePending = false;
    bool afterAnimateIsEffect = false;
    int32_t timelineLength = 0;
    EValue currentFrame = EValue::makeNumber(0.0f);
};

// The pictures and media a copy shares with its source.
struct ESceneElementMedia {
    HoRenderable* renderable = nullptr;
    HoRenderable* ownRenderable = nullptr;
    ESceneElement* imageElement = nullptr;
    HoVideo* video = nullptr;
    // The definition of a ".particles" source (set-up holds one reference,
    // the lock another).
    HoParticleSystem* particleDefinition = nullptr;
    // Once-per-video latch of "video_finished".
    bool videoFinishedSent = false;
};

struct ESceneElementText {
    EValue textKey;
    EValue text = EValue::makeNumber(0.0f);
    int32_t fontIndex = 0;
    EValue textColorR = EValue::makeNumber(1.0f);
    EValue textColorG = EValue::makeNumber(1.0f);
    EValue textColorB = EValue::makeNumber(1.0f);
    bool textCentred = false;
    bool textRotates = false;
    bool textQuadOnly = false;
    float textOutlineSize = 0.0f;
    bool textQuadFlag = false;
    int32_t textOutlineMode = 0;
    bool textBlockFlag = false;
    bool textScales = false;
    EValue textHoverForce = EValue::makeNumber(0.0f);
    EValue vspace;
    EValue charsCount = EValue::makeNumber(-1.0f);
    EValue charsSpeed = EValue::makeNumber(0.0f);
    EValue textOffsetX = EValue::makeNumber(0.0f);
    EValue textOffsetY = EValue::makeNumber(0.0f);
    bool isTextEdit = false;
};

struct ESceneElementBehaviour {
    // No interaction: every "-able" mark off and no pointer shape. The scene
    // clears them before the script's event blocks set them again each tick.
    void clearInteractionMarks()
    {
        lookable = pickable = takeable = movable = rotatable = clickable = slidable = gotoable = false;
        pointerIndex = -1;
    }

    bool lookable = false;
    bool pickable = false;
    bool takeable = false;
    bool movable = false;
    bool rotatable = false;
    bool clickable = false;
    bool slidable = false;
    bool gotoable = false;
    uint8_t movingType = 0;
    int8_t pointerIndex = -1;
    ESceneElement* forcedBounder = nullptr;
    HoSound* hoverSound = nullptr;
    float hoverVolume = 0.0f;
    float hoverSoundTarget = 0.0f;
    float hoverSoundLevel = 0.0f;
    bool isBackPortal = false;
    bool inHud = false;
    bool inHoHud = false;
    bool isJournal = false;
};

// Script values the content reads.
struct ESceneElementScriptValues {
    EValue tooltipActive = EValue::makeNumber(1.0f);
    // The tooltip key that "set_tooltip" gives (interned; the empty text once
    // cleared; null until set).
    const char* tooltip = nullptr;
    EValue active = EValue::makeNumber(1.0f);
    EValue proActive = EValue::makeNumber(0.0f);
    EValue noHint = EValue::makeNumber(0.0f);
    EValue index = EValue::makeNumber(0.0f);
    EValue inventory;
    EValue noSerialize = EValue::makeNumber(0.0f);
    // Copies of the hidden-object list entry's text position, handed out by
    // "ho_text_x" and "ho_text_y".
    EValue hoTextX = EValue::makeNumber(0.0f);
    EValue hoTextY = EValue::makeNumber(0.0f);
};

// Links made by the generated task scripts.
struct ESceneElementTaskLinks {
    HoScene* portalScene = nullptr;
    HoScene* hoScene = nullptr;
    HoScene* zoomScene = nullptr;
    const char* taskName = nullptr;
    // The hidden-object record (a copy shares it but never owns it).
    HoSceneElementHoInfo* hoInfo = nullptr;
    // The fly copy's "z" kept when a hidden-object item is found.
    float flyCopyZ = 0.0f;
};

// What belongs to one element alone: a copy starts without it and takes its
// own when it is locked and set up. The hit mask is loaded again on the lock;
// resources and the font are referenced by each element that locked them;
// the render effect belongs to the source's effect list; particle instances,
// the Spine object, the shader, the idle-motion record and the text-edit
// field are the source's.
struct ESceneElementInstanceState {
    bool orderPlaced = false;
    bool hiddenByContent = false;
    HoEffect* renderEffect = nullptr;
    ESceneElementRenderHook* renderHooks = nullptr;
    bool resourcesLocked = false;
    // The running particle instance and the one fading out after the script
    // replaced it come from the content's particle pool and go back to it
    // when they end or the element goes: the scene must go before its
    // content's pool.
    HoParticleSystemInstance* particles = nullptr;
    bool hasParticles = false;
    HoParticleSystemInstance* fadingParticles = nullptr;
    // Intensity lost per logic step by the fading instance.
    float fadingParticlesStep = 0.0f;
    SpineAnimation* spine = nullptr;
    bool spineLoaded = false;
    HoShader* shader = nullptr;
    // Owned: deleted with the element.
    ESceneIdleMotion* idleMotion = nullptr;
    bool fontRetained = false;
    // Owned: deleted with the element.
    HoTextEdit* textEdit = nullptr;
    // Cached custom property "animate_frames" (not owned; looked up again on
    // each draw while absent).
    ENamedValue* animateFrames = nullptr;
    EHitMask hitMask;
};

// Longest inventory item name, after its two-digit suffix is cut.
constexpr int32_t kInventoryItemNameMax = 63;
// Hotspot polygons per element and points per polygon the scene file may
// give.
constexpr int32_t kElementMaxHotspots = 100;
constexpr int32_t kHotspotMaxPoints = 100;

class ESceneElement : public ERenderable,
                      public ESceneElementIdentity,
                      public ESceneElementHierarchy,
                      public ESceneElementGeometry,
                      public ESceneElementForced,
                      public ESceneElementForcedScale,
                      public ESceneElementAppearance,
                      public ESceneElementTimeline,
                      public ESceneElementMedia,
                      public ESceneElementText,
                      public ESceneElementBehaviour,
                      public ESceneElementScriptValues,
                      public ESceneElementTaskLinks,
                      public ESceneElementInstanceState {
public:
    ESceneElement();
    // A copy of another element (see copyFrom).
    explicit ESceneElement(const ESceneElement& other);
    ~ESceneElement() override;
    ESceneElement& operator=(const ESceneElement&) = delete;

    // ---- ERenderable ----
    // One logic step: busy marks, fade, idle motion, particles, Spine, video,
    // text-edit field and the picture's loop position.
    void tick() override;
    // draw(alpha, false, 1).
    void render(float alpha) override;
    float getDepth() override { return depth; }

    // Binds a new element to its scene and resets every field to its default.
    // `text` is the scene file's record text "name[.ext][|n][:source]"; see
    // parseNameText. Names of any length are kept whole.
    virtual void initialize(HoScene* scene, const char* text);
    // The built-in property of an interned name, or null. Marks the element
    // and its ancestors changed (ESceneElementProperties.cpp).
    virtual EValue* getProperty(const char* name);
    // Takes references on the pictures and media and loads the hit mask.
    // Nothing when already locked.
    virtual void lockResources();
    // Deletes running effects and drops what lockResources took. Nothing
    // when not locked.
    virtual void unlockResources();
    // Draws one quad of a picture: corners top-left, top-right, bottom-right,
    // bottom-left on the screen; `source` in the picture's pixels.
    virtual void drawPictureQuad(HoRenderable* picture, float alpha, const KVector2 corners[4], const HoFrameRect& source);
    // Draws the element. `lockOnDemand` locks (or, when invisible, unlocks)
    // resources as needed; `noGlow` 0 allows the glow pass.
    virtual void draw(float alpha, bool lockOnDemand, int32_t noGlow);
    virtual void resetHoverSound() { hoverSoundTarget = 0.0f; }
    // Transform, parallax, alpha, hover glow and typewriter.
    virtual void updateAppearance();
    virtual void updateHoverSound();
    // The computed transform from the element's values and its parent's.
    virtual void updateTransform();
    virtual void updateSpineTransform();

    // The name and source parts of a scene record text: split at the first
    // ':' (both the whole text without one); the name loses a '.' suffix up to
    // the next '|', the source loses a '|' marker up to the next '.'.
    static void parseNameText(const char* text, std::string& name, std::string& source);

    // Takes over the other element's value groups; the instance state, the
    // owned objects and the effect list start empty, custom properties, the
    // pick mark and the owned hidden-object record stay the element's own.
    void copyFrom(const ESceneElement& other);
    // Once per element after the scene's elements and scripts are loaded:
    // orders and closes the hotspot polygons, sets the name-derived marks,
    // makes the text-edit field and the particle instance.
    void setup();
    // Moves the element into another scene: the scene and the script's
    // value of it.
    void moveToScene(HoScene* owner);
    // Gives the element another interned name, the one its script value
    // reads too; the name of the scene record it was read from is dropped.
    void rename(const char* internedName);
    // The custom property of a name (plain or interned text), created when
    // absent and `create` is set; null otherwise.
    ENamedValue* getCustomProperty(const char* name, bool create);
    // Sets the parent, refusing (with a log line) a link that would make the
    // element its own ancestor. Returns whether the link was kept.
    bool setParent(ESceneElement* newParent);
    // Marks the element and every ancestor changed.
    void markChanged();
    // "active" rounded half away from zero is above 0 (a value that is not a
    // number counts as 0).
    bool isActive() const;
    // The script command "set_sprite_animation": selects an animation of the
    // element's frame animation by index (a number, truncated) or by name (a
    // text) and restarts the timeline ("current_frame" and the position 0).
    // False when the picture is not a frame animation or nothing was
    // selected.
    bool setSpriteAnimation(const EValue& value);

    // ---- changes the script commands and the content make ----
    // Plain value changes like the ones above unless a comment says more;
    // the larger ones are in ESceneElementScriptChanges.cpp.

    // What an event block offers in the pointer scan; the scene clears the
    // offers before each scan.
    enum class Interaction : uint8_t { Look, Pick, Click, Goto, Rotate };
    // Sets the "-able" mark of `kind`.
    void offerInteraction(Interaction kind);
    // The element can be dragged ("movable"), inside `bounder` when given, in
    // the moving type's way (0 free, 1 horizontal, 2 reported to the script,
    // 3 vertical).
    void offerMove(ESceneElement* bounder, uint8_t type)
    {
        movable = true;
        forcedBounder = bounder;
        movingType = type;
    }
    // The pointer shape over the element (-1 none).
    void setPointerShape(int8_t index) { pointerIndex = index; }
    // "proActive" as 1 or 0.
    void setProActive(bool on) { proActive.setNumber(on ? 1.0f : 0.0f); }

    // Forced values: they replace the element's own when it is placed.
    void forcePosition(float forcedXValue, float forcedYValue)
    {
        hasForcedPosition = true;
        forcedX = forcedXValue;
        forcedY = forcedYValue;
    }
    void forceZ(float value)
    {
        hasForcedZ = true;
        forcedZ = value;
    }
    void forceColour(float red, float green, float blue, float opacity);
    void forceAngle(float degrees)
    {
        hasForcedAngle = true;
        forcedAngle = degrees;
    }
    // A copy of an element sizes itself by its own scale values.
    void dropForcedScale() { hasForcedScaleX = hasForcedScaleY = false; }
    // Depth added to the parent's from now on.
    void inheritParentDepth() { inheritFlags[2] = true; }
    // The script command "link_element": `newParent` becomes the parent while
    // the element keeps its place, scale and turn on the screen (both
    // computed transforms must be fresh); forced position and angle follow,
    // and an element adding its parent's depth gets the parent's depth minus
    // its own. The caller refuses a link that would close a cycle.
    void linkKeepingPlace(ESceneElement* newParent);
    // The script command "unlink_element": the element leaves its parent and
    // takes its computed place, scale, turn and depth as its own values.
    void unlinkKeepingPlace();
    // Stands where `other` stands: its "x" and "y" values copied.
    void takePositionOf(const ESceneElement& other)
    {
        x = other.x;
        y = other.y;
    }

    // The opacity factor of "blend" (1 draws as is).
    void setBlend(float factor) { customAlpha = factor; }
    void setHoverGlow(float amount) { hoverGlow = amount; }
    // The tooltip key (interned; the empty text for none).
    void setTooltip(const char* key) { tooltip = key; }
    // The element alone is marked changed (markChanged marks its ancestors
    // too).
    void markSelfChanged() { changed = true; }
    void setTextValue(const EValue& value) { text = value; }
    void clearText() { text.setText(""); }
    // The font of a loaded index that the element now holds a reference on.
    void setRetainedFont(int32_t index)
    {
        fontIndex = index;
        fontRetained = true;
    }
    // The element whose picture masks this one's drawing (null: none); the
    // crop is set by cropBy. A crop taken on from the mask it replaces goes
    // with it.
    void maskBy(ESceneElement* mask)
    {
        if (cropFromMask && mask != maskElement) {
            cropElement = nullptr;
            cropFromMask = false;
        }
        maskElement = mask;
    }
    // A Spine element is cut by its mask everywhere: the mask becomes its
    // crop element when it has none, so that the stencil also cuts its text
    // and the effects that clip to the crop clip to the mask.
    void adoptMaskAsCrop()
    {
        if (cropElement != nullptr || maskElement == nullptr)
            return;
        cropElement = maskElement;
        cropFromMask = true;
    }
    // Shows the picture of `source` in place of its own, which is kept to be
    // restored; with `runtimeLoading` the borrowed picture is locked here and
    // (with `unlockPrevious`) one borrowed before is unlocked.
    void borrowPicture(ESceneElement* source, bool runtimeLoading, bool unlockPrevious);
    // Shows its own picture again after borrowPicture, unlocking the
    // borrowed one with `runtimeLoading`. False (nothing done) when it never
    // borrowed.
    bool restoreOwnPicture(bool runtimeLoading);
    // The timeline back to its start.
    void rewindTimeline() { currentTime = 0.0f; }
    void setTimelineLength(int32_t length) { timelineLength = length; }
    // Arms the after-animation continuation (owned from now on, may be
    // null); one still armed is detached from its task and deleted.
    void setAfterAnimate(HoScriptClosure* continuation, bool isEffect);
    // Runs an effect (owned from now on).
    void addEffect(HoEffect* effect) { effects.append(effect); }
    // Asked first before each draw (not owned).
    void addRenderHook(ESceneElementRenderHook* hook)
    {
        hook->next = renderHooks;
        renderHooks = hook;
    }
    // The hover sound (not owned) and its volume; the caller stops the old
    // one.
    void setHoverSound(HoSound* sound, float volume)
    {
        hoverSound = sound;
        hoverVolume = volume;
    }
    // The running particle instance fades out over `ticks` logic steps (at
    // once for 0) and one that still faded goes back to the pool. Nothing
    // without a running instance.
    void fadeOutParticles(int32_t ticks);
    // A started instance of the content's pool becomes the running one.
    void attachParticles(HoParticleSystemInstance* instance)
    {
        particles = instance;
        hasParticles = true;
    }
    // Deletes the Spine object (its textures released, its pending closures
    // dropped) and takes `replacement` (owned from now on, may be null).
    void replaceSpine(SpineAnimation* replacement);
    void markSpineLoaded() { spineLoaded = true; }
    // "pick": the hidden-object record the element shares from now on.
    void setHoInfo(HoSceneElementHoInfo* record) { hoInfo = record; }
    // "pick": the element went into the inventory once.
    void markPicked() { picked = true; }
    // The script's value of the element.
    const EValue* scriptValue() const { return &selfValue; }
    // "event": `signal` fires when the timeline reaches `frame`, one frame
    // per signal; a negative frame takes the signal's event away.
    void setFrameEvent(HoScriptSignal* signal, int32_t frame);

    // Whether a picture quad (corners on the screen) meets the view of the
    // scene's camera: its bounding box against the wide game width and the
    // game height at the camera's current view scale and offsets. With
    // `afterFirstStep` the camera counts only once the scene has run a logic
    // step (before that: scale 1, no offset), as the element's own passes
    // want; without it the view is always used (figures). A scene without a
    // camera views at scale 1 without offset.
    static bool isQuadOnScreen(const HoScene* scene, const KVector2 corners[4], bool afterFirstStep);

    // ---- the saved state ----
    // What a saved game keeps of the element (ESceneElementSavedState.cpp).
    ESceneElementSavedState savedState() const;
    // Puts a saved state back, all but its particle owner and image element
    // (see restartParticlesFrom). A state without a parent keeps the
    // element's parent; another parent is linked through setParent.
    void restoreSavedState(const ESceneElementSavedState& state);
    // The element's state goes into saved games from now on (it was saved
    // or loaded).
    void markStateSaved() { stateTouched = true; }
    // Gives the running particle instance back and runs the owner's
    // definition, looping, on a new one from the content's pool, at the
    // element's place. Nothing without an owner.
    void restartParticlesFrom(ESceneElement* owner);
    // Records the element whose picture this one shows, without borrowing
    // the picture (nothing lends it without a content).
    void linkImageElement(ESceneElement* image) { imageElement = image; }
    // The element whose box cuts this one's drawing (null: nothing cuts it).
    void cropBy(ESceneElement* crop)
    {
        cropElement = crop;
        cropFromMask = false;
    }

    // ---- hit test, picking and generated tasks (ESceneElementInput.cpp) ----
    // Whether a point in the game's screen coordinates hits the element;
    // `localOut`, when given, receives the point relative to the top-left
    // corner of the unrotated box.
    bool hitTest(const KVector2& point, KVector2* localOut);
    // Loads the ".hit" file of the picture; no mask when it is missing, short
    // or malformed.
    void loadHitMask();
    void takeHoItem();
    void take();
    void pick();
    void untake();
    void fireEndMove();
    void generateTaskScripts();

    // ---- changes the list and page kinds make ----
    // (ESceneElementLists.cpp) Lines made from a template element take parts
    // of its look; the copies are whole values, kind included.
    // Base size and the "sx"/"sy" scales.
    void copySizeAndScaleFrom(const ESceneElement& other);
    // "a", "alpha" and "active".
    void copyAlphaAndActivityFrom(const ESceneElement& other)
    {
        a = other.a;
        alpha = other.alpha;
        active = other.active;
    }
    // Text colour, font, centring, outline, quad-only mark and text offsets.
    void copyTextStyleFrom(const ESceneElement& other);
    // Rotation and scaling of the text, its quad and block marks and the
    // line spacing "vspace".
    void copyTextLayoutFrom(const ESceneElement& other);
    void copyZFrom(const ESceneElement& other) { z = other.z; }
    // A list line `height` tall, not scaled vertically.
    void setLineHeight(float height)
    {
        baseHeight = height;
        sy.setNumber(1.0f);
    }
    // The pivot in the middle of the box.
    void setCentredPivot()
    {
        absolute.pivotX.setNumber(0.5f);
        absolute.pivotY.setNumber(0.5f);
    }
    // The text shown (interned).
    void setText(const char* interned) { text.setText(interned); }
    void setFont(int32_t index) { fontIndex = index; }
    // The script value "index".
    void setIndex(float value) { index.setNumber(value); }
    // Called instead of drawing the picture (null draws it again).
    void setDrawCallback(void (*callback)(ESceneElement* element, float alpha)) { drawCallback = callback; }
    void clearZOffset() { offsetZ.setNumber(0.0f); }
    // The hidden-object record; one owned by the element is made when it has
    // none.
    HoSceneElementHoInfo* ensureHoInfo();
    // Lets the depth go from its pin and sets "z".
    void endForcedZ(float restoredZ)
    {
        hasForcedZ = false;
        z.setNumber(restoredZ);
    }
    // The computed on-screen size and place, until the next transform update.
    void setDrawnSize(float width, float height)
    {
        absolute.width.setNumber(width);
        absolute.height.setNumber(height);
    }
    void setDrawnPosition(float drawnX, float drawnY)
    {
        absolute.x.setNumber(drawnX);
        absolute.y.setNumber(drawnY);
    }
    // "x" and "y" put back as saved (kind included).
    void restorePosition(const EValue& savedX, const EValue& savedY)
    {
        x = savedX;
        y = savedY;
    }
    // A particle instance from the content's pool as the element's running
    // one (null when the pool has none); the element then has particles.
    HoParticleSystemInstance* takePooledParticles();
    // The running and the fading instance go back to their pool; the element
    // has no particles then.
    void giveBackPooledParticles();
    // One step (appearance, then tick) moved by `dx`, `dy`, with the scales
    // multiplied and `angleAdded` degrees added; "x", "y", "sx", "sy" and
    // "angle" are put back afterwards. Values that are not numbers are left
    // as they are.
    void tickDisplaced(float dx, float dy, float scaleX, float scaleY, float angleAdded);
    // The colour's own opacity "a": set, multiplied, or raised by `step` up
    // to `limit` (from below it). Multiplying and raising leave an "a" that
    // is not a number alone.
    void setOpacity(float value) { a.setNumber(value); }
    void dimOpacity(float factor)
    {
        if (a.isNumber())
            a.payload.number *= factor;
    }
    void raiseOpacity(float step, float limit);

    // ---- update (ESceneElementUpdate.cpp) ----
    void updateAnimation();
    // `from`, `to` in hundredths of a second; `continuation` (owned from now
    // on, may be null) runs when the animation ends.
    void startAnimation(int32_t from, int32_t to, bool isEffect, HoScriptClosure* continuation, float speed);
    // `continuation` (owned from now on, may be null) runs when the fade
    // ends.
    void startFade(bool toVisible, int32_t frames, bool isEffect, HoScriptClosure* continuation);
    void finishFade();
    void tickEffects();
    void resetCrop();
    // The crop pair "x1"/"x2" (horizontal) or "y1"/"y2", made on first use
    // from the scene's value pool with 0 and 1.
    EValue* cropPairX();
    EValue* cropPairY();

    // Stable insertion sorts used by the scene: by getDepth, by base area.
    static void sortByDepth(EArray<ESceneElement*>& elements);
    static void sortBySize(EArray<ESceneElement*>& elements);

    // ---- changes the board kinds make ----
    // Draws the picture of another element (a tile showing its kind).
    void showPictureOf(ESceneElement* source)
    {
        imageElement = source;
        renderable = source->renderable;
    }
    // The colour factors; the opacity "a" stays.
    void setTint(float red, float green, float blue)
    {
        r.setNumber(red);
        g.setNumber(green);
        b.setNumber(blue);
    }
    // The pivot at the top-left corner: the element lies from its position.
    void anchorTopLeft()
    {
        absolute.pivotX.setNumber(0.0f);
        absolute.pivotY.setNumber(0.0f);
    }
    // The pivot on the right edge, the vertical pivot kept: a stretched
    // picture grows leftward from its position.
    void anchorRightEdge() { absolute.pivotX.setNumber(1.0f); }
    // The depth no longer adds the parent's.
    void keepOwnDepth() { inheritFlags[2] = false; }
    // Shown and active again, its timeline back at the start.
    void showFromStart()
    {
        visible = true;
        currentTime = 0.0f;
        active.setNumber(1.0f);
    }
    // "z" and the sort depth at once: the draw order holds before the next
    // transform update.
    void placeAtDepth(float value)
    {
        depth = value;
        z.setNumber(value);
    }
    // The inventory item the element stands for ("inventory").
    void setInventoryItem(HoInventoryItem* item) { inventory.setObject(item, vtInventoryItem); }
    // initialize again, keeping "x" and "y" as they were (a tile dealt anew
    // starts from where it lay). ESceneElementBoards.cpp.
    void reinitializeInPlace(HoScene* owner, const char* text);
    // The computed transform taken over from another as plain numbers (a
    // value that is not a number becomes 0). ESceneElementBoards.cpp.
    void takeTransformNumbers(const EAbsoluteTransform& from);

    // ---- changes the content, the commands and the scene kinds make ----
    // Plain value changes: nothing else is marked or redrawn by them.
    void setVisible(bool shown) { visible = shown; }
    void setX(float value) { x.setNumber(value); }
    void setY(float value) { y.setNumber(value); }
    void setPosition(float newX, float newY)
    {
        x.setNumber(newX);
        y.setNumber(newY);
    }
    void setZ(float value) { z.setNumber(value); }
    void setScale(float scaleX, float scaleY)
    {
        sx.setNumber(scaleX);
        sy.setNumber(scaleY);
    }
    void setAngle(float degrees) { angle.setNumber(degrees); }
    // The "alpha" value (the colour's own "a" is set by setColour).
    void setAlpha(float value) { alpha.setNumber(value); }
    void setColour(float red, float green, float blue, float opacity)
    {
        r.setNumber(red);
        g.setNumber(green);
        b.setNumber(blue);
        a.setNumber(opacity);
    }
    // "active" as 1 or 0.
    void setActive(bool on) { active.setNumber(on ? 1.0f : 0.0f); }
    void setHighlight(float value) { highlight.setNumber(value); }
    void setBaseSize(float width, float height)
    {
        baseWidth = width;
        baseHeight = height;
    }
    // The picture drawn; the caller holds or drops its references.
    void setRenderable(HoRenderable* picture) { renderable = picture; }
    // A script resolved the element (the state is saved from now on).
    void markUsedByScript() { stateTouched = true; }

    // ---- values not in a group ----
    // Points at the element itself (a copy points at itself too).
    EValue selfValue;
    // Set by a copy and a reset alike.
    bool changed = false;
    // The script language's name for stateTouched (set when a script
    // resolves the element).
    bool& usedByScript = stateTouched;
    // The element was picked into the inventory once ("pick"). A reset
    // clears the mark; a copy leaves the target's own.
    bool picked = false;
    // The groups "group_add" or a restored save put the element in
    // (ESceneGroup::join), kept under the groups' lock; a group listed here
    // may have let the element go since, or be gone itself (ESceneGroup
    // checks). When destroyed, the element leaves those groups, and only
    // those. A copy starts with none; a reset keeps them.
    EArray<ESceneGroup*> joinedGroups;

    // ---- owned objects, deleted with the element ----
    // Continuations of the running fade, animation and after-animation; a
    // copy and a reset delete the element's own and start without.
    HoScriptClosure* fadeContinuation = nullptr;
    HoScriptClosure* animationContinuation = nullptr;
    HoScriptClosure* afterAnimateContinuation = nullptr;
    EArray<EScriptEvent*> frameEvents; // owned records
    // The running effects; a copy starts with an empty list, a reset keeps
    // it (unlockResources deletes the effects).
    EArray<HoEffect*> effects;
    // The record made by generateTaskScripts, owned (a copy shares hoInfo
    // but never owns it); neither a copy nor a reset touches it.
    std::unique_ptr<HoSceneElementHoInfo> ownHoInfo;
    // Custom properties that scripts add (the property bag); neither a copy
    // nor a reset touches them.
    EPropertiesArray properties;
    // Owned; deleted with the element.
    ESceneElementAttachment* attachment = nullptr;

private:
    void resetValues();
    // The list entry's text position copied into hoTextX/hoTextY; false when
    // there is no record or no list entry.
    bool hoTextPosition();
    void destroyContinuations();
    // Deletes the idle-motion record and gives the particle instances back.
    void releaseOwnedMedia();
    // Set-up of a ".particles" source: the definition and a not yet started
    // instance.
    void setupParticles();
    void orderHotspots();
    void drawPicture(float alpha);
    void drawText(float alpha);
    void drawGlow();
    // "ignore_camera" is non-zero, or the quad meets the camera's view.
    bool isOnScreen(const KVector2 corners[4]) const;

    // The pointer offsets (-1..1) that parallax moves toward; they keep their
    // last value while the pointer is outside the game area.
    float m_parallaxTargetX = 0.0f;
    float m_parallaxTargetY = 0.0f;
    // The quad and source of the last picture pass, for the glow pass.
    bool m_glowPending = false;
    KVector2 m_glowCorners[4];
    float m_glowSource[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // x1, y1, x2, y2
    // The element's stamp, which the values naming it carry; given back as
    // the element goes, so that they read as none from then on.
    EObjectStamp m_objectStamp{this};

public:
    uint32_t objectStamp() const { return m_objectStamp.value(); }
};
