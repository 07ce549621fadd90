// The word draws in AVX2 lanes: the same jump and the same class for every
// state, so that eight states take each step together. A class of few words
// is counted in the lanes themselves, where counting in memory would make
// each count wait for the one before.
#include "check/analysis/lanes_avx2.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace talkmill {

namespace {

constexpr size_t LANE_COUNT = 8;

// The lanes' jump and scaling for a class of count words.
struct LaneDraw {
    __m256i multiplier;
    __m256i increment;
    __m256i draw_mask;
    __m256i count;
};

__attribute__((target("avx2"))) LaneDraw lane_draw(RandomJump jump, uint32_t count) {
    return {_mm256_set1_epi32(static_cast<int>(jump.multiplier)),
            _mm256_set1_epi32(static_cast<int>(jump.increment)),
            _mm256_set1_epi32(static_cast<int>(RANDOM_DRAW_MASK)),
            _mm256_set1_epi32(static_cast<int>(count))};
}

// Jumps the eight states at state_at and gives the index of the word each draws.
__attribute__((target("avx2"))) inline __m256i draw_in_lane(const LaneDraw& draw,
                                                            uint32_t* state_at) {
    auto* at = reinterpret_cast<__m256i*>(state_at);
    const __m256i state = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_loadu_si256(at), draw.multiplier), draw.increment);
    _mm256_storeu_si256(at, state);
    const __m256i drawn =
        _mm256_and_si256(_mm256_srli_epi32(state, RANDOM_DRAW_SHIFT), draw.draw_mask);
    return _mm256_srli_epi32(_mm256_mullo_epi32(drawn, draw.count), RANDOM_SCALE_SHIFT);
}

size_t whole_lanes(size_t size) { return size - size % LANE_COUNT; }

// Each word's tally is a lane counter that gains one (subtracts -1) where
// the word is drawn; a word's length, and its piece of a hash, are picked
// from a register by its index.
template <bool JOINED>
__attribute__((target("avx2"))) inline size_t tally_lanes(
    std::span<uint32_t> states, RandomJump jump, uint32_t count,
    const std::array<uint32_t, FEW_WORDS>& word_lengths, std::span<uint32_t> lengths,
    std::array<uint32_t, FEW_WORDS>& tallies, const FewPieces* pieces, std::span<uint32_t> hashes) {
    const LaneDraw draw = lane_draw(jump, count);
    const __m256i length_of =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word_lengths.data()));
    __m256i hash_of = _mm256_setzero_si256();
    __m256i power_of = _mm256_setzero_si256();
    if constexpr (JOINED) {
        hash_of = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pieces->hashes.data()));
        power_of = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pieces->powers.data()));
    }
    __m256i counted[FEW_WORDS];
    for (__m256i& tally : counted) {
        tally = _mm256_setzero_si256();
    }
    const size_t whole = whole_lanes(states.size());
    for (size_t i = 0; i < whole; i += LANE_COUNT) {
        const __m256i word = draw_in_lane(draw, states.data() + i);
        for (uint32_t w = 0; w < FEW_WORDS; ++w) {
            counted[w] = _mm256_sub_epi32(
                counted[w], _mm256_cmpeq_epi32(word, _mm256_set1_epi32(static_cast<int>(w))));
        }
        if (!lengths.empty()) {
            auto* at = reinterpret_cast<__m256i*>(lengths.data() + i);
            _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at),
                                                     _mm256_permutevar8x32_epi32(length_of, word)));
        }
        if constexpr (JOINED) {
            auto* at = reinterpret_cast<__m256i*>(hashes.data() + i);
            const __m256i joined = _mm256_mullo_epi32(_mm256_loadu_si256(at),
                                                      _mm256_permutevar8x32_epi32(power_of, word));
            _mm256_storeu_si256(
                at, _mm256_add_epi32(joined, _mm256_permutevar8x32_epi32(hash_of, word)));
        }
    }
    for (uint32_t w = 0; w < FEW_WORDS; ++w) {
        alignas(32) std::array<uint32_t, LANE_COUNT> lanes;
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.data()), counted[w]);
        for (const uint32_t lane : lanes) {
            tallies[w] += lane;
        }
    }
    return whole;
}

}  // namespace

__attribute__((target("avx2"))) size_t draw_in_lanes(std::span<uint32_t> states, RandomJump jump,
                                                     uint32_t start, uint32_t count,
                                                     std::span<uint32_t> words) {
    const LaneDraw draw = lane_draw(jump, count);
    const __m256i starts = _mm256_set1_epi32(static_cast<int>(start));
    const size_t whole = whole_lanes(states.size());
    for (size_t i = 0; i < whole; i += LANE_COUNT) {
        const __m256i word = _mm256_add_epi32(draw_in_lane(draw, states.data() + i), starts);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.data() + i), word);
    }
    return whole;
}

// An index lies in the window when its distance past low, wrapping below
// it, is at most the window's last.
__attribute__((target("avx2"))) size_t within_in_lanes(std::span<uint32_t> states, RandomJump jump,
                                                       uint32_t count, uint32_t low, uint32_t high,
                                                       std::span<uint32_t> within) {
    const LaneDraw draw = lane_draw(jump, count);
    const __m256i lows = _mm256_set1_epi32(static_cast<int>(low));
    const __m256i last = _mm256_set1_epi32(static_cast<int>(high - low - 1));
    const size_t whole = whole_lanes(states.size());
    for (size_t i = 0; i < whole; i += LANE_COUNT) {
        const __m256i past = _mm256_sub_epi32(draw_in_lane(draw, states.data() + i), lows);
        const __m256i in = _mm256_cmpeq_epi32(_mm256_min_epu32(past, last), past);
        auto* at = reinterpret_cast<__m256i*>(within.data() + i);
        _mm256_storeu_si256(at, _mm256_and_si256(_mm256_loadu_si256(at), in));
    }
    return whole;
}

__attribute__((target("avx2"))) size_t tally_in_lanes(
    std::span<uint32_t> states, RandomJump jump, uint32_t count,
    const std::array<uint32_t, FEW_WORDS>& word_lengths, std::span<uint32_t> lengths,
    std::array<uint32_t, FEW_WORDS>& tallies) {
    return tally_lanes<false>(states, jump, count, word_lengths, lengths, tallies, nullptr, {});
}

__attribute__((target("avx2"))) size_t tally_joined_in_lanes(
    std::span<uint32_t> states, RandomJump jump, uint32_t count,
    const std::array<uint32_t, FEW_WORDS>& word_lengths, std::span<uint32_t> lengths,
    std::array<uint32_t, FEW_WORDS>& tallies, const FewPieces& pieces, std::span<uint32_t> hashes) {
    return tally_lanes<true>(states, jump, count, word_lengths, lengths, tallies, &pieces, hashes);
}

}  // namespace talkmill

#endif
