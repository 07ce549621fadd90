// The scans: a scalar reference of each, and on x86-64 the same 16 bytes at a
// time (SSE2, always there) and 32 at a time (AVX2, where the machine has it);
// in the WebAssembly module built with 128-bit lanes, 16 at a time in them.
#include "phrase_data/byte_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace talkmill {

namespace {

bool is_special(char byte) {
    return byte == LINE_FEED || byte == CARRIAGE_RETURN || byte == END_OF_FILE_MARK;
}

const char* find_special_scalar(const char* from, const char* end) {
    while (from < end && !is_special(*from)) {
        ++from;
    }
    return from;
}

constexpr ptrdiff_t BLOCK = 64;

// Blocks without a line feed that a passed record may span between the ones
// of its start and its end: so it spans at most 7 blocks, uncut.
constexpr int MAX_BLOCKS_WITHOUT_FEED = 5;
static_assert((MAX_BLOCKS_WITHOUT_FEED + 2) * BLOCK == PASSED_RECORD_LIMIT);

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
// end mark is in it, or when a record might grow too long to be passed.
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

const char* skip_records_scalar(const char* record, const char* end, char skip, uint64_t& lines) {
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

#if defined(__x86_64__)
// All three special bytes are at most 0x1A, so one unsigned minimum finds
// candidates, and the rare other control bytes among them are passed over.
const char* find_special_16(const char* from, const char* end) {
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
    return find_special_scalar(from, end);
}

__attribute__((target("avx2"))) const char* find_special_32(const char* from, const char* end) {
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
    return find_special_16(from, end);
}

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

const char* skip_records_16(const char* record, const char* end, char skip, uint64_t& lines) {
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

__attribute__((target("avx2"))) inline uint64_t block_bits_32(__m256i low, __m256i high,
                                                              char byte) {
    const __m256i wanted = _mm256_set1_epi8(byte);
    return half_bits(low, wanted) | half_bits(high, wanted) << 32;
}

__attribute__((target("avx2"))) const char* skip_records_32(const char* record, const char* end,
                                                            char skip, uint64_t& lines) {
    SkipRun run;
    for (const char* block = record; end - block >= BLOCK; block += BLOCK) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        const __m256i mark = _mm256_set1_epi8(END_OF_FILE_MARK);
        const __m256i marks =
            _mm256_or_si256(_mm256_cmpeq_epi8(low, mark), _mm256_cmpeq_epi8(high, mark));
        const auto any_mark = static_cast<uint64_t>(_mm256_testz_si256(marks, marks) == 0);
        if (!pass_block(run, block, block_bits_32(low, high, LINE_FEED), any_mark,
                        block_bits_32(low, high, skip))) {
            break;
        }
    }
    lines = run.lines;
    return run_end(run, record);
}
#elif defined(__wasm_simd128__)
// As find_special_16 above, in WebAssembly's lanes.
const char* find_special_16(const char* from, const char* end) {
    constexpr ptrdiff_t VECTOR = 16;
    const v128_t top = wasm_i8x16_splat(END_OF_FILE_MARK);
    const auto low_bytes = [&](const char* at) {
        const v128_t bytes = wasm_v128_load(at);
        return wasm_i8x16_eq(wasm_u8x16_min(bytes, top), bytes);
    };
    while (end - from >= 2 * VECTOR) {
        const v128_t first = low_bytes(from);
        const v128_t second = low_bytes(from + VECTOR);
        if (wasm_v128_any_true(wasm_v128_or(first, second))) {
            uint32_t bits = wasm_i8x16_bitmask(first) | (wasm_i8x16_bitmask(second) << VECTOR);
            for (; bits != 0; bits &= bits - 1) {
                const char* at = from + __builtin_ctz(bits);
                if (is_special(*at)) {
                    return at;
                }
            }
        }
        from += 2 * VECTOR;
    }
    return find_special_scalar(from, end);
}

uint64_t block_bits(const v128_t (&quarters)[4], char byte) {
    const v128_t wanted = wasm_i8x16_splat(byte);
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<uint64_t>(wasm_i8x16_bitmask(wasm_i8x16_eq(quarters[i], wanted)))
                << (16 * i);
    }
    return bits;
}

const char* skip_records_16(const char* record, const char* end, char skip, uint64_t& lines) {
    SkipRun run;
    for (const char* block = record; end - block >= BLOCK; block += BLOCK) {
        v128_t quarters[4];
        for (int i = 0; i < 4; ++i) {
            quarters[i] = wasm_v128_load(block + 16 * i);
        }
        if (!pass_block(run, block, block_bits(quarters, LINE_FEED),
                        block_bits(quarters, END_OF_FILE_MARK), block_bits(quarters, skip))) {
            break;
        }
    }
    lines = run.lines;
    return run_end(run, record);
}
#endif

}  // namespace

// The processor is asked once; every reader and the checker's lanes ask here.
ScanWidth widest_scan() {
#if defined(__x86_64__)
    static const ScanWidth widest = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 ? ScanWidth::VECTOR_32 : ScanWidth::VECTOR_16;
    }();
    return widest;
#elif defined(__wasm_simd128__)
    return ScanWidth::VECTOR_16;  // the module with the lanes runs only where they are
#else
    return ScanWidth::SCALAR;
#endif
}

const char* find_special(ScanWidth width, const char* from, const char* end) {
    switch (width) {
        case ScanWidth::SCALAR:
            break;
#if defined(__x86_64__)
        case ScanWidth::VECTOR_16:
            return find_special_16(from, end);
        case ScanWidth::VECTOR_32:
            return find_special_32(from, end);
#elif defined(__wasm_simd128__)
        case ScanWidth::VECTOR_16:
        case ScanWidth::VECTOR_32:
            return find_special_16(from, end);
#else
        case ScanWidth::VECTOR_16:
        case ScanWidth::VECTOR_32:
            break;
#endif
    }
    return find_special_scalar(from, end);
}

const char* skip_records(ScanWidth width, const char* record, const char* end, char skip,
                         uint64_t& lines) {
    switch (width) {
        case ScanWidth::SCALAR:
            break;
#if defined(__x86_64__)
        case ScanWidth::VECTOR_16:
            return skip_records_16(record, end, skip, lines);
        case ScanWidth::VECTOR_32:
            return skip_records_32(record, end, skip, lines);
#elif defined(__wasm_simd128__)
        case ScanWidth::VECTOR_16:
        case ScanWidth::VECTOR_32:
            return skip_records_16(record, end, skip, lines);
#else
        case ScanWidth::VECTOR_16:
        case ScanWidth::VECTOR_32:
            break;
#endif
    }
    return skip_records_scalar(record, end, skip, lines);
}

}  // namespace talkmill
