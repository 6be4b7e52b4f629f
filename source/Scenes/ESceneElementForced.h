#pragma once

// The values the script forced on an element: while a flag is set, its
// values replace the element's own "x" and "y", "z", colour and "angle" each
// time the element is placed (ESceneElement::updateTransform). One value
// group, defined once: the element holds it (ESceneElement derives from it
// like from its other value groups) and a saved game keeps it whole
// (ESceneElementSavedState derives from it too), so the two cannot drift
// apart. The forced scale is not in it: saved games do not keep it
// (ESceneElementForcedScale).

struct ESceneElementForced {
    bool hasForcedPosition = false;
    float forcedX = 0.0f;
    float forcedY = 0.0f;
    bool hasForcedZ = false;
    float forcedZ = 0.0f;
    bool hasForcedColor = false;
    // Colour and opacity, 0..1.
    float forcedR = 0.0f;
    float forcedG = 0.0f;
    float forcedB = 0.0f;
    float forcedA = 0.0f;
    bool hasForcedAngle = false;
    // Degrees.
    float forcedAngle = 0.0f;
};
