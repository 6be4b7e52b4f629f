#pragma once

// The element effect commands: "effect_move", "effect_rotate",
// "effect_rotate_to", "effect_rotate_around", "effect_hoverin",
// "effect_hoverout" (and their "_fx" forms), "effect_tick", "effect_wobble",
// "effect_wobble_once", the drawing effects ("effect_blackhole",
// "effect_sand", "effect_explode", "effect_changepage", "effect_rope",
// "effect_stretch", "effect_gradient", "effect_brush", the ghost commands)
// and "effect_finish_on_element", "effect_finish", "effect_remove".
//
// A started effect publishes its id in "#effect_id" and its element in
// "#effect_element" of the running context, replaces a running effect of the
// same kind on the element and takes its callbacks from the command's
// parameters: a block is the finish callback; a function followed by a
// function, or by a block, gives a step callback and a finish callback; a
// function alone is the finish callback. Durations are seconds (steps of
// 10 ms, truncated). Main thread only.

class HoEffect;
class HoScriptCommand;
class HoScriptContext;

// Binds the callbacks read from the parameter at `position` (0-based) on,
// publishes the ids and attaches the effect to its element.
void attachScriptEffect(HoScriptContext* context, HoScriptCommand* command, HoEffect* effect, int position);

// Installs the handlers into the core table.
void registerEffectCommandHandlers();
