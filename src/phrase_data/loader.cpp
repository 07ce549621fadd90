// The loading steps: each record's kind decides what it adds to the store.
#include "phrase_data/loader.h"

#include "phrase_data/line_reader.h"

namespace talkmill {

namespace {

// The text as the store keeps it: in place when it lies in the kept file copy,
// else copied; a null data() when there is no memory for it.
std::string_view keep_text(PhraseStore& store, const Record& record, std::string_view text) {
    // Needs text to be a view into record.bytes, since the offset is a pointer difference. For the
    // header "*noun" the name has offset 1 and size 4, so it stays in place when lasting holds at
    // least 5 bytes; with an empty lasting it is copied.
    const auto offset = static_cast<size_t>(text.data() - record.bytes.data());
    if (offset + text.size() <= record.lasting.size()) {
        return store_text(store.texts, record.lasting.substr(offset, text.size()), true);
    }
    return store_text(store.texts, text, false);
}

LoadResult open_class(PhraseStore& store, LoadState& state, const Record& record,
                      std::string_view name) {
    // The open class gets its count before any fault can return. On a fault current_class has not
    // moved, so finish_load writes the same count again.
    if (state.current_class >= 0) {
        store.class_word_counts[state.current_class] = state.current_class_words;
    }
    // Tested before the name is kept, so a full table is reported even when memory is out too;
    // add_phrase and add_word keep the text first and report the lack of memory instead.
    if (state.current_class + 1 == MAX_CLASSES) {
        return {LoadFault::TOO_MANY_CLASSES, 0};
    }
    const std::string_view kept = keep_text(store, record, name);
    // Tests data() and not empty(): a header of the mark alone gives an empty name, which
    // store_text returns with a non-null pointer, and that opens a class like any other.
    if (kept.data() == nullptr) {
        return {LoadFault::CLASS_OUT_OF_MEMORY, static_cast<int16_t>(state.current_class + 1)};
    }
    // State moves on only once nothing can fail, so after a fault it still describes the last
    // class that was opened.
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
    // Returns before keep_text, so a skipped word takes no storage and does not count against
    // texts_allowed.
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
    // Words are appended in file order and both counts rise together, which makes each class a
    // contiguous run of words. index_classes relies on this when it sums counts into starts:
    // classes of 3 and 2 words start at 0 and 3.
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
            // A header or template has at least its mark, so substr(1) is valid and at worst
            // empty. A word has no mark and is passed whole.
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
    // No later header closes the last class, so its count is stored here. In a file without
    // headers current_class is still -1, which makes the class count 0.
    if (state.current_class >= 0) {
        store.class_word_counts[state.current_class] = state.current_class_words;
    }
    store.class_count = static_cast<int16_t>(state.current_class + 1);
    // Must come last, as it reads the class count and word counts set above.
    index_classes(store);
}

// What the step of a record of kind did, told by the store and state after it
// and by its result.
LoadStep step_taken(const PhraseStore& store, const LoadState& state, RecordKind kind,
                    const LoadResult& result) {
    LoadStep step;
    step.kind = kind;
    step.fault = result.fault;
    const bool failed = result.fault != LoadFault::NONE;
    switch (kind) {
        case RecordKind::CLASS_HEADER:
            // A header that succeeded has already advanced current_class, a failed one has not:
            // for the third header that is 2 or 1 + 1, so both give slot 2. With the table full it
            // gives 99 + 1 = 100.
            step.class_index = static_cast<int16_t>(state.current_class + (failed ? 1 : 0));
            step.index = static_cast<size_t>(step.class_index);
            break;
        case RecordKind::PHRASE:
            step.index = static_cast<size_t>(store.phrase_count - (failed ? 0 : 1));
            break;
        case RecordKind::WORD:
            step.class_index = state.current_class;
            // A skipped word succeeds without raising word_count, so nothing is subtracted for it,
            // just as for a failed one.
            step.index =
                static_cast<size_t>(store.word_count - (failed || state.current_class < 0 ? 0 : 1));
            break;
        case RecordKind::COMMENT:
            break;
    }
    return step;
}

LoadResult load_records(PhraseStore& store, LineReader& reader, LoadObserver* observer) {
    // Skipping happens inside the reader, so an observer would never hear of the comment records;
    // with one present they are read and reported like the rest.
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
        LoadResult result = load_record(store, state, record, text);
        if (observer != nullptr) {
            // Told before the fault is acted on, so the observer also hears of the record that
            // stopped the load. step_taken has to run after load_record, because it works back
            // from the counts that step left.
            observer->record_loaded(record, text,
                                    step_taken(store, state, record_kind(text), result));
        }
        if (result.fault != LoadFault::NONE) {
            finish_load(store, state);  // the store keeps what came before, complete
            // The steps do not know their line and leave it 0.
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
    // A blank line is a word: inside a class it is stored as an empty one and counted. The test
    // also keeps front() from being called on an empty view.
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
    reader.start(fd, observer != nullptr ? &observer->events() : nullptr);
    const LoadResult result = load_records(store, reader, observer);
    // Texts kept in place point into the reader's copy of the file, so the store takes it over
    // before the local reader goes, after a fault as well; ~TextStorage releases it.
    if (store.texts.file_copy == nullptr) {
        store.texts.file_copy = reader.keep_file_copy(store.texts.file_copy_size);
    }
    return result;
}

LoadResult load_store(PhraseStore& store, FILE* file, LoadObserver* observer) {
    // Reading by descriptor goes past the stream's own buffer, so bytes that stdio had already
    // fetched would be missed.
    return load_store(store, fileno(file), observer);
}

LoadResult load_store(PhraseStore& store, std::string_view bytes, LoadObserver* observer) {
    LineReader reader;
    reader.start(bytes, observer != nullptr ? &observer->events() : nullptr);
    return load_records(store, reader, observer);
}

}  // namespace talkmill
