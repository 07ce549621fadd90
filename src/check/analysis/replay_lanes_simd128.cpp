// The replay's walks in WebAssembly's 128-bit lanes, the twins of the AVX2
// walks (replay_lanes_avx2.cpp) in the module built with them: four seeds a
// vector, four vectors in turn, each phrase one multiply and one add past
// its template's draw. WebAssembly has no gather: a lane's load is its own.
#include "check/analysis/lanes_avx2.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "generation/phrase_run.h"

namespace talkmill {

namespace {

constexpr int LANES = 4;
constexpr int VECTORS = 4;  // stepped in turn, so that one's loads wait while others compute
// The states the word pass gathers before it draws their words: enough to
// fill lanes, few enough that a file whose words all print soon stops soon.
constexpr size_t WORD_BATCH = 256;

// As in the AVX2 walks: a multiplier is odd, and 0 marks a template whose
// fault ends the run.
constexpr uint32_t FAULT_BIT = 1;

int32_t lane_multiplier(const CompiledTemplate& t) {
    return t.fault != ExpansionFault::NONE ? 0 : static_cast<int32_t>(t.words_jump.multiplier);
}

// Each lane's entry of table at its index.
inline v128_t gather(const int32_t* table, v128_t index) {
    return wasm_i32x4_make(
        table[wasm_u32x4_extract_lane(index, 0)], table[wasm_u32x4_extract_lane(index, 1)],
        table[wasm_u32x4_extract_lane(index, 2)], table[wasm_u32x4_extract_lane(index, 3)]);
}

// The templates' jumps, loaded a lane at a time.
struct GatheredJumps {
    std::vector<int32_t> mul;
    std::vector<int32_t> add;

    void jump(v128_t index, v128_t& jump_mul, v128_t& jump_add) const {
        jump_mul = gather(mul.data(), index);
        jump_add = gather(add.data(), index);
    }
};

// When all but a few templates share one jump, the lanes take that one and
// compare the index with the few others, which spares the loads.
struct ComparedJumps {
    static constexpr size_t FEW = 8;
    v128_t common_mul;
    v128_t common_add;
    size_t count = 0;
    v128_t templates[FEW];  // each in every lane
    v128_t mul[FEW];
    v128_t add[FEW];

    void jump(v128_t index, v128_t& jump_mul, v128_t& jump_add) const {
        jump_mul = common_mul;
        jump_add = common_add;
        for (size_t i = 0; i < count; ++i) {
            const v128_t drawn = wasm_i32x4_eq(index, templates[i]);
            jump_mul = wasm_v128_bitselect(mul[i], jump_mul, drawn);
            jump_add = wasm_v128_bitselect(add[i], jump_add, drawn);
        }
    }
};

GatheredJumps gathered_jumps(const CompiledTemplates& compiled) {
    GatheredJumps jumps;
    for (const CompiledTemplate& t : compiled.templates) {
        jumps.mul.push_back(lane_multiplier(t));
        jumps.add.push_back(static_cast<int32_t>(t.words_jump.increment));
    }
    return jumps;
}

// The compared jumps of the templates, if all but ComparedJumps::FEW share
// the jump that most templates with no fault take.
std::optional<ComparedJumps> compared_jumps(const CompiledTemplates& compiled) {
    const auto& templates = compiled.templates;
    std::vector<uint32_t> takers(compiled.jumps.size());
    for (const CompiledTemplate& t : templates) {
        takers[t.draws - 1U] += t.fault == ExpansionFault::NONE ? 1 : 0;
    }
    const auto most = std::max_element(takers.begin(), takers.end());
    const RandomJump common =
        *most > 0 ? compiled.jumps[static_cast<size_t>(most - takers.begin())] : RandomJump{0, 0};
    ComparedJumps jumps{};
    const auto common_mul = static_cast<int32_t>(common.multiplier);
    const auto common_add = static_cast<int32_t>(common.increment);
    jumps.common_mul = wasm_i32x4_splat(common_mul);
    jumps.common_add = wasm_i32x4_splat(common_add);
    for (size_t t = 0; t < templates.size(); ++t) {
        const int32_t mul = lane_multiplier(templates[t]);
        const auto add = static_cast<int32_t>(templates[t].words_jump.increment);
        if (mul == common_mul && add == common_add) {
            continue;
        }
        if (jumps.count == ComparedJumps::FEW) {
            return std::nullopt;
        }
        jumps.templates[jumps.count] = wasm_i32x4_splat(static_cast<int32_t>(t));
        jumps.mul[jumps.count] = wasm_i32x4_splat(mul);
        jumps.add[jumps.count] = wasm_i32x4_splat(add);
        ++jumps.count;
    }
    return jumps;
}

// What every phrase's step in lanes uses.
struct LaneStep {
    v128_t multiplier;
    v128_t increment;
    v128_t draw_mask;
    v128_t count;
    v128_t fault_bit;
};

LaneStep lane_step(uint32_t count) {
    return {wasm_u32x4_splat(RANDOM_MULTIPLIER), wasm_u32x4_splat(RANDOM_INCREMENT),
            wasm_u32x4_splat(RANDOM_DRAW_MASK), wasm_u32x4_splat(count),
            wasm_u32x4_splat(FAULT_BIT)};
}

// The four seeds of vector v of the block from base on.
inline v128_t lane_seeds(uint32_t base, int v) {
    return wasm_i32x4_add(wasm_u32x4_splat(base + static_cast<uint32_t>(v * LANES)),
                          wasm_i32x4_const(0, 1, 2, 3));
}

// Steps four runs through one phrase: returns the template each draws,
// leaves in drawn the state that draw left and in faulty the lanes whose
// template ends the run, and moves state past the phrase.
template <typename Jumps>
inline v128_t step_phrase(const LaneStep& step, const Jumps& jumps, v128_t& state, v128_t& drawn,
                          v128_t& faulty) {
    drawn = wasm_i32x4_add(wasm_i32x4_mul(state, step.multiplier), step.increment);
    const v128_t draw = wasm_v128_and(wasm_u32x4_shr(drawn, RANDOM_DRAW_SHIFT), step.draw_mask);
    const v128_t index = wasm_u32x4_shr(wasm_i32x4_mul(draw, step.count), RANDOM_SCALE_SHIFT);
    v128_t jump_mul, jump_add;
    jumps.jump(index, jump_mul, jump_add);
    faulty = wasm_i32x4_eq(wasm_v128_and(jump_mul, step.fault_bit), wasm_i32x4_splat(0));
    state = wasm_i32x4_add(wasm_i32x4_mul(jump_mul, drawn), jump_add);
    return index;
}

template <typename Pass>
constexpr int vectors_walked() {
    if constexpr (requires { Pass::VECTORS_WALKED; }) {
        return Pass::VECTORS_WALKED;
    } else {
        return VECTORS;
    }
}

// Follows every run in lanes, a block of seeds at a time, phrase by phrase
// by jumps, until each run of the block has ended or printed all its
// phrases; pass is told as in the AVX2 walk.
template <typename Pass, typename Jumps>
void walk_in_lanes(const CompiledTemplates& compiled, const Jumps& jumps, Pass& pass) {
    constexpr int vectors = vectors_walked<Pass>();
    static_assert(SEED_COUNT % (LANES * vectors) == 0);
    const LaneStep step = lane_step(compiled.drawn_among);
    for (uint32_t base = 0; base < SEED_COUNT && pass.go_on(); base += LANES * vectors) {
        v128_t state[vectors], running[vectors];
        for (int v = 0; v < vectors; ++v) {
            state[v] = lane_seeds(base, v);
            running[v] = wasm_i32x4_splat(-1);
        }
        pass.start_block(base);
        for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
            v128_t any_running = wasm_i32x4_splat(0);
            for (int v = 0; v < vectors; ++v) {
                v128_t drawn, faulty;
                const v128_t index = step_phrase(step, jumps, state[v], drawn, faulty);
                pass.phrase(v, index, drawn, wasm_v128_and(faulty, running[v]), running[v]);
                running[v] = wasm_v128_andnot(running[v], faulty);
                any_running = wasm_v128_or(any_running, running[v]);
            }
            pass.phrase_ended();
            if (!wasm_v128_any_true(any_running)) {
                break;
            }
        }
        pass.end_block(base);
    }
}

template <typename Pass>
void walk_in_lanes(const CompiledTemplates& compiled, Pass& pass) {
    if (const std::optional<ComparedJumps> compared = compared_jumps(compiled)) {
        walk_in_lanes(compiled, *compared, pass);
    } else {
        walk_in_lanes(compiled, gathered_jumps(compiled), pass);
    }
}

// The walk's pass for how each run ends.
struct EndingsPass {
    std::span<int16_t> endings;
    v128_t ending[VECTORS];

    static bool go_on() { return true; }
    void start_block(uint32_t) {
        for (v128_t& lanes : ending) {
            lanes = wasm_i32x4_splat(NO_FAULT);
        }
    }
    void phrase(int v, v128_t index, v128_t, v128_t ended, v128_t) {
        ending[v] = wasm_v128_bitselect(index, ending[v], ended);
    }
    static void phrase_ended() {}
    void end_block(uint32_t base) {
        for (int v = 0; v < VECTORS; ++v) {
            const v128_t complete = wasm_i32x4_eq(ending[v], wasm_i32x4_splat(NO_FAULT));
            auto ended = ~wasm_i32x4_bitmask(complete) & ((1U << LANES) - 1);
            if (ended == 0) {
                continue;
            }
            alignas(16) int32_t lanes[LANES];
            wasm_v128_store(lanes, ending[v]);
            for (; ended != 0; ended &= ended - 1) {
                const int lane = std::countr_zero(ended);
                endings[base + static_cast<uint32_t>(v * LANES + lane)] =
                    static_cast<int16_t>(lanes[lane]);
            }
        }
    }
};

// The states that templates' draws left, gathered by template until their
// words are drawn side by side.
struct Waiting {
    std::vector<std::vector<uint32_t>> states;  // by template
    std::vector<uint32_t> templates;            // those with states, in the order they came
    size_t count = 0;
};

void print_waiting_words(WordPass& pass, Waiting& waiting) {
    for (const uint32_t t : waiting.templates) {
        if (pass.may_print[t] != 0) {
            print_words(pass, t, waiting.states[t]);
        }
        waiting.states[t].clear();
    }
    waiting.templates.clear();
    waiting.count = 0;
}

// Keeps the lanes' states in wanted, those of runs still going whose template may print a word.
void keep_waiting(Waiting& waiting, v128_t index, v128_t drawn, v128_t wanted) {
    alignas(16) uint32_t templates[LANES], states[LANES], kept[LANES];
    wasm_v128_store(templates, index);
    wasm_v128_store(states, drawn);
    wasm_v128_store(kept, wanted);
    for (int lane = 0; lane < LANES; ++lane) {
        if (kept[lane] == 0) {
            continue;
        }
        std::vector<uint32_t>& of_template = waiting.states[templates[lane]];
        if (of_template.empty()) {
            waiting.templates.push_back(templates[lane]);
        }
        of_template.push_back(states[lane]);
        ++waiting.count;
    }
}

// The templates that may still print a word, compared one by one while they are few.
struct WantedTemplates {
    static constexpr size_t FEW = 4;
    size_t count = 0;
    std::array<int32_t, FEW> few{};
};

WantedTemplates wanted_templates(const WordPass& pass) {
    WantedTemplates wanted;
    for (size_t t = 0; t < pass.may_print.size(); ++t) {
        if (pass.may_print[t] != 0) {
            if (wanted.count < WantedTemplates::FEW) {
                wanted.few[wanted.count] = static_cast<int32_t>(t);
            }
            ++wanted.count;
        }
    }
    return wanted;
}

// The lanes whose drawn template, of index, may still print a word.
inline v128_t may_print_in_lanes(const WordPass& pass, const WantedTemplates& wanted,
                                 v128_t index) {
    if (wanted.count > WantedTemplates::FEW) {
        return gather(pass.may_print.data(), index);
    }
    v128_t may_print = wasm_i32x4_splat(0);
    for (size_t i = 0; i < wanted.count; ++i) {
        may_print = wasm_v128_or(may_print, wasm_i32x4_eq(index, wasm_i32x4_splat(wanted.few[i])));
    }
    return may_print;
}

// The walk's pass for the printed words.
struct WordsPass {
    WordPass& pass;
    Waiting waiting;
    WantedTemplates wanted;

    bool go_on() const { return pass.unprinted > 0; }
    static void start_block(uint32_t) {}
    void phrase(int, v128_t index, v128_t drawn, v128_t, v128_t running) {
        const v128_t kept = wasm_v128_and(running, may_print_in_lanes(pass, wanted, index));
        if (wasm_v128_any_true(kept)) {
            keep_waiting(waiting, index, drawn, kept);
        }
    }
    void phrase_ended() {
        if (waiting.count >= WORD_BATCH) {
            print_waiting_words(pass, waiting);
            wanted = wanted_templates(pass);
        }
    }
    static void end_block(uint32_t) {}
};

// By a mask of lanes, the byte shuffle that packs those lanes, in order, to
// the start of a vector.
struct PackTable {
    std::array<std::array<uint8_t, 4 * LANES>, 1U << LANES> bytes{};
};

constexpr PackTable pack_table() {
    PackTable table;
    for (uint32_t mask = 0; mask < (1U << LANES); ++mask) {
        size_t packed = 0;
        for (int lane = 0; lane < LANES; ++lane) {
            if ((mask >> lane & 1U) != 0) {
                for (int byte = 0; byte < 4; ++byte) {
                    table.bytes[mask][packed * 4 + static_cast<size_t>(byte)] =
                        static_cast<uint8_t>(lane * 4 + byte);
                }
                ++packed;
            }
        }
    }
    return table;
}

constexpr PackTable PACKED_LANES = pack_table();

// The walk's pass for the phrases of one template: each lane that draws it
// while its run goes on, packed without a branch, handed on in batches.
struct OccurrencesPass {
    static constexpr int VECTORS_WALKED = 8;
    static constexpr size_t BATCH = 1024;
    // A batch's room: a block's phrases past BATCH, and a whole vector stored at its end.
    static constexpr size_t ROOM = BATCH + LANES * VECTORS_WALKED * PHRASES_PER_RUN + LANES;
    OccurrenceBatch take;
    void* context;
    v128_t target;
    std::span<const uint32_t> counts;  // of the words each placeholder draws from, if numbered
    std::vector<uint32_t> states = std::vector<uint32_t>(ROOM);
    std::vector<uint32_t> orders = std::vector<uint32_t>(ROOM);
    std::vector<uint32_t> numbers = std::vector<uint32_t>(counts.empty() ? 0 : ROOM);
    size_t count = 0;
    v128_t first_orders[VECTORS_WALKED]{};  // of the block's lanes: their seeds' first phrase
    v128_t place{};                         // of the phrase in its run, in every lane

    static bool go_on() { return true; }
    void start_block(uint32_t first) {
        for (int v = 0; v < VECTORS_WALKED; ++v) {
            first_orders[v] =
                wasm_i32x4_mul(lane_seeds(first, v), wasm_i32x4_splat(PHRASES_PER_RUN));
        }
        place = wasm_i32x4_splat(0);
    }
    void phrase(int v, v128_t index, v128_t drawn, v128_t, v128_t running) {
        const v128_t hit = wasm_v128_and(wasm_i32x4_eq(index, target), running);
        const uint32_t hits = wasm_i32x4_bitmask(hit);
        const v128_t pick = wasm_v128_load(PACKED_LANES.bytes[hits].data());
        wasm_v128_store(states.data() + count, wasm_i8x16_swizzle(drawn, pick));
        wasm_v128_store(orders.data() + count,
                        wasm_i8x16_swizzle(wasm_i32x4_add(first_orders[v], place), pick));
        count += static_cast<size_t>(std::popcount(hits));
    }
    void phrase_ended() { place = wasm_i32x4_add(place, wasm_i32x4_splat(1)); }
    void end_block(uint32_t) {
        if (count >= BATCH) {
            flush();
        }
    }
    // The numbers of the choices of words of the batch's states, four at a time.
    void number() {
        const LaneStep step = lane_step(0);
        for (size_t i = 0; i < count; i += LANES) {
            v128_t state = wasm_v128_load(states.data() + i);
            v128_t key = wasm_i32x4_splat(0);
            for (const uint32_t words : counts) {
                state = wasm_i32x4_add(wasm_i32x4_mul(state, step.multiplier), step.increment);
                const v128_t draw =
                    wasm_v128_and(wasm_u32x4_shr(state, RANDOM_DRAW_SHIFT), step.draw_mask);
                const v128_t index = wasm_u32x4_shr(wasm_i32x4_mul(draw, wasm_u32x4_splat(words)),
                                                    RANDOM_SCALE_SHIFT);
                key = wasm_i32x4_add(wasm_i32x4_mul(key, wasm_u32x4_splat(std::max(words, 1U))),
                                     index);
            }
            wasm_v128_store(numbers.data() + i, key);
        }
    }
    void flush() {
        if (!counts.empty()) {
            number();
        }
        take({states.data(), count}, {orders.data(), count},
             {numbers.data(), counts.empty() ? 0 : count}, context);
        count = 0;
    }
};

// The walk's pass for the phrases of a set of templates, in the order of
// seeds and places, handed on in batches.
struct WantedPhrasesPass {
    static constexpr size_t BATCH = 1024;
    std::span<const int32_t> wanted;
    KeepPhrases keep;
    void* context;
    uint32_t base = 0;
    uint32_t place = 0;
    std::vector<uint32_t> templates{};
    std::vector<uint32_t> states{};
    std::vector<uint32_t> orders{};

    static bool go_on() { return true; }
    void start_block(uint32_t first) {
        base = first;
        place = 0;
    }
    void phrase(int v, v128_t index, v128_t drawn, v128_t, v128_t running) {
        const v128_t hit = wasm_v128_and(gather(wanted.data(), index), running);
        uint32_t hits = wasm_i32x4_bitmask(hit);
        if (hits == 0) {
            return;
        }
        alignas(16) uint32_t lane_templates[LANES], lane_states[LANES];
        wasm_v128_store(lane_templates, index);
        wasm_v128_store(lane_states, drawn);
        for (; hits != 0; hits &= hits - 1) {
            const int lane = std::countr_zero(hits);
            const uint32_t seed = base + static_cast<uint32_t>(v * LANES + lane);
            templates.push_back(lane_templates[lane]);
            states.push_back(lane_states[lane]);
            orders.push_back(seed * PHRASES_PER_RUN + place);
        }
    }
    void phrase_ended() { ++place; }
    void end_block(uint32_t) {
        if (templates.size() >= BATCH) {
            flush();
        }
    }
    void flush() {
        keep(context, templates, states, orders);
        templates.clear();
        states.clear();
        orders.clear();
    }
};

}  // namespace

void endings_in_lanes(const CompiledTemplates& compiled, std::span<int16_t> endings) {
    EndingsPass pass{endings, {}};
    walk_in_lanes(compiled, pass);
}

void words_in_lanes(WordPass& pass) {
    WordsPass words{pass, {}, wanted_templates(pass)};
    words.waiting.states.resize(pass.compiled.templates.size());
    walk_in_lanes(pass.compiled, words);
    print_waiting_words(pass, words.waiting);
}

void occurrences_in_lanes(const CompiledTemplates& compiled, uint32_t target,
                          std::span<const uint32_t> counts, OccurrenceBatch take, void* context) {
    if (compiled.templates.empty()) {
        return;
    }
    OccurrencesPass pass{take, context, wasm_u32x4_splat(target), counts};
    walk_in_lanes(compiled, pass);
    pass.flush();
}

void wanted_phrases_in_lanes(const CompiledTemplates& compiled, std::span<const int32_t> wanted,
                             KeepPhrases keep, void* context) {
    if (compiled.templates.empty()) {
        return;
    }
    WantedPhrasesPass pass{wanted, keep, context};
    walk_in_lanes(compiled, pass);
    pass.flush();
}

}  // namespace talkmill

#endif
