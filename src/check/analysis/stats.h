// Exact figures over every run the seed allows: how many runs complete, how
// many different outputs they give, and which templates and words they print.
#pragma once

#include <cstdint>
#include <vector>

#include "check/analysis/findings.h"
#include "generation/compiled_template.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

inline constexpr size_t STATS_LISTED = 5;

// One template: the runs that print it at least once, and its prints in all.
// A template that stops a run counts as printed by it.
struct TemplateStats {
    uint32_t runs = 0;
    uint32_t prints = 0;
};

// A complete run's output length in bytes and a seed that gives it.
struct OutputLength {
    uint64_t bytes = 0;
    uint16_t seed = 0;
};

// What all runs print. Outputs and lengths count the complete runs only.
struct RunStats {
    uint32_t complete_runs = 0;
    uint32_t distinct_outputs = 0;
    OutputLength longest;
    OutputLength shortest;
    std::vector<TemplateStats> templates;  // one per template of the store
    std::vector<uint32_t> word_prints;     // one per word of the store
};

// How unevenly one class's words are printed. spread is the chi-square figure
// of the word counts divided by prints * (words - 1): 0 when every word is
// printed equally often, 1 when one word takes every print.
struct ClassSpread {
    int16_t index;
    uint64_t prints;
    uint32_t fewest;
    uint32_t most;
    double spread;
};

// The most ids of phrases' texts that telling outputs apart keeps (8 MiB),
// so that it compares a phrase with one seen before without drawing that one
// again; past them, it draws.
inline constexpr size_t KEPT_TEXT_IDS = size_t{2} << 20;

// How the replay keys runs before it tells their outputs apart: as a sample
// of runs suggests, by their lengths and then phrase after phrase, or by the
// bytes of every phrase at once. Each gives the same figures.
enum class RunKeying : uint8_t { SAMPLED, BY_LENGTHS, BY_EVERY_PHRASE };

// Replays all 65,536 runs of a store that loaded without a fault, whose
// templates are compiled, keeping kept_ids ids of texts at most.
RunStats compute_stats(const PhraseStore& store, const CompiledTemplates& compiled,
                       size_t kept_ids = KEPT_TEXT_IDS, RunKeying keying = RunKeying::SAMPLED);

// Templates by prints: the most printed first, or the least printed of those printed.
std::vector<int16_t> most_printed(const RunStats& stats, size_t count);
std::vector<int16_t> least_printed(const RunStats& stats, size_t count);

// The templates that no run prints, in file order.
std::vector<int16_t> unprinted_templates(const RunStats& stats);

// The classes of two or more printed words, the most unevenly printed first.
std::vector<ClassSpread> uneven_classes(const PhraseStore& store, const RunStats& stats,
                                        size_t count);

}  // namespace talkmill
