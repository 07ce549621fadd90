// The models, written plainly: whole texts, line by line.
#include "edit_models.h"

#include <algorithm>
#include <cstdint>

#include "check/edits/text_edit.h"
#include "check/edits/unified_diff.h"

namespace talkmill::test {

namespace {

constexpr size_t CONTEXT = 3;

// Each line keeps its newline, so a last line without one differs from the same line with one. The
// lines are views into text, which must outlive them; an empty text gives none.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // With no newline left, find gives npos and the smaller value is the last byte, so the
        // rest is the last line: "a\nb" gives "a\n" and "b".
        const size_t end = std::min(text.find('\n'), text.size() - 1);
        lines.push_back(text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string marked(char mark, std::string_view line) {
    std::string shown = mark + std::string(line);
    return line.ends_with('\n') ? shown : shown + "\n\\ No newline at end of file\n";
}

// "start,count", "start" for one line, the line before for none.
std::string range_text(size_t first, size_t end, size_t size) {
    // Both ends are clamped, as this text may be the shorter one: first 2, end 6 and size 4 give
    // "3,2".
    const size_t count = std::min(end, size) - std::min(first, size);
    const size_t start = count == 0 ? std::min(first, size) : first + 1;
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

}  // namespace

std::string apply_fixes(std::string_view bytes, const std::vector<QuickFix>& fixes) {
    std::vector<TextEdit> edits;
    for (const QuickFix& fix : fixes) {
        edits.insert(edits.end(), fix.edits.begin(), fix.edits.end());
    }
    // The fixes need not come in order of offset. The sort is stable, so edits at one offset stay
    // in the order of their fixes.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.offset < b.offset; });
    return apply_edits(bytes, edits);
}

std::string unified_diff(std::string_view name, std::string_view old_text,
                         std::string_view new_text) {
    const std::vector<std::string_view> before = lines_of(old_text);
    const std::vector<std::string_view> after = lines_of(new_text);
    const size_t lines = std::max(before.size(), after.size());
    const auto differs = [&](size_t i) {
        // A line that only one text has counts as changed; testing the bounds first keeps both
        // reads inside their vectors.
        return i >= before.size() || i >= after.size() || before[i] != after[i];
    };
    std::vector<size_t> changed;
    for (size_t i = 0; i < lines; ++i) {
        if (differs(i)) {
            changed.push_back(i);
        }
    }
    if (changed.empty()) {
        return {};
    }
    const std::string shown = diff_header_name(name);
    std::string diff = "--- " + shown + "\n+++ " + shown + "\n";
    for (size_t c = 0; c < changed.size();) {
        const size_t first = changed[c] > CONTEXT ? changed[c] - CONTEXT : 0;
        size_t last = changed[c];
        // Up to six unchanged lines between two changes are all context, so the hunk goes on:
        // changes at 10 and 17 share one, while 10 and 18 give hunks over 7 to 13 and 15 to 21.
        while (++c < changed.size() && changed[c] <= last + 2 * CONTEXT + 1) {
            last = changed[c];
        }
        const size_t end = std::min(lines, last + CONTEXT + 1);
        diff += "@@ -" + range_text(first, end, before.size()) + " +" +
                range_text(first, end, after.size()) + " @@\n";
        for (size_t j = first; j < end;) {
            if (!differs(j)) {
                diff += marked(' ', before[j++]);
                continue;
            }
            // A run of changed lines shows all its old lines, then all its new ones.
            size_t run_end = j;
            while (run_end < end && differs(run_end)) {
                ++run_end;
            }
            for (size_t k = j; k < std::min(run_end, before.size()); ++k) {
                diff += marked('-', before[k]);
            }
            for (size_t k = j; k < std::min(run_end, after.size()); ++k) {
                diff += marked('+', after[k]);
            }
            j = run_end;
        }
    }
    return diff;
}

}  // namespace talkmill::test
