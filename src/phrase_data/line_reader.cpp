// Cuts a data file into records. A small regular file is read whole into a
// copy and its records are handed out in place; anything else is read in
// blocks that stay in cache. The bytes that need a closer look, and runs of
// skipped records, are found many at a time by the byte scans.
#include "phrase_data/line_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace talkmill {

namespace {

constexpr size_t HUGE_PAGE_SIZE = 2 * 1024 * 1024;
static_assert(WHOLE_FILE_LIMIT <= HUGE_PAGE_SIZE, "a file copy fits one huge page");
static_assert(HUGE_COPY_SIZE < HUGE_PAGE_SIZE, "below it, zeroing a huge page costs more");

#if defined(__EMSCRIPTEN__)
// WebAssembly's memory has no pages to fault in, and emscripten's mmap
// zeroes what it maps (twice a large copy's size): the copy is the heap's.
char* allocate_file_copy(size_t size) { return static_cast<char*>(std::malloc(size)); }
#else
// Room for a copy of size bytes, at most WHOLE_FILE_LIMIT, with its pages
// made at once: faulting them in one by one as read() fills them costs more
// than the copy itself. A large copy is one huge page where the kernel has them.
char* allocate_file_copy(size_t size) {
    if (size < HUGE_COPY_SIZE) {
        void* room = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return room == MAP_FAILED ? nullptr : static_cast<char*>(room);
    }
    void* whole = mmap(nullptr, 2 * HUGE_PAGE_SIZE, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(whole);
    const uintptr_t aligned = (start + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
    if (aligned > start) {
        munmap(whole, aligned - start);
    }
    munmap(reinterpret_cast<void*>(aligned + HUGE_PAGE_SIZE), start + HUGE_PAGE_SIZE - aligned);
    madvise(reinterpret_cast<void*>(aligned), HUGE_PAGE_SIZE, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}
#endif

}  // namespace

// Keeps the first bytes at hand while fewer than HEAD_SIZE are kept.
void LineReader::take_head() {
    if (events_ == nullptr || events_->head_size == HEAD_SIZE) {
        return;
    }
    const size_t taken = std::min(HEAD_SIZE - events_->head_size, length_);
    std::memcpy(events_->head.data() + events_->head_size, window_, taken);
    events_->head_size += taken;
}

// Reads the size bytes the file has left into a copy the reader owns, so that
// nothing done to the file later reaches the store. A file that turns out
// shorter ends early; one that has grown goes on in blocks.
bool LineReader::read_whole(size_t size) {
    file_copy_ = allocate_file_copy(size);
    if (file_copy_ == nullptr) {
        return false;
    }
    file_copy_size_ = size;
    size_t got = 0;
    while (got < size) {
        const ssize_t part = ::read(fd_, file_copy_ + got, size - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            read_failed_ = part < 0;
            file_ended_ = true;
            break;
        }
        got += static_cast<size_t>(part);
    }
    window_ = file_copy_;
    length_ = read_failed_ ? 0 : got;
    position_ = 0;
    take_head();
    return true;
}

// Reads the next block; where memory is short, a smaller one: the block is
// only where bytes wait, and records longer than it are joined.
bool LineReader::read_block() {
    if (block_ == nullptr) {
        block_size_ = STREAM_BLOCK_SIZE;
        block_ = static_cast<char*>(std::malloc(block_size_));
        if (block_ == nullptr) {
            block_size_ = SMALL_BLOCK_SIZE;
            block_ = static_cast<char*>(std::malloc(block_size_));
        }
        if (block_ == nullptr) {
            read_failed_ = true;
            return false;
        }
    }
    ssize_t got = 0;
    do {
        got = ::read(fd_, block_, block_size_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        read_failed_ = got < 0;
        file_ended_ = true;
        return false;
    }
    window_start_ += length_;
    window_ = block_;
    length_ = static_cast<size_t>(got);
    position_ = 0;
    take_head();
    return true;
}

// Brings the next bytes of the file to hand once those at hand are used up.
bool LineReader::refill() {
    if (file_ended_) {
        return false;
    }
    switch (kind_) {
        case SourceKind::MEMORY:
            break;
        case SourceKind::WHOLE_FILE:  // past the copy only when the file grew after it was measured
        case SourceKind::STREAM:
            return read_block();
    }
    file_ended_ = true;
    return false;
}

// Settles whether dropped carriage returns stood alone, given the byte that
// came after them; true when they did.
bool LineReader::returns_stood_alone(char next) {
    if (!open_return_ || next == CARRIAGE_RETURN) {
        return false;
    }
    open_return_ = false;
    return next != LINE_FEED && next != END_OF_FILE_MARK;
}

// Notes that the end mark, at position_, ended the file.
void LineReader::mark_end() {
    marked_end_ = true;
    if (events_ != nullptr) {
        events_->end_mark = true;
        events_->bytes_after_end_mark = bytes_follow_end_mark();
    }
}

// A record that does not lie whole and clean at hand: one with a carriage
// return or the end mark in it, or one that the bytes at hand end in.
ReadOutcome LineReader::read_joined(Record& record) {
    const char* origin = window_ + position_;
    const uint64_t offset = window_start_ + position_;
    bool contiguous = window_ == file_copy_;
    size_t in_place = 0;
    size_t taken = 0;
    bool line_ended = false;
    bool lone_return = false;
    while (taken < MAX_RECORD_LENGTH && !line_ended && !marked_end_) {
        if (position_ == length_) {
            if (!refill()) {
                break;
            }
            contiguous = false;
            continue;
        }
        const char* start = window_ + position_;
        const char* limit = start + std::min(length_ - position_, MAX_RECORD_LENGTH - taken);
        const char* stop = find_special(scan_, start, limit);
        lone_return |= returns_stood_alone(*start);
        line_ended = stop != limit && *stop == LINE_FEED;
        const auto run = static_cast<size_t>(stop - start) + (line_ended ? 1 : 0);
        std::memcpy(joined_ + taken, start, run);
        taken += run;
        position_ += run;
        in_place += contiguous ? run : 0;
        if (stop != limit && !line_ended) {
            if (*stop == CARRIAGE_RETURN) {
                ++position_;
                contiguous = false;
                open_return_ = true;
            } else {
                mark_end();
            }
        }
    }
    if (read_failed_) {
        return ReadOutcome::READ_ERROR;
    }
    if (taken == 0) {
        return ReadOutcome::END;
    }
    record.bytes = std::string_view(joined_, taken);
    record.lasting = in_place > 0 ? std::string_view(origin, in_place) : std::string_view();
    record.line = next_line_;
    if (events_ != nullptr) {
        events_->offset = offset;
        events_->span = window_start_ + position_ - offset;
        events_->lone_return = lone_return;
    }
    next_line_ += line_ended ? 1 : 0;
    return ReadOutcome::RECORD;
}

bool LineReader::skipped(std::string_view bytes) const {
    return static_cast<unsigned char>(bytes.front()) == skip_byte_;
}

LineReader::~LineReader() {
    release_file_copy(file_copy_, file_copy_size_);
    std::free(joined_);
    std::free(block_);
}

void LineReader::start(int fd, ReadEvents* events) {
    scan_ = widest_scan();
    events_ = events;
    fd_ = fd;
    kind_ = SourceKind::STREAM;
    joined_ = static_cast<char*>(std::malloc(MAX_RECORD_LENGTH));
    if (joined_ == nullptr) {
        read_failed_ = true;
        file_ended_ = true;
        return;
    }
    struct stat status {};
    const off_t start = lseek(fd, 0, SEEK_CUR);
    if (start < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= start) {
        return;  // not a regular file, or one that says it has nothing more: read it
    }
    const auto size = static_cast<uint64_t>(status.st_size - start);
    if (size <= WHOLE_FILE_LIMIT && read_whole(static_cast<size_t>(size))) {
        kind_ = SourceKind::WHOLE_FILE;
    }
}

void LineReader::start(std::string_view bytes, ReadEvents* events) {
    scan_ = widest_scan();
    events_ = events;
    kind_ = SourceKind::MEMORY;
    window_ = bytes.data();
    length_ = bytes.size();
    take_head();
    joined_ = static_cast<char*>(std::malloc(MAX_RECORD_LENGTH));
    if (joined_ == nullptr) {
        read_failed_ = true;
        file_ended_ = true;
    }
}

ReadOutcome LineReader::read(Record& record) {
    for (;;) {
        if (position_ < length_ && skip_byte_ >= 0 &&
            static_cast<unsigned char>(window_[position_]) == skip_byte_) {
            uint64_t lines = 0;
            const char* next = skip_records(scan_, window_ + position_, window_ + length_,
                                            static_cast<char>(skip_byte_), lines);
            position_ = static_cast<size_t>(next - window_);
            next_line_ += lines;
        }
        const char* start = window_ + position_;
        const size_t limit = std::min(length_ - position_, MAX_RECORD_LENGTH);
        const char* stop = find_special(scan_, start, start + limit);
        const auto before = static_cast<size_t>(stop - start);
        size_t count = MAX_RECORD_LENGTH;
        if (before < limit && *stop == LINE_FEED) {
            count = before + 1;
        } else if (before != MAX_RECORD_LENGTH) {
            const ReadOutcome outcome = read_joined(record);
            if (outcome == ReadOutcome::RECORD && skipped(record.bytes)) {
                continue;
            }
            return outcome;
        }
        position_ += count;
        const uint64_t line = next_line_;
        next_line_ += start[count - 1] == LINE_FEED ? 1 : 0;
        const std::string_view bytes(start, count);
        if (skipped(bytes)) {
            continue;
        }
        record.bytes = bytes;
        // From registers, not copied from record.bytes: a wide load of what was
        // just stored in two halves waits for the stores.
        record.lasting = window_ == file_copy_ ? bytes : std::string_view();
        record.line = line;
        if (events_ != nullptr) {
            events_->offset = window_start_ + position_ - count;
            events_->span = count;
            events_->lone_return = returns_stood_alone(*start);
        }
        return ReadOutcome::RECORD;
    }
}

// True when at least one byte stands after the end mark at position_.
bool LineReader::bytes_follow_end_mark() {
    if (position_ + 1 < length_) {
        return true;
    }
    switch (kind_) {
        case SourceKind::MEMORY:
            return false;
        case SourceKind::WHOLE_FILE:
        case SourceKind::STREAM:
            break;
    }
    char byte = 0;
    ssize_t got = 0;
    do {
        got = ::read(fd_, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
}

char* LineReader::keep_file_copy(size_t& size) {
    char* copy = file_copy_;
    size = file_copy_size_;
    file_copy_ = nullptr;
    file_copy_size_ = 0;
    return copy;
}

void release_file_copy(char* copy, size_t size) {
#if defined(__EMSCRIPTEN__)
    (void)size;
    std::free(copy);
#else
    if (copy != nullptr) {
        munmap(copy, size < HUGE_COPY_SIZE ? size : HUGE_PAGE_SIZE);
    }
#endif
}

std::string_view record_text(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == LINE_FEED) {
        bytes.remove_suffix(1);  // a record holds a line feed only as its last byte
    }
    return bytes.substr(0, bytes.find('\0'));
}

}  // namespace talkmill
