#pragma once

// What the script language needs of the content that runs the scenes'
// scripts: the scenes by name, the system scene that holds the global "##"
// variables, the game configuration, the error channel, and the state that the
// runners share across all scenes of the content (current local frame,
// current task, busy count, mode flags). The content derives from this; a
// test uses it as it is.
//
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class HoConfiguration;
class HoContent;
class HoResourceManager;
class HoScene;
class HoScriptBlock;
class HoScriptTask;
class HoScriptVariable;

// The work one run of a "while" may do (its rounds, the commands run inside
// it, the named records they make) before the loop is stopped as a runaway,
// and the rest of the run with it. Generous: real loops do a few thousand.
// Other loops have no such guard.
constexpr int32_t kScriptCommandBudget = 2000000;
// What making one named record (variable, function, task, signal, object)
// counts as work: far more than a command, so that a loop that makes names
// without end stops long before the tables grow large.
constexpr int32_t kScriptNamedRecordWork = 64;
// The deepest script function calls may nest: a call beyond it is refused as
// nested too deeply and the calls of its chain return. Scripts recurse to walk
// boards, lists and element trees a few hundred levels deep; the limit leaves
// them a wide margin and stops a runaway recursion within milliseconds and a
// few megabytes of stack.
constexpr int32_t kScriptCallDepthLimit = 10000;
// Native stack a script function call wants free before it starts; with less
// the call goes on on a fresh stack segment of kScriptStackSegment bytes, so
// that the native stack never runs out before the depth limit, whatever a
// level takes (blocks nested in it, the sanitizers' larger frames). Should
// the platform refuse a segment, the call is refused as nested too deeply
// too.
constexpr size_t kScriptStackReserve = size_t(1) << 20;
constexpr size_t kScriptStackSegment = size_t(32) << 20;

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
    // The engine's error channel: the error callback and the log, when an
    // error callback is installed (and its level is not negative); otherwise
    // the text goes nowhere. This host uses the current engine, if any.
    virtual void deliverError(const char* text);
    // The content this host is, for the command families that act on the
    // content's state (events, picking); null for a host without one.
    virtual HoContent* playingContent() { return nullptr; }

    // An array from the engine's global pool (lives as long as the host).
    EValueArray* newGlobalArray();

    // Makes the task current and mirrors it into the system scene's "#@"
    // (the task) and "#$" (its element or none).
    void setCurrentTask(HoScriptTask* task);
    HoScriptTask* currentTask() const { return m_currentTask; }

    // The layers above the script core change the fields below through
    // these. Something keeps the game busy in this step (a timed closure
    // waiting, an animation or a fade running): counts `reasons` of it in
    // busyCount, which the content reads and clears every step.
    void raiseBusy(int32_t reasons = 1) { busyCount += reasons; }
    // Counts work done outside a command run in workDone (the named records
    // a "while" takes in).
    void addWork(int64_t work) { workDone += work; }

    // State shared by the runners (read and written by the script language
    // and by the content's step).
    HoScriptBlock* currentFrame = nullptr;
    int32_t busyCount = 0;
    bool waiting = false;
    int32_t runningTaskCount = 0;
    // Set by every script error report.
    bool scriptError = false;
    // The scene whose start-up stage (pre-init or init) runs now, null
    // outside the stages. The content's active scene of play is
    // HoScenePlayer::getActiveScene, another field.
    HoScene* stageScene = nullptr;

    // Runaway guards.
    // Work done so far: one a command run or a "while" round,
    // kScriptNamedRecordWork a named record made. A "while" compares it with
    // its value when the loop began.
    int64_t workDone = 0;
    // The work one "while" may do (kScriptCommandBudget; a benchmark that
    // times long loops lifts it).
    int64_t whileBudget = kScriptCommandBudget;
    // No command runs once workDone passes this: a harness that must end
    // every input quickly sets it; the game never does.
    int64_t workLimit = INT64_MAX;
    // Top-level runs in progress (a handler list evaluation, a closure, a
    // function called from game code, a start-up stage).
    int32_t runDepth = 0;
    // The two reasons to stop, also read together as one word (stopFlags):
    // the runners ask at every command.
    union {
        struct {
            // Set when a runaway "while" is stopped (or the work limit is
            // reached): every running block stops until the top-level run
            // returns.
            bool budgetSpent;
            // Set when a call finds no stack left: the calls unwind to the
            // outermost one, whose caller goes on.
            bool callChainBroken;
        };
        uint16_t stopFlags = 0;
    };
    // Script function calls in progress.
    int32_t callDepth = 0;
    // Whether running blocks must stop now.
    bool isStopping() const { return stopFlags != 0; }

    // The dispatch mode of the handler lists that run now. Played (neither
    // mode): events fire and tasks settle. Pointer scan: the always-running
    // blocks set this tick's marks of the elements under the pointer. Hint
    // query (wins over a pointer scan it runs inside): the event blocks
    // record hint targets instead of running; a glitter query records the
    // glitter hint's targets. A mode lasts as long as its DispatchScope.
    bool inPointerScan() const { return m_pointerScan; }
    bool inHintQuery() const { return m_hintQuery; }
    // A hint query for the glitter hint (false outside hint queries).
    bool inGlitterQuery() const { return m_hintQuery && m_glitter; }

    // Puts the host into a dispatch mode and restores the mode it had when
    // it goes.
    class DispatchScope {
    public:
        enum Mode { PointerScan, HintQuery, GlitterQuery };
        DispatchScope(HoScriptHost& host, Mode mode)
            : m_host(host), m_pointerScan(host.m_pointerScan), m_hintQuery(host.m_hintQuery), m_glitter(host.m_glitter)
        {
            if (mode == PointerScan) {
                host.m_pointerScan = true;
            } else {
                host.m_hintQuery = true;
                host.m_glitter = mode == GlitterQuery;
            }
        }
        ~DispatchScope()
        {
            m_host.m_pointerScan = m_pointerScan;
            m_host.m_hintQuery = m_hintQuery;
            m_host.m_glitter = m_glitter;
        }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        HoScriptHost& m_host;
        bool m_pointerScan;
        bool m_hintQuery;
        bool m_glitter;
    };

private:
    HoScriptTask* m_currentTask = nullptr;
    bool m_pointerScan = false;
    bool m_hintQuery = false;
    bool m_glitter = false;
    EProducer<EValueArray> m_globalArrays;
};
