// One logic step of an emitter with 10,000 live particles: each step 100
// particles are born and 100 die (a life of 100 steps), so the cloud stays
// at 10,000. Measured plain, and with the sideways waves, gravity and a
// frame area, which add work at birth only.

#include <benchmark/benchmark.h>

#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"

namespace {

void runSteadyCloud(benchmark::State& state, const char* text)
{
    buildSineTables();
    seedRandom(42);
    HoParticleSystemInstancePool pool;
    HoParticleSystem definition;
    definition.readText(text);
    HoParticleSystemInstance emitter(&definition);
    emitter.setPool(&pool);
    emitter.start(nullptr, true, nullptr, nullptr, 0, 0, 0);
    emitter.prewarm();
    for (auto _ : state) {
        emitter.step(2);
        benchmark::DoNotOptimize(emitter.particles().items());
    }
    state.counters["live"] = static_cast<double>(emitter.particles().count());
    state.SetItemsProcessed(state.iterations() * emitter.particles().count());
}

void BM_ParticleStep10k(benchmark::State& state)
{
    runSteadyCloud(state, "E 100\nC 100\nL 1\nQ 0 0 100\nD 0 360\nV 50 100\n");
}
BENCHMARK(BM_ParticleStep10k)->Unit(benchmark::kMicrosecond);

void BM_ParticleStep10kWavesAndFrame(benchmark::State& state)
{
    runSteadyCloud(state, "E 100\nC 100\nL 1\nQ 0 0 100\nS 10 40\nT 10 40\nD 0 360\nV 50 100\nW 1 2\n"
                          "TSX 5 10\nTFX 0.5 1\nTSY 5\nTFY 1\n");
}
BENCHMARK(BM_ParticleStep10kWavesAndFrame)->Unit(benchmark::kMicrosecond);

} // namespace
