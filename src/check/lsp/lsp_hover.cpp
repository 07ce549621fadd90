// The server's hovers and code lenses: what a class's words and a
// template's runs print, from the figures over all runs, worked out once
// when first asked for.
#include "check/lsp/lsp_hover.h"

#include <algorithm>
#include <optional>

#include "check/output/phrases_report.h"
#include "check/output/report.h"
#include "phrase_data/loader.h"

namespace talkmill {

using nlohmann::json;

namespace {

// Answers hovers and code lenses from figures that are costly to work out, so they are made on
// first need and kept in the document: the stats in document.result, the phrases by template in
// document.phrases. A hover on a class name goes to class_hover, one elsewhere in a template to
// template_hover. Lenses come in two steps: code_lenses gives places only, and resolved_lens adds
// the title. Since stats_of may replace document.result whole, references into it must be taken
// after that call.
constexpr size_t HOVER_PHRASES = 5;  // phrases a template's hover lists
constexpr size_t HOVER_WORDS = 40;   // words a hover lists before it counts the rest

// Works out the figures over all runs once, when a hover first needs them.
const RunStats* stats_of(LspDocument& document) {
    if (!loaded(document)) {
        return nullptr;
    }
    if (!document.result.stats) {
        // Checking with the same now keeps the seeds named in later answers in step with those
        // already given. The text is the same too, so document.phrases stays valid.
        document.result = check_bytes(document.text, {.now = document.result.now, .stats = true});
    }
    return document.result.stats.get();
}

std::string class_hover(LspDocument& document, int16_t k) {
    // Comes before store is bound, because the call may replace the result that owns it.
    const RunStats* stats = stats_of(document);
    const PhraseStore& store = *document.result.store;
    const auto count = static_cast<size_t>(store.class_word_counts[k]);
    std::string text = bracketed(store.class_names[k]) + ", line " +
                       std::to_string(document.result.trace->class_lines[k]) + ": " +
                       count_text(count, "word", "words");
    // The class's own words are still listed below, after a pointer to the class that templates
    // reach instead.
    if (!wins(document, k)) {
        const int16_t first = find_class(store, store.class_names[k])->index;
        text += "; templates never reach it: the class of the same name on line " +
                std::to_string(document.result.trace->class_lines[first]) + " comes first";
    }
    // The words of all classes share one table, and class k's begin at class_starts[k]: with a
    // start of 120, its fourth word is at 123. The same index w serves the store, the stats and
    // the printed flags.
    const auto start = static_cast<size_t>(store.class_starts[k]);
    for (size_t i = 0; i < std::min(count, HOVER_WORDS); ++i) {
        const size_t w = start + i;
        text += "\n- " +
                (store.words[w].empty() ? "(the empty word)" : std::string(store.words[w])) + ": ";
        // A count of zero, like missing stats, falls back on the check's printed flag, which says
        // whether some run prints the word but not how often.
        if (stats != nullptr && stats->word_prints[w] > 0) {
            text += "printed " + count_text(stats->word_prints[w], "time", "times") + " in the " +
                    std::to_string(SEED_COUNT) + " runs";
        } else {
            text += (*document.result.printed)[w] ? "printed by some run" : "printed by no run";
        }
    }
    // For a class of 45 words, 40 are listed and this line says "and 5 more words".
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
    // A std::map does not move its entries when others are added, so the pointer holds until
    // check_document clears the map.
    return &document.phrases.emplace(i, template_phrases(document.result, i, HOVER_PHRASES))
                .first->second;
}

// Counts every distinct phrase, not just those listed, and words the hover and the lens alike.
std::string phrases_title(const TemplatePhrases& phrases) {
    return count_text(phrases.distinct, "distinct phrase", "distinct phrases");
}

// What a template's hover says of its phrases.
std::string phrases_hover(LspDocument& document, int16_t i) {
    const TemplatePhrases* phrases = phrases_of(document, i);
    // The empty text lets template_hover append the result without a test.
    if (phrases == nullptr || phrases->distinct == 0) {
        return {};
    }
    // With 12 distinct phrases and 5 listed, the title says the list is the most printed; with 3
    // and all 3 listed, it ends in a plain colon.
    std::string text = "\n" + phrases_title(*phrases) +
                       (phrases->distinct > phrases->listed.size() ? ", the most printed:" : ":");
    for (const PrintedPhrase& phrase : phrases->listed) {
        text += "\n- " + phrase.text + " (" + count_text(phrase.count, "time", "times") +
                ", seed " + std::to_string(phrase.seed) + ")";
    }
    return text;
}

std::string template_hover(LspDocument& document, int16_t i) {
    // As in class_hover, called before runs is bound to the result it may replace.
    const RunStats* stats = stats_of(document);
    const RunsReport& runs = *document.result.runs;
    std::string text = "phrase " + std::to_string(i);
    if (stats != nullptr) {
        // The two figures differ when a run prints the template more than once: twice in one run
        // and once in another makes 2 runs and 3 times.
        text += ": printed by " + std::to_string(stats->templates[i].runs) + " of " +
                std::to_string(SEED_COUNT) + " runs, " +
                count_text(stats->templates[i].prints, "time", "times") + " in all";
    }
    text += runs.runs_ended[i] > 0 ? "; it stops " + count_text(runs.runs_ended[i], "run", "runs")
                                   : "; no run stops at it";
    return text + phrases_hover(document, i);
}

// Plain text, so that brackets and other marks in names and phrases are shown as they are and not
// read as Markdown.
json markup(const std::string& text) {
    return {{"contents", {{"kind", "plaintext"}, {"value", text}}}};
}

}  // namespace

json hover(LspDocument& document, size_t offset, const ClientFeatures& client) {
    if (!loaded(document)) {
        return nullptr;
    }
    // Tried before the phrase records, because a placeholder lies inside its template's record and
    // would otherwise get the template's hover.
    if (const std::optional<Mention> mention = mention_at(document, offset)) {
        const std::optional<int16_t> k = class_of(document, *mention);
        // The mention's name is read only where class_hover is not called; after that call only
        // its offsets are used, which still fit the unchanged text.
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

json code_lenses(LspDocument& document, const ClientFeatures& client) {
    json lenses = json::array();
    if (!loaded(document)) {
        return lenses;
    }
    for (int16_t i = 0; i < document.result.store->phrase_count; ++i) {
        const uint64_t number = document.result.trace->phrase_lines[static_cast<size_t>(i)];
        const FileLine line = file_line(document.text, document.lines, number);
        // No title is worked out here, so listing the lenses stays cheap. The client sends back
        // just the lens to have it resolved, so data carries what finds the template again: a
        // line, not an index, since the text may have changed by then.
        lenses.push_back(
            {{"range", range_json(document, line.start, line.start + line.text.size(), client)},
             {"data", {{"uri", document.uri}, {"line", number}}}});
    }
    return lenses;
}

json resolved_lens(LspDocument& document, json lens) {
    // The at calls throw when the lens lacks its data or line. For a document that is not loaded
    // the default LineTemplate does no harm, as phrases_of gives null then too.
    const LineTemplate found =
        loaded(document)
            ? template_on_line(document.result, lens.at("data").at("line").get<uint64_t>())
            : LineTemplate{};
    const TemplatePhrases* phrases = found.index < 0 ? nullptr : phrases_of(document, found.index);
    // A command is set even when the template is gone, so the lens always comes back resolved,
    // with a title that says so.
    lens["command"] = {
        {"title", phrases == nullptr ? "no template here now" : phrases_title(*phrases)},
        {"command", PHRASES_COMMAND},
        {"arguments", {document.uri, lens.at("data").at("line")}}};
    return lens;
}

Reply listed_phrases(const LspDocument& document, uint64_t line) {
    if (!loaded(document)) {
        return refuse(LSP_REQUEST_FAILED, "the document does not load, so no run prints a phrase");
    }
    const LineTemplate found = template_on_line(document.result, line);
    if (found.index < 0) {
        return refuse(LSP_REQUEST_FAILED, found.what);
    }
    // Passes no limit and leaves document.phrases alone, since what is kept there was cut to
    // HOVER_PHRASES for the hovers.
    return answer(phrases_json(document.path.c_str(), document.result,
                               template_phrases(document.result, found.index)));
}

}  // namespace talkmill
