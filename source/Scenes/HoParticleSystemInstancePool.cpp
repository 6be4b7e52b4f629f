/*
 * Recycles particles and emitters through two singly linked free lists, and keeps one such pool
 * per content in a map. Taking pops the head of a list, or allocates when the list is empty;
 * giving back pushes onto the head, so what was returned last is reused first. A recycled object
 * keeps its old field values apart from those reset here.
 */
#include "Scenes/HoParticleSystemInstancePool.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

// The pools of the contents, made on first use. The map is locked; each pool
// is used by its content's threads as the class says.
std::mutex poolsLock;
std::map<HoContent*, std::unique_ptr<HoParticleSystemInstancePool>> pools;

} // namespace

HoParticle* HoParticleSystemInstancePool::takeParticle()
{
    if (HoParticle* particle = m_freeParticle) {
        m_freeParticle = particle->nextFree;
        particle->nextFree = nullptr;
        --m_freeParticleCount;
        return particle;
    }
    ++m_particlesMade;
    return m_particles.allocate();
}

// The particle must already be off its emitter's live list and not be on the free list: a second
// push would link it to itself or into a loop, and two later takes would return the same particle.
void HoParticleSystemInstancePool::giveBack(HoParticle* particle)
{
    if (particle == nullptr)
        return;
    particle->nextFree = m_freeParticle;
    m_freeParticle = particle;
    ++m_freeParticleCount;
}

HoParticleSystemInstance* HoParticleSystemInstancePool::takeInstance()
{
    HoParticleSystemInstance* instance = m_freeInstance;
    if (instance != nullptr) {
        m_freeInstance = instance->nextFree;
        instance->nextFree = nullptr;
        --m_freeInstanceCount;
    } else {
        instance = m_instances.allocate();
        ++m_instancesMade;
    }
    // A recycled emitter still carries the definition and started flag of its last use, so these
    // are reset for new and recycled ones alike.
    instance->setPool(this);
    instance->setOwnDefinition(nullptr);
    instance->setStarted(false);
    return instance;
}

void HoParticleSystemInstancePool::giveBack(HoParticleSystemInstance* instance)
{
    if (instance == nullptr)
        return;
    instance->releaseParticles();
    instance->nextFree = m_freeInstance;
    m_freeInstance = instance;
    ++m_freeInstanceCount;
}

HoParticleSystemInstancePool& particlePoolOf(HoContent* content)
{
    std::lock_guard<std::mutex> hold(poolsLock);
    // A first lookup inserts an empty entry, which is filled below; null is a key like any other.
    std::unique_ptr<HoParticleSystemInstancePool>& pool = pools[content];
    if (!pool)
        pool = std::make_unique<HoParticleSystemInstancePool>();
    return *pool;
}

void releaseParticlePool(HoContent* content)
{
    // Declared before the lock so that it is destroyed after it: the pool's destructor then runs
    // with the map unlocked.
    std::unique_ptr<HoParticleSystemInstancePool> released;
    std::lock_guard<std::mutex> hold(poolsLock);
    auto found = pools.find(content);
    if (found == pools.end())
        return;
    released = std::move(found->second);
    pools.erase(found);
}
