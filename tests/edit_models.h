// Models of what --fix and --diff write, in memory, for the tests to hold the
// streamed writers to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "check/edits/fixes.h"

namespace talkmill::test {

// bytes with the edits of fixes made; no two of the edits may overlap.
std::string apply_fixes(std::string_view bytes, const std::vector<QuickFix>& fixes);

// A unified diff from old_text to new_text, both headed name, with three
// lines of context, as `diff -u' writes it when no line is added or removed;
// empty when the texts are equal. Lines are compared at the same place in both.
std::string unified_diff(std::string_view name, std::string_view old_text,
                         std::string_view new_text);

}  // namespace talkmill::test
