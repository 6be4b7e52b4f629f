#pragma once

// A game shell over a scripted window system, for the shell's tests: the
// state folder under a temporary XDG_DATA_HOME, the game's data in a tar
// package made by tar and mounted before the game is built, a window whose
// frame clock the test drives, and a recording message box.

#include "../Engine/Window/FakeWindowSystem.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/System/KLog.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Game/HoGame.h"
#include "Game/HoSplash.h"
#include "Platform/D3D9/D3D9Interface.h"
#include "Platform/System/PlatformMessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace testsupport {

class GameFixture {
public:
    GameFixture()
        : m_xdg("XDG_DATA_HOME", (temp.str() + "/share").c_str())
    {
        logReset();
        initializeSystem();
        createFilesystemArchive(nullptr);
        removeResourceArchives();
        HoSplash::resetLogos();
        textScale = 1.0f;
        platform::setMessageBox(&messages);
    }
    ~GameFixture()
    {
        game.reset();
        platform::setMessageBox(nullptr);
        removeResourceArchives();
        initializeSystem();
        createFilesystemArchive(nullptr);
        logReset();
    }
    GameFixture(const GameFixture&) = delete;
    GameFixture& operator=(const GameFixture&) = delete;

    // Makes a tar package of the files (path inside the package → bytes) and
    // mounts it ahead of the data folder. Pictures named in `pictures` (path
    // → ImageMagick size, e.g. "1000x500") are drawn by ImageMagick.
    void mountPackage(const std::map<std::string, std::string>& files,
                      const std::map<std::string, std::string>& pictures = {})
    {
        std::string name = "package" + std::to_string(m_packages++);
        std::filesystem::path folder = temp / name;
        std::filesystem::create_directories(folder);
        for (const auto& [path, bytes] : files)
            writeFile(folder / path, bytes);
        for (const auto& [path, size] : pictures) {
            std::filesystem::create_directories((folder / path).parent_path());
            ASSERT_EQ(runCommand("/usr/bin/convert -size " + size + " xc:'#c08040' " + shellQuote(path), folder), 0);
        }
        std::string tarPath = (temp / (name + ".tar")).string();
        ASSERT_EQ(runCommand("tar -cf " + shellQuote(tarPath) + " *", folder), 0);
        ASSERT_EQ(addResourceArchive(tarPath.c_str(), nullptr), 0);
    }

    // A "game.xml" with the given elements inside "Game".
    static std::string gameXml(const std::string& elements)
    {
        return "<?xml version=\"1.0\"?>\n<Game>\n" + elements + "\n</Game>\n";
    }

    // Builds the game (reading "game.xml" from what is mounted), its state
    // folder, and a window factory over the scripted window system.
    HoGame& makeGame()
    {
        game = std::make_unique<HoGame>();
        game->createStatePath();
        game->setWindowFactory([this]() -> KWindow* {
            uint32_t maxTexture = maxTextureSize;
            auto* window = new KWindowD3D9(&system, [maxTexture](uint32_t sdk) {
                auto d3d = platform::createD3D9Interface(sdk);
                if (d3d) {
                    d3d->caps().maxTextureWidth = maxTexture;
                    d3d->caps().maxTextureHeight = maxTexture;
                }
                return d3d;
            });
            window->setFrameClock(
                [this] {
                    clock += clockJump;
                    return clock;
                },
                [this](int ms) { clock += ms; });
            return window;
        });
        return *game;
    }

    // The options file of the state folder.
    std::filesystem::path optionsFile() const { return game->optionsPath(); }

    bool logHas(const std::string& text) const { return logEarlyBuffer().find(text) != std::string::npos; }

    TempDir temp;
    FakeWindowSystem system;
    platform::RecordingMessageBox messages;
    int clock = 1000;
    // Milliseconds the clock jumps at every reading (0: only the frame cap's
    // sleeps move it). A jump of seconds runs through the splash in a few
    // frames.
    int clockJump = 0;
    uint32_t maxTextureSize = 8192;
    std::unique_ptr<HoGame> game;

private:
    ScopedEnv m_xdg;
    int m_packages = 0;
};

} // namespace testsupport
