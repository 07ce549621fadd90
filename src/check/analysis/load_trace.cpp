// The trace of a load, record by record, in memory that does not grow with the file.
#include "check/analysis/load_trace.h"

#include <algorithm>

#include "phrase_data/line_reader.h"

namespace talkmill {

namespace {

// Notes, while a store loads, where each record lay in the file and what reading did to it. Tracer
// hands the loader's calls on: note_record for each record, then note_end once, both reading the
// ReadEvents that the loader is given to fill. A line too long for one record gathers in open_cut
// piece by piece, until a record of another line or the end of the load closes it. Afterwards
// file_range and index_as_read translate between positions in a record as read and offsets in the
// file, which differ where carriage returns were dropped.
void add_piece(CutLine& cut, const PieceRun& piece) {
    ++cut.pieces;
    // Once a run has gone unlisted, later pieces are only counted; joining one to the last listed
    // run would hide the gap between them.
    if (cut.listing_ended) {
        return;
    }
    // Neighbouring pieces that were loaded alike share one run: two words of one class and then a
    // phrase make runs of 2 and 1.
    if (cut.run_count > 0) {
        PieceRun& last = cut.runs[cut.run_count - 1];
        if (last.kind == piece.kind && last.skipped == piece.skipped &&
            last.class_index == piece.class_index) {
            ++last.count;
            return;
        }
    }
    if (cut.run_count < LISTED_RUNS) {
        cut.runs[cut.run_count++] = piece;
    } else {
        cut.listing_ended = true;
    }
}

// Keeps the cut line just read, when it was cut at all: a last line of
// exactly one record's length is not.
void close_cut(LoadTrace& trace) {
    CutLine& cut = trace.open_cut;
    if (cut.pieces == 0) {
        return;
    }
    // A full record without a line feed opens a cut on suspicion; only a second piece proves that
    // the line went on.
    if (cut.pieces > 1) {
        if (trace.listed_cut_lines < LISTED_LINES) {
            trace.cut_lines[trace.listed_cut_lines++] = cut;
        } else {
            ++trace.more_cut_lines;
            trace.last_cut_line = cut.line;
        }
    }
    // Zero pieces is the mark that no cut is open.
    cut = {};
}

// A header or word with a negative class index counts as skipped. Comments and phrases get class 0
// whatever the step says, so that neighbours of one kind merge.
PieceRun piece_of(const LoadStep& step) {
    switch (step.kind) {
        case RecordKind::CLASS_HEADER:
        case RecordKind::WORD:
            return {step.kind, step.class_index < 0, step.class_index, 1};
        case RecordKind::COMMENT:
        case RecordKind::PHRASE:
            break;
    }
    return {step.kind, false, 0, 1};
}

// The record must hold at least one byte, since its last one is looked at.
RecordEnd end_of(const Record& record) {
    if (record.bytes.back() == '\n') {
        return RecordEnd::NEW_LINE;
    }
    // Settled by the next record or the end of the load.
    return record.bytes.size() == MAX_RECORD_LENGTH ? RecordEnd::CUT : RecordEnd::FILE_END;
}

RecordPlace place_of(const Record& record, const ReadEvents& events, std::string_view text,
                     uint64_t ordinal) {
    RecordPlace place;
    place.offset = events.offset;
    place.span = events.span;
    place.ordinal = ordinal;
    place.size = static_cast<uint16_t>(record.bytes.size());
    // Kinds other than words have a leading mark, which is left out of the text: six characters
    // give a start of 1 and a size of 5.
    place.text_start = record_kind(text) == RecordKind::WORD ? 0 : 1;
    place.text_size = static_cast<uint16_t>(text.size() - place.text_start);
    // The span counts bytes in the file, the record those kept, so a span of 12 for 11 bytes means
    // a return was dropped.
    place.returns = events.span > record.bytes.size();
    place.end = end_of(record);
    return place;
}

}  // namespace

namespace {

// A byte of a record's span that the record does not hold as read.
bool dropped(char byte) { return byte == CARRIAGE_RETURN; }

}  // namespace

// Takes from and to as positions in the record as read and gives offsets in the whole file. Take
// a, a return and b at offset 10: the range 0 to 1 gives 10 to 11, and 1 to 2 gives 12 to 13.
FileRange file_range(std::string_view file, const RecordPlace& place, size_t from, size_t to) {
    // With no returns dropped, positions and offsets differ only by the record's start, and the
    // walk is spared.
    if (!place.returns) {
        return {static_cast<size_t>(place.offset) + from, static_cast<size_t>(place.offset) + to};
    }
    // Walks the record's bytes in the file, passing over the dropped returns.
    const auto at = [&](size_t kept, bool after_last) {
        auto offset = static_cast<size_t>(place.offset);
        // The end is held to the size of file, so a view shorter than the place expects is not
        // read past its end.
        const auto end =
            static_cast<size_t>(std::min<uint64_t>(place.offset + place.span, file.size()));
        size_t seen = 0;
        for (; offset < end; ++offset) {
            if (dropped(file[offset])) {
                continue;
            }
            // With after_last the answer is the offset just behind byte kept - 1, which leaves a
            // following return outside the range. It needs kept to be at least 1, and both calls
            // that ask for it ensure that.
            if (seen == kept - (after_last ? 1 : 0)) {
                return offset + (after_last ? 1 : 0);
            }
            ++seen;
        }
        return offset;
    };
    const bool empty = to == from;
    // An empty range sits right behind the byte before it, ahead of any return; at position 0
    // there is no such byte, so it sits at the first kept one.
    const size_t begin = from > 0 && empty ? at(from, true) : at(from, false);
    return {begin, empty ? begin : at(to, true)};
}

FileRange text_range(std::string_view file, const RecordPlace& place, size_t from, size_t to) {
    return file_range(file, place, place.text_start + from, place.text_start + to);
}

size_t size_as_read(std::string_view file_bytes) {
    return file_bytes.size() -
           static_cast<size_t>(std::count_if(file_bytes.begin(), file_bytes.end(), dropped));
}

void append_as_read(std::string& to, std::string_view file_bytes) {
    for (const char byte : file_bytes) {
        if (!dropped(byte)) {
            to += byte;
        }
    }
}

// The way back from file_range: in the example there, offset 12 has a and a return before it,
// which gives index 1.
size_t index_as_read(std::string_view file, const RecordPlace& place, size_t offset) {
    offset = std::min<size_t>(offset, file.size());
    // Besides answering for offsets ahead of the record, this keeps the subtraction below from
    // wrapping and substr from starting past the end.
    if (offset <= place.offset) {
        return 0;
    }
    const std::string_view before =
        file.substr(static_cast<size_t>(place.offset), offset - static_cast<size_t>(place.offset));
    return place.returns ? size_as_read(before) : before.size();
}

void add_line(LineList& list, uint64_t line) {
    // Only the last line is compared, which is enough while lines arrive in order: the pieces of
    // one cut line then count once.
    if (list.count > 0 && list.last == line) {
        return;
    }
    if (list.count < LISTED_LINES) {
        list.first[static_cast<size_t>(list.count)] = line;
    }
    // The count runs on past LISTED_LINES, so it can exceed the number of lines kept in first.
    ++list.count;
    list.last = line;
}

namespace {

// Notes in trace what a record's step added to the store, and what the
// reading rules took from it.
void note_record(LoadTrace& trace, const ReadEvents& events, const Record& record,
                 std::string_view text, const LoadStep& step) {
    const uint64_t line = record.line;
    const uint64_t ordinal = trace.records;
    // Cleared for each record, so that a last record without a place, such as a comment, does not
    // let note_end change the ending of an earlier one.
    trace.last_table = PlaceTable::NONE;
    if (trace.records++ == 0 && text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
        trace.byte_order_mark = true;
        trace.kind_after_mark = record_kind(text.substr(BYTE_ORDER_MARK.size()));
    }
    trace.last_line = line;
    if (events.lone_return) {
        add_line(trace.lone_return_lines, line);
    }
    const RecordKind kind = step.kind;
    // A text that stops short of its record right at a zero byte was ended by that byte. The size
    // test comes first and keeps the index in bounds.
    if (kind != RecordKind::COMMENT && text.size() < record.bytes.size() &&
        record.bytes[text.size()] == '\0') {
        add_line(trace.zero_byte_lines, line);
    }
    const auto note_place = [&](auto& lines, auto& places, PlaceTable table) {
        // An index past the table is passed over and last_table stays NONE. Only places is
        // measured, so lines must be at least as long.
        if (step.index < places.size()) {
            lines[step.index] = line;
            places[step.index] = place_of(record, events, text, ordinal);
            trace.last_table = table;
            trace.last_index = step.index;
        }
    };
    switch (kind) {
        case RecordKind::CLASS_HEADER:
            note_place(trace.class_lines, trace.class_places, PlaceTable::CLASSES);
            break;
        case RecordKind::PHRASE:
            note_place(trace.phrase_lines, trace.phrase_places, PlaceTable::PHRASES);
            break;
        case RecordKind::WORD:
            if (step.class_index < 0) {
                add_line(trace.skipped_word_lines, line);
            } else {
                note_place(trace.word_lines, trace.word_places, PlaceTable::WORDS);
            }
            break;
        case RecordKind::COMMENT:
            break;
    }
    const bool has_line_feed = record.bytes.back() == '\n';
    const uint64_t length = record.bytes.size() - (has_line_feed ? 1 : 0);
    // A further piece of the open line adds its length without the line feed and returns before
    // close_cut, which would end the line too early.
    if (trace.open_cut.pieces > 0 && trace.open_cut.line == line) {
        trace.open_cut.length += length;
        add_piece(trace.open_cut, piece_of(step));
        return;
    }
    close_cut(trace);
    if (!has_line_feed && record.bytes.size() == MAX_RECORD_LENGTH) {
        trace.open_cut.line = line;
        trace.open_cut.length = length;
        add_piece(trace.open_cut, piece_of(step));
    }
}

// The pointer leads into the trace's own tables, so note_end can correct the ending there; it is
// null when the last record got no place.
RecordPlace* last_place(LoadTrace& trace) {
    switch (trace.last_table) {
        case PlaceTable::CLASSES:
            return &trace.class_places[trace.last_index];
        case PlaceTable::PHRASES:
            return &trace.phrase_places[trace.last_index];
        case PlaceTable::WORDS:
            return &trace.word_places[trace.last_index];
        case PlaceTable::NONE:
            break;
    }
    return nullptr;
}

// Notes how the file ended, once loading stopped; a line cut when loading
// stopped is read on to its end, so that its length is whole.
void note_end(LoadTrace& trace, const ReadEvents& events, LineReader& reader) {
    // After a load fault the rest of a cut line is only measured.
    Record record;
    while (trace.open_cut.pieces > 0 && reader.read(record) == ReadOutcome::RECORD &&
           record.line == trace.open_cut.line) {
        const bool has_line_feed = record.bytes.back() == '\n';
        trace.open_cut.length += record.bytes.size() - (has_line_feed ? 1 : 0);
        trace.open_cut.listing_ended = true;  // not loaded: its kind is not known
        ++trace.open_cut.pieces;
        if (has_line_feed) {
            break;
        }
    }
    close_cut(trace);
    if (RecordPlace* last = last_place(trace);
        last != nullptr && last->end != RecordEnd::NEW_LINE) {
        // A last record that no piece follows ends with the file or at its end mark.
        last->end = events.end_mark ? RecordEnd::END_MARK : RecordEnd::FILE_END;
    }
    trace.head = events.head;
    trace.head_size = events.head_size;
    trace.bytes_after_end_mark = events.bytes_after_end_mark;
    // Taken after the loop above, which may have moved the reader on, and set whether or not an
    // end mark was met.
    trace.end_mark_line = reader.next_line();
}

// The trace as the loader's observer.
class Tracer final : public LoadObserver {
  public:
    explicit Tracer(LoadTrace& trace) : trace_(trace) {}
    // Handed out by reference, so what the loader writes here is what note_record and note_end
    // read.
    ReadEvents& events() override { return events_; }
    void record_loaded(const Record& record, std::string_view text, const LoadStep& step) override {
        note_record(trace_, events_, record, text, step);
    }
    void load_ended(LineReader& reader) override { note_end(trace_, events_, reader); }

  private:
    LoadTrace& trace_;
    ReadEvents events_;
};

}  // namespace

// The tracer lives only for this call and the findings stay in trace. Nothing resets trace first,
// and a byte order mark is looked for only while its record count is 0, so each load needs a fresh
// one.
LoadResult load_traced(PhraseStore& store, FILE* file, LoadTrace& trace) {
    Tracer tracer(trace);
    return load_store(store, file, &tracer);
}

LoadResult load_traced(PhraseStore& store, std::string_view bytes, LoadTrace& trace) {
    Tracer tracer(trace);
    return load_store(store, bytes, &tracer);
}

}  // namespace talkmill
