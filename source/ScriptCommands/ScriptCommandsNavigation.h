#pragma once

// Scene navigation: "goto", "goto_clean", "open", "open_transparent",
// "close", "close_all_scenes" and "check_location_tasks".
//
// The handlers decide which scene is meant and ask the content of the
// running scene to act (its transition and mini-scene stacks time and fire
// everything). A parameter of an unexpected kind counts as absent; nothing
// here raises. Main thread only.

class HoScriptCommand;
class HoScriptContext;

// "goto" target [content] [force]: a scene; an element's "goto_scene"
// value, portal scene (a back portal passes no opener) or hidden-object
// scene; or a scene name. With a content name and no content loading, that
// content is loaded first; while one is loading, the name becomes its
// pending scene (when it has none, or when forced) and the running content
// fades out toward it.
void cmdGoto(HoScriptContext* context, HoScriptCommand* command);
// "goto_clean" scene [content]: rebuilds the scene and its child scenes from
// their files and scripts ("#singleplay" set to 1 before their init blocks)
// and goes there. A script cannot rebuild the family of the scene that runs
// it (reported as a script error).
void cmdGotoClean(HoScriptContext* context, HoScriptCommand* command);
// "open" / "open_transparent" target: a scene, a scene name, or an element
// (its zoom scene, else the scene of its name) opens over the current scene;
// a drag in progress ends first. "open" also refreshes every keyframe track
// of the calling scene on its next step.
void cmdOpen(HoScriptContext* context, HoScriptCommand* command);
void cmdOpenTransparent(HoScriptContext* context, HoScriptCommand* command);
// "close" [scene]: closes that mini scene over its "#close_time"; without a
// scene value (a text too), the topmost one.
void cmdClose(HoScriptContext* context, HoScriptCommand* command);
// "close_all_scenes": closes every mini scene not marked
// "#e_block_autoclose".
void cmdCloseAllScenes(HoScriptContext* context, HoScriptCommand* command);
// "check_location_tasks" out scene: writes 0 when the location (a scene or a
// scene name) has pending hint targets, else -1. A missing scene is reported
// ("input scene is invalid or missing!") and the check runs without one.
void cmdCheckLocationTasks(HoScriptContext* context, HoScriptCommand* command);

// Installs the handlers above into the core table.
void registerNavigationCommandHandlers();
