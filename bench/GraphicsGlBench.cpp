// The OpenGL renderer on Mesa's llvmpipe: 10,000 sprites of 32 x 32 pixels
// from one 1024 x 1024 atlas page, drawn in a 1024 x 768 window through one
// KBatch, against the same sprites drawn with one blitAlphaRect each. Every
// frame ends with glFinish, so the rasteriser's work is counted. The
// counter "kquads" is thousands of quads a second, that is quads a
// millisecond of wall time; the CPU column is what the calling thread spends
// submitting them (the rasteriser's threads are not counted there).
//
// Skips (never fails) when no OpenGL context can be made.

#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/Window/KWindowGL.h"
#include "Platform/GL/GlApi.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kSprites = 10000;
constexpr int kPage = 1024, kSprite = 32;

struct Bench {
    std::unique_ptr<KWindowGL> window;
    std::unique_ptr<KGraphic> page;
    std::vector<float> x, y, u, v;
};

// One window and one atlas page for the whole run; nullptr without OpenGL.
Bench* bench()
{
    static Bench* made = [] () -> Bench* {
        rendererKind = 1;
        auto b = new Bench();
        b->window = std::make_unique<KWindowGL>();
        if (!b->window->createGameWindow(kWidth, kHeight, 32, true, "bench")) {
            delete b;
            return nullptr;
        }
        bindGLRendererToWindow(b->window.get());
        b->window->setMaxFrameRate(-1);
        std::vector<uint32_t> pixels(size_t(kPage) * kPage);
        uint32_t seed = 1;
        for (auto& p : pixels) {
            seed = seed * 1664525u + 1013904223u;
            p = 0x80000000u | (seed >> 8);
        }
        b->page.reset(createGraphic());
        if (!b->page || !b->page->loadPictureFromPixels(pixels.data(), kPage, kPage, true, true)) {
            delete b;
            return nullptr;
        }
        for (int i = 0; i < kSprites; ++i) {
            seed = seed * 1664525u + 1013904223u;
            b->x.push_back(float((seed >> 8) % (kWidth - kSprite)));
            seed = seed * 1664525u + 1013904223u;
            b->y.push_back(float((seed >> 8) % (kHeight - kSprite)));
            const int cell = i % ((kPage / kSprite) * (kPage / kSprite));
            b->u.push_back(float(cell % (kPage / kSprite) * kSprite));
            b->v.push_back(float(cell / (kPage / kSprite) * kSprite));
        }
        return b;
    }();
    return made;
}

void report(benchmark::State& state)
{
    state.counters["kquads"] =
        benchmark::Counter(double(state.iterations()) * kSprites / 1000.0, benchmark::Counter::kIsRate);
}

void BM_GlBatchedSprites(benchmark::State& state)
{
    Bench* b = bench();
    if (!b) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::unique_ptr<KBatch> batch(createBatch());
    if (!batch) {
        state.SkipWithError("no OpenGL batch");
        return;
    }
    // The quads a flush holds: 6 vertices per quad reserved, 4 used.
    batch->allocate(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        batch->beginBatch(b->page.get());
        for (int i = 0; i < kSprites; ++i)
            batch->blitRect(b->u[size_t(i)], b->v[size_t(i)], b->u[size_t(i)] + kSprite, b->v[size_t(i)] + kSprite,
                            b->x[size_t(i)], b->y[size_t(i)]);
        batch->endBatch();
        platform::glApi().Finish();
    }
    b->window->flipBackBuffer(false);
    report(state);
}
BENCHMARK(BM_GlBatchedSprites)->Arg(200)->Arg(kSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlUnbatchedBlits(benchmark::State& state)
{
    Bench* b = bench();
    if (!b) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            b->page->blitAlphaRectF(b->u[size_t(i)], b->v[size_t(i)], b->u[size_t(i)] + kSprite,
                                    b->v[size_t(i)] + kSprite, b->x[size_t(i)], b->y[size_t(i)]);
        platform::glApi().Finish();
    }
    b->window->flipBackBuffer(false);
    report(state);
}
BENCHMARK(BM_GlUnbatchedBlits)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
