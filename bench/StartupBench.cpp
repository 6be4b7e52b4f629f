// Start-up of the demo game: from an empty process state to the first frame
// (game.xml, options, window, splash logo), and from there through the splash
// to the first frame with a running core (configuration, fonts, atlases,
// localization, content). Headless: SDL's dummy drivers and the software
// display device.
//
// The demo's files are packed into a tar package at start and mounted in
// every round, so the benchmark does not depend on its working folder.

#include "BenchVideo.h"
#include "BenchSupport.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Game/HoSplash.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace {

struct DemoPackage {
    std::filesystem::path folder;
    std::string tar;
    int round = 0;

    DemoPackage()
    {
        benchsupport::useDummyVideoWithoutDisplay();
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        folder = benchsupport::makeTempFolder("hobench-startup-");
        tar = (folder / "demo.tar").string();
        if (!benchsupport::packGame(std::filesystem::path(HO_TEST_SOURCE_DIR) / "demo", tar))
            tar.clear();
    }
    ~DemoPackage()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A fresh state folder (the single-instance lock is per state folder)
    // and the demo mounted ahead of the data folder.
    void prepareRound()
    {
        std::string home = (folder / ("home" + std::to_string(round++))).string();
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        logReset();
        initializeSystem();
        createFilesystemArchive(nullptr);
        removeResourceArchives();
        addResourceArchive(tar.c_str(), nullptr);
        HoSplash::resetLogos();
    }
};

DemoPackage& package()
{
    static DemoPackage demo;
    return demo;
}

// A new game with its state folder, windowed, ready to start.
HoGame* makeGame(bool fastClock)
{
    HoGame* game = new HoGame();
    game->createStatePath();
    // Ends by a frame count it never reaches: the window is made without a
    // display, and no focus is waited for.
    game->setFrameLimit(std::numeric_limits<int>::max());
    game->setWindowFactory([fastClock]() -> KWindow* {
        auto* window = new KWindowD3D9();
        if (fastClock) {
            // Every frame measures five seconds: each splash logo ends in one
            // frame.
            auto now = std::make_shared<int>(0);
            window->setFrameClock([now] { return *now += 5000; }, [](int) {});
        }
        return window;
    });
    return game;
}

void finish(HoGame* game)
{
    game->cleanup();
    delete game;
}

void BM_StartupToFirstFrame(benchmark::State& state)
{
    if (package().tar.empty()) {
        state.SkipWithError("tar could not pack the demo");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        package().prepareRound();
        state.ResumeTiming();
        HoGame* game = makeGame(false);
        bool started = game->start() && game->frame();
        state.PauseTiming();
        finish(game);
        if (!started) {
            state.SkipWithError("the demo did not start");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SplashToRunningCore(benchmark::State& state)
{
    if (package().tar.empty()) {
        state.SkipWithError("tar could not pack the demo");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        package().prepareRound();
        HoGame* game = makeGame(true);
        bool ok = game->start() && game->frame();
        state.ResumeTiming();
        int frames = 0;
        while (ok && !game->getEngine() && frames++ < 100)
            ok = game->frame();
        state.PauseTiming();
        const bool coreStarted = game->getEngine() != nullptr;
        finish(game);
        if (!coreStarted) {
            state.SkipWithError("the core did not start");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplashToRunningCore)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
