/*
 * Implements the commands that fire, delay and await signals, change task states, hold tasks back
 * for a while and build task lists. A signal either fires next or counts down, and a wait attaches
 * a closure to it in the calling context. State changes go through the task's own setter and mark
 * the running scene as changed, which decides what gets saved on completion. Temporary holds
 * bypass that setter and leave a mark on the task, so that the matching enable command restores
 * just what was held.
 */
#include "ScriptCommands/ScriptCommandsSignals.h"

#include "Content/HoContent.h"
#include "Engine/System/KSystem.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "ScriptCommands/ScriptCommandArguments.h"

namespace {

using scriptargs::numberAt;
using scriptargs::objectAt;
using scriptargs::readAt;
using scriptargs::writeAt;

// This and the two helpers below give null for an absent parameter and for one of another type, so
// handlers test just for null.
HoScriptSignal* signalParameter(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return objectAt<HoScriptSignal>(context, command, position, vtSignal);
}

HoScriptTask* taskParameter(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return objectAt<HoScriptTask>(context, command, position, vtTask);
}

ESceneElement* elementParameter(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    return objectAt<ESceneElement>(context, command, position, vtElement);
}

// The scene named by a 'c' parameter. A parameter that was not written means
// the running scene; one that names no scene gives null.
HoScene* sceneParameter(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    // The raw parameter is looked at first because objectAt gives null both for a parameter left
    // out and for one of the wrong type, and the two need different answers.
    EValue* raw = command->parameter(position);
    if (raw == nullptr || raw->type == vtNone)
        return context->scene();
    return objectAt<HoScene>(context, command, position, vtScene);
}

// Marks the running scene, even if the task that was changed belongs to another one. cmdComplete
// reads this flag to choose the scenes to save.
void markSceneChanged(HoScriptContext* context)
{
    if (context->scene() != nullptr)
        context->scene()->changed = true;
}

// The task a state command acts on: the first parameter's task, else the
// current task; when the second parameter is an element, that task's first
// sub-task of the element instead (the task itself when none matches).
HoScriptTask* stateCommandTarget(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptTask* task = taskParameter(context, command, 0);
    if (task == nullptr)
        task = context->host()->currentTask();
    if (task == nullptr)
        return nullptr;
    ESceneElement* element = elementParameter(context, command, 1);
    if (element == nullptr)
        return task;
    // Null sub-tasks are passed over, and when several stand for the same element the first in the
    // list wins.
    for (HoScriptTask* sub : task->subTasks)
        if (sub != nullptr && sub->liveElement() == element)
            return sub;
    return task;
}

void setTaskState(HoScriptContext* context, HoScriptCommand* command, int32_t state)
{
    if (HoScriptTask* task = stateCommandTarget(context, command))
        task->setState(state);
    // Runs even when no task was found, unlike the marking in cmdComplete.
    markSceneChanged(context);
}

// The tasks (isTask 1) or actions (isTask 0) of a scene's context.
template <typename Visit>
void forEachTaskOfKind(HoScene* scene, uint8_t isTask, Visit visit)
{
    // A scene parameter that names no scene arrives here as null, so the command then quietly does
    // nothing.
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    for (HoScriptTask* task : scene->scriptContext->tasks())
        if (task != nullptr && task->isTask == isTask)
            visit(task);
}

// Written directly, not through setState: "is_enabled" and the state text
// keep showing the task as enabled while it is held back.
void holdBack(HoScriptTask* task)
{
    // Tasks that are completed or already disabled get no mark, so a later release leaves them as
    // they are. Holding twice is harmless for the same reason: the second call finds the task
    // disabled and keeps the first mark.
    if (task->state != kTaskEnabled)
        return;
    task->state = kTaskDisabled;
    task->tmpDisabled = 1;
}

void release(HoScriptTask* task)
{
    if (task->tmpDisabled == 0)
        return;
    // The state goes back only if the task is still disabled. One that was held and then completed
    // stays completed and merely loses its mark.
    if (task->state == kTaskDisabled)
        task->state = kTaskEnabled;
    task->tmpDisabled = 0;
}

void tmpDisableAll(HoScriptContext* context, HoScriptCommand* command, uint8_t isTask)
{
    // Goes one level deep: the task and its direct sub-tasks. Sub-tasks are held even if the task
    // itself was not enabled, since each is judged by its own state.
    forEachTaskOfKind(sceneParameter(context, command, 0), isTask, [](HoScriptTask* task) {
        holdBack(task);
        for (HoScriptTask* sub : task->subTasks)
            if (sub != nullptr)
                holdBack(sub);
    });
}

void enableTmpDisabled(HoScriptContext* context, HoScriptCommand* command, uint8_t isTask)
{
    // Walks the same tasks and sub-tasks as tmpDisableAll, so both commands must be given the same
    // scene for the hold to be undone.
    forEachTaskOfKind(sceneParameter(context, command, 0), isTask, [](HoScriptTask* task) {
        release(task);
        for (HoScriptTask* sub : task->subTasks)
            if (sub != nullptr)
                release(sub);
    });
}

} // namespace

// --- Signals -------------------------------------------------------------------

void cmdEvent(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptSignal* signal = signalParameter(context, command, 0);
    ESceneElement* element = elementParameter(context, command, 1);
    if (signal == nullptr || element == nullptr)
        return;
    // Times are scaled by 100 and rounded: 0.5 becomes frame 50, and a missing time becomes -1
    // through the default of -0.01.
    int32_t frame = roundToInt(numberAt(context, command, 2, -0.01f) * 100.0f);
    element->setFrameEvent(signal, frame);
}

void cmdSignal(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptSignal* signal = signalParameter(context, command, 0);
    if (signal == nullptr)
        return;
    // A delay of 1.5 becomes 150 steps. Anything that rounds to 0 or less, such as 0.004, a
    // negative number or no number, fires the signal next instead and leaves an earlier countdown
    // as it is.
    int32_t steps = roundToInt(numberAt(context, command, 1, 0.0f) * 100.0f);
    if (steps <= 0)
        signal->fireNext = true;
    else
        signal->countdown = steps;
}

void cmdWait(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptSignal* signal = signalParameter(context, command, 0);
    if (signal == nullptr)
        return;
    // Set before the closure is made, so the signal counts as waited on even if no closure
    // results.
    signal->waitedOn = true;
    HoScriptClosure* closure = command->makeClosure(context, 1, false);
    if (closure == nullptr)
        return;
    // The signal is attached before the closure joins the list, so no entry added here lacks one.
    // The handler then returns at once; nothing blocks.
    closure->signal = signal;
    context->signalClosures().append(closure);
}

void cmdAbort(HoScriptContext* context, HoScriptCommand* command)
{
    // Clears just the countdown: a signal already set to fire next and closures added by cmdWait
    // are not touched.
    if (HoScriptSignal* signal = signalParameter(context, command, 0))
        signal->countdown = 0;
}

// --- Task states ---------------------------------------------------------------

void cmdDisable(HoScriptContext* context, HoScriptCommand* command)
{
    // Goes through setState and leaves no temporary mark, in contrast to the hold commands.
    setTaskState(context, command, kTaskDisabled);
}

void cmdEnable(HoScriptContext* context, HoScriptCommand* command)
{
    setTaskState(context, command, kTaskEnabled);
}

void cmdComplete(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptTask* task = stateCommandTarget(context, command);
    // The scene is marked here only when a task was found; the lazy-loading path below marks it in
    // either case.
    if (task != nullptr) {
        task->setState(kTaskCompleted);
        markSceneChanged(context);
    }
    HoScriptHost* host = context->host();
    if (!host->isLazyLoading())
        return;
    // A lazily loaded family may be unloaded before the next automatic save:
    // the progress is saved now.
    markSceneChanged(context);
    // Covers all scenes of the host and not just the running one, so earlier unsaved changes
    // elsewhere are requested too. The changed flag is not cleared here.
    for (int32_t i = 0; i < host->sceneCount(); ++i) {
        HoScene* scene = host->sceneAt(i);
        if (scene != nullptr && scene->changed)
            host->requestSceneSave(scene);
    }
}

void cmdTmpDisableAllTasks(HoScriptContext* context, HoScriptCommand* command)
{
    tmpDisableAll(context, command, 1);
}

void cmdTmpDisableAllActions(HoScriptContext* context, HoScriptCommand* command)
{
    // Selects the entries whose isTask is 0, so the release has to use the action command and not
    // the task one.
    tmpDisableAll(context, command, 0);
}

void cmdEnableTmpDisabledTasks(HoScriptContext* context, HoScriptCommand* command)
{
    enableTmpDisabled(context, command, 1);
}

void cmdEnableTmpDisabledActions(HoScriptContext* context, HoScriptCommand* command)
{
    enableTmpDisabled(context, command, 0);
}

// --- Sub-tasks and task lists ------------------------------------------------------

void cmdTaskAdd(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptTask* task = taskParameter(context, command, 0);
    if (task == nullptr)
        return;
    EValue* value = readAt(context, command, 1);
    // An element or group parameter ends the command in its own branch, even when its object is
    // null; the array branch is reached only by other types.
    if (value != nullptr && value->type == vtElement) {
        if (auto* element = static_cast<ESceneElement*>(value->payload.object)) {
            // Only an element given directly is marked here; members of a group and entries of an
            // array are added without this mark.
            element->markUsedByScript();
            task->findOrAddSubTask(element);
        }
        return;
    }
    if (value != nullptr && value->type == vtGroup) {
        if (auto* group = static_cast<ESceneGroup*>(value->payload.object))
            for (int32_t i = 0; i < group->members.count(); ++i)
                if (ESceneElement* element = group->members[i])
                    task->findOrAddSubTask(element);
        return;
    }
    EValue* slot = writeAt(context, command, 1);
    EValueArray* array = slot != nullptr ? slot->asArray() : nullptr;
    if (array == nullptr)
        return;
    for (int32_t i = 0; i < array->count(); ++i) {
        EValue* entry = (*array)[i];
        // Entries that are null, of another type, empty or whose name is gone are skipped, and the
        // rest of the array is still handled.
        if (entry != nullptr && entry->type == vtElement && entry->payload.object != nullptr && !entry->namesGone())
            task->findOrAddSubTask(static_cast<ESceneElement*>(entry->payload.object));
    }
}

void cmdGetTasksForScene(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptHost* host = context->host();
    // The scene is searched in a fixed order: the parameter, the stage scene, the playing
    // content's active scene and last the running scene. A parameter that is not a scene counts as
    // left out here, unlike in sceneParameter.
    HoScene* scene = objectAt<HoScene>(context, command, 1, vtScene);
    // The content's active scene: in a start-up stage the stage's scene,
    // in play the topmost scene that takes input.
    if (scene == nullptr)
        scene = host->stageScene;
    if (scene == nullptr && host->playingContent() != nullptr)
        scene = host->playingContent()->getActiveScene();
    if (scene == nullptr)
        scene = context->scene();
    EValue* target = writeAt(context, command, 0);
    if (target == nullptr)
        return;
    // An array already in the target is extended, not emptied: asking twice for a scene with 5
    // tasks adds 10 entries.
    EValueArray* array = target->asArray();
    if (array == nullptr) {
        array = host->newGlobalArray();
        target->setObject(array, vtArray);
    }
    // Checked after the array is in place, so the script receives an array even when there is no
    // scene to list.
    if (scene == nullptr || scene->scriptContext == nullptr)
        return;
    // The entries outlive the scene that asked: they come from the system
    // scene, like the global array they sit in.
    HoScriptContext* owner = context->systemContext();
    for (HoScriptTask* task : scene->scriptContext->tasks()) {
        // Actions are left out, and sub-tasks are not searched separately.
        if (task == nullptr || task->isTask == 0)
            continue;
        EValue* entry = owner->newValue();
        entry->setObject(task, vtTask);
        array->append(entry);
    }
}

// The texts are the names scripts use, so changing one here breaks the scripts that call it.
void registerSignalCommandHandlers()
{
    setCommandHandler("event", &cmdEvent);
    setCommandHandler("signal", &cmdSignal);
    setCommandHandler("wait", &cmdWait);
    setCommandHandler("abort", &cmdAbort);
    setCommandHandler("disable", &cmdDisable);
    setCommandHandler("enable", &cmdEnable);
    setCommandHandler("complete", &cmdComplete);
    setCommandHandler("tmp_disable_all_tasks", &cmdTmpDisableAllTasks);
    setCommandHandler("enable_tmp_disabled_tasks", &cmdEnableTmpDisabledTasks);
    setCommandHandler("tmp_disable_all_actions", &cmdTmpDisableAllActions);
    setCommandHandler("enable_tmp_disabled_actions", &cmdEnableTmpDisabledActions);
    setCommandHandler("task_add", &cmdTaskAdd);
    setCommandHandler("get_tasks_for_scene", &cmdGetTasksForScene);
}
