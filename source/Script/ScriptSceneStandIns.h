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
    // "count" rounded half away from zero; 0 when it is not a number.
    int32_t getCount();

    const char* name = nullptr;
    EValue selfValue;
    // The elements the item can be used on, gathered by the "on_use" blocks
    // of each step's pointer scan (not owned); whether it is used up.
    EArray<ESceneElement*> targets;
    bool used = false;
    // 0 plain, 1 apparatus, 2 list entry, 3 plus, 4 group.
    int32_t kind = 0;
    // The picture box on the strip (design coordinates), its fade at the
    // ends of the visible window (0..1), and the picking animations of the
    // item still flying.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float visibility = 1.0f;
    int32_t pickAnimations = 0;
    EPropertiesArray properties;
    EPropertiesArray builtIns;
};
