#include "Framework/EPropertiesArray.h"

EPropertiesArray::EPropertiesArray() = default;

// The values live in the pool; the list only refers to them.
EPropertiesArray::~EPropertiesArray()
{
    m_values.clear();
}

ENamedValue* EPropertiesArray::findValue(const char* name, bool create)
{
    if (ENamedValue* value = m_values.findByName(name))
        return value;
    if (!create)
        return nullptr;
    ENamedValue* value = m_pool.allocate();
    value->value = EValue();
    value->name = name;
    m_values.append(value);
    return value;
}
