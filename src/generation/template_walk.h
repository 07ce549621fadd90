// Template syntax: literal bytes, and placeholders that name a class in
// square brackets. The program's expansion and the checker both walk with it.
#pragma once

#include <algorithm>
#include <cstddef>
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

namespace template_walk_detail {

// Pieces are short, most a few bytes: those are looked at in line, where a
// call to memchr costs more than they do.
inline constexpr size_t NEAR_BYTES = 16;

inline size_t find_byte(std::string_view text, char byte, size_t from) {
    const size_t near_end = std::min(text.size(), from + NEAR_BYTES);
    for (size_t i = from; i < near_end; ++i) {
        if (text[i] == byte) {
            return i;
        }
    }
    return near_end == text.size() ? std::string_view::npos : text.find(byte, near_end);
}

}  // namespace template_walk_detail

// Takes the piece at the front of rest, which must not be empty, and
// removes it from rest. In line: the checker splits every template of a file.
inline TemplatePiece next_piece(std::string_view& rest) {
    using template_walk_detail::find_byte;
    if (rest.front() != PLACEHOLDER_OPEN) {
        const size_t end = find_byte(rest, PLACEHOLDER_OPEN, 0);
        const std::string_view literal = rest.substr(0, end);
        rest.remove_prefix(literal.size());
        return {PieceKind::LITERAL, literal};
    }
    const size_t close = find_byte(rest, PLACEHOLDER_CLOSE, 1);
    if (close == std::string_view::npos) {
        const std::string_view unclosed = rest;
        rest = {};
        return {PieceKind::UNCLOSED, unclosed};
    }
    const std::string_view name = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    return {PieceKind::PLACEHOLDER, name};
}

}  // namespace talkmill
