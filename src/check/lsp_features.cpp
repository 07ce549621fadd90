// The language server's answers, read off one check of the document: the
// findings, the store's classes and the trace's lines, and the document's
// own bytes for where on a line a name stands.
#include "check/lsp_features.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "check/findings.h"
#include "check/fixes.h"
#include "check/phrases_command.h"
#include "check/report.h"
#include "generation/template_walk.h"
#include "phrase_data/byte_scan.h"
#include "phrase_data/line_reader.h"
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
constexpr int REQUEST_FAILED = -32803;

// A class name where the document writes it: in a header or in a placeholder.
struct Mention {
    // Marks and brackets are left out: a header's name begins after its mark, a placeholder's lies
    // between its brackets.
    size_t begin;  // the name's bytes
    size_t end;
    // A view into the document's text, valid only while that text stays unchanged.
    std::string_view name;
    bool header;
    // The 1-based file line, the same count the trace uses, so the two can be compared directly.
    uint64_t line;
};

// Guards the reads of the store and the trace. The answers test it themselves or through class_of,
// which gives no index for a document that did not load.
bool loaded(const LspDocument& document) {
    return !check_failed(document.result) && document.result.load.fault == LoadFault::NONE;
}

// The text of the line's first record, as far as the file is read.
std::string_view record_text_of(const FileLine& line) {
    std::string_view text = line.text.substr(0, MAX_RECORD_LENGTH);
    // When neither byte occurs both searches give npos, and the whole cut line is kept.
    return text.substr(0, std::min(text.find('\0'), text.find(END_OF_FILE_MARK)));
}

bool before_end_mark(const LspDocument& document, const FileLine& line) {
    // A line that starts exactly at read_end still counts; the lines after it hold no headers or
    // templates, whatever their first byte.
    return line.start <= document.lines.read_end;
}

std::optional<Mention> header_on(const LspDocument& document, const FileLine& line) {
    const std::string_view text = record_text_of(line);
    if (text.empty() || text.front() != CLASS_MARK || !before_end_mark(document, line)) {
        return std::nullopt;
    }
    // The text's size includes the mark, so it gives the end of the name. A mark alone yields an
    // empty name whose begin equals its end.
    return Mention{line.start + 1, line.start + text.size(), text.substr(1), true, line.number};
}

// Calls visit for each placeholder of the template on line, if it holds one.
template <typename Visit>
void for_each_placeholder(const LspDocument& document, const FileLine& line, Visit&& visit) {
    const std::string_view text = record_text_of(line);
    if (text.empty() || text.front() != PHRASE_MARK || !before_end_mark(document, line)) {
        return;
    }
    std::string_view rest = text.substr(1);
    // next_piece takes each piece off the front of rest, which is what ends the loop.
    while (!rest.empty()) {
        const TemplatePiece piece = next_piece(rest);
        if (piece.kind == PieceKind::PLACEHOLDER) {
            // The piece is a view into the record, so the distance between the pointers is its
            // column, mark included. On a line that starts at byte 100, with the mark followed by
            // "Hi [name]", the name begins at 105 and ends at 109.
            const size_t begin = line.start + static_cast<size_t>(piece.text.data() - text.data());
            visit(Mention{begin, begin + piece.text.size(), piece.text, false, line.number});
        }
    }
}

template <typename Visit>
void for_each_template_placeholder(const LspDocument& document, Visit&& visit) {
    // Goes by file line from first to last, so the mentions come in rising order and those of one
    // line stay together, as overlong_line needs.
    for (uint64_t number = 1; number <= document.lines.file_starts.size(); ++number) {
        for_each_placeholder(document, file_line(document.text, document.lines, number), visit);
    }
}

// The header or placeholder at offset: a placeholder from its '[' to its ']'.
std::optional<Mention> mention_at(const LspDocument& document, size_t offset) {
    const FileLine line = file_line_at(document.text, document.lines, offset);
    // A header answers for every offset on its line, not just for those within the name.
    if (std::optional<Mention> header = header_on(document, line)) {
        return header;
    }
    std::optional<Mention> found;
    for_each_placeholder(document, line, [&](const Mention& mention) {
        // Mention.begin is one past the '[' and end is the ']' itself. A name at 5 to 9 is found
        // from offset 4 to 9, and the '[' of a placeholder right behind it, at 10, belongs to that
        // next one.
        if (offset + 1 >= mention.begin && offset <= mention.end) {
            found = mention;
        }
    });
    return found;
}

// The class a mention means: a header's own, a placeholder's the first of its name.
std::optional<int16_t> class_of(const LspDocument& document, const Mention& mention) {
    if (!loaded(document)) {
        return std::nullopt;
    }
    const PhraseStore& store = *document.result.store;
    if (mention.header) {
        // Matched by line and not by name, so that of two classes with the same name each header
        // leads to its own index. A name lookup would give the first for both.
        for (int16_t k = 0; k < store.class_count; ++k) {
            if (document.result.trace->class_lines[k] == mention.line) {
                return k;
            }
        }
        // The line looks like a header, but the trace lists no class there.
        return std::nullopt;
    }
    const std::optional<ClassWindow> window = find_class(store, mention.name);
    return window ? std::optional<int16_t>(window->index) : std::nullopt;
}

// Tells whether placeholders can reach class k, by looking its name up and seeing whether k comes
// back. If classes 0 and 3 share a name, 0 wins and 3 does not.
bool wins(const LspDocument& document, int16_t k) {
    const std::optional<ClassWindow> window =
        find_class(*document.result.store, document.result.store->class_names[k]);
    return window && window->index == k;
}

// The trace gives only the line; the name's bytes are read from the document again. The result can
// be empty, so callers test it before use.
std::optional<Mention> header_of_class(const LspDocument& document, int16_t k) {
    return header_on(
        document, file_line(document.text, document.lines, document.result.trace->class_lines[k]));
}

// Byte offsets become client positions only here, so the encoding agreed with the client is
// applied in one place.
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

// Where on its line a finding points: a header's name, the placeholder its
// text names first, an unclosed placeholder to the end, else the whole line.
std::pair<size_t, size_t> finding_range(const LspDocument& document, const Finding& finding) {
    const FileLine line = file_line(document.text, document.lines, finding.line);
    // A header with an empty name has no bytes to underline and falls through to the whole line.
    if (const std::optional<Mention> header = header_on(document, line);
        header && header->begin < header->end) {
        return {header->begin, header->end};
    }
    const std::string_view text = record_text_of(line);
    // An unclosed placeholder is not reported as a PLACEHOLDER piece, so the search by name below
    // would miss it. The pieces are walked here instead, and the range runs from the unclosed one
    // to the record's end.
    if (finding.kind == FindingKind::MISSING_BRACKET && !text.empty() &&
        text.front() == PHRASE_MARK) {
        std::string_view rest = text.substr(1);
        while (!rest.empty()) {
            const TemplatePiece piece = next_piece(rest);
            if (piece.kind == PieceKind::UNCLOSED) {
                const size_t begin =
                    line.start + static_cast<size_t>(piece.text.data() - text.data());
                return {begin, line.start + text.size()};
            }
        }
    }
    // A name the finding does not mention is found at npos, which is never less than earliest, so
    // the whole line stays the default. If the finding names [a] at byte 20 of its text and [b] at
    // byte 8, [b] is underlined even when [a] stands first in the template. Of two placeholders
    // with one name the strict comparison keeps the left one.
    size_t earliest = std::string::npos;
    std::pair<size_t, size_t> range = {line.start, line.start + line.text.size()};
    for_each_placeholder(document, line, [&](const Mention& mention) {
        const size_t at = finding.text.find(bracketed(mention.name));
        if (at < earliest) {
            earliest = at;
            // Widened by one byte on each side to take in the brackets.
            range = {mention.begin - 1, mention.end + 1};
        }
    });
    return range;
}

std::string note_of(const LspDocument& document, const Finding& finding,
                    const ClientFeatures& client) {
    // Uses the time of the check, not the present one, so the note speaks of the same runs as the
    // finding. It dereferences runs, so it is called only for findings taken from a report.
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
    // Clients that cannot show related information get the note from diagnostics, as an entry of
    // its own.
    if (!note.empty() && client.related_information) {
        diagnostic["relatedInformation"] = json::array(
            {{{"location", location_json(document, begin, end, client)}, {"message", note}}});
    }
    return diagnostic;
}

// Only 1 takes the singular: "1 word", but "0 words" and "2 words".
std::string count_text(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Works out the figures over all runs once, when a hover first needs them.
const RunStats* stats_of(LspDocument& document) {
    if (!loaded(document)) {
        return nullptr;
    }
    // Checking with the earlier time keeps the seeds, and so the findings already sent, the same.
    // The whole result is replaced, so references into the old store, trace or runs must not be
    // held across this call. The text and the cached phrases are left alone.
    if (!document.result.stats) {
        document.result = check_bytes(document.text, {.now = document.result.now, .stats = true});
    }
    return document.result.stats.get();
}

std::string class_hover(LspDocument& document, int16_t k) {
    // Must come before store is bound, since it may replace the result that store lives in.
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
    // A class's words stand side by side in the store. The same index w serves words, word_prints
    // and printed.
    const auto start = static_cast<size_t>(store.class_starts[k]);
    for (size_t i = 0; i < std::min(count, HOVER_WORDS); ++i) {
        const size_t w = start + i;
        text += "\n- " +
                (store.words[w].empty() ? "(the empty word)" : std::string(store.words[w])) + ": ";
        // Without figures, or with a count of 0, the line falls back to the flag that the plain
        // check keeps for each word.
        if (stats != nullptr && stats->word_prints[w] > 0) {
            text += "printed " + count_text(stats->word_prints[w], "time", "times") + " in the " +
                    std::to_string(SEED_COUNT) + " runs";
        } else {
            text += (*document.result.printed)[w] ? "printed by some run" : "printed by no run";
        }
    }
    // A class of 45 words lists 40 and ends with "and 5 more words".
    if (count > HOVER_WORDS) {
        text += "\n- and " + count_text(count - HOVER_WORDS, "more word", "more words");
    }
    return text;
}

// Takes the 1-based file line. Empty when no template the loader kept stands there, as on a blank
// line or a header.
std::optional<int16_t> phrase_on(const LspDocument& document, uint64_t line) {
    for (int16_t i = 0; i < document.result.store->phrase_count; ++i) {
        if (document.result.trace->phrase_lines[i] == line) {
            return i;
        }
    }
    return std::nullopt;
}

// Template i's first few phrases, worked out once.
const TemplatePhrases* phrases_of(LspDocument& document, int16_t i) {
    if (!loaded(document)) {
        return nullptr;
    }
    // Kept by template index, which means something only for the present text; check_document
    // clears the map for that reason. Hovers and resolved lenses share the entries.
    const auto known = document.phrases.find(i);
    if (known != document.phrases.end()) {
        return &known->second;
    }
    // The limit shortens only the list: distinct can be larger than the number listed, and
    // phrases_hover compares the two.
    return &document.phrases.emplace(i, template_phrases(document.result, i, HOVER_PHRASES))
                .first->second;
}

std::string phrases_title(const TemplatePhrases& phrases) {
    return count_text(phrases.distinct, "distinct phrase", "distinct phrases");
}

// What a template's hover says of its phrases.
std::string phrases_hover(LspDocument& document, int16_t i) {
    const TemplatePhrases* phrases = phrases_of(document, i);
    // With nothing to list the hover ends after its first line.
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
    // As in class_hover, this comes before the reference to runs is taken, because it may replace
    // the result.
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
    // The length 5 is given because the list holds a zero byte, at which a plain literal would end
    // and lose 0x1A. Any of these bytes in a name would cut the placeholder, the line or the
    // record short.
    if (new_name.find_first_of(std::string_view("]\n\r\0\x1a", 5)) != std::string_view::npos) {
        return "a class name cannot hold ], a line break, a zero byte or the end mark 0x1A";
    }
    const PhraseStore& store = *document.result.store;
    for (int16_t j = 0; j < store.class_count; ++j) {
        // Skipping k lets a class keep its own name. A name held by another class is refused
        // whichever of the two comes first, since placeholders go to the first class of a name.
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
    std::vector<Mention> mentions;
    if (const std::optional<Mention> header = header_of_class(document, k)) {
        mentions.push_back(*header);
    }
    // When another class of the same name comes first, the placeholders belong to that one, and
    // renaming them would break its templates. Only the header is changed then.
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

// The first line a rename would make longer than a record, or 0.
uint64_t overlong_line(const LspDocument& document, const std::vector<Mention>& mentions,
                       std::string_view new_name) {
    // The inner loop does the counting up: it takes all mentions of one line together, as their
    // changes in length add up. It always takes at least the mention that line was looked up from,
    // so the outer loop ends.
    for (size_t i = 0; i < mentions.size();) {
        const FileLine line = file_line(document.text, document.lines, mentions[i].line);
        // Signed, because a shorter new name makes the difference negative. Carriage returns
        // inside the line are not counted.
        auto length = static_cast<int64_t>(line.text.size() -
                                           std::count(line.text.begin(), line.text.end(), '\r'));
        for (; i < mentions.size() && mentions[i].line == line.number; ++i) {
            // A line of 250 bytes that names [cat] twice grows by 3 for each when the new name is
            // "kitten", to 256.
            length += static_cast<int64_t>(new_name.size()) -
                      static_cast<int64_t>(mentions[i].name.size());
        }
        // The line's text leaves out its line break, which takes one more byte of the record. A
        // last line that ends with the text has none.
        const bool line_feed = line.start + line.text.size() < document.text.size();
        if (length + (line_feed ? 1 : 0) > static_cast<int64_t>(MAX_RECORD_LENGTH)) {
            return line.number;
        }
    }
    // Lines count from 1, so 0 is free to mean that every line fits, and rename tests it as a
    // condition.
    return 0;
}

}  // namespace

void check_document(LspDocument& document, const ClientFeatures& client) {
    // Leaves the figures over all runs out; stats_of works them out if a hover asks. Call this
    // after each change of the text, since every answer reads offsets and lines from this result.
    document.result = check_bytes(document.text, {.now = client.clock()});
    document.phrases.clear();
}

std::string uri_path(std::string_view uri) {
    constexpr std::string_view FILE_SCHEME = "file://";
    // A document without a file, such as "untitled:Untitled-1", keeps its whole URI as its name.
    if (!uri.starts_with(FILE_SCHEME)) {
        return std::string(uri);
    }
    uri.remove_prefix(FILE_SCHEME.size());
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        // Gives the digit's value, or -1 for a character that is no hexadecimal digit.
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
    // Without a report the list is empty, not null, so it can still be sent as the document's
    // diagnostics.
    if (!document.result.report) {
        return list;
    }
    for (const Finding& finding : document.result.report->findings) {
        list.push_back(diagnostic_json(document, finding, client));
        const std::string note = note_of(document, finding, client);
        // The note follows its finding as a copy with the same range, code and source; only the
        // severity and the message differ.
        if (!note.empty() && !client.related_information) {
            json information = list.back();
            information["severity"] = SEVERITY_INFORMATION;
            information["message"] = note;
            list.push_back(information);
        }
    }
    return list;
}

json definition(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    if (!mention || !loaded(document)) {
        return nullptr;
    }
    // Looks up by name even from a header, unlike class_of. From the second of two headers with
    // one name it therefore leads to the first, the class that templates reach.
    const std::optional<ClassWindow> window = find_class(*document.result.store, mention->name);
    if (!window) {
        return nullptr;
    }
    const std::optional<Mention> header = header_of_class(document, window->index);
    return header ? location_json(document, header->begin, header->end, client) : json(nullptr);
}

json references(const LspDocument& document, size_t offset, bool with_declaration,
                const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    const std::optional<int16_t> k = mention ? class_of(document, *mention) : std::nullopt;
    if (!k) {
        return nullptr;
    }
    json list = json::array();
    // Shares its search with rename, so the places listed are those a rename would change. For a
    // class hidden behind another of its name that is the header alone, and without the
    // declaration the list is empty.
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
    // The mention holds offsets and a view into the text, not into the result, so it outlasts the
    // second check that class_hover may cause.
    if (const std::optional<Mention> mention = mention_at(document, offset)) {
        const std::optional<int16_t> k = class_of(document, *mention);
        // A placeholder whose name no class carries still gets an answer, which tells the reader
        // why nothing is printed for it.
        json answer =
            markup(k ? class_hover(document, *k) : "no class is named " + bracketed(mention->name));
        // The hover may have checked the document again: ranges from its text.
        answer["range"] = range_json(document, mention->begin, mention->end, client);
        return answer;
    }
    // Off any header or placeholder, the rest of a template's line describes the template itself.
    const FileLine line = file_line_at(document.text, document.lines, offset);
    const std::optional<int16_t> phrase = phrase_on(document, line.number);
    return phrase ? markup(template_hover(document, *phrase)) : json(nullptr);
}

json completion(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    json items = json::array();
    const FileLine line = file_line_at(document.text, document.lines, offset);
    const std::string_view text = record_text_of(line);
    // Counts from the line's start, mark included, to match indexes into text. A cursor beyond the
    // part of the line that is read as a record gets no proposals.
    const size_t column = offset - line.start;
    if (!loaded(document) || text.empty() || text.front() != PHRASE_MARK || column > text.size()) {
        return items;
    }
    // The last '[' before the cursor counts only if no ']' lies between. With the mark, "Hi [na"
    // and the cursor at column 7, open is 4 and the edit replaces the two bytes from column 5.
    const size_t open = text.substr(0, column).rfind(PLACEHOLDER_OPEN);
    if (open == std::string_view::npos ||
        text.substr(open, column - open).find(PLACEHOLDER_CLOSE) != std::string_view::npos) {
        return items;
    }
    // With a ']' right after the cursor only the name is inserted, else the bracket is added to
    // it.
    const bool closed = column < text.size() && text[column] == PLACEHOLDER_CLOSE;
    const PhraseStore& store = *document.result.store;
    for (int16_t k = 0; k < store.class_count; ++k) {
        // A hidden class is left out because its name would reach the other one. What is already
        // typed does not narrow the list.
        if (!wins(document, k) || store.class_names[k].empty()) {
            continue;
        }
        const std::string name(store.class_names[k]);
        items.push_back({{"label", name},
                         {"kind", COMPLETION_CLASS},
                         {"detail", count_text(static_cast<size_t>(store.class_word_counts[k]),
                                               "word", "words")},
                         {"textEdit",
                          {{"range", range_json(document, line.start + open + 1, offset, client)},
                           {"newText", closed ? name : name + PLACEHOLDER_CLOSE}}}});
    }
    return items;
}

json prepare_rename(const LspDocument& document, size_t offset, const ClientFeatures& client) {
    const std::optional<Mention> mention = mention_at(document, offset);
    // The same test that rename makes first, so a place that names no class is turned down before
    // the user types a name.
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
    // All refusals come before the first edit is built, so a rename is offered whole or not at
    // all.
    if (std::string why = refusal(document, *k, new_name); !why.empty()) {
        return refuse(REQUEST_FAILED, why);
    }
    const std::vector<Mention> mentions = renamed_mentions(document, *k);
    if (const uint64_t line = overlong_line(document, mentions, new_name)) {
        return refuse(REQUEST_FAILED, "line " + std::to_string(line) +
                                          " would be longer than a record's " +
                                          std::to_string(MAX_RECORD_LENGTH) + " bytes");
    }
    // Every range refers to the text before the rename and no two overlap, so earlier edits need
    // not shift later ones.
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
    // The fixes are worked out for the whole document and then narrowed to the lines asked for.
    // Both bounds are file lines counted from 1, like finding.line, and both are included.
    for (const QuickFix& fix : quick_fixes(document.result, document.text)) {
        // The fix names its finding by index into the report; one that points past the list is
        // dropped before it is used.
        if (fix.finding >= findings.size()) {
            continue;
        }
        const Finding& finding = findings[fix.finding];
        if (finding.line < first_line || finding.line > last_line) {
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
    // One shape for classes and templates, so that both can be sorted together. The bytes from
    // begin to end are what the client selects: a class's name, or a template's whole line.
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
        const std::optional<Mention> header = header_of_class(document, k);
        if (header) {
            found.push_back(
                {trace.class_lines[k], bracketed(store.class_names[k]),
                 count_text(static_cast<size_t>(store.class_word_counts[k]), "word", "words"),
                 SYMBOL_CLASS, header->begin, header->end});
        }
    }
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        const FileLine line = file_line(document.text, document.lines, trace.phrase_lines[i]);
        const std::string_view text = store.phrases[i].substr(0, SYMBOL_TEXT_BYTES);
        // A template with no text is named by its number, because LSP does not allow an empty
        // symbol name.
        found.push_back({line.number,
                         text.empty() ? "phrase " + std::to_string(i) : std::string(text),
                         "phrase " + std::to_string(i), SYMBOL_STRING, line.start,
                         line.start + line.text.size()});
    }
    // The classes were added first and the templates after them; sorting by line mixes them back
    // into the file's order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Symbol& a, const Symbol& b) { return a.line < b.line; });
    for (const Symbol& symbol : found) {
        const FileLine line = file_line(document.text, document.lines, symbol.line);
        const json whole = range_json(document, line.start, line.start + line.text.size(), client);
        // The nested form has a detail and a selection within the whole line. The flat form for
        // other clients has room for neither and carries the document's URI instead.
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
        // Sent without a title: counting a template's phrases is put off until the client asks for
        // that lens. The data carries what resolved_lens then needs to find the template again.
        lenses.push_back(
            {{"range", range_json(document, line.start, line.start + line.text.size(), client)},
             {"data", {{"uri", document.uri}, {"line", number}}}});
    }
    return lenses;
}

json resolved_lens(LspDocument& document, json lens) {
    // The line is looked up in the present check, as the text may have changed since the lens was
    // sent. If the document no longer loads, phrases_of gives null whatever the index, and the
    // title says that no template is here.
    const LineTemplate found =
        loaded(document)
            ? template_on_line(document.result, lens.at("data").at("line").get<uint64_t>())
            : LineTemplate{};
    const TemplatePhrases* phrases = found.index < 0 ? nullptr : phrases_of(document, found.index);
    // The command repeats the line from the lens's data, which listed_phrases takes as a file line
    // counted from 1.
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
    // A negative index means that no template stands on the line, and what holds the reason passed
    // on to the user.
    if (found.index < 0) {
        return refuse(REQUEST_FAILED, found.what);
    }
    // Asks without the hover's limit and leaves the cache alone, as the entries there hold only
    // the first few phrases.
    return answer(phrases_json(document.path.c_str(), document.result,
                               template_phrases(document.result, found.index)));
}

}  // namespace talkmill
