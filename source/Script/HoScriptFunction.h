#pragma once

#include <cstdint>

#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"

class HoScene;
class HoScriptBlock;
class HoScriptCommand;
class HoScriptContext;
class HoScriptTask;

// A native function that serves a script function name: (its user data, or
// the function's context when that is null; the argument of the call).
using HoScriptNativeCallback = void (*)(void* userData, void* argument);

// A function reference of another scene family that was detached while that
// family is unloaded: the parameter holds the record's position in its
// scene's list until the family loads again.
struct HoScriptFunctionFixup {
    EValue* parameter = nullptr;
    HoScene* scene = nullptr;
    const char* name = nullptr;
};

// What a call needs of a declared body, worked out from the body once (and
// again when the function gets another body): binding has fixed the body's
// parameters by the time it is declared.
struct HoScriptCallPlan {
    // The body this plan was made for (null: none).
    const HoScriptCommand* body = nullptr;
    // The block at the body's position 9 (null: none) and whether it runs as
    // its own local frame (a 'B' position).
    HoScriptBlock* block = nullptr;
    bool ownFrame = false;
    // The block at the body's last position, whose locals a "call" clears
    // before it binds the arguments (null: none).
    HoScriptBlock* localsBlock = nullptr;
    // The value of the formal parameter at positions 1-8 (index 0-7), null
    // where the body declares none.
    EValue* formals[8] = {};
};

// A script function, found or created by name in its context. Calling one
// that no script declared and no native callback serves does nothing.
class HoScriptFunction {
public:
    HoScriptFunction() = default;
    virtual ~HoScriptFunction() = default;

    // "name" (text), "scene" (the owning context's scene), "is_defined"
    // (number 1 once a "fun" declared it, none before); null for other names.
    virtual EValue* getProperty(const char* name);

    // Sets context, scene, name and the name and self values.
    void init(HoScriptContext* context, const char* name);

    // Runs the function: its task is current during the call; a declared body
    // runs as its own local frame (locals cleared first when `clearLocals`);
    // else the native callback gets `argument`; else nothing.
    // Calls nest at most kScriptCallDepthLimit deep: a call that finds too
    // little native stack goes on on a fresh segment; one past the limit
    // (or for which no segment can be had) is refused with a script error
    // and the calls around it return up to the outermost, whose caller goes
    // on.
    void call(bool clearLocals, void* argument = nullptr);
    // The call itself, on whatever stack is running.
    void callOnThisStack(bool clearLocals, void* argument);
    // For a declared function only: its first formal parameter receives the
    // value (none for null) during a call that clears nothing, and gets its
    // previous value back afterwards.
    void callWithArgument(const EValue* value);
    // Runs the function with numbers: formal parameter i receives
    // numbers[i - 1] (a body with fewer parameters receives the first ones).
    // Nothing for a function without a body or native callback.
    void callWithNumbers(const float* numbers, int32_t count);

    // The formal parameter variables of the body (position i, 1-based), or
    // null when the body declares fewer.
    EValue* formalParameterValue(int32_t index);

    // The plan of the current body (an empty plan without one).
    const HoScriptCallPlan& callPlan()
    {
        if (__builtin_expect(m_plan.body != body, 0))
            makeCallPlan();
        return m_plan;
    }

    HoScene* scene = nullptr;
    HoScriptContext* context = nullptr;
    const char* name = nullptr;
    EValue nameValue;
    EValue selfValue;
    HoScriptTask* task = nullptr;
    // The "fun" command whose last parameter is the body block.
    HoScriptCommand* body = nullptr;
    EValue definedValue;
    HoScriptNativeCallback nativeCallback = nullptr;
    void* userData = nullptr;
    EPropertiesArray properties;

private:
    void makeCallPlan();

    HoScriptCallPlan m_plan;
};
