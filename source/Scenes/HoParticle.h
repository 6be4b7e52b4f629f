#pragma once

#include <cstdint>

class HoParticleSystemInstance;

// One live particle of an emitter. Particles come from the content's
// particle pool (HoParticleSystemInstancePool) and go back to its free list;
// they are never freed one by one. Times are logic steps (10 ms).
struct HoParticle {
    // The next particle of the free list while this one is free.
    HoParticle* nextFree = nullptr;
    int32_t life = 0;       // steps
    int32_t age = 0;        // steps
    float progress = 0;     // age / life
    float startX = 0;       // birth position: relative to the emitter, or
    float startY = 0;       // absolute with option B
    float velocityX = 0;    // pixels per step
    float velocityY = 0;
    // Draws in [0, 1] fixed at birth, each blending its range's two ends.
    float widthDraw = 0;
    float heightDraw = 0;
    float waveAmplitudeXDraw = 0;
    float waveAmplitudeYDraw = 0;
    float wavePeriodXDraw = 0;
    float wavePeriodYDraw = 0;
    float rotationDraw = 0;
    // The owner's absolute scale taken for this particle; -1 until taken.
    float ownerScaleX = -1;
    float ownerScaleY = -1;

    // Makes the particle a newborn of the emitter at its current progress.
    // False when the particle is rejected: a life of 0 steps or less, or a
    // birth place at or beyond the emitter's limits. Uses the engine's
    // random generator (main thread).
    bool spawn(HoParticleSystemInstance* emitter);
};
