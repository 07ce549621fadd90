// Quick fixes until the checker's own land: the same interface, offering none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/pipeline.h"

namespace talkmill {

// An edit of the file: length bytes from offset replaced.
struct TextEdit {
    size_t offset;
    size_t length;
    std::string replacement;
};

// The edits that mend the result's finding of that index.
struct QuickFix {
    size_t finding;
    std::string title;
    std::vector<TextEdit> edits;
};

// The fixes for the findings of result on the file's bytes.
inline std::vector<QuickFix> quick_fixes(const CheckResult&, std::string_view) { return {}; }

}  // namespace talkmill
