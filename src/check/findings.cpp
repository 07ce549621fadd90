// The checker's findings. Templates are read in the form they are compiled
// to for the expansion, and classes are found by find_class, so the checker
// and the program agree.
#include "check/findings.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "driver/messages.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

// Turns a loaded phrase file, the loader's trace and the compiled templates into a report of
// errors and warnings, each tied to a line and most to a span. check_loaded runs the checks in a
// fixed order: the reading and the words, then the templates, then the classes, since
// check_templates fills the reached and meant arrays that check_classes judges by. Most findings
// are added as plain fields, and finding_text makes their wording afterwards, before the report is
// sorted by line. add_unprinted_words comes later and merges its warnings into that sorted report.
constexpr uint64_t FIRST_LINE = 1;
constexpr char NOT_A_COMMENT_MARK = '#';

// How a finding's last line sums up the lines between it and the last one listed.
std::string more_lines(uint64_t between, uint64_t listed_last) {
    // between leaves out both the last line listed and the line the finding itself stands on, so
    // zero means that nothing was passed over and no note is needed.
    return between == 0 ? ""
                        : " (the same on " + std::to_string(between) + " more lines since line " +
                              std::to_string(listed_last) + ")";
}

// Adds findings to a report it does not own and keeps the report's error and warning counts in
// step. The references it returns point into the vector of findings, so they hold only until the
// next finding is added: fill the fields in at once, and keep an index where a finding must be
// reached later.
class Findings {
  public:
    explicit Findings(CheckReport& report) : report_(report) {}
    Finding& error(uint64_t line, FindingKind kind, std::string text, Ending ending,
                   int16_t phrase = 0) {
        ++report_.errors;
        return add(line, Severity::ERROR, kind, std::move(text), ending, phrase);
    }
    Finding& warning(uint64_t line, FindingKind kind, std::string text) {
        ++report_.warnings;
        return add(line, Severity::WARNING, kind, std::move(text), Ending::NONE, 0);
    }
    // The same about class k, naming its header's name.
    Finding& about_class(Finding& finding, const PhraseStore& store, int16_t k) {
        const std::string_view name = store.class_names[k];
        finding.class_index = k;
        finding.name = name;
        // A span is a table, an entry in it, and the start and end offsets within that entry's
        // text, the end not included. Here it covers the whole name.
        finding.span = {PlaceTable::CLASSES, k, 0, static_cast<uint16_t>(name.size())};
        return finding;
    }
    // One warning for each of the first few lines, then one for the rest.
    void warning(const LineList& lines, FindingKind kind) {
        const auto listed = static_cast<size_t>(std::min<uint64_t>(lines.count, LISTED_LINES));
        for (size_t i = 0; i < listed; ++i) {
            warning(lines.first[i], kind, {});
        }
        // The last line gets the summing-up finding, so it is taken off the count too. With three
        // lines listed out of 10, the fourth finding stands on the last line and says that 10 - 3
        // - 1 = 6 more lines since the third have the same fault.
        if (lines.count > listed) {
            Finding& finding = warning(lines.last, kind, {});
            finding.more_lines = lines.count - listed - 1;
            finding.other_line = lines.first[listed - 1];
        }
    }

  private:
    Finding& add(uint64_t line, Severity severity, FindingKind kind, std::string text,
                 Ending ending, int16_t phrase) {
        Finding& finding = report_.findings.emplace_back();
        finding.line = line;
        finding.severity = severity;
        finding.kind = kind;
        finding.text = std::move(text);
        finding.ending = ending;
        finding.phrase = phrase;
        return finding;
    }

    CheckReport& report_;
};

std::string class_name(const PhraseStore& store, int16_t k) {
    // An index outside the store's classes gives an empty text, which piece_run_text takes as a
    // sign to leave the class out of its wording.
    return k >= 0 && k < store.class_count ? bracketed(store.class_names[k]) : "";
}

std::string piece_run_text(const PieceRun& run, const PhraseStore& store) {
    // A run of one is named without its number: "comment", but "3 comments".
    const std::string count = run.count > 1 ? std::to_string(run.count) + " " : "";
    const std::string plural = run.count > 1 ? "s" : "";
    switch (run.kind) {
        case RecordKind::COMMENT:
            return count + "comment" + plural;
        case RecordKind::PHRASE:
            return count + "template" + plural;
        case RecordKind::CLASS_HEADER: {
            const std::string name = class_name(store, run.class_index);
            return count + "class header" + plural + (name.empty() ? "" : " " + name);
        }
        case RecordKind::WORD:
            // Tested before the class is looked up, as a word skipped for want of a class header
            // belongs to none.
            if (run.skipped) {
                return count + "skipped word" + plural;
            }
            const std::string name = class_name(store, run.class_index);
            return count + "word" + plural + (name.empty() ? "" : " of class " + name);
    }
    return "";
}

std::string cut_line_text(const CutLine& cut, const PhraseStore& store) {
    std::string text = "line of " + std::to_string(cut.length) + " bytes is cut into " +
                       std::to_string(cut.pieces) + " records of 499 bytes at most: ";
    // cut.runs may describe fewer records than the line was cut into, so the records it accounts
    // for are summed and the rest given as a number. With 12 pieces and runs of 1 and 6, the text
    // ends in ", and 5 more".
    uint64_t listed = 0;
    for (size_t i = 0; i < cut.run_count; ++i) {
        text += (i == 0 ? "" : ", ") + piece_run_text(cut.runs[i], store);
        listed += cut.runs[i].count;
    }
    if (listed < cut.pieces) {
        text += ", and " + std::to_string(cut.pieces - listed) + " more";
    }
    return text;
}

// The mark's bytes stand before the line's first character, so a ';', '*' or '?' there no longer
// begins the line and the loader takes it for a word. kind is what the line would have been
// without the mark; for a word only its text changes, which the last message tells.
const char* kind_after_mark_text(RecordKind kind) {
    switch (kind) {
        case RecordKind::COMMENT:
            return "byte order mark before the first line: the line is a word, not a comment; "
                   "save the file without the mark";
        case RecordKind::CLASS_HEADER:
            return "byte order mark before the first line: the line is a word, not a class "
                   "header; save the file without the mark";
        case RecordKind::PHRASE:
            return "byte order mark before the first line: the line is a word, not a template; "
                   "save the file without the mark";
        case RecordKind::WORD:
            break;
    }
    return "byte order mark before the first line: its 3 bytes begin the line's text; "
           "save the file without the mark";
}

void check_reading(const PhraseStore& store, const LoadTrace& trace, Findings& findings) {
    if (trace.byte_order_mark) {
        findings.warning(FIRST_LINE, FindingKind::ORDER_MARK,
                         kind_after_mark_text(trace.kind_after_mark));
    }
    findings.warning(trace.lone_return_lines, FindingKind::LONE_CARRIAGE_RETURN);
    findings.warning(trace.skipped_word_lines, FindingKind::SKIPPED_WORD);
    findings.warning(trace.zero_byte_lines, FindingKind::ZERO_BYTE);
    for (size_t i = 0; i < trace.listed_cut_lines; ++i) {
        findings.warning(trace.cut_lines[i].line, FindingKind::CUT_LINE,
                         cut_line_text(trace.cut_lines[i], store));
    }
    if (trace.more_cut_lines > 0) {
        // Sums up the cut lines that found no room in the list. The last of them is this finding's
        // own line, so one is taken off: 5 more cut lines read as 4 between. Taking the line of
        // entry LISTED_LINES - 1 relies on more_cut_lines being above zero only when the list is
        // full.
        findings.warning(
            trace.last_cut_line, FindingKind::CUT_LINE,
            "line is cut into records of 499 bytes at most" +
                more_lines(trace.more_cut_lines - 1, trace.cut_lines[LISTED_LINES - 1].line));
    }
    if (trace.bytes_after_end_mark) {
        findings.warning(trace.end_mark_line, FindingKind::AFTER_END_MARK, {});
    }
}

// The order is shared with WordMistakes::indented and with the three warnings at the end of
// check_words: 0 is a comment, 1 a class header, 2 a template. Change all three together.
constexpr std::array<char, 3> MARKS = {COMMENT_MARK, CLASS_MARK, PHRASE_MARK};

// Where the comment, class or phrase mark stands that blanks before it made
// a word of; npos when there is none.
size_t indented_mark(std::string_view word) {
    // A mark in the first place is no mistake of this kind, and a word of blanks alone has no
    // character to look at; both are ruled out before word[start] is read. With two blanks before
    // it, "*time" gives 2.
    const size_t start = word.find_first_not_of(BLANKS);
    if (start == 0 || start == std::string_view::npos ||
        std::find(MARKS.begin(), MARKS.end(), word[start]) == MARKS.end()) {
        return std::string_view::npos;
    }
    return start;
}

// The lines of the words that look like another kind of line, or print oddly.
struct WordMistakes {
    LineList empty, leading_blank, trailing_blank, hash_mark, placeholder;
    std::array<LineList, 3> indented;  // before a comment, class or phrase mark
};

// Sorts the lines of odd words into one list for each mistake, and reports each list only after
// the loop, so that the limit on listed lines holds for each mistake by itself. A word may be in
// several lists, except that an empty word or an indented mark ends its examination.
void check_words(const PhraseStore& store, const LoadTrace& trace, Findings& findings) {
    WordMistakes mistakes;
    for (int16_t w = 0; w < store.word_count; ++w) {
        const std::string_view word = store.words[w];
        const uint64_t line = trace.word_lines[static_cast<size_t>(w)];
        if (word.empty()) {
            add_line(mistakes.empty, line);
            continue;
        }
        const size_t mark = indented_mark(word);
        if (mark != std::string_view::npos) {
            const auto kind = std::find(MARKS.begin(), MARKS.end(), word[mark]) - MARKS.begin();
            add_line(mistakes.indented[static_cast<size_t>(kind)], line);
            continue;  // the one mistake that matters on this line
        }
        const size_t start = word.find_first_not_of(BLANKS);
        // For a word of blanks alone start is npos, which is also greater than 0, so it counts as
        // a leading blank. The test for a trailing blank leaves npos out, and such a word is
        // reported once.
        if (start > 0) {
            add_line(mistakes.leading_blank, line);
        }
        if (BLANKS.find(word.back()) != std::string_view::npos && start != std::string_view::npos) {
            add_line(mistakes.trailing_blank, line);
        }
        if (word.front() == NOT_A_COMMENT_MARK) {
            add_line(mistakes.hash_mark, line);
        }
        // The closing bracket is looked for only after the opening one: "a [b] c" looks like a
        // placeholder, "b] [a" does not.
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

constexpr int16_t NO_CLASS = -1;

// The index of the first class named name, as find_class finds it, or NO_CLASS.
int16_t first_class_named(const PhraseStore& store, std::string_view name) {
    // Asking find_class, rather than comparing names here, makes the answer the class that the
    // expansion would use, also when several classes have the name.
    const auto found = find_class(store, name);
    return found ? found->index : NO_CLASS;
}

// How a class name with a blank at either end reads, and its mend; empty
// texts when it has none.
struct BlankEnds {
    // Both texts are never null, so callers test the first character of what to see whether there
    // is anything to say.
    const char* what = "";
    const char* mend = "";
};

BlankEnds blank_ends(std::string_view name) {
    const bool leading = !name.empty() && BLANKS.find(name.front()) != std::string_view::npos;
    const bool trailing = !name.empty() && BLANKS.find(name.back()) != std::string_view::npos;
    if (leading && trailing) {
        return {"begins and ends with a blank", "remove the blanks"};
    }
    if (leading || trailing) {
        return {leading ? "begins with a blank" : "ends in a blank", "remove the blank"};
    }
    return {};
}

// What a template probably meant by a class name that no class has.
struct Miss {
    // shared is set when the mend lies on one line elsewhere, the header of a class: however many
    // templates write the name, one correction there cures them all, so report_miss gives them a
    // single finding.
    FindingKind kind = FindingKind::UNKNOWN_CLASS;
    FindingHint hint = FindingHint::NONE;
    std::string candidate;  // the class name the hint names
    uint64_t other_line = 0;
    bool shared = false;  // the slip of one other line: one finding for all templates
};

// Explains the class names that no class has, once each, and marks the
// classes that templates meant to name as meant.
class Misses {
  public:
    // Keeps references to the store, the trace and the caller's meant array, and string views of
    // names as map keys, so the texts behind them must outlive this object.
    Misses(const PhraseStore& store, const LoadTrace& trace, std::array<bool, MAX_CLASSES>& meant)
        : store_(store), trace_(trace), meant_(meant) {}
    const Miss& explain(std::string_view name) {
        // An answer is worked out once for each name and then kept, as many templates may repeat a
        // slip. References into an unordered_map stay valid when others are inserted, so a
        // returned Miss may be held while more names are explained.
        auto known = explained_.find(name);
        if (known == explained_.end()) {
            known = explained_.emplace(name, explain_anew(name)).first;
        }
        return known->second;
    }

  private:
    // The names that a blank at either end or before a '*' kept from being a
    // class's, looked for only once some name is missing.
    void find_near_names() {
        for (int16_t k = 0; k < store_.class_count; ++k) {
            const std::string_view name = store_.class_names[k];
            // Only names that trimming changes are entered. A class named "time " is kept under
            // "time", which is how a template that missed it probably wrote the name.
            if (trimmed(name) != name) {
                blank_named_.emplace(trimmed(name), k);  // the first of a name, as find_class
            }
        }
        for (int16_t w = 0; w < store_.word_count; ++w) {
            const std::string_view word = store_.words[w];
            const size_t mark = indented_mark(word);
            if (mark != std::string_view::npos && word[mark] == CLASS_MARK) {
                // A word such as " * time" is kept under "time", the name its class would probably
                // have had. emplace keeps the first line when several words give the same name.
                indented_headers_.emplace(trimmed(word.substr(mark + 1)),
                                          trace_.word_lines[static_cast<size_t>(w)]);
            }
        }
        near_names_found_ = true;
    }
    Miss explain_anew(std::string_view name) {
        if (!near_names_found_) {
            find_near_names();
        }
        // The order goes from the surest explanation to the vaguest. An opening bracket inside the
        // name proves a ] missing or a [ doubled; then a class that differs only by blanks at its
        // ends; then a header that blanks turned into a word; and only when these fail, a class
        // whose spelling is close.
        if (name.find(PLACEHOLDER_OPEN) != std::string_view::npos) {
            return run_on(name);
        }
        if (const auto blank = blank_named_.find(name); blank != blank_named_.end()) {
            const int16_t k = blank->second;
            // Without this the class would also be reported as unused, a second complaint about
            // the same slip.
            meant_[static_cast<size_t>(k)] = true;
            return {FindingKind::UNKNOWN_CLASS, FindingHint::BLANK_ENDED_CLASS,
                    std::string(store_.class_names[k]), trace_.class_lines[static_cast<size_t>(k)],
                    true};
        }
        // There is no class to mark as meant here, since the line was read as a word and opened
        // none.
        if (const auto header = indented_headers_.find(name); header != indented_headers_.end()) {
            return {FindingKind::UNKNOWN_CLASS, FindingHint::INDENTED_HEADER, "", header->second,
                    true};
        }
        std::string hint = suggest_class(store_, name);
        // Settled before the return moves hint away; asking hint.empty() afterwards would not tell
        // whether there was a suggestion.
        const FindingHint kind = hint.empty() ? FindingHint::NONE : FindingHint::DID_YOU_MEAN;
        return {FindingKind::UNKNOWN_CLASS, kind, std::move(hint), 0, false};
    }

    // A name that runs on past the next [ swallowed the placeholders after it:
    // the classes they name are meant, and so is the class that the name
    // before that [ begins with.
    Miss run_on(std::string_view name) {
        const size_t open = name.find(PLACEHOLDER_OPEN);
        // The name of "[[time]" is "[time": the class after the extra bracket is meant, and
        // nothing needs to be closed before it.
        if (open == 0) {
            mark_meant(first_class_named(store_, name.substr(1)));
            return {FindingKind::RUN_ON_PLACEHOLDER, FindingHint::DOUBLED_OPEN, "", 0, false};
        }
        const int16_t before = longest_class_beginning(name.substr(0, open));
        // Walks the placeholders that were swallowed. In "[noun sees [verb]" the name is "noun
        // sees [verb": noun is found as the class it begins with and verb is looked up exactly,
        // since the last one does have its ]. Any between them lack theirs too, so they are also
        // matched by their beginning.
        std::string_view rest = name.substr(open + 1);
        for (size_t next = rest.find(PLACEHOLDER_OPEN); next != std::string_view::npos;
             next = rest.find(PLACEHOLDER_OPEN)) {
            mark_meant(longest_class_beginning(rest.substr(0, next)));
            rest.remove_prefix(next + 1);
        }
        mark_meant(first_class_named(store_, rest));
        mark_meant(before);
        return {FindingKind::RUN_ON_PLACEHOLDER, FindingHint::RUN_ON,
                before == NO_CLASS ? "" : std::string(store_.class_names[before]), 0, false};
    }
    void mark_meant(int16_t k) {
        // Lookups that found nothing are passed in as they are, and NO_CLASS must not become an
        // index into the array.
        if (k != NO_CLASS) {
            meant_[static_cast<size_t>(k)] = true;
        }
    }
    // The class, of those templates can reach, with the longest name that
    // text begins with as a whole word; NO_CLASS when there is none.
    int16_t longest_class_beginning(std::string_view text) const {
        int16_t best = NO_CLASS;
        for (int16_t k = 0; k < store_.class_count; ++k) {
            const std::string_view candidate = store_.class_names[k];
            // A whole word ends where the text ends or where a character that is no letter or
            // digit follows, so "timer" does not begin with class time. The cast is needed because
            // isalnum is undefined for negative values, which a signed char may hold.
            const bool whole = candidate.size() == text.size() ||
                               (candidate.size() < text.size() &&
                                !std::isalnum(static_cast<unsigned char>(text[candidate.size()])));
            if (!candidate.empty() && whole && text.starts_with(candidate) &&
                first_class_named(store_, candidate) == k &&
                (best == NO_CLASS || candidate.size() > store_.class_names[best].size())) {
                best = k;
            }
        }
        return best;
    }

    const PhraseStore& store_;
    const LoadTrace& trace_;
    std::array<bool, MAX_CLASSES>& meant_;
    std::unordered_map<std::string_view, int16_t> blank_named_;
    std::unordered_map<std::string_view, uint64_t> indented_headers_;  // by name, their lines
    // The answers already given, by name as the templates write it.
    std::unordered_map<std::string_view, Miss> explained_;
    bool near_names_found_ = false;
};

std::string unknown_class_text(std::string_view name, const std::vector<int16_t>& phrases) {
    return "unknown class " + bracketed(name) + " in " + phrases_text(phrases);
}

// The class that an unclosed placeholder's name is up to its first
// punctuation mark, as in [time. or [problem, ; NO_CLASS when it is not
// exactly one, or when a longer start of the name is a class too.
int16_t class_before_punctuation(const PhraseStore& store, std::string_view name) {
    size_t mark = 0;
    // Stops at the first character that is not a letter, digit, '_', '-' or blank. For "time. It
    // is late" that is the '.' at 4, and "time" is the start to look up.
    while (mark < name.size() && (std::isalnum(static_cast<unsigned char>(name[mark])) ||
                                  name[mark] == '_' || name[mark] == '-' || name[mark] == ' ')) {
        ++mark;
    }
    // No guess is made when the name begins with such a character, holds none, or is stopped by
    // something that is not punctuation. A '[' is left out too, and so is a start with a blank at
    // either end, as in "time ."
    if (mark == 0 || mark == name.size() || !std::ispunct(static_cast<unsigned char>(name[mark])) ||
        name[mark] == PLACEHOLDER_OPEN || trimmed(name.substr(0, mark)) != name.substr(0, mark)) {
        return NO_CLASS;
    }
    // A longer start that is also a class makes the guess ambiguous: with classes "time" and
    // "time.zone", the name "time.zone is" may mean either, so neither is offered.
    for (size_t longer = mark + 1; longer <= name.size(); ++longer) {
        if (find_class(store, name.substr(0, longer))) {
            return NO_CLASS;
        }
    }
    return first_class_named(store, name.substr(0, mark));
}

// What a missing ]'s error adds when its name up to a punctuation mark is a class's.
std::string punctuation_hint(std::string_view name, std::string_view candidate) {
    // candidate must be the start of name that ends just before the punctuation mark, as
    // class_before_punctuation finds it; its length is then the place of the mark.
    return "; the name up to the '" + std::string(1, name[candidate.size()]) + "' is class " +
           bracketed(candidate) + ": add ] after " + PLACEHOLDER_OPEN + std::string(candidate);
}

void take_miss(Finding& finding, const Miss& miss) {
    finding.hint = miss.hint;
    finding.candidate = miss.candidate;
    finding.other_line = miss.other_line;
}

// One finding for a miss that many templates share: the templates it names,
// and those whose first fault it is.
struct SharedMiss {
    // An index into the report's findings, not a reference, as adding findings may move them. It
    // holds until the report is sorted, by which time check_templates is done with it.
    size_t finding = 0;
    std::vector<int16_t> phrases;
    std::vector<FindingSpan> spans;  // of the name's first placeholder in each of phrases
    std::vector<int16_t> first_faults;
};

// Sets a shared miss's finding up on the first template whose runs it ends,
// or on the first that names it when it ends none.
void settle_shared(Finding& finding, const SharedMiss& shared, const Miss& miss,
                   const LoadTrace& trace) {
    // Runs after the last template, when it is known who shares the miss. Say templates 2, 5 and 9
    // write the name and 2 has an earlier fault: first_faults is 5 and 9, so the finding goes to
    // 5, more_phrases holds 9, and named_in lists all three.
    const bool ends = !shared.first_faults.empty();
    finding.phrase = ends ? shared.first_faults.front() : shared.phrases.front();
    finding.line = trace.phrase_lines[static_cast<size_t>(finding.phrase)];
    finding.ending = ends ? Ending::FIRST_FAULT : Ending::LATER_FAULT;
    if (ends) {
        finding.more_phrases.assign(shared.first_faults.begin() + 1, shared.first_faults.end());
    }
    finding.named_in = shared.phrases;
    take_miss(finding, miss);
    // phrases and spans are filled side by side, so the place of the phrase in one is the place of
    // its span in the other. The search finds it, because each entry of first_faults was put into
    // phrases as well.
    const auto at = std::find(shared.phrases.begin(), shared.phrases.end(), finding.phrase);
    finding.span = shared.spans[static_cast<size_t>(at - shared.phrases.begin())];
}

// Where a template names a class that no class has.
struct MissAt {
    uint64_t line;
    int16_t phrase;
    Ending ending;
    FindingSpan span;  // the placeholder
};

// Reports a class name that no class has: an error of its own, or a share in
// the one error of a slip that many templates meet; next_finding is where
// the findings would put a new one.
void report_miss(Misses& misses, std::unordered_map<std::string_view, SharedMiss>& shared_misses,
                 Findings& findings, size_t next_finding, std::string_view name, const MissAt& at) {
    const Miss& miss = misses.explain(name);
    if (!miss.shared) {
        Finding& finding = findings.error(at.line, miss.kind, {}, at.ending, at.phrase);
        finding.span = at.span;
        finding.name = name;
        take_miss(finding, miss);
        return;
    }
    // The first template with a shared miss adds the one finding, and later ones only join the
    // lists, so the miss counts as one error. The line, ending and phrase given here are
    // provisional; settle_shared sets them again.
    const auto [entry, added] = shared_misses.try_emplace(name);
    SharedMiss& shared = entry->second;
    if (added) {
        shared.finding = next_finding;
        findings.error(at.line, miss.kind, {}, at.ending, at.phrase).name = name;  // settled later
    }
    shared.phrases.push_back(at.phrase);
    shared.spans.push_back(at.span);
    if (at.ending == Ending::FIRST_FAULT) {
        shared.first_faults.push_back(at.phrase);
    }
}

// Reads every compiled template's parts: finds its faults and the classes it reaches.
void check_templates(const PhraseStore& store, const LoadTrace& trace,
                     const CompiledTemplates& compiled, Findings& findings, CheckReport& report,
                     std::array<bool, MAX_CLASSES>& meant) {
    std::array<bool, MAX_CLASSES>& reached = report.reached;
    Misses misses(store, trace, meant);
    std::unordered_map<std::string_view, SharedMiss> shared_misses;
    for (size_t t = 0; t < compiled.templates.size(); ++t) {
        const auto i = static_cast<int16_t>(t);
        const uint64_t line = trace.phrase_lines[t];
        bool faulty = false;
        // Captures faulty by reference, so each call answers for the moment it is made: the first
        // fault of a template ends its runs, and those after it are never met until the first is
        // mended.
        const auto ending = [&faulty] {
            return faulty ? Ending::LATER_FAULT : Ending::FIRST_FAULT;
        };
        // Names this template has been reported for. A template that writes the same wrong name
        // twice gets one finding, with the span of the first place.
        std::vector<std::string_view> reported;
        const CompiledTemplate& compiled_template = compiled.templates[t];
        for (const TemplatePart part : parts_of(compiled, compiled_template)) {
            const PartKind kind = part_kind(part);
            if (kind == PartKind::WORD) {
                // Most parts: a class with words, which nothing is said of.
                const int16_t k = part_class(part);
                // Set for a class without words too: a template does name it, so it gets the
                // warning about being empty and not one about being unused.
                reached[static_cast<size_t>(k)] = true;
                if (store.class_word_counts[k] > 0) {
                    continue;
                }
            }
            const std::string_view name = part_name(compiled_template, part);
            const auto place = static_cast<uint16_t>(part_place(part));
            if (kind == PartKind::MISSING_BRACKET) {
                Finding& finding =
                    findings.error(line, FindingKind::MISSING_BRACKET, {}, ending(), i);
                // The span goes to the end of the template, as nothing closes the placeholder.
                finding.span = {PlaceTable::PHRASES, i, place,
                                static_cast<uint16_t>(compiled_template.text.size())};
                finding.name = name;
                if (const int16_t k = class_before_punctuation(store, name); k != NO_CLASS) {
                    finding.candidate = store.class_names[k];
                    // The author probably meant this class, so it should not be called unused as
                    // well.
                    meant[static_cast<size_t>(k)] = true;
                }
                // The open placeholder takes in the rest of the text, so there is no further part
                // to judge.
                break;
            }
            // The two added bytes are the brackets: "[time]" at place 10 spans 10 to 16.
            const FindingSpan span = {PlaceTable::PHRASES, i, place,
                                      static_cast<uint16_t>(place + name.size() + 2)};
            if (std::find(reported.begin(), reported.end(), name) != reported.end()) {
                continue;
            }
            // An empty class is a warning and leaves faulty alone, since the template still
            // expands, with nothing in that place.
            if (kind == PartKind::WORD) {
                reported.push_back(name);
                Finding& finding = findings.warning(line, FindingKind::EMPTY_CLASS, {});
                finding.span = span;
                finding.name = name;
                finding.class_index = part_class(part);
                finding.phrase = i;
                continue;
            }
            reported.push_back(name);
            // The number of findings is taken before the call adds any, which makes it the index
            // that a new finding will get. faulty is set only afterwards, so that ending() still
            // tells whether this is the first fault.
            report_miss(misses, shared_misses, findings, report.findings.size(), name,
                        {line, i, ending(), span});
            faulty = true;
        }
    }
    // The map has no fixed order, but each entry touches only its own finding, so the result does
    // not depend on it. explain answers from what it has kept.
    for (const auto& [name, shared] : shared_misses) {
        settle_shared(report.findings[shared.finding], shared, misses.explain(name), trace);
    }
}

void check_classes(const PhraseStore& store, const LoadTrace& trace, Findings& findings,
                   const std::array<bool, MAX_CLASSES>& reached,
                   const std::array<bool, MAX_CLASSES>& meant) {
    for (int16_t k = 0; k < store.class_count; ++k) {
        const std::string_view name = store.class_names[k];
        const uint64_t line = trace.class_lines[static_cast<size_t>(k)];
        const BlankEnds ends = blank_ends(name);
        // Independent of the tests below: a class with a blank in its name may also be a duplicate
        // or unused, and then gets two warnings.
        if (*ends.what != '\0') {
            findings
                .about_class(findings.warning(line, FindingKind::BLANK_CLASS_NAME, {}), store, k)
                .in_templates = reached[static_cast<size_t>(k)];
        }
        const auto first = find_class(store, name);
        // find_class gives the first class of a name, so an earlier index means that this one is
        // hidden. With classes 2 and 5 of one name, 5 is the duplicate. It is not also called
        // unused, though no template reaches it.
        if (first && first->index < k) {
            findings.about_class(findings.warning(line, FindingKind::DUPLICATE_CLASS, {}), store, k)
                .other_line = trace.class_lines[first->index];
        } else if (!reached[static_cast<size_t>(k)] && !meant[static_cast<size_t>(k)]) {
            findings.about_class(findings.warning(line, FindingKind::UNUSED_CLASS, {}), store, k);
        }
    }
}

// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case_and_blanks(std::string_view a, std::string_view b) {
    a = trimmed(a);
    b = trimmed(b);
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

// The edit distance of a and b when it is at most MAX_HINT_DISTANCE; more otherwise.
size_t bounded_distance(std::string_view a, std::string_view b) {
    constexpr size_t TOO_FAR = MAX_HINT_DISTANCE + 1;
    // Each edit changes the length by one at most, so the difference in length is a lower bound of
    // the distance.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > MAX_HINT_DISTANCE) {
        return TOO_FAR;
    }
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = std::min(j, TOO_FAR);
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        const size_t low = i > TOO_FAR ? i - TOO_FAR : 1;
        const size_t high = std::min(b.size(), i + TOO_FAR);
        // The cell left of the band must be set before the loop reads it. In column 0 it is the
        // cost of deleting i characters; further on it lies outside the band and counts as too
        // far.
        current[low - 1] = low == 1 ? std::min(i, TOO_FAR) : TOO_FAR;
        size_t best = current[low - 1];
        for (size_t j = low; j <= high; ++j) {
            const size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({replace, previous[j] + 1, current[j - 1] + 1, TOO_FAR});
            best = std::min(best, current[j]);
        }
        if (high < b.size()) {
            // The next row reaches one column further and reads this cell as previous[j]. The two
            // vectors are swapped and reused, so without this it would hold a stale value.
            current[high + 1] = TOO_FAR;
        }
        // No path can get cheaper in a later row, so once the whole band is too far the answer is
        // known.
        if (best >= TOO_FAR) {
            return TOO_FAR;
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The first line of the program's own message, lower-cased as findings are.
std::string program_text(Message message, const MessageFill& fill) {
    std::array<char, MESSAGE_BUFFER_SIZE> buffer;
    // The call that gives the length also fills the buffer, and it is finished before the string
    // copies from it.
    std::string text(buffer.data(), compose_message_text(message, fill, buffer));
    // find gives npos for a message of one line, and the minimum then keeps it whole.
    text.resize(std::min(text.size(), text.find('\n')));
    if (!text.empty()) {
        text[0] = fold(text[0]);
    }
    return text;
}

// What shows that a file's head is UTF-16, or null when it is not: a byte
// order mark, or a zero byte in every other place (text of ASCII letters).
const char* utf16_sign(std::string_view head) {
    constexpr size_t FEWEST_CHARACTERS = 2;
    head = head.substr(0, HEAD_SIZE);
    if (head.starts_with("\xFF\xFE")) {
        return "byte order mark FF FE";
    }
    if (head.starts_with("\xFE\xFF")) {
        return "byte order mark FE FF";
    }
    const size_t characters = head.size() / 2;
    // One character with a zero byte beside it is too little to judge by, so at least two, or four
    // bytes, are needed.
    if (characters < FEWEST_CHARACTERS) {
        return nullptr;
    }
    for (const size_t zero_at : {0, 1}) {
        bool alternating = true;
        for (size_t c = 0; c < characters && alternating; ++c) {
            // zero_at is the place of the zero byte in each pair: 0 for the high byte first, 1 for
            // the low byte first, as in 'h' 0 'i' 0. The other byte must not be zero, so a run of
            // zero bytes is not taken for text.
            alternating = head[2 * c + zero_at] == '\0' && head[2 * c + 1 - zero_at] != '\0';
        }
        if (alternating) {
            return "a zero byte beside each letter";
        }
    }
    return nullptr;
}

}  // namespace

const char* blank_ends_text(std::string_view name) { return blank_ends(name).what; }

std::string_view trimmed(std::string_view s) {
    // The result is a view into s, so it lives no longer than the text s views; a text of blanks
    // alone gives an empty one.
    const size_t start = s.find_first_not_of(BLANKS);
    if (start == std::string_view::npos) {
        return {};
    }
    return s.substr(start, s.find_last_not_of(BLANKS) - start + 1);
}

std::string bracketed(std::string_view name) {
    return PLACEHOLDER_OPEN + std::string(name) + PLACEHOLDER_CLOSE;
}

std::string load_error_text(LoadResult load) {
    MessageFill fill;
    const Message message = load_message(load, fill);
    return program_text(message, fill);
}

std::string fault_text(ExpansionFault fault, int16_t phrase, std::string_view name) {
    // The name plays no part in this message, so a caller may leave it empty.
    if (fault == ExpansionFault::MISSING_BRACKET) {
        return program_text(Message::MISSING_BRACKET, {phrase, {}, {}});
    }
    // The program names the template itself; a finding names its number.
    return unknown_class_text(name, {phrase});
}

std::string phrases_text(const std::vector<int16_t>& phrases) {
    if (phrases.size() == 1) {
        return "phrase " + std::to_string(phrases.front());
    }
    // Listing all of four reads better than "and 1 more".
    const size_t listed = phrases.size() > LISTED_LINES + 1 ? LISTED_LINES : phrases.size();
    std::string text = "phrases ";
    for (size_t i = 0; i < listed; ++i) {
        // " and " comes only before the very last phrase. Four phrases read "phrases 1, 2, 3 and
        // 4"; of five, three are listed with commas and " and 2 more" is added below.
        text += i == 0 ? "" : i + 1 == phrases.size() ? " and " : ", ";
        text += std::to_string(phrases[i]);
    }
    if (listed < phrases.size()) {
        text += " and " + std::to_string(phrases.size() - listed) + " more";
    }
    return text;
}

std::string did_you_mean_text(std::string_view hint) {
    return "; did you mean " + bracketed(hint) + "?";
}

size_t hint_rank(std::string_view name, std::string_view candidate) {
    const size_t rank =
        same_but_case_and_blanks(name, candidate) ? 0 : bounded_distance(name, candidate);
    // Short names a letter or two apart are not alike.
    return rank >= std::max(name.size(), candidate.size()) ? MAX_HINT_DISTANCE + 1 : rank;
}

std::string suggest_class(const PhraseStore& store, std::string_view name) {
    std::string best;
    size_t best_rank = MAX_HINT_DISTANCE + 1;
    // Only a strictly better rank replaces the best, so the first class wins a tie, and rank 0
    // ends the search. The result is empty when no class is close enough.
    for (int16_t k = 0; k < store.class_count && best_rank > 0; ++k) {
        const std::string_view candidate = store.class_names[k];
        const size_t rank = hint_rank(name, candidate);
        if (rank < best_rank) {
            best_rank = rank;
            best = candidate;
        }
    }
    return best;
}

CheckReport check_loaded(const PhraseStore& store, const LoadTrace& trace, LoadResult load,
                         const CompiledTemplates& compiled) {
    CheckReport report;
    Findings findings(report);
    check_reading(store, trace, findings);
    check_words(store, trace, findings);
    // After a load fault the templates and classes are not judged; the fault is reported on the
    // last line read, beside what the reading and the words already showed.
    if (load.fault != LoadFault::NONE) {
        findings.error(trace.last_line, FindingKind::LOAD_FAULT, load_error_text(load),
                       Ending::LOAD);
    } else {
        std::array<bool, MAX_CLASSES> meant{};  // named by a template's slip, not unused
        check_templates(store, trace, compiled, findings, report, meant);
        check_classes(store, trace, findings, report.reached, meant);
        if (store.phrase_count == 0) {
            findings.warning(FIRST_LINE, FindingKind::NO_TEMPLATES, {});
        }
    }
    // Done after all the checks, as a text may depend on fields that are set late, such as the
    // templates that settle_shared lists. Kinds that came with a text of their own keep it.
    for (Finding& finding : report.findings) {
        finding.text = finding_text(finding);
    }
    // Stable, so findings on the same line stay in the order in which the checks added them.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    if (const char* sign = utf16_sign({trace.head.data(), trace.head_size}); sign != nullptr) {
        // Read as bytes, every line of it is broken: what else is found only
        // repeats that. What templates reach stays, so that the words are still judged.
        report.findings.clear();
        // The counts must be cleared along with the findings, as error() below raises errors from
        // zero to one. The text is given in full here because the loop that makes the texts has
        // already run.
        report.errors = 0;
        report.warnings = 0;
        report.utf16 = true;
        findings.error(FIRST_LINE, FindingKind::UTF16,
                       std::string("file is UTF-16 (") + sign +
                           "): talkmill reads bytes, and the zero byte in each character drops "
                           "the rest of its line; save the file as UTF-8",
                       Ending::NONE);
    }
    return report;
}

void add_unprinted_words(CheckReport& report, const PhraseStore& store, const LoadTrace& trace,
                         const WordsPrinted& printed) {
    // The one finding about the encoding stands for the whole file, so nothing is added to it.
    if (report.utf16) {
        return;
    }
    Findings findings(report);
    const size_t before = report.findings.size();
    for (int16_t k = 0; k < store.class_count; ++k) {
        // Words of a class that no template reaches cannot be printed; check_classes has dealt
        // with the class itself, and a warning for each word would only repeat it.
        if (!report.reached[static_cast<size_t>(k)]) {
            continue;
        }
        for (int16_t w = store.class_starts[k];
             w < store.class_starts[k] + store.class_word_counts[k]; ++w) {
            if (!printed[static_cast<size_t>(w)]) {
                Finding& finding = findings.warning(trace.word_lines[static_cast<size_t>(w)],
                                                    FindingKind::UNPRINTED_WORD, {});
                finding.class_index = k;
                finding.name = store.class_names[k];
                finding.word = store.words[w];
                // Made here, as the loop in check_loaded is long past, and only once name and word
                // are set, since the text is put together from them.
                finding.text = finding_text(finding);
                finding.span = {PlaceTable::WORDS, w, 0,
                                static_cast<uint16_t>(store.words[w].size())};
            }
        }
    }
    // Taken from an index after the additions, because an iterator kept from before could have
    // been invalidated by them. The merge needs both halves sorted by line: check_loaded sorted
    // the first, and the second relies on classes and their words being stored in the order of the
    // file. On equal lines the earlier findings stay in front.
    const auto added = report.findings.begin() + static_cast<ptrdiff_t>(before);
    std::inplace_merge(report.findings.begin(), added, report.findings.end(),
                       [](const Finding& a, const Finding& b) { return a.line < b.line; });
}

namespace {

// The text of a finding of a kind whose text is fixed, before any count of more lines.
const char* fixed_text(FindingKind kind) {
    // Gives null for a kind whose text has parts of its own. Such a kind must be handled in
    // finding_text or bring its text with it, or its finding ends up with none.
    switch (kind) {
        case FindingKind::LONE_CARRIAGE_RETURN:
            return "carriage return without a line feed: carriage returns are dropped, so "
                   "this line runs on into the next; end lines with a line feed";
        case FindingKind::SKIPPED_WORD:
            return "word line before the first class header is skipped";
        case FindingKind::ZERO_BYTE:
            return "zero byte: the rest of the record is dropped";
        case FindingKind::AFTER_END_MARK:
            return "bytes after the end mark 0x1A are ignored";
        case FindingKind::EMPTY_WORD:
            return "empty word: a phrase that draws it loses a word; space the file out "
                   "with comment lines, not blank ones";
        case FindingKind::INDENTED_COMMENT:
            return "blanks before ';' make this a word, not a comment: phrases may print it; "
                   "remove the blanks";
        case FindingKind::INDENTED_HEADER:
            return "blanks before '*' make this a word, not a class header: it opens no "
                   "class; remove the blanks";
        case FindingKind::INDENTED_TEMPLATE:
            return "blanks before '?' make this a word, not a template; remove the blanks";
        case FindingKind::LEADING_BLANK:
            return "word begins with a blank: phrases print a double blank; remove it";
        case FindingKind::TRAILING_BLANK:
            return "word ends in a blank: phrases print a double blank; remove it";
        case FindingKind::HASH_WORD:
            return "word begins with '#': it is a word, not a comment; comments begin with ';'";
        case FindingKind::PLACEHOLDER_WORD:
            return "word holds a placeholder: words are printed as they stand, never "
                   "expanded; placeholders belong in templates";
        case FindingKind::NO_TEMPLATES:
            return "no templates: every phrase is empty";
        default:
            break;
    }
    return nullptr;
}

std::string hint_text(const Finding& finding) {
    switch (finding.hint) {
        case FindingHint::NONE:
            break;
        case FindingHint::DID_YOU_MEAN:
            return did_you_mean_text(finding.candidate);
        case FindingHint::BLANK_ENDED_CLASS: {
            // The candidate is the class's name with its blanks still on, so the wording for
            // leading, trailing or both can be worked out again from it.
            const BlankEnds ends = blank_ends(finding.candidate);
            return "; class " + bracketed(finding.candidate) + " on line " +
                   std::to_string(finding.other_line) + " " + ends.what + ": " + ends.mend +
                   " there";
        }
        case FindingHint::INDENTED_HEADER:
            return "; line " + std::to_string(finding.other_line) +
                   " would open it, but blanks before its '*' make it a word: remove them";
        case FindingHint::DOUBLED_OPEN:
            return "; it begins with [[: remove one [";
        case FindingHint::RUN_ON:
            return "; its name runs into the next [: a ] is probably missing " +
                   (finding.candidate.empty()
                        ? std::string("before it")
                        : "after " + std::string(1, PLACEHOLDER_OPEN) + finding.candidate);
    }
    return "";
}

}  // namespace

std::string finding_text(const Finding& finding) {
    const std::string name = bracketed(finding.name);
    switch (finding.kind) {
        case FindingKind::UNKNOWN_CLASS:
        case FindingKind::RUN_ON_PLACEHOLDER:
            // named_in is filled only for a miss that templates share; any other finding names its
            // single phrase.
            return unknown_class_text(finding.name, finding.named_in.empty()
                                                        ? std::vector<int16_t>{finding.phrase}
                                                        : finding.named_in) +
                   hint_text(finding);
        case FindingKind::MISSING_BRACKET:
            return fault_text(ExpansionFault::MISSING_BRACKET, finding.phrase, {}) +
                   (finding.candidate.empty() ? ""
                                              : punctuation_hint(finding.name, finding.candidate));
        case FindingKind::EMPTY_CLASS:
            return "class " + name + " has no words: phrase " + std::to_string(finding.phrase) +
                   " prints nothing in its place";
        case FindingKind::BLANK_CLASS_NAME: {
            const BlankEnds ends = blank_ends(finding.name);
            return "class name " + name + " " + ends.what + ": a template must write " + name +
                   " to name it; " + ends.mend +
                   (finding.in_templates ? ", here and in the templates that write it" : "");
        }
        case FindingKind::DUPLICATE_CLASS:
            return "class " + name + " has the same name as the class on line " +
                   std::to_string(finding.other_line) + ": templates never reach it";
        case FindingKind::UNUSED_CLASS:
            return "no template names class " + name;
        case FindingKind::UNPRINTED_WORD:
            return "no run prints word '" + finding.word + "' of class " + name;
        default:
            break;
    }
    if (const char* text = fixed_text(finding.kind)) {
        // With no further lines the addition is empty, so listed findings and the one that sums up
        // the rest share this path.
        return text + more_lines(finding.more_lines, finding.other_line);
    }
    // Reached by kinds whose text was composed when they were added, such as a cut line or a load
    // fault.
    return finding.text;
}

const char* finding_kind_name(FindingKind kind) {
    // There is no default case, so that a compiler that checks switches over enumerations can
    // point out a new kind without a name; "other" is left for values outside the enumeration.
    switch (kind) {
        case FindingKind::LOAD_FAULT:
            return "load-fault";
        case FindingKind::MISSING_BRACKET:
            return "missing-bracket";
        case FindingKind::UNKNOWN_CLASS:
            return "unknown-class";
        case FindingKind::RUN_ON_PLACEHOLDER:
            return "run-on-placeholder";
        case FindingKind::UTF16:
            return "utf-16";
        case FindingKind::EMPTY_CLASS:
            return "empty-class";
        case FindingKind::DUPLICATE_CLASS:
            return "duplicate-class";
        case FindingKind::UNUSED_CLASS:
            return "unused-class";
        case FindingKind::BLANK_CLASS_NAME:
            return "blank-class-name";
        case FindingKind::UNPRINTED_WORD:
            return "unprinted-word";
        case FindingKind::NO_TEMPLATES:
            return "no-templates";
        case FindingKind::EMPTY_WORD:
            return "empty-word";
        case FindingKind::INDENTED_COMMENT:
            return "indented-comment";
        case FindingKind::INDENTED_HEADER:
            return "indented-header";
        case FindingKind::INDENTED_TEMPLATE:
            return "indented-template";
        case FindingKind::LEADING_BLANK:
            return "leading-blank";
        case FindingKind::TRAILING_BLANK:
            return "trailing-blank";
        case FindingKind::HASH_WORD:
            return "hash-word";
        case FindingKind::PLACEHOLDER_WORD:
            return "placeholder-word";
        case FindingKind::ORDER_MARK:
            return "byte-order-mark";
        case FindingKind::LONE_CARRIAGE_RETURN:
            return "lone-carriage-return";
        case FindingKind::SKIPPED_WORD:
            return "skipped-word";
        case FindingKind::ZERO_BYTE:
            return "zero-byte";
        case FindingKind::CUT_LINE:
            return "cut-line";
        case FindingKind::AFTER_END_MARK:
            return "after-end-mark";
    }
    return "other";
}

}  // namespace talkmill
