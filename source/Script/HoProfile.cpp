/*
 * Keeps a profile's script variables in a table searched by interned name and makes missing ones
 * on demand from the profile's own pools. A new name with a two-digit ending is also entered in
 * the array of its base variable. Because the table only points into the pools, both have to be
 * destroyed or exchanged together.
 */
#include "Script/HoProfile.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "Framework/HoStringTable.h"
#include "Script/HoScriptVariable.h"

namespace {

constexpr size_t kMaxBaseName = 63;

// The index of an array-entry name ("name_07" gives 7), or -1.
int32_t entryIndexOf(const char* name)
{
    const size_t length = std::strlen(name);
    // A bare ending such as "_07" has no base name in front of it and so is no array entry.
    if (length <= 3)
        return -1;
    const char* tail = name + length - 3;
    if (tail[0] != '_' || !std::isdigit(static_cast<unsigned char>(tail[1])) ||
        !std::isdigit(static_cast<unsigned char>(tail[2])))
        return -1;
    return (tail[1] - '0') * 10 + (tail[2] - '0');
}

} // namespace

HoProfile::HoProfile()
    : m_values(new EProducer<EValue>()),
      m_variablePool(new EProducer<HoScriptVariable>()),
      m_arrays(new EProducer<EValueArray>())
{
    m_variables.setGrowStep(10);
}

HoProfile::~HoProfile()
{
    // The table is emptied before the pools that its pointers lead into are deleted.
    m_variables.clear();
    delete m_arrays;
    delete m_variablePool;
    delete m_values;
}

HoScriptVariable* HoProfile::getVariable(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The variable keeps this interned pointer as its name, so the caller's string need not
    // outlive the call.
    const char* key = gameStringTable().internString(name);
    if (HoScriptVariable* found = m_variables.findByName(key))
        return found;
    HoScriptVariable* variable = m_variablePool->allocate();
    variable->name = key;
    variable->value = m_values->allocate();
    variable->saved = true;
    variable->context = nullptr;
    m_variables.append(variable);

    // Reached only for a new variable, since a known name has returned above. The recursion ends
    // because each base is three characters shorter: "a_01_02" makes "a_01", which in turn makes
    // "a".
    const int32_t index = entryIndexOf(key);
    if (index >= 0) {
        std::string base(key, std::strlen(key) - 3);
        if (base.size() > kMaxBaseName)
            base.resize(kMaxBaseName);
        HoScriptVariable* whole = getVariable(base.c_str());
        if (whole != nullptr && whole != variable) {
            EValueArray* array = whole->value->asArray();
            if (array == nullptr) {
                array = m_arrays->allocate();
                whole->value->setObject(array, vtArray);
            }
            array->setAt(index, variable->value);
        }
    }
    return variable;
}

void HoProfile::clear()
{
    if (nameValue != nullptr)
        nameValue->clear();
    // Only the values change, so pointers to the variables stay valid.
    for (HoScriptVariable* variable : m_variables)
        if (variable != nullptr && variable->value != nullptr)
            variable->value->clear();
}

const char* HoProfile::nameText() const
{
    if (nameValue == nullptr || nameValue->type != vtText)
        return nullptr;
    return nameValue->payload.text;
}

void HoProfile::setNameText(const char* text)
{
    if (nameValue == nullptr)
        nameValue = m_values->allocate();
    nameValue->setText(text != nullptr ? gameStringTable().internString(text) : nullptr);
}

void HoProfile::swapVariables(HoProfile& other)
{
    // The variables live in the pools, so the pools move with the tables; otherwise one profile
    // would list records that the other one frees.
    std::swap(m_values, other.m_values);
    std::swap(m_variablePool, other.m_variablePool);
    std::swap(m_arrays, other.m_arrays);
    // Holds this profile's pointers while its table is emptied and refilled from the other.
    ENamedArray<HoScriptVariable*> mine;
    for (HoScriptVariable* variable : m_variables)
        mine.append(variable);
    m_variables.clear();
    for (HoScriptVariable* variable : other.m_variables)
        m_variables.append(variable);
    other.m_variables.clear();
    for (HoScriptVariable* variable : mine)
        other.m_variables.append(variable);
}
