#pragma once

// What a saved game keeps of an element, besides its custom properties: the
// animation window, the forced position, depth, colour and angle, the
// interaction marks, the links to other elements and the texts. A plain
// record: the saves read and write its fields, the element hands one out
// (ESceneElement::savedState) and takes one back
// (ESceneElement::restoreSavedState).

#include <cstdint>

#include "Framework/EValue.h"

class ESceneElement;
class HoSound;

struct ESceneElementSavedState {
    // Timeline, in hundredths of a second.
    int32_t animateFrom = 0;
    int32_t animateTo = 0;
    float animateSpeed = 1.0f;
    float currentTime = 0.0f;
    bool isAnimating = false;
    bool animateIsEffect = false;

    // Values the script forced.
    bool hasForcedPosition = false;
    float forcedX = 0.0f;
    float forcedY = 0.0f;
    bool hasForcedZ = false;
    float forcedZ = 0.0f;
    bool hasForcedColor = false;
    float forcedR = 0.0f;
    float forcedG = 0.0f;
    float forcedB = 0.0f;
    float forcedA = 0.0f;
    bool hasForcedAngle = false;
    float forcedAngle = 0.0f;
    float customAlpha = 1.0f;

    ESceneElement* parent = nullptr;
    bool visible = true;
    EValue active = EValue::makeNumber(1.0f);
    EValue proActive = EValue::makeNumber(0.0f);

    // Interaction.
    bool lookable = false;
    bool pickable = false;
    bool gotoable = false;
    bool movable = false;
    ESceneElement* forcedBounder = nullptr;
    uint8_t movingType = 0;
    bool rotatable = false;
    bool clickable = false;
    bool slidable = false;
    bool takeable = false;
    int8_t pointerIndex = -1;
    EValue noHint = EValue::makeNumber(0.0f);

    // The element whose particle definition runs on this one (itself for its
    // own; null while none runs) and the element whose picture it shows.
    // restoreSavedState leaves both alone: the loader restarts the particles
    // (restartParticlesFrom) and borrows the picture.
    ESceneElement* particleOwner = nullptr;
    ESceneElement* imageElement = nullptr;

    HoSound* hoverSound = nullptr;
    float hoverVolume = 0.0f;

    // Texts.
    EValue text = EValue::makeNumber(0.0f);
    EValue textKey;
    EValue textColorR = EValue::makeNumber(1.0f);
    EValue textColorG = EValue::makeNumber(1.0f);
    EValue textColorB = EValue::makeNumber(1.0f);
};
