#pragma once

// Signals, waits and task states: "event", "signal", "wait", "abort",
// "disable", "enable", "complete", "tmp_disable_all_tasks",
// "enable_tmp_disabled_tasks", "tmp_disable_all_actions",
// "enable_tmp_disabled_actions", "task_add" and "get_tasks_for_scene".
//
// A signal fired by "signal" (or by an element's frame trigger) is fired for
// exactly one step: the waits on it resume and its "on" handlers run in the
// step whose signal stage made it fired (HoScriptContext::tickSignals). A
// signal parameter that does not resolve to a signal makes these commands do
// nothing.

class HoScriptCommand;
class HoScriptContext;

// "event" signal element time: sets the element's frame trigger of that
// signal to round(time × 100) hundredths of a second of its timeline; a
// negative time (the default) removes the trigger.
void cmdEvent(HoScriptContext* context, HoScriptCommand* command);
// "signal" signal delay: fires the signal in the next step, or after
// round(delay × 100) steps when that is positive.
void cmdSignal(HoScriptContext* context, HoScriptCommand* command);
// "wait" signal block: the block runs (as a blocking closure of the current
// task) in the step in which the signal fires.
void cmdWait(HoScriptContext* context, HoScriptCommand* command);
// "abort" signal: cancels a delayed fire; a fire already due in the next step
// stays.
void cmdAbort(HoScriptContext* context, HoScriptCommand* command);

// "disable", "enable", "complete" task element: the task (else the current
// task), or its sub-task of that element, goes to state 1, 2 or 4; the
// running scene is marked changed.
void cmdDisable(HoScriptContext* context, HoScriptCommand* command);
void cmdEnable(HoScriptContext* context, HoScriptCommand* command);
void cmdComplete(HoScriptContext* context, HoScriptCommand* command);

// "tmp_disable_all_tasks" / "tmp_disable_all_actions" scene: every enabled
// task (action) of the scene, and every enabled sub-task of one, is disabled
// and marked temporarily disabled; "is_enabled" and the scene's state text
// keep what they held. Without a scene word the running scene is meant.
void cmdTmpDisableAllTasks(HoScriptContext* context, HoScriptCommand* command);
void cmdTmpDisableAllActions(HoScriptContext* context, HoScriptCommand* command);
// "enable_tmp_disabled_tasks" / "enable_tmp_disabled_actions" scene: every
// task (action) and sub-task with the mark is enabled again when it is still
// disabled; the mark is cleared.
void cmdEnableTmpDisabledTasks(HoScriptContext* context, HoScriptCommand* command);
void cmdEnableTmpDisabledActions(HoScriptContext* context, HoScriptCommand* command);

// "task_add" task elements: a sub-task for an element, for each element of a
// group, or for each element entry of an array.
void cmdTaskAdd(HoScriptContext* context, HoScriptCommand* command);
// "get_tasks_for_scene" target scene: appends the scene's tasks (not its
// actions), in declaration order, to the array in the target. Without a
// scene the content's active scene is meant (in a start-up stage the
// stage's scene), else the running scene.
void cmdGetTasksForScene(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerSignalCommandHandlers();
