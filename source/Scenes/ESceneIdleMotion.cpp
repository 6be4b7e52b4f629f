/*
 * Keeps one scene element in gentle motion: start() takes the element's values as bases and turns
 * seconds into steps, then update() advances swing, movement, scale and alpha side by side. Each
 * of the four has a counter that runs up to a period; the step that finds it there writes nothing,
 * but resets it and draws new values where the settings ask for them. Later draws scale the m_set
 * values or the settings, which stay fixed, so repeated draws do not drift. start() has to run
 * first, since the periods and amounts are 0 before it.
 */
#include "Scenes/ESceneIdleMotion.h"

#include <algorithm>
#include <cmath>

#include "Engine/System/KRandom.h"
#include "Scenes/ESceneElement.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Logic steps per second.
constexpr float kStepsPerSecond = 100.0f;

// A uniform draw between low and high.
float randomBetween(float low, float high)
{
    // Each call makes one draw, so an added, dropped or reordered call changes the motion that a
    // seed gives.
    return low + (high - low) * randomUnitFloat();
}

float numberOf(const EValue& value)
{
    return value.numberOr(0.0f);
}

} // namespace

ESceneIdleMotion::ESceneIdleMotion(ESceneElement* element) : m_element(element) {}

void ESceneIdleMotion::start()
{
    if (!isEnabled() || m_element == nullptr)
        return;
    const ESceneIdleMotionSettings& s = m_settings;
    ESceneElement& e = *m_element;

    // Swing: the angle starts at the low limit and rises; every half swing
    // starts from where the last one ended, so the first one does too.
    m_swingAmplitude = s.swingAmplitude;
    if (s.swingPeriod > 0.0f) {
        // With an angle of 10 and an amplitude of 15 the limits are -5 and 25; the element jumps
        // to -5 here and swings up from there.
        const float base = numberOf(e.angle);
        m_swingLimitLow = base - s.swingAmplitude;
        m_swingLimitHigh = base + s.swingAmplitude;
        e.angle.setNumber(m_swingLimitLow);
        m_swingBase = m_swingLimitLow;
        m_swingDirection = 1;
        m_swingCounter = 0;
        m_setSwingPeriod = s.swingPeriod * kStepsPerSecond;
        m_swingPeriod = m_setSwingPeriod;
    }

    // Movement.
    const float x = numberOf(e.x);
    const float y = numberOf(e.y);
    m_homeX = x;
    m_homeY = y;
    m_setMovePeriod = s.movePeriod * kStepsPerSecond;
    m_movePeriod = m_setMovePeriod;
    m_rangeX = s.moveRangeX;
    m_rangeY = s.moveRangeY;
    m_curve[0] = KVector2(x, y);
    // newCurve() replaces these points on a random axis, but first reads m_curve[2] as the end of
    // the previous path, so they must be set before any draw below.
    m_curve[1].x = x + randomBetween(0.5f, 1.5f) * s.moveRangeX;
    m_curve[2].x = x - s.moveRangeX;
    m_curve[1].y = y + s.moveRangeY;
    m_curve[2].y = y - s.moveRangeY;

    // Scale pulse.
    if (numberOf(e.sx) != 0.0f) {
        m_baseScaleX = numberOf(e.sx);
        m_baseScaleY = numberOf(e.sy);
    }
    m_setScaleAmountX = s.scaleAmountX * 0.01f;
    m_setScaleAmountY = s.scaleAmountY * 0.01f;
    m_scaleAmountX = m_setScaleAmountX;
    m_scaleAmountY = m_setScaleAmountY;
    m_setScalePeriod = s.scalePeriod * kStepsPerSecond;
    m_scalePeriod = m_setScalePeriod;

    // Alpha pulse.
    m_setAlphaAmount = s.alphaAmount * 0.01f;
    m_alphaAmount = m_setAlphaAmount;
    m_baseAlpha = numberOf(e.alpha);
    m_setAlphaPeriod = s.alphaPeriod * kStepsPerSecond;
    m_alphaPeriod = m_setAlphaPeriod;

    // The draws come last because they build on the m_set values, the home position and the curve
    // set above.
    if (s.swingRandom != 0)
        randomiseSwingAtStart();
    randomiseMovement();
    if (s.scaleRandom != 0)
        randomiseScale();
    if (s.alphaRandom != 0)
        randomiseAlpha();
}

void ESceneIdleMotion::randomiseSwingAtStart()
{
    // Rounding down to whole steps lets the counter land exactly on the period, where 1 - cos
    // reaches its full 2.
    m_swingPeriod = std::floor(m_setSwingPeriod * randomBetween(0.8f, 1.2f));
    // A half swing travels twice the amplitude. A setting of 15 draws 5 to 10 here, so the first
    // one covers 10 to 20 of the 30 degrees between the limits.
    m_swingAmplitude = randomBetween(1.0f / 3.0f, 2.0f / 3.0f) * m_settings.swingAmplitude;
}

void ESceneIdleMotion::randomiseMovement()
{
    const ESceneIdleMotionSettings& s = m_settings;
    if (s.moveRandomX == 0 && s.moveRandomY == 0)
        return;
    m_movePeriod = randomBetween(0.8f, 1.0f) * m_setMovePeriod;
    if (s.moveRandomX != 0) {
        m_rangeX = randomBetween(0.5f, 1.0f) * s.moveRangeX;
        newCurve(0, numberOf(m_element->x), m_homeX, m_rangeX);
    }
    if (s.moveRandomY != 0) {
        m_rangeY = randomBetween(0.5f, 1.0f) * s.moveRangeY;
        newCurve(1, numberOf(m_element->y), m_homeY, m_rangeY);
    }
}

void ESceneIdleMotion::randomiseScale()
{
    // One factor for both axes keeps the proportion between the x and y amounts.
    const float factor = randomBetween(50.0f, 120.0f) * 0.01f;
    m_scaleAmountX = m_setScaleAmountX * factor;
    m_scaleAmountY = m_setScaleAmountY * factor;
    m_scalePeriod = randomBetween(0.8f, 1.2f) * m_setScalePeriod;
}

void ESceneIdleMotion::randomiseAlpha()
{
    m_alphaPeriod = randomBetween(0.8f, 1.2f) * m_setAlphaPeriod;
    m_alphaAmount = randomUnitFloat() * m_setAlphaAmount;
    m_baseAlpha = numberOf(m_element->alpha) - m_alphaAmount;
}

void ESceneIdleMotion::newCurve(int axis, float current, float home, float range)
{
    float KVector2::*c = axis == 0 ? &KVector2::x : &KVector2::y;
    const float oldEnd = m_curve[2].*c;
    // The path starts where the element is, not at oldEnd: with a period of 90.5 steps the last
    // phase is 91 / 90.5, slightly past the end, and starting at oldEnd would make a small jump.
    m_curve[0].*c = current;
    // Two chances in 2.95 to turn back towards home first.
    if (randomUnitFloat() * 2.95f < 2.0f) {
        m_curve[1].*c = oldEnd - range / 2.0f;
        // With home 100, range 16, old end 80 and the element at 100, the control point is 72 and
        // the end 84. From 84 the test reads 84 > 76, so that path ends back at 100.
        m_curve[2].*c = home - range > current - range / 2.0f ? current + range : current - range;
    } else {
        m_curve[1].*c = oldEnd + range / 2.0f;
        m_curve[2].*c = current + range / 2.0f > home + range ? current - range : current + range;
    }
}

KVector2 ESceneIdleMotion::pointOnCurve(float t) const
{
    const KVector2& p0 = m_curve[0];
    const KVector2& p1 = m_curve[1];
    const KVector2& p2 = m_curve[2];
    const KVector2 a(p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t);
    const KVector2 b(p1.x + (p2.x - p1.x) * t, p1.y + (p2.y - p1.y) * t);
    return KVector2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

void ESceneIdleMotion::update()
{
    if (!isEnabled() || m_element == nullptr)
        return;
    updateSwing();
    updateMovement();
    updateScale();
    updateAlpha();
}

void ESceneIdleMotion::updateSwing()
{
    if (m_swingAmplitude == 0.0f)
        return;
    ESceneElement& e = *m_element;
    // A period of 0 fails this test, so it never becomes a divisor and no angle is written.
    if (static_cast<float>(m_swingCounter) < m_swingPeriod) {
        ++m_swingCounter;
        // The factor grows from 0 to 2, slowly at both ends. From base -5 with amplitude 15 and
        // 200 steps, step 100 gives 10 and step 200 gives 25.
        const float swing = (1.0f - std::cos(kPi * static_cast<float>(m_swingCounter) / m_swingPeriod)) * m_swingAmplitude;
        e.angle.setNumber(m_swingBase + static_cast<float>(m_swingDirection) * swing);
        return;
    }
    if (m_settings.swingRandom != 0) {
        m_swingPeriod = std::floor(m_setSwingPeriod * randomBetween(0.8f, 1.2f));
        m_swingAmplitude = randomBetween(2.0f / 3.0f, 1.0f) * m_settings.swingAmplitude;
    }
    // A half swing never passes the limit it heads for: it is shortened to
    // end there. (Half the distance between the angle and the limit: the
    // difference of their absolute values would be wrong, and could stop the
    // swing for good, when the two lie on either side of 0.)
    const int32_t coming = m_swingDirection >= 0 ? -1 : 1;
    const float current = numberOf(e.angle);
    // Rising from -2 towards a limit of 25 with amplitude 14 would end at 26, so the amplitude
    // becomes 27 / 2 = 13.5.
    if (coming > 0 && current + 2.0f * m_swingAmplitude > m_swingLimitHigh)
        m_swingAmplitude = std::fabs(m_swingLimitHigh - current) / 2.0f;
    else if (coming < 0 && current - 2.0f * m_swingAmplitude < m_swingLimitLow)
        m_swingAmplitude = std::fabs(current - m_swingLimitLow) / 2.0f;
    m_swingDirection = coming;
    m_swingBase = current;
    m_swingCounter = 0;
}

void ESceneIdleMotion::updateMovement()
{
    if (m_rangeX == 0.0f && m_rangeY == 0.0f)
        return;
    const ESceneIdleMotionSettings& s = m_settings;
    ESceneElement& e = *m_element;
    if (static_cast<float>(m_moveCounter) < m_movePeriod) {
        ++m_moveCounter;
        const float phase = static_cast<float>(m_moveCounter) / m_movePeriod;
        // Easing shapes only the random paths. The cosine paths use the plain phase and are back
        // at home + range when it reaches 1, which joins one period to the next.
        const float t = s.moveEasing != 0 ? 0.5f - 0.5f * std::cos(kPi * phase) : phase;
        if (m_rangeX != 0.0f) {
            if (s.moveRandomX != 0)
                e.x.setNumber(pointOnCurve(t).x);
            else
                e.x.setNumber(m_homeX + m_rangeX * std::cos(kTwoPi * phase));
        }
        if (m_rangeY != 0.0f) {
            if (s.moveRandomY != 0)
                e.y.setNumber(pointOnCurve(t).y);
            else
                e.y.setNumber(m_homeY + m_rangeY * std::cos(kTwoPi * phase));
        }
        return;
    }
    randomiseMovement();
    m_moveCounter = 0;
}

void ESceneIdleMotion::updateScale()
{
    ESceneElement& e = *m_element;
    if (static_cast<float>(m_scaleCounter) < m_scalePeriod) {
        ++m_scaleCounter;
        const float wave = std::sin((kTwoPi * static_cast<float>(m_scaleCounter) + kPi) / m_scalePeriod);
        // The clamp stops the scale at 0: a base of 0.1 with an amount of 0.3 would otherwise
        // reach -0.2.
        if (m_scaleAmountX != 0.0f)
            e.sx.setNumber(std::max(0.0f, m_baseScaleX + m_scaleAmountX * wave));
        if (m_scaleAmountY != 0.0f)
            e.sy.setNumber(std::max(0.0f, m_baseScaleY + m_scaleAmountY * wave));
        return;
    }
    if (m_settings.scaleRandom != 0)
        randomiseScale();
    m_scaleCounter = 0;
}

void ESceneIdleMotion::updateAlpha()
{
    if (m_alphaPeriod <= 0.0f)
        return;
    if (static_cast<float>(m_alphaCounter) < m_alphaPeriod) {
        ++m_alphaCounter;
        // The pulse goes into m_alphaOffset and not into the element's alpha, so it does not build
        // on itself from step to step. A negative setting leaves the offset unchanged.
        if (m_settings.alphaAmount >= 0.0f)
            m_alphaOffset =
                std::sin((kTwoPi * static_cast<float>(m_alphaCounter) - kPi / 2.0f) / m_alphaPeriod) * m_alphaAmount;
        return;
    }
    if (m_settings.alphaRandom != 0)
        randomiseAlpha();
    m_alphaCounter = 0;
}
