// The generator's draws and the scaling of a draw to an index.
#include "generation/random_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace talkmill {
namespace {

// The source is taken by value, so drawing here leaves the caller's state where it was.
std::vector<int16_t> draws(RandomSource source, int count) {
    std::vector<int16_t> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(random_next(source));
    }
    return values;
}

RandomSource seeded(uint16_t seed) {
    RandomSource source;
    random_seed(source, seed);
    return source;
}

// The inverse of the multiplier modulo 2^32, by Newton's iteration.
constexpr uint32_t inverse_multiplier() {
    // An odd number is its own inverse modulo 8, so the first guess has 3 correct low bits. Each
    // round doubles them, to 6, 12, 24 and 48, which passes 32 within the five rounds. Unsigned
    // wraparound supplies the modulus.
    uint32_t x = RANDOM_MULTIPLIER;
    for (int i = 0; i < 5; ++i) {
        x *= 2 - RANDOM_MULTIPLIER * x;
    }
    return x;
}
static_assert(inverse_multiplier() * RANDOM_MULTIPLIER == 1);

// A source whose next draw is draw.
RandomSource source_drawing(int16_t draw) {
    const uint32_t next_state = static_cast<uint32_t>(draw) << RANDOM_DRAW_SHIFT;
    // Undoes a step of multiply, then add, in reverse order: the increment comes off first, then
    // the inverse cancels the multiplier. The draw must not be negative.
    return RandomSource{(next_state - RANDOM_INCREMENT) * inverse_multiplier()};
}

TEST(RandomSource, KnownSequences) {
    EXPECT_EQ(draws(RandomSource{}, 5), (std::vector<int16_t>{346, 130, 10982, 1090, 11656}));
    EXPECT_EQ(draws(seeded(1), 5), (std::vector<int16_t>{346, 130, 10982, 1090, 11656}));
    // Seed 0 draws 0 and then follows the sequence of seed 1, one draw late.
    EXPECT_EQ(draws(seeded(0), 5), (std::vector<int16_t>{0, 346, 130, 10982, 1090}));
    EXPECT_EQ(draws(seeded(12345), 5), (std::vector<int16_t>{15301, 24996, 10921, 23577, 19316}));
}

TEST(RandomSource, SeedReplacesTheWholeState) {
    // The high half starts nonzero, so a seed that replaced just the low 16 bits would leave
    // 0xDEADFFFF.
    RandomSource source{0xDEADBEEF};
    random_seed(source, 0xFFFF);
    EXPECT_EQ(source.state, 0xFFFFu);
}

TEST(RandomSource, DrawsNeverLeaveTheirRange) {
    RandomSource source = seeded(4242);
    for (int i = 0; i < 100000; ++i) {
        const int16_t draw = random_next(source);
        ASSERT_GE(draw, 0);
        ASSERT_LE(draw, 32767);
    }
}

struct IndexCase {
    int16_t count;
    int16_t draw;
    int16_t index;
};

TEST(RandomSource, IndexScalesTheDraw) {
    // The index is count * draw / 32768, rounded down. For count 3, draw 10922 gives 32766 and
    // index 0, while 10923 gives 32769 and index 1. The largest draw stays below count, and count
    // 0 gives 0.
    const IndexCase cases[] = {
        {0, 0, 0},           {0, 32767, 0},      {1, 0, 0},     {1, 32767, 0}, {2, 16383, 0},
        {2, 16384, 1},       {2, 32767, 1},      {3, 10922, 0}, {3, 10923, 1}, {3, 21845, 1},
        {3, 21846, 2},       {3, 32767, 2},      {2000, 0, 0},  {2000, 16, 0}, {2000, 17, 1},
        {2000, 32767, 1999}, {1000, 32767, 999},
    };
    for (const IndexCase& c : cases) {
        RandomSource source = source_drawing(c.draw);
        ASSERT_EQ(random_next(source), c.draw) << "test set-up";
        // The check above used up the draw, so the source is built again.
        source = source_drawing(c.draw);
        EXPECT_EQ(random_index(source, c.count), c.index)
            << "count " << c.count << ", draw " << c.draw;
    }
}

TEST(RandomSource, IndexTakesOneDrawForEveryCount) {
    for (const int16_t count : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{2000}}) {
        RandomSource source = seeded(1);
        random_index(source, count);
        // 130 is the second draw of seed 1; a count that skipped its draw would show 346 here.
        EXPECT_EQ(random_next(source), 130) << "count " << count;
    }
}

}  // namespace
}  // namespace talkmill
