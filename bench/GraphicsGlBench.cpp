// The OpenGL renderer on Mesa's llvmpipe: 10,000 sprites of 32 x 32 pixels
// from one 1024 x 1024 atlas page (the scene of BenchSprites.h, on as many
// llvmpipe threads as the device's sprite benchmark uses), drawn in a 1024 x 768 window through one
// KBatch, against the same sprites drawn with one blitAlphaRect each. Every
// frame ends with glFinish, so the rasteriser's work is counted. The
// counter "kquads" is thousands of quads a second, that is quads a
// millisecond of wall time; the CPU column is what the calling thread spends
// submitting them (the rasteriser's threads are not counted there).
//
// Each benchmark makes the OpenGL renderer the current one before it draws
// (other benchmarks switch to the software device), and stops with an error
// when the sprites left no mark on the frame. Skips when no OpenGL context
// can be made (no display).

#include "BenchSprites.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphicGL.h"
#include "Engine/Window/KWindowGL.h"
#include "Platform/GL/GlApi.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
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
        const auto& scene = benchsupport::spriteScene();
        // llvmpipe reads its thread count when the first context is made.
        const std::string threads = std::to_string(benchsupport::spriteThreads());
        setenv("LP_NUM_THREADS", threads.c_str(), 0);
        rendererKind = 1;
        auto b = new Bench();
        b->window = std::make_unique<KWindowGL>();
        if (!b->window->createGameWindow(kWidth, kHeight, 32, true, "bench")) {
            delete b;
            return nullptr;
        }
        bindGLRendererToWindow(b->window.get());
        b->window->setMaxFrameRate(-1);
        b->page.reset(createGraphic());
        if (!b->page || !b->page->loadPictureFromPixels(scene.page.data(), kPage, kPage, true, true)) {
            delete b;
            return nullptr;
        }
        b->x = scene.x;
        b->y = scene.y;
        b->u = scene.u;
        b->v = scene.v;
        return b;
    }();
    return made;
}

// Makes the OpenGL renderer current; false without one.
Bench* useGl()
{
    Bench* b = bench();
    if (!b)
        return nullptr;
    rendererKind = 1;
    bindGLRendererToWindow(b->window.get());
    return b;
}

// Clears the frame to black, runs `draw` once and tells whether any pixel of
// the frame is no longer black.
template <class F>
bool drawsSomething(F draw)
{
    auto& gl = platform::glApi();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(0x00004000); // colour buffer
    draw();
    gl.Finish();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    gl.ReadPixels(0, 0, kWidth, kHeight, 0x1908 /* RGBA */, 0x1401 /* unsigned byte */, pixels.data());
    for (uint32_t p : pixels) {
        if ((p & 0x00FFFFFFu) != 0)
            return true;
    }
    return false;
}

void report(benchmark::State& state)
{
    state.counters["kquads"] =
        benchmark::Counter(double(state.iterations()) * kSprites / 1000.0, benchmark::Counter::kIsRate);
}

void BM_GlBatchedSprites(benchmark::State& state)
{
    Bench* b = useGl();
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
    auto draw = [&] {
        batch->beginBatch(b->page.get());
        for (int i = 0; i < kSprites; ++i)
            batch->blitRect(b->u[size_t(i)], b->v[size_t(i)], b->u[size_t(i)] + kSprite, b->v[size_t(i)] + kSprite,
                            b->x[size_t(i)], b->y[size_t(i)]);
        batch->endBatch();
    };
    if (!drawsSomething(draw)) {
        state.SkipWithError("the batch drew nothing");
        return;
    }
    for (auto _ : state) {
        draw();
        platform::glApi().Finish();
    }
    b->window->flipBackBuffer(false);
    report(state);
}
BENCHMARK(BM_GlBatchedSprites)->Arg(200)->Arg(kSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlUnbatchedBlits(benchmark::State& state)
{
    Bench* b = useGl();
    if (!b) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    auto draw = [&] {
        for (int i = 0; i < kSprites; ++i)
            b->page->blitAlphaRectF(b->u[size_t(i)], b->v[size_t(i)], b->u[size_t(i)] + kSprite,
                                    b->v[size_t(i)] + kSprite, b->x[size_t(i)], b->y[size_t(i)]);
    };
    if (!drawsSomething(draw)) {
        state.SkipWithError("the blits drew nothing");
        return;
    }
    for (auto _ : state) {
        draw();
        platform::glApi().Finish();
    }
    b->window->flipBackBuffer(false);
    report(state);
}
BENCHMARK(BM_GlUnbatchedBlits)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
