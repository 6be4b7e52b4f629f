// Cost of a frame's worth of justified text: a 4 KB paragraph of words laid
// out in a 600-pixel column (mode 3) with a 20-pixel DejaVu Sans font made by
// the font maker, as the credits and the strategy guide do every frame.
// Measured in one run:
//   - layout alone (getMultilineHeight: wrapping, justification, measuring);
//   - layout and drawing through the shared text batch into the software
//     Direct3D 9 device's back buffer (1024 x 768), about 3,300 glyphs;
//   - the same followed by the frame's presentation (what a frame of the
//     credits costs the player, minus the rest of the scene).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "BenchVideo.h"
#include "Engine/Archive/KResourceArchive.h"
#include "Engine/Graphics/KBatch.h"
#include "Engine/Graphics/KGraphic.h"
#include "Engine/Graphics/KGraphicD3D9.h"
#include "Engine/System/KSystem.h"
#include "Engine/Text/KTrueText.h"
#include "Engine/Text/TrueTextLoader.h"
#include "Engine/Window/KWindowD3D9.h"
#include "Platform/Window/WindowSystem.h"

namespace {

constexpr float kColumnLeft = 200;
constexpr float kColumnRight = 800;

std::string paragraph()
{
    static const char* const words[] = {"the", "hidden", "garden", "of", "lanterns", "was", "quiet", "when",
                                        "she", "found", "a", "brass", "key", "beneath", "old", "roots"};
    std::string text;
    unsigned state = 12345;
    while (text.size() < 4096) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 16];
        text += ' ';
    }
    text.resize(4096);
    return text;
}

// A window over the software device, a data folder with the font, and the
// face loaded from it; made once for every benchmark of the file.
struct TextScene {
    std::filesystem::path folder;
    std::unique_ptr<platform::WindowSystem> system;
    std::unique_ptr<KWindowD3D9> window;
    std::unique_ptr<KTrueText> face;
    std::string text = paragraph();
    bool ready = false;
    // What stopped the set-up, for the benchmarks' error.
    const char* failure = "no display or font";

    TextScene()
    {
        benchsupport::useDummyVideoWithoutDisplay();
        folder = std::filesystem::temp_directory_path() / ("hobench-text-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string command = std::string("'") + HO_FONTMAKER_PATH
            + "' --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --size 20 --chars 32-126 --out '"
            + (folder / "font_1").string() + "'";
        if (std::system(command.c_str()) != 0) {
            failure = "the font maker failed";
            return;
        }
        // The font's folder is the data folder. The system takes the current
        // folder at its first start only: when a benchmark before started it
        // elsewhere, the font's folder is mounted in its place (the packages
        // a game left mounted go) and the font is named by its full path.
        if (chdir(folder.string().c_str()) != 0) {
            failure = "the font folder cannot be entered";
            return;
        }
        initializeSystem();
        removeResourceArchives();
        createFilesystemArchive(folder.string().c_str());
        system = platform::createSdlWindowSystem();
        if (!system) {
            failure = "no window system";
            return;
        }
        rendererKind = 3;
        windowRendererKind = 3;
        window = std::make_unique<KWindowD3D9>(system.get());
        installD3D9Graphics(window.get());
        window->setWindowedSize(1024, 768);
        if (!window->createGameWindow(1024, 768, 32, true, "Text")) {
            failure = "no window";
            return;
        }
        window->setMaxFrameRate(0);
        face = std::make_unique<KTrueText>();
        TrueTextLoader loader(face.get());
        ready = loader.load((folder / "font_1.ktext").string().c_str(), (folder / "font_1_0.png").string().c_str());
        if (!ready)
            failure = "the font did not load";
    }
    ~TextScene()
    {
        face.reset();
        delete textBatch;
        textBatch = nullptr;
        window.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

TextScene& scene()
{
    static TextScene instance;
    return instance;
}

void layoutOnly(benchmark::State& state)
{
    TextScene& s = scene();
    if (!s.ready) {
        state.SkipWithError(s.failure);
        return;
    }
    const auto measure = [&s] {
        return s.face->getMultilineHeight(s.text.c_str(), -1, static_cast<int32_t>(kColumnLeft),
                                          static_cast<int32_t>(kColumnRight), 0, kTextAlignJustified, 0, -1);
    };
    for (auto _ : state) {
        int32_t height = measure();
        benchmark::DoNotOptimize(height);
    }
    // Measured once more outside the loop: with this compiler the value
    // passed through DoNotOptimize is not the one the call returned.
    state.counters["lines"] = static_cast<double>(measure() / s.face->getHeight());
}

void layoutAndDraw(benchmark::State& state)
{
    TextScene& s = scene();
    if (!s.ready) {
        state.SkipWithError(s.failure);
        return;
    }
    const bool present = state.range(0) != 0;
    for (auto _ : state) {
        s.face->drawMultiline(s.text.c_str(), -1, kColumnLeft, kColumnRight, 0, kTextAlignJustified, 0, -1);
        if (present)
            s.window->flipBackBuffer(false);
    }
    state.counters["glyphs"] = static_cast<double>(s.text.size());
}

BENCHMARK(layoutOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(layoutAndDraw)->Arg(0)->Arg(1)->ArgName("present")->Unit(benchmark::kMicrosecond);

} // namespace
