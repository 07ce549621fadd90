// Quick fixes: the mends of findings whose intent is unambiguous, as edits of
// the file's bytes, the same for the command line and the editor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/pipeline.h"

namespace talkmill {

// A byte range of the file and the bytes that replace it.
struct TextEdit {
    size_t offset;
    size_t length;
    std::string replacement;
};

// The mend of one finding: finding is its index in the report's findings.
struct QuickFix {
    size_t finding;
    std::string title;
    std::vector<TextEdit> edits;
};

// The fixes for result's findings, bytes being the bytes checked: in the
// order of the findings, no two touching the same bytes, no edit adding or
// removing a line feed. None when the check failed.
std::vector<QuickFix> quick_fixes(const CheckResult& result, std::string_view bytes);

// bytes with the edits of fixes made; no two of the edits may overlap.
std::string apply_fixes(std::string_view bytes, const std::vector<QuickFix>& fixes);

}  // namespace talkmill
