// The phrases of the runs in process, beside the whole check of the same
// file: a sample on the typical and the full-capacity file, and every
// phrase of one template on the typical file and on the files that make
// the stats work hardest; and every template's at once.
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

// Every template's phrases at once, counted, as a caller that wants them all gets them.
void every_of(benchmark::State& state, const char* name) {
    CheckResult checked;
    if (!bench::check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(every_template_phrases(checked, 0).size());
    }
}

void BM_SampleTypical(benchmark::State& state) { sample_of(state, "typical.dat"); }
void BM_SampleFull(benchmark::State& state) { sample_of(state, "full.dat"); }
void BM_PhrasesTypical(benchmark::State& state) { phrases_of(state, "typical.dat"); }
void BM_PhrasesEqualWords(benchmark::State& state) { phrases_of(state, "equal-words.dat"); }
void BM_PhrasesDistinctWords(benchmark::State& state) { phrases_of(state, "distinct-words.dat"); }
void BM_PhrasesTwoLengths(benchmark::State& state) { phrases_of(state, "two-lengths.dat"); }
void BM_PhrasesCutApart(benchmark::State& state) { phrases_of(state, "cut-apart.dat"); }

void BM_EveryTemplateTypical(benchmark::State& state) { every_of(state, "typical.dat"); }
void BM_EveryTemplateFull(benchmark::State& state) { every_of(state, "full.dat"); }

BENCHMARK(BM_SampleTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesEqualWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesDistinctWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTwoLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesCutApart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTemplateTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTemplateFull)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talkmill
