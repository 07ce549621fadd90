// A document as a language client and the data file's reader both see it:
// the client's lines and positions, the file's lines, and edits to the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talkmill {

// How a position's character counts: in bytes or in UTF-16 code units.
enum class PositionEncoding : uint8_t { UTF8, UTF16 };

// A place as the client names it: a 0-based line and a character in it.
struct TextPosition {
    uint64_t line = 0;
    uint64_t character = 0;
};

// Where the lines of a text start: the client's, ended by LF, CR LF or a lone
// CR, and the file's, which only a line feed ends. Where records and names
// stand comes from the load trace; this only converts offsets.
struct LineIndex {
    std::vector<size_t> client_starts;
    std::vector<size_t> file_starts;
};

// Indexes the lines of text.
LineIndex index_lines(std::string_view text);

// The byte offset of position in text; past a line's end is its end, past
// the last line the text's end.
size_t offset_at(std::string_view text, const LineIndex& lines, TextPosition position,
                 PositionEncoding encoding);

// The client's position of the byte offset in text.
TextPosition position_at(std::string_view text, const LineIndex& lines, size_t offset,
                         PositionEncoding encoding);

// A line of the file, 1-based as findings count them: its first byte and its
// bytes before the line feed and the carriage returns right before it. A
// line past the last is the last.
struct FileLine {
    uint64_t number;
    size_t start;
    std::string_view text;
};

// The file line of that number.
FileLine file_line(std::string_view text, const LineIndex& lines, uint64_t number);

// The file line that holds the byte offset.
FileLine file_line_at(std::string_view text, const LineIndex& lines, size_t offset);

}  // namespace talkmill
