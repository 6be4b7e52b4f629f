#pragma once

#include <cstdint>
#include <string>

#include "Framework/ENamedArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class HoScene;
class ESceneElement;

// A named group of elements of one scene.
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
    EArray<ESceneElement*> members;
    bool changed = false;
    EValue selfValue;
    EPropertiesArray properties;
};
