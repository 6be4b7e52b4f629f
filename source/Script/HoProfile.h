#pragma once

#include <cstdint>

#include "Framework/ENamedArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class HoScriptVariable;

// A player profile: its name and the script variables that follow the
// player across contents ("#&" names). Variables, their values and the
// arrays made for array-entry names ("name_07") come from the profile's own
// pools, so no profile value depends on a scene. Main thread only.
class HoProfile {
public:
    HoProfile();
    ~HoProfile();
    HoProfile(const HoProfile&) = delete;
    HoProfile& operator=(const HoProfile&) = delete;

    // Finds or makes the variable of that name (interned here). A new one
    // holds a new none value and is saved. A name longer than 3 characters
    // ending in "_" and two digits also gets (or makes) its base variable
    // (the name without those three characters, at most 63 characters),
    // whose value becomes an array when it is none, and the new value is
    // stored at the index the digits give.
    HoScriptVariable* getVariable(const char* name);
    // The name value and every variable's value become none; the variables
    // stay.
    void clear();

    // The name's value (shared with the system variable that names the
    // profile, when bound); null when none.
    EValue* nameValue = nullptr;
    // The name as a text, or null when the name value is no text.
    const char* nameText() const;
    // Sets the name value (made from the pool when missing) to a text.
    void setNameText(const char* text);

    const ENamedArray<HoScriptVariable*>& variables() const { return m_variables; }
    // Exchanges the variable tables (and their pools) of two profiles.
    void swapVariables(HoProfile& other);

private:
    EProducer<EValue>* m_values;
    EProducer<HoScriptVariable>* m_variablePool;
    EProducer<EValueArray>* m_arrays;
    ENamedArray<HoScriptVariable*> m_variables;
};
