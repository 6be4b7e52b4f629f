// Speed of scene loading.
//
// Reading: a scene of 1,000 elements, each with a size, a pivot, a polygon of
// four points, keyframe tracks of 2 to 6 keys for x, y and a, and a group
// entry, read from its text form (converted in memory, then read) and from
// its binary form (read in place), in the same run.
//
// Update order: a parent chain of 1,000 elements listed child first (the
// worst case of the repeated passes), parents resolved and the order built.
//
// Logic step: one tick of a set-up scene of 2,000 elements (every tenth the
// child of another), each with looping x, y and alpha tracks and a running
// timeline, with every element marked changed so that every track is
// sampled (the worst case); alone, and with an emitter of 10,000 live
// particles stepped in the same logic step, as the content steps them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Framework/HoStringTable.h"
#include "Scenes/HoParticleSystem.h"
#include "Scenes/HoParticleSystemInstance.h"
#include "Scenes/HoParticleSystemInstancePool.h"
#include "Scenes/ESceneLoader.h"
#include "Scenes/HoScene.h"

namespace {

const std::string& sceneText()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(i);
            t += "O element_" + n + "\n";
            if (i > 0)
                t += "P element_" + std::to_string(i / 2) + "\n";
            t += "W 64\nH 48\nU 0.5\nV 0.5\nF 111111111\n";
            t += "q 1\nQ 4\nu -10\nv -10\nu 10\nv -10\nu 10\nv 10\nu -10\nv 10\n";
            const int keys = 2 + i % 5;
            for (const char* tag : {"X", "Y", "B"}) {
                t += std::string(tag) + " " + std::to_string(keys) + "\n";
                for (int k = 0; k < keys; ++k)
                    t += "K " + std::to_string(k * 25) + " " + std::to_string(i + k) + ".5\n";
            }
        }
        t += "C all:1:2\n";
        for (int i = 0; i < 1000; i += 3)
            t += "c element_" + std::to_string(i) + "\n";
        return t;
    }();
    return text;
}

void BM_SceneLoadText(benchmark::State& state)
{
    const std::string& text = sceneText();
    const char* folder = gameStringTable().internString("data/bench");
    for (auto _ : state) {
        ESceneLoader loader;
        loader.setData(text.data(), static_cast<int32_t>(text.size()));
        loader.convertText();
        HoScene scene;
        scene.readSceneData(loader, folder, "bench.scene");
        scene.resolveParents();
        scene.buildUpdateOrder();
        benchmark::DoNotOptimize(scene.updateOrder.count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SceneLoadText)->Unit(benchmark::kMillisecond);

void BM_SceneLoadBinary(benchmark::State& state)
{
    const std::vector<uint8_t> binary = convertSceneText(sceneText());
    const char* folder = gameStringTable().internString("data/bench");
    for (auto _ : state) {
        ESceneLoader loader;
        loader.setData(binary.data(), static_cast<int32_t>(binary.size()));
        HoScene scene;
        scene.readSceneData(loader, folder, "bench.sceneb");
        scene.resolveParents();
        scene.buildUpdateOrder();
        benchmark::DoNotOptimize(scene.updateOrder.count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(binary.size()));
}
BENCHMARK(BM_SceneLoadBinary)->Unit(benchmark::kMillisecond);

void BM_SceneUpdateOrderChain(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "O chain_" + std::to_string(i) + "\nP chain_" + std::to_string(i + 1) + "\n";
    const std::vector<uint8_t> binary = convertSceneText(text);
    ESceneLoader loader;
    loader.setData(binary.data(), static_cast<int32_t>(binary.size()));
    HoScene scene;
    scene.readSceneData(loader, gameStringTable().internString("data/bench"), "chain.sceneb");
    for (auto _ : state) {
        scene.resolveParents();
        scene.buildUpdateOrder();
        benchmark::DoNotOptimize(scene.updateOrder.count());
    }
}
BENCHMARK(BM_SceneUpdateOrderChain)->Unit(benchmark::kMillisecond);

// The 2,000-element scene of the logic-step benchmarks, set up.
struct StepScene {
    StepScene()
    {
        std::string text;
        for (int i = 0; i < 2000; ++i) {
            const std::string n = std::to_string(i);
            text += "O step_" + n + "\n";
            if (i % 10 == 9)
                text += "P step_" + std::to_string(i - 1) + "\n";
            text += "W 32\nH 32\n";
            for (const char* tag : {"X", "Y", "B"}) {
                text += std::string(tag) + " 3\n";
                text += "K 0 " + std::to_string(i % 97) + "\nK 50 " + std::to_string(i % 89 + 10) + "\nK 100 " +
                        std::to_string(i % 97) + "\n";
            }
        }
        binary = convertSceneText(text);
        ESceneLoader loader;
        loader.setData(binary.data(), static_cast<int32_t>(binary.size()));
        scene.readSceneData(loader, gameStringTable().internString("data/bench"), "step.sceneb");
        scene.resolveParents();
        scene.buildUpdateOrder();
        scene.setup();
        for (ESceneElement* element : scene.elements) {
            element->active.setNumber(1.0f);
            element->timelineLength = 100;
            element->startAnimation(0, 100, true, nullptr, 1.0f);
        }
    }
    void step()
    {
        for (ESceneElement* element : scene.elements)
            element->changed = true;
        scene.tick();
    }

    std::vector<uint8_t> binary;
    HoScene scene;
};

void BM_SceneStep2000(benchmark::State& state)
{
    buildSineTables();
    StepScene s;
    for (auto _ : state) {
        s.step();
        benchmark::DoNotOptimize(s.scene.frameCounter);
    }
    state.SetItemsProcessed(state.iterations() * s.scene.elements.count());
}
BENCHMARK(BM_SceneStep2000)->Unit(benchmark::kMicrosecond);

void BM_SceneStep2000With10kParticles(benchmark::State& state)
{
    buildSineTables();
    seedRandom(42);
    StepScene s;
    HoParticleSystemInstancePool pool;
    HoParticleSystem definition;
    definition.readText("E 100\nC 100\nL 1\nQ 0 0 100\nD 0 360\nV 50 100\n");
    HoParticleSystemInstance emitter(&definition);
    emitter.setPool(&pool);
    emitter.start(nullptr, true, nullptr, nullptr, 0, 0, 0);
    emitter.prewarm();
    for (auto _ : state) {
        s.step();
        emitter.step(2);
        benchmark::DoNotOptimize(emitter.particles().items());
    }
    state.counters["live"] = static_cast<double>(emitter.particles().count());
}
BENCHMARK(BM_SceneStep2000With10kParticles)->Unit(benchmark::kMicrosecond);

} // namespace
