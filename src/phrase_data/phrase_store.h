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

inline constexpr uint32_t CLASS_HASH_BASIS = 2166136261u;
inline constexpr uint32_t CLASS_HASH_PRIME = 16777619u;
inline constexpr int CLASS_HASH_FOLD = 16;

// The hash a class name is indexed by.
inline uint32_t class_name_hash(std::string_view name) {
    uint32_t hash = CLASS_HASH_BASIS;
    for (const char byte : name) {
        hash = (hash ^ static_cast<uint8_t>(byte)) * CLASS_HASH_PRIME;
    }
    return hash ^ (hash >> CLASS_HASH_FOLD);  // similar short names differ in their high bits
}

// Whether two names are the same bytes. Names are short: compared in line, a
// call to memcmp costs more than the bytes.
inline bool same_class_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Where name stands in the index: the slot holding its first class, or the
// free slot where it would go.
inline size_t class_slot_of(const PhraseStore& store, std::string_view name, uint32_t hash) {
    for (size_t i = hash & (CLASS_INDEX_SLOTS - 1);; i = (i + 1) & (CLASS_INDEX_SLOTS - 1)) {
        const ClassSlot& slot = store.class_index[i];
        if (slot.index_plus_one == 0 ||
            (slot.hash == hash &&
             same_class_name(store.class_names[slot.index_plus_one - 1], name))) {
            return i;
        }
    }
}

// The index slot of the first class, in table order, whose name equals name
// byte for byte; null when no class has the name. In line: the checker looks
// up every placeholder of a file.
inline const ClassSlot* find_class_slot(const PhraseStore& store, std::string_view name) {
    const ClassSlot& slot = store.class_index[class_slot_of(store, name, class_name_hash(name))];
    return slot.index_plus_one == 0 ? nullptr : &slot;
}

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
