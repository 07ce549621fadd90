// The loading steps: each record's kind decides what it adds to the store.
#include "phrase_data/loader.h"

#include "phrase_data/line_reader.h"

namespace talkmill {

namespace {

// The text as the store keeps it: in place when it lies in the kept file copy,
// else copied; a null data() when there is no memory for it.
std::string_view keep_text(PhraseStore& store, const Record& record, std::string_view text) {
    const auto offset = static_cast<size_t>(text.data() - record.bytes.data());
    if (offset + text.size() <= record.lasting.size()) {
        return store_text(store.texts, record.lasting.substr(offset, text.size()), true);
    }
    return store_text(store.texts, text, false);
}

LoadResult open_class(PhraseStore& store, LoadState& state, const Record& record,
                      std::string_view name) {
    if (state.current_class >= 0) {
        store.class_word_counts[state.current_class] = state.current_class_words;
    }
    if (state.current_class + 1 == MAX_CLASSES) {
        return {LoadFault::TOO_MANY_CLASSES, 0};
    }
    const std::string_view kept = keep_text(store, record, name);
    if (kept.data() == nullptr) {
        return {LoadFault::CLASS_OUT_OF_MEMORY, static_cast<int16_t>(state.current_class + 1)};
    }
    ++state.current_class;
    state.current_class_words = 0;
    store.class_names[state.current_class] = kept;
    return {};
}

LoadResult add_phrase(PhraseStore& store, const Record& record, std::string_view phrase) {
    const std::string_view kept = keep_text(store, record, phrase);
    if (kept.data() == nullptr) {
        return {LoadFault::PHRASE_OUT_OF_MEMORY, store.phrase_count};
    }
    if (store.phrase_count == MAX_PHRASES) {
        return {LoadFault::TOO_MANY_PHRASES, 0};
    }
    store.phrases[store.phrase_count++] = kept;
    return {};
}

LoadResult add_word(PhraseStore& store, LoadState& state, const Record& record,
                    std::string_view word) {
    if (state.current_class < 0) {
        return {};  // a word before any class header belongs to no class and is skipped
    }
    const std::string_view kept = keep_text(store, record, word);
    if (kept.data() == nullptr) {
        return {LoadFault::WORD_OUT_OF_MEMORY, store.word_count};
    }
    if (store.word_count == MAX_WORDS) {
        return {LoadFault::TOO_MANY_WORDS, 0};
    }
    store.words[store.word_count++] = kept;
    ++state.current_class_words;
    return {};
}

// Applies one record's text to the store, as the loading steps do.
LoadResult load_record(PhraseStore& store, LoadState& state, const Record& record,
                       std::string_view text) {
    switch (record_kind(text)) {
        case RecordKind::COMMENT:
            return {};
        case RecordKind::CLASS_HEADER:
            return open_class(store, state, record, text.substr(1));
        case RecordKind::PHRASE:
            return add_phrase(store, record, text.substr(1));
        case RecordKind::WORD:
            return add_word(store, state, record, text);
    }
    return {};
}

// Closes the open class, sets the class count and indexes the classes once
// the file has ended.
void finish_load(PhraseStore& store, LoadState& state) {
    if (state.current_class >= 0) {
        store.class_word_counts[state.current_class] = state.current_class_words;
    }
    store.class_count = static_cast<int16_t>(state.current_class + 1);
    index_classes(store);
}

LoadResult load_records(PhraseStore& store, LineReader& reader, LoadObserver* observer) {
    if (observer == nullptr) {
        // The common case in large files, never handed out.
        reader.skip_records_beginning_with(COMMENT_MARK);
    }
    LoadState state;
    Record record;
    for (;;) {
        switch (reader.read(record)) {
            case ReadOutcome::RECORD:
                break;
            case ReadOutcome::END:
                finish_load(store, state);
                if (observer != nullptr) {
                    observer->load_ended(reader);
                }
                return {};
            case ReadOutcome::READ_ERROR:
                return {LoadFault::READ_ERROR, 0, reader.next_line()};
        }
        const std::string_view text = record_text(record.bytes);
        if (observer != nullptr) {
            observer->record_read(store, state, record, text);
        }
        LoadResult result = load_record(store, state, record, text);
        if (result.fault != LoadFault::NONE) {
            finish_load(store, state);  // the store keeps what came before, complete
            result.line = record.line;
            if (observer != nullptr) {
                observer->load_ended(reader);
            }
            return result;
        }
    }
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

LoadResult load_store(PhraseStore& store, int fd, LoadObserver* observer) {
    LineReader reader;
    reader.start(fd);
    const LoadResult result = load_records(store, reader, observer);
    if (store.texts.file_copy == nullptr) {
        store.texts.file_copy = reader.keep_file_copy(store.texts.file_copy_size);
    }
    return result;
}

LoadResult load_store(PhraseStore& store, FILE* file, LoadObserver* observer) {
    return load_store(store, fileno(file), observer);
}

LoadResult load_store(PhraseStore& store, std::string_view bytes, LoadObserver* observer) {
    LineReader reader;
    reader.start(bytes);
    return load_records(store, reader, observer);
}

}  // namespace talkmill
