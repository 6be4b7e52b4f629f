#pragma once

// A game started headless for the benchmarks: the real game shell, core and
// content over SDL's dummy drivers and the software display device, with the
// game's data mounted from a tar package as the game mounts its data
// packages. One game at a time per process (the shell, the core and the
// archives are process-wide); main thread only.

#include "BenchVideo.h"
#include "Content/HoContent.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindow.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Game/HoSplash.h"
#include "Scenes/HoScene.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace benchsupport {

// A fresh folder under the system's temporary folder, named with `prefix`.
inline std::filesystem::path makeTempFolder(const std::string& prefix)
{
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(stamp));
    std::filesystem::create_directories(folder);
    return folder;
}

// `text` as one shell word: in single quotes, each quote inside closed,
// escaped and opened again.
inline std::string shellQuote(const std::string& text)
{
    std::string quoted(1, '\'');
    for (char c : text) {
        if (c == '\'')
            quoted.append("'\\''");
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

// Packs everything in `gameFolder` ("game.xml", "data/"...) into the tar file
// `package` by tar, the entries named from the folder ("data/game.cfg"); false
// when tar failed. The entries are listed before tar starts, so the package
// may lie in that folder.
inline bool packGame(const std::filesystem::path& gameFolder, const std::filesystem::path& package)
{
    std::string command = "tar -cf ";
    command.append(shellQuote(package.string())).append(" -C ").append(shellQuote(gameFolder.string()));
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(gameFolder, error))
        command.append(" ").append(shellQuote(entry.path().filename().string()));
    return !error && std::system(command.c_str()) == 0;
}

// The game of a mounted package, run until its core plays the start scene.
// The state folder goes under `stateRoot`. With `manualClock` the frame
// clock moves only by runFrame (the splash then passes in whole seconds),
// else frames run on the real clock as fast as they go.
class RunningGame {
public:
    RunningGame(const std::filesystem::path& stateRoot, const std::string& package, bool manualClock = false)
    {
        static int round = 0;
        benchsupport::useDummyVideoWithoutDisplay();
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("XDG_DATA_HOME", (stateRoot / ("home" + std::to_string(round++))).string().c_str(), 1);
        logReset();
        initializeSystem();
        createFilesystemArchive(nullptr);
        removeResourceArchives();
        if (package.empty() || addResourceArchive(package.c_str(), nullptr) != 0)
            return;
        HoSplash::resetLogos();
        game = std::make_unique<HoGame>();
        game->createStatePath();
        // A run that ends by its frame count, which it never reaches: the
        // game makes its window without a display and never waits for the
        // window's focus.
        game->setFrameLimit(std::numeric_limits<int>::max());
        if (!game->start())
            return;
        if (game->window() != nullptr)
            game->window()->setMaxFrameRate(0); // frames as fast as they run
        if (manualClock) {
            if (auto* window = dynamic_cast<KWindowD3D9*>(game->window()))
                window->setFrameClock([this] { return m_clock; }, [this](int milliseconds) { m_clock += milliseconds; });
        }
        // The splash without pictures lasts its frame time.
        for (int i = 0; i < 100000 && game->getEngine() == nullptr; ++i)
            if (!runFrame(1000))
                return;
        for (int i = 0; i < 10; ++i)
            runFrame(10);
    }
    ~RunningGame()
    {
        if (game && game->window() != nullptr) {
            game->window()->setQuitRequested(true);
            game->frame();
        }
        game.reset();
        removeResourceArchives();
    }
    RunningGame(const RunningGame&) = delete;
    RunningGame& operator=(const RunningGame&) = delete;

    // One frame; the manual clock first moves by `milliseconds`.
    bool runFrame(int milliseconds)
    {
        m_clock += milliseconds;
        return game && game->frame();
    }

    HoContent* content() const
    {
        return game && game->getEngine() != nullptr ? game->getEngine()->getCurrentContent() : nullptr;
    }

    std::unique_ptr<HoGame> game;

private:
    int m_clock = 0;
};

} // namespace benchsupport
