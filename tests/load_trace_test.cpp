// The trace of a load: bounded on whatever repeats, and whole on a line cut
// when loading stopped.
#include "check/analysis/load_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

TEST(Trace, StaysBoundedOnRepeatsAndLongLines) {
    constexpr size_t REPEATS = 20000;
    // With no class open yet, these words are skipped. Skips count lines, not records: a long line
    // makes three records but adds one, so the total is 60'000. The class, word and template at
    // the end make the load succeed.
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
    // 1200 letters and a line feed are cut into 499, 499 and 203 bytes; the length leaves out the
    // line feed.
    EXPECT_EQ(trace.cut_lines[0].pieces, 3U);
    // The bound depends on LISTED_LINES and not on REPEATS, so repeats beyond the listed ones add
    // no findings.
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
    // 20 pieces of 499 bytes take 9980 letters, and the last 20 with the line feed make the 21st,
    // though loading stopped at the second piece.
    EXPECT_EQ(trace.cut_lines[0].pieces, 21U);
    EXPECT_EQ(trace.last_line, 2002U);
}

// Each record's place as the reader told it, in the table slot its step filled,
// with how it ended; and what the reader saw of the file's head and end.
TEST(Trace, PlacesRecordsWhereTheirStepsPutThem) {
    const std::string file =
        "skipped\n*a\r\nw\rx\n?[a]\n" + std::string(499, 'y') + "z\nlast\x1a\nmore";
    LoadTrace trace;
    auto store = std::make_unique<PhraseStore>();
    ASSERT_EQ(load_traced(*store, std::string_view(file), trace).fault, LoadFault::NONE);
    struct Case {
        const RecordPlace& place;
        RecordPlace expected;
    };
    // Offset and span count the file's bytes, size counts them after returns are dropped: *a\r\n
    // lies at 8 with span 4 and size 3. The skipped first line holds ordinal 0, so the class is 1.
    // The span of the last word leaves out the end mark.
    const Case cases[] = {
        {trace.class_places[0], {8, 4, 1, 3, 1, 1, true, RecordEnd::NEW_LINE}},
        {trace.word_places[0], {12, 4, 2, 3, 0, 2, true, RecordEnd::NEW_LINE}},
        {trace.phrase_places[0], {16, 5, 3, 5, 1, 3, false, RecordEnd::NEW_LINE}},
        {trace.word_places[1], {21, 499, 4, 499, 0, 499, false, RecordEnd::CUT}},
        {trace.word_places[2], {520, 2, 5, 2, 0, 1, false, RecordEnd::NEW_LINE}},
        {trace.word_places[3], {522, 4, 6, 4, 0, 4, false, RecordEnd::END_MARK}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RecordPlace& got = cases[i].place;
        const RecordPlace& want = cases[i].expected;
        EXPECT_EQ(std::tie(got.offset, got.span, got.ordinal, got.size, got.text_start,
                           got.text_size, got.returns, got.end),
                  std::tie(want.offset, want.span, want.ordinal, want.size, want.text_start,
                           want.text_size, want.returns, want.end))
            << "case " << i;
    }
    EXPECT_EQ(std::vector<uint64_t>(trace.word_lines.begin(), trace.word_lines.begin() + 4),
              (std::vector<uint64_t>{3, 5, 5, 6}));
    EXPECT_EQ(trace.class_lines[0], 2U);
    EXPECT_EQ(trace.phrase_lines[0], 4U);
    EXPECT_EQ(trace.skipped_word_lines.count, 1U);
    EXPECT_EQ(trace.lone_return_lines.count, 1U);
    EXPECT_EQ(trace.lone_return_lines.first[0], 3U);
    EXPECT_TRUE(trace.bytes_after_end_mark);
    EXPECT_EQ(std::string_view(trace.head.data(), trace.head_size), file.substr(0, HEAD_SIZE));
}

// The bytes of a record as read and the file's bytes map both ways alike:
// each byte read stands where file_range puts it, and that place maps back.
TEST(Trace, RecordBytesAndFileBytesMapBothWays) {
    const std::string file = "*\r\ra\rb\r\n?[a] x\n\r*c\r";
    LoadTrace trace;
    auto store = std::make_unique<PhraseStore>();
    ASSERT_EQ(load_traced(*store, std::string_view(file), trace).fault, LoadFault::NONE);
    ASSERT_EQ(std::tie(store->class_count, store->phrase_count), std::make_tuple(2, 1));
    for (const RecordPlace& place :
         {trace.class_places[0], trace.phrase_places[0], trace.class_places[1]}) {
        const std::string_view span = std::string_view(file).substr(
            static_cast<size_t>(place.offset), static_cast<size_t>(place.span));
        std::string read;
        append_as_read(read, span);
        ASSERT_EQ(read.size(), place.size) << test::visible(std::string(span));
        EXPECT_EQ(size_as_read(span), read.size());
        for (size_t i = 0; i < read.size(); ++i) {
            const FileRange at = file_range(file, place, i, i + 1);
            EXPECT_EQ(at.end - at.begin, 1U) << i;
            EXPECT_EQ(file[at.begin], read[i]) << i;
            EXPECT_EQ(index_as_read(file, place, at.begin), i) << i;
        }
        EXPECT_EQ(index_as_read(file, place, static_cast<size_t>(place.offset + place.span)),
                  read.size());
    }
}

// A step that a full table refuses takes no slot: the last template stays the last one loaded.
TEST(Trace, AStepThatFaultsTakesNoSlot) {
    const std::string file = "*a\nw\n" + test::repeat("?t\n", MAX_PHRASES) + "?over\n";
    LoadTrace trace;
    auto store = std::make_unique<PhraseStore>();
    const LoadResult result = load_traced(*store, std::string_view(file), trace);
    ASSERT_EQ(result.fault, LoadFault::TOO_MANY_PHRASES);
    EXPECT_EQ(trace.phrase_lines[MAX_PHRASES - 1], MAX_PHRASES + 2U);
    EXPECT_EQ(trace.phrase_places[MAX_PHRASES - 1].end, RecordEnd::NEW_LINE);
    EXPECT_EQ(trace.last_line, MAX_PHRASES + 3U);
}

}  // namespace
}  // namespace talkmill
