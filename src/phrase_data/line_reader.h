// The data file's reading rules: carriage returns dropped, the first 0x1A as
// the end of the file, and the bytes cut into records of at most 499 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace talkmill {

inline constexpr size_t LINE_BUFFER_SIZE = 500;
inline constexpr size_t MAX_RECORD_LENGTH = LINE_BUFFER_SIZE - 1;
inline constexpr size_t READ_BLOCK_SIZE = 64 * 1024;
inline constexpr char CARRIAGE_RETURN = '\r';
inline constexpr char END_OF_FILE_MARK = '\x1a';

// One record: a line with its line feed, or a 499-byte piece of a longer line.
struct Record {
    std::string_view bytes;  // the record's bytes, its line feed included when it has one
    uint32_t line;           // the 1-based line of the file on which the record starts
};

enum class ReadOutcome : uint8_t { RECORD, END, READ_ERROR };

// Reads a data file in large blocks and hands it out record by record.
struct LineReader {
    FILE* file = nullptr;
    std::array<char, READ_BLOCK_SIZE> block;  // left uninitialised: only read bytes are used
    size_t position = 0;                      // next unread byte of block
    size_t length = 0;                        // bytes of block that hold file data
    size_t next_return = 0;                   // next carriage return in block, or length
    size_t next_mark = 0;                     // the end mark in block, or length
    bool file_ended = false;                  // no further block will be read
    bool marked_end = false;                  // the end mark was reached
    bool read_failed = false;                 // reading the file failed
    uint32_t next_line = 1;                   // line on which the next record starts
    std::array<char, MAX_RECORD_LENGTH> line_buffer;  // for records that the block splits
};

// Sets reader up to read file from its current position.
void start_reading(LineReader& reader, FILE* file);

// Reads the next record; its bytes stay valid until the next call.
ReadOutcome read_record(LineReader& reader, Record& record);

// The text of a record: its bytes before the first line feed or zero byte.
std::string_view record_text(std::string_view bytes);

// True when the end mark ended the file and at least one byte stood after it.
bool bytes_follow_end_mark(LineReader& reader);

}  // namespace talkmill
