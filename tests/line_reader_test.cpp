// The reading rules and the cutting into records, across the reader's block
// boundaries, against a plain byte-by-byte model of the same rules.
#include "phrase_data/line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

struct ModelRecord {
    std::string bytes;
    uint32_t line;
    bool operator==(const ModelRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ModelRecord& record) {
    return out << "line " << record.line << ": " << test::visible(record.bytes);
}

// The rules one byte at a time: carriage returns dropped, the end mark ends
// the file, records end after a line feed or at 499 bytes.
std::vector<ModelRecord> model_records(const std::string& file) {
    std::vector<ModelRecord> records;
    ModelRecord current{"", 1};
    uint32_t line = 1;
    for (const char byte : file) {
        if (byte == END_OF_FILE_MARK) {
            break;
        }
        if (byte == CARRIAGE_RETURN) {
            continue;
        }
        current.bytes += byte;
        if (byte == '\n' || current.bytes.size() == MAX_RECORD_LENGTH) {
            records.push_back(current);
            line += byte == '\n' ? 1 : 0;
            current = ModelRecord{"", line};
        }
    }
    if (!current.bytes.empty()) {
        records.push_back(current);
    }
    return records;
}

std::vector<ModelRecord> reader_records(const std::string& file) {
    test::TextFile text(file);
    LineReader reader;
    start_reading(reader, text.get());
    std::vector<ModelRecord> records;
    Record record;
    while (read_record(reader, record) == ReadOutcome::RECORD) {
        records.push_back({std::string(record.bytes), record.line});
    }
    return records;
}

// A file of mostly short lines, with long lines, carriage returns and zero
// bytes sprinkled in, and sometimes an end mark: large enough to cross blocks.
std::string random_file(std::mt19937& random, size_t size) {
    std::string file;
    std::uniform_int_distribution<int> pick(0, 999);
    while (file.size() < size) {
        const int roll = pick(random);
        if (roll < 40) {
            file += '\n';
        } else if (roll < 60) {
            file += '\r';
        } else if (roll < 62) {
            file += '\0';
        } else if (roll < 63) {
            file += std::string(static_cast<size_t>(pick(random)), 'L');
        } else {
            file += static_cast<char>('a' + roll % 26);
        }
    }
    return file;
}

TEST(LineReader, MatchesTheByteModelAcrossBlocks) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 20; ++round) {
        std::string file = random_file(random, 3 * READ_BLOCK_SIZE + 77);
        if (round % 4 == 3) {
            file[file.size() - READ_BLOCK_SIZE / 3 * static_cast<size_t>(round % 3 + 1)] =
                END_OF_FILE_MARK;
        }
        ASSERT_EQ(reader_records(file), model_records(file)) << "round " << round;
    }
}

TEST(LineReader, BlockBoundaryCases) {
    const size_t block = READ_BLOCK_SIZE;
    const std::string cases[] = {
        std::string(block - 1, 'x') + "\r\ny\n",
        std::string(block, 'x') + "\r\ny\n",
        std::string(block - 1, '\r') + "\n\r\r\x1a",
        std::string(block, '\n') + "\x1a" + "after",
        std::string(block - 250, 'x') + "\n" + std::string(600, 'y'),
        std::string(2 * block, '\r'),
    };
    for (const std::string& file : cases) {
        EXPECT_EQ(reader_records(file), model_records(file));
    }
}

TEST(LineReader, RecordText) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"abc\n", "abc"}, {"abc", "abc"}, {"\n", ""}, {"ab\0c\n"s, "ab"}, {"\0\n"s, ""},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(record_text(bytes), text) << test::visible(bytes);
    }
}

TEST(LineReader, TellsWhetherBytesFollowTheEndMark) {
    const std::pair<std::string, bool> cases[] = {
        {"a\n", false},
        {"a\n\x1a", false},
        {"a\n\x1a\n", true},
        {std::string(READ_BLOCK_SIZE - 1, 'a') + "\x1a", false},
        {std::string(READ_BLOCK_SIZE - 1, 'a') + "\x1a" + "b", true},
    };
    for (const auto& [file, follow] : cases) {
        test::TextFile text(file);
        LineReader reader;
        start_reading(reader, text.get());
        Record record;
        while (read_record(reader, record) == ReadOutcome::RECORD) {
        }
        EXPECT_EQ(bytes_follow_end_mark(reader), follow) << file.size();
    }
}

TEST(LineReader, ReadErrorLosesTheRecord) {
    FILE* directory = std::fopen(".", "r");
    ASSERT_NE(directory, nullptr);
    LineReader reader;
    start_reading(reader, directory);
    Record record;
    EXPECT_EQ(read_record(reader, record), ReadOutcome::READ_ERROR);
    std::fclose(directory);
}

}  // namespace
}  // namespace talkmill
