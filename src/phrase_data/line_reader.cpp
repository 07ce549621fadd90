// Cuts a data file into records. A small file is mapped whole and its records
// are handed out in place; a large one is mapped a window at a time; what
// cannot be mapped is read in blocks. Line ends and the bytes that need the
// slow path are found sixteen bytes at a time.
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

const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

const char* find_special_fast(const char* from, const char* end) {
    return HAS_AVX2 ? find_special_wide(from, end) : find_special(from, end);
}
#else
const char* find_special_fast(const char* from, const char* end) { return find_special(from, end); }
#endif

void release_mapping(LineReader& reader) {
    if (reader.mapping != nullptr) {
        munmap(reader.mapping, reader.mapping_size);
        reader.mapping = nullptr;
        reader.mapping_size = 0;
    }
}

// Maps size bytes of the file from offset as the bytes at hand.
bool map_bytes(LineReader& reader, uint64_t offset, size_t size) {
    release_mapping(reader);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, reader.fd,
                         static_cast<off_t>(offset));
    if (mapping == MAP_FAILED) {
        return false;
    }
    reader.mapping = mapping;
    reader.mapping_size = size;
    reader.window_offset = offset;
    reader.window = static_cast<const char*>(mapping);
    reader.length = size;
    reader.position = 0;
    return true;
}

bool map_window(LineReader& reader, uint64_t offset) {
    return map_bytes(
        reader, offset,
        static_cast<size_t>(std::min<uint64_t>(WINDOW_SIZE, reader.file_size - offset)));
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
        case SourceKind::WHOLE_MAPPING:
            break;
        case SourceKind::WINDOWS: {
            const uint64_t next = reader.window_offset + reader.mapping_size;
            if (next >= reader.file_size) {
                break;
            }
            if (map_window(reader, next)) {
                return true;
            }
            if (lseek(reader.fd, static_cast<off_t>(next), SEEK_SET) < 0) {
                reader.read_failed = true;
                break;
            }
            reader.kind = SourceKind::STREAM;  // what cannot be mapped is read
            return read_block(reader);
        }
        case SourceKind::STREAM:
            return read_block(reader);
    }
    reader.file_ended = true;
    return false;
}

// A record that does not lie whole and clean at hand: one with a carriage
// return or the end mark in it, or one that the bytes at hand end in.
ReadOutcome read_joined(LineReader& reader, Record& record) {
    const char* origin = reader.window + reader.position;
    bool contiguous = reader.kind == SourceKind::WHOLE_MAPPING;
    size_t in_place = 0;
    size_t taken = 0;
    bool line_ended = false;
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
        const char* stop = find_special_fast(start, limit);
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
    reader.next_line += line_ended ? 1 : 0;
    return ReadOutcome::RECORD;
}

bool skipped(const LineReader& reader, std::string_view bytes) {
    return static_cast<unsigned char>(bytes.front()) == reader.skip_byte;
}

}  // namespace

LineReader::~LineReader() {
    release_mapping(*this);
    std::free(joined);
    std::free(block);
}

void start_reading(LineReader& reader, int fd) {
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
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const auto first = static_cast<uint64_t>(start);
    const uint64_t aligned = first / page * page;
    reader.file_size = static_cast<uint64_t>(status.st_size);
    const bool whole = reader.file_size - aligned <= WHOLE_MAP_LIMIT;
    const bool mapped =
        whole ? map_bytes(reader, aligned, static_cast<size_t>(reader.file_size - aligned))
              : map_window(reader, aligned);
    if (mapped) {
        reader.kind = whole ? SourceKind::WHOLE_MAPPING : SourceKind::WINDOWS;
        reader.position = static_cast<size_t>(first - aligned);
    }
}

void start_reading(LineReader& reader, std::string_view bytes) {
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
        const char* start = reader.window + reader.position;
        const size_t limit = std::min(reader.length - reader.position, MAX_RECORD_LENGTH);
        const char* stop = find_special_fast(start, start + limit);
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
        record.bytes = std::string_view(start, count);
        if (skipped(reader, record.bytes)) {
            continue;
        }
        record.lasting =
            reader.kind == SourceKind::WHOLE_MAPPING ? record.bytes : std::string_view();
        record.line = line;
        return ReadOutcome::RECORD;
    }
}

void* keep_mapping(LineReader& reader, size_t& size) {
    if (reader.kind != SourceKind::WHOLE_MAPPING || reader.mapping == nullptr) {
        size = 0;
        return nullptr;
    }
    void* mapping = reader.mapping;
    size = reader.mapping_size;
    reader.mapping = nullptr;
    reader.mapping_size = 0;
    return mapping;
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
        case SourceKind::WHOLE_MAPPING:
            return false;
        case SourceKind::WINDOWS:
            return reader.window_offset + reader.position + 1 < reader.file_size;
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
