#pragma once

#include <cstdint>

class ESceneElement;
class HoInventoryItem;
class HoParticleSystemInstance;
class HoScriptSignal;
class HoTexture;
struct KVector2;

// Where a flight stands at one moment: the pivot point on the screen, the
// picture size, the pivot (fractions of the size), the angle in degrees
// (counter-clockwise on the screen) and the opacity (0..1).
struct HoPickingPose {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float pivotX = 0.5f;
    float pivotY = 0.5f;
    float angle = 0.0f;
    float opacity = 1.0f;

    // The corners of the turned picture: top-left, top-right, bottom-right,
    // bottom-left.
    void corners(KVector2 out[4]) const;
};

// One flight of a picture across the screen: a picked scene object into its
// inventory slot (kind 1) or into the journal (kind 3), or a carried item
// back to its slot (kind 4). A plain record, pooled by its content
// (HoPicking): records are taken from a free list or a pool,
// cleared, and recycled once finished; they are never deleted one by one.
//
// Positions are design (screen) pixels, times logic steps (10 ms). Nothing
// here is owned: the content holds one reference on `picture` while the
// flight runs and gives the effects back to its particle pool.
struct HoPickingAnimation {
    static constexpr int32_t kFinished = 0;
    static constexpr int32_t kIntoInventory = 1;
    static constexpr int32_t kIntoJournal = 3;
    static constexpr int32_t kBackToSlot = 4;

    static constexpr int32_t kPhaseNone = 0;
    static constexpr int32_t kPhaseFlying = 1;
    static constexpr int32_t kPhaseArrival = 2;

    static constexpr int32_t kTrailEffects = 4;

    HoPickingAnimation* nextFree = nullptr;
    // kFinished, kIntoInventory, kIntoJournal or kBackToSlot.
    int32_t kind = kFinished;
    // The item, or null (journal objects).
    HoInventoryItem* item = nullptr;
    // The arrival was counted into the item; the item's pickAnimations was
    // decreased.
    uint8_t collected = 0;
    uint8_t countReleased = 0;
    // Fired (in the next logic step) when the flight ends, or null.
    HoScriptSignal* signal = nullptr;
    HoTexture* picture = nullptr;
    // The picked scene element, or null.
    ESceneElement* element = nullptr;
    float startX = 0.0f;
    float startY = 0.0f;
    float startWidth = 0.0f;
    float startHeight = 0.0f;
    float startPivotX = 0.0f;
    float startPivotY = 0.0f;
    float startAngle = 0.0f;
    float endX = 0.0f;
    float endY = 0.0f;
    float endWidth = 0.0f;
    float endHeight = 0.0f;
    float endPivotX = 0.5f;
    float endPivotY = 0.5f;
    float endAngle = 0.0f;
    // The element's scale when its shrink started.
    float elementScaleX = 1.0f;
    float elementScaleY = 1.0f;
    // "object_pick_click", or null.
    HoParticleSystemInstance* clickEffect = nullptr;
    // kPhaseNone, kPhaseFlying or kPhaseArrival.
    int32_t phase = kPhaseNone;
    int32_t duration = 0;
    int32_t elapsed = 0;
    // "object_found", "object_found2", "object_found3", "object_found4"; a
    // slot is null once its effect ended.
    HoParticleSystemInstance* trailEffects[kTrailEffects] = {nullptr, nullptr, nullptr, nullptr};
    // "iho_start_pick" (hidden-object list items only), or null.
    HoParticleSystemInstance* ihoEffect = nullptr;
    // Emission mode of the trail effects' step: 0 (held at their start)
    // before the first draw placed them, 2 after.
    int32_t trailMode = 0;
    // The arrival was handled (at most once).
    uint8_t delivered = 0;
    // Steps left and in all of the element's shrink before the flight (the
    // flight waits while shrinkLeft is above 0).
    int32_t shrinkLeft = 0;
    int32_t shrinkTotal = 0;
    // The trail effects were told to stop emitting: they only age their
    // particles from then on and end when the last one died.
    uint8_t trailsStopped = 0;

    // The pose at progress t (0 at the start, 1 at the end) of phase 1: an
    // arc 100 pixels high at the middle, the longer start side interpolated
    // with the other following the start's aspect ratio, twice the size at
    // the middle except for kind 4, pivot and angle eased (2t - t²), and
    // opacity 1 for kind 1, else fading over the last 15 percent.
    HoPickingPose poseAt(float t) const;
};
