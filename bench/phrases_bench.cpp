// The phrases of the runs in process, beside the whole check of the same
// file: a sample on the typical and the full-capacity file, and every
// phrase of one template on the typical file and on the files that make
// the stats work hardest.
#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "check/phrases.h"
#include "check/pipeline.h"

namespace talkmill {
namespace {

void sample_of(benchmark::State& state, const char* name) {
    CheckResult checked;
    if (!bench::check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sample_phrases(checked, SAMPLE_SIZE).size());
    }
}

void phrases_of(benchmark::State& state, const char* name) {
    CheckResult checked;
    if (!bench::check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(template_phrases(checked, 0).distinct);
    }
}

void BM_SampleTypical(benchmark::State& state) { sample_of(state, "typical.dat"); }
void BM_SampleFull(benchmark::State& state) { sample_of(state, "full.dat"); }
void BM_PhrasesTypical(benchmark::State& state) { phrases_of(state, "typical.dat"); }
void BM_PhrasesEqualWords(benchmark::State& state) { phrases_of(state, "equal-words.dat"); }
void BM_PhrasesDistinctWords(benchmark::State& state) { phrases_of(state, "distinct-words.dat"); }
void BM_PhrasesTwoLengths(benchmark::State& state) { phrases_of(state, "two-lengths.dat"); }
void BM_PhrasesCutApart(benchmark::State& state) { phrases_of(state, "cut-apart.dat"); }

BENCHMARK(BM_SampleTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesEqualWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesDistinctWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTwoLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesCutApart)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talkmill
