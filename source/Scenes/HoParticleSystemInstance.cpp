/*
 * Runs one particle emitter and the tree of child emitters made from its definition's sub-systems.
 * start sets the owner, empties the particle list, resets the counters and builds the children;
 * each later step moves the clock, emits when the countdown has run out, ages the particles and
 * then steps the children. Particles are borrowed from a pool, and releaseParticles has to hand
 * them back before an emitter is deleted, because the destructor returns none of its own.
 */
#include "Scenes/HoParticleSystemInstance.h"

#include <cmath>
#include <cstdint>

#include "Engine/System/KRandom.h"
#include "Engine/System/KSystem.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoParticle.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/HoScene.h"

namespace {

// A prewarm runs at most this many steps (five minutes of game time): a
// definition's longest life is otherwise unbounded, and the prewarm runs
// inside one logic step.
constexpr int32_t kMaxPrewarmSteps = 30000;

// An integer of a double, clamped to the 32-bit range (NaN gives 0).
int32_t clampToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

int32_t randomInRange(int32_t min, int32_t max)
{
    const double draw = static_cast<double>(randomUnitFloat());
    // Both ends can come up: for 10 to 12 a draw of 0.5 gives 11.475, cut to 11, and even a draw
    // of 1 stays below 13. Working in double keeps max - min from overflowing.
    return clampToInt(draw * (static_cast<double>(max) - min + 0.95f) + min);
}

HoParticleSystemInstance::HoParticleSystemInstance(HoParticleSystem* definition) : m_ownDefinition(definition)
{
    m_particles.setGrowStep(10);
    m_children.setGrowStep(10);
}

HoParticleSystemInstance::~HoParticleSystemInstance()
{
    deleteChildren();
}

void HoParticleSystemInstance::deleteChildren()
{
    for (HoParticleSystemInstance* child : m_children) {
        // Hands back the particles of the child's whole subtree first, since delete alone would
        // not return them to the pool.
        child->releaseParticles();
        delete child;
    }
    m_children.clear();
}

HoParticleSystem* HoParticleSystemInstance::definition() const
{
    // A child has its own definition; an emitter made without one looks up the owner's on each
    // call and so follows a change there.
    if (m_ownDefinition != nullptr)
        return m_ownDefinition;
    return m_owner != nullptr ? m_owner->particleDefinition : nullptr;
}

bool HoParticleSystemInstance::hasValidDefinition() const
{
    const HoParticleSystem* used = definition();
    return used != nullptr && !used->invalid;
}

HoParticleSystemInstancePool& HoParticleSystemInstance::particlePool()
{
    // Chosen once and kept even when setOwner changes the element, so particles return to the pool
    // they came from.
    if (m_pool == nullptr) {
        HoContent* content = m_owner != nullptr && m_owner->scene != nullptr ? m_owner->scene->content() : nullptr;
        m_pool = &particlePoolOf(content);
    }
    return *m_pool;
}

void HoParticleSystemInstance::start(ESceneElement* owner, bool looping, void* extraReference,
                                     ESceneElement* positionElement, float offsetX, float offsetY, float depth)
{
    m_owner = owner;
    m_looping = looping;
    m_extraReference = extraReference;
    m_positionElement = positionElement;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    m_depth = depth;
    m_started = true;
    m_running = true;
    m_limitX = m_limitY = kDefaultLimit;
    m_scale = 1;

    HoParticleSystemInstancePool& pool = particlePool();
    for (HoParticle* particle : m_particles)
        pool.giveBack(particle);
    m_particles.clear();

    const HoParticleSystem* used = definition();
    if (used == nullptr || used->invalid)
        return;
    const int32_t delay = randomInRange(used->startDelayMin, used->startDelayMax);
    // A delay of 3 starts the count at -3: advance returns early twice and does its work from the
    // third call, at 0. INT32_MIN cannot be negated, hence the special case.
    m_stepCounter = delay == INT32_MIN ? INT32_MAX : -delay;
    m_emitCountdown = 0;
    m_remainingParticles = used->particleLimit;
    m_finished = false;
    m_progress = 0;
    m_colourFactor = 1;
    // advance divides by the duration, so an emitter without one is stopped here.
    if (used->duration <= 0)
        m_running = false;

    deleteChildren();
    for (HoParticleSystem* sub : used->subSystems) {
        if (sub == nullptr)
            continue;
        auto* child = new HoParticleSystemInstance(sub);
        // Set before the child's start, which would otherwise look up a pool through the owner.
        // The recursion ends because a definition refuses a sub-definition that contains it.
        child->m_pool = &pool;
        m_children.append(child);
        child->start(owner, looping, extraReference, positionElement, offsetX, offsetY, -1);
    }
}

void HoParticleSystemInstance::advance(const HoParticleSystem& used, int32_t mode)
{
    // The counts saturate: a definition's steps can reach the 32-bit limits.
    if (m_stepCounter < INT32_MAX)
        ++m_stepCounter;
    if (m_stepCounter < 0)
        return;
    bool emissionAllowed = false;
    // Mode 0 or less holds the clock at the start, 1 lets it run without emitting, and 2 or more
    // emits. Living particles age in each case.
    if (mode <= 0) {
        m_stepCounter = 0;
        m_emitCountdown = 0;
    } else {
        emissionAllowed = mode >= 2;
        // With a duration of 100 and a cycle of 150, a looping emitter emits up to count 99,
        // pauses from 100 to 149 and goes back to 0 on reaching 150.
        if (m_stepCounter >= used.duration) {
            if (!m_looping) {
                m_finished = true;
            } else if (m_stepCounter >= used.cycleLength) {
                m_stepCounter = 0;
            } else {
                emissionAllowed = false;
            }
        }
    }
    m_progress = static_cast<float>(m_stepCounter) / static_cast<float>(used.duration);

    if (!m_finished && m_emitCountdown > INT32_MIN)
        --m_emitCountdown;
    // An interval of 10 emits every tenth step; 0 and 1 both emit on each step, as the countdown
    // drops before this test. While emission is barred it is held at 0, so the first allowed step
    // emits.
    if (!m_finished && m_emitCountdown <= 0) {
        if (emissionAllowed) {
            m_emitCountdown = randomInRange(used.emitIntervalMin, used.emitIntervalMax);
            emit(used);
        } else {
            m_emitCountdown = 0;
        }
    }
    // Newborns age in the same step, so a life of 1 ends before the step does.
    age();
    if (m_particles.count() == 0 && m_finished)
        m_running = false;
}

void HoParticleSystemInstance::emit(const HoParticleSystem& used)
{
    HoParticleSystemInstancePool& pool = particlePool();
    const float count = used.emitCountMin + randomUnitFloat() * (used.emitCountMax - used.emitCountMin);
    int32_t wanted = HoParticleSystem::roundSteps(count * m_scale * pool.particleMultiplier);
    if (wanted > kMaxEmitCount)
        wanted = kMaxEmitCount;
    for (int32_t i = 0; i < wanted; ++i) {
        HoParticle* particle = pool.takeParticle();
        if (!particle->spawn(this)) {
            pool.giveBack(particle);
            continue;
        }
        m_particles.append(particle);
        // A limit of 0 means none, so m_finished must be set as the count runs out, or later
        // emissions would be unlimited. Rejected particles do not use up the limit.
        if (m_remainingParticles > 0 && --m_remainingParticles == 0) {
            m_finished = true;
            break;
        }
    }
}

void HoParticleSystemInstance::age()
{
    // Dead particles leave the list; the living keep their order (oldest
    // first), so one pass moves each survivor down over the gaps.
    HoParticleSystemInstancePool& pool = particlePool();
    HoParticle** items = m_particles.items();
    const int32_t count = m_particles.count();
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        HoParticle* particle = items[i];
        if (++particle->age < particle->life) {
            particle->progress = static_cast<float>(particle->age) / static_cast<float>(particle->life);
            items[kept++] = particle;
        } else {
            pool.giveBack(particle);
        }
    }
    while (m_particles.count() > kept)
        m_particles.removeAtUnordered(m_particles.count() - 1);
}

void HoParticleSystemInstance::step(int32_t mode)
{
    const HoParticleSystem* used = definition();
    if (!m_running || used == nullptr || used->invalid)
        return;
    advance(*used, mode);
    // Children wait with their parent's start delay.
    if (m_stepCounter < 0)
        return;
    for (HoParticleSystemInstance* child : m_children) {
        child->setEmitterPosition(m_emitterX, m_emitterY);
        child->step(mode);
    }
}

void HoParticleSystemInstance::prewarm()
{
    const HoParticleSystem* used = definition();
    // An emitter that does not run has no duration to measure progress by.
    if (!m_running || used == nullptr || used->invalid)
        return;
    // One longest life is enough for the earliest particles to have died, so births and deaths
    // overlap as in a running emitter.
    const int32_t steps = used->lifetimeMax < kMaxPrewarmSteps ? used->lifetimeMax : kMaxPrewarmSteps;
    for (int32_t i = 0; i < steps; ++i) {
        advance(*used, 2);
        for (HoParticleSystemInstance* child : m_children)
            child->step(2);
    }
    for (HoParticleSystemInstance* child : m_children)
        child->step(2);
}

void HoParticleSystemInstance::releaseParticles()
{
    HoParticleSystemInstancePool& pool = particlePool();
    // Goes backwards so that filling a gap cannot make the loop skip an entry.
    for (int32_t i = m_particles.count() - 1; i >= 0; --i)
        pool.giveBack(m_particles.removeAtUnordered(i));
    for (HoParticleSystemInstance* child : m_children)
        child->releaseParticles();
}

void HoParticleSystemInstance::setOwner(ESceneElement* element)
{
    // The pool, the position element and the children's own definitions stay as they were.
    m_owner = element;
    for (HoParticleSystemInstance* child : m_children)
        child->setOwner(element);
}
