// In-process timings of talkmill-check's parts on the files that make_data
// writes: the traced load, the findings, and the replay of all 65536 runs,
// with seeds stepped side by side and one at a time (its first template
// taken as faulty, since a file without faults needs no replay).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_data.h"
#include "check/findings.h"
#include "check/replay.h"
#include "generation/compiled_template.h"

namespace talkmill {
namespace {

using bench::data_path;

struct Checked {
    std::unique_ptr<PhraseStore> store = std::make_unique<PhraseStore>();
    std::unique_ptr<LoadTrace> trace = std::make_unique<LoadTrace>();
    LoadResult load;
    CompiledTemplates compiled;
};

bool load(const char* name, Checked& checked) {
    FILE* file = std::fopen(data_path(name).c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    checked.load = load_traced(*checked.store, file, *checked.trace);
    std::fclose(file);
    checked.compiled = compile_templates(*checked.store);
    return true;
}

void traced_load(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        Checked checked;
        if (!load(name, checked)) {
            state.SkipWithError("no data file: run make_data first");
            return;
        }
        benchmark::DoNotOptimize(checked.store->word_count);
    }
}

void findings(benchmark::State& state, const char* name) {
    Checked checked;
    if (!load(name, checked)) {
        state.SkipWithError("no data file: run make_data first");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            check_loaded(*checked.store, *checked.trace, checked.load, checked.compiled));
    }
}

void replay(benchmark::State& state, const char* name, Stepping stepping) {
    Checked checked;
    if (!load(name, checked)) {
        state.SkipWithError("no data file: run make_data first");
        return;
    }
    // A clean file's runs need no replay: make one template fail.
    checked.compiled.templates[0].fault = ExpansionFault::MISSING_BRACKET;
    checked.compiled.any_fault = true;
    auto endings = std::make_unique<RunEndings>();
    for (auto _ : state) {
        replay_endings(checked.compiled, *endings, stepping);
        benchmark::DoNotOptimize((*endings)[0]);
    }
}

// The words every run prints, as every check works them out.
void words(benchmark::State& state, const char* name, Stepping stepping) {
    Checked checked;
    if (!load(name, checked)) {
        state.SkipWithError("no data file: run make_data first");
        return;
    }
    const CheckReport report =
        check_loaded(*checked.store, *checked.trace, checked.load, checked.compiled);
    auto printed = std::make_unique<WordsPrinted>();
    for (auto _ : state) {
        replay_words(report, *checked.store, checked.compiled, *printed, stepping);
        benchmark::DoNotOptimize((*printed)[0]);
    }
}

void BM_TracedLoadFull(benchmark::State& state) { traced_load(state, "full.dat"); }
void BM_FindingsFull(benchmark::State& state) { findings(state, "full.dat"); }
void BM_ReplayFullInLanes(benchmark::State& state) { replay(state, "full.dat", Stepping::FASTEST); }
void BM_ReplayFullOneAtATime(benchmark::State& state) {
    replay(state, "full.dat", Stepping::ONE_AT_A_TIME);
}
void BM_ReplayTypicalInLanes(benchmark::State& state) {
    replay(state, "typical.dat", Stepping::FASTEST);
}

void BM_CompileFull(benchmark::State& state) {
    Checked checked;
    if (!load("full.dat", checked)) {
        state.SkipWithError("no data file: run make_data first");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(compile_templates(*checked.store));
    }
}
void BM_WordsFull(benchmark::State& state) { words(state, "full.dat", Stepping::FASTEST); }
void BM_WordsTypical(benchmark::State& state) { words(state, "typical.dat", Stepping::FASTEST); }
void BM_WordsBigClassInLanes(benchmark::State& state) {
    words(state, "big-class.dat", Stepping::FASTEST);
}
void BM_WordsBigClassOneAtATime(benchmark::State& state) {
    words(state, "big-class.dat", Stepping::ONE_AT_A_TIME);
}

BENCHMARK(BM_TracedLoadFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindingsFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayFullInLanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayFullOneAtATime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplayTypicalInLanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordsFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordsTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordsBigClassInLanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WordsBigClassOneAtATime)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talkmill

BENCHMARK_MAIN();
