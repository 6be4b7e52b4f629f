// The scene's input step: the hover and click passes over its elements.

#include "Scenes/HoScene.h"

#include <algorithm>
#include <cmath>

#include "Engine/System/KSystem.h"
#include "Framework/HoSound.h"
#include "Framework/ScreenMetrics.h"
#include "Scenes/HoScenePlayer.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

namespace {

// A value that is not a number counts as off. Rounding decides the rest, so 0.6 is on and 0.4 is
// off.
bool roundsAboveZero(const EValue& value)
{
    return value.isNumber() && roundToInt(value.payload.number) > 0;
}

// The pointer (game pixels of the design space) lies on the visible screen.
bool pointerInView(float x, float y)
{
    const ScreenMetrics& m = screenMetrics;
    // The left and top edges belong to the view, the right and bottom ones do not: with offsetX
    // 100 and screenWidth 800, x runs from 100 to just under 900.
    return x >= m.offsetX && x < m.offsetX + m.screenWidth && y >= m.offsetY && y < m.offsetY + m.screenHeight;
}

} // namespace

// Fills useTargets and usableNow for this step. Both lists must have been emptied by
// startInputStep before, as entries are only added here.
void HoScene::updateHoverStates()
{
    // Below an isIho scene the work passes up to that ancestor, which fills its own lists from its
    // own elements; this scene's lists then stay as they are. The test against this ends the walk
    // if the parent chain loops back.
    for (HoScene* up = parent; up != nullptr && up != this; up = up->parent) {
        if (up->isIho) {
            up->updateHoverStates();
            return;
        }
    }
    // A hidden-object item that waits to be placed can be used on its place.
    for (ESceneElement* element : elements) {
        HoSceneElementHoInfo* info = element != nullptr ? element->hoInfo : nullptr;
        if (info != nullptr && info->pickStarted && !info->found && info->placementTarget != nullptr)
            useTargets.addUnique(info->placementTarget);
    }
    if (m_player == nullptr)
        return;
    // The elements that "on_use" blocks of this step's pointer scan offered
    // a held element, and the targets of the items not used up.
    for (ESceneElement* target : m_player->clickState().elementsUnderPointer()) {
        // Elements of other scenes can lie under the pointer too; each scene collects just its
        // own.
        if (target != nullptr && target->scene == this) {
            useTargets.addUnique(target);
            usableNow.addUnique(target);
        }
    }
    m_player->offerItemUseTargets(this, useTargets, usableNow);
}

// Runs one input step and returns true when the pointer was claimed. Carried things are tried
// first, then the elements in list order, and the helpers pass their results on through the shared
// click targets.
bool HoScene::processInput()
{
    startInputStep();
    HoScenePlayer* content = m_player;
    if (content == nullptr)
        return false;
    if (content->hudScene == this)
        content->updateInventoryArrows();
    // Has to follow startInputStep, which empties the target lists, and come before
    // carriedUseTargetAt, which reads them.
    updateHoverStates();

    HoClickState& click = content->clickState();
    HoScenePlayer::ClickTargets& t = click.targets();
    const bool clicked = click.click();
    const KVector2 pointer(click.pointerX(), click.pointerY());
    const bool inView = pointerInView(pointer.x, pointer.y);
    // Read before the scan, because a click there can take an element; the miss test below judges
    // by what was carried when the step began.
    ESceneElement* held = click.heldElement();
    HoInventoryItem* item = click.takenItem();
    bool hitTaken = false;
    bool hitAny = false;

    // A carried thing has first claim on the pointer. A hit sets hitTaken, so the scan below may
    // still find a hover sound but offers no second action. The early return after a drop skips
    // the scan, the pan drag and the dummy click.
    if (offersCarriedUse(held, item)) {
        ESceneElement* hit = inView ? carriedUseTargetAt(pointer, held, item) : nullptr;
        if (hit != nullptr) {
            t.useOnHover = hit;
            if (clicked) {
                t.useTarget = hit;
                t.usedItem = item;
            }
            hitTaken = true;
            hitAny = true;
        } else if (content->dropHeldElementForScene(this)) {
            // A click beside every target put this scene's held element
            // back; the click is spent.
            return true;
        }
    }
    // Outside the visible screen nothing is scanned. A carried hit found above stays counted
    // whatever the scan returns.
    if (inView && scanElementsUnderPointer(pointer, clicked, hitTaken))
        hitAny = true;

    forgiveOverClicksOnAction(clicked);
    // The scan counts an element it hits even if that offers no action, so a miss needs a click
    // where no scanned element lies. The HUD scene reports no misses.
    if (!hitAny && clicked && content->hudScene != this && (held != nullptr || item != nullptr))
        t.missCandidate = true;
    // Not bound to inView: the drag must also notice a button released outside the visible screen.
    updatePanDrag(pointer);
    return finishInputStep(clicked);
}

void HoScene::startInputStep()
{
    for (ESceneElement* element : elements) {
        if (element == nullptr)
            continue;
        element->clearInteractionMarks();
        // Set after the marks are cleared, or it would be lost. Items not yet found and text
        // fields are thus clickable without any script asking for it.
        if ((element->hoInfo != nullptr && !element->hoInfo->found) || element->textEdit != nullptr)
            element->clickable = true;
    }
    useTargets.clear();
    usableNow.clear();

    // The always-running blocks of the scene's scripts set this step's marks.
    if (scriptContext != nullptr && scriptContext->host() != nullptr) {
        HoScriptHost* host = scriptContext->host();
        // Both scope objects must live while the handlers run; they end in reverse order at the
        // closing brace.
        HoScriptHost::DispatchScope scan(*host, HoScriptHost::DispatchScope::PointerScan);
        HoScriptRunScope scope(host);
        scriptContext->evaluateHandlers();
    }
}

// A held element can be used in the current scene alone, while a taken item also works in the
// topmost scene and in the HUD. Needs m_player, which processInput has checked.
bool HoScene::offersCarriedUse(const ESceneElement* held, const HoInventoryItem* item) const
{
    // A taken item is also offered to the topmost scene: a close-up opened
    // from the bar (a plus item's scene, a zoom of the room) is not the
    // current scene, yet its targets are the ones under the pointer.
    const bool current = m_player->getCurrentScene() == this;
    const bool topmost = m_player->getActiveScene() == this;
    return (held != nullptr && current) ||
           (item != nullptr && (current || topmost || m_player->hudScene == this));
}

ESceneElement* HoScene::carriedUseTargetAt(KVector2 pointer, ESceneElement* held, HoInventoryItem* item)
{
    // An element with a placement target fits that one place. Missing it gives null at once,
    // without trying the other use targets.
    if (held != nullptr && held->hoInfo != nullptr && held->hoInfo->placementTarget != nullptr) {
        ESceneElement* place = held->hoInfo->placementTarget;
        return place->scene == this && place->hitTest(pointer, nullptr) ? place : nullptr;
    }
    // With both an element and an item carried, the element's targets count. The first hit in list
    // order wins, and the held element is left out so that it cannot be used on itself.
    const EArray<ESceneElement*>& candidates = held != nullptr ? useTargets : m_player->itemUseTargets(item);
    for (ESceneElement* target : candidates)
        if (target != nullptr && target->scene == this && target != held && target->hitTest(pointer, nullptr))
            return target;
    return nullptr;
}

bool HoScene::scanElementsUnderPointer(KVector2 pointer, bool clicked, bool hitTaken)
{
    bool hitAny = false;
    bool soundFound = false;
    // The lowest index gets the first chance. The loop goes on until both a sound and a taker are
    // found: if element 0 takes the click but is silent, element 1 beneath can still give the
    // hover sound.
    for (int32_t i = 0; i < elements.count() && !(soundFound && hitTaken); ++i) {
        ESceneElement* element = elements[i];
        // An invisible element still takes part when its proActive value rounds above zero.
        if (element == nullptr || !(element->visible || roundsAboveZero(element->proActive)))
            continue;
        if (!element->hitTest(pointer, nullptr))
            continue;
        hitAny = true;
        if (!soundFound && element->hoverSound != nullptr) {
            element->hoverSoundTarget = 1.0f;
            element->hoverSound->setHoverElement(element);
            soundFound = true;
        }
        if (hitTaken)
            continue;
        // A clickable element takes the hit even without a click, and its other marks are not
        // looked at. An element that offers nothing lets the pointer through to later ones.
        if (element->clickable) {
            clickElement(element, clicked);
            hitTaken = true;
        } else {
            hitTaken = offerElementAction(element, pointer, clicked);
        }
    }
    return hitAny;
}

// The order of the tests is the priority: an element both pickable and gotoable is picked. Hover
// fields are set without a click, target fields need one. False lets the scan try the next
// element.
bool HoScene::offerElementAction(ESceneElement* element, KVector2 pointer, bool clicked)
{
    HoClickState& click = m_player->clickState();
    HoScenePlayer::ClickTargets& t = click.targets();
    if (element->lookable) {
        t.lookHover = element;
        if (clicked)
            t.lookTarget = element;
    } else if (element->pickable) {
        t.pickHover = element;
        if (clicked)
            t.pickTarget = element;
    } else if (isUseTarget(element) || m_player->acceptsUse(element)) {
        click.setHoveredElement(element);
        t.useHover = element;
        if (clicked)
            t.dummyUseTarget = element;
    } else if (element->slidable) {
        t.slideHover = element;
        if (clicked)
            t.slideTarget = element;
    } else if (element->gotoable) {
        click.setHoveredElement(element);
        t.gotoHover = element;
        if (clicked)
            t.gotoTarget = element;
    } else if (element->movable) {
        click.setHoveredElement(element);
        t.dragging = element;
        if (clicked) {
            click.setMoveTarget(element);
            // Distance from the pointer to the element's position: an element at x 300 grabbed at
            // 280 gives 20, so pointer plus offset is its place again. A position that is no
            // number counts as 0.
            click.setGrabOffset(element->absolute.x.numberOr(0.0f) - pointer.x,
                                element->absolute.y.numberOr(0.0f) - pointer.y);
            click.setDragStarted(false);
        }
    } else if (element->rotatable) {
        click.setHoveredElement(element);
        t.rotateHover = element;
        if (clicked)
            t.rotateClick = element;
    } else {
        return false;
    }
    return true;
}

void HoScene::clickElement(ESceneElement* element, bool clicked)
{
    HoScenePlayer::ClickTargets& t = m_player->clickState().targets();
    if (roundsAboveZero(element->active))
        m_player->clickState().setHoveredElement(element);
    // Read before takeHoItem runs. An item not yet found goes that way even if it is takeable too.
    const bool hiddenObjectItem = element->hoInfo != nullptr && !element->hoInfo->found;
    if (isHo && hiddenObjectItem)
        t.pickHover = element;
    if (clicked) {
        t.clickTarget = element;
        if (hiddenObjectItem)
            element->takeHoItem();
        else if (element->takeable)
            element->take();
    }
}

void HoScene::forgiveOverClicksOnAction(bool clicked)
{
    HoClickState& click = m_player->clickState();
    const HoScenePlayer::ClickTargets& t = click.targets();
    // A click that found an action wipes the count of excess clicks. A move target can remain from
    // an earlier step, so it counts just when this step's click grabbed it.
    if (t.lookTarget != nullptr || t.pickTarget != nullptr || t.useTarget != nullptr || t.gotoTarget != nullptr ||
        t.rotateClick != nullptr || t.slideTarget != nullptr ||
        (clicked && click.moveTarget() != nullptr && t.dragging == click.moveTarget())) {
        click.setOverClickCount(0);
        click.setOverClickPause(0);
    }
}

bool HoScene::finishInputStep(bool clicked)
{
    const HoClickState& click = m_player->clickState();
    const HoScenePlayer::ClickTargets& t = click.targets();
    // Use and rotate hovers count through hoveredElement, which offerElementAction sets along with
    // them.
    if (t.lookHover != nullptr || t.pickHover != nullptr || t.useOnHover != nullptr || t.gotoHover != nullptr ||
        t.dragging != nullptr || click.hoveredElement() != nullptr)
        return true;
    // The script's dummy click function runs just for a click that no hover above claimed.
    if (clicked && scriptContext != nullptr && scriptContext->dummyClickFunction() != nullptr)
        scriptContext->dummyClickFunction()->call(true);
    return false;
}
