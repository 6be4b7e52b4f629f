#pragma once

// A headless game window on the software Direct3D 9 device with the
// Direct3D 9 renderer installed, for the graphics and batch tests: a scene
// is open, the back buffer can be read back, calls can be recorded.

#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/System/KLog.h"
#include "Engine/System/LogSupport.h"
#include "Engine/Window/FakeWindowSystem.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Platform/D3D9/D3D9Interface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gfxtest {

struct DeviceOptions {
    bool squareTexturesOnly = false;
    uint64_t videoMemory = 0; // 0: the device's default budget
    // Fullscreen on the fake desktop (1920 x 1080) with the aspect ratio
    // kept: the picture is drawn with borders.
    bool fullscreenWithBorders = false;
    // Called on the interface before the device is made.
    std::function<void(platform::D3D9Interface&)> setup;
};

// Owns the window; installs the renderer; sets rendererKind to 3 for the
// test and puts it back afterwards.
class D3D9Scene {
public:
    explicit D3D9Scene(int width = 64, int height = 64, DeviceOptions options = {})
    {
        m_savedKind = rendererKind;
        rendererKind = 3;
        m_window = std::make_unique<KWindowD3D9>(&m_system, [options](uint32_t sdk) {
            auto d3d = platform::createD3D9Interface(sdk);
            if (d3d) {
                d3d->caps().squareTexturesOnly = options.squareTexturesOnly;
                if (options.setup)
                    options.setup(*d3d);
            }
            return d3d;
        });
        m_window->setFrameClock([this] { return m_clock; }, [this](int ms) { m_clock += ms; });
        installD3D9Graphics(m_window.get());
        m_window->setWindowedSize(width, height);
        m_window->setAspectCorrection(options.fullscreenWithBorders);
        m_ok = m_window->createGameWindow(width, height, 32, !options.fullscreenWithBorders, "Graphics test");
        // The aspect ratio is fitted to the desktop when the game size is set.
        if (m_ok && options.fullscreenWithBorders)
            m_ok = m_window->setGameSize(width, height);
        if (m_ok && options.videoMemory)
            device().setVideoMemoryBudget(options.videoMemory);
        if (m_ok)
            device().setThreadCount(1);
    }
    ~D3D9Scene()
    {
        installD3D9Graphics(nullptr);
        m_window.reset();
        rendererKind = m_savedKind;
    }
    D3D9Scene(const D3D9Scene&) = delete;
    D3D9Scene& operator=(const D3D9Scene&) = delete;

    bool ok() const { return m_ok; }
    KWindowD3D9& window() { return *m_window; }
    platform::D3D9Device& device() { return *m_window->getDevice(); }
    FakeWindowSystem& system() { return m_system; }

    // The back buffer as ARGB words (alpha forced to 255), row after row.
    std::vector<uint32_t> backBuffer()
    {
        const int w = m_window->getGameWidth(), h = m_window->getGameHeight();
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        KGraphicD3D9 reader;
        EXPECT_TRUE(reader.readBackBufferRect(0, 0, w, h, pixels.data()));
        return pixels;
    }
    uint32_t pixel(int x, int y)
    {
        uint32_t p = 0;
        KGraphicD3D9 reader;
        EXPECT_TRUE(reader.readBackBufferRect(x, y, 1, 1, &p));
        return p;
    }
    // Fills the whole view with one opaque colour (blending off).
    void clear(uint32_t argb)
    {
        device().clear(0, nullptr, platform::kD3D9ClearTarget, argb, 1.0f, 0);
    }

    void record(bool on)
    {
        device().clearRecords();
        device().setRecording(on);
    }
    // Recorded calls of one kind.
    std::vector<platform::D3D9CallRecord> calls(platform::D3D9Call call)
    {
        std::vector<platform::D3D9CallRecord> found;
        for (const auto& r : device().records())
            if (r.call == call)
                found.push_back(r);
        return found;
    }
    size_t count(platform::D3D9Call call) { return calls(call).size(); }

    void flip() { m_window->flipBackBuffer(false); }

private:
    FakeWindowSystem m_system;
    std::unique_ptr<KWindowD3D9> m_window;
    int m_clock = 1000;
    int m_savedKind = -1;
    bool m_ok = false;
};

inline bool logHas(const char* text)
{
    return logEarlyBuffer().find(text) != std::string::npos;
}

inline int logCount(const char* text)
{
    return static_cast<int>(testsupport::logCount(text));
}

// Channel helpers.
inline int red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int blue(uint32_t p) { return p & 0xFF; }
inline int alpha(uint32_t p) { return (p >> 24) & 0xFF; }

// Whether two colours differ by at most `tolerance` in every colour channel.
inline bool near(uint32_t a, uint32_t b, int tolerance = 1)
{
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(red(a), red(b)) <= tolerance && d(green(a), green(b)) <= tolerance && d(blue(a), blue(b)) <= tolerance;
}

} // namespace gfxtest
