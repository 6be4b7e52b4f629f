// Speed of a running content.
//
// Logic step: one 10 ms step (HoContent::tick) of a content of 150 scenes
// holding 10,000 elements and 500 tasks, played headless from its start
// scene. The steady state allocates nothing: the global operator new of this
// program counts allocations, and the benchmark reports the count per step.
//
// Frame while loading: the longest frame of the running game while another
// thread builds and initialises a second content of the same size, as the
// content loader does, against the same frames without a load in the same
// run.
//
// The content is written at start into a temporary folder: scene files in
// the text form, one script per scene with its tasks, the configuration
// files. Headless: SDL's dummy drivers and the software display device.

#include "BenchVideo.h"
#include "BenchSupport.h"
#include "Content/HoContent.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Game/HoSplash.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>

// ---- allocation counting (the whole program) ----

namespace {
std::atomic<int64_t> allocationCount{0};
} // namespace

// The replacements pair malloc with free; GCC cannot see that every block
// freed here came from the operator new below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every form of the global operator new and delete is replaced, so that each
// block is counted once, whichever form made it, and goes back to the
// allocator it came from (a sanitizer's own nothrow or aligned forms would not
// pair with free).
namespace {

void* countedAllocate(std::size_t size) noexcept
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}

void* countedAllocate(std::size_t size, std::align_val_t alignment) noexcept
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = std::max(std::size_t(alignment), sizeof(void*));
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    return std::aligned_alloc(align, rounded);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* block = countedAllocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* block = countedAllocate(size, alignment))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return countedAllocate(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return countedAllocate(size, alignment);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}

#pragma GCC diagnostic pop

namespace {

constexpr int kScenes = 150;
constexpr int kElements = 10000;
constexpr int kTasks = 500;

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The game of 150 rooms: room_000 .. room_149, each with its share of the
// 10,000 elements (a background and props spread over the screen) and of
// the 500 tasks (a click that completes, an action that counts hovers and a
// timer on the room's entry).
struct BigGame {
    std::filesystem::path folder;
    std::string package;

    BigGame()
    {
        benchsupport::useDummyVideoWithoutDisplay();
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        folder = benchsupport::makeTempFolder("hobench-content-");
        writeText(folder / "game.xml",
                  "<?xml version=\"1.0\"?>\n<Game>\n<GameName>Bench</GameName>\n<SafeGameName>Bench</SafeGameName>\n"
                  "<ScreenWidth>1024</ScreenWidth>\n<ScreenHeight>768</ScreenHeight>\n<WideScreen>0</WideScreen>\n"
                  "<HDResolution>0</HDResolution>\n</Game>\n");
        writeText(folder / "data/content.cfg", "main=data/main\nsecond=data/main\n");
        writeText(folder / "data/game.cfg", "startup=room_000\ntextures.atlas=0\n");
        std::string list;
        for (int s = 0; s < kScenes; ++s) {
            const std::string room = roomName(s);
            list += "data/main/scenes/" + room + "/" + room + "\n";
            writeText(folder / "data/main/scenes" / room / (room + ".scene"), sceneText(s));
            writeText(folder / "data/main/scenes" / room / (room + ".script"), scriptText(s));
        }
        writeText(folder / "data/main/scenes.cfg", list);
        // Mounted as a package, as the game mounts its data.
        package = (folder / "game.tar").string();
        if (!benchsupport::packGame(folder, package))
            package.clear();
    }
    ~BigGame()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::string roomName(int s)
    {
        char name[24];
        std::snprintf(name, sizeof name, "room_%03d", s);
        return name;
    }
    // Elements of room s: an even share, the first rooms one more.
    static int elementsOf(int s) { return kElements / kScenes + (s < kElements % kScenes ? 1 : 0); }
    static int tasksOf(int s) { return kTasks / kScenes + (s < kTasks % kScenes ? 1 : 0); }

    static std::string sceneText(int s)
    {
        std::string t;
        for (int e = 0; e < elementsOf(s); ++e) {
            t += "O prop_" + std::to_string(e) + "\nW 48\nH 48\n";
            t += "X 1\nK 0 " + std::to_string(40 + (e * 67) % 940) + "\n";
            t += "Y 1\nK 0 " + std::to_string(40 + (e * 151) % 680) + "\n";
            t += "Z 1\nK 0 " + std::to_string(e) + "\n";
            if (e % 10 == 0)
                t += "A 3\nK 0 -2\nK 50 2\nK 100 -2\n";
        }
        return t;
    }

    static std::string scriptText(int s)
    {
        std::string t = "init {\n set #clicks 0\n set #hovers 0\n set #entered 0\n";
        for (int k = 0; k < tasksOf(s); ++k)
            t += " enable @" + taskName(k) + "\n";
        t += "}\non !enter {\n after 0.5 {\n  add #entered 1\n }\n}\n";
        for (int k = 0; k < tasksOf(s); ++k) {
            const std::string element = "$prop_" + std::to_string(k * 7);
            if (k % 2 == 0)
                t += "task " + taskName(k) + " " + element + " {\n on_click {\n  add #clicks 1\n  complete\n }\n}\n";
            else
                t += "action " + taskName(k) + " " + element + " {\n on_hover {\n  add #hovers 1\n }\n}\n";
        }
        return t;
    }
    static std::string taskName(int k) { return "step_" + std::to_string(k); }
};

BigGame& bigGame()
{
    static BigGame game;
    return game;
}

using benchsupport::RunningGame;

void BM_ContentLogicStep(benchmark::State& state)
{
    RunningGame running(bigGame().folder, bigGame().package);
    HoContent* content = running.content();
    if (content == nullptr || content->getCurrentScene() == nullptr) {
        state.SkipWithError("the content did not start");
        return;
    }
    // Past the start room's fade-in and its entry timer.
    for (int i = 0; i < 200; ++i)
        content->tick();
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = allocationCount.load(std::memory_order_relaxed);
        content->tick();
        allocations += allocationCount.load(std::memory_order_relaxed) - before;
    }
    // What the step runs over: every scene, element and task of the content.
    int64_t elements = 0, tasks = 0;
    for (int32_t i = 0; i < content->sceneCount(); ++i) {
        HoScene* scene = content->sceneAt(i);
        elements += scene->elements.count();
        if (scene->scriptContext != nullptr)
            tasks += scene->scriptContext->tasks().count();
    }
    state.counters["scenes"] = content->sceneCount();
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["tasks"] = static_cast<double>(tasks);
    state.counters["allocations_per_step"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ContentLogicStep)->Unit(benchmark::kMicrosecond);

// The longest of the frames run while `load` runs on another thread (or, for
// the peer without a load, of as many frames as the load took the first
// time).
void runFrames(benchmark::State& state, bool withLoad)
{
    RunningGame running(bigGame().folder, bigGame().package);
    HoEngine* core = running.game ? running.game->getEngine() : nullptr;
    if (core == nullptr || running.content() == nullptr) {
        state.SkipWithError("the content did not start");
        return;
    }
    static int framesOfALoad = 60;
    double longest = 0.0;
    int frames = 0;
    for (auto _ : state) {
        std::atomic<bool> done{!withLoad};
        HoContent* loaded = nullptr;
        std::thread loader;
        if (withLoad) {
            // What the content loader does: build and initialise the content
            // away from the main thread while the current one plays on.
            loader = std::thread([&] {
                core->setLoading(true);
                auto* content = new HoContent(core, core->internString("data/main"), core->internString("second"));
                content->init();
                loaded = content;
                core->setLoading(false);
                done.store(true, std::memory_order_release);
            });
        }
        int count = 0;
        while (withLoad ? !done.load(std::memory_order_acquire) : count < framesOfALoad) {
            const auto start = std::chrono::steady_clock::now();
            running.game->frame();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, ms);
            ++count;
        }
        if (loader.joinable())
            loader.join();
        if (withLoad)
            framesOfALoad = std::max(1, count);
        frames += count;
        delete loaded;
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames"] = frames;
}

void BM_ContentFrameWhileLoading(benchmark::State& state)
{
    runFrames(state, true);
}
BENCHMARK(BM_ContentFrameWhileLoading)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ContentFrameWithoutLoad(benchmark::State& state)
{
    runFrames(state, false);
}
BENCHMARK(BM_ContentFrameWithoutLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
