// Draws for many runs at once, stepped side by side: in AVX2 lanes where they
// are built and the processor has them, in WebAssembly's 128-bit lanes in the
// module built with them, one after another otherwise. The one choice of the
// vector paths in the checker stands here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "generation/random_source.h"

namespace talkmill {

// Whether this build holds the lanes: AVX2 on x86-64, or WebAssembly's
// (-msimd128), whose twins of the AVX2 paths keep their declarations
// (lanes_avx2.h). Callers name a vector path only under
// `if constexpr (LANES_BUILT)`, so that a build without them links none.
#if defined(__x86_64__) || defined(__wasm_simd128__)
inline constexpr bool LANES_BUILT = true;
#else
inline constexpr bool LANES_BUILT = false;
#endif

// The most words a class may have for tally_few_words.
inline constexpr uint32_t FEW_WORDS = 8;

// Whether the lanes are built and the processor steps states in them; the
// processor is asked once. A module with WebAssembly's lanes is loaded only
// where the browser has them.
bool has_lanes();

// Jumps each of states ahead by jump, then sets words[i] to the index, from
// start on, of the word that states[i] draws from a class of count words,
// count at least 1. words holds at least as many entries as states.
void draw_words(std::span<uint32_t> states, RandomJump jump, uint32_t start, uint32_t count,
                std::span<uint32_t> words);

// Jumps each of states ahead by jump and clears within[i] unless the index
// below count that states[i] draws lies from low up to high, high not
// included; low < high <= count. within holds as many entries as states.
void draw_within(std::span<uint32_t> states, RandomJump jump, uint32_t count, uint32_t low,
                 uint32_t high, std::span<uint32_t> within);

// The same for a class of count words, count from 1 to FEW_WORDS, whose words
// are only counted: adds one to tallies[j] for each state that draws word j
// and, unless lengths is empty, adds that word's entry of word_lengths to
// lengths[i], which holds as many entries as states.
void tally_few_words(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                     const std::array<uint32_t, FEW_WORDS>& word_lengths,
                     std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies);

// Pieces of a hash that joins modulo 2^32 (the low half of text_hash.h's
// WrappingHash), one for each of up to FEW_WORDS words.
struct FewPieces {
    std::array<uint32_t, FEW_WORDS> hashes{};
    std::array<uint32_t, FEW_WORDS> powers{};
};

// tally_few_words, which also joins the piece of the word that states[i]
// draws onto hashes[i]: hashes[i] * powers[word] + hashes[word], modulo 2^32.
// hashes holds as many entries as states.
void tally_few_joined(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                      const std::array<uint32_t, FEW_WORDS>& word_lengths,
                      std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies,
                      const FewPieces& pieces, std::span<uint32_t> hashes);

}  // namespace talkmill
