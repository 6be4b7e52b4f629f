// The saved state of a content of 150 scenes of 200 touched elements, each
// scene with 50 changed variables, written and read through the scenes' own
// routines in both formats; and the main thread's wait on the save writer:
// how long queueing a file takes while the writer thread writes others
// (against a 60 Hz frame of 16.7 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoHostSaveLinks.h"
#include "Saves/HoSaveWriter.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/SaveZipFile.h"
#include "Scenes/ESceneElement.h"
#include "Scenes/HoScene.h"
#include "Script/HoScriptContext.h"
#include "Script/HoScriptHost.h"
#include "Script/HoScriptVariable.h"

namespace {

// One set of scenes, built on first use behind content(), feeds all the benchmarks here.
// saveBinary() and saveXmlTexts() run the scenes' serialize routines over it, giving both the
// saves that are timed and the input prepared before the load loops. The loads write back into the
// same scenes, in the order in which they were saved, so the content keeps its values from one
// benchmark to the next. The writer benchmark uses only the XML texts and times each enqueue with
// its own clock.
constexpr int kScenes = 150;
constexpr int kElements = 200;
constexpr int kVariables = 50;

class BenchHost : public HoScriptHost {
public:
    // A linear search that gives nullptr when no scene matches.
    HoScene* findScene(const char* name) override
    {
        for (auto& scene : scenes)
            if (scene->name == name)
                return scene.get();
        return nullptr;
    }
    int32_t sceneCount() override { return static_cast<int32_t>(scenes.size()); }
    // The index is not checked: it must lie from 0 to sceneCount() - 1.
    HoScene* sceneAt(int32_t index) override { return scenes[static_cast<size_t>(index)].get(); }
    std::vector<std::unique_ptr<HoScene>> scenes;
};

// Builds 150 * 200 = 30,000 elements and 150 * 50 = 7,500 variables. The script contexts keep
// working with the address of host, so the object has to stay where it was built.
struct BenchContent {
    BenchContent()
    {
        for (int s = 0; s < kScenes; ++s) {
            auto scene = std::make_unique<HoScene>();
            scene->initialize(("room_" + std::to_string(s)).c_str(), "data/bench");
            scene->scriptContext = new HoScriptContext(&host, scene.get());
            for (int e = 0; e < kElements; ++e) {
                auto* element = new ESceneElement();
                element->initialize(scene.get(), ("element_" + std::to_string(e)).c_str());
                element->stateTouched = true;
                element->forcedX = float(e);
                // Every third element is hidden, beginning with element 0: 67 of the 200 are
                // hidden and 133 visible.
                element->visible = (e % 3) != 0;
                scene->addElement(element);
            }
            for (int v = 0; v < kVariables; ++v)
                scene->scriptContext
                    ->getVariable(gameStringTable().internString(("#progress_" + std::to_string(v)).c_str()))
                    ->value->setNumber(float(v));
            // Only the pointer moves. The scene stays at its address, so the raw pointers given
            // above to its context and elements still hold.
            host.scenes.push_back(std::move(scene));
        }
    }
    // Declared before links, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    BenchHost host;
    HoHostSaveLinks links{host};
};

BenchContent& content()
{
    static BenchContent made;
    return made;
}

std::vector<uint8_t> saveBinary()
{
    HoBinarySaveArchive archive(&content().links);
    archive.beginWrite();
    for (auto& scene : content().host.scenes)
        scene->serializeBinary(archive);
    return archive.bytes();
}

void BM_SceneStateSaveBinary(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes = saveBinary().size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SceneStateSaveBinary)->Unit(benchmark::kMillisecond);

// A deferred save: the main thread's part (the state copied plain into
// blocks kept from the previous save), and the writer thread's (the file's
// bytes made from them).
void BM_SceneStateSaveBinaryDeferred(benchmark::State& state)
{
    // Lives outside the loop so that blocks pass from one iteration's archive to the next; the
    // first iteration starts with an empty spare.
    auto spare = std::make_shared<HoBinaryTapeSpare>();
    size_t bytes = 0;
    for (auto _ : state) {
        HoBinarySaveArchive archive(&content().links);
        // bytes is 0 in the first iteration and afterwards the size of the previous save.
        archive.beginDeferredWrite(HoBinarySaveArchive::kFormatVersion, bytes, spare);
        for (auto& scene : content().host.scenes)
            scene->serializeBinary(archive);
        bytes = archive.size();
        archive.takeDeferred(); // its blocks go back to the spare at once
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SceneStateSaveBinaryDeferred)->Unit(benchmark::kMillisecond);

void BM_SceneStateMakeBinaryDeferred(benchmark::State& state)
{
    HoBinarySaveArchive archive(&content().links);
    archive.beginDeferredWrite();
    for (auto& scene : content().host.scenes)
        scene->serializeBinary(archive);
    // Taken once, before timing. The loop then makes the file again and again from this one
    // recorded state, without touching the scenes.
    std::shared_ptr<const HoSaveSource> source = archive.takeDeferred();
    size_t bytes = 0;
    for (auto _ : state)
        bytes = source->make().size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SceneStateMakeBinaryDeferred)->Unit(benchmark::kMillisecond);

void BM_SceneStateLoadBinary(benchmark::State& state)
{
    const std::vector<uint8_t> saved = saveBinary();
    const std::string bytes(saved.begin(), saved.end());
    for (auto _ : state) {
        HoBinarySaveArchive archive(&content().links);
        archive.openForReadBytes(bytes);
        for (auto& scene : content().host.scenes) {
            // The leading byte and the name of each scene's record are read here, ahead of
            // serializeBinary, which continues from that position. Neither is compared with the
            // scene: the match rests on saveBinary() having written the scenes in this same order.
            uint8_t code = 0;
            const char* name = nullptr;
            archive.transferByte(&code);
            archive.transferString(&name);
            benchmark::DoNotOptimize(scene->serializeBinary(archive));
        }
    }
}
BENCHMARK(BM_SceneStateLoadBinary)->Unit(benchmark::kMillisecond);

// The texts the save writer receives: one document per scene.
std::vector<std::string> saveXmlTexts()
{
    std::vector<std::string> texts;
    HoXmlSaveArchive archive(&content().links, nullptr);
    archive.openForSave("unused");
    for (auto& scene : content().host.scenes) {
        archive.setCurrentNode(archive.emptySceneText(scene->name));
        archive.transferScene(scene->name, [&](HoXmlSaveArchive& a) { scene->serializeXml(a); });
        // The text of scene i lands at index i, which the XML load relies on to pair texts with
        // scenes.
        texts.push_back(archive.finishSceneText(scene->name));
    }
    return texts;
}

void BM_SceneStateSaveXml(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter shows the size of one save and not the sum of
        // all of them.
        bytes = 0;
        for (const std::string& text : saveXmlTexts())
            bytes += text.size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SceneStateSaveXml)->Unit(benchmark::kMillisecond);

void BM_SceneStateLoadXml(benchmark::State& state)
{
    const std::vector<std::string> texts = saveXmlTexts();
    for (auto _ : state) {
        HoXmlSaveArchive archive(&content().links, nullptr);
        archive.openForLoad("/nonexistent", false);
        for (size_t i = 0; i < texts.size(); ++i) {
            // The archive works on a node of this document, so the document must outlive the
            // serializeXml call. Parsing is part of the timed load.
            pugi::xml_document document;
            document.load_string(texts[i].c_str());
            archive.setCurrentNode(document.first_child());
            content().host.scenes[i]->serializeXml(archive);
        }
    }
}
BENCHMARK(BM_SceneStateLoadXml)->Unit(benchmark::kMillisecond);

// The longest single enqueue of the 150 scene files while the writer thread
// writes them (compressed, synced, renamed): the main thread's only wait.
void BM_SaveWriterLongestMainThreadWait(benchmark::State& state)
{
    const std::vector<std::string> texts = saveXmlTexts();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ho_bench_writer";
    std::filesystem::create_directories(folder);
    double longest = 0.0;
    for (auto _ : state) {
        HoSaveWriter writer(true);
        for (size_t i = 0; i < texts.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            writer.enqueue((folder / ("scene_" + std::to_string(i) + ".sav")).string(), texts[i], nullptr);
            const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
            // Keeps the maximum over all iterations, 3 * 150 = 450 enqueues, since an average
            // would hide a single long stall. The measured span also includes building the path
            // string.
            longest = std::max(longest, waited.count());
        }
        // Lets the queue drain, so that the next iteration starts with an idle writer and the
        // folder is not removed while files are still being written.
        writer.waitUntilIdle();
    }
    std::filesystem::remove_all(folder);
    state.counters["longest_wait_ms"] = longest;
    state.counters["frame_budget_ms"] = 1000.0 / 60.0;
}
// The iteration count is fixed because the maximum depends on how many enqueues are sampled. The
// benchmark's own time covers writing all the files; the wait is in the counter.
BENCHMARK(BM_SaveWriterLongestMainThreadWait)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
