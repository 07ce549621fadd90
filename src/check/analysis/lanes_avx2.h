// The checker's AVX2 paths, each the twin of a scalar path that gives the same
// and that the tests hold it to. Built on x86-64 alone and called only where
// has_lanes(), under `if constexpr (LANES_BUILT)`. The WebAssembly module
// built with 128-bit lanes has its own twins of them (*_simd128.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "check/analysis/findings.h"
#include "check/analysis/lanes.h"
#include "generation/compiled_template.h"
#include "generation/random_source.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// Twins of draw_words and tally_few_words (lanes.cpp) for the states that
// fill whole lanes; each returns how many states it took, from the first on.
size_t draw_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t start, uint32_t count,
                     std::span<uint32_t> words);
size_t tally_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                      const std::array<uint32_t, FEW_WORDS>& word_lengths,
                      std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies);
// Twins of draw_within and tally_few_joined (lanes.cpp), as the two above.
size_t within_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t count, uint32_t low,
                       uint32_t high, std::span<uint32_t> within);
size_t tally_joined_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                             const std::array<uint32_t, FEW_WORDS>& word_lengths,
                             std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies,
                             const FewPieces& pieces, std::span<uint32_t> hashes);

// Twin of the replay's one-at-a-time endings (replay.cpp): sets endings[seed]
// to the template whose fault ends the run of seed, for those runs alone.
void endings_in_lanes(const CompiledTemplates& compiled, std::span<int16_t> endings);

// What the replay's word pass has left to find: the words of the classes that
// templates reach not yet printed, and the templates that may still print one.
struct WordPass {
    const PhraseStore& store;
    const CompiledTemplates& compiled;
    WordsPrinted& printed;
    std::array<int16_t, MAX_CLASSES> unprinted_in{};
    uint32_t unprinted = 0;
    std::vector<int32_t> may_print;  // by template: -1 while it may, 0 once it cannot
    std::vector<uint32_t> words;     // the words drawn for one part from many states
};

// Marks the words that template t prints from each of states, the states its
// draw left; the states are left past the last word drawn (replay.cpp).
void print_words(WordPass& pass, uint32_t t, std::span<uint32_t> states);

// Twin of the replay's one-at-a-time word pass: prints, through print_words,
// the words of runs in seed order until none is left to find.
void words_in_lanes(WordPass& pass);

// Called with the phrases of one template that a walk finds, a batch at a
// time: for each, the state its template's draw left, its place among all
// runs' phrases (seed * PHRASES_PER_RUN + its place in the run) and, when
// asked, the number of the choice of words it draws (occurrences_in_lanes).
using OccurrenceBatch = void (*)(std::span<const uint32_t> states, std::span<const uint32_t> orders,
                                 std::span<const uint32_t> numbers, void* context);

// Twin of walk_every_run (compiled_template.h) for one template: gives take the
// phrases of template target in every run, a block of seeds at a time. With
// counts, the words of the classes its placeholders draw from in turn, each
// also comes with the number of its choice of words: for each placeholder,
// the number so far times its count (1 for 0) plus the index of the word
// drawn, which the caller makes sure stays below 2^32.
void occurrences_in_lanes(const CompiledTemplates& compiled, uint32_t target,
                          std::span<const uint32_t> counts, OccurrenceBatch take, void* context);

// What is told of phrases of runs, a batch at a time: for each, its
// template, the state its draw left and seed * PHRASES_PER_RUN + its place
// in the run.
using KeepPhrases = void (*)(void* context, std::span<const uint32_t> templates,
                             std::span<const uint32_t> states, std::span<const uint32_t> orders);

// Twin of walk_every_run (compiled_template.h) for some templates: calls keep with
// context for the phrases of each template t whose wanted[t] is -1 (the
// others 0) in every run, a block of seeds at a time.
void wanted_phrases_in_lanes(const CompiledTemplates& compiled, std::span<const int32_t> wanted,
                             KeepPhrases keep, void* context);

}  // namespace talkmill
