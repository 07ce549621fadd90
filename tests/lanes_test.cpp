// The draws stepped side by side against the generator stepped one state at
// a time, for whole lanes, part lanes and none.
#include "check/analysis/lanes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "generation/compiled_template.h"

namespace talkmill {
namespace {

// Runs draw_words, draw_within, tally_few_words and tally_few_joined on random states and compares
// what they leave behind with a loop over the single-state functions. The calls change the states
// in place, so each case copies its inputs first, moves the copy on by the same jump and then
// compares states as well as results. Sizes 7, 8 and 9 sit around a group of eight, and 31 is
// three such groups and seven over. Each test seeds one engine and shares it among its cases, so
// adding or reordering cases changes the states that later ones get.
constexpr size_t SIZES[] = {0, 1, 7, 8, 9, 31, 1000};

// Takes the engine by reference, so successive calls give different states. The cast is there
// because the engine's result type may be wider than 32 bits, though its values are not.
std::vector<uint32_t> random_states(size_t size, std::mt19937& random) {
    std::vector<uint32_t> states(size);
    for (uint32_t& state : states) {
        state = static_cast<uint32_t>(random());
    }
    return states;
}

TEST(Lanes, DrawWordsStepsEachStateAsTheGeneratorDoes) {
    std::mt19937 random(7);
    const std::vector<RandomJump> jumps = random_jumps(300);
    for (const size_t size : SIZES) {
        for (const uint32_t count : {1U, 2U, 9U, 400U, 2000U}) {
            // The step count is also the index into jumps, so the table asked for above must reach
            // past the largest one, 249.
            for (const size_t steps : {1U, 2U, 249U}) {
                std::vector<uint32_t> states = random_states(size, random);
                std::vector<uint32_t> expected_states = states;
                std::vector<uint32_t> words(size);
                draw_words(states, jumps[steps], 100, count, words);
                for (size_t i = 0; i < size; ++i) {
                    for (size_t step = 0; step < steps; ++step) {
                        // Single steps rather than jump_state: this is where a jump is held to the
                        // steps it stands for, while the other tests take jump_state as their
                        // model.
                        expected_states[i] = random_step(expected_states[i]);
                    }
                    EXPECT_EQ(states[i], expected_states[i]) << size << " " << count << " " << i;
                    EXPECT_EQ(words[i], word_drawn(expected_states[i], 100, count))
                        << size << " " << count << " " << i;
                }
            }
        }
    }
}

TEST(Lanes, DrawWithinKeepsTheStatesThatDrawFromTheWindow) {
    std::mt19937 random(13);
    const RandomJump jump = random_jumps(3)[3];
    struct Window {
        uint32_t count, low, high;
    };
    // Windows are half open: {9, 3, 4} keeps the draw 3 alone, and {2000, 0, 1999} turns away
    // 1999.
    const Window windows[] = {{1, 0, 1},          {2, 1, 2},       {9, 0, 8},        {9, 3, 4},
                              {2000, 1999, 2000}, {2000, 0, 1999}, {2000, 700, 1300}};
    for (const size_t size : SIZES) {
        for (const Window& window : windows) {
            std::vector<uint32_t> states = random_states(size, random);
            std::vector<uint32_t> expected_states = states;
            std::vector<uint32_t> within(size);
            for (size_t i = 0; i < size; ++i) {
                // With size 7, entries 0, 3 and 6 start cleared. The model below only ever clears,
                // so a 1 written for a draw inside the window would show up there.
                within[i] = i % 3 == 0 ? 0 : 1;  // cleared ones stay cleared
            }
            std::vector<uint32_t> expected = within;
            draw_within(states, jump, window.count, window.low, window.high, within);
            for (size_t i = 0; i < size; ++i) {
                // Every state moves on, also where the entry was already cleared.
                expected_states[i] = jump_state(jump, expected_states[i]);
                const uint32_t drawn = scale_draw(expected_states[i], window.count);
                if (drawn < window.low || drawn >= window.high) {
                    expected[i] = 0;
                }
            }
            EXPECT_EQ(states, expected_states) << size << " " << window.count << " " << window.low;
            EXPECT_EQ(within, expected) << size << " " << window.count << " " << window.low;
        }
    }
}

// tally_few_words, and tally_few_joined, which also joins each word's piece
// onto its state's hash.
TEST(Lanes, TallyFewWordsCountsMeasuresAndHashesEachDraw) {
    std::mt19937 random(11);
    const std::array<uint32_t, FEW_WORDS> word_lengths = {3, 1, 4, 1, 5, 9, 2, 6};
    const FewPieces pieces = {
        {0x9e3779b9, 7, 0xdeadbeef, 0, 1, 0x12345678, 0xffffffff, 42},
        {0x85ebca6b, 1, 3, 0xc2b2ae35, 0x27d4eb2f, 5, 0xffffffff, 0x165667b1}};
    const RandomJump jump = random_jumps(5)[5];
    for (const size_t size : SIZES) {
        for (uint32_t count = 1; count <= FEW_WORDS; ++count) {
            for (const bool with_lengths : {false, true}) {
                for (const bool joined : {false, true}) {
                    // Reads as size, count, with_lengths, joined: "9 3 1 0" is nine states, three
                    // words, lengths measured, no hashes.
                    const std::string what = std::to_string(size) + " " + std::to_string(count) +
                                             " " + std::to_string(with_lengths) + " " +
                                             std::to_string(joined);
                    std::vector<uint32_t> states = random_states(size, random);
                    std::vector<uint32_t> expected_states = states;
                    // Empty lengths go in when nothing is to be measured. Otherwise each starts at
                    // 10, so that adding differs from overwriting: drawing word 2, of length 4,
                    // must give 14.
                    std::vector<uint32_t> lengths(with_lengths ? size : 0, 10);
                    std::vector<uint32_t> expected_lengths = lengths;
                    std::vector<uint32_t> hashes = random_states(size, random);
                    std::vector<uint32_t> expected_hashes = hashes;
                    std::array<uint32_t, FEW_WORDS> tallies{};
                    tallies[0] = 1;  // tallies are added to
                    std::array<uint32_t, FEW_WORDS> expected_tallies = tallies;
                    if (joined) {
                        tally_few_joined(states, jump, count, word_lengths, lengths, tallies,
                                         pieces, hashes);
                    } else {
                        tally_few_words(states, jump, count, word_lengths, lengths, tallies);
                    }
                    for (size_t i = 0; i < size; ++i) {
                        expected_states[i] = jump_state(jump, expected_states[i]);
                        // Starting from 0 lets the word serve directly as an index into the
                        // tallies, lengths and pieces.
                        const uint32_t word = word_drawn(expected_states[i], 0, count);
                        ++expected_tallies[word];
                        if (with_lengths) {
                            expected_lengths[i] += word_lengths[word];
                        }
                        if (joined) {
                            // The old hash is multiplied before the piece's hash is added, and
                            // only the low 32 bits are kept: 5 with power 7 and hash 1 becomes 36.
                            expected_hashes[i] =
                                expected_hashes[i] * pieces.powers[word] + pieces.hashes[word];
                        }
                    }
                    EXPECT_EQ(states, expected_states) << what;
                    EXPECT_EQ(tallies, expected_tallies) << what;
                    EXPECT_EQ(lengths, expected_lengths) << what;
                    EXPECT_EQ(hashes, expected_hashes) << what;
                }
            }
        }
    }
}

}  // namespace
}  // namespace talkmill
