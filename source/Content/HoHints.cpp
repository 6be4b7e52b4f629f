/*
 * Finds what the player can do next and publishes the answer as script variables of the HUD scene.
 * A search takes scene records from two queues, lets each scene report its targets, and gathers
 * them in shared lists of elements, tasks and candidates; a request then picks one entry and
 * writes its object, position and kind. Ordinary hints, glitter hints and the check for open tasks
 * in a location share these lists and queues, so each begins by emptying them. While a scene is
 * searched through a door, the current portal record makes a reported target stand for that door.
 * HUD values must be bound and reset before a search, because a script may leave its own answer
 * during it.
 */
#include "Content/HoHints.h"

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
#include "Script/HoScriptHost.h"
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
    EValue* value = itemValue(item, name);
    return value != nullptr && value->numberOr(0.0f) != 0.0f;
}

// The item a game's script gave the element as its "inventory_item", or
// null. The item of an inventory piece ("inventory") does not count.
HoInventoryItem* carriedItem(ESceneElement* element)
{
    // The payload is cast only after the type check, since the same custom value may hold
    // something other than an item.
    EValue* value = customValue(element, "inventory_item");
    return value != nullptr && value->type == vtInventoryItem ? static_cast<HoInventoryItem*>(value->payload.object)
                                                              : nullptr;
}

// The location of a scene: itself when it is top-level, else its parent.
HoScene* locationOf(HoScene* scene)
{
    // Climbs one level only, so for a scene nested two deep this gives its direct parent, not the
    // top-level scene.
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
    // The number is rounded, so a "pro_active" of 0.4 counts as not set.
    return element->visible || roundToInt(element->proActive.numberOr(0.0f)) != 0;
}

// A scene's first element stands for the whole scene when a zone or mini game is reported as a
// target. An empty scene gives null, which addHintTarget accepts as long as a portal element is
// current.
ESceneElement* firstElement(HoScene* scene)
{
    return scene->elements.count() > 0 ? scene->elements[0] : nullptr;
}

// Each list is kept free of duplicates on its own. Two candidates that share a location leave two
// entries in one list and one in the other, so equal indexes in the parallel lists need not belong
// together.
template <typename T>
void appendUnique(EArray<T>& list, T item)
{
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
    if (scene == nullptr || scene->camera == nullptr)
        return KVector2(x, y);
    const float zoom = scene->camera->zoom();
    // The zoom is a divisor below, so a zoom of 0 returns the unmoved position. At zoom 1 with the
    // zoom centre in the middle of the screen, both offsets come out as 0 and the position is
    // unchanged as well.
    if (zoom == 0.0f)
        return KVector2(x, y);
    const float w2 = screenMetrics.centreX;
    const float h2 = screenMetrics.centreY;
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
    // For example, a centre x of 500, a width of 400 and a margin of 128 give a left edge of 428
    // and a right edge of 572.
    const float x = element->cx.numberOr(0.0f);
    const float y = element->cy.numberOr(0.0f);
    const float halfW = element->absolute.width.numberOr(0.0f) * 0.5f;
    const float halfH = element->absolute.height.numberOr(0.0f) * 0.5f;
    return Box{x - halfW + margin, y - halfH + margin, x + halfW - margin, y + halfH - margin};
}

// Null when the scene has no such cell, which is how panArrowToward learns that the view cannot
// move that way.
ESceneElement* panCell(HoScene* scene, int32_t cell)
{
    char name[32];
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
    const float margin = zone ? 0.0f : 128.0f;
    const float backgroundX = background->x.numberOr(0.0f);
    // Half the background's width less the margin. With a width of 1024 and a margin of 128 the
    // reach is 384, so around a background x of 512 a cell's centre must lie strictly between 128
    // and 896.
    const float reach = background->absolute.width.numberOr(0.0f) * 0.5f - margin;
    // The tens digit is the row and the units digit the column, so adding 1 steps one cell to the
    // right and adding 10 one cell down. The arithmetic on `current` below depends on this
    // numbering.
    static const int32_t kCells[] = {11, 12, 13, 21, 22, 23, 31, 32, 33};
    int32_t current = 0;
    ESceneElement* currentElement = nullptr;
    for (int32_t cell : kCells) {
        ESceneElement* element = panCell(scene, cell);
        if (element == nullptr)
            continue;
        const KVector2 at(element->cx.numberOr(0.0f), element->cy.numberOr(0.0f));
        const float cx = at.x;
        // The current cell is the one whose centre now lies over the background. The loop does not
        // stop at a match, so if several qualify the last in the table wins.
        if (background->hitTest(at, nullptr) && cx > backgroundX - reach && cx < backgroundX + reach) {
            current = cell;
            currentElement = element;
        }
    }
    if (currentElement == nullptr)
        return nullptr;
    const bool sameWidth =
        currentElement->absolute.width.numberOr(0.0f) == background->absolute.width.numberOr(0.0f);
    // The box that counts as the view: the background's when the cell is just as wide, else the
    // cell's own. A target inside it gives column 0 and row 0, hence no arrow.
    const Box box = boxOf(sameWidth ? background : currentElement, margin);
    const float x = target->cx.numberOr(0.0f);
    const float y = target->cy.numberOr(0.0f);
    const int32_t column = x > box.right ? 1 : x < box.left ? -1 : 0;
    const int32_t row = y > box.bottom ? 10 : y < box.top ? -10 : 0;
    const char* arrow = nullptr;
    // A vertical step is tried first and needs both the cell straight above or below and the one
    // diagonally toward the target. From cell 11 with the target to the lower right, column is 1
    // and row is 10, so cells 22 and 21 must exist for "pan_down"; if either is missing, cell 12
    // allows "pan_right" instead.
    if (row != 0 && panCell(scene, current + column + row) != nullptr && panCell(scene, current + row) != nullptr) {
        arrow = row > 0 ? "pan_down" : "pan_up";
        pointerShape = row > 0 ? 7.0f : 2.0f;
    } else if (column != 0 && panCell(scene, current + column) != nullptr) {
        arrow = column > 0 ? "pan_right" : "pan_left";
        pointerShape = column > 0 ? 3.0f : 6.0f;
    }
    return arrow != nullptr ? scene->findElement(arrow) : nullptr;
}

// A hidden-object scene's round is started and not finished.
bool isHiddenObjectRoundStarted(HoScene* scene)
{
    return scene != nullptr && scene->isRoundStarted();
}

// A target in a scene panned by cells is pointed at through the arrow toward
// it, unless it asks to be pointed at directly ("ignore_panning") or lies in
// a location already visited (other than its own sub-zone).
bool hintPansToward(ESceneElement* element, HoScene* location, HoScene* subZone)
{
    if (!holdsNumber(existing(element->scene, "#e_is_panning"), 1.0f) ||
        holdsNumber(customValue(element, "ignore_panning"), 1.0f))
        return false;
    // The location is null for a target that was not found through a portal, and such a target is
    // pointed at through the arrow.
    return location == nullptr || !holdsNumber(existing(location, "#_cgp_is_visited"), 1.0f) || location == subZone;
}

// The "target_" element of a hidden-object instance, or null.
ESceneElement* hiddenObjectTargetOf(ESceneElement* element)
{
    return element->hoInfo != nullptr ? element->hoInfo->placementTarget : nullptr;
}

} // namespace

// ---- records of the event blocks ----

int32_t HoHints::addHintTarget(ESceneElement* element, HoInventoryItem* item)
{
    // During the search of a scene behind a door, the door's element is recorded in place of the
    // target found there, since that is what the player has to use first. Without a current portal
    // the element stands for itself.
    ESceneElement* considered =
        m_currentPortal != nullptr && m_currentPortal->element != nullptr ? m_currentPortal->element : element;
    if (considered == nullptr)
        return 0;
    HoScene* scene = considered->scene;
    HoScene* location = locationOf(scene);
    HoScene* targetLocation = element != nullptr ? locationOf(element->scene) : nullptr;
    HoScene* subZone = considered->zoomScene;
    // A target that lies in another location, or behind an element that opens a zoom scene,
    // becomes a candidate (result 2) instead of a direct element (result 1). A door in scene A to
    // a target in top-level scene B, for example, records the door as candidate and B as its
    // location.
    if (subZone != nullptr || location != targetLocation) {
        appendUnique(m_candidates, considered);
        appendUnique(m_candidateLocations, targetLocation);
        appendUnique(m_subZones, subZone);
        return 2;
    }
    const bool hereOrHud = scene == m_content.getActiveScene() || scene == m_content.hud();
    HoInventoryItem* carried = carriedItem(considered);
    // An element outside the active scene and the HUD whose carried item is not picked yet is left
    // out, though the result is still 1.
    if (!hereOrHud && carried != nullptr && !itemFlag(carried, "picked"))
        return 1;
    appendUnique(m_elements, considered);
    // The item is appended even when it is null and without a check for duplicates, unlike the
    // element above. chooseHint reads the first entry for a target in view.
    if (element != nullptr && (element->scene == m_content.getActiveScene() || element->scene == m_content.hud()))
        m_items.append(item);
    return 1;
}

// Does not reset m_startCandidates, which counts entries of m_candidates. Callers must set it to 0
// as well, or chooseHint would read the first entry of an empty list.
void HoHints::clearHintArrays()
{
    m_elements.clear();
    m_items.clear();
    m_tasks.clear();
    m_candidates.clear();
    m_candidateLocations.clear();
    m_subZones.clear();
}

// Leaves the gathered elements, tasks and candidates alone, so a search can drop its queues at the
// end while chooseHint still reads the results.
void HoHints::clearQueues()
{
    m_searchQueue.clear();
    m_secondaryQueue.clear();
    m_visited.clear();
}

void HoHints::clearRecords()
{
    clearHintArrays();
    clearQueues();
    m_currentPortal = nullptr;
}

// ---- hidden-object scenes ----

bool HoHints::collectHiddenObjectTargets(HoScene* scene, bool glitterSearch)
{
    // A zoom zone that is not open is reported as a whole through its first element, and not piece
    // by piece. The result true tells collectHintTargets that the zone is dealt with and its
    // handlers need not run.
    if (scene->isZoomZone && scene != m_content.getActiveScene()) {
        if (isHiddenObjectRoundStarted(scene) || glitterSearch)
            addHintTarget(firstElement(scene), nullptr);
        return true;
    }
    for (ESceneElement* element : scene->elements) {
        if (element == nullptr || !isProActive(element))
            continue;
        if (!m_content.scriptHost().inGlitterQuery() && roundToInt(element->noHint.numberOr(0.0f)) != 0)
            continue;
        const HoSceneElementHoInfo* record = element->hoInfo;
        if (record == nullptr || record->listEntry == nullptr || !record->listEntry->takeFirst)
            continue;
        // Taken, or its take already triggered (by a click, a hint or the
        // script), on the element or on the picture that disappears for it.
        if (record->found || record->pickStarted)
            continue;
        const ESceneElement* picked = record->flyCopy;
        if (picked != nullptr && picked->hoInfo != nullptr && picked->hoInfo->pickStarted)
            continue;
        // A glitter search marks the place where the object belongs, an ordinary hint the object
        // itself. Both go straight into m_candidates without a location or sub-zone, so readers of
        // those lists must allow for them being empty.
        if (glitterSearch) {
            if (record->placementTarget != nullptr)
                m_candidates.append(record->placementTarget);
        } else {
            m_candidates.append(element);
        }
    }
    return false;
}

// ---- the search ----

void HoHints::collectHintTargets(HoScene* scene, bool glitterSearch)
{
    if (scene == nullptr)
        return;
    auto evaluateInHintMode = [&]() {
        if (scene->scriptContext == nullptr)
            return;
        // The scope object marks the evaluation as a query for as long as it lives, so it has to
        // be created before evaluateHandlers and outlast that call.
        HoScriptHost::DispatchScope query(m_content.scriptHost(), glitterSearch
                                                                      ? HoScriptHost::DispatchScope::GlitterQuery
                                                                      : HoScriptHost::DispatchScope::HintQuery);
        scene->scriptContext->evaluateHandlers();
    };
    if (!scene->isHo) {
        // The scene may answer the query itself by adding candidates; its script handlers are
        // evaluated only when it does not.
        if (!scene->queryHint(m_candidates))
            evaluateInHintMode();
        return;
    }
    if (collectHiddenObjectTargets(scene, glitterSearch))
        return;
    // m_candidates holds what the whole search has found so far, not just this scene's share. When
    // it is empty the handlers get their turn, and outside a zoom zone the waiting secondary
    // scenes are dropped, so they are not searched after this scene.
    if (m_candidates.isEmpty()) {
        evaluateInHintMode();
        if (!scene->isZoomZone)
            m_secondaryQueue.clear();
    }
}

bool HoHints::searchHintRecord(const ScenePortal& record, bool glitterSearch, bool recordSkip)
{
    // A scene is searched once for each way into it: records that come back
    // through doors leading both ways end here.
    for (const ScenePortal& done : m_visited)
        if (done.scene == record.scene && done.element == record.element)
            return false;
    // Recorded before the scene is searched, so a door that leads back here during the search is
    // recognised as done.
    m_visited.append(record);
    // The current portal points at a member copy of the record and is valid only while this scene
    // is searched. It is set to null afterwards, so that a later target is not mistaken for one
    // behind this door.
    m_record = record;
    m_currentPortal = &m_record;
    collectHintTargets(record.scene, glitterSearch);
    // A mini game or zoom zone that can be skipped counts as something to do even if its script
    // reported nothing. This must run while the portal is still set, so that the door to the scene
    // is what gets recorded.
    if (recordSkip && record.scene != nullptr && record.scene != m_content.getActiveScene() &&
        (record.scene->isMiniGame || record.scene->isZoomZone) && allowsSkip(record.scene))
        addHintTarget(firstElement(record.scene), nullptr);
    m_currentPortal = nullptr;
    // A record without a door is a scene where the search starts. Candidates present by now can be
    // pointed at directly; if the count stays 0, a candidate found later lies behind a door and
    // chooseHint treats it as a portal.
    if (record.element == nullptr)
        m_startCandidates = m_candidates.count();
    return true;
}

void HoHints::searchHintTargets()
{
    // The values are bound before they are reset. Setting "#hint_shown" to 0 here is what lets
    // scriptKeptItsAnswer tell later whether a script wrote to it during the search.
    bindMissingValues();
    if (m_shownValue != nullptr)
        m_shownValue->setNumber(0.0f);
    if (m_forGlitterValue != nullptr)
        m_forGlitterValue->setNumber(0.0f);
    if (m_elementValue != nullptr)
        m_elementValue->clear();
    if (m_elementItemValue != nullptr)
        m_elementItemValue->clear();
    if (EValue* second = existing(m_content.hud(), "#hint_element_2"))
        second->clear();
    if (m_content.getActiveScene() == nullptr)
        return;

    clearQueues();
    // The active scene goes in first and without a door element, so it is the first one searched
    // and its candidates count as start candidates.
    m_secondaryQueue.append(ScenePortal{nullptr, m_content.getActiveScene(), nullptr});
    const HoScene* current = m_content.getCurrentScene();
    const bool hiddenObjectHere = current != nullptr && (current->isHo || current->isIho);
    // The HUD element that bears a scene's name serves as the door to it. The active scene needs
    // none.
    auto hudElementFor = [&](HoScene* scene) -> ESceneElement* {
        if (scene == m_content.getActiveScene() || m_content.hud() == nullptr)
            return nullptr;
        return m_content.hud()->findElement(scene->name);
    };
    for (int32_t i = 0; i < m_content.sceneCount(); ++i) {
        HoScene* scene = m_content.sceneAt(i);
        if (scene == nullptr)
            continue;
        EValue* forced = existing(scene, "#is_forced_to_hint_scene");
        // The number is truncated, so 1.0 and 1.5 both force the scene, while 0.9 and 2.0 do not.
        if (forced != nullptr && forced->isNumber() && std::trunc(forced->payload.number) == 1.0f) {
            m_secondaryQueue.append(ScenePortal{hudElementFor(scene), scene, nullptr});
        } else if (scene->isInventory && !hiddenObjectHere) {
            HoInventoryItem* item = m_content.findInventoryItem(scene->name);
            if (item == nullptr || item->kind != kPlusItem)
                continue;
            EValue* disabled = itemValue(item, "disable_scene");
            if (disabled != nullptr && disabled->isNumber() && disabled->payload.number != 0.0f)
                continue;
            // An inventory scene is worth searching only while its item is held: picked up and not
            // used yet.
            if (itemFlag(item, "picked") && !itemFlag(item, "used"))
                m_secondaryQueue.append(ScenePortal{hudElementFor(scene), scene, nullptr});
        }
    }

    clearHintArrays();
    m_startCandidates = 0;
    // Scenes in the search queue are taken in the order they were added. The secondary queue is
    // touched only when that one is empty and no direct element has been found, so a hint in reach
    // keeps forced and inventory scenes from being searched.
    for (;;) {
        ScenePortal record;
        if (!m_searchQueue.isEmpty())
            record = m_searchQueue.removeAt(0);
        else if (m_elements.isEmpty() && !m_secondaryQueue.isEmpty())
            record = m_secondaryQueue.removeAt(0);
        else
            break;
        searchHintRecord(record, false, true);
    }
    clearQueues();
}

// Serves the location check, which needs only a yes or no, so the order in which records are taken
// does not matter. Skippable zones are reported through the result because the search is told not
// to record them. The elements are tested on entry only; once started, the queue is emptied
// completely.
bool HoHints::drainHintQueue()
{
    if (!m_elements.isEmpty())
        return false;
    bool skippable = false;
    while (!m_searchQueue.isEmpty()) {
        const ScenePortal record = m_searchQueue.removeAtUnordered(0);
        if (record.scene != nullptr && record.scene->isZoomZone && allowsSkip(record.scene))
            skippable = true;
        searchHintRecord(record, false, false);
    }
    return skippable;
}

// ---- the answers ----

EValue* HoHints::hudVariable(const char* name) const
{
    if (m_content.hud() == nullptr || m_content.hud()->scriptContext == nullptr)
        return nullptr;
    HoScriptVariable* variable = m_content.hud()->scriptContext->getVariable(name);
    return variable != nullptr ? variable->value : nullptr;
}

// Replaces all five kept pointers, whereas bindMissingValues fills only those that are null.
// Pointers taken from an earlier script context of the HUD are therefore renewed here and not
// there. Without a HUD script the old pointers stay.
void HoHints::bindHudValues()
{
    if (m_content.hud() == nullptr || m_content.hud()->scriptContext == nullptr)
        return;
    m_shownValue = hudVariable("#hint_shown");
    m_forGlitterValue = hudVariable("#hint_for_glitter");
    m_elementValue = hudVariable("#hint_element");
    m_elementItemValue = hudVariable("#hint_element_item");
    m_glitterElementValue = hudVariable("#hint_glitter_element");
}

void HoHints::bindMissingValues()
{
    struct Kept {
        EValue* HoHints::*slot;
        const char* name;
    };
    static const Kept kept[] = {
        {&HoHints::m_shownValue, "#hint_shown"},
        {&HoHints::m_forGlitterValue, "#hint_for_glitter"},
        {&HoHints::m_elementValue, "#hint_element"},
        {&HoHints::m_elementItemValue, "#hint_element_item"},
        {&HoHints::m_glitterElementValue, "#hint_glitter_element"},
    };
    for (const Kept& k : kept)
        if (this->*k.slot == nullptr)
            this->*k.slot = hudVariable(k.name);
}

// Compares the scene alone, whichever door led to it, while searchHintRecord also compares the
// door.
bool HoHints::wasSearched(const HoScene* scene) const
{
    for (const ScenePortal& portal : m_visited)
        if (portal.scene == scene)
            return true;
    return false;
}

bool HoHints::isQueued(const HoScene* scene) const
{
    for (const ScenePortal& portal : m_searchQueue)
        if (portal.scene == scene)
            return true;
    return false;
}

void HoHints::requestHint()
{
    ++m_hintRequests;
    searchHintTargets();
    HoScene* active = m_content.getActiveScene();
    const HintChoice choice = chooseHint(active);

    // Cleared a second time because scripts ran during the search. This happens even when the
    // script's own answer is kept.
    if (m_elementValue != nullptr)
        m_elementValue->clear();
    if (scriptKeptItsAnswer())
        return;
    if (choice.element != nullptr || choice.item != nullptr)
        answerWithTarget(choice, active);
    else if (choice.task != nullptr)
        answerWithTask(choice.task);
    else if (active != nullptr && !active->isZoomZone)
        answerWithPendingTask(active);
}

HoHints::HintChoice HoHints::chooseHint(HoScene* active) const
{
    HintChoice choice;
    // Direct elements come first, then tasks, then candidates. A first element out of view is not
    // pointed at; the inventory item that leads to it is chosen instead, except inside a
    // hidden-object zone whose round is running, where the choice stays empty.
    if (!m_elements.isEmpty()) {
        ESceneElement* first = m_elements[0];
        if (first->scene == active || first->scene == m_content.hud()) {
            choice.element = first;
            choice.item = m_items.isEmpty() ? nullptr : m_items[0];
        } else if (!(active != nullptr && active->isZoomZone && active->isHo &&
                     isHiddenObjectRoundStarted(active))) {
            choice.item = itemLeadingTo(first);
        }
    } else if (m_tasks.isEmpty()) {
        if (m_startCandidates == 0 && !m_candidates.isEmpty()) {
            choice.element = m_candidates[0];
            choice.portalMode = true;
            choice.location = m_candidateLocations.isEmpty() ? nullptr : m_candidateLocations[0];
            choice.subZone = m_subZones.isEmpty() ? nullptr : m_subZones[0];
        } else if (m_startCandidates > 0) {
            choice.element = m_candidates[0];
        }
    } else {
        choice.task = m_tasks[0];
    }
    return choice;
}

HoInventoryItem* HoHints::itemLeadingTo(ESceneElement* target) const
{
    HoInventoryItem* carried = carriedItem(target);
    // A carried item decides alone: if it is not picked, or its scene is disabled, the answer is
    // null and the item named after the target's scene is not tried.
    if (carried != nullptr) {
        EValue* disabled = itemValue(carried, "disable_scene");
        const bool disabledPlus = carried->kind == kPlusItem && holdsNumber(disabled, 1.0f);
        return itemFlag(carried, "picked") && !disabledPlus ? carried : nullptr;
    }
    return target->scene != nullptr ? m_content.findInventoryItem(target->scene->name) : nullptr;
}

bool HoHints::scriptKeptItsAnswer() const
{
    if (m_shownValue == nullptr)
        return false;
    // Any value that is not a number counts as an answer, and so does a number that does not round
    // to 0.
    return !m_shownValue->isNumber() || roundToInt(m_shownValue->payload.number) != 0;
}

void HoHints::answerWithTarget(HintChoice choice, HoScene* active)
{
    if (ESceneElement* element = choice.element) {
        // Written before the panning test; if an arrow is found, answerWithPanArrow replaces the
        // target with the arrow.
        if (m_elementValue != nullptr)
            m_elementValue->setObject(element, vtElement);
        if (hintPansToward(element, choice.location, choice.subZone) && answerWithPanArrow(element))
            return;
        pointAtTarget(element);
        // Has to run before "#hint_shown" is written, since it may turn portal mode off and so
        // change the answer from 2 to 1.
        if (choice.portalMode)
            settlePortalMode(choice, active);
    }
    if (m_shownValue != nullptr)
        m_shownValue->setNumber(choice.portalMode ? 2.0f : 1.0f);
    if (choice.portalMode) {
        if (choice.location != nullptr)
            if (EValue* value = hudVariable("#hint_scene"))
                value->setObject(choice.location, vtScene);
        if (choice.subZone != nullptr)
            if (EValue* value = hudVariable("#hint_scene2"))
                value->setObject(choice.subZone, vtScene);
    } else if (choice.item != nullptr && m_elementItemValue != nullptr) {
        m_elementItemValue->setObject(choice.item, vtInventoryItem);
    }
}

bool HoHints::answerWithPanArrow(ESceneElement* element)
{
    float shape = 0.0f;
    ESceneElement* arrow = panArrowToward(element, shape);
    if (arrow == nullptr)
        return false;
    arrow->getCustomProperty("pointer_index", true)->value.setNumber(shape);
    const KVector2 at = hintPosition(arrow);
    if (m_shownValue != nullptr)
        m_shownValue->setNumber(2.0f);
    if (m_elementValue != nullptr)
        m_elementValue->setObject(arrow, vtElement);
    if (EValue* second = hudVariable("#hint_element_2"))
        second->setObject(nullptr, vtElement);
    if (m_elementItemValue != nullptr)
        m_elementItemValue->setNumber(0.0f);
    writeHintPosition(at);
    return true;
}

void HoHints::pointAtTarget(ESceneElement* element)
{
    writeHintPosition(hintPosition(element));
    ESceneElement* second = hiddenObjectTargetOf(element);
    if (second == nullptr && m_content.acceptsUse(element))
        second = m_content.useOnTargetOf(element);
    // The value is cleared when there is no second element, so that the one of an earlier hint
    // does not remain.
    if (EValue* value = hudVariable("#hint_element_2")) {
        if (second != nullptr)
            value->setObject(second, vtElement);
        else
            value->clear();
    }
}

void HoHints::writeHintPosition(KVector2 at)
{
    if (EValue* x = hudVariable("#hint_x"))
        x->setNumber(at.x);
    if (EValue* y = hudVariable("#hint_y"))
        y->setNumber(at.y);
}

void HoHints::settlePortalMode(HintChoice& choice, HoScene* active) const
{
    if (startsWith(choice.element->name, "zz_")) {
        choice.portalMode = false;
        return;
    }
    HoScene* hintScene = nullptr;
    // Climbs from the target's location to the top. If the current scene is met on the way, the
    // target lies at or below it and the hint becomes a direct one. If not, hintScene ends as the
    // topmost scene, the one to travel to.
    for (HoScene* walk = choice.location; walk != nullptr; walk = walk->parent) {
        if (walk == m_content.getCurrentScene()) {
            choice.portalMode = false;
            break;
        }
        hintScene = walk;
    }
    if (hintScene == active)
        hintScene = nullptr;
    choice.location = hintScene;
}

void HoHints::answerWithTask(HoScriptTask* task)
{
    if (m_elementValue != nullptr)
        m_elementValue->setObject(task, vtTask);
    if (m_shownValue != nullptr)
        m_shownValue->setNumber(3.0f);
}

void HoHints::answerWithPendingTask(HoScene* active)
{
    const ETaskSearchResult found = active->taskInfos.findNearestPending();
    if (found.scene == nullptr)
        return;
    // Set before the door is looked up, so a pending task is announced as 2 even if the active
    // scene has no element for the way there. For a root scene named "cellar" that element would
    // be "portal_cellar".
    if (m_shownValue != nullptr)
        m_shownValue->setNumber(2.0f);
    if (found.target == nullptr)
        return;
    HoScene* root = found.target->getRootScene();
    std::string portalName = std::string("portal_") + (root->name != nullptr ? root->name : "");
    ESceneElement* portal = active->findElement(portalName.c_str());
    if (portal == nullptr)
        return;
    if (m_elementValue != nullptr)
        m_elementValue->setObject(portal, vtElement);
    if (EValue* scene = hudVariable("#hint_scene2"))
        scene->setObject(found.scene, vtScene);
}

void HoHints::requestGlitterHint()
{
    ++m_glitterHintRequests;
    bindMissingValues();
    if (m_forGlitterValue != nullptr)
        m_forGlitterValue->setNumber(1.0f);
    if (m_glitterElementValue != nullptr)
        m_glitterElementValue->clear();
    if (m_content.getActiveScene() == nullptr)
        return;

    // This search starts straight from the active scene with no portal, so leftovers of an earlier
    // search must go first.
    clearRecords();
    m_startCandidates = 0;
    collectHintTargets(m_content.getActiveScene(), true);
    while (!m_searchQueue.isEmpty())
        searchHintRecord(m_searchQueue.removeAtUnordered(0), true, true);

    ESceneElement* choice = nullptr;
    auto draw = [](int32_t n) {
        const double r = static_cast<double>(randomNumber()) * 0x1p-32;
        // Maps a fraction r from 0 up to 1 onto an index. With n = 4 the factor is 3.95, so r =
        // 0.5 gives 1.975 and index 1. The last index gets a slightly smaller share, and the line
        // below keeps the result under n.
        int32_t index = static_cast<int32_t>((static_cast<double>(n) - 1.0 + 0.95) * r);
        return index < n ? index : n - 1;
    };
    const int32_t n = m_elements.count();
    if (n > 0) {
        int32_t index = draw(n);
        // Draws again until the element differs from the last one shown. This ends because
        // addHintTarget keeps the list free of duplicates, so with two or more entries another one
        // exists; a single entry has to be exempt.
        while (n > 1 && m_elements[index] == m_lastGlitterElement)
            index = draw(n);
        choice = m_elements[index];
    } else if (!m_candidates.isEmpty()) {
        choice = m_candidates[draw(m_candidates.count())];
    }
    m_lastGlitterElement = choice;
    clearQueues();
    if (choice == nullptr)
        return;
    if (m_glitterElementValue != nullptr)
        m_glitterElementValue->setObject(choice, vtElement);
    const KVector2 at = hintPosition(choice);
    if (EValue* x = hudVariable("#hint_glitter_x"))
        x->setNumber(at.x);
    if (EValue* y = hudVariable("#hint_glitter_y"))
        y->setNumber(at.y);
}

void HoHints::checkLocationTasks(HoScene* location, EValue* output)
{
    ++m_locationTaskChecks;
    // The arguments count only when both are given; otherwise the scene comes from
    // "##check_location_name", as a scene or by its name.
    HoScene* scene = location != nullptr && output != nullptr ? location : nullptr;
    if (scene == nullptr) {
        EValue* named = existing(m_content.getSystemScene(), "##check_location_name");
        if (named != nullptr && named->type == vtScene)
            scene = static_cast<HoScene*>(named->payload.object);
        else if (named != nullptr && named->isText() && named->payload.text != nullptr)
            scene = m_content.findScene(gameStringTable().findInterned(named->payload.text));
    }
    clearRecords();
    m_startCandidates = 0;

    // The answer is 0 when something is left to do in the location and -1 when nothing is, or when
    // no scene was found.
    int32_t answer = -1;
    if (m_content.usesXmlSerialization() && m_content.isSingleScene()) {
        if (scene != nullptr) {
            ETaskSearchResult result = ETaskSearchResult::newSearch();
            ETaskInfoList::searchPending(result, scene, 0, true);
            answer = result.scene != nullptr ? 0 : -1;
        }
    } else if (scene != nullptr) {
        collectHintTargets(scene, false);
        bool skippable = drainHintQueue();
        if (m_elements.isEmpty()) {
            while (!m_secondaryQueue.isEmpty()) {
                const ScenePortal record = m_secondaryQueue.removeAtUnordered(0);
                // Only scenes nested below the location count. The walk begins at the parent, so
                // the location itself is not below itself, and a record that passes has a scene
                // that is not null.
                bool below = false;
                for (HoScene* walk = record.scene != nullptr ? record.scene->parent : nullptr; walk != nullptr;
                     walk = walk->parent)
                    if (walk == scene)
                        below = true;
                if (!below) {
                    // Marked as searched without a search, so the same record is turned away if it
                    // comes up again.
                    m_visited.append(record);
                    continue;
                }
                if (!searchHintRecord(record, false, false))
                    continue;
                // The search above was told not to record skips, so a skippable mini game is added
                // here, with the portal set again for the length of the call.
                if (record.scene->isMiniGame && allowsSkip(record.scene)) {
                    m_record = record;
                    m_currentPortal = &m_record;
                    addHintTarget(firstElement(record.scene), nullptr);
                    m_currentPortal = nullptr;
                }
                if (drainHintQueue())
                    skippable = true;
            }
            // A candidate is also something left to do; moving one into m_elements lets the test
            // below cover both lists.
            if (m_elements.isEmpty() && !m_candidates.isEmpty())
                m_elements.append(m_candidates[0]);
        }
        answer = !m_elements.isEmpty() || skippable ? 0 : -1;
    }
    clearQueues();

    if (output != nullptr) {
        output->setNumber(static_cast<float>(answer));
    } else if (m_content.getSystemScene() != nullptr && m_content.getSystemScene()->scriptContext != nullptr) {
        m_content.getSystemScene()->scriptContext->getVariable("##location_tasks_state")->value->setNumber(
            static_cast<float>(answer));
    }
}
