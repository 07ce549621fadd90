// The whole check of one data file as a value: load with its trace, the
// compiled templates, the findings, every run's ending, the printed words
// and, when asked, the stats. The writers, the language server, the tests,
// the fuzz target and the benchmarks all take what check_* returns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "check/analysis/findings.h"
#include "check/analysis/load_trace.h"
#include "check/analysis/replay.h"
#include "check/analysis/stats.h"
#include "generation/compiled_template.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// Standard input, where a FILE is named.
inline constexpr const char* STANDARD_INPUT_NAME = "-";

// What a check is asked for.
struct CheckSettings {
    time_t now = 0;      // the time whose seed the runs count from, as the program would take it
    bool stats = false;  // the figures over all runs, for a file that loads
    bool runs = true;    // the replay of every run and the printed words; without, only findings
    // The findings; without, no report, nor the replay (--find needs neither).
    bool findings = true;
    // A seed whose run alone is looked at (--explain): only the templates it
    // draws are compiled, as without findings; -1 for the whole file.
    int32_t one_run = -1;
    // The findings rendered into report->findings; without, only their records,
    // which the writers render one at a time.
    bool listed = true;
};

// Everything one check found. The tables live on the heap, so that a check
// runs on a small stack; texts in them are views into store.
struct CheckResult {
    std::unique_ptr<PhraseStore> store;
    std::unique_ptr<LoadTrace> trace;
    LoadResult load;
    int read_errno = 0;  // for a READ_ERROR: why the read failed
    CompiledTemplates compiled;
    std::unique_ptr<CheckReport> report;  // the findings, the unprinted words among them, if asked
    std::unique_ptr<RunsReport> runs;
    time_t now = 0;                         // as the settings gave it
    uint16_t first_seed = 0;                // now's seed: "the next failing seed" counts from it
    std::unique_ptr<WordsPrinted> printed;  // for a file that loads
    std::unique_ptr<RunStats> stats;        // when asked, for a file that loads
};

// True when the check itself could not be done: the file could not be read,
// or memory ran out while loading it. Its findings are then not the file's.
bool check_failed(const CheckResult& result);

// Checks the bytes the open stream file gives from where it stands.
CheckResult check_stream(FILE* file, const CheckSettings& settings);

// Checks a data file's bytes held in memory, such as a document an editor holds.
CheckResult check_bytes(std::string_view bytes, const CheckSettings& settings);

}  // namespace talkmill
