/*
 * Keeps a script task's state in step with the values scripts read and with the digits of the
 * scene's task record. State changes made through setState write a digit into the task's own
 * record or, for a sub-task, into its parent's. Sub-tasks are made on demand, one per element,
 * from the context's task records, and their place in the parent's list decides which digit is
 * theirs.
 */
#include "Script/HoScriptTask.h"

#include <string>

#include "Framework/HoStringTable.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptSceneModel.h"

HoScriptTask::HoScriptTask()
{
    subTasks.setGrowStep(10);
    closures.setGrowStep(10);
}

HoScriptTask::~HoScriptTask() = default;

void HoScriptTask::init(HoScriptContext* owner, const char* taskName)
{
    context = owner;
    parent = nullptr;
    name = taskName;
    nameValue.setText(taskName);
    selfValue.setObject(this, vtTask);
    element = nullptr;
    elementValue.clear();
    isTask = 0;
    state = kTaskNew;
    declaration = nullptr;
    isEnabledValue.setNumber(0.0f);
    isCompletedValue.setNumber(0.0f);
    taskInfo = nullptr;
}

EValue* HoScriptTask::getProperty(const char* propertyName)
{
    HoStringTable& names = gameStringTable();
    static const char* const elementKey = names.internString("element");
    static const char* const nameKey = names.internString("name");
    static const char* const enabledKey = names.internString("is_enabled");
    static const char* const completedKey = names.internString("is_completed");
    static const char* const sceneKey = names.internString("scene");
    if (propertyName == elementKey)
        return &elementValue;
    if (propertyName == nameKey)
        return &nameValue;
    if (propertyName == enabledKey)
        return &isEnabledValue;
    if (propertyName == completedKey)
        return &isCompletedValue;
    if (propertyName == sceneKey)
        return context != nullptr ? context->sceneValue() : nullptr;
    return nullptr;
}

void HoScriptTask::setState(int32_t s)
{
    state = s;
    // A later state does not take this back: going from completed to settled leaves "is_completed"
    // at 1.
    if (s == kTaskCompleted)
        isCompletedValue.setNumber(1.0f);
    isEnabledValue.setNumber(s == kTaskEnabled ? 1.0f : 0.0f);
    char digit = static_cast<char>('0' + s);
    if (parent == nullptr) {
        // A task without a parent owns character 0 of its text. An empty text has no digit to
        // overwrite and stays empty.
        if (taskInfo != nullptr && !scriptSceneModel()->taskStateText(taskInfo).empty())
            scriptSceneModel()->taskStateText(taskInfo)[0] = digit;
        return;
    }
    if (parent->taskInfo == nullptr)
        return;
    int32_t index = parent->subTasks.indexOf(this);
    if (index < 0)
        return;
    // Character 0 is the parent's own digit, so the sub-task at index 2 writes character 3: a text
    // "20" is first extended to "2000".
    std::string& text = scriptSceneModel()->taskStateText(parent->taskInfo);
    // The text has one digit per sub-task when it is made; a sub-task added
    // later extends it rather than writing past its end.
    if (static_cast<size_t>(index) + 1 >= text.size())
        text.resize(static_cast<size_t>(index) + 2, '0');
    text[static_cast<size_t>(index) + 1] = digit;
}

void HoScriptTask::finishRun()
{
    // A block that moved the task to another state itself, for example to completed, keeps that
    // state.
    if (state != kTaskRunning)
        return;
    if (isTask == 0) {
        setState(kTaskEnabled);
        return;
    }
    if (context != nullptr) {
        std::string message = std::string("State of task ") + (name != nullptr ? name : "") + " in script " +
                              sceneNameOf(context->scene()) + " is invalid!";
        if (message.size() > 99)
            message.resize(99);
        context->reportError(message.c_str(), nullptr, 0);
    }
    setState(kTaskCompleted);
}

HoScriptTask* HoScriptTask::findOrAddSubTask(ESceneElement* e)
{
    // A null element equals the liveElement of a task that has none and would return the task
    // itself, so both loading routines skip null elements before they call this.
    if (e == liveElement())
        return this;
    for (HoScriptTask* sub : subTasks)
        if (sub != nullptr && sub->liveElement() != nullptr && sub->liveElement() == e)
            return sub;
    if (context == nullptr)
        return nullptr;
    auto makeSubTask = [this](ESceneElement* target) {
        HoScriptTask* sub = context->newTaskRecord();
        sub->context = context;
        sub->name = gameStringTable().internString("");
        sub->selfValue.setObject(sub, vtTask);
        sub->isTask = isTask;
        sub->setElement(target);
        sub->state = state;
        // setState finds a sub-task's digit through the parent pointer and the position in
        // subTasks, so both must be in place before the sub-task changes state.
        sub->parent = this;
        subTasks.append(sub);
        return sub;
    };
    if (element != nullptr) {
        // An element of its own that is gone makes no sub-task.
        ESceneElement* old = liveElement();
        // Only the field goes: the "element" property still names the
        // element the task was declared with.
        element = nullptr;
        // The old element goes in before the new one: in an empty list it gets index 0 and the new
        // element index 1. From then on a search for the old element finds its sub-task, not this
        // task.
        if (old != nullptr)
            makeSubTask(old);
    }
    return makeSubTask(e);
}
