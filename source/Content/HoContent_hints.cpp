/*
 * Answers hint requests by searching the scenes for something the player can still do and writing
 * the result into script variables of the HUD scene, such as "#hint_shown" and "#hint_element".
 * The search takes scenes from two queues and runs each scene's own query or its script handlers
 * in hint mode, while addHintTarget sorts what is reported into shared lists. requestHint,
 * requestGlitterHint and checkLocationTasks then read those lists, each in its own way. As all
 * three use the same lists, queues and currentPortal, each clears the old records before it
 * searches, and they must not run inside one another.
 */
#include "Content/HoContent.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Content/HoInventoryItem.h"
#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Framework/ScreenMetrics.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"

namespace {

// The kind of an inventory item that opens a scene of its own.
constexpr int32_t kPlusItem = 3;

// A scene's script variable, or null; nothing is created.
EValue* existing(HoScene* scene, const char* name)
{
    return scene != nullptr ? scene->existingVariable(name) : nullptr;
}

// A custom value of the element, or null; nothing is created.
EValue* customValue(ESceneElement* element, const char* name)
{
    ENamedValue* named = element->getCustomProperty(name, false);
    return named != nullptr ? &named->value : nullptr;
}

EValue* itemValue(HoInventoryItem* item, const char* name)
{
    return item != nullptr ? item->findValue(name) : nullptr;
}

bool itemFlag(HoInventoryItem* item, const char* name)
{
    // A missing item, a missing value and a value that is not a number all read as false.
    EValue* value = itemValue(item, name);
    return value != nullptr && value->numberOr(0.0f) != 0.0f;
}

// The item a game's script gave the element as its "inventory_item", or
// null. The item of an inventory piece ("inventory") does not count.
HoInventoryItem* carriedItem(ESceneElement* element)
{
    EValue* value = customValue(element, "inventory_item");
    // The type is tested before the cast because the payload is an inventory item only under that
    // type.
    return value != nullptr && value->type == vtInventoryItem ? static_cast<HoInventoryItem*>(value->payload.object)
                                                              : nullptr;
}

// The location of a scene: itself when it is top-level, else its parent.
HoScene* locationOf(HoScene* scene)
{
    if (scene == nullptr)
        return nullptr;
    return scene->parent != nullptr ? scene->parent : scene;
}

// The skip of a mini game or zoom zone has started or is offered.
bool allowsSkip(HoScene* scene)
{
    return holdsNumber(existing(scene, "#skip_started"), 1.0f) || holdsNumber(existing(scene, "#skip_enabled"), 1.0f);
}

// Shown, or given "pro_active": the element takes part in hints.
bool isProActive(const ESceneElement* element)
{
    // Rounded before the test, so a "pro_active" of 0.4 counts as off.
    return element->visible || roundToInt(element->proActive.numberOr(0.0f)) != 0;
}

ESceneElement* firstElement(HoScene* scene)
{
    // The first element stands for its whole scene when a hint is about the scene itself. Null for
    // a scene without elements.
    return scene->elements.count() > 0 ? scene->elements[0] : nullptr;
}

template <typename T>
void appendUnique(EArray<T>& list, T item)
{
    // Keeps the first position of a repeated item. That matters because requestHint answers with
    // entry 0. Null is stored like any other value, at most once.
    if (list.indexOf(item) < 0)
        list.append(item);
}

// Where the element is drawn on the screen, in design pixels: its "cx" and
// "cy" moved by its scene's camera zoom.
KVector2 hintPosition(ESceneElement* element)
{
    const float x = element->cx.numberOr(0.0f);
    const float y = element->cy.numberOr(0.0f);
    HoScene* scene = element->scene;
    // Without a camera, or with a zoom of 0 that could not be divided by, the element's own centre
    // is used.
    if (scene == nullptr || scene->camera == nullptr)
        return KVector2(x, y);
    const float zoom = scene->camera->zoom();
    if (zoom == 0.0f)
        return KVector2(x, y);
    const float w2 = screenMetrics.centreX;
    const float h2 = screenMetrics.centreY;
    // The offset is the camera's shift brought into unzoomed units. With centreX 500, zoom 2 and
    // zoomCentreX 600 it is 50 + 500 - 250 = 300, so an x of 640 gives 340. At zoom 1 with the
    // camera centred it is 0 and nothing moves.
    const float offsetX = (scene->camera->zoomCentreX() - w2) / zoom + w2 - w2 / zoom;
    const float offsetY = (scene->camera->zoomCentreY() - h2) / zoom + h2 - h2 / zoom;
    return KVector2(x - offsetX, y - offsetY);
}

struct Box {
    float left, top, right, bottom;
};

// The element's box around its drawn centre, shrunk by `margin` each side.
Box boxOf(ESceneElement* element, float margin)
{
    const float x = element->cx.numberOr(0.0f);
    const float y = element->cy.numberOr(0.0f);
    const float halfW = element->absolute.width.numberOr(0.0f) * 0.5f;
    const float halfH = element->absolute.height.numberOr(0.0f) * 0.5f;
    // With cx 500, width 800 and margin 128 the box runs from 228 to 772. A margin above half the
    // size would turn the box inside out.
    return Box{x - halfW + margin, y - halfH + margin, x + halfW - margin, y + halfH - margin};
}

ESceneElement* panCell(HoScene* scene, int32_t cell)
{
    char name[32];
    // The tens digit is the row and the units digit the column, which is why panArrowToward steps
    // by 10 and by 1. A cell the scene lacks gives null.
    std::snprintf(name, sizeof name, "pan_scene_%d", static_cast<int>(cell));
    return scene->findElement(name);
}

// A scene panned by cells ("pan_scene_11" .. "pan_scene_33" over the
// background): the arrow that moves the view toward the cell of `target`,
// with its pointer shape; null when the target is in view or no arrow
// exists.
ESceneElement* panArrowToward(ESceneElement* target, float& pointerShape)
{
    HoScene* scene = target->scene;
    const bool zone = scene->isZoomZone;
    ESceneElement* background = scene->findElement(zone ? "BACKGROUND" : "BACKDROP");
    if (background == nullptr)
        return nullptr;
    // In a location the view box is taken 128 smaller on each side, so a target close to the edge
    // already counts as out of view. A zoom zone uses the full box.
    const float margin = zone ? 0.0f : 128.0f;
    const float backgroundX = background->x.numberOr(0.0f);
    const float reach = background->absolute.width.numberOr(0.0f) * 0.5f - margin;
    static const int32_t kCells[] = {11, 12, 13, 21, 22, 23, 31, 32, 33};
    int32_t current = 0;
    ESceneElement* currentElement = nullptr;
    // Finds the cell the view is on: its centre must hit the background and lie within `reach` of
    // the background's x. If several qualify, the last in the list wins. If none does, there is no
    // arrow.
    for (int32_t cell : kCells) {
        ESceneElement* element = panCell(scene, cell);
        if (element == nullptr)
            continue;
        const KVector2 at(element->cx.numberOr(0.0f), element->cy.numberOr(0.0f));
        const float cx = at.x;
        if (background->hitTest(at, nullptr) && cx > backgroundX - reach && cx < backgroundX + reach) {
            current = cell;
            currentElement = element;
        }
    }
    if (currentElement == nullptr)
        return nullptr;
    // When the cell is as wide as the background, the background's own box is used to judge
    // whether the target is in view.
    const bool sameWidth =
        currentElement->absolute.width.numberOr(0.0f) == background->absolute.width.numberOr(0.0f);
    const Box box = boxOf(sameWidth ? background : currentElement, margin);
    const float x = target->cx.numberOr(0.0f);
    const float y = target->cy.numberOr(0.0f);
    // y grows downward, so a target below the box gives +10. From cell 22, a target to the lower
    // right gives column 1 and row 10.
    const int32_t column = x > box.right ? 1 : x < box.left ? -1 : 0;
    const int32_t row = y > box.bottom ? 10 : y < box.top ? -10 : 0;
    const char* arrow = nullptr;
    // Vertical moves come first and need both the cell straight above or below and the one in the
    // target's column: from 22 to the lower right, cells 32 and 33. Otherwise a sideways move is
    // tried. A step off the grid, such as 13 to 14, ends here because no such cell is found.
    if (row != 0 && panCell(scene, current + column + row) != nullptr && panCell(scene, current + row) != nullptr) {
        arrow = row > 0 ? "pan_down" : "pan_up";
        pointerShape = row > 0 ? 7.0f : 2.0f;
    } else if (column != 0 && panCell(scene, current + column) != nullptr) {
        arrow = column > 0 ? "pan_right" : "pan_left";
        pointerShape = column > 0 ? 3.0f : 6.0f;
    }
    // pointerShape is written only when a direction was chosen, so the caller must set a starting
    // value.
    return arrow != nullptr ? scene->findElement(arrow) : nullptr;
}

} // namespace

// ---- records of the event blocks ----

int32_t HoContent::addHintTarget(ESceneElement* element, HoInventoryItem* item)
{
    // While a scene behind a door is searched, the door takes the place of the element found,
    // because the door is what the player can reach. The return value is 0 for nothing to
    // consider, 1 for a direct target and 2 for a candidate.
    ESceneElement* considered =
        currentPortal != nullptr && currentPortal->element != nullptr ? currentPortal->element : element;
    if (considered == nullptr)
        return 0;
    HoScene* scene = considered->scene;
    HoScene* location = locationOf(scene);
    HoScene* targetLocation = element != nullptr ? locationOf(element->scene) : nullptr;
    HoScene* subZone = considered->zoomScene;
    // The target lies elsewhere, or the considered element opens a scene of its own. For a door in
    // the hall with a target in the attic, the locations differ and the door becomes a candidate
    // with the attic as its location.
    if (subZone != nullptr || location != targetLocation) {
        // Each list drops its own duplicates, so beyond the first entry the same index need not
        // belong to the same target. requestHint reads only entry 0 of each.
        appendUnique(hintCandidates, considered);
        appendUnique(hintCandidateLocations, targetLocation);
        appendUnique(hintSubZones, subZone);
        return 2;
    }
    const bool hereOrHud = scene == m_activeScene || scene == hudScene;
    HoInventoryItem* carried = carriedItem(considered);
    // An element outside the active scene and the HUD whose carried item has not been picked up is
    // answered with 1 but not recorded.
    if (!hereOrHud && carried != nullptr && !itemFlag(carried, "picked"))
        return 1;
    appendUnique(hintElements, considered);
    // Items are added without a duplicate test, and null is added too, so this list can differ in
    // length from hintElements. The test is on the element itself, not on the door standing for
    // it.
    if (element != nullptr && (element->scene == m_activeScene || element->scene == hudScene))
        hintItems.append(item);
    return 1;
}

void HoContent::clearHintArrays()
{
    hintElements.clear();
    hintItems.clear();
    hintTasks.clear();
    hintCandidates.clear();
    hintCandidateLocations.clear();
    hintSubZones.clear();
}

void HoContent::clearHintRecords()
{
    // hintStartCandidates is not reset here. Callers set it to 0 themselves.
    clearHintArrays();
    portalSearchQueue.clear();
    portalSecondaryQueue.clear();
    portalVisited.clear();
    currentPortal = nullptr;
}

// ---- hidden-object scenes ----

bool HoContent::isHiddenObjectRoundStarted(HoScene* scene)
{
    return scene != nullptr && scene->isRoundStarted();
}

ESceneElement* HoContent::hiddenObjectTargetOf(ESceneElement* element)
{
    return element->hoInfo != nullptr ? element->hoInfo->placementTarget : nullptr;
}

bool HoContent::collectHiddenObjectTargets(HoScene* scene, bool glitterSearch)
{
    // A hidden-object zoom zone that is not open is represented by its first element, and only
    // once its round has started or for a glitter. Returning true tells collectHintTargets that
    // the scene is finished and its handlers need not run.
    if (scene->isZoomZone && scene != m_activeScene) {
        if (isHiddenObjectRoundStarted(scene) || glitterSearch)
            addHintTarget(firstElement(scene), nullptr);
        return true;
    }
    for (ESceneElement* element : scene->elements) {
        if (element == nullptr || !isProActive(element))
            continue;
        if (!glitter && roundToInt(element->noHint.numberOr(0.0f)) != 0)
            continue;
        const HoSceneElementHoInfo* record = element->hoInfo;
        // Only elements whose list entry is marked takeFirst are offered, so the others wait for
        // their turn.
        if (record == nullptr || record->listEntry == nullptr || !record->listEntry->takeFirst)
            continue;
        // Taken, or its take already triggered (by a click, a hint or the
        // script), on the element or on the picture that disappears for it.
        if (record->found || record->pickStarted)
            continue;
        const ESceneElement* picked = record->flyCopy;
        if (picked != nullptr && picked->hoInfo != nullptr && picked->hoInfo->pickStarted)
            continue;
        // A glitter goes to the place where the object belongs, and objects without one add
        // nothing. A normal hint names the object itself, and requestHint adds the place as the
        // second element.
        if (glitterSearch) {
            if (record->placementTarget != nullptr)
                hintCandidates.append(record->placementTarget);
        } else {
            hintCandidates.append(element);
        }
    }
    return false;
}

// ---- the search ----

void HoContent::collectHintTargets(HoScene* scene, bool glitterSearch)
{
    if (scene == nullptr)
        return;
    auto evaluateInHintMode = [&]() {
        if (scene->scriptContext == nullptr)
            return;
        // Both flags are put back to their earlier values, not simply to false, so an evaluation
        // inside another leaves the outer one in its mode.
        const bool wasQuery = hintQuery;
        const bool wasGlitter = glitter;
        hintQuery = true;
        glitter = glitterSearch;
        scene->scriptContext->evaluateHandlers();
        hintQuery = wasQuery;
        glitter = wasGlitter;
    };
    if (!scene->isHo) {
        // A scene kind that can answer by itself does so here, and its handlers are then not
        // evaluated.
        if (!scene->queryHint(hintCandidates))
            evaluateInHintMode();
        return;
    }
    if (collectHiddenObjectTargets(scene, glitterSearch))
        return;
    // The test is on the shared list, so candidates from scenes searched earlier count as well.
    // Handlers of a hidden-object scene are evaluated only while there are none.
    if (hintCandidates.isEmpty()) {
        evaluateInHintMode();
        // A hidden-object scene that is no zoom zone ends the search for fallback scenes once its
        // own objects give no candidate.
        if (!scene->isZoomZone)
            portalSecondaryQueue.clear();
    }
}

// Searches one scene and returns whether it did so. False means that this scene was already
// searched through the same door.
bool HoContent::searchHintRecord(const ScenePortal& record, bool glitterSearch, bool recordSkip)
{
    // A scene is searched once for each way into it: records that come back
    // through doors leading both ways end here.
    for (const ScenePortal& done : portalVisited)
        if (done.scene == record.scene && done.element == record.element)
            return false;
    portalVisited.append(record);
    // currentPortal points at a member copy, so it does not depend on how long the caller's record
    // lives or where it is stored.
    m_hintRecord = record;
    currentPortal = &m_hintRecord;
    collectHintTargets(record.scene, glitterSearch);
    // A mini game or zoom zone whose skip is allowed counts as something to do. This has to happen
    // before currentPortal is reset, so that the target is recorded as the door leading there.
    if (recordSkip && record.scene != nullptr && record.scene != m_activeScene &&
        (record.scene->isMiniGame || record.scene->isZoomZone) && allowsSkip(record.scene))
        addHintTarget(firstElement(record.scene), nullptr);
    currentPortal = nullptr;
    // A record without a door is a starting scene. Noting the count here lets requestHint tell
    // candidates of the starting scenes from those found only behind doors.
    if (record.element == nullptr)
        hintStartCandidates = hintCandidates.count();
    return true;
}

// Fills the result lists for requestHint. The old answers are reset first, even without an active
// scene, so a request that finds nothing does not leave the previous hint standing.
void HoContent::searchHintTargets()
{
    bindHintValues();
    if (hintShownValue != nullptr)
        hintShownValue->setNumber(0.0f);
    if (hintForGlitterValue != nullptr)
        hintForGlitterValue->setNumber(0.0f);
    if (hintElementValue != nullptr)
        hintElementValue->clear();
    if (hintElementItemValue != nullptr)
        hintElementItemValue->clear();
    if (EValue* second = existing(hudScene, "#hint_element_2"))
        second->clear();
    if (m_activeScene == nullptr)
        return;

    portalSearchQueue.clear();
    portalSecondaryQueue.clear();
    portalVisited.clear();
    // The active scene goes first and has no door, which makes it a starting scene. If it is also
    // flagged as forced below, its second record is identical and searchHintRecord drops it.
    portalSecondaryQueue.append(ScenePortal{nullptr, m_activeScene, nullptr});
    const bool hiddenObjectHere =
        m_currentScene != nullptr && (m_currentScene->isHo || m_currentScene->isIho);
    // The HUD element with the scene's name serves as the door to it. Without such an element the
    // scene is searched as a starting scene.
    auto hudElementFor = [&](HoScene* scene) -> ESceneElement* {
        if (scene == m_activeScene || hudScene == nullptr)
            return nullptr;
        return hudScene->findElement(scene->name);
    };
    for (int32_t i = 0; i < m_scenes.count(); ++i) {
        HoScene* scene = m_scenes[i];
        if (scene == nullptr)
            continue;
        EValue* forced = existing(scene, "#is_forced_to_hint_scene");
        // The fraction is cut off, so any value from 1 up to but not including 2 forces the scene.
        if (forced != nullptr && forced->isNumber() && std::trunc(forced->payload.number) == 1.0f) {
            // A forced scene skips the inventory conditions below, and is queued during a
            // hidden-object scene as well.
            portalSecondaryQueue.append(ScenePortal{hudElementFor(scene), scene, nullptr});
        } else if (scene->isInventory && !hiddenObjectHere) {
            // An inventory scene and its item share one name. The scene is searched only if the
            // item is of the plus kind, not disabled, picked up and not yet used.
            HoInventoryItem* item = findInventoryItem(scene->name);
            if (item == nullptr || item->kind != kPlusItem)
                continue;
            EValue* disabled = itemValue(item, "disable_scene");
            if (disabled != nullptr && disabled->isNumber() && disabled->payload.number != 0.0f)
                continue;
            if (itemFlag(item, "picked") && !itemFlag(item, "used"))
                portalSecondaryQueue.append(ScenePortal{hudElementFor(scene), scene, nullptr});
        }
    }

    // Only the result lists are cleared. clearHintRecords would also drop the queue that was just
    // filled.
    clearHintArrays();
    hintStartCandidates = 0;
    for (;;) {
        ScenePortal record;
        // Scenes queued during the search come first and in order, so nearer doors are tried
        // before farther ones. The fallback scenes are used one at a time and only while no direct
        // target was found. The loop ends because repeated records return without searching.
        if (!portalSearchQueue.isEmpty())
            record = portalSearchQueue.removeAt(0);
        else if (hintElements.isEmpty() && !portalSecondaryQueue.isEmpty())
            record = portalSecondaryQueue.removeAt(0);
        else
            break;
        searchHintRecord(record, false, true);
    }
    // Only the queues are emptied: the caller still needs the result lists.
    portalSearchQueue.clear();
    portalSecondaryQueue.clear();
    portalVisited.clear();
}

bool HoContent::drainHintQueue(HoScene* scene)
{
    // With a target already found there is nothing to look for, and the queue is left as it is.
    if (!hintElements.isEmpty())
        return false;
    bool skippable = false;
    while (!portalSearchQueue.isEmpty()) {
        // The order is not kept here, as the caller asks only whether something is left to do, not
        // what is nearest.
        const ScenePortal record = portalSearchQueue.removeAtUnordered(0);
        // A zoom zone that can be skipped is reported through the return value, and
        // searchHintRecord is told not to record it as a target.
        if (record.scene != nullptr && record.scene->isZoomZone && allowsSkip(record.scene))
            skippable = true;
        searchHintRecord(record, false, false);
    }
    return skippable;
}

// ---- the answers ----

EValue* HoContent::hudVariable(const char* name)
{
    if (hudScene == nullptr || hudScene->scriptContext == nullptr)
        return nullptr;
    // Null without a HUD or its script context, so each user has to be ready to write nothing.
    HoScriptVariable* variable = hudScene->scriptContext->getVariable(name);
    return variable != nullptr ? variable->value : nullptr;
}

void HoContent::bindHintValues()
{
    struct Kept {
        EValue* HoContent::*slot;
        const char* name;
    };
    static const Kept kept[] = {
        {&HoContent::hintShownValue, "#hint_shown"},
        {&HoContent::hintForGlitterValue, "#hint_for_glitter"},
        {&HoContent::hintElementValue, "#hint_element"},
        {&HoContent::hintElementItemValue, "#hint_element_item"},
        {&HoContent::hintGlitterElementValue, "#hint_glitter_element"},
    };
    // Each slot is filled once and then kept. One that is still null, because the HUD was not
    // there yet, is tried again on the next request.
    for (const Kept& k : kept)
        if (this->*k.slot == nullptr)
            this->*k.slot = hudVariable(k.name);
}

// Turns the search results into one answer. "#hint_shown" becomes 1 for an element or item at
// hand, 2 for a way toward the target, 3 for a task, and stays 0 when nothing was found. Direct
// targets come first, then tasks, then candidates, and at last the nearest pending task.
void HoContent::requestHint()
{
    ++hintRequests;
    searchHintTargets();

    ESceneElement* element = nullptr;
    HoInventoryItem* item = nullptr;
    HoScriptTask* task = nullptr;
    bool portalMode = false;
    HoScene* location = nullptr;
    HoScene* subZone = nullptr;
    if (!hintElements.isEmpty()) {
        ESceneElement* first = hintElements[0];
        if (first->scene == m_activeScene || first->scene == hudScene) {
            // Entry 0 of hintItems belongs to the first target in the active scene or HUD.
            element = first;
            item = hintItems.isEmpty() ? nullptr : hintItems[0];
        } else if (!(m_activeScene != nullptr && m_activeScene->isZoomZone && m_activeScene->isHo &&
                     isHiddenObjectRoundStarted(m_activeScene))) {
            // The target is in another scene, so the item is offered instead of the element: the
            // carried one if it is picked up and not a disabled plus item, else the item named
            // like the scene. Nothing is offered during a started round of a hidden-object zoom
            // zone.
            HoInventoryItem* carried = carriedItem(first);
            if (carried != nullptr) {
                EValue* disabled = itemValue(carried, "disable_scene");
                const bool disabledPlus = carried->kind == kPlusItem && holdsNumber(disabled, 1.0f);
                if (itemFlag(carried, "picked") && !disabledPlus)
                    item = carried;
            } else if (first->scene != nullptr) {
                item = findInventoryItem(first->scene->name);
            }
        }
    } else if (hintTasks.isEmpty()) {
        // No starting scene gave a candidate, so the first one was found behind a door. Its
        // location and sub-zone are taken from the lists filled along with it.
        if (hintStartCandidates == 0 && !hintCandidates.isEmpty()) {
            element = hintCandidates[0];
            portalMode = true;
            location = hintCandidateLocations.isEmpty() ? nullptr : hintCandidateLocations[0];
            subZone = hintSubZones.isEmpty() ? nullptr : hintSubZones[0];
        } else if (hintStartCandidates > 0) {
            element = hintCandidates[0];
        }
    } else {
        task = hintTasks[0];
    }

    if (hintElementValue != nullptr)
        hintElementValue->clear();
    // The search began by setting this to 0. Another number now means that something run during
    // the search has already answered, and that answer is kept. A value that is no longer a number
    // is left alone too.
    if (hintShownValue != nullptr && hintShownValue->isNumber() && roundToInt(hintShownValue->payload.number) != 0)
        return;
    if (hintShownValue != nullptr && !hintShownValue->isNumber())
        return;

    auto set = [&](const char* name, auto write) {
        if (EValue* value = hudVariable(name))
            write(*value);
    };
    if (element != nullptr || item != nullptr) {
        if (element != nullptr) {
            if (hintElementValue != nullptr)
                hintElementValue->setObject(element, vtElement);
            HoScene* scene = element->scene;
            EValue* ignorePanning = customValue(element, "ignore_panning");
            // The target may be out of view in a panned scene. The arrow is tried unless the
            // element opts out with "ignore_panning", or it leads to an already visited location
            // other than the sub-zone.
            if (holdsNumber(existing(scene, "#e_is_panning"), 1.0f) && !holdsNumber(ignorePanning, 1.0f) &&
                (location == nullptr || !holdsNumber(existing(location, "#_cgp_is_visited"), 1.0f) ||
                 location == subZone)) {
                float shape = 0.0f;
                if (ESceneElement* arrow = panArrowToward(element, shape)) {
                    // The arrow takes the place of the target in all the values, and the real
                    // target is not mentioned. If no arrow is needed or exists, the normal answer
                    // below follows.
                    arrow->getCustomProperty("pointer_index", true)->value.setNumber(shape);
                    const KVector2 at = hintPosition(arrow);
                    if (hintShownValue != nullptr)
                        hintShownValue->setNumber(2.0f);
                    if (hintElementValue != nullptr)
                        hintElementValue->setObject(arrow, vtElement);
                    set("#hint_element_2", [](EValue& v) { v.setObject(nullptr, vtElement); });
                    if (hintElementItemValue != nullptr)
                        hintElementItemValue->setNumber(0.0f);
                    set("#hint_x", [&](EValue& v) { v.setNumber(at.x); });
                    set("#hint_y", [&](EValue& v) { v.setNumber(at.y); });
                    return;
                }
            }
            const KVector2 at = hintPosition(element);
            set("#hint_x", [&](EValue& v) { v.setNumber(at.x); });
            set("#hint_y", [&](EValue& v) { v.setNumber(at.y); });
            // The second element is where the first one goes: the place of a hidden object, else
            // the target that an element accepting use is meant for.
            ESceneElement* second = hiddenObjectTargetOf(element);
            if (second == nullptr && acceptsUse(element))
                second = useOnTargetOf(element);
            set("#hint_element_2", [&](EValue& v) {
                if (second != nullptr)
                    v.setObject(second, vtElement);
                else
                    v.clear();
            });
            if (portalMode) {
                // A door named "zz_" is shown as a plain element, without naming a scene beyond
                // it.
                if (startsWith(element->name, "zz_")) {
                    portalMode = false;
                } else {
                    HoScene* hintScene = nullptr;
                    // Climbs from the target's location to its topmost scene. Meeting the current
                    // scene on the way means the player is already there, so the hint becomes a
                    // plain one.
                    for (HoScene* walk = location; walk != nullptr; walk = walk->parent) {
                        if (walk == m_currentScene) {
                            portalMode = false;
                            break;
                        }
                        hintScene = walk;
                    }
                    // The active scene is no destination. Null here keeps "#hint_scene" from being
                    // written.
                    if (hintScene == m_activeScene)
                        hintScene = nullptr;
                    location = hintScene;
                }
            }
        }
        if (hintShownValue != nullptr)
            hintShownValue->setNumber(portalMode ? 2.0f : 1.0f);
        // In portal mode the scenes are written and the item is not. Otherwise only the item is.
        if (portalMode) {
            if (location != nullptr)
                set("#hint_scene", [&](EValue& v) { v.setObject(location, vtScene); });
            if (subZone != nullptr)
                set("#hint_scene2", [&](EValue& v) { v.setObject(subZone, vtScene); });
        } else if (item != nullptr && hintElementItemValue != nullptr) {
            hintElementItemValue->setObject(item, vtInventoryItem);
        }
        return;
    }
    if (task != nullptr) {
        // For a task the variable holds the task itself instead of an element, so a reader has to
        // look at the 3 in "#hint_shown" or at the value's type.
        if (hintElementValue != nullptr)
            hintElementValue->setObject(task, vtTask);
        if (hintShownValue != nullptr)
            hintShownValue->setNumber(3.0f);
        return;
    }
    // Last resort when the search gave nothing. A zoom zone does not look beyond itself.
    if (m_activeScene == nullptr || m_activeScene->isZoomZone)
        return;
    const ETaskSearchResult found = m_activeScene->taskInfos.findNearestPending();
    if (found.scene == nullptr)
        return;
    // Set before the portal is looked for, so 2 with an empty "#hint_element" means that work is
    // left elsewhere but no door to it was found here.
    if (hintShownValue != nullptr)
        hintShownValue->setNumber(2.0f);
    if (found.target == nullptr)
        return;
    HoScene* root = found.target->getRootScene();
    // For a target inside the top-level scene "attic" the element looked for is "portal_attic",
    // and only in the active scene.
    std::string portalName = std::string("portal_") + (root->name != nullptr ? root->name : "");
    ESceneElement* portal = m_activeScene->findElement(portalName.c_str());
    if (portal == nullptr)
        return;
    if (hintElementValue != nullptr)
        hintElementValue->setObject(portal, vtElement);
    set("#hint_scene2", [&](EValue& v) { v.setObject(found.scene, vtScene); });
}

void HoContent::requestGlitterHint()
{
    // Works like a hint request but writes variables of its own, so this method does not overwrite
    // "#hint_shown" or "#hint_element". "#hint_for_glitter" stays 1 until the next normal search
    // sets it to 0.
    ++glitterHintRequests;
    bindHintValues();
    if (hintForGlitterValue != nullptr)
        hintForGlitterValue->setNumber(1.0f);
    if (hintGlitterElementValue != nullptr)
        hintGlitterElementValue->clear();
    if (m_activeScene == nullptr)
        return;

    clearHintRecords();
    hintStartCandidates = 0;
    // Starts from the active scene alone. The forced and inventory scenes that searchHintTargets
    // queues are not added.
    collectHintTargets(m_activeScene, true);
    while (!portalSearchQueue.isEmpty())
        searchHintRecord(portalSearchQueue.removeAtUnordered(0), true, true);

    ESceneElement* choice = nullptr;
    auto draw = [](int32_t n) {
        // Scales the random number, taken as 32 bits, to a fraction below 1. For n = 3 it is
        // multiplied by 2.95, giving 0, 1 or 2 with the last slightly less likely. The final test
        // keeps the index inside the list.
        const double r = static_cast<double>(randomNumber()) * 0x1p-32;
        int32_t index = static_cast<int32_t>((static_cast<double>(n) - 1.0 + 0.95) * r);
        return index < n ? index : n - 1;
    };
    const int32_t n = hintElements.count();
    if (n > 0) {
        int32_t index = draw(n);
        // Draws again until the element differs from the previous glitter. This ends because
        // addHintTarget keeps the list free of duplicates, so with two or more entries another one
        // exists. A single element may repeat.
        while (n > 1 && hintElements[index] == lastGlitterElement)
            index = draw(n);
        choice = hintElements[index];
    } else if (!hintCandidates.isEmpty()) {
        choice = hintCandidates[draw(hintCandidates.count())];
    }
    // Null is stored as well, so after a request that found nothing the next draw excludes no
    // element.
    lastGlitterElement = choice;
    portalSearchQueue.clear();
    portalSecondaryQueue.clear();
    portalVisited.clear();
    if (choice == nullptr)
        return;
    if (hintGlitterElementValue != nullptr)
        hintGlitterElementValue->setObject(choice, vtElement);
    const KVector2 at = hintPosition(choice);
    if (EValue* x = hudVariable("#hint_glitter_x"))
        x->setNumber(at.x);
    if (EValue* y = hudVariable("#hint_glitter_y"))
        y->setNumber(at.y);
}

// Answers whether anything is left to do in a location: 0 if so, -1 if not or if no location is
// known. The number goes to `output`, or without one to the system scene's
// "##location_tasks_state".
void HoContent::checkLocationTasks(HoScene* location, EValue* output)
{
    ++locationTaskChecks;
    // The argument counts only together with `output`. Otherwise the location comes from
    // "##check_location_name", which may hold a scene or the name of one.
    HoScene* scene = location != nullptr && output != nullptr ? location : nullptr;
    if (scene == nullptr) {
        EValue* named = existing(m_systemScene, "##check_location_name");
        if (named != nullptr && named->type == vtScene)
            scene = static_cast<HoScene*>(named->payload.object);
        else if (named != nullptr && named->isText() && named->payload.text != nullptr)
            scene = findScene(gameStringTable().findInterned(named->payload.text));
    }
    clearHintRecords();
    hintStartCandidates = 0;

    int32_t answer = -1;
    // In this mode the recorded task infos are searched instead of evaluating any handlers.
    if (m_serializationXml && m_singleScene) {
        if (scene != nullptr) {
            ETaskSearchResult result = ETaskSearchResult::newSearch();
            ETaskInfoList::searchPending(result, scene, 0, true);
            answer = result.scene != nullptr ? 0 : -1;
        }
    } else if (scene != nullptr) {
        collectHintTargets(scene, false);
        // The doors found in the location are followed first. The secondary queue is used only if
        // they led to no target.
        bool skippable = drainHintQueue(scene);
        if (hintElements.isEmpty()) {
            while (!portalSecondaryQueue.isEmpty()) {
                const ScenePortal record = portalSecondaryQueue.removeAtUnordered(0);
                bool below = false;
                // Only scenes nested inside the location matter. The climb starts at the parent,
                // so the location does not count as lying below itself.
                for (HoScene* walk = record.scene != nullptr ? record.scene->parent : nullptr; walk != nullptr;
                     walk = walk->parent)
                    if (walk == scene)
                        below = true;
                if (!below) {
                    // Marked as visited without being searched, so the same record is not taken up
                    // later through the other queue.
                    portalVisited.append(record);
                    continue;
                }
                if (!searchHintRecord(record, false, false))
                    continue;
                // searchHintRecord was told not to record skips, so a mini game that can be
                // skipped is added here. currentPortal has to be set again for it because that
                // call reset it. record.scene cannot be null at this point, as it passed the test
                // for lying below the location.
                if (record.scene->isMiniGame && allowsSkip(record.scene)) {
                    m_hintRecord = record;
                    currentPortal = &m_hintRecord;
                    addHintTarget(firstElement(record.scene), nullptr);
                    currentPortal = nullptr;
                }
                if (drainHintQueue(scene))
                    skippable = true;
            }
            // For this question a candidate behind a door is as good as a direct target, so one is
            // copied over to make the answer 0.
            if (hintElements.isEmpty() && !hintCandidates.isEmpty())
                hintElements.append(hintCandidates[0]);
        }
        // A zoom zone that can be skipped counts as work left even when no target was recorded.
        answer = !hintElements.isEmpty() || skippable ? 0 : -1;
    }
    portalSearchQueue.clear();
    portalSecondaryQueue.clear();
    portalVisited.clear();

    if (output != nullptr) {
        output->setNumber(static_cast<float>(answer));
    } else if (m_systemScene != nullptr && m_systemScene->scriptContext != nullptr) {
        m_systemScene->scriptContext->getVariable("##location_tasks_state")->value->setNumber(
            static_cast<float>(answer));
    }
}
