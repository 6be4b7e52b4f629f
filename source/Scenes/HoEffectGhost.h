#pragma once

// The ghost: an element appears (grows from half to full scale) or vanishes
// (shrinks to half) while two glowing copies of it, drawn additively and
// warped, swell around it and fade. The copies are real elements of the
// scene for the duration of the effect (the scene ticks and draws them);
// each owns only its picture: what else the element owns (Spine object,
// shader, text-edit field, continuations) stays the element's.

#include "Scenes/HoEffect.h"

class HoEffectGhost : public HoEffect {
public:
    enum Mode : uint32_t { kVanish = 1, kAppear = 2 };

    // Null when the element has no picture.
    static HoEffectGhost* create(ESceneElement* element, float seconds, Mode mode, bool keepsBusy);
    ~HoEffectGhost() override;
    void tick() override;

    ESceneElement* outer = nullptr;
    ESceneElement* inner = nullptr;

private:
    HoEffectGhost(ESceneElement* element, float seconds, Mode mode, bool keepsBusy);
    ESceneElement* copyOf(ESceneElement* source);
    void dropCopy(ESceneElement*& copy);

    bool m_usable = false;
    float m_halfScaleX = 0.0f, m_halfScaleY = 0.0f;
    float m_elementStepX = 0.0f, m_elementStepY = 0.0f;
    float m_outerStepX = 0.0f, m_outerStepY = 0.0f;
    float m_innerStepX = 0.0f, m_innerStepY = 0.0f;
    float m_alphaStep1 = 0.0f, m_alphaStep2 = 0.0f;
    float m_elementAlphaStep = 0.0f;
    uint32_t m_mode = kVanish;
    float m_savedScaleX = 0.0f, m_savedScaleY = 0.0f;
    bool m_keepsBusy = false;
    bool m_copiesLocked = false;
};
