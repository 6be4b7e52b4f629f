#pragma once

#include <cstdint>

#include "Framework/EProducer.h"
#include "Scenes/HoParticle.h"
#include "Scenes/HoParticleSystemInstance.h"

class HoContent;

// The recycling of a content's particles and emitters: a free list and a
// pool of each. Particles and emitters are never freed while the pool lives:
// they move between the emitters' live lists and the free lists, and new
// ones come from the pools in blocks of 100. It also holds the content's
// "particle_multiplier" (0..1, default 1), which scales every emission.
//
// Main thread only, except that the content loader thread may take emitters
// for the scenes it builds while the main thread does not use the pool.
class HoParticleSystemInstancePool {
public:
    HoParticleSystemInstancePool() = default;
    HoParticleSystemInstancePool(const HoParticleSystemInstancePool&) = delete;
    HoParticleSystemInstancePool& operator=(const HoParticleSystemInstancePool&) = delete;

    // A free particle, else a new one (its fields are whatever spawn writes).
    HoParticle* takeParticle();
    // Puts a particle on the free list. Null is ignored.
    void giveBack(HoParticle* particle);

    // A recycled emitter, else a new one; it is not started, has no
    // definition of its own and draws its particles from this pool.
    HoParticleSystemInstance* takeInstance();
    // Puts an emitter on the free list after giving its particles (and its
    // children's) back. Null is ignored.
    void giveBack(HoParticleSystemInstance* instance);

    // Multiplies every emission count: 0 emits nothing.
    float particleMultiplier = 1.0f;

    // Particles and emitters made so far, and those on the free lists.
    int32_t particlesMade() const { return m_particlesMade; }
    int32_t freeParticles() const { return m_freeParticleCount; }
    int32_t instancesMade() const { return m_instancesMade; }
    int32_t freeInstances() const { return m_freeInstanceCount; }

private:
    EProducer<HoParticle> m_particles;
    HoParticle* m_freeParticle = nullptr;
    int32_t m_particlesMade = 0;
    int32_t m_freeParticleCount = 0;

    EProducer<HoParticleSystemInstance> m_instances;
    HoParticleSystemInstance* m_freeInstance = nullptr;
    int32_t m_instancesMade = 0;
    int32_t m_freeInstanceCount = 0;
};

// The particle pool of a content, made on first use; a null content has one
// pool of its own (tools and tests without a content). The content holds its
// pool through this until it owns one itself.
HoParticleSystemInstancePool& particlePoolOf(HoContent* content);
// Frees a content's pool (every particle and pooled emitter with it), when
// the content goes.
void releaseParticlePool(HoContent* content);
