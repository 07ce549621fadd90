// The number of different outputs among the complete runs. Phrases hold no
// newline, so two outputs are equal when their lengths are and their
// phrases, one by one, print the same: the figures key each run by the
// place, length and short hash of each of its phrases' bytes (stats.cpp;
// text_hash.h, a hash that joins), a run whose key no other run shares
// prints an output of its own, and the runs left are compared exactly, by
// the texts their phrases are made of and, where those differ, by their
// bytes.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "check/analysis/lanes.h"
#include "check/analysis/stats_plan.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill::stats_plan {

namespace {

constexpr uint32_t NO_NUMBER = UINT32_MAX;

// A complete run that another run may print the same as: its seed and its
// key, equal for equal outputs.
struct OpenRun {
    uint32_t seed;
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
};

// Files the next phrases by template.
void file_next_phrases(const StatsPlan& plan, NextPhrases& next) {
    uint32_t* states = next.states.data();
    uint32_t* runs = next.runs.data();
    const uint32_t* drawn = next.drawn.data();
    file_by_template(next.templates, plan.phrase_count, next.first, [=](uint32_t at, size_t r) {
        states[at] = drawn[r];
        runs[at] = static_cast<uint32_t>(r);
    });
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
    PhraseNumbers(const StatsPlan& plan, size_t kept_ids)
        : plan_(plan), by_template_(plan.phrase_count, NO_NUMBER), kept_most_(kept_ids) {}
    // The number of a phrase of a template without VARIED slots.
    uint32_t number(uint32_t t, uint32_t state);
    // The number of a phrase of a template with VARIED slots, whose bytes have
    // key and whose VARIED slots print the texts of ids.
    uint32_t number_varied(uint32_t t, uint32_t state, uint64_t key, std::span<const uint32_t> ids);

  private:
    struct Known {
        uint32_t t;
        uint32_t state;
        uint32_t number;
        uint32_t kept = NO_NUMBER;  // where kept_ids_ holds its varied ids, if it does
    };
    void texts_of(uint32_t t, uint32_t state, std::vector<uint32_t>& ids) const;
    bool same_varied(const Walk& walk, uint32_t state, std::span<const uint32_t> ids) const;
    bool same_bytes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) const;
    uint32_t number_by_bytes(uint32_t t, uint32_t state, uint64_t key);

    const StatsPlan& plan_;
    std::vector<uint32_t> by_template_;  // for a template that always prints the same
    std::unordered_multimap<uint64_t, Known> by_texts_;
    std::unordered_multimap<uint64_t, Known> by_bytes_;
    std::vector<uint32_t> ids_;
    std::vector<uint32_t> known_ids_;
    // The varied ids of the phrases in by_texts_, up to kept_most_ of them, so
    // that a phrase is compared with one known without drawing its words again.
    std::vector<uint32_t> kept_ids_;
    size_t kept_most_;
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

// Whether the phrase of walk's template whose template draw left state
// prints the texts of ids in its VARIED slots, and so the same texts.
bool PhraseNumbers::same_varied(const Walk& walk, uint32_t state,
                                std::span<const uint32_t> ids) const {
    uint32_t steps = 0;
    size_t i = 0;
    for (const Slot& slot : slots_of(plan_, walk)) {
        ++steps;
        if (slot.kind != SlotKind::VARIED) {
            continue;
        }
        state = jump_state(plan_.compiled.jumps[steps], state);
        steps = 0;
        if (plan_.word_ids[word_drawn(state, slot.start, slot.count)] != ids[i++]) {
            return false;
        }
    }
    return true;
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
    if (by_template_[t] == NO_NUMBER) {
        texts_of(t, state, ids_);
        WrappingHash whole;
        for (const uint32_t id : ids_) {
            whole = joined(whole, plan_.hashes[id]);
        }
        by_template_[t] = number_by_bytes(t, state, mixed(whole.hash + mixed(whole.length)));
    }
    return by_template_[t];
}

// Phrases of the template are looked up by the hash of their bytes: those of
// the same texts in its VARIED slots are equal, and the others go on to their
// bytes.
uint32_t PhraseNumbers::number_varied(uint32_t t, uint32_t state, uint64_t key,
                                      std::span<const uint32_t> ids) {
    const Walk& walk = plan_.walks[t];
    const uint64_t texts_key = mixed(key + t);
    const auto [first, last] = by_texts_.equal_range(texts_key);
    for (auto known = first; known != last; ++known) {
        const Known& seen = known->second;
        if (seen.t != t) {
            continue;
        }
        const bool same = seen.kept == NO_NUMBER
                              ? same_varied(walk, seen.state, ids)
                              : std::equal(ids.begin(), ids.end(), kept_ids_.begin() + seen.kept);
        if (same) {
            return seen.number;
        }
    }
    texts_of(t, state, ids_);
    const uint32_t found = number_by_bytes(t, state, key);
    Known seen{t, state, found};
    if (kept_ids_.size() + ids.size() <= kept_most_) {
        seen.kept = static_cast<uint32_t>(kept_ids_.size());
        kept_ids_.insert(kept_ids_.end(), ids.begin(), ids.end());
    }
    by_texts_.emplace(texts_key, seen);
    return found;
}

// The phrases of one template with VARIED slots, drawn side by side: the key
// of each one's bytes, and the ids of the texts of its VARIED slots, a row of
// `varied` each.
struct VariedPhrases {
    std::vector<uint64_t> keys;
    std::vector<uint64_t> lengths;
    std::vector<uint32_t> ids;
    uint32_t varied = 0;
    std::span<const uint32_t> row(size_t i) const { return {ids.data() + i * varied, varied}; }
};

// Draws the words of walk's phrases whose template draws left states, which are used up.
void draw_varied(const StatsPlan& plan, const Walk& walk, std::span<uint32_t> states,
                 VariedPhrases& phrases, std::vector<uint32_t>& words) {
    const std::span<const Slot> slots = slots_of(plan, walk);
    const size_t n = states.size();
    phrases.varied =
        static_cast<uint32_t>(std::count_if(slots.begin(), slots.end(), [](const Slot& slot) {
            return slot.kind == SlotKind::VARIED;
        }));
    phrases.keys.assign(n, 0);  // the hashes, until the tail is joined
    phrases.lengths.assign(n, walk.fixed_length);
    phrases.ids.resize(n * phrases.varied);
    words.resize(n);
    uint32_t steps = 0;
    size_t v = 0;
    for (const Slot& slot : slots) {
        ++steps;
        if (slot.kind != SlotKind::VARIED) {
            continue;  // its bytes are in the next VARIED slot's before, or in the tail
        }
        draw_words(states, plan.compiled.jumps[steps], slot.start, slot.count, words);
        steps = 0;
        const WrappingHash& before = plan.befores[slot.before];
        if (before.length > 0) {
            for (uint64_t& key : std::span(phrases.keys).first(n)) {
                key = key * before.power + before.hash;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            const WrappingHash& drawn = plan.word_hashes[words[i]];
            phrases.keys[i] = phrases.keys[i] * drawn.power + drawn.hash;
            phrases.ids[i * phrases.varied + v] = plan.word_ids[words[i]];
        }
        if (slot.lengths_vary) {
            for (size_t i = 0; i < n; ++i) {
                phrases.lengths[i] += plan.word_lengths[words[i]];
            }
        }
        ++v;
    }
    for (size_t i = 0; i < n; ++i) {
        const uint64_t hash = phrases.keys[i] * walk.tail.power + walk.tail.hash;
        phrases.keys[i] = mixed(hash + mixed(phrases.lengths[i]));
    }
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
// key with another. The runs are walked side by side, a phrase of each at a
// time, and each phrase numbered.
uint32_t count_exactly(const StatsPlan& plan, const std::vector<OpenRun>& open, size_t kept_ids) {
    PhraseNumbers numbers(plan, kept_ids);
    std::vector<NumberedOutput> outputs(open.size());
    std::vector<uint32_t> states(open.size());
    for (size_t r = 0; r < open.size(); ++r) {
        states[r] = open[r].seed;  // a run's state before its first phrase
    }
    NextPhrases next;
    Scratch scratch;
    VariedPhrases varied;
    for (size_t p = 0; p < PHRASES_PER_RUN; ++p) {
        next.templates.resize(open.size());
        next.drawn.resize(open.size());
        for (size_t r = 0; r < open.size(); ++r) {
            next.templates[r] =
                static_cast<uint16_t>(next_phrase(plan.compiled, states[r], next.drawn[r]));
        }
        next.states.resize(open.size());
        next.runs.resize(open.size());
        file_next_phrases(plan, next);
        for (uint32_t t = 0; t < plan.phrase_count; ++t) {
            const uint32_t first = next.first[t];
            const uint32_t count = next.first[t + 1] - first;
            const Walk& walk = plan.walks[t];
            if (count == 0 || !walk.varied) {
                for (uint32_t i = first; i < first + count; ++i) {
                    outputs[next.runs[i]][p] = numbers.number(t, next.states[i]);
                }
                continue;
            }
            scratch.states.assign(next.states.begin() + first, next.states.begin() + first + count);
            draw_varied(plan, walk, scratch.states, varied, scratch.words);
            for (uint32_t i = 0; i < count; ++i) {
                outputs[next.runs[first + i]][p] =
                    numbers.number_varied(t, next.states[first + i], varied.keys[i], varied.row(i));
            }
        }
    }
    return static_cast<uint32_t>(
        std::unordered_set<NumberedOutput, NumberedOutputHash>(outputs.begin(), outputs.end())
            .size());
}

}  // namespace

uint32_t count_distinct(const StatsPlan& plan, const RunKeys& keys, size_t kept_ids) {
    std::vector<OpenRun> open;
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        if (keys.complete[seed]) {
            open.push_back({seed, mixed(keys.lengths[seed] + keys.shapes[seed])});
        }
    }
    if (plan.phrase_count == 0) {
        return open.empty() ? 0 : 1;  // every phrase is its start alone
    }
    const uint32_t distinct = set_aside_unique(open);
    return distinct + count_exactly(plan, open, kept_ids);
}

}  // namespace talkmill::stats_plan
