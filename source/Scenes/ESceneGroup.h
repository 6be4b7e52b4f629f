#pragma once

#include <cstdint>
#include <string>

#include "Framework/ENamedArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class HoScene;
class ESceneElement;

// A named group of elements of one scene: the root group "*" of the scene,
// or a group of the scene file's "C" record. Elements are not owned.
class ESceneGroup {
public:
    ESceneGroup();
    virtual ~ESceneGroup();
    ESceneGroup(const ESceneGroup&) = delete;
    ESceneGroup& operator=(const ESceneGroup&) = delete;

    void initialize(HoScene* scene, const char* name);
    bool contains(const ESceneElement* element) const { return members.indexOf(const_cast<ESceneElement*>(element)) >= 0; }

    const char* name = nullptr;
    HoScene* scene = nullptr;
    // The group as a script value (type group).
    EValue selfValue;
    EArray<ESceneElement*> members;
    // The two integers of the "C" record; kept, read by no scene operation.
    int32_t fileValue1 = 0;
    int32_t fileValue2 = 0;
    // The saved mark: membership changed since loading ("group_add",
    // "group_remove", a restore).
    bool changed = false;
    EPropertiesArray properties;

    // Panning (no operation switches it on; kept for the pan steps).
    bool panEnabled = false;
    float panStepX = 0.0f;
    float panStepY = 0.0f;
    ESceneElement* panElement = nullptr;
    ESceneElement* panTarget = nullptr;
    bool panX = false;
    bool panY = false;
    bool limitX = false;
    bool limitY = false;
    bool fitsX = false;
    bool fitsY = false;
};
