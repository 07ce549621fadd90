// The generator's step and the scaling of a draw to a table index.
#include "generation/random_source.h"

namespace talkmill {

void random_seed(RandomSource& source, uint16_t seed) { source.state = seed; }

int16_t random_next(RandomSource& source) {
    source.state = source.state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    return static_cast<int16_t>((source.state >> RANDOM_DRAW_SHIFT) & RANDOM_DRAW_MASK);
}

int16_t random_index(RandomSource& source, int16_t count) {
    const int32_t draw = random_next(source);
    // Scaled from the draw's high part, not taken as a remainder; the counts
    // met here are at most 2000, so the product stays below 2^31.
    const int32_t product =
        static_cast<int32_t>(static_cast<uint32_t>(count) * static_cast<uint32_t>(draw));
    return static_cast<int16_t>(product / (int32_t{1} << RANDOM_SCALE_SHIFT));
}

}  // namespace talkmill
