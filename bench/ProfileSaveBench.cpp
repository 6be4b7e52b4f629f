// Saving and loading a whole game through the profile files, in both save
// forms: the demo game, and a generated game of 150 scenes of 200 elements
// (every element's state touched, 20 script variables per scene). Each is
// started headless from a mounted package and saved as "save_profile" does.
//
// Measured on the main thread, against a 60 Hz frame of 16.7 ms:
// - Save: one forced profile save (the state filled in memory and queued);
//   the writer thread is still writing the previous saves while the next
//   one is queued.
// - Load: the saved game read back at once, mostly from the queue.
// - longest_save_ms, median_save_ms: the save's stop on the clock;
//   longest_save_cpu_ms, median_save_cpu_ms: the main thread's own work in
//   it (thread CPU time), which a loaded machine does not stretch.
// - first_save_cpu_ms: the first save of the run (a new content);
//   process_first_save_cpu_ms: the first save of the process, whose memory
//   is not mapped yet (run one benchmark per process to see it per form).
// - longest_wait_us: the longest time the main thread waited for the save
//   writer (its lock) over all saves and loads of the benchmark: the target
//   is under 1 ms.
// - The peer, in the same run: the same files written on the calling thread
//   (compressed where the form is XML, synced, renamed), which is what a
//   main thread that wrote its own saves would wait for.
//
// Fifty saves of a game (BM_FiftySaves*): a game started in a fresh process
// (the writer done with what the start gave it) saves 50 times, a frame of
// play between saves, the writer still busy with the saves before: longest_save_ms is the longest stop of the main thread
// over the 50 (the target: under a frame, 16.7 ms), longest_at which save it
// was (1 the first), most_faults the most pages the main thread faulted in
// during one save. Run each alone, in a process of its own:
//     hobench --benchmark_filter=BM_FiftySaves150x200Binary

#include "BenchSupport.h"
#include "Content/HoContent.h"
#include "Engine/System/KLog.h"
#include "Saves/HoProfileFiles.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveZipFile.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoProfile.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kScenes = 150;
constexpr int kElements = 200;
constexpr int kVariables = 20;

void writeBenchText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string benchRoomName(int s)
{
    char name[24];
    std::snprintf(name, sizeof name, "room_%03d", s);
    return name;
}

// Writes the generated game into a folder: rooms under the gameplay path,
// each with its elements and a script that sets its variables.
void writeGeneratedGame(const std::filesystem::path& folder)
{
    writeBenchText(folder / "game.xml",
                   "<?xml version=\"1.0\"?>\n<Game>\n<GameName>SaveBench</GameName>\n"
                   "<SafeGameName>SaveBench</SafeGameName>\n<ScreenWidth>1024</ScreenWidth>\n"
                   "<ScreenHeight>768</ScreenHeight>\n<WideScreen>0</WideScreen>\n<HDResolution>0</HDResolution>\n"
                   "</Game>\n");
    writeBenchText(folder / "data/content.cfg", "main=data/main\n");
    writeBenchText(folder / "data/game.cfg", "startup=room_000\ntextures.atlas=0\nscenes.paths.gameplay=scenes/\n");
    std::string list;
    for (int s = 0; s < kScenes; ++s) {
        const std::string room = benchRoomName(s);
        list += "data/main/scenes/" + room + "/" + room + "\n";
        std::string scene;
        for (int e = 0; e < kElements; ++e) {
            scene += "O prop_" + std::to_string(e) + "\nW 48\nH 48\n";
            scene += "X 1\nK 0 " + std::to_string(40 + (e * 67) % 940) + "\n";
            scene += "Y 1\nK 0 " + std::to_string(40 + (e * 151) % 680) + "\n";
        }
        writeBenchText(folder / "data/main/scenes" / room / (room + ".scene"), scene);
        std::string script = "init {\n";
        for (int v = 0; v < kVariables; ++v)
            script += " set #progress_" + std::to_string(v) + " " + std::to_string(v * s) + "\n";
        script += "}\n";
        writeBenchText(folder / "data/main/scenes" / room / (room + ".script"), script);
    }
    writeBenchText(folder / "data/main/scenes.cfg", list);
}

// A game copied or generated into a temporary folder, in one save form,
// packed, started, and its first profile named and selected.
class SavingGame {
public:
    SavingGame(bool generated, bool xml)
    {
        m_folder = benchsupport::makeTempFolder("hobench-saves-");
        const std::filesystem::path game = m_folder / "game";
        if (generated)
            writeGeneratedGame(game);
        else
            std::filesystem::copy(std::filesystem::path(HO_TEST_SOURCE_DIR) / "demo", game,
                                  std::filesystem::copy_options::recursive);
        if (xml) {
            std::ofstream(game / "data/game.cfg", std::ios::app) << "\nserialization.xml=1\n";
        }
        const std::filesystem::path package = m_folder / "game.tar";
        if (!benchsupport::packGame(game, package))
            return;
        running = std::make_unique<benchsupport::RunningGame>(m_folder, package.string(), true);
        for (int i = 0; i < 300; ++i)
            if (!running->runFrame(10))
                return;
        HoContent* playing = content();
        if (playing == nullptr || playing->getCurrentScene() == nullptr)
            return;
        playing->profile(1)->setNameText("Player");
        if (!playing->selectProfile(1))
            return;
        for (int32_t i = 0; i < playing->sceneCount(); ++i) {
            HoScene* scene = playing->sceneAt(i);
            if (scene == nullptr)
                continue;
            for (ESceneElement* element : scene->elements)
                if (element != nullptr)
                    element->stateTouched = true;
        }
        ready = true;
    }
    ~SavingGame()
    {
        running.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    SavingGame(const SavingGame&) = delete;
    SavingGame& operator=(const SavingGame&) = delete;

    HoContent* content() const { return running ? running->content() : nullptr; }
    HoProfileFiles& files() const { return *static_cast<HoProfileFiles*>(content()->saves()); }
    // XML mode writes only the scenes whose state changed.
    void markChanged() const
    {
        for (int32_t i = 0; i < content()->sceneCount(); ++i)
            if (HoScene* scene = content()->sceneAt(i))
                scene->changed = true;
    }

    std::unique_ptr<benchsupport::RunningGame> running;
    bool ready = false;

private:
    std::filesystem::path m_folder;
};

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's CPU time: a stop's own work, without the time a
// loaded machine gives the core to others.
double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Saves again and again, each save queued while the writer still writes the
// ones before; then loads each time right after a save.
void runProfileSaves(benchmark::State& state, bool generated, bool xml)
{
    SavingGame game(generated, xml);
    if (!game.ready) {
        state.SkipWithError("the game did not start");
        return;
    }
    HoProfileFiles& files = game.files();
    HoContent* content = game.content();
    const std::string path = files.savedGamePath(1, content->name());
    files.writer().waitUntilIdle();
    files.writer().resetCallerWait();
    double longestSave = 0.0;
    double longestLoad = 0.0;
    std::vector<double> saves;
    std::vector<double> saveCpu;
    for (auto _ : state) {
        game.markChanged();
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMilliseconds();
        if (!content->saveProfile(true)) {
            state.SkipWithError("the save was refused");
            return;
        }
        saveCpu.push_back(threadCpuMilliseconds() - cpuStart);
        saves.push_back(millisecondsSince(start));
        longestSave = std::max(longestSave, saves.back());
        start = std::chrono::steady_clock::now();
        if (!content->loadProfileFile(path.c_str())) {
            state.SkipWithError("the load failed");
            return;
        }
        longestLoad = std::max(longestLoad, millisecondsSince(start));
    }
    // The first save of the process (its memory not yet mapped) is measured
    // apart: every benchmark of one form shares the process, so that counter
    // is given by the first that saves.
    static double processFirstSave = -1.0;
    if (processFirstSave < 0.0 && !saveCpu.empty())
        processFirstSave = saveCpu.front();
    const int64_t waited = files.writer().longestCallerWait();
    files.writer().waitUntilIdle();
    state.counters["longest_save_ms"] = longestSave;
    state.counters["median_save_ms"] = medianOf(saves);
    state.counters["longest_save_cpu_ms"] = saveCpu.empty() ? 0.0 : *std::max_element(saveCpu.begin(), saveCpu.end());
    state.counters["median_save_cpu_ms"] = medianOf(saveCpu);
    state.counters["first_save_cpu_ms"] = saveCpu.empty() ? 0.0 : saveCpu.front();
    state.counters["process_first_save_cpu_ms"] = processFirstSave;
    state.counters["longest_load_ms"] = longestLoad;
    state.counters["longest_wait_us"] = double(waited);
    state.counters["frame_budget_ms"] = 1000.0 / 60.0;
    state.counters["scenes"] = content->sceneCount();
}

// The peer: the files of one save written on the calling thread.
void runSynchronousWrites(benchmark::State& state, bool generated, bool xml)
{
    SavingGame game(generated, xml);
    if (!game.ready) {
        state.SkipWithError("the game did not start");
        return;
    }
    HoProfileFiles& files = game.files();
    HoContent* content = game.content();
    const std::string path = files.savedGamePath(1, content->name());
    game.markChanged();
    content->saveProfile(true);
    files.writer().waitUntilIdle();
    // The files the save left, read back as the writer received them.
    std::vector<std::pair<std::string, std::string>> written;
    if (xml) {
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            std::string text;
            if (entry.path().extension() == ".sav" && readSaveZip(entry.path().string(), text))
                written.emplace_back(entry.path().string(), std::move(text));
        }
    } else {
        std::ifstream in(path, std::ios::binary);
        written.emplace_back(path, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& [file, contents] : written) {
            if (xml)
                writeSaveZip(file, contents);
            else
                writeRotatedSave(file, std::string_view(contents));
            bytes += contents.size();
        }
    }
    state.counters["files"] = double(written.size());
    state.counters["bytes"] = double(bytes);
}

// The calling thread's minor page faults so far.
long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Fifty saves in a row, a frame between them, as a new game's first fifty.
void runFiftySaves(benchmark::State& state, bool xml)
{
    constexpr int kSaves = 50;
    SavingGame game(true, xml);
    if (!game.ready) {
        state.SkipWithError("the game did not start");
        return;
    }
    HoContent* content = game.content();
    // The game has started: what its start gave the writer to do (the
    // memory of the saves mapped ahead) is done, as it is by the time a
    // player has entered the first room.
    game.files().writer().waitUntilIdle();
    std::vector<double> saves;
    std::vector<double> saveCpu;
    long mostFaults = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSaves; ++i) {
            game.markChanged();
            const long faults = threadPageFaults();
            const double cpuStart = threadCpuMilliseconds();
            const auto start = std::chrono::steady_clock::now();
            if (!content->saveProfile(true)) {
                state.SkipWithError("the save was refused");
                return;
            }
            saves.push_back(millisecondsSince(start));
            saveCpu.push_back(threadCpuMilliseconds() - cpuStart);
            mostFaults = std::max(mostFaults, threadPageFaults() - faults);
            game.running->runFrame(16);
        }
    }
    game.files().writer().waitUntilIdle();
    const auto longest = std::max_element(saves.begin(), saves.end());
    state.counters["longest_save_ms"] = *longest;
    state.counters["longest_at"] = double(longest - saves.begin() + 1);
    state.counters["first_save_ms"] = saves.front();
    state.counters["median_save_ms"] = medianOf(saves);
    state.counters["longest_save_cpu_ms"] = *std::max_element(saveCpu.begin(), saveCpu.end());
    state.counters["most_faults"] = double(mostFaults);
    state.counters["frame_budget_ms"] = 1000.0 / 60.0;
}

void BM_ProfileSaveDemoBinary(benchmark::State& state) { runProfileSaves(state, false, false); }
void BM_ProfileSaveDemoXml(benchmark::State& state) { runProfileSaves(state, false, true); }
void BM_ProfileSave150x200Binary(benchmark::State& state) { runProfileSaves(state, true, false); }
void BM_ProfileSave150x200Xml(benchmark::State& state) { runProfileSaves(state, true, true); }
void BM_SyncWriteDemoBinary(benchmark::State& state) { runSynchronousWrites(state, false, false); }
void BM_SyncWriteDemoXml(benchmark::State& state) { runSynchronousWrites(state, false, true); }
void BM_SyncWrite150x200Binary(benchmark::State& state) { runSynchronousWrites(state, true, false); }
void BM_SyncWrite150x200Xml(benchmark::State& state) { runSynchronousWrites(state, true, true); }

void BM_FiftySaves150x200Binary(benchmark::State& state) { runFiftySaves(state, false); }
void BM_FiftySaves150x200Xml(benchmark::State& state) { runFiftySaves(state, true); }

BENCHMARK(BM_ProfileSaveDemoBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncWriteDemoBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileSaveDemoXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncWriteDemoXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileSave150x200Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncWrite150x200Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileSave150x200Xml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncWrite150x200Xml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiftySaves150x200Binary)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FiftySaves150x200Xml)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
