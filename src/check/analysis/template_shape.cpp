// Templates' shapes, read off their compiled parts, and the phrases they print.
#include "check/analysis/template_shape.h"

#include <algorithm>
#include <span>

namespace talkmill {

TemplateShape template_shape(const PhraseStore& store, const CompiledTemplates& compiled,
                             uint32_t t) {
    const CompiledTemplate& drawn = compiled.templates[t];
    const std::span<const TemplatePart> parts = parts_of(compiled, drawn);
    TemplateShape shape;
    // Sized before the loop because literal points into these steps; growing the vector later
    // would leave that pointer dangling.
    shape.steps.resize(drawn.printed_parts);
    // The literals as literal_before cuts them, in one pass: a printed part
    // is a WORD part, closed by its ']'.
    size_t start = 0;
    // Points at where the next literal goes: the lead first, then the after of the step just read.
    std::string_view* literal = &shape.lead;
    for (uint32_t i = 0; i < drawn.printed_parts; ++i) {
        const TemplatePart part = parts[i];
        const size_t place = part_place(part);
        *literal = drawn.text.substr(start, place - start);
        const std::string_view name = part_name(drawn, part);
        // The name is a view into drawn.text, so its end gives an offset there, and 1 more skips
        // the ']'. In "Go [x] on" the name ends at 5, so the next literal starts at 6.
        start = static_cast<size_t>(name.data() + name.size() - drawn.text.data()) + 1;
        const int16_t k = part_class(part);
        ShapeStep& step = shape.steps[i];
        step.class_index = k;
        step.start = static_cast<uint32_t>(store.class_starts[k]);
        step.count = static_cast<uint32_t>(store.class_word_counts[k]);
        step.radix = std::max(step.count, 1U);
        literal = &step.after;
    }
    // The last literal stops at the first part that is not printed, if there is one, and otherwise
    // runs to the end of the text.
    const size_t end = drawn.printed_parts < drawn.parts ? part_place(parts[drawn.printed_parts])
                                                         : drawn.text.size();
    *literal = drawn.text.substr(start, end - start);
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
    // draw_shape takes state by value, so this pass leaves it unchanged and make_shape_text draws
    // the same words again.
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
    // Cuts piece off the front of text when it is there, so text is always what is still to be
    // matched. Only the local view shrinks.
    const auto next = [&text](std::string_view piece) {
        const bool starts = text.starts_with(piece);
        text.remove_prefix(starts ? piece.size() : 0);
        return starts;
    };
    if (!next(shape.lead)) {
        return false;
    }
    for (const ShapeStep& step : shape.steps) {
        // Drawn for an empty class too, as in draw_shape, so that both take the same draws in the
        // same order.
        const uint32_t w = draw_word(state, step.start, step.count);
        if ((w != NO_WORD && !next(store.words[w])) || !next(step.after)) {
            return false;
        }
    }
    // Bytes left over mean that text is longer than the phrase, which is no match.
    return text.empty();
}

}  // namespace talkmill
