// Splits a template into pieces; a piece never copies the template's bytes.
#include "generation/template_walk.h"

namespace talkmill {

TemplatePiece next_piece(std::string_view& rest) {
    if (rest.front() != PLACEHOLDER_OPEN) {
        const size_t end = rest.find(PLACEHOLDER_OPEN);
        const std::string_view literal = rest.substr(0, end);
        rest.remove_prefix(literal.size());
        return {PieceKind::LITERAL, literal};
    }
    const size_t close = rest.find(PLACEHOLDER_CLOSE, 1);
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
