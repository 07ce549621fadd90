// Compiles templates with the same walk and lookup the expansion uses.
#include "generation/compiled_template.h"

#include <algorithm>

#include "generation/template_walk.h"

namespace talkmill {

CompiledTemplates compile_templates(const PhraseStore& store) {
    CompiledTemplates compiled;
    compiled.templates.resize(static_cast<size_t>(std::max<int16_t>(store.phrase_count, 0)));
    compiled.drawn_among = store.phrase_count > 0 ? static_cast<uint32_t>(store.phrase_count) : 1;
    // Each '[' begins at most one part and ends at most one literal: reserved
    // once, the parts are never copied.
    size_t most_parts = 0;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        const std::string_view phrase = store.phrases[i];
        most_parts +=
            1 + 2 * static_cast<size_t>(std::count(phrase.begin(), phrase.end(), PLACEHOLDER_OPEN));
    }
    compiled.parts.reserve(most_parts);
    uint16_t most_draws = 1;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        CompiledTemplate& t = compiled.templates[static_cast<size_t>(i)];
        t.text = store.phrases[i];
        t.first_part = static_cast<uint32_t>(compiled.parts.size());
        std::string_view rest = t.text;
        while (!rest.empty()) {
            const TemplatePiece piece = next_piece(rest);
            // Filled in place and field by field: a part built aside and copied
            // in, or a piece read back whole from the stores that returned it,
            // waits for those stores to land.
            TemplatePart& part = compiled.parts.emplace_back();
            part.offset = static_cast<uint16_t>(piece.text.data() - t.text.data());
            part.length = static_cast<uint16_t>(piece.text.size());
            if (piece.kind == PieceKind::UNCLOSED) {
                part.kind = PartKind::MISSING_BRACKET;
            } else if (piece.kind == PieceKind::PLACEHOLDER) {
                const auto window = find_class(store, piece.text);
                if (window) {
                    part.kind = PartKind::WORD;
                    part.class_index = static_cast<int8_t>(window->index);
                } else {
                    part.kind = PartKind::UNKNOWN_CLASS;
                }
            }
            ++t.parts;
            if (t.fault != ExpansionFault::NONE) {
                continue;
            }
            if (part.kind == PartKind::MISSING_BRACKET || part.kind == PartKind::UNKNOWN_CLASS) {
                t.fault = part.kind == PartKind::MISSING_BRACKET ? ExpansionFault::MISSING_BRACKET
                                                                 : ExpansionFault::UNKNOWN_CLASS;
                compiled.any_fault = true;
                continue;
            }
            ++t.printed_parts;
            if (part.kind == PartKind::WORD) {
                ++t.draws;
            }
        }
        most_draws = std::max(most_draws, t.draws);
    }
    compiled.jumps = random_jumps(most_draws);
    for (CompiledTemplate& t : compiled.templates) {
        t.words_jump = compiled.jumps[t.draws - 1U];
    }
    return compiled;
}

}  // namespace talkmill
