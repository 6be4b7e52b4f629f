#include "Script/HoScriptObject.h"

#include "Framework/HoStringTable.h"

HoScriptObject::HoScriptObject() = default;
HoScriptObject::~HoScriptObject() = default;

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
