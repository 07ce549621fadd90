// Quick fixes. A line is edited only when its bytes are the record the store
// holds (less one carriage return before its line feed), so that no reading
// rule, such as a cut line, a zero byte or a lone carriage return, stands
// between what the finding says and the bytes the edit changes.
#include "check/fixes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "check/findings.h"
#include "check/load_trace.h"
#include "generation/template_walk.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr std::string_view COMMENT_LINE = {&COMMENT_MARK, 1};
constexpr std::string_view CLOSE = {&PLACEHOLDER_CLOSE, 1};

// The file's lines, found once.
class Lines {
  public:
    explicit Lines(std::string_view bytes) : bytes_(bytes) {
        for (size_t at = bytes.find(LINE_FEED); at != std::string_view::npos;
             at = bytes.find(LINE_FEED, at + 1)) {
            ends_.push_back(at);
        }
        if (ends_.empty() || ends_.back() + 1 < bytes.size()) {
            ends_.push_back(bytes.size());  // a last line without its line feed
        }
    }
    // Line number line (from 1) before its line feed, less one carriage
    // return there; a view with no data() when the file has no such line.
    std::string_view text(uint64_t line) const {
        if (line == 0 || line > ends_.size()) {
            return {};
        }
        const size_t start = line == 1 ? 0 : ends_[static_cast<size_t>(line - 2)] + 1;
        size_t end = ends_[static_cast<size_t>(line - 1)];
        if (end > start && bytes_[end - 1] == CARRIAGE_RETURN) {
            --end;
        }
        return bytes_.substr(start, end - start);
    }
    // Where a view into the file starts in it.
    size_t offset(std::string_view within) const {
        return static_cast<size_t>(within.data() - bytes_.data());
    }

  private:
    std::string_view bytes_;
    std::vector<size_t> ends_;  // where each line's line feed, or the file, ends
};

// A placeholder of a template: its name as the file holds it, no data()
// when its template's line is not the record.
struct Placeholder {
    int16_t phrase;
    std::string_view in_file;
};

// Each name that placeholders write, and where, in the order of templates.
using PlaceholderIndex = std::unordered_map<std::string_view, std::vector<Placeholder>>;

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
        : store_(*result.store),
          trace_(*result.trace),
          findings_(result.report->findings),
          bytes_(bytes),
          lines_(bytes) {
        for (int16_t p = 0; p < store_.phrase_count; ++p) {
            const std::string_view in_file = template_in_file(p);
            std::string_view rest = in_file.data() != nullptr ? in_file : store_.phrases[p];
            while (!rest.empty()) {
                const TemplatePiece piece = next_piece(rest);
                if (piece.kind == PieceKind::PLACEHOLDER) {
                    placeholders_[piece.text].push_back(
                        {p, in_file.data() != nullptr ? piece.text : std::string_view()});
                }
            }
        }
    }

    std::optional<QuickFix> fix(size_t index) {
        const Finding& finding = findings_[index];
        switch (finding.kind) {
            case FindingKind::UNKNOWN_CLASS:
                return closest_class(index);
            case FindingKind::RUN_ON_PLACEHOLDER:
            case FindingKind::MISSING_BRACKET:
                return missing_brackets(index);
            case FindingKind::BLANK_CLASS_NAME:
                return trimmed_class_name(index);
            case FindingKind::EMPTY_WORD:
                return comment_lines(index);
            case FindingKind::ORDER_MARK:
                if (bytes_.starts_with(BYTE_ORDER_MARK)) {
                    return QuickFix{
                        index, "remove the byte order mark", {{0, BYTE_ORDER_MARK.size(), ""}}};
                }
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

  private:
    // A record's text as it stands in the file after its mark, on line;
    // no data() when the line is not the record.
    std::string_view after_mark(uint64_t line, char mark, std::string_view record) const {
        const std::string_view text = lines_.text(line);
        if (text.size() != record.size() + 1 || text.front() != mark || text.substr(1) != record) {
            return {};
        }
        return text.substr(1);
    }
    std::string_view template_in_file(int16_t phrase) const {
        if (phrase < 0 || phrase >= store_.phrase_count) {
            return {};
        }
        return after_mark(trace_.phrase_lines[static_cast<size_t>(phrase)], PHRASE_MARK,
                          store_.phrases[phrase]);
    }

    // The placeholders of template phrase that write name.
    std::span<const Placeholder> placeholders_in(std::string_view name, int16_t phrase) const {
        const auto named = placeholders_.find(name);
        if (named == placeholders_.end()) {
            return {};
        }
        const auto [first, last] = std::equal_range(
            named->second.begin(), named->second.end(), Placeholder{phrase, {}},
            [](const Placeholder& a, const Placeholder& b) { return a.phrase < b.phrase; });
        return std::span<const Placeholder>(named->second)
            .subspan(static_cast<size_t>(first - named->second.begin()),
                     static_cast<size_t>(last - first));
    }

    // The name whose unknown class a finding on a template reports, as its
    // text gives it: a name holds no ], so the first one after the [ ends it.
    std::optional<std::string_view> reported_name(const Finding& finding) const {
        const std::string unnamed = fault_text(ExpansionFault::UNKNOWN_CLASS, finding.phrase, {});
        const size_t name_at = unnamed.find(bracketed({})) + 1;
        const size_t close = finding.text.find(PLACEHOLDER_CLOSE, name_at);
        if (name_at == 0 || close == std::string::npos ||
            !finding.text.starts_with(std::string_view(unnamed).substr(0, name_at))) {
            return std::nullopt;
        }
        const std::string_view name =
            std::string_view(finding.text).substr(name_at, close - name_at);
        const std::span<const Placeholder> written = placeholders_in(name, finding.phrase);
        if (written.empty() || written.front().in_file.data() == nullptr ||
            !finding.text.starts_with(
                fault_text(ExpansionFault::UNKNOWN_CLASS, finding.phrase, name))) {
            return std::nullopt;
        }
        return written.front().in_file;
    }

    // The class name closest to name when it is the only one that close and
    // a name that a template can write as it is; empty otherwise. Of equally
    // close names, the first is suggest_class's.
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

    // A did-you-mean with one candidate: every placeholder of the template
    // that writes the unknown name is given the candidate's.
    std::optional<QuickFix> closest_class(size_t index) {
        const Finding& finding = findings_[index];
        const std::optional<std::string_view> name = reported_name(finding);
        if (!name) {
            return std::nullopt;
        }
        const std::string& hint = only_candidate(*name);
        if (hint.empty() ||
            finding.text != fault_text(ExpansionFault::UNKNOWN_CLASS, finding.phrase, *name) +
                                did_you_mean_text(hint)) {
            return std::nullopt;
        }
        QuickFix fix{index, "replace " + bracketed(*name) + " with " + bracketed(hint), {}};
        for (const Placeholder& written : placeholders_in(*name, finding.phrase)) {
            fix.edits.push_back({lines_.offset(written.in_file), name->size(), hint});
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

    // A [ without its ], at the end of the template or before the next [,
    // where names_to_close finds where the ] goes.
    std::optional<QuickFix> missing_brackets(size_t index) const {
        const Finding& finding = findings_[index];
        std::optional<std::vector<std::string_view>> names;
        std::string_view run_on;  // the reported name, when a name runs on
        if (finding.kind == FindingKind::MISSING_BRACKET) {
            std::string_view rest = template_in_file(finding.phrase);
            TemplatePiece piece{PieceKind::LITERAL, {}};
            while (!rest.empty()) {
                piece = next_piece(rest);
            }
            if (piece.kind == PieceKind::UNCLOSED) {
                names = names_to_close(piece.text.substr(1), true);
            }
        } else if (const std::optional<std::string_view> name = reported_name(finding)) {
            names = names_to_close(*name, false);
            run_on = *name;
        }
        if (!names || names->empty()) {
            return std::nullopt;
        }
        QuickFix fix{index, "add ] after ", {}};
        for (size_t i = 0; i < names->size(); ++i) {
            fix.title +=
                (i == 0 ? "" : ", ") + std::string(1, PLACEHOLDER_OPEN) + std::string((*names)[i]);
        }
        // A run-on name is one finding however often its template writes
        // it: each of those placeholders is closed alike.
        std::vector<std::string_view> written{std::string_view{}};
        if (run_on.data() != nullptr) {
            written.clear();
            for (const Placeholder& placeholder : placeholders_in(run_on, finding.phrase)) {
                if (placeholder.in_file.data() == nullptr) {
                    return std::nullopt;  // on a line not as it was loaded
                }
                written.push_back(placeholder.in_file);
            }
        }
        for (const std::string_view at : written) {
            for (const std::string_view name : *names) {
                const size_t moved =
                    at.data() == nullptr ? 0 : lines_.offset(at) - lines_.offset(run_on);
                fix.edits.push_back(
                    {lines_.offset(name) + moved + name.size(), 0, std::string(CLOSE)});
            }
        }
        return fix;
    }

    // A class name with a blank at either end, trimmed in its header and in
    // every placeholder that writes it, when no other class's name trims to
    // the same, so that no placeholder changes class.
    std::optional<QuickFix> trimmed_class_name(size_t index) const {
        const Finding& finding = findings_[index];
        int16_t k = 0;
        while (k < store_.class_count &&
               (trace_.class_lines[static_cast<size_t>(k)] != finding.line ||
                trimmed(store_.class_names[k]) == store_.class_names[k])) {
            ++k;
        }
        if (k == store_.class_count) {
            return std::nullopt;
        }
        const std::string_view name = store_.class_names[k];
        const std::string_view trim = trimmed(name);
        const std::string_view header = after_mark(finding.line, CLASS_MARK, name);
        if (header.data() == nullptr || trim.empty()) {
            return std::nullopt;
        }
        for (int16_t other = 0; other < store_.class_count; ++other) {
            if (other != k && trimmed(store_.class_names[other]) == trim) {
                return std::nullopt;
            }
        }
        QuickFix fix{index, "trim the blanks of class name " + bracketed(name), {}};
        fix.edits.push_back({lines_.offset(header), name.size(), std::string(trim)});
        if (const auto named = placeholders_.find(name); named != placeholders_.end()) {
            for (const Placeholder& written : named->second) {
                if (written.in_file.data() == nullptr) {
                    return std::nullopt;  // a placeholder that the fix cannot reach
                }
                fix.edits.push_back(
                    {lines_.offset(written.in_file), name.size(), std::string(trim)});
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
        QuickFix fix{index, "", {}};
        for (int16_t w = 0; w < store_.word_count; ++w) {
            const uint64_t line = trace_.word_lines[static_cast<size_t>(w)];
            const std::string_view text = lines_.text(line);
            if (store_.words[w].empty() && line > after && line <= findings_[index].line &&
                text.data() != nullptr && text.empty()) {
                fix.edits.push_back({lines_.offset(text), 0, std::string(COMMENT_LINE)});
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

    const PhraseStore& store_;
    const LoadTrace& trace_;
    const std::vector<Finding>& findings_;
    std::string_view bytes_;
    Lines lines_;
    PlaceholderIndex placeholders_;
    std::unordered_map<std::string_view, std::string> candidates_;  // only_candidate's, by name
};

}  // namespace

std::vector<QuickFix> quick_fixes(const CheckResult& result, std::string_view bytes) {
    std::vector<QuickFix> fixes;
    if (check_failed(result) || !result.report || !result.store || !result.trace) {
        return fixes;
    }
    Fixer fixer(result, bytes);
    TakenRanges taken;
    for (size_t i = 0; i < result.report->findings.size(); ++i) {
        std::optional<QuickFix> fix = fixer.fix(i);
        if (!fix || !std::all_of(fix->edits.begin(), fix->edits.end(),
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

std::string apply_fixes(std::string_view bytes, const std::vector<QuickFix>& fixes) {
    std::vector<const TextEdit*> edits;
    for (const QuickFix& fix : fixes) {
        for (const TextEdit& edit : fix.edits) {
            edits.push_back(&edit);
        }
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit* a, const TextEdit* b) { return a->offset < b->offset; });
    std::string fixed;
    fixed.reserve(bytes.size());
    size_t copied = 0;
    for (const TextEdit* edit : edits) {
        if (edit->offset < copied || edit->offset + edit->length > bytes.size()) {
            continue;  // not an edit of these bytes, or one that overlaps
        }
        fixed.append(bytes.substr(copied, edit->offset - copied));
        fixed.append(edit->replacement);
        copied = edit->offset + edit->length;
    }
    fixed.append(bytes.substr(copied));
    return fixed;
}

}  // namespace talkmill
