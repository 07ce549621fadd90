// Fuzzes talkmill-check's whole check and its text report: every run's
// ending, checked against the full expansion of the input's seed, the words
// the runs print, checked against the pass that follows a run at a time, the
// seed's run explained, checked against its expansion, now and then the
// phrases found that hold a few of its bytes, in lanes and a run at a time,
// and the stats.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "check/analysis/explain.h"
#include "check/analysis/pipeline.h"
#include "check/analysis/replay.h"
#include "check/output/report.h"
#include "fuzz_input.h"
#include "generation/compiled_template.h"
#include "program_run.h"

namespace {

FILE* sink = nullptr;
constexpr time_t NOW = 1'800'000'000;
// Inputs whose seed is a multiple of this are checked with the stats too,
// which cost some thirty times the rest of the check.
constexpr uint16_t STATS_EVERY = 256;
// And these search the runs twice, which costs some ten times the rest.
constexpr uint16_t FIND_EVERY = 64;
constexpr size_t FOUND_BYTES = 3;

// Stops the run with a report the fuzzer keeps when a property fails.
void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = talkmill::fuzz::open_sink();
    return sink == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = talkmill::fuzz::open_input_file(data, size);
    if (file == nullptr) {
        return 0;
    }
    const uint16_t seed = talkmill::fuzz::input_seed(data, size);
    const talkmill::CheckResult result =
        talkmill::check_stream(file, {.now = NOW, .stats = seed % STATS_EVERY == 0});
    std::fclose(file);
    if (result.printed != nullptr) {
        auto endings = std::make_unique<talkmill::RunEndings>();
        talkmill::replay_endings(result.compiled, *endings);
        const talkmill::ExpansionResult expanded =
            talkmill::fuzz::program_run(*result.store, seed, sink);
        // The replay by arithmetic and the expansion agree.
        require((*endings)[seed] == (expanded.fault == talkmill::ExpansionFault::NONE
                                         ? talkmill::NO_FAULT
                                         : expanded.phrase));
        auto printed_one_at_a_time = std::make_unique<talkmill::WordsPrinted>();
        talkmill::replay_words(*result.report, *result.store, result.compiled,
                               *printed_one_at_a_time, talkmill::Stepping::ONE_AT_A_TIME);
        // The word pass in lanes and one run at a time agree.
        require(*result.printed == *printed_one_at_a_time);
        // The run explained writes what the expansion writes.
        char* buffer = nullptr;
        size_t length = 0;
        FILE* written = open_memstream(&buffer, &length);
        require(written != nullptr);
        talkmill::fuzz::program_run(*result.store, seed, written);
        std::fclose(written);
        const std::string run(buffer, length);
        std::free(buffer);
        const std::vector<talkmill::ExplainedPhrase> explained =
            talkmill::explain_run(result, seed);
        std::string phrases;
        for (const talkmill::ExplainedPhrase& phrase : explained) {
            phrases += "\n" + talkmill::explained_text(result, phrase);
        }
        require(phrases == run);
        const std::string first =
            explained.empty() ? std::string() : talkmill::explained_text(result, explained[0]);
        if (seed % FIND_EVERY == 0 && !first.empty()) {
            const std::string text = first.substr(0, FOUND_BYTES);
            const talkmill::FoundPhrases lanes = talkmill::find_phrases(result, text, 8);
            const talkmill::FoundPhrases one =
                talkmill::find_phrases(result, text, 8, talkmill::Stepping::ONE_AT_A_TIME);
            require(lanes.distinct > 0 && lanes.distinct == one.distinct &&
                    lanes.prints == one.prints && lanes.listed.size() == one.listed.size());
            for (size_t i = 0; i < lanes.listed.size(); ++i) {
                require(lanes.listed[i].text == one.listed[i].text &&
                        lanes.listed[i].count == one.listed[i].count &&
                        lanes.listed[i].seed == one.listed[i].seed);
            }
        }
    }
    talkmill::write_report(result, "fuzz.dat", {"talkmill-check", "fuzz.dat"}, sink);
    return 0;
}
