#pragma once

// The content that plays a scene, as the scene model sees it: the pointer,
// held-element and click state that scenes, elements and the content's input
// share, and the services of the content that scenes and elements call. The
// content player (HoContent) is its one implementation; a scene reaches it
// through HoScene::player().

#include <cstdint>

#include "Framework/EArray.h"
#include "Script/HoScriptHost.h"

class ESceneElement;
class HoContent;
class HoEngine;
class HoInventoryItem;
class HoParticleSystemInstance;
class HoScene;
class HoTexture;

class HoScenePlayer : public HoScriptHost {
public:
    // The layer of a particle instance that the scene draws through
    // drawSceneParticles rather than at a depth of its own.
    static constexpr float kNoLayer = -1.0f;

    explicit HoScenePlayer(HoContent* content) : m_content(content) {}
    HoScenePlayer(const HoScenePlayer&) = delete;
    HoScenePlayer& operator=(const HoScenePlayer&) = delete;

    // The content player this is.
    HoContent* content() const { return m_content; }

    // ---- services ----
    // The core object; null in tests without one.
    virtual HoEngine* core() const = 0;
    virtual HoScene* getSystemScene() const = 0;
    virtual HoScene* getCurrentScene() const = 0;
    virtual void setCurrentScene(HoScene* scene) = 0;
    // The topmost scene that receives input; null when none.
    virtual HoScene* getActiveScene() const = 0;
    // The item of that interned name, or null.
    virtual HoInventoryItem* findInventoryItem(const char* name) const = 0;
    // A scene's inventory piece raises its item's total and maximum count
    // by one; a numbered piece makes the item complex.
    virtual void countInventoryPiece(HoInventoryItem* item, bool numbered) = 0;
    // The live particle instances, the scene drawing each, and the drawing
    // of a scene's instances that sit on no layer.
    virtual int32_t liveParticleCount() const = 0;
    virtual HoParticleSystemInstance* liveParticleAt(int32_t index) const = 0;
    virtual HoScene* liveParticleScene(int32_t index) const = 0;
    virtual void drawSceneParticles(HoScene* scene) = 0;
    // The HUD's pieces (HoScene::drawHud): the interactive hidden-object
    // scene's item list, the inventory strip with its counters, the picking
    // animations.
    virtual void drawIhoItemList(HoScene* scene) = 0;
    virtual void drawInventoryStrip() = 0;
    virtual void drawPickingAnimations() = 0;
    // The scene's input step asks these of the content: the carried element
    // put back (untake) and forgotten; whether an "on_use" block offered the
    // element a use this tick; the strip's page arrows after the "hud"
    // scene's pointer scan.
    virtual void putBackHeldElement() = 0;
    // The held element's picture stays loaded while the element is held,
    // also when its scene gives its resources back: taking an element
    // retains its picture, putting it back or placing it releases it, and so
    // does the content's end. Calls pair up; a second retain without a
    // release in between changes nothing.
    virtual void retainHeldElementPicture() = 0;
    virtual void releaseHeldElementPicture() = 0;
    virtual bool acceptsUse(const ESceneElement* element) const = 0;
    virtual void updateInventoryArrows() = 0;
    // The elements a carried item can be used on.
    virtual const EArray<ESceneElement*>& itemUseTargets(const HoInventoryItem* item) const = 0;
    // Adds the elements of `scene` that the strip's items not used up can be
    // used on to `useTargets`, and those of the carried item to `usableNow`.
    virtual void offerItemUseTargets(HoScene* scene, EArray<ESceneElement*>& useTargets,
                                     EArray<ESceneElement*>& usableNow) = 0;

    // ---- settings and scenes the scenes read ----
    // "lazy_load": scene families load on first use.
    bool lazyLoad = false;
    HoScene* hudScene = nullptr;
    // The scene that draws the pointer ("pointers").
    HoScene* pointerScene = nullptr;
    // The "white" picture of the "images" scene (full-screen fills; null
    // until bound).
    HoTexture* whitePicture = nullptr;
    // Logic steps run.
    int32_t stepCount = 0;

    // ---- pointer, held element and click state ----
    // The pointer's element slots and marks that scenes and elements read
    // and write (none of the elements is owned): the hovered element and the
    // second pointer element, the element the pointer holds, the dragged
    // element, the three elements of the glow pass (the moved one first).
    ESceneElement* hoveredElement = nullptr;
    ESceneElement* secondPointerElement = nullptr;
    ESceneElement* heldElement = nullptr;
    ESceneElement* movedElement = nullptr;
    ESceneElement* highlightedElements[3] = {nullptr, nullptr, nullptr};
    // The pointer in game coordinates, written every logic step.
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    // Something kept the game busy in the last logic step.
    bool lastStepBusy = false;
    // Clicks counted against the over-click punishment.
    int32_t overClickCount = 0;
    // A pick waits for the pointer's release.
    bool pendingPick = false;
    // A hidden-object item was dragged onto its place.
    bool itemPlaced = false;
    // The content is being restored from a saved game.
    bool restoringSave = false;

    // The targets of one tick, cleared at the start of every tick's input.
    // The scenes' input steps fill the hover and click targets (by the
    // accept flags of the element under the pointer); the element event
    // blocks read them. None of the elements or items is owned.
    struct ClickTargets {
        // The pointer is over an element of that kind.
        ESceneElement* lookHover = nullptr;
        ESceneElement* pickHover = nullptr;
        ESceneElement* useHover = nullptr;   // accepts "use"
        ESceneElement* useOnHover = nullptr; // a held item or element is over it
        ESceneElement* rotateHover = nullptr;
        ESceneElement* gotoHover = nullptr;
        ESceneElement* slideHover = nullptr;
        // A movable element under the pointer, and the pressed movable
        // element on every tick of its drag.
        ESceneElement* dragging = nullptr;
        // It was clicked this tick.
        ESceneElement* lookTarget = nullptr;
        ESceneElement* pickTarget = nullptr;
        ESceneElement* dummyUseTarget = nullptr;
        ESceneElement* useTarget = nullptr;
        HoInventoryItem* usedItem = nullptr; // the item of useTarget
        ESceneElement* rotateClick = nullptr;
        ESceneElement* gotoTarget = nullptr;
        ESceneElement* slideTarget = nullptr;
        ESceneElement* clickTarget = nullptr;
        // The pointer came onto / went off the element this tick.
        ESceneElement* entered = nullptr;
        ESceneElement* left = nullptr;
        // The first tick of a drag, and the tick the button came up.
        ESceneElement* dragStart = nullptr;
        ESceneElement* endMove = nullptr;
        // Read by "on_rotate"; the rotate click feeds it.
        ESceneElement* rotateTarget = nullptr;
        HoInventoryItem* rememberedItem = nullptr;
        // A use was answered this tick (no miss follows).
        bool useHandled = false;
        // A click hit no element while an item or element was carried.
        bool missCandidate = false;
    };
    ClickTargets targets;
    // The left button's pressed edge of this tick, taken from the core. It
    // is cleared again while an element is carried and by the over-click
    // punishment; `pressedThisTick` keeps the edge itself.
    bool click = false;
    bool pressedThisTick = false;
    // The element under the pointer in the previous tick.
    ESceneElement* previousHoveredElement = nullptr;
    // Kept across ticks: the movable element pressed last and the offset
    // from the pointer to its "abs_x"/"abs_y" when it was pressed (recorded
    // by the scene's input step, which also clears dragStarted); the element
    // of the last "on_pressed" block, until "on_released" ran.
    ESceneElement* moveTarget = nullptr;
    float grabOffsetX = 0.0f;
    float grabOffsetY = 0.0f;
    bool dragStarted = false;
    ESceneElement* pressedElement = nullptr;
    // The inventory item the pointer carries (kept); the item under the
    // pointer on the strip and the one a click there would take (per tick);
    // whether the pointer is on a strip item.
    HoInventoryItem* takenItem = nullptr;
    HoInventoryItem* hoveredItem = nullptr;
    HoInventoryItem* pickCandidate = nullptr;
    bool pointerOverStrip = false;
    // Elements an "on_use" block with an element offered this tick.
    EArray<ESceneElement*> elementsUnderPointer;
    // Over-click punishment (kept): the timer in ticks before a count
    // decays, and the pause in ticks that keeps the content busy (the
    // punishment particles follow the pointer while it runs).
    int32_t overClickTimer = 0;
    int32_t overClickPause = 0;

private:
    HoContent* m_content;
};
