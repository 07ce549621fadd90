// One run's phrases: the loop that the program, the checker's replay, the
// fuzz target and the benchmarks share.
#pragma once

#include <cstdint>

#include "generation/expansion.h"
#include "generation/output_sink.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

inline constexpr int PHRASES_PER_RUN = 20;

// Seeds a random source with seed and writes PHRASES_PER_RUN phrases to out;
// returns the first expansion's fault, or NONE when every phrase was written.
ExpansionResult run_phrases(const PhraseStore& store, uint16_t seed, OutputSink& out);

}  // namespace talkmill
