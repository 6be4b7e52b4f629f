/*
 * Supplies two independent generators: a lazily seeded one for a single thread, and a small shared
 * one that threads advance atomically.
 */
#include "Engine/System/KRandom.h"

#include "Engine/System/KSystem.h"

#include <atomic>
#include <random>

namespace {

std::mt19937 engine;
bool engineSeeded = false;

std::atomic<uint32_t> hoRandState{1};

} // namespace

void seedRandom(uint32_t seed)
{
    engine.seed(seed);
    engineSeeded = true;
}

uint32_t randomNumber()
{
    if (!engineSeeded)
        seedRandom(static_cast<uint32_t>(getMilliseconds()));
    return static_cast<uint32_t>(engine());
}

float randomUnitFloat()
{
    return randomUnitFloatOf(randomNumber());
}

int hoRand()
{
    uint32_t state = hoRandState.load(std::memory_order_relaxed);
    // A failed exchange reloads state and computes again, so concurrent calls each take their own
    // step. From state 1, next is 2745024 and the result 41.
    uint32_t next;
    do {
        next = state * 214013u + 2531011u;
    } while (!hoRandState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void hoSrand(uint32_t seed)
{
    hoRandState.store(seed, std::memory_order_relaxed);
}
