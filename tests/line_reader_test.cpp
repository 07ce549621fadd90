// The reading rules and the cutting into records, from every kind of source
// and across its window and block boundaries, against a plain byte-by-byte
// model of the same rules. The reader scans as wide as the machine can; the
// other widths are held to the same results in byte_scan_test.cpp.
#include "phrase_data/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

struct ModelRecord {
    std::string bytes;
    uint64_t line;
    bool lone_return = false;
    bool operator==(const ModelRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ModelRecord& record) {
    return out << "line " << record.line << (record.lone_return ? " (lone return)" : "") << ": "
               << test::visible(record.bytes);
}

// The rules one byte at a time: carriage returns dropped, the end mark ends
// the file, records end after a line feed or at 499 bytes. A record is marked
// when a byte other than a line feed joins it right after dropped returns.
std::vector<ModelRecord> model_records(const std::string& file) {
    std::vector<ModelRecord> records;
    ModelRecord current{"", 1};
    uint64_t line = 1;
    // Kept outside the record, because returns can be dropped just after a cut and the mark then
    // belongs to the record that starts next.
    bool after_return = false;
    for (const char byte : file) {
        if (byte == END_OF_FILE_MARK) {
            break;
        }
        if (byte == CARRIAGE_RETURN) {
            after_return = true;
            continue;
        }
        // In a\r\r\n the line feed follows the returns and nothing is marked; in a\rb the b marks
        // the record. A return at the very end of the file marks nothing.
        current.lone_return |= after_return && byte != '\n';
        after_return = false;
        current.bytes += byte;
        // The length counts kept bytes, line feed included: 498 letters with \r\n fit one record
        // of 499, while 499 letters are cut first and leave the line feed as a record of its own
        // on the same line.
        if (byte == '\n' || current.bytes.size() == MAX_RECORD_LENGTH) {
            records.push_back(current);
            line += byte == '\n' ? 1 : 0;
            current = ModelRecord{"", line};
        }
    }
    // The last line may lack a line feed. Without this test a file that is empty or holds just
    // returns would yield an empty record, and without_comments could not take the first byte of
    // one.
    if (!current.bytes.empty()) {
        records.push_back(current);
    }
    return records;
}

// How the bytes reach the reader.
enum class Feed : uint8_t {
    MEMORY,  // a string
    FILE,    // a regular file: mapped whole when small, read in blocks when large
    PIPE,    // a pipe, filled and closed before reading starts
};

// An open descriptor for bytes fed as feed; after skip bytes that are not read.
class FedBytes {
  public:
    FedBytes(Feed feed, const std::string& bytes, size_t skip = 0) {
        if (feed == Feed::PIPE) {
            int ends[2];
            EXPECT_EQ(pipe(ends), 0);
            // The pipe has no reader yet, so a write beyond its capacity would block for good. The
            // call returns the capacity granted, which may be rounded up, hence the comparison
            // with at least.
            EXPECT_GE(fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(bytes.size())),
                      static_cast<int>(bytes.size()));
            EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
            // With the write end closed, the reader meets the end of the file after the last byte
            // instead of waiting for more.
            close(ends[1]);
            fd_ = ends[0];
        } else {
            file_ = std::tmpfile();
            std::fwrite(bytes.data(), 1, bytes.size(), file_);
            // The tests read through the descriptor, past the stream's buffer, so the bytes have
            // to be in the file by now.
            std::fflush(file_);
            fd_ = fileno(file_);
        }
        if (feed != Feed::PIPE) {
            // Writing left the shared file position at the end; a pipe has no position to set.
            EXPECT_EQ(lseek(fd_, 0, SEEK_SET), 0);
        }
        std::string skipped(skip, '\0');
        // The skip is done by reading, which works for a pipe as for a file and leaves the
        // descriptor at byte skip. A skip of 0 reads nothing and returns 0.
        EXPECT_EQ(read(fd_, skipped.data(), skip), static_cast<ssize_t>(skip));
    }
    ~FedBytes() {
        if (file_ != nullptr) {
            // fclose closes the descriptor as well, so closing fd_ here too would close it twice.
            std::fclose(file_);
        } else {
            close(fd_);
        }
    }
    FedBytes(const FedBytes&) = delete;
    FedBytes& operator=(const FedBytes&) = delete;
    int fd() const { return fd_; }

  private:
    FILE* file_ = nullptr;
    int fd_ = -1;
};

// Starts reader on file fed as feed, from byte skip on; fed holds what it is read from.
void start_fed(LineReader& reader, std::optional<FedBytes>& fed, Feed feed, const std::string& file,
               size_t skip = 0, ReadEvents* events = nullptr) {
    if (feed == Feed::MEMORY) {
        reader.start(std::string_view(file).substr(skip), events);
    } else {
        // Built in the caller's optional, so that the descriptor is still open after this function
        // returns.
        fed.emplace(feed, file, skip);
        reader.start(fed->fd(), events);
    }
}

SourceKind expected_kind(Feed feed, size_t size) {
    switch (feed) {
        case Feed::MEMORY:
            return SourceKind::MEMORY;
        case Feed::PIPE:
            return SourceKind::STREAM;
        case Feed::FILE:
            break;
    }
    // Size is what is left to read, not the size of the file. An empty rest counts as a stream,
    // and a rest of exactly WHOLE_FILE_LIMIT is still taken whole.
    return size == 0                 ? SourceKind::STREAM
           : size > WHOLE_FILE_LIMIT ? SourceKind::STREAM
                                     : SourceKind::WHOLE_FILE;
}

// How many of the lasting bytes lie outside the file copy that reader hands
// over, which is then released: only the kept copy lasts.
size_t lasting_outside_copy(LineReader& reader, const std::vector<std::string_view>& lasting) {
    size_t size = 0;
    char* copy = reader.keep_file_copy(size);
    const auto begin = reinterpret_cast<uintptr_t>(copy);
    const auto outside = std::count_if(lasting.begin(), lasting.end(), [&](std::string_view bytes) {
        const auto at = reinterpret_cast<uintptr_t>(bytes.data());
        return !bytes.empty() &&
               (copy == nullptr || at < begin || at + bytes.size() > begin + size);
    });
    release_file_copy(copy, size);
    return static_cast<size_t>(outside);
}

// The records that the reader gives for file, whose first skip bytes are not read.
std::vector<ModelRecord> reader_records(Feed feed, const std::string& file, size_t skip = 0) {
    std::optional<FedBytes> fed;
    LineReader reader;
    ReadEvents events;
    start_fed(reader, fed, feed, file, skip, &events);
    EXPECT_EQ(reader.source(), expected_kind(feed, file.size() - skip));
    std::vector<ModelRecord> records;
    std::vector<std::string_view> lasting;
    Record record;
    while (reader.read(record) == ReadOutcome::RECORD) {
        EXPECT_EQ(record.bytes.substr(0, record.lasting.size()), record.lasting);
        lasting.push_back(record.lasting);
        records.push_back({std::string(record.bytes), record.line, events.lone_return});
    }
    EXPECT_EQ(lasting_outside_copy(reader, lasting), 0u);
    return records;
}

// A file of mostly short lines, with long lines, carriage returns and zero
// bytes sprinkled in.
std::string random_file(std::mt19937& random, size_t size) {
    std::string file;
    std::uniform_int_distribution<int> pick(0, 999);
    while (file.size() < size) {
        // One roll picks the kind and, from 63 up, the letter too. About one step in 25 adds a
        // line feed, so short lines dominate; roll 62 adds a run of up to 999 letters, which can
        // pass the 499-byte cut twice.
        const int roll = pick(random);
        if (roll < 40) {
            file += '\n';
        } else if (roll < 60) {
            file += '\r';
        } else if (roll < 62) {
            file += '\0';
        } else if (roll < 63) {
            // A run may carry the file up to 998 bytes past size, so the tests measure the file
            // itself.
            file += std::string(static_cast<size_t>(pick(random)), 'L');
        } else {
            file += static_cast<char>('a' + roll % 26);
        }
    }
    return file;
}

struct RandomCase {
    Feed feed;
    size_t size;
};

TEST(LineReader, MatchesTheByteModelFromEverySource) {
    const RandomCase cases[] = {
        {Feed::MEMORY, 100'000},
        {Feed::FILE, 100'000},
        {Feed::FILE, WHOLE_FILE_LIMIT + 5 * STREAM_BLOCK_SIZE + 77},
        {Feed::PIPE, 5 * STREAM_BLOCK_SIZE + 77},
    };
    std::mt19937 random(20261222);
    for (const RandomCase& c : cases) {
        for (int round = 0; round < 4; ++round) {
            std::string file = random_file(random, c.size);
            if (round == 3) {
                file[file.size() - file.size() / 5] = END_OF_FILE_MARK;
            }
            ASSERT_EQ(reader_records(c.feed, file), model_records(file))
                << "feed " << static_cast<int>(c.feed) << ", size " << c.size << ", round "
                << round;
        }
    }
}

// What stands across a boundary in the boundary cases.
const std::string STRADDLING[] = {
    "\r\n",
    "ab\r\rcd\r\nef\n",
    std::string(600, 'w') + "\n",
    std::string(498, 'w') + "\r\n",
    std::string(499, 'w') + "\r\n",
    "ab\x1a"
    "after\n",
    "\n\x1a",
    "\x1a\x1a\n",
    std::string("a\0b\r\n", 5),
};

// Filler lines up to boundary - shift, the straddling bytes, then filler up
// to size; with size 0 the file ends with the straddling bytes.
std::string across(size_t boundary, size_t shift, const std::string& straddling, size_t size) {
    std::string file;
    const std::string filler = std::string(79, 'f') + "\n";
    // Shift must not exceed boundary, as the difference is unsigned. For 100'000 and 3 the target
    // is 99'997: 1249 lines fill 99'920 bytes and 77 letters g do the rest, so the straddling
    // bytes start exactly there.
    while (file.size() + filler.size() <= boundary - shift) {
        file += filler;
    }
    file += std::string(boundary - shift - file.size(), 'g') + straddling;
    while (file.size() < size) {
        file += filler;
    }
    return file;
}

struct BoundaryCase {
    Feed feed;
    size_t boundary;  // where the source's bytes at hand end
    size_t size;
};

TEST(LineReader, RecordsStraddlingBoundaries) {
    const BoundaryCase cases[] = {
        {Feed::FILE, 17 * STREAM_BLOCK_SIZE, WHOLE_FILE_LIMIT + 4096},
        {Feed::PIPE, STREAM_BLOCK_SIZE, 2 * STREAM_BLOCK_SIZE},
        {Feed::FILE, 100'000, 0},  // the end of a whole file copy
        {Feed::PIPE, 100'000, 0},
    };
    const size_t shifts[] = {0, 1, 2, 3, 250, 498, 499, 500};
    for (const BoundaryCase& c : cases) {
        for (const std::string& straddling : STRADDLING) {
            for (const size_t shift : shifts) {
                const std::string file = across(c.boundary, shift, straddling, c.size);
                ASSERT_EQ(reader_records(c.feed, file), model_records(file))
                    << "feed " << static_cast<int>(c.feed) << ", shift " << shift << ": "
                    << test::visible(straddling);
            }
        }
    }
}

TEST(LineReader, ReadsFromTheCurrentPosition) {
    const std::string body = "*a\r\nx\n" + std::string(700, 'y') + "\n";
    // Offsets on both sides of 4096, the common page size: a file mapping has to begin on a page,
    // while reading may start anywhere.
    const size_t skips[] = {1, 4095, 4096, 4097};
    for (const size_t skip : skips) {
        const std::string small = std::string(skip, ';') + body;
        // The model sees body alone, so line numbers must count from where reading starts, not
        // from the file's beginning.
        EXPECT_EQ(reader_records(Feed::FILE, small, skip), model_records(body)) << skip;
        EXPECT_EQ(reader_records(Feed::PIPE, small, skip), model_records(body)) << skip;
        const std::string large = small + test::repeat(std::string(99, 'z') + "\n", 30'000);
        EXPECT_EQ(reader_records(Feed::FILE, large, skip), model_records(large.substr(skip)))
            << skip;
    }
}

// Bytes appended once the file was measured and its copy made are read on
// to the end, in blocks, whether the copy ended at a line's end or within
// one, and they never count as lasting.
TEST(LineReader, ReadsOnWhatWasAppendedAfterTheCopy) {
    struct Case {
        std::string before;
        std::string appended;
    };
    const Case cases[] = {
        {"?[a]\n*a\nx\n", "y\nz\n"},
        {"?[a]\n*a\nx", "y\nz"},
        {"*a\r", "\nb\n"},
        {"*a\n", std::string(700, 'w') + "\n" + test::repeat("v\n", 40'000)},
    };
    for (const Case& c : cases) {
        FedBytes fed(Feed::FILE, c.before);
        LineReader reader;
        ReadEvents events;
        reader.start(fed.fd(), &events);
        ASSERT_EQ(reader.source(), SourceKind::WHOLE_FILE);
        const int appending =
            open(("/proc/self/fd/" + std::to_string(fed.fd())).c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(appending, 0);
        ASSERT_EQ(write(appending, c.appended.data(), c.appended.size()),
                  static_cast<ssize_t>(c.appended.size()));
        close(appending);
        std::vector<ModelRecord> records;
        std::vector<std::string_view> lasting;
        size_t lasting_size = 0;
        Record record;
        while (reader.read(record) == ReadOutcome::RECORD) {
            lasting.push_back(record.lasting);
            lasting_size += record.lasting.size();
            records.push_back({std::string(record.bytes), record.line, events.lone_return});
        }
        EXPECT_EQ(records, model_records(c.before + c.appended)) << test::visible(c.before);
        EXPECT_LE(lasting_size, c.before.size()) << test::visible(c.before);
        EXPECT_EQ(lasting_outside_copy(reader, lasting), 0u) << test::visible(c.before);
    }
}

// The records a reader that skips comments hands out; it does not look for
// lone carriage returns, which only a reader that skips nothing is asked for.
std::vector<ModelRecord> without_comments(const std::vector<ModelRecord>& records) {
    std::vector<ModelRecord> kept;
    for (const ModelRecord& record : records) {
        // Model records are never empty, so front is defined. The test is made on records, not
        // lines: the second piece of a cut comment is kept when it starts with a letter.
        if (record.bytes.front() != ';') {
            kept.push_back({record.bytes, record.line});
        }
    }
    return kept;
}

std::vector<ModelRecord> kept_records(Feed feed, const std::string& file) {
    std::optional<FedBytes> fed;
    LineReader reader;
    start_fed(reader, fed, feed, file);
    reader.skip_records_beginning_with(';');
    std::vector<ModelRecord> records;
    Record record;
    while (reader.read(record) == ReadOutcome::RECORD) {
        records.push_back({std::string(record.bytes), record.line});
    }
    return records;
}

TEST(LineReader, SkippedRunsMatchTheByteModel) {
    const RandomCase cases[] = {
        {Feed::MEMORY, 300'000},
        {Feed::FILE, 300'000},
        {Feed::FILE, WHOLE_FILE_LIMIT + 3 * STREAM_BLOCK_SIZE},
        {Feed::PIPE, 5 * STREAM_BLOCK_SIZE + 77},
    };
    std::mt19937 random(1222);
    for (const RandomCase& c : cases) {
        for (int round = 0; round < 3; ++round) {
            std::string file = test::random_comment_lines(random, c.size, false);
            if (round == 2) {
                file[file.size() - file.size() / 3] = END_OF_FILE_MARK;
            }
            ASSERT_EQ(kept_records(c.feed, file), without_comments(model_records(file)))
                << "feed " << static_cast<int>(c.feed) << ", size " << c.size << ", round "
                << round;
        }
    }
}

TEST(LineReader, SkippedRunsEndAtEveryPlaceInABlock) {
    const std::string endings[] = {"word\n", "\n", "\x1a", "\r;x\n", std::string(460, ';') + "\n"};
    for (size_t before = 0; before < 130; ++before) {
        for (const std::string& ending : endings) {
            const std::string file = test::repeat(";" + std::string(before % 70, 'c') + "\n", 3) +
                                     std::string(before, ';') + "\n" + ending + ";tail\nlast\n";
            ASSERT_EQ(kept_records(Feed::MEMORY, file), without_comments(model_records(file)))
                << before << ": " << test::visible(ending);
        }
    }
}

TEST(LineReader, SkipsRecordsThatBeginWithTheSkipByte) {
    const std::string file =
        ";c\n;" + std::string(600, 'c') + "\n\r;d\nw\n;" + std::string(497, 'c') + "\r\n;e\r\n";
    const std::vector<ModelRecord> kept = without_comments(model_records(file));
    ASSERT_EQ(kept.size(), 2u);
    LineReader reader;
    reader.start(file);
    reader.skip_records_beginning_with(';');
    std::vector<ModelRecord> records;
    Record record;
    while (reader.read(record) == ReadOutcome::RECORD) {
        records.push_back({std::string(record.bytes), record.line});
    }
    EXPECT_EQ(records, kept);
}

TEST(LineReader, LastingBytesAreTheRecordsStartInTheFileCopy) {
    // Dropping a return shifts the later bytes from their place in the copy, so lasting stops
    // there: ab\rc\n becomes the record abc\n, but just its first two bytes match the copy as it
    // lies.
    const std::pair<std::string, size_t> cases[] = {
        {"abc\n", 4}, {"abc\r\n", 3}, {"ab\rc\n", 2},
        {"\r\n", 0},  {"abc\x1a", 3}, {std::string(499, 'w'), 499},
    };
    for (const auto& [file, lasting] : cases) {
        FedBytes fed(Feed::FILE, file);
        LineReader reader;
        reader.start(fed.fd());
        Record record;
        ASSERT_EQ(reader.read(record), ReadOutcome::RECORD);
        EXPECT_EQ(record.lasting.size(), lasting) << test::visible(file);
        size_t size = 0;
        // The copy passes to the test, which has to release it with this size. record.lasting
        // points into it, so the release comes after the checks.
        char* copy = reader.keep_file_copy(size);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(size, file.size());
        EXPECT_TRUE(lasting == 0 || record.lasting.data() == copy);
        release_file_copy(copy, size);
    }
}

// The head is the source's first bytes as they stood, from where reading
// started, whatever the reading rules then make of them.
TEST(LineReader, HeadIsTheFirstBytesAsTheyStood) {
    // The length of 8 is given because the text contains zero bytes, and the literal is split
    // because the a would otherwise be read as part of the hexadecimal escape.
    const std::string file = std::string(
                                 "\xFF\xFE"
                                 "a\0\r\0\n\0",
                                 8) +
                             std::string(100, 'x');
    for (const Feed feed : {Feed::MEMORY, Feed::FILE, Feed::PIPE}) {
        for (const size_t skip : {size_t{0}, size_t{2}}) {
            std::optional<FedBytes> fed;
            LineReader reader;
            ReadEvents events;
            start_fed(reader, fed, feed, file, skip, &events);
            Record record;
            while (reader.read(record) == ReadOutcome::RECORD) {
            }
            EXPECT_EQ(std::string_view(events.head.data(), events.head_size),
                      file.substr(skip, HEAD_SIZE))
                << "feed " << static_cast<int>(feed) << ", from byte " << skip;
        }
    }
}

TEST(LineReader, RecordText) {
    using namespace std::string_literals;
    // The text ends before the line feed or the first zero byte, whichever comes first; the s
    // suffix keeps the zeros in the literals.
    const std::pair<std::string, std::string> cases[] = {
        {"abc\n", "abc"}, {"abc", "abc"}, {"\n", ""}, {"ab\0c\n"s, "ab"}, {"\0\n"s, ""},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(record_text(bytes), text) << test::visible(bytes);
    }
}

struct EndMarkCase {
    Feed feed;
    std::string file;
    bool follow;
};

TEST(LineReader, TellsWhetherBytesFollowTheEndMark) {
    // One byte short of a block, so that the mark is the block's last byte and whatever follows is
    // in the next one.
    const std::string block_end(STREAM_BLOCK_SIZE - 1, 'a');
    const std::string large_tail = test::repeat("z\n", WHOLE_FILE_LIMIT / 2);
    const EndMarkCase cases[] = {
        {Feed::MEMORY, "a\n", false},
        {Feed::MEMORY, "a\n\x1a", false},
        {Feed::MEMORY, "a\n\x1a\n", true},
        {Feed::FILE, "a\n\x1a", false},
        {Feed::FILE, "a\n\x1a\n", true},
        {Feed::FILE, block_end + "\x1a" + large_tail, true},
        {Feed::FILE, std::string(WHOLE_FILE_LIMIT, 'a') + "\x1a", false},
        {Feed::FILE, std::string(WHOLE_FILE_LIMIT, 'a') + "\x1a" + "b", true},
        {Feed::PIPE, block_end + "\x1a", false},
        {Feed::PIPE, block_end + "\x1a" + "b", true},
        {Feed::PIPE, "\x1a", false},
    };
    for (const EndMarkCase& c : cases) {
        std::optional<FedBytes> fed;
        LineReader reader;
        ReadEvents events;
        start_fed(reader, fed, c.feed, c.file, 0, &events);
        Record record;
        while (reader.read(record) == ReadOutcome::RECORD) {
        }
        EXPECT_EQ(events.end_mark, c.file.find('\x1a') != std::string::npos);
        EXPECT_EQ(events.bytes_after_end_mark, c.follow)
            << "feed " << static_cast<int>(c.feed) << ", size " << c.file.size();
    }
}

TEST(LineReader, FifoIsRead) {
    test::TempDir dir;
    const std::string path = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string file = test::repeat("*a\r\nword\n", 20'000);
    const int writer = open(path.c_str(), O_RDWR);  // keeps the FIFO open for the reader
    // Opening for reading would wait for a writer, which is already there.
    const int fd = open(path.c_str(), O_RDONLY);
    // The file is 180'000 bytes, more than a pipe holds by default, and nobody reads until the
    // write is done.
    ASSERT_GE(fcntl(writer, F_SETPIPE_SZ, static_cast<int>(file.size())),
              static_cast<int>(file.size()));
    ASSERT_EQ(write(writer, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(writer);
    LineReader reader;
    ReadEvents events;
    reader.start(fd, &events);
    EXPECT_EQ(reader.source(), SourceKind::STREAM);
    std::vector<ModelRecord> records;
    Record record;
    while (reader.read(record) == ReadOutcome::RECORD) {
        records.push_back({std::string(record.bytes), record.line, events.lone_return});
    }
    EXPECT_EQ(records, model_records(file));
    close(fd);
}

TEST(LineReader, ReadErrorLosesTheRecord) {
    // A directory can be opened for reading, but read on it fails.
    const int directory = open(".", O_RDONLY);
    ASSERT_GE(directory, 0);
    LineReader reader;
    reader.start(directory);
    Record record;
    EXPECT_EQ(reader.read(record), ReadOutcome::READ_ERROR);
    close(directory);
}

}  // namespace
}  // namespace talkmill
