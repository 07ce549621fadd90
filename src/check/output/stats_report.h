// The stats as text, the figures in the lines the checker writes after its findings.
#pragma once

#include <cstdio>

#include "check/analysis/load_trace.h"
#include "check/analysis/stats.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// Writes the report as text lines after the findings.
void write_stats(const PhraseStore& store, const LoadTrace& trace, const RunStats& stats,
                 const char* file_name, FILE* out);

}  // namespace talkmill
