// What groups cost when their members go.
//
// An element that "group_add" or a restored save put in a group leaves it
// when the element goes. Two games, each beside its peer without groups (the
// same scenes, nothing joined), in the same run, so that the cost of the
// groups reads as a ratio:
//
// - A room of N elements (2,000 and 10,000), every one of them put in a group
//   of the HUD, unloaded while the HUD stays.
// - The 150 rooms of a content of 10,000 elements, every element put in a
//   group of its own room, all destroyed, as a content switch destroys them.
//
// Only the unload and the destruction are timed. For instruction counts, run
// one benchmark at a time under valgrind --tool=callgrind with
// --toggle-collect='*unloadTheRoom*' --toggle-collect='*destroyTheRooms*'
// and --benchmark_min_time=0.001 (one iteration under valgrind), in a
// Release build.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/ESceneGroup.h"
#include "Scenes/ESceneLoader.h"
#include "Scenes/HoScene.h"

namespace {

constexpr int kContentScenes = 150;
constexpr int kContentElements = 10000;

// The binary scene of `count` plain props.
const std::vector<uint8_t>& roomBinary(int count)
{
    static std::vector<std::pair<int, std::vector<uint8_t>>> made;
    for (const auto& [madeCount, binary] : made)
        if (madeCount == count)
            return binary;
    std::string text;
    for (int e = 0; e < count; ++e) {
        text += "O prop_" + std::to_string(e) + "\nW 48\nH 48\n";
        text += "X 1\nK 0 " + std::to_string(40 + (e * 67) % 940) + "\n";
        text += "Y 1\nK 0 " + std::to_string(40 + (e * 151) % 680) + "\n";
    }
    made.emplace_back(count, convertSceneText(text));
    return made.back().second;
}

void loadRoom(HoScene& scene, int count)
{
    const std::vector<uint8_t>& binary = roomBinary(count);
    ESceneLoader loader;
    loader.setData(binary.data(), static_cast<int32_t>(binary.size()));
    scene.readSceneData(loader, gameStringTable().internString("data/bench"), "room.sceneb");
}

ESceneGroup* addGroup(HoScene& scene, const char* name)
{
    auto* group = new ESceneGroup();
    group->initialize(&scene, name);
    return scene.addGroup(group);
}

// The HUD: a few elements of its own in its group "carried".
struct Hud {
    Hud()
    {
        loadRoom(scene, 20);
        carried = addGroup(scene, "carried");
        for (ESceneElement* element : scene.elements)
            carried->members.append(element);
    }
    HoScene scene;
    ESceneGroup* carried = nullptr;
};

// Not inlined nor left by a jump, so that callgrind can count them alone.
[[gnu::noinline]] void unloadTheRoom(HoScene& room)
{
    room.unload();
    benchmark::ClobberMemory();
}

[[gnu::noinline]] void destroyTheRooms(std::vector<std::unique_ptr<HoScene>>& rooms)
{
    rooms.clear();
    benchmark::ClobberMemory();
}

void roomUnload(benchmark::State& state, bool grouped)
{
    const int count = static_cast<int>(state.range(0));
    Hud hud;
    for (auto _ : state) {
        state.PauseTiming();
        auto room = std::make_unique<HoScene>();
        loadRoom(*room, count);
        if (grouped)
            for (ESceneElement* element : room->elements)
                hud.carried->join(element);
        state.ResumeTiming();
        unloadTheRoom(*room);
        state.PauseTiming();
        room.reset();
        if (hud.carried->members.count() != hud.scene.elements.count()) {
            state.SkipWithError("the HUD's group kept an element of the room");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_SceneGroupsRoomUnloadPlain(benchmark::State& state)
{
    roomUnload(state, false);
}
BENCHMARK(BM_SceneGroupsRoomUnloadPlain)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SceneGroupsRoomUnloadInHudGroup(benchmark::State& state)
{
    roomUnload(state, true);
}
BENCHMARK(BM_SceneGroupsRoomUnloadInHudGroup)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void contentSwitch(benchmark::State& state, bool grouped)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<HoScene>> rooms;
        for (int s = 0; s < kContentScenes; ++s) {
            const int count = kContentElements / kContentScenes + (s < kContentElements % kContentScenes ? 1 : 0);
            auto& room = *rooms.emplace_back(std::make_unique<HoScene>());
            loadRoom(room, count);
            if (grouped) {
                ESceneGroup* group = addGroup(room, "props");
                for (ESceneElement* element : room.elements)
                    group->join(element);
            }
        }
        state.ResumeTiming();
        destroyTheRooms(rooms);
    }
    state.SetItemsProcessed(state.iterations() * kContentElements);
}

void BM_SceneGroupsContentSwitchPlain(benchmark::State& state)
{
    contentSwitch(state, false);
}
BENCHMARK(BM_SceneGroupsContentSwitchPlain)->Unit(benchmark::kMillisecond);

void BM_SceneGroupsContentSwitchOwnGroups(benchmark::State& state)
{
    contentSwitch(state, true);
}
BENCHMARK(BM_SceneGroupsContentSwitchOwnGroups)->Unit(benchmark::kMillisecond);

} // namespace
