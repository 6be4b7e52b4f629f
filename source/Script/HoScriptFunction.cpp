#include "Script/HoScriptFunction.h"

#include "Framework/HoStringTable.h"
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

// Keeps the host's call depth for the duration of one call.
class CallDepthScope {
public:
    explicit CallDepthScope(HoScriptHost* host) : m_host(host) { ++m_host->callDepth; }
    ~CallDepthScope() { --m_host->callDepth; }

private:
    HoScriptHost* m_host;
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
    if (host->callDepth >= kScriptMaxCallDepth) {
        // A function that calls itself without end would overflow the stack.
        context->reportErrorAtCommand("Function calls nested deeper than %d: %s", kScriptMaxCallDepth,
                                      name != nullptr ? name : "");
        host->budgetSpent = true;
        return;
    }
    if (host->budgetSpent)
        return;
    CallDepthScope depth(host);
    HoScriptTask* previousTask = host->currentTask();
    if (task != nullptr)
        host->setCurrentTask(task);
    if (body != nullptr) {
        body->runBlockParameter(context, 9, clearLocals);
    } else if (nativeCallback != nullptr) {
        nativeCallback(userData != nullptr ? userData : context, argument);
    }
    if (task != nullptr)
        host->setCurrentTask(previousTask);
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
