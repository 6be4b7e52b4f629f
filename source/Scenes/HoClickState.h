#pragma once

#include <cstdint>
#include <initializer_list>

#include "Framework/EArray.h"

class ESceneElement;
class HoInventoryItem;

// The pointer's click state that the content's input, the scenes' input
// steps, the elements and the event commands share: where the pointer is,
// the click of this tick and the record of what it hit, what the pointer
// hovers, holds and drags, and the over-click punishment. The content owns
// one (HoScenePlayer::clickState()); none of the elements or items it names
// is owned. Main thread only.
class HoClickState {
public:
    // The targets of one tick, cleared at the start of every tick's input
    // (clearTargets). The scenes' input steps fill the hover and click
    // targets (by the accept flags of the element under the pointer); the
    // element event blocks read them.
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

    // ---- the click record of this tick ----
    ClickTargets& targets() { return m_targets; }
    const ClickTargets& targets() const { return m_targets; }
    void clearTargets() { m_targets = ClickTargets{}; }

    // ---- the pointer and the button ----
    // The pointer in game coordinates, written every logic step.
    float pointerX() const { return m_pointerX; }
    float pointerY() const { return m_pointerY; }
    void setPointer(float x, float y)
    {
        m_pointerX = x;
        m_pointerY = y;
    }
    // The left button's pressed edge of this tick, taken from the core. It
    // is cleared again while an element is carried and by the over-click
    // punishment; pressedThisTick keeps the edge itself.
    bool click() const { return m_click; }
    void setClick(bool click) { m_click = click; }
    bool pressedThisTick() const { return m_pressedThisTick; }
    void setPressedThisTick(bool pressed) { m_pressedThisTick = pressed; }

    // ---- what the pointer hovers ----
    // The element under the pointer this tick and in the previous tick, and
    // the second pointer element.
    ESceneElement* hoveredElement() const { return m_hoveredElement; }
    void setHoveredElement(ESceneElement* element) { m_hoveredElement = element; }
    ESceneElement* previousHoveredElement() const { return m_previousHoveredElement; }
    void setPreviousHoveredElement(ESceneElement* element) { m_previousHoveredElement = element; }
    ESceneElement* secondPointerElement() const { return m_secondPointerElement; }
    void setSecondPointerElement(ESceneElement* element) { m_secondPointerElement = element; }
    // The item under the pointer on the strip and the one a click there
    // would take (per tick); whether the pointer is on a strip item.
    HoInventoryItem* hoveredItem() const { return m_hoveredItem; }
    void setHoveredItem(HoInventoryItem* item) { m_hoveredItem = item; }
    HoInventoryItem* pickCandidate() const { return m_pickCandidate; }
    void setPickCandidate(HoInventoryItem* item) { m_pickCandidate = item; }
    bool pointerOverStrip() const { return m_pointerOverStrip; }
    void setPointerOverStrip(bool over) { m_pointerOverStrip = over; }
    // Elements an "on_use" block with an element offered this tick.
    EArray<ESceneElement*>& elementsUnderPointer() { return m_elementsUnderPointer; }
    const EArray<ESceneElement*>& elementsUnderPointer() const { return m_elementsUnderPointer; }

    // ---- what the pointer carries (kept across ticks) ----
    ESceneElement* heldElement() const { return m_heldElement; }
    void setHeldElement(ESceneElement* element) { m_heldElement = element; }
    HoInventoryItem* takenItem() const { return m_takenItem; }
    void setTakenItem(HoInventoryItem* item) { m_takenItem = item; }
    // A pick waits for the pointer's release.
    bool pendingPick() const { return m_pendingPick; }
    void setPendingPick(bool pending) { m_pendingPick = pending; }
    // A hidden-object item was dragged onto its place.
    bool itemPlaced() const { return m_itemPlaced; }
    void setItemPlaced(bool placed) { m_itemPlaced = placed; }

    // ---- drags and the glow pass ----
    // The movable element pressed last and the offset from the pointer to
    // its "abs_x"/"abs_y" when it was pressed (recorded by the scene's input
    // step, which also clears dragStarted); the element of the last
    // "on_pressed" block, until "on_released" ran.
    ESceneElement* moveTarget() const { return m_moveTarget; }
    void setMoveTarget(ESceneElement* element) { m_moveTarget = element; }
    float grabOffsetX() const { return m_grabOffsetX; }
    float grabOffsetY() const { return m_grabOffsetY; }
    void setGrabOffset(float x, float y)
    {
        m_grabOffsetX = x;
        m_grabOffsetY = y;
    }
    bool dragStarted() const { return m_dragStarted; }
    void setDragStarted(bool started) { m_dragStarted = started; }
    ESceneElement* pressedElement() const { return m_pressedElement; }
    void setPressedElement(ESceneElement* element) { m_pressedElement = element; }
    // The dragged element (the first of the glow pass) and the three
    // elements of the glow pass.
    ESceneElement* movedElement() const { return m_movedElement; }
    void setMovedElement(ESceneElement* element) { m_movedElement = element; }
    static constexpr int32_t kHighlighted = 3;
    // Clears every hover, drag and glow slot that names `element` (the
    // hovered, previous hovered and second pointer element, the moved, move
    // target and pressed element, the glow pass); the held element and the
    // tick's record stay.
    void forgetElement(const ESceneElement* element)
    {
        for (ESceneElement** slot :
             {&m_hoveredElement, &m_previousHoveredElement, &m_secondPointerElement, &m_movedElement, &m_moveTarget,
              &m_pressedElement, &m_highlightedElements[0], &m_highlightedElements[1], &m_highlightedElements[2]})
            if (*slot == element)
                *slot = nullptr;
    }
    // Null outside 0..kHighlighted-1.
    ESceneElement* highlightedElement(int32_t index) const
    {
        return index >= 0 && index < kHighlighted ? m_highlightedElements[index] : nullptr;
    }
    void setHighlightedElement(int32_t index, ESceneElement* element)
    {
        if (index >= 0 && index < kHighlighted)
            m_highlightedElements[index] = element;
    }

    // ---- busy state and the over-click punishment (kept) ----
    // Something kept the game busy in the last logic step.
    bool lastStepBusy() const { return m_lastStepBusy; }
    void setLastStepBusy(bool busy) { m_lastStepBusy = busy; }
    // Clicks counted against the punishment, the timer in ticks before a
    // count decays, and the pause in ticks that keeps the content busy (the
    // punishment particles follow the pointer while it runs).
    int32_t overClickCount() const { return m_overClickCount; }
    void setOverClickCount(int32_t count) { m_overClickCount = count; }
    int32_t overClickTimer() const { return m_overClickTimer; }
    void setOverClickTimer(int32_t ticks) { m_overClickTimer = ticks; }
    int32_t overClickPause() const { return m_overClickPause; }
    void setOverClickPause(int32_t ticks) { m_overClickPause = ticks; }

private:
    ClickTargets m_targets;
    float m_pointerX = 0.0f;
    float m_pointerY = 0.0f;
    bool m_click = false;
    bool m_pressedThisTick = false;
    ESceneElement* m_hoveredElement = nullptr;
    ESceneElement* m_previousHoveredElement = nullptr;
    ESceneElement* m_secondPointerElement = nullptr;
    HoInventoryItem* m_hoveredItem = nullptr;
    HoInventoryItem* m_pickCandidate = nullptr;
    bool m_pointerOverStrip = false;
    EArray<ESceneElement*> m_elementsUnderPointer;
    ESceneElement* m_heldElement = nullptr;
    HoInventoryItem* m_takenItem = nullptr;
    bool m_pendingPick = false;
    bool m_itemPlaced = false;
    ESceneElement* m_moveTarget = nullptr;
    float m_grabOffsetX = 0.0f;
    float m_grabOffsetY = 0.0f;
    bool m_dragStarted = false;
    ESceneElement* m_pressedElement = nullptr;
    ESceneElement* m_movedElement = nullptr;
    ESceneElement* m_highlightedElements[kHighlighted] = {nullptr, nullptr, nullptr};
    bool m_lastStepBusy = false;
    int32_t m_overClickCount = 0;
    int32_t m_overClickTimer = 0;
    int32_t m_overClickPause = 0;
};
