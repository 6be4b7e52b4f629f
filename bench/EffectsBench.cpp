// Speed of the heavier element effects against the frame budget (16.7 ms
// at 60 Hz), each beside a peer in the same run:
//
// - page turn: one logic step of the 270 strips plus the 270 strip quads
//   handed to the picture, against one turn (Rotate) step;
// - brush: one change of a brush over a 1024 x 768 picture (copy and
//   overlap pass) against copying the picture alone;
// - rope: one logic step of a 200-point rope (5 simulation steps and a
//   curve of 200 points, raised to the chain's length) against a 3-point
//   rope;
// - explosion: one step and one drawing pass over 900 pieces (30 × 30)
//   against 9.
//
// "frame_share" is the part of the frame budget one iteration takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Engine/System/KRandom.h"
#include "Framework/HoEngine.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoRenderable.h"
#include "Scenes/HoEffectBreak.h"
#include "Scenes/HoEffectDrawn.h"
#include "Scenes/HoEffectPaint.h"
#include "Scenes/HoEffectTransform.h"

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// A picture that takes its quads and draws nothing.
class NullPicture : public HoRenderable {
public:
    NullPicture(float width, float height) : HoRenderable(kRenderablePicture), m_width(width), m_height(height) {}
    HoTexture* getTexture() override { return nullptr; }
    KGraphic* getGraphic() override { return reinterpret_cast<KGraphic*>(this); }
    void getFrameRect(int32_t, HoFrameRect& rect) override { rect = HoFrameRect{0, 0, m_width, m_height}; }
    bool getLoopTime(int32_t, int32_t&) override { return false; }
    void lockResources() override {}
    void unlockResources() override {}
    void draw(ESceneElement*, float, const KVector2* source, const KVector2*) override
    {
        benchmark::DoNotOptimize(source[0].x);
    }
    void collectAssets(EArray<const char*>&) override {}

private:
    float m_width;
    float m_height;
};

std::unique_ptr<ESceneElement> box(float width, float height)
{
    buildSineTables();
    auto element = std::make_unique<ESceneElement>();
    element->x.setNumber(512.0f);
    element->y.setNumber(384.0f);
    element->absolute.x.setNumber(512.0f);
    element->absolute.y.setNumber(384.0f);
    element->absolute.width.setNumber(width);
    element->absolute.height.setNumber(height);
    element->baseWidth = width;
    element->baseHeight = height;
    element->startPosition[0] = 512.0f;
    element->startPosition[1] = 384.0f;
    return element;
}

// The counter's value is iterations × budget (in seconds); as an inverted
// rate the library divides the measured time by it: the time of one
// iteration over the budget (0.5: half a frame). The library prints an
// inverted rate with a seconds suffix: "2.2m" reads 0.0022 of a frame.
void frameShare(benchmark::State& state)
{
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameBudgetMs / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PageTurnStepAndStrips(benchmark::State& state)
{
    auto element = box(1024.0f, 768.0f);
    NullPicture from(512.0f, 768.0f), to(512.0f, 768.0f);
    for (auto _ : state) {
        state.PauseTiming();
        HoEffectChangePage page(element.get(), &from, &to, true);
        for (int i = 0; i < 30; ++i)
            page.tick();
        state.ResumeTiming();
        page.tick();
        page.render(1.0f);
    }
    frameShare(state);
}
BENCHMARK(BM_PageTurnStepAndStrips)->Unit(benchmark::kMicrosecond);

void BM_PageTurnPeerRotateStep(benchmark::State& state)
{
    auto element = box(1024.0f, 768.0f);
    HoEffectRotate turn(element.get(), 90.0f, 1000000);
    for (auto _ : state)
        turn.tick();
    frameShare(state);
}
BENCHMARK(BM_PageTurnPeerRotateStep)->Unit(benchmark::kMicrosecond);

void BM_RopeStep(benchmark::State& state)
{
    auto element = box(8.0f, 8.0f);
    HoEffectRope rope(element.get(), 600.0f, static_cast<int>(state.range(0)), true);
    rope.tick(); // the settling steps
    for (auto _ : state)
        rope.tick();
    frameShare(state);
}
BENCHMARK(BM_RopeStep)->Arg(200)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_ExplosionStepAndDraw(benchmark::State& state)
{
    seedRandom(1);
    auto element = box(300.0f, 300.0f);
    HoExplosionParameters parameters;
    parameters.parts = static_cast<float>(state.range(0));
    HoEffectExplode explosion(element.get(), parameters, 1000.0f);
    for (auto _ : state) {
        explosion.tick();
        explosion.render(1.0f); // no texture bound: the piece list alone
    }
    frameShare(state);
}
BENCHMARK(BM_ExplosionStepAndDraw)->Arg(30)->Arg(3)->Unit(benchmark::kMicrosecond);

// The brush's change on a 1024 x 768 picture: a 64 x 64 brush moving over
// it (the effect's pass), against a brush that lies off the picture (the
// copy alone).
void BM_BrushChange1024x768(benchmark::State& state)
{
    const std::vector<uint32_t> picture(1024 * 768, 0xFFFF0000u);
    const std::vector<uint32_t> brush(64 * 64, 0x80000000u);
    std::vector<uint32_t> working;
    HoEffectBrush::Overlap overlap{};
    overlap.pictureWidth = 1024.0f;
    overlap.pictureHeight = 768.0f;
    overlap.brushWidth = overlap.brushHeight = 64.0f;
    overlap.picture[0] = KVector2(0, 0);
    overlap.picture[1] = KVector2(1024, 0);
    overlap.picture[2] = KVector2(1024, 768);
    overlap.picture[3] = KVector2(0, 768);
    const float away = state.range(0) != 0 ? 0.0f : 5000.0f;
    int step = 0;
    for (auto _ : state) {
        const float left = static_cast<float>((step++ * 7) % 900) + away;
        overlap.brush[0] = KVector2(left, 300);
        overlap.brush[1] = KVector2(left + 64, 300);
        overlap.brush[2] = KVector2(left + 64, 364);
        overlap.brush[3] = KVector2(left, 364);
        HoEffectBrush::erase(picture, 1024, 768, brush, 64, 64, overlap, working);
        benchmark::DoNotOptimize(working.data());
    }
    frameShare(state);
}
BENCHMARK(BM_BrushChange1024x768)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
