// The replay behind the report. Runs are first walked template by template,
// some thousands at a time, and their phrases filed under their templates;
// then the words of each template's phrases are drawn side by side, since
// they all take the same jumps from the same classes, and counted, and each
// run's length summed. Last, the outputs are told apart. Phrases hold no
// newline, so two outputs are equal when their lengths are and their
// phrases, one by one, print the same: runs are hashed phrase after phrase
// only while some other run still shares their hashes so far, and the runs
// left at the end are compared exactly, by the texts their phrases are made
// of and, where those differ, by their bytes.
#include "check/stats.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "check/lanes.h"
#include "check/text_hash.h"
#include "generation/compiled_template.h"
#include "generation/expansion.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

constexpr uint32_t EMPTY_TEXT_ID = 0;
constexpr uint32_t PHRASE_START_ID = 1;
constexpr uint32_t NO_RUN = UINT32_MAX;
constexpr uint32_t NO_NUMBER = UINT32_MAX;
// The phrases after which the runs whose keys no other run shares are set
// aside: at once, since most outputs differ early, then ever less often.
constexpr std::array<int, 5> SETTING_ASIDE = {0, 1, 3, 7, PHRASES_PER_RUN - 1};

// What a placeholder's class prints.
enum class SlotKind : uint8_t {
    EMPTY,     // nothing: the class has no words, and the draw is taken all the same
    ONE_WORD,  // its only word
    ONE_TEXT,  // one of words that are all the same text
    VARIED,    // one of words of different texts
};

// A placeholder and the id of the literal text after it, up to the next one.
struct Slot {
    uint16_t start;  // the class window's
    uint16_t count;
    SlotKind kind;
    bool lengths_vary;  // some of its words are longer than others
    uint32_t literal_id = EMPTY_TEXT_ID;
    uint32_t before = 0;  // VARIED: the bytes since the VARIED slot before it, in Plan::befores
};

// A template as the replay walks it: the phrase's start and a literal, then
// its slots, the WORD parts that it prints. A template that faults keeps the
// slots before the fault, which still draw and print.
struct Walk {
    uint32_t lead_id = EMPTY_TEXT_ID;
    uint32_t first_slot = 0;
    uint32_t slots = 0;
    bool varied = false;        // some slot is VARIED
    bool lengths_vary = false;  // some slot's words differ in length
    TextHash tail;              // the bytes after the last VARIED slot, or all of them
    uint64_t fixed_length = 0;  // every phrase's bytes but those of slots whose lengths vary
};

// Everything the replay needs, worked out once from the compiled templates.
struct Plan {
    explicit Plan(const CompiledTemplates& templates) : compiled(templates) {}
    const CompiledTemplates& compiled;
    uint32_t phrase_count = 0;
    std::vector<Walk> walks;
    std::vector<Slot> slots;
    // The bytes before VARIED slots, which never change; the first, none.
    std::vector<TextHash> befores{TextHash{}};
    std::vector<uint32_t> word_ids;       // by word
    std::vector<TextHash> word_hashes;    // by word
    std::vector<uint32_t> word_lengths;   // by word
    std::vector<std::string_view> texts;  // by id: equal texts share one id
    std::vector<TextHash> hashes;         // by id
};

// Gives each different text one id and its hash.
class Texts {
  public:
    explicit Texts(Plan& plan) : plan_(plan) {
        add({});
        add(PHRASE_START);
    }
    uint32_t add(std::string_view text) {
        const auto [known, added] = ids_.emplace(text, static_cast<uint32_t>(plan_.texts.size()));
        if (added) {
            plan_.texts.push_back(text);
            plan_.hashes.push_back(hash_text(text));
        }
        return known->second;
    }

  private:
    Plan& plan_;
    std::unordered_map<std::string_view, uint32_t> ids_;
};

void plan_words(const PhraseStore& store, Plan& plan, Texts& texts) {
    for (int16_t w = 0; w < store.word_count; ++w) {
        const uint32_t id = texts.add(store.words[w]);
        plan.word_ids.push_back(id);
        plan.word_hashes.push_back(plan.hashes[id]);
        plan.word_lengths.push_back(static_cast<uint32_t>(plan.hashes[id].length));
    }
}

// What each class prints, by class.
std::vector<Slot> plan_classes(const PhraseStore& store, const Plan& plan) {
    std::vector<Slot> classes;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto start = static_cast<uint32_t>(store.class_starts[k]);
        const auto count = static_cast<uint32_t>(store.class_word_counts[k]);
        Slot slot{static_cast<uint16_t>(start), static_cast<uint16_t>(count),
                  count == 0 ? SlotKind::EMPTY : SlotKind::ONE_WORD, false};
        for (uint32_t w = start + 1; w < start + count; ++w) {
            if (plan.word_ids[w] != plan.word_ids[start]) {
                slot.kind = SlotKind::VARIED;
            }
            slot.lengths_vary |= plan.word_lengths[w] != plan.word_lengths[start];
        }
        if (count > 1 && slot.kind != SlotKind::VARIED) {
            slot.kind = SlotKind::ONE_TEXT;
        }
        classes.push_back(slot);
    }
    return classes;
}

// The walks of the compiled templates: of what each prints, the literals
// and the WORD parts, whose classes make its slots.
void plan_templates(const PhraseStore& store, Plan& plan, Texts& texts) {
    const std::vector<Slot> classes = plan_classes(store, plan);
    for (const CompiledTemplate& t : plan.compiled.templates) {
        Walk walk;
        walk.first_slot = static_cast<uint32_t>(plan.slots.size());
        TextHash fixed = plan.hashes[PHRASE_START_ID];  // since the last VARIED slot
        walk.fixed_length = fixed.length;
        const auto literal = [&](std::string_view text) {
            const uint32_t id = texts.add(text);
            (walk.slots == 0 ? walk.lead_id : plan.slots.back().literal_id) = id;
            fixed = joined(fixed, plan.hashes[id]);
            walk.fixed_length += plan.hashes[id].length;
        };
        const auto word = [&](TemplatePart part) {
            Slot slot = classes[static_cast<size_t>(part_class(part))];
            if (slot.kind != SlotKind::EMPTY) {
                const TextHash& first_word = plan.word_hashes[slot.start];
                if (slot.kind == SlotKind::VARIED) {
                    if (fixed.length > 0) {
                        slot.before = static_cast<uint32_t>(plan.befores.size());
                        plan.befores.push_back(fixed);
                    }
                    fixed = {};
                    walk.varied = true;
                } else {
                    fixed = joined(fixed, first_word);
                }
                walk.lengths_vary |= slot.lengths_vary;
                walk.fixed_length += slot.lengths_vary ? 0 : first_word.length;
            }
            plan.slots.push_back(slot);
            ++walk.slots;
        };
        visit_printed(plan.compiled, t, literal, word);
        walk.tail = fixed;
        plan.walks.push_back(walk);
    }
}

Plan make_plan(const PhraseStore& store, const CompiledTemplates& compiled) {
    Plan plan(compiled);
    plan.phrase_count = static_cast<uint32_t>(compiled.templates.size());
    Texts texts(plan);
    plan_words(store, plan, texts);
    plan_templates(store, plan, texts);
    return plan;
}

std::span<const Slot> slots_of(const Plan& plan, const Walk& walk) {
    return {plan.slots.data() + walk.first_slot, walk.slots};
}

// Runs are replayed SEEDS_AT_ONCE at a time, so that the room their phrases
// take stays small.
constexpr uint32_t SEEDS_AT_ONCE = 16384;
static_assert(SEED_COUNT % SEEDS_AT_ONCE == 0);

// What the runs print, counted.
struct Tally {
    std::vector<TemplateStats> templates;
    std::vector<uint32_t> word_prints;  // by word
    std::vector<uint64_t> lengths;      // by seed
    // By seed: the sum of a mix of each phrase's length, which runs of equal
    // outputs share.
    std::vector<uint64_t> shapes;
    std::vector<bool> complete;      // by seed
    std::vector<uint32_t> last_run;  // by template: the last run that printed it
};

// Files phrases by template, given the template of each: sets first[t] to
// where template t's phrases begin (and first[phrase_count] to their end),
// and calls put(i, at) with the place at where phrase i goes.
template <typename Put>
void file_by_template(std::span<const uint16_t> templates, uint32_t phrase_count,
                      std::vector<uint32_t>& first, Put put) {
    first.assign(phrase_count + 1, 0);
    for (const uint16_t t : templates) {
        ++first[t + 1];
    }
    for (uint32_t t = 0; t < phrase_count; ++t) {
        first[t + 1] += first[t];
    }
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < templates.size(); ++i) {
        put(i, next[templates[i]]++);
    }
}

// The phrases of SEEDS_AT_ONCE runs, first in the runs' order, then filed
// by template: for each one, its template, the state its template's draw
// left, and its run's seed.
struct Phrases {
    std::vector<uint16_t> templates;
    std::vector<uint32_t> run_states;
    std::vector<uint16_t> run_seeds;
    std::vector<uint32_t> first;  // by template, and one past the last
    std::vector<uint32_t> states;
    std::vector<uint16_t> seeds;
};

// Walks the runs of SEEDS_AT_ONCE seeds from first_seed on, phrase by phrase
// (a run ends with a template that faults), counting the templates' prints
// and the complete runs, and files the phrases.
void file_phrases(const Plan& plan, uint32_t first_seed, Tally& tally, Phrases& phrases) {
    phrases.templates.clear();
    phrases.run_states.clear();
    phrases.run_seeds.clear();
    for (uint32_t seed = first_seed; seed < first_seed + SEEDS_AT_ONCE; ++seed) {
        const int16_t fault = walk_run(plan.compiled, seed, [&](int, uint32_t t, uint32_t drawn) {
            phrases.templates.push_back(static_cast<uint16_t>(t));
            phrases.run_states.push_back(drawn);
            phrases.run_seeds.push_back(static_cast<uint16_t>(seed));
            TemplateStats& figures = tally.templates[t];
            ++figures.prints;
            if (tally.last_run[t] != seed) {
                tally.last_run[t] = seed;
                ++figures.runs;
            }
        });
        if (fault != NO_FAULT) {
            tally.complete[seed] = false;
        }
    }
    phrases.states.resize(phrases.templates.size());
    phrases.seeds.resize(phrases.templates.size());
    file_by_template(phrases.templates, plan.phrase_count, phrases.first,
                     [&phrases](size_t i, uint32_t at) {
                         phrases.states[at] = phrases.run_states[i];
                         phrases.seeds[at] = phrases.run_seeds[i];
                     });
}

// The most phrases whose words are drawn side by side: the room they take
// stays within the processor's second-level cache.
constexpr size_t PHRASES_AT_ONCE = 8192;

// Room for the states and words of the phrases drawn side by side.
struct Scratch {
    std::vector<uint32_t> states;
    std::vector<uint32_t> words;
    std::vector<uint32_t> lengths;
};

// Draws the words of a slot of many words for the states, adds them to their
// prints and, with WITH_LENGTHS, each one's length to its phrase's, in one loop.
template <bool WITH_LENGTHS>
void count_many(const Plan& plan, const Slot& slot, RandomJump jump,
                std::vector<uint32_t>& word_prints, Scratch& scratch) {
    draw_words(scratch.states, jump, slot.start, slot.count, scratch.words);
    for (size_t i = 0; i < scratch.states.size(); ++i) {
        const uint32_t word = scratch.words[i];
        ++word_prints[word];
        if constexpr (WITH_LENGTHS) {
            scratch.lengths[i] += plan.word_lengths[word];
        }
    }
}

// The same for a slot of few words, counted side by side.
void count_few(const Plan& plan, const Slot& slot, RandomJump jump,
               std::vector<uint32_t>& word_prints, Scratch& scratch) {
    std::array<uint32_t, FEW_WORDS> lengths{};
    std::copy_n(plan.word_lengths.begin() + slot.start, slot.count, lengths.begin());
    std::array<uint32_t, FEW_WORDS> tallies{};
    tally_few_words(scratch.states, jump, slot.count, lengths,
                    slot.lengths_vary ? std::span(scratch.lengths) : std::span<uint32_t>(),
                    tallies);
    for (uint32_t w = 0; w < slot.count; ++w) {
        word_prints[slot.start + w] += tallies[w];
    }
}

// Draws the words of the phrases of template t whose template draws left
// states, counting them, and adds each phrase's length to its run's.
void count_words(const Plan& plan, uint32_t t, std::span<const uint32_t> states,
                 std::span<const uint16_t> seeds, Tally& tally, Scratch& scratch) {
    const Walk& walk = plan.walks[t];
    const size_t n = states.size();
    scratch.states.assign(states.begin(), states.end());
    scratch.words.resize(n);
    scratch.lengths.assign(walk.lengths_vary ? n : 0, 0);
    uint32_t steps = 0;  // since the states were last stepped
    for (const Slot& slot : slots_of(plan, walk)) {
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
        if (slot.count <= FEW_WORDS) {
            count_few(plan, slot, jump, tally.word_prints, scratch);
        } else if (slot.lengths_vary) {
            count_many<true>(plan, slot, jump, tally.word_prints, scratch);
        } else {
            count_many<false>(plan, slot, jump, tally.word_prints, scratch);
        }
    }
    if (plan.compiled.templates[t].fault != ExpansionFault::NONE) {
        return;  // its runs are not complete
    }
    for (size_t i = 0; i < n; ++i) {
        const uint64_t length = walk.fixed_length + (walk.lengths_vary ? scratch.lengths[i] : 0);
        tally.lengths[seeds[i]] += length;
        tally.shapes[seeds[i]] += mixed(length);
    }
}

// Sets hashes[i] to the hash of the bytes of the phrase of template t whose
// template draw left states[i]; states are used up.
void hash_phrases(const Plan& plan, uint32_t t, std::span<uint32_t> states,
                  std::span<uint64_t> hashes, std::vector<uint32_t>& words) {
    const Walk& walk = plan.walks[t];
    std::fill(hashes.begin(), hashes.end(), 0);
    words.resize(states.size());
    uint32_t steps = 0;
    for (const Slot& slot : slots_of(plan, walk)) {
        ++steps;
        if (slot.kind != SlotKind::VARIED) {
            continue;  // its bytes are in the next VARIED slot's before, or in the tail
        }
        draw_words(states, plan.compiled.jumps[steps], slot.start, slot.count, words);
        steps = 0;
        const TextHash& before = plan.befores[slot.before];
        if (before.length > 0) {
            for (uint64_t& hash : hashes) {
                hash = hash * before.power + before.hash;
            }
        }
        for (size_t i = 0; i < hashes.size(); ++i) {
            const TextHash& word = plan.word_hashes[words[i]];
            hashes[i] = hashes[i] * word.power + word.hash;
        }
    }
    for (uint64_t& hash : hashes) {
        hash = hash * walk.tail.power + walk.tail.hash;
    }
}

// A complete run that another run may still print the same as: its seed,
// the state at the start of its next phrase, and a key of its length, its
// phrases' lengths and the hashes of its phrases so far, equal for equal
// outputs.
struct OpenRun {
    uint32_t seed;
    uint32_t state;
    uint64_t key;
};

// The next phrase of each open run, filed by template as in Phrases: the
// state its template's draw left and which open run it is.
struct NextPhrases {
    std::vector<uint16_t> templates;  // by open run
    std::vector<uint32_t> drawn;      // by open run
    std::vector<uint32_t> first;
    std::vector<uint32_t> states;
    std::vector<uint32_t> runs;
    std::vector<uint64_t> hashes;
};

// Draws the next phrase of every open run and mixes its hash into the run's key.
void key_next_phrase(const Plan& plan, std::vector<OpenRun>& open, NextPhrases& next,
                     Scratch& scratch) {
    next.templates.resize(open.size());
    next.drawn.resize(open.size());
    for (size_t r = 0; r < open.size(); ++r) {
        next.templates[r] =
            static_cast<uint16_t>(next_phrase(plan.compiled, open[r].state, next.drawn[r]));
    }
    next.states.resize(open.size());
    next.runs.resize(open.size());
    file_by_template(next.templates, plan.phrase_count, next.first, [&](size_t r, uint32_t at) {
        next.states[at] = next.drawn[r];
        next.runs[at] = static_cast<uint32_t>(r);
    });
    for (uint32_t t = 0; t < plan.phrase_count; ++t) {
        const uint32_t first = next.first[t];
        const uint32_t count = next.first[t + 1] - first;
        if (count == 0) {
            continue;
        }
        scratch.states.assign(next.states.begin() + first, next.states.begin() + first + count);
        next.hashes.resize(count);
        hash_phrases(plan, t, scratch.states, next.hashes, scratch.words);
        for (uint32_t i = 0; i < count; ++i) {
            OpenRun& run = open[next.runs[first + i]];
            run.key = mixed(run.key + next.hashes[i]);
        }
    }
}

// Sets aside the open runs whose key no other run shares, since each prints
// an output that no other run prints; returns how many they are.
uint32_t set_aside_unique(std::vector<OpenRun>& open) {
    std::sort(open.begin(), open.end(), [](const OpenRun& a, const OpenRun& b) {
        return a.key != b.key ? a.key < b.key : a.seed < b.seed;
    });
    uint32_t unique = 0;
    size_t kept = 0;
    for (size_t first = 0; first < open.size();) {
        size_t last = first + 1;
        while (last < open.size() && open[last].key == open[first].key) {
            ++last;
        }
        if (last - first == 1) {
            ++unique;
        } else {
            std::move(open.begin() + static_cast<ptrdiff_t>(first),
                      open.begin() + static_cast<ptrdiff_t>(last),
                      open.begin() + static_cast<ptrdiff_t>(kept));
            kept += last - first;
        }
        first = last;
    }
    open.resize(kept);
    return unique;
}

// Numbers phrases by what they print: two phrases get the same number
// exactly when their bytes are equal. A phrase is known by its template and
// the state its template's draw left; phrases of the same texts in the same
// order are equal, and others are compared byte for byte.
class PhraseNumbers {
  public:
    explicit PhraseNumbers(const Plan& plan)
        : plan_(plan), by_template_(plan.phrase_count, NO_NUMBER) {}
    uint32_t number(uint32_t t, uint32_t state);

  private:
    struct Known {
        uint32_t t;
        uint32_t state;
        uint32_t number;
    };
    void texts_of(uint32_t t, uint32_t state, std::vector<uint32_t>& ids) const;
    bool same_bytes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) const;
    uint32_t number_by_bytes(uint32_t t, uint32_t state, uint64_t key);

    const Plan& plan_;
    std::vector<uint32_t> by_template_;  // for a template that always prints the same
    std::unordered_multimap<uint64_t, Known> by_texts_;
    std::unordered_multimap<uint64_t, Known> by_bytes_;
    std::vector<uint32_t> ids_;
    std::vector<uint32_t> known_ids_;
    uint32_t numbers_ = 0;
};

// The ids of the texts that the phrase prints, in order; empty texts left out.
void PhraseNumbers::texts_of(uint32_t t, uint32_t state, std::vector<uint32_t>& ids) const {
    const Walk& walk = plan_.walks[t];
    ids.assign({PHRASE_START_ID});
    const auto add = [&ids](uint32_t id) {
        if (id != EMPTY_TEXT_ID) {
            ids.push_back(id);
        }
    };
    add(walk.lead_id);
    for (const Slot& slot : slots_of(plan_, walk)) {
        const uint32_t word = draw_word(state, slot.start, slot.count);
        if (word != NO_WORD) {
            add(plan_.word_ids[word]);
        }
        add(slot.literal_id);
    }
}

bool PhraseNumbers::same_bytes(const std::vector<uint32_t>& a,
                               const std::vector<uint32_t>& b) const {
    std::string_view x;
    std::string_view y;
    for (size_t i = 0, j = 0;;) {
        while (x.empty() && i < a.size()) {
            x = plan_.texts[a[i++]];
        }
        while (y.empty() && j < b.size()) {
            y = plan_.texts[b[j++]];
        }
        if (x.empty() || y.empty()) {
            return x.empty() && y.empty();
        }
        const size_t common = std::min(x.size(), y.size());
        if (x.substr(0, common) != y.substr(0, common)) {
            return false;
        }
        x.remove_prefix(common);
        y.remove_prefix(common);
    }
}

// The number of the phrase whose texts are in ids_, whose bytes hash to key.
uint32_t PhraseNumbers::number_by_bytes(uint32_t t, uint32_t state, uint64_t key) {
    const auto [first, last] = by_bytes_.equal_range(key);
    for (auto known = first; known != last; ++known) {
        texts_of(known->second.t, known->second.state, known_ids_);
        if (same_bytes(ids_, known_ids_)) {
            return known->second.number;
        }
    }
    by_bytes_.emplace(key, Known{t, state, numbers_});
    return numbers_++;
}

uint32_t PhraseNumbers::number(uint32_t t, uint32_t state) {
    const Walk& walk = plan_.walks[t];
    if (!walk.varied && by_template_[t] != NO_NUMBER) {
        return by_template_[t];
    }
    texts_of(t, state, ids_);
    TextHash whole;
    for (const uint32_t id : ids_) {
        whole = joined(whole, plan_.hashes[id]);
    }
    const uint64_t key = mixed(whole.hash + mixed(whole.length));
    if (!walk.varied) {
        return by_template_[t] = number_by_bytes(t, state, key);
    }
    // Phrases of the template are looked up by the same hash: those of the
    // same texts are equal, and the others go on to their bytes.
    const uint64_t texts_key = mixed(key + t);
    const auto [first, last] = by_texts_.equal_range(texts_key);
    for (auto known = first; known != last; ++known) {
        if (known->second.t == t) {
            texts_of(t, known->second.state, known_ids_);
            if (known_ids_ == ids_) {
                return known->second.number;
            }
        }
    }
    const uint32_t found = number_by_bytes(t, state, key);
    by_texts_.emplace(texts_key, Known{t, state, found});
    return found;
}

// A complete run's output as the numbers of its phrases.
using NumberedOutput = std::array<uint32_t, PHRASES_PER_RUN>;

struct NumberedOutputHash {
    size_t operator()(const NumberedOutput& output) const {
        uint64_t key = 0;
        for (const uint32_t number : output) {
            key = mixed(key + number);
        }
        return static_cast<size_t>(key);
    }
};

// The number of different outputs among open runs, each of which shares its
// key with another.
uint32_t count_exactly(const Plan& plan, const std::vector<OpenRun>& open) {
    PhraseNumbers numbers(plan);
    std::unordered_set<NumberedOutput, NumberedOutputHash> outputs;
    for (const OpenRun& run : open) {
        NumberedOutput output;
        walk_run(plan.compiled, run.seed, [&](int phrase, uint32_t t, uint32_t drawn) {
            output[static_cast<size_t>(phrase)] = numbers.number(t, drawn);
        });
        outputs.insert(output);
    }
    return static_cast<uint32_t>(outputs.size());
}

// The number of different outputs among the complete runs.
uint32_t count_distinct(const Plan& plan, const Tally& tally) {
    std::vector<OpenRun> open;
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        if (tally.complete[seed]) {
            open.push_back({seed, seed, mixed(tally.lengths[seed] + tally.shapes[seed])});
        }
    }
    if (plan.phrase_count == 0) {
        return open.empty() ? 0 : 1;  // every phrase is its start alone
    }
    uint32_t distinct = set_aside_unique(open);
    // Where no template's words differ, each template always prints the same,
    // and the runs left are told apart at once by their templates' numbers.
    const bool any_varied = std::any_of(plan.walks.begin(), plan.walks.end(),
                                        [](const Walk& walk) { return walk.varied; });
    if (!any_varied) {
        return distinct + count_exactly(plan, open);
    }
    NextPhrases next;
    Scratch scratch;
    size_t point = 0;
    for (int p = 0; p < PHRASES_PER_RUN && !open.empty(); ++p) {
        key_next_phrase(plan, open, next, scratch);
        if (p == SETTING_ASIDE[point]) {
            distinct += set_aside_unique(open);
            ++point;
        }
    }
    return distinct + count_exactly(plan, open);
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

const char* plural(uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

RunStats compute_stats(const PhraseStore& store, const CompiledTemplates& compiled) {
    const Plan plan = make_plan(store, compiled);
    Tally tally;
    tally.templates.resize(plan.phrase_count);
    tally.word_prints.assign(static_cast<size_t>(store.word_count), 0);
    tally.complete.assign(SEED_COUNT, true);
    if (plan.phrase_count == 0) {
        tally.lengths.assign(SEED_COUNT, PHRASES_PER_RUN * PHRASE_START.size());  // starts alone
        tally.shapes.assign(SEED_COUNT, 0);
    } else {
        tally.lengths.assign(SEED_COUNT, 0);
        tally.shapes.assign(SEED_COUNT, 0);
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
                                {phrases.seeds.data() + at, part}, tally, scratch);
                }
            }
        }
    }
    RunStats stats;
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        if (!tally.complete[seed]) {
            continue;
        }
        const OutputLength length{tally.lengths[seed], static_cast<uint16_t>(seed)};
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
    stats.distinct_outputs = count_distinct(plan, tally);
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

void write_stats(const PhraseStore& store, const LoadTrace& trace, const RunStats& stats,
                 const char* file_name, FILE* out) {
    std::fprintf(out, "stats: %u of %u runs complete, %u distinct output%s\n", stats.complete_runs,
                 SEED_COUNT, stats.distinct_outputs, plural(stats.distinct_outputs));
    if (stats.complete_runs > 0) {
        std::fprintf(out,
                     "stats: longest output %llu bytes (seed %u), shortest %llu bytes (seed %u)\n",
                     static_cast<unsigned long long>(stats.longest.bytes), stats.longest.seed,
                     static_cast<unsigned long long>(stats.shortest.bytes), stats.shortest.seed);
    }
    const auto write_templates = [&](const char* title, const std::vector<int16_t>& list) {
        if (list.empty()) {
            return;
        }
        std::fprintf(out, "stats: %s\n", title);
        for (const int16_t t : list) {
            const TemplateStats& figures = stats.templates[static_cast<size_t>(t)];
            std::fprintf(
                out, "%s:%llu: note: phrase %d printed %u time%s in %u run%s\n", file_name,
                static_cast<unsigned long long>(trace.phrase_lines[static_cast<size_t>(t)]), t,
                figures.prints, plural(figures.prints), figures.runs, plural(figures.runs));
        }
    };
    write_templates("most printed templates", most_printed(stats, STATS_LISTED));
    write_templates("least printed templates", least_printed(stats, STATS_LISTED));
    for (const int16_t t : unprinted_templates(stats)) {
        std::fprintf(out, "%s:%llu: note: no run prints phrase %d\n", file_name,
                     static_cast<unsigned long long>(trace.phrase_lines[static_cast<size_t>(t)]),
                     t);
    }
    const std::vector<ClassSpread> uneven = uneven_classes(store, stats, STATS_LISTED);
    if (!uneven.empty()) {
        std::fprintf(out, "stats: most unevenly printed classes (spread 0 even, 1 one word)\n");
    }
    for (const ClassSpread& spread : uneven) {
        const std::string name = bracketed(store.class_names[spread.index]);
        std::fprintf(
            out, "%s:%llu: note: class ", file_name,
            static_cast<unsigned long long>(trace.class_lines[static_cast<size_t>(spread.index)]));
        std::fwrite(name.data(), 1, name.size(), out);
        std::fprintf(out, ": %d words printed %llu time%s, %u to %u each, spread %.3g\n",
                     store.class_word_counts[spread.index],
                     static_cast<unsigned long long>(spread.prints), plural(spread.prints),
                     spread.fewest, spread.most, spread.spread);
    }
}

}  // namespace talkmill
