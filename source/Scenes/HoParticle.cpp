/*
 * Gives a pooled particle its birth state: life, place, velocity and the random draws fixed for
 * its lifetime. The emitter takes a particle from the pool and calls spawn, which reads the
 * emitter's definition, progress, limits and position; on false the emitter hands the particle
 * straight back. Particles are reused, so a field that spawn does not write still holds its
 * earlier value.
 */
#include "Scenes/HoParticle.h"

#include <cmath>

#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"

namespace {

inline float lerp(float from, float to, float t)
{
    return from + (to - from) * t;
}

// A range {a, b, c, d} at a draw and a progress: between a and b at the
// start, between c and d at the end.
inline float rangeAt(const float range[4], float draw, float progress)
{
    // With {10, 20, 30, 40}, a draw of 0.5 and a progress of 0.5 the two ends are 15 and 35, so
    // the result is 25.
    return lerp(lerp(range[0], range[1], draw), lerp(range[2], range[3], draw), progress);
}

} // namespace

bool HoParticle::spawn(HoParticleSystemInstance* emitter)
{
    const HoParticleSystem& definition = *emitter->definition();
    const float p = emitter->m_progress;
    const ESceneElement* place = emitter->m_positionElement;
    const bool scaled = definition.scaleWithOwner && place != nullptr;

    // Reset because a reused particle would otherwise keep the scale of an earlier owner.
    ownerScaleX = ownerScaleY = -1;
    life = randomInRange(definition.lifetimeMin, definition.lifetimeMax);
    if (life <= 0)
        return false;

    float x, y;
    if (definition.areaShape == 1) {
        const float u = randomUnitFloat();
        const float v = randomUnitFloat();
        const float turn = randomUnitFloat() * 360.0f;
        x = rangeAt(definition.areaWidth, u, p) * tableCos(turn);
        y = rangeAt(definition.areaHeight, v, p) * tableSin(turn);
        if (scaled) {
            x *= place->absolute.scaleX.numberOr(1);
            y *= place->absolute.scaleY.numberOr(1);
        }
    } else {
        float innerWidth = lerp(definition.areaWidth[0], definition.areaWidth[2], p);
        float outerWidth = lerp(definition.areaWidth[1], definition.areaWidth[3], p);
        float innerHeight = lerp(definition.areaHeight[0], definition.areaHeight[2], p);
        float outerHeight = lerp(definition.areaHeight[1], definition.areaHeight[3], p);
        if (scaled) {
            const float scaleX = place->absolute.scaleX.numberOr(1);
            const float scaleY = place->absolute.scaleY.numberOr(1);
            innerWidth *= scaleX;
            outerWidth *= scaleX;
            innerHeight *= scaleY;
            outerHeight *= scaleY;
        }
        // Written as !(a >= b) so that NaN is replaced too. With inner at least 0.1 and outer at
        // least inner, no band below has a negative side, even under a negative scale.
        if (!(innerWidth >= 0.1f))
            innerWidth = 0.1f;
        if (!(innerHeight >= 0.1f))
            innerHeight = 0.1f;
        if (!(outerWidth >= innerWidth))
            outerWidth = innerWidth;
        if (!(outerHeight >= innerHeight))
            outerHeight = innerHeight;
        // The frame's four bands, each chosen by its share of the area.
        const float l = outerWidth + innerWidth, dh = outerHeight - innerHeight;
        const float dw = outerWidth - innerWidth, m = outerHeight + innerHeight;
        // Half widths 10 and 20 with half heights 5 and 10 give l 30, dh 5, dw 10 and m 15: each
        // band covers 150 of the 600. The bands circle the hole like a pinwheel without
        // overlapping, which keeps the density even.
        const float t = randomUnitFloat() * (2 * l * dh + 2 * dw * m);
        if (t < l * dh) {
            x = randomUnitFloat() * l - outerWidth;
            y = randomUnitFloat() * dh - outerHeight;
        } else if (t < 2 * l * dh) {
            x = outerWidth - randomUnitFloat() * l;
            y = outerHeight - randomUnitFloat() * dh;
        } else if (t < 2 * l * dh + dw * m) {
            x = outerWidth - randomUnitFloat() * dw;
            y = randomUnitFloat() * m - outerHeight;
        } else {
            x = randomUnitFloat() * dw - outerWidth;
            y = outerHeight - randomUnitFloat() * m;
        }
    }
    // Tested before the emitter's position is added, so the limits are distances from the emitter.
    // NaN is rejected too.
    if (!(std::fabs(x) < emitter->m_limitX) || !(std::fabs(y) < emitter->m_limitY))
        return false;

    // Added once, at birth: later moves of the emitter do not change startX and startY.
    if (definition.option('B') != 0) {
        x += emitter->m_emitterX;
        y += emitter->m_emitterY;
        if (place != nullptr) {
            x += place->absolute.x.numberOr(0);
            y += place->absolute.y.numberOr(0);
        }
    }
    startX = x;
    startY = y;

    float heading;
    if (definition.directionFromOwner && emitter->m_owner != nullptr)
        heading = -emitter->m_owner->absolute.angle.numberOr(0);
    else
        heading = rangeAt(definition.direction, randomUnitFloat(), p);
    const float speed = rangeAt(definition.speed, randomUnitFloat(), p);
    velocityX = tableCos(heading) * speed;
    velocityY = tableSin(heading) * speed;

    widthDraw = randomUnitFloat();
    heightDraw = randomUnitFloat();
    // Drawn only for a wave in use; otherwise the fields keep their earlier values.
    if (definition.waveX) {
        waveAmplitudeXDraw = randomUnitFloat();
        wavePeriodXDraw = randomUnitFloat();
    }
    if (definition.waveY) {
        waveAmplitudeYDraw = randomUnitFloat();
        wavePeriodYDraw = randomUnitFloat();
    }
    age = 0;
    progress = 0;
    rotationDraw = randomUnitFloat();
    return true;
}
