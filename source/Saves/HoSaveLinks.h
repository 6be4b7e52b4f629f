#pragma once

#include <cstdint>
#include <vector>

#include "Framework/EValue.h"

// What the save archives need of the content: names of the things a saved
// value refers to, and finding them again by name. The content implements
// it; the archives never see the content's classes.
//
// Reference kinds are the value kinds vtElement, vtGroup, vtScene,
// vtInventoryItem, vtSound, vtFunction, vtTask and vtSignal; targets are the
// objects such values point at.
class HoSaveLinks {
public:
    virtual ~HoSaveLinks() = default;

    // The target's name (interned), or null when it has none.
    virtual const char* nameOf(int32_t kind, const void* target) = 0;
    // The scene holding an element or group, or whose script context holds a
    // function, task or signal; null for the other kinds.
    virtual void* sceneOf(int32_t kind, const void* target) = 0;
    // Finds a target by name: scenes, inventory items and sounds by name alone
    // (scene null), elements and groups inside the scene, functions, tasks and
    // signals found or created in the scene's script context. A sound found
    // keeps a reference for the caller. Null when nothing has that name.
    virtual void* find(int32_t kind, void* scene, const char* name) = 0;

    // A new empty script array from the engine's pool.
    virtual EValueArray* newArray() = 0;
    // A new value of kind none from the content's pool.
    virtual EValue* newValue() = 0;

    // The names (interned) of every scene of the content, in catalogue order.
    virtual std::vector<const char*> sceneNames() = 0;
    // Whether a saved scene's file may be written now: false for a scene of a
    // lazily loaded family that is not loaded.
    virtual bool sceneFilesWritable(void* scene) = 0;
};
