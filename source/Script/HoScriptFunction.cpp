/*
 * Holds a callable script function: its built-in properties, its formal parameters and the ways to
 * call it. makeCallPlan reads the body's parameters once into a plan of blocks and value pointers,
 * which call hands to runScriptCall. The two helpers that take arguments write them into those
 * formals first and then go through call, where the checks on stopping, nesting depth and stack
 * room are made.
 */
#include "Script/HoScriptFunction.h"

#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformStack.h"
#include "Script/HoScriptCallRun.h"
#include "Script/HoScriptContext.h"

namespace {

struct FunctionNames {
    const char* name;
    const char* scene;
    const char* isDefined;
};

const FunctionNames& functionNames()
{
    // The names are interned so that getProperty can compare pointers instead of text. A name
    // passed to it must come from the same string table, or it will not match.
    static const FunctionNames names{gameStringTable().internString("name"),
                                     gameStringTable().internString("scene"),
                                     gameStringTable().internString("is_defined")};
    return names;
}

struct PendingCall {
    HoScriptFunction* function;
    bool clearLocals;
    void* argument;
};

} // namespace

void HoScriptFunction::init(HoScriptContext* owner, const char* functionName)
{
    context = owner;
    scene = owner != nullptr ? owner->scene() : nullptr;
    // Only the pointer is stored, so the text must outlive the function.
    name = functionName;
    nameValue.setText(functionName);
    selfValue.setObject(this, vtFunction);
    task = nullptr;
    body = nullptr;
    definedValue.clear();
    nativeCallback = nullptr;
    userData = nullptr;
    m_plan = HoScriptCallPlan();
}

void HoScriptFunction::makeCallPlan()
{
    m_plan = HoScriptCallPlan();
    m_plan.body = body;
    if (body == nullptr)
        return;
    // A body has parameter 9 only when its row's signature is that long, so
    // the row and its letter there exist.
    if (body->parameterCount > 9) {
        EValue* parameter = &body->parameters[9];
        if (parameter->type == vtBlock && parameter->payload.object != nullptr) {
            m_plan.block = static_cast<HoScriptBlock*>(parameter->payload.object);
            m_plan.ownFrame = body->description->signature[9] == 'B';
        }
    }
    // With exactly ten parameters, parameter 9 is also the last one, and the same block then
    // serves as both block and localsBlock.
    EValue* last = body->parameter(body->parameterCount - 1);
    if (last != nullptr && last->type == vtBlock && last->payload.object != nullptr)
        m_plan.localsBlock = static_cast<HoScriptBlock*>(last->payload.object);
    // Positions 1 to 8 go to formals 0 to 7. The plan keeps pointers to the variables' values, so
    // an argument written there is what the body reads.
    for (int32_t position = 1; position <= 8; ++position) {
        EValue* formal = body->parameter(position);
        if (formal != nullptr && formal->type == vtVariable && formal->payload.object != nullptr)
            m_plan.formals[position - 1] = static_cast<HoScriptVariable*>(formal->payload.object)->value;
    }
}

EValue* HoScriptFunction::getProperty(const char* propertyName)
{
    const FunctionNames& names = functionNames();
    if (propertyName == names.name)
        return &nameValue;
    if (propertyName == names.scene)
        return context != nullptr ? context->sceneValue() : nullptr;
    if (propertyName == names.isDefined)
        return &definedValue;
    // For a function, null sends resolveProperty on to the property bag.
    return nullptr;
}

EValue* HoScriptFunction::formalParameterValue(int32_t index)
{
    if (body == nullptr || index < 1 || index > 8)
        return nullptr;
    return callPlan().formals[index - 1];
}

void HoScriptFunction::call(bool clearLocals, void* argument)
{
    if (context == nullptr)
        return;
    HoScriptHost* host = context->host();
    HoScriptRunScope run(host);
    if (host->isStopping())
        return;
    if (host->callDepth < kScriptCallDepthLimit) {
        if (platform::hasStackRoom(kScriptStackReserve)) {
            runScriptCall(this, body != nullptr ? &callPlan() : nullptr, clearLocals, argument);
            return;
        }
        // Deep recursion goes on on a fresh stack segment.
        PendingCall pending{this, clearLocals, argument};
        // The pending call lives in this stack frame and is passed by address, so the resumed call
        // has to finish before this method returns.
        auto resume = [](void* data) {
            auto* call = static_cast<PendingCall*>(data);
            call->function->callOnThisStack(call->clearLocals, call->argument);
        };
        if (platform::runOnFreshStack(kScriptStackSegment, resume, &pending))
            return;
    }
    // Nested too deeply (or no stack is left): this call does not run and the
    // calls around it unwind up to the outermost one.
    context->reportErrorAtCommand("Function calls nested too deeply (%d levels): %s", host->callDepth,
                                  name != nullptr ? name : "");
    // At depth 0 there are no surrounding calls to unwind, so the flag stays unset.
    if (host->callDepth > 0)
        host->callChainBroken = true;
}

void HoScriptFunction::callOnThisStack(bool clearLocals, void* argument)
{
    runScriptCall(this, body != nullptr ? &callPlan() : nullptr, clearLocals, argument);
}

void HoScriptFunction::callWithArgument(const EValue* value)
{
    if (body == nullptr)
        return;
    EValue* formal = formalParameterValue(1);
    EValue saved;
    // The formal is shared by all calls of this function. Saving and restoring it keeps the value
    // that an outer call is still using.
    if (formal != nullptr) {
        saved = *formal;
        copyValue(formal, value);
    }
    call(false, nullptr);
    if (formal != nullptr)
        *formal = saved;
}

void HoScriptFunction::callWithNumbers(const float* numbers, int32_t count)
{
    if (body == nullptr && nativeCallback == nullptr)
        return;
    // Numbers past the eighth have no formal and are skipped, as are all of them when there is no
    // body. Unlike in callWithArgument, the formals keep these values after the call.
    for (int32_t i = 0; i < count; ++i)
        if (EValue* formal = formalParameterValue(i + 1))
            formal->setNumber(numbers[i]);
    call(false, nullptr);
}
