// Cost of drawing sprites through the Direct3D 9 renderer on the software
// device: 10,000 blended 32 x 32 sprites a frame from one 512 x 512 atlas
// page, through a batch (one draw call per 1,024 quads) and as single blits
// (one draw call each). Each is measured on screen (rasterising included)
// and entirely clipped (the cost of submitting alone). The counter "quads"
// is sprites per second of wall time, so its "k/s" reads as quads per
// millisecond. One rasteriser thread, a 1024 x 768 window on SDL's dummy
// video driver.

#include "BenchVideo.h"
#include "Engine/Graphics/KBatchD3D9.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/Window/KWindowD3D9.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kSprites = 10000;
constexpr int kWidth = 1024, kHeight = 768;
constexpr int kPage = 512, kCell = 32;

struct BenchRenderer {
    std::unique_ptr<KWindowD3D9> window;
    std::unique_ptr<KGraphicD3D9> page;
    std::vector<float> x, y;
    bool ok = false;

    BenchRenderer()
    {
        benchsupport::useDummyVideoWithoutDisplay();
        rendererKind = 3;
        window = std::make_unique<KWindowD3D9>();
        installD3D9Graphics(window.get());
        window->setWindowedSize(kWidth, kHeight);
        if (!window->createGameWindow(kWidth, kHeight, 32, true, "Graphics benchmark"))
            return;
        window->getDevice()->setThreadCount(1);
        std::vector<uint32_t> pixels(static_cast<size_t>(kPage) * kPage);
        uint32_t state = 12345;
        for (size_t i = 0; i < pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            pixels[i] = (state >> 8 & 0xFFFFFFu) | (uint32_t(128 + (i % 128)) << 24);
        }
        page = std::make_unique<KGraphicD3D9>();
        if (!page->loadPictureFromPixels(pixels.data(), kPage, kPage, true, true))
            return;
        for (int i = 0; i < kSprites; ++i) {
            state = state * 1664525u + 1013904223u;
            x.push_back(static_cast<float>(state >> 8 & 0xFFFF) / 65536.0f * (kWidth - kCell));
            state = state * 1664525u + 1013904223u;
            y.push_back(static_cast<float>(state >> 8 & 0xFFFF) / 65536.0f * (kHeight - kCell));
        }
        ok = true;
    }
    ~BenchRenderer()
    {
        page.reset();
        installD3D9Graphics(nullptr);
    }
    // Source cell of sprite i.
    static float cellX(int i) { return static_cast<float>((i % 16) * kCell); }
    static float cellY(int i) { return static_cast<float>((i / 16 % 16) * kCell); }
};

BenchRenderer& renderer()
{
    static BenchRenderer r;
    return r;
}

// range(0): 1 on screen, 0 clipped away.
void BM_BatchedSprites(benchmark::State& state)
{
    BenchRenderer& r = renderer();
    if (!r.ok) {
        state.SkipWithError("no window");
        return;
    }
    const float shift = state.range(0) ? 0.0f : -4096.0f;
    KBatchD3D9 batch;
    batch.allocate(1024);
    for (auto _ : state) {
        batch.beginBatch(r.page.get());
        for (int i = 0; i < kSprites; ++i)
            batch.blitRect(BenchRenderer::cellX(i), BenchRenderer::cellY(i), BenchRenderer::cellX(i) + kCell,
                           BenchRenderer::cellY(i) + kCell, r.x[static_cast<size_t>(i)] + shift,
                           r.y[static_cast<size_t>(i)]);
        batch.endBatch();
        r.window->getDevice()->flush();
        resetBatchesForFrame();
    }
    state.counters["quads"] = benchmark::Counter(static_cast<double>(kSprites) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchedSprites)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SingleBlits(benchmark::State& state)
{
    BenchRenderer& r = renderer();
    if (!r.ok) {
        state.SkipWithError("no window");
        return;
    }
    const float shift = state.range(0) ? 0.0f : -4096.0f;
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            r.page->blitAlphaRectF(BenchRenderer::cellX(i), BenchRenderer::cellY(i), BenchRenderer::cellX(i) + kCell,
                                   BenchRenderer::cellY(i) + kCell, r.x[static_cast<size_t>(i)] + shift,
                                   r.y[static_cast<size_t>(i)]);
        r.window->getDevice()->flush();
    }
    state.counters["quads"] = benchmark::Counter(static_cast<double>(kSprites) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleBlits)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
