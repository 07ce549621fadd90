// Fuzzes talkmill-check's analysis: the traced load, every finding, the
// replay of every run, checked against the full expansion of the input's seed,
// the word pass in lanes, checked against the one that follows a run at a
// time, and the findings' lines.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "check/findings.h"
#include "check/replay.h"
#include "check/report.h"
#include "fuzz_input.h"
#include "generation/compiled_template.h"

namespace {

FILE* sink = nullptr;
constexpr time_t NOW = 1'800'000'000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = talkmill::open_sink();
    return sink == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = talkmill::fuzz::open_input_file(data, size);
    if (file == nullptr) {
        return 0;
    }
    auto store = std::make_unique<talkmill::PhraseStore>();
    auto trace = std::make_unique<talkmill::LoadTrace>();
    const talkmill::LoadResult load = talkmill::load_traced(*store, file, *trace);
    std::fclose(file);
    const bool loaded = load.fault == talkmill::LoadFault::NONE;
    const talkmill::CompiledTemplates compiled =
        loaded ? talkmill::compile_templates(*store) : talkmill::CompiledTemplates{};
    talkmill::CheckReport report = talkmill::check_loaded(*store, *trace, load, compiled);
    talkmill::RunsReport runs;
    if (loaded) {
        const uint16_t seed = talkmill::fuzz::input_seed(data, size);
        auto endings = std::make_unique<talkmill::RunEndings>();
        talkmill::replay_endings(compiled, *endings);
        const talkmill::ExpansionResult expanded = talkmill::replay_run(*store, seed, sink);
        const int16_t expected =
            expanded.fault == talkmill::ExpansionFault::NONE ? talkmill::NO_FAULT : expanded.phrase;
        if ((*endings)[seed] != expected) {
            std::abort();  // the replay by arithmetic and the expansion disagree
        }
        auto printed = std::make_unique<talkmill::WordsPrinted>();
        auto printed_one_at_a_time = std::make_unique<talkmill::WordsPrinted>();
        talkmill::replay_words(report, *store, compiled, *printed);
        talkmill::replay_words(report, *store, compiled, *printed_one_at_a_time,
                               talkmill::Stepping::ONE_AT_A_TIME);
        if (*printed != *printed_one_at_a_time) {
            std::abort();  // the word pass in lanes and one run at a time disagree
        }
        talkmill::add_unprinted_words(report, *store, *trace, *printed);
    }
    talkmill::write_findings(report, runs, "fuzz.dat", NOW, {"talkmill-check", "fuzz.dat"}, sink);
    return 0;
}
