#pragma once

// A content stand-in and a scene for tests of the script language: errors
// are collected instead of logged, and command handlers can be swapped for
// the life of a test.

#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/System/KSystem.h"
#include "Framework/HoStringTable.h"
#include "Framework/StringTableSupport.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "TestSupport.h"

namespace scripttest {

class TestHost : public HoScriptHost {
public:
    void deliverError(const char* text) override { errors.emplace_back(text); }
    HoScene* findScene(const char* name) override
    {
        for (HoScene* scene : scenes)
            if (scene->name == name)
                return scene;
        return nullptr;
    }
    HoScene* systemScene() override { return system; }
    int32_t sceneCount() override { return static_cast<int32_t>(scenes.size()); }
    HoScene* sceneAt(int32_t index) override { return scenes[static_cast<size_t>(index)]; }
    bool isLazyLoading() override { return lazy; }

    std::vector<std::string> errors;
    std::vector<HoScene*> scenes;
    HoScene* system = nullptr;
    bool lazy = false;
};

// A scene with its context, registered with the host.
class TestScene {
public:
    TestScene(TestHost& host, const char* name, const char* folder = "data/scenes/test")
    {
        scene.initialize(name, folder);
        scene.scriptContext = new HoScriptContext(&host, &scene);
        host.scenes.push_back(&scene);
    }
    HoScriptContext* context() { return scene.scriptContext; }
    ESceneElement* addElement(const char* name)
    {
        auto* element = new ESceneElement();
        element->initialize(&scene, name);
        return scene.addElement(element);
    }
    ESceneGroup* addGroup(const char* name, std::initializer_list<ESceneElement*> members)
    {
        auto* group = new ESceneGroup();
        group->initialize(&scene, name);
        for (ESceneElement* element : members)
            group->members.append(element);
        return scene.addGroup(group);
    }
    // Parses a text under a script name and runs both start-up stages.
    void load(const std::string& text, const char* scriptName = "test")
    {
        context()->parseScriptText(text.c_str(), nullptr, scriptName, false);
        context()->runPreInit();
        context()->runInit();
    }

    HoScene scene;
};

// Installs a handler on a core row for the life of the object.
class ScopedHandler {
public:
    ScopedHandler(const char* name, HoScriptCommandHandler handler) : m_name(name)
    {
        HoScriptCommandDescription* row = findCommandByWord(name);
        m_previous = row != nullptr ? row->handler : nullptr;
        setCommandHandler(name, handler);
    }
    ~ScopedHandler() { setCommandHandler(m_name.c_str(), m_previous); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

private:
    std::string m_name;
    HoScriptCommandHandler m_previous;
};

// Simple handlers the tests run scripts with.
// "set" target value: copies the value.
inline void testSet(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = context->resolveValue(command->parameter(0), true);
    if (target != nullptr)
        copyValue(target, context->resolveValue(command->parameter(1), false));
}
// "add" target value: adds numbers.
inline void testAdd(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = context->resolveValue(command->parameter(0), true);
    EValue* value = context->resolveValue(command->parameter(1), false);
    if (target != nullptr)
        target->setNumber(target->numberOr(0.0f) + (value != nullptr ? value->numberOr(0.0f) : 0.0f));
}
// "on" signal block: runs the block in the step the signal fired.
inline void testOn(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* value = context->resolveValue(command->parameter(0), false);
    if (value == nullptr || value->type != vtSignal || value->payload.object == nullptr)
        return;
    auto* signal = static_cast<HoScriptSignal*>(value->payload.object);
    if (signal->fired && roundToInt(signal->activeValue.numberOr(0.0f)) > 0)
        command->runBlockParameter(context, 1, true);
}
// "signal" signal delay.
inline void testSignal(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* value = context->resolveValue(command->parameter(0), false);
    if (value == nullptr || value->type != vtSignal || value->payload.object == nullptr)
        return;
    auto* signal = static_cast<HoScriptSignal*>(value->payload.object);
    EValue* delay = context->resolveValue(command->parameter(1), false);
    int32_t steps = roundToInt((delay != nullptr ? delay->numberOr(0.0f) : 0.0f) * 100.0f);
    if (steps <= 0)
        signal->fireNext = true;
    else
        signal->countdown = steps;
}
// "wait" signal block.
inline void testWait(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* value = context->resolveValue(command->parameter(0), false);
    if (value == nullptr || value->type != vtSignal || value->payload.object == nullptr)
        return;
    auto* signal = static_cast<HoScriptSignal*>(value->payload.object);
    signal->waitedOn = true;
    HoScriptClosure* closure = command->makeClosure(context, 1, false);
    if (closure != nullptr) {
        closure->signal = signal;
        context->signalClosures().append(closure);
    }
}
// "after" delay block.
inline void testAfter(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* delay = context->resolveValue(command->parameter(0), false);
    HoScriptClosure* closure = command->makeClosure(context, 1, false);
    if (closure != nullptr) {
        closure->stepsLeft = roundToInt((delay != nullptr ? delay->numberOr(0.0f) : 0.0f) * 100.0f);
        context->timedClosures().append(closure);
    }
}
// "call" function: calls without arguments.
inline void testCall(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* value = context->resolveValue(command->parameter(0), false);
    if (value != nullptr && value->type == vtFunction && value->payload.object != nullptr)
        static_cast<HoScriptFunction*>(value->payload.object)->call(false, command);
}
// "while" ...: loops for ever, as a loop whose comparison never fails does,
// cooperating with the loop guard.
inline void testEndlessWhile(HoScriptContext* context, HoScriptCommand* command)
{
    int64_t start = context->host()->workDone;
    while (context->chargeLoopRound(start))
        command->runBlockParameter(context, 3, false);
}

// A number read from a variable of the context, or NaN.
inline float numberOf(HoScriptContext* context, const char* name)
{
    HoScriptVariable* variable = context->getVariable(name);
    return variable != nullptr && variable->value->isNumber() ? variable->value->payload.number : __builtin_nanf("");
}

// The type and text form of each named variable, arrays entry by entry
// ("-" for an empty entry): a whole state two runs can be compared by.
inline std::string variablesText(HoScriptContext* context, std::initializer_list<const char*> names)
{
    std::string text;
    for (const char* name : names) {
        HoScriptVariable* variable = context->getVariable(name);
        const EValue* value = variable != nullptr ? variable->value : nullptr;
        text += std::string(name) + "=";
        if (value == nullptr) {
            text += "null; ";
            continue;
        }
        text += std::to_string(value->type) + ":";
        if (const EValueArray* array = value->asArray()) {
            for (int32_t i = 0; i < array->count(); ++i) {
                if ((*array)[i] == nullptr)
                    text += "-";
                else
                    formatValueText((*array)[i], text);
                text += ",";
            }
        } else {
            formatValueText(value, text);
        }
        text += "; ";
    }
    return text;
}

// The statements of a declared function's body, or null.
inline HoScriptBlock* functionBodyBlock(HoScriptContext* context, const char* name)
{
    HoScriptFunction* function = context->getFunction(name);
    if (function == nullptr || function->body == nullptr || function->body->parameterCount < 10)
        return nullptr;
    EValue& block = function->body->parameters[9];
    return block.type == vtBlock ? static_cast<HoScriptBlock*>(block.payload.object) : nullptr;
}

using testsupport::intern;

// A scratch folder below the data folder's "data" folder, so that script
// paths ("data/...") reach it. Removed afterwards.
class ScopedScriptFolder {
public:
    ScopedScriptFolder()
    {
        initializeSystem();
        std::random_device device;
        m_name = "hotest-script-" + std::to_string(getpid()) + "-" + std::to_string(device());
        m_root = std::filesystem::path(getDataPath()) / "data" / m_name;
        std::filesystem::create_directories(m_root);
    }
    ~ScopedScriptFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        std::filesystem::remove(m_root.parent_path(), ignored); // only when empty
    }
    // The path below "data/" of a file of the folder.
    std::string relative(const std::string& file) const { return m_name + "/" + file; }
    std::string dataPath(const std::string& file) const { return "data/" + relative(file); }
    void write(const std::string& file, const std::string& text) const { testsupport::writeFile(m_root / file, text); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::filesystem::path m_root;
};

} // namespace scripttest
