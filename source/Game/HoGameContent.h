#pragma once

// The game shell's dealings with the core's current content: the script
// functions it calls, the pause overlay, the text-entry field, the settings
// it reads again on resume, and the sound host it installs. Main thread.

class HoEngine;
class HoGame;
class HoScene;
struct KWindowEvent;

// Calls a script function of a scene's script context by name (found or
// created there; one without body or native callback does nothing).
void callSceneFunction(HoScene* scene, const char* name);
// Calls a script function of the current content's system scene by name
// ("on_cleanup", "on_resume"); nothing without a content or system scene.
void callSystemFunction(HoEngine* engine, const char* name);
// Calls the core's "on_forced_fullscreen_mode" when the content found it.
void callForcedFullscreenFunction(HoEngine* engine);
// An integer of "data/game.cfg" (0 when absent).
int gameConfigInteger(HoEngine* engine, const char* key);
// Hands a button, key or character event to the active text-entry field of
// the topmost scene, when there is one.
void sendToTextEntry(HoEngine* engine, KWindowEvent* event);
// Puts back the element the pointer holds.
void dropHeldElement(HoEngine* engine);
// Whether the current content has a scene named "paused_menu".
bool hasPausedMenu(HoEngine* engine);
// The dimmed screen and the "paused_menu" scene over it, when the content
// has both that scene and its "white" picture.
void drawPauseOverlay(HoEngine* engine);
// The content's particle multiplier from "particle_multiplier" (0..1).
void applyResumeSettings(HoEngine* engine);
// The content runs one logic step even without elapsed time.
void requestOneStep(HoEngine* engine);
// The mouse ("disable_mouse") and the keyboard pointer's speed
// ("cursor_speed") from "data/game.cfg".
void applyResumeInput(HoEngine* engine);
// The sound resources read the content's state and the options through the
// game; installed when a core is published, removed before it goes.
void installGameContentHost(HoGame* game);
void releaseGameContentHost();
