// The data file checker: what a loaded file will do when the program runs,
// found without running it, and the replay of every run the seed allows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "generation/expansion.h"
#include "phrase_data/load_trace.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

inline constexpr size_t MAX_HINT_DISTANCE = 2;
inline constexpr unsigned MAX_REPLAY_THREADS = 64;

enum class Severity : uint8_t { ERROR, WARNING };

// One finding, on the line of the file where its cause stands.
struct Finding {
    uint32_t line;
    Severity severity;
    std::string text;
};

// Every finding on a file, in the order of its lines.
struct CheckReport {
    std::vector<Finding> findings;
    int errors = 0;
    int warnings = 0;
};

// Finds what in a loaded file will fail a run or probably is not what its
// author meant; load is what loading the file returned.
CheckReport check_loaded(const PhraseStore& store, const LoadTrace& trace, LoadResult load);

// The class name that name was probably meant to be, or empty when none is close.
std::string suggest_class(const PhraseStore& store, std::string_view name);

// Writes the findings as FILE:LINE: error: TEXT lines.
void write_findings(const CheckReport& report, const char* file_name, FILE* out);

// One way the replayed runs fail, and how many runs end with it.
struct RunFailure {
    ExpansionFault fault;
    int16_t phrase;
    std::string name;
    uint32_t runs;
};

// What replaying every seed found, the commonest failure first.
struct RunsReport {
    uint32_t failing_runs = 0;
    std::vector<RunFailure> failures;
};

// A stream that discards what is written to it.
FILE* open_sink();

// Replays the program's run for seed, writing to sink; the result of the
// expansion that ended it, or NONE for a complete run.
ExpansionResult replay_run(const PhraseStore& store, uint16_t seed, FILE* sink);

// Replays the runs of all seeds, on as many threads as there are cores.
RunsReport replay_all_runs(const PhraseStore& store);

// Writes the runs report; a load fault ends every run before its first phrase.
void write_runs(const RunsReport& runs, const LoadTrace& trace, LoadResult load,
                const char* file_name, FILE* out);

}  // namespace talkmill
