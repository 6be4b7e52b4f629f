#pragma once

// A picture, text or other object placed in a scene. Main thread only; the
// name is an interned text (HoStringTable.h) and compares by pointer.

#include <cstdint>
#include <string>

#include "Framework/ENamedArray.h"
#include "Framework/EPropertiesArray.h"
#include "Framework/EProducer.h"
#include "Framework/EValue.h"

class HoScene;
class HoScriptSignal;

// A {frame, signal} pair of the script command "event": the element marks the
// signal fired when its timeline reaches the frame (hundredths of a second).
struct EScriptEvent {
    int32_t frame = 0;
    HoScriptSignal* signal = nullptr;
};

// A picture, text or other object placed in a scene.
class ESceneElement {
public:
    ESceneElement();
    virtual ~ESceneElement();
    ESceneElement(const ESceneElement&) = delete;
    ESceneElement& operator=(const ESceneElement&) = delete;

    // Sets the owning scene and the (interned) name; "" gives an unnamed
    // element. The self value points to the element.
    virtual void initialize(HoScene* scene, const char* name);

    // The built-in value of an interned property name ("x", "y", "alpha" ...)
    // or null. This element keeps its built-in values in `builtIns`, a bag of
    // its own, so that a test or a scene can fill in whatever it needs.
    virtual EValue* getProperty(const char* name);

    const char* name = nullptr;
    HoScene* scene = nullptr;
    EValue selfValue;
    // Custom properties that scripts add.
    EPropertiesArray properties;
    // The built-in values answered by getProperty.
    EPropertiesArray builtIns;
    // Set when a script resolves the element; only such elements are saved.
    bool usedByScript = false;
    bool touched = false;
    bool visible = true;
    EArray<EScriptEvent*> frameEvents; // owned records
};
