/*
 * Implements the script commands that create, clear, print, save and load property objects, and
 * those that write or compare time stamps. The handlers fetch parameters by position and return
 * quietly when a needed one is absent. Saving and loading pass through one shared store pointer,
 * so setScriptObjectStore has to run before those two commands can have an effect. Printing
 * recurses through nested objects and arrays and sends its lines to the host's error channel.
 */
#include "ScriptCommands/ScriptCommandsObjects.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Script/HoScriptCommandTable.h"
#include "Script/HoScriptObject.h"
#include "Script/HoScriptSceneModel.h"
#include "ScriptCommands/ScriptCommandArguments.h"

namespace {

// Borrowed, not owned: the setter just overwrites the pointer and nothing here deletes it. Whoever
// installs a store must keep it alive while scripts can run, or set null first.
HoScriptObjectStore* g_objectStore = nullptr;

// Printed lines are cut to this many characters, value texts to kValueChars.
constexpr size_t kLineChars = 498;
// Values are cut before the indent and name are put in front, which leaves 498 - 398 = 100
// characters for that prefix before print cuts the line again.
constexpr size_t kValueChars = 398;

// Gives null both for an absent parameter and for a value that is not an object, so callers need a
// single test.
HoScriptObject* objectAt(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    EValue* value = scriptargs::readAt(context, command, position);
    return value != nullptr ? value->asObject() : nullptr;
}

// The folder a store command names: the scene's folder when the parameter is
// the number 1, else the state folder (empty).
std::string storeFolder(HoScriptContext* context, HoScriptCommand* command, int32_t position)
{
    // A 1 without a running scene also falls back to the empty folder, since there is no scene to
    // ask.
    if (!holdsNumber(scriptargs::readAt(context, command, position), 1.0f) || context->scene() == nullptr)
        return std::string();
    return scriptSceneModel()->folder(context->scene());
}

// Prints an object's properties, nested objects and arrays line by line.
// Every object and array is opened once per dump, so one that refers to
// itself prints its line and stops there.
class ObjectDumper {
public:
    explicit ObjectDumper(HoScriptContext* context) : m_context(context) {}

    void dumpObject(HoScriptObject* object)
    {
        // The root is recorded before the walk, so a property that points back to it prints its
        // line and is not opened again.
        m_seen.push_back(object);
        std::string value;
        appendValue(&object->valueSlot, value);
        // A very long object name fills this buffer and pushes out the property count and the
        // "Value:" label; snprintf keeps the text terminated.
        char head[160];
        std::snprintf(head, sizeof head, "Dumping object: %s (properties: %d) Value: ",
                      object->name != nullptr ? object->name : "", object->properties.values().count());
        print(head + value);
        printProperties(object, " - ");
    }

private:
    // The list covers the whole dump and not just the current path: an object shared by two
    // properties is opened under the first one only. Objects and arrays share the list because
    // addresses alone are compared.
    bool firstVisit(const void* record)
    {
        for (const void* seen : m_seen)
            if (seen == record)
                return false;
        m_seen.push_back(record);
        return true;
    }

    // Calls itself for nested objects and printEntries for arrays, which can call back here. Each
    // level adds "- " to the indent, so " - " becomes " - - ".
    void printProperties(HoScriptObject* object, const std::string& indent)
    {
        const ENamedArray<ENamedValue*>& values = object->properties.values();
        for (int32_t i = 0; i < values.count(); ++i) {
            const ENamedValue* property = values[i];
            const EValue& value = property->value;
            std::string text;
            if (EValueArray* array = value.asArray()) {
                char count[32];
                // The figure shown is one below count(): a count of 4 prints "Array (3)", while
                // printEntries walks indexes 0 to 3.
                std::snprintf(count, sizeof count, "Array (%d)", array->count() - 1);
                text = count;
            } else {
                appendValue(&value, text);
            }
            print(indent + (property->name != nullptr ? property->name : "") + " : " + text);
            if (HoScriptObject* nested = value.asObject()) {
                if (firstVisit(nested))
                    printProperties(nested, indent + "- ");
            } else if (EValueArray* array = value.asArray()) {
                if (firstVisit(array))
                    printEntries(array, indent + "- ");
            }
        }
    }

    void printEntries(EValueArray* array, const std::string& indent)
    {
        for (int32_t i = 0; i < array->count(); ++i) {
            const EValue* entry = (*array)[i];
            // Empty slots are skipped but the rest keep their real index, so the printed numbers
            // may jump, for example from [0] to [3].
            if (entry == nullptr || entry->type == vtNone)
                continue;
            char head[64];
            if (HoScriptObject* object = entry->asObject()) {
                std::snprintf(head, sizeof head, " [%d] Object:\t", i);
                print(indent + head + (object->name != nullptr ? object->name : ""));
                if (firstVisit(object))
                    printProperties(object, indent + "- ");
            } else if (EValueArray* nested = entry->asArray()) {
                // A nested array gets no line of its own; its entries simply follow one level
                // deeper. If it was opened before, nothing is printed for it.
                if (firstVisit(nested))
                    printEntries(nested, indent + "- ");
            } else {
                std::snprintf(head, sizeof head, " [%d]: ", i);
                std::string text;
                appendValue(entry, text);
                print(indent + head + text);
            }
        }
    }

    static void appendValue(const EValue* value, std::string& out)
    {
        // Formatting into a separate string lets the cut apply to this value alone and not to text
        // already in `out`.
        std::string text;
        formatValueText(value, text);
        if (text.size() > kValueChars)
            text.resize(kValueChars);
        out += text;
    }

    void print(std::string line)
    {
        if (line.size() > kLineChars)
            line.resize(kLineChars);
        m_context->host()->deliverError(line.c_str());
    }

    HoScriptContext* m_context;
    // Never emptied, so a dumper serves a single dump; cmdDump builds a fresh one per call.
    std::vector<const void*> m_seen;
};

// The current time as seconds since 1970 (UTC), as an interned text.
void writeTimestamp(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = scriptargs::writeAt(context, command, 0);
    if (target == nullptr)
        return;
    // A 64-bit number has at most 20 digits, so the buffer cannot overflow. The stamp is text
    // because a float near 1700000000 can only step by 128 seconds.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, static_cast<uint64_t>(std::time(nullptr)));
    target->setText(gameStringTable().internString(text));
}

} // namespace

void setScriptObjectStore(HoScriptObjectStore* store)
{
    g_objectStore = store;
}

HoScriptObjectStore* scriptObjectStore()
{
    return g_objectStore;
}

void cmdDump(HoScriptContext* context, HoScriptCommand* command)
{
    if (HoScriptObject* object = objectAt(context, command, 0))
        ObjectDumper(context).dumpObject(object);
}

void cmdNewObject(HoScriptContext* context, HoScriptCommand* command)
{
    EValue* target = scriptargs::readAt(context, command, 0);
    if (target == nullptr)
        return;
    // If no object could be created, the target keeps its former value.
    if (HoScriptObject* object = context->createUniqueObject())
        target->setObject(object, vtObject);
}

void cmdResetObj(HoScriptContext* context, HoScriptCommand* command)
{
    // The object is cleared in place, so other values that refer to it see the change too.
    if (HoScriptObject* object = objectAt(context, command, 0))
        object->reset();
}

void cmdObjToStore(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptObject* object = objectAt(context, command, 0);
    const char* name = scriptargs::textAt(context, command, 1);
    if (object == nullptr || name == nullptr || g_objectStore == nullptr)
        return;
    // Position 2 is the revision flag and position 3 the folder flag. cmdStoreToObj has no
    // revision flag, so there the folder flag sits at position 2.
    const bool bump = holdsNumber(scriptargs::readAt(context, command, 2), 1.0f);
    g_objectStore->queueSave(object, name, storeFolder(context, command, 3), bump);
}

void cmdStoreToObj(HoScriptContext* context, HoScriptCommand* command)
{
    HoScriptObject* object = objectAt(context, command, 0);
    const char* name = scriptargs::textAt(context, command, 1);
    if (object == nullptr || name == nullptr || g_objectStore == nullptr)
        return;
    // The result is dropped, so the script gets no sign here that the store did not exist.
    g_objectStore->loadFromStore(object, name, storeFolder(context, command, 2));
}

void cmdGetTimestamp(HoScriptContext* context, HoScriptCommand* command)
{
    writeTimestamp(context, command);
}

void cmdGetTimestampLocal(HoScriptContext* context, HoScriptCommand* command)
{
    // No time zone offset is applied: both stamp commands write the same count, so either stamp
    // suits get_time_sec.
    writeTimestamp(context, command);
}

void cmdGetTimeSec(HoScriptContext* context, HoScriptCommand* command)
{
    const char* text = scriptargs::textAt(context, command, 1);
    if (text == nullptr)
        return;
    // Text that does not start with a number parses as 0, the same as "0"; in both cases the
    // target stays untouched.
    const long long stamp = std::strtoll(text, nullptr, 10);
    if (stamp == 0)
        return;
    EValue* target = scriptargs::writeAt(context, command, 0);
    // The subtraction is done in whole numbers before the conversion to float: 1700000100 -
    // 1700000000 gives exactly 100, which floats of the two stamps could not. A stamp in the
    // future gives a negative result.
    if (target != nullptr)
        target->setNumber(static_cast<float>(static_cast<long long>(std::time(nullptr)) - stamp));
}

void registerObjectCommandHandlers()
{
    setCommandHandler("dump", &cmdDump);
    setCommandHandler("new_object", &cmdNewObject);
    setCommandHandler("reset_obj", &cmdResetObj);
    setCommandHandler("obj_to_store", &cmdObjToStore);
    setCommandHandler("store_to_obj", &cmdStoreToObj);
    setCommandHandler("get_timestamp", &cmdGetTimestamp);
    setCommandHandler("get_timestamp_local", &cmdGetTimestampLocal);
    setCommandHandler("get_time_sec", &cmdGetTimeSec);
    // Shares the handler of get_time_sec, which matches the two stamp commands writing the same
    // count.
    setCommandHandler("get_time_sec_local", &cmdGetTimeSec);
}
