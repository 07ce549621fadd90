// The findings walk: what the store and the trace of a loaded file show,
// finding by finding. Templates are read in the form they are compiled to
// for the expansion, and classes are found by find_class, so the checker
// and the program agree.
#include "check/analysis/findings.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "check/analysis/finding_hints.h"
#include "check/analysis/finding_list.h"
#include "check/analysis/finding_text.h"
#include "check/analysis/unknown_class.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

// Findings about the file as a whole, such as its byte order mark or having no templates, have no
// line of their own and stand here.
constexpr uint64_t FIRST_LINE = 1;
constexpr char NOT_A_COMMENT_MARK = '#';

// A cut line's pieces, their classes named as the store holds them.
CutPieces cut_pieces(const CutLine& cut, const PhraseStore& store) {
    CutPieces pieces{cut.length, cut.pieces, {}};
    for (size_t i = 0; i < cut.run_count; ++i) {
        const PieceRun& run = cut.runs[i];
        // An index outside the stored classes, such as a negative one, leaves the name empty
        // instead of reading past class_names.
        const bool in_class = run.class_index >= 0 && run.class_index < store.class_count;
        pieces.runs.push_back({run.kind, run.skipped, in_class,
                               in_class ? store.class_names[run.class_index] : std::string_view{},
                               run.count});
    }
    return pieces;
}

// Turns what the trace noted while reading into warnings. It takes nothing from the template walk,
// so it works the same for a file that failed to load.
void check_reading(const PhraseStore& store, const LoadTrace& trace, Findings& findings) {
    if (trace.byte_order_mark) {
        findings.warning(FIRST_LINE, FindingKind::ORDER_MARK).after_mark = trace.kind_after_mark;
    }
    findings.warning(trace.lone_return_lines, FindingKind::LONE_CARRIAGE_RETURN);
    findings.warning(trace.skipped_word_lines, FindingKind::SKIPPED_WORD);
    findings.warning(trace.zero_byte_lines, FindingKind::ZERO_BYTE);
    for (size_t i = 0; i < trace.listed_cut_lines; ++i) {
        FindingRecord& finding = findings.warning(trace.cut_lines[i].line, FindingKind::CUT_LINE);
        findings.extras(finding).cut = cut_pieces(trace.cut_lines[i], store);
    }
    // The cut lines past the listed ones share one warning, placed on the last of them. That line
    // is the finding's own, so it is taken off the count: with 5 more cut lines, more_lines is 4.
    // The listed lines must all be filled by then, since the last of them becomes other_line.
    if (trace.more_cut_lines > 0) {
        FindingRecord& finding = findings.warning(trace.last_cut_line, FindingKind::CUT_LINE);
        finding.more_lines = trace.more_cut_lines - 1;
        finding.other_line = trace.cut_lines[LISTED_LINES - 1].line;
    }
    if (trace.bytes_after_end_mark) {
        findings.warning(trace.end_mark_line, FindingKind::AFTER_END_MARK);
    }
}

// The lines of the words that look like another kind of line, or print oddly.
struct WordMistakes {
    LineList empty, leading_blank, trailing_blank, hash_mark, placeholder;
    std::array<LineList, 3> indented;  // before a comment, class or phrase mark
};

// Goes through the words once, gathering lines by kind of mistake, and reports at the end kind by
// kind. The order of those reports still shows for mistakes on the same line, because sort_by_line
// keeps such findings in the order they came.
void check_words(const PhraseStore& store, const LoadTrace& trace, Findings& findings) {
    WordMistakes mistakes;
    for (int16_t w = 0; w < store.word_count; ++w) {
        const std::string_view word = store.words[w];
        const uint64_t line = trace.word_lines[static_cast<size_t>(w)];
        // Must come first: front() and back() below are undefined on an empty word.
        if (word.empty()) {
            add_line(mistakes.empty, line);
            continue;
        }
        const size_t mark = indented_mark(word);
        if (mark != std::string_view::npos) {
            // The mark's position in MARKS picks the list, so the order of MARKS has to match the
            // three indented warnings reported below: comment, header, template.
            const auto kind = std::find(MARKS.begin(), MARKS.end(), word[mark]) - MARKS.begin();
            add_line(mistakes.indented[static_cast<size_t>(kind)], line);
            continue;  // the one mistake that matters on this line
        }
        // For a word of nothing but blanks start is npos, which also counts as greater than 0.
        // Such a word is listed as leading_blank, and the npos test below keeps it out of
        // trailing_blank; a word like " a " goes into both lists.
        const size_t start = word.find_first_not_of(BLANKS);
        if (start > 0) {
            add_line(mistakes.leading_blank, line);
        }
        if (BLANKS.find(word.back()) != std::string_view::npos && start != std::string_view::npos) {
            add_line(mistakes.trailing_blank, line);
        }
        if (word.front() == NOT_A_COMMENT_MARK) {
            add_line(mistakes.hash_mark, line);
        }
        // The closing mark is looked for from the opening one on, so a closing mark that stands
        // earlier in the word does not make a placeholder.
        const size_t open = word.find(PLACEHOLDER_OPEN);
        if (open != std::string_view::npos &&
            word.find(PLACEHOLDER_CLOSE, open) != std::string_view::npos) {
            add_line(mistakes.placeholder, line);
        }
    }
    findings.warning(mistakes.empty, FindingKind::EMPTY_WORD);
    findings.warning(mistakes.indented[0], FindingKind::INDENTED_COMMENT);
    findings.warning(mistakes.indented[1], FindingKind::INDENTED_HEADER);
    findings.warning(mistakes.indented[2], FindingKind::INDENTED_TEMPLATE);
    findings.warning(mistakes.leading_blank, FindingKind::LEADING_BLANK);
    findings.warning(mistakes.trailing_blank, FindingKind::TRAILING_BLANK);
    findings.warning(mistakes.hash_mark, FindingKind::HASH_WORD);
    findings.warning(mistakes.placeholder, FindingKind::PLACEHOLDER_WORD);
}

// Reads every compiled template's parts: finds its faults and the classes it reaches.
void check_templates(const PhraseStore& store, const LoadTrace& trace,
                     const CompiledTemplates& compiled, Findings& findings, CheckReport& report,
                     std::array<bool, MAX_CLASSES>& meant) {
    // Written straight into the report: check_classes reads it next, and add_unprinted_words after
    // the runs. Misses shares meant in the same way.
    std::array<bool, MAX_CLASSES>& reached = report.reached;
    Misses misses(store, trace, meant);
    std::unordered_map<std::string_view, SharedMiss> shared_misses;
    for (size_t t = 0; t < compiled.templates.size(); ++t) {
        const auto i = static_cast<int16_t>(t);
        const uint64_t line = trace.phrase_lines[t];
        bool faulty = false;
        // Captures faulty by reference, so the answer depends on when it is called. With two
        // different unknown names in a template, the first gets FIRST_FAULT and the second
        // LATER_FAULT. An empty class is a warning and leaves faulty alone.
        const auto ending = [&faulty] {
            return faulty ? Ending::LATER_FAULT : Ending::FIRST_FAULT;
        };
        std::vector<std::string_view> reported;
        const CompiledTemplate& compiled_template = compiled.templates[t];
        for (const TemplatePart part : parts_of(compiled, compiled_template)) {
            const PartKind kind = part_kind(part);
            if (kind == PartKind::WORD) {
                // Most parts: a class with words, which nothing is said of.
                const int16_t k = part_class(part);
                // Set before the word count is looked at, so a class without words that a template
                // names is reported as empty and not as unused too.
                reached[static_cast<size_t>(k)] = true;
                if (store.class_word_counts[k] > 0) {
                    continue;
                }
            }
            const std::string_view name = part_name(compiled_template, part);
            const auto place = static_cast<uint16_t>(part_place(part));
            if (kind == PartKind::MISSING_BRACKET) {
                FindingRecord& finding =
                    findings.error(line, FindingKind::MISSING_BRACKET, ending(), i);
                // Without a closing bracket the span has no end of its own, so it runs from the
                // part's place to the end of the template's text.
                finding.span = {PlaceTable::PHRASES, i, place,
                                static_cast<uint16_t>(compiled_template.text.size())};
                finding.name = name;
                if (const int16_t k = class_before_punctuation(store, name); k != NO_CLASS) {
                    finding.candidate = store.class_names[k];
                    // Keeps check_classes from calling the class unused when a template probably
                    // meant it and just lacks the bracket.
                    meant[static_cast<size_t>(k)] = true;
                }
                break;
            }
            // The 2 is for the brackets around the name: a name of 6 bytes whose placeholder
            // begins at 4 spans bytes 4 to 12.
            const FindingSpan span = {PlaceTable::PHRASES, i, place,
                                      static_cast<uint16_t>(place + name.size() + 2)};
            // A name repeated within one template is reported once. The list starts afresh for the
            // next template, where the same name counts again.
            if (std::find(reported.begin(), reported.end(), name) != reported.end()) {
                continue;
            }
            if (kind == PartKind::WORD) {
                reported.push_back(name);
                FindingRecord& finding = findings.warning(line, FindingKind::EMPTY_CLASS);
                finding.span = span;
                finding.name = name;
                finding.class_index = part_class(part);
                finding.phrase = i;
                continue;
            }
            reported.push_back(name);
            // The record count is taken before the call, so it is the index the next record added
            // will get. The shared misses find their records again by such an index.
            report_miss(misses, shared_misses, findings, report.records.size(), name,
                        {line, i, ending(), span});
            // Set after the miss is reported, because ending() must still see the state before
            // this fault.
            faulty = true;
        }
    }
    // Done after the whole walk, when all templates that share a name are known, and before the
    // records are sorted, since sorting would make the stored indices point at other findings.
    for (const auto& [name, shared] : shared_misses) {
        settle_shared(findings, report.records[shared.finding], shared, misses.explain(name),
                      trace);
    }
}

// Needs reached and meant complete, so it runs after check_templates. A class can get a warning
// for its blanks and another for being a duplicate or unused, but not both of the latter two.
void check_classes(const PhraseStore& store, const LoadTrace& trace, Findings& findings,
                   const std::array<bool, MAX_CLASSES>& reached,
                   const std::array<bool, MAX_CLASSES>& meant) {
    for (int16_t k = 0; k < store.class_count; ++k) {
        const std::string_view name = store.class_names[k];
        const uint64_t line = trace.class_lines[static_cast<size_t>(k)];
        const BlankEnds ends = blank_ends(name);
        if (*ends.what != '\0') {
            findings.about_class(findings.warning(line, FindingKind::BLANK_CLASS_NAME), store, k)
                .in_templates = reached[static_cast<size_t>(k)];
        }
        // A lookup that ends at an earlier class shows a duplicate: if the classes at 0 and 2 have
        // one name, the lookup for k = 2 gives 0. The class at 0 finds itself and is not reported
        // as a duplicate.
        const auto first = find_class(store, name);
        if (first && first->index < k) {
            findings.about_class(findings.warning(line, FindingKind::DUPLICATE_CLASS), store, k)
                .other_line = trace.class_lines[first->index];
        } else if (!reached[static_cast<size_t>(k)] && !meant[static_cast<size_t>(k)]) {
            findings.about_class(findings.warning(line, FindingKind::UNUSED_CLASS), store, k);
        }
    }
}

// Sorts records by line, those of a line in the order they came, in place:
// their order is sorted as indices, then followed cycle by cycle, so that no
// second copy of the records is ever made.
void sort_by_line(FindingRecords& records) {
    // Records already in order, including none or one, return early without allocating the index
    // list.
    bool sorted = true;
    for (size_t i = 1; i < records.size() && sorted; ++i) {
        sorted = records[i - 1].line <= records[i].line;
    }
    if (sorted) {
        return;
    }
    std::vector<uint32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    // std::sort does not keep equal elements in order, so the index breaks ties between findings
    // on one line.
    std::sort(order.begin(), order.end(), [&records](uint32_t a, uint32_t b) {
        return records[a].line != records[b].line ? records[a].line < records[b].line : a < b;
    });
    // Place i takes the record at order[i]; a place done has order[i] == i.
    for (uint32_t i = 0; i < order.size(); ++i) {
        if (order[i] == i) {
            continue;
        }
        FindingRecord held = records[i];
        uint32_t at = i;
        while (order[at] != i) {
            const uint32_t from = order[at];
            records[at] = records[from];
            order[at] = at;
            at = from;
        }
        records[at] = held;
        order[at] = at;
    }
}

// What shows that a file's head is UTF-16, if anything: a byte order mark,
// or a zero byte in every other place (text of ASCII letters).
Utf16Sign utf16_sign(std::string_view head) {
    constexpr size_t FEWEST_CHARACTERS = 2;
    head = head.substr(0, HEAD_SIZE);
    if (head.starts_with("\xFF\xFE")) {
        return Utf16Sign::MARK_FF_FE;
    }
    if (head.starts_with("\xFE\xFF")) {
        return Utf16Sign::MARK_FE_FF;
    }
    // An odd last byte is left out: 5 bytes make 2 pairs. A single pair is too little to tell by.
    const size_t characters = head.size() / 2;
    if (characters < FEWEST_CHARACTERS) {
        return Utf16Sign::NONE;
    }
    // Tries the zero as the first byte of the pairs, then as the second. The bytes of "a", zero,
    // "b", zero fail at 0 and match at 1. The other byte must not be zero, so a stretch of zeros
    // does not pass for text.
    for (const size_t zero_at : {0, 1}) {
        bool alternating = true;
        for (size_t c = 0; c < characters && alternating; ++c) {
            alternating = head[2 * c + zero_at] == '\0' && head[2 * c + 1 - zero_at] != '\0';
        }
        if (alternating) {
            return Utf16Sign::ZERO_BESIDE;
        }
    }
    return Utf16Sign::NONE;
}

}  // namespace

// Runs the checks in the order their results need: reading and words, then templates, which fill
// reached and meant, then classes, which read both. The records are sorted once all are in, and a
// UTF-16 head replaces them with a single error.
CheckReport check_loaded(const PhraseStore& store, const LoadTrace& trace, LoadResult load,
                         const CompiledTemplates& compiled) {
    CheckReport report;
    Findings findings(report);
    check_reading(store, trace, findings);
    check_words(store, trace, findings);
    // After a load fault the templates and classes are not judged: compiled is empty then, so no
    // class would be reached and they would all look unused.
    if (load.fault != LoadFault::NONE) {
        FindingRecord& finding =
            findings.error(trace.last_line, FindingKind::LOAD_FAULT, Ending::LOAD);
        findings.extras(finding).load = load;
    } else {
        std::array<bool, MAX_CLASSES> meant{};  // named by a template's slip, not unused
        check_templates(store, trace, compiled, findings, report, meant);
        check_classes(store, trace, findings, report.reached, meant);
        if (store.phrase_count == 0) {
            findings.warning(FIRST_LINE, FindingKind::NO_TEMPLATES);
        }
    }
    sort_by_line(report.records);
    if (const Utf16Sign sign = utf16_sign({trace.head.data(), trace.head_size});
        sign != Utf16Sign::NONE) {
        // Read as bytes, every line of it is broken: what else is found only
        // repeats that. What templates reach stays, so that the words are still judged.
        report.records.clear();
        // Goes together with the records, which hold indices into it; the counts restart as well,
        // so that they cover just the error added below.
        report.extras.clear();
        report.errors = 0;
        report.warnings = 0;
        report.utf16 = true;
        findings.error(FIRST_LINE, FindingKind::UTF16, Ending::NONE).utf16_sign = sign;
    }
    return report;
}

// Kept apart from check_loaded because it needs what the runs printed. It appends to the same
// report and sorts again; on a shared line the earlier findings stay ahead of the new ones. For a
// UTF-16 file it adds nothing, leaving the one finding alone.
void add_unprinted_words(CheckReport& report, const PhraseStore& store, const LoadTrace& trace,
                         const WordsPrinted& printed) {
    if (report.utf16) {
        return;
    }
    Findings findings(report);

    for (int16_t k = 0; k < store.class_count; ++k) {
        // Words of a class that no template names cannot be printed, and a warning for each would
        // bury the cause. After a load fault no class is reached, so nothing is added.
        if (!report.reached[static_cast<size_t>(k)]) {
            continue;
        }
        // A class's words lie side by side in the store: a start of 5 and a count of 3 cover words
        // 5, 6 and 7.
        for (int16_t w = store.class_starts[k];
             w < store.class_starts[k] + store.class_word_counts[k]; ++w) {
            if (!printed[static_cast<size_t>(w)]) {
                FindingRecord& finding = findings.warning(trace.word_lines[static_cast<size_t>(w)],
                                                          FindingKind::UNPRINTED_WORD);
                finding.class_index = k;
                finding.name = store.class_names[k];
                finding.word = store.words[w];
                finding.span = {PlaceTable::WORDS, w, 0,
                                static_cast<uint16_t>(store.words[w].size())};
            }
        }
    }
    sort_by_line(report.records);
}

// Copies the record's views into strings, so the store they point into must still be alive here,
// while the Finding can outlive it.
Finding finding_of(const CheckReport& report, const FindingRecord& record) {
    Finding finding;
    finding.line = record.line;
    finding.severity = record.severity;
    finding.kind = record.kind;
    finding.ending = record.ending;
    finding.phrase = record.phrase;
    finding.span = record.span;
    finding.class_index = record.class_index;
    finding.name = record.name;
    finding.candidate = record.candidate;
    finding.hint = record.hint;
    finding.other_line = record.other_line;
    finding.word = record.word;
    finding.in_templates = record.in_templates;
    finding.more_lines = record.more_lines;
    finding.after_mark = record.after_mark;
    finding.utf16_sign = record.utf16_sign;
    // Most fields come from the record itself; without extras the index is NO_EXTRAS, which must
    // not be used to look into report.extras.
    if (record.extras != NO_EXTRAS) {
        const FindingExtras& extras = report.extras[record.extras];
        finding.more_phrases = extras.more_phrases;
        finding.named_in = extras.named_in;
        finding.load = extras.load;
        finding.cut = extras.cut;
    }
    // Comes last, because the text is rendered from the fields set above.
    finding.text = finding_text(finding);
    return finding;
}

// Clears the list first, so calling it again does not double the findings. Records added later, as
// by add_unprinted_words, show up here only after another call.
void list_findings(CheckReport& report) {
    report.findings.clear();
    report.findings.reserve(report.records.size());
    for (size_t i = 0; i < report.records.size(); ++i) {
        report.findings.push_back(finding_of(report, report.records[i]));
    }
}

}  // namespace talkmill
