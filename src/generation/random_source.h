// The pseudo-random source: a 32-bit linear congruential generator whose
// draws run from 0 to 32767.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talkmill {

inline constexpr uint32_t RANDOM_MULTIPLIER = 22695477;
inline constexpr uint32_t RANDOM_INCREMENT = 1;
inline constexpr int RANDOM_DRAW_SHIFT = 16;
inline constexpr uint32_t RANDOM_DRAW_MASK = 0x7FFF;
inline constexpr int RANDOM_SCALE_SHIFT = 15;
// Seeds are 16 bits wide: a data file has this many different runs.
inline constexpr uint32_t SEED_COUNT = 65536;

// The state one step after state.
constexpr uint32_t random_step(uint32_t state) {
    return state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
}

// Scales the draw of a state just stepped to into an index below count: from
// the draw's high part, not as a remainder. Counts stay below 2^16, so the
// product stays below 2^31.
constexpr uint32_t scale_draw(uint32_t state, uint32_t count) {
    return (count * ((state >> RANDOM_DRAW_SHIFT) & RANDOM_DRAW_MASK)) >> RANDOM_SCALE_SHIFT;
}

// The generator's jump ahead: some number of steps from any state s lead to
// multiplier * s + increment (mod 2^32).
struct RandomJump {
    uint32_t multiplier = 1;
    uint32_t increment = 0;
};

constexpr uint32_t jump_state(RandomJump jump, uint32_t state) {
    return jump.multiplier * state + jump.increment;
}

// The jumps of 0, 1, ... max_steps steps, indexed by their number of steps.
std::vector<RandomJump> random_jumps(size_t max_steps);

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
