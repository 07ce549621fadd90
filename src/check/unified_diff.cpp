// Unified diffs of texts whose lines stay in their places.
#include "check/unified_diff.h"

#include <algorithm>
#include <vector>

namespace talkmill {

namespace {

// Serves both as the context kept on each side of a change and, doubled, as the gap across which
// two changes share a hunk.
constexpr size_t CONTEXT_LINES = 3;
constexpr std::string_view NO_NEWLINE = "\\ No newline at end of file\n";

// A text's lines, each with its line feed when it has one.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Without a line feed find gives npos, so min picks the last byte: "a\nb" splits into
        // "a\n" and "b". The loop condition keeps size() - 1 from wrapping.
        const size_t end = std::min(text.find('\n'), text.size() - 1);
        lines.push_back(text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
    return lines;
}

void add_line(std::string& diff, char mark, std::string_view line) {
    diff += mark;
    diff.append(line);
    if (!line.ends_with('\n')) {
        diff += '\n';
        diff.append(NO_NEWLINE);
    }
}

// A hunk's range of one side: "start,count", or "start" for one line; the
// line before it when it is empty.
std::string range_text(size_t first, size_t end, size_t size) {
    // Both bounds count over the longer text, so they are clamped to this side. With no old lines
    // and one new line, the ranges read "0,0" and "1".
    const size_t count = std::min(end, size) - std::min(first, size);
    const size_t start = count == 0 ? std::min(first, size) : first + 1;
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

}  // namespace

std::string unified_diff(std::string_view name, std::string_view old_text,
                         std::string_view new_text) {
    const std::vector<std::string_view> before = lines_of(old_text);
    const std::vector<std::string_view> after = lines_of(new_text);
    const size_t lines = std::max(before.size(), after.size());
    // An index past the end of either text counts as a difference, so an index that does not
    // differ exists in both.
    const auto differs = [&](size_t i) {
        return i >= before.size() || i >= after.size() || before[i] != after[i];
    };
    std::string diff;
    size_t i = 0;
    while (true) {
        while (i < lines && !differs(i)) {
            ++i;
        }
        if (i == lines) {
            break;
        }
        // The hunk runs on while the next difference is within twice the context.
        const size_t first = i > CONTEXT_LINES ? i - CONTEXT_LINES : 0;
        size_t last_change = i;
        // The limit moves with last_change. After a change at index 10, one at 17 joins the hunk,
        // since the contexts 11-13 and 14-16 touch; one at 18 gets its own.
        for (size_t j = i + 1; j < lines && j <= last_change + 2 * CONTEXT_LINES + 1; ++j) {
            if (differs(j)) {
                last_change = j;
            }
        }
        const size_t end = std::min(lines, last_change + CONTEXT_LINES + 1);
        // Written with the first hunk only, so equal texts return an empty string.
        if (diff.empty()) {
            diff.append("--- ").append(name).append("\n+++ ").append(name).append("\n");
        }
        diff += "@@ -" + range_text(first, end, before.size()) + " +" +
                range_text(first, end, after.size()) + " @@\n";
        for (size_t j = first; j < end;) {
            if (!differs(j)) {
                add_line(diff, ' ', before[j++]);
                continue;
            }
            // A run of differing lines prints its old lines before its new ones, each loop
            // stopping where its own text ends.
            size_t run_end = j;
            while (run_end < end && differs(run_end)) {
                ++run_end;
            }
            for (size_t k = j; k < std::min(run_end, before.size()); ++k) {
                add_line(diff, '-', before[k]);
            }
            for (size_t k = j; k < std::min(run_end, after.size()); ++k) {
                add_line(diff, '+', after[k]);
            }
            j = run_end;
        }
        // Lines from last_change to end were already compared, and the next hunk's context starts
        // past end, so hunks never overlap.
        i = end;
    }
    return diff;
}

}  // namespace talkmill
