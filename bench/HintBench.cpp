// Speed of the hint button: one HoHints::requestHint, the whole search
// (every scene reachable through doors, each scene's handler list in
// hint-query mode) and the answer. Target: well under one 16 ms frame.
//
// Generated content: 150 rooms of 60 elements, each with four tasks whose
// work is done (disabled), a door to the next room and one back (so every
// door leads both ways), and one pending task: in the last room (found
// through the first door, "elsewhere"), or in the first room (found at once,
// "here"; the search still follows every door, as a found target stops only
// the secondary queue).
//
// Demo game: the real demo started headless from its data (packed into a
// tar package, as the game mounts its data) and played until the hall is
// idle: the hint at the start (the candle, "here"), and once the candle is
// picked (the door, "elsewhere": the search goes on through the hall's door
// into the library and the shelf behind its book).
//
// All four are measured in the same run.

#include "BenchSupport.h"
#include "Content/HoContent.h"
#include "Content/HoInventoryItem.h"
#include "Framework/HoStringTable.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptTask.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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
        world.content->hints().requestHint();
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

// ---- the demo game ----

// The demo packed from the source tree into a temporary folder and started
// with a manual clock, then played in 10 ms frames until the hall is the
// current scene and nothing keeps the content busy.
class DemoGame {
public:
    DemoGame()
    {
        m_folder = benchsupport::makeTempFolder("hobench-demo-");
        const std::filesystem::path package = m_folder / "demo.tar";
        if (!benchsupport::packGame(std::filesystem::path(HO_TEST_SOURCE_DIR) / "demo", package))
            return;
        running = std::make_unique<benchsupport::RunningGame>(m_folder, package.string(), true);
        for (int i = 0; i < 3000 && !settled(); ++i)
            if (!running->runFrame(10))
                return;
        // A second of play past the hall's fade-in.
        for (int i = 0; i < 100 && settled(); ++i)
            running->runFrame(10);
    }
    ~DemoGame()
    {
        running.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    DemoGame(const DemoGame&) = delete;
    DemoGame& operator=(const DemoGame&) = delete;

    HoContent* content() const { return running ? running->content() : nullptr; }
    bool settled() const
    {
        HoContent* playing = content();
        HoScene* current = playing != nullptr ? playing->getCurrentScene() : nullptr;
        return current != nullptr && current->name != nullptr && std::strcmp(current->name, "hall") == 0 &&
               playing->getState() == 0 && !playing->isBlocked() && playing->hudScene != nullptr;
    }

    std::unique_ptr<benchsupport::RunningGame> running;

private:
    std::filesystem::path m_folder;
};

void runDemoHint(benchmark::State& state, DemoGame& demo)
{
    HoContent* content = demo.content();
    if (!demo.settled()) {
        state.SkipWithError("the demo did not reach the hall");
        return;
    }
    for (auto _ : state)
        content->hints().requestHint();
    EValue* shown = content->hudScene->existingVariable("#hint_shown");
    state.counters["hint_shown"] = shown != nullptr ? shown->numberOr(-1.0f) : -1.0f;
    state.counters["scenes"] = content->sceneCount();
}

void BM_HintDemoStart(benchmark::State& state)
{
    DemoGame demo;
    runDemoHint(state, demo);
}
BENCHMARK(BM_HintDemoStart)->Unit(benchmark::kMicrosecond);

void BM_HintDemoCandlePicked(benchmark::State& state)
{
    DemoGame demo;
    HoContent* content = demo.content();
    HoScene* hall = content != nullptr ? content->getCurrentScene() : nullptr;
    HoInventoryItem* candle = content != nullptr ? content->findInventoryItem("candle") : nullptr;
    HoScriptTask* light = hall != nullptr && hall->scriptContext != nullptr
                              ? hall->scriptContext->getTask("light_candle")
                              : nullptr;
    if (candle == nullptr || light == nullptr) {
        state.SkipWithError("the demo has no candle to pick");
        return;
    }
    // What the click on the candle leaves: its task done and the candle in
    // the bar, whole.
    light->setState(kTaskCompleted);
    candle->pickedValue.setNumber(1.0f);
    candle->countValue.setNumber(candle->totalCountValue.numberOr(1.0f));
    runDemoHint(state, demo);
}
BENCHMARK(BM_HintDemoCandlePicked)->Unit(benchmark::kMicrosecond);

} // namespace
