// Twenty skeletons of 30 bones on the software display device at 1024 x 768,
// the load of a busy scene: each skeleton has 28 region attachments and two
// meshes skinned over three bones each, and loops an animation that turns
// every bone. Measured per frame: the update (animation state, pose, world
// transform), the drawing (mesh skinning and one draw per attachment) of one
// fixed pose whose pieces are turned, and both; the peer draws the same
// number of quads of the same page as plain blits, without any skeleton.
// HO_BENCH_THREADS=1 puts the rasteriser on the measuring thread, so that
// callgrind counts a whole frame's instructions. The frame budget is 16.7 ms (60 frames a
// second); "budget_pct" is the part of it a frame takes, in percent.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSprites.h"
#include "BenchSupport.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/System/KSystem.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoTexture.h"
#include "Scenes/Spine/SpineAnimation.h"

namespace {

constexpr int kSkeletons = 20;
constexpr int kBones = 30;
constexpr int kWidth = 1024, kHeight = 768;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// Root, then a trunk of 9 bones and two limbs of 10 bones each hanging from
// its third bone; every bone but the root carries a 24 x 24 region, the last
// bone of each limb a skinned strip over its last three bones instead.
std::string skeletonText()
{
    std::ostringstream bones, slots, skin, turns;
    bones << "{\"name\":\"b0\"}";
    for (int i = 1; i < kBones; ++i) {
        const int parent = i == 10 || i == 20 ? 3 : i - 1;
        const int dx = i < 10 ? 0 : (i < 20 ? 14 : -14);
        const int dy = i < 10 ? 16 : 10;
        bones << ",{\"name\":\"b" << i << "\",\"parent\":\"b" << parent << "\",\"x\":" << dx << ",\"y\":" << dy
              << ",\"length\":12}";
    }
    for (int i = 1; i < kBones; ++i) {
        if (i > 1)
            slots << ",";
        slots << "{\"name\":\"s" << i << "\",\"bone\":\"b" << i << "\",\"attachment\":\"a" << i << "\"}";
        if (i > 1)
            skin << ",";
        if (i == 19 || i == 29) {
            // Six vertices, two per bone of the last three, each weighted
            // over two bones.
            skin << "\"s" << i << "\":{\"a" << i << "\":{\"type\":\"skinnedmesh\",\"path\":\"part\","
                 << "\"uvs\":[0,0,1,0,0,0.5,1,0.5,0,1,1,1],\"triangles\":[0,1,2,1,3,2,2,3,4,3,5,4],\"hull\":6,"
                 << "\"vertices\":[";
            const int b[3] = {i - 2, i - 1, i};
            for (int v = 0; v < 6; ++v) {
                const int row = v / 2;
                const float x = v % 2 == 0 ? -6.0f : 6.0f;
                if (v > 0)
                    skin << ",";
                skin << "2," << b[row] << "," << x << ",0,0.7," << b[row < 2 ? row + 1 : row - 1] << "," << x
                     << ",4,0.3";
            }
            skin << "]}}";
        } else {
            skin << "\"s" << i << "\":{\"a" << i << "\":{\"path\":\"part\",\"width\":24,\"height\":24}}";
        }
        if (i > 1)
            turns << ",";
        turns << "\"b" << i << "\":{\"rotate\":[{\"time\":0,\"angle\":-10},{\"time\":0.5,\"angle\":10},"
              << "{\"time\":1,\"angle\":-10}]}";
    }
    return "{\"bones\":[" + bones.str() + "],\"slots\":[" + slots.str() + "],\"skins\":{\"default\":{" + skin.str() +
           "}},\"animations\":{\"sway\":{\"bones\":{" + turns.str() + "}}}}";
}

const char* const kAtlas = "\nparts.png\nsize: 64,64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                           "part\n  rotate: false\n  xy: 0, 0\n  size: 32, 32\n  orig: 32, 32\n  offset: 0, 0\n"
                           "  index: -1\n";

struct SpineScene {
    std::filesystem::path folder;
    std::unique_ptr<KWindowD3D9> window;
    std::unique_ptr<HoResourceManager> manager;
    std::vector<std::unique_ptr<SpineAnimation>> skeletons;
    KGraphic* page = nullptr;
    int attachments = 0;
    bool ok = false;

    SpineScene()
    {
        benchsupport::useDummyVideoWithoutDisplay();
        initializeSystem();
        folder = benchsupport::makeTempFolder("hobench-spine-");
        const std::filesystem::path game = folder / "game";
        std::filesystem::create_directories(game / "data/spine/crowd");
        std::ofstream(game / "data/spine/crowd/crowd.atlas") << kAtlas;
        std::ofstream(game / "data/spine/crowd/crowd.json") << skeletonText();
        const std::string picture = "/usr/bin/convert -size 64x64 xc:none -fill '#c08040' -draw "
                                    "'roundrectangle 1,1 30,30 6,6' PNG32:" +
                                    benchsupport::shellQuote((game / "data/spine/crowd/parts.png").string());
        const std::filesystem::path package = folder / "crowd.tar";
        if (std::system(picture.c_str()) != 0 || !benchsupport::packGame(game, package))
            return;
        removeResourceArchives();
        if (addResourceArchive(package.c_str(), nullptr) != 0)
            return;

        rendererKind = 3;
        window = std::make_unique<KWindowD3D9>();
        installD3D9Graphics(window.get());
        window->setWindowedSize(kWidth, kHeight);
        if (!window->createGameWindow(kWidth, kHeight, 32, true, "Spine benchmark"))
            return;
        window->getDevice()->setThreadCount(benchsupport::spriteThreads());
        manager = std::make_unique<HoResourceManager>();
        for (int i = 0; i < kSkeletons; ++i) {
            auto spine = std::make_unique<SpineAnimation>("data/spine/crowd/crowd.atlas",
                                                          "data/spine/crowd/crowd.json", "bench", manager.get());
            if (!spine->load())
                return;
            spine->lockResources();
            spine->x = 80.0f + static_cast<float>(i % 5) * 200.0f;
            spine->y = 220.0f + static_cast<float>(i / 5) * 160.0f;
            spine->playAnimation("sway", true, -1);
            skeletons.push_back(std::move(spine));
        }
        pose();
        page = manager->getTexture("data/spine/crowd/parts.png", 0, true)->surface();
        skeletons.front()->render(1);
        attachments = skeletons.front()->lastDrawCount();
        ok = page != nullptr && attachments == kBones - 1;
    }
    ~SpineScene()
    {
        for (auto& spine : skeletons)
            spine->unlockResources();
        skeletons.clear();
        manager.reset();
        installD3D9Graphics(nullptr);
        window.reset();
        removeResourceArchives();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Each skeleton at its own place in the loop, the same at every call:
    // the pose the drawing alone is measured in (the updates move on from
    // wherever the last benchmark left them). The second update brings the
    // applied pose into the world transform.
    void pose()
    {
        for (size_t i = 0; i < skeletons.size(); ++i) {
            skeletons[i]->seek(0.1f + static_cast<float>(i) * 0.05f);
            skeletons[i]->update(0);
            skeletons[i]->update(0);
        }
    }
    void update()
    {
        for (auto& spine : skeletons)
            spine->update(0.01f);
    }
    void draw()
    {
        for (auto& spine : skeletons)
            spine->render(1);
        window->getDevice()->flush();
    }
};

SpineScene& spineScene()
{
    static SpineScene scene;
    return scene;
}

// The part of the frame budget one frame takes, in percent, from the wall
// time of the measured loop.
void report(benchmark::State& state, std::chrono::steady_clock::duration elapsed)
{
    const double frameMs = std::chrono::duration<double, std::milli>(elapsed).count() /
                           static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["budget_pct"] = frameMs / kFrameBudgetMs * 100.0;
}

// range(0): 1 update, 2 draw, 3 both.
void BM_SpineCrowd(benchmark::State& state)
{
    SpineScene& scene = spineScene();
    if (!scene.ok) {
        state.SkipWithError("no skeletons");
        return;
    }
    const int64_t parts = state.range(0);
    if (parts == 2)
        scene.pose();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (parts & 1)
            scene.update();
        if (parts & 2)
            scene.draw();
    }
    report(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_SpineCrowd)->ArgName("update1_draw2")->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: as many plain quads of the same page, at the skeletons' places.
void BM_SpineCrowdPeerPlainQuads(benchmark::State& state)
{
    SpineScene& scene = spineScene();
    if (!scene.ok) {
        state.SkipWithError("no skeletons");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& spine : scene.skeletons) {
            for (int i = 0; i < scene.attachments; ++i) {
                const float x = spine->x + static_cast<float>(i % 6) * 14.0f - 40.0f;
                const float y = spine->y - static_cast<float>(i / 6) * 16.0f;
                scene.page->blitAlphaQuadToQuad(0, 0, 32, 0, 32, 32, 0, 32, x, y, x + 24, y, x + 24, y + 24, x,
                                                y + 24);
            }
        }
        scene.window->getDevice()->flush();
    }
    report(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_SpineCrowdPeerPlainQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
