// Cost of drawing sprites through the Direct3D 9 renderer on the software
// device: 10,000 blended 32 x 32 sprites a frame from one 1024 x 1024 atlas
// page (the scene the OpenGL sprite benchmarks draw, BenchSprites.h), through a batch (one draw call per 1,024 quads) and as single blits
// (one draw call each). Each is measured on screen (rasterising included)
// and entirely clipped (the cost of submitting alone). The counter "quads"
// is sprites per second of wall time, so its "k/s" reads as quads per
// millisecond. As many rasteriser threads as llvmpipe gets there, a 1024 x 768
// window (SDL's dummy video driver without a display).

#include "BenchSprites.h"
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
constexpr int kPage = 1024, kCell = 32;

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
        window->getDevice()->setThreadCount(benchsupport::spriteThreads());
        const auto& scene = benchsupport::spriteScene();
        page = std::make_unique<KGraphicD3D9>();
        if (!page->loadPictureFromPixels(scene.page.data(), kPage, kPage, true, true))
            return;
        x = scene.x;
        y = scene.y;
        ok = true;
    }
    ~BenchRenderer()
    {
        page.reset();
        installD3D9Graphics(nullptr);
    }
    // Source cell of sprite i.
    static float cellX(int i) { return benchsupport::spriteScene().u[static_cast<size_t>(i)]; }
    static float cellY(int i) { return benchsupport::spriteScene().v[static_cast<size_t>(i)]; }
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
