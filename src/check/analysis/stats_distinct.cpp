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
// Where the figures key only the runs' lengths, the phrases after which the
// runs whose keys no other run shares are set aside: at once, since most
// outputs differ early, then ever less often.
constexpr std::array<int, 5> SETTING_ASIDE = {0, 1, 3, 7, PHRASES_PER_RUN - 1};
// The runs sampled to tell whether runs print alike, and how many of them
// must share their keys with another sampled.
constexpr uint32_t SAMPLED_RUNS = 512;
constexpr uint32_t ALIKE_IN_SAMPLE = 4;

// Sets hashes[i], unless hashes is empty, to the hash of the bytes of the
// phrase of template t whose template draw left states[i] and, unless
// lengths is empty, lengths[i] to its length; states are used up.
void hash_phrases(const StatsPlan& plan, uint32_t t, std::span<uint32_t> states,
                  std::span<uint64_t> hashes, std::span<uint64_t> lengths,
                  std::vector<uint32_t>& words) {
    const Walk& walk = plan.walks[t];
    std::fill(hashes.begin(), hashes.end(), 0);
    std::fill(lengths.begin(), lengths.end(), walk.fixed_length);
    words.resize(states.size());
    uint32_t steps = 0;
    for (const Slot& slot : slots_of(plan, walk)) {
        ++steps;
        if (slot.kind != SlotKind::VARIED || (hashes.empty() && !slot.lengths_vary)) {
            continue;  // its bytes are in the next VARIED slot's before, or in the tail
        }
        draw_words(states, plan.compiled.jumps[steps], slot.start, slot.count, words);
        steps = 0;
        const WrappingHash& before = plan.befores[slot.before];
        if (before.length > 0) {
            for (uint64_t& hash : hashes) {
                hash = hash * before.power + before.hash;
            }
        }
        for (size_t i = 0; i < hashes.size(); ++i) {
            const WrappingHash& word = plan.word_hashes[words[i]];
            hashes[i] = hashes[i] * word.power + word.hash;
        }
        if (slot.lengths_vary && !lengths.empty()) {
            for (size_t i = 0; i < lengths.size(); ++i) {
                lengths[i] += plan.word_lengths[words[i]];
            }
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

// The phrases of some open runs, filed by template as in Phrases: the
// state its template's draw left and which phrase of which open run it is.
struct NextPhrases {
    std::vector<uint16_t> templates;  // by phrase of the open runs
    std::vector<uint32_t> drawn;      // by phrase of the open runs
    std::vector<uint32_t> first;
    std::vector<uint32_t> states;
    std::vector<uint32_t> runs;
    std::vector<uint64_t> hashes;
    std::vector<uint64_t> lengths;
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

// Sets next.hashes[r] to the hash of the next phrase of each of runs, whose
// states are stepped past it, and next.lengths[r] to its length if asked;
// without hashed, the lengths alone.
void hash_next_phrases(const StatsPlan& plan, std::span<uint32_t> states, NextPhrases& next,
                       Scratch& scratch, bool with_lengths = false, bool hashed = true) {
    next.templates.resize(states.size());
    next.drawn.resize(states.size());
    for (size_t r = 0; r < states.size(); ++r) {
        next.templates[r] =
            static_cast<uint16_t>(next_phrase(plan.compiled, states[r], next.drawn[r]));
    }
    next.states.resize(states.size());
    next.runs.resize(states.size());
    file_next_phrases(plan, next);
    std::vector<uint64_t> hashes;
    std::vector<uint64_t> lengths;
    next.hashes.resize(hashed ? states.size() : 0);
    next.lengths.resize(with_lengths ? states.size() : 0);
    for (uint32_t t = 0; t < plan.phrase_count; ++t) {
        const uint32_t first = next.first[t];
        const uint32_t count = next.first[t + 1] - first;
        if (count == 0) {
            continue;
        }
        scratch.states.assign(next.states.begin() + first, next.states.begin() + first + count);
        hashes.resize(hashed ? count : 0);
        lengths.resize(with_lengths ? count : 0);
        hash_phrases(plan, t, scratch.states, hashes, lengths, scratch.words);
        for (uint32_t i = 0; i < count; ++i) {
            if (hashed) {
                next.hashes[next.runs[first + i]] = hashes[i];
            }
            if (with_lengths) {
                next.lengths[next.runs[first + i]] = lengths[i];
            }
        }
    }
}

// Draws the next phrase of every open run and mixes its hash into the run's key.
void key_next_phrase(const StatsPlan& plan, std::vector<OpenRun>& open, NextPhrases& next,
                     Scratch& scratch) {
    std::vector<uint32_t> states(open.size());
    for (size_t r = 0; r < open.size(); ++r) {
        states[r] = open[r].state;
    }
    hash_next_phrases(plan, states, next, scratch);
    for (size_t r = 0; r < open.size(); ++r) {
        open[r].state = states[r];
        open[r].key = mixed(open[r].key + next.hashes[r]);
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

// The ids of the texts that one phrase's VARIED slots print, in order.
using VariedIds = std::span<const uint32_t>;

// Numbers phrases by what they print: two phrases get the same number
// exactly when their bytes are equal. A phrase is known by its template and
// the state its template's draw left; phrases of the same texts in the same
// order are equal, and others are compared byte for byte.
class PhraseNumbers {
  public:
    PhraseNumbers(const StatsPlan& plan, size_t kept_ids)
        : plan_(plan),
          by_template_(plan.phrase_count, NO_NUMBER),
          usual_(plan.phrase_count),
          kept_most_(kept_ids) {}
    // The number of a phrase of a template without VARIED slots.
    uint32_t number(uint32_t t, uint32_t state);
    // The number of a phrase of a template with VARIED slots, whose VARIED
    // slots print the texts of ids.
    uint32_t number_varied(uint32_t t, uint32_t state, VariedIds ids);
    // The kept ids and the number of the first phrase of template t numbered
    // by number_varied, which most of its phrases share where runs print
    // alike; no ids, until there is one. The ids hold until number_varied is
    // called again.
    struct Usual {
        const uint32_t* ids = nullptr;
        uint32_t number = NO_NUMBER;
        uint32_t state = 0;  // its template draw's
    };
    Usual usual(uint32_t t) const;

  private:
    struct Known {
        uint32_t t;
        uint32_t state;
        uint32_t number;
        uint32_t kept = NO_NUMBER;  // where kept_ids_ holds its varied ids, if it does
    };
    void texts_of(uint32_t t, uint32_t state, std::vector<uint32_t>& ids) const;
    bool same_varied(const Walk& walk, uint32_t state, VariedIds ids) const;
    bool same_kept(uint32_t kept, VariedIds ids) const;
    bool same_bytes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) const;
    uint32_t number_by_bytes(uint32_t t, uint32_t state, uint64_t key);
    uint32_t keep(uint64_t key, VariedIds ids);

    const StatsPlan& plan_;
    std::vector<uint32_t> by_template_;  // for a template that always prints the same
    std::unordered_multimap<uint64_t, Known> by_texts_;
    std::unordered_multimap<uint64_t, Known> by_bytes_;
    std::vector<uint32_t> ids_;
    std::vector<uint32_t> known_ids_;
    // The varied ids of the phrases in by_texts_, up to kept_most_ of them, so
    // that a phrase is compared with one known without drawing its words again;
    // rows of equal ids, which phrases of many templates may print, kept once.
    std::vector<uint32_t> kept_ids_;
    std::unordered_multimap<uint64_t, uint32_t> kept_rows_;
    struct Kept {
        uint32_t at = NO_NUMBER;  // in kept_ids_
        uint32_t number = NO_NUMBER;
        uint32_t state = 0;
    };
    std::vector<Kept> usual_;  // by template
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
bool PhraseNumbers::same_varied(const Walk& walk, uint32_t state, VariedIds ids) const {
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

bool PhraseNumbers::same_kept(uint32_t kept, VariedIds ids) const {
    const uint32_t* known = kept_ids_.data() + kept;
    for (uint32_t v = 0; v < ids.size(); ++v) {
        if (known[v] != ids[v]) {
            return false;
        }
    }
    return true;
}

bool PhraseNumbers::same_bytes(const std::vector<uint32_t>& a,
                               const std::vector<uint32_t>& b) const {
    if (a == b) {
        return true;  // the same texts
    }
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

// The key of the bytes of the texts of ids.
uint64_t bytes_key(const StatsPlan& plan, const std::vector<uint32_t>& ids) {
    WrappingHash whole;
    for (const uint32_t id : ids) {
        whole = joined(whole, plan.hashes[id]);
    }
    return mixed(whole.hash + mixed(whole.length));
}

uint32_t PhraseNumbers::number(uint32_t t, uint32_t state) {
    if (by_template_[t] == NO_NUMBER) {
        texts_of(t, state, ids_);
        by_template_[t] = number_by_bytes(t, state, bytes_key(plan_, ids_));
    }
    return by_template_[t];
}

// Phrases of the template are looked up by the texts in its VARIED slots:
// those of the same texts are equal, and the others go on to their bytes.
uint32_t PhraseNumbers::number_varied(uint32_t t, uint32_t state, VariedIds ids) {
    const Walk& walk = plan_.walks[t];
    uint64_t key = 0;
    for (uint32_t v = 0; v < ids.size(); ++v) {
        key = key * HASH_BASE + ids[v];
    }
    const uint64_t texts_key = mixed(key + t);
    const auto [first, last] = by_texts_.equal_range(texts_key);
    for (auto known = first; known != last; ++known) {
        const Known& seen = known->second;
        if (seen.t != t) {
            continue;
        }
        const bool same =
            seen.kept == NO_NUMBER ? same_varied(walk, seen.state, ids) : same_kept(seen.kept, ids);
        if (same) {
            return seen.number;
        }
    }
    texts_of(t, state, ids_);
    const uint32_t found = number_by_bytes(t, state, bytes_key(plan_, ids_));
    const uint32_t kept = keep(mixed(key + ids.size()), ids);
    if (usual_[t].at == NO_NUMBER) {
        usual_[t] = {kept, found, state};
    }
    by_texts_.emplace(texts_key, Known{t, state, found, kept});
    return found;
}

PhraseNumbers::Usual PhraseNumbers::usual(uint32_t t) const {
    const Kept& kept = usual_[t];
    return kept.at == NO_NUMBER ? Usual{}
                                : Usual{kept_ids_.data() + kept.at, kept.number, kept.state};
}

// Where kept_ids_ holds ids, whose key is key, or NO_NUMBER when there is no room.
uint32_t PhraseNumbers::keep(uint64_t key, VariedIds ids) {
    const auto [first, last] = kept_rows_.equal_range(key);
    for (auto kept = first; kept != last; ++kept) {
        if (kept_ids_.size() - kept->second >= ids.size() && same_kept(kept->second, ids)) {
            return kept->second;
        }
    }
    if (kept_ids_.size() + ids.size() > kept_most_) {
        return NO_NUMBER;
    }
    const auto at = static_cast<uint32_t>(kept_ids_.size());
    for (uint32_t v = 0; v < ids.size(); ++v) {
        kept_ids_.push_back(ids[v]);
    }
    kept_rows_.emplace(key, at);
    return at;
}

// Sets words to the words that the VARIED slots of the phrase of walk's
// template whose template draw left state print, and ids to their texts' ids.
void varied_words(const StatsPlan& plan, const Walk& walk, uint32_t state,
                  std::vector<uint32_t>& words, std::vector<uint32_t>& ids) {
    words.clear();
    ids.clear();
    uint32_t steps = 0;
    for (const Slot& slot : slots_of(plan, walk)) {
        ++steps;
        if (slot.kind != SlotKind::VARIED) {
            continue;
        }
        state = jump_state(plan.compiled.jumps[steps], state);
        steps = 0;
        words.push_back(word_drawn(state, slot.start, slot.count));
        ids.push_back(plan.word_ids[words.back()]);
    }
}

// Draws the words of walk's phrases whose template draws left states, which
// are used up, and sets usual[i] to whether phrase i's VARIED slots print
// the texts of those of words: where a text's words stand one after another,
// by the window they take, else by their ids.
void draw_usual(const StatsPlan& plan, const Walk& walk, std::span<uint32_t> states,
                const uint32_t* words_of, std::vector<uint32_t>& usual,
                std::vector<uint32_t>& words) {
    const size_t n = states.size();
    usual.assign(n, 1);
    words.resize(n);
    uint32_t steps = 0;
    for (const Slot& slot : slots_of(plan, walk)) {
        ++steps;
        if (slot.kind != SlotKind::VARIED) {
            continue;
        }
        const RandomJump jump = plan.compiled.jumps[steps];
        steps = 0;
        const uint32_t word = *words_of++;
        const auto [low, high] = plan.same_texts[word];
        if (low < high) {
            draw_within(states, jump, slot.count, low, high, usual);
            continue;
        }
        draw_words(states, jump, slot.start, slot.count, words);
        const uint32_t id = plan.word_ids[word];
        for (size_t i = 0; i < n; ++i) {
            usual[i] &= static_cast<uint32_t>(plan.word_ids[words[i]] == id);
        }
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

// Whether two templates' walks print alike: the same lead, and the same
// classes and literals in turn.
bool walks_alike(const StatsPlan& plan, uint32_t a, uint32_t b) {
    const Walk& x = plan.walks[a];
    const Walk& y = plan.walks[b];
    const std::span<const Slot> p = slots_of(plan, x);
    const std::span<const Slot> q = slots_of(plan, y);
    return x.lead_id == y.lead_id && p.size() == q.size() &&
           std::equal(p.begin(), p.end(), q.begin(), [](const Slot& s, const Slot& u) {
               return s.start == u.start && s.count == u.count && s.kind == u.kind &&
                      s.literal_id == u.literal_id;
           });
}

// By template, the first template whose phrases print as its own do, from
// the same states: itself, unless it is written twice.
std::vector<uint32_t> alike_templates(const StatsPlan& plan) {
    std::vector<uint32_t> alike(plan.phrase_count);
    std::unordered_multimap<uint64_t, uint32_t> by_key;
    for (uint32_t t = 0; t < plan.phrase_count; ++t) {
        uint64_t key = mixed(plan.walks[t].lead_id);
        for (const Slot& slot : slots_of(plan, plan.walks[t])) {
            key = mixed(key + (uint64_t{slot.start} << 32) + (uint64_t{slot.count} << 8) +
                        static_cast<uint64_t>(slot.kind));
            key = mixed(key + slot.literal_id);
        }
        alike[t] = t;
        const auto [first, last] = by_key.equal_range(key);
        for (auto known = first; known != last; ++known) {
            if (walks_alike(plan, known->second, t)) {
                alike[t] = known->second;
                break;
            }
        }
        if (alike[t] == t) {
            by_key.emplace(key, t);
        }
    }
    return alike;
}

// The most open runs whose phrases are numbered together: all of their
// phrases at once, so that each template's are drawn side by side, in
// little more room than the runs' numbered outputs take.
constexpr size_t RUNS_AT_ONCE = 4096;
// The most phrases of a template drawn side by side, whose states and words
// stay in the processor's first caches.
constexpr uint32_t VARIED_AT_ONCE = 1024;

// The number of different outputs among open runs, each of which shares its
// key with another. The runs are walked RUNS_AT_ONCE at a time, their
// phrases filed by template, and each phrase numbered as one of the first
// template that prints alike.
uint32_t count_exactly(const StatsPlan& plan, const std::vector<OpenRun>& open, size_t kept_ids) {
    PhraseNumbers numbers(plan, kept_ids);
    std::vector<NumberedOutput> outputs(open.size());
    NextPhrases next;
    Scratch scratch;
    std::vector<uint32_t> row;
    std::vector<uint32_t> usual_words;
    std::vector<uint32_t> other_words;
    std::vector<uint32_t> is_usual;
    const std::vector<uint32_t> alike = alike_templates(plan);
    for (size_t from = 0; from < open.size(); from += RUNS_AT_ONCE) {
        const size_t runs = std::min(RUNS_AT_ONCE, open.size() - from);
        // Phrase p of run from + r is phrase r * PHRASES_PER_RUN + p of the block.
        next.templates.resize(runs * PHRASES_PER_RUN);
        next.drawn.resize(runs * PHRASES_PER_RUN);
        for (size_t r = 0; r < runs; ++r) {
            uint32_t state = open[from + r].seed;  // a run's state before its first phrase
            for (size_t p = 0; p < PHRASES_PER_RUN; ++p) {
                const size_t at = r * PHRASES_PER_RUN + p;
                next.templates[at] =
                    static_cast<uint16_t>(next_phrase(plan.compiled, state, next.drawn[at]));
            }
        }
        next.states.resize(next.templates.size());
        next.runs.resize(next.templates.size());
        file_next_phrases(plan, next);
        const auto numbered = [&outputs, from](uint32_t phrase) -> uint32_t& {
            return outputs[from + phrase / PHRASES_PER_RUN][phrase % PHRASES_PER_RUN];
        };
        for (uint32_t t = 0; t < plan.phrase_count; ++t) {
            const uint32_t first = next.first[t];
            const uint32_t count = next.first[t + 1] - first;
            const Walk& walk = plan.walks[t];
            if (count == 0 || !walk.varied) {
                for (uint32_t i = first; i < first + count; ++i) {
                    numbered(next.runs[i]) = numbers.number(t, next.states[i]);
                }
                continue;
            }
            const uint32_t as = alike[t];
            for (uint32_t at = first; at < first + count; at += VARIED_AT_ONCE) {
                const uint32_t part = std::min(VARIED_AT_ONCE, first + count - at);
                PhraseNumbers::Usual usual = numbers.usual(as);
                if (usual.ids == nullptr) {
                    usual.state = next.states[at];
                    varied_words(plan, walk, usual.state, usual_words, row);
                    usual.number = numbers.number_varied(as, usual.state, row);
                } else {
                    varied_words(plan, walk, usual.state, usual_words, row);
                }
                scratch.states.assign(next.states.begin() + at, next.states.begin() + at + part);
                draw_usual(plan, walk, scratch.states, usual_words.data(), is_usual, scratch.words);
                for (uint32_t i = 0; i < part; ++i) {
                    if (is_usual[i] != 0) {
                        numbered(next.runs[at + i]) = usual.number;
                        continue;
                    }
                    varied_words(plan, walk, next.states[at + i], other_words, row);
                    numbered(next.runs[at + i]) =
                        numbers.number_varied(as, next.states[at + i], row);
                }
            }
        }
    }
    return static_cast<uint32_t>(
        std::unordered_set<NumberedOutput, NumberedOutputHash>(outputs.begin(), outputs.end())
            .size());
}

}  // namespace

// The runs sampled are keyed as the figures key runs by their lengths alone,
// and by the bytes of their first phrases as the first setting aside does.
// Where no template's words differ, the figures hash every phrase as cheaply
// as they measure it.
bool runs_print_alike(const StatsPlan& plan) {
    if (plan.phrase_count == 0) {
        return false;
    }
    if (std::none_of(plan.walks.begin(), plan.walks.end(),
                     [](const Walk& walk) { return walk.varied; })) {
        return true;
    }
    std::vector<uint32_t> states(SAMPLED_RUNS);
    for (uint32_t r = 0; r < SAMPLED_RUNS; ++r) {
        states[r] = r * (SEED_COUNT / SAMPLED_RUNS);
    }
    std::vector<uint64_t> keys(SAMPLED_RUNS, 0);
    NextPhrases next;
    Scratch scratch;
    for (uint32_t p = 0; p < PHRASES_PER_RUN; ++p) {
        hash_next_phrases(plan, states, next, scratch, true, p == 0);
        for (uint32_t r = 0; r < SAMPLED_RUNS; ++r) {
            keys[r] += mixed(next.lengths[r] + p) + (p == 0 ? mixed(next.hashes[r]) : 0);
        }
    }
    std::sort(keys.begin(), keys.end());
    uint32_t alike = 0;
    for (size_t r = 1; r < keys.size(); ++r) {
        alike += keys[r] == keys[r - 1] ? 1 : 0;
    }
    return alike >= ALIKE_IN_SAMPLE;
}

uint32_t count_distinct(const StatsPlan& plan, const RunKeys& keys, size_t kept_ids) {
    std::vector<OpenRun> open;
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        if (keys.complete[seed]) {
            open.push_back({seed, seed, mixed(keys.lengths[seed] + keys.shapes[seed])});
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
    if (keys.every_phrase || !any_varied) {
        return distinct + count_exactly(plan, open, kept_ids);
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
    return distinct + count_exactly(plan, open, kept_ids);
}

}  // namespace talkmill::stats_plan
