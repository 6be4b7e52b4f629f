/*
 * Records move between two lists: a lookup that misses takes a spare one before asking the pool,
 * and clearing makes all spare.
 */
#include "Framework/EPropertiesArray.h"

EPropertiesArray::EPropertiesArray() = default;

// The values live in the pool; the list only refers to them.
EPropertiesArray::~EPropertiesArray()
{
    m_values.clear();
    m_spare.clear();
}

void EPropertiesArray::clear()
{
    // Must run before the list is emptied, which would lose the pointers.
    for (int32_t i = 0; i < m_values.count(); ++i)
        m_spare.append(m_values[i]);
    m_values.clear();
}

ENamedValue* EPropertiesArray::findValue(const char* name, bool create)
{
    if (ENamedValue* value = m_values.findByName(name))
        return value;
    if (!create)
        return nullptr;
    ENamedValue* value = m_spare.count() > 0 ? m_spare.removeAt(m_spare.count() - 1) : m_pool.allocate();
    // A spare record still holds its old value.
    value->value = EValue();
    value->name = name;
    m_values.append(value);
    return value;
}
