// Cuts a data file into records. A small regular file is read whole into a
// copy and its records are handed out in place; anything else is read in blocks that stay
// in cache. Runs of skipped records are passed 64 bytes at a time, and line
// ends and the bytes that need a closer look are found 16 or 32 at a time.
#include "phrase_data/line_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace talkmill {

namespace {

constexpr char LINE_FEED = '\n';
constexpr size_t HUGE_PAGE_SIZE = 2 * 1024 * 1024;
static_assert(WHOLE_FILE_LIMIT <= HUGE_PAGE_SIZE, "a file copy fits one huge page");
static_assert(HUGE_COPY_SIZE < HUGE_PAGE_SIZE, "below it, zeroing a huge page costs more");

bool is_special(char byte) {
    return byte == LINE_FEED || byte == CARRIAGE_RETURN || byte == END_OF_FILE_MARK;
}

// The first line feed, carriage return or end mark in [from, end), or end.
// All three are at most 0x1A, so one unsigned minimum finds candidates, and
// the rare other control bytes among them are passed over.
inline const char* find_special(const char* from, const char* end) {
#if defined(__x86_64__)
    constexpr ptrdiff_t VECTOR = 16;
    const __m128i top = _mm_set1_epi8(END_OF_FILE_MARK);
    const auto low_bytes = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_cmpeq_epi8(_mm_min_epu8(bytes, top), bytes);
    };
    while (end - from >= 2 * VECTOR) {
        const __m128i first = low_bytes(from);
        const __m128i second = low_bytes(from + VECTOR);
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) != 0) {
            auto bits = static_cast<uint32_t>(_mm_movemask_epi8(first)) |
                        (static_cast<uint32_t>(_mm_movemask_epi8(second)) << VECTOR);
            for (; bits != 0; bits &= bits - 1) {
                const char* at = from + __builtin_ctz(bits);
                if (is_special(*at)) {
                    return at;
                }
            }
        }
        from += 2 * VECTOR;
    }
#endif
    while (from < end && !is_special(*from)) {
        ++from;
    }
    return from;
}

#if defined(__x86_64__)
// The same, 32 bytes at a time, for machines that have AVX2.
__attribute__((target("avx2"))) const char* find_special_wide(const char* from, const char* end) {
    constexpr ptrdiff_t VECTOR = 32;
    const __m256i top = _mm256_set1_epi8(END_OF_FILE_MARK);
    while (end - from >= VECTOR) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        auto bits = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, top), bytes)));
        for (; bits != 0; bits &= bits - 1) {
            const char* at = from + __builtin_ctz(bits);
            if (is_special(*at)) {
                return at;
            }
        }
        from += VECTOR;
    }
    return find_special(from, end);
}

bool has_wide_scan() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

const char* find_special_fast(const LineReader& reader, const char* from, const char* end) {
    return reader.wide_scan ? find_special_wide(from, end) : find_special(from, end);
}
#else
bool has_wide_scan() { return false; }

const char* find_special_fast(const LineReader&, const char* from, const char* end) {
    return find_special(from, end);
}
#endif

constexpr ptrdiff_t BLOCK = 64;

// Blocks without a line feed that a passed record may span between the ones
// of its start and its end: so it spans at most 7 blocks, 448 bytes, uncut.
constexpr int MAX_BLOCKS_WITHOUT_FEED = 5;

// How far a run of skipped records has come, a 64-byte block at a time.
struct SkipRun {
    uint64_t carry = 1;  // a record starts at the next block's first byte
    int blocks_without_feed = 0;
    const char* last_feed_block = nullptr;
    uint64_t last_feeds = 0;
    uint64_t lines = 0;
};

// Takes one block into the run, given one bit per byte for its line feeds
// and skip bytes, and marks nonzero when an end mark is in it. False when a
// record that starts in the block does not begin with the skip byte, when an
// end mark is in it, or when a record might grow long enough to be cut.
// Carriage returns need no look: dropping one only shortens a record, and
// one where a record starts is not the skip byte.
inline bool pass_block(SkipRun& run, const char* block, uint64_t feeds, uint64_t marks,
                       uint64_t skips) {
    const uint64_t starts = (feeds << 1) | run.carry;
    if ((marks | (starts & ~skips)) != 0) {
        return false;
    }
    if (feeds == 0) {
        run.carry = 0;
        return ++run.blocks_without_feed <= MAX_BLOCKS_WITHOUT_FEED;
    }
    run.blocks_without_feed = 0;
    run.last_feed_block = block;
    run.last_feeds = feeds;
    run.lines += static_cast<uint64_t>(__builtin_popcountll(feeds));
    run.carry = feeds >> (BLOCK - 1);
    return true;
}

// Where the next record starts after the blocks the run took.
const char* run_end(const SkipRun& run, const char* record) {
    return run.last_feed_block == nullptr
               ? record
               : run.last_feed_block + (BLOCK - __builtin_clzll(run.last_feeds));
}

#if defined(__x86_64__)
inline uint64_t quarter_bits(__m128i bytes, __m128i wanted, int shift) {
    return static_cast<uint64_t>(
               static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
           << shift;
}

uint64_t block_bits(const __m128i (&quarters)[4], char byte) {
    const __m128i wanted = _mm_set1_epi8(byte);
    return quarter_bits(quarters[0], wanted, 0) | quarter_bits(quarters[1], wanted, 16) |
           quarter_bits(quarters[2], wanted, 32) | quarter_bits(quarters[3], wanted, 48);
}

const char* pass_skipped_narrow(const char* record, const char* end, char skip, uint64_t& lines) {
    SkipRun run;
    for (const char* block = record; end - block >= BLOCK; block += BLOCK) {
        __m128i quarters[4];
        for (int i = 0; i < 4; ++i) {
            quarters[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        }
        if (!pass_block(run, block, block_bits(quarters, LINE_FEED),
                        block_bits(quarters, END_OF_FILE_MARK), block_bits(quarters, skip))) {
            break;
        }
    }
    lines = run.lines;
    return run_end(run, record);
}

__attribute__((target("avx2"))) inline uint64_t half_bits(__m256i bytes, __m256i wanted) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted)));
}

__attribute__((target("avx2"))) inline uint64_t block_bits_wide(__m256i low, __m256i high,
                                                                char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    return half_bits(low, wanted) | half_bits(high, wanted) << 32;
}

__attribute__((target("avx2"))) const char* pass_skipped_wide(const char* record, const char* end,
                                                              char skip, uint64_t& lines) {
    SkipRun run;
    for (const char* block = record; end - block >= BLOCK; block += BLOCK) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const __m256i mark = _mm256_set1_epi8(END_OF_FILE_MARK);
        const __m256i marks =
            _mm256_or_si256(_mm256_cmpeq_epi8(low, mark), _mm256_cmpeq_epi8(high, mark));
        const auto any_mark = static_cast<uint64_t>(_mm256_testz_si256(marks, marks) == 0);
        if (!pass_block(run, block, block_bits_wide(low, high, LINE_FEED), any_mark,
                        block_bits_wide(low, high, skip))) {
            break;
        }
    }
    lines = run.lines;
    return run_end(run, record);
}
#else
const char* pass_skipped_narrow(const char* record, const char* end, char skip, uint64_t& lines) {
    SkipRun run;
    for (const char* block = record; end - block >= BLOCK; block += BLOCK) {
        uint64_t feeds = 0, marks = 0, skips = 0;
        for (ptrdiff_t i = 0; i < BLOCK; ++i) {
            feeds |= static_cast<uint64_t>(block[i] == LINE_FEED) << i;
            marks |= static_cast<uint64_t>(block[i] == END_OF_FILE_MARK) << i;
            skips |= static_cast<uint64_t>(block[i] == skip) << i;
        }
        if (!pass_block(run, block, feeds, marks, skips)) {
            break;
        }
    }
    lines = run.lines;
    return run_end(run, record);
}
#endif

// Passes over a run of whole records that begin with the skip byte, a block
// at a time, up to the first record that needs a closer look.
void pass_skipped(LineReader& reader) {
    const char* record = reader.window + reader.position;
    const char* end = reader.window + reader.length;
    const char skip = static_cast<char>(reader.skip_byte);
    uint64_t lines = 0;
#if defined(__x86_64__)
    record = reader.wide_scan ? pass_skipped_wide(record, end, skip, lines)
                              : pass_skipped_narrow(record, end, skip, lines);
#else
    record = pass_skipped_narrow(record, end, skip, lines);
#endif
    reader.position = static_cast<size_t>(record - reader.window);
    reader.next_line += lines;
}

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

// Reads the size bytes the file has left into a copy the reader owns, so that
// nothing done to the file later reaches the store. A file that turns out
// shorter ends early; one that has grown goes on in blocks.
bool read_whole(LineReader& reader, size_t size) {
    char* room = allocate_file_copy(size);
    if (room == nullptr) {
        return false;
    }
    reader.file_copy = room;
    reader.file_copy_size = size;
    size_t got = 0;
    while (got < size) {
        const ssize_t part = read(reader.fd, reader.file_copy + got, size - got);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            reader.read_failed = part < 0;
            reader.file_ended = true;
            break;
        }
        got += static_cast<size_t>(part);
    }
    reader.window = reader.file_copy;
    reader.length = reader.read_failed ? 0 : got;
    reader.position = 0;
    return true;
}

bool read_block(LineReader& reader) {
    if (reader.block == nullptr) {
        reader.block = static_cast<char*>(std::malloc(STREAM_BLOCK_SIZE));
        if (reader.block == nullptr) {
            reader.read_failed = true;
            return false;
        }
    }
    ssize_t got = 0;
    do {
        got = read(reader.fd, reader.block, STREAM_BLOCK_SIZE);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        reader.read_failed = got < 0;
        reader.file_ended = true;
        return false;
    }
    reader.window = reader.block;
    reader.length = static_cast<size_t>(got);
    reader.position = 0;
    return true;
}

// Brings the next bytes of the file to hand once those at hand are used up.
bool refill(LineReader& reader) {
    if (reader.file_ended) {
        return false;
    }
    switch (reader.kind) {
        case SourceKind::MEMORY:
            break;
        case SourceKind::WHOLE_FILE:  // past the copy only when the file grew after it was measured
        case SourceKind::STREAM:
            return read_block(reader);
    }
    reader.file_ended = true;
    return false;
}

// Settles whether dropped carriage returns stood alone, given the byte that
// came after them; true when they did.
bool returns_stood_alone(LineReader& reader, char next) {
    if (!reader.open_return || next == CARRIAGE_RETURN) {
        return false;
    }
    reader.open_return = false;
    return next != LINE_FEED && next != END_OF_FILE_MARK;
}

// A record that does not lie whole and clean at hand: one with a carriage
// return or the end mark in it, or one that the bytes at hand end in.
ReadOutcome read_joined(LineReader& reader, Record& record) {
    const char* origin = reader.window + reader.position;
    bool contiguous = reader.window == reader.file_copy;
    size_t in_place = 0;
    size_t taken = 0;
    bool line_ended = false;
    bool lone_return = false;
    while (taken < MAX_RECORD_LENGTH && !line_ended && !reader.marked_end) {
        if (reader.position == reader.length) {
            if (!refill(reader)) {
                break;
            }
            contiguous = false;
            continue;
        }
        const char* start = reader.window + reader.position;
        const char* limit =
            start + std::min(reader.length - reader.position, MAX_RECORD_LENGTH - taken);
        const char* stop = find_special_fast(reader, start, limit);
        lone_return |= returns_stood_alone(reader, *start);
        line_ended = stop != limit && *stop == LINE_FEED;
        const auto run = static_cast<size_t>(stop - start) + (line_ended ? 1 : 0);
        std::memcpy(reader.joined + taken, start, run);
        taken += run;
        reader.position += run;
        in_place += contiguous ? run : 0;
        if (stop != limit && !line_ended) {
            if (*stop == CARRIAGE_RETURN) {
                ++reader.position;
                contiguous = false;
                reader.open_return = true;
            } else {
                reader.marked_end = true;
            }
        }
    }
    if (reader.read_failed) {
        return ReadOutcome::READ_ERROR;
    }
    if (taken == 0) {
        return ReadOutcome::END;
    }
    record.bytes = std::string_view(reader.joined, taken);
    record.lasting = in_place > 0 ? std::string_view(origin, in_place) : std::string_view();
    record.line = reader.next_line;
    record.lone_return = lone_return;
    reader.next_line += line_ended ? 1 : 0;
    return ReadOutcome::RECORD;
}

bool skipped(const LineReader& reader, std::string_view bytes) {
    return static_cast<unsigned char>(bytes.front()) == reader.skip_byte;
}

}  // namespace

LineReader::~LineReader() {
    release_file_copy(file_copy, file_copy_size);
    std::free(joined);
    std::free(block);
}

void start_reading(LineReader& reader, int fd) {
    reader.wide_scan = has_wide_scan();
    reader.fd = fd;
    reader.kind = SourceKind::STREAM;
    reader.joined = static_cast<char*>(std::malloc(MAX_RECORD_LENGTH));
    if (reader.joined == nullptr) {
        reader.read_failed = true;
        reader.file_ended = true;
        return;
    }
    struct stat status {};
    const off_t start = lseek(fd, 0, SEEK_CUR);
    if (start < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= start) {
        return;  // not a regular file, or one that says it has nothing more: read it
    }
    const auto size = static_cast<uint64_t>(status.st_size - start);
    if (size <= WHOLE_FILE_LIMIT && read_whole(reader, static_cast<size_t>(size))) {
        reader.kind = SourceKind::WHOLE_FILE;
    }
}

void start_reading(LineReader& reader, std::string_view bytes) {
    reader.wide_scan = has_wide_scan();
    reader.kind = SourceKind::MEMORY;
    reader.window = bytes.data();
    reader.length = bytes.size();
    reader.joined = static_cast<char*>(std::malloc(MAX_RECORD_LENGTH));
    if (reader.joined == nullptr) {
        reader.read_failed = true;
        reader.file_ended = true;
    }
}

ReadOutcome read_record(LineReader& reader, Record& record) {
    for (;;) {
        if (reader.position < reader.length && reader.skip_byte >= 0 &&
            static_cast<unsigned char>(reader.window[reader.position]) == reader.skip_byte) {
            pass_skipped(reader);
        }
        const char* start = reader.window + reader.position;
        const size_t limit = std::min(reader.length - reader.position, MAX_RECORD_LENGTH);
        const char* stop = find_special_fast(reader, start, start + limit);
        const auto before = static_cast<size_t>(stop - start);
        size_t count = MAX_RECORD_LENGTH;
        if (before < limit && *stop == LINE_FEED) {
            count = before + 1;
        } else if (before != MAX_RECORD_LENGTH) {
            const ReadOutcome outcome = read_joined(reader, record);
            if (outcome == ReadOutcome::RECORD && skipped(reader, record.bytes)) {
                continue;
            }
            return outcome;
        }
        reader.position += count;
        const uint64_t line = reader.next_line;
        reader.next_line += start[count - 1] == LINE_FEED ? 1 : 0;
        const std::string_view bytes(start, count);
        if (skipped(reader, bytes)) {
            continue;
        }
        record.bytes = bytes;
        // From registers, not copied from record.bytes: a wide load of what was
        // just stored in two halves waits for the stores.
        record.lasting = reader.window == reader.file_copy ? bytes : std::string_view();
        record.line = line;
        record.lone_return = returns_stood_alone(reader, *start);
        return ReadOutcome::RECORD;
    }
}

void release_file_copy(char* copy, size_t size) {
    if (copy != nullptr) {
        munmap(copy, size < HUGE_COPY_SIZE ? size : HUGE_PAGE_SIZE);
    }
}

char* keep_file_copy(LineReader& reader, size_t& size) {
    char* copy = reader.file_copy;
    size = reader.file_copy_size;
    reader.file_copy = nullptr;
    reader.file_copy_size = 0;
    return copy;
}

std::string_view record_text(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == LINE_FEED) {
        bytes.remove_suffix(1);  // a record holds a line feed only as its last byte
    }
    return bytes.substr(0, bytes.find('\0'));
}

bool bytes_follow_end_mark(LineReader& reader) {
    if (!reader.marked_end) {
        return false;
    }
    if (reader.position + 1 < reader.length) {
        return true;
    }
    switch (reader.kind) {
        case SourceKind::MEMORY:
            return false;
        case SourceKind::WHOLE_FILE:
        case SourceKind::STREAM:
            break;
    }
    char byte = 0;
    ssize_t got = 0;
    do {
        got = read(reader.fd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
}

}  // namespace talkmill
