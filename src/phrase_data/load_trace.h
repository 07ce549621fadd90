// What the checker learns while a file loads: where each class and template
// stands, and what the reading rules dropped. The program never fills one.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "phrase_data/line_reader.h"
#include "phrase_data/loader.h"

namespace talkmill {

// A line longer than a record, and the kind of each record it was cut into.
struct CutLine {
    uint32_t line = 0;
    size_t length = 0;  // bytes before the line feed, carriage returns not counted
    std::vector<RecordKind> pieces;
};

// What loading saw beyond what the store keeps: where things stand in the
// file, and what the reading rules dropped. Filled only when asked for.
struct LoadTrace {
    std::array<uint32_t, MAX_CLASSES> class_lines{};
    std::array<uint32_t, MAX_PHRASES> phrase_lines{};
    std::array<uint32_t, MAX_WORDS> word_lines{};
    std::vector<uint32_t> skipped_word_lines;  // word lines before the first class header
    std::vector<uint32_t> zero_byte_lines;     // records whose text a zero byte ended early
    std::vector<CutLine> cut_lines;
    bool bytes_after_end_mark = false;
    uint32_t end_mark_line = 0;
};

// Notes in trace what a record is about to add to the store, and what the
// reading rules take from it.
void note_record(LoadTrace& trace, const PhraseStore& store, const LoadState& state,
                 const Record& record, std::string_view text);

// Notes how the file ended, once the reader has given its last record.
void note_end(LoadTrace& trace, LineReader& reader);

}  // namespace talkmill
