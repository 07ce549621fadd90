// The generator's step and the scaling of a draw to a table index.
#include "generation/random_source.h"

namespace talkmill {

// Keeps the generator in one 32-bit state: both kinds of draw step it before reading it, and
// random_jumps folds several steps into one.
void random_seed(RandomSource& source, uint16_t seed) { source.state = seed; }

int16_t random_next(RandomSource& source) {
    source.state = random_step(source.state);
    return static_cast<int16_t>((source.state >> RANDOM_DRAW_SHIFT) & RANDOM_DRAW_MASK);
}

int16_t random_index(RandomSource& source, int16_t count) {
    source.state = random_step(source.state);
    return static_cast<int16_t>(scale_draw(source.state, static_cast<uint32_t>(count)));
}

std::vector<RandomJump> random_jumps(size_t max_steps) {
    std::vector<RandomJump> jumps(max_steps + 1);
    for (size_t k = 1; k <= max_steps; ++k) {
        // One more step turns m*s + c into (a*m)*s + (a*c + 1), modulo 2^32: an increment of 1 is
        // followed by 22695478.
        jumps[k] = {jumps[k - 1].multiplier * RANDOM_MULTIPLIER,
                    random_step(jumps[k - 1].increment)};
    }
    return jumps;
}

}  // namespace talkmill
