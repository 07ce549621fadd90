// What every answer of the language server reads off one check of the
// document: the trace's record places, which say where in the document's
// bytes a name stands, and the client's positions of those bytes.
#include "check/lsp/lsp_features.h"

#include "check/output/report.h"
#include "phrase_data/loader.h"

namespace talkmill {

using nlohmann::json;

namespace {

// Maps between a document's bytes, the records its check placed in them, and the line and
// character positions the client uses. An offset becomes a Mention through the trace's places, a
// Mention becomes a class through the store, and byte ranges go back out through position_json.
// The lookups read document.result and the positions read document.lines, so both must belong to
// document.text as it stands: the lines are indexed first, then check_document runs.
json position_json(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const TextPosition position =
        position_at(document.text, document.lines, offset, client.encoding);
    return {{"line", position.line}, {"character", position.character}};
}

}  // namespace

// Guards the lookups that dereference store and trace without testing them; header_of_class and
// wins leave this call to their callers.
bool loaded(const LspDocument& document) {
    return document.result.store != nullptr && !check_failed(document.result) &&
           document.result.load.fault == LoadFault::NONE;
}

// The header of class k, where the trace places it.
Mention header_of_class(const LspDocument& document, int16_t k) {
    // The Mention keeps a view of this name, not a copy, so it must not outlive the bytes the
    // store's name refers to.
    const std::string_view name = document.result.store->class_names[k];
    const FileRange range = text_range(
        document.text, document.result.trace->class_places[static_cast<size_t>(k)], 0, name.size());
    return {range.begin, range.end, name, true, k};
}

// The header or placeholder at offset: a placeholder from its '[' to its ']'.
std::optional<Mention> mention_at(const LspDocument& document, size_t offset) {
    if (!loaded(document)) {
        return std::nullopt;
    }
    const PhraseStore& store = *document.result.store;
    const LoadTrace& trace = *document.result.trace;
    // record_at searches by halves, so the places must be in ascending order of offset; the count
    // keeps unused entries at the array's end out of the search.
    if (const std::optional<int16_t> k = record_at(trace.class_places, store.class_count, offset)) {
        const Mention header = header_of_class(document, *k);
        // Adding 1 to offset, rather than taking 1 from begin, admits the byte before the name
        // without wrapping below zero.
        if (offset + 1 >= header.begin && offset <= header.end) {
            return header;
        }
    }
    std::optional<Mention> found;
    if (const std::optional<int16_t> i =
            record_at(trace.phrase_places, store.phrase_count, offset)) {
        for_each_placeholder(document, *i, [&](const Mention& mention) {
            // With '[' at 10, the name in bytes 11 to 15 and ']' at 16, begin is 11 and end is 16,
            // so offsets 10 to 16 match. In "[a][b]" the two ranges meet but do not overlap, so
            // one mention at most is found.
            if (offset + 1 >= mention.begin && offset <= mention.end) {
                found = mention;
            }
        });
    }
    return found;
}

// The class a mention means: a header's own, a placeholder's the first of its name.
std::optional<int16_t> class_of(const LspDocument& document, const Mention& mention) {
    if (!loaded(document)) {
        return std::nullopt;
    }
    // A header answers for itself even when an earlier class has its name; wins tells the two
    // cases apart. A placeholder's index is its template, so its class has to be looked up by
    // name.
    if (mention.header) {
        return mention.index;
    }
    const std::optional<ClassWindow> window = find_class(*document.result.store, mention.name);
    return window ? std::optional<int16_t>(window->index) : std::nullopt;
}

bool wins(const LspDocument& document, int16_t k) {
    const std::optional<ClassWindow> window =
        find_class(*document.result.store, document.result.store->class_names[k]);
    return window && window->index == k;
}

json range_json(const LspDocument& document, size_t begin, size_t end,
                const ClientFeatures& client) {
    return {{"start", position_json(document, begin, client)},
            {"end", position_json(document, end, client)}};
}

json location_json(const LspDocument& document, size_t begin, size_t end,
                   const ClientFeatures& client) {
    return {{"uri", document.uri}, {"range", range_json(document, begin, end, client)}};
}

std::string count_text(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void check_document(LspDocument& document, const ClientFeatures& client) {
    // The time is kept in result.now, from which later answers for this text count their seeds.
    // client.clock must be set, as it is null by default.
    document.result = check_bytes(document.text, {.now = client.clock()});
    // These phrases were worked out from the result just replaced.
    document.phrases.clear();
}

std::string uri_path(std::string_view uri) {
    constexpr std::string_view FILE_SCHEME = "file://";
    if (!uri.starts_with(FILE_SCHEME)) {
        return std::string(uri);
    }
    uri.remove_prefix(FILE_SCHEME.size());
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        // Only a '%' with two hex digits after it is decoded: "%20" gives 2 * 16 + 0 = 32, a
        // space, while "100%" or "%zz" stays as written.
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

}  // namespace talkmill
