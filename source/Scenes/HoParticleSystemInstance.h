#pragma once

#include <cstdint>

#include "Framework/EArray.h"

class ESceneElement;
class HoParticleSystem;
class HoParticleSystemInstancePool;
class HoRenderable;
struct HoParticle;

// A running particle emitter: brings a definition (HoParticleSystem) to life.
// It waits a random start delay, emits particles at random intervals, ages
// them, draws them as textured quads through the core's render batch, and
// runs one child emitter per sub-definition.
//
// Emitters belong to elements, figures, inventory slots and the free
// emitters that scripts place; they are recycled through the content's
// particle pool (HoParticleSystemInstancePool), from which their particles
// come too. Times are logic steps (10 ms), positions pixels of the game
// area, angles degrees. Main thread only; random numbers come from the
// engine's generator.
class HoParticleSystemInstance {
public:
    // Particles born this far or farther from the emitter are rejected,
    // unless start sets other limits.
    static constexpr float kDefaultLimit = 1.0e6f;
    // Most particles one emission makes, whatever the definition, scale and
    // multiplier ask: a definition's count is otherwise unbounded.
    static constexpr int32_t kMaxEmitCount = 10000;

    // Not started; `definition` (may be null) is used in place of the
    // owner's.
    explicit HoParticleSystemInstance(HoParticleSystem* definition = nullptr);
    // Deletes the child emitters. Live particles stay with the pool.
    ~HoParticleSystemInstance();
    HoParticleSystemInstance(const HoParticleSystemInstance&) = delete;
    HoParticleSystemInstance& operator=(const HoParticleSystemInstance&) = delete;

    // Starts (again): gives the live particles back, draws the start delay,
    // and makes one started child per sub-definition (depth -1). An emitter
    // whose definition is missing or invalid, or has no duration, does not
    // run. `positionElement` (may be null) is followed by the particles;
    // `extraReference` is kept for the caller.
    void start(ESceneElement* owner, bool looping, void* extraReference, ESceneElement* positionElement,
               float offsetX, float offsetY, float depth);
    // Runs the emitter for a particle's longest life at once, so that it
    // shows a full cloud from its first frame.
    void prewarm();
    // One logic step. Mode 0 resets the emission (it starts over), 1 ages
    // particles without emitting, 2 or more ages and emits.
    void step(int32_t mode);
    // Gives every live particle of this emitter and its children back.
    void releaseParticles();
    // Sets the owner of this emitter and its children.
    void setOwner(ESceneElement* element);
    // Draws the live particles, newest first, then the children. With
    // `useOwnerPicture` the owner's picture is used when it has one.
    // `unused` is accepted for the callers' sake and not read.
    void render(float alpha, bool unused, bool useOwnerPicture);

    // The definition in use: the emitter's own, else the owner's; null when
    // neither exists.
    HoParticleSystem* definition() const;
    // A definition exists and was read.
    bool hasValidDefinition() const;

    // The pool its particles come from and go back to (takeInstance sets
    // it; children take their parent's). Without one, the pool of no content.
    HoParticleSystemInstancePool* pool() const { return m_pool; }
    void setPool(HoParticleSystemInstancePool* pool) { m_pool = pool; }

    ESceneElement* owner() const { return m_owner; }
    ESceneElement* positionElement() const { return m_positionElement; }
    bool isStarted() const { return m_started; }
    void setStarted(bool started) { m_started = started; }
    bool isRunning() const { return m_running; }
    bool isLooping() const { return m_looping; }
    bool isFinished() const { return m_finished; }
    void* extraReference() const { return m_extraReference; }
    // Steps since the start; negative while the start delay runs.
    int32_t stepCounter() const { return m_stepCounter; }
    // Step counter / duration.
    float progress() const { return m_progress; }
    int32_t emitCountdown() const { return m_emitCountdown; }
    int32_t remainingParticles() const { return m_remainingParticles; }
    // Multiplies every particle's alpha (1 after start); a fading emitter
    // lowers it.
    float colourFactor() const { return m_colourFactor; }
    void setColourFactor(float factor) { m_colourFactor = factor; }
    float offsetX() const { return m_offsetX; }
    float offsetY() const { return m_offsetY; }
    // Where the emitter stands (added to particles that follow it); handed
    // to the children every step.
    float emitterX() const { return m_emitterX; }
    float emitterY() const { return m_emitterY; }
    void setEmitterPosition(float x, float y)
    {
        m_emitterX = x;
        m_emitterY = y;
    }
    float limitX() const { return m_limitX; }
    float limitY() const { return m_limitY; }
    void setLimits(float x, float y)
    {
        m_limitX = x;
        m_limitY = y;
    }
    // Multiplies the emission count (1 after start).
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    // -1 for emitters the scene does not draw by itself.
    float depth() const { return m_depth; }
    HoParticleSystem* ownDefinition() const { return m_ownDefinition; }
    void setOwnDefinition(HoParticleSystem* definition) { m_ownDefinition = definition; }

    // Live particles, oldest first.
    const EArray<HoParticle*>& particles() const { return m_particles; }
    // Child emitters, one per sub-definition, owned.
    const EArray<HoParticleSystemInstance*>& children() const { return m_children; }

    // The next emitter of the pool's free list while this one is free.
    HoParticleSystemInstance* nextFree = nullptr;

private:
    friend struct HoParticle;

    void deleteChildren();
    // The step body without the children: counter, emission, ageing.
    void advance(const HoParticleSystem& definition, int32_t mode);
    void emit(const HoParticleSystem& definition);
    void age();
    HoParticleSystemInstancePool& particlePool();
    // The picture to draw with, or null.
    HoRenderable* pictureFor(const HoParticleSystem& definition, bool useOwnerPicture) const;

    HoParticleSystemInstancePool* m_pool = nullptr;
    ESceneElement* m_owner = nullptr;
    bool m_started = false;
    bool m_running = false;
    bool m_looping = false;
    void* m_extraReference = nullptr;
    int32_t m_stepCounter = 0;
    float m_progress = 0;
    int32_t m_emitCountdown = 0;
    int32_t m_remainingParticles = 0;
    bool m_finished = false;
    float m_colourFactor = 0;
    ESceneElement* m_positionElement = nullptr;
    float m_offsetX = 0, m_offsetY = 0;
    float m_emitterX = 0, m_emitterY = 0;
    float m_limitX = 0, m_limitY = 0;
    float m_scale = 1;
    EArray<HoParticle*> m_particles;
    EArray<HoParticleSystemInstance*> m_children;
    HoParticleSystem* m_ownDefinition = nullptr;
    float m_depth = 0;
};

// An integer drawn in [min, max]: the integer part of a uniform draw in
// [0, 1) × (max − min + 0.95) + min. Results beyond the 32-bit range are
// clamped to it.
int32_t randomInRange(int32_t min, int32_t max);
