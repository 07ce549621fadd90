// The language server's answers, read off one check of the document: the
// findings, the store's classes, the compiled templates' parts and the
// trace's record places, which say where in the document's bytes a name stands.
#include "check/lsp/lsp_features.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "check/analysis/findings.h"
#include "check/edits/fixes.h"
#include "check/output/phrases_report.h"
#include "check/output/report.h"
#include "generation/template_walk.h"
#include "phrase_data/loader.h"

namespace talkmill {

using nlohmann::json;

namespace {

constexpr const char* SOURCE = "talkmill-check";
constexpr size_t HOVER_PHRASES = 5;       // phrases a template's hover lists
constexpr size_t HOVER_WORDS = 40;        // words a hover lists before it counts the rest
constexpr size_t SYMBOL_TEXT_BYTES = 60;  // of a template's text in the outline

// LSP's numbers for what the server sends.
enum DiagnosticSeverity : int {
    SEVERITY_ERROR = 1,
    SEVERITY_WARNING = 2,
    SEVERITY_INFORMATION = 3
};
enum SymbolKind : int { SYMBOL_CLASS = 5, SYMBOL_STRING = 15 };
constexpr int COMPLETION_CLASS = 7;
constexpr int COMPLETION_DEPRECATED = 1;
constexpr int REQUEST_FAILED = -32803;

// A class name where the document writes it: in a header or in a placeholder.
struct Mention {
    size_t begin;  // the name's bytes
    size_t end;
    std::string_view name;
    bool header;
    int16_t index;  // the header's class, or the placeholder's template
};

bool loaded(const LspDocument& document) {
    return !check_failed(document.result) && document.result.load.fault == LoadFault::NONE;
}

// The header of class k, where the trace places it.
Mention header_of_class(const LspDocument& document, int16_t k) {
    const std::string_view name = document.result.store->class_names[k];
    const FileRange range = text_range(
        document.text, document.result.trace->class_places[static_cast<size_t>(k)], 0, name.size());
    return {range.begin, range.end, name, true, k};
}

// Calls visit for each placeholder of template i that is closed, as compiled.
template <typename Visit>
void for_each_placeholder(const LspDocument& document, int16_t i, Visit&& visit) {
    const CompiledTemplates& compiled = document.result.compiled;
    if (i < 0 || static_cast<size_t>(i) >= compiled.templates.size()) {
        return;
    }
    const RecordPlace& place = document.result.trace->phrase_places[static_cast<size_t>(i)];
    const CompiledTemplate& t = compiled.templates[static_cast<size_t>(i)];
    for (const TemplatePart part : parts_of(compiled, t)) {
        if (part_kind(part) != PartKind::MISSING_BRACKET) {
            const std::string_view name = part_name(t, part);
            const size_t from = part_place(part) + 1;
            const FileRange range = text_range(document.text, place, from, from + name.size());
            visit(Mention{range.begin, range.end, name, false, i});
        }
    }
}

template <typename Visit>
void for_each_template_placeholder(const LspDocument& document, Visit&& visit) {
    for (int16_t i = 0; i < document.result.store->phrase_count; ++i) {
        for_each_placeholder(document, i, visit);
    }
}

// The stored text of table whose record holds offset, if one does: the last
// record that starts at or before it, when offset lies before its end.
template <size_t N>
std::optional<int16_t> record_at(const std::array<RecordPlace, N>& places, int16_t count,
                                 size_t offset) {
    const auto end = places.begin() + count;
    const auto after =
        std::upper_bound(places.begin(), end, offset,
                         [](size_t at, const RecordPlace& place) { return at < place.offset; });
    if (after == places.begin()) {
        return std::nullopt;
    }
    const RecordPlace& place = *std::prev(after);
    if (offset > place.offset + place.span) {
        return std::nullopt;
    }
    return static_cast<int16_t>(std::prev(after) - places.begin());
}

// The header or placeholder at offset: a placeholder from its '[' to its ']'.
std::optional<Mention> mention_at(const LspDocument& document, size_t offset) {
    if (!loaded(document)) {
        return std::nullopt;
    }
    const PhraseStore& store = *document.result.store;
    const LoadTrace& trace = *document.result.trace;
    if (const std::optional<int16_t> k = record_at(trace.class_places, store.class_count, offset)) {
        const Mention header = header_of_class(document, *k);
        if (offset + 1 >= header.begin && offset <= header.end) {
            return header;
        }
    }
    std::optional<Mention> found;
    if (const std::optional<int16_t> i =
            record_at(trace.phrase_places, store.phrase_count, offset)) {
        for_each_placeholder(document, *i, [&](const Mention& mention) {
            if (offset + 1 >= mention.begin && offset <= mention.end) {
                found = mention;
            }
        });
    }
    return found;
}

// Which byte of place's stored text stands at offset of the file.
size_t text_index_at(std::string_view file, const RecordPlace& place, size_t offset) {
    const size_t kept = index_as_read(file, place, offset);
    return kept < place.text_start ? 0 : kept - place.text_start;
}

// The class a mention means: a header's own, a placeholder's the first of its name.
std::optional<int16_t> class_of(const LspDocument& document, const Mention& mention) {
    if (!loaded(document)) {
        return std::nullopt;
    }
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

json position_json(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const TextPosition position =
        position_at(document.text, document.lines, offset, client.encoding);
    return {{"line", position.line}, {"character", position.character}};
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

// Where a finding points: the bytes it names, else its whole line.
std::pair<size_t, size_t> finding_range(const LspDocument& document, const Finding& finding) {
    const LoadTrace& trace = *document.result.trace;
    const FindingSpan& span = finding.span;
    const auto index = static_cast<size_t>(span.index);
    const RecordPlace* place = span.table == PlaceTable::CLASSES   ? &trace.class_places[index]
                               : span.table == PlaceTable::PHRASES ? &trace.phrase_places[index]
                               : span.table == PlaceTable::WORDS   ? &trace.word_places[index]
                                                                   : nullptr;
    if (place != nullptr) {
        const FileRange range = text_range(document.text, *place, span.begin, span.end);
        return {range.begin, range.end};
    }
    const FileLine line = file_line(document.text, document.lines, finding.line);
    return {line.start, line.start + line.text.size()};
}

std::string note_of(const LspDocument& document, const Finding& finding,
                    const ClientFeatures& client) {
    return note_text(finding, *document.result.runs, document.result.now,
                     {client.checker, document.path});
}

json diagnostic_json(const LspDocument& document, const Finding& finding,
                     const ClientFeatures& client) {
    const auto [begin, end] = finding_range(document, finding);
    json diagnostic = {
        {"range", range_json(document, begin, end, client)},
        {"severity", finding.severity == Severity::ERROR ? SEVERITY_ERROR : SEVERITY_WARNING},
        {"code", finding_kind_name(finding.kind)},
        {"source", SOURCE},
        {"message", finding.text}};
    const std::string note = note_of(document, finding, client);
    if (!note.empty()) {
        // In the message too, for clients that show no related information.
        diagnostic["message"] = finding.text + "\n" + note;
    }
    if (!note.empty() && client.related_information) {
        diagnostic["relatedInformation"] = json::array(
            {{{"location", location_json(document, begin, end, client)}, {"message", note}}});
    }
    return diagnostic;
}

std::string count_text(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Works out the figures over all runs once, when a hover first needs them.
const RunStats* stats_of(LspDocument& document) {
    if (!loaded(document)) {
        return nullptr;
    }
    if (!document.result.stats) {
        document.result = check_bytes(document.text, {.now = document.result.now, .stats = true});
    }
    return document.result.stats.get();
}

std::string class_hover(LspDocument& document, int16_t k) {
    const RunStats* stats = stats_of(document);
    const PhraseStore& store = *document.result.store;
    const auto count = static_cast<size_t>(store.class_word_counts[k]);
    std::string text = bracketed(store.class_names[k]) + ", line " +
                       std::to_string(document.result.trace->class_lines[k]) + ": " +
                       count_text(count, "word", "words");
    if (!wins(document, k)) {
        const int16_t first = find_class(store, store.class_names[k])->index;
        text += "; templates never reach it: the class of the same name on line " +
                std::to_string(document.result.trace->class_lines[first]) + " comes first";
    }
    const auto start = static_cast<size_t>(store.class_starts[k]);
    for (size_t i = 0; i < std::min(count, HOVER_WORDS); ++i) {
        const size_t w = start + i;
        text += "\n- " +
                (store.words[w].empty() ? "(the empty word)" : std::string(store.words[w])) + ": ";
        if (stats != nullptr && stats->word_prints[w] > 0) {
            text += "printed " + count_text(stats->word_prints[w], "time", "times") + " in the " +
                    std::to_string(SEED_COUNT) + " runs";
        } else {
            text += (*document.result.printed)[w] ? "printed by some run" : "printed by no run";
        }
    }
    if (count > HOVER_WORDS) {
        text += "\n- and " + count_text(count - HOVER_WORDS, "more word", "more words");
    }
    return text;
}

// Template i's first few phrases, worked out once.
const TemplatePhrases* phrases_of(LspDocument& document, int16_t i) {
    if (!loaded(document)) {
        return nullptr;
    }
    const auto known = document.phrases.find(i);
    if (known != document.phrases.end()) {
        return &known->second;
    }
    return &document.phrases.emplace(i, template_phrases(document.result, i, HOVER_PHRASES))
                .first->second;
}

std::string phrases_title(const TemplatePhrases& phrases) {
    return count_text(phrases.distinct, "distinct phrase", "distinct phrases");
}

// What a template's hover says of its phrases.
std::string phrases_hover(LspDocument& document, int16_t i) {
    const TemplatePhrases* phrases = phrases_of(document, i);
    if (phrases == nullptr || phrases->distinct == 0) {
        return {};
    }
    std::string text = "\n" + phrases_title(*phrases) +
                       (phrases->distinct > phrases->listed.size() ? ", the most printed:" : ":");
    for (const PrintedPhrase& phrase : phrases->listed) {
        text += "\n- " + phrase.text + " (" + count_text(phrase.count, "time", "times") +
                ", seed " + std::to_string(phrase.seed) + ")";
    }
    return text;
}

std::string template_hover(LspDocument& document, int16_t i) {
    const RunStats* stats = stats_of(document);
    const RunsReport& runs = *document.result.runs;
    std::string text = "phrase " + std::to_string(i);
    if (stats != nullptr) {
        text += ": printed by " + std::to_string(stats->templates[i].runs) + " of " +
                std::to_string(SEED_COUNT) + " runs, " +
                count_text(stats->templates[i].prints, "time", "times") + " in all";
    }
    text += runs.runs_ended[i] > 0 ? "; it stops " + count_text(runs.runs_ended[i], "run", "runs")
                                   : "; no run stops at it";
    return text + phrases_hover(document, i);
}

json markup(const std::string& text) {
    return {{"contents", {{"kind", "plaintext"}, {"value", text}}}};
}

// Whether new_name can name class k; why not, when it cannot.
std::string refusal(const LspDocument& document, int16_t k, std::string_view new_name) {
    if (new_name.find_first_of(std::string_view("]\n\r\0\x1a", 5)) != std::string_view::npos) {
        return "a class name cannot hold ], a line break, a zero byte or the end mark 0x1A";
    }
    const PhraseStore& store = *document.result.store;
    for (int16_t j = 0; j < store.class_count; ++j) {
        if (j != k && store.class_names[j] == new_name) {
            return "the class on line " + std::to_string(document.result.trace->class_lines[j]) +
                   " is named " + bracketed(new_name) + ": the rename would change which class " +
                   "its templates reach";
        }
    }
    return {};
}

// The mentions a rename of class k changes: its header, and the placeholders
// that reach it.
std::vector<Mention> renamed_mentions(const LspDocument& document, int16_t k) {
    std::vector<Mention> mentions{header_of_class(document, k)};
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

void check_document(LspDocument& document, const ClientFeatures& client) {
    document.result = check_bytes(document.text, {.now = client.clock()});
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
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

json diagnostics(const LspDocument& document, const ClientFeatures& client) {
    json list = json::array();
    if (!document.result.report) {
        return list;
    }
    for (const Finding& finding : document.result.report->findings) {
        list.push_back(diagnostic_json(document, finding, client));
    }
    return list;
}

json definition(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    if (!mention || !loaded(document)) {
        return nullptr;
    }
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
        if (!found.header || with_declaration) {
            list.push_back(location_json(document, found.begin, found.end, client));
        }
    }
    return list;
}

json hover(LspDocument& document, size_t offset, const ClientFeatures& client) {
    if (!loaded(document)) {
        return nullptr;
    }
    if (const std::optional<Mention> mention = mention_at(document, offset)) {
        const std::optional<int16_t> k = class_of(document, *mention);
        json answer =
            markup(k ? class_hover(document, *k) : "no class is named " + bracketed(mention->name));
        // The hover may have checked the document again: ranges from its text.
        answer["range"] = range_json(document, mention->begin, mention->end, client);
        return answer;
    }
    const std::optional<int16_t> phrase = record_at(document.result.trace->phrase_places,
                                                    document.result.store->phrase_count, offset);
    return phrase ? markup(template_hover(document, *phrase)) : json(nullptr);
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
    if (column > text.size()) {
        return items;
    }
    const size_t open = text.substr(0, column).rfind(PLACEHOLDER_OPEN);
    if (open == std::string_view::npos ||
        text.substr(open, column - open).find(PLACEHOLDER_CLOSE) != std::string_view::npos) {
        return items;
    }
    const bool closed = column < text.size() && text[column] == PLACEHOLDER_CLOSE;
    const size_t start = text_range(document.text, place, open + 1, open + 1).begin;
    for (int16_t k = 0; k < store.class_count; ++k) {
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
            item["sortText"] = "~" + name;
        }
        items.push_back(std::move(item));
    }
    return items;
}

json prepare_rename(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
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
        return refuse(REQUEST_FAILED, "no class of the file is named here");
    }
    if (std::string why = refusal(document, *k, new_name); !why.empty()) {
        return refuse(REQUEST_FAILED, why);
    }
    const std::vector<Mention> mentions = renamed_mentions(document, *k);
    QuickFix change{SIZE_MAX, "", {}, {{*k}, false}};
    for (const Mention& found : mentions) {
        change.edits.push_back({found.begin, found.end - found.begin, std::string(new_name)});
    }
    if (std::string why = edit_refusal(document.result, document.text, {change}); !why.empty()) {
        return refuse(REQUEST_FAILED, why);
    }
    json edits = json::array();
    for (const Mention& found : mentions) {
        edits.push_back({{"range", range_json(document, found.begin, found.end, client)},
                         {"newText", new_name}});
    }
    return answer({{"changes", {{document.uri, edits}}}});
}

json code_actions(const LspDocument& document, uint64_t first_line, uint64_t last_line,
                  const ClientFeatures& client) {
    json actions = json::array();
    if (!document.result.report) {
        return actions;
    }
    const std::vector<Finding>& findings = document.result.report->findings;
    for (const QuickFix& fix : candidate_fixes(document.result, document.text)) {
        if (fix.finding >= findings.size()) {
            continue;
        }
        const Finding& finding = findings[fix.finding];
        // Each one offered is proved alone, as it would be taken.
        if (finding.line < first_line || finding.line > last_line ||
            !edit_refusal(document.result, document.text, {fix}).empty()) {
            continue;
        }
        json edits = json::array();
        for (const TextEdit& edit : fix.edits) {
            edits.push_back(
                {{"range", range_json(document, edit.offset, edit.offset + edit.length, client)},
                 {"newText", edit.replacement}});
        }
        actions.push_back(
            {{"title", fix.title},
             {"kind", "quickfix"},
             {"diagnostics", json::array({diagnostic_json(document, finding, client)})},
             {"edit", {{"changes", {{document.uri, edits}}}}}});
    }
    return actions;
}

json document_symbols(const LspDocument& document, const ClientFeatures& client) {
    json symbols = json::array();
    if (!loaded(document)) {
        return symbols;
    }
    const PhraseStore& store = *document.result.store;
    const LoadTrace& trace = *document.result.trace;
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
        found.push_back({line.number,
                         text.empty() ? "phrase " + std::to_string(i) : std::string(text),
                         "phrase " + std::to_string(i), SYMBOL_STRING, line.start,
                         line.start + line.text.size()});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Symbol& a, const Symbol& b) { return a.line < b.line; });
    for (const Symbol& symbol : found) {
        const FileLine line = file_line(document.text, document.lines, symbol.line);
        const json whole = range_json(document, line.start, line.start + line.text.size(), client);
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

json code_lenses(LspDocument& document, const ClientFeatures& client) {
    json lenses = json::array();
    if (!loaded(document)) {
        return lenses;
    }
    for (int16_t i = 0; i < document.result.store->phrase_count; ++i) {
        const uint64_t number = document.result.trace->phrase_lines[static_cast<size_t>(i)];
        const FileLine line = file_line(document.text, document.lines, number);
        lenses.push_back(
            {{"range", range_json(document, line.start, line.start + line.text.size(), client)},
             {"data", {{"uri", document.uri}, {"line", number}}}});
    }
    return lenses;
}

json resolved_lens(LspDocument& document, json lens) {
    const LineTemplate found =
        loaded(document)
            ? template_on_line(document.result, lens.at("data").at("line").get<uint64_t>())
            : LineTemplate{};
    const TemplatePhrases* phrases = found.index < 0 ? nullptr : phrases_of(document, found.index);
    lens["command"] = {
        {"title", phrases == nullptr ? "no template here now" : phrases_title(*phrases)},
        {"command", PHRASES_COMMAND},
        {"arguments", {document.uri, lens.at("data").at("line")}}};
    return lens;
}

Reply listed_phrases(const LspDocument& document, uint64_t line) {
    if (!loaded(document)) {
        return refuse(REQUEST_FAILED, "the document does not load, so no run prints a phrase");
    }
    const LineTemplate found = template_on_line(document.result, line);
    if (found.index < 0) {
        return refuse(REQUEST_FAILED, found.what);
    }
    return answer(phrases_json(document.path.c_str(), document.result,
                               template_phrases(document.result, found.index)));
}

}  // namespace talkmill
