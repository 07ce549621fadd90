// The loader: reads a data file once, from start to end, into a phrase store.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "phrase_data/phrase_store.h"

namespace talkmill {

inline constexpr char COMMENT_MARK = ';';
inline constexpr char CLASS_MARK = '*';
inline constexpr char PHRASE_MARK = '?';

// What a record is, by the first byte of its text.
enum class RecordKind : uint8_t { COMMENT, CLASS_HEADER, PHRASE, WORD };

// Why loading stopped; NONE when it did not.
enum class LoadFault : uint8_t {
    NONE,
    TOO_MANY_CLASSES,
    CLASS_OUT_OF_MEMORY,
    PHRASE_OUT_OF_MEMORY,
    TOO_MANY_PHRASES,
    WORD_OUT_OF_MEMORY,
    TOO_MANY_WORDS,
    READ_ERROR,
};

// A load fault, the table index that its message names and the line it met.
struct LoadResult {
    LoadFault fault = LoadFault::NONE;
    int16_t index = 0;
    uint64_t line = 0;
};

// The loader's state between records.
struct LoadState {
    int16_t current_class = -1;       // the open class; -1 before the first class header
    int16_t current_class_words = 0;  // word lines since the last class header
};

class LineReader;
struct ReadEvents;
struct Record;

// What one record's step did to the store.
struct LoadStep {
    RecordKind kind = RecordKind::COMMENT;
    // The class a word joined or a header opened, or would have; -1 for a
    // word before any class header, which was skipped.
    int16_t class_index = -1;
    // The text's slot in the table of its kind, or the slot it would have
    // taken; the table's size when it was full.
    size_t index = 0;
    LoadFault fault = LoadFault::NONE;
};

// Told what loading meets, by a caller that wants to know more than the store keeps.
class LoadObserver {
  public:
    virtual ~LoadObserver() = default;
    // Where the reader tells what the records do not carry.
    virtual ReadEvents& events() = 0;
    // A record with the given text took its step.
    virtual void record_loaded(const Record& record, std::string_view text,
                               const LoadStep& step) = 0;
    // Loading stopped, at the end of the file or at a fault; reader may be read on.
    virtual void load_ended(LineReader& reader) = 0;
};

// The kind of a record with the given text.
RecordKind record_kind(std::string_view text);

// Reads the open file fd from its current position to its end into a fresh
// store, stopping at the first fault with what came before it loaded; tells
// observer what it meets when one is given.
LoadResult load_store(PhraseStore& store, int fd, LoadObserver* observer = nullptr);

// The same for a stream that nothing has read from yet.
LoadResult load_store(PhraseStore& store, FILE* file, LoadObserver* observer = nullptr);

// The same for a file's bytes in memory; the store keeps copies of its texts.
LoadResult load_store(PhraseStore& store, std::string_view bytes, LoadObserver* observer = nullptr);

}  // namespace talkmill
