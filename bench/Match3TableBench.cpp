// Speed of the table match-3 game: one logic step of a full board against
// the 10 ms logic step (the demo's 8 x 8 token board, and a 20 x 20 board of
// the largest size a level allows, idle and hint-searching), and one whole
// frame of the game on the demo's board (a step, the scene's draw with its
// tokens through the software display device, the present) against the
// 16.7 ms frame of 60 Hz. The peer of the frame is the same frame on the
// library, the room the board is reached from. All measured in the same run.

#include "BenchSupport.h"
#include "Content/HoContent.h"
#include "MiniGames/Match3Table/EMatch3.h"
#include "MiniGames/Match3Table/ETable.h"
#include "MiniGames/Match3Table/Match3Level.h"
#include "Script/HoScriptContext.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr double kLogicStepMs = 10.0;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// The packed demo, played in 10 ms frames up to the named scene.
struct DemoAt {
    explicit DemoAt(const char* sceneName) : folder(benchsupport::makeTempFolder("hobench-m3table-"))
    {
        const std::filesystem::path package = folder / "demo.tar";
        if (!benchsupport::packGame(std::filesystem::path(HO_TEST_SOURCE_DIR) / "demo", package))
            return;
        running = std::make_unique<benchsupport::RunningGame>(folder, package.string(), true);
        HoContent* playing = nullptr;
        for (int i = 0; i < 3000 && (playing = running->content()) == nullptr; ++i)
            running->runFrame(10);
        if (playing == nullptr)
            return;
        for (int i = 0; i < 300; ++i)
            running->runFrame(10);
        playing->sceneStack().gotoScene(playing->findScene(sceneName), nullptr);
        // Three seconds: the scene is in and its board full and settled.
        for (int i = 0; i < 300; ++i)
            running->runFrame(10);
        // The content may have been made anew on the way.
        playing = running->content();
        HoScene* current = playing != nullptr ? playing->getCurrentScene() : nullptr;
        if (current != nullptr && current->name != nullptr && std::strcmp(current->name, sceneName) == 0)
            scene = current;
    }
    ~DemoAt()
    {
        running.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::unique_ptr<benchsupport::RunningGame> running;
    HoScene* scene = nullptr;
};

int figuresOn(const NSMatch3::ETable& table)
{
    int count = 0;
    for (const auto& field : table.fields)
        count += field->figure != nullptr ? 1 : 0;
    return count;
}

void BM_Match3TableTickDemoBoard(benchmark::State& state)
{
    DemoAt demo("gem_table");
    auto* board = dynamic_cast<NSMatch3::EMatch3*>(demo.scene);
    if (board == nullptr || board->tables.empty()) {
        state.SkipWithError("the demo's token board did not open");
        return;
    }
    for (auto _ : state)
        board->tick();
    state.counters["figures"] = figuresOn(*board->tables[0]);
    state.counters["budget_ms"] = kLogicStepMs;
}
BENCHMARK(BM_Match3TableTickDemoBoard)->Unit(benchmark::kMicrosecond);

class QuietHost : public HoScriptHost {
public:
    void deliverError(const char*) override {}
};

// A 20 x 20 board, every field filled, spawners along the top; the idle
// counter held past 100 steps so that every step searches for hints.
void BM_Match3TableTickLargestBoard(benchmark::State& state)
{
    QuietHost host;
    NSMatch3::EMatch3 scene;
    scene.initialize("board", "data/scenes/board");
    scene.scriptContext = new HoScriptContext(&host, &scene);
    for (const char* name : {"match3", "figure_00", "figure_01", "figure_02", "figure_03", "figure_04"}) {
        auto* element = new ESceneElement();
        element->initialize(&scene, name);
        element->baseWidth = element->baseHeight = 600.0f;
        element->x.setNumber(512.0f);
        element->y.setNumber(384.0f);
        scene.addElement(element);
    }
    scene.setup();
    scene.setupLate();
    NSMatch3::ETable& table = *scene.tables[0];
    NSMatch3::EInfoTable level = NSMatch3::defaultTable();
    level.columns = level.rows = NSMatch3::kMaxSide;
    for (int c = 0; c < NSMatch3::kMaxSide; ++c)
        level.cell(c, 0).hasSpawner = true;
    table.setupFromLevel(level);
    for (int i = 0; i < 3000 && figuresOn(table) < 400; ++i)
        table.step();
    for (auto _ : state) {
        table.idle = 200;
        table.step();
    }
    state.counters["figures"] = figuresOn(table);
    state.counters["budget_ms"] = kLogicStepMs;
}
BENCHMARK(BM_Match3TableTickLargestBoard)->Unit(benchmark::kMicrosecond);

void frames(benchmark::State& state, DemoAt& demo)
{
    for (auto _ : state)
        demo.running->runFrame(10);
    state.counters["budget_ms"] = kFrameBudgetMs;
}

void BM_Match3TableFrameDemoBoard(benchmark::State& state)
{
    DemoAt demo("gem_table");
    auto* board = dynamic_cast<NSMatch3::EMatch3*>(demo.scene);
    if (board == nullptr || board->tables.empty()) {
        state.SkipWithError("the demo's token board did not open");
        return;
    }
    frames(state, demo);
    state.counters["figures"] = figuresOn(*board->tables[0]);
}
BENCHMARK(BM_Match3TableFrameDemoBoard)->Unit(benchmark::kMillisecond);

void BM_Match3TableFramePeerLibrary(benchmark::State& state)
{
    DemoAt demo("library");
    if (demo.scene == nullptr) {
        state.SkipWithError("the demo's library did not open");
        return;
    }
    frames(state, demo);
}
BENCHMARK(BM_Match3TableFramePeerLibrary)->Unit(benchmark::kMillisecond);

} // namespace
