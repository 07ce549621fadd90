// Splits a template into pieces; a piece never copies the template's bytes.
#include "generation/template_walk.h"

#include <algorithm>

namespace talkmill {

namespace {

// Pieces are short, most a few bytes: those are looked at in line, where a
// call to memchr costs more than they do.
constexpr size_t NEAR_BYTES = 16;

size_t find_byte(std::string_view text, char byte, size_t from) {
    const size_t near_end = std::min(text.size(), from + NEAR_BYTES);
    for (size_t i = from; i < near_end; ++i) {
        if (text[i] == byte) {
            return i;
        }
    }
    return near_end == text.size() ? std::string_view::npos : text.find(byte, near_end);
}

}  // namespace

TemplatePiece next_piece(std::string_view& rest) {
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
