// The report over all 65,536 runs on the full-capacity file, the typical
// one and the files that make it work hardest, on one core.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "check/analysis/pipeline.h"
#include "check/analysis/stats.h"

namespace talkmill {
namespace {

// Times compute_stats alone on one data file: the check that fills checked runs once, before the
// timed loop, and each iteration then recomputes the stats from that same store and compiled form.
void stats_of(benchmark::State& state, const char* name) {
    CheckResult checked;
    // The loop dereferences checked.store, so a case whose data could not be prepared has to leave
    // before reaching it.
    if (!bench::check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        // Handing one field of the result to DoNotOptimize keeps the compiler from dropping the
        // computation as unused.
        benchmark::DoNotOptimize(compute_stats(*checked.store, checked.compiled).complete_runs);
    }
}

// BENCHMARK registers functions that take only the state, so each wrapper binds one file name.
void BM_StatsFull(benchmark::State& state) { stats_of(state, "full.dat"); }
void BM_StatsTypical(benchmark::State& state) { stats_of(state, "typical.dat"); }
void BM_StatsEqualWords(benchmark::State& state) { stats_of(state, "equal-words.dat"); }
void BM_StatsDistinctWords(benchmark::State& state) { stats_of(state, "distinct-words.dat"); }
void BM_StatsTwoLengths(benchmark::State& state) { stats_of(state, "two-lengths.dat"); }
void BM_StatsOneOther(benchmark::State& state) { stats_of(state, "one-other.dat"); }
void BM_StatsCutApart(benchmark::State& state) { stats_of(state, "cut-apart.dat"); }

// The unit changes only how times are reported, which is in nanoseconds by default, not how long a
// case runs.
BENCHMARK(BM_StatsFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsEqualWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsDistinctWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsTwoLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsOneOther)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsCutApart)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talkmill
