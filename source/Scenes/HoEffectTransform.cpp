/*
 * Changes an element's angle, position, base size, scale or one driven number by a small amount
 * per tick. Rotate, RotateTo, RotateAround and Move run HoEffect::tick first and look at finished
 * before working out a step; HoEffectValue runs it last, and the two wobbles do not run it.
 * Rotate, RotateTo and HoEffectValue start from the current value and close a share of the gap,
 * while Move works from the start point kept at construction. WobbleOnce also enters its element
 * in a file-wide list, so its end has to pass through release.
 */
#include "Scenes/HoEffectTransform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Framework/EValue.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneElementLinks.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// An angle brought into [0, 360) without looping on huge or odd values.
float reduceAngle(float angle)
{
    if (!std::isfinite(angle))
        return 0.0f;
    float reduced = std::fmod(angle, 360.0f);
    if (reduced < 0.0f)
        reduced += 360.0f;
    // Adding 360 to a tiny negative remainder can round to exactly 360 in float, which lies
    // outside the range, so it is folded to 0.
    return reduced >= 360.0f ? 0.0f : reduced;
}

float number(const EValue& value)
{
    return value.numberOr(0.0f);
}

// Steps left before the total: at least 1 so that a division never goes by 0.
float stepsLeft(const HoEffect& effect)
{
    // The comparison comes before the unsigned subtraction: a count of 12 against a total of 10
    // would otherwise wrap to a huge number.
    const uint32_t left = effect.stepTotal > effect.stepCount ? effect.stepTotal - effect.stepCount : 1u;
    return static_cast<float>(left);
}

// Elements that run a WobbleOnce now.
std::vector<const ESceneElement*> g_wobblingOnce;

} // namespace

// ---- Rotate -------------------------------------------------------------------------

HoEffectRotate::HoEffectRotate(ESceneElement* owner, float addedAngle, uint32_t steps) : HoEffect(owner, kEffectRotate)
{
    stepTotal = steps;
    // The sum is not reduced to one turn, so 350 plus 720 aims at 1070 and the element really
    // makes both turns.
    target = number(owner->angle) + addedAngle;
}

// Each tick covers the remaining gap divided by the steps left. Once the count is one short of the
// total the divisor is 1, and the angle lands on the target whatever happened to it before.
void HoEffectRotate::tick()
{
    HoEffect::tick();
    if (finished)
        return;
    const float angle = number(element->angle);
    element->hasForcedAngle = true;
    element->forcedAngle = angle + (target - angle) / stepsLeft(*this);
    element->markChanged();
}

// ---- RotateTo -----------------------------------------------------------------------

HoEffectRotateTo::HoEffectRotateTo(ESceneElement* owner, float targetAngle, bool turnsClockwise, uint32_t steps)
    : HoEffect(owner, kEffectRotate), target(reduceAngle(targetAngle)), clockwise(turnsClockwise)
{
    stepTotal = steps;
}

void HoEffectRotateTo::tick()
{
    HoEffect::tick();
    if (finished)
        return;
    const float angle = number(element->angle);
    // The reduced angle serves only to measure the way to go; the step itself is added to the
    // unreduced angle, so the picture does not jump by whole turns.
    const float e = reduceAngle(angle);
    float distance = 0.0f;
    // From 350 to 10 the counter-clockwise way is 360 - 350 + 10 = 20 degrees, the clockwise way
    // 350 - 10 = 340.
    if (!clockwise)
        distance = target >= e ? target - e : 360.0f - e + target;
    else
        distance = e > target ? e - target : 360.0f - target + e;
    // An element already at the target gets 360 from the clockwise branch; reducing turns that
    // into 0, so it stays still instead of making a full turn.
    distance = reduceAngle(distance);
    if (distance != 0.0f)
        distance /= stepsLeft(*this);
    element->hasForcedAngle = true;
    element->forcedAngle = clockwise ? angle - distance : angle + distance;
    element->markChanged();
}

// ---- RotateAround -------------------------------------------------------------------

HoEffectRotateAround::HoEffectRotateAround(ESceneElement* owner, float cx, float cy, float angle, bool turnsItself,
                                           float seconds)
    : HoEffect(owner, kEffectRotateAround), centreX(cx), centreY(cy), turns(turnsItself)
{
    stepTotal = effectStepsOf(seconds);
    // A total of 0 steps ends at once; the whole angle is its one step.
    stepAngle = stepTotal > 0 ? angle / static_cast<float>(stepTotal) : angle;
    // The step's sine and cosine are worked out once, because each tick turns the offset from the
    // centre by the same angle. A total of 90 degrees in 30 steps gives 3 degrees per tick.
    stepSin = std::sin(stepAngle * kDegreesToRadians);
    stepCos = std::cos(stepAngle * kDegreesToRadians);
    positiveTotal = angle > 0.0f;
    remaining = angle;
    const float x = number(owner->x) - cx;
    const float y = number(owner->y) - cy;
    const float whole = angle * kDegreesToRadians;
    // The end point comes from one turn by the whole angle, so rounding gathered over the many
    // small turns does not reach it.
    endX = cx + x * std::cos(whole) - y * std::sin(whole);
    endY = cy + x * std::sin(whole) + y * std::cos(whole);
    // The total is subtracted because the element's angle counts the other way from the carry.
    finalAngle = number(owner->angle) - angle;
}

void HoEffectRotateAround::tick()
{
    HoEffect::tick();
    element->hasForcedPosition = true;
    if (turns)
        element->hasForcedAngle = true;
    element->markChanged();
    if (finished) {
        // Both the script values and the forced values get the end point, so copying the forced
        // ones over later changes nothing.
        element->x.setNumber(endX);
        element->y.setNumber(endY);
        element->forcedX = endX;
        element->forcedY = endY;
        if (turns)
            element->forcedAngle = finalAngle;
        return;
    }
    const float x = number(element->x) - centreX;
    const float y = number(element->y) - centreY;
    const float nx = centreX + x * stepCos - y * stepSin;
    const float ny = centreY + x * stepSin + y * stepCos;
    // The next tick reads x and y back as its starting point, so they have to be written here
    // along with the forced pair.
    element->x.setNumber(nx);
    element->y.setNumber(ny);
    element->forcedX = nx;
    element->forcedY = ny;
    if (turns)
        element->forcedAngle = number(element->angle) - stepAngle;
    // The angle is used up when the remainder reaches 0 or changes sign, and positiveTotal tells
    // which sign still means work. A total of 0 therefore finishes on its first tick.
    remaining -= stepAngle;
    // A remaining angle that is not a number ends the carry too.
    if (!(remaining != 0.0f && (positiveTotal ? remaining > 0.0f : remaining < 0.0f)))
        finished = true;
}

// ---- Move ---------------------------------------------------------------------------

HoEffectMove::HoEffectMove(ESceneElement* owner, float toX, float toY, float height, uint32_t steps)
    : HoEffect(owner, kEffectMove), endX(toX), endY(toY)
{
    stepTotal = steps;
    startX = number(owner->x);
    startY = number(owner->y);
    const float half = std::hypot(endX - startX, endY - startY) * 0.5f;
    // Angles here are measured with y pointing up while y grows downward on the screen, hence
    // startY - endY here and the minus sign in apexY.
    const float direction = std::atan2(startY - endY, endX - startX);
    const float lift = std::atan2(height, half);
    const float reach = std::sqrt(half * half + height * height);
    const float apexX = startX + reach * std::cos(direction + lift);
    const float apexY = startY - reach * std::sin(direction + lift);
    // A quadratic curve passes its middle at (start + 2 * control + end) / 4, and solving that for
    // the apex gives this control point. From (0, 0) to (100, 0) with height 50 the apex is (50,
    // -50) and the control point (50, -100).
    controlX = 2.0f * apexX - (startX + endX) * 0.5f;
    controlY = 2.0f * apexY - (startY + endY) * 0.5f;
}

void HoEffectMove::tick()
{
    HoEffect::tick();
    element->hasForcedPosition = true;
    element->markChanged();
    if (finished) {
        element->x.setNumber(endX);
        element->y.setNumber(endY);
    } else {
        // The position follows from the count alone, so a change made to x or y between two ticks
        // is overwritten, not carried along.
        const float t = static_cast<float>(stepCount) / static_cast<float>(stepTotal);
        const float q0x = startX + (controlX - startX) * t;
        const float q0y = startY + (controlY - startY) * t;
        const float q1x = controlX + (endX - controlX) * t;
        const float q1y = controlY + (endY - controlY) * t;
        // Blending the two blended points once more gives the point on the curve; with the control
        // point (50, -100) above, t = 0.5 gives exactly the apex.
        element->x.setNumber(q0x + (q1x - q0x) * t);
        element->y.setNumber(q0y + (q1y - q0y) * t);
    }
    element->forcedX = number(element->x);
    element->forcedY = number(element->y);
}

// ---- Hover and Tick -----------------------------------------------------------------

HoEffectValue::HoEffectValue(ESceneElement* owner, int32_t kind, EValue* driven, float goal, float seconds,
                             bool busy)
    : HoEffect(owner, kind), value(driven), target(goal), keepsBusy(busy)
{
    // At least one step.
    stepTotal = std::max<uint32_t>(1u, effectStepsOf(seconds));
    // With nothing numeric to drive, the effect is finished from the start.
    if (value == nullptr || !value->isNumber())
        finished = true;
}

// The base tick comes last, so the divisor still counts the present step. With a total of 4 and
// counts 0, 1, 2 and 3, the value covers a quarter, a third, a half and then the whole of the gap.
void HoEffectValue::tick()
{
    // Checked again on each tick, because the value may have stopped being a number since
    // construction.
    if (value == nullptr || !value->isNumber()) {
        finished = true;
    } else {
        const float current = value->payload.number;
        value->setNumber(current + (target - current) / stepsLeft(*this));
        if (element != nullptr && value == &element->highlight)
            element->markChanged();
    }
    if (keepsBusy)
        elementRaiseBusy(element);
    // The count runs on (and the step callback with it) also on the step
    // that found the value gone.
    HoEffect::tick();
}

HoEffectValue* newHoverEffect(ESceneElement* element, float seconds, bool in, bool keepsBusy, float highlight)
{
    float target = 0.0f;
    // A highlight that is not a number fails both comparisons and gives 1, as 1.5 does; 0.4 is
    // kept.
    if (in)
        target = highlight >= -1.0f && highlight < 1.0f ? highlight : 1.0f;
    auto* effect = new HoEffectValue(element, kEffectHover, &element->highlight, target, seconds, keepsBusy);
    // A highlight that is not a number counts as 0 here.
    if (element->highlight.numberOr(0.0f) == target)
        effect->finished = true;
    return effect;
}

// The host only carries the effect: it is marked changed only if the variable is its own
// highlight, and it is not kept busy.
HoEffectValue* newTickEffect(ESceneElement* host, EValue* variable, float target, float seconds)
{
    return new HoEffectValue(host, kEffectTick, variable, target, seconds, false);
}

// ---- Wobble -------------------------------------------------------------------------

HoEffectWobble::HoEffectWobble(ESceneElement* owner, float wobbleStep, float wobbleAmplitude)
    : HoEffect(owner, kEffectWobble)
{
    stepTotal = kEffectEndless;
    startWidth = owner->baseWidth;
    startHeight = owner->baseHeight;
    // An unusable step also discards the amplitude given with it: step 0 with amplitude 12 runs as
    // 0.2 and 7.
    if (wobbleStep == 0.0f || !std::isfinite(wobbleStep)) {
        step = 0.2f;
        amplitude = 7.0f;
    } else {
        // The sign is dropped because the direction comes from growing; a negative step would move
        // the size away from the limit it is tested against.
        step = std::fabs(wobbleStep);
        amplitude = wobbleAmplitude == 0.0f || !std::isfinite(wobbleAmplitude) ? 7.0f : wobbleAmplitude;
    }
}

// One dimension changes per tick: the width grows, then the height, then the width shrinks, then
// the height. The limit is tested before the step, so a size can pass it by less than one step:
// from 100 with step 2 and amplitude 7 it reaches 108. A tick that flips growing changes no size.
void HoEffectWobble::tick()
{
    if (element->a.numberOr(0.0f) == 0.0f)
        return;
    if (growing) {
        if (element->baseWidth < startWidth + amplitude)
            element->baseWidth += step;
        else if (element->baseHeight < startHeight + amplitude)
            element->baseHeight += step;
        else
            growing = false;
    } else {
        if (element->baseWidth > startWidth)
            element->baseWidth -= step;
        else if (element->baseHeight > startHeight)
            element->baseHeight -= step;
        else
            growing = true;
    }
    element->markChanged();
}

// ---- WobbleOnce ---------------------------------------------------------------------

HoEffectWobbleOnce::HoEffectWobbleOnce(ESceneElement* owner) : HoEffect(owner, kEffectWobbleOnce)
{
    stepTotal = kEffectEndless;
    startScaleX = number(owner->sx);
    startScaleY = number(owner->sy);
    // isRunningOn finds the element in this list from now until release.
    g_wobblingOnce.push_back(owner);
}

HoEffectWobbleOnce::~HoEffectWobbleOnce()
{
    release();
}

bool HoEffectWobbleOnce::isRunningOn(const ESceneElement* element)
{
    return std::find(g_wobblingOnce.begin(), g_wobblingOnce.end(), element) != g_wobblingOnce.end();
}

// Both finish and the destructor come here, so the search may find nothing. The order of the list
// carries no meaning, which lets the last entry fill the gap. The scales return to those at
// construction, whatever was set meanwhile.
void HoEffectWobbleOnce::release()
{
    auto at = std::find(g_wobblingOnce.begin(), g_wobblingOnce.end(), element);
    if (at != g_wobblingOnce.end()) {
        *at = g_wobblingOnce.back();
        g_wobblingOnce.pop_back();
    }
    if (element != nullptr) {
        element->sx.setNumber(startScaleX);
        element->sy.setNumber(startScaleY);
        element->markChanged();
    }
}

void HoEffectWobbleOnce::tick()
{
    if (element == nullptr || element->a.numberOr(0.0f) == 0.0f) {
        finished = true;
        return;
    }
    phase += phaseStep;
    if (phase > 360.0f)
        phase -= 360.0f;
    // An infinite or not-a-number phase would spoil both scales for good, since smoothing feeds
    // them back into the next tick.
    if (!std::isfinite(phase))
        phase = 0.0f;
    // A decay of 0 means no fading: the bounce keeps full strength and does not end through the
    // strength test below.
    const float k = decay == 0.0f ? 1.0f : strength;
    const float s = tableSin(phase);
    const float c = tableCos(phase);
    const float bx = baseScaleX == 0.0f ? 1.0f : baseScaleX;
    const float by = baseScaleY == 0.0f ? 1.0f : baseScaleY;
    float x = bx * (1.0f + s * amplitudeX * k);
    float y = by * (1.0f + c * amplitudeY * k);
    // Only a share of the way to the wanted scale is taken: with smoothing 5, going from 1 toward
    // 0.8 gives 0.96.
    if (smoothing != 0.0f) {
        x = number(element->sx) + (x - number(element->sx)) / smoothing;
        y = number(element->sy) + (y - number(element->sy)) / smoothing;
    }
    element->sx.setNumber(x);
    element->sy.setNumber(y);
    element->markChanged();
    if (decay != 0.0f) {
        // With the default decay of 0.97 the strength falls below 0.01 on the 152nd tick.
        strength *= decay;
        // A strength that is not a number ends the bounce too.
        if (!(strength >= 0.01f))
            finished = true;
    }
}

// After this isRunningOn answers false for the element, even before the effect is deleted.
void HoEffectWobbleOnce::finish()
{
    release();
}
