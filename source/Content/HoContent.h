#pragma once

#include <cstdint>
#include <string>

#include "Framework/ENamedArray.h"

class ESceneElement;
class HoEngine;
class HoScene;

// One loaded content: its scenes, the scene the player sees and the player's
// interface. The core makes the first one at start-up, draws and steps the
// current one every frame and swaps in the next one the loader thread
// finishes.
//
// This is the small content the core runs until the full one exists: it
// holds the members the core and the core's tests use, keeps its scenes in a
// plain list, counts what it is asked to do and runs the core's per-step
// chores in its logic steps. Main thread only, except construction and init,
// which the content loader thread may run for a content that is not yet
// current.
class HoContent {
public:
    // The state value while the current scene is switching: a finished
    // content waiting in the loading slot is swapped in then.
    static constexpr int32_t kStateSwitching = 2;

    // `path` is the content's data folder and `name` its interned name (both
    // from "data/content.cfg"); neither is owned.
    HoContent(HoEngine* core, const char* path, const char* name);
    ~HoContent();
    HoContent(const HoContent&) = delete;
    HoContent& operator=(const HoContent&) = delete;

    // Loads the content after construction: takes the fullscreen option as
    // the core's current window mode.
    void init();
    // Draws the content (once per frame, under the core's frame lock).
    void render();
    // The frame's logic steps: the game's step count, or exactly one when
    // the run-one-step flag is set (the flag is then cleared). Each step runs
    // the core's option chores and the resource manager's sound unloading,
    // then clears the pointer press latches.
    void update();

    // The scene of that interned name, or null.
    HoScene* findScene(const char* name);
    // Starts the change to that scene; null lets the content open its own
    // start scene.
    void gotoScene(HoScene* scene);

    // The hint searches behind "engine_request_hint" and
    // "engine_request_glitter_hint", and the location task check behind
    // "check_location_tasks" (no location and no output from the core).
    void requestHint();
    void requestGlitterHint();
    void checkLocationTasks(HoScene* location, void* output);

    const char* name() const { return m_name; }
    const char* path() const { return m_path; }
    HoEngine* core() const { return m_core; }

    int32_t getState() const { return m_state; }
    void setState(int32_t state) { m_state = state; }

    // The system scene: its script context holds the game-wide functions
    // ("on_resume", "on_cleanup", ...); null when the content has none.
    HoScene* getSystemScene() const { return m_systemScene; }
    void setSystemScene(HoScene* scene) { m_systemScene = scene; }

    // The topmost scene the player interacts with; null when none.
    HoScene* getActiveScene() const { return m_activeScene; }
    void setActiveScene(HoScene* scene) { m_activeScene = scene; }

    // Makes a scene known to findScene under an interned name (the scene is
    // not owned).
    void addScene(const char* name, HoScene* scene);
    // The scenes known to findScene, in the order they were added.
    int32_t sceneCount() const { return m_scenes.count(); }
    HoScene* sceneAt(int32_t index) const;

    // The scene the player is in, and the scene that draws the pointer;
    // either may be null.
    HoScene* getCurrentScene() const { return m_currentScene; }
    void setCurrentScene(HoScene* scene) { m_currentScene = scene; }
    HoScene* pointerScene = nullptr;
    // Scene families load on first use ("lazy_load").
    bool lazyLoad = false;

    // The inventory strip's scroll target (a slot index) and speed.
    int32_t inventoryScrollTarget = 0;
    float inventoryScrollSpeed = 0.0f;

    // The pointer's element slots and marks that scenes and elements read
    // and write (none of the elements is owned): the hovered element and the
    // second pointer element, the element the pointer holds, the dragged
    // element, the three elements of the glow pass (the moved one first).
    ESceneElement* hoveredElement = nullptr;
    ESceneElement* secondPointerElement = nullptr;
    ESceneElement* heldElement = nullptr;
    ESceneElement* movedElement = nullptr;
    ESceneElement* highlightedElements[3] = {nullptr, nullptr, nullptr};
    // The pointer in game coordinates, written every logic step.
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    // Something kept the game busy in the last logic step.
    bool lastStepBusy = false;
    // Clicks counted against the over-click punishment.
    int32_t overClickCount = 0;
    // A pick waits for the pointer's release.
    bool pendingPick = false;
    // A hidden-object item was dragged onto its place.
    bool itemPlaced = false;
    // The content is being restored from a saved game.
    bool restoringSave = false;

    // Runs one logic step at the next update even when no time passed.
    void setRunOneStep(bool run) { m_runOneStep = run; }
    bool getRunOneStep() const { return m_runOneStep; }

    // What the content was asked to do, for the core's tests.
    int32_t initCount = 0;
    int32_t renderCount = 0;
    int32_t updateCount = 0;
    int32_t stepCount = 0;
    int32_t hintRequests = 0;
    int32_t glitterHintRequests = 0;
    int32_t locationTaskChecks = 0;
    int32_t gotoCount = 0;
    HoScene* gotoTarget = nullptr;
    // Called, when set, after each draw and each logic step (tests observe
    // the order of the frame's work through it).
    void (*observer)(HoContent* content, const char* event) = nullptr;

    // ==== Sections: each is grown by the file named in it. Keep members of
    // one concern together in its section so the files stay independent. ====

    // ---- Tick and render, busy accounting, active scene (HoContent_tick.cpp)

    // ---- Built-in variables and native callbacks (HoContent_variables.cpp)

    // ---- Scene catalogue and load stages (HoContent_catalogue.cpp)

    // ---- Scene stack, transitions and zoom zones (HoContent_stack.cpp)

    // ---- Keyboard and pointer input, click state (HoContent_input.cpp)

private:
    HoEngine* m_core;
    const char* m_path;
    const char* m_name;
    int32_t m_state = 0;
    HoScene* m_activeScene = nullptr;
    HoScene* m_currentScene = nullptr;
    HoScene* m_systemScene = nullptr;
    struct SceneEntry {
        const char* name;
        HoScene* scene;
    };
    ENamedArray<SceneEntry*> m_scenes;
    bool m_runOneStep = false;
};
