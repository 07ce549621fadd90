// The server's navigation: where a class is defined and used, its rename
// (proved as a fix is), the names a placeholder can be completed with, and
// the outline of classes and templates.
#include "check/lsp/lsp_navigation.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "check/analysis/findings.h"
#include "check/edits/edit_proof.h"
#include "check/output/report.h"
#include "phrase_data/byte_scan.h"
#include "phrase_data/loader.h"

namespace talkmill {

using nlohmann::json;

namespace {

// Answers questions about a document's classes and templates from the store and trace of its last
// check. Definition, references, prepare-rename and rename start from the header or placeholder
// that mention_at finds under the offset. References and rename share one list of mentions, so the
// uses a client is shown are the places a rename edits. Completion works on the stored text of the
// template at the offset instead, and the outline merges classes and phrases by line. The document
// itself stays untouched: a rename is returned as edits for the client to apply.
constexpr size_t SYMBOL_TEXT_BYTES = 60;  // of a template's text in the outline

// LSP's numbers for what the server sends.
enum SymbolKind : int { SYMBOL_CLASS = 5, SYMBOL_STRING = 15 };
constexpr int COMPLETION_CLASS = 7;
constexpr int COMPLETION_DEPRECATED = 1;
// Bytes a class name cannot hold: the ] that would end it, and those that
// end or cut its header's record or end the file.
constexpr std::array<char, 5> UNNAMING_BYTES = {PLACEHOLDER_CLOSE, LINE_FEED, CARRIAGE_RETURN, '\0',
                                                END_OF_FILE_MARK};
// The size is passed along because one of the bytes is zero: a view made from the pointer alone
// would end there.
constexpr std::string_view UNNAMING = {UNNAMING_BYTES.data(), UNNAMING_BYTES.size()};

// Which byte of place's stored text stands at offset of the file.
size_t text_index_at(std::string_view file, const RecordPlace& place, size_t offset) {
    // An offset before the text's start gives 0 instead of wrapping the unsigned subtraction: with
    // text_start 5, a kept of 2 gives 0 and a kept of 9 gives 4.
    const size_t kept = index_as_read(file, place, offset);
    return kept < place.text_start ? 0 : kept - place.text_start;
}

// Whether new_name can name class k; why not, when it cannot.
std::string refusal(const LspDocument& document, int16_t k, std::string_view new_name) {
    if (new_name.find_first_of(UNNAMING) != std::string_view::npos) {
        return "a class name cannot hold ], a line break, a zero byte or the end mark 0x1A";
    }
    const PhraseStore& store = *document.result.store;
    for (int16_t j = 0; j < store.class_count; ++j) {
        // Class k itself is skipped, so its own present name is no clash. Another class with that
        // name is one, as placeholders find their class by name.
        if (j != k && store.class_names[j] == new_name) {
            return "the class on line " + std::to_string(document.result.trace->class_lines[j]) +
                   " is named " + bracketed(new_name) + ": the rename would change which class " +
                   "its templates reach";
        }
    }
    // An empty string means no objection; rename tests for it with empty().
    return {};
}

// The mentions a rename of class k changes: its header, and the placeholders
// that reach it.
std::vector<Mention> renamed_mentions(const LspDocument& document, int16_t k) {
    // The header goes in first and unconditionally, so the list holds at least one mention even
    // for a class that no placeholder reaches.
    std::vector<Mention> mentions{header_of_class(document, k)};
    // When the class does not win its name, placeholders with that name belong to another class
    // and must keep their text.
    if (wins(document, k)) {
        const std::string_view name = document.result.store->class_names[k];
        for_each_template_placeholder(document, [&](const Mention& mention) {
            if (mention.name == name) {
                mentions.push_back(mention);
            }
        });
    }
    return mentions;
}

}  // namespace

json definition(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    // The store is dereferenced below, so a document that did not load has to leave here.
    if (!mention || !loaded(document)) {
        return nullptr;
    }
    // The lookup goes by name even when the offset is on a header, so the answer is the class that
    // placeholders of this name reach.
    const std::optional<ClassWindow> window = find_class(*document.result.store, mention->name);
    if (!window) {
        return nullptr;
    }
    const Mention header = header_of_class(document, window->index);
    return location_json(document, header.begin, header.end, client);
}

json references(const LspDocument& document, size_t offset, bool with_declaration,
                const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    const std::optional<int16_t> k = mention ? class_of(document, *mention) : std::nullopt;
    if (!k) {
        return nullptr;
    }
    json list = json::array();
    for (const Mention& found : renamed_mentions(document, *k)) {
        // The list comes with the header in it; it is dropped here unless the client asked for the
        // declaration too.
        if (!found.header || with_declaration) {
            list.push_back(location_json(document, found.begin, found.end, client));
        }
    }
    return list;
}

json completion(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    json items = json::array();
    if (!loaded(document)) {
        return items;
    }
    const PhraseStore& store = *document.result.store;
    const std::optional<int16_t> i =
        record_at(document.result.trace->phrase_places, store.phrase_count, offset);
    if (!i) {
        return items;
    }
    const RecordPlace& place = document.result.trace->phrase_places[static_cast<size_t>(*i)];
    const std::string_view text = store.phrases[*i];
    const size_t column = text_index_at(document.text, place, offset);
    // A column equal to the size stays valid: it is the cursor at the very end of the text, where
    // a placeholder may still be open.
    if (column > text.size()) {
        return items;
    }
    // The nearest [ before the cursor counts only if no ] follows it up to there. In "Hi [na" at
    // column 6 the [ at 3 is open, so names are offered; in "Hi [name] yo" at column 12 the ] at 8
    // has closed it, so the list is empty.
    const size_t open = text.substr(0, column).rfind(PLACEHOLDER_OPEN);
    if (open == std::string_view::npos ||
        text.substr(open, column - open).find(PLACEHOLDER_CLOSE) != std::string_view::npos) {
        return items;
    }
    // A ] standing right at the cursor is kept and the name goes in alone; otherwise the edit
    // brings its own, so the result does not end in "]]".
    const bool closed = column < text.size() && text[column] == PLACEHOLDER_CLOSE;
    // open counts in the stored text while the edit needs file offsets, so the byte after the [ is
    // mapped back through the record's place.
    const size_t start = text_range(document.text, place, open + 1, open + 1).begin;
    for (int16_t k = 0; k < store.class_count; ++k) {
        // A class that does not win its name cannot be reached by writing it, so offering it would
        // insert a reference to another class.
        if (!wins(document, k) || store.class_names[k].empty()) {
            continue;
        }
        const std::string name(store.class_names[k]);
        std::string detail =
            count_text(static_cast<size_t>(store.class_word_counts[k]), "word", "words");
        json item = {{"label", name},
                     {"kind", COMPLETION_CLASS},
                     {"detail", detail},
                     {"textEdit",
                      {{"range", range_json(document, start, offset, client)},
                       {"newText", closed ? name : name + PLACEHOLDER_CLOSE}}}};
        if (trimmed(name) != name) {
            // Offered, but not as a good name: marked, and after the others.
            item["detail"] =
                detail + "; its name " + blank_ends_text(name) + ": a template must write it so";
            item["tags"] = json::array({COMPLETION_DEPRECATED});
            // "~" is 0x7E, above the ASCII letters and digits, so a client comparing by byte sorts
            // these items after names that begin with those.
            item["sortText"] = "~" + name;
        }
        items.push_back(std::move(item));
    }
    return items;
}

json prepare_rename(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    // Null tells the client that nothing at this position can be renamed, before it asks the user
    // for a name.
    if (!mention || !class_of(document, *mention)) {
        return nullptr;
    }
    return {{"range", range_json(document, mention->begin, mention->end, client)},
            {"placeholder", mention->name}};
}

Reply rename(const LspDocument& document, size_t offset, std::string_view new_name,
             const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    const std::optional<int16_t> k = mention ? class_of(document, *mention) : std::nullopt;
    if (!k) {
        return refuse(LSP_REQUEST_FAILED, "no class of the file is named here");
    }
    // The name is tested before any edit is built; the proof on the edited text comes after, and
    // the first objection becomes the error message.
    if (std::string why = refusal(document, *k, new_name); !why.empty()) {
        return refuse(LSP_REQUEST_FAILED, why);
    }
    const std::vector<Mention> mentions = renamed_mentions(document, *k);
    QuickFix change{SIZE_MAX, "", {}, {{*k}, false}};
    for (const Mention& found : mentions) {
        change.edits.push_back({found.begin, found.end - found.begin, std::string(new_name)});
    }
    // The same mentions are tried as one fix first, so that the edits sent below are the ones
    // edit_refusal had no objection to.
    if (std::string why = edit_refusal(document.result, document.text, {change}); !why.empty()) {
        return refuse(LSP_REQUEST_FAILED, why);
    }
    json edits = json::array();
    // Every range counts on the unedited text, as LSP wants for the edits of one document, so
    // earlier edits need no shift in later ones.
    for (const Mention& found : mentions) {
        edits.push_back({{"range", range_json(document, found.begin, found.end, client)},
                         {"newText", new_name}});
    }
    return answer({{"changes", {{document.uri, edits}}}});
}

json document_symbols(const LspDocument& document, const ClientFeatures& client) {
    json symbols = json::array();
    if (!loaded(document)) {
        return symbols;
    }
    const PhraseStore& store = *document.result.store;
    const LoadTrace& trace = *document.result.trace;
    // One shape for classes and phrases, so they can be sorted together by line; begin and end are
    // the bytes the client selects.
    struct Symbol {
        uint64_t line;
        std::string name;
        std::string detail;
        int kind;
        size_t begin;
        size_t end;
    };
    std::vector<Symbol> found;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const Mention header = header_of_class(document, k);
        found.push_back(
            {trace.class_lines[k], bracketed(store.class_names[k]),
             count_text(static_cast<size_t>(store.class_word_counts[k]), "word", "words"),
             SYMBOL_CLASS, header.begin, header.end});
    }
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        const FileLine line = file_line(document.text, document.lines, trace.phrase_lines[i]);
        const std::string_view text = store.phrases[i].substr(0, SYMBOL_TEXT_BYTES);
        // LSP wants a symbol name that is not empty, so an empty template is named by its number.
        found.push_back({line.number,
                         text.empty() ? "phrase " + std::to_string(i) : std::string(text),
                         "phrase " + std::to_string(i), SYMBOL_STRING, line.start,
                         line.start + line.text.size()});
    }
    // The classes were added before the phrases, so file order has to be restored here.
    std::stable_sort(found.begin(), found.end(),
                     [](const Symbol& a, const Symbol& b) { return a.line < b.line; });
    for (const Symbol& symbol : found) {
        const FileLine line = file_line(document.text, document.lines, symbol.line);
        const json whole = range_json(document, line.start, line.start + line.text.size(), client);
        // Clients with hierarchical support get a range and a selection within it; the others get
        // the flat form, which has a location and no detail.
        if (client.hierarchical_symbols) {
            symbols.push_back(
                {{"name", symbol.name},
                 {"detail", symbol.detail},
                 {"kind", symbol.kind},
                 {"range", whole},
                 {"selectionRange", range_json(document, symbol.begin, symbol.end, client)}});
        } else {
            symbols.push_back({{"name", symbol.name},
                               {"kind", symbol.kind},
                               {"location", {{"uri", document.uri}, {"range", whole}}}});
        }
    }
    return symbols;
}

}  // namespace talkmill
