/*
 * Decides what the action blocks of a script ("on_click", "on_use", "on_slide" and the like) do on
 * a given pass. The same commands run in three modes: in the pointer scan an element states which
 * interactions it offers, in the hint query it adds itself as a hint target or queues scenes to
 * search, and in dispatch its block runs if the click state names it as the target. enterEvent
 * finds the content, the current task, the task's element and the mode before a handler acts. The
 * click state must therefore hold its targets before dispatch begins. The slide is the exception:
 * it follows the pointer and runs its block during the pointer scan.
 */
#include "ScriptCommands/ScriptCommandsEvents.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Content/HoContent.h"
#include "Content/HoHints.h"
#include "Content/HoInventoryItem.h"
#include "Engine/System/KSystem.h"
#include "Framework/HoConfiguration.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Framework/TextPrefix.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"
#include "ScriptCommands/ScriptCommandErrors.h"
#include "ScriptCommands/ScriptCommandsElement.h"

// True only while cmdOnDummyUse runs a block on its "##unique_dummy" path, so code called from
// that block can tell that it is inside one.
bool uniqueDummyActive = false;

namespace {

using scriptargs::objectAt;
using scriptargs::readAt;

constexpr float kPi = 3.14159265358979f;

// The pass the script is running in. Dispatch is what remains when the content is in neither of
// the other two.
enum class Mode { Dispatch, PointerScan, HintQuery };

// What every action block works on: the content, the current task and its
// element.
struct EventScope {
    // These pointers are borrowed for one command and own nothing. They may be partly filled when
    // enterEvent returns false, so a handler must leave before using them.
    HoContent* content = nullptr;
    HoScriptTask* task = nullptr;
    ESceneElement* element = nullptr;
    Mode mode = Mode::Dispatch;
};

// False when the block has nothing to act on (no content as host, no
// current task, or no task element when one is needed).
bool enterEvent(HoScriptContext* context, EventScope& scope, bool needElement = true)
{
    scope.content = context->host() != nullptr ? context->host()->playingContent() : nullptr;
    if (scope.content == nullptr)
        return false;
    scope.task = scope.content->currentTask();
    if (scope.task == nullptr)
        return false;
    // The element is stored even when it is null. A caller that passes needElement = false has to
    // cope with that.
    scope.element = scope.task->liveElement();
    if (needElement && scope.element == nullptr)
        return false;
    // The hint query is tested first, so it wins if both flags are set.
    scope.mode = scope.content->inHintQuery()     ? Mode::HintQuery
                 : scope.content->inPointerScan() ? Mode::PointerScan
                                                  : Mode::Dispatch;
    return true;
}

// A pointer shape of a parameter: the number rounded half away from zero,
// `fallback` when it is not a number. Kept in the element's signed byte.
int8_t shapeParameter(HoScriptContext* context, HoScriptCommand* command, int32_t position, int32_t fallback = -1)
{
    EValue* value = readAt(context, command, position);
    int32_t shape = value != nullptr && value->isNumber() ? roundToInt(value->payload.number) : fallback;
    // Clamped before the cast, because a plain cast of 300 to a signed byte would come out as 44,
    // a different shape. Here it becomes 127.
    if (shape < -128)
        shape = -128;
    else if (shape > 127)
        shape = 127;
    return static_cast<int8_t>(shape);
}

// The block is taken as the last parameter, so the optional ones before it can be left out: with
// one parameter it is at 0, with three at 2.
int32_t blockPosition(const HoScriptCommand* command)
{
    return command->parameterCount - 1;
}

void runBlock(HoScriptContext* context, HoScriptCommand* command)
{
    command->runBlockParameter(context, blockPosition(command), true);
}

// The task is marked as running before the block starts and finished afterwards, so code inside
// the block sees it in that state. Blocks run through runBlock alone leave the task's state
// untouched.
void runAsTaskEvent(HoScriptContext* context, HoScriptCommand* command, HoScriptTask* task)
{
    task->setState(kTaskRunning);
    runBlock(context, command);
    task->finishRun();
}

// Rounding comes before the test: 0.4 counts as 0 and gives false, while 1 or -1 gives true. A
// value that is not a number is false.
bool roundsNonZero(const EValue& value)
{
    return value.isNumber() && roundToInt(value.payload.number) != 0;
}

// The element takes part in the pointer scan and the hint query: it is shown,
// or its "pro_active" value is set.
bool isProActive(const ESceneElement* element)
{
    return element != nullptr && (element->visible || roundsNonZero(element->proActive));
}

// Unlike isProActive this takes no null, so it is called after an element is known to exist.
bool isNoHint(const ESceneElement* element)
{
    return roundsNonZero(element->noHint);
}

// The scene a custom property "goto_scene" names, or null.
HoScene* gotoSceneOf(ESceneElement* element)
{
    ENamedValue* property = element->getCustomProperty("goto_scene", false);
    // The type is tested first because the payload's object pointer says nothing about its class,
    // and the cast below is unchecked.
    if (property == nullptr || property->value.type != vtScene)
        return nullptr;
    return static_cast<HoScene*>(property->value.payload.object);
}

// The element the hint search stands for when it searches through a portal:
// the current portal record's element when there is one with an element.
ESceneElement* portalElementOr(HoContent* content, ESceneElement* fallback)
{
    const HoHints::ScenePortal* portal = content->hints().currentPortal();
    return portal != nullptr && portal->element != nullptr ? portal->element : fallback;
}

EValue* itemValue(HoInventoryItem* item, const char* name)
{
    return item != nullptr ? item->findValue(name) : nullptr;
}

// A missing item, a missing value and a value that is not a number all read as 0, so callers
// cannot tell them apart from a stored 0.
float itemNumber(HoInventoryItem* item, const char* name)
{
    EValue* value = itemValue(item, name);
    return value != nullptr ? value->numberOr(0.0f) : 0.0f;
}

// Looks in the system context, not the running one. A null key ends the search at once, and the
// caller gets null just as for a missing function.
HoScriptFunction* systemFunction(HoScriptContext* context, const char* name)
{
    HoScriptContext* system = context->systemContext();
    const char* key = gameStringTable().findInterned(name);
    return system != nullptr && key != nullptr ? system->findFunction(key) : nullptr;
}

EValue* systemVariable(HoScriptContext* context, const char* name)
{
    HoScriptContext* system = context->systemContext();
    const char* key = gameStringTable().findInterned(name);
    HoScriptVariable* variable = system != nullptr && key != nullptr ? system->findVariable(key) : nullptr;
    return variable != nullptr ? variable->value : nullptr;
}

// The four blocks of one pattern: an accept flag and a pointer shape in the
// pointer scan, a target of the click state in dispatch.
enum class Action { Look, Pick, Click, Goto };

// The mode picks the branch and the action picks the case within it. A block is run only in the
// dispatch branch; the other two merely record what the element offers or where a hint could lead.
void actionBlock(HoScriptContext* context, HoScriptCommand* command, Action action)
{
    EventScope scope;
    if (!enterEvent(context, scope))
        return;
    ESceneElement* element = scope.element;
    HoContent* content = scope.content;
    switch (scope.mode) {
    case Mode::PointerScan:
        if (!isProActive(element))
            return;
        switch (action) {
        case Action::Look: element->offerInteraction(ESceneElement::Interaction::Look); break;
        case Action::Pick: element->offerInteraction(ESceneElement::Interaction::Pick); break;
        case Action::Click: element->offerInteraction(ESceneElement::Interaction::Click); break;
        case Action::Goto: element->offerInteraction(ESceneElement::Interaction::Goto); break;
        }
        // The shape is optional. With the block as the sole parameter, position 0 holds no number
        // and the shape becomes -1.
        element->setPointerShape(shapeParameter(context, command, 0));
        return;
    case Mode::HintQuery: {
        if (!isProActive(element))
            return;
        const bool isTask = scope.task->isTask != 0;
        // Pick is handled before the "no hint" test, so an element marked that way still gives a
        // hint when it can be picked up. For the other three actions the mark ends the query here.
        if (action == Action::Pick) {
            if (isTask)
                content->hints().addHintTarget(element, nullptr);
            return;
        }
        if (isNoHint(element))
            return;
        if (action == Action::Click) {
            if (isTask)
                content->hints().addHintTarget(element, nullptr);
            return;
        }
        if (action == Action::Look) {
            // An element such as "box" becomes a hint target directly. One named "dia_box" or
            // "mg_box" does so only in a glitter query; otherwise its "goto_scene" is queued and
            // the search goes on inside that scene.
            if (!(startsWith(element->name, "mg_") || startsWith(element->name, "dia_")) || content->inGlitterQuery()) {
                if (isTask)
                    content->hints().addHintTarget(element, nullptr);
                return;
            }
            HoScene* scene = gotoSceneOf(element);
            if (scene == nullptr)
                return;
            ESceneElement* portal = element;
            const HoHints::ScenePortal* through = content->hints().currentPortal();
            // For an element outside the active scene the hint has to point at something the
            // player can reach, so the element of the portal that led the search here stands in
            // for it.
            if (element->scene != content->getActiveScene() && through != nullptr)
                portal = through->element;
            content->hints().queueLater(HoHints::ScenePortal{portal, scene, nullptr});
            return;
        }
        // Goto: a portal leads the search on into its scene (search queue),
        // once per search: doors that lead both ways would otherwise queue
        // each other for ever. An element's goto scene is worth a look later
        // (secondary queue) unless it was searched already.
        ESceneElement* portal = portalElementOr(content, element);
        if (element->portalScene != nullptr) {
            if (!content->hints().wasSearched(element->portalScene) && !content->hints().isQueued(element->portalScene))
                content->hints().queuePortal(HoHints::ScenePortal{portal, element->portalScene, nullptr});
            return;
        }
        // Reached only by an element without a portal scene. The glitter query does not follow
        // such links, so nothing is queued then.
        HoScene* scene = gotoSceneOf(element);
        if (scene != nullptr && !content->inGlitterQuery() && !content->hints().wasSearched(scene))
            content->hints().queueLater(HoHints::ScenePortal{portal, scene, nullptr});
        return;
    }
    case Mode::Dispatch: {
        const HoContent::ClickTargets& targets = content->clickState().targets();
        switch (action) {
        case Action::Look:
            if (element == targets.lookTarget)
                runAsTaskEvent(context, command, scope.task);
            return;
        case Action::Pick:
            if (element == targets.pickTarget)
                runAsTaskEvent(context, command, scope.task);
            return;
        case Action::Click:
            if (element == targets.clickTarget)
                runAsTaskEvent(context, command, scope.task);
            return;
        case Action::Goto:
            // Goto runs the bare block: the task is neither set to running nor finished, unlike in
            // the three cases above.
            if (element == targets.gotoTarget)
                runBlock(context, command);
            return;
        }
        return;
    }
    }
}

// Blocks that only run in dispatch when the element is one target.
void targetBlock(HoScriptContext* context, HoScriptCommand* command, ESceneElement* HoContent::ClickTargets::*target)
{
    EventScope scope;
    if (!enterEvent(context, scope) || scope.mode != Mode::Dispatch)
        return;
    if (scope.element == scope.content->clickState().targets().*target)
        runBlock(context, command);
}

} // namespace

// ---- "on" ----

void cmdOn(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptSignal* signal = objectAt<HoScriptSignal>(context, command, 0, vtSignal);
    if (signal == nullptr || !signal->fired)
        return;
    // Having fired is not enough: the signal's active value must also round to 1 or more. A value
    // of 0.4 rounds to 0 and keeps the block from running.
    if (!signal->activeValue.isNumber() || roundToInt(signal->activeValue.payload.number) <= 0)
        return;
    command->runBlockParameter(context, 1, true);
}

// ---- the action blocks ----

void cmdOnHint(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    // No element is required, since the block belongs to the task as a whole. The task must be a
    // real one (isTask set) to take part in hints.
    if (!enterEvent(context, scope, false) || scope.mode != Mode::HintQuery || scope.task->isTask == 0)
        return;
    // Called with neither element nor item. The task itself is recorded only when this call
    // returns false.
    if (!scope.content->hints().addHintTarget(nullptr, nullptr))
        scope.content->hints().addHintTask(scope.task);
}

void cmdOnLook(HoScriptContext* context, HoScriptCommand* command)
{
    actionBlock(context, command, Action::Look);
}

void cmdOnPick(HoScriptContext* context, HoScriptCommand* command)
{
    actionBlock(context, command, Action::Pick);
}

void cmdOnClick(HoScriptContext* context, HoScriptCommand* command)
{
    actionBlock(context, command, Action::Click);
}

void cmdOnGoto(HoScriptContext* context, HoScriptCommand* command)
{
    actionBlock(context, command, Action::Goto);
}

void cmdOnRotate(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope))
        return;
    // Nothing is done for a hint query, so an element that can only be rotated adds no hint
    // through this command.
    if (scope.mode == Mode::PointerScan) {
        if (isProActive(scope.element))
            scope.element->offerInteraction(ESceneElement::Interaction::Rotate);
    } else if (scope.mode == Mode::Dispatch && scope.element == scope.content->clickState().targets().rotateTarget) {
        runAsTaskEvent(context, command, scope.task);
    }
}

void cmdOnMove(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope))
        return;
    ESceneElement* element = scope.element;
    if (scope.mode == Mode::PointerScan) {
        if (!isProActive(element))
            return;
        auto* bounder = objectAt<ESceneElement>(context, command, 0, vtElement);
        EValue* mode = readAt(context, command, 1);
        // A missing mode is 0. The bounding element may be null, and offerMove is then given null.
        const int32_t moveMode = mode != nullptr && mode->isNumber() ? roundToInt(mode->payload.number) : 0;
        element->offerMove(bounder, static_cast<uint8_t>(moveMode));
        element->setPointerShape(shapeParameter(context, command, 2));
    } else if (scope.mode == Mode::Dispatch && element == scope.content->clickState().moveTarget()) {
        runBlock(context, command);
    }
}

void cmdOnStartMove(HoScriptContext* context, HoScriptCommand* command)
{
    targetBlock(context, command, &HoContent::ClickTargets::dragStart);
}

void cmdOnEndMove(HoScriptContext* context, HoScriptCommand* command)
{
    targetBlock(context, command, &HoContent::ClickTargets::endMove);
}

void cmdOnHover(HoScriptContext* context, HoScriptCommand* command)
{
    targetBlock(context, command, &HoContent::ClickTargets::entered);
}

void cmdOnMouseOut(HoScriptContext* context, HoScriptCommand* command)
{
    targetBlock(context, command, &HoContent::ClickTargets::left);
}

void cmdOnHovering(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope) || scope.mode != Mode::Dispatch)
        return;
    // Compares with the element under the pointer now, so the block runs on each dispatch pass
    // while the pointer stays. cmdOnHover compares with the `entered` target instead.
    if (scope.element == scope.content->clickState().hoveredElement())
        runBlock(context, command);
}

void cmdOnPressed(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope) || scope.mode != Mode::Dispatch)
        return;
    HoContent* content = scope.content;
    // Both are needed: without the press test the block would run on mere hovering, and without
    // the hover test a press elsewhere would count.
    if (scope.element != content->clickState().hoveredElement() || !content->clickState().pressedThisTick())
        return;
    runAsTaskEvent(context, command, scope.task);
    // Recorded after the block has run, so the block still sees the previous pressed element.
    // cmdOnReleased depends on this record to know whose release it is.
    content->clickState().setPressedElement(scope.element);
}

void cmdOnReleased(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope) || scope.mode != Mode::Dispatch)
        return;
    HoContent* content = scope.content;
    HoEngine* core = content->core();
    if (scope.element != content->clickState().pressedElement() || core == nullptr)
        return;
    // A release shows as button 0 being up now while its latched state is still set. Down, or up
    // with no latch, is not a release.
    if (core->buttonsDown()[0] != 0 || core->buttonsLatched()[0] == 0)
        return;
    runAsTaskEvent(context, command, scope.task);
    // Cleared so that one press leads to one release block and not to another on the next pass.
    content->clickState().setPressedElement(nullptr);
}

void cmdOnUse(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope))
        return;
    HoContent* content = scope.content;
    ESceneElement* element = scope.element;
    // Parameter 0 may name an inventory item or a scene element, so it is read once for each type.
    // The branches below treat a null `item` as the element form.
    HoInventoryItem* item = objectAt<HoInventoryItem>(context, command, 0, vtInventoryItem);
    ESceneElement* offered = objectAt<ESceneElement>(context, command, 0, vtElement);
    // Done before the mode is looked at, so the offer is made in the scan, in the hint query and
    // in dispatch alike.
    if (offered != nullptr)
        content->offerUse(offered, element);
    if (item == nullptr && offered == nullptr)
        return;

    if (scope.mode == Mode::PointerScan) {
        if (!isProActive(element))
            return;
        if (item != nullptr) {
            // The item collects the elements it can be used on. The list is filled from this side
            // because only the block knows the pairing.
            item->useTargets.append(element);
        } else {
            content->acceptElementUse(element);
            content->clickState().elementsUnderPointer().append(element);
        }
        return;
    }

    if (scope.mode == Mode::HintQuery) {
        if (!isProActive(element) || isNoHint(element) || scope.task->isTask == 0)
            return;
        if (item != nullptr) {
            // An item of kind 3 leads to a hint only if its "disable_scene" is a number equal to
            // 1. A missing value counts as no.
            if (item->kind == 3) {
                EValue* disable = itemValue(item, "disable_scene");
                if (!(disable != nullptr && disable->isNumber() && disable->payload.number == 1.0f))
                    return;
            }
            if (!content->inGlitterQuery()) {
                // Outside a glitter query the item must be usable right now: picked, not yet used
                // and complete. With a count of 2 and a total of 3 no hint is given, since pieces
                // are still to be found.
                const bool picked = itemNumber(item, "picked") != 0.0f;
                const bool used = itemNumber(item, "used") != 0.0f;
                const int32_t count = roundToInt(itemNumber(item, "count"));
                const int32_t total = roundToInt(itemNumber(item, "total_count"));
                if (!picked || used || count != total)
                    return;
            }
            content->hints().addHintTarget(element, item);
        } else if (isProActive(offered)) {
            // Normally the hint shows the element to take. When the search came through a portal,
            // it shows the element it is to be used on instead.
            const HoHints::ScenePortal* portal = content->hints().currentPortal();
            const bool throughPortal = portal != nullptr && portal->element != nullptr;
            content->hints().addHintTarget(throughPortal ? element : offered, nullptr);
        }
        return;
    }

    // Dispatch.
    HoContent::ClickTargets& targets = content->clickState().targets();
    // The shape is set before anything runs, and also for mere hovering, so the pointer reacts
    // before the player lets go.
    if (element == targets.useHover || element == targets.useTarget)
        element->setPointerShape(shapeParameter(context, command, 1));
    // The right use: this is the target, and what the block asks for is what was used, either the
    // used item or the held element. The handled flag is set after the block, so it is not yet
    // raised by this command while the block runs.
    if (element == targets.useTarget && ((item != nullptr && item == targets.usedItem) ||
                                         (offered != nullptr && offered == content->clickState().heldElement()))) {
        runAsTaskEvent(context, command, scope.task);
        targets.useHandled = true;
        return;
    }
    // Passing this test means no item is taken and the element is either the dummy-use target or
    // the use target offered something other than the held element. Everything else leaves here,
    // after a hovered element has had its item remembered.
    if (content->clickState().takenItem() != nullptr ||
        (element != targets.dummyUseTarget &&
         (element != targets.useTarget || (offered != nullptr && offered == content->clickState().heldElement())))) {
        // In the element form `item` is null, so the remembered item is cleared rather than left
        // from an earlier block.
        if (element == targets.useHover)
            targets.rememberedItem = item;
        return;
    }
    // A use of the wrong thing on this element.
    HoScriptFunction* generic = content->genericDummyUseFunction();
    // The content's own function takes precedence; the system one is used only when the content
    // has none.
    if (generic == nullptr)
        generic = systemFunction(context, "on_generic_dummy_use");
    if (generic != nullptr && generic->body != nullptr) {
        HoScene* scene = context->scene();
        // The text key uses the parent scene's name when there is one, so a sub-scene shares its
        // owner's texts. In a sub-scene of "rm_office", the task "lamp" gives
        // "rm_office_dummy_use_lamp".
        HoScene* owner = scene != nullptr && scene->parent != nullptr ? scene->parent : scene;
        std::string key = std::string(owner != nullptr && owner->name != nullptr ? owner->name : "") +
                          "_dummy_use_" + (scope.task->name != nullptr ? scope.task->name : "");
        HoEngine* core = content->core();
        // A key without a localized text falls back to the general message, so a writer adds
        // special texts only where they are wanted.
        if (core == nullptr || core->getLocalizedText(key.c_str(), -1) == nullptr)
            key = "msg_dummy_use";
        // The text is interned because the argument must not point into the local `key` string.
        EValue argument = EValue::makeText(gameStringTable().internString(key.c_str()));
        generic->callWithArgument(&argument);
    }
    // Set even when no function was found, so the wrong use still counts as dealt with.
    targets.useHandled = true;
}

void cmdOnDummyUse(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope) || scope.mode != Mode::Dispatch)
        return;
    HoContent* content = scope.content;
    // A taken item rules the block out, the same condition cmdOnUse applies to its wrong uses.
    if (content->clickState().takenItem() != nullptr || scope.element != content->clickState().targets().dummyUseTarget)
        return;
    EValue* unique = systemVariable(context, "##unique_dummy");
    // The special path needs a number other than 1. A missing variable, a text or exactly 1 runs
    // the plain block below.
    if (unique != nullptr && unique->isNumber() && unique->payload.number != 1.0f) {
        uniqueDummyActive = true;
        runBlock(context, command);
        // Lowered before "on_unique_dummy" is called, so that function runs after the unique block
        // and not as part of it.
        uniqueDummyActive = false;
        HoScriptFunction* function = systemFunction(context, "on_unique_dummy");
        if (function != nullptr && (function->body != nullptr || function->nativeCallback != nullptr))
            function->call(true);
        return;
    }
    runBlock(context, command);
}

// ---- "on_slide" ----

namespace {

float wrapDegrees(float angle)
{
    // std::fmod keeps the sign of its first argument, hence the correction: -30 becomes 330, 725
    // becomes 5 and 360 becomes 0.
    float wrapped = std::fmod(angle, 360.0f);
    if (wrapped < 0.0f)
        wrapped += 360.0f;
    return wrapped;
}

// Returns null for a missing scene or an unknown name, so callers can pass a scene that may not
// exist, such as the one over the HUD.
ESceneElement* elementNamed(HoScene* scene, const char* name)
{
    const char* key = gameStringTable().findInterned(name);
    return scene != nullptr && key != nullptr ? scene->findLoadedElement(key) : nullptr;
}

// The arrows of the task's slide record, found or copied on first use.
bool slideArrows(HoScriptContext* context, HoContent* content, HoContent::SlideRecord& record)
{
    HoScene* scene = context->scene();
    if (scene == nullptr)
        return false;
    ESceneElement* empty = elementNamed(scene, "e__arrow_empty_");
    ESceneElement* full = elementNamed(scene, "e__arrow_full_");
    // The two arrows work as a pair, so both are copied if either is missing. Once renamed, the
    // copies are found by name on later calls and no new ones are made.
    if (empty == nullptr || full == nullptr) {
        HoScene* overHud = content->overHudScene;
        ESceneElement* emptySource = elementNamed(overHud, "arrow_empty");
        ESceneElement* fullSource = elementNamed(overHud, "arrow_full");
        if (emptySource == nullptr || fullSource == nullptr) {
            reportCommandError(context, "There is no arrows in over_hud");
            return false;
        }
        empty = addElementCopy(emptySource, context);
        full = addElementCopy(fullSource, context);
        if (empty == nullptr || full == nullptr)
            return false;
        empty->rename(gameStringTable().internString("e__arrow_empty_"));
        full->rename(gameStringTable().internString("e__arrow_full_"));
        // The copies start out inactive and are activated in the pointer scan of cmdOnSlide, so
        // before that they take no part by this value alone.
        for (ESceneElement* copy : {empty, full})
            copy->setProActive(false);
        empty->setVisible(true);
        // As a child of the empty arrow, the full one follows its position and angle, so
        // cmdOnSlide has to place only the empty one.
        full->setParent(empty);
    }
    record.emptyArrow = empty;
    record.fullArrow = full;
    return true;
}

void setFullArrowX2(HoContent::SlideRecord& record, float x2)
{
    // The second value of the horizontal crop pair is the right edge: 0 shows nothing of the full
    // arrow, 0.5 half of it and 1 the whole.
    if (record.fullArrow != nullptr)
        record.fullArrow->cropPairX()[1].setNumber(x2);
}

} // namespace

void cmdOnSlide(HoScriptContext* context, HoScriptCommand* command)
{
    EventScope scope;
    if (!enterEvent(context, scope))
        return;
    HoContent* content = scope.content;
    ESceneElement* element = scope.element;

    // The slide: its direction, length and the angle window around it.
    const float angle = wrapDegrees(numberOr(readAt(context, command, 0), 0.0f));
    HoConfiguration* config = content->gameConfiguration();
    float distance = config != nullptr ? config->getNumber("slide.distance", 200.0f) : 200.0f;
    distance = numberOr(readAt(context, command, 1), distance);
    float window = config != nullptr ? config->getNumber("slide.angle.offset", 30.0f) : 30.0f;
    window = numberOr(readAt(context, command, 2), window);
    // The window is the half-width on either side of the angle. Capping it at 90 keeps the
    // accepted range to half a circle at most: 30 stays 30, 120 becomes 90.
    window = std::fmin(wrapDegrees(window), 90.0f);

    // The task's arrows, found or copied on first use.
    HoContent::SlideRecord& record = content->slideRecord(scope.task);
    // The last test catches a record whose arrow is no longer the one the current scene knows by
    // that name. The pair is then looked up again instead of using the old pointers.
    if (record.emptyArrow == nullptr || record.fullArrow == nullptr ||
        record.emptyArrow != elementNamed(context->scene(), "e__arrow_empty_")) {
        if (!slideArrows(context, content, record))
            return;
    }
    ESceneElement* empty = record.emptyArrow;
    ESceneElement* full = record.fullArrow;

    // The empty arrow stands on the element, turned the slide's way.
    empty->setVisible(true);
    {
        // The flag keeps the fade-in from restarting each time the command runs.
        if (!record.shown) {
            record.shown = true;
            empty->startFade(true, 30, true, nullptr);
        }
        empty->takePositionOf(*element);
        // This number is truncated, not rounded as in shapeParameter: 2.9 gives 2. Without a
        // number the shape is 4.
        EValue* shape = readAt(context, command, 3);
        empty->setPointerShape(
            static_cast<int8_t>(shape != nullptr && shape->isNumber() ? static_cast<int32_t>(shape->payload.number) : 4));
        // Taking off a full turn changes the number but not the direction: 90 becomes -270.
        empty->setAngle(angle - 360.0f);
        empty->markChanged();
    }

    if (scope.mode == Mode::HintQuery) {
        // The arrow decides whether a hint is allowed, but the hint points at the element the
        // arrow stands on.
        if (isProActive(empty) && !isNoHint(empty) && scope.task->isTask != 0)
            content->hints().addHintTarget(element, nullptr);
        return;
    }
    if (scope.mode != Mode::PointerScan)
        return;

    // A slide starts with a press on the arrow and lasts while the button is
    // down.
    empty->setProActive(true);
    full->setProActive(true);
    HoEngine* core = content->core();
    const bool down = core != nullptr && core->buttonsDown()[0] != 0;
    // Letting go resets the whole slide, so a half-finished one does not carry over and the next
    // press begins at 0.
    if (!down) {
        setFullArrowX2(record, 0.0f);
        record.progress = 0.0f;
        record.highestProgress = 0.0f;
        record.active = false;
        return;
    }
    if (!record.active) {
        // The press must be new in this tick and land on the arrow. A button already held while
        // the pointer is drawn over it starts nothing.
        if (content->clickState().pressedThisTick() &&
            empty->hitTest(KVector2(content->clickState().pointerX(), content->clickState().pointerY()), nullptr)) {
            record.active = true;
            record.startX = content->clickState().pointerX();
            record.startY = content->clickState().pointerY();
        }
        if (!record.active)
            return;
    }

    // Within the window the full arrow grows with the pointer's way (after a
    // step back, by 1 percent a step); the whole length runs the block.
    const float low = angle - window < 0.0f ? angle - window + 360.0f : angle - window;
    const float high = angle - window < 0.0f ? angle + window + 360.0f : angle + window;
    const float dx = content->clickState().pointerX() - record.startX;
    const float dy = content->clickState().pointerY() - record.startY;
    // The vertical difference is negated, so a move of dx 0, dy -10 comes out as 90 degrees and
    // not -90.
    float direction = -std::atan2(dy, dx) * 180.0f / kPi;
    // The direction must lie on the same scale as the window. For 340 to 400, a direction of 5
    // becomes 365 and -15 becomes 345, and both fall inside; wrapping 5 to 0..360 would have
    // missed it.
    if (high <= 360.0f)
        direction = wrapDegrees(direction);
    else
        direction += 360.0f;
    if (low <= direction && direction <= high) {
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length < distance) {
            setFullArrowX2(record, length / distance);
            // After a step back the arrow catches up slowly, replacing the width just set from the
            // pointer. With a highest progress of 0.5 and a progress of 0.30 it shows 0.31 next,
            // wherever the pointer is. Once level it follows the pointer again.
            if (record.progress < record.highestProgress && record.highestProgress != 0.0f) {
                record.progress += 0.01f;
                setFullArrowX2(record, record.progress);
            } else {
                record.progress = record.highestProgress = length / distance;
            }
        } else {
            setFullArrowX2(record, 1.0f);
            empty->startFade(false, 20, true, nullptr);
            full->startFade(false, 20, true, nullptr);
            // The block is at the fixed position 4 here, not the last parameter, so a script has
            // to give the four settings before it.
            command->runBlockParameter(context, 4, true);
        }
        return;
    }
    // Outside the window the full arrow shrinks back.
    if (record.progress > 0.01f) {
        record.progress -= 0.01f;
        setFullArrowX2(record, record.progress);
    } else {
        setFullArrowX2(record, 0.0f);
    }
}

void registerEventCommandHandlers()
{
    // A block command works only once its name is in the table, and these names are what scripts
    // write.
    setCommandHandler("on", &cmdOn);
    setCommandHandler("on_hint", &cmdOnHint);
    setCommandHandler("on_look", &cmdOnLook);
    setCommandHandler("on_pick", &cmdOnPick);
    setCommandHandler("on_use", &cmdOnUse);
    setCommandHandler("on_dummy_use", &cmdOnDummyUse);
    setCommandHandler("on_goto", &cmdOnGoto);
    setCommandHandler("on_start_move", &cmdOnStartMove);
    setCommandHandler("on_move", &cmdOnMove);
    setCommandHandler("on_end_move", &cmdOnEndMove);
    setCommandHandler("on_rotate", &cmdOnRotate);
    setCommandHandler("on_click", &cmdOnClick);
    setCommandHandler("on_pressed", &cmdOnPressed);
    setCommandHandler("on_released", &cmdOnReleased);
    setCommandHandler("on_hover", &cmdOnHover);
    setCommandHandler("on_hovering", &cmdOnHovering);
    setCommandHandler("on_mouse_out", &cmdOnMouseOut);
    setCommandHandler("on_slide", &cmdOnSlide);
}
