// Speed of the two shooter mini games on a full board.
//
// Ball chain: a spiral path of about 5,000 points filled with balls 40
// pixels wide (about 120 in the chain), the chain pushed along every step.
// Bubble shooter: a field of ten columns by eleven rows of bubbles.
//
// Logic step: one tick of each scene with its game running, against the
// same scene with the game switched off ("#zuma_enable" /
// "#bubbleshooter_enable" 0: the scene's own step) in the same run; the
// counter "step_share" is the part of the 10 ms logic step it takes.
//
// Frame: one whole frame of the running game (draw and present on the
// software device) showing the board, against the same scene with its
// "render" element hidden (no game drawn); "frame_share" is the part of a
// 60 Hz frame (16.7 ms). "moving" 1 runs the frame's logic steps (a frame
// of the manual clock counts as 16.7 ms, so the chain moves every frame, as
// in play); "moving" 0 swallows them (the content's skipTicks), so every
// frame after the first repeats the last one and the software device draws
// no row of it again.
//
// Each benchmark writes the game into a temporary folder, mounts it as a
// package and closes it again before the next one starts (a game kept for
// the whole program would close after the statics it draws with are gone);
// headless (SDL's dummy drivers, the software display device).

#include "BenchSupport.h"
#include "Content/HoContent.h"
#include "MiniGames/BubbleShooter/HoSceneBubbleShooter.h"
#include "MiniGames/Zuma/HoSceneZuma.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptVariable.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr double kLogicStepMs = 10.0;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr int kBallKinds = 6;

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string element(const std::string& name, const std::string& picture, int w, int h, int x, int y, int z)
{
    std::string t = "O " + name + "\n";
    if (!picture.empty())
        t += "I " + picture + "\n";
    t += "W " + std::to_string(w) + "\nH " + std::to_string(h) + "\nR 1\nK 0 1\nS 1\nK 0 1\nX 1\nK 0 " +
         std::to_string(x) + "\nY 1\nK 0 " + std::to_string(y) + "\nZ 1\nK 0 " + std::to_string(z) + "\nB 1\nK 0 1\n";
    return t;
}

// The pictures and the common elements of both scenes, in `folder`.
bool writeBoard(const std::filesystem::path& folder, std::string& records, std::string& init, const char* list)
{
    std::filesystem::create_directories(folder);
    std::string pictures = "cd " + benchsupport::shellQuote(folder.string()) +
                           " && /usr/bin/convert -size 1024x768 xc:'#203040' PNG32:background.png"
                           " && /usr/bin/convert -size 1024x768 xc:none PNG32:render.png"
                           " && /usr/bin/convert -size 60x60 xc:'#808080' PNG32:gun.png";
    const char* colours[kBallKinds] = {"#d03030", "#30a040", "#3060d0", "#e0c020", "#a040c0", "#30c0c0"};
    for (int i = 0; i < kBallKinds; ++i)
        pictures += std::string(" && /usr/bin/convert -size 40x40 xc:none -fill '") + colours[i] +
                    "' -draw 'circle 20,20 20,2' PNG32:ball" + std::to_string(i) + ".png";
    if (std::system(pictures.c_str()) != 0)
        return false;
    for (int i = 0; i < kBallKinds; ++i) {
        const std::string name = "kind" + std::to_string(i);
        records += element(name, "ball" + std::to_string(i) + ".png", 40, 40, -100, -100, 30);
        init += std::string(" set $") + list + "_0" + std::to_string(i) + " $" + name + "\n";
    }
    records += element("gun", "gun.png", 60, 60, 512, 700, 20);
    records += element("place_00", "ball0.png", 40, 40, 512, 700, 10);
    records += element("place_01", "ball1.png", 40, 40, 580, 740, 10);
    records += element("render", "render.png", 1024, 768, 512, 384, 50);
    records += element("background", "background.png", 1024, 768, 512, 384, 100);
    return true;
}

struct ShooterGame {
    std::filesystem::path folder;
    std::string package;

    ShooterGame()
    {
        folder = benchsupport::makeTempFolder("hobench-shooters-");
        writeText(folder / "game.xml",
                  "<?xml version=\"1.0\"?>\n<Game>\n<GameName>Bench</GameName>\n<SafeGameName>Bench</SafeGameName>\n"
                  "<ScreenWidth>1024</ScreenWidth>\n<ScreenHeight>768</ScreenHeight>\n<WideScreen>0</WideScreen>\n"
                  "<HDResolution>0</HDResolution>\n</Game>\n");
        writeText(folder / "data/content.cfg", "main=data/main\n");
        writeText(folder / "data/game.cfg", "startup=zuma\ntextures.atlas=0\n");
        writeText(folder / "data/main/scenes.cfg", "data/main/scenes/zuma/zuma\ndata/main/scenes/bubbleshooter/bubbleshooter\n");

        // The chain: a spiral of 24 control points inwards.
        const std::filesystem::path zuma = folder / "data/main/scenes/zuma";
        std::string records;
        std::string init = " set #zuma_enable 1\n set #zuma_special_chance 0\n set #zuma_start_speed 40\n"
                           " set #zuma_normal_speed_after 100000\n";
        if (!writeBoard(zuma, records, init, "ball"))
            return;
        for (int i = 0; i < 24; ++i) {
            const double angle = i * 0.55;
            const double radius = 460.0 - i * 16.0;
            char name[16];
            std::snprintf(name, sizeof name, "p_%02d", i);
            records += element(name, "", 10, 10, 512 + int(radius * std::cos(angle)),
                               384 + int(radius * 0.8 * std::sin(angle)), 40);
            init += std::string(" set #zuma_main_points_") + (name + 2) + " $" + name + "\n";
        }
        writeText(zuma / "zuma.scene", records);
        writeText(zuma / "zuma.script", "init {\n" + init + "}\n");

        // The bubbles: layout 0 (shown from its row 22) fills eleven of the
        // twelve rows.
        const std::filesystem::path bubbles = folder / "data/main/scenes/bubbleshooter";
        records.clear();
        init = " set #_combination 0\n set #_table $table\n set #_new_bubbles_after 100000\n";
        if (!writeBoard(bubbles, records, init, "bubble"))
            return;
        records += element("table", "", 400, 416, 512, 300, 60);
        std::string layout = ";###0|10|33|";
        for (int row = 22; row < 33; ++row)
            for (int col = 0; col < 10; ++col)
                layout += std::to_string(col) + "|" + std::to_string(row) + "|" + std::to_string((col + row) % 6) + "|";
        writeText(bubbles / "bubbleshooter.scene", records);
        writeText(bubbles / "bubbleshooter.script", layout + "\ninit {\n" + init + "}\n");

        package = (folder / "game.tar").string();
        if (!benchsupport::packGame(folder, package))
            package.clear();
    }
    ~ShooterGame()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

struct RunningShooters {
    ShooterGame files;
    std::unique_ptr<benchsupport::RunningGame> running;
    HoSceneZuma* zuma = nullptr;
    HoSceneBubbleShooter* bubbles = nullptr;

    RunningShooters()
    {
        if (files.package.empty())
            return;
        running = std::make_unique<benchsupport::RunningGame>(files.folder, files.package, true);
        HoContent* content = running->content();
        if (content == nullptr)
            return;
        zuma = dynamic_cast<HoSceneZuma*>(content->findScene("zuma"));
        bubbles = dynamic_cast<HoSceneBubbleShooter*>(content->findScene("bubbleshooter"));
        if (zuma == nullptr || bubbles == nullptr)
            return;
        // The chain fills the path fast, then runs at one point a step.
        for (int i = 0; i < 400 && zuma->chain().size() < 200; ++i)
            zuma->tick();
        set(zuma, "#zuma_start_speed", 1.0f);
        set(zuma, "#zuma_normal_speed", 1.0f);
        for (int i = 0; i < 5 && !bubbles->isReady(); ++i)
            bubbles->tick();
        for (int i = 0; i < 5; ++i)
            bubbles->tick();
    }
    static void set(HoScene* scene, const char* name, float value)
    {
        scene->scriptContext->getVariable(name)->value->setNumber(value);
    }
    bool ready() const { return zuma != nullptr && bubbles != nullptr && zuma->isReady() && bubbles->isReady(); }
    std::string why() const
    {
        if (files.package.empty())
            return "the game could not be written";
        if (zuma == nullptr || bubbles == nullptr)
            return "no shooter scenes";
        if (!zuma->isReady())
            return "the ball chain never bound (" + std::to_string(zuma->normalKindCount()) + " kinds, " +
                   std::to_string(zuma->pointCount()) + " path points)";
        return "the bubble table never bound";
    }
};

HoScene* sceneOf(RunningShooters& s, int which)
{
    return which == 0 ? static_cast<HoScene*>(s.zuma) : static_cast<HoScene*>(s.bubbles);
}

void BM_ShooterTick(benchmark::State& state)
{
    RunningShooters s;
    if (!s.ready()) {
        state.SkipWithError(s.why().c_str());
        return;
    }
    HoScene* scene = sceneOf(s, int(state.range(0)));
    const char* enable = state.range(0) == 0 ? "#zuma_enable" : "#bubbleshooter_enable";
    RunningShooters::set(scene, enable, state.range(1) != 0 ? 1.0f : 0.0f);
    state.counters["balls"] =
        double(state.range(0) == 0 ? s.zuma->chain().size() : s.bubbles->field().size());
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene->tick();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    RunningShooters::set(scene, enable, 1.0f);
    state.counters["step_share"] = total / double(state.iterations()) / kLogicStepMs;
}
BENCHMARK(BM_ShooterTick)
    ->ArgNames({"bubbles", "game"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_ShooterFrame(benchmark::State& state)
{
    RunningShooters s;
    if (!s.ready()) {
        state.SkipWithError(s.why().c_str());
        return;
    }
    HoScene* scene = sceneOf(s, int(state.range(0)));
    s.running->content()->setCurrentScene(scene);
    ESceneElement* render = scene->findElement("render");
    render->visible = state.range(1) != 0;
    HoContent* content = s.running->content();
    content->setSkipTicks(state.range(2) != 0 ? 0 : INT32_MAX);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        s.running->runFrame(0);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    render->visible = true;
    content->setSkipTicks(0);
    state.counters["frame_share"] = total / double(state.iterations()) / kFrameBudgetMs;
    // Rows of the back buffer the software device drew in the last frame.
    if (auto* window = dynamic_cast<KWindowD3D9*>(s.running->game->window()); window && window->getDevice())
        state.counters["rows"] = double(window->getDevice()->drawnRows());
}
BENCHMARK(BM_ShooterFrame)
    ->ArgNames({"bubbles", "game", "moving"})
    ->Args({0, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
