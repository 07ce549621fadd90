// The data file's reading rules: carriage returns dropped, the first 0x1A as
// the end of the file, and the bytes cut into records of at most 499 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "phrase_data/byte_scan.h"

namespace talkmill {

inline constexpr size_t LINE_BUFFER_SIZE = 500;
inline constexpr size_t MAX_RECORD_LENGTH = LINE_BUFFER_SIZE - 1;
inline constexpr size_t WHOLE_FILE_LIMIT = 2 * 1024 * 1024;  // larger files are read in blocks
inline constexpr size_t HUGE_COPY_SIZE = 512 * 1024;  // from it up, a file's copy is one huge page
inline constexpr size_t STREAM_BLOCK_SIZE = 64 * 1024;  // one read(), small enough to stay in cache
inline constexpr size_t SMALL_BLOCK_SIZE = 4 * 1024;    // one read() when memory is short
inline constexpr size_t HEAD_SIZE = 64;                 // bytes of the source kept as they stood

static_assert(PASSED_RECORD_LIMIT <= MAX_RECORD_LENGTH, "a skipped run holds no cut record");

// One record: a line with its line feed, or a 499-byte piece of a longer one.
struct Record {
    std::string_view bytes;    // the record's bytes, its line feed included when it has one
    std::string_view lasting;  // the longest start of bytes that lies in the kept file copy
    uint64_t line;             // the 1-based line of the file on which the record starts
};

// What the reader tells beyond the records, to a caller that asks for it:
// the checker. The program's reading fills none of it.
struct ReadEvents {
    uint64_t offset = 0;  // where the last record's first byte stands in the source
    uint64_t span = 0;    // the source's bytes it took, dropped carriage returns included
    bool lone_return =
        false;  // a carriage return on its line stood before a byte other than a line feed
    bool end_mark = false;              // the end mark ended the file
    bool bytes_after_end_mark = false;  // and at least one byte stood after it
    // The first bytes the source gave, up to HEAD_SIZE, as they stood before
    // the reading rules: what they tell of the file's encoding.
    std::array<char, HEAD_SIZE> head{};
    size_t head_size = 0;
};

enum class ReadOutcome : uint8_t { RECORD, END, READ_ERROR };

// Where the bytes come from: a copy of a whole small regular file, read at
// once (kept for the store), read() blocks of anything else, or bytes in memory.
enum class SourceKind : uint8_t { MEMORY, WHOLE_FILE, STREAM };

// Reads a data file and hands it out record by record; small, and its
// buffers are on the heap, so it may live on a small stack.
class LineReader {
  public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Sets the reader up to read the open file fd from its current position;
    // fills events as it reads when they are given.
    void start(int fd, ReadEvents* events = nullptr);

    // Sets the reader up to read bytes, which must outlive it.
    void start(std::string_view bytes, ReadEvents* events = nullptr);

    // Passes over records that begin with byte without handing them out.
    void skip_records_beginning_with(char byte) { skip_byte_ = static_cast<unsigned char>(byte); }

    // Reads the next record; its bytes stay valid until the next call.
    ReadOutcome read(Record& record);

    // Where the bytes come from.
    SourceKind source() const { return kind_; }

    // The line on which the next record starts.
    uint64_t next_line() const { return next_line_; }

    // Hands over the copy of a whole small file, which Record::lasting points
    // into, to be released with release_file_copy; null when there is none.
    char* keep_file_copy(size_t& size);

  private:
    void take_head();
    bool read_whole(size_t size);
    bool read_block();
    bool refill();
    bool returns_stood_alone(char next);
    void mark_end();
    bool bytes_follow_end_mark();
    ReadOutcome read_joined(Record& record);
    bool skipped(std::string_view bytes) const;

    SourceKind kind_ = SourceKind::MEMORY;
    ScanWidth scan_ = ScanWidth::SCALAR;  // the widest the machine has, once started
    int fd_ = -1;
    ReadEvents* events_ = nullptr;  // told what the records do not carry; null: nobody asked
    int skip_byte_ = -1;            // records that begin with this byte are passed over; -1: none
    const char* window_ = nullptr;  // the bytes at hand
    size_t length_ = 0;             // bytes in window_
    size_t position_ = 0;           // next unread byte of window_
    uint64_t window_start_ = 0;     // where window_ starts in the source
    char* file_copy_ = nullptr;     // the whole file's bytes, while the reader holds them
    size_t file_copy_size_ = 0;
    char* joined_ = nullptr;  // MAX_RECORD_LENGTH bytes for records that are not in place
    char* block_ = nullptr;   // block_size_ bytes for read()
    size_t block_size_ = 0;
    uint64_t next_line_ = 1;    // line on which the next record starts
    bool file_ended_ = false;   // no further bytes will come
    bool marked_end_ = false;   // the end mark was reached
    bool read_failed_ = false;  // reading the file failed
    bool open_return_ = false;  // carriage returns were dropped and no other byte has come since
};

// Releases a copy of size bytes that keep_file_copy handed over; null is none.
void release_file_copy(char* copy, size_t size);

// The text of a record: its bytes before the first line feed or zero byte.
std::string_view record_text(std::string_view bytes);

}  // namespace talkmill
