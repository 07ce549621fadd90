// Template syntax: literal bytes, and placeholders that name a class in
// square brackets. The program's expansion and the checker both walk with it.
#pragma once

#include <cstdint>
#include <string_view>

namespace talkmill {

inline constexpr char PLACEHOLDER_OPEN = '[';
inline constexpr char PLACEHOLDER_CLOSE = ']';

enum class PieceKind : uint8_t {
    LITERAL,      // bytes to write as they are
    PLACEHOLDER,  // a class name between '[' and the first ']' after it
    UNCLOSED,     // a '[' with no ']' after it; the rest of the template
};

// One piece of a template. For a placeholder, text is the name alone.
struct TemplatePiece {
    PieceKind kind;
    std::string_view text;
};

// Takes the piece at the front of rest, which must not be empty, and
// removes it from rest.
TemplatePiece next_piece(std::string_view& rest);

}  // namespace talkmill
