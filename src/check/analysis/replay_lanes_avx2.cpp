// The replay's walks in AVX2 lanes: eight seeds a vector, four vectors in
// turn, each phrase one multiply and one add past its template's draw. The
// twins of walk_run and walk_every_run (compiled_template.h) as replay.cpp,
// phrases.cpp and explain.cpp take them.
#include "check/analysis/lanes_avx2.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "generation/phrase_run.h"

namespace talkmill {

namespace {

constexpr int LANES = 8;
constexpr int VECTORS = 4;  // stepped in turn, so that one's gathers wait while others compute
// The states the word pass gathers before it draws their words: enough to
// fill lanes, few enough that a file whose words all print soon stops soon.
constexpr size_t WORD_BATCH = 256;

// The jump after a phrase, by the template drawn: the state after it is
// mul * drawn + add from the state drawn that the template's draw left. A
// multiplier is a power of the odd RANDOM_MULTIPLIER, so it is odd; an even
// one (0) marks a template whose fault ends the run.
constexpr uint32_t FAULT_BIT = 1;

int32_t lane_multiplier(const CompiledTemplate& t) {
    return t.fault != ExpansionFault::NONE ? 0 : static_cast<int32_t>(t.words_jump.multiplier);
}

// The templates' jumps laid out for gathers, one load a lane.
struct GatheredJumps {
    std::vector<int32_t> mul;
    std::vector<int32_t> add;

    __attribute__((target("avx2"))) void jump(__m256i index, __m256i& jump_mul,
                                              __m256i& jump_add) const {
        jump_mul = _mm256_i32gather_epi32(mul.data(), index, sizeof(int32_t));
        jump_add = _mm256_i32gather_epi32(add.data(), index, sizeof(int32_t));
    }
};

// Templates of one number of draws share a jump. When all but a few share
// one, the lanes take that one and compare the index with the few others,
// which spares both gathers: on some processors a gather costs more than
// the rest of a phrase's step.
struct ComparedJumps {
    static constexpr size_t FEW = 8;
    __m256i common_mul;
    __m256i common_add;
    size_t count = 0;
    __m256i templates[FEW];  // each broadcast to every lane
    __m256i mul[FEW];
    __m256i add[FEW];

    __attribute__((target("avx2"))) void jump(__m256i index, __m256i& jump_mul,
                                              __m256i& jump_add) const {
        jump_mul = common_mul;
        jump_add = common_add;
        for (size_t i = 0; i < count; ++i) {
            const __m256i drawn = _mm256_cmpeq_epi32(index, templates[i]);
            jump_mul = _mm256_blendv_epi8(jump_mul, mul[i], drawn);
            jump_add = _mm256_blendv_epi8(jump_add, add[i], drawn);
        }
    }
};

// When a draw chooses among at most LANES templates, their jumps fit a
// register each, and a lane's is picked from it by its template's index.
struct PermutedJumps {
    __m256i mul;
    __m256i add;

    __attribute__((target("avx2"))) void jump(__m256i index, __m256i& jump_mul,
                                              __m256i& jump_add) const {
        jump_mul = _mm256_permutevar8x32_epi32(mul, index);
        jump_add = _mm256_permutevar8x32_epi32(add, index);
    }
};

__attribute__((target("avx2"))) std::optional<PermutedJumps> permuted_jumps(
    const CompiledTemplates& compiled) {
    if (compiled.drawn_among > LANES || compiled.templates.size() < compiled.drawn_among) {
        return std::nullopt;
    }
    alignas(32) std::array<int32_t, LANES> mul{};
    alignas(32) std::array<int32_t, LANES> add{};
    for (size_t t = 0; t < compiled.drawn_among; ++t) {
        mul[t] = lane_multiplier(compiled.templates[t]);
        add[t] = static_cast<int32_t>(compiled.templates[t].words_jump.increment);
    }
    return PermutedJumps{_mm256_load_si256(reinterpret_cast<const __m256i*>(mul.data())),
                         _mm256_load_si256(reinterpret_cast<const __m256i*>(add.data()))};
}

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
__attribute__((target("avx2"))) std::optional<ComparedJumps> compared_jumps(
    const CompiledTemplates& compiled) {
    const auto& templates = compiled.templates;
    // A template's jump is that of its number of draws.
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
    jumps.common_mul = _mm256_set1_epi32(common_mul);
    jumps.common_add = _mm256_set1_epi32(common_add);
    for (size_t t = 0; t < templates.size(); ++t) {
        const int32_t mul = lane_multiplier(templates[t]);
        const auto add = static_cast<int32_t>(templates[t].words_jump.increment);
        if (mul == common_mul && add == common_add) {
            continue;
        }
        if (jumps.count == ComparedJumps::FEW) {
            return std::nullopt;
        }
        jumps.templates[jumps.count] = _mm256_set1_epi32(static_cast<int32_t>(t));
        jumps.mul[jumps.count] = _mm256_set1_epi32(mul);
        jumps.add[jumps.count] = _mm256_set1_epi32(add);
        ++jumps.count;
    }
    return jumps;
}

// What every phrase's step in lanes uses.
struct LaneStep {
    __m256i multiplier;
    __m256i increment;
    __m256i draw_mask;
    __m256i count;
    __m256i fault_bit;
};

__attribute__((target("avx2"))) LaneStep lane_step(uint32_t count) {
    return {_mm256_set1_epi32(static_cast<int>(RANDOM_MULTIPLIER)),
            _mm256_set1_epi32(static_cast<int>(RANDOM_INCREMENT)),
            _mm256_set1_epi32(static_cast<int>(RANDOM_DRAW_MASK)),
            _mm256_set1_epi32(static_cast<int>(count)),
            _mm256_set1_epi32(static_cast<int>(FAULT_BIT))};
}

// The eight seeds of vector v of the block from base on.
__attribute__((target("avx2"))) inline __m256i lane_seeds(uint32_t base, int v) {
    return _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(base) + v * LANES),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Steps eight runs through one phrase: returns the template each draws,
// leaves in drawn the state that draw left and in faulty the lanes whose
// template ends the run, and moves state past the phrase.
template <typename Jumps>
__attribute__((target("avx2"))) inline __m256i step_phrase(const LaneStep& step, const Jumps& jumps,
                                                           __m256i& state, __m256i& drawn,
                                                           __m256i& faulty) {
    drawn = _mm256_add_epi32(_mm256_mullo_epi32(state, step.multiplier), step.increment);
    const __m256i draw =
        _mm256_and_si256(_mm256_srli_epi32(drawn, RANDOM_DRAW_SHIFT), step.draw_mask);
    const __m256i index =
        _mm256_srli_epi32(_mm256_mullo_epi32(draw, step.count), RANDOM_SCALE_SHIFT);
    __m256i jump_mul, jump_add;
    jumps.jump(index, jump_mul, jump_add);
    faulty = _mm256_cmpeq_epi32(_mm256_and_si256(jump_mul, step.fault_bit), _mm256_setzero_si256());
    state = _mm256_add_epi32(_mm256_mullo_epi32(jump_mul, drawn), jump_add);
    return index;
}

// The vectors a pass's walk steps in turn: VECTORS, or the pass's own VECTORS_WALKED.
template <typename Pass>
constexpr int vectors_walked() {
    if constexpr (requires { Pass::VECTORS_WALKED; }) {
        return Pass::VECTORS_WALKED;
    } else {
        return VECTORS;
    }
}

// Follows every run in lanes, vectors_walked vectors of eight seeds a block, phrase
// by phrase by jumps, until each run of the block has ended or printed all
// its phrases. pass is told of each block's start (its first seed) and end, of every phrase's
// template, the state its draw left and the lanes whose run it ends, and of
// each phrase's end; its go_on() false stops the walk before the next block.
// Without FAULTS, no template ends a run, and no lane's fault is kept.
template <bool FAULTS, typename Pass, typename Jumps>
__attribute__((target("avx2"))) void walk_in_lanes(const CompiledTemplates& compiled,
                                                   const Jumps& jumps, Pass& pass) {
    constexpr int vectors = vectors_walked<Pass>();
    static_assert(SEED_COUNT % (LANES * vectors) == 0);
    const LaneStep step = lane_step(compiled.drawn_among);
    const __m256i none = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi32(-1);
    for (uint32_t base = 0; base < SEED_COUNT && pass.go_on(); base += LANES * vectors) {
        __m256i state[vectors], running[vectors];
        for (int v = 0; v < vectors; ++v) {
            state[v] = lane_seeds(base, v);
            running[v] = all;
        }
        pass.start_block(base);
        for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
            __m256i any_running = none;
            for (int v = 0; v < vectors; ++v) {
                __m256i drawn, faulty;
                const __m256i index = step_phrase(step, jumps, state[v], drawn, faulty);
                if constexpr (FAULTS) {
                    pass.phrase(v, index, drawn, _mm256_and_si256(faulty, running[v]), running[v]);
                    running[v] = _mm256_andnot_si256(faulty, running[v]);
                    any_running = _mm256_or_si256(any_running, running[v]);
                } else {
                    pass.phrase(v, index, drawn, none, all);
                }
            }
            pass.phrase_ended();
            if (FAULTS && _mm256_testz_si256(any_running, any_running) != 0) {
                break;
            }
        }
        pass.end_block(base);
    }
}

template <typename Pass, typename Jumps>
void walk_in_lanes(const CompiledTemplates& compiled, const Jumps& jumps, Pass& pass) {
    if (compiled.any_fault) {
        walk_in_lanes<true>(compiled, jumps, pass);
    } else {
        walk_in_lanes<false>(compiled, jumps, pass);
    }
}

// The same walk, with the templates' jumps picked from a register where they
// fit one, compared where few differ, else gathered.
template <typename Pass>
void walk_in_lanes(const CompiledTemplates& compiled, Pass& pass) {
    if (const std::optional<PermutedJumps> permuted = permuted_jumps(compiled)) {
        walk_in_lanes(compiled, *permuted, pass);
    } else if (const std::optional<ComparedJumps> compared = compared_jumps(compiled)) {
        walk_in_lanes(compiled, *compared, pass);
    } else {
        walk_in_lanes(compiled, gathered_jumps(compiled), pass);
    }
}

// The walk's pass for how each run ends: the template of the phrase whose
// fault ended it, stored a block at a time.
struct EndingsPass {
    std::span<int16_t> endings;
    __m256i ending[VECTORS];

    static bool go_on() { return true; }
    __attribute__((target("avx2"))) void start_block(uint32_t) {
        for (__m256i& lanes : ending) {
            lanes = _mm256_set1_epi32(NO_FAULT);
        }
    }
    __attribute__((target("avx2"))) void phrase(int v, __m256i index, __m256i, __m256i ended,
                                                __m256i) {
        ending[v] = _mm256_blendv_epi8(ending[v], index, ended);
    }
    static void phrase_ended() {}
    __attribute__((target("avx2"))) void end_block(uint32_t base) {
        for (int v = 0; v < VECTORS; ++v) {
            const __m256i complete = _mm256_cmpeq_epi32(ending[v], _mm256_set1_epi32(NO_FAULT));
            auto ended = static_cast<uint32_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(complete)) &
                                               ((1 << LANES) - 1));
            if (ended == 0) {
                continue;  // most vectors, when few templates fail
            }
            alignas(32) int32_t lanes[LANES];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), ending[v]);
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
__attribute__((target("avx2"))) void keep_waiting(Waiting& waiting, __m256i index, __m256i drawn,
                                                  __m256i wanted) {
    alignas(32) uint32_t templates[LANES], states[LANES], kept[LANES];
    _mm256_store_si256(reinterpret_cast<__m256i*>(templates), index);
    _mm256_store_si256(reinterpret_cast<__m256i*>(states), drawn);
    _mm256_store_si256(reinterpret_cast<__m256i*>(kept), wanted);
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

// The templates that may still print a word, as the lanes test a draw
// against them: compared one by one while they are few, which spares a
// gather a phrase once most templates have printed all they can.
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
__attribute__((target("avx2"))) inline __m256i may_print_in_lanes(const WordPass& pass,
                                                                  const WantedTemplates& wanted,
                                                                  __m256i index) {
    if (wanted.count > WantedTemplates::FEW) {
        return _mm256_i32gather_epi32(pass.may_print.data(), index, sizeof(int32_t));
    }
    __m256i may_print = _mm256_setzero_si256();
    for (size_t i = 0; i < wanted.count; ++i) {
        may_print =
            _mm256_or_si256(may_print, _mm256_cmpeq_epi32(index, _mm256_set1_epi32(wanted.few[i])));
    }
    return may_print;
}

// The walk's pass for the printed words: the states of phrases whose
// template may still print a word wait, a batch at a time, for their words
// to be drawn side by side.
struct WordsPass {
    WordPass& pass;
    Waiting waiting;
    WantedTemplates wanted;

    bool go_on() const { return pass.unprinted > 0; }
    static void start_block(uint32_t) {}
    __attribute__((target("avx2"))) void phrase(int, __m256i index, __m256i drawn, __m256i,
                                                __m256i running) {
        const __m256i kept = _mm256_and_si256(running, may_print_in_lanes(pass, wanted, index));
        if (_mm256_testz_si256(kept, kept) == 0) {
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

// By a mask of lanes, the permutation that packs those lanes, in order, to
// the start of a vector.
struct PackTable {
    std::array<std::array<int32_t, LANES>, 1U << LANES> lanes{};
};

constexpr PackTable pack_table() {
    PackTable table;
    for (uint32_t mask = 0; mask < (1U << LANES); ++mask) {
        size_t packed = 0;
        for (int lane = 0; lane < LANES; ++lane) {
            if ((mask >> lane & 1U) != 0) {
                table.lanes[mask][packed++] = lane;
            }
        }
    }
    return table;
}

constexpr PackTable PACKED_LANES = pack_table();

// The walk's pass for the phrases of one template: each lane that draws it
// while its run goes on, packed without a branch, a block of seeds by
// places and lanes, handed on in batches. A phrase's vectors are packed
// once all are stepped, so that the count of those packed stays in a
// register and no step waits on the store of the one before.
struct OccurrencesPass {
    // Its step is light: more vectors in turn fill the waits of the walk's
    // multiplies (a twentieth faster than VECTORS).
    static constexpr int VECTORS_WALKED = 8;
    static constexpr size_t BATCH = 1024;
    // A batch's room: a block's phrases past BATCH, and a whole vector stored at its end.
    static constexpr size_t ROOM = BATCH + LANES * VECTORS_WALKED * PHRASES_PER_RUN + LANES;
    OccurrenceBatch take;
    void* context;
    __m256i target;
    std::span<const uint32_t> counts;  // of the words each placeholder draws from, if numbered
    std::vector<uint32_t> states = std::vector<uint32_t>(ROOM);
    std::vector<uint32_t> orders = std::vector<uint32_t>(ROOM);
    std::vector<uint32_t> numbers = std::vector<uint32_t>(counts.empty() ? 0 : ROOM);
    size_t count = 0;
    __m256i first_orders[VECTORS_WALKED]{};  // of the block's lanes: their seeds' first phrase
    __m256i place{};                         // of the phrase in its run, in every lane
    __m256i drawn_at[VECTORS_WALKED]{};      // by vector, for the phrase stepped
    uint32_t hits_at[VECTORS_WALKED]{};

    static bool go_on() { return true; }
    __attribute__((target("avx2"))) void start_block(uint32_t first) {
        for (int v = 0; v < VECTORS_WALKED; ++v) {
            first_orders[v] =
                _mm256_mullo_epi32(lane_seeds(first, v), _mm256_set1_epi32(PHRASES_PER_RUN));
        }
        place = _mm256_setzero_si256();
    }
    __attribute__((target("avx2"))) void phrase(int v, __m256i index, __m256i drawn, __m256i,
                                                __m256i running) {
        const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi32(index, target), running);
        hits_at[v] = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
        drawn_at[v] = drawn;
    }
    __attribute__((target("avx2"))) void phrase_ended() {
        uint32_t* const state_at = states.data();
        uint32_t* const order_at = orders.data();
        size_t packed = count;
        for (int v = 0; v < VECTORS_WALKED; ++v) {
            const uint32_t hits = hits_at[v];
            const __m256i pick = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(PACKED_LANES.lanes[hits].data()));
            const __m256i orders_v = _mm256_add_epi32(first_orders[v], place);
            const __m256i drawn_v = drawn_at[v];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(state_at + packed),
                                _mm256_permutevar8x32_epi32(drawn_v, pick));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(order_at + packed),
                                _mm256_permutevar8x32_epi32(orders_v, pick));
            packed += static_cast<size_t>(std::popcount(hits));
        }
        count = packed;
        place = _mm256_add_epi32(place, _mm256_set1_epi32(1));
    }
    void end_block(uint32_t) {
        if (count >= BATCH) {
            flush();
        }
    }
    // The numbers of the choices of words of the batch's states, eight at a time.
    __attribute__((target("avx2"))) void number() {
        const LaneStep step = lane_step(0);
        for (size_t i = 0; i < count; i += LANES) {
            __m256i state = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states.data() + i));
            __m256i key = _mm256_setzero_si256();
            for (const uint32_t words : counts) {
                state =
                    _mm256_add_epi32(_mm256_mullo_epi32(state, step.multiplier), step.increment);
                const __m256i draw =
                    _mm256_and_si256(_mm256_srli_epi32(state, RANDOM_DRAW_SHIFT), step.draw_mask);
                const __m256i index = _mm256_srli_epi32(
                    _mm256_mullo_epi32(draw, _mm256_set1_epi32(static_cast<int32_t>(words))),
                    RANDOM_SCALE_SHIFT);
                const auto radix = static_cast<int32_t>(std::max(words, 1U));
                key = _mm256_add_epi32(_mm256_mullo_epi32(key, _mm256_set1_epi32(radix)), index);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(numbers.data() + i), key);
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

// The walk's pass for the phrases of a set of templates: each lane whose
// drawn template is wanted while its run goes on, told apart by a bit of
// registers, not a gather, and packed without a branch; handed on in batches.
struct WantedPhrasesPass {
    static constexpr size_t BATCH = 1024;
    static constexpr size_t ROOM = BATCH + LANES * VECTORS * PHRASES_PER_RUN + LANES;
    // One bit a template in 4 registers of 8 lanes of 32 bits.
    static constexpr uint32_t REGISTERS = 4;
    static_assert(MAX_PHRASES <= REGISTERS * LANES * 32);
    KeepPhrases keep;
    void* context;
    bool rare = false;  // a vector's lanes seldom draw a wanted template
    __m256i bits[REGISTERS]{};
    std::vector<uint32_t> templates = std::vector<uint32_t>(ROOM);
    std::vector<uint32_t> states = std::vector<uint32_t>(ROOM);
    std::vector<uint32_t> orders = std::vector<uint32_t>(ROOM);
    size_t count = 0;
    __m256i first_orders[VECTORS]{};  // of the block's lanes: their seeds' first phrase
    __m256i place{};                  // of the phrase in its run, in every lane

    __attribute__((target("avx2")))
    WantedPhrasesPass(std::span<const int32_t> wanted, KeepPhrases keep_phrases, void* keep_context)
        : keep(keep_phrases), context(keep_context) {
        alignas(32) std::array<std::array<uint32_t, LANES>, REGISTERS> words{};
        size_t wanted_count = 0;
        for (size_t t = 0; t < wanted.size(); ++t) {
            if (wanted[t] != 0) {
                words[t / (LANES * 32)][t / 32 % LANES] |= 1U << (t % 32);
                ++wanted_count;
            }
        }
        // One wanted template in this many or fewer: a vector holds one in twenty or fewer.
        constexpr size_t RARE = 160;
        rare = wanted_count * RARE <= wanted.size();
        for (uint32_t r = 0; r < REGISTERS; ++r) {
            bits[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[r].data()));
        }
    }
    // All ones in the lanes whose template, of index, is wanted.
    __attribute__((target("avx2"))) __m256i wanted_lanes(__m256i index) const {
        const __m256i word = _mm256_srli_epi32(index, 5);
        const __m256i register_of = _mm256_srli_epi32(index, 8);
        __m256i picked = _mm256_setzero_si256();
        for (uint32_t r = 0; r < REGISTERS; ++r) {
            const __m256i in_r =
                _mm256_cmpeq_epi32(register_of, _mm256_set1_epi32(static_cast<int32_t>(r)));
            picked = _mm256_blendv_epi8(picked, _mm256_permutevar8x32_epi32(bits[r], word), in_r);
        }
        const __m256i bit = _mm256_and_si256(
            _mm256_srlv_epi32(picked, _mm256_and_si256(index, _mm256_set1_epi32(31))),
            _mm256_set1_epi32(1));
        return _mm256_cmpeq_epi32(bit, _mm256_set1_epi32(1));
    }

    static bool go_on() { return true; }
    __attribute__((target("avx2"))) void start_block(uint32_t first) {
        for (int v = 0; v < VECTORS; ++v) {
            first_orders[v] =
                _mm256_mullo_epi32(lane_seeds(first, v), _mm256_set1_epi32(PHRASES_PER_RUN));
        }
        place = _mm256_setzero_si256();
    }
    __attribute__((target("avx2"))) void phrase(int v, __m256i index, __m256i drawn, __m256i,
                                                __m256i running) {
        const __m256i hit = _mm256_and_si256(wanted_lanes(index), running);
        const auto hits = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
        if (rare && hits == 0) {
            return;  // most vectors, when few templates are wanted; else a branch costs more
        }
        const __m256i pick =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(PACKED_LANES.lanes[hits].data()));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(templates.data() + count),
                            _mm256_permutevar8x32_epi32(index, pick));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(states.data() + count),
                            _mm256_permutevar8x32_epi32(drawn, pick));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(orders.data() + count),
            _mm256_permutevar8x32_epi32(_mm256_add_epi32(first_orders[v], place), pick));
        count += static_cast<size_t>(std::popcount(hits));
    }
    __attribute__((target("avx2"))) void phrase_ended() {
        place = _mm256_add_epi32(place, _mm256_set1_epi32(1));
    }
    void end_block(uint32_t) {
        if (count >= BATCH) {
            flush();
        }
    }
    void flush() {
        keep(context, {templates.data(), count}, {states.data(), count}, {orders.data(), count});
        count = 0;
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

__attribute__((target("avx2"))) void occurrences_in_lanes(const CompiledTemplates& compiled,
                                                          uint32_t target,
                                                          std::span<const uint32_t> counts,
                                                          OccurrenceBatch take, void* context) {
    if (compiled.templates.empty()) {
        return;
    }
    OccurrencesPass pass{take, context, _mm256_set1_epi32(static_cast<int32_t>(target)), counts};
    walk_in_lanes(compiled, pass);
    pass.flush();
}

void wanted_phrases_in_lanes(const CompiledTemplates& compiled, std::span<const int32_t> wanted,
                             KeepPhrases keep, void* context) {
    if (compiled.templates.empty()) {
        return;
    }
    WantedPhrasesPass pass(wanted, keep, context);
    walk_in_lanes(compiled, pass);
    pass.flush();
}

}  // namespace talkmill

#endif
