#pragma once

// What the script language needs of the content that runs the scenes'
// scripts: the scenes by name, the system scene that holds the global "##"
// variables, the game configuration, the error channel, and the state that the
// runners share across all scenes of the content (current local frame,
// current task, busy count, mode flags). The content derives from this; a
// test uses it as it is.
//
// Main thread only.

#include <cstdint>

#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class HoConfiguration;
class HoResourceManager;
class HoScene;
class HoScriptBlock;
class HoScriptTask;
class HoScriptVariable;

// The commands one top-level run may execute (an evaluation of a handler
// list, a closure, a function called from game code, an init stage) before
// the run is stopped as a runaway loop. Generous: real steps run a few
// thousand at most.
constexpr int32_t kScriptCommandBudget = 2000000;
// Nested script function calls (a function calling a function ...).
constexpr int32_t kScriptMaxCallDepth = 200;

class HoScriptHost {
public:
    HoScriptHost();
    virtual ~HoScriptHost();
    HoScriptHost(const HoScriptHost&) = delete;
    HoScriptHost& operator=(const HoScriptHost&) = delete;

    // The content's scene of that interned name, or null.
    virtual HoScene* findScene(const char* name);
    // The content's loaded scenes, for walks over all of them.
    virtual int32_t sceneCount();
    virtual HoScene* sceneAt(int32_t index);
    // The scene whose context holds the global "##", "#$", "#@" and "#^"
    // variables; null when the content has none (a scene then keeps its own).
    virtual HoScene* systemScene();
    // "data/game.cfg", or null.
    virtual HoConfiguration* gameConfiguration();
    // The resource manager for sounds, or null.
    virtual HoResourceManager* resourceManager();
    // The current profile's variable of that name ("#&..."), or null when
    // there is no such profile.
    virtual HoScriptVariable* profileVariable(const char* name);
    // Lazy loading of scene families is on.
    virtual bool isLazyLoading();
    // The game's RuntimeSoundLoading setting.
    virtual bool runtimeSoundLoading();
    // The content's scene-transition state ("get_scene_state"); 0 here.
    virtual int32_t transitionState() { return 0; }
    // Adds the scene (once) to the content's list of scenes to save and sets
    // the content's save request ("complete" under lazy loading). Nothing here.
    virtual void requestSceneSave(HoScene* scene) {}
    // The engine's error channel: the error callback and the log. This host
    // writes the text to the log.
    virtual void deliverError(const char* text);

    // An array from the engine's global pool (lives as long as the host).
    EValueArray* newGlobalArray();

    // Makes the task current and mirrors it into the system scene's "#@"
    // (the task) and "#$" (its element or none).
    void setCurrentTask(HoScriptTask* task);
    HoScriptTask* currentTask() const { return m_currentTask; }

    // State shared by the runners (read and written by the script language
    // and by the content's step).
    HoScriptBlock* currentFrame = nullptr;
    int32_t busyCount = 0;
    bool waiting = false;
    bool pointerScan = false;
    bool hintQuery = false;
    bool glitter = false;
    int32_t runningTaskCount = 0;
    // Set by every script error report.
    bool scriptError = false;
    // The active and current scenes during the start-up stages.
    HoScene* activeScene = nullptr;
    HoScene* currentScene = nullptr;

    // Runaway guards. A top-level run starts a fresh command budget; when it
    // is spent, every running block stops until that run returns.
    int32_t runDepth = 0;
    int32_t commandsLeft = kScriptCommandBudget;
    bool budgetSpent = false;
    int32_t callDepth = 0;

private:
    HoScriptTask* m_currentTask = nullptr;
    EProducer<EValueArray> m_globalArrays;
};
