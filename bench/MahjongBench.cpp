// A full mahjong board in the running demo: the demo's mahjong table dealt
// with 144 tiles (24 pairs x 6 over three layers), then one logic step of
// the table scene (its elements and the board's step with the stuck test)
// against the 10 ms logic step, and one whole frame of the game (one logic
// step of the content and the draw on the software device) against the
// 16.7 ms frame budget of 60 frames a second. The peer in the same run is a
// frame of the demo's library, a scene of a dozen elements.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "BenchSupport.h"
#include "Content/HoContent.h"
#include "Engine/System/KRandom.h"
#include "MiniGames/Mahjong/HoMahjongBoard.h"
#include "MiniGames/Mahjong/HoSceneMahjong.h"

namespace {

constexpr double kLogicStepMs = 10.0;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

class DemoTable {
public:
    explicit DemoTable(const char* sceneName)
    {
        m_folder = benchsupport::makeTempFolder("hobench-mahjong-");
        const std::filesystem::path package = m_folder / "demo.tar";
        if (!benchsupport::packGame(std::filesystem::path(HO_TEST_SOURCE_DIR) / "demo", package))
            return;
        running = std::make_unique<benchsupport::RunningGame>(m_folder, package.string(), true);
        for (int i = 0; i < 3000 && !at("hall"); ++i)
            if (!running->runFrame(10))
                return;
        HoContent* playing = running->content();
        if (playing == nullptr)
            return;
        playing->sceneStack().gotoScene(playing->findScene(sceneName), nullptr);
        for (int i = 0; i < 600 && !(at(sceneName) && playing->getState() == 0); ++i)
            running->runFrame(10);
    }
    ~DemoTable()
    {
        running.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    DemoTable(const DemoTable&) = delete;
    DemoTable& operator=(const DemoTable&) = delete;

    bool at(const char* name) const
    {
        HoContent* playing = running ? running->content() : nullptr;
        HoScene* current = playing != nullptr ? playing->getCurrentScene() : nullptr;
        return current != nullptr && current->name != nullptr && std::strcmp(current->name, name) == 0;
    }
    HoSceneMahjong* table() const
    {
        HoContent* playing = running ? running->content() : nullptr;
        return playing != nullptr ? dynamic_cast<HoSceneMahjong*>(playing->getCurrentScene()) : nullptr;
    }

    std::unique_ptr<benchsupport::RunningGame> running;

private:
    std::filesystem::path m_folder;
};

// The full board: 144 tiles, dealt from a fixed seed.
HoSceneMahjong* fullBoard(DemoTable& demo, benchmark::State& state)
{
    HoSceneMahjong* table = demo.table();
    if (table == nullptr) {
        state.SkipWithError("the demo's mahjong table was not reached");
        return nullptr;
    }
    hoSrand(144);
    table->newGame(24);
    demo.running->runFrame(10);
    state.counters["tiles"] = table->board()->inPlayCount();
    state.counters["layers"] = table->board()->topLayer()->index + 1;
    return table;
}

void BM_MahjongFullBoardTick(benchmark::State& state)
{
    DemoTable demo("mahjong");
    HoSceneMahjong* table = fullBoard(demo, state);
    if (table == nullptr)
        return;
    for (auto _ : state)
        table->tick();
    state.counters["budget_ms"] = kLogicStepMs;
}
BENCHMARK(BM_MahjongFullBoardTick)->Unit(benchmark::kMicrosecond);

void BM_MahjongFullBoardFrame(benchmark::State& state)
{
    DemoTable demo("mahjong");
    if (fullBoard(demo, state) == nullptr)
        return;
    for (auto _ : state)
        demo.running->runFrame(10);
    state.counters["budget_ms"] = kFrameBudgetMs;
}
BENCHMARK(BM_MahjongFullBoardFrame)->Unit(benchmark::kMicrosecond);

void BM_MahjongPeerLibraryFrame(benchmark::State& state)
{
    DemoTable demo("library");
    if (!demo.at("library")) {
        state.SkipWithError("the demo's library was not reached");
        return;
    }
    for (auto _ : state)
        demo.running->runFrame(10);
    state.counters["budget_ms"] = kFrameBudgetMs;
}
BENCHMARK(BM_MahjongPeerLibraryFrame)->Unit(benchmark::kMicrosecond);

} // namespace
