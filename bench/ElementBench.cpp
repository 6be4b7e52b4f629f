// Speed of the element hit test.
//
// A scene of 500 elements of 40 to 120 pixels, scattered over a 1024 × 768
// screen, some of them turned; the pick walks the elements from the topmost
// down and stops at the first that the point hits, as the scene's pointer
// pass does. Three scenes in the same run: every element a plain box, every
// element a convex polygon of six points, every element a box with a 64 × 64
// hit mask. Argument 0: 256 fixed random points of the screen (most hit an
// element early in the walk); argument 1: a point that misses everything, so
// every pick walks all 500 elements. The scenes have their camera record, as
// after set-up, and the name "CAMERA" is known, as in a game where some scene
// has a camera element; the same box scene without the record (before set-up)
// shows the cost of finding the camera element by name in every test.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Framework/HoEngine.h"
#include "Game/HoGame.h"
#include "Framework/HoStringTable.h"
#include "Framework/KVector2.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Scenes/HoSceneCamera.h"

namespace {

constexpr int kElements = 500;
constexpr int kPoints = 256;

enum class Shape { Box, Polygon, Mask };

struct PickScene {
    HoScene scene;
    std::vector<ESceneElement*> drawOrder;
    std::vector<ESceneElementHotspot> polygons;
    std::vector<KVector2> points; // seven per polygon, the last closing it
    std::vector<KVector2> probes;
};

std::unique_ptr<PickScene> makeScene(Shape shape, bool cameraRecord)
{
    buildSineTables();
    screenMetrics.screenWidth = 1024.0f;
    screenMetrics.screenHeight = 768.0f;
    screenMetrics.wideWidth = 1024.0f;
    screenMetrics.centreX = 512.0f;
    screenMetrics.centreY = 384.0f;
    screenMetrics.offsetX = 0.0f;
    screenMetrics.offsetY = 0.0f;

    gameStringTable().internString("CAMERA");
    auto made = std::make_unique<PickScene>();
    made->scene.initialize("bench", "");
    if (cameraRecord)
        made->scene.camera = std::make_unique<HoSceneCamera>(&made->scene);
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    made->polygons.resize(kElements);
    made->points.resize(static_cast<size_t>(kElements) * 7);
    for (int i = 0; i < kElements; ++i) {
        auto* e = new ESceneElement();
        e->initialize(&made->scene, ("item_" + std::to_string(i)).c_str());
        e->x.setNumber(unit(random) * 1024.0f);
        e->y.setNumber(unit(random) * 768.0f);
        e->z.setNumber(static_cast<float>(i));
        e->angle.setNumber(i % 4 == 0 ? unit(random) * 360.0f : 0.0f);
        e->sx.setNumber(1.0f);
        e->sy.setNumber(1.0f);
        e->baseWidth = 40.0f + unit(random) * 80.0f;
        e->baseHeight = 40.0f + unit(random) * 80.0f;
        if (shape == Shape::Polygon) {
            // A hexagon inside the box, counter-clockwise on the screen.
            KVector2* p = &made->points[static_cast<size_t>(i) * 7];
            for (int k = 0; k < 6; ++k) {
                const float a = -static_cast<float>(k) * 3.14159265f / 3.0f;
                p[k] = KVector2(std::cos(a) * e->baseWidth * 0.45f, std::sin(a) * e->baseHeight * 0.45f);
            }
            made->polygons[static_cast<size_t>(i)] = {p, 6};
            e->hotspots = &made->polygons[static_cast<size_t>(i)];
            e->hotspotCount = 1;
        } else if (shape == Shape::Mask) {
            e->hitMask.width = 64;
            e->hitMask.height = 64;
            e->hitMask.bits.assign(64 * 64 / 8 + 1, 0);
            // A solid disc.
            for (int row = 0; row < 64; ++row)
                for (int column = 0; column < 64; ++column)
                    if ((row - 32) * (row - 32) + (column - 32) * (column - 32) < 30 * 30) {
                        const int bit = row * 64 + column;
                        e->hitMask.bits[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                    }
        }
        made->scene.addElement(e);
        e->setup();
        e->updateTransform();
        made->drawOrder.push_back(e);
    }
    for (int i = 0; i < kPoints; ++i)
        made->probes.emplace_back(unit(random) * 1024.0f, unit(random) * 768.0f);
    return made;
}

// The topmost element under the point, or null.
ESceneElement* pick(const PickScene& scene, const KVector2& point)
{
    for (auto it = scene.drawOrder.rbegin(); it != scene.drawOrder.rend(); ++it)
        if ((*it)->hitTest(point, nullptr))
            return *it;
    return nullptr;
}

void runPick(benchmark::State& state, Shape shape, bool cameraRecord = true)
{
    std::unique_ptr<PickScene> scene = makeScene(shape, cameraRecord);
    if (state.range(0) == 1)
        scene->probes.assign(1, KVector2(-500.0f, -500.0f));
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        ESceneElement* found = pick(*scene, scene->probes[next]);
        hits += found != nullptr;
        benchmark::DoNotOptimize(found);
        next = (next + 1) % scene->probes.size();
    }
    state.counters["hit share"] = benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void BM_ElementPickBoxes(benchmark::State& state)
{
    runPick(state, Shape::Box);
}

void BM_ElementPickBoxesBeforeSetUp(benchmark::State& state)
{
    runPick(state, Shape::Box, false);
}

void BM_ElementPickPolygons(benchmark::State& state)
{
    runPick(state, Shape::Polygon);
}

void BM_ElementPickMasks(benchmark::State& state)
{
    runPick(state, Shape::Mask);
}

} // namespace

BENCHMARK(BM_ElementPickBoxes)->Arg(0)->Arg(1);
BENCHMARK(BM_ElementPickBoxesBeforeSetUp)->Arg(0)->Arg(1);
BENCHMARK(BM_ElementPickPolygons)->Arg(0)->Arg(1);
BENCHMARK(BM_ElementPickMasks)->Arg(0)->Arg(1);
