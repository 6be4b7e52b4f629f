// Speed of the software display device on the reference frame at 1024 x 768:
// one opaque full-screen textured quad, 8 full-screen alpha-blended quads
// sampled with linear filtering from a smaller picture, then 300
// alpha-blended 64 x 64 sprites (about 8.3 million pixels a frame).
// Measured with 1, 2 and 8 rasteriser threads, with the widest pixel loops
// the processor has (AVX-512 or AVX2), the AVX2 ones and the plain ones, in
// one run. The background's colour alternates between
// two values a unit apart, so every frame differs from the one before and is
// drawn in full (a repeated frame would keep its picture).
//
// The memory-bandwidth peer: the least memory traffic the frame needs, moved
// by plain copy loops on as many threads. Counted from the frame's draws:
// each draw reads, once, the texels its quad covers (the background's
// 1024 x 768 of its 1024 x 1024 picture, a layer's 410 x 384 of 512 x 512, a
// sprite's 64 x 64), and writes the back-buffer pixels it covers; a blended
// draw reads them first. That is about 76 MB a frame. The peer moves exactly
// these bytes between buffers of the same sizes: an opaque draw copies each
// texture row into its back-buffer row (memcpy), a blended draw reads its
// texture rows (an OR over the words) and reads and writes its back-buffer
// rows (an XOR with that OR); the compiler makes both wide vector loops.
// Rows are shared between the threads in the device's own way (interleaved
// bands of 16 rows), each frame waits for every thread, and every frame of
// the device is followed by one frame of the peer in the same loop, so
// "xPeer" (median device frame / median peer frame) compares the two under
// the same load.

#include "Platform/D3D9/D3D9Device.h"
#include "Platform/D3D9/D3D9Interface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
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

// One quad of the frame: its pixel rectangle, its picture (0 background,
// 1 layer, 2 sprite), the part of the picture it shows, whether it blends.
struct FrameDraw {
    int x0, y0, x1, y1;
    int picture;
    float u1, v1;
    bool blend;
};

struct PictureSize {
    int width, height;
};
constexpr PictureSize kPictures[3] = {{1024, 1024}, {512, 512}, {64, 64}};

std::vector<FrameDraw> referenceDraws()
{
    std::vector<FrameDraw> draws;
    draws.push_back({0, 0, int(kWidth), int(kHeight), 0, 1.0f, 0.75f, false});
    for (int i = 0; i < 8; ++i)
        draws.push_back({0, 0, int(kWidth), int(kHeight), 1, 0.8f, 0.75f, true});
    uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int x = static_cast<int>((seed >> 8) % (kWidth - 64));
        seed = seed * 1664525u + 1013904223u;
        const int y = static_cast<int>((seed >> 8) % (kHeight - 64));
        draws.push_back({x, y, x + 64, y + 64, 2, 1.0f, 1.0f, true});
    }
    return draws;
}

// Texel columns and rows a draw reads.
int texelColumns(const FrameDraw& d)
{
    return static_cast<int>(std::ceil(d.u1 * static_cast<float>(kPictures[d.picture].width)));
}

int texelRows(const FrameDraw& d)
{
    return static_cast<int>(std::ceil(d.v1 * static_cast<float>(kPictures[d.picture].height)));
}

double frameBytes(const std::vector<FrameDraw>& draws)
{
    double bytes = 0;
    for (const FrameDraw& d : draws) {
        const double pixels = double(d.x1 - d.x0) * (d.y1 - d.y0);
        bytes += 4.0 * texelColumns(d) * texelRows(d) + 4.0 * pixels * (d.blend ? 2 : 1);
    }
    return bytes;
}

// The copy loops of the bandwidth peer on `threads` threads (the calling one
// included), each owning interleaved bands of 16 back-buffer rows.
class BandwidthPeer {
public:
    BandwidthPeer(int threads, std::vector<FrameDraw> draws)
        : m_threads(threads)
        , m_draws(std::move(draws))
        , m_backBuffer(size_t(kWidth) * kHeight, 0xFF000000u)
    {
        for (const PictureSize& p : kPictures)
            m_pictures.emplace_back(size_t(p.width) * p.height, 0x80402010u);
        m_sums.assign(size_t(threads) * 16, 0);
        for (int i = 1; i < threads; ++i)
            m_workers.emplace_back([this, i] { workerLoop(i); });
    }

    ~BandwidthPeer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers)
            t.join();
    }

    void frame()
    {
        if (m_threads > 1) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_remaining = m_threads - 1;
                ++m_generation;
            }
            m_wake.notify_all();
            run(0);
            std::unique_lock<std::mutex> lock(m_mutex);
            m_done.wait(lock, [&] { return m_remaining == 0; });
        } else {
            run(0);
        }
        benchmark::DoNotOptimize(m_backBuffer.data());
        benchmark::DoNotOptimize(m_sums.data());
    }

private:
    void workerLoop(int index)
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
                if (m_quit)
                    return;
                seen = m_generation;
            }
            run(index);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (--m_remaining == 0)
                    m_done.notify_one();
            }
        }
    }

    bool owns(int index, int y) const { return m_threads == 1 || ((y >> 4) % m_threads) == index; }

    void run(int index)
    {
        uint32_t sum = 0;
        for (const FrameDraw& d : m_draws) {
            const int columns = texelColumns(d), rows = texelRows(d), height = d.y1 - d.y0, width = d.x1 - d.x0;
            const PictureSize& size = kPictures[d.picture];
            const uint32_t* picture = m_pictures[size_t(d.picture)].data();
            for (int y = d.y0; y < d.y1; ++y) {
                if (!owns(index, y))
                    continue;
                // Screen row y shows texel row ty; the first screen row that
                // shows it reads it.
                const int ty = (y - d.y0) * rows / height;
                const bool readRow = y == d.y0 || (y - 1 - d.y0) * rows / height != ty;
                const uint32_t* texels = picture + size_t(ty) * size.width;
                uint32_t* dst = m_backBuffer.data() + size_t(y) * kWidth + d.x0;
                if (!d.blend && columns == width) {
                    std::memcpy(dst, texels, size_t(width) * 4);
                    continue;
                }
                uint32_t any = 0;
                if (readRow) {
                    for (int x = 0; x < columns; ++x)
                        any |= texels[x];
                }
                sum += any;
                if (d.blend) {
                    for (int x = 0; x < width; ++x)
                        dst[x] ^= any;
                } else {
                    std::fill(dst, dst + width, any);
                }
            }
        }
        m_sums[size_t(index) * 16] += sum; // one cache line per thread
    }

    int m_threads;
    std::vector<FrameDraw> m_draws;
    std::vector<uint32_t> m_backBuffer;
    std::vector<std::vector<uint32_t>> m_pictures;
    std::vector<uint32_t> m_sums;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    uint64_t m_generation = 0;
    int m_remaining = 0;
    bool m_quit = false;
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

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void referenceFrame(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int loops = static_cast<int>(state.range(1));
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
    device->setOptimisedSpans(loops != 0, loops == 2);
    device->setRenderState(D3D9RenderState::Lighting, 0u);
    device->setRenderState(D3D9RenderState::CullMode, D3D9Cull::None);
    device->setRenderState(D3D9RenderState::ZEnable, 0u);
    device->setTextureStageState(0, D3D9TextureStageState::AlphaOp, D3D9TextureOp::Modulate);
    device->setSamplerState(0, D3D9SamplerState::AddressU, D3D9TextureAddress::Clamp);
    device->setSamplerState(0, D3D9SamplerState::AddressV, D3D9TextureAddress::Clamp);
    device->setFVF(kFvf);
    device->setRenderState(D3D9RenderState::SrcBlend, D3D9Blend::SrcAlpha);
    device->setRenderState(D3D9RenderState::DestBlend, D3D9Blend::InvSrcAlpha);

    const std::shared_ptr<D3D9Texture> pictures[3] = {makeTexture(*device, 1024, 1024, 1, false),
                                                      makeTexture(*device, 512, 512, 2, true),
                                                      makeTexture(*device, 64, 64, 3, true)};
    const std::vector<FrameDraw> draws = referenceDraws();
    BandwidthPeer peer(threads, draws);

    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, peers;
    uint32_t frame = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        device->beginScene();
        int picture = -1;
        for (const FrameDraw& d : draws) {
            if (d.picture != picture) {
                picture = d.picture;
                device->setTexture(0, pictures[picture]);
                device->setRenderState(D3D9RenderState::AlphaBlendEnable, d.blend ? 1u : 0u);
                const auto filter = picture == 1 ? D3D9TextureFilter::Linear : D3D9TextureFilter::Point;
                device->setSamplerState(0, D3D9SamplerState::MagFilter, filter);
                device->setSamplerState(0, D3D9SamplerState::MinFilter, filter);
            }
            const uint32_t colour = picture == 0 ? 0xFFFFFFFFu - (frame++ & 1) : picture == 1 ? 0x80FFFFFFu : ~0u;
            quad(*device, float(d.x0), float(d.y0), float(d.x1), float(d.y1), d.u1, d.v1, colour);
        }
        device->endScene();
        device->present();
        const auto drawn = Clock::now();
        peer.frame();
        const auto moved = Clock::now();
        ours.push_back(std::chrono::duration<double>(drawn - start).count());
        peers.push_back(std::chrono::duration<double>(moved - drawn).count());
        state.SetIterationTime(ours.back());
    }
    if (device->reusedFrames() != 0)
        state.SkipWithError("a frame was not drawn");
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 8.3e6 / 1e6,
                                                  benchmark::Counter::kIsRate);
    const double peerFrame = median(peers);
    state.counters["peer_ms"] = peerFrame * 1e3;
    state.counters["peerGB/s"] = peerFrame > 0 ? frameBytes(draws) / peerFrame / 1e9 : 0;
    state.counters["xPeer"] = peerFrame > 0 ? median(ours) / peerFrame : 0;
}

// Arguments: rasteriser threads; pixel loops: the widest (2), AVX2 (1) or
// plain (0).
BENCHMARK(referenceFrame)
    ->ArgNames({"threads", "loops"})
    ->Args({1, 2})
    ->Args({2, 2})
    ->Args({8, 2})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
