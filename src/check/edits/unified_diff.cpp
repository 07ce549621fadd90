// Unified diffs of a file and its edits, whose lines stay in their places,
// streamed from the file.
#include "check/edits/unified_diff.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "phrase_data/byte_scan.h"

namespace talkmill {

namespace {

constexpr size_t CONTEXT_LINES = 3;
constexpr std::string_view NO_NEWLINE = "\n\\ No newline at end of file\n";
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char LAST_ASCII = 0x7F;
constexpr int OCTAL_DIGITS = 3;

// The lines, from 0, from first to the line before end.
struct Hunk {
    uint64_t first;
    uint64_t end;
};

// The hunks that show the changed lines (in order) of texts of lines lines:
// each with three lines of context, joined while the next change is within
// twice the context.
std::vector<Hunk> hunks_of(std::span<const uint64_t> changed, uint64_t lines) {
    std::vector<Hunk> hunks;
    for (size_t i = 0; i < changed.size();) {
        const uint64_t first = changed[i] > CONTEXT_LINES ? changed[i] - CONTEXT_LINES : 0;
        uint64_t last_change = changed[i];
        while (++i < changed.size() && changed[i] <= last_change + 2 * CONTEXT_LINES + 1) {
            last_change = changed[i];
        }
        hunks.push_back({first, std::min(lines, last_change + CONTEXT_LINES + 1)});
    }
    return hunks;
}

// A hunk's range of one side: "start,count", or "start" for one line; the
// line before it when it is empty.
std::string range_text(uint64_t first, uint64_t end, uint64_t size) {
    // Both bounds are cut to the side's own length, as a hunk may reach past the end of the
    // shorter text. For a hunk from 2 to 7 and a side of 5 lines the count is 5 - 2 = 3 and the
    // range "3,3"; a side without lines gives "0,0".
    const uint64_t count = std::min(end, size) - std::min(first, size);
    const uint64_t start = count == 0 ? std::min(first, size) : first + 1;
    return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

std::string hunk_header(const Hunk& hunk, uint64_t old_lines, uint64_t new_lines) {
    return "@@ -" + range_text(hunk.first, hunk.end, old_lines) + " +" +
           range_text(hunk.first, hunk.end, new_lines) + " @@\n";
}

std::string file_header(std::string_view name) {
    const std::string shown = diff_header_name(name);
    return "--- " + shown + "\n+++ " + shown + "\n";
}

using Sink = std::function<void(std::string_view)>;

// Writes lines, each led by its mark, in pieces as they come; a last line
// without its line feed is told so.
class MarkedLines {
  public:
    MarkedLines(const Sink& sink, char mark) : sink_(sink), mark_(mark) {}
    void put(std::string_view bytes) {
        // A call may bring part of a line or many lines. line_start_ carries over between calls,
        // so a line split between two blocks gets its mark once.
        while (!bytes.empty()) {
            if (line_start_) {
                sink_({&mark_, 1});
            }
            const size_t end = bytes.find(LINE_FEED);
            const size_t taken = end == std::string_view::npos ? bytes.size() : end + 1;
            sink_(bytes.substr(0, taken));
            line_start_ = end != std::string_view::npos;
            bytes.remove_prefix(taken);
        }
    }
    void finish() {
        if (!line_start_) {
            // NO_NEWLINE begins with a line feed of its own, which ends the unfinished line before
            // the notice.
            sink_(NO_NEWLINE);
            line_start_ = true;
        }
    }

  private:
    const Sink& sink_;
    char mark_;
    bool line_start_ = true;
};

// Where the lines of a file start, for the lines asked for (sorted), and
// how many lines the file has.
struct LineStarts {
    std::map<uint64_t, uint64_t> offsets;  // by line, from 0
    uint64_t lines = 0;
    int error = 0;
};

// The line of each edit and the file's line count, in one pass.
LineStarts edit_lines(const OpenedFile& file, std::span<const TextEdit> edits,
                      std::vector<uint64_t>& changed) {
    LineStarts starts;
    uint64_t offset = 0;
    size_t next = 0;
    // Starts as a line feed so that an empty file counts no unfinished last line.
    char last = LINE_FEED;
    const PassSummary pass = read_blocks(file, [&](std::string_view block) {
        // The edits are sorted, so next only moves forward. An edit's line is the line feeds of
        // earlier blocks plus those before it in this one, which is why starts.lines is raised
        // only after this loop.
        for (; next < edits.size() && edits[next].offset < offset + block.size(); ++next) {
            const std::string_view before =
                block.substr(0, static_cast<size_t>(edits[next].offset - offset));
            changed.push_back(starts.lines + std::count(before.begin(), before.end(), LINE_FEED));
        }
        starts.lines += static_cast<uint64_t>(std::count(block.begin(), block.end(), LINE_FEED));
        offset += block.size();
        last = block.back();
    });
    for (; next < edits.size(); ++next) {
        changed.push_back(starts.lines);  // at the end, on a last line without its line feed
    }
    starts.lines += last == LINE_FEED ? 0 : 1;
    starts.error = pass.error;
    // Several edits on one line give equal numbers side by side; the runs of changed lines need
    // each number once.
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return starts;
}

// Finds where the lines in starts.offsets begin, in one pass.
int find_starts(const OpenedFile& file, LineStarts& starts) {
    uint64_t line = 0;
    uint64_t offset = 0;
    auto wanted = starts.offsets.begin();
    if (wanted != starts.offsets.end() && wanted->first == 0) {
        (wanted++)->second = 0;
    }
    const PassSummary pass = read_blocks(file, [&](std::string_view block) {
        for (size_t at = block.find(LINE_FEED);
             at != std::string_view::npos && wanted != starts.offsets.end();
             at = block.find(LINE_FEED, at + 1)) {
            ++line;
            if (wanted->first == line) {
                (wanted++)->second = offset + at + 1;
            }
        }
        offset += block.size();
    });
    for (; wanted != starts.offsets.end(); ++wanted) {
        wanted->second = offset;  // a line past the end starts there
    }
    return pass.error;
}

}  // namespace

std::string diff_header_name(std::string_view name) {
    const auto needs_quotes = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte > LAST_ASCII || c == '"' || c == '\\';
    };
    if (std::none_of(name.begin(), name.end(), needs_quotes)) {
        return std::string(name);
    }
    constexpr std::string_view ESCAPED = "\a\b\t\n\v\f\r";
    constexpr std::string_view LETTERS = "abtnvfr";
    std::string quoted = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (const size_t escape = ESCAPED.find(c); escape != std::string_view::npos && c != '\0') {
            quoted += '\\';
            quoted += LETTERS[escape];
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < FIRST_PRINTABLE || byte > LAST_ASCII) {
            // Room for the backslash, three digits and the closing zero byte. With fewer digits, a
            // digit that follows in the name would be read as part of the escape; byte 0xE9
            // becomes \351.
            std::array<char, OCTAL_DIGITS + 2> octal{};
            std::snprintf(octal.data(), octal.size(), "\\%03o", byte);
            quoted += octal.data();
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

int write_unified_diff(std::string_view name, const OpenedFile& file,
                       std::span<const TextEdit> edits, FILE* out) {
    if (edits.empty()) {
        return 0;
    }
    std::vector<uint64_t> changed;
    LineStarts starts = edit_lines(file, edits, changed);
    if (starts.error != 0) {
        return starts.error;
    }
    const std::vector<Hunk> hunks = hunks_of(changed, starts.lines);
    // put_lines looks its bounds up with at(), which throws for a missing line. So the lines where
    // a piece can begin or end are entered first: the hunks' bounds, and each changed line with
    // the one after it.
    for (const Hunk& hunk : hunks) {
        starts.offsets[hunk.first] = 0;
        starts.offsets[hunk.end] = 0;
    }
    for (const uint64_t line : changed) {
        starts.offsets[line] = 0;
        starts.offsets[line + 1] = 0;
    }
    // Up to here a failed read leaves out untouched; one that fails later leaves part of the diff
    // written.
    if (const int error = find_starts(file, starts); error != 0) {
        return error;
    }
    const Sink sink = [out](std::string_view bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    };
    sink(file_header(name));
    int error = 0;
    // Lines first to end, each with mark; with the edits made when edited.
    const auto put_lines = [&](uint64_t first, uint64_t end, char mark, bool edited) {
        MarkedLines marked(sink, mark);
        // Offsets are those of the file before the edits, for both marks.
        const ByteRange range{starts.offsets.at(first), starts.offsets.at(end)};
        const PassSummary pass =
            edited ? copy_edited(
                         file, edits,
                         [&marked](std::string_view bytes) {
                             marked.put(bytes);
                             return 0;
                         },
                         range)
                   : read_blocks(
                         file, [&marked](std::string_view bytes) { marked.put(bytes); }, range);
        marked.finish();
        error = error != 0 ? error : pass.error;
    };
    auto next_change = changed.begin();
    for (const Hunk& hunk : hunks) {
        // Both sides get the same line count, since the edits add and remove no line feed.
        sink(hunk_header(hunk, starts.lines, starts.lines));
        for (uint64_t j = hunk.first; j < hunk.end;) {
            while (next_change != changed.end() && *next_change < j) {
                ++next_change;
            }
            if (next_change == changed.end() || *next_change != j) {
                const uint64_t end =
                    next_change == changed.end() ? hunk.end : std::min(hunk.end, *next_change);
                put_lines(j, end, ' ', false);
                j = end;
                continue;
            }
            uint64_t run_end = j;
            // Gathers changed lines that follow each other: changes on 4, 5 and 6 make one run
            // that ends before 7, read once as it stands and once edited.
            while (next_change != changed.end() && *next_change == run_end) {
                ++run_end;
                ++next_change;
            }
            put_lines(j, run_end, '-', false);
            put_lines(j, run_end, '+', true);
            j = run_end;
        }
    }
    return error;
}

}  // namespace talkmill
