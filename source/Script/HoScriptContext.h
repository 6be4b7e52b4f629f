#pragma once

// The runtime of one scene's scripts: the parsed root command list, the
// scene's variables, functions, tasks, signals and script objects (each
// found or created by interned name), the pools that all of the scene's
// script records come from, the pending closures, the sounds the script
// holds, and the parser's include stack.
//
// Made with its scene, destroyed with it (every record with it). Main thread
// only; nothing locks.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Framework/ENamedArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"
#include "Script/EValueReferences.h"
#include "Script/HoScriptClosure.h"
#include "Script/HoScriptCommand.h"
#include "Script/HoScriptFunction.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptObject.h"
#include "Script/HoScriptSignal.h"
#include "Script/HoScriptTask.h"
#include "Script/HoScriptVariable.h"

class ESceneElement;
class HoInventoryItem;
class HoScene;
class HoSound;
class TextTokenStream;

// Nesting limits of the parser: include files within include files, and
// blocks within blocks. Deeper text is refused with a script error.
constexpr int32_t kScriptMaxIncludeDepth = 16;
constexpr int32_t kScriptMaxBlockDepth = 128;

class HoScriptContext {
public:
    // Builds the tables and pools, binds "#scene" to the scene value and makes
    // the functions "on_escape" and "on_dummy_click". Deletes the function
    // fix-up records the scene holds. `host` and `scene` must outlive the
    // context.
    HoScriptContext(HoScriptHost* host, HoScene* scene);
    ~HoScriptContext();
    HoScriptContext(const HoScriptContext&) = delete;
    HoScriptContext& operator=(const HoScriptContext&) = delete;

    HoScriptHost* host() const { return m_host; }
    HoScene* scene() const { return m_scene; }
    EValue* sceneValue() { return &m_sceneValue; }
    HoScriptBlock* rootList() { return &m_rootList; }
    HoScriptCommand* currentCommand() const { return m_currentCommand; }
    void setCurrentCommand(HoScriptCommand* command) { m_currentCommand = command; }
    HoScriptFunction* escapeFunction() const { return m_escapeFunction; }
    HoScriptFunction* dummyClickFunction() const { return m_dummyClickFunction; }

    // --- Tables (find or create by name; the name is interned) -------------

    // A "%" name is looked up in the current local frame (null without one);
    // others in this context. A name ending in "_" and two digits is also
    // entry NN of the array variable of the name without the suffix. A new
    // variable gets `value` or a new none value.
    HoScriptVariable* getVariable(const char* name, EValue* value = nullptr);
    // Never null for a non-null name; a null name makes an unnamed function.
    HoScriptFunction* getFunction(const char* name);
    HoScriptTask* getTask(const char* name);
    HoScriptSignal* getSignal(const char* name);
    // An empty name makes a uniquely named object. Null when the name cannot
    // be interned ("Cannot create name for script object").
    HoScriptObject* getObject(const char* name);
    HoScriptObject* createUniqueObject();

    // The context's variable or function of an interned name, or null;
    // nothing is made.
    HoScriptVariable* findVariable(const char* key) const
    {
        auto found = m_variableIndex.find(key);
        return found != m_variableIndex.end() ? found->second : nullptr;
    }
    HoScriptFunction* findFunction(const char* key) const
    {
        auto found = m_functionIndex.find(key);
        return found != m_functionIndex.end() ? found->second : nullptr;
    }

    const ENamedArray<HoScriptVariable*>& variables() const { return m_variables; }
    const ENamedArray<HoScriptFunction*>& functions() const { return m_functions; }
    const ENamedArray<HoScriptTask*>& tasks() const { return m_tasks; }
    const ENamedArray<HoScriptSignal*>& signals() const { return m_signals; }
    const ENamedArray<HoScriptObject*>& objects() const { return m_objects; }

    // The context of the host's system scene (this one when there is none).
    HoScriptContext* systemContext();

    // --- Pools ---------------------------------------------------------------

    // A new none value from the scene's value pool.
    EValue* newValue();
    // A new empty array from this context's array pool.
    EValueArray* newArray();
    HoScriptTask* newTaskRecord();
    EValueIndexing* newIndexing() { return m_indexingPool.allocate(); }
    EValueProperty* newPropertyRef() { return m_propertyPool.allocate(); }
    EValueSceneObject* newSceneObjectRef() { return m_sceneObjectPool.allocate(); }

    // --- Values ----------------------------------------------------------------

    // The value a parameter denotes, or null. Read mode never creates
    // anything and returns a plain value itself. Write mode returns a slot the
    // caller may overwrite, creating arrays, array entries and custom
    // properties on the way; a plain value gives null in write mode.
    //
    // A value naming an element or a group that is gone (its scene was
    // unloaded or rebuilt) is cleared where it is held and logged once: it
    // reads as none, and a command given it does nothing.
    EValue* resolveValue(EValue* value, bool write)
    {
        if (value == nullptr)
            return nullptr;
        // Variables first: they are most of what commands read and write.
        const int32_t type = value->type;
        EValue* found;
        if (type == vtVariable) {
            auto* variable = static_cast<HoScriptVariable*>(value->payload.object);
            found = variable != nullptr ? variable->value : nullptr;
        } else if (isReferenceKind(type)) {
            found = resolveReference(value, write);
        } else {
            found = write ? nullptr : value;
        }
        if (found != nullptr && found->namesGone())
            forgetGoneObject(found);
        return found;
    }
    // Clears a value whose element or group is gone and logs it, naming the
    // running command's script and line.
    void forgetGoneObject(EValue* value);
    // The kinds that resolveReference resolves.
    static bool isReferenceKind(int32_t type)
    {
        constexpr uint32_t kinds = (1u << vtIndexing) | (1u << vtProperty) | (1u << vtSceneObject) | (1u << vtObject);
        return static_cast<uint32_t>(type) < 32u && ((kinds >> type) & 1u) != 0;
    }

    // --- Loading and parsing ---------------------------------------------------

    // Loads all script files of the scene, in their fixed order, into the
    // root list.
    void loadScripts();
    // Reads a whole file and parses it into `target`; an unreadable file is
    // skipped (false; an include of one is logged by the include). A file
    // already being parsed (an include cycle) or an include nested deeper than
    // kScriptMaxIncludeDepth is refused with a script error naming the
    // including script and line.
    bool loadScriptFile(const char* path, HoScriptBlock* target, const char* scriptName);
    // Parses a whole text into `target` (null: the root list). With
    // `insertAtFront` each new statement goes to the front of the list.
    void parseScriptText(const char* text, HoScriptBlock* target, const char* scriptName, bool insertAtFront);

    // The one error report of the language: "Error in script %s, line %d: "
    // (the script name, or "<console>") and the message when the line is 1 or
    // more, else "Error: " and the message. Goes to the host's error channel
    // and sets its script-error flag.
    void reportError(const char* message, const char* scriptName, int32_t line);
    // A formatted report with line 0.
    void reportErrorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A formatted report naming the current command's script and line.
    void reportErrorAtCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Binding of one word at a position with a letter (pre-init stage).
    void parseReference(char letter, const char* word, EValue* parameter);
    void parseParameter(char letter, const char* word, EValue* parameter);

    // --- Start-up stages -----------------------------------------------------

    void runPreInit();
    void runInit();

    // --- Execution -------------------------------------------------------------

    // The per-step stages (the content runs each over all active scenes
    // before the next).
    void tickTimedClosures();
    void tickSignals();
    void resumeSignalWaits();
    void evaluateHandlers();
    void endTickSignals();
    // Runs every pending timed closure at once, fewest steps left first.
    void flushTimedClosures();
    // A blocking timed closure, a signal wait, a waited-on signal, or a task
    // closure is pending.
    bool isBusy() const;

    EArray<HoScriptClosure*>& timedClosures() { return m_timedClosures; }
    EArray<HoScriptClosure*>& signalClosures() { return m_signalClosures; }

    // Runaway guard of "while": counts one round of a loop that began when
    // the host's work count was `loopStart`. False once the run must stop:
    // the loop's work passed the host's while budget (the first refusal is
    // reported with the current command's script and line and stops the run),
    // or the run was stopped already.
    bool chargeLoopRound(int64_t loopStart)
    {
        if (!m_host->isStopping() && ++m_host->workDone - loopStart <= m_host->whileBudget)
            return true;
        return stopRunawayLoop();
    }
    // Counts one command run; false (the run stopped) past the host's work
    // limit.
    bool chargeCommand()
    {
        if (++m_host->workDone <= m_host->workLimit)
            return true;
        stopAtWorkLimit();
        return false;
    }
    // Whether the running top-level run must stop.
    bool isRunStopped() const { return m_host->isStopping(); }

    // Counts one command run when the run goes on: false when it must stop
    // (stopped already, or the host's work limit is passed now).
    bool chargeCommandIfRunning()
    {
        HoScriptHost* host = m_host;
        if (__builtin_expect(!host->isStopping() && ++host->workDone <= host->workLimit, 1))
            return true;
        if (!host->isStopping())
            stopAtWorkLimit();
        return false;
    }

    // HoScriptBlock::run, inline for the loops and branches that run blocks
    // many times over. The handlers are checked once per run (a handler
    // installed while the block runs takes over at its next run).
    __attribute__((always_inline)) void runBlock(HoScriptBlock* block)
    {
        if (block == nullptr)
            return;
        block->chooseHandlers();
        HoScriptCommand* previous = m_currentCommand;
        // The list is read again each round: a command may add to it.
        for (int32_t i = 0; i < block->commands.count(); ++i) {
            HoScriptCommand* command = block->commands[i];
            if (command == nullptr)
                continue;
            HoScriptCommandHandler handler = command->handler;
            if (handler == nullptr)
                continue;
            m_currentCommand = command;
            if (!chargeCommandIfRunning())
                break;
            handler(this, command);
        }
        m_currentCommand = previous;
    }

    // --- Sounds ----------------------------------------------------------------

    void holdSound(HoSound* sound);
    void releaseSound(HoSound* sound);
    void releaseSounds();
    const EArray<HoSound*>& heldSounds() const { return m_heldSounds; }

    // --- Function references between scene families ---------------------------

    // The parameters of `list` (the command tree of `referringScene`) that
    // hold a function of this context's scene family become fix-up records
    // of the referring scene; with `sceneOnly`, only those holding a
    // function of this context's own scene (the scene is rebuilt alone).
    void detachFunctionReferences(HoScriptBlock* list, HoScene* referringScene, bool sceneOnly = false);
    // Binds the fix-up records of every scene that name this context's
    // scene to its functions of those names.
    void reattachFunctionReferences();

    // Internal to the script language (parser, runners).
    HoScriptCommand* newCommand(HoScriptCommandDescription* description);
    HoScriptBlock* newBlock(bool withLocals);
    HoScriptClosure* newClosure(HoScriptCommand* command, HoScriptBlock* block, bool nonBlocking);
    void destroyClosure(HoScriptClosure* closure);
    bool runtimeLoading();

private:
    friend class HoScriptRunScope;

    void parseBlock(TextTokenStream& stream, HoScriptBlock* target, const char* scriptName, bool nested,
                    bool insertAtFront, int32_t depth, bool& stopped);
    void carryOutInclude(HoScriptCommand* command, HoScriptBlock* target, const char* scriptName, int32_t line);
    HoScriptVariable* findOrMakeVariable(const char* name, EValue* value);
    void bindVariableWord(const char* word, EValue* parameter);
    void bindConfigurationValue(const char* key, EValue* parameter);
    void bindSceneObject(char letter, const char* word, size_t colon, EValue* parameter);
    HoScene* sceneOfPrefix(const char* word, const char** rest, bool* hadPrefix);
    EValue* resolveReference(EValue* value, bool write);
    EValue* resolveIndexing(EValueIndexing* indexing, bool write);
    EValue* resolveProperty(EValueProperty* property, bool write);
    EValue* resolveSceneObject(EValueSceneObject* object);
    bool usesSystemPool(const EValue* base) const;
    void runClosures(EArray<HoScriptClosure*>& ready);
    void stopAtWorkLimit();
    bool stopRunawayLoop();

    HoScriptHost* m_host;
    HoScene* m_scene;
    EValue m_sceneValue;
    HoScriptCommand* m_currentCommand = nullptr;
    HoScriptBlock m_rootList;
    EArray<HoScriptClosure*> m_timedClosures;
    EArray<HoScriptClosure*> m_signalClosures;
    ENamedArray<HoScriptVariable*> m_variables;
    ENamedArray<HoScriptFunction*> m_functions;
    ENamedArray<HoScriptTask*> m_tasks;
    ENamedArray<HoScriptSignal*> m_signals;
    ENamedArray<HoScriptObject*> m_objects;
    // The records of the five tables by interned name, kept in step with the
    // tables (which keep the order of creation).
    std::unordered_map<const char*, HoScriptVariable*> m_variableIndex;
    std::unordered_map<const char*, HoScriptFunction*> m_functionIndex;
    std::unordered_map<const char*, HoScriptTask*> m_taskIndex;
    std::unordered_map<const char*, HoScriptSignal*> m_signalIndex;
    std::unordered_map<const char*, HoScriptObject*> m_objectIndex;

    EProducer<HoScriptObject> m_objectPool;
    EProducer<HoScriptCommand> m_commandPool;
    EProducer<HoScriptParameter> m_parameterPool;
    // The scene's pool of values (null without a scene): values made by the
    // scripts live as long as the scene.
    EProducer<EValue>* m_sceneValues = nullptr;
    EProducer<HoScriptBlock> m_blockPool;
    EProducer<HoScriptLocals> m_localsPool;
    EProducer<HoScriptVariable> m_variablePool;
    EProducer<HoScriptFunction> m_functionPool;
    EProducer<HoScriptTask> m_taskPool;
    EProducer<HoScriptSignal> m_signalPool;
    EProducer<EValueIndexing> m_indexingPool;
    EProducer<EValueProperty> m_propertyPool;
    EProducer<EValueSceneObject> m_sceneObjectPool;
    EProducer<EValueArray> m_arrayPool;

    HoScriptFunction* m_escapeFunction = nullptr;
    HoScriptFunction* m_dummyClickFunction = nullptr;
    EArray<HoSound*> m_heldSounds;
    // Interned folders of the files being parsed, innermost last, and the
    // interned paths of those files (to refuse include cycles).
    EArray<const char*> m_includeFolders;
    EArray<const char*> m_includeFiles;
    // Where the statement being parsed began (for errors of includes).
    int32_t m_parseLine = 0;
};

// Marks a top-level run of scripts (a handler list evaluation, a closure, a
// function called from game code, an init stage): the outermost scope gives
// the run a fresh command budget and clears the stop flag when it ends.
class HoScriptRunScope {
public:
    explicit HoScriptRunScope(HoScriptHost* host) : m_host(host) { ++m_host->runDepth; }
    ~HoScriptRunScope()
    {
        if (--m_host->runDepth == 0) {
            m_host->budgetSpent = false;
            m_host->callChainBroken = false;
        }
    }
    HoScriptRunScope(const HoScriptRunScope&) = delete;
    HoScriptRunScope& operator=(const HoScriptRunScope&) = delete;

private:
    HoScriptHost* m_host;
};

// The text form of a value appended to `out` (numbers "%.2f" unless whole,
// "$scene:element", "c'scene", "^item", "&scene:function" ...).
void formatValueText(const EValue* value, std::string& out);

// True when the word starts with a digit, or with "-" and a digit.
bool looksLikeNumber(const char* word);
// The number of a word for which looksLikeNumber holds: digits, "." for
// fractions, each "-" flips the sign, each "f" scales by 0.1 and "t" by 0.01.
float parseScriptNumber(const char* word);
