// How the checker writes what it found: the findings, each error's note on
// the runs it ends and how to reproduce one, and the summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "check/findings.h"
#include "check/replay.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// The first time at or after now whose seed is seed.
time_t next_time_with_seed(time_t now, uint16_t seed);

// The first UTC time at or after now whose seed is seed, as YYYY-MM-DD HH:MM:SS.
std::string seed_time_text(time_t now, uint16_t seed);

// The note on the runs an error ends; empty for a warning.
std::string note_text(const Finding& finding, const RunsReport& runs, time_t now);

// The command that runs the program at that time, as it can be pasted.
std::string reproduce_command(time_t now, uint16_t seed);

// Writes each finding as FILE:LINE: SEVERITY: TEXT, an error followed by a
// note on the runs it ends; now is the time from which seeds are named.
void write_findings(const CheckReport& report, const RunsReport& runs, const char* file_name,
                    time_t now, FILE* out);

// Writes the summary: the tables against their capacities, the findings,
// and how many runs fail.
void write_summary(const PhraseStore& store, const CheckReport& report, uint32_t failing_runs,
                   const char* file_name, FILE* out);

}  // namespace talkmill
