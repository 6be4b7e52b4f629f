#pragma once

// Effects that change a number of the element (or a script variable) step by
// step and draw nothing: turns, a turn to an angle, a carry round a point, a
// move along an arc, the hover highlight, any numeric variable, the base
// size's breathing and the scale's bounce. They write the element's script
// values and forced values; the element's step copies the forced values over
// the script values.

#include "Scenes/HoEffect.h"

struct EValue;

// Turns the element by an angle over the steps.
class HoEffectRotate : public HoEffect {
public:
    HoEffectRotate(ESceneElement* element, float addedAngle, uint32_t steps);
    void tick() override;
    float target = 0.0f;
};

// Turns the element to an angle in [0, 360), counter-clockwise or clockwise.
class HoEffectRotateTo : public HoEffect {
public:
    HoEffectRotateTo(ESceneElement* element, float targetAngle, bool clockwise, uint32_t steps);
    void tick() override;
    float target = 0.0f;
    bool clockwise = false;
};

// Carries the element round a point by a total angle (degrees; positive is
// clockwise on the screen), optionally turning it along.
class HoEffectRotateAround : public HoEffect {
public:
    HoEffectRotateAround(ESceneElement* element, float centreX, float centreY, float angle, bool turns, float seconds);
    void tick() override;
    float centreX = 0.0f, centreY = 0.0f;
    float stepSin = 0.0f, stepCos = 1.0f;
    float endX = 0.0f, endY = 0.0f;
    float stepAngle = 0.0f;
    float remaining = 0.0f;
    bool turns = false;
    float finalAngle = 0.0f;
    bool positiveTotal = false;
};

// Moves the element along a quadratic curve to a point, through an apex at
// the arc height halfway (0: a straight line).
class HoEffectMove : public HoEffect {
public:
    HoEffectMove(ESceneElement* element, float toX, float toY, float height, uint32_t steps);
    void tick() override;
    float startX = 0.0f, startY = 0.0f;
    float endX = 0.0f, endY = 0.0f;
    float controlX = 0.0f, controlY = 0.0f;
};

// Drives a number toward a target: the hover highlight (Hover) or a script
// variable (Tick). The value's last step lands on the target.
class HoEffectValue : public HoEffect {
public:
    HoEffectValue(ESceneElement* element, int32_t type, EValue* value, float target, float seconds, bool keepsBusy);
    void tick() override;
    const EValue* drivenValue() const override { return value; }
    EValue* value = nullptr;
    float target = 0.0f;
    bool keepsBusy = false;
};

// "effect_hoverin" and "effect_hoverout": the element's "highlight" to the
// given value (in: a value in [-1, 1), else 1; out: 0).
HoEffectValue* newHoverEffect(ESceneElement* element, float seconds, bool in, bool keepsBusy, float highlight);
// "effect_tick": a variable to a target, attached to an element of the scene.
HoEffectValue* newTickEffect(ESceneElement* host, EValue* variable, float target, float seconds);

// Makes the base size breathe; never ends by itself.
class HoEffectWobble : public HoEffect {
public:
    // A step of 0 gives 0.2 with amplitude 7; amplitude 0 gives 7.
    HoEffectWobble(ESceneElement* element, float step, float amplitude);
    void tick() override;
    float startWidth = 0.0f, startHeight = 0.0f;
    bool growing = true;
    float step = 0.2f;
    float amplitude = 7.0f;
};

// Makes the scale bounce and settle; one per element at a time.
class HoEffectWobbleOnce : public HoEffect {
public:
    explicit HoEffectWobbleOnce(ESceneElement* element);
    ~HoEffectWobbleOnce() override;
    void tick() override;
    void finish() override;
    // Whether the element runs one now.
    static bool isRunningOn(const ESceneElement* element);

    float startScaleX = 0.0f, startScaleY = 0.0f;
    float phase = 0.0f;
    float amplitudeX = -0.2f, amplitudeY = -0.2f;
    float phaseStep = 10.0f;
    float strength = 1.0f;
    float decay = 0.97f;
    float smoothing = 5.0f;
    float baseScaleX = 0.0f, baseScaleY = 0.0f;

private:
    void release();
};
