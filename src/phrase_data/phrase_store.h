// The phrase store: the word list, the word classes and the phrase templates
// that one data file defines, in tables of fixed capacity.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// One slot of the class lookup index: a name's first class and its window
// start, keyed by the name's words (see class_name_words) and length.
struct ClassSlot {
    uint64_t head = 0;
    uint64_t tail = 0;
    uint32_t length = 0;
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

// Stores text in the store: in place when it already lies in the store's
// storage, else as a copy in its arena. A null data() means out of memory.
std::string_view store_text(TextStorage& storage, std::string_view text, bool in_place);

// Builds the class lookup index and the classes' window starts; called once
// the classes and counts are final.
void index_classes(PhraseStore& store);

// Names of up to this many bytes are told apart by their words and length alone.
inline constexpr size_t CLASS_KEY_BYTES = 16;

// A name's key words: bytes [0], [n/2] and [n-1] of 1 to 3, the first and last
// 4 of 4 to 8, the first and last 8 of more, in loads that never leave the
// name. With the length they are the name itself up to CLASS_KEY_BYTES.
struct ClassNameWords {
    uint64_t head;
    uint64_t tail;
};

// The key words of name.
inline ClassNameWords class_name_words(std::string_view name) {
    const char* bytes = name.data();
    const size_t n = name.size();
    if (n > 8) {
        uint64_t head = 0;
        uint64_t tail = 0;
        std::memcpy(&head, bytes, sizeof head);
        std::memcpy(&tail, bytes + n - sizeof tail, sizeof tail);
        return {head, tail};
    }
    if (n >= 4) {
        uint32_t first = 0;
        uint32_t last = 0;
        std::memcpy(&first, bytes, sizeof first);
        std::memcpy(&last, bytes + n - sizeof last, sizeof last);
        return {first | uint64_t{last} << 32, 0};
    }
    if (n > 0) {
        return {uint64_t{static_cast<uint8_t>(bytes[0])} |
                    uint64_t{static_cast<uint8_t>(bytes[n / 2])} << 8 |
                    uint64_t{static_cast<uint8_t>(bytes[n - 1])} << 16,
                0};
    }
    return {0, 0};
}

inline constexpr uint64_t CLASS_HASH_MULTIPLIER = 0x9E3779B97F4A7C15u;
inline constexpr int CLASS_HASH_SHIFT = 64 - std::countr_zero(CLASS_INDEX_SLOTS);
inline constexpr int CLASS_TAIL_TURN = 29;  // a name whose head and tail agree hashes apart from ""

// Where name stands in the index: the slot holding its first class, or the
// free slot where it would go. A free slot's key is that of the empty name,
// which then stops the probe as the free slot would.
inline size_t class_slot_of(const PhraseStore& store, std::string_view name) {
    const ClassNameWords words = class_name_words(name);
    const uint64_t hash =
        (words.head ^ std::rotl(words.tail, CLASS_TAIL_TURN)) * CLASS_HASH_MULTIPLIER;
    for (size_t i = hash >> CLASS_HASH_SHIFT;; i = (i + 1) & (CLASS_INDEX_SLOTS - 1)) {
        const ClassSlot& slot = store.class_index[i];
        if (((slot.head ^ words.head) | (slot.tail ^ words.tail) | (slot.length ^ name.size())) ==
                0 &&
            (name.size() <= CLASS_KEY_BYTES ||
             store.class_names[slot.index_plus_one - 1] == name)) {
            return i;
        }
        if (slot.index_plus_one == 0) {
            return i;
        }
    }
}

// The index slot of the first class, in table order, whose name equals name
// byte for byte; null when no class has the name. In line: the checker looks
// up every placeholder of a file.
inline const ClassSlot* find_class_slot(const PhraseStore& store, std::string_view name) {
    const ClassSlot& slot = store.class_index[class_slot_of(store, name)];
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

}  // namespace talkmill
