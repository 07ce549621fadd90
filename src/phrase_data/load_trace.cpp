// The trace of a load, record by record.
#include "phrase_data/load_trace.h"

namespace talkmill {

// Notes a record before the loader applies it: the store's counts and the open class still stand
// as they were, so phrase_count is the slot the template is about to take and current_class + 1
// that of the class. With phrase_count at 4, the line goes to phrase_lines[4].
void note_record(LoadTrace& trace, const PhraseStore& store, const LoadState& state,
                 const Record& record, std::string_view text) {
    const auto line = static_cast<uint32_t>(record.line);  // the checker counts lines in 32 bits
    const RecordKind kind = record_kind(text);
    // The size test comes first, as a text that fills its record has no byte after it to look at.
    if (kind != RecordKind::COMMENT && text.size() < record.bytes.size() &&
        record.bytes[text.size()] == '\0') {
        trace.zero_byte_lines.push_back(line);
    }
    switch (kind) {
        case RecordKind::CLASS_HEADER:
            if (state.current_class + 1 < MAX_CLASSES) {
                trace.class_lines[static_cast<size_t>(state.current_class + 1)] = line;
            }
            break;
        case RecordKind::PHRASE:
            if (store.phrase_count < MAX_PHRASES) {
                trace.phrase_lines[static_cast<size_t>(store.phrase_count)] = line;
            }
            break;
        case RecordKind::WORD:
            if (state.current_class < 0) {
                trace.skipped_word_lines.push_back(line);
            }
            break;
        case RecordKind::COMMENT:
            break;
    }
    const bool has_line_feed = record.bytes.back() == '\n';
    const size_t length = record.bytes.size() - (has_line_feed ? 1 : 0);
    // Pieces of one cut line share its line number, so a record with the number of the newest
    // entry adds its length and kind there instead of opening another.
    const bool continues_cut = !trace.cut_lines.empty() && trace.cut_lines.back().line == line;
    if (continues_cut) {
        trace.cut_lines.back().length += length;
        trace.cut_lines.back().pieces.push_back(kind);
    } else if (!has_line_feed && record.bytes.size() == MAX_RECORD_LENGTH) {
        trace.cut_lines.push_back({line, length, {kind}});
    }
}

void note_end(LoadTrace& trace, LineReader& reader) {
    trace.bytes_after_end_mark = bytes_follow_end_mark(reader);
    trace.end_mark_line = static_cast<uint32_t>(reader.next_line);
}

}  // namespace talkmill
