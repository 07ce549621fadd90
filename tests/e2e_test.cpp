// The built program, run in a temporary directory with its own data file:
// standard output, standard error and exit status, checked exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace talkmill {
namespace {

using test::clock_for_seed;
using test::Output;
using test::run_program_in;
using test::RunOptions;
using test::RunResult;
using test::TempDir;

// The time is 64800 + 720 + 17 = 65537 seconds into 1970, which is 65536 + 1, so a seed of 16 bits
// keeps just the 1.
constexpr const char* SEED_1_CLOCK = "1970-01-01 18:12:17";
// This is 86400 + 43200 + 1440 + 33 = 131073 seconds, or 2 * 65536 + 1: a different time that
// leaves the same seed.
constexpr const char* SEED_1_CLOCK_A_PERIOD_LATER = "1970-01-02 12:24:33";

const std::string WORKED_EXAMPLE = "?[a][b]\n*a\nx\ny\n*b\np\nq\nr\n";
// Twenty phrases, each led by a line feed and none ended by one, so the output stops without a
// final line feed.
const std::string WORKED_EXAMPLE_SEED_1 =
    "\nxq\nxp\nxr\nxq\nyq\nxr\nyr\nxq\nyr\nxq\nyq\nxq\nyq\nyq\nxp\nyp\nyq\nyp\nxq\nyp";

// All three checks are EXPECTs, so a failing run shows its output, its message and its status
// together instead of stopping at the first mismatch.
void expect_run(const RunResult& actual, const std::string& out, const std::string& err,
                int status) {
    EXPECT_EQ(actual.out, out) << "standard output, expected:\n"
                               << test::visible(out) << "\nactual:\n"
                               << test::visible(actual.out);
    EXPECT_EQ(actual.err, err) << "standard error";
    EXPECT_EQ(actual.status, status) << "exit status";
}

TEST(Program, SeedOneRunOfTheWorkedExample) {
    TempDir dir;
    dir.write("talkmill.dat", WORKED_EXAMPLE);
    expect_run(run_program_in(dir, {.clock = SEED_1_CLOCK}), WORKED_EXAMPLE_SEED_1, "", 0);
}

TEST(Program, ClockIsTheOnlySeed) {
    TempDir dir;
    dir.write("talkmill.dat", WORKED_EXAMPLE);
    // Ties the constant to the helper: the other tests take their clocks from clock_for_seed, and
    // both must mean the same seed.
    ASSERT_EQ(clock_for_seed(1), SEED_1_CLOCK);
    expect_run(run_program_in(dir, {.clock = SEED_1_CLOCK_A_PERIOD_LATER}), WORKED_EXAMPLE_SEED_1,
               "", 0);
    // Arguments that look like a seed, an option, an empty word and a file name must leave the
    // output as it was.
    expect_run(run_program_in(dir, {.arguments = {"--seed", "9", "-h", "", "talkmill.dat"},
                                    .clock = SEED_1_CLOCK}),
               WORKED_EXAMPLE_SEED_1, "", 0);
    // Without a seed that prints something else, the two checks above would also pass for a
    // program that ignores the clock.
    const RunResult other = run_program_in(dir, {.clock = clock_for_seed(2)});
    EXPECT_NE(other.out, WORKED_EXAMPLE_SEED_1);
    EXPECT_EQ(other.status, 0);
}

TEST(Program, MissingDataFile) {
    const std::string message = "ERROR: Unable to open talkmill.dat\n";
    TempDir empty;
    expect_run(run_program_in(empty), "", message, 1);
    expect_run(run_program_in(empty, {.arguments = {"talkmill.dat"}}), "", message, 1);
    TempDir dir;
    dir.write("talkmill.dat", WORKED_EXAMPLE);
    std::filesystem::create_directory(dir.path() / "sub");
    // The data file exists one level up, so this fails only because the program looks in its
    // working directory and nowhere else.
    expect_run(run_program_in(dir, {.directory = "sub"}), "", message, 1);
}

TEST(Program, DirectoryNamedLikeTheDataFile) {
    TempDir dir;
    // A directory can be opened but not read, so the message says read where a missing file's says
    // open.
    std::filesystem::create_directory(dir.path() / "talkmill.dat");
    expect_run(run_program_in(dir), "", "ERROR: Unable to read talkmill.dat\n", 1);
}

// Seeded with 4, the first eight phrases take template 0 and the ninth template 1.
std::string eight_good_phrases(const std::string& lead) {
    std::string out;
    // The letters are the words seed 4 draws for [a]. They hold only for a class of x and y in
    // that order and a file of two templates.
    for (const char word : std::string("yxyxyyxx")) {
        out += "\n" + lead + " " + word;
    }
    return out;
}

TEST(Program, ErrorInALaterPhraseKeepsWhatCameBefore) {
    TempDir dir;
    dir.write("talkmill.dat", "?ok [a]\n?bad [a] [\n*a\nx\ny\n");
    expect_run(run_program_in(dir, {.clock = clock_for_seed(4)}),
               eight_good_phrases("ok") + "\nbad y ", "ERROR: missing ] in phrase 1\n(bad [a] [)",
               1);
}

TEST(Program, ErrorLandsAfterTheBlocksAlreadyWritten) {
    const std::string lead(100, 'L');
    TempDir dir;
    dir.write("talkmill.dat", "?" + lead + " [a]\n?bad [a] [nope] [a]\n*a\nx\ny\n");
    const std::string out = eight_good_phrases(lead) + "\nbad y ";
    const std::string message = "\nERROR: Unknown class [nope] in phrase [bad [a] [nope] [a]]\n";
    // Eight phrases of 1 + 100 + 1 + 1 = 103 bytes and the 7 of the partial one make 831, so
    // exactly one block of 512 is full when the error comes.
    ASSERT_GT(out.size(), 512u);
    ASSERT_LT(out.size(), 1024u);
    // Both streams share one destination here. The full block is out before the message, and the
    // remaining 319 bytes follow it.
    expect_run(run_program_in(dir, {.clock = clock_for_seed(4), .output = Output::WITH_ERRORS}),
               out.substr(0, 512) + message + out.substr(512), "", 1);
}

TEST(Program, OnATerminalTheErrorFollowsThePartialPhrase) {
    const std::string lead(100, 'L');
    TempDir dir;
    dir.write("talkmill.dat", "?" + lead + " [a]\n?bad [a] [nope] [a]\n*a\nx\ny\n");
    expect_run(run_program_in(dir, {.clock = clock_for_seed(4), .output = Output::TERMINAL}),
               eight_good_phrases(lead) + "\nbad y " +
                   "\nERROR: Unknown class [nope] in phrase [bad [a] [nope] [a]]\n",
               "", 1);
}

TEST(Program, UnwritableOutputIsAnError) {
    TempDir dir;
    dir.write("talkmill.dat", WORKED_EXAMPLE);
    const std::string message = "ERROR: Unable to write standard output\n";
    // Writes to /dev/full fail for want of space, and those to /dev/null below succeed, so the
    // error comes from the failed write and not from the kind of file.
    expect_run(run_program_in(dir, {.output = Output::PATH, .output_path = "/dev/full"}), "",
               message, 1);
    expect_run(run_program_in(dir, {.output = Output::CLOSED}), "", message, 1);
    expect_run(run_program_in(dir, {.output = Output::PATH, .output_path = "/dev/null"}), "", "",
               0);
}

TEST(Program, FailedRunReportsOnlyItsOwnError) {
    TempDir dir;
    dir.write("talkmill.dat", "?[nope]\n");
    // The template prints a line feed before its unknown class, so two things go wrong in this
    // run, yet one message comes out.
    expect_run(run_program_in(dir, {.output = Output::PATH, .output_path = "/dev/full"}), "",
               "ERROR: Unable to write standard output\n", 1);
    expect_run(run_program_in(dir, {.output = Output::CLOSED}), "",
               "\nERROR: Unknown class [nope] in phrase [[nope]]\n", 1);
}

TEST(Program, ClosedStandardErrorLeavesTheStatus) {
    if (std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a wrapper such as valgrind needs standard error of its own";
    }
    // One template, so that every seed prints the same and no clock need be fixed.
    TempDir dir;
    dir.write("talkmill.dat", "?so far [nope]\n");
    // The message has nowhere to go, but the status still tells of the failure. The second run
    // shows that a closed standard error is no failure in itself.
    expect_run(run_program_in(dir, {.close_errors = true}), "\nso far ", "", 1);
    dir.write("talkmill.dat", "?fine\n");
    expect_run(run_program_in(dir, {.close_errors = true}), test::repeat("\nfine", 20), "", 0);
}

TEST(Program, RunsOnASmallStack) {
    if (std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a wrapper such as valgrind needs a stack of its own";
    }
    constexpr rlim_t SMALL_STACK = 64 * 1024;  // as ulimit -s 64 sets it
    TempDir dir;
    const std::string word(400, 'w');
    // The words take 1999 * 401 = 801599 bytes, far more than the 64 KiB of stack, so the run
    // passes only if they are kept elsewhere. They are all equal, so any draw prints the same.
    dir.write("talkmill.dat", "; one template, so that every seed prints the same\n?[a] [a]\n*a\n" +
                                  test::repeat(word + "\n", 1999));
    expect_run(run_program_in(dir, {.stack_limit = SMALL_STACK}),
               test::repeat("\n" + word + " " + word, 20), "", 0);
}

}  // namespace
}  // namespace talkmill
