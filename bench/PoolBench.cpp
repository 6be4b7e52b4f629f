// Taking objects from a pool against one new per object: 10,000 objects made
// and then all released (the pool at once, the news one by one).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Framework/EProducer.h"

namespace {

constexpr int kObjects = 10000;

// A small record of the size of a scene's pooled values and hot spots.
struct Record {
    Record() : x(0), y(0), next(nullptr), flags(0) {}
    float x, y;
    Record* next;
    int32_t flags;
};

void BM_Allocate_EProducer(benchmark::State& state)
{
    for (auto _ : state) {
        EProducer<Record> pool;
        for (int i = 0; i < kObjects; ++i) {
            Record* record = pool.allocate();
            record->flags = i;
            benchmark::DoNotOptimize(record);
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Allocate_EProducer)->Unit(benchmark::kMicrosecond);

void BM_Allocate_New(benchmark::State& state)
{
    std::vector<Record*> made(kObjects);
    for (auto _ : state) {
        for (int i = 0; i < kObjects; ++i) {
            Record* record = new Record();
            record->flags = i;
            benchmark::DoNotOptimize(record);
            made[i] = record;
        }
        for (Record* record : made)
            delete record;
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Allocate_New)->Unit(benchmark::kMicrosecond);

} // namespace
