#include "Script/HoScriptFunction.h"

#include "Framework/HoStringTable.h"
#include "Platform/System/PlatformStack.h"
#include "Script/HoScriptBlockRun.h"
#include "Script/HoScriptContext.h"

namespace {

struct FunctionNames {
    const char* name;
    const char* scene;
    const char* isDefined;
};

const FunctionNames& functionNames()
{
    static const FunctionNames names{gameStringTable().internString("name"),
                                     gameStringTable().internString("scene"),
                                     gameStringTable().internString("is_defined")};
    return names;
}

// Keeps the host's call depth for the duration of one call. When the
// outermost call returns, a broken call chain is whole again: its caller goes
// on.
class CallDepthScope {
public:
    explicit CallDepthScope(HoScriptHost* host) : m_host(host) { ++m_host->callDepth; }
    ~CallDepthScope()
    {
        if (--m_host->callDepth == 0)
            m_host->callChainBroken = false;
    }

private:
    HoScriptHost* m_host;
};

// The call itself, on whatever stack is running: the body's block (its
// parameter 9) as the local frame, else the native callback. Inline in both
// callers: calls run once per round of a script loop.
inline __attribute__((always_inline)) void runCall(HoScriptFunction* function, bool clearLocals, void* argument)
{
    HoScriptContext* context = function->context;
    HoScriptHost* host = context->host();
    CallDepthScope depth(host);
    HoScriptTask* previousTask = host->currentTask();
    if (function->task != nullptr)
        host->setCurrentTask(function->task);
    if (HoScriptCommand* body = function->body) {
        // A body has parameter 9 only when its row's signature is that long,
        // so the row and its letter there exist.
        EValue* parameter = body->parameterCount > 9 ? &body->parameters[9] : nullptr;
        runParameterBlock(context, parameter, parameter != nullptr ? body->description->signature[9] : '\0',
                          clearLocals);
    } else if (function->nativeCallback != nullptr) {
        function->nativeCallback(function->userData != nullptr ? function->userData : context, argument);
    }
    if (function->task != nullptr)
        host->setCurrentTask(previousTask);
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
    name = functionName;
    nameValue.setText(functionName);
    selfValue.setObject(this, vtFunction);
    task = nullptr;
    body = nullptr;
    definedValue.clear();
    nativeCallback = nullptr;
    userData = nullptr;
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
    return nullptr;
}

EValue* HoScriptFunction::formalParameterValue(int32_t index)
{
    if (body == nullptr || index < 1 || index > 8)
        return nullptr;
    EValue* formal = body->parameter(index);
    if (formal == nullptr || formal->type != vtVariable || formal->payload.object == nullptr)
        return nullptr;
    return static_cast<HoScriptVariable*>(formal->payload.object)->value;
}

void HoScriptFunction::call(bool clearLocals, void* argument)
{
    if (context == nullptr)
        return;
    HoScriptHost* host = context->host();
    HoScriptRunScope run(host);
    if (host->isStopping())
        return;
    if (platform::hasStackRoom(kScriptStackReserve)) {
        runCall(this, clearLocals, argument);
        return;
    }
    // Deep recursion goes on on a fresh stack segment.
    PendingCall pending{this, clearLocals, argument};
    auto resume = [](void* data) {
        auto* call = static_cast<PendingCall*>(data);
        call->function->callOnThisStack(call->clearLocals, call->argument);
    };
    if (platform::runOnFreshStack(kScriptStackSegment, resume, &pending))
        return;
    // The stack is exhausted: this call does not run and the calls around it
    // unwind up to the outermost one.
    context->reportErrorAtCommand("Function calls nested too deeply (%d levels): %s", host->callDepth,
                                  name != nullptr ? name : "");
    if (host->callDepth > 0)
        host->callChainBroken = true;
}

void HoScriptFunction::callOnThisStack(bool clearLocals, void* argument)
{
    runCall(this, clearLocals, argument);
}

void HoScriptFunction::callWithArgument(const EValue* value)
{
    if (body == nullptr)
        return;
    EValue* formal = formalParameterValue(1);
    EValue saved;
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
    for (int32_t i = 0; i < count; ++i)
        if (EValue* formal = formalParameterValue(i + 1))
            formal->setNumber(numbers[i]);
    call(false, nullptr);
}
