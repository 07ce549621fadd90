// The loading steps: each record's kind decides what it adds to the store.
#include "phrase_data/loader.h"

#include <cstring>

#include "driver/run_end.h"
#include "phrase_data/line_reader.h"
#include "phrase_data/load_trace.h"

namespace talkmill {

namespace {

// Copies text into a fresh zero-filled block; null when there is no memory for it.
TextRef copy_text(std::string_view text) {
    TextRef block = allocate_text(text.size());
    if (block != nullptr && !text.empty()) {
        std::memcpy(block.get(), text.data(), text.size());
    }
    return block;
}

LoadResult open_class(PhraseStore& store, LoadState& state, std::string_view name) {
    if (state.current_class >= 0) {
        store.class_word_counts[state.current_class] = state.current_class_words;
    }
    if (state.current_class + 1 == MAX_CLASSES) {
        return {LoadFault::TOO_MANY_CLASSES, 0};
    }
    TextRef block = copy_text(name);
    if (block == nullptr) {
        return {LoadFault::CLASS_OUT_OF_MEMORY, static_cast<int16_t>(state.current_class + 1)};
    }
    ++state.current_class;
    state.current_class_words = 0;
    store.class_names[state.current_class] = std::move(block);
    return {};
}

LoadResult add_phrase(PhraseStore& store, std::string_view phrase) {
    TextRef block = copy_text(phrase);
    if (block == nullptr) {
        return {LoadFault::PHRASE_OUT_OF_MEMORY, store.phrase_count};
    }
    if (store.phrase_count == MAX_PHRASES) {
        return {LoadFault::TOO_MANY_PHRASES, 0};
    }
    store.phrases[store.phrase_count++] = std::move(block);
    return {};
}

LoadResult add_word(PhraseStore& store, LoadState& state, std::string_view word) {
    if (state.current_class < 0) {
        return {};  // a word before any class header belongs to no class and is skipped
    }
    TextRef block = copy_text(word);
    if (block == nullptr) {
        return {LoadFault::WORD_OUT_OF_MEMORY, store.word_count};
    }
    if (store.word_count == MAX_WORDS) {
        return {LoadFault::TOO_MANY_WORDS, 0};
    }
    store.words[store.word_count++] = std::move(block);
    ++state.current_class_words;
    return {};
}

}  // namespace

RecordKind record_kind(std::string_view text) {
    if (text.empty()) {
        return RecordKind::WORD;
    }
    switch (text.front()) {
        case COMMENT_MARK:
            return RecordKind::COMMENT;
        case CLASS_MARK:
            return RecordKind::CLASS_HEADER;
        case PHRASE_MARK:
            return RecordKind::PHRASE;
        default:
            return RecordKind::WORD;
    }
}

LoadResult load_record(PhraseStore& store, LoadState& state, std::string_view text) {
    switch (record_kind(text)) {
        case RecordKind::COMMENT:
            return {};
        case RecordKind::CLASS_HEADER:
            return open_class(store, state, text.substr(1));
        case RecordKind::PHRASE:
            return add_phrase(store, text.substr(1));
        case RecordKind::WORD:
            return add_word(store, state, text);
    }
    return {};
}

void finish_load(PhraseStore& store, LoadState& state) {
    if (state.current_class >= 0) {
        store.class_word_counts[state.current_class] = state.current_class_words;
    }
    store.class_count = static_cast<int16_t>(state.current_class + 1);
}

LoadResult load_store(PhraseStore& store, FILE* file, LoadTrace* trace) {
    LineReader reader;
    start_reading(reader, file);
    LoadState state;
    Record record;
    for (;;) {
        switch (read_record(reader, record)) {
            case ReadOutcome::RECORD:
                break;
            case ReadOutcome::END:
                finish_load(store, state);
                if (trace != nullptr) {
                    note_end(*trace, reader);
                }
                return {};
            case ReadOutcome::READ_ERROR:
                return {LoadFault::READ_ERROR, 0, reader.next_line};
        }
        if (trace == nullptr && record.bytes.front() == COMMENT_MARK) {
            continue;  // the common case in large files, decided without looking further
        }
        const std::string_view text = record_text(record.bytes);
        if (trace != nullptr) {
            note_record(*trace, store, state, record, text);
        }
        LoadResult result = load_record(store, state, text);
        if (result.fault != LoadFault::NONE) {
            finish_load(store, state);  // the store keeps what came before, complete
            result.line = record.line;
            if (trace != nullptr) {
                note_end(*trace, reader);
            }
            return result;
        }
    }
}

FaultText load_fault_text(LoadResult result) {
    FaultText text{};
    char* out = text.data();
    const size_t size = text.size();
    switch (result.fault) {
        case LoadFault::NONE:
            break;
        case LoadFault::TOO_MANY_CLASSES:
            std::snprintf(out, size, "Too many classes");
            break;
        case LoadFault::CLASS_OUT_OF_MEMORY:
            std::snprintf(out, size, "Out of memory reading class %d", result.index);
            break;
        case LoadFault::PHRASE_OUT_OF_MEMORY:
            std::snprintf(out, size, "Out of memory reading phrase %d", result.index);
            break;
        case LoadFault::TOO_MANY_PHRASES:
            std::snprintf(out, size, "Too many phrases");
            break;
        case LoadFault::WORD_OUT_OF_MEMORY:
            std::snprintf(out, size, "Out of memory reading word %d", result.index);
            break;
        case LoadFault::TOO_MANY_WORDS:
            std::snprintf(out, size, "Too many words");
            break;
        case LoadFault::READ_ERROR:
            std::snprintf(out, size, "Unable to read talkmill.dat");
            break;
    }
    return text;
}

void load_phrase_file(PhraseStore& store, FILE* file) {
    const LoadResult result = load_store(store, file);
    if (result.fault != LoadFault::NONE) {
        fail_run("ERROR: %s\n", load_fault_text(result).data());
    }
}

}  // namespace talkmill
