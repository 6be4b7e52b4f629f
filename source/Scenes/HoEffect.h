#pragma once

// Timed behaviours of one scene element: an effect moves, turns, scales or
// fades its element over a number of logic steps, or takes over its drawing
// for a while. The element keeps its running effects in `effects`, steps
// them after its own tick (runElementEffects) and deletes them once they
// have finished; while an effect is the element's `renderEffect` the
// element's drawing goes through it.
//
// Main thread only, within the scene's logic step and drawing.

#include <cstdint>
#include <functional>

#include "Scenes/HoRenderable.h"
#include "Scenes/HoScreenClip.h"

class ESceneElement;
struct EValue;
class HoScriptClosure;
class HoScriptContext;
class HoScriptFunction;
struct KVector2;

// Kind numbers; Rotate and RotateTo share one so that one cancels the other.
enum HoEffectType : int32_t {
    kEffectGradient = 0,
    kEffectMove = 1,
    kEffectExplode = 3,
    kEffectSand = 4,
    kEffectRotate = 5,
    kEffectChangePage = 6,
    kEffectWobble = 7,
    kEffectWobbleOnce = 8,
    kEffectRope = 9,
    kEffectBlackHole = 10,
    kEffectRotateAround = 11,
    kEffectBrush = 12,
    kEffectTick = 14,
    kEffectStretch = 15,
    kEffectGhost = 17,
    kEffectHover = 18,
};

// "Never ends by count".
constexpr uint32_t kEffectEndless = 0xFFFFFFFFu;

class HoEffect;

// Who is told about a step or the end of an effect.
struct HoEffectCallback {
    enum Kind : int32_t { kNone = 0, kBlock = 1, kFunction = 2, kNative = 3, kSceneNative = 4 };
    int32_t kind = kNone;
    // kBlock: the closure of the block, owned by the effect.
    HoScriptClosure* closure = nullptr;
    // kFunction: formal parameter 1 receives the element, 2 the effect's id.
    HoScriptFunction* function = nullptr;
    // kNative and kSceneNative.
    std::function<void(HoEffect*)> native;
};

class HoEffect {
public:
    HoEffect(ESceneElement* element, int32_t type);
    HoEffect(const HoEffect&) = delete;
    HoEffect& operator=(const HoEffect&) = delete;
    // Clears the element's renderEffect when it is this effect and deletes
    // the finish block's closure.
    virtual ~HoEffect();

    // One logic step: the count grows; below the total the step callback
    // runs, at the total the effect is finished (no callback in that step).
    // While running, an effect that draws its element becomes its
    // renderEffect.
    virtual void tick();
    // Draws the element in the effect's way; the base draws nothing.
    virtual void render(float alpha);
    // Limits drawing to the bounding box on the screen of a crop element (the
    // given one, else the element's cropElement); false when there is none.
    virtual bool beginClip(ESceneElement* crop);
    virtual void endClip();
    // Calls the finish callback.
    virtual void finish();
    // Marks the other effect finished when it is of the same kind on the same
    // element (or, for the value-driving kinds, on the same value).
    virtual void cancelIfSame(HoEffect* other);
    // The value a Hover or Tick effect drives, else null.
    virtual const EValue* drivenValue() const { return nullptr; }

    int32_t type = 0;
    HoScriptContext* scriptContext = nullptr;
    ESceneElement* element = nullptr;
    HoEffectCallback finishCallback;
    HoEffectCallback stepCallback;
    uint32_t id = 0;
    uint32_t stepCount = 0;
    uint32_t stepTotal = 0;
    bool drawnByElement = true;
    bool drawsElement = false;
    bool finished = false;
    // Taken out by "effect_remove" (or with the element's resources) while
    // the element's effect pass may still look at it: deleted after the
    // pass, without its finish callback.
    bool removed = false;

protected:
    void call(HoEffectCallback& callback);

private:
    HoScreenClip m_clip;
};

// Seconds as a step total: s × 100, truncated; what is not a number or is
// not above 0 gives 0, and the total is held below kEffectEndless.
uint32_t effectStepsOf(float seconds);

// The frame rectangle the element's drawing uses now: the frame of its
// rounded currentTime, frame 0 when "animate_frames" is a negative number,
// the content's step for a positive one.
void effectFrameRect(ESceneElement* element, HoFrameRect& rect);

// The four corners (top-left, top-right, bottom-right, bottom-left) of the
// element's computed transform.
void effectCorners(const ESceneElement* element, KVector2 out[4]);

// Draws what the core's batch holds so far (nothing without a core).
void flushCoreBatch();

// The value's number; 0 when it holds none or one that is not finite.
float effectNumber(const EValue& value);

// The element's effect pass: finished effects run their finish callback and
// go, the others step. Effects removed during the pass (also from their own
// callbacks) are deleted after it.
void runElementEffects(ESceneElement* element);
// Appends the effect to its element's list after offering it every effect
// already there (cancelIfSame).
void attachElementEffect(HoEffect* effect);
// Takes an effect out: at once outside the element's effect pass, after it
// inside. No finish callback runs.
void removeElementEffect(HoEffect* effect);
// Every effect of the element goes, without finish callbacks.
void deleteElementEffects(ESceneElement* element);
