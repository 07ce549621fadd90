// The replay by arithmetic. The state after k steps from s is A_k * s + C_k
// (mod 2^32), so a phrase is one multiply and one add past its template's
// draw. Seeds are stepped one at a time by walk_run here, the portable path
// and the reference of the lanes (replay_lanes_avx2.cpp), which step them side
// by side where they run.
#include "check/analysis/replay.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "check/analysis/lanes.h"
#include "check/analysis/lanes_avx2.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

void mark_printed(WordPass& pass, size_t c, uint32_t word) {
    if (!pass.printed[word]) {
        pass.printed[word] = true;
        --pass.unprinted_in[c];
        --pass.unprinted;
    }
}

// Fewer states than this are stepped a draw at a time, which costs less
// than a call to draw in lanes for each part.
constexpr size_t FEW_STATES = 8;

}  // namespace

void print_words(WordPass& pass, uint32_t t, std::span<uint32_t> states) {
    const CompiledTemplate& drawn = pass.compiled.templates[t];
    const std::span<const TemplatePart> parts =
        parts_of(pass.compiled, drawn).first(drawn.printed_parts);
    const auto start = [&pass](size_t c) {
        return static_cast<uint32_t>(pass.store.class_starts[c]);
    };
    const auto count = [&pass](size_t c) {
        return static_cast<uint32_t>(pass.store.class_word_counts[c]);
    };
    if (states.size() < FEW_STATES) {
        for (uint32_t& left : states) {
            uint32_t state = left;  // in a register, not read back after each word is marked
            for (const TemplatePart part : parts) {
                const auto c = static_cast<size_t>(part_class(part));
                const uint32_t word = draw_word(state, start(c), count(c));
                if (pass.unprinted_in[c] != 0) {
                    mark_printed(pass, c, word);
                }
            }
            left = state;
        }
    } else {
        if (pass.words.size() < states.size()) {
            pass.words.resize(states.size());
        }
        uint32_t draws = 0;   // the words' draws so far, each one step after the one before
        uint32_t jumped = 0;  // the draws the states are past
        for (const TemplatePart part : parts) {
            ++draws;
            const auto c = static_cast<size_t>(part_class(part));
            if (pass.unprinted_in[c] == 0) {
                continue;  // a class without words among them
            }
            draw_words(states, pass.compiled.jumps[draws - jumped], start(c), count(c), pass.words);
            jumped = draws;
            for (size_t i = 0; i < states.size(); ++i) {
                mark_printed(pass, c, pass.words[i]);
            }
        }
    }
    const bool may_print = std::any_of(parts.begin(), parts.end(), [&pass](TemplatePart part) {
        return pass.unprinted_in[static_cast<size_t>(part_class(part))] > 0;
    });
    if (!may_print) {
        pass.may_print[t] = 0;
    }
}

namespace {

// Sets endings[seed] to the template whose fault ends the run of seed, for those runs alone.
void endings_one_at_a_time(const CompiledTemplates& compiled, std::span<int16_t> endings) {
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        const int16_t ending = walk_run(compiled, seed, [](int, uint32_t, uint32_t) {});
        if (ending != NO_FAULT) {
            endings[seed] = ending;
        }
    }
}

void words_one_at_a_time(WordPass& pass) {
    for (uint32_t seed = 0; seed < SEED_COUNT && pass.unprinted > 0; ++seed) {
        walk_run(pass.compiled, seed, [&pass](int, uint32_t t, uint32_t drawn) {
            if (pass.may_print[t] != 0) {
                print_words(pass, t, {&drawn, 1});
            }
        });
    }
}

// The same, in lanes where they run.
void fill_endings(const CompiledTemplates& compiled, Stepping stepping,
                  std::span<int16_t> endings) {
    if constexpr (LANES_BUILT) {
        if (stepping == Stepping::FASTEST && has_lanes()) {
            endings_in_lanes(compiled, endings);
            return;
        }
    }
    endings_one_at_a_time(compiled, endings);
}

}  // namespace

void replay_words(const CheckReport& report, const PhraseStore& store,
                  const CompiledTemplates& compiled, WordsPrinted& printed, Stepping stepping) {
    printed.fill(false);
    WordPass pass{store, compiled, printed, {}, 0, {}, {}};
    for (int16_t k = 0; k < store.class_count; ++k) {
        if (report.reached[static_cast<size_t>(k)]) {
            pass.unprinted_in[static_cast<size_t>(k)] = store.class_word_counts[k];
            pass.unprinted += static_cast<uint32_t>(store.class_word_counts[k]);
        }
    }
    if (pass.unprinted == 0 || compiled.templates.empty()) {
        return;
    }
    pass.may_print.assign(compiled.templates.size(), -1);
    if constexpr (LANES_BUILT) {
        if (stepping == Stepping::FASTEST && has_lanes()) {
            words_in_lanes(pass);
            return;
        }
    }
    words_one_at_a_time(pass);
}

void replay_endings(const CompiledTemplates& compiled, RunEndings& endings, Stepping stepping) {
    endings.fill(NO_FAULT);
    if (!compiled.any_fault) {
        return;  // no template can end a run
    }
    fill_endings(compiled, stepping, endings);
}

RunsReport replay_all_runs(const CompiledTemplates& compiled, uint16_t first_seed) {
    RunsReport report;
    if (!compiled.any_fault) {
        return report;
    }
    std::vector<int16_t> endings(SEED_COUNT, NO_FAULT);
    fill_endings(compiled, Stepping::FASTEST, endings);
    // A template's next seed is its ending seed the fewest steps from first_seed on.
    std::array<uint16_t, MAX_PHRASES> fewest_steps{};
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        if (endings[seed] == NO_FAULT) {
            continue;
        }
        const auto phrase = static_cast<size_t>(endings[seed]);
        const auto steps = static_cast<uint16_t>(seed - first_seed);
        if (report.runs_ended[phrase]++ == 0 || steps < fewest_steps[phrase]) {
            fewest_steps[phrase] = steps;
        }
        ++report.failing_runs;
    }
    for (size_t phrase = 0; phrase < compiled.templates.size(); ++phrase) {
        if (report.runs_ended[phrase] > 0) {
            report.next_seed[phrase] = static_cast<uint16_t>(first_seed + fewest_steps[phrase]);
        }
    }
    return report;
}

}  // namespace talkmill
