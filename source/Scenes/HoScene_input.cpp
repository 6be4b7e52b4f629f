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

bool roundsAboveZero(const EValue& value)
{
    return value.isNumber() && roundToInt(value.payload.number) > 0;
}

// The pointer (game pixels of the design space) lies on the visible screen.
bool pointerInView(float x, float y)
{
    const ScreenMetrics& m = screenMetrics;
    return x >= m.offsetX && x < m.offsetX + m.screenWidth && y >= m.offsetY && y < m.offsetY + m.screenHeight;
}

} // namespace

void HoScene::updateHoverStates()
{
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
        if (target != nullptr && target->scene == this) {
            useTargets.addUnique(target);
            usableNow.addUnique(target);
        }
    }
    m_player->offerItemUseTargets(this, useTargets, usableNow);
}

bool HoScene::processInput()
{
    for (ESceneElement* element : elements) {
        if (element == nullptr)
            continue;
        element->clearInteractionMarks();
        if ((element->hoInfo != nullptr && !element->hoInfo->found) || element->textEdit != nullptr)
            element->clickable = true;
    }
    useTargets.clear();
    usableNow.clear();

    // The always-running blocks of the scene's scripts set this step's marks.
    if (scriptContext != nullptr && scriptContext->host() != nullptr) {
        HoScriptHost* host = scriptContext->host();
        HoScriptHost::DispatchScope scan(*host, HoScriptHost::DispatchScope::PointerScan);
        HoScriptRunScope scope(host);
        scriptContext->evaluateHandlers();
    }
    HoScenePlayer* content = m_player;
    if (content == nullptr)
        return false;
    if (content->hudScene == this)
        content->updateInventoryArrows();
    updateHoverStates();

    HoScenePlayer::ClickTargets& t = content->clickState().targets();
    const bool clicked = content->clickState().click();
    const KVector2 pointer(content->clickState().pointerX(), content->clickState().pointerY());
    const bool inView = pointerInView(pointer.x, pointer.y);
    ESceneElement* held = content->clickState().heldElement();
    HoInventoryItem* item = content->clickState().takenItem();
    bool hitTaken = false;
    bool hitAny = false;

    // A held element or item over one of its targets. A taken item is also
    // offered to the topmost scene: a close-up opened from the bar (a plus
    // item's scene, a zoom of the room) is not the current scene, yet its
    // targets are the ones under the pointer.
    const bool current = content->getCurrentScene() == this;
    const bool topmost = content->getActiveScene() == this;
    if ((held != nullptr && current) || (item != nullptr && (current || topmost || content->hudScene == this))) {
        ESceneElement* hit = nullptr;
        if (inView) {
            if (held != nullptr && held->hoInfo != nullptr && held->hoInfo->placementTarget != nullptr) {
                ESceneElement* place = held->hoInfo->placementTarget;
                if (place->scene == this && place->hitTest(pointer, nullptr))
                    hit = place;
            } else {
                const EArray<ESceneElement*>& candidates = held != nullptr ? useTargets : content->itemUseTargets(item);
                for (ESceneElement* target : candidates) {
                    if (target != nullptr && target->scene == this && target != held &&
                        target->hitTest(pointer, nullptr)) {
                        hit = target;
                        break;
                    }
                }
            }
        }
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

    if (inView) {
        bool soundFound = false;
        for (int32_t i = 0; i < elements.count() && !(soundFound && hitTaken); ++i) {
            ESceneElement* element = elements[i];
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
            if (!element->clickable) {
                hitTaken = true;
                if (element->lookable) {
                    t.lookHover = element;
                    if (clicked)
                        t.lookTarget = element;
                } else if (element->pickable) {
                    t.pickHover = element;
                    if (clicked)
                        t.pickTarget = element;
                } else if (isUseTarget(element) || content->acceptsUse(element)) {
                    content->clickState().setHoveredElement(element);
                    t.useHover = element;
                    if (clicked)
                        t.dummyUseTarget = element;
                } else if (element->slidable) {
                    t.slideHover = element;
                    if (clicked)
                        t.slideTarget = element;
                } else if (element->gotoable) {
                    content->clickState().setHoveredElement(element);
                    t.gotoHover = element;
                    if (clicked)
                        t.gotoTarget = element;
                } else if (element->movable || element->rotatable) {
                    content->clickState().setHoveredElement(element);
                    if (element->movable) {
                        t.dragging = element;
                        if (clicked) {
                            content->clickState().setMoveTarget(element);
                            content->clickState().setGrabOffset(element->absolute.x.numberOr(0.0f) - pointer.x,
                                                                element->absolute.y.numberOr(0.0f) - pointer.y);
                            content->clickState().setDragStarted(false);
                        }
                    } else {
                        t.rotateHover = element;
                        if (clicked)
                            t.rotateClick = element;
                    }
                } else {
                    hitTaken = false;
                }
                continue;
            }
            hitTaken = true;
            if (roundsAboveZero(element->active))
                content->clickState().setHoveredElement(element);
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
    }

    if (t.lookTarget != nullptr || t.pickTarget != nullptr || t.useTarget != nullptr || t.gotoTarget != nullptr ||
        t.rotateClick != nullptr || t.slideTarget != nullptr ||
        (clicked && content->clickState().moveTarget() != nullptr &&
         t.dragging == content->clickState().moveTarget())) {
        content->clickState().setOverClickCount(0);
        content->clickState().setOverClickPause(0);
    }
    if (!hitAny && clicked && content->hudScene != this && (held != nullptr || item != nullptr))
        t.missCandidate = true;

    updatePanDrag(pointer);

    if (t.lookHover != nullptr || t.pickHover != nullptr || t.useOnHover != nullptr || t.gotoHover != nullptr ||
        t.dragging != nullptr || content->clickState().hoveredElement() != nullptr)
        return true;
    if (clicked && scriptContext != nullptr && scriptContext->dummyClickFunction() != nullptr)
        scriptContext->dummyClickFunction()->call(true);
    return false;
}
