/*
 * Keeps script objects as bags of values found by interned name, and empties them together with
 * the objects they reach. init must run before selfValue names the object. A reset walks nested
 * objects depth first, sharing one visited list.
 */
#include "Script/HoScriptObject.h"

#include <vector>

#include "Framework/HoStringTable.h"

namespace {

HoScriptObject::DestroyHook g_destroyHook = nullptr;

void resetObject(HoScriptObject* object, std::vector<HoScriptObject*>& visited)
{
    for (HoScriptObject* seen : visited)
        if (seen == object)
            return;
    // Recorded before going deeper, so cycles end: if A holds B and B holds A, the second visit to
    // A returns at once. It also keeps A's bag from being cleared while the outer loop still walks
    // it.
    visited.push_back(object);
    object->loadedArrayNames.clear();
    const ENamedArray<ENamedValue*>& values = object->properties.values();
    for (int32_t i = 0; i < values.count(); ++i) {
        EValue& value = values[i]->value;
        if (HoScriptObject* nested = value.asObject()) {
            resetObject(nested, visited);
        } else if (EValueArray* array = value.asArray()) {
            for (int32_t k = 0; k < array->count(); ++k) {
                EValue* entry = (*array)[k];
                if (entry == nullptr)
                    continue;
                // Only objects directly in the array are followed; an entry that is itself an
                // array is just cleared.
                if (HoScriptObject* nestedEntry = entry->asObject())
                    resetObject(nestedEntry, visited);
                entry->clear();
            }
        }
        value.clear();
    }
    object->properties.clear();
}

} // namespace

HoScriptObject::HoScriptObject() = default;
HoScriptObject::~HoScriptObject()
{
    // Runs before the members are destroyed, so the hook can still read the name and properties.
    if (g_destroyHook != nullptr)
        g_destroyHook(this);
}

void HoScriptObject::setDestroyHook(DestroyHook hook)
{
    g_destroyHook = hook;
}

void HoScriptObject::init(HoScriptContext* owner, const char* objectName)
{
    context = owner;
    name = objectName;
    valueSlot.clear();
    selfValue.setObject(this, vtObject);
}

EValue* HoScriptObject::getProperty(const char* propertyName, bool create)
{
    if (propertyName == nullptr)
        return nullptr;
    const char* key = gameStringTable().internString(propertyName);
    ENamedValue* value = properties.findValue(key, create);
    return value != nullptr ? &value->value : nullptr;
}

void HoScriptObject::reset()
{
    std::vector<HoScriptObject*> visited;
    resetObject(this, visited);
}
