// The replay of every run the seed allows. A phrase either takes a fixed
// number of draws or ends the run with its template's fault, so with the
// generator's jump-ahead each run follows in a few steps a phrase.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "check/analysis/findings.h"
#include "generation/compiled_template.h"
#include "generation/expansion.h"
#include "generation/random_source.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// How the run of each seed ends: the template whose fault ends it, or NO_FAULT.
using RunEndings = std::array<int16_t, SEED_COUNT>;

// What replaying every seed found.
struct RunsReport {
    uint32_t failing_runs = 0;
    std::array<uint32_t, MAX_PHRASES> runs_ended{};  // by each template's first fault
    std::array<uint16_t, MAX_PHRASES> next_seed{};   // the first of them from the first seed on
};

// How seeds are stepped: side by side where the processor can, or one at a time.
enum class Stepping : uint8_t { FASTEST, ONE_AT_A_TIME };

// Replays the run of every seed from the compiled templates into endings.
void replay_endings(const CompiledTemplates& compiled, RunEndings& endings,
                    Stepping stepping = Stepping::FASTEST);

// Replays every run and sums the endings up; next_seed counts from
// first_seed on, wrapping after the last seed.
RunsReport replay_all_runs(const CompiledTemplates& compiled, uint16_t first_seed);

// Marks in printed the words that some run prints, replaying runs only until
// every word of the classes that the report finds templates reach is printed.
void replay_words(const CheckReport& report, const PhraseStore& store,
                  const CompiledTemplates& compiled, WordsPrinted& printed,
                  Stepping stepping = Stepping::FASTEST);

}  // namespace talkmill
