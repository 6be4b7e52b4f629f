// Speed of the property-driven match-3 board: one logic step of the demo's
// full 8 x 8 gem board against the 10 ms logic step, and one whole frame of
// the game on that board (a step, the scene's draw with its 64 gems through
// the software display device, the present) against the 16.7 ms frame of
// 60 Hz. The peer of the frame is the same frame on the library, the room the
// board is reached from, without a board. All measured in the same run.

#include "BenchSupport.h"
#include "Content/HoContent.h"
#include "MiniGames/ScenesMatch3/HoScenesMatch3.h"
#include "Scenes/HoScene.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The demo packed from the source tree and started with a manual clock,
// played in 10 ms frames until the named scene is current and idle.
class DemoRoom {
public:
    explicit DemoRoom(const char* sceneName)
    {
        m_folder = benchsupport::makeTempFolder("hobench-match3-");
        const std::filesystem::path package = m_folder / "demo.tar";
        if (!benchsupport::packGame(std::filesystem::path(HO_TEST_SOURCE_DIR) / "demo", package))
            return;
        running = std::make_unique<benchsupport::RunningGame>(m_folder, package.string(), true);
        for (int i = 0; i < 3000 && !isCurrent("hall"); ++i)
            if (!running->runFrame(10))
                return;
        HoContent* content = running->content();
        HoScene* target = content != nullptr ? content->findScene(sceneName) : nullptr;
        if (target == nullptr)
            return;
        content->sceneStack().gotoScene(target, nullptr);
        for (int i = 0; i < 3000 && !(isCurrent(sceneName) && idle()); ++i)
            running->runFrame(10);
        // Two seconds of play: the board has settled and every picture is
        // loaded.
        for (int i = 0; i < 200; ++i)
            running->runFrame(10);
        scene = isCurrent(sceneName) ? content->getCurrentScene() : nullptr;
    }
    ~DemoRoom()
    {
        running.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    DemoRoom(const DemoRoom&) = delete;
    DemoRoom& operator=(const DemoRoom&) = delete;

    bool isCurrent(const char* name) const
    {
        HoContent* content = running ? running->content() : nullptr;
        HoScene* current = content != nullptr ? content->getCurrentScene() : nullptr;
        return current != nullptr && current->name != nullptr && std::strcmp(current->name, name) == 0;
    }
    bool idle() const
    {
        HoContent* content = running->content();
        return content->getState() == 0 && !content->isBlocked();
    }

    std::unique_ptr<benchsupport::RunningGame> running;
    HoScene* scene = nullptr;

private:
    std::filesystem::path m_folder;
};

int figuresOnBoard(const HoScenesMatch3& board)
{
    int count = 0;
    for (const HoScenesMatch3::Cell& cell : board.cells)
        count += cell.occupied;
    return count;
}

void BM_Match3TickFullBoard(benchmark::State& state)
{
    DemoRoom room("match3_gems");
    auto* board = dynamic_cast<HoScenesMatch3*>(room.scene);
    if (board == nullptr || !board->ready) {
        state.SkipWithError("the demo's gem board did not open");
        return;
    }
    for (auto _ : state)
        board->tick();
    state.counters["figures"] = figuresOnBoard(*board);
    state.counters["budget_ms"] = 10.0;
}
BENCHMARK(BM_Match3TickFullBoard)->Unit(benchmark::kMicrosecond);

void runFrames(benchmark::State& state, DemoRoom& room)
{
    for (auto _ : state)
        room.running->runFrame(10);
    state.counters["budget_ms"] = 16.7;
}

void BM_Match3FrameFullBoard(benchmark::State& state)
{
    DemoRoom room("match3_gems");
    auto* board = dynamic_cast<HoScenesMatch3*>(room.scene);
    if (board == nullptr || !board->ready) {
        state.SkipWithError("the demo's gem board did not open");
        return;
    }
    runFrames(state, room);
    state.counters["figures"] = figuresOnBoard(*board);
}
BENCHMARK(BM_Match3FrameFullBoard)->Unit(benchmark::kMillisecond);

void BM_Match3FramePeerLibrary(benchmark::State& state)
{
    DemoRoom room("library");
    if (room.scene == nullptr) {
        state.SkipWithError("the demo's library did not open");
        return;
    }
    runFrames(state, room);
}
BENCHMARK(BM_Match3FramePeerLibrary)->Unit(benchmark::kMillisecond);

} // namespace
