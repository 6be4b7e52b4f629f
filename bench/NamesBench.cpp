// Interned names against a standard hash set of strings: interning 100,000
// new names into an empty table, and looking up names already in it (100,000,
// and 5,000, about what one game interns; the table's bucket count is fixed).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Framework/HoStringTable.h"

namespace {

constexpr int kNames = 100000;

// Names shaped like a game's keys: scene, element and variable names.
const std::vector<std::string>& names()
{
    static const std::vector<std::string> list = [] {
        static const char* const kPrefixes[] = {"scene_", "element_", "btn_", "var_", "sfx/", "data/atlas/"};
        std::vector<std::string> result;
        result.reserve(kNames);
        for (int i = 0; i < kNames; ++i)
            result.push_back(std::string(kPrefixes[i % 6]) + std::to_string(i * 7919 % 1000003) + "_" +
                             std::to_string(i));
        return result;
    }();
    return list;
}

void BM_InternNew_HoStringTable(benchmark::State& state)
{
    const auto& list = names();
    for (auto _ : state) {
        HoStringTable table;
        for (const std::string& name : list)
            benchmark::DoNotOptimize(table.internString(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_InternNew_HoStringTable)->Unit(benchmark::kMillisecond);

void BM_InternNew_UnorderedSet(benchmark::State& state)
{
    const auto& list = names();
    for (auto _ : state) {
        std::unordered_set<std::string> set;
        for (const std::string& name : list)
            benchmark::DoNotOptimize(set.insert(name).first->c_str());
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_InternNew_UnorderedSet)->Unit(benchmark::kMillisecond);

void BM_Lookup_HoStringTable(benchmark::State& state)
{
    const std::vector<std::string> list(names().begin(), names().begin() + state.range(0));
    HoStringTable table;
    for (const std::string& name : list)
        table.internString(name.c_str());
    for (auto _ : state) {
        for (const std::string& name : list)
            benchmark::DoNotOptimize(table.findStringTableEntry(name.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Lookup_HoStringTable)->Arg(kNames)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Looks C texts up without making a std::string of each.
struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

void BM_Lookup_UnorderedSet(benchmark::State& state)
{
    const std::vector<std::string> list(names().begin(), names().begin() + state.range(0));
    std::unordered_set<std::string, TransparentHash, std::equal_to<>> set(list.begin(), list.end());
    for (auto _ : state) {
        // The caller holds C texts, as the table's callers do.
        for (const std::string& name : list)
            benchmark::DoNotOptimize(set.find(std::string_view(name.c_str())));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Lookup_UnorderedSet)->Arg(kNames)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
