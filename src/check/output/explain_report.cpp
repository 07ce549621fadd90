// A run explained and the phrases found, as lines of text or as a JSON
// document of the kind --format=json writes, one file in it.
#include "check/output/explain_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check/analysis/explain.h"
#include "check/analysis/findings.h"
#include "check/output/json_report.h"
#include "check/output/report.h"
#include "generation/compiled_template.h"

namespace talkmill {

namespace {

using nlohmann::json;

// Holds a column's place in the tab-separated lines where the JSON document has null, so the
// fields after it keep their positions.
constexpr std::string_view NONE_SHOWN = "-";

// Writes by length, so a zero byte inside a phrase goes out like the rest; a "%s" would stop
// there.
void write_bytes(std::string_view bytes, FILE* out) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// The line of template index, or "-" for none.
std::string template_line(const CheckResult& result, int16_t index) {
    // The sign is tested before the cast, since a negative index turned into size_t would reach
    // far outside phrase_lines.
    return index < 0 ? std::string(NONE_SHOWN)
                     : std::to_string(result.trace->phrase_lines[static_cast<size_t>(index)]);
}

// The lines of the words drawn, comma-separated; "-" for none and for a class without words.
std::string word_lines(const CheckResult& result, const ExplainedPhrase& phrase) {
    std::string lines;
    for (const DrawnWord& drawn : phrase.words) {
        lines += lines.empty() ? "" : ",";
        lines += drawn.word < 0
                     ? std::string(NONE_SHOWN)
                     : std::to_string(result.trace->word_lines[static_cast<size_t>(drawn.word)]);
    }
    return lines.empty() ? std::string(NONE_SHOWN) : lines;
}

// The phrase's bytes and, for one a fault cut short, the field that says so; then the line end.
void write_phrase_end(const CheckResult& result, std::string_view text, int16_t index, FILE* out) {
    write_bytes(text, out);
    // A negative index means no template, so there is nothing to ask cut_short_text about and the
    // line ends after the text.
    const std::string cut = index < 0 ? std::string() : cut_short_text(result, index);
    if (!cut.empty()) {
        std::fputc('\t', out);
        write_bytes(CUT_SHORT_MARK, out);
        write_bytes(cut, out);
    }
    std::fputc('\n', out);
}

json span_json(const TextSpan& span) {
    return {{"begin", span.begin}, {"end", span.end}, {"line", span.line}, {"column", span.column}};
}

// The span of bytes from to to of template index's text.
json template_span(const CheckResult& result, std::string_view file, int16_t index, size_t from,
                   size_t to) {
    // The index must not be negative here: put_template returns before this call when it is, and
    // drawn_json relies on a phrase with drawn words having a template.
    const auto i = static_cast<size_t>(index);
    return span_json(
        text_span(file, result.trace->phrase_places[i], result.trace->phrase_lines[i], from, to));
}

// A template's number, line, text and span, and what cuts its phrases short, into entry.
void put_template(json& entry, const CheckResult& result, std::string_view file, int16_t index) {
    // Without a template the four keys stay as null, but template_span and fault_span are absent,
    // so a reader of the document must allow for their absence.
    if (index < 0) {
        entry["phrase"] = nullptr;
        entry["line"] = nullptr;
        entry["template"] = nullptr;
        entry["cut_short"] = nullptr;
        return;
    }
    const std::string_view text = result.store->phrases[index];
    entry["phrase"] = index;
    entry["line"] = result.trace->phrase_lines[static_cast<size_t>(index)];
    put_text(entry, "template", text);
    entry["template_span"] = template_span(result, file, index, 0, text.size());
    const std::string cut = cut_short_text(result, index);
    if (cut.empty()) {
        entry["cut_short"] = nullptr;
        return;
    }
    const CompiledTemplate& shape = result.compiled.templates[static_cast<size_t>(index)];
    // The parts of all templates share one array, so a part's position counts from first_part.
    // With first_part 10 and printed_parts 2, parts 10 and 11 were printed and part 12 is the one
    // at fault.
    const TemplatePart part = result.compiled.parts[shape.first_part + shape.printed_parts];
    // The fault span takes in the closing bracket after the name, except where that bracket is
    // what is missing; then it ends with the name.
    const size_t close = shape.fault == ExpansionFault::MISSING_BRACKET ? 0 : 1;
    const std::string_view name = part_name(shape, part);
    // The name is a view into text itself, so subtracting the pointers gives the offset of its
    // end. A name of 4 bytes at offset 5 ends at 9, and the span ends at 10 with the bracket or at
    // 9 without.
    const auto name_end = static_cast<size_t>(name.data() + name.size() - text.data());
    put_text(entry, "cut_short", cut);
    entry["fault_span"] = template_span(result, file, index, part_place(part), name_end + close);
}

// Describes one draw twice over: where the placeholder stands in the template and where the drawn
// word stands in the file. The index must not be negative, and drawn.part counts from the
// template's first part.
json drawn_json(const CheckResult& result, std::string_view file, int16_t index,
                const DrawnWord& drawn) {
    const PhraseStore& store = *result.store;
    const LoadTrace& trace = *result.trace;
    const CompiledTemplate& shape = result.compiled.templates[static_cast<size_t>(index)];
    const TemplatePart part = result.compiled.parts[shape.first_part + drawn.part];
    const std::string_view name = part_name(shape, part);
    const auto name_end =
        static_cast<size_t>(name.data() + name.size() - store.phrases[index].data());
    json entry;
    put_text(entry, "class", store.class_names[drawn.class_index]);
    entry["class_line"] = trace.class_lines[static_cast<size_t>(drawn.class_index)];
    entry["placeholder_span"] = template_span(result, file, index, part_place(part), name_end + 1);
    // A class without words still gets its name, line and placeholder span; only the three keys
    // about the word are null.
    if (drawn.word < 0) {
        entry["word"] = nullptr;
        entry["line"] = nullptr;
        entry["span"] = nullptr;
        return entry;
    }
    const auto w = static_cast<size_t>(drawn.word);
    put_text(entry, "word", store.words[w]);
    entry["line"] = trace.word_lines[w];
    entry["span"] = span_json(
        text_span(file, trace.word_places[w], trace.word_lines[w], 0, store.words[w].size()));
    return entry;
}

// The head ends just inside the array of files and the tail starts with its closing bracket, so
// exactly one object between them makes a whole document. dump() throws on a string that is not
// UTF-8, which is why bytes from the file enter the object through put_text.
void write_document(const json& file, FILE* out) {
    write_bytes(json_document_head() + file.dump() + json_document_tail(), out);
}

// Says why a file that does not load has no phrases: its own error, as the check writes it.
int not_loaded(const CheckResult& result, const char* shown, FILE* err) {
    std::fprintf(err, "%s:%llu: error: %s\n", shown,
                 static_cast<unsigned long long>(result.trace->last_line),
                 load_error_text(result.load).c_str());
    return EXIT_TROUBLE;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

json explained_json(const char* name, const CheckResult& result, std::string_view file,
                    uint16_t seed) {
    json out;
    put_text(out, "file", name);
    out["seed"] = seed;
    json phrases = json::array();
    for (const ExplainedPhrase& phrase : explain_run(result, seed)) {
        json entry;
        entry["place"] = phrase.place;
        put_template(entry, result, file, phrase.phrase);
        json words = json::array();
        for (const DrawnWord& drawn : phrase.words) {
            words.push_back(drawn_json(result, file, phrase.phrase, drawn));
        }
        entry["words"] = std::move(words);
        put_text(entry, "text", explained_text(result, phrase));
        phrases.push_back(std::move(entry));
    }
    out["phrases"] = std::move(phrases);
    return out;
}

namespace {

// The document of the phrases found that hold text.
json found_document(const char* name, const CheckResult& result, std::string_view file,
                    std::string_view text, const FoundPhrases& found) {
    json out;
    put_text(out, "file", name);
    put_text(out, "find", text);
    out["distinct"] = found.distinct;
    out["prints"] = found.prints;
    // The listed phrases are among the distinct ones, so this does not wrap below zero: 50
    // distinct with 20 listed leaves 30.
    out["left_out"] = found.distinct - found.listed.size();
    json phrases = json::array();
    for (const FoundPhrase& phrase : found.listed) {
        json entry;
        entry["count"] = phrase.count;
        entry["seed"] = phrase.seed;
        entry["time"] = seed_time_text(result.now, phrase.seed);
        put_template(entry, result, file, phrase.phrase);
        put_text(entry, "text", phrase.text);
        phrases.push_back(std::move(entry));
    }
    out["phrases"] = std::move(phrases);
    return out;
}

}  // namespace

json found_json(const char* name, const CheckResult& result, std::string_view file,
                std::string_view text, size_t limit) {
    return found_document(name, result, file, text, find_phrases(result, text, limit));
}

// A load fault is settled first, because both modes need loaded templates. After that the results
// go to out and are flushed before any note goes to err.
int write_explained(const CheckResult& result, std::string_view file, const char* shown,
                    const ExplainAsked& asked, FILE* out, FILE* err) {
    if (result.load.fault != LoadFault::NONE) {
        return not_loaded(result, shown, err);
    }
    // An empty find selects the explaining mode, so a search for the empty string cannot be asked
    // for here.
    if (asked.find.empty()) {
        if (asked.json) {
            write_document(explained_json(shown, result, file, asked.seed), out);
        } else {
            for (const ExplainedPhrase& phrase : explain_run(result, asked.seed)) {
                std::fprintf(out, "%d\t%s\t%s\t", phrase.place,
                             template_line(result, phrase.phrase).c_str(),
                             word_lines(result, phrase).c_str());
                write_phrase_end(result, explained_text(result, phrase), phrase.phrase, out);
            }
        }
        // The status waits for the flush, so output that could not be written does not end as
        // EXIT_CLEAN.
        return flush_output(out, err) ? EXIT_CLEAN : EXIT_TROUBLE;
    }
    // Searched once, before the format is chosen, because the note after the output needs the same
    // totals in both formats.
    const FoundPhrases found = find_phrases(result, asked.find, asked.limit);
    if (asked.json) {
        write_document(found_document(shown, result, file, asked.find, found), out);
    } else {
        for (const FoundPhrase& phrase : found.listed) {
            std::fprintf(out, "%u\t%u\t%s\t", phrase.count, phrase.seed,
                         template_line(result, phrase.phrase).c_str());
            write_phrase_end(result, phrase.text, phrase.phrase, out);
        }
    }
    if (!flush_output(out, err)) {
        return EXIT_TROUBLE;
    }
    const std::string looked_for = quoted(asked.find);
    // Finding nothing has its own status, apart from trouble. With JSON the document has already
    // been written, its list of phrases empty.
    if (found.distinct == 0) {
        std::fprintf(err, "%s: note: no phrase that a run prints holds ", shown);
        write_bytes(looked_for, err);
        std::fputc('\n', err);
        return EXIT_FINDINGS;
    }
    // The noun and the verb change in opposite ways: "1 distinct phrase holds", but "3 distinct
    // phrases hold".
    std::fprintf(err, "%s: note: %u distinct phrase%s hold%s ", shown, found.distinct,
                 found.distinct == 1 ? "" : "s", found.distinct == 1 ? "s" : "");
    write_bytes(looked_for, err);
    std::fprintf(err, ", printed %llu time%s", static_cast<unsigned long long>(found.prints),
                 found.prints == 1 ? "" : "s");
    // The counts above cover everything found, not just what was listed, so a shortened list is
    // announced: 50 found and 20 listed adds "; 30 more are left out".
    if (found.listed.size() < found.distinct) {
        const size_t left = found.distinct - found.listed.size();
        std::fprintf(err, "; %zu more %s left out (--limit=N lists N)", left,
                     left == 1 ? "is" : "are");
    }
    std::fputc('\n', err);
    return EXIT_CLEAN;
}

}  // namespace talkmill
