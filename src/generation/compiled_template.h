// A template compiled once against its store: what its phrase prints, what
// it draws, and the fault where it stops. The expansion is the reference;
// the checker reads templates only in this form.
#pragma once

#include <array>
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

// What one part of a template is: a placeholder; the literals are the bytes between parts.
enum class PartKind : uint8_t {
    WORD,             // a placeholder of a known class: one word drawn from its window
    UNKNOWN_CLASS,    // a placeholder that names no class
    MISSING_BRACKET,  // a '[' with no ']' after it: the rest of the template
};

// One part packed in 32 bits, since a large file has a hundred thousand or more:
// where its '[' stands in its template's text, its name's length, its class
// (WORD: the first class of that name) and its kind, from the low bits up.
struct TemplatePart {
    uint32_t packed = 0;
};

inline constexpr int PART_PLACE_BITS = 9;
inline constexpr int PART_LENGTH_BITS = 9;
inline constexpr int PART_CLASS_BITS = 7;
inline constexpr int PART_KIND_BITS = 2;
inline constexpr int PART_CLASS_SHIFT = PART_PLACE_BITS + PART_LENGTH_BITS;
inline constexpr int PART_KIND_SHIFT = PART_CLASS_SHIFT + PART_CLASS_BITS;
inline constexpr uint32_t PART_PLACE_MASK = (1U << PART_PLACE_BITS) - 1;
inline constexpr uint32_t PART_LENGTH_MASK = (1U << PART_LENGTH_BITS) - 1;
inline constexpr uint32_t PART_CLASS_MASK = (1U << PART_CLASS_BITS) - 1;
static_assert(MAX_RECORD_LENGTH <= PART_PLACE_MASK && MAX_CLASSES <= PART_CLASS_MASK &&
                  PART_KIND_SHIFT + PART_KIND_BITS <= 32,
              "a part's place, length, class and kind fit its word");

// What part is.
inline PartKind part_kind(TemplatePart part) {
    return static_cast<PartKind>(part.packed >> PART_KIND_SHIFT);
}

// The class a WORD part draws from.
inline int16_t part_class(TemplatePart part) {
    return static_cast<int16_t>((part.packed >> PART_CLASS_SHIFT) & PART_CLASS_MASK);
}

// Where part's '[' stands in its template's text.
inline uint32_t part_place(TemplatePart part) { return part.packed & PART_PLACE_MASK; }

// One template: its parts, all of them, in order. A phrase prints those
// before the fault, all WORD parts, and the literals around them, and draws
// once for itself and once for each of them.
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

// Compiles only the templates that the run of seed draws, for a look at that
// run alone: the others are left without parts, and any_fault tells only of
// those drawn.
CompiledTemplates compile_run_templates(const PhraseStore& store, uint16_t seed);

// The parts of a template; the printed ones are the first printed_parts.
inline std::span<const TemplatePart> parts_of(const CompiledTemplates& compiled,
                                              const CompiledTemplate& t) {
    return {compiled.parts.data() + t.first_part, t.parts};
}

// The name of part, of template t: the bytes between its brackets, or all
// after a '[' that has no ']'.
inline std::string_view part_name(const CompiledTemplate& t, TemplatePart part) {
    return t.text.substr(part_place(part) + 1, (part.packed >> PART_PLACE_BITS) & PART_LENGTH_MASK);
}

// The literal before part i of template t: the bytes since the part before
// it or the template's start, up to its '['; with i = t.parts, those after
// the last part. A phrase prints those before parts 0 to t.printed_parts.
inline std::string_view literal_before(const CompiledTemplates& compiled, const CompiledTemplate& t,
                                       uint32_t i) {
    size_t start = 0;
    if (i > 0) {
        const TemplatePart last = compiled.parts[t.first_part + i - 1];
        const std::string_view name = part_name(t, last);
        start = static_cast<size_t>(name.data() + name.size() - t.text.data()) +
                (part_kind(last) == PartKind::MISSING_BRACKET ? 0 : 1);  // its ']'
    }
    const size_t end = i < t.parts ? part_place(compiled.parts[t.first_part + i]) : t.text.size();
    return t.text.substr(start, end - start);
}

// The template a phrase draws when it starts at state, which is left as the draw leaves it.
inline uint32_t draw_template(const CompiledTemplates& compiled, uint32_t& state) {
    state = random_step(state);
    return scale_draw(state, compiled.drawn_among);
}

// What a placeholder whose class holds no words draws: it prints nothing.
inline constexpr uint32_t NO_WORD = UINT32_MAX;

// The word that a state just stepped to draws from the class window of count
// words from start on: scaled into the window, or NO_WORD for an empty class.
inline uint32_t word_drawn(uint32_t state, uint32_t start, uint32_t count) {
    return count == 0 ? NO_WORD : start + scale_draw(state, count);
}

// The word a placeholder draws from that window: state steps once, and a
// class without words still takes its draw.
inline uint32_t draw_word(uint32_t& state, uint32_t start, uint32_t count) {
    state = random_step(state);
    return word_drawn(state, start, count);
}

inline constexpr int16_t NO_FAULT = -1;

// One phrase of a run from state: returns its template, leaves in drawn the
// state the template's draw left and in state the state after the phrase
// (after a template whose fault ends the run, a state no run reaches).
inline uint32_t next_phrase(const CompiledTemplates& compiled, uint32_t& state, uint32_t& drawn) {
    const uint32_t t = draw_template(compiled, state);
    drawn = state;
    state = jump_state(compiled.templates[t].words_jump, state);
    return t;
}

// Follows the run of seed by jumps, one step a phrase: calls visit(phrase,
// t, drawn) for each phrase's template t and the state its draw left, and
// returns the template whose fault ended the run, or NO_FAULT. A store
// without templates prints newlines alone, and visit is never called. The
// step is next_phrase's, written out: through it, the jump is taken before
// visit, and the stats' walk of every run costs a fifth more.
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

// Seeds walk_every_run steps side by side: each phrase's step waits on the
// multiplies of the one before it, and other seeds' steps fill that wait.
inline constexpr uint32_t RUNS_WALKED_AT_ONCE = 16;
static_assert(SEED_COUNT % RUNS_WALKED_AT_ONCE == 0);

// Calls visit(order, t, drawn) for every phrase of every run, as walk_run
// follows each, with order seed * PHRASES_PER_RUN + its place in the run:
// RUNS_WALKED_AT_ONCE seeds at a time, a phrase of each in turn.
template <typename Visit>
void walk_every_run(const CompiledTemplates& compiled, Visit&& visit) {
    if (compiled.templates.empty()) {
        return;
    }
    for (uint32_t first = 0; first < SEED_COUNT; first += RUNS_WALKED_AT_ONCE) {
        std::array<uint32_t, RUNS_WALKED_AT_ONCE> states{};
        for (uint32_t i = 0; i < RUNS_WALKED_AT_ONCE; ++i) {
            states[i] = first + i;
        }
        uint32_t going = (1U << RUNS_WALKED_AT_ONCE) - 1;  // the runs no fault has ended
        for (uint32_t phrase = 0; phrase < PHRASES_PER_RUN && going != 0; ++phrase) {
            for (uint32_t i = 0; i < RUNS_WALKED_AT_ONCE; ++i) {
                if ((going >> i & 1U) == 0) {
                    continue;
                }
                uint32_t drawn = 0;
                const uint32_t t = next_phrase(compiled, states[i], drawn);
                visit((first + i) * PHRASES_PER_RUN + phrase, t, drawn);
                const bool ends = compiled.templates[t].fault != ExpansionFault::NONE;
                going &= ~(static_cast<uint32_t>(ends) << i);
            }
        }
    }
}

}  // namespace talkmill
