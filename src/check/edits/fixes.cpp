// Quick fixes. Each edit is placed from the load trace's record places and
// the compiled templates' parts, and offered only once edit_refusal has
// read the edited bytes again and found that they mean what the edit says.
#include "check/edits/fixes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>

#include "check/analysis/finding_kinds.h"
#include "check/analysis/findings.h"
#include "check/analysis/load_trace.h"
#include "check/edits/template_parts.h"
#include "phrase_data/line_reader.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

constexpr std::string_view COMMENT_LINE = {&COMMENT_MARK, 1};
constexpr std::string_view CLOSE = {&PLACEHOLDER_CLOSE, 1};

// The byte ranges that the fixes taken so far edit, by where they start.
class TakenRanges {
  public:
    // True when edit touches no range taken: it neither starts where one
    // starts (two insertions at one place would be in no clear order) nor
    // overlaps one.
    bool free(const TextEdit& edit) const {
        const auto next = ends_.lower_bound(edit.offset);
        if (next != ends_.end() &&
            (next->first == edit.offset || next->first < edit.offset + edit.length)) {
            return false;
        }
        return next == ends_.begin() || std::prev(next)->second <= edit.offset;
    }
    void take(const TextEdit& edit) { ends_.emplace(edit.offset, edit.offset + edit.length); }

  private:
    std::map<size_t, size_t> ends_;
};
class Fixer {
  public:
    Fixer(const CheckResult& result, std::string_view bytes)
        : result_(result),
          store_(*result.store),
          trace_(*result.trace),
          findings_(result.report->findings),
          bytes_(bytes) {
        for (int16_t p = 0; p < store_.phrase_count; ++p) {
            for_each_part(result_, p, [&](const PartAt& part) {
                if (part.kind != PartKind::MISSING_BRACKET) {
                    written_[part.name].push_back({p, part});
                }
            });
        }
    }

    std::optional<QuickFix> fix(size_t index) {
        switch (finding_kind_row(findings_[index].kind).mend) {
            case Mend::CLOSEST_CLASS:
                return closest_class(index);
            case Mend::CLOSE_BRACKET:
                return missing_brackets(index);
            case Mend::TRIM_CLASS_NAME:
                return trimmed_class_name(index);
            case Mend::COMMENT_LINE:
                return comment_lines(index);
            case Mend::REMOVE_ORDER_MARK:
                if (bytes_.starts_with(BYTE_ORDER_MARK)) {
                    // The line reads as what the mark kept it from being.
                    const bool header = trace_.kind_after_mark == RecordKind::CLASS_HEADER;
                    return QuickFix{index,
                                    "remove the byte order mark",
                                    {{0, BYTE_ORDER_MARK.size(), ""}},
                                    {{}, true, {}, header}};
                }
                return std::nullopt;
            case Mend::NONE:
                return std::nullopt;
        }
        return std::nullopt;
    }

  private:
    // The file's bytes of bytes from to to of template phrase's text.
    FileRange in_template(int16_t phrase, size_t from, size_t to) const {
        return text_range(bytes_, trace_.phrase_places[static_cast<size_t>(phrase)], from, to);
    }
    TextEdit template_edit(int16_t phrase, size_t from, size_t to, std::string replacement) const {
        const FileRange range = in_template(phrase, from, to);
        return {range.begin, range.end - range.begin, std::move(replacement)};
    }

    // The class name closest to name when it is the only one that close and
    // a name that a template can write as it is; empty otherwise.
    const std::string& only_candidate(std::string_view name) {
        const auto known = candidates_.find(name);
        if (known != candidates_.end()) {
            return known->second;
        }
        std::string_view best;
        size_t best_rank = MAX_HINT_DISTANCE + 1;
        bool shared = false;
        for (int16_t k = 0; k < store_.class_count; ++k) {
            const std::string_view candidate = store_.class_names[k];
            const size_t rank = hint_rank(name, candidate);
            if (rank < best_rank) {
                best = candidate;
                best_rank = rank;
                shared = false;
            } else if (rank == best_rank && candidate != best) {
                shared = true;
            }
        }
        // A blank-ended name is its header's own fix first.
        const bool writable = best_rank <= MAX_HINT_DISTANCE && !shared &&
                              best.find_first_of("[]") == std::string_view::npos &&
                              trimmed(best) == best;
        return candidates_.emplace(name, writable ? std::string(best) : std::string())
            .first->second;
    }

    // The closed placeholders of template phrase that write name.
    std::vector<PartAt> written_in(std::string_view name, int16_t phrase) const {
        std::vector<PartAt> parts;
        const auto named = written_.find(name);
        if (named == written_.end()) {
            return parts;
        }
        const auto [first, last] = std::equal_range(
            named->second.begin(), named->second.end(), std::pair<int16_t, PartAt>{phrase, {}},
            [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto at = first; at != last; ++at) {
            parts.push_back(at->second);
        }
        return parts;
    }

    int16_t class_named(std::string_view name) const {
        const std::optional<ClassWindow> window = find_class(store_, name);
        return window ? window->index : int16_t{-1};
    }

    // A did-you-mean with one candidate: every placeholder of the template
    // that writes the unknown name is given the candidate's.
    std::optional<QuickFix> closest_class(size_t index) {
        const Finding& finding = findings_[index];
        if (finding.candidate.empty() || finding.span.table != PlaceTable::PHRASES) {
            return std::nullopt;
        }
        const std::string& hint = only_candidate(finding.name);
        if (hint != finding.candidate) {
            return std::nullopt;
        }
        QuickFix fix{index,
                     "replace " + bracketed(finding.name) + " with " + bracketed(hint),
                     {},
                     {{class_named(hint)}, false}};
        for (const PartAt& part : written_in(finding.name, finding.phrase)) {
            fix.edits.push_back(template_edit(finding.phrase, part.begin + 1, part.end - 1, hint));
        }
        return fix;
    }

    // Where a ] is clearly missing in what follows a [: each part before
    // a further [ (and the last part too, when close_last) is a class's name
    // with nothing but blanks after it, and no longer beginning of the part
    // is a class's name. Those names; none when a part is not one.
    std::optional<std::vector<std::string_view>> names_to_close(std::string_view rest,
                                                                bool close_last) const {
        std::vector<std::string_view> names;
        for (;;) {
            const size_t open = rest.find(PLACEHOLDER_OPEN);
            if (open == std::string_view::npos && !close_last) {
                return names;
            }
            const std::string_view part = rest.substr(0, open);
            const size_t end = part.find_last_not_of(BLANKS);
            if (end == std::string_view::npos || !find_class(store_, part.substr(0, end + 1))) {
                return std::nullopt;
            }
            for (size_t longer = end + 2; longer <= part.size(); ++longer) {
                if (find_class(store_, part.substr(0, longer))) {
                    return std::nullopt;
                }
            }
            names.push_back(part.substr(0, end + 1));
            if (open == std::string_view::npos) {
                return names;
            }
            rest.remove_prefix(open + 1);
        }
    }

    // A [ without its ], at the end of the template, before the next [ or
    // before a punctuation mark, where a class's name ends.
    std::optional<QuickFix> missing_brackets(size_t index) const {
        const Finding& finding = findings_[index];
        const bool unclosed = finding.kind == FindingKind::MISSING_BRACKET;
        std::vector<PartAt> written;  // the placeholders closed alike
        if (unclosed) {
            for_each_part(result_, finding.phrase, [&](const PartAt& part) {
                if (part.kind == PartKind::MISSING_BRACKET) {
                    written.push_back(part);
                }
            });
        } else {
            written = written_in(finding.name, finding.phrase);
        }
        if (written.empty()) {
            return std::nullopt;
        }
        std::optional<std::vector<std::string_view>> names =
            names_to_close(written.front().name, unclosed);
        if (unclosed && (!names || names->empty()) && !finding.candidate.empty()) {
            names = std::vector<std::string_view>{
                written.front().name.substr(0, finding.candidate.size())};
        }
        if (!names || names->empty()) {
            return std::nullopt;
        }
        QuickFix fix{index, "add ] after ", {}, {}};
        for (size_t i = 0; i < names->size(); ++i) {
            fix.title +=
                (i == 0 ? "" : ", ") + std::string(1, PLACEHOLDER_OPEN) + std::string((*names)[i]);
            fix.intent.classes.push_back(class_named((*names)[i]));
        }
        if (!unclosed) {
            // The placeholder the name ran into stands on its own.
            const std::string_view name = written.front().name;
            fix.intent.classes.push_back(
                class_named(name.substr(name.rfind(PLACEHOLDER_OPEN) + 1)));
        }
        // A run-on name is one finding however often its template writes
        // it: each of those placeholders is closed alike.
        for (const PartAt& part : written) {
            for (const std::string_view name : *names) {
                const size_t at = part.begin + 1 +
                                  static_cast<size_t>(name.data() - written.front().name.data()) +
                                  name.size();
                fix.edits.push_back(template_edit(finding.phrase, at, at, std::string(CLOSE)));
            }
        }
        return fix;
    }

    // A class name with a blank at either end, trimmed in its header and in
    // every placeholder that writes it, when no other class's name trims to
    // the same, so that no placeholder changes class.
    std::optional<QuickFix> trimmed_class_name(size_t index) const {
        const Finding& finding = findings_[index];
        const int16_t k = finding.class_index;
        if (k < 0 || k >= store_.class_count) {
            return std::nullopt;
        }
        const std::string_view name = store_.class_names[k];
        const std::string_view trim = trimmed(name);
        if (trim.empty()) {
            return std::nullopt;
        }
        for (int16_t other = 0; other < store_.class_count; ++other) {
            if (other != k && trimmed(store_.class_names[other]) == trim) {
                return std::nullopt;
            }
        }
        QuickFix fix{index,
                     "trim the blanks of class name " + bracketed(name),
                     {},
                     {{k}, false, {std::string(trim)}}};
        const FileRange header =
            text_range(bytes_, trace_.class_places[static_cast<size_t>(k)], 0, name.size());
        fix.edits.push_back({header.begin, header.end - header.begin, std::string(trim)});
        if (const auto named = written_.find(name); named != written_.end()) {
            for (const auto& [p, part] : named->second) {
                fix.edits.push_back(
                    template_edit(p, part.begin + 1, part.end - 1, std::string(trim)));
            }
            fix.title += ", here and in the templates";
        }
        return fix;
    }

    // Blank lines in classes, made comment lines: a finding stands for the
    // empty words after the one before it, so the last one stands for every
    // line its count sums up.
    std::optional<QuickFix> comment_lines(size_t index) const {
        uint64_t after = 0;
        for (size_t i = index; i-- > 0;) {
            if (findings_[i].kind == FindingKind::EMPTY_WORD) {
                after = findings_[i].line;
                break;
            }
        }
        QuickFix fix{index, "", {}, {{}, true}};
        for (int16_t w = 0; w < store_.word_count; ++w) {
            const RecordPlace& place = trace_.word_places[static_cast<size_t>(w)];
            const uint64_t line = trace_.word_lines[static_cast<size_t>(w)];
            // A line of its line feed alone, carriage returns dropped.
            if (store_.words[w].empty() && line > after && line <= findings_[index].line &&
                place.size == 1 && place.end == RecordEnd::NEW_LINE &&
                (place.offset == 0 || bytes_[static_cast<size_t>(place.offset) - 1] == LINE_FEED)) {
                fix.edits.push_back(
                    {static_cast<size_t>(place.offset), 0, std::string(COMMENT_LINE)});
            }
        }
        if (fix.edits.empty()) {
            return std::nullopt;
        }
        fix.title = fix.edits.size() == 1
                        ? "put ; on the blank line"
                        : "put ; on the " + std::to_string(fix.edits.size()) + " blank lines";
        return fix;
    }

    const CheckResult& result_;
    const PhraseStore& store_;
    const LoadTrace& trace_;
    const std::vector<Finding>& findings_;
    std::string_view bytes_;
    std::unordered_map<std::string_view, std::string> candidates_;  // only_candidate's, by name
    // The closed placeholders of each name, in the order of templates.
    std::unordered_map<std::string_view, std::vector<std::pair<int16_t, PartAt>>> written_;
};

}  // namespace

std::vector<QuickFix> candidate_fixes(const CheckResult& result, std::string_view bytes) {
    std::vector<QuickFix> fixes;
    if (check_failed(result) || !result.report || !result.store || !result.trace) {
        return fixes;
    }
    Fixer fixer(result, bytes);
    TakenRanges taken;
    for (size_t i = 0; i < result.report->findings.size(); ++i) {
        std::optional<QuickFix> fix = fixer.fix(i);
        if (!fix || fix->edits.empty() ||
            !std::all_of(fix->edits.begin(), fix->edits.end(),
                         [&taken](const TextEdit& e) { return taken.free(e); })) {
            continue;
        }
        for (const TextEdit& edit : fix->edits) {
            taken.take(edit);
        }
        fixes.push_back(std::move(*fix));
    }
    return fixes;
}

std::vector<QuickFix> quick_fixes(const CheckResult& result, std::string_view bytes) {
    std::vector<QuickFix> fixes = candidate_fixes(result, bytes);
    if (fixes.empty() || edit_refusal(result, bytes, fixes).empty()) {
        return fixes;
    }
    // Not safe all together: kept in order while they stay safe.
    std::vector<QuickFix> together;
    for (QuickFix& fix : fixes) {
        together.push_back(std::move(fix));
        if (!edit_refusal(result, bytes, together).empty()) {
            together.pop_back();
        }
    }
    return together;
}

}  // namespace talkmill
