// The replay by arithmetic. The state after k steps from s is A_k * s + C_k
// (mod 2^32), so a phrase that takes k draws is one multiply and one add.
// Seeds are stepped side by side: in AVX2 lanes where the processor has
// them, one at a time otherwise.
#include "check/replay.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "check/lanes.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace talkmill {

namespace {

// Finds how each seed's run ends and which words the runs print, without expanding any text.
// make_jumps turns the template plans into a table; the replays then repeat two steps, picking a
// template from the state and jumping past its phrase, until a fault or the last phrase.
// replay_endings chooses how the seeds are stepped, replay_all_runs counts the endings by
// template, and replay_words also draws the words. replay_run is the exception: it expands one
// seed's run for real, through a buffer drained to a stream.
constexpr size_t REPLAY_BUFFER_SIZE = 1024;

// Hands what a replayed run printed on to the stream behind the sink.
bool drain_to_stream(OutputSink& sink) {
    const bool written =
        std::fwrite(sink.data, 1, sink.size, static_cast<FILE*>(sink.owner)) == sink.size;
    // Emptied even after a short write, and only once the size has been compared above.
    sink.size = 0;
    return written;
}

// A template's jump: the state after its phrase is mul * state + add. A
// multiplier is a power of the odd RANDOM_MULTIPLIER, so it is odd; an even
// one (0) marks a template whose fault ends the run.
struct Jumps {
    std::array<uint32_t, MAX_PHRASES> mul{};
    std::array<uint32_t, MAX_PHRASES> add{};
    uint32_t count = 1;  // templates drawn among; with none, every phrase takes its draw
};

constexpr uint32_t FAULT_BIT = 1;

// On the heap, so that the checker runs on the program's small stack.
std::unique_ptr<Jumps> make_jumps(const std::array<TemplatePlan, MAX_PHRASES>& plans,
                                  int16_t phrase_count) {
    auto made = std::make_unique<Jumps>();
    Jumps& jumps = *made;
    jumps.count = phrase_count > 0 ? static_cast<uint32_t>(phrase_count) : 1;
    uint16_t most_draws = 1;
    for (uint32_t i = 0; i < jumps.count; ++i) {
        most_draws = std::max(most_draws, plans[i].draws);
    }
    // The table must reach the largest draw count, as it is indexed by draws below. With
    // multiplier m and increment c, two draws give m * (m * s + c) + c, so the entry for 2 is m *
    // m and m * c + c.
    const std::vector<RandomJump> steps = random_jumps(most_draws);
    for (uint32_t i = 0; i < jumps.count; ++i) {
        const TemplatePlan& plan = plans[i];
        if (plan.faulty) {
            continue;  // mul stays 0
        }
        jumps.mul[i] = steps[plan.draws].multiplier;
        jumps.add[i] = steps[plan.draws].increment;
    }
    return made;
}

// The template a state's next draw picks, as random_index scales it.
inline uint32_t template_of(uint32_t state, uint32_t count) {
    // The caller's state stays as it was: the template's jump starts from the same state and
    // already includes this draw.
    return scale_draw(random_step(state), count);
}

void replay_one_at_a_time(const Jumps& jumps, RunEndings& endings) {
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        uint32_t state = seed;
        int16_t ending = NO_FAULT;
        for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
            const uint32_t i = template_of(state, jumps.count);
            // The first faulty template ends the run, and its index is the ending; a run that gets
            // through all its phrases keeps NO_FAULT.
            if ((jumps.mul[i] & FAULT_BIT) == 0) {
                ending = static_cast<int16_t>(i);
                break;
            }
            state = jumps.mul[i] * state + jumps.add[i];
        }
        endings[seed] = ending;
    }
}

#if defined(__x86_64__)

constexpr int LANES = 8;
constexpr int VECTORS = 4;  // stepped in turn, so that one's gathers wait while others compute
// SEED_COUNT must be a multiple of this, since each step writes the endings of 8 * 4 = 32 seeds at
// once.
constexpr uint32_t SEEDS_PER_STEP = LANES * VECTORS;

// The attribute allows AVX2 in this function alone, so it may be called only after has_lanes has
// said that the processor can run it.
__attribute__((target("avx2"))) void replay_in_lanes(const Jumps& jumps, RunEndings& endings) {
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(RANDOM_MULTIPLIER));
    const __m256i increment = _mm256_set1_epi32(static_cast<int>(RANDOM_INCREMENT));
    const __m256i draw_mask = _mm256_set1_epi32(static_cast<int>(RANDOM_DRAW_MASK));
    const __m256i count = _mm256_set1_epi32(static_cast<int>(jumps.count));
    const __m256i fault_bit = _mm256_set1_epi32(static_cast<int>(FAULT_BIT));
    const __m256i lane_offsets = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const auto* mul = reinterpret_cast<const int*>(jumps.mul.data());
    const auto* add = reinterpret_cast<const int*>(jumps.add.data());
    for (uint32_t base = 0; base < SEED_COUNT; base += SEEDS_PER_STEP) {
        __m256i state[VECTORS], ending[VECTORS], running[VECTORS];
        for (int v = 0; v < VECTORS; ++v) {
            // With base 32, vector 1 holds the seeds 40 to 47.
            state[v] = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(base) + v * LANES),
                                        lane_offsets);
            ending[v] = _mm256_set1_epi32(NO_FAULT);
            running[v] = _mm256_set1_epi32(-1);
        }
        for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
            __m256i any_running = _mm256_setzero_si256();
            for (int v = 0; v < VECTORS; ++v) {
                // The low 32 bits of each product are kept, which is the generator's arithmetic
                // mod 2^32.
                const __m256i drawn =
                    _mm256_add_epi32(_mm256_mullo_epi32(state[v], multiplier), increment);
                const __m256i draw =
                    _mm256_and_si256(_mm256_srli_epi32(drawn, RANDOM_DRAW_SHIFT), draw_mask);
                // The same scaling as scale_draw's, written out for lanes; it must stay in step
                // with it, or the two ways of replaying would disagree.
                const __m256i index =
                    _mm256_srli_epi32(_mm256_mullo_epi32(draw, count), RANDOM_SCALE_SHIFT);
                const __m256i jump_mul = _mm256_i32gather_epi32(mul, index, sizeof(uint32_t));
                const __m256i jump_add = _mm256_i32gather_epi32(add, index, sizeof(uint32_t));
                const __m256i faulty = _mm256_cmpeq_epi32(_mm256_and_si256(jump_mul, fault_bit),
                                                          _mm256_setzero_si256());
                // The index is taken only in lanes still running, so a run keeps its first fault.
                // This has to come before running is updated, which would hide the lanes that have
                // just stopped.
                ending[v] =
                    _mm256_blendv_epi8(ending[v], index, _mm256_and_si256(faulty, running[v]));
                running[v] = _mm256_andnot_si256(faulty, running[v]);
                // Stopped lanes are stepped too. A faulty template's mul and add are both 0, so
                // such a lane goes on from state 0, and its later draws are ignored because
                // running is clear.
                state[v] = _mm256_add_epi32(_mm256_mullo_epi32(jump_mul, state[v]), jump_add);
                any_running = _mm256_or_si256(any_running, running[v]);
            }
            // All 32 runs have ended, so the phrases left can change nothing.
            if (_mm256_testz_si256(any_running, any_running) != 0) {
                break;
            }
        }
        for (int v = 0; v < VECTORS; ++v) {
            // The aligned store below requires an address that is a multiple of 32.
            alignas(32) int32_t lanes[LANES];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), ending[v]);
            for (int lane = 0; lane < LANES; ++lane) {
                // Lane 3 of vector 2 is offset 19, so with base 32 it is seed 51.
                endings[base + static_cast<uint32_t>(v * LANES + lane)] =
                    static_cast<int16_t>(lanes[lane]);
            }
        }
    }
}

#else

// Gives replay_endings the same function to call on other processors.
void replay_in_lanes(const Jumps& jumps, RunEndings& endings) {
    replay_one_at_a_time(jumps, endings);
}

#endif

}  // namespace

// Marks the words that some run prints, taking the seeds in order and stopping as soon as no word
// of a reached class is left. Words of classes not reached stay false.
void replay_words(const CheckReport& report, const PhraseStore& store, WordsPrinted& printed) {
    printed.fill(false);
    // The words of each class that templates name not yet printed; the others never count.
    std::array<int16_t, MAX_CLASSES> unprinted_in{};
    std::array<int16_t, MAX_CLASSES> starts{};
    uint32_t unprinted = 0;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto c = static_cast<size_t>(k);
        if (report.reached[c]) {
            unprinted_in[c] = store.class_word_counts[k];
            unprinted += static_cast<uint32_t>(store.class_word_counts[k]);
        }
        if (k > 0) {
            // Each class begins where the one before it ends: counts of 3, 5 and 2 give starts of
            // 0, 3 and 8.
            starts[c] = static_cast<int16_t>(starts[c - 1] + store.class_word_counts[k - 1]);
        }
    }
    if (unprinted == 0 || store.phrase_count <= 0) {
        return;
    }
    const std::unique_ptr<Jumps> made = make_jumps(report.plans, store.phrase_count);
    const Jumps& jumps = *made;
    uint16_t most_draws = 1;
    for (int16_t i = 0; i < store.phrase_count; ++i) {
        most_draws = std::max(most_draws, report.plans[static_cast<size_t>(i)].draws);
    }
    // Here the steps serve single placeholders, so the table must also reach p + 1 for the last
    // one drawn.
    const std::vector<RandomJump> steps = random_jumps(most_draws);
    // A template whose classes are all printed through is passed over from then on.
    std::array<bool, MAX_PHRASES> done{};
    for (uint32_t seed = 0; seed < SEED_COUNT && unprinted > 0; ++seed) {
        uint32_t state = seed;
        for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
            const uint32_t drawn = random_step(state);
            const uint32_t i = scale_draw(drawn, jumps.count);
            if (!done[i]) {
                // Each placeholder's word from its own draw, jumped to from the template's.
                const TemplatePlan& plan = report.plans[i];
                const uint8_t* classes = report.drawn_classes.data() + plan.first_drawn;
                bool all_printed = true;
                for (uint16_t p = 0; p < plan.drawn; ++p) {
                    const uint8_t c = classes[p];
                    // Also passes over classes without words, so no word is ever scaled to a count
                    // of 0.
                    if (unprinted_in[c] == 0) {
                        continue;
                    }
                    all_printed = false;
                    const auto count = static_cast<uint32_t>(store.class_word_counts[c]);
                    // drawn is the state after the template's draw, so the first placeholder, p =
                    // 0, is one step on and the third is three.
                    const uint32_t word_state = jump_state(steps[p + 1U], drawn);
                    const size_t word =
                        static_cast<size_t>(starts[c]) + scale_draw(word_state, count);
                    if (!printed[word]) {
                        printed[word] = true;
                        --unprinted_in[c];
                        --unprinted;
                    }
                }
                // Judged by what was left before each draw: a template that prints the last
                // missing word is marked done only when it is next drawn.
                done[i] = all_printed;
            }
            // Checked after the words, so that those a faulty template draws before its fault
            // still count as printed.
            if ((jumps.mul[i] & FAULT_BIT) == 0) {
                break;
            }
            state = jumps.mul[i] * state + jumps.add[i];
        }
    }
}

void replay_endings(const std::array<TemplatePlan, MAX_PHRASES>& plans, int16_t phrase_count,
                    RunEndings& endings, Stepping stepping) {
    // A negative count is taken as 0, which makes an empty range and so no fault.
    const bool any_faulty =
        std::any_of(plans.begin(), plans.begin() + std::max<int16_t>(phrase_count, 0),
                    [](const TemplatePlan& plan) { return plan.faulty; });
    if (!any_faulty) {
        endings.fill(NO_FAULT);  // no template can end a run
        return;
    }
    const std::unique_ptr<Jumps> jumps = make_jumps(plans, phrase_count);
    // Both ways give the same endings; any other Stepping keeps to one seed at a time.
    if (stepping == Stepping::FASTEST && has_lanes()) {
        replay_in_lanes(*jumps, endings);
    } else {
        replay_one_at_a_time(*jumps, endings);
    }
}

RunsReport replay_all_runs(const std::array<TemplatePlan, MAX_PHRASES>& plans, int16_t phrase_count,
                           uint16_t first_seed) {
    const auto endings = std::make_unique<RunEndings>();
    replay_endings(plans, phrase_count, *endings);
    RunsReport report;
    for (uint32_t step = 0; step < SEED_COUNT; ++step) {
        // The cast wraps past the last 16-bit seed: from 65530, step 10 gives 65540, which is seed
        // 4.
        const uint16_t seed = static_cast<uint16_t>(first_seed + step);
        const int16_t ending = (*endings)[seed];
        if (ending == NO_FAULT) {
            continue;
        }
        const auto phrase = static_cast<size_t>(ending);
        // The old count is 0 only at a template's first ending, and since the seeds are taken from
        // first_seed on, that is the next seed to fail there.
        if (report.runs_ended[phrase]++ == 0) {
            report.next_seed[phrase] = seed;
        }
        ++report.failing_runs;
    }
    return report;
}

// Null if the device can't be opened; closing the stream is up to the caller.
FILE* open_sink() { return std::fopen("/dev/null", "w"); }

ExpansionResult replay_run(const PhraseStore& store, uint16_t seed, FILE* sink) {
    std::array<char, REPLAY_BUFFER_SIZE> buffer;
    OutputSink out{buffer.data(), 0, buffer.size(), drain_to_stream, sink};
    const ExpansionResult result = run_phrases(store, seed, out);
    // What is left in the buffer is drained whether or not the run had a fault, but a fault of the
    // run itself is reported ahead of a failed write.
    if (!drain_to_stream(out) && result.fault == ExpansionFault::NONE) {
        return {ExpansionFault::WRITE_FAILED, 0, {}};
    }
    return result;
}

}  // namespace talkmill
