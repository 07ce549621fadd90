// The word draws in WebAssembly's 128-bit lanes, the twins of the AVX2 ones
// (lanes_avx2.cpp) in the module built with them: four states take each
// step together, and a class of few words is counted in the lanes.
#include "check/analysis/lanes_avx2.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

namespace talkmill {

namespace {

constexpr size_t LANE_COUNT = 4;

// The lanes' jump and scaling for a class of count words.
struct LaneDraw {
    v128_t multiplier;
    v128_t increment;
    v128_t draw_mask;
    v128_t count;
};

LaneDraw lane_draw(RandomJump jump, uint32_t count) {
    return {wasm_u32x4_splat(jump.multiplier), wasm_u32x4_splat(jump.increment),
            wasm_u32x4_splat(RANDOM_DRAW_MASK), wasm_u32x4_splat(count)};
}

// Jumps the four states at state_at and gives the index of the word each draws.
inline v128_t draw_in_lane(const LaneDraw& draw, uint32_t* state_at) {
    const v128_t state =
        wasm_i32x4_add(wasm_i32x4_mul(wasm_v128_load(state_at), draw.multiplier), draw.increment);
    wasm_v128_store(state_at, state);
    const v128_t drawn = wasm_v128_and(wasm_u32x4_shr(state, RANDOM_DRAW_SHIFT), draw.draw_mask);
    return wasm_u32x4_shr(wasm_i32x4_mul(drawn, draw.count), RANDOM_SCALE_SHIFT);
}

size_t whole_lanes(size_t size) { return size - size % LANE_COUNT; }

}  // namespace

size_t draw_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t start, uint32_t count,
                     std::span<uint32_t> words) {
    const LaneDraw draw = lane_draw(jump, count);
    const v128_t starts = wasm_u32x4_splat(start);
    const size_t whole = whole_lanes(states.size());
    for (size_t i = 0; i < whole; i += LANE_COUNT) {
        wasm_v128_store(words.data() + i,
                        wasm_i32x4_add(draw_in_lane(draw, states.data() + i), starts));
    }
    return whole;
}

// An index lies in the window when its distance past low, wrapping below
// it, is at most the window's last.
size_t within_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t count, uint32_t low,
                       uint32_t high, std::span<uint32_t> within) {
    const LaneDraw draw = lane_draw(jump, count);
    const v128_t lows = wasm_u32x4_splat(low);
    const v128_t last = wasm_u32x4_splat(high - low - 1);
    const size_t whole = whole_lanes(states.size());
    for (size_t i = 0; i < whole; i += LANE_COUNT) {
        const v128_t past = wasm_i32x4_sub(draw_in_lane(draw, states.data() + i), lows);
        const v128_t in = wasm_i32x4_eq(wasm_u32x4_min(past, last), past);
        uint32_t* at = within.data() + i;
        wasm_v128_store(at, wasm_v128_and(wasm_v128_load(at), in));
    }
    return whole;
}

namespace {

// The eight entries of a table, in two registers, and the entry of each lane's
// index among them: a byte shuffle of each register.
struct LaneTable {
    v128_t low;
    v128_t high;
};

LaneTable lane_table(const std::array<uint32_t, FEW_WORDS>& entries) {
    static_assert(FEW_WORDS == 2 * LANE_COUNT);
    return {wasm_v128_load(entries.data()), wasm_v128_load(entries.data() + LANE_COUNT)};
}

inline v128_t entry_of(const LaneTable& table, v128_t word) {
    // The bytes of entry word: 4 * word + 0..3, past 15 (zero) in the low register.
    const v128_t bytes =
        wasm_i32x4_add(wasm_i32x4_mul(wasm_i32x4_shl(word, 2), wasm_u32x4_splat(0x01010101U)),
                       wasm_u32x4_splat(0x03020100U));
    return wasm_v128_or(
        wasm_i8x16_swizzle(table.low, bytes),
        wasm_i8x16_swizzle(table.high, wasm_i8x16_sub(bytes, wasm_i8x16_splat(16))));
}

// Each word's tally is a lane counter that gains one (subtracts -1) where
// the word is drawn; a word's length, and its piece of a hash, are picked
// from registers by its index.
template <bool JOINED>
size_t tally_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                   const std::array<uint32_t, FEW_WORDS>& word_lengths, std::span<uint32_t> lengths,
                   std::array<uint32_t, FEW_WORDS>& tallies, const FewPieces* pieces,
                   std::span<uint32_t> hashes) {
    const LaneDraw draw = lane_draw(jump, count);
    const LaneTable length_of = lane_table(word_lengths);
    LaneTable hash_of{};
    LaneTable power_of{};
    if constexpr (JOINED) {
        hash_of = lane_table(pieces->hashes);
        power_of = lane_table(pieces->powers);
    }
    v128_t counted[FEW_WORDS];
    for (v128_t& tally : counted) {
        tally = wasm_i32x4_splat(0);
    }
    const size_t whole = whole_lanes(states.size());
    for (size_t i = 0; i < whole; i += LANE_COUNT) {
        const v128_t word = draw_in_lane(draw, states.data() + i);
        for (uint32_t w = 0; w < FEW_WORDS; ++w) {
            counted[w] = wasm_i32x4_sub(counted[w], wasm_i32x4_eq(word, wasm_u32x4_splat(w)));
        }
        if (!lengths.empty()) {
            uint32_t* at = lengths.data() + i;
            wasm_v128_store(at, wasm_i32x4_add(wasm_v128_load(at), entry_of(length_of, word)));
        }
        if constexpr (JOINED) {
            uint32_t* at = hashes.data() + i;
            const v128_t joined = wasm_i32x4_mul(wasm_v128_load(at), entry_of(power_of, word));
            wasm_v128_store(at, wasm_i32x4_add(joined, entry_of(hash_of, word)));
        }
    }
    for (uint32_t w = 0; w < FEW_WORDS; ++w) {
        tallies[w] +=
            wasm_u32x4_extract_lane(counted[w], 0) + wasm_u32x4_extract_lane(counted[w], 1) +
            wasm_u32x4_extract_lane(counted[w], 2) + wasm_u32x4_extract_lane(counted[w], 3);
    }
    return whole;
}

}  // namespace

size_t tally_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                      const std::array<uint32_t, FEW_WORDS>& word_lengths,
                      std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies) {
    return tally_lanes<false>(states, jump, count, word_lengths, lengths, tallies, nullptr, {});
}

size_t tally_joined_in_lanes(std::span<uint32_t> states, RandomJump jump, uint32_t count,
                             const std::array<uint32_t, FEW_WORDS>& word_lengths,
                             std::span<uint32_t> lengths, std::array<uint32_t, FEW_WORDS>& tallies,
                             const FewPieces& pieces, std::span<uint32_t> hashes) {
    return tally_lanes<true>(states, jump, count, word_lengths, lengths, tallies, &pieces, hashes);
}

}  // namespace talkmill

#endif
