/*
 * Builds and looks up what one script context works with: variables, functions, tasks, signals and
 * objects, along with the values, commands and blocks allocated from its pools. Names are interned
 * first, so look-ups compare pointers, and asking for an unknown name usually creates its record.
 * After construction, runPreInit binds the root statements and registers declarations, then
 * runInit runs the init blocks and links tasks to their scene data. Errors go through the host,
 * while the "##" stage values live in the system scene's context. The rest balances sound
 * references and lets function references between scenes survive the replacement of a script, by
 * detaching them to a name and attaching them again later.
 */
#include "Script/HoScriptContext.h"

#include <cstdio>
#include <cstring>

#include "Engine/System/KLog.h"
#include "Engine/System/KRandom.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoSound.h"
#include "Framework/HoStringTable.h"
#include "Script/HoScriptSceneModel.h"
#include "Script/HoScriptWork.h"

namespace {

// "name_NN": longer than 3 characters, ending in "_" and two digits. Gives
// the index and the base name's length.
bool splitArrayElementName(const char* name, int32_t* index, size_t* baseLength)
{
    // The length test keeps the base name from being empty: "a_07" has 4 characters and gives
    // index 7 and base length 1, while "_07" is refused. The outputs are written on success only,
    // and the index lies between 0 and 99.
    size_t length = std::strlen(name);
    if (length <= 3)
        return false;
    const char* tail = name + length - 3;
    if (tail[0] != '_' || tail[1] < '0' || tail[1] > '9' || tail[2] < '0' || tail[2] > '9')
        return false;
    *index = (tail[1] - '0') * 10 + (tail[2] - '0');
    *baseLength = length - 3;
    return true;
}

// Formats in two passes: the first measures, the second writes. A formatting failure gives an
// empty string.
std::string formatMessage(const char* format, va_list arguments)
{
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the second pass.
    va_list copy;
    va_copy(copy, arguments);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size < 0)
        return std::string();
    // vsnprintf also writes a closing null. A 5-character message therefore needs a buffer of 6,
    // which is cut back to 5 afterwards.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(size));
    return text;
}

} // namespace

// --- Construction ------------------------------------------------------------

HoScriptContext::HoScriptContext(HoScriptHost* host, HoScene* scene) : m_host(host), m_scene(scene)
{
    // A null scene, or no scene model, is allowed: m_sceneValues then isn't set here and newValue
    // falls back to the parameter pool.
    HoScriptSceneModel* scenes = scene != nullptr ? scriptSceneModel() : nullptr;
    if (scenes != nullptr)
        m_sceneValues = &scenes->valuePool(scene);
    // Must come before any command is made, because newCommand sizes its parameters from the row's
    // signatureLength, which is 0 until the table is registered.
    registerCoreCommandTable();
    m_variables.setGrowStep(50);
    m_functions.setGrowStep(50);
    m_tasks.setGrowStep(50);
    m_signals.setGrowStep(10);
    m_objects.setGrowStep(10);
    m_sceneValue.setObject(scene, vtScene);
    // The variable takes the address of m_sceneValue instead of a pool value, so "#scene" and the
    // member are the same storage.
    getVariable("#scene", &m_sceneValue);
    // Both records are made up front, so the pointers are usable even when the script declares
    // neither function.
    m_escapeFunction = getFunction("on_escape");
    m_dummyClickFunction = getFunction("on_dummy_click");
    // Starts the scene with no pending fixups. reattachFunctionReferences writes through their
    // parameter pointers, so entries left from before this context must not remain.
    if (scenes != nullptr)
        scenes->functionFixups(scene).deleteAll();
}

HoScriptContext::~HoScriptContext()
{
    // The closures are owned by the context and are deleted one by one before their lists are
    // emptied.
    for (HoScriptClosure* closure : m_timedClosures)
        delete closure;
    for (HoScriptClosure* closure : m_signalClosures)
        delete closure;
    m_timedClosures.clear();
    m_signalClosures.clear();
    m_includeFolders.clear();
    m_includeFiles.clear();
    m_heldSounds.clear();
}

// Falls back to this context when there is no system scene, no scene model or no script on that
// scene. Callers can use the result without a null check, and "##" names then land in this
// context's own tables.
HoScriptContext* HoScriptContext::systemContext()
{
    HoScene* system = m_host->systemScene();
    HoScriptSceneModel* scenes = scriptSceneModel();
    HoScriptContext* context = system != nullptr && scenes != nullptr ? scenes->script(system) : nullptr;
    return context != nullptr ? context : this;
}

// --- Pools ---------------------------------------------------------------------

EValue* HoScriptContext::newValue()
{
    // A context without a scene keeps its values with its parameters.
    EValue* value = m_sceneValues != nullptr ? m_sceneValues->allocate() : m_parameterPool.allocate();
    value->clear();
    return value;
}

EValueArray* HoScriptContext::newArray()
{
    return m_arrayPool.allocate();
}

// Gives a bare record: unlike getTask, it neither initialises the task nor enters it in m_tasks or
// the name index.
HoScriptTask* HoScriptContext::newTaskRecord()
{
    return m_taskPool.allocate();
}

// Builds a statement for a table row, with one cleared parameter per signature letter: a row with
// signature "xv" gets two. A null row gives a command with no handler and a null parameter array.
HoScriptCommand* HoScriptContext::newCommand(HoScriptCommandDescription* description)
{
    HoScriptCommand* command = m_commandPool.allocate();
    command->description = description;
    command->handler = description != nullptr ? description->handler : nullptr;
    // Remembers the count under which the handler was taken, so a later change of row handlers can
    // be noticed before the statement runs.
    command->handlerGeneration = commandHandlerGeneration;
    command->handlerMemo = 0;
    int32_t count = description != nullptr ? static_cast<int32_t>(description->signatureLength) : 0;
    command->parameterCount = count;
    command->parameters = count > 0 ? m_parameterPool.allocateArray(count) : nullptr;
    for (int32_t i = 0; i < count; ++i)
        command->parameters[i].clear();
    return command;
}

// Without locals the block's table is null, and findOrMakeVariable then returns null for a "%"
// name while that block is the current frame.
HoScriptBlock* HoScriptContext::newBlock(bool withLocals)
{
    HoScriptBlock* block = m_blockPool.allocate();
    block->locals = withLocals ? m_localsPool.allocate() : nullptr;
    return block;
}

// --- Error report ------------------------------------------------------------

void HoScriptContext::reportError(const char* message, const char* scriptName, int32_t line)
{
    std::string text;
    // Lines count from 1; anything lower means that no place is known, and the script name is then
    // left out even if one was passed.
    if (line >= 1) {
        text = "Error in script ";
        text += scriptName != nullptr ? scriptName : "<console>";
        text += ", line ";
        text += std::to_string(line);
        text += ": ";
    } else {
        text = "Error: ";
    }
    text += message != nullptr ? message : "";
    // The flag is raised before delivery, so it is already set while the host handles the text.
    m_host->scriptError = true;
    m_host->deliverError(text.c_str());
}

void HoScriptContext::reportErrorf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = formatMessage(format, arguments);
    va_end(arguments);
    reportError(message.c_str(), nullptr, 0);
}

// Takes the place from m_currentCommand, so it names the right line only while the caller keeps
// that pointer on the statement being worked on.
void HoScriptContext::reportErrorAtCommand(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string message = formatMessage(format, arguments);
    va_end(arguments);
    const char* scriptName = m_currentCommand != nullptr ? m_currentCommand->scriptName : nullptr;
    int32_t line = m_currentCommand != nullptr ? m_currentCommand->line : 0;
    if (line < 1) {
        // Commands always carry their line; without a command the report has
        // no place to name.
        reportError(message.c_str(), nullptr, 0);
        return;
    }
    reportError(message.c_str(), scriptName != nullptr ? scriptName : "<console>", line);
}

void HoScriptContext::forgetGoneObject(EValue* value)
{
    // The kind has to be read before the value is cleared, since clearing loses what it named.
    // This goes to the log and does not raise the host's scriptError flag.
    const char* kind = value->type == vtGroup ? "a group" : "an element";
    value->clear();
    const char* scriptName = m_currentCommand != nullptr ? m_currentCommand->scriptName : nullptr;
    const int32_t line = m_currentCommand != nullptr ? m_currentCommand->line : 0;
    logMessage("Script %s, line %d: a value named %s that is gone (its scene was unloaded or rebuilt); it "
               "reads as none",
               scriptName != nullptr ? scriptName : "<console>", line, kind);
}

// --- Tables --------------------------------------------------------------------

HoScriptVariable* HoScriptContext::findOrMakeVariable(const char* name, EValue* value)
{
    // Both the index and findByName are given this interned pointer, so a raw name must never be
    // used as the key. The name itself must not be null; getVariable checks that.
    const char* key = internName(name);
    ENamedArray<HoScriptVariable*>* table = &m_variables;
    // A "%" name belongs to the block now running, not to the context. With no current frame, or a
    // frame without locals, there is nowhere to put it and the result is null.
    if (name[0] == '%') {
        HoScriptBlock* frame = m_host->currentFrame;
        if (frame == nullptr || frame->locals == nullptr)
            return nullptr;
        table = frame->locals;
    }
    // Locals are few per block and searched in place; the context's table
    // has its index.
    if (table != &m_variables) {
        if (HoScriptVariable* found = table->findByName(key))
            return found;
    } else if (auto found = m_variableIndex.find(key); found != m_variableIndex.end()) {
        return found->second;
    }
    HoScriptVariable* variable = m_variablePool.allocate();
    variable->name = key;
    // A value passed in is adopted by pointer, and only when the variable is new. If the name
    // already exists, the early returns above ignore it.
    variable->value = value != nullptr ? value : newValue();
    variable->saved = true;
    variable->context = this;
    table->append(variable);
    // Locals stay out of the index: the same "%" name may exist in several blocks, each with its
    // own record.
    if (table == &m_variables)
        m_variableIndex.emplace(key, variable);
    countNamedRecordMade();
    return variable;
}

// Finds or makes a variable, treating names that end in "_" and two digits as array entries. Null
// comes back for a null name or for a "%" name with no locals to hold it.
HoScriptVariable* HoScriptContext::getVariable(const char* name, EValue* value)
{
    if (name == nullptr)
        return nullptr;
    int32_t index = 0;
    size_t baseLength = 0;
    if (!splitArrayElementName(name, &index, &baseLength))
        return findOrMakeVariable(name, value);

    // «count_07» is entry 7 of «count»: the base is made an array first.
    std::string baseName(name, baseLength);
    HoScriptVariable* base = findOrMakeVariable(baseName.c_str(), nullptr);
    if (base == nullptr)
        return nullptr;
    EValueArray* array = base->value->asArray();
    // A base that holds anything but an array loses that value here: if "count" was the number 5,
    // asking for "count_07" turns it into an array.
    if (array == nullptr) {
        bool global = baseName.size() >= 2 && baseName[0] == '#' && baseName[1] == '#';
        // An array under a "##" name is taken from the system context's pool, so its storage does
        // not belong to the context that happened to name it first.
        array = global ? systemContext()->newArray() : newArray();
        base->value->setObject(array, vtArray);
    }
    HoScriptVariable* element = findOrMakeVariable(name, value);
    // Done on every call, also when the element already existed, so entry 7 is filled in again if
    // the base has since been given a new array.
    if (element != nullptr)
        array->setAt(index, element->value);
    return element;
}

HoScriptFunction* HoScriptContext::getFunction(const char* name)
{
    // A null name makes a new nameless function on each call. It is listed in m_functions but not
    // indexed, so no later look-up by name can return it.
    if (name == nullptr) {
        HoScriptFunction* function = m_functionPool.allocate();
        function->init(this, nullptr);
        m_functions.append(function);
        countNamedRecordMade();
        return function;
    }
    const char* key = internName(name);
    if (auto found = m_functionIndex.find(key); found != m_functionIndex.end())
        return found->second;
    HoScriptFunction* function = m_functionPool.allocate();
    function->init(this, key);
    m_functions.append(function);
    m_functionIndex.emplace(key, function);
    countNamedRecordMade();
    return function;
}

HoScriptTask* HoScriptContext::getTask(const char* name)
{
    // Unlike getFunction, a null name is not a request for a new record: null and the empty name
    // lead to the same task.
    const char* key = internName(name != nullptr ? name : "");
    if (auto found = m_taskIndex.find(key); found != m_taskIndex.end())
        return found->second;
    HoScriptTask* task = m_taskPool.allocate();
    task->init(this, key);
    m_tasks.append(task);
    m_taskIndex.emplace(key, task);
    countNamedRecordMade();
    return task;
}

HoScriptSignal* HoScriptContext::getSignal(const char* name)
{
    const char* key = internName(name != nullptr ? name : "");
    if (auto found = m_signalIndex.find(key); found != m_signalIndex.end())
        return found->second;
    HoScriptSignal* signal = m_signalPool.allocate();
    signal->init(this, key);
    m_signals.append(signal);
    m_signalIndex.emplace(key, signal);
    countNamedRecordMade();
    return signal;
}

// Finds or makes a named object; a null or empty name gets a generated one instead. Null is
// returned, after an error report, when the name cannot be interned.
HoScriptObject* HoScriptContext::getObject(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return createUniqueObject();
    const char* key = internName(name);
    if (key == nullptr) {
        reportError("Cannot create name for script object", nullptr, 0);
        return nullptr;
    }
    if (auto found = m_objectIndex.find(key); found != m_objectIndex.end())
        return found->second;
    HoScriptObject* object = m_objectPool.allocate();
    object->init(this, key);
    m_objects.append(object);
    m_objectIndex.emplace(key, object);
    countNamedRecordMade();
    return object;
}

HoScriptObject* HoScriptContext::createUniqueObject()
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Room for "o_", 8 drawn characters and the closing null: 2 + 8 + 1 = 11. The name is never
    // empty, so getObject cannot call back into this function.
    char name[11] = "o_";
    for (int i = 0; i < 8; ++i)
        name[2 + i] = kAlphabet[hoRand() % 62];
    name[10] = '\0';
    return getObject(name);
}

// --- Start-up stages -------------------------------------------------------------

namespace {

// Sets the stage's scene and the three "##" values of the scene a start-up
// stage runs in (the scene, its main scene and that one's root), or clears
// them (scene null).
void setStageScenes(HoScriptContext* context, HoScene* scene)
{
    HoScriptHost* host = context->host();
    HoScene* current = nullptr;
    HoScene* root = nullptr;
    HoScriptSceneModel* scenes = scriptSceneModel();
    if (scene != nullptr && scenes != nullptr) {
        // Climbs at most two parents, and a missing parent repeats the scene below it. A scene S
        // under P under R gives active S, main P and root R; a scene without a parent fills all
        // three.
        current = scenes->parent(scene) != nullptr ? scenes->parent(scene) : scene;
        root = scenes->parent(current) != nullptr ? scenes->parent(current) : current;
    }
    host->stageScene = scene;
    HoScriptContext* system = context->systemContext();
    system->getVariable("##active_scene")->value->setObject(scene, vtScene);
    system->getVariable("##main_scene")->value->setObject(current, vtScene);
    system->getVariable("##root_scene")->value->setObject(root, vtScene);
}

} // namespace

// First start-up stage. It binds the names of all root statements before registering any
// declaration, with the stage scenes set for just that time.
void HoScriptContext::runPreInit()
{
    HoScriptRunScope run(m_host);
    setStageScenes(this, m_scene);
    for (HoScriptCommand* command : m_rootList.commands) {
        // Lets an error reported during binding name the line of this statement. It is reset after
        // the loop so that later reports don't point at the last one bound.
        m_currentCommand = command;
        command->bindNames(this);
    }
    m_currentCommand = nullptr;
    HoScriptBlock::registerDeclarations(&m_rootList, this, nullptr);
    setStageScenes(this, nullptr);
}

// Second start-up stage, for a root list that runPreInit has already bound and registered. The
// stage scenes are cleared again before the layout hook and the task links.
void HoScriptContext::runInit()
{
    HoScriptRunScope run(m_host);
    setStageScenes(this, m_scene);
    HoScriptBlock::runInitBlocks(&m_rootList, this);
    setStageScenes(this, nullptr);
    HoScriptSceneModel* scenes = scriptSceneModel();
    if (m_scene != nullptr && scenes != nullptr && scenes->kinds(m_scene).iho)
        scenes->layoutHook(m_scene);
    // Runs after the init blocks, so tasks they created are linked too. Without a scene or a scene
    // model each link is set to null.
    for (HoScriptTask* task : m_tasks)
        if (task != nullptr)
            task->taskInfo = m_scene != nullptr && scenes != nullptr ? scenes->findTaskInfo(m_scene, task->name) : nullptr;
}

// --- Held sounds -----------------------------------------------------------------

bool HoScriptContext::runtimeLoading()
{
    if (m_host->runtimeSoundLoading())
        return true;
    // The variable must hold a number equal to exactly 1; a missing variable, a text or the number
    // 2 all count as off.
    HoScriptVariable* flag = findVariable(internName("#runtime_loading"));
    return flag != nullptr && flag->value->isNumber() && flag->value->payload.number == 1.0f;
}

// Takes a reference on the sound and lists it, so that releaseSound or releaseSounds can give it
// back. Each call that gets past the checks adds its own entry, so a sound held twice needs two
// releases.
void HoScriptContext::holdSound(HoSound* sound)
{
    if (sound == nullptr)
        return;
    bool runtime = runtimeLoading();
    // While loading at run time, an on-demand sound that already has references is left alone. The
    // count must be read before retain, which would otherwise make the sound look already held.
    if (runtime && sound->isLoadedOnDemand() && sound->referenceCount() > 0)
        return;
    if (HoResourceManager* manager = m_host->resourceManager())
        manager->retain(sound);
    if (runtime)
        sound->setLoadedOnDemand(true);
    m_heldSounds.append(sound);
}

void HoScriptContext::releaseSound(HoSound* sound)
{
    int32_t index = m_heldSounds.indexOf(sound);
    // A sound that this context does not hold is ignored, which keeps its release from using up a
    // reference taken elsewhere.
    if (index < 0)
        return;
    if (HoResourceManager* manager = m_host->resourceManager())
        manager->release(sound);
    // Removes one entry for the one reference given back; the order of the list is not kept.
    m_heldSounds.removeAtUnordered(index);
}

void HoScriptContext::releaseSounds()
{
    bool runtime = runtimeLoading();
    HoResourceManager* manager = m_host->resourceManager();
    for (HoSound* sound : m_heldSounds) {
        if (sound == nullptr)
            continue;
        if (manager != nullptr)
            manager->release(sound);
        if (runtime)
            sound->setLoadedOnDemand(false);
    }
    m_heldSounds.clear();
}

// --- Function references between scene families -----------------------------

namespace {

// Calls visit on each parameter of a list and of the blocks nested in it. A block parameter is
// entered and not passed to visit itself; lists nested deeper than kScriptMaxBlockDepth are
// skipped.
template <typename Visit>
void visitParameters(HoScriptBlock* list, Visit&& visit, int32_t depth = 0)
{
    if (list == nullptr || depth > kScriptMaxBlockDepth)
        return;
    for (HoScriptCommand* command : list->commands) {
        if (command == nullptr)
            continue;
        for (int32_t i = 0; i < command->parameterCount; ++i) {
            EValue* parameter = &command->parameters[i];
            if (parameter->type == vtBlock)
                visitParameters(static_cast<HoScriptBlock*>(parameter->payload.object), visit, depth + 1);
            else
                visit(parameter);
        }
    }
}

} // namespace

// Turns function parameters in the list that point into this scene's family (scenes with the same
// root) into plain numbers, and files a fixup with the scene and name for each. With sceneOnly,
// just functions of this very scene are detached. The commands in the list must outlive the
// fixups, which keep pointers to their parameters.
void HoScriptContext::detachFunctionReferences(HoScriptBlock* list, HoScene* referringScene, bool sceneOnly)
{
    HoScriptSceneModel* scenes = scriptSceneModel();
    if (referringScene == nullptr || m_scene == nullptr || scenes == nullptr)
        return;
    HoScene* family = scenes->root(m_scene);
    visitParameters(list, [&](EValue* parameter) {
        if (parameter->type != vtFunction || parameter->payload.object == nullptr)
            return;
        auto* function = static_cast<HoScriptFunction*>(parameter->payload.object);
        if (function->scene == nullptr || scenes->root(function->scene) != family ||
            (sceneOnly && function->scene != m_scene))
            return;
        auto* fixup = new HoScriptFunctionFixup();
        fixup->parameter = parameter;
        fixup->scene = function->scene;
        fixup->name = function->name;
        EArray<HoScriptFunctionFixup*>& fixups = scenes->functionFixups(referringScene);
        // The count before appending is the new fixup's place: with 3 fixups already filed, the
        // parameter becomes the number 3. It no longer points at the function, so the old record
        // is not reached through it.
        int32_t position = fixups.count();
        fixups.append(fixup);
        parameter->setNumber(static_cast<float>(position));
    });
}

// The counterpart of detachFunctionReferences, run on the context that now owns the functions.
// Fixups are filed under the referring scene, so the lists of all the host's scenes are searched
// for entries naming this one.
void HoScriptContext::reattachFunctionReferences()
{
    HoScriptSceneModel* scenes = scriptSceneModel();
    if (scenes == nullptr)
        return;
    for (int32_t s = 0; s < m_host->sceneCount(); ++s) {
        HoScene* scene = m_host->sceneAt(s);
        if (scene == nullptr)
            continue;
        EArray<HoScriptFunctionFixup*>& fixups = scenes->functionFixups(scene);
        for (int32_t i = fixups.count() - 1; i >= 0; --i) {
            HoScriptFunctionFixup* fixup = fixups[i];
            if (fixup == nullptr || fixup->scene != m_scene)
                continue;
            for (int32_t j = i; j < fixups.count(); ++j) {
                EValue* parameter = fixups[j]->parameter;
                if (parameter != nullptr && parameter->isNumber())
                    parameter->payload.number -= 1.0f;
            }
            // The look-up is by name in this context's own tables. A function not yet declared
            // here is created by getFunction, so the parameter gets a record either way.
            fixup->parameter->setObject(getFunction(fixup->name), vtFunction);
            fixups.removeAtUnordered(i);
            delete fixup;
        }
    }
}
