// A template compiled once against its store: what its phrase prints, what
// it draws, and the fault where it stops. The expansion is the reference;
// the checker reads templates only in this form.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "generation/expansion.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"
#include "phrase_data/line_reader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// What one part of a template is.
enum class PartKind : uint8_t {
    LITERAL,          // bytes written as they are
    WORD,             // a placeholder of a known class: one word drawn from its window
    UNKNOWN_CLASS,    // a placeholder that names no class
    MISSING_BRACKET,  // a '[' with no ']' after it: the rest of the template
};

// One part, where it stands in its template's text: the literal's bytes,
// the placeholder's name, or the rest from the '['. Six bytes, since a
// large file has a hundred thousand or more.
struct TemplatePart {
    uint16_t offset = 0;
    uint16_t length = 0;
    int8_t class_index = -1;  // WORD: the first class of that name
    PartKind kind = PartKind::LITERAL;
};
static_assert(MAX_CLASSES <= INT8_MAX && MAX_RECORD_LENGTH <= UINT16_MAX,
              "a part's class and place fit its fields");

// One template: its parts, all of them, in order; a phrase prints those
// before the fault and draws once for itself and once for each WORD before it.
struct CompiledTemplate {
    std::string_view text;  // the store's template
    uint32_t first_part = 0;
    uint32_t parts = 0;
    uint32_t printed_parts = 0;  // the parts before the fault, or all of them
    uint16_t draws = 1;
    ExpansionFault fault = ExpansionFault::NONE;  // MISSING_BRACKET or UNKNOWN_CLASS, or NONE
    // From the state the template's draw left to the state after the phrase.
    RandomJump words_jump;
};

// Every template of a store, compiled.
struct CompiledTemplates {
    std::vector<CompiledTemplate> templates;  // one per template of the store
    std::vector<TemplatePart> parts;
    std::vector<RandomJump> jumps;  // by number of steps, up to the most draws of a template
    uint32_t drawn_among = 1;       // the count a phrase's template is drawn from; 1 with none
    bool any_fault = false;
};

// Compiles every template of store.
CompiledTemplates compile_templates(const PhraseStore& store);

// The parts of a template; the printed ones are the first printed_parts.
inline std::span<const TemplatePart> parts_of(const CompiledTemplates& compiled,
                                              const CompiledTemplate& t) {
    return {compiled.parts.data() + t.first_part, t.parts};
}

// The bytes of part, of template t.
inline std::string_view part_text(const CompiledTemplate& t, const TemplatePart& part) {
    return t.text.substr(part.offset, part.length);
}

// The template a phrase draws when it starts at state, which is left as the draw leaves it.
inline uint32_t draw_template(const CompiledTemplates& compiled, uint32_t& state) {
    state = random_step(state);
    return scale_draw(state, compiled.drawn_among);
}

inline constexpr int16_t NO_FAULT = -1;

// Follows the run of seed by jumps, one step a phrase: calls visit(phrase,
// t, drawn) for each phrase's template t and the state its draw left, and
// returns the template whose fault ended the run, or NO_FAULT. A store
// without templates prints newlines alone, and visit is never called.
template <typename Visit>
int16_t walk_run(const CompiledTemplates& compiled, uint32_t seed, Visit&& visit) {
    if (compiled.templates.empty()) {
        return NO_FAULT;
    }
    uint32_t state = seed;
    for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
        const uint32_t t = draw_template(compiled, state);
        visit(phrase, t, state);
        const CompiledTemplate& drawn = compiled.templates[t];
        if (drawn.fault != ExpansionFault::NONE) {
            return static_cast<int16_t>(t);
        }
        state = jump_state(drawn.words_jump, state);
    }
    return NO_FAULT;
}

}  // namespace talkmill
