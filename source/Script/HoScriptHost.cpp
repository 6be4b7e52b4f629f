/*
 * Gives the script runners a host that answers content queries with null, zero or false until a
 * derived class overrides them. Its own work is passing errors to the current engine, handing out
 * pooled arrays and publishing the current task to script variables. Publishing asks the virtual
 * systemScene, so with this class's own answer it ends once the pointer is stored.
 */
#include "Script/HoScriptHost.h"

#include "Engine/System/KLog.h"
#include "Framework/HoEngine.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSceneModel.h"
#include "Script/HoScriptWork.h"

HoScriptHost::HoScriptHost() = default;
HoScriptHost::~HoScriptHost() = default;

HoScene* HoScriptHost::findScene(const char*)
{
    return nullptr;
}

int32_t HoScriptHost::sceneCount()
{
    return 0;
}

HoScene* HoScriptHost::sceneAt(int32_t)
{
    return nullptr;
}

HoScene* HoScriptHost::systemScene()
{
    return nullptr;
}

HoConfiguration* HoScriptHost::gameConfiguration()
{
    return nullptr;
}

HoResourceManager* HoScriptHost::resourceManager()
{
    return nullptr;
}

HoScriptVariable* HoScriptHost::profileVariable(const char*)
{
    return nullptr;
}

bool HoScriptHost::isLazyLoading()
{
    return false;
}

bool HoScriptHost::runtimeSoundLoading()
{
    return false;
}

void HoScriptHost::deliverError(const char* text)
{
    if (HoEngine* engine = HoEngine::current())
        engine->reportError(text);
}

EValueArray* HoScriptHost::newGlobalArray()
{
    return m_globalArrays.allocate();
}

void HoScriptHost::setCurrentTask(HoScriptTask* task)
{
    m_currentTask = task;
    HoScene* system = systemScene();
    // The scene model must be installed before a host returns a system scene, because it is
    // dereferenced here.
    HoScriptContext* context = system != nullptr ? scriptSceneModel()->script(system) : nullptr;
    if (context == nullptr)
        return;
    HoScriptVariable* taskVariable = context->getVariable("#@");
    HoScriptVariable* elementVariable = context->getVariable("#$");
    if (taskVariable != nullptr) {
        if (task != nullptr)
            taskVariable->value->setObject(task, vtTask);
        else
            taskVariable->value->clear();
    }
    if (elementVariable != nullptr) {
        // A task without a live element clears the variable just as no task does, so the previous
        // task's element does not linger.
        if (ESceneElement* element = task != nullptr ? task->liveElement() : nullptr)
            elementVariable->value->setObject(element, vtElement);
        else
            elementVariable->value->clear();
    }
}

// Kept per thread, so counting a record needs no host at hand: three records add 3 * 64 = 192.
__thread int64_t tlsNamedRecordWork = 0;

void countNamedRecordMade()
{
    tlsNamedRecordWork += kScriptNamedRecordWork;
}
