// Compiles templates with the same walk and lookup the expansion uses.
#include "generation/compiled_template.h"

#include <algorithm>

#include "generation/template_walk.h"

namespace talkmill {

CompiledTemplates compile_templates(const PhraseStore& store) {
    CompiledTemplates compiled;
    compiled.templates.resize(static_cast<size_t>(std::max<int16_t>(store.phrase_count, 0)));
    compiled.drawn_among = store.phrase_count > 0 ? static_cast<uint32_t>(store.phrase_count) : 1;
    uint16_t most_draws = 1;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        CompiledTemplate& t = compiled.templates[static_cast<size_t>(i)];
        t.first_part = static_cast<uint32_t>(compiled.parts.size());
        std::string_view rest = store.phrases[i];
        while (!rest.empty()) {
            const TemplatePiece piece = next_piece(rest);
            TemplatePart part{PartKind::LITERAL, piece.text};
            if (piece.kind == PieceKind::UNCLOSED) {
                part.kind = PartKind::MISSING_BRACKET;
            } else if (piece.kind == PieceKind::PLACEHOLDER) {
                const auto window = find_class(store, piece.text);
                if (window) {
                    part = {PartKind::WORD, piece.text, window->index, window->start,
                            store.class_word_counts[window->index]};
                } else {
                    part.kind = PartKind::UNKNOWN_CLASS;
                }
            }
            compiled.parts.push_back(part);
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
