// The difference of two texts as a unified diff, as `diff -u' writes it.
#pragma once

#include <string>
#include <string_view>

namespace talkmill {

// A unified diff from old_text to new_text, both headed name, with three
// lines of context; empty when the texts are equal. Lines are compared at
// the same place in both texts, which is the shortest diff when an edit adds
// or removes no line feed, and a correct one in any case.
std::string unified_diff(std::string_view name, std::string_view old_text,
                         std::string_view new_text);

}  // namespace talkmill
