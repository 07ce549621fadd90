// In-process timings of talkmill-check on the files that make_data writes:
// the whole check of a file as talkmill-check reads it, and its parts on
// what that check found: the traced load, the compile, the findings, the
// replay of all 65536 runs, with seeds stepped side by side and one at a
// time (its first template taken as faulty, since a file without faults
// needs no replay), and the word pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_data.h"
#include "check/analysis/findings.h"
#include "check/analysis/replay.h"
#include "generation/compiled_template.h"

namespace talkmill {
namespace {

using bench::check_data;
using bench::data_path;

// Opening, reading and checking the file all fall inside the timed loop, and so does freeing the
// result, which is new in each pass.
void whole_check(benchmark::State& state, const char* name, bool stats) {
    for (auto _ : state) {
        CheckResult result;
        if (!check_data(state, name, result, stats)) {
            // check_data has already marked the benchmark as skipped; the loop must be left at
            // once, with nothing read from the empty result.
            return;
        }
        benchmark::DoNotOptimize(result.runs->failing_runs);
    }
}

// Opens the file itself, since check_data would time the whole check and not the load alone.
void traced_load(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        FILE* file = std::fopen(data_path(name).c_str(), "r");
        if (file == nullptr) {
            state.SkipWithError("no data file: run make_data first");
            return;
        }
        // A new store and trace in each pass, so no load starts from what the one before left;
        // their allocation is timed too.
        auto store = std::make_unique<PhraseStore>();
        auto trace = std::make_unique<LoadTrace>();
        benchmark::DoNotOptimize(load_traced(*store, file, *trace).fault);
        std::fclose(file);
    }
}

// The check runs once, untimed, and every pass then works on the same store, trace, load and
// compiled templates, which must outlive the loop.
void findings(benchmark::State& state, const char* name) {
    CheckResult checked;
    if (!check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            check_loaded(*checked.store, *checked.trace, checked.load, checked.compiled));
    }
}

// Needs a file with at least one template, since template 0 is the one made to fail; full.dat and
// typical.dat have 1000 each.
void replay(benchmark::State& state, const char* name, Stepping stepping) {
    CheckResult checked;
    if (!check_data(state, name, checked)) {
        return;
    }
    // A clean file's runs need no replay: make one template fail.
    checked.compiled.templates[0].fault = ExpansionFault::MISSING_BRACKET;
    // The compile is over by now, so a fault set by hand does not reach this flag; both are set to
    // agree.
    checked.compiled.any_fault = true;
    // Allocated once and reused, which keeps the allocation out of the replay's time.
    auto endings = std::make_unique<RunEndings>();
    for (auto _ : state) {
        replay_endings(checked.compiled, *endings, stepping);
        benchmark::DoNotOptimize((*endings)[0]);
    }
}

// The words every run prints, as every check works them out.
void words(benchmark::State& state, const char* name, Stepping stepping) {
    CheckResult checked;
    if (!check_data(state, name, checked)) {
        return;
    }
    // As in replay, one buffer serves all passes, but here the compiled templates stay as the
    // check left them.
    auto printed = std::make_unique<WordsPrinted>();
    for (auto _ : state) {
        replay_words(*checked.report, *checked.store, checked.compiled, *printed, stepping);
        benchmark::DoNotOptimize((*printed)[0]);
    }
}

void BM_CheckStreamFull(benchmark::State& state) { whole_check(state, "full.dat", false); }
void BM_CheckStreamFullFault(benchmark::State& state) {
    whole_check(state, "full-fault.dat", false);
}
// Spread evenly, 65536 runs give each of the 900 templates about 72, too few for the one with a
// single placeholder to print all 400 words of its class.
void BM_CheckStreamBigClass(benchmark::State& state) { whole_check(state, "big-class.dat", false); }
void BM_CheckStreamWithStatsTypical(benchmark::State& state) {
    whole_check(state, "typical.dat", true);
}
void BM_TracedLoadFull(benchmark::State& state) { traced_load(state, "full.dat"); }
void BM_FindingsFull(benchmark::State& state) { findings(state, "full.dat"); }
void BM_ReplayFullInLanes(benchmark::State& state) { replay(state, "full.dat", Stepping::FASTEST); }
// Differs from the benchmark above in the stepping alone, so the two times compare directly.
void BM_ReplayFullOneAtATime(benchmark::State& state) {
    replay(state, "full.dat", Stepping::ONE_AT_A_TIME);
}
// Templates of 8 placeholders, against about 82 in those of full.dat.
void BM_ReplayTypicalInLanes(benchmark::State& state) {
    replay(state, "typical.dat", Stepping::FASTEST);
}

// The untimed check is there for its store; each pass compiles from it afresh and drops the
// result.
void BM_CompileFull(benchmark::State& state) {
    CheckResult checked;
    if (!check_data(state, "full.dat", checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(compile_templates(*checked.store));
    }
}
void BM_WordsFull(benchmark::State& state) { words(state, "full.dat", Stepping::FASTEST); }
void BM_WordsTypical(benchmark::State& state) { words(state, "typical.dat", Stepping::FASTEST); }
// This and the next form a pair on one file, apart only in stepping.
void BM_WordsBigClassInLanes(benchmark::State& state) {
    words(state, "big-class.dat", Stepping::FASTEST);
}
void BM_WordsBigClassOneAtATime(benchmark::State& state) {
    words(state, "big-class.dat", Stepping::ONE_AT_A_TIME);
}

// A function runs only if registered here; the unit affects how its time is shown, not how long it
// is measured.
BENCHMARK(BM_CheckStreamFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckStreamFullFault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckStreamBigClass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckStreamWithStatsTypical)->Unit(benchmark::kMicrosecond);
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

// Defines main, so it stands outside the namespaces.
BENCHMARK_MAIN();
