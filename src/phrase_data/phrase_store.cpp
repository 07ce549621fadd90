// The store's text storage and its class lookup.
#include "phrase_data/phrase_store.h"

#include <cstdlib>
#include <cstring>

#include "phrase_data/line_reader.h"

namespace talkmill {

// A block of the arena; its texts follow the header.
struct ArenaChunk {
    ArenaChunk* next;
};

namespace {

constexpr size_t ARENA_CHUNK_SIZE = 64 * 1024;
constexpr size_t CHUNK_CAPACITY = ARENA_CHUNK_SIZE - sizeof(ArenaChunk);

// Where empty texts point, so that an empty text is told from no text.
constexpr char EMPTY_TEXT[] = "";

char* chunk_bytes(ArenaChunk* chunk) { return reinterpret_cast<char*>(chunk + 1); }

// Room for size bytes in the arena, in a new chunk when the newest is full.
char* arena_room(TextStorage& storage, size_t size) {
    if (storage.chunks == nullptr || CHUNK_CAPACITY - storage.chunk_used < size) {
        auto* chunk = static_cast<ArenaChunk*>(std::malloc(ARENA_CHUNK_SIZE));
        if (chunk == nullptr) {
            return nullptr;
        }
        chunk->next = storage.chunks;
        storage.chunks = chunk;
        storage.chunk_used = 0;
    }
    char* room = chunk_bytes(storage.chunks) + storage.chunk_used;
    storage.chunk_used += size;
    return room;
}

}  // namespace

TextStorage::~TextStorage() {
    release_file_copy(file_copy, file_copy_size);
    while (chunks != nullptr) {
        ArenaChunk* next = chunks->next;
        std::free(chunks);
        chunks = next;
    }
}

std::string_view store_text(TextStorage& storage, std::string_view text, bool in_place) {
    if (text.empty()) {
        return std::string_view(EMPTY_TEXT, 0);
    }
    if (in_place) {
        return text;
    }
    char* room = arena_room(storage, text.size());
    if (room == nullptr) {
        return {};
    }
    std::memcpy(room, text.data(), text.size());
    return std::string_view(room, text.size());
}

void index_classes(PhraseStore& store) {
    store.class_index = {};
    int16_t start = 0;
    for (int16_t k = 0; k < store.class_count; ++k) {
        store.class_starts[k] = start;
        const std::string_view name = store.class_names[k];
        ClassSlot& slot = store.class_index[class_slot_of(store, name)];
        if (slot.index_plus_one == 0) {
            const ClassNameWords words = class_name_words(name);
            slot = {words.head, words.tail, static_cast<uint32_t>(name.size()),
                    static_cast<int16_t>(k + 1), start};  // the first class of a name wins
        }
        start = static_cast<int16_t>(start + store.class_word_counts[k]);
    }
}

}  // namespace talkmill
