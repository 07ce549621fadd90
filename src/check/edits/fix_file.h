// Fixing one file: its check, the lines its fixes read copied in memory,
// the fixes found and proved on that copy, and the file replaced or its diff
// written; the outcome is a value for the command line to report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/edits/opened_file.h"

namespace talkmill {

// What stopped a file's fixing, beyond a check that failed (which its check tells).
enum class FixFault : uint8_t {
    NONE,
    READ,  // reading the file again failed (read_error)
    COPY,  // the copy in memory did not load as the file does
    FILE,  // the file could not be replaced (file_error)
};

// A fix made, on the file's line of its finding.
struct FixedFinding {
    uint64_t line;
    std::string title;
};

// What fixing a file did.
struct FileFix {
    FixFault fault = FixFault::NONE;
    // The check that settles the file's status: the file's own when nothing
    // was edited, else that of the file as fixed or as the diff leaves it.
    // When a check failed, that check.
    CheckResult check;
    bool edited = false;              // fixes were found and made, or shown as a diff
    std::vector<FixedFinding> fixed;  // --fix: the fixes made, once the file was replaced
    int read_error = 0;
    FileError file_error;
};

// How to fix: with diff, the diff is written to diff_out, headed name, and
// the file left as it is.
struct FixSettings {
    time_t now = 0;
    bool diff = false;
    const char* name = "";
    FILE* diff_out = nullptr;
};

// Mends the open file with its quick fixes, or with diff shows them. The
// check reads the whole file as the plain check does; the fixes are found on
// the lines they read alone, once that copy loads to the same store as the
// file, and the file is then read again, edited, into the diff or the new
// file, so that memory grows with those lines alone.
FileFix fix_opened_file(const OpenedFile& file, const FixSettings& settings);

// True when a and b hold the same classes, words and templates, in the same
// order, and loading stopped alike.
bool same_load(const CheckResult& a, const CheckResult& b);

}  // namespace talkmill
