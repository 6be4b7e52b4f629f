// Saving and loading a content of 150 scenes of 200 elements each, in both
// save formats, against the bare work underneath in the same run: a plain
// fwrite of the same bytes, and pugixml printing and parsing the same
// documents built by hand. Each element saves its name, position, visibility,
// a counter and one script variable. The archive's load parses each text in
// place, as the game does; its pugixml peers: the parse alone (copying the
// text, and in place as the archive does), the parse and a walk over every
// node (what reading through pugixml's out-of-line calls cannot go below),
// and the values read with pugixml's own look-ups and readers.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Framework/HoStringTable.h"
#include "Saves/HoBinarySaveArchive.h"
#include "Saves/HoXmlRecord.h"
#include "Saves/HoXmlSaveArchive.h"
#include "Saves/SaveFile.h"
#include "Saves/SaveZipFile.h"

namespace {

constexpr int kScenes = 150;
constexpr int kElements = 200;

struct Element {
    const char* name;
    float x, y;
    bool visible;
    int32_t clicks;
    EValue variable;
};

struct Scene {
    const char* name;
    std::vector<Element> elements;
};

const std::vector<Scene>& content()
{
    static const std::vector<Scene> scenes = [] {
        std::vector<Scene> result(kScenes);
        for (int s = 0; s < kScenes; ++s) {
            result[s].name = gameStringTable().internString(("scene_" + std::to_string(s)).c_str());
            for (int e = 0; e < kElements; ++e) {
                Element element{gameStringTable().internString(("element_" + std::to_string(e)).c_str()),
                                e * 1.5f, s * 0.25f, (e & 1) != 0, e * s, EValue::makeNumber(e + 0.5f)};
                result[s].elements.push_back(element);
            }
        }
        return result;
    }();
    return scenes;
}

// One routine per scene for both directions, as every saved thing has.
void transferSceneXml(HoXmlSaveArchive& archive, Scene& scene)
{
    archive.transferScene(scene.name, [&](HoXmlSaveArchive& a) {
        for (Element& element : scene.elements) {
            a.transferElement(element.name, [&](HoXmlSaveArchive& e) {
                e.transferFloat(&element.x, "x");
                e.transferFloat(&element.y, "y");
                e.transferBool(&element.visible, "visible");
                e.transferInt(&element.clicks, "clicks");
                e.transferVariable("#state", &element.variable);
            });
        }
    });
}

// Loading walks the document the way the scene's loader does.
void loadSceneXml(HoXmlSaveArchive& archive, pugi::xml_node sceneNode, Scene& scene)
{
    int index = 0;
    for (pugi::xml_node node : sceneNode.children("Element")) {
        Element& element = scene.elements[index++];
        const HoXmlRecord record(node);
        auto field = [&](const char* name, auto&& transfer) {
            archive.setCurrentNode(record.child(name));
            transfer();
        };
        field("x", [&] { archive.transferFloat(&element.x); });
        field("y", [&] { archive.transferFloat(&element.y); });
        field("visible", [&] { archive.transferBool(&element.visible); });
        field("clicks", [&] { archive.transferInt(&element.clicks); });
        archive.setCurrentNode(record.child("var").child("value"));
        archive.transferValue(&element.variable);
    }
}

std::vector<std::string> xmlTexts()
{
    std::vector<Scene> scenes = content();
    HoXmlSaveArchive archive(nullptr, nullptr);
    archive.openForSave("unused");
    std::vector<std::string> texts;
    for (Scene& scene : scenes) {
        archive.setCurrentNode(archive.emptySceneText(scene.name));
        transferSceneXml(archive, scene);
        texts.push_back(archive.finishSceneText(scene.name));
    }
    return texts;
}

bool transferSceneBinary(HoBinarySaveArchive& archive, Scene& scene)
{
    uint8_t tag = 'S';
    bool ok = archive.transferBytes(&tag, 1) && archive.transferString(&scene.name);
    for (Element& element : scene.elements) {
        uint8_t visible = element.visible ? 1 : 0;
        ok = ok && archive.transferString(&element.name) && archive.transferFloat(&element.x) &&
             archive.transferFloat(&element.y) && archive.transferBytes(&visible, 1) &&
             archive.transferInt(&element.clicks) && archive.transferValue(&element.variable);
        element.visible = visible != 0;
    }
    return ok;
}

std::string binaryBytes()
{
    std::vector<Scene> scenes = content();
    HoBinarySaveArchive archive;
    archive.beginWrite();
    for (Scene& scene : scenes)
        transferSceneBinary(archive, scene);
    return std::string(archive.bytes().begin(), archive.bytes().end());
}

std::string benchFolder()
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "ho_save_bench";
    std::filesystem::create_directories(folder);
    return folder.string();
}

void plainWrite(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// ---- XML ----

void BM_SaveXml_Archive(benchmark::State& state)
{
    std::vector<Scene> scenes = content();
    HoXmlSaveArchive archive(nullptr, nullptr);
    for (auto _ : state) {
        archive.openForSave("unused");
        size_t bytes = 0;
        for (Scene& scene : scenes) {
            archive.setCurrentNode(archive.emptySceneText(scene.name));
            transferSceneXml(archive, scene);
            bytes += archive.finishSceneText(scene.name).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SaveXml_Archive)->Unit(benchmark::kMillisecond);

// The same documents built and printed with pugixml alone.
void BM_SaveXml_BarePugixml(benchmark::State& state)
{
    std::vector<Scene> scenes = content();
    for (auto _ : state) {
        size_t bytes = 0;
        char text[32];
        for (Scene& scene : scenes) {
            pugi::xml_document document;
            pugi::xml_node sceneNode = document.append_child("Scene");
            sceneNode.append_attribute("type") = "scene";
            sceneNode.append_attribute("name") = scene.name;
            for (Element& element : scene.elements) {
                pugi::xml_node node = sceneNode.append_child("Element");
                node.append_attribute("type") = "element";
                node.append_attribute("name") = element.name;
                auto scalar = [&](const char* name, const char* type, const char* value) {
                    pugi::xml_node child = node.append_child(name);
                    child.append_attribute("type") = type;
                    child.append_attribute("value") = value;
                };
                std::snprintf(text, sizeof(text), "%g", element.x);
                scalar("x", "float", text);
                std::snprintf(text, sizeof(text), "%g", element.y);
                scalar("y", "float", text);
                scalar("visible", "bool", element.visible ? "true" : "false");
                std::snprintf(text, sizeof(text), "%d", element.clicks);
                scalar("clicks", "int", text);
                pugi::xml_node var = node.append_child("var");
                var.append_attribute("type") = "var";
                var.append_attribute("name") = "#state";
                pugi::xml_node value = var.append_child("value");
                value.append_attribute("evalue_type2") = "1";
                value.append_attribute("type") = "evalue";
                value.append_attribute("evalue_type") = "vtNumber";
                pugi::xml_node payload = value.append_child("value");
                payload.append_attribute("type") = "float";
                std::snprintf(text, sizeof(text), "%g", element.variable.payload.number);
                payload.append_attribute("value") = text;
            }
            bytes += printSaveXml(document).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SaveXml_BarePugixml)->Unit(benchmark::kMillisecond);

// The files as the writer thread makes them: zipped and written crash-safe.
void BM_SaveXmlFiles_ZipAndSafeWrite(benchmark::State& state)
{
    std::vector<std::string> texts = xmlTexts();
    std::string folder = benchFolder();
    for (auto _ : state)
        for (size_t i = 0; i < texts.size(); ++i)
            writeSaveZip(folder + "/scene_" + std::to_string(i) + ".sav", texts[i]);
}
BENCHMARK(BM_SaveXmlFiles_ZipAndSafeWrite)->Unit(benchmark::kMillisecond);

void BM_SaveXmlFiles_PlainFwrite(benchmark::State& state)
{
    std::vector<std::string> zips;
    for (const std::string& text : xmlTexts())
        zips.push_back(makeSaveZip(text));
    std::string folder = benchFolder();
    for (auto _ : state)
        for (size_t i = 0; i < zips.size(); ++i)
            plainWrite(folder + "/plain_" + std::to_string(i) + ".sav", zips[i]);
}
BENCHMARK(BM_SaveXmlFiles_PlainFwrite)->Unit(benchmark::kMillisecond);

// The texts as a load holds them after unzipping: fresh copies, since the
// archive parses a text where it stands and the parse changes it. Made
// while the clock is stopped: the unzip makes them in the game
// (BM_LoadXmlFiles_Unzip).
void freshTexts(benchmark::State& state, const std::vector<std::string>& texts, std::vector<std::string>& copies)
{
    state.PauseTiming();
    copies.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        copies[i].assign(texts[i]);
    state.ResumeTiming();
}

// One pass of each loading peer over every scene, out of line so that an
// instruction count (callgrind) can tell the passes apart.
[[gnu::noinline]] void archiveLoadPass(HoXmlSaveArchive& archive, std::vector<std::string>& texts,
                                       std::vector<Scene>& scenes)
{
    for (size_t i = 0; i < texts.size(); ++i) {
        pugi::xml_document document;
        HoXmlSaveArchive::parseSavedText(document, texts[i]);
        loadSceneXml(archive, document.child("Scene"), scenes[i]);
    }
}

// What a load does after the unzip: the archive's parse (in place, as
// loadDocumentFile parses) and the scene's reading.
void BM_LoadXml_Archive(benchmark::State& state)
{
    std::vector<std::string> texts = xmlTexts();
    std::vector<std::string> copies;
    std::vector<Scene> scenes = content();
    HoXmlSaveArchive archive(nullptr, nullptr);
    for (auto _ : state) {
        freshTexts(state, texts, copies);
        archiveLoadPass(archive, copies, scenes);
    }
}
BENCHMARK(BM_LoadXml_Archive)->Unit(benchmark::kMillisecond);

[[gnu::noinline]] void bareParsePass(const std::vector<std::string>& texts)
{
    for (const std::string& text : texts) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
    }
}

void BM_LoadXml_BarePugixmlParse(benchmark::State& state)
{
    std::vector<std::string> texts = xmlTexts();
    for (auto _ : state)
        bareParsePass(texts);
}
BENCHMARK(BM_LoadXml_BarePugixmlParse)->Unit(benchmark::kMillisecond);

// The same parse in place, in fresh copies made as the archive's are, each
// with its terminator as the archive parses them: the peer of the archive's
// own parse.
[[gnu::noinline]] void bareParseInPlacePass(std::vector<std::string>& texts)
{
    for (std::string& text : texts) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer_inplace(text.data(), text.size() + 1));
    }
}

void BM_LoadXml_BarePugixmlParseInPlace(benchmark::State& state)
{
    std::vector<std::string> texts = xmlTexts();
    std::vector<std::string> copies;
    for (auto _ : state) {
        freshTexts(state, texts, copies);
        bareParseInPlacePass(copies);
    }
}
BENCHMARK(BM_LoadXml_BarePugixmlParseInPlace)->Unit(benchmark::kMillisecond);

// The same values read with pugixml alone: each looked up by name and
// converted by pugixml's own readers.
void BM_LoadXml_BarePugixmlRead(benchmark::State& state)
{
    std::vector<std::string> texts = xmlTexts();
    std::vector<Scene> scenes = content();
    for (auto _ : state) {
        for (size_t i = 0; i < texts.size(); ++i) {
            pugi::xml_document document;
            document.load_buffer(texts[i].data(), texts[i].size());
            int index = 0;
            for (pugi::xml_node node : document.child("Scene").children("Element")) {
                Element& element = scenes[i].elements[index++];
                element.x = node.child("x").attribute("value").as_float();
                element.y = node.child("y").attribute("value").as_float();
                element.visible = node.child("visible").attribute("value").as_bool();
                element.clicks = node.child("clicks").attribute("value").as_int();
                pugi::xml_node value = node.child("var").child("value");
                element.variable.type = value.attribute("evalue_type2").as_int();
                element.variable.payload.number = value.first_child().attribute("value").as_float();
            }
        }
    }
}
BENCHMARK(BM_LoadXml_BarePugixmlRead)->Unit(benchmark::kMillisecond);

// The least any reading through pugixml's calls costs: the parse and one
// visit of every element and attribute (its name and its value's first
// character), nothing looked up by name and no number read.
[[gnu::noinline]] size_t bareWalkPass(const std::vector<std::string>& texts)
{
    size_t sum = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        pugi::xml_document document;
        document.load_buffer(texts[i].data(), texts[i].size());
        for (pugi::xml_node node = document.first_child().first_child(); node; node = node.next_sibling())
            for (pugi::xml_node field = node.first_child(); field; field = field.next_sibling()) {
                sum += field.name()[0];
                for (pugi::xml_attribute a = field.first_attribute(); a; a = a.next_attribute())
                    sum += a.value()[0] + a.name()[0];
            }
    }
    return sum;
}

void BM_LoadXml_BarePugixmlWalk(benchmark::State& state)
{
    std::vector<std::string> texts = xmlTexts();
    size_t sum = 0;
    for (auto _ : state)
        sum += bareWalkPass(texts);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LoadXml_BarePugixmlWalk)->Unit(benchmark::kMillisecond);

void BM_LoadXmlFiles_Unzip(benchmark::State& state)
{
    std::vector<std::string> texts = xmlTexts();
    std::string folder = benchFolder();
    for (size_t i = 0; i < texts.size(); ++i)
        writeSaveZip(folder + "/scene_" + std::to_string(i) + ".sav", texts[i]);
    for (auto _ : state) {
        std::string text;
        for (size_t i = 0; i < texts.size(); ++i)
            readSaveZip(folder + "/scene_" + std::to_string(i) + ".sav", text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_LoadXmlFiles_Unzip)->Unit(benchmark::kMillisecond);

// ---- binary ----

void BM_SaveBinary_Archive(benchmark::State& state)
{
    std::vector<Scene> scenes = content();
    for (auto _ : state) {
        HoBinarySaveArchive archive;
        archive.beginWrite();
        for (Scene& scene : scenes)
            transferSceneBinary(archive, scene);
        benchmark::DoNotOptimize(archive.size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(binaryBytes().size()));
}
BENCHMARK(BM_SaveBinary_Archive)->Unit(benchmark::kMillisecond);

void BM_SaveBinaryFile_SafeWrite(benchmark::State& state)
{
    std::string bytes = binaryBytes();
    std::string path = benchFolder() + "/profile.sav";
    for (auto _ : state)
        writeSaveFile(path, bytes);
}
BENCHMARK(BM_SaveBinaryFile_SafeWrite)->Unit(benchmark::kMillisecond);

void BM_SaveBinaryFile_PlainFwrite(benchmark::State& state)
{
    std::string bytes = binaryBytes();
    std::string path = benchFolder() + "/plain.sav";
    for (auto _ : state)
        plainWrite(path, bytes);
}
BENCHMARK(BM_SaveBinaryFile_PlainFwrite)->Unit(benchmark::kMillisecond);

void BM_LoadBinary_Archive(benchmark::State& state)
{
    std::string bytes = binaryBytes();
    std::vector<Scene> scenes = content();
    for (auto _ : state) {
        HoBinarySaveArchive archive;
        archive.openForReadBytes(bytes);
        for (Scene& scene : scenes)
            transferSceneBinary(archive, scene);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadBinary_Archive)->Unit(benchmark::kMillisecond);

} // namespace
