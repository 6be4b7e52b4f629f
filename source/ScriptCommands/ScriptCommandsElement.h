#pragma once

// Element state: "show", "hide", "is_visible", "move", "set_z", "rgba",
// "rotate", "blend", "set_tooltip", "set_parent", "link_element",
// "unlink_element", "force_inherit_z", "clone_element" and "clear_focus".
//
// These commands only write the element's fields (visibility, forced values,
// custom alpha, tooltip key, parent link); the element's per-step code turns
// the forced values into its drawn transform. Every element a command
// resolves gets its used-by-script flag, so that the scene's saved state
// keeps it. A parameter of the wrong kind makes a command do nothing for that
// target; nothing is logged except a refused parent link. Main thread only.

class ESceneElement;
class HoScriptCommand;
class HoScriptContext;

// "show" element-or-group: visible, "alpha" 1.0. A single element's
// text-entry field is shown, takes the keyboard and shows its caret.
void cmdShow(HoScriptContext* context, HoScriptCommand* command);
// "hide" element-or-group: invisible ("alpha" kept). A single element's
// text-entry field is hidden and loses the keyboard.
void cmdHide(HoScriptContext* context, HoScriptCommand* command);
// "is_visible" element out: out := 1 when the element exists and is visible,
// else 0. An out parameter that is no variable, entry or property is left
// alone.
void cmdIsVisible(HoScriptContext* context, HoScriptCommand* command);
// "move" element-or-group x y: forced position (0 for a missing number).
void cmdMove(HoScriptContext* context, HoScriptCommand* command);
// "set_z" element z: forced depth.
void cmdSetZ(HoScriptContext* context, HoScriptCommand* command);
// "rgba" element-or-group r g b a (0..255 each): forced colour; a missing
// component, or -1, keeps the element's current "r", "g", "b" or "a".
void cmdRgba(HoScriptContext* context, HoScriptCommand* command);
// "rotate" element-or-group degrees: forced angle.
void cmdRotate(HoScriptContext* context, HoScriptCommand* command);
// "blend" element-or-group factor: custom alpha factor (default 1.0).
void cmdBlend(HoScriptContext* context, HoScriptCommand* command);
// "set_tooltip" element key: the tooltip key (the empty text for a non-text).
void cmdSetTooltip(HoScriptContext* context, HoScriptCommand* command);
// "set_parent" element parent: replaces the parent link without touching the
// element's own values (so it moves on screen when the parents differ) and
// moves it and its children to the end of the scene's update order. A second
// parameter that is no element clears the parent. A parent that is the
// element or one of its descendants is refused with a log line.
void cmdSetParent(HoScriptContext* context, HoScriptCommand* command);
// "link_element" child parent: the child becomes the parent's child keeping
// its place, scale and turn on screen. Refused (log line) when the parent is
// one of the child's descendants.
void cmdLinkElement(HoScriptContext* context, HoScriptCommand* command);
// "unlink_element" element: the element leaves its parent keeping its place
// on screen (its values become its absolute ones).
void cmdUnlinkElement(HoScriptContext* context, HoScriptCommand* command);
// "force_inherit_z" element: the element's depth adds its parent's depth.
void cmdForceInheritZ(HoScriptContext* context, HoScriptCommand* command);
// "clone_element" source name: a copy of the source under the name (at most
// 255 bytes used) joins the running script's scene. Nothing without a source
// element, a name or a scene.
void cmdCloneElement(HoScriptContext* context, HoScriptCommand* command);
// "clear_focus" element: its text-entry field loses the keyboard.
void cmdClearFocus(HoScriptContext* context, HoScriptCommand* command);

// A copy of `source` for the slide arrows of "on_slide": taken from the pool
// of the context's scene (owned by that scene), bound to it, appended to its
// element array and update order, marked as the script's, with the forced
// scale flags cleared and "z" 10000 below the source's; it takes its
// pictures at once when the scene holds its resources. It keeps the
// source's name until the caller renames it. Null without a source or a
// scene.
ESceneElement* addElementCopy(ESceneElement* source, HoScriptContext* context);

// Installs the handlers above into the core table.
void registerElementCommandHandlers();
