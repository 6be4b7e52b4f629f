#pragma once

#include <cstdint>

#include "Framework/EPropertiesArray.h"
#include "Framework/EValue.h"

class HoScriptContext;

// A script object: a named bag of properties made at run time ("*name",
// "new_object"). Lives as long as its context.
class HoScriptObject {
public:
    HoScriptObject();
    virtual ~HoScriptObject();
    HoScriptObject(const HoScriptObject&) = delete;
    HoScriptObject& operator=(const HoScriptObject&) = delete;

    // The property of that name (interned here), added as none when `create`
    // is set; else null when absent.
    virtual EValue* getProperty(const char* name, bool create);

    void init(HoScriptContext* context, const char* name);

    const char* name = nullptr;
    EPropertiesArray properties;
    // Written through "*name" in write mode; none at creation.
    EValue valueSlot;
    // {this, vtObject}; "*name" in read mode gives it.
    EValue selfValue;
    HoScriptContext* context = nullptr;
};
