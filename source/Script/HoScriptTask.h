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
    // made when absent. A task that still has an element of its own and gets
    // a second one first turns its own element into a sub-task.
    HoScriptTask* findOrAddSubTask(ESceneElement* e);

    // The state as saved: a temporarily disabled task (state 1 with the
    // mark) is saved as enabled, since the mark itself is not saved.
    int32_t savedState() const
    {
        return tmpDisabled != 0 && state == kTaskDisabled ? static_cast<int32_t>(kTaskEnabled) : state;
    }

    // The task's state in an XML save archive, under the node the archive
    // made for the task ("StateValue", "_IsCompletedValue", "_IsEnabledValue",
    // "SUB_TASKS" with one "SubTask" {"Element", "State"} each, "PROPERTIES"
    // with one "PROPERTY" {"PropertyName", "PropertyValue"} each). One
    // routine for both directions: the archive's saving flag decides. Sub-task
    // entries whose element no longer exists are skipped. Always true.
    //
    // The archive provides: isSaving(), currentNode() / setCurrentNode() (XML
    // nodes), and transferInt, transferString, transferValue and
    // transferElementRef (address, node name), which append a child of the
    // current node when saving and read the current node itself when loading.
    template <typename Archive>
    bool serialize(Archive& archive);

    // The task's state in a binary save archive (format version V): nothing
    // below V 10; the state; "is_completed" above 17; "is_enabled" above 36;
    // the sub-task count and each sub-task's element reference and state.
    // False at the first failed transfer of the state, the count, an element
    // reference or a sub-task state. Entries whose element no longer exists
    // are read and skipped.
    //
    // The archive provides: isSaving(), version(), and transferInt,
    // transferValue and transferElementRef (address) returning bool.
    template <typename Archive>
    bool serializeBinary(Archive& archive);

    HoScriptContext* context = nullptr;
    HoScriptTask* parent = nullptr;
    const char* name = nullptr;
    EValue nameValue;
    EValue selfValue;
    // The element of the task (set by setElement, which makes elementValue,
    // the "element" property, name it too); read through liveElement, since
    // it may go (its scene unloaded or rebuilt) while the task stays.
    ESceneElement* element = nullptr;
    EValue elementValue;
    // The stamp of `element` (EObjectStamps.h).
    uint32_t elementStamp = 0;

    // The task's element, or null when it has none or the element is gone.
    ESceneElement* liveElement() const
    {
        return element != nullptr && objectStampHolds(elementStamp, element) ? element : nullptr;
    }
    // The element of the task and of its "element" property; it must be
    // alive.
    void setElement(ESceneElement* target)
    {
        element = target;
        elementValue.setObject(target, vtElement);
        elementStamp = elementValue.stamp;
    }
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

// --- Saved forms -------------------------------------------------------------------

template <typename Archive>
bool HoScriptTask::serialize(Archive& archive)
{
    auto node = archive.currentNode();
    if (!node)
        return true;
    const bool saving = archive.isSaving();
    // Loading reads a value from the child of that name; saving appends it.
    auto field = [&](auto parent, const char* childName, auto transfer) {
        if (saving) {
            transfer();
            return;
        }
        auto previous = archive.currentNode();
        archive.setCurrentNode(parent.child(childName));
        transfer();
        archive.setCurrentNode(previous);
    };

    int32_t stateValue = saving ? savedState() : state;
    field(node, "StateValue", [&] { archive.transferInt(&stateValue, "StateValue"); });
    if (!saving)
        state = stateValue;
    field(node, "_IsCompletedValue", [&] { archive.transferValue(&isCompletedValue, "_IsCompletedValue"); });
    field(node, "_IsEnabledValue", [&] { archive.transferValue(&isEnabledValue, "_IsEnabledValue"); });

    if (saving) {
        auto list = node.append_child("SUB_TASKS");
        for (HoScriptTask* sub : subTasks) {
            if (sub == nullptr)
                continue;
            archive.setCurrentNode(list.append_child("SubTask"));
            ESceneElement* subElement = sub->liveElement();
            // Saved like the task's own state, so that a sub-task disabled for
            // the moment comes back enabled rather than disabled for good.
            int32_t subState = sub->savedState();
            archive.transferElementRef(&subElement, "Element");
            archive.transferInt(&subState, "State");
            archive.setCurrentNode(node);
        }
        auto bag = node.append_child("PROPERTIES");
        for (ENamedValue* entry : properties.values()) {
            if (entry == nullptr)
                continue;
            archive.setCurrentNode(bag.append_child("PROPERTY"));
            const char* propertyName = entry->name;
            archive.transferString(&propertyName, "PropertyName");
            archive.transferValue(&entry->value, "PropertyValue");
            archive.setCurrentNode(node);
        }
        return true;
    }

    for (auto entry : node.child("SUB_TASKS").children()) {
        ESceneElement* subElement = nullptr;
        field(entry, "Element", [&] { archive.transferElementRef(&subElement, "Element"); });
        if (subElement == nullptr)
            continue;
        HoScriptTask* sub = findOrAddSubTask(subElement);
        if (sub == nullptr)
            continue;
        int32_t subState = sub->state;
        field(entry, "State", [&] { archive.transferInt(&subState, "State"); });
        sub->state = subState;
    }
    for (auto entry : node.child("PROPERTIES").children("PROPERTY")) {
        const char* propertyName = nullptr;
        field(entry, "PropertyName", [&] { archive.transferString(&propertyName, "PropertyName"); });
        if (propertyName == nullptr)
            continue;
        ENamedValue* slot = properties.findValue(propertyName, true);
        field(entry, "PropertyValue", [&] { archive.transferValue(&slot->value, "PropertyValue"); });
    }
    archive.setCurrentNode(node);
    return true;
}

template <typename Archive>
bool HoScriptTask::serializeBinary(Archive& archive)
{
    if (archive.version() < 10)
        return true;
    const bool saving = archive.isSaving();
    int32_t stateValue = saving ? savedState() : 0;
    if (!archive.transferInt(&stateValue))
        return false;
    if (!saving)
        state = stateValue;
    if (archive.version() > 17)
        archive.transferValue(&isCompletedValue);
    if (archive.version() > 36)
        archive.transferValue(&isEnabledValue);

    int32_t count = saving ? subTasks.count() : 0;
    if (!archive.transferInt(&count))
        return false;
    if (saving) {
        for (HoScriptTask* sub : subTasks) {
            ESceneElement* subElement = sub != nullptr ? sub->liveElement() : nullptr;
            int32_t subState = sub != nullptr ? sub->savedState() : 0;
            if (!archive.transferElementRef(&subElement) || !archive.transferInt(&subState))
                return false;
        }
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        ESceneElement* subElement = nullptr;
        int32_t subState = 0;
        if (!archive.transferElementRef(&subElement) || !archive.transferInt(&subState))
            return false;
        // An element that no longer exists would otherwise name the task
        // itself (or split off its own element) and overwrite its state.
        if (subElement == nullptr)
            continue;
        HoScriptTask* sub = nullptr;
        for (HoScriptTask* candidate : subTasks)
            if (candidate != nullptr && candidate->liveElement() == subElement) {
                sub = candidate;
                break;
            }
        if (sub == nullptr)
            sub = findOrAddSubTask(subElement);
        if (sub != nullptr)
            sub->state = subState;
    }
    return true;
}
