#pragma once

#include <cstdint>

#include "Framework/EArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"

class ESceneElement;
class HoScriptClosure;
class HoScriptCommand;
class HoScriptContext;
struct ETaskInfo;

// Task states.
enum HoScriptTaskState : int32_t {
    kTaskNew = 0,
    kTaskDisabled = 1,
    kTaskEnabled = 2,
    kTaskRunning = 3,
    kTaskCompleted = 4,
    kTaskSettled = 5, // completed, and no closure of it is pending any more
};

// A puzzle step declared by "task" or "action" in a scene script, or one of
// its sub-tasks (one per element). Records come from the context's task pool
// and live as long as the context.
class HoScriptTask {
public:
    HoScriptTask();
    ~HoScriptTask();
    HoScriptTask(const HoScriptTask&) = delete;
    HoScriptTask& operator=(const HoScriptTask&) = delete;

    // Context and interned name; state 0, no parent, no element, "is_enabled"
    // and "is_completed" 0.
    void init(HoScriptContext* context, const char* name);

    // "element", "name", "is_enabled", "is_completed", "scene"; null for other
    // names (the bag is reached through the general property look-up).
    EValue* getProperty(const char* name);

    // Sets the state, the "is_enabled"/"is_completed" values and the state
    // digit in the scene's task record.
    void setState(int32_t s);
    // After an event block of the task ran: an action still running goes
    // back to enabled; a task still running is reported and completed.
    void finishRun();
    // The task itself for its own element, else the sub-task of that element,
    // made when absent.
    HoScriptTask* findOrAddSubTask(ESceneElement* e);

    HoScriptContext* context = nullptr;
    HoScriptTask* parent = nullptr;
    const char* name = nullptr;
    EValue nameValue;
    EValue selfValue;
    ESceneElement* element = nullptr;
    EValue elementValue;
    uint8_t isTask = 0;
    int32_t state = kTaskNew;
    EValue isEnabledValue;
    EValue isCompletedValue;
    uint8_t tmpDisabled = 0;
    EArray<HoScriptTask*> subTasks;
    HoScriptCommand* declaration = nullptr;
    EArray<HoScriptClosure*> closures;
    EPropertiesArray properties;
    ETaskInfo* taskInfo = nullptr;
};
