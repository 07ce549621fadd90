// The two hashes of byte texts that the analysis keeps, both of which join:
// the hash of two texts one after the other follows from theirs, so equal
// bytes cut apart differently hash alike. WrappingHash is a filter, one
// multiply a piece, and every match of it is compared again; PrimeHash
// decides where comparing stops, so its base is drawn at random.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace talkmill {

// Odd, so that its powers never vanish modulo 2^64.
inline constexpr uint64_t HASH_BASE = 0x9e3779b97f4a7c15;

// A text's length, its hash (byte i times HASH_BASE to the power length - 1
// - i, summed modulo 2^64) and HASH_BASE to the power length.
struct WrappingHash {
    uint64_t hash = 0;
    uint64_t power = 1;
    uint64_t length = 0;
};

// The wrapping hash of text.
inline WrappingHash wrapping_hash(std::string_view text) {
    WrappingHash result;
    for (const char c : text) {
        result.hash = result.hash * HASH_BASE + static_cast<unsigned char>(c);
        result.power *= HASH_BASE;
    }
    result.length = text.size();
    return result;
}

// The hash of first followed by second.
inline WrappingHash joined(const WrappingHash& first, const WrappingHash& second) {
    return {first.hash * second.power + second.hash, first.power * second.power,
            first.length + second.length};
}

// A text's hash modulo the prime 2^61 - 1 (byte i times a base to the power
// length - 1 - i), the base to the power length, and its length. The base
// is drawn at random for each run of the checker, so that no file can make
// two of its texts hash alike on purpose: two different texts of length L
// do with a chance of at most L / 2^61.
struct PrimeHash {
    uint64_t hash = 0;
    uint64_t power = 1;
    uint64_t length = 0;
};

namespace prime_hash_detail {

inline constexpr uint64_t PRIME = (uint64_t{1} << 61) - 1;
inline constexpr int PRIME_BITS = 61;

__extension__ using Wide = unsigned __int128;  // g++ and clang have it

// x modulo PRIME, for x below 2^122.
inline uint64_t reduced(Wide x) {
    uint64_t sum = static_cast<uint64_t>(x & PRIME) + static_cast<uint64_t>(x >> PRIME_BITS);
    sum = (sum & PRIME) + (sum >> PRIME_BITS);
    return sum >= PRIME ? sum - PRIME : sum;
}

inline uint64_t times_mod(uint64_t a, uint64_t b) { return reduced(static_cast<Wide>(a) * b); }

inline uint64_t plus_mod(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum >= PRIME ? sum - PRIME : sum;
}

// The base, drawn once, and its powers up to the fourth (text_hash.cpp).
const std::array<uint64_t, 5>& base_powers();

}  // namespace prime_hash_detail

// The prime hash of text, four bytes at a time, so that one multiply waits
// on the one before, not four.
PrimeHash prime_hash(std::string_view text);

// Joins piece onto whole with one multiply; whole's power is left as it was.
inline void append_hash(PrimeHash& whole, const PrimeHash& piece) {
    using namespace prime_hash_detail;
    whole.hash = plus_mod(times_mod(whole.hash, piece.power), piece.hash);
    whole.length += piece.length;
}

// Spreads a key's bits, so that keys that differ a little land far apart.
inline uint64_t mixed(uint64_t key) {
    constexpr uint64_t KEY_MIX = 0xff51afd7ed558ccd;
    constexpr int KEY_SHIFT = 33;
    key ^= key >> KEY_SHIFT;
    key *= KEY_MIX;
    return key ^ (key >> KEY_SHIFT);
}

}  // namespace talkmill
