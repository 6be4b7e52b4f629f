// Speed of the untangle puzzle on a full board: 40 pins on a ring joined by
// 80 strings that cross one another everywhere (every string is checked
// against every other each logic step, and drawn as a row of 16-pixel
// pieces each frame).
//
// Logic step: one tick of the puzzle scene with its 80 strings, against the
// same scene without strings (the scene's own step), in the same run; the
// counter "step_share" is the part of the 10 ms logic step it takes.
//
// Frame: one whole frame of the running game (draw and present on the
// software device, no logic step) showing the board with its strings,
// against the same board without strings; "frame_share" is the part of a
// 60 Hz frame (16.7 ms). A pin moves a pixel each frame, as under the
// player's drag ("whole" 0: the device draws again only what that reaches),
// or the background moves too ("whole" 1: every pixel is drawn again).
// "Minstr" counts the frame's instructions in millions (where the system
// allows the counter), a measure the load of a shared machine hardly moves;
// "rows" and "pixels" are what the device drew of the last frame and
// "strings_seen" the strings it shows.
//
// The game is written once into a temporary folder; each benchmark mounts it
// as a package, starts it and closes it again before the next one starts (a
// game kept for the whole program would close at its exit, after the
// thread-locals its steps and draws use are gone); headless (SDL's dummy
// drivers, the software display device).

#include "BenchSupport.h"
#include "Engine/Image/ImageBuffer.h"
#include "MiniGames/Untangle/HoSceneUntangle.h"
#include "Platform/D3D9/D3D9Device.h"
#include "Scenes/ESceneElement.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptFunction.h"

#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kPins = 40;
constexpr int kStrings = 80;
constexpr double kLogicStepMs = 10.0;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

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

struct BoardGame {
    std::filesystem::path folder;
    std::string package;

    BoardGame()
    {
        folder = benchsupport::makeTempFolder("hobench-untangle-");
        writeText(folder / "game.xml",
                  "<?xml version=\"1.0\"?>\n<Game>\n<GameName>Bench</GameName>\n<SafeGameName>Bench</SafeGameName>\n"
                  "<ScreenWidth>1024</ScreenWidth>\n<ScreenHeight>768</ScreenHeight>\n<WideScreen>0</WideScreen>\n"
                  "<HDResolution>0</HDResolution>\n</Game>\n");
        writeText(folder / "data/content.cfg", "main=data/main\n");
        writeText(folder / "data/game.cfg", "startup=mg_untangle\ntextures.atlas=0\n");
        writeText(folder / "data/main/scenes.cfg", "data/main/scenes/mg_untangle/mg_untangle\n");
        const std::filesystem::path scene = folder / "data/main/scenes/mg_untangle";
        std::filesystem::create_directories(scene);
        const std::string pictures = "cd " + benchsupport::shellQuote(scene.string()) +
                                     " && /usr/bin/convert -size 1024x768 xc:'#3a2a18' PNG32:background.png"
                                     " && /usr/bin/convert -size 44x44 xc:none -fill '#c9a227' -draw 'circle 22,22 22,3'"
                                     " PNG32:pin.png && /usr/bin/convert -size 16x8 xc:'#e8dcc0' PNG32:string.png"
                                     " && /usr/bin/convert -size 16x8 xc:'#e04a30' PNG32:tangled.png";
        if (std::system(pictures.c_str()) != 0)
            return;
        std::string text;
        std::string strings = "fun make_strings {\n";
        for (int i = 0; i < kPins; ++i) {
            const double angle = 2.0 * 3.14159265358979 * i / kPins;
            char name[32];
            std::snprintf(name, sizeof name, "untangle_pin_%02d", i + 1);
            text += element(name, "pin.png", 44, 44, 512 + int(330 * std::cos(angle)), 384 + int(330 * std::sin(angle)),
                            10);
        }
        for (int i = 0; i < kStrings; ++i) {
            const int from = i % kPins;
            const int to = (from + (i < kPins ? 7 : 13)) % kPins;
            char line[96];
            std::snprintf(line, sizeof line, " new_untangle_string $untangle_pin_%02d $untangle_pin_%02d\n", from + 1,
                          to + 1);
            strings += line;
        }
        strings += "}\nfun on_untangle_game_over {\n}\n";
        text += element("untangle_string", "string.png", 16, 8, -200, -200, 50);
        text += element("untangle_string_tangled", "tangled.png", 16, 8, -200, -200, 50);
        text += element("background", "background.png", 1024, 768, 512, 384, 100);
        writeText(scene / "mg_untangle.scene", text);
        // The check never ends the puzzle: every step does the whole work.
        writeText(scene / "mg_untangle.script", "init {\n set #UNTANGLE_BLOCK_CHECK 1\n}\n" + strings);
        package = (folder / "game.tar").string();
        if (!benchsupport::packGame(folder, package))
            package.clear();
    }
    ~BoardGame()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BoardGame& boardGame()
{
    static BoardGame files;
    return files;
}

// Counts the instructions this thread retires in user space while it runs
// (the software device draws on the calling thread): a measure that the
// load of a shared machine hardly moves. Nothing when the system does not
// allow the counter.
class UntangleInstructionCounter {
public:
    UntangleInstructionCounter()
    {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~UntangleInstructionCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    UntangleInstructionCounter(const UntangleInstructionCounter&) = delete;
    UntangleInstructionCounter& operator=(const UntangleInstructionCounter&) = delete;

    bool ok() const { return m_fd >= 0; }
    void run(bool on)
    {
        if (m_fd >= 0)
            ioctl(m_fd, on ? PERF_EVENT_IOC_ENABLE : PERF_EVENT_IOC_DISABLE, 0);
    }
    uint64_t count() const
    {
        uint64_t value = 0;
        if (m_fd < 0 || read(m_fd, &value, sizeof value) != ssize_t(sizeof value))
            return 0;
        return value;
    }

private:
    int m_fd = -1;
};

struct RunningBoard {
    std::unique_ptr<benchsupport::RunningGame> running;
    HoSceneUntangle* scene = nullptr;

    RunningBoard()
    {
        const BoardGame& files = boardGame();
        if (files.package.empty())
            return;
        running = std::make_unique<benchsupport::RunningGame>(files.folder, files.package, true);
        HoContent* content = running->content();
        scene = content != nullptr ? dynamic_cast<HoSceneUntangle*>(content->findScene("mg_untangle")) : nullptr;
    }
    // The board with or without its strings.
    bool setStrings(bool on)
    {
        if (scene == nullptr || scene->scriptContext == nullptr)
            return false;
        scene->clearStrings();
        if (on)
            scene->scriptContext->getFunction("make_strings")->call(true);
        return scene->strings.count() == (on ? kStrings : 0);
    }
};

void BM_UntangleTick(benchmark::State& state)
{
    RunningBoard b;
    if (!b.setStrings(state.range(0) != 0)) {
        state.SkipWithError("no puzzle scene");
        return;
    }
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b.scene->tick();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["step_share"] = total / double(state.iterations()) / kLogicStepMs;
}
BENCHMARK(BM_UntangleTick)->ArgName("strings")->Arg(kStrings)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_UntangleFrame(benchmark::State& state)
{
    RunningBoard b;
    if (!b.setStrings(state.range(0) != 0)) {
        state.SkipWithError("no puzzle scene");
        return;
    }
    b.scene->tick();
    // A pin moves a pixel every frame, as under the player's drag, so that
    // no frame repeats the one before.
    ESceneElement* pin = b.scene->pins[0];
    const float x = pin->x.numberOr(0.0f);
    // "whole" 1: the background moves a pixel too, so that every pixel of
    // the frame is drawn again (as when the scene comes in, or strings turn
    // tangled or loose and their pictures change).
    ESceneElement* background = state.range(1) != 0 ? b.scene->findElement("background") : nullptr;
    const float backgroundX = background != nullptr ? background->x.numberOr(0.0f) : 0.0f;
    double total = 0.0;
    int64_t frame = 0;
    UntangleInstructionCounter instructions;
    for (auto _ : state) {
        pin->x.setNumber(x + float(++frame & 1));
        pin->markChanged();
        if (background != nullptr) {
            background->x.setNumber(backgroundX + float(frame & 1));
            background->markChanged();
        }
        const auto start = std::chrono::steady_clock::now();
        instructions.run(true);
        b.running->runFrame(0);
        instructions.run(false);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frame_share"] = total / double(state.iterations()) / kFrameBudgetMs;
    // Instructions of a frame, in millions.
    if (instructions.ok())
        state.counters["Minstr"] = double(instructions.count()) / 1.0e6 / double(state.iterations());
    // Rows and pixels of the back buffer the software device drew in the
    // last frame (the parts its changed work reaches), and the strings the
    // frame shows: those whose middle is not the background's colour (the
    // corner's). A frame that did not draw its strings is no measure of
    // them.
    auto* window = dynamic_cast<KWindowD3D9*>(b.running->game->window());
    if (window == nullptr || window->getDevice() == nullptr) {
        state.SkipWithError("no software device");
        return;
    }
    state.counters["rows"] = double(window->getDevice()->drawnRows());
    state.counters["pixels"] = double(window->getDevice()->drawnPixels());
    ImageBuffer shown;
    if (!window->getBackBufferAsImage(kScreenWidth, kScreenHeight, shown) || shown.pixels == nullptr) {
        state.SkipWithError("the frame cannot be read back");
        return;
    }
    // The corner shows the background.
    const uint32_t backgroundColour = shown.pixels[0];
    int seen = 0;
    for (const HoSceneUntangle::UntangleString* string : b.scene->strings) {
        const KVector2 from = HoSceneUntangle::pinPosition(string->pinA);
        const KVector2 to = HoSceneUntangle::pinPosition(string->pinB);
        const int mx = int(std::lround((from.x + to.x) * 0.5f)), my = int(std::lround((from.y + to.y) * 0.5f));
        if (mx >= 0 && mx < shown.width && my >= 0 && my < shown.height &&
            shown.pixels[my * shown.width + mx] != backgroundColour)
            ++seen;
    }
    state.counters["strings_seen"] = seen;
    if (seen != b.scene->strings.count())
        state.SkipWithError("the frame did not show every string");
}
BENCHMARK(BM_UntangleFrame)
    ->ArgNames({"strings", "whole"})
    ->Args({kStrings, 0})
    ->Args({0, 0})
    ->Args({kStrings, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
