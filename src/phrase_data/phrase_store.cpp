// The class lookup, the store's listing and the allocation of its texts.
#include "phrase_data/phrase_store.h"

#include <cstring>

namespace talkmill {

namespace {

void* zeroed_block(size_t size) { return std::calloc(size, 1); }

TextAllocator text_allocator = zeroed_block;

// True when the zero-terminated text is exactly name, which holds no zero
// byte; strncmp stops at the first difference, and reads no further into text.
bool text_equals(const char* text, std::string_view name) {
    if (name.empty()) {
        return text[0] == '\0';
    }
    return std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '\0';
}

}  // namespace

TextRef allocate_text(size_t length) {
    return TextRef(static_cast<char*>(text_allocator(length + 1)));
}

void set_text_allocator(TextAllocator allocator) {
    text_allocator = allocator != nullptr ? allocator : zeroed_block;
}

std::optional<ClassWindow> find_class(const PhraseStore& store, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        return std::nullopt;  // stored texts end at their first zero byte
    }
    int16_t start = 0;
    for (int16_t k = 0; k < store.class_count; ++k) {
        if (text_equals(store.class_names[k].get(), name)) {
            return ClassWindow{k, start};
        }
        start = static_cast<int16_t>(start + store.class_word_counts[k]);
    }
    return std::nullopt;
}

void dump_store(const PhraseStore& store, FILE* out) {
    std::fputs("\n\nTALKMILL!\n\n", out);
    std::fputs("Debug data\n", out);
    std::fprintf(out, "Number of classes:\t%d\n", store.class_count);
    std::fprintf(out, "Number of phrases:\t%d\n", store.phrase_count);
    std::fputs("\nClasses:\n", out);
    int16_t start = 0;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const int16_t count = store.class_word_counts[k];
        std::fprintf(out, "Class name [%s] Number of words[%d]\n", store.class_names[k].get(),
                     count);
        for (int16_t j = 0; j < count; ++j) {
            std::fprintf(out, "\t%s\n", store.words[start + j].get());
        }
        start = static_cast<int16_t>(start + count);
    }
}

}  // namespace talkmill
