#pragma once

// What a saved game keeps of an element, besides its custom properties: the
// animation window, the forced position, depth, colour and angle, the
// interaction marks, the links to other elements and the texts. A plain
// record: the saves read and write its fields, the element hands one out
// (ESceneElement::savedState) and takes one back
// (ESceneElement::restoreSavedState). The forced values are the element's
// own group (ESceneElementForced), taken over whole.

#include <cstdint>

#include "Framework/EValue.h"
#include "Scenes/ESceneElementForced.h"

class ESceneElement;
class HoSound;

struct ESceneElementSavedState : ESceneElementForced {
    // Timeline, in hundredths of a second.
    int32_t animateFrom = 0;
    int32_t animateTo = 0;
    float animateSpeed = 1.0f;
    float currentTime = 0.0f;
    bool isAnimating = false;
    bool animateIsEffect = false;

    // The opacity factor of "blend"; the forced values are the base group.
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
