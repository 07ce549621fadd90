// Lines and positions of a document, counted as the client counts them.
#include "check/lsp/lsp_text.h"

#include <algorithm>
#include <iterator>

#include "phrase_data/byte_scan.h"

namespace talkmill {

namespace {

// The bytes of the UTF-8 sequence that lead begins; a stray byte stands alone.
size_t sequence_length(unsigned char lead) {
    // The lead byte alone decides; the bytes after it are not checked. Continuation bytes (0x80 to
    // 0xBF) and 0xF8 and above fall through to 1, so a scan over malformed text still moves on.
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        return 3;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        return 2;
    }
    return 1;
}

// The code units one sequence takes in the encoding.
uint64_t units_of(size_t length, PositionEncoding encoding) {
    if (encoding == PositionEncoding::UTF8) {
        return length;
    }
    // Four bytes encode a code point above U+FFFF, which UTF-16 writes as a surrogate pair;
    // shorter sequences take one unit.
    return length == 4 ? 2 : 1;
}

// The end of the client's line that starts at start, before its line break.
size_t client_line_end(std::string_view text, size_t start) {
    const size_t end = text.find_first_of("\r\n", start);
    return end == std::string_view::npos ? text.size() : end;
}

// Needs starts sorted and beginning with 0, so that the subtraction cannot go below zero. With
// starts 0, 4, 9 and offset 4, upper_bound stops at index 2 and the line is 1.
size_t line_of(const std::vector<size_t>& starts, size_t offset) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                               starts.begin()) -
           1;
}

}  // namespace

LineIndex index_lines(std::string_view text) {
    LineIndex lines;
    // An empty text still has one line, which the lookups below rely on.
    lines.file_starts.push_back(0);
    // Carriage returns are rare: those alone end lines only for the client.
    std::vector<size_t> lone_returns;
    // The line breaks found as the reader finds them, many bytes at a time.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const ScanWidth width = widest_scan();
    for (const char* at = find_special(width, begin, end); at != end;
         at = find_special(width, at + 1, end)) {
        const auto offset = static_cast<size_t>(at - begin);
        if (*at == LINE_FEED) {
            // The carriage return of a CR LF is passed over here, as its line feed ends the line
            // for both lists.
            lines.file_starts.push_back(offset + 1);
        } else if (*at == CARRIAGE_RETURN && (at + 1 == end || at[1] != LINE_FEED)) {
            lone_returns.push_back(offset + 1);
        }
    }
    lines.client_starts.reserve(lines.file_starts.size() + lone_returns.size());
    // Both lists are sorted and share no offset, so the merge stays sorted: "a\rb\nc" has file
    // starts 0, 4 and lone return 2, giving client starts 0, 2, 4.
    std::merge(lines.file_starts.begin(), lines.file_starts.end(), lone_returns.begin(),
               lone_returns.end(), std::back_inserter(lines.client_starts));
    return lines;
}

size_t offset_at(std::string_view text, const LineIndex& lines, TextPosition position,
                 PositionEncoding encoding) {
    if (position.line >= lines.client_starts.size()) {
        return text.size();
    }
    size_t offset = lines.client_starts[static_cast<size_t>(position.line)];
    const size_t end = client_line_end(text, offset);
    uint64_t units = 0;
    while (offset < end) {
        const size_t length =
            std::min(sequence_length(static_cast<unsigned char>(text[offset])), end - offset);
        units += units_of(length, encoding);
        // A character that falls inside a sequence yields the sequence's first byte: in UTF-16,
        // character 1 of a line that begins with a four-byte sequence gives the line's start.
        if (units > position.character) {
            break;
        }
        offset += length;
    }
    return offset;
}

TextPosition position_at(std::string_view text, const LineIndex& lines, size_t offset,
                         PositionEncoding encoding) {
    offset = std::min(offset, text.size());
    const size_t line = line_of(lines.client_starts, offset);
    size_t at = lines.client_starts[line];
    // An offset within the line break counts as the line's end: in "ab\r\n", offset 3 gives
    // character 2.
    const size_t end = std::min(offset, client_line_end(text, at));
    uint64_t units = 0;
    while (at < end) {
        const size_t length =
            std::min(sequence_length(static_cast<unsigned char>(text[at])), end - at);
        units += units_of(length, encoding);
        at += length;
    }
    return {line, units};
}

FileLine file_line(std::string_view text, const LineIndex& lines, uint64_t number) {
    const size_t index =
        static_cast<size_t>(std::clamp<uint64_t>(number, 1, lines.file_starts.size())) - 1;
    const size_t start = lines.file_starts[index];
    // One before the next line's start is this line's feed; the last line runs to the text's end.
    size_t end =
        index + 1 < lines.file_starts.size() ? lines.file_starts[index + 1] - 1 : text.size();
    while (end > start && (text[end - 1] == CARRIAGE_RETURN || text[end - 1] == LINE_FEED)) {
        --end;
    }
    return {index + 1, start, text.substr(start, end - start)};
}

FileLine file_line_at(std::string_view text, const LineIndex& lines, size_t offset) {
    // line_of counts from 0 and file_line from 1, hence the added 1.
    return file_line(text, lines, line_of(lines.file_starts, std::min(offset, text.size())) + 1);
}

}  // namespace talkmill
