// Templates' shapes, read off their compiled parts, and the phrases they print.
#include "check/analysis/template_shape.h"

#include <algorithm>

namespace talkmill {

TemplateShape template_shape(const PhraseStore& store, const CompiledTemplates& compiled,
                             uint32_t t) {
    const CompiledTemplate& drawn = compiled.templates[t];
    TemplateShape shape;
    shape.lead = literal_before(compiled, drawn, 0);
    shape.steps.reserve(drawn.printed_parts);
    for (uint32_t i = 0; i < drawn.printed_parts; ++i) {
        const int16_t k = part_class(compiled.parts[drawn.first_part + i]);
        ShapeStep step;
        step.class_index = k;
        step.start = static_cast<uint32_t>(store.class_starts[k]);
        step.count = static_cast<uint32_t>(store.class_word_counts[k]);
        step.radix = std::max(step.count, 1U);
        step.after = literal_before(compiled, drawn, i + 1);
        shape.steps.push_back(step);
    }
    return shape;
}

void make_shape_text(const PhraseStore& store, const TemplateShape& shape, uint32_t state,
                     std::string& text) {
    text = shape.lead;
    draw_shape(shape, state, [&](const ShapeStep& step, uint32_t w) {
        if (w != NO_WORD) {
            text += store.words[w];
        }
        text += step.after;
    });
}

std::string shape_text(const PhraseStore& store, const TemplateShape& shape, uint32_t state) {
    // Drawn twice, to take the room once.
    size_t length = shape.lead.size();
    draw_shape(shape, state, [&](const ShapeStep& step, uint32_t w) {
        length += (w != NO_WORD ? store.words[w].size() : 0) + step.after.size();
    });
    std::string text;
    text.reserve(length);
    make_shape_text(store, shape, state, text);
    return text;
}

bool shape_prints(const PhraseStore& store, const TemplateShape& shape, uint32_t state,
                  std::string_view text) {
    const auto next = [&text](std::string_view piece) {
        const bool starts = text.starts_with(piece);
        text.remove_prefix(starts ? piece.size() : 0);
        return starts;
    };
    if (!next(shape.lead)) {
        return false;
    }
    for (const ShapeStep& step : shape.steps) {
        const uint32_t w = draw_word(state, step.start, step.count);
        if ((w != NO_WORD && !next(store.words[w])) || !next(step.after)) {
            return false;
        }
    }
    return text.empty();
}

}  // namespace talkmill
