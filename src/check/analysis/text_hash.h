// A hash of byte texts that joins: the hash of two texts one after the other
// follows from theirs, so equal bytes cut apart differently hash alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace talkmill {

// Odd, so that its powers never vanish modulo 2^64.
inline constexpr uint64_t HASH_BASE = 0x9e3779b97f4a7c15;

// A text's length, its hash (byte i times HASH_BASE to the power length - 1
// - i, summed modulo 2^64) and HASH_BASE to the power length.
struct TextHash {
    uint64_t hash = 0;
    uint64_t power = 1;
    uint64_t length = 0;
};

// The hash of text.
inline TextHash hash_text(std::string_view text) {
    TextHash result;
    for (const char c : text) {
        result.hash = result.hash * HASH_BASE + static_cast<unsigned char>(c);
        result.power *= HASH_BASE;
    }
    result.length = text.size();
    return result;
}

// The hash of first followed by second.
inline TextHash joined(const TextHash& first, const TextHash& second) {
    return {first.hash * second.power + second.hash, first.power * second.power,
            first.length + second.length};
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
