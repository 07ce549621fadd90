// The phrase store: the word list, the word classes and the phrase templates
// that one data file defines, in tables of fixed capacity.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace talkmill {

inline constexpr int16_t MAX_WORDS = 2000;
inline constexpr int16_t MAX_CLASSES = 100;
inline constexpr int16_t MAX_PHRASES = 1000;

// Frees a text block that the store owns.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

// A zero-terminated text in a heap block of its own; empty when null.
using TextRef = std::unique_ptr<char, FreeText>;

// Everything one data file defines. Fresh, it is empty; only the loader fills it.
struct PhraseStore {
    std::array<TextRef, MAX_WORDS> words;
    std::array<int16_t, MAX_CLASSES> class_word_counts{};
    std::array<TextRef, MAX_CLASSES> class_names;
    std::array<TextRef, MAX_PHRASES> phrases;
    int16_t word_count = 0;
    int16_t class_count = 0;
    int16_t phrase_count = 0;
};

// A class found by name: its index and the start of its window in the word list.
struct ClassWindow {
    int16_t index;
    int16_t start;
};

// Allocates a zero-filled block of the given size; returns null on failure.
using TextAllocator = void* (*)(size_t size);

// Allocates a zero-filled text block of length + 1 bytes through the current allocator.
TextRef allocate_text(size_t length);

// Replaces the allocator behind allocate_text (a test seam); null restores calloc.
void set_text_allocator(TextAllocator allocator);

// Finds the first class, in table order, whose name equals name byte for byte.
std::optional<ClassWindow> find_class(const PhraseStore& store, std::string_view name);

// Writes the diagnostic listing of the store's classes and their words to out.
void dump_store(const PhraseStore& store, FILE* out);

}  // namespace talkmill
