// Speed of scene loading.
//
// Reading: a scene of 1,000 elements, each with a size, a pivot, a polygon of
// four points, keyframe tracks of 2 to 6 keys for x, y and a, and a group
// entry, read from its text form (converted in memory, then read) and from
// its binary form (read in place), in the same run.
//
// Update order: a parent chain of 1,000 elements listed child first (the
// worst case of the repeated passes), parents resolved and the order built.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Framework/HoStringTable.h"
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

} // namespace
