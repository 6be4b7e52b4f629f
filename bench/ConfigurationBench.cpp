// Reading a configuration text of many short lines, at growing lengths up to
// the largest file a configuration may have: the time per line should stay
// flat (the complexity fit reports it). The peer splits the same text into a
// vector of key and value strings.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "Framework/HoConfiguration.h"

namespace {

// About 10 bytes a line: `lines` lines of a few repeated keys.
std::string configurationText(int64_t lines)
{
    static const char* const kLines[] = {"scene=hall\n", "w=640\n", "; note\n", "title=Lantern Keep\n"};
    std::string text;
    for (int64_t i = 0; i < lines; ++i)
        text += kLines[i % 4];
    return text;
}

void BM_ReadText_HoConfiguration(benchmark::State& state)
{
    const std::string text = configurationText(state.range(0));
    HoConfiguration configuration;
    for (auto _ : state) {
        configuration.readText(text.c_str());
        benchmark::DoNotOptimize(configuration.values().count());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadText_HoConfiguration)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_ReadText_VectorOfPairs(benchmark::State& state)
{
    const std::string text = configurationText(state.range(0));
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> values;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start && text[start] != ';') {
                const size_t equals = text.find('=', start);
                if (equals < end)
                    values.emplace_back(text.substr(start, equals - start), text.substr(equals + 1, end - equals - 1));
                else
                    values.emplace_back(std::string(), text.substr(start, end - start));
            }
            start = end + 1;
        }
        benchmark::DoNotOptimize(values.size());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadText_VectorOfPairs)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace
