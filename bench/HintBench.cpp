// Speed of the hint button: one HoContent::requestHint, the whole search
// (every scene reachable through doors, each scene's handler list in
// hint-query mode) and the answer. Target: well under one 16 ms frame.
//
// 150 rooms of 60 elements, each with four tasks whose work is done
// (disabled), a door to the next room and one back (so every door leads
// both ways), and one pending task: in the last room (found through the
// first door, "elsewhere"), or in the first room (found at once, "here";
// the search still follows every door, as a found target stops only the
// secondary queue). Both are measured in the same run.

#include "Content/HoContent.h"
#include "Framework/HoStringTable.h"
#include "SceneObjects/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRooms = 150;
constexpr int kElementsPerRoom = 60;
constexpr int kDoneTasksPerRoom = 4;


const char* intern(const std::string& text)
{
    return gameStringTable().internString(text.c_str());
}

std::string roomName(int r)
{
    char name[16];
    std::snprintf(name, sizeof name, "room_%03d", r);
    return name;
}

// A content of the benchmark's own: scenes made in memory, scripts parsed
// from text, no core.
class GeneratedContent {
public:
    explicit GeneratedContent(int pendingRoom)
    {
        content = std::make_unique<HoContent>(nullptr, intern("data/bench"), intern("bench"));
        hud = addScene("hud");
        content->hudScene = hud;
        for (int r = 0; r < kRooms; ++r)
            rooms.push_back(addScene(roomName(r)));
        for (int r = 0; r < kRooms; ++r)
            fill(r, r == pendingRoom);
        content->setCurrentScene(rooms[0]);
        content->setActiveScene(rooms[0]);
    }
    ~GeneratedContent()
    {
        // The scenes go before their content.
        scenes.clear();
        content.reset();
    }

    std::unique_ptr<HoContent> content;
    HoScene* hud = nullptr;
    std::vector<HoScene*> rooms;

private:
    HoScene* addScene(const std::string& sceneName)
    {
        auto scene = std::make_unique<HoScene>(content.get());
        scene->initialize(intern(sceneName), intern("data/bench/scenes"));
        scene->scriptContext = new HoScriptContext(content.get(), scene.get());
        content->addScene(intern(sceneName), scene.get());
        scenes.push_back(std::move(scene));
        return scenes.back().get();
    }

    ESceneElement* addElement(HoScene* scene, const std::string& elementName, float x, float y)
    {
        auto* element = new ESceneElement();
        element->initialize(scene, elementName.c_str());
        element->cx.setNumber(x);
        element->cy.setNumber(y);
        return scene->addElement(element);
    }

    void fill(int r, bool pending)
    {
        HoScene* room = rooms[size_t(r)];
        for (int e = 0; e < kElementsPerRoom; ++e)
            addElement(room, "prop_" + std::to_string(e), float(40 + (e * 67) % 940), float(40 + (e * 151) % 680));
        // The done tasks are left disabled: the handler list still walks
        // them, and their blocks record nothing.
        std::string script = "init {\n";
        if (pending)
            script += " enable @pending\n";
        std::string blocks;
        for (int k = 0; k < kDoneTasksPerRoom; ++k)
            blocks += "task step_" + std::to_string(k) + " $prop_" + std::to_string(k) + " {\n on_click {\n }\n}\n";
        if (pending)
            blocks += "task pending $prop_10 {\n on_click {\n }\n}\n";
        for (int other : {r - 1, r + 1}) {
            if (other < 0 || other >= kRooms)
                continue;
            const std::string door = "portal_" + roomName(other);
            ESceneElement* element = addElement(room, door, 500.0f, 700.0f);
            element->portalScene = rooms[size_t(other)];
            blocks += "action go_" + roomName(other) + " $" + door + " {\n on_goto {\n }\n}\n";
            script += " enable @go_" + roomName(other) + "\n";
        }
        script += "}\n" + blocks;
        room->scriptContext->parseScriptText(script.c_str(), nullptr, "bench", false);
        room->scriptContext->runPreInit();
        room->scriptContext->runInit();
    }

    std::vector<std::unique_ptr<HoScene>> scenes;
};

void runHint(benchmark::State& state, GeneratedContent& world)
{
    for (auto _ : state)
        world.content->requestHint();
    EValue* shown = world.hud->existingVariable("#hint_shown");
    state.counters["hint_shown"] = shown != nullptr ? shown->numberOr(-1.0f) : -1.0f;
    state.counters["rooms"] = kRooms;
}

void BM_HintGeneratedFarthestRoom(benchmark::State& state)
{
    GeneratedContent world(kRooms - 1);
    runHint(state, world);
}
BENCHMARK(BM_HintGeneratedFarthestRoom)->Unit(benchmark::kMillisecond);

void BM_HintGeneratedFirstRoom(benchmark::State& state)
{
    GeneratedContent world(0);
    runHint(state, world);
}
BENCHMARK(BM_HintGeneratedFirstRoom)->Unit(benchmark::kMillisecond);

} // namespace
