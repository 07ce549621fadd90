// Cuts a data file into records. Each block is scanned with memchr, so a
// file costs a few passes over its bytes and a library call per record.
#include "phrase_data/line_reader.h"

#include <algorithm>
#include <cstring>

namespace talkmill {

namespace {

size_t find_byte(const LineReader& reader, size_t from, char byte) {
    const void* found = std::memchr(reader.block.data() + from, byte, reader.length - from);
    return found != nullptr
               ? static_cast<size_t>(static_cast<const char*>(found) - reader.block.data())
               : reader.length;
}

bool refill(LineReader& reader) {
    if (reader.file_ended) {
        return false;
    }
    reader.position = 0;
    reader.length = std::fread(reader.block.data(), 1, reader.block.size(), reader.file);
    if (std::ferror(reader.file) != 0) {
        reader.read_failed = true;
    }
    if (reader.length == 0 || reader.read_failed) {
        reader.length = 0;
        reader.file_ended = true;
        return false;
    }
    reader.next_return = find_byte(reader, 0, CARRIAGE_RETURN);
    reader.next_mark = find_byte(reader, 0, END_OF_FILE_MARK);
    return true;
}

// Hands out a record that stands whole in the block with no carriage return
// in it, as most do, without copying it; false when the record needs copying.
bool take_in_place(LineReader& reader, Record& record) {
    const size_t stop = std::min(
        {reader.next_return, reader.next_mark, reader.position + MAX_RECORD_LENGTH, reader.length});
    const char* start = reader.block.data() + reader.position;
    const void* feed = std::memchr(start, '\n', stop - reader.position);
    size_t count = MAX_RECORD_LENGTH;
    if (feed != nullptr) {
        count = static_cast<size_t>(static_cast<const char*>(feed) - start) + 1;
    } else if (stop != reader.position + MAX_RECORD_LENGTH) {
        return false;
    }
    record.bytes = std::string_view(start, count);
    record.line = feed != nullptr ? reader.next_line++ : reader.next_line;
    reader.position += count;
    return true;
}

}  // namespace

void start_reading(LineReader& reader, FILE* file) {
    reader.file = file;
    reader.position = reader.length = reader.next_return = reader.next_mark = 0;
    reader.file_ended = reader.marked_end = reader.read_failed = false;
    reader.next_line = 1;
}

ReadOutcome read_record(LineReader& reader, Record& record) {
    if (reader.position < reader.length && take_in_place(reader, record)) {
        return ReadOutcome::RECORD;
    }
    size_t taken = 0;
    bool line_ended = false;
    while (taken < MAX_RECORD_LENGTH && !line_ended && !reader.marked_end) {
        if (reader.position == reader.length && !refill(reader)) {
            break;
        }
        if (reader.position == reader.next_mark) {
            reader.marked_end = true;
            break;
        }
        if (reader.position == reader.next_return) {
            reader.next_return = find_byte(reader, reader.position + 1, CARRIAGE_RETURN);
            ++reader.position;
            continue;
        }
        const size_t stop = std::min(
            {reader.next_return, reader.next_mark, reader.position + (MAX_RECORD_LENGTH - taken)});
        const char* start = reader.block.data() + reader.position;
        const void* feed = std::memchr(start, '\n', stop - reader.position);
        const size_t count = feed != nullptr
                                 ? static_cast<size_t>(static_cast<const char*>(feed) - start) + 1
                                 : stop - reader.position;
        std::memcpy(reader.line_buffer.data() + taken, start, count);
        taken += count;
        reader.position += count;
        line_ended = feed != nullptr;
    }
    if (reader.read_failed) {
        return ReadOutcome::READ_ERROR;
    }
    if (taken == 0) {
        return ReadOutcome::END;
    }
    record.bytes = std::string_view(reader.line_buffer.data(), taken);
    record.line = reader.next_line;
    if (line_ended) {
        ++reader.next_line;
    }
    return ReadOutcome::RECORD;
}

std::string_view record_text(std::string_view bytes) {
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    return text.substr(0, text.find('\n'));
}

bool bytes_follow_end_mark(LineReader& reader) {
    if (!reader.marked_end) {
        return false;
    }
    if (reader.position + 1 < reader.length) {
        return true;
    }
    return !reader.file_ended && std::fgetc(reader.file) != EOF;
}

}  // namespace talkmill
