// The draws one state after another: the portable path, and the reference
// that the tests hold the lanes to. Where the lanes run, they take the whole
// lanes and this path the states left over.
#include "check/analysis/lanes.h"

#include "check/analysis/lanes_avx2.h"
#include "generation/compiled_template.h"
#include "phrase_data/byte_scan.h"

namespace talkmill {

namespace {

// Steps random states by one jump each and turns each new state into a word index, a window test
// or a tally. Each public function first offers the span to the lanes, which return how many
// states they took from the front; the scalar loop then starts at that number, so no state is
// jumped twice or left behind. With 19 states and lanes of eight, the lanes take 16 and the loop
// the last 3; without lanes it starts at 0. Both paths must give equal results, since the
// processor decides where they split.
void draw_one_at_a_time(std::span<uint32_t> states, size_t from, RandomJump jump, uint32_t start,
                        uint32_t count, std::span<uint32_t> words) {
    for (size_t i = from; i < states.size(); ++i) {
        states[i] = jump_state(jump, states[i]);
        words[i] = word_drawn(states[i], start, count);
    }
}

void within_one_at_a_time(std::span<uint32_t> states, size_t from, RandomJump jump, uint32_t count,
                          uint32_t low, uint32_t high, std::span<uint32_t> within) {
    for (size_t i = from; i < states.size(); ++i) {
        states[i] = jump_state(jump, states[i]);
        // One unsigned comparison tests both bounds, as an index below low wraps to a huge
        // distance. With low 3 and high 5, index 4 gives 1 < 2 and stays, 5 gives 2 and 2 wraps,
        // so both are cleared.
        if (scale_draw(states[i], count) - low >= high - low) {
            // Entries are only ever cleared, so calls for several windows narrow the same span;
            // the caller fills it with nonzero values first.
            within[i] = 0;
        }
    }
}

void tally_one_at_a_time(std::span<uint32_t> states, size_t from, RandomJump jump, uint32_t count,
                         const std::array<uint32_t, FEW_WORDS>& word_lengths,
                         std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies,
                         const FewPieces* pieces = nullptr, std::span<uint32_t> hashes = {}) {
    for (size_t i = from; i < states.size(); ++i) {
        states[i] = jump_state(jump, states[i]);
        // A start of 0 makes word an index within the class, which fits the tables only while
        // count is at most FEW_WORDS.
        const uint32_t word = word_drawn(states[i], 0, count);
        ++tallies[word];
        if (!lengths.empty()) {
            lengths[i] += word_lengths[word];
        }
        if (pieces != nullptr) {
            // The order of joining matters: a hash of 5, a power of 10 and a piece of 7 give 57.
            // Overflow wraps, as the joining modulo 2^32 wants.
            hashes[i] = hashes[i] * pieces->powers[word] + pieces->hashes[word];
        }
    }
}

}  // namespace

// The one test of the processor stands with the byte scans.
bool has_lanes() {
#if defined(__wasm_simd128__)
    return true;
#else
    // LANES_BUILT stands first, so a build without lanes never asks for the scan width.
    static const bool lanes = LANES_BUILT && widest_scan() == ScanWidth::VECTOR_32;
    return lanes;
#endif
}

void draw_words(std::span<uint32_t> states, RandomJump jump, uint32_t start, uint32_t count,
                std::span<uint32_t> words) {
    size_t done = 0;
    if constexpr (LANES_BUILT) {
        done = has_lanes() ? draw_in_lanes(states, jump, start, count, words) : 0;
    }
    draw_one_at_a_time(states, done, jump, start, count, words);
}

void draw_within(std::span<uint32_t> states, RandomJump jump, uint32_t count, uint32_t low,
                 uint32_t high, std::span<uint32_t> within) {
    size_t done = 0;
    if constexpr (LANES_BUILT) {
        done = has_lanes() ? within_in_lanes(states, jump, count, low, high, within) : 0;
    }
    within_one_at_a_time(states, done, jump, count, low, high, within);
}

void tally_few_words(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                     const std::array<uint32_t, FEW_WORDS>& word_lengths,
                     std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies) {
    size_t done = 0;
    if constexpr (LANES_BUILT) {
        done =
            has_lanes() ? tally_in_lanes(states, jump, count, word_lengths, lengths, tallies) : 0;
    }
    // Both paths add to the same tallies and neither resets them, so counts build up over calls
    // until the caller clears them.
    tally_one_at_a_time(states, done, jump, count, word_lengths, lengths, tallies);
}

void tally_few_joined(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                      const std::array<uint32_t, FEW_WORDS>& word_lengths,
                      std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies,
                      const FewPieces& pieces, std::span<uint32_t> hashes) {
    size_t done = 0;
    if constexpr (LANES_BUILT) {
        done = has_lanes() ? tally_joined_in_lanes(states, jump, count, word_lengths, lengths,
                                                   tallies, pieces, hashes)
                           : 0;
    }
    tally_one_at_a_time(states, done, jump, count, word_lengths, lengths, tallies, &pieces, hashes);
}

}  // namespace talkmill
