// Compiles templates with the same walk and lookup the expansion uses.
#include "generation/compiled_template.h"

#include <algorithm>

#include "generation/template_walk.h"

namespace talkmill {

namespace {

// A part's word, built whole so that the part is stored at once.
TemplatePart packed_part(size_t place, size_t name_length, int class_index, PartKind kind) {
    return {static_cast<uint32_t>(place) | static_cast<uint32_t>(name_length) << PART_PLACE_BITS |
            static_cast<uint32_t>(class_index) << PART_CLASS_SHIFT |
            static_cast<uint32_t>(kind) << PART_KIND_SHIFT};
}

// Template i of store, its parts put after those in compiled. In line, in
// the loop over a file's templates.
inline CompiledTemplate compiled_template(const PhraseStore& store, int16_t i,
                                          CompiledTemplates& compiled) {
    // Counted in a local, which a part's store cannot overwrite as it could the template's.
    CompiledTemplate t;
    t.text = store.phrases[i];
    t.first_part = static_cast<uint32_t>(compiled.parts.size());
    std::string_view rest = t.text;
    while (!rest.empty()) {
        const TemplatePiece piece = next_piece(rest);
        if (piece.kind == PieceKind::LITERAL) {
            continue;
        }
        // A placeholder's piece is its name, an unclosed one's all from its '['.
        const auto at = static_cast<size_t>(piece.text.data() - t.text.data());
        PartKind kind = PartKind::MISSING_BRACKET;
        TemplatePart part = packed_part(at, piece.text.size() - 1, 0, kind);
        if (piece.kind == PieceKind::PLACEHOLDER) {
            const ClassSlot* slot = find_class_slot(store, piece.text);
            kind = slot != nullptr ? PartKind::WORD : PartKind::UNKNOWN_CLASS;
            const int class_index = slot != nullptr ? slot->index_plus_one - 1 : 0;
            part = packed_part(at - 1, piece.text.size(), class_index, kind);
        }
        compiled.parts.push_back(part);
        ++t.parts;
        if (t.fault != ExpansionFault::NONE) {
            continue;
        }
        if (kind != PartKind::WORD) {
            t.fault = kind == PartKind::MISSING_BRACKET ? ExpansionFault::MISSING_BRACKET
                                                        : ExpansionFault::UNKNOWN_CLASS;
            compiled.any_fault = true;
            continue;
        }
        ++t.printed_parts;
        ++t.draws;
    }
    return t;
}

}  // namespace

CompiledTemplates compile_templates(const PhraseStore& store) {
    CompiledTemplates compiled;
    compiled.templates.resize(static_cast<size_t>(std::max<int16_t>(store.phrase_count, 0)));
    compiled.drawn_among = store.phrase_count > 0 ? static_cast<uint32_t>(store.phrase_count) : 1;
    // A part takes two bytes or more but for a last '[' alone: reserved once,
    // the parts are never copied, and pages beyond those written are never touched.
    size_t most_parts = 0;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        most_parts += (store.phrases[i].size() + 1) / 2;
    }
    compiled.parts.reserve(most_parts);
    uint16_t most_draws = 1;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        const CompiledTemplate t = compiled_template(store, i, compiled);
        most_draws = std::max(most_draws, t.draws);
        compiled.templates[static_cast<size_t>(i)] = t;
    }
    compiled.jumps = random_jumps(most_draws);
    for (CompiledTemplate& t : compiled.templates) {
        t.words_jump = compiled.jumps[t.draws - 1U];
    }
    return compiled;
}

CompiledTemplates compile_run_templates(const PhraseStore& store, uint16_t seed) {
    CompiledTemplates compiled;
    compiled.templates.resize(static_cast<size_t>(std::max<int16_t>(store.phrase_count, 0)));
    compiled.drawn_among = store.phrase_count > 0 ? static_cast<uint32_t>(store.phrase_count) : 1;
    // A template draws at most once for itself and once for each two bytes.
    const std::vector<RandomJump> jumps = random_jumps(MAX_RECORD_LENGTH / 2 + 1);
    std::vector<bool> done(compiled.templates.size(), false);
    uint16_t most_draws = 1;
    // The walk reads a template just after it is drawn, once compiled here.
    walk_run(compiled, seed, [&](int, uint32_t t, uint32_t) {
        if (done[t]) {
            return;
        }
        done[t] = true;
        CompiledTemplate compiled_t = compiled_template(store, static_cast<int16_t>(t), compiled);
        compiled_t.words_jump = jumps[compiled_t.draws - 1U];
        most_draws = std::max(most_draws, compiled_t.draws);
        compiled.templates[t] = compiled_t;
    });
    compiled.jumps.assign(jumps.begin(), jumps.begin() + most_draws + 1);
    return compiled;
}

}  // namespace talkmill
