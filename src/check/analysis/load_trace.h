// What the checker learns while a file loads: where each class, template and
// word stands, and what the reading rules dropped. The program never fills one.
// Nothing in it grows with the file: of what repeats, the first few lines and
// a count are kept.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "phrase_data/line_reader.h"
#include "phrase_data/loader.h"

namespace talkmill {

inline constexpr size_t LISTED_LINES = 3;  // lines kept of something that repeats
inline constexpr size_t LISTED_RUNS = 4;   // runs of pieces kept of a cut line

// The lines on which one thing stands: the first few, how many in all, the last.
struct LineList {
    std::array<uint64_t, LISTED_LINES> first{};
    uint64_t count = 0;
    uint64_t last = 0;
};

// Adds line to list, once however many records of it are added.
void add_line(LineList& list, uint64_t line);

// Consecutive pieces of a cut line of one kind, going to one class.
struct PieceRun {
    RecordKind kind = RecordKind::WORD;
    bool skipped = false;     // word pieces before the first class header
    int16_t class_index = 0;  // the class a word piece joins, or a header piece opens
    uint64_t count = 0;
};

// A line longer than a record, and the runs of kinds it was cut into.
struct CutLine {
    uint64_t line = 0;
    uint64_t length = 0;  // bytes before the line feed, carriage returns not counted
    uint64_t pieces = 0;
    std::array<PieceRun, LISTED_RUNS> runs{};
    size_t run_count = 0;
    bool listing_ended = false;  // pieces after the listed runs are only counted
};

// The bytes some editors put before a file's first line.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// How a record ends in the file.
enum class RecordEnd : uint8_t {
    NEW_LINE,  // at its line feed
    CUT,       // at 499 bytes, its line going on in the next record
    END_MARK,  // at the end mark 0x1A
    FILE_END,  // at the end of the file, with no line feed
};

// Where a record stands in the file: what the fixes, the rename and the
// editor's ranges are computed from.
struct RecordPlace {
    uint64_t offset = 0;  // its first byte in the file
    // The file's bytes it took, its line feed and dropped carriage returns included.
    uint64_t span = 0;
    uint64_t ordinal = 0;     // which record of the file it is, from 0
    uint16_t size = 0;        // its bytes as read, after the carriage returns were dropped
    uint16_t text_start = 0;  // of those, the bytes before its stored text: 1 for a mark
    uint16_t text_size = 0;   // the stored text's
    bool returns = false;     // carriage returns were dropped from it
    RecordEnd end = RecordEnd::NEW_LINE;
};

// A range of the file's bytes.
struct FileRange {
    size_t begin = 0;
    size_t end = 0;
};

// Where in file, the bytes the record was read from, bytes [from, to) of
// the record as read lie (to past from). An empty range stands right after
// byte from - 1, before any carriage return there.
FileRange file_range(std::string_view file, const RecordPlace& place, size_t from, size_t to);

// The same for bytes [from, to) of the record's stored text.
FileRange text_range(std::string_view file, const RecordPlace& place, size_t from, size_t to);

// Of a record's bytes in the file, how many it holds as read: all but the
// carriage returns, which reading drops.
size_t size_as_read(std::string_view file_bytes);

// Appends a record's bytes in the file as the record holds them.
void append_as_read(std::string& to, std::string_view file_bytes);

// Which byte of the record's bytes as read stands at offset of the file,
// file being the bytes the record was read from: those before it that it holds.
size_t index_as_read(std::string_view file, const RecordPlace& place, size_t offset);

// Which table a stored text's place is in.
enum class PlaceTable : uint8_t { NONE, CLASSES, PHRASES, WORDS };

// What loading saw beyond what the store keeps. Filled only when asked for.
struct LoadTrace {
    std::array<RecordPlace, MAX_CLASSES> class_places{};  // of the headers
    std::array<RecordPlace, MAX_PHRASES> phrase_places{};
    std::array<RecordPlace, MAX_WORDS> word_places{};
    std::array<uint64_t, MAX_CLASSES> class_lines{};
    std::array<uint64_t, MAX_PHRASES> phrase_lines{};
    std::array<uint64_t, MAX_WORDS> word_lines{};
    LineList skipped_word_lines;  // word lines before the first class header
    LineList zero_byte_lines;     // records whose text a zero byte ended early
    LineList lone_return_lines;   // carriage returns with no line feed after them
    std::array<CutLine, LISTED_LINES> cut_lines{};
    size_t listed_cut_lines = 0;
    uint64_t more_cut_lines = 0;  // cut lines after the listed ones
    uint64_t last_cut_line = 0;
    CutLine open_cut;  // the cut line being read, if open_cut.pieces > 0
    bool byte_order_mark = false;
    RecordKind kind_after_mark = RecordKind::WORD;  // what line 1 would be without the mark
    bool bytes_after_end_mark = false;
    uint64_t end_mark_line = 0;
    uint64_t last_line = 0;  // the line of the last record noted
    uint64_t records = 0;
    PlaceTable last_table = PlaceTable::NONE;  // the last record's place, to settle how it ends
    size_t last_index = 0;
    std::array<char, HEAD_SIZE> head{};  // the file's first bytes, as they stood
    size_t head_size = 0;
};

// Loads file into store as the program does, filling trace as it goes.
LoadResult load_traced(PhraseStore& store, FILE* file, LoadTrace& trace);

// The same for a data file's bytes in memory; the store keeps copies of its texts.
LoadResult load_traced(PhraseStore& store, std::string_view bytes, LoadTrace& trace);

}  // namespace talkmill
