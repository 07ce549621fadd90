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
            PartKind kind = PartKind::LITERAL;
            int8_t class_index = -1;
            if (piece.kind == PieceKind::UNCLOSED) {
                kind = PartKind::MISSING_BRACKET;
            } else if (piece.kind == PieceKind::PLACEHOLDER) {
                const ClassSlot* slot = find_class_slot(store, piece.text);
                kind = slot != nullptr ? PartKind::WORD : PartKind::UNKNOWN_CLASS;
                class_index = static_cast<int8_t>(slot != nullptr ? slot->index_plus_one - 1 : -1);
            }
            compiled.parts.push_back({static_cast<uint16_t>(piece.text.data() - t.text.data()),
                                      static_cast<uint16_t>(piece.text.size()), class_index, kind});
            ++t.parts;
            if (t.fault != ExpansionFault::NONE) {
                continue;
            }
            if (kind == PartKind::MISSING_BRACKET || kind == PartKind::UNKNOWN_CLASS) {
                t.fault = kind == PartKind::MISSING_BRACKET ? ExpansionFault::MISSING_BRACKET
                                                            : ExpansionFault::UNKNOWN_CLASS;
                compiled.any_fault = true;
                continue;
            }
            ++t.printed_parts;
            if (kind == PartKind::WORD) {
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
