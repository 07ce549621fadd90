// How the checker writes what it found: the findings, each error's note on
// the runs it ends and how to reproduce one, and the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "check/analysis/findings.h"
#include "check/analysis/pipeline.h"
#include "check/analysis/replay.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// The checker's exit statuses: clean, findings to fix, trouble of its own.
inline constexpr int EXIT_CLEAN = 0;
inline constexpr int EXIT_FINDINGS = 1;
inline constexpr int EXIT_TROUBLE = 2;

// Writes out standard output (or out); false, with a message on err, when
// it cannot be written.
bool flush_output(FILE* out = stdout, FILE* err = stderr);

// The first time at or after now whose seed is seed.
time_t next_time_with_seed(time_t now, uint16_t seed);

// The first UTC time at or after now whose seed is seed, as YYYY-MM-DD HH:MM:SS.
std::string seed_time_text(time_t now, uint16_t seed);

// The runs an error ends: how many, and the first seed from first_seed on
// whose run it ends.
struct EndedRuns {
    uint32_t count = 0;
    uint16_t next_seed = 0;
};

// The runs that finding ends; none for a warning.
EndedRuns ended_runs(const Finding& finding, const RunsReport& runs, uint16_t first_seed);

// What a note's command runs: the checker as it was started, and the file as
// its command line named it (STANDARD_INPUT_NAME for standard input).
struct PreviewCommand {
    std::string_view checker;
    std::string_view file;
};

// The note on the runs an error ends; empty for a warning.
std::string note_text(const Finding& finding, const RunsReport& runs, time_t now,
                      const PreviewCommand& preview);

// The command that shows the program's run with seed, to be pasted in the
// directory where the check ran.
std::string reproduce_command(const PreviewCommand& preview, uint16_t seed);

// Writes a check's findings as FILE:LINE: SEVERITY: TEXT, each error followed
// by a note on the runs it ends, then its stats when it has them.
void write_report(const CheckResult& result, const char* file_name, const PreviewCommand& preview,
                  FILE* out);

// Writes each of a check's findings as FILE:LINE: SEVERITY: TEXT, without notes.
void write_findings(const CheckResult& result, const char* file_name, FILE* out);

// Writes the summary: the tables against their capacities, the findings,
// and how many runs fail.
void write_summary(const CheckResult& result, const char* file_name, FILE* out);

// Writes --dump's listing of the store's classes and their words to out.
void dump_store(const PhraseStore& store, FILE* out);

}  // namespace talkmill
