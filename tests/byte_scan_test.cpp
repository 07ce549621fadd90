// Every scan width against the scalar reference, over random bytes at every
// alignment and length, and on inputs known to reach the vector loops.
#include "phrase_data/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "phrase_data/line_reader.h"
#include "test_support.h"

namespace talkmill {
namespace {

std::vector<ScanWidth> vector_widths() {
    std::vector<ScanWidth> widths = {ScanWidth::VECTOR_16};
    if (widest_scan() == ScanWidth::VECTOR_32) {
        widths.push_back(ScanWidth::VECTOR_32);
    }
    return widths;
}

// Mostly ordinary bytes and comment lines, with every byte the scans look for
// and the control bytes below 0x1A that only look like them.
std::string random_bytes(std::mt19937& random, size_t size) {
    static const std::string PICKS = std::string("\n\r\x1a\x01\x19\x09\0;;;;", 12);
    std::uniform_int_distribution<int> roll(0, 99);
    std::string bytes;
    while (bytes.size() < size) {
        const int r = roll(random);
        if (r < 12) {
            bytes += PICKS[static_cast<size_t>(r)];
        } else if (r < 20) {
            bytes += ";" + std::string(static_cast<size_t>(roll(random)), 'c') + "\n";
        } else {
            bytes += static_cast<char>('a' + r % 26);
        }
    }
    return bytes.substr(0, size);
}

TEST(ByteScan, EveryWidthFindsWhatTheScalarScanFinds) {
    std::mt19937 random(1223);
    for (int round = 0; round < 200; ++round) {
        const std::string bytes = random_bytes(random, 700);
        for (size_t from = 0; from < 70; ++from) {
            const char* start = bytes.data() + from;
            for (const size_t length :
                 {size_t{0}, size_t{1}, size_t{31}, size_t{64}, size_t{500}, bytes.size() - from}) {
                const char* end = start + std::min(length, bytes.size() - from);
                const char* expected = find_special(ScanWidth::SCALAR, start, end);
                for (const ScanWidth width : vector_widths()) {
                    ASSERT_EQ(find_special(width, start, end), expected)
                        << "round " << round << ", from " << from << ", length " << length;
                }
            }
        }
    }
}

TEST(ByteScan, EveryWidthSkipsWhatTheScalarScanSkips) {
    std::mt19937 random(1224);
    for (int round = 0; round < 2000; ++round) {
        // Runs of comments, now and then broken by a word, a long line or a mark.
        std::string bytes;
        while (bytes.size() < 1500) {
            bytes += round % 7 == 0 ? random_bytes(random, 40) : "";
            bytes += ";" + std::string(static_cast<size_t>(random() % 90), 'c') + "\n";
        }
        for (const size_t from : {size_t{0}, size_t{1}, size_t{63}}) {
            if (bytes[from] != ';') {
                continue;
            }
            uint64_t expected_lines = 0;
            const char* expected = skip_records(ScanWidth::SCALAR, bytes.data() + from,
                                                bytes.data() + bytes.size(), ';', expected_lines);
            for (const ScanWidth width : vector_widths()) {
                uint64_t lines = 0;
                ASSERT_EQ(skip_records(width, bytes.data() + from, bytes.data() + bytes.size(), ';',
                                       lines),
                          expected)
                    << "round " << round << ", from " << from;
                ASSERT_EQ(lines, expected_lines) << "round " << round;
            }
        }
    }
}

// The reader's own calls at every record start: the search for the bytes to
// look at within the cut, and the pass over the comments from there on.
TEST(ByteScan, EveryWidthAgreesAtEveryRecordStart) {
    std::mt19937 random(1225);
    for (int round = 0; round < 4; ++round) {
        const std::string file = test::random_comment_lines(random, 200'000, true);
        const char* end = file.data() + file.size();
        for (size_t at = 0; at < file.size(); ++at) {
            if (at > 0 && file[at - 1] != LINE_FEED) {
                continue;
            }
            const char* record = file.data() + at;
            const char* cut = record + std::min(file.size() - at, MAX_RECORD_LENGTH);
            const char* expected = find_special(ScanWidth::SCALAR, record, cut);
            uint64_t expected_lines = 0;
            const char* expected_next =
                skip_records(ScanWidth::SCALAR, record, end, ';', expected_lines);
            for (const ScanWidth width : vector_widths()) {
                ASSERT_EQ(find_special(width, record, cut), expected)
                    << "round " << round << ", at " << at;
                uint64_t lines = 0;
                ASSERT_EQ(skip_records(width, record, end, ';', lines), expected_next)
                    << "round " << round << ", at " << at;
                ASSERT_EQ(lines, expected_lines) << "round " << round << ", at " << at;
            }
        }
    }
}

// Known inputs, so that the comparisons above are known to reach past the
// scalar tails: a special byte far into a long run, and a long run of comments.
TEST(ByteScan, KnownInputsReachTheVectorLoops) {
    const std::string text = std::string(700, 'x') + "\r" + std::string(99, 'y');
    const std::string comments = test::repeat(";" + std::string(40, 'c') + "\n", 100) + "word\n";
    for (const ScanWidth width : {ScanWidth::SCALAR, ScanWidth::VECTOR_16, widest_scan()}) {
        EXPECT_EQ(find_special(width, text.data(), text.data() + text.size()) - text.data(), 700);
        uint64_t lines = 0;
        const char* next =
            skip_records(width, comments.data(), comments.data() + comments.size(), ';', lines);
        // Whole 64-byte blocks only: it stops in the block where the word starts.
        EXPECT_EQ(next - comments.data(), 99 * 42);
        EXPECT_EQ(lines, 99u);
    }
}

}  // namespace
}  // namespace talkmill
