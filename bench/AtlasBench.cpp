// Atlas entry look-ups in one atlas map of 10,000 entries: the name index
// against the plain scan that compares every entry's name in file order (the
// first match wins in both), for names the map holds (spread over the map)
// and for names it does not hold (every entry is compared). Reading the map
// is measured too.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Framework/HoAtlas.h"
#include "Framework/HoResourceManager.h"
#include "Framework/HoStringTable.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kQueries = 1000;

std::string entryName(int i)
{
    return "data/scenes/scene_" + std::to_string(i / 40) + "/item_" + std::to_string(i) + ".png";
}

const std::string& mapText()
{
    static const std::string text = [] {
        std::string map = "pages=4\r\nformat=dds\r\n";
        for (int i = 0; i < kEntries; ++i)
            map += entryName(i) + "=" + std::to_string(i % 64 * 32) + "," + std::to_string(i / 64 % 64 * 32) +
                   ",30,30," + std::to_string(i % 4 + 1) + ":1,1,1,1\r\n";
        return map;
    }();
    return text;
}

struct Fixture {
    HoResourceManager manager;
    EArray<HoAtlas*> atlases;
    std::vector<std::string> hits;
    std::vector<std::string> misses;

    Fixture()
    {
        auto* atlas = new HoAtlas(gameStringTable().internString("bench"), &manager);
        atlas->readMapText(mapText().c_str(), "bench.map");
        atlases.append(atlas);
        for (int q = 0; q < kQueries; ++q) {
            hits.push_back(entryName(q * 7919 % kEntries));
            misses.push_back("data/scenes/other/missing_" + std::to_string(q) + ".png");
        }
    }
    ~Fixture() { deleteAtlasList(atlases); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The peer: every entry of every atlas compared by its characters, in order.
HoAtlasTextureInfo* scanForEntry(const EArray<HoAtlas*>& atlases, const char* name)
{
    for (HoAtlas* atlas : atlases)
        for (HoAtlasTextureInfo* entry : atlas->entries())
            if (std::strcmp(entry->name, name) == 0)
                return entry;
    return nullptr;
}

void lookUp(benchmark::State& state, const std::vector<std::string>& names, bool indexed)
{
    Fixture& f = fixture();
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(indexed ? findAtlasTextureInfo(&f.atlases, name.c_str())
                                             : scanForEntry(f.atlases, name.c_str()));
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void BM_AtlasHits_Index(benchmark::State& state) { lookUp(state, fixture().hits, true); }
void BM_AtlasHits_Scan(benchmark::State& state) { lookUp(state, fixture().hits, false); }
void BM_AtlasMisses_Index(benchmark::State& state) { lookUp(state, fixture().misses, true); }
void BM_AtlasMisses_Scan(benchmark::State& state) { lookUp(state, fixture().misses, false); }
BENCHMARK(BM_AtlasHits_Index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtlasHits_Scan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtlasMisses_Index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtlasMisses_Scan)->Unit(benchmark::kMicrosecond);

void BM_AtlasReadMap(benchmark::State& state)
{
    HoResourceManager manager;
    for (auto _ : state) {
        HoAtlas atlas(gameStringTable().internString("bench"), &manager);
        atlas.readMapText(mapText().c_str(), "bench.map");
        benchmark::DoNotOptimize(atlas.entries().count());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_AtlasReadMap)->Unit(benchmark::kMillisecond);

} // namespace
