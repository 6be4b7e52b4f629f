#pragma once

// Timed steps of scripted sequences: "after", "animate", "after_animate",
// "beizer_animate", "fadein", "fadeout", "invert" (each also as "_fx"),
// "execute_immediately" and "do".
//
// Durations in scripts are seconds; delays and fades count logic steps of
// 10 ms (seconds × 100, rounded half away from zero); element timelines run
// downwards in hundredths of a second, so t seconds is the position -100 t.
//
// The blocking form of a command adds to the content's busy count (the
// script host's `busyCount`, which the content resets every step) and its
// completion block is a closure of the running task; the "_fx" form adds
// nothing and its block is a non-blocking closure that no task waits for.
// The element keeps each completion closure it is given and hands it to the
// scene's script when the animation or fade ends. Main thread only.

class HoScriptCommand;
class HoScriptContext;

// "after" delay block: the block runs round(delay × 100) steps later (a
// delay of 0 runs it at the next countdown). Adds one to the busy count, also
// when no block was given.
void cmdAfter(HoScriptContext* context, HoScriptCommand* command);
void cmdAfterFx(HoScriptContext* context, HoScriptCommand* command);
// "animate" element-or-group from to speed block: the timeline plays from
// round(-100 from) to round(-100 to) (to defaults to from, speed to 1.0). Adds
// one per element whose start position is below 0. A group without from and
// to numbers plays its members over the group's stored range (tenths of a
// second), the second parameter being the speed, and adds nothing. Without
// element or group the block runs at once.
void cmdAnimate(HoScriptContext* context, HoScriptCommand* command);
void cmdAnimateFx(HoScriptContext* context, HoScriptCommand* command);
// "after_animate" element block: the block runs when the element's timeline
// next wraps its loop length or its animation ends. Adds one to the busy
// count, also without an element; the "_fx" form arms only an element.
void cmdAfterAnimate(HoScriptContext* context, HoScriptCommand* command);
void cmdAfterAnimateFx(HoScriptContext* context, HoScriptCommand* command);
// "beizer_animate" element points seconds block: moves the element along
// the Bézier curve of the control points [x0, y0, x1, y1, ...] (at least two
// points) through two new keyframe tracks of its scene, in trunc(seconds ×
// 100) steps. Misuse is reported as a script error. Adds nothing itself.
void cmdBeizerAnimate(HoScriptContext* context, HoScriptCommand* command);
void cmdBeizerAnimateFx(HoScriptContext* context, HoScriptCommand* command);
// "fadein" / "fadeout" element-or-group seconds block: a fade over
// round(seconds × 100) steps; one per element to the busy count. Without
// element or group the block runs at once.
void cmdFadein(HoScriptContext* context, HoScriptCommand* command);
void cmdFadeinFx(HoScriptContext* context, HoScriptCommand* command);
void cmdFadeout(HoScriptContext* context, HoScriptCommand* command);
void cmdFadeoutFx(HoScriptContext* context, HoScriptCommand* command);
// "invert" element-or-group seconds block: hidden elements fade in, visible
// ones fade out. "invert" adds one to the busy count whatever the target;
// without element or group nothing runs.
void cmdInvert(HoScriptContext* context, HoScriptCommand* command);
void cmdInvertFx(HoScriptContext* context, HoScriptCommand* command);
// "execute_immediately" block: runs the block, then counts the delayed
// closures it scheduled down to zero at once (older delayed closures count
// down once per round as well), so they have run when the command returns.
void cmdExecuteImmediately(HoScriptContext* context, HoScriptCommand* command);
// "do" block: runs the block at once in a local frame of its own.
void cmdDo(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerTimedCommandHandlers();
