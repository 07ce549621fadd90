// The pieces of the findings' hints that the walk, the explanation and the
// texts share: what blanks did to a name or a word.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "phrase_data/loader.h"

namespace talkmill {

// The marks that open a comment, a class header and a template.
inline constexpr std::array<char, 3> MARKS = {COMMENT_MARK, CLASS_MARK, PHRASE_MARK};

// Where the comment, class or phrase mark stands that blanks before it made
// a word of; npos when there is none.
size_t indented_mark(std::string_view word);

// How a class name with a blank at either end reads, and its mend; empty
// texts when it has none.
struct BlankEnds {
    const char* what = "";
    const char* mend = "";
};

// How name reads when a blank stands at either end, and its mend.
BlankEnds blank_ends(std::string_view name);

// c in lower case when it is an ASCII capital.
char fold(char c);

// What a missing ]'s error adds when its name up to a punctuation mark is a class's.
std::string punctuation_hint(std::string_view name, std::string_view candidate);

}  // namespace talkmill
