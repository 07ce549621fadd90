// The figures over every run. Runs are first walked template by template,
// some thousands at a time, and their phrases filed under their templates;
// then the words of each template's phrases are drawn side by side, since
// they all take the same jumps from the same classes, and counted, and each
// run's length summed and its phrases' bytes hashed into its key. Last, the
// outputs are told apart (stats_distinct.cpp).
#include "check/analysis/stats.h"

#include <algorithm>
#include <array>
#include <span>

#include "check/analysis/lanes.h"
#include "check/analysis/stats_plan.h"
#include "check/analysis/text_hash.h"
#include "generation/compiled_template.h"
#include "generation/expansion.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

using namespace stats_plan;

constexpr uint32_t NO_RUN = UINT32_MAX;

// Runs are replayed SEEDS_AT_ONCE at a time, so that the room their phrases
// take stays small.
constexpr uint32_t SEEDS_AT_ONCE = 16384;
static_assert(SEED_COUNT % SEEDS_AT_ONCE == 0);

// What the runs print, counted.
struct Tally {
    std::vector<TemplateStats> templates;
    std::vector<uint32_t> word_prints;  // by word
    RunKeys keys;                       // by seed
    std::vector<uint32_t> last_run;     // by template: the last run that printed it
};

// The phrases of SEEDS_AT_ONCE runs, first in the runs' order, then filed
// by template: for each one, its template, the state its template's draw
// left, its run's seed and its place in the run.
struct Phrases {
    std::vector<uint16_t> templates;
    std::vector<uint32_t> run_states;
    std::vector<uint16_t> run_seeds;
    std::vector<uint8_t> run_places;
    std::vector<uint32_t> first;  // by template, and one past the last
    std::vector<uint32_t> states;
    std::vector<uint16_t> seeds;
    std::vector<uint8_t> places;
};

// The bits of a phrase's key that its place in its run takes.
constexpr int PLACE_BITS = 5;
static_assert(PHRASES_PER_RUN <= 1 << PLACE_BITS);

// Walks the runs of SEEDS_AT_ONCE seeds from first_seed on, phrase by phrase
// (a run ends with a template that faults), counting the templates' prints
// and the complete runs, and files the phrases.
void file_phrases(const StatsPlan& plan, uint32_t first_seed, Tally& tally, Phrases& phrases) {
    phrases.templates.clear();
    phrases.run_states.clear();
    phrases.run_seeds.clear();
    phrases.run_places.clear();
    for (uint32_t seed = first_seed; seed < first_seed + SEEDS_AT_ONCE; ++seed) {
        const auto visit = [&](int place, uint32_t t, uint32_t drawn) {
            phrases.templates.push_back(static_cast<uint16_t>(t));
            phrases.run_states.push_back(drawn);
            phrases.run_seeds.push_back(static_cast<uint16_t>(seed));
            phrases.run_places.push_back(static_cast<uint8_t>(place));
            TemplateStats& figures = tally.templates[t];
            ++figures.prints;
            if (tally.last_run[t] != seed) {
                tally.last_run[t] = seed;
                ++figures.runs;
            }
        };
        const int16_t fault = walk_run(plan.compiled, seed, visit);
        if (fault != NO_FAULT) {
            tally.keys.complete[seed] = false;
        }
    }
    phrases.states.resize(phrases.templates.size());
    phrases.seeds.resize(phrases.templates.size());
    phrases.places.resize(phrases.templates.size());
    uint32_t* states = phrases.states.data();
    uint16_t* seeds = phrases.seeds.data();
    uint8_t* places = phrases.places.data();
    const uint32_t* run_states = phrases.run_states.data();
    const uint16_t* run_seeds = phrases.run_seeds.data();
    const uint8_t* run_places = phrases.run_places.data();
    file_by_template(phrases.templates, plan.phrase_count, phrases.first,
                     [=](uint32_t at, size_t i) {
                         states[at] = run_states[i];
                         seeds[at] = run_seeds[i];
                         places[at] = run_places[i];
                     });
}

// The most phrases whose words are drawn side by side: the room they take
// stays within the processor's second-level cache.
constexpr size_t PHRASES_AT_ONCE = 8192;

// Draws the words of a slot of many words for the states, adds them to their
// prints and, with WITH_LENGTHS, each one's length to its phrase's and, with
// JOINED, each one's short hash to its phrase's, in one loop.
template <bool WITH_LENGTHS, bool JOINED>
void count_many(const StatsPlan& plan, const Slot& slot, RandomJump jump,
                std::vector<uint32_t>& word_prints, Scratch& scratch) {
    draw_words(scratch.states, jump, slot.start, slot.count, scratch.words);
    const ShortPiece* pieces = plan.word_pieces.data();
    // Words of one length share their power.
    const uint32_t power = pieces[slot.start].power;
    for (size_t i = 0; i < scratch.states.size(); ++i) {
        const uint32_t word = scratch.words[i];
        ++word_prints[word];
        if constexpr (WITH_LENGTHS) {
            scratch.lengths[i] += plan.word_lengths[word];
        }
        if constexpr (JOINED) {
            scratch.hashes[i] =
                scratch.hashes[i] * (WITH_LENGTHS ? pieces[word].power : power) + pieces[word].hash;
        }
    }
}

template <bool JOINED>
void count_many(const StatsPlan& plan, const Slot& slot, RandomJump jump,
                std::vector<uint32_t>& word_prints, Scratch& scratch) {
    if (slot.lengths_vary) {
        count_many<true, JOINED>(plan, slot, jump, word_prints, scratch);
    } else {
        count_many<false, JOINED>(plan, slot, jump, word_prints, scratch);
    }
}

// How many slots from slots[s] on, up to SLOTS_JOINED, are of many words
// one right after another, with no bytes between them: those are drawn,
// counted and joined in one loop, which loads and stores each phrase's hash
// once for them all.
size_t slots_joined(const StatsPlan& plan, std::span<const Slot> slots, size_t s) {
    size_t joined = 0;
    while (joined < SLOTS_JOINED && s + joined < slots.size()) {
        const Slot& slot = slots[s + joined];
        if (slot.kind != SlotKind::VARIED || slot.count <= FEW_WORDS ||
            (joined > 0 && plan.befores[slot.before].length > 0)) {
            break;
        }
        ++joined;
    }
    return joined;
}

// Draws the words of the JOINED slots of many words from slots[0] on, the
// first a jump past the states, counts them and joins their short hashes
// onto their phrases' and, WITH_LENGTHS, their lengths where they vary.
// Without, each slot's words share a power, and the hash joins all at once.
template <size_t JOINED, bool WITH_LENGTHS>
void count_joined(const StatsPlan& plan, const Slot* slots, RandomJump jump,
                  std::vector<uint32_t>& word_prints, Scratch& scratch) {
    const size_t n = scratch.states.size();
    std::array<const uint32_t*, JOINED> words{};
    std::array<uint32_t, JOINED> varies{};
    const ShortPiece* pieces = plan.word_pieces.data();
    // after[k]: the power of the slots after slot k; after[JOINED]: of them all.
    std::array<uint32_t, JOINED + 1> after{};
    after[JOINED - 1] = 1;
    for (size_t k = JOINED - 1; k > 0; --k) {
        after[k - 1] = after[k] * pieces[slots[k].start].power;
    }
    after[JOINED] = after[0] * pieces[slots[0].start].power;
    for (size_t k = 0; k < JOINED; ++k) {
        std::vector<uint32_t>& into = k == 0 ? scratch.words : scratch.next_words[k - 1];
        into.resize(n);
        draw_words(scratch.states, k == 0 ? jump : plan.compiled.jumps[1], slots[k].start,
                   slots[k].count, into);
        words[k] = into.data();
        varies[k] = slots[k].lengths_vary ? 1 : 0;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t hash = scratch.hashes[i];
        if constexpr (WITH_LENGTHS) {
            uint32_t length = 0;
            for (size_t k = 0; k < JOINED; ++k) {
                const uint32_t word = words[k][i];
                ++word_prints[word];
                length += varies[k] * plan.word_lengths[word];
                hash = hash * pieces[word].power + pieces[word].hash;
            }
            scratch.lengths[i] += length;
        } else {
            hash *= after[JOINED];
            for (size_t k = 0; k < JOINED; ++k) {
                const uint32_t word = words[k][i];
                ++word_prints[word];
                hash += pieces[word].hash * after[k];
            }
        }
        scratch.hashes[i] = hash;
    }
}

template <size_t JOINED>
void count_joined(const StatsPlan& plan, const Slot* slots, RandomJump jump,
                  std::vector<uint32_t>& word_prints, Scratch& scratch) {
    const bool lengths_vary =
        std::any_of(slots, slots + JOINED, [](const Slot& slot) { return slot.lengths_vary; });
    if (lengths_vary) {
        count_joined<JOINED, true>(plan, slots, jump, word_prints, scratch);
    } else {
        count_joined<JOINED, false>(plan, slots, jump, word_prints, scratch);
    }
}

// The same for a slot of few words, counted side by side.
void count_few(const StatsPlan& plan, const Slot& slot, RandomJump jump, bool joined,
               std::vector<uint32_t>& word_prints, Scratch& scratch) {
    std::array<uint32_t, FEW_WORDS> lengths{};
    std::copy_n(plan.word_lengths.begin() + slot.start, slot.count, lengths.begin());
    std::array<uint32_t, FEW_WORDS> tallies{};
    const std::span<uint32_t> phrase_lengths =
        slot.lengths_vary ? std::span(scratch.lengths) : std::span<uint32_t>();
    if (joined) {
        FewPieces pieces;
        for (uint32_t w = 0; w < slot.count; ++w) {
            pieces.hashes[w] = plan.word_pieces[slot.start + w].hash;
            pieces.powers[w] = plan.word_pieces[slot.start + w].power;
        }
        tally_few_joined(scratch.states, jump, slot.count, lengths, phrase_lengths, tallies, pieces,
                         scratch.hashes);
    } else {
        tally_few_words(scratch.states, jump, slot.count, lengths, phrase_lengths, tallies);
    }
    for (uint32_t w = 0; w < slot.count; ++w) {
        word_prints[slot.start + w] += tallies[w];
    }
}

// Draws the words of the phrases of template t whose template draws left
// states, counting them, and adds each phrase's length to its run's and its
// place, length and short hash to its run's key.
void count_words(const StatsPlan& plan, uint32_t t, std::span<const uint32_t> states,
                 std::span<const uint16_t> seeds, std::span<const uint8_t> places, Tally& tally,
                 Scratch& scratch) {
    const Walk& walk = plan.walks[t];
    const size_t n = states.size();
    const bool complete = plan.compiled.templates[t].fault == ExpansionFault::NONE;
    // The bytes of VARIED slots are hashed only for phrases of complete runs.
    const bool joined = complete && walk.varied && tally.keys.every_phrase;
    scratch.states.assign(states.begin(), states.end());
    scratch.words.resize(n);
    scratch.lengths.assign(walk.lengths_vary ? n : 0, 0);
    scratch.hashes.assign(joined ? n : 0, 0);
    uint32_t steps = 0;  // since the states were last stepped
    const std::span<const Slot> slots = slots_of(plan, walk);
    for (size_t s = 0; s < slots.size(); ++s) {
        const Slot& slot = slots[s];
        ++steps;
        if (slot.kind == SlotKind::EMPTY) {
            continue;
        }
        if (slot.kind == SlotKind::ONE_WORD) {
            tally.word_prints[slot.start] += static_cast<uint32_t>(n);
            continue;
        }
        const RandomJump jump = plan.compiled.jumps[steps];
        steps = 0;
        const bool joins = joined && slot.kind == SlotKind::VARIED;
        if (joins && plan.befores[slot.before].length > 0) {
            const ShortPiece before = short_piece(plan.befores[slot.before]);
            for (uint32_t& hash : scratch.hashes) {
                hash = hash * before.power + before.hash;
            }
        }
        const size_t joined_slots = joins ? slots_joined(plan, slots, s) : 0;
        if (joined_slots > 1) {
            const Slot* first = &slots[s];
            count_joined<SLOTS_JOINED>(plan, first, jump, tally.word_prints, scratch);
            s += joined_slots - 1;
        } else if (slot.count <= FEW_WORDS) {
            count_few(plan, slot, jump, joins, tally.word_prints, scratch);
        } else if (joins) {
            count_many<true>(plan, slot, jump, tally.word_prints, scratch);
        } else {
            count_many<false>(plan, slot, jump, tally.word_prints, scratch);
        }
    }
    if (!complete) {
        return;  // its runs are not complete
    }
    const ShortPiece tail = short_piece(walk.tail);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t length = walk.fixed_length + (walk.lengths_vary ? scratch.lengths[i] : 0);
        const uint32_t hash = (joined ? scratch.hashes[i] * tail.power : 0) + tail.hash;
        const uint64_t bytes = tally.keys.every_phrase ? uint64_t{hash} << PLACE_BITS : 0;
        tally.keys.lengths[seeds[i]] += length;
        tally.keys.shapes[seeds[i]] += mixed(mixed(length) + bytes + places[i]);
    }
}

std::vector<int16_t> templates_by_prints(const RunStats& stats, bool most) {
    std::vector<int16_t> order;
    for (size_t t = 0; t < stats.templates.size(); ++t) {
        if (most || stats.templates[t].prints > 0) {
            order.push_back(static_cast<int16_t>(t));
        }
    }
    std::stable_sort(order.begin(), order.end(), [&stats, most](int16_t a, int16_t b) {
        const uint32_t x = stats.templates[static_cast<size_t>(a)].prints;
        const uint32_t y = stats.templates[static_cast<size_t>(b)].prints;
        return most ? x > y : x < y;
    });
    return order;
}

}  // namespace

RunStats compute_stats(const PhraseStore& store, const CompiledTemplates& compiled, size_t kept_ids,
                       RunKeying keying) {
    const StatsPlan plan = make_stats_plan(store, compiled);
    Tally tally;
    tally.templates.resize(plan.phrase_count);
    tally.word_prints.assign(static_cast<size_t>(store.word_count), 0);
    tally.keys.complete.assign(SEED_COUNT, true);
    tally.keys.every_phrase = keying == RunKeying::SAMPLED ? runs_print_alike(plan)
                                                           : keying == RunKeying::BY_EVERY_PHRASE;
    if (plan.phrase_count == 0) {
        tally.keys.lengths.assign(SEED_COUNT,
                                  PHRASES_PER_RUN * PHRASE_START.size());  // starts alone
        tally.keys.shapes.assign(SEED_COUNT, 0);
    } else {
        tally.keys.lengths.assign(SEED_COUNT, 0);
        tally.keys.shapes.assign(SEED_COUNT, 0);
        tally.last_run.assign(plan.phrase_count, NO_RUN);
        Phrases phrases;
        Scratch scratch;
        for (uint32_t first_seed = 0; first_seed < SEED_COUNT; first_seed += SEEDS_AT_ONCE) {
            file_phrases(plan, first_seed, tally, phrases);
            for (uint32_t t = 0; t < plan.phrase_count; ++t) {
                const uint32_t last = phrases.first[t + 1];
                for (uint32_t at = phrases.first[t]; at < last; at += PHRASES_AT_ONCE) {
                    const size_t part = std::min<size_t>(PHRASES_AT_ONCE, last - at);
                    count_words(plan, t, {phrases.states.data() + at, part},
                                {phrases.seeds.data() + at, part},
                                {phrases.places.data() + at, part}, tally, scratch);
                }
            }
        }
    }
    RunStats stats;
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        if (!tally.keys.complete[seed]) {
            continue;
        }
        const OutputLength length{tally.keys.lengths[seed], static_cast<uint16_t>(seed)};
        if (stats.complete_runs++ == 0) {
            stats.longest = length;
            stats.shortest = length;
        }
        if (length.bytes > stats.longest.bytes) {
            stats.longest = length;
        }
        if (length.bytes < stats.shortest.bytes) {
            stats.shortest = length;
        }
    }
    stats.distinct_outputs = count_distinct(plan, tally.keys, kept_ids);
    stats.templates = std::move(tally.templates);
    stats.word_prints = std::move(tally.word_prints);
    return stats;
}

std::vector<int16_t> most_printed(const RunStats& stats, size_t count) {
    std::vector<int16_t> order = templates_by_prints(stats, true);
    order.resize(std::min(order.size(), count));
    return order;
}

std::vector<int16_t> least_printed(const RunStats& stats, size_t count) {
    std::vector<int16_t> order = templates_by_prints(stats, false);
    order.resize(std::min(order.size(), count));
    return order;
}

std::vector<int16_t> unprinted_templates(const RunStats& stats) {
    std::vector<int16_t> unprinted;
    for (size_t t = 0; t < stats.templates.size(); ++t) {
        if (stats.templates[t].prints == 0) {
            unprinted.push_back(static_cast<int16_t>(t));
        }
    }
    return unprinted;
}

std::vector<ClassSpread> uneven_classes(const PhraseStore& store, const RunStats& stats,
                                        size_t count) {
    std::vector<ClassSpread> classes;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto words = static_cast<size_t>(store.class_word_counts[k]);
        const auto first = stats.word_prints.begin() + store.class_starts[k];
        const auto last = first + static_cast<ptrdiff_t>(words);
        if (words < 2) {
            continue;
        }
        uint64_t prints = 0;
        double squares = 0;
        for (auto c = first; c != last; ++c) {
            prints += *c;
            squares += static_cast<double>(*c) * static_cast<double>(*c);
        }
        if (prints == 0) {
            continue;
        }
        const auto total = static_cast<double>(prints);
        const auto n = static_cast<double>(words);
        const double spread = (n * squares - total * total) / (total * total * (n - 1));
        classes.push_back({k, prints, *std::min_element(first, last),
                           *std::max_element(first, last), std::max(spread, 0.0)});
    }
    std::stable_sort(
        classes.begin(), classes.end(),
        [](const ClassSpread& a, const ClassSpread& b) { return a.spread > b.spread; });
    classes.resize(std::min(classes.size(), count));
    return classes;
}

}  // namespace talkmill
