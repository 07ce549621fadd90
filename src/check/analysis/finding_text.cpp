// The findings' texts, rendered from their fields.
#include "check/analysis/finding_text.h"

#include <algorithm>

#include "check/analysis/finding_hints.h"
#include "check/analysis/findings.h"
#include "driver/messages.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

// The first line of the program's own message, lower-cased as findings are.
std::string program_text(Message message, const MessageFill& fill) {
    // The buffer needs no initial value: the text takes only as many bytes as compose_message_text
    // returns, and that call finishes before the string is built.
    std::array<char, MESSAGE_BUFFER_SIZE> buffer;
    std::string text(buffer.data(), compose_message_text(message, fill, buffer));
    // Without a newline find gives npos, the largest size, so the minimum keeps the whole text.
    text.resize(std::min(text.size(), text.find('\n')));
    if (!text.empty()) {
        text[0] = fold(text[0]);
    }
    return text;
}

// A run of one is written without its number, as "comment", and a longer one as "3 words of class
// [animal]".
std::string cut_run_text(const CutRun& run) {
    const std::string count = run.count > 1 ? std::to_string(run.count) + " " : "";
    const std::string plural = run.count > 1 ? "s" : "";
    // An empty name here means that the run is in no class. A class whose own name is empty still
    // gives "[]", so the tests for an empty name below don't confuse the two.
    const std::string name = run.in_class ? bracketed(run.class_name) : "";
    switch (run.kind) {
        case RecordKind::COMMENT:
            return count + "comment" + plural;
        case RecordKind::PHRASE:
            return count + "template" + plural;
        case RecordKind::CLASS_HEADER:
            return count + "class header" + plural + (name.empty() ? "" : " " + name);
        case RecordKind::WORD:
            if (run.skipped) {
                return count + "skipped word" + plural;
            }
            return count + "word" + plural + (name.empty() ? "" : " of class " + name);
    }
    return "";
}

std::string cut_line_text(const Finding& finding) {
    const CutPieces& cut = finding.cut;
    // Zero pieces marks the finding that sums up the remaining lines. It describes no single line,
    // so it gets the general sentence and the count of lines instead of a length.
    if (cut.pieces == 0) {
        return "line is cut into records of 499 bytes at most" +
               more_lines(finding.more_lines, finding.other_line);
    }
    std::string text = "line of " + std::to_string(cut.length) + " bytes is cut into " +
                       std::to_string(cut.pieces) + " records of 499 bytes at most: ";
    // The runs may cover fewer records than the line was cut into, so their counts are added up
    // and the rest is given as a number. With 5 pieces and runs of 2 words and 1 comment, the text
    // ends in ", and 2 more".
    uint64_t listed = 0;
    for (size_t i = 0; i < cut.runs.size(); ++i) {
        text += (i == 0 ? "" : ", ") + cut_run_text(cut.runs[i]);
        listed += cut.runs[i].count;
    }
    if (listed < cut.pieces) {
        text += ", and " + std::to_string(cut.pieces - listed) + " more";
    }
    return text;
}

const char* order_mark_text(RecordKind after_mark) {
    switch (after_mark) {
        case RecordKind::COMMENT:
            return "byte order mark before the first line: the line is a word, not a comment; "
                   "save the file without the mark";
        case RecordKind::CLASS_HEADER:
            return "byte order mark before the first line: the line is a word, not a class "
                   "header; save the file without the mark";
        case RecordKind::PHRASE:
            return "byte order mark before the first line: the line is a word, not a template; "
                   "save the file without the mark";
        // Behind the mark such a line is a word either way, so the text below speaks of the 3
        // extra bytes instead of a lost comment, header or template.
        case RecordKind::WORD:
            break;
    }
    return "byte order mark before the first line: its 3 bytes begin the line's text; "
           "save the file without the mark";
}

const char* utf16_sign_text(Utf16Sign sign) {
    switch (sign) {
        case Utf16Sign::MARK_FF_FE:
            return "byte order mark FF FE";
        case Utf16Sign::MARK_FE_FF:
            return "byte order mark FE FF";
        // Neither case has a byte order mark to name, so both use the description by zero bytes.
        case Utf16Sign::ZERO_BESIDE:
        case Utf16Sign::NONE:
            break;
    }
    return "a zero byte beside each letter";
}

// Each hint starts with "; " because finding_text appends it straight to the unknown class
// sentence; no hint gives an empty string.
std::string hint_text(const Finding& finding) {
    switch (finding.hint) {
        case FindingHint::NONE:
            break;
        case FindingHint::DID_YOU_MEAN:
            return did_you_mean_text(finding.candidate);
        case FindingHint::BLANK_ENDED_CLASS: {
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
        // With a candidate the text says where the ] belongs, as in "after [animal"; without one
        // it can only point to the place before the next [.
        case FindingHint::RUN_ON:
            return "; its name runs into the next [: a ] is probably missing " +
                   (finding.candidate.empty()
                        ? std::string("before it")
                        : "after " + std::string(1, PLACEHOLDER_OPEN) + finding.candidate);
    }
    return "";
}

}  // namespace

std::string more_lines(uint64_t between, uint64_t listed_last) {
    return between == 0 ? ""
                        : " (the same on " + std::to_string(between) + " more lines since line " +
                              std::to_string(listed_last) + ")";
}

std::string unknown_class_text(std::string_view name, const std::vector<int16_t>& phrases) {
    return "unknown class " + bracketed(name) + " in " + phrases_text(phrases);
}

// The name goes in unchanged, so a blank at its end stays visible before the ].
std::string bracketed(std::string_view name) {
    return PLACEHOLDER_OPEN + std::string(name) + PLACEHOLDER_CLOSE;
}

std::string load_error_text(LoadResult load) {
    MessageFill fill;
    // This call has to come before program_text, which composes the message from the same fill.
    const Message message = load_message(load, fill);
    return program_text(message, fill);
}

// The name matters only for an unknown class. Every fault other than a missing bracket takes that
// path, so callers should not pass NONE.
std::string fault_text(ExpansionFault fault, int16_t phrase, std::string_view name) {
    if (fault == ExpansionFault::MISSING_BRACKET) {
        return program_text(Message::MISSING_BRACKET, {phrase, {}, {}});
    }
    // The program names the template itself; a finding names its number.
    return unknown_class_text(name, {phrase});
}

// The list must not be empty, or the text would end after "phrases ". Five phrases give "phrases
// 1, 2, 3 and 2 more", while four are written out as "phrases 1, 2, 3 and 4".
std::string phrases_text(const std::vector<int16_t>& phrases) {
    if (phrases.size() == 1) {
        return "phrase " + std::to_string(phrases.front());
    }
    // Listing all of four reads better than "and 1 more".
    const size_t listed = phrases.size() > LISTED_LINES + 1 ? LISTED_LINES : phrases.size();
    std::string text = "phrases ";
    for (size_t i = 0; i < listed; ++i) {
        // The " and " can only come up when the whole list is written; a shortened list stops
        // before its last phrase and gets its "and" from the count below.
        text += i == 0 ? "" : i + 1 == phrases.size() ? " and " : ", ";
        text += std::to_string(phrases[i]);
    }
    if (listed < phrases.size()) {
        text += " and " + std::to_string(phrases.size() - listed) + " more";
    }
    return text;
}

// Kinds whose text depends on the finding's fields have a case here, and the others take the fixed
// text of their row in FINDING_KINDS. A new kind with an empty row text needs its own case, or its
// finding reads as nothing. The rows' man entries repeat several of these sentences, so a change
// of wording belongs in both places.
std::string finding_text(const Finding& finding) {
    const std::string name = bracketed(finding.name);
    switch (finding.kind) {
        case FindingKind::UNKNOWN_CLASS:
        case FindingKind::RUN_ON_PLACEHOLDER:
            // A finding that stands for several templates lists them in named_in; when that is
            // empty, its own phrase is the only one to name.
            return unknown_class_text(finding.name, finding.named_in.empty()
                                                        ? std::vector<int16_t>{finding.phrase}
                                                        : finding.named_in) +
                   hint_text(finding);
        case FindingKind::MISSING_BRACKET:
            // The hint is added only with a candidate, since punctuation_hint reads the character
            // of the name that follows it.
            return fault_text(ExpansionFault::MISSING_BRACKET, finding.phrase, {}) +
                   (finding.candidate.empty() ? ""
                                              : punctuation_hint(finding.name, finding.candidate));
        case FindingKind::EMPTY_CLASS:
            return "class " + name + " has no words: phrase " + std::to_string(finding.phrase) +
                   " prints nothing in its place";
        case FindingKind::BLANK_CLASS_NAME: {
            const BlankEnds ends = blank_ends(finding.name);
            // The name is shown twice with its blanks, as a template has to write them too. If
            // templates already do, the mend must reach them as well, or they would name a class
            // that no longer exists.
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
        case FindingKind::LOAD_FAULT:
            return load_error_text(finding.load);
        case FindingKind::CUT_LINE:
            return cut_line_text(finding);
        case FindingKind::ORDER_MARK:
            return order_mark_text(finding.after_mark);
        case FindingKind::UTF16:
            return std::string("file is UTF-16 (") + utf16_sign_text(finding.utf16_sign) +
                   "): talkmill reads bytes, and the zero byte in each character drops the rest "
                   "of its line; save the file as UTF-8";
        default:
            break;
    }
    // A finding for a single line has no more_lines, so nothing follows the fixed text.
    return std::string(finding_kind_row(finding.kind).text) +
           more_lines(finding.more_lines, finding.other_line);
}

}  // namespace talkmill
