#pragma once

// Pick and use: the commands that move things into and out of the
// inventory. "pick", "use", "untake", "inventory_state",
// "get_picked_element" and "clear_pan_target". They act on the content that
// hosts the running script; without one (a script host that is not a
// content) they do nothing but their element and group marks.

class HoScriptCommand;
class HoScriptContext;

// "pick" element-or-item signal-or-target: an inventory item is collected at
// once (one, no piece, no flight). An element goes through the system
// scene's "e_on_pick" hook, then: one that stands for an item flies into the
// bar on its first pick (later picks only hide it); a journal element flies
// into the journal; any other is linked to a hidden-object target (the
// second parameter) and taken as a hidden object. A signal as the second
// parameter fires when the flight arrives.
void cmdPick(HoScriptContext* context, HoScriptCommand* command);
// "use" item count: takes count (default 1, rounded, clamped to 0 ..
// "count") from the item's "count" and "max_count" (the item of the use
// being handled when the first parameter is not an item). At "max_count" 0
// the item is used up; else at "count" 0 it leaves the strip unused.
void cmdUse(HoScriptContext* context, HoScriptCommand* command);
// "untake" flight: puts back the element the pointer holds and drops the
// item it carries; with 1 the item flies back into its slot.
void cmdUntake(HoScriptContext* context, HoScriptCommand* command);
// "inventory_state" state: the bar's slide state becomes 0, 1, 2 or 3; any
// other value changes nothing.
void cmdInventoryState(HoScriptContext* context, HoScriptCommand* command);
// "get_picked_element" out: the element the pointer holds, or none.
void cmdGetPickedElement(HoScriptContext* context, HoScriptCommand* command);
// "clear_pan_target" group: the group's pan target and the scene's pan drag
// are cleared; the group's pan element gets an empty "pan_target" and a
// "pan_target_force" of 0.
void cmdClearPanTarget(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerPickCommandHandlers();
