// What the analysis reads of a template: its shape, the literal its phrase
// starts with and, for each placeholder it prints, the class window it draws
// from and the literal after it; the phrase a shape prints from a state; and
// phrases filed by template.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generation/compiled_template.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// A placeholder that a phrase prints, and the literal after it, up to the next one.
struct ShapeStep {
    int16_t class_index = 0;
    uint32_t start = 0;  // the class window's
    uint32_t count = 0;  // 0: an empty class, whose draw prints nothing
    uint32_t radix = 1;  // the choices it draws among: count, or 1 for an empty class
    std::string_view after;
};

// What a phrase of a template prints: lead, then its steps in turn, step i
// the template's part i. A template with a fault keeps the steps before it.
struct TemplateShape {
    std::string_view lead;
    std::vector<ShapeStep> steps;
};

// The shape of template t of store, compiled.
TemplateShape template_shape(const PhraseStore& store, const CompiledTemplates& compiled,
                             uint32_t t);

// Calls word(step, w) for the word w that each step of shape draws from
// state, the state its template's draw left (NO_WORD for an empty class).
template <typename Word>
void draw_shape(const TemplateShape& shape, uint32_t state, Word&& word) {
    for (const ShapeStep& step : shape.steps) {
        word(step, draw_word(state, step.start, step.count));
    }
}

// Makes in text the phrase that shape prints from state, in the room text has.
void make_shape_text(const PhraseStore& store, const TemplateShape& shape, uint32_t state,
                     std::string& text);

// The phrase that shape prints from state.
std::string shape_text(const PhraseStore& store, const TemplateShape& shape, uint32_t state);

// Whether the phrase that shape prints from state is text, compared as it is drawn.
bool shape_prints(const PhraseStore& store, const TemplateShape& shape, uint32_t state,
                  std::string_view text);

// Files phrases by template: walk(found) calls found(t, phrase...) for each
// phrase in turn, and is called twice, once to count each template's and
// once to file them. Sets first[t] to where template t's phrases begin (and
// first[template_count] to their end), and calls put(at, phrase...) with the
// place at where each goes, in the order walk found them.
template <typename Walk, typename Put>
void file_by_template(uint32_t template_count, std::vector<uint32_t>& first, Walk&& walk,
                      Put&& put) {
    first.assign(template_count + 1, 0);
    walk([&first](uint32_t t, auto&&...) { ++first[t + 1]; });
    for (uint32_t t = 0; t < template_count; ++t) {
        first[t + 1] += first[t];
    }
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    walk([&next, &put](uint32_t t, auto&&... phrase) { put(next[t]++, phrase...); });
}

// The same for phrases whose templates are given in turn: calls put(at, i)
// for phrase i, of template templates[i].
template <typename Put>
void file_by_template(std::span<const uint16_t> templates, uint32_t template_count,
                      std::vector<uint32_t>& first, Put&& put) {
    file_by_template(
        template_count, first,
        [templates](auto&& found) {
            for (size_t i = 0; i < templates.size(); ++i) {
                found(templates[i], i);
            }
        },
        put);
}

}  // namespace talkmill
