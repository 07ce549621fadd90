// Quick fixes. A line is edited only when its bytes are the record the store
// holds (less one carriage return before its line feed), so that no reading
// rule, such as a cut line, a zero byte or a lone carriage return, stands
// between what the finding says and the bytes the edit changes.
#include "check/fixes.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "check/findings.h"
#include "check/load_trace.h"
#include "generation/template_walk.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

constexpr std::string_view BLANKS = " \t";
constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr std::string_view COMMENT_LINE = {&COMMENT_MARK, 1};
constexpr std::string_view CLOSE = {&PLACEHOLDER_CLOSE, 1};

std::string_view trimmed(std::string_view s) {
    const size_t start = s.find_first_not_of(BLANKS);
    if (start == std::string_view::npos) {
        return s.substr(0, 0);
    }
    return s.substr(start, s.find_last_not_of(BLANKS) - start + 1);
}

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
        const size_t start = line == 1 ? 0 : ends_[line - 2] + 1;
        size_t end = ends_[line - 1];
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

// The placeholders of a template, in order.
std::vector<std::string_view> placeholders(std::string_view text) {
    std::vector<std::string_view> names;
    while (!text.empty()) {
        const TemplatePiece piece = next_piece(text);
        if (piece.kind == PieceKind::PLACEHOLDER) {
            names.push_back(piece.text);
        }
    }
    return names;
}

// The edits that put every placeholder of a template naming name in the
// file's template text to replacement.
void rename_placeholders(std::string_view text, std::string_view name, std::string_view replacement,
                         const Lines& lines, std::vector<TextEdit>& edits) {
    for (const std::string_view placeholder : placeholders(text)) {
        if (placeholder == name) {
            edits.push_back({lines.offset(placeholder), name.size(), std::string(replacement)});
        }
    }
}

bool overlap(const TextEdit& a, const TextEdit& b) {
    return a.offset == b.offset ||
           (a.offset < b.offset + b.length && b.offset < a.offset + a.length);
}

class Fixer {
  public:
    Fixer(const CheckResult& result, std::string_view bytes)
        : store_(*result.store),
          trace_(*result.trace),
          findings_(result.report->findings),
          bytes_(bytes),
          lines_(bytes) {}

    std::optional<QuickFix> fix(size_t index) const {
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

    // True when hint is the one class name closest to name, and a name that
    // a template can write as it is.
    bool only_candidate(std::string_view name, std::string_view hint) const {
        if (hint.find_first_of("[]") != std::string_view::npos || trimmed(hint) != hint) {
            return false;  // a blank-ended name is the header's own fix first
        }
        const size_t rank = hint_rank(name, hint);
        for (int16_t k = 0; k < store_.class_count; ++k) {
            if (store_.class_names[k] != hint && hint_rank(name, store_.class_names[k]) == rank) {
                return false;
            }
        }
        return true;
    }

    // The placeholder of the finding's template whose unknown class it reports.
    std::optional<std::string_view> reported_name(const Finding& finding,
                                                  std::string_view text) const {
        for (const std::string_view name : placeholders(text)) {
            if (finding.text.starts_with(
                    fault_text(ExpansionFault::UNKNOWN_CLASS, finding.phrase, name))) {
                return name;
            }
        }
        return std::nullopt;
    }

    // A did-you-mean with one candidate: every placeholder of the template
    // that writes the unknown name is given the candidate's.
    std::optional<QuickFix> closest_class(size_t index) const {
        const Finding& finding = findings_[index];
        const std::string_view text = template_in_file(finding.phrase);
        const std::optional<std::string_view> name = reported_name(finding, text);
        if (text.data() == nullptr || !name) {
            return std::nullopt;
        }
        const std::string hint = suggest_class(store_, *name);
        if (hint.empty() ||
            finding.text != fault_text(ExpansionFault::UNKNOWN_CLASS, finding.phrase, *name) +
                                did_you_mean_text(hint) ||
            !only_candidate(*name, hint)) {
            return std::nullopt;
        }
        QuickFix fix{index, "replace " + bracketed(*name) + " with " + bracketed(hint), {}};
        rename_placeholders(text, *name, hint, lines_, fix.edits);
        return fix;
    }

    // Where a ] is clearly missing in what follows a [: each part before
    // a further [ (and the last part too, when close_last) is a class's name
    // with nothing but blanks after it, and no longer beginning of the part
    // is a class's name. The ends of those names; none when a part is not.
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
        const std::string_view text = template_in_file(finding.phrase);
        if (text.data() == nullptr) {
            return std::nullopt;
        }
        std::optional<std::vector<std::string_view>> names;
        if (finding.kind == FindingKind::MISSING_BRACKET) {
            std::string_view rest = text;
            TemplatePiece piece{PieceKind::LITERAL, {}};
            while (!rest.empty()) {
                piece = next_piece(rest);
            }
            if (piece.kind == PieceKind::UNCLOSED) {
                names = names_to_close(piece.text.substr(1), true);
            }
        } else if (const std::optional<std::string_view> name = reported_name(finding, text)) {
            names = names_to_close(*name, false);
        }
        if (!names || names->empty()) {
            return std::nullopt;
        }
        QuickFix fix{index, "add ] after ", {}};
        for (size_t i = 0; i < names->size(); ++i) {
            const std::string_view name = (*names)[i];
            fix.title +=
                (i == 0 ? "" : ", ") + std::string(1, PLACEHOLDER_OPEN) + std::string(name);
            fix.edits.push_back({lines_.offset(name) + name.size(), 0, std::string(CLOSE)});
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
        for (int16_t p = 0; p < store_.phrase_count; ++p) {
            const std::string_view text = template_in_file(p);
            const std::vector<std::string_view> named = placeholders(store_.phrases[p]);
            if (std::find(named.begin(), named.end(), name) == named.end()) {
                continue;
            }
            if (text.data() == nullptr) {
                return std::nullopt;  // a placeholder that the fix cannot reach
            }
            rename_placeholders(text, name, trim, lines_, fix.edits);
        }
        if (fix.edits.size() > 1) {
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
};

}  // namespace

std::vector<QuickFix> quick_fixes(const CheckResult& result, std::string_view bytes) {
    std::vector<QuickFix> fixes;
    if (check_failed(result) || !result.report || !result.store || !result.trace) {
        return fixes;
    }
    const Fixer fixer(result, bytes);
    std::vector<TextEdit> taken;
    for (size_t i = 0; i < result.report->findings.size(); ++i) {
        std::optional<QuickFix> fix = fixer.fix(i);
        if (!fix) {
            continue;
        }
        const bool clashes =
            std::any_of(fix->edits.begin(), fix->edits.end(), [&](const TextEdit& e) {
                return std::any_of(taken.begin(), taken.end(),
                                   [&](const TextEdit& t) { return overlap(e, t); });
            });
        if (!clashes) {
            taken.insert(taken.end(), fix->edits.begin(), fix->edits.end());
            fixes.push_back(std::move(*fix));
        }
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
