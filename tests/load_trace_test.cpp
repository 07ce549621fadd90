// The trace of a load: bounded on whatever repeats, and whole on a line cut
// when loading stopped.
#include "check/load_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace talkmill {
namespace {

TEST(Trace, StaysBoundedOnRepeatsAndLongLines) {
    constexpr size_t REPEATS = 20000;
    const std::string file = test::repeat("\n", REPEATS) +
                             test::repeat(std::string(1200, 'x') + "\n", REPEATS) +
                             test::repeat(std::string("z\0z\n", 4), REPEATS) + "*a\nx\n?[a]\n";
    CheckResult loaded = test::check_text(file);
    ASSERT_EQ(loaded.load.fault, LoadFault::NONE);
    const LoadTrace& trace = *loaded.trace;
    EXPECT_EQ(trace.skipped_word_lines.count, 3 * REPEATS);
    EXPECT_EQ(trace.skipped_word_lines.first[2], 3U);
    EXPECT_EQ(trace.skipped_word_lines.last, 3 * REPEATS);
    EXPECT_EQ(trace.zero_byte_lines.count, REPEATS);
    EXPECT_EQ(trace.listed_cut_lines, LISTED_LINES);
    EXPECT_EQ(trace.more_cut_lines, REPEATS - LISTED_LINES);
    EXPECT_EQ(trace.cut_lines[0].length, 1200U);
    EXPECT_EQ(trace.cut_lines[0].pieces, 3U);
    EXPECT_EQ(loaded.report->findings.size(), 3 * (LISTED_LINES + 1));
}

TEST(Trace, ALineCutWhenLoadingStoppedIsMeasuredWhole) {
    // The 2001st word, a piece of the long line, ends the load.
    const std::string file =
        "?[a]\n*a\n" + test::repeat("w\n", 1999) + std::string(10000, 'x') + "\n";
    const CheckResult loaded = test::check_text(file);
    ASSERT_EQ(loaded.load.fault, LoadFault::TOO_MANY_WORDS);
    const LoadTrace& trace = *loaded.trace;
    ASSERT_EQ(trace.listed_cut_lines, 1U);
    EXPECT_EQ(trace.cut_lines[0].length, 10000U);
    EXPECT_EQ(trace.cut_lines[0].pieces, 21U);
    EXPECT_EQ(trace.last_line, 2002U);
}

}  // namespace
}  // namespace talkmill
