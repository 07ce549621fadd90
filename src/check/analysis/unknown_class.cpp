// The unknown class names of templates, explained once each.
#include "check/analysis/unknown_class.h"

#include <algorithm>
#include <cctype>

#include "check/analysis/finding_hints.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

// Copies only what explains the name; the kind, phrase, line and span are set by the callers.
void take_miss(FindingRecord& finding, const Miss& miss) {
    finding.hint = miss.hint;
    finding.candidate = miss.candidate;
    finding.other_line = miss.other_line;
}

}  // namespace

// The names that a blank at either end or before a '*' kept from being a
// class's, looked for only once some name is missing.
void Misses::find_near_names() {
    for (int16_t k = 0; k < store_.class_count; ++k) {
        const std::string_view name = store_.class_names[k];
        if (trimmed(name) != name) {
            blank_named_.emplace(trimmed(name), k);  // the first of a name, as find_class
        }
    }
    for (int16_t w = 0; w < store_.word_count; ++w) {
        const std::string_view word = store_.words[w];
        const size_t mark = indented_mark(word);
        // The check for npos must come first, as it guards the index into word.
        if (mark != std::string_view::npos && word[mark] == CLASS_MARK) {
            indented_headers_.emplace(trimmed(word.substr(mark + 1)),
                                      trace_.word_lines[static_cast<size_t>(w)]);
        }
    }
    near_names_found_ = true;
}
// The order of the tests decides which explanation a name gets: a '[' inside it wins over a class
// with blanks at its ends, that over an indented header, and a suggested name comes last. Only the
// blank and header cases are shared, which makes report_miss gather all uses of the name under one
// finding.
Miss Misses::explain_anew(std::string_view name) {
    if (!near_names_found_) {
        find_near_names();
    }
    if (name.find(PLACEHOLDER_OPEN) != std::string_view::npos) {
        return run_on(name);
    }
    if (const auto blank = blank_named_.find(name); blank != blank_named_.end()) {
        const int16_t k = blank->second;
        // The class was meant although its name did not match, so it is marked like those that
        // run_on finds.
        meant_[static_cast<size_t>(k)] = true;
        return {FindingKind::UNKNOWN_CLASS, FindingHint::BLANK_ENDED_CLASS, store_.class_names[k],
                trace_.class_lines[static_cast<size_t>(k)], true};
    }
    if (const auto header = indented_headers_.find(name); header != indented_headers_.end()) {
        return {FindingKind::UNKNOWN_CLASS, FindingHint::INDENTED_HEADER, "", header->second, true};
    }
    const std::string_view hint = suggest_class(store_, name);
    const FindingHint kind = hint.empty() ? FindingHint::NONE : FindingHint::DID_YOU_MEAN;
    return {FindingKind::UNKNOWN_CLASS, kind, hint, 0, false};
}

// A name that runs on past the next [ swallowed the placeholders after it:
// the classes they name are meant, and so is the class that the name
// before that [ begins with.
Miss Misses::run_on(std::string_view name) {
    const size_t open = name.find(PLACEHOLDER_OPEN);
    // A doubled '[' leaves the second one at the front of the name, and what follows is looked up
    // whole.
    if (open == 0) {
        mark_meant(first_class_named(store_, name.substr(1)));
        return {FindingKind::RUN_ON_PLACEHOLDER, FindingHint::DOUBLED_OPEN, "", 0, false};
    }
    const int16_t before = longest_class_beginning(name.substr(0, open));
    std::string_view rest = name.substr(open + 1);
    // Each piece that another '[' cuts off may have text after its class name, so only its
    // beginning is matched. The last piece is looked up whole. In "a x [b y [c", "a x " and "b y "
    // are matched by their beginnings and "c" exactly.
    for (size_t next = rest.find(PLACEHOLDER_OPEN); next != std::string_view::npos;
         next = rest.find(PLACEHOLDER_OPEN)) {
        mark_meant(longest_class_beginning(rest.substr(0, next)));
        rest.remove_prefix(next + 1);
    }
    mark_meant(first_class_named(store_, rest));
    mark_meant(before);
    return {FindingKind::RUN_ON_PLACEHOLDER, FindingHint::RUN_ON,
            before == NO_CLASS ? std::string_view() : store_.class_names[before], 0, false};
}
void Misses::mark_meant(int16_t k) {
    if (k != NO_CLASS) {
        meant_[static_cast<size_t>(k)] = true;
    }
}
// The class, of those templates can reach, with the longest name that
// text begins with as a whole word; NO_CLASS when there is none.
int16_t Misses::longest_class_beginning(std::string_view text) const {
    int16_t best = NO_CLASS;
    for (int16_t k = 0; k < store_.class_count; ++k) {
        const std::string_view candidate = store_.class_names[k];
        // A name ends as a whole word at the end of text or before a byte that is no letter or
        // digit: "cat" begins "cat food" and "cat_food", but not "cats".
        const bool whole = candidate.size() == text.size() ||
                           (candidate.size() < text.size() &&
                            !std::isalnum(static_cast<unsigned char>(text[candidate.size()])));
        // An empty name would begin every text, so it is left out. Where several classes share a
        // name, only the one that find_class gives counts.
        if (!candidate.empty() && whole && text.starts_with(candidate) &&
            first_class_named(store_, candidate) == k &&
            (best == NO_CLASS || candidate.size() > store_.class_names[best].size())) {
            best = k;
        }
    }
    return best;
}

int16_t first_class_named(const PhraseStore& store, std::string_view name) {
    const auto found = find_class(store, name);
    return found ? found->index : NO_CLASS;
}

// For "color, dark" the scan stops at the comma, and the class "color" is returned if it exists
// and no longer beginning of the name, such as "color,", is itself a class.
int16_t class_before_punctuation(const PhraseStore& store, std::string_view name) {
    size_t mark = 0;
    while (mark < name.size() && (std::isalnum(static_cast<unsigned char>(name[mark])) ||
                                  name[mark] == '_' || name[mark] == '-' || name[mark] == ' ')) {
        ++mark;
    }
    // Gives up when nothing stands before the mark, when the whole name was scanned, when the stop
    // is no punctuation or is a '[', or when blanks surround the part before it, as in "color ,".
    if (mark == 0 || mark == name.size() || !std::ispunct(static_cast<unsigned char>(name[mark])) ||
        name[mark] == PLACEHOLDER_OPEN || trimmed(name.substr(0, mark)) != name.substr(0, mark)) {
        return NO_CLASS;
    }
    for (size_t longer = mark + 1; longer <= name.size(); ++longer) {
        if (find_class(store, name.substr(0, longer))) {
            return NO_CLASS;
        }
    }
    return first_class_named(store, name.substr(0, mark));
}

void settle_shared(Findings& findings, FindingRecord& finding, const SharedMiss& shared,
                   const Miss& miss, const LoadTrace& trace) {
    const bool ends = !shared.first_faults.empty();
    // The finding goes to the first phrase whose first fault is this name, or else to the first
    // phrase that names it. report_miss adds a phrase with each use, so phrases is not empty here.
    finding.phrase = ends ? shared.first_faults.front() : shared.phrases.front();
    finding.line = trace.phrase_lines[static_cast<size_t>(finding.phrase)];
    finding.ending = ends ? Ending::FIRST_FAULT : Ending::LATER_FAULT;
    FindingExtras& extras = findings.extras(finding);
    if (ends) {
        extras.more_phrases.assign(shared.first_faults.begin() + 1, shared.first_faults.end());
    }
    extras.named_in = shared.phrases;
    take_miss(finding, miss);
    // The search finds its phrase, because report_miss puts each of first_faults into phrases too,
    // and spans run parallel to phrases. With phrases 4, 7, 9 and first faults 7, 9, the finding
    // takes phrase 7 and the span at 1, and more_phrases gets 9.
    const auto at = std::find(shared.phrases.begin(), shared.phrases.end(), finding.phrase);
    finding.span = shared.spans[static_cast<size_t>(at - shared.phrases.begin())];
}

void report_miss(Misses& misses, std::unordered_map<std::string_view, SharedMiss>& shared_misses,
                 Findings& findings, size_t next_finding, std::string_view name, const MissAt& at) {
    const Miss& miss = misses.explain(name);
    // A miss that is not shared gets a complete finding at each use.
    if (!miss.shared) {
        FindingRecord& finding = findings.error(at.line, miss.kind, at.ending, at.phrase);
        finding.span = at.span;
        finding.name = name;
        take_miss(finding, miss);
        return;
    }
    const auto [entry, added] = shared_misses.try_emplace(name);
    SharedMiss& shared = entry->second;
    if (added) {
        // Stored when the name is first met, so next_finding must then be the place of the finding
        // made on the next line. Later uses add only to the lists.
        shared.finding = next_finding;
        findings.error(at.line, miss.kind, at.ending, at.phrase).name = name;  // settled later
    }
    // Phrases and spans must grow together, since settle_shared uses a phrase's place in one to
    // read the other.
    shared.phrases.push_back(at.phrase);
    shared.spans.push_back(at.span);
    if (at.ending == Ending::FIRST_FAULT) {
        shared.first_faults.push_back(at.phrase);
    }
}

}  // namespace talkmill
