// The report over all 65,536 runs on the full-capacity file, on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "check/stats.h"
#include "phrase_data/loader.h"

namespace talkmill {
namespace {

void stats_of(benchmark::State& state, const char* name) {
    const char* dir = std::getenv("TALKMILL_BENCH_DATA");
    const std::string path = std::string(dir != nullptr ? dir : ".") + "/" + name;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        state.SkipWithError("no data file: run make_data first");
        return;
    }
    auto store = std::make_unique<PhraseStore>();
    load_store(*store, file);
    std::fclose(file);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_stats(*store).complete_runs);
    }
}

void BM_StatsFull(benchmark::State& state) { stats_of(state, "full.dat"); }
void BM_StatsTypical(benchmark::State& state) { stats_of(state, "typical.dat"); }

BENCHMARK(BM_StatsFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsTypical)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talkmill
