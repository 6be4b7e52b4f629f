#pragma once

#include <cstdint>

#include "Framework/EArray.h"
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

    // Empties the object: nested objects (of properties and of array
    // entries) are emptied too, array entries and properties become none,
    // then the bag forgets them. An object reached twice (an object that
    // refers to itself) is emptied once.
    void reset();

    // Called with every object being destroyed (the saved-games layer forgets
    // its pending saves of it). Main thread.
    using DestroyHook = void (*)(HoScriptObject* object);
    static void setDestroyHook(DestroyHook hook);

    const char* name = nullptr;
    EPropertiesArray properties;
    // Written through "*name" in write mode; none at creation.
    EValue valueSlot;
    // {this, vtObject}; "*name" in read mode gives it.
    EValue selfValue;
    HoScriptContext* context = nullptr;
    // The array properties already read while a store is being read into
    // the object (interned names); empty otherwise.
    EArray<const char*, 0> loadedArrayNames;
};
