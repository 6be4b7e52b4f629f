/*
 * Implements the commands that collect elements and items, spend items, put them back and clear a
 * pan. A pick sorts the element by its state into an inventory flight, a journal flight or a
 * hidden-object pick, and the content's picking animation runs the flights. The commands for
 * using, putting back and querying read the content's click state, which tracks the held element,
 * the carried item and the item in use. Element marks and visibility are set before the content is
 * looked up, so they remain even when no content is found.
 */
#include "ScriptCommands/ScriptCommandsPick.h"

#include <algorithm>

#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Content/HoPickingAnimation.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"
#include "ScriptCommands/ScriptCommandArguments.h"

namespace {

using scriptargs::contentOf;
using scriptargs::objectAt;
using scriptargs::readAt;
using scriptargs::writeAt;

// The result may be null when the item lacks the property; cmdUse tests for that before it changes
// anything.
EValue* itemValue(HoInventoryItem* item, const char* name)
{
    const char* key = gameStringTable().internString(name);
    return item->getProperty(key);
}

// Links `picked` to the hidden-object record of `target`: the picked element
// gets a record of its own scene's pool when it has none, and both records
// share the target's object entry, which points back at the picked element.
void linkToHiddenObjectTarget(ESceneElement* picked, ESceneElement* target)
{
    // A record is allocated only when the element has none. Without a scene or its pools the
    // function returns early and neither element is linked.
    if (picked->hoInfo == nullptr) {
        HoScene* scene = picked->scene;
        if (scene == nullptr || scene->pools == nullptr)
            return;
        HoSceneElementHoInfo* record = scene->pools->hoInfos.allocate();
        record->init(picked);
        picked->setHoInfo(record);
    }
    // The caller must have checked that the target has a record. A null entry is copied as well,
    // which leaves the picked element without an entry.
    picked->hoInfo->listEntry = target->hoInfo->listEntry;
    if (target->hoInfo->listEntry != nullptr)
        target->hoInfo->listEntry->linkedElement = picked;
}

} // namespace

void cmdPick(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* first = readAt(context, command, 0);
    if (first == nullptr || first->payload.object == nullptr)
        return;
    // An inventory item is collected at once.
    if (first->type == vtInventoryItem) {
        static_cast<HoInventoryItem*>(first->payload.object)->collect(1, 0);
        return;
    }
    if (first->type != vtElement)
        return;
    auto* element = static_cast<ESceneElement*>(first->payload.object);
    // The mark and the hook come before the element is sorted, so they also happen for a repeated
    // pick or an element that ends up not being taken.
    element->markUsedByScript();

    // The game's hook sees every picked element.
    if (HoScriptContext* system = context->systemContext())
        if (HoScriptFunction* hook = system->getFunction("e_on_pick"))
            hook->callWithArgument(element->scriptValue());

    // Where the element flies: into the inventory (once), into the journal,
    // or, for a hidden-object target, nowhere: the hidden-object pick runs.
    int32_t kind = HoPickingAnimation::kFinished;
    // Stays null for a journal flight, which has no item to deliver.
    HoInventoryItem* item = nullptr;
    if (element->inventory.type == vtInventoryItem && element->inventory.payload.object != nullptr) {
        // Without this guard a second pick would start another flight for the same item.
        if (element->picked) {
            element->setVisible(false);
            return;
        }
        // Set before the flight starts, so a pick repeated during the flight already finds the
        // mark.
        element->markPicked();
        kind = HoPickingAnimation::kIntoInventory;
        item = static_cast<HoInventoryItem*>(element->inventory.payload.object);
    } else if (element->isJournal) {
        kind = HoPickingAnimation::kIntoJournal;
    } else {
        // The second parameter is read as an element here and as a signal for a flight; the type
        // check keeps the two uses apart.
        ESceneElement* target = objectAt<ESceneElement>(context, command, 1, vtElement);
        // With no target, or one without a hidden-object record, the element is neither linked nor
        // taken and this handler leaves its visibility alone.
        if (target != nullptr && target->hoInfo != nullptr) {
            target->markUsedByScript();
            // Linking comes first, so that the pick runs with the target's entry already in place.
            linkToHiddenObjectTarget(element, target);
            element->pick();
        }
        return;
    }

    // The element leaves the scene and its flight starts.
    element->setVisible(false);
    // A second parameter that is not a signal gives null, and the flight starts without one.
    if (HoContent* content = contentOf(context))
        content->picking().start(kind, element, item, objectAt<HoScriptSignal>(context, command, 1, vtSignal));
}

void cmdUse(HoScriptContext* context, HoScriptCommand* command)
{
    // The named item, else the item being used.
    HoInventoryItem* item = objectAt<HoInventoryItem>(context, command, 0, vtInventoryItem);
    if (item == nullptr) {
        HoContent* content = contentOf(context);
        item = content != nullptr ? content->clickState().targets().usedItem : nullptr;
    }
    if (item == nullptr)
        return;
    // Both counters are checked before either is written, so an item never ends up with just one
    // of them reduced.
    EValue* count = itemValue(item, "count");
    EValue* maxCount = itemValue(item, "max_count");
    if (count == nullptr || maxCount == nullptr)
        return;
    // Uses: 1 unless given, at most the pieces held.
    EValue* uses = readAt(context, command, 1);
    int32_t n = uses != nullptr && uses->isNumber() ? roundToInt(uses->payload.number) : 1;
    const int32_t held = roundedNumberOr(count, 0);
    // With 3 pieces held, a request for 5 becomes 3 and a request for -2 becomes 0.
    n = std::max(0, std::min(n, held));
    count->setNumber(static_cast<float>(held - n));
    // Starting from count 3 and max_count 5, using 2 leaves 1 and 3 and the item stays in hand;
    // using 3 leaves 0 and 2 and it is unpicked. The max_count test must come first, because an
    // item with nothing left usually has a count of 0 too.
    maxCount->setNumber(static_cast<float>(roundedNumberOr(maxCount, 0) - n));
    // Used up, or put back when no piece is left in hand.
    if (roundedNumberOr(maxCount, 0) == 0)
        item->markUsed();
    else if (roundedNumberOr(count, 0) == 0)
        item->unpick();
}

void cmdUntake(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    if (content == nullptr)
        return;
    // Held element and carried item are handled independently, so one call can release both.
    if (content->clickState().heldElement() != nullptr)
        content->putBackHeldElement();
    if (HoInventoryItem* item = content->clickState().takenItem()) {
        EValue* flight = readAt(context, command, 0);
        // The flight is started while the item is still the carried one; without a flight the item
        // is dropped all the same.
        if (flight != nullptr && flight->isNumber() && flight->payload.number == 1.0f)
            content->picking().start(HoPickingAnimation::kBackToSlot, nullptr, item, nullptr);
        content->clickState().setTakenItem(nullptr);
    }
}

void cmdInventoryState(HoScriptContext* context, HoScriptCommand* command)
{
    HoContent* content = contentOf(context);
    EValue* state = readAt(context, command, 0);
    if (content == nullptr || state == nullptr || !state->isNumber())
        return;
    const float value = state->payload.number;
    // The comparison is exact, so 1.5, -1 or 4 match no state and the bar is left alone.
    for (int32_t s = 0; s <= 3; ++s)
        if (value == static_cast<float>(s))
            content->inventoryBar().setSlideState(s);
}

void cmdGetPickedElement(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* out = writeAt(context, command, 0);
    if (out == nullptr)
        return;
    HoContent* content = contentOf(context);
    // A missing content counts as nothing held, so the output is cleared and keeps no stale
    // element.
    ESceneElement* held = content != nullptr ? content->clickState().heldElement() : nullptr;
    if (held != nullptr)
        out->setObject(held, vtElement);
    else
        out->clear();
}

void cmdClearPanTarget(HoScriptContext* context, HoScriptCommand* command)
{
    ESceneGroup* group = command->groupParameter(context);
    if (group == nullptr)
        return;
    group->panTarget = nullptr;
    if (HoScene* scene = group->scene) {
        // The drag is reset without asking which group it belongs to, so a drag of another group
        // in this scene is cleared as well.
        scene->panDrag.group = nullptr;
        scene->panDrag.framesHeld = 0;
        scene->panDrag.x = scene->panDrag.y = 0.0f;
        // Current and previous position are zeroed together, so no leftover distance remains
        // between them.
        scene->panDrag.previousX = scene->panDrag.previousY = 0.0f;
    }
    if (ESceneElement* box = group->panElement) {
        // The property keeps the element type with a null object in it, instead of becoming a
        // value without a type.
        box->getCustomProperty("pan_target", true)->value.setObject(nullptr, vtElement);
        box->getCustomProperty("pan_target_force", true)->value.setNumber(0.0f);
    }
}

void registerPickCommandHandlers()
{
    setCommandHandler("pick", &cmdPick);
    setCommandHandler("use", &cmdUse);
    setCommandHandler("untake", &cmdUntake);
    setCommandHandler("inventory_state", &cmdInventoryState);
    setCommandHandler("get_picked_element", &cmdGetPickedElement);
    setCommandHandler("clear_pan_target", &cmdClearPanTarget);
}
