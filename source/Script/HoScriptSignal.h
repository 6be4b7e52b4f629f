#pragma once

#include <cstdint>

#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"

class HoScriptContext;

// A script signal. Cycle: idle, counting down, fire-next, fired for exactly
// one step, idle.
class HoScriptSignal {
public:
    // Sets context, name, the name and self values, "active" 1, idle.
    void init(HoScriptContext* context, const char* name);

    // "name" (text), "scene" (the owning context's scene), "active"; null for
    // other names.
    EValue* getProperty(const char* name);

    HoScriptContext* context = nullptr;
    const char* name = nullptr;
    EValue nameValue;
    EValue selfValue;
    bool fired = false;
    bool fireNext = false;
    bool waitedOn = false;
    // Steps left until fire-next; 0 when idle.
    int32_t countdown = 0;
    EValue activeValue;
    EPropertiesArray properties;
};
