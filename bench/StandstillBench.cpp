// A game standing still: the software device's cost of a 1024 x 768 frame
// (a full-screen background and 60 blended 64 x 64 sprites) that repeats the
// last one, that moves one sprite, and that changes everywhere, in one run;
// then the cost of showing a frame in an SDL window: the whole frame copied
// row by row, a 64-row band of it with a patch under it, an unchanged frame,
// and the peer, SDL's own blit of a surface over the pixels. The window uses
// whatever video driver SDL picks (X11 under xvfb-run, the dummy driver
// without a display).
// Last, the wait at the end of a frame for the 60 fps cap (a frame that took
// 3 ms): the window's cap against the peer, sleeping a millisecond at a time
// until the millisecond clock reaches the frame's end; the processor time of
// a wait is what a game standing still pays for it.

#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindowCommon.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9Interface.h"
#include "Platform/Window/WindowSystem.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace platform;

struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kFvf = kD3D9FvfXyzRhw | kD3D9FvfDiffuse | kD3D9FvfTex1;
constexpr uint32_t kWidth = 1024, kHeight = 768;

// Takes frames and shows nothing: the device's own work alone.
class NullTarget : public D3D9PresentTarget {
public:
    bool presentFrame(const uint32_t*, uint32_t, uint32_t, uint32_t) override { return true; }
    bool presentSameFrame() override { return true; }
    bool presentChangedRows(const uint32_t*, uint32_t, uint32_t, uint32_t, const D3D9RowSpan*) override
    {
        return true;
    }
};

std::shared_ptr<D3D9Texture> makeTexture(D3D9Device& device, uint32_t w, uint32_t h, uint32_t seed, bool alpha)
{
    std::shared_ptr<D3D9Texture> tex;
    device.createTexture(w, h, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, tex);
    D3D9LockedRect locked{};
    tex->lockRect(0, locked, nullptr, 0);
    uint32_t state = seed;
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch);
        for (uint32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = ((alpha ? (x * 255 / w) & 0xFF : 0xFF) << 24) | (state >> 8 & 0xFFFFFF);
        }
    }
    tex->unlockRect(0);
    return tex;
}

void quad(D3D9Device& device, float x0, float y0, float x1, float y1, uint32_t color)
{
    const Vertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                         {x1 - 0.5f, y0 - 0.5f, 0, 1, color, 1, 0},
                         {x0 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 1},
                         {x1 - 0.5f, y1 - 0.5f, 0, 1, color, 1, 1}};
    device.drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, q, sizeof(Vertex));
}

// range(0): 0 the frame repeats, 1 one sprite moves, 2 the background changes.
void BM_StandstillDeviceFrame(benchmark::State& state)
{
    const int change = static_cast<int>(state.range(0));
    D3D9Interface d3d;
    D3D9PresentParameters params;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    std::unique_ptr<D3D9Device> device;
    NullTarget target;
    if (d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, params, device) != kD3D9Ok) {
        state.SkipWithError("no device");
        return;
    }
    device->setPresentTarget(&target);
    device->setThreadCount(1);
    device->setRenderState(D3D9RenderState::Lighting, 0u);
    device->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    device->setRenderState(D3D9RenderState::ZEnable, 0u);
    device->setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    device->setFVF(kFvf);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);
    auto background = makeTexture(*device, 1024, 1024, 1, false);
    auto sprite = makeTexture(*device, 64, 64, 3, true);
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        device->beginScene();
        device->setTexture(0, background);
        device->setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
        quad(*device, 0, 0, kWidth, kHeight, change == 2 ? 0xFFFFFFFFu - (frame & 1) : 0xFFFFFFFFu);
        device->setTexture(0, sprite);
        device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
        for (int i = 0; i < 60; ++i) {
            const float x = static_cast<float>((i * 157) % (kWidth - 64)) + (change == 1 && i == 0 ? (frame & 7) : 0);
            const float y = static_cast<float>((i * 97) % (kHeight - 64));
            quad(*device, x, y, x + 64, y + 64, 0xFFFFFFFFu);
        }
        device->endScene();
        device->present();
    }
    state.counters["drawnRows"] = device->drawnRows();
    state.counters["drawnPixels"] = static_cast<double>(device->drawnPixels());
    state.counters["reused"] = static_cast<double>(device->reusedFrames()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StandstillDeviceFrame)->ArgName("change")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

constexpr const char* kTitle = "standstill bench";

struct Window {
    std::unique_ptr<WindowSystem> system;
    std::vector<uint32_t> pixels;
    std::vector<D3D9RowSpan> band;
    bool ok = false;
    Window()
    {
        system = createSdlWindowSystem();
        if (!system || !system->createWindow(kTitle, 0, 0, int(kWidth), int(kHeight), false))
            return;
        system->showWindow();
        WindowMessage m;
        while (system->pollMessage(m)) {
        }
        pixels.assign(size_t(kWidth) * kHeight, 0xFF336699u);
        band.assign(kHeight, {});
        std::fill(band.begin() + 300, band.begin() + 364, D3D9RowSpan{0, int(kWidth)});
        std::fill(band.begin() + 364, band.begin() + 428, D3D9RowSpan{512, 640});
        ok = system->presentFrame(pixels.data(), kWidth, kHeight, kWidth);
    }
};

Window& window()
{
    static Window w;
    return w;
}

// range(0): 0 whole frame, 1 a 64-row band and a 128 x 64 patch under it, 2 unchanged,
// 3 SDL blit (peer).
void BM_StandstillPresent(benchmark::State& state)
{
    Window& w = window();
    if (!w.ok) {
        state.SkipWithError("no window");
        return;
    }
    const int path = static_cast<int>(state.range(0));
    SDL_Window* sdlWindow = nullptr;
    for (uint32_t id = 1; id < 256 && !sdlWindow; ++id) {
        SDL_Window* found = SDL_GetWindowFromID(id);
        if (found && std::strcmp(SDL_GetWindowTitle(found), kTitle) == 0)
            sdlWindow = found;
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        w.pixels[size_t(frame % kHeight) * kWidth] = frame;
        bool ok = true;
        switch (path) {
        case 0:
            ok = w.system->presentFrame(w.pixels.data(), kWidth, kHeight, kWidth);
            break;
        case 1:
            ok = w.system->presentChangedRows(w.pixels.data(), kWidth, kHeight, kWidth, w.band.data());
            break;
        case 2:
            ok = w.system->presentSameFrame();
            break;
        default: {
            SDL_Surface* target = sdlWindow ? SDL_GetWindowSurface(sdlWindow) : nullptr;
            SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(w.pixels.data(), int(kWidth), int(kHeight), 32,
                                                                     int(kWidth * 4), SDL_PIXELFORMAT_ARGB8888);
            ok = target && source;
            if (ok) {
                SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
                ok = SDL_BlitSurface(source, nullptr, target, nullptr) == 0 && SDL_UpdateWindowSurface(sdlWindow) == 0;
            }
            SDL_FreeSurface(source);
            break;
        }
        }
        if (!ok) {
            state.SkipWithError("the frame was not shown");
            break;
        }
    }
    // The next run starts from a frame shown in full.
    w.system->presentFrame(w.pixels.data(), kWidth, kHeight, kWidth);
}
BENCHMARK(BM_StandstillPresent)->ArgName("path")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// range(0): 0 the window's frame cap, 1 one-millisecond sleeps (peer).
void BM_StandstillFrameWait(benchmark::State& state)
{
    const bool steps = state.range(0) == 1;
    double carry = 0.0;
    int last = getMilliseconds();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3)); // the frame's own work
        int now = getMilliseconds();
        if (steps) {
            const int target = static_cast<int>(carry + 1000.0 / 60.0);
            while (std::max(1, now - last) < target) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                now = getMilliseconds();
            }
            carry += 1000.0 / 60.0 - std::max(1, now - last);
        } else {
            now = kwindow::capFrameRate(now, last, 60, carry, nullptr, [] { return getMilliseconds(); });
        }
        last = now;
    }
}
BENCHMARK(BM_StandstillFrameWait)->ArgName("steps")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(120);

} // namespace
