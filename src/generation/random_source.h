// The pseudo-random source: a 32-bit linear congruential generator whose
// draws run from 0 to 32767.
#pragma once

#include <cstdint>

namespace talkmill {

inline constexpr uint32_t RANDOM_MULTIPLIER = 22695477;
inline constexpr uint32_t RANDOM_INCREMENT = 1;
inline constexpr int RANDOM_DRAW_SHIFT = 16;
inline constexpr uint32_t RANDOM_DRAW_MASK = 0x7FFF;
inline constexpr int RANDOM_SCALE_SHIFT = 15;
// Seeds are 16 bits wide: a data file has this many different runs.
inline constexpr uint32_t SEED_COUNT = 65536;

// The generator's whole state; an unseeded source starts at 1.
struct RandomSource {
    uint32_t state = 1;
};

// Sets the state to the seed, zero-extended.
void random_seed(RandomSource& source, uint16_t seed);

// Advances the state one step and returns bits 16 to 30 of the new state.
int16_t random_next(RandomSource& source);

// Scales one draw to an index below count (0 for a count of 0 or 1).
int16_t random_index(RandomSource& source, int16_t count);

}  // namespace talkmill
