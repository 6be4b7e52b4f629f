/*
 * Turns the pointer, button and Escape state of one tick into click targets, drag moves, changes
 * of the carried item or element, and script calls. processInput leads: it empties the tick's
 * state, lets the pointer hooks take the tick, raises the click callbacks, moves the drag and
 * handles Escape, then passes input to the scenes and the HUD strip and finally counts clicks on
 * nothing. The steps share the click state, so their order matters: later ones read targets and a
 * click flag that earlier ones set or cleared. processMissClick relies on those targets being
 * filled in already.
 */
#include "Content/HoContent.h"

#include <algorithm>
#include <cstdio>

#include "Content/HoInventoryItem.h"
#include "Content/HoPlusInventoryItem.h"
#include "Engine/Input/KInput.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"

namespace {

// A null scene gives a null variable, so callers need only one test.
EValue* sceneVariableOf(HoScene* scene, const char* name)
{
    return scene != nullptr ? scene->existingVariable(name) : nullptr;
}

// Engine key table entry of Escape.
constexpr int kKeyEscape = 24;

// A script function of a scene, found without creating it.
HoScriptFunction* findFunction(HoScene* scene, const char* name)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return nullptr;
    // A name that the string table does not hold ends the search with null; the function table is
    // searched by the interned key.
    const char* key = gameStringTable().findInterned(name);
    return key != nullptr ? scene->scriptContext->functions().findByName(key) : nullptr;
}

// Accepts script functions only; callable() below also accepts a native callback. Callers that
// fall back to a global handler use this one, so a function without a body does not block the
// fallback.
bool hasBody(const HoScriptFunction* function)
{
    return function != nullptr && function->body != nullptr;
}

bool callable(const HoScriptFunction* function)
{
    return function != nullptr && (function->body != nullptr || function->nativeCallback != nullptr);
}

void callFunction(HoScene* scene, const char* name)
{
    HoScriptFunction* function = findFunction(scene, name);
    if (callable(function))
        function->call(true);
}

// Does nothing when the scene has no such function. The argument is passed by address and lives
// only until the call returns.
void callWithValue(HoScene* scene, const char* name, const EValue& value)
{
    if (HoScriptFunction* function = findFunction(scene, name))
        function->callWithArgument(&value);
}

// Only raises the flag; no handler runs from here.
void fireSignal(HoScene* scene, const char* name)
{
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    if (HoScriptSignal* signal = scene->scriptContext->getSignal(name))
        signal->fired = true;
}

float configNumber(HoEngine* core, const char* key, float fallback)
{
    HoConfiguration* config = core != nullptr ? core->getGameConfig() : nullptr;
    return config != nullptr ? config->getNumber(key, fallback) : fallback;
}

// The input record of the scene: the held item's number of an interned
// property, 0 when it has none.
float itemNumber(HoInventoryItem* item, const char* name)
{
    const char* key = gameStringTable().findInterned(name);
    EValue* value = item != nullptr && key != nullptr ? item->getProperty(key) : nullptr;
    return value != nullptr ? value->numberOr(0.0f) : 0.0f;
}

bool itemPicked(HoInventoryItem* item)
{
    return itemNumber(item, "picked") != 0.0f;
}

bool itemUsed(HoInventoryItem* item)
{
    return itemNumber(item, "used") != 0.0f;
}

bool isHiddenObjectScene(const HoScene* scene)
{
    return scene != nullptr && (scene->isHo || scene->isIho);
}

} // namespace

// ---- pointer hooks ----

void HoContent::addPointerHook(PointerHook* hook)
{
    if (hook == nullptr)
        return;
    // Walking the links rather than the nodes makes the empty list and the append one case. New
    // hooks go to the end, so they are called in the order they were added, and one already linked
    // keeps its place. The list uses the hook's own next field and allocates nothing.
    PointerHook** link = &m_pointerHooks;
    while (*link != nullptr) {
        if (*link == hook)
            return;
        link = &(*link)->next;
    }
    hook->next = nullptr;
    *link = hook;
}

void HoContent::removePointerHook(PointerHook* hook)
{
    for (PointerHook** link = &m_pointerHooks; *link != nullptr; link = &(*link)->next) {
        if (*link == hook) {
            *link = hook->next;
            // Unlinked hooks keep no pointer into the list. A loop that calls hooks must therefore
            // read next before the call.
            hook->next = nullptr;
            return;
        }
    }
}

// ---- helpers shared by the steps ----

void HoContent::putBackHeldElement()
{
    // Does nothing when no element is held, so callers may use it without a test.
    ESceneElement* held = clickState().heldElement();
    if (held == nullptr)
        return;
    held->untake();
    clickState().setHeldElement(nullptr);
}

ESceneElement* HoContent::findClickTarget() const
{
    // The order is the priority: with both a pick and a goto target under the pointer, the pick
    // target is returned. A plain hovered element comes before goto only.
    for (ESceneElement* element :
         {clickState().targets().lookHover, clickState().targets().pickHover, clickState().targets().useOnHover,
          clickState().targets().useHover, clickState().hoveredElement(), clickState().targets().gotoHover})
        if (element != nullptr)
            return element;
    return nullptr;
}

// ---- use offers of the event blocks ----

void HoContent::offerUse(ESceneElement* element, ESceneElement* target)
{
    if (element == nullptr)
        return;
    // Done on every offer, also when the element already has a record below.
    element->offerInteraction(ESceneElement::Interaction::Click);
    for (UseOffer& offer : m_useOffers)
        if (offer.element == element) {
            // One record per element: a later offer replaces the target but leaves acceptsElements
            // as it was.
            offer.target = target;
            return;
        }
    m_useOffers.append(UseOffer{element, target, false});
}

// Shares the record with offerUse, so an element can both have a use target and accept elements,
// whichever call came first.
void HoContent::acceptElementUse(ESceneElement* target)
{
    if (target == nullptr)
        return;
    for (UseOffer& offer : m_useOffers)
        if (offer.element == target) {
            offer.acceptsElements = true;
            return;
        }
    // The null target keeps acceptsUse() false for this element until offerUse() gives it one.
    m_useOffers.append(UseOffer{target, nullptr, true});
}

bool HoContent::acceptsUse(const ESceneElement* element) const
{
    for (const UseOffer& offer : m_useOffers)
        if (offer.element == element && offer.target != nullptr)
            return true;
    return false;
}

// Null has two meanings here: no record at all, or a record that only accepts elements.
ESceneElement* HoContent::useOnTargetOf(const ESceneElement* element) const
{
    for (const UseOffer& offer : m_useOffers)
        if (offer.element == element)
            return offer.target;
    return nullptr;
}

bool HoContent::acceptsElementUse(const ESceneElement* element) const
{
    for (const UseOffer& offer : m_useOffers)
        if (offer.element == element && offer.acceptsElements)
            return true;
    return false;
}

// ---- one tick's input ----

void HoContent::processInput()
{
    // The tick's targets start empty.
    clickState().setPreviousHoveredElement(clickState().hoveredElement());
    // Emptied only after it was saved as the previous one; the generic click and the enter and
    // leave test below depend on the saved value.
    clickState().setHoveredElement(nullptr);
    // The move target, the held element and the taken item are not part of this record, so a drag
    // or a carried thing lasts into the next tick.
    clickState().targets() = ClickTargets{};
    clickState().setClick(false);
    clickState().setPressedThisTick(false);
    clickState().setHoveredItem(nullptr);
    clickState().setPickCandidate(nullptr);
    clickState().elementsUnderPointer().clear();
    m_useOffers.clear();
    for (HoInventoryItem* item : inventoryItems)
        if (item != nullptr)
            item->useTargets.clear();

    // The pointer in design coordinates.
    clickState().setPointer(static_cast<float>(getMouseX()) + screenMetrics.offsetX,
                            static_cast<float>(getMouseY()) + screenMetrics.offsetY);

    // Hooks may take the whole tick.
    for (PointerHook* hook = m_pointerHooks; hook != nullptr;) {
        // Read before the call because a hook may remove itself, which sets its own next to null
        // and would end the loop early.
        PointerHook* next = hook->next;
        // A false result ends the tick here: the pointer is already updated and the targets are
        // empty, but the button press is not consumed and no scene gets input.
        if (!hook->beforeInput(this, 0))
            return;
        hook = next;
    }

    // The pointer for the scripts.
    EValue* xValue = m_pointerXValue;
    EValue* yValue = m_pointerYValue;
    // Without both cached values, the pointer goes to the system scene's variables instead.
    if ((xValue == nullptr || yValue == nullptr) && m_systemScene != nullptr &&
        m_systemScene->scriptContext != nullptr) {
        xValue = m_systemScene->scriptContext->getVariable("##pointer_x")->value;
        yValue = m_systemScene->scriptContext->getVariable("##pointer_y")->value;
    }
    if (xValue != nullptr && yValue != nullptr) {
        xValue->setNumber(clickState().pointerX());
        yValue->setNumber(clickState().pointerY());
    }

    // The bar's slide.
    m_inventoryBar.updateSlide();

    // The left button's edge of this tick, consumed.
    if (m_core != nullptr) {
        // The press is cleared once read, so one press makes one click. Without a core the click
        // stays false from the reset above.
        clickState().setClick(m_core->buttonsPressed()[0] != 0);
        m_core->buttonsPressed()[0] = 0;
    }
    // Keeps the fact of the press even when a later step, such as the held element or the
    // overclick penalty, sets the click to false.
    clickState().setPressedThisTick(clickState().click());

    // The click as the game's scripts see it, the drag and Escape.
    raiseGenericClick();
    // Runs before the scenes' input, so a drag in progress is already among the targets when the
    // HUD decides whether it takes the tick.
    updateDrag();
    processEscape();

    // The scenes' input steps.
    HoScene* active = m_activeScene;
    if (!waiting) {
        // A scene without a numeric layer counts as layer 0 and so gets its input after the HUD.
        const int32_t layer = active != nullptr && active->bound.layer != nullptr && active->bound.layer->isNumber()
                                  ? roundToInt(active->bound.layer->payload.number)
                                  : 0;
        bool taken = false;
        // From layer 2 up the active scene comes before the HUD and can keep the input from it.
        // With layer 1 the HUD comes first, and the scene gets input only if the HUD did not take
        // it.
        if (active != nullptr && layer >= 2)
            taken = active->processInput();
        if (!taken && isHudInPlay() && active != nullptr && active->isInventoryEnabled())
            taken = processHudInput();
        if (!taken && active != nullptr && layer < 2)
            active->processInput();
    } else if (clickState().click()) {
        // While waiting, no scene gets input; a click only runs the dummy click handler, the
        // active scene's own if it has a body, otherwise the global one.
        HoScriptFunction* own =
            active != nullptr && active->scriptContext != nullptr ? active->scriptContext->dummyClickFunction() : nullptr;
        if (hasBody(own)) {
            own->call(true);
        } else {
            HoScriptFunction* global = findFunction(m_systemScene, "on_dummy_click");
            if (hasBody(global))
                global->call(true);
        }
    }

    // A rotate click is what "on_rotate" answers.
    if (clickState().targets().rotateTarget == nullptr)
        clickState().targets().rotateTarget = clickState().targets().rotateClick;

    // A carried element swallows the click.
    if (clickState().heldElement() != nullptr)
        clickState().setClick(false);

    // Clicks in a row on nothing.
    updateOverclick();

    // The element the pointer entered and the one it left.
    if (clickState().hoveredElement() != clickState().previousHoveredElement()) {
        // Either may be null: moving from an element to empty space sets left and leaves entered
        // null.
        clickState().targets().entered = clickState().hoveredElement();
        clickState().targets().left = clickState().previousHoveredElement();
    }
}

void HoContent::raiseGenericClick()
{
    if (!clickState().click())
        return;
    // This tick's hovered element is still empty at this point, so the one from the tick before is
    // used. A held element takes precedence.
    ESceneElement* target =
        clickState().heldElement() != nullptr ? clickState().heldElement() : clickState().previousHoveredElement();
    if (target == nullptr) {
        // The handler receives the number -1 for a click on nothing and an element object
        // otherwise.
        callWithValue(m_systemScene, "on_generic_click", EValue::makeNumber(-1.0f));
        return;
    }
    // The element's scene gets the index first, so it is in place before the global handler runs.
    callWithValue(target->scene, "callback_send_pointer_index",
                  EValue::makeNumber(static_cast<float>(target->pointerIndex)));
    callWithValue(m_systemScene, "on_generic_click", EValue::makeObject(target, vtElement));
}

void HoContent::updateDrag()
{
    ESceneElement* element = clickState().moveTarget();
    if (element == nullptr)
        return;
    const bool down = m_core != nullptr && m_core->buttonsDown()[0] != 0;
    // The release tick reports endMove and moves nothing; clearing the move target makes it report
    // only once.
    if (!down) {
        clickState().targets().endMove = element;
        clickState().setMoveTarget(nullptr);
        return;
    }
    // dragStart is set only in the first tick of a drag, while dragging is set in each tick the
    // button stays down.
    if (!clickState().dragStarted()) {
        clickState().targets().dragStart = element;
        clickState().setDragStarted(true);
    }
    clickState().targets().dragging = element;

    ESceneElement* region = element->forcedBounder;
    // Without a bounding region the drag is still reported through the targets, but the element is
    // not moved here.
    if (region == nullptr)
        return;
    // The grab offset keeps the element at the same distance from the pointer as when it was
    // seized, instead of jumping to it.
    const float tx = clickState().pointerX() + clickState().grabOffsetX();
    const float ty = clickState().pointerY() + clickState().grabOffsetY();
    const float regionX = region->absolute.x.numberOr(0.0f);
    const float regionY = region->absolute.y.numberOr(0.0f);
    const float regionW = region->absolute.width.numberOr(0.0f);
    const float regionH = region->absolute.height.numberOr(0.0f);
    const float ax = region->absolute.pivotX.numberOr(0.5f);
    const float ay = region->absolute.pivotY.numberOr(0.5f);
    // Written as max then min so that a region of negative size still gives
    // one point instead of an undefined clamp.
    const float cx = std::min(std::max(tx, regionX - regionW * ax), regionX + regionW * (1.0f - ax));
    // The pivot splits the region around its position: y 100, height 200 and pivot 0.5 allow 0 to
    // 200, so a ty of 250 becomes 200.
    const float cy = std::min(std::max(ty, regionY - regionH * ay), regionY + regionH * (1.0f - ay));
    clickState().setMovedElement(element);
    // Type 0 follows the pointer on both axes inside the region, 1 moves only sideways and 3 only
    // up and down.
    switch (element->movingType) {
    case 0:
        element->setPosition(cx, cy);
        break;
    case 1:
        // The clamped point is absolute while setX is given a value relative to the parent: 120
        // under a parent at 50 becomes 70.
        element->setX(cx - (element->parent != nullptr ? element->parent->absolute.x.numberOr(0.0f) : 0.0f));
        break;
    case 2: {
        // This type ignores the region's limits. The unclamped point is stored in forced_x and
        // forced_y before the script call, so that pre_process_move can read it and correct the
        // position.
        element->setPosition(tx, ty);
        element->getCustomProperty("forced_x", true)->value.setNumber(tx);
        element->getCustomProperty("forced_y", true)->value.setNumber(ty);
        callWithValue(element->scene, "pre_process_move", EValue::makeObject(element, vtElement));
        break;
    }
    case 3:
        element->setY(cy - (element->parent != nullptr ? element->parent->absolute.y.numberOr(0.0f) : 0.0f));
        break;
    default:
        break;
    }
    element->markChanged();
}

void HoContent::processEscape()
{
    // While waiting, the key press is left unconsumed.
    if (waiting || m_core == nullptr || m_core->keysPressed()[kKeyEscape] == 0)
        return;
    m_core->keysPressed()[kKeyEscape] = 0;
    // Whatever the pointer carries is let go before a handler runs, and also when there is no
    // handler.
    putBackHeldElement();
    clickState().setTakenItem(nullptr);
    HoScene* active = m_activeScene;
    HoScriptFunction* own =
        active != nullptr && active->scriptContext != nullptr ? active->scriptContext->escapeFunction() : nullptr;
    // The active scene's own handler replaces the global one; both never run for the same press.
    if (hasBody(own)) {
        own->call(true);
        return;
    }
    HoScriptFunction* global = findFunction(m_systemScene, "on_escape");
    if (hasBody(global))
        global->call(true);
}

// Returns true when the HUD has something under the pointer or a drag is going on, which keeps the
// input from an active scene below layer 2. Clicking an empty part of the HUD returns false and
// lets the scene have it.
bool HoContent::processHudInput()
{
    HoScene* active = m_activeScene;
    // "#no_hud_input" of the current or the active scene turns the HUD off.
    if (holdsNumber(sceneVariableOf(m_currentScene, "#no_hud_input"), 1.0f) ||
        holdsNumber(sceneVariableOf(active, "#no_hud_input"), 1.0f))
        return false;

    // The HUD scenes' own input.
    if (overHudScene != nullptr)
        overHudScene->processInput();
    if (hudScene != nullptr)
        hudScene->processInput();

    // The right button puts back what the pointer carries.
    if ((clickState().takenItem() != nullptr || clickState().heldElement() != nullptr) && m_core != nullptr &&
        m_core->buttonsPressed()[1] != 0) {
        // Consumed only while something is carried; otherwise the right press stays for others to
        // read.
        m_core->buttonsPressed()[1] = 0;
        clickState().setTakenItem(nullptr);
        if (clickState().heldElement() != nullptr) {
            // Called before the element is put back, so the handler still finds it held. Letting
            // go of a taken item alone does not call it.
            callFunction(m_systemScene, "on_generic_right_click");
            putBackHeldElement();
        }
    }

    // The strip.
    if (!isHiddenObjectScene(m_currentScene) &&
        !isNonZeroNumber(sceneVariableOf(active, "#block_inventory_item_input"))) {
        const bool onStrip = m_inventoryBar.takesPointer();
        bool found = false;
        if (onStrip) {
            HoInventoryItem* item = m_inventoryBar.itemAt(clickState().pointerX(), clickState().pointerY());
            // Used or invisible items count as empty strip, so a click on one drops the taken
            // item.
            if (item != nullptr && !itemUsed(item) && item->visibility != 0.0f) {
                clickState().setHoveredItem(item);
                found = true;
                // An item that is not yet picked, or has pick animations running, can be hovered
                // but not taken.
                if (itemPicked(item) && item->pickAnimations == 0)
                    clickState().setPickCandidate(item);
            }
        }
        clickState().setPointerOverStrip(found);

        if (clickState().click()) {
            if (clickState().pickCandidate() != nullptr) {
                // Clicking the item already taken lets go of it.
                if (clickState().pickCandidate() == clickState().takenItem()) {
                    clickState().setTakenItem(nullptr);
                } else {
                    putBackHeldElement();
                    // The handler runs before the taken item changes, so it can still see the
                    // earlier one.
                    callWithValue(m_systemScene, "on_take_inventory_item",
                                  EValue::makeObject(clickState().pickCandidate(), vtInventoryItem));
                    clickState().setTakenItem(clickState().pickCandidate());
                    if (auto* plus = dynamic_cast<HoPlusInventoryItem*>(clickState().pickCandidate()))
                        plus->openScene();
                }
            } else if (onStrip && !found) {
                // Only where no item was hit: a click on an item still
                // flying in keeps what the pointer carries.
                clickState().setTakenItem(nullptr);
            }
        }
    }

    // The page arrows.
    ESceneElement* clicked = clickState().targets().clickTarget;
    // The scenes' input above has to run first, as the arrows are compared with the click target
    // of this tick.
    if (clicked != nullptr) {
        if (clicked == m_inventoryBar.leftArrow()) {
            m_scrollCountdown = 0.0f;
            m_inventoryBar.pageLeft();
        } else if (clicked == m_inventoryBar.rightArrow()) {
            m_scrollCountdown = 0.0f;
            m_inventoryBar.pageRight();
        }
    }

    // Taken when the pointer is over anything of the HUD.
    return clickState().targets().lookHover != nullptr || clickState().targets().pickHover != nullptr ||
           clickState().targets().useOnHover != nullptr || clickState().targets().gotoHover != nullptr ||
           clickState().targets().dragging != nullptr || clickState().hoveredElement() != nullptr ||
           clickState().hoveredItem() != nullptr;
}

void HoContent::updateOverclick()
{
    // Seconds to ticks of a hundredth: the fallback of 0.2 gives 20, and the pause's 20 seconds
    // give 2000.
    const int32_t timeout = roundToInt(configNumber(m_core, "hud.overclick.timeout", 0.2f) * 100.0f);
    EValue* limitValue = sceneVariableOf(m_systemScene, "##overclick_limit");
    const int32_t limit = limitValue != nullptr ? roundToInt(limitValue->numberOr(0.0f)) : 0;
    const int32_t pause = roundToInt(configNumber(m_core, "hud.overclick.pause", 20.0f) * 100.0f);
    const bool singlePlay = holdsNumber(sceneVariableOf(m_currentScene, "#singleplay"), 1.0f);
    HoScene* active = m_activeScene;
    ESceneElement* clickTarget = findClickTarget();

    // A click on nothing.
    if (clickState().click() && active != nullptr && clickTarget == nullptr)
        fireSignal(active, "dummy_click");
    // Single play still gets the dummy_click signal above but no counting, decay or pause.
    if (singlePlay)
        return;

    // The count decays by one per timeout without clicks.
    HoClickState& clicks = clickState();
    // With a count of 3 and a timeout of 20, the count falls to 2 after 20 ticks and the timer
    // restarts, so the run is forgotten after about 60 ticks.
    if (clicks.overClickTimer() > 0) {
        clicks.setOverClickTimer(clicks.overClickTimer() - 1);
        if (clicks.overClickTimer() == 0 && clicks.overClickCount() > 0) {
            clicks.setOverClickCount(clicks.overClickCount() - 1);
            clicks.setOverClickTimer(timeout);
        }
    }
    // The pause after too many clicks runs down unless the game is paused.
    EValue* paused = sceneVariableOf(m_systemScene, "##paused");
    if (!(paused != nullptr && paused->isNumber() && paused->payload.number >= 1.0f) && clicks.overClickPause() > 0) {
        clicks.setOverClickPause(clicks.overClickPause() - 1);
        // The tick in which the pause reaches 0 no longer adds to busyCount.
        if (clicks.overClickPause() > 0)
            ++busyCount;
    }
    // Counting, in scenes that count clicks in a row.
    if (waiting || active == nullptr)
        return;
    const EValue* hasOverclick = sceneVariableOf(active, "#has_overclick");
    if (!(active->isHo || (hasOverclick != nullptr && hasOverclick->isNumber() && hasOverclick->payload.number > 0.0f)))
        return;
    // A click on a target ends the run; merely hovering over one leaves the count alone.
    if (clickTarget != nullptr) {
        if (clickState().click())
            clickState().setOverClickCount(0);
        return;
    }
    if (!clickState().click())
        return;
    // The click that starts a run counts as its first: "limit" clicks in a
    // row punish. A limit below 1 (the scripts never set one) punishes
    // nothing.
    if ((clickState().overClickTimer() > 0 || clickState().overClickCount() == 0) && limit >= 1 &&
        clickState().pointerY() < configNumber(m_core, "hud.overclick.limit_y", 1300.0f)) {
        // With a limit of 3, the first two clicks raise the count to 1 and 2, and the third
        // reaches 3, is swallowed, resets the count and starts the pause.
        clicks.setOverClickCount(clicks.overClickCount() + 1);
        if (clickState().overClickCount() >= limit) {
            clickState().setClick(false);
            clickState().setOverClickCount(0);
            clickState().setOverClickPause(pause);
            // The scene's stored function is preferred; the search by name is the fallback.
            HoScriptFunction* punishment = active->punishmentFunction;
            if (punishment == nullptr)
                punishment = findFunction(active, "ho_punishment");
            if (callable(punishment))
                punishment->call(true);
            // The decay step has already passed in this tick, so the new pause is counted as busy
            // here.
            ++busyCount;
        }
    }
    // Restarts for each click on nothing that gets this far, even one at or below limit_y that was
    // not counted.
    clickState().setOverClickTimer(timeout);
}

void HoContent::processMissClick()
{
    // Only a tick marked as a possible miss goes on; without the mark, carried things stay with
    // the pointer.
    if (!clickState().targets().missCandidate)
        return;
    // A held element used on a target goes back.
    if (clickState().heldElement() != nullptr && clickState().targets().useTarget != nullptr) {
        // Setting useHandled makes the test below return, so this use does not reach the invalid
        // use handler.
        putBackHeldElement();
        clickState().targets().useHandled = true;
    }
    // Anything else that the click reached makes it no miss.
    if (clickState().targets().useHandled || clickState().targets().rotateClick != nullptr ||
        clickState().targets().lookTarget != nullptr || clickState().targets().pickTarget != nullptr ||
        clickState().targets().gotoTarget != nullptr || clickState().targets().rotateTarget != nullptr ||
        clickState().targets().useTarget != nullptr || clickState().moveTarget() != nullptr ||
        (clickState().targets().clickTarget != nullptr && clickState().heldElement() != nullptr))
        return;
    // A click over the strip is no miss, and the taken item stays taken.
    if (m_inventoryBar.takesPointer())
        return;
    // A taken item flies back, and the game hears of the invalid use.
    if (clickState().takenItem() != nullptr)
        m_picking.start(HoPickingAnimation::kBackToSlot, nullptr, clickState().takenItem(), nullptr);
    HoScriptFunction* invalidUse = findFunction(m_systemScene, "on_invalid_use");
    if (invalidUse != nullptr) {
        EValue argument;
        if (clickState().takenItem() != nullptr && clickState().takenItem()->name != nullptr) {
            std::string key;
            ESceneElement* dummy = clickState().targets().dummyUseTarget;
            if (dummy != nullptr && dummy->name != nullptr) {
                // A taken item "key" over a dummy target "door" tries "key_miss_door". Without a
                // localized text for it, the general "key_miss" is passed instead.
                key = std::string(clickState().takenItem()->name) + "_miss_" + dummy->name;
                if (m_core == nullptr || m_core->getLocalizedText(key.c_str(), -1) == nullptr)
                    key.clear();
            }
            if (key.empty())
                key = std::string(clickState().takenItem()->name) + "_miss";
            // With no taken item, or one without a name, this is skipped and the handler gets a
            // default-constructed value.
            argument.setText(gameStringTable().internString(key.c_str()));
        }
        // Script and native handlers take the argument through different calls; a function with
        // neither is skipped.
        if (hasBody(invalidUse))
            invalidUse->callWithArgument(&argument);
        else if (invalidUse->nativeCallback != nullptr)
            invalidUse->call(false, &argument);
    }
    // Cleared last, since the flight back and the text key above both read the taken item.
    clickState().setTakenItem(nullptr);
    putBackHeldElement();
}

// ---- swipe records ----

HoContent::SlideRecords::~SlideRecords()
{
    // The list owns its records, which are created in slideRecord(); the tasks they point to are
    // not deleted.
    for (SlideRecord* record : records)
        delete record;
}

HoContent::SlideRecord& HoContent::slideRecord(HoScriptTask* task)
{
    // Tasks are matched by address, and each gets a single record that later calls return again.
    for (SlideRecord* record : m_slideRecords.records)
        if (record->task == task)
            return *record;
    // Each record is a separate allocation, so references handed out earlier stay valid when the
    // list grows.
    auto* record = new SlideRecord();
    record->task = task;
    m_slideRecords.records.append(record);
    return *record;
}
