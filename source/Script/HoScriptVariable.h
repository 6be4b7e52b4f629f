#pragma once

#include <cstdint>

#include "Framework/EValue.h"

class HoScriptContext;

// A script variable. Its value pointer never changes after creation (the
// value lives in a pool), so a parameter bound to the variable always sees
// its current value.
class HoScriptVariable {
public:
    const char* name = nullptr; // interned
    EValue* value = nullptr;
    // Set for every variable the context makes; the saved forms skip
    // variables without it (the scene's "$" element variables).
    bool saved = false;
    HoScriptContext* context = nullptr;
};
