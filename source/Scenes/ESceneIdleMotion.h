#pragma once

// The idle motion of an element (the scene file's record "D"): an endless,
// optionally randomised motion without script code: an angle swing, a
// movement along a cosine path or a random curved path, a scale pulse and an
// alpha pulse. The element owns the record, starts it once at set-up and
// steps it once per logic step (10 ms) while it is ticked.
//
// Random values come from the engine's MT19937 generator (KRandom.h), so a
// seeded generator gives the same motion every run. Main thread only.

#include <cstdint>

#include "Framework/KVector2.h"

class ESceneElement;

// The 17 settings of the record, in file order, with the file's units.
struct ESceneIdleMotionSettings {
    int32_t enabled = 0;          // 1 turns the motion on; anything else leaves it idle
    float swingPeriod = 0.0f;     // seconds; 0: no swing
    float swingAmplitude = 0.0f;  // degrees
    int32_t swingRandom = 0;      // non-zero: period and amplitude change every half swing
    float scalePeriod = 0.0f;     // seconds
    float scaleAmountX = 0.0f;    // percent
    float scaleAmountY = 0.0f;    // percent
    int32_t scaleRandom = 0;
    int32_t moveEasing = 0;       // non-zero: random paths are eased
    float movePeriod = 0.0f;      // seconds
    float moveRangeX = 0.0f;      // game pixels
    float moveRangeY = 0.0f;
    int32_t moveRandomX = 0;
    int32_t moveRandomY = 0;
    float alphaPeriod = 0.0f;     // seconds
    float alphaAmount = 0.0f;     // percent
    int32_t alphaRandom = 0;
};

class ESceneIdleMotion {
public:
    // All settings and state 0. The element is not owned and must outlive the
    // record.
    explicit ESceneIdleMotion(ESceneElement* element);
    ESceneIdleMotion(const ESceneIdleMotion&) = delete;
    ESceneIdleMotion& operator=(const ESceneIdleMotion&) = delete;

    // The settings the scene reader fills before start.
    ESceneIdleMotionSettings& settings() { return m_settings; }
    const ESceneIdleMotionSettings& settings() const { return m_settings; }

    // Once, when the element is set up: takes the element's "angle", "x",
    // "y", "sx", "sy" and "alpha" as the base of the motion and turns the
    // periods into logic steps. Nothing unless enabled is 1.
    void start();
    // One logic step: writes the element's "angle", "x", "y", "sx" and "sy"
    // and the alpha offset. Nothing unless enabled is 1.
    void update();

    // The quadratic Bézier curve of the random path's three points (start,
    // control, end) at parameter t (0..1).
    KVector2 pointOnCurve(float t) const;

    bool isEnabled() const { return m_settings.enabled == 1; }
    // Whether the element adds alphaOffset() to its alpha: the alpha pulse
    // has a period.
    bool pulsesAlpha() const { return isEnabled() && m_alphaPeriod != 0.0f; }
    // Added to the element's alpha (a fraction, may be negative).
    float alphaOffset() const { return m_alphaOffset; }

    // State, for tests and saved views of the motion.
    const KVector2* curve() const { return m_curve; }
    float homeX() const { return m_homeX; }
    float homeY() const { return m_homeY; }
    float swingBase() const { return m_swingBase; }
    float swingLimitLow() const { return m_swingLimitLow; }
    float swingLimitHigh() const { return m_swingLimitHigh; }
    // +1 while the angle rises, -1 while it falls.
    int32_t swingDirection() const { return m_swingDirection; }
    float swingPeriodSteps() const { return m_swingPeriod; }
    float swingAmplitude() const { return m_swingAmplitude; }
    float movePeriodSteps() const { return m_movePeriod; }
    float moveRangeX() const { return m_rangeX; }
    float moveRangeY() const { return m_rangeY; }
    float scalePeriodSteps() const { return m_scalePeriod; }
    float scaleAmountX() const { return m_scaleAmountX; }
    float scaleAmountY() const { return m_scaleAmountY; }
    float baseScaleX() const { return m_baseScaleX; }
    float baseScaleY() const { return m_baseScaleY; }
    float alphaPeriodSteps() const { return m_alphaPeriod; }
    float alphaAmount() const { return m_alphaAmount; }
    float baseAlpha() const { return m_baseAlpha; }
    int32_t swingCounter() const { return m_swingCounter; }
    int32_t moveCounter() const { return m_moveCounter; }
    int32_t scaleCounter() const { return m_scaleCounter; }
    int32_t alphaCounter() const { return m_alphaCounter; }

private:
    void randomiseSwingAtStart();
    void randomiseMovement();
    void randomiseScale();
    void randomiseAlpha();
    // A new random path on one axis (0 x, 1 y) from the element's current
    // position.
    void newCurve(int axis, float current, float home, float range);
    void updateSwing();
    void updateMovement();
    void updateScale();
    void updateAlpha();

    ESceneElement* m_element;
    ESceneIdleMotionSettings m_settings;

    KVector2 m_curve[3];
    float m_homeX = 0.0f;
    float m_homeY = 0.0f;
    float m_swingBase = 0.0f;
    float m_swingLimitLow = 0.0f;
    float m_swingLimitHigh = 0.0f;
    int32_t m_swingDirection = 0;
    float m_baseScaleX = 0.0f;
    float m_baseScaleY = 0.0f;
    float m_alphaOffset = 0.0f;
    float m_baseAlpha = 0.0f;

    // Current and set values; periods in logic steps, scale and alpha
    // amounts as fractions.
    float m_swingPeriod = 0.0f;
    float m_setSwingPeriod = 0.0f;
    float m_swingAmplitude = 0.0f;
    float m_movePeriod = 0.0f;
    float m_setMovePeriod = 0.0f;
    float m_rangeX = 0.0f;
    float m_rangeY = 0.0f;
    float m_scalePeriod = 0.0f;
    float m_setScalePeriod = 0.0f;
    float m_scaleAmountX = 0.0f;
    float m_scaleAmountY = 0.0f;
    float m_setScaleAmountX = 0.0f;
    float m_setScaleAmountY = 0.0f;
    float m_alphaPeriod = 0.0f;
    float m_setAlphaPeriod = 0.0f;
    float m_alphaAmount = 0.0f;
    float m_setAlphaAmount = 0.0f;

    int32_t m_swingCounter = 0;
    int32_t m_moveCounter = 0;
    int32_t m_scaleCounter = 0;
    int32_t m_alphaCounter = 0;
};
