#pragma once

// The inventory item as the scripts see it, until the content builds the
// full one. Main thread only.

#include <cstdint>
#include <string>

#include "Framework/ENamedArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

#include "Scenes/HoScene.h"

// An inventory item as the scripts see it.
class HoInventoryItem {
public:
    HoInventoryItem();
    virtual ~HoInventoryItem();
    HoInventoryItem(const HoInventoryItem&) = delete;
    HoInventoryItem& operator=(const HoInventoryItem&) = delete;

    // The built-in value of an interned property name ("count", "max_count"
    // ...) or null; kept in `builtIns` here.
    virtual EValue* getProperty(const char* name);

    const char* name = nullptr;
    EValue selfValue;
    EPropertiesArray properties;
    EPropertiesArray builtIns;
};
