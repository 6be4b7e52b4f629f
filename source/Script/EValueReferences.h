#pragma once

// The reference records of parsed commands: array indexing, property access
// and objects of other scenes. Each comes from a pool of the script context
// and lives as long as the context.

#include <cstdint>

#include "Framework/EValue.h"

// base[first] or base[first, second] (element first * 10 + second).
struct EValueIndexing {
    EValue base;
    EValue first;
    // Null when the reference has no second index.
    EValue* second = nullptr;
};

// object.name
struct EValueProperty {
    EValue object;
    const char* name = nullptr; // interned
};

// scene::name
struct EValueSceneObject {
    // A vtScene, or a reference that resolves to one.
    EValue scene;
    // A vtText, or a variable reference that resolves to a text.
    EValue name;
    // vtElement, vtGroup, vtFunction, vtTask, vtSignal or vtVariable.
    int32_t kind = 0;
};
