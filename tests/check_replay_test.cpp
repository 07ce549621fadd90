// The checker's replay by arithmetic against the full expansion of every
// run, its totals and the seeds its notes name.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "check/analysis/lanes.h"
#include "check/analysis/replay.h"
#include "check/output/report.h"
#include "program_run.h"
#include "test_support.h"

namespace talkmill {
namespace {

// A file that loads without a fault, checked.
CheckResult load_and_check(const std::string& bytes) {
    CheckResult loaded = test::check_text(bytes);
    EXPECT_EQ(loaded.load.fault, LoadFault::NONE);
    return loaded;
}

// Random files that fail some runs, whose outputs tell every draw apart.
constexpr test::RandomFileShape RANDOM_SHAPE = {
    .classes = 5, .templates = 12, .distinct_texts = true};

// Templates of 2, 3 ... count + 1 placeholders: each a jump of its own.
std::string few_jumps_apart(int count) {
    std::string templates;
    for (int draws = 2; draws <= count + 1; ++draws) {
        templates += "?" + test::repeat("[a]", draws) + "\n";
    }
    return templates;
}

// Words w0, w1 ... each a line.
std::string numbered_words(int count) {
    std::string words;
    for (int w = 0; w < count; ++w) {
        words += "w" + std::to_string(w) + "\n";
    }
    return words;
}

std::vector<std::string> replay_files() {
    std::vector<std::string> files = {
        "?fine [a]\n?bad [a\n?odd [b]\n*a\nx\n",
        "*a\nx\n",  // no templates
        "?[a][b][c]\n?[a\n?[c][c][c][c][c]\n*a\nx\ny\n*b\n*c\np\nq\nr\n",
        test::repeat("?[a] [a]\n", 997) + "?[gone]\n?[a\n?[a][a][a][a][a][a][a][a]\n*a\nx\n",
        "?[a][b]\n?[b] then [zz] then [a\n?[]\n*\n*a\nx\ny\n*b\np\nq\nr\n",
        // One template in 900 draws from a class too big for every word to come up.
        test::repeat("?x\n", 899) + "?[big]\n*big\n" + test::repeat("w\n", 400),
        // Most templates share the jump of one number of draws: eight that do
        // not, one of them first and faulty, are stepped one way; nine another.
        "?[a\n" + test::repeat("?[a]\n", 30) + few_jumps_apart(7) + "*a\nx\ny\n",
        "?[a\n" + test::repeat("?[a]\n", 30) + few_jumps_apart(8) + "*a\nx\ny\n",
        // Eight templates, whose jumps the lanes pick from a register: none
        // faulty, and one.
        few_jumps_apart(8) + "*a\nx\ny\n",
        "?[a\n" + few_jumps_apart(7) + "*a\nx\ny\n",
        // The same eight first, before those that share a jump.
        few_jumps_apart(7) + "?[a\n" + test::repeat("?[a]\n", 30) + "*a\nx\ny\n",
        // Most runs end at a missing class early, and one template in 301
        // draws from a class too big for every word to come up: a run that has
        // ended prints no more words
        // (the runs that end at once step on from one state, which here draws [big]).
        "?[a][a][zz]\n?[big]\n" + test::repeat("?[a][a][zz]\n", 299) + "*a\nx\ny\n*big\n" +
            test::repeat("w\n", 500),
        // One template in 900 draws two classes too big for every word to come
        // up: the second class's words are drawn a step past the first's.
        test::repeat("?x\n", 899) + "?[big] [large]\n*big\n" + test::repeat("w\n", 400) +
            "*large\n" + test::repeat("v\n", 400),
        // The last seed's run draws [big] first, and its word no other run prints.
        test::repeat("?x\n", 600) + "?[big]\n" + test::repeat("?x\n", 399) + "*big\n" +
            numbered_words(1995),
    };
    std::mt19937 random(4711);
    for (int round = 0; round < 16; ++round) {
        files.push_back(test::random_data_file(random, RANDOM_SHAPE));
    }
    return files;
}

TEST(Replay, AgreesWithTheFullExpansionOfEveryRun) {
    auto expected = std::make_unique<RunEndings>();
    auto lanes = std::make_unique<RunEndings>();
    auto one_at_a_time = std::make_unique<RunEndings>();
    WordsPrinted printed{}, words_in_lanes{}, words_one_at_a_time{};
    int files_with_failing_runs = 0;
    int files_with_unprinted_words = 0;
    for (const std::string& file : replay_files()) {
        const CheckResult loaded = load_and_check(file);
        test::expand_every_run(*loaded.store, *expected, printed);
        replay_endings(loaded.compiled, *lanes);
        replay_endings(loaded.compiled, *one_at_a_time, Stepping::ONE_AT_A_TIME);
        uint32_t failing = 0;
        for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
            failing += (*expected)[seed] == NO_FAULT ? 0 : 1;
            ASSERT_EQ((*lanes)[seed], (*expected)[seed]) << file << "seed " << seed;
            ASSERT_EQ((*one_at_a_time)[seed], (*expected)[seed]) << file << "seed " << seed;
        }
        files_with_failing_runs += failing > 0 && failing < SEED_COUNT ? 1 : 0;
        EXPECT_EQ(failing > 0, loaded.report->errors > 0) << file;
        EXPECT_EQ(loaded.runs->failing_runs, failing) << file;
        replay_words(*loaded.report, *loaded.store, loaded.compiled, words_in_lanes);
        replay_words(*loaded.report, *loaded.store, loaded.compiled, words_one_at_a_time,
                     Stepping::ONE_AT_A_TIME);
        int16_t unprinted = 0;
        for (int16_t w = 0; w < loaded.store->word_count; ++w) {
            const auto at = static_cast<size_t>(w);
            ASSERT_EQ(words_in_lanes[at], printed[at]) << file << "word " << w;
            ASSERT_EQ(words_one_at_a_time[at], printed[at]) << file << "word " << w;
            ASSERT_EQ((*loaded.printed)[at], printed[at]) << file << "word " << w;
            unprinted = static_cast<int16_t>(unprinted + (printed[at] ? 0 : 1));
        }
        files_with_unprinted_words += unprinted > 0 && unprinted < loaded.store->word_count;
    }
    EXPECT_GT(files_with_failing_runs, 5) << "the files should fail some runs but not all";
    EXPECT_GT(files_with_unprinted_words, 3) << "the files should print some words but not all";
}

// The default stepping above is the lanes' wherever the processor has them,
// so that both ways are held to the full expansion.
TEST(Replay, StepsInLanesWhereTheProcessorHasThem) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(has_lanes(), __builtin_cpu_supports("avx2") != 0);
#else
    EXPECT_FALSE(has_lanes());
#endif
}

// The full expansion that the replay is held to writes what the program writes.
TEST(Replay, TheFullExpansionIsTheProgramsRun) {
    std::mt19937 random(1234);
    for (int round = 0; round < 6; ++round) {
        const std::string file = test::random_data_file(random, RANDOM_SHAPE);
        const CheckResult loaded = load_and_check(file);
        test::TempDir dir;
        dir.write("talkmill.dat", file);
        for (const uint16_t seed : {uint16_t{0}, uint16_t{777}, uint16_t{65535}}) {
            test::Capture replayed;
            const ExpansionResult result = fuzz::program_run(*loaded.store, seed, replayed.get());
            const test::RunResult program =
                test::run_program_in(dir, {.clock = test::clock_for_seed(seed)});
            EXPECT_EQ(program.out, replayed.text()) << file << "seed " << seed;
            EXPECT_EQ(program.status, result.fault == ExpansionFault::NONE ? 0 : 1)
                << file << "seed " << seed;
        }
    }
}

TEST(Replay, Totals) {
    struct Case {
        std::string file;
        uint32_t failing;
        std::vector<std::pair<int16_t, uint32_t>> ended;  // template, runs it ends
    };
    const Case cases[] = {
        {"?fine [a]\n?bad [a\n?odd [b]\n*a\nx\n", 65536, {{1, 32778}, {2, 32758}}},
        {test::repeat("?[a] [a]\n", 997) + "?[gone]\n?[a\n?[a][a][a][a][a][a][a][a]\n*a\nx\n",
         2601,
         {{997, 1289}, {998, 1312}}},
        {"?[a][b]\n?[b] then [zz] then [a\n?[]\n*\n*a\nx\ny\n*b\np\nq\nr\n", 65515, {{1, 65515}}},
        {"?[a]\n*a\nx\n", 0, {}},
    };
    for (const Case& c : cases) {
        const CheckResult loaded = load_and_check(c.file);
        const RunsReport& runs = *loaded.runs;
        EXPECT_EQ(runs.failing_runs, c.failing) << c.file;
        for (const auto& [phrase, ended] : c.ended) {
            EXPECT_EQ(runs.runs_ended[static_cast<size_t>(phrase)], ended) << c.file << phrase;
        }
    }
}

TEST(Replay, NamesTheNextSeedFromTheFirstOn) {
    const CheckResult loaded = load_and_check("?fine [a]\n?bad [a\n?odd [b]\n*a\nx\n");
    auto endings = std::make_unique<RunEndings>();
    replay_endings(loaded.compiled, *endings);
    for (const uint16_t first : {uint16_t{0}, uint16_t{4711}, uint16_t{65535}}) {
        const RunsReport runs = replay_all_runs(loaded.compiled, first);
        for (const size_t phrase : {size_t{1}, size_t{2}}) {
            const uint16_t seed = runs.next_seed[phrase];
            EXPECT_EQ((*endings)[seed], static_cast<int16_t>(phrase));
            for (uint16_t earlier = first; earlier != seed; ++earlier) {
                ASSERT_NE((*endings)[earlier], static_cast<int16_t>(phrase)) << earlier;
            }
        }
    }
}

}  // namespace
}  // namespace talkmill
