#pragma once

// Element event blocks and signal handlers: "on" and the action blocks
// ("on_click", "on_pick", "on_use" ...) written inside task and action
// declarations.
//
// Each action block acts on the current task's element in one of three modes
// that the content sets: dispatch (the normal step: the block runs when the
// content's click state of this tick names the element), pointer scan (the
// scene's input step: the block only records what the element accepts:
// accept flags and pointer shape) and hint query (the block records the
// element as a hint target). The handler-list evaluation gates them: an
// action block runs only for an enabled task, and not while the content
// waits (outside hint query).
//
// "Run as task event" below means: the task goes to running (3), the block
// runs with its locals cleared, then the task finishes its run (an action
// becomes enabled again, a task completes). Every block does nothing without
// a current task or (except "on_hint") without the task's element, or when
// the script's host is not a content.

class HoScriptCommand;
class HoScriptContext;

// Set while an "on_dummy_use" block runs for a unique dummy use ("msg" reads
// it). Main thread only.
extern bool uniqueDummyActive;

// "on" signal block: runs the block (locals cleared) in every evaluation of
// the step in which the signal is fired and its "active" rounds above 0.
void cmdOn(HoScriptContext* context, HoScriptCommand* command);
// "on_hint" block: in hint query, a task asks the search for a target
// without element; when none is recorded the task joins the hint task list.
// The block never runs.
void cmdOnHint(HoScriptContext* context, HoScriptCommand* command);
// "on_look", "on_pick", "on_click", "on_goto" shape block. Pointer scan (a
// pro-active element): the accept flag and the pointer shape (the number
// rounded, -1 when not a number). Dispatch: the element is the look, pick,
// click or goto target; runs as task event ("on_goto" runs without a state
// change). Hint query: see the implementation.
void cmdOnLook(HoScriptContext* context, HoScriptCommand* command);
void cmdOnPick(HoScriptContext* context, HoScriptCommand* command);
void cmdOnClick(HoScriptContext* context, HoScriptCommand* command);
void cmdOnGoto(HoScriptContext* context, HoScriptCommand* command);
// "on_rotate" shape block: pointer scan sets the rotate flag; dispatch runs
// the block as task event when the element is the rotate target.
void cmdOnRotate(HoScriptContext* context, HoScriptCommand* command);
// "on_move" region mode shape block: pointer scan sets the move flag, the
// move region (the drop target), the move mode (0..3) and the pointer shape;
// dispatch runs the block while the element is the move target.
void cmdOnMove(HoScriptContext* context, HoScriptCommand* command);
// "on_start_move", "on_end_move": dispatch runs the block when the element
// is the drag-start (end-move) target.
void cmdOnStartMove(HoScriptContext* context, HoScriptCommand* command);
void cmdOnEndMove(HoScriptContext* context, HoScriptCommand* command);
// "on_pressed": the element is under the pointer and the button went down
// this tick: runs as task event and becomes the pressed element.
// "on_released": the element is the pressed element and the button is up
// now after being down: runs as task event and the press is forgotten.
void cmdOnPressed(HoScriptContext* context, HoScriptCommand* command);
void cmdOnReleased(HoScriptContext* context, HoScriptCommand* command);
// "on_hover", "on_hovering", "on_mouse_out": the element is the entered
// element, the element under the pointer, the left element: runs.
void cmdOnHover(HoScriptContext* context, HoScriptCommand* command);
void cmdOnHovering(HoScriptContext* context, HoScriptCommand* command);
void cmdOnMouseOut(HoScriptContext* context, HoScriptCommand* command);
// "on_use" item-or-element shape block: the element accepts an inventory
// item or another element (see the implementation for the three modes).
void cmdOnUse(HoScriptContext* context, HoScriptCommand* command);
// "on_dummy_use" block: dispatch, no item held, the element is the
// dummy-use target: runs the block; with "##unique_dummy" a number other
// than 1 it runs as a unique dummy use and "on_unique_dummy" follows.
void cmdOnDummyUse(HoScriptContext* context, HoScriptCommand* command);
// "on_slide" angle distance window shape block: a swipe over the element
// along a direction, shown with two arrow elements; followed by the pointer
// scan, which runs the block when the swipe is long enough.
void cmdOnSlide(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerEventCommandHandlers();
