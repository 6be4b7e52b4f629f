// Speed of the software display device on the reference frame at 1024 x 768:
// one opaque full-screen textured quad, 8 full-screen alpha-blended quads
// sampled with linear filtering from a smaller picture, then 300
// alpha-blended 64 x 64 sprites (about 8.3 million pixels a frame).
// Measured with 1 and 2 rasteriser threads, with the optimised and the plain
// pixel loops, in one run. The background's colour alternates between two
// values a unit apart, so every frame differs from the one before and is
// drawn in full (a repeated frame would keep its picture).

#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9Interface.h"

#include <benchmark/benchmark.h>

#include <memory>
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
            const uint32_t a = alpha ? ((x * 255 / w) & 0xFF) : 0xFF;
            row[x] = (a << 24) | (state >> 8 & 0xFFFFFF);
        }
    }
    tex->unlockRect(0);
    return tex;
}

void quad(D3D9Device& device, float x0, float y0, float x1, float y1, float u1, float v1, uint32_t color)
{
    const Vertex q[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                         {x1 - 0.5f, y0 - 0.5f, 0, 1, color, u1, 0},
                         {x0 - 0.5f, y1 - 0.5f, 0, 1, color, 0, v1},
                         {x1 - 0.5f, y1 - 0.5f, 0, 1, color, u1, v1}};
    device.drawPrimitiveUP(D3D9PrimitiveType::TriangleStrip, 2, q, sizeof(Vertex));
}

void referenceFrame(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const bool optimised = state.range(1) != 0;
    D3D9Interface d3d;
    D3D9PresentParameters params;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    std::unique_ptr<D3D9Device> device;
    if (d3d.createDevice(0, kD3D9CreateHardwareVertexProcessing, params, device) != kD3D9Ok) {
        state.SkipWithError("no device");
        return;
    }
    device->setThreadCount(threads);
    device->setOptimisedSpans(optimised);
    device->setRenderState(D3D9RenderState::Lighting, 0u);
    device->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    device->setRenderState(D3D9RenderState::ZEnable, 0u);
    device->setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    device->setSamplerState(0, D3D9SamplerState::AddressU, D3D9TextureAddress::Clamp);
    device->setSamplerState(0, D3D9SamplerState::AddressV, D3D9TextureAddress::Clamp);
    device->setFVF(kFvf);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);

    auto background = makeTexture(*device, 1024, 1024, 1, false);
    auto layer = makeTexture(*device, 512, 512, 2, true);
    auto sprite = makeTexture(*device, 64, 64, 3, true);
    std::vector<std::pair<float, float>> spots;
    uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>((seed >> 8) % (kWidth - 64));
        seed = seed * 1664525u + 1013904223u;
        const float y = static_cast<float>((seed >> 8) % (kHeight - 64));
        spots.emplace_back(x, y);
    }

    uint32_t frame = 0;
    for (auto _ : state) {
        device->beginScene();
        device->setTexture(0, background);
        device->setRenderState(D3D9RenderState::AlphaBlendEnable, 0u);
        device->setSamplerState(0, D3D9SamplerState::MagFilter, D3D9TextureFilter::Point);
        device->setSamplerState(0, D3D9SamplerState::MinFilter, D3D9TextureFilter::Point);
        quad(*device, 0, 0, kWidth, kHeight, 1.0f, 0.75f, 0xFFFFFFFFu - (frame++ & 1));
        device->setTexture(0, layer);
        device->setRenderState(D3D9RenderState::AlphaBlendEnable, 1u);
        device->setSamplerState(0, D3D9SamplerState::MagFilter, D3D9TextureFilter::Linear);
        device->setSamplerState(0, D3D9SamplerState::MinFilter, D3D9TextureFilter::Linear);
        for (int i = 0; i < 8; ++i)
            quad(*device, 0, 0, kWidth, kHeight, 0.8f, 0.75f, 0x80FFFFFFu);
        device->setTexture(0, sprite);
        device->setSamplerState(0, D3D9SamplerState::MagFilter, D3D9TextureFilter::Point);
        device->setSamplerState(0, D3D9SamplerState::MinFilter, D3D9TextureFilter::Point);
        for (const auto& [x, y] : spots)
            quad(*device, x, y, x + 64, y + 64, 1.0f, 1.0f, 0xFFFFFFFFu);
        device->endScene();
        device->present();
    }
    if (device->reusedFrames() != 0)
        state.SkipWithError("a frame was not drawn");
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 8.3e6 / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// Arguments: rasteriser threads, optimised loops (1) or plain (0).
BENCHMARK(referenceFrame)
    ->ArgNames({"threads", "optimised"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
