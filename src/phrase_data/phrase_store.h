// The phrase store: the word list, the word classes and the phrase templates
// that one data file defines, in tables of fixed capacity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace talkmill {

inline constexpr int16_t MAX_WORDS = 2000;
inline constexpr int16_t MAX_CLASSES = 100;
inline constexpr int16_t MAX_PHRASES = 1000;
inline constexpr size_t CLASS_INDEX_SLOTS = 256;  // a power of two, over twice MAX_CLASSES

// A block of the arena that holds copied texts.
struct ArenaChunk;

// The memory a store's texts point into: the data file's bytes, read whole,
// and an arena of copies. Released when the store is destroyed.
struct TextStorage {
    constexpr TextStorage() = default;
    ~TextStorage();
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;

    char* file_copy = nullptr;  // the data file's bytes, or null
    size_t file_copy_size = 0;
    ArenaChunk* chunks = nullptr;  // the newest chunk first
    size_t chunk_used = 0;         // bytes of the newest chunk in use
};

// One slot of the class lookup index: a name's first class and its window start.
struct ClassSlot {
    uint32_t hash = 0;
    int16_t index_plus_one = 0;  // 0: the slot is free
    int16_t start = 0;
};

// Everything one data file defines. Fresh, it is empty; only the loader fills it.
// A text is a view into the store's own storage; a null data() means no text.
struct PhraseStore {
    std::array<std::string_view, MAX_WORDS> words{};
    std::array<int16_t, MAX_CLASSES> class_word_counts{};
    std::array<int16_t, MAX_CLASSES>
        class_starts{};  // each class's window in words; set by index_classes
    std::array<std::string_view, MAX_CLASSES> class_names{};
    std::array<std::string_view, MAX_PHRASES> phrases{};
    int16_t word_count = 0;
    int16_t class_count = 0;
    int16_t phrase_count = 0;
    std::array<ClassSlot, CLASS_INDEX_SLOTS> class_index{};
    TextStorage texts;
};

// A class found by name: its index and the start of its window in the word list.
struct ClassWindow {
    int16_t index;
    int16_t start;
};

// Decides whether the next text may be stored (a test seam); false acts as out of memory.
using TextAllocationCheck = bool (*)(size_t length);

// Replaces the check behind store_text; null lets every text through.
void set_text_allocation_check(TextAllocationCheck check);

// Stores text in the store: in place when it already lies in the store's
// storage, else as a copy in its arena. A null data() means out of memory.
std::string_view store_text(TextStorage& storage, std::string_view text, bool in_place);

// Builds the class lookup index and the classes' window starts; called once
// the classes and counts are final.
void index_classes(PhraseStore& store);

// The index slot of the first class, in table order, whose name equals name
// byte for byte; null when no class has the name.
const ClassSlot* find_class_slot(const PhraseStore& store, std::string_view name);

// That class's index and window. In line, so that the window is built in
// registers, never read back whole from the two halves just stored.
inline std::optional<ClassWindow> find_class(const PhraseStore& store, std::string_view name) {
    const ClassSlot* slot = find_class_slot(store, name);
    if (slot == nullptr) {
        return std::nullopt;
    }
    return ClassWindow{static_cast<int16_t>(slot->index_plus_one - 1), slot->start};
}

// Writes the diagnostic listing of the store's classes and their words to out.
void dump_store(const PhraseStore& store, FILE* out);

}  // namespace talkmill
