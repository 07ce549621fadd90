// The phrases of the runs. Runs are walked template by template, as the
// replay does, and each phrase is known by its template and the state its
// template's draw left. A template's phrases are counted by the choice of
// words they draw, before any text is made; choices of words of equal texts
// are then one phrase, and so are choices whose bytes are equal, where the
// template's words and literals allow that at all. Bytes are hashed with a
// hash that joins, so equal bytes hash alike however their words cut them,
// and phrases of one hash are told apart by their bytes, up to a bound on
// the bytes compared, past which the hash decides. Text is made only for
// what is listed.
#include "check/analysis/phrases.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "check/analysis/findings.h"
#include "check/analysis/lanes.h"
#include "check/analysis/lanes_avx2.h"
#include "check/analysis/template_shape.h"
#include "check/analysis/text_hash.h"
#include "generation/compiled_template.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

// The odd step between the seeds a sample looks at, near 65536 / golden ratio,
// so that seeds taken one after another lie far apart.
constexpr uint32_t SAMPLE_STRIDE = 40503;

// The most bytes that telling phrases of equal keys apart compares, for a
// listing or a sample: past them, phrases of one key are taken as
// equal, as they are unless their hashes met by the chance above.
constexpr size_t BYTES_COMPARED_MOST = size_t{256} << 20;

// The most choices of words that are counted in a table of a slot a choice.
constexpr uint64_t DIRECT_CHOICES_MOST = uint64_t{1} << 16;

// What a template prints, with what its choices of words are.
struct Shape : TemplateShape {
    bool built = false;
    bool hashed = false;  // lead_hash and after_hashes are made
    PrimeHash lead_hash;
    std::vector<PrimeHash> after_hashes;  // by step
    bool varies = false;                  // some step draws from words of different texts
    bool repeats = false;                 // some step draws from a class that holds one text twice
    bool numbered = true;      // its choices of words are fewer than 2^64: choices holds them
    uint64_t choices = 1;      // the product of its steps' radixes
    mutable int8_t cuts = -1;  // 0: no two choices of texts print the same bytes; 1: some may
};

// The templates as phrases are made of them, each worked out when first
// needed, since a sample looks at few of them.
struct PhrasePlan {
    const PhraseStore& store;
    const CompiledTemplates& compiled;
    std::vector<uint32_t> word_ids;              // by word: words of equal texts share one
    mutable std::vector<PrimeHash> word_hashes;  // made when first drawn
    mutable std::vector<bool> word_hashed;
    std::vector<bool> class_varies;   // by class: some of its words differ in text
    std::vector<bool> class_repeats;  // by class: two of its words have one text
    mutable std::vector<Shape> shapes;
    // By class window start and the literal after its draw: whether a word
    // of it and that literal may be the start of another word and the literal.
    mutable std::map<std::pair<uint32_t, std::string>, bool> prefixed;
};

PhrasePlan make_phrase_plan(const PhraseStore& store, const CompiledTemplates& compiled) {
    PhrasePlan plan{store, compiled, {}, {}, {}, {}, {}, {}, {}};
    std::unordered_map<std::string_view, uint32_t> ids;
    for (int16_t w = 0; w < store.word_count; ++w) {
        const auto id = static_cast<uint32_t>(ids.size());
        plan.word_ids.push_back(ids.emplace(store.words[w], id).first->second);
    }
    plan.class_varies.assign(static_cast<size_t>(store.class_count), false);
    plan.class_repeats.assign(static_cast<size_t>(store.class_count), false);
    std::vector<uint32_t> class_ids;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto start = plan.word_ids.begin() + store.class_starts[k];
        class_ids.assign(start, start + store.class_word_counts[k]);
        std::sort(class_ids.begin(), class_ids.end());
        const bool repeats =
            std::adjacent_find(class_ids.begin(), class_ids.end()) != class_ids.end();
        plan.class_repeats[static_cast<size_t>(k)] = repeats;
        plan.class_varies[static_cast<size_t>(k)] =
            !class_ids.empty() && class_ids.front() != class_ids.back();
    }
    plan.shapes.resize(compiled.templates.size());
    plan.word_hashes.resize(static_cast<size_t>(store.word_count));
    plan.word_hashed.assign(static_cast<size_t>(store.word_count), false);
    return plan;
}

const Shape& shape_of(const PhrasePlan& plan, uint32_t t) {
    Shape& shape = plan.shapes[t];
    if (shape.built) {
        return shape;
    }
    static_cast<TemplateShape&>(shape) = template_shape(plan.store, plan.compiled, t);
    for (const ShapeStep& step : shape.steps) {
        const auto k = static_cast<size_t>(step.class_index);
        shape.varies = shape.varies || plan.class_varies[k];
        shape.repeats = shape.repeats || plan.class_repeats[k];
        shape.numbered = shape.numbered && shape.choices <= UINT64_MAX / step.radix;
        shape.choices = shape.numbered ? shape.choices * step.radix : 0;
    }
    shape.built = true;
    return shape;
}

// Whether a word of the class window from start and the literal after it
// are the start of another of its words and that literal.
bool prefixed(const PhrasePlan& plan, const ShapeStep& step) {
    std::pair<uint32_t, std::string> place{step.start, std::string(step.after)};
    const auto known = plan.prefixed.find(place);
    if (known != plan.prefixed.end()) {
        return known->second;
    }
    std::vector<std::string> texts;
    for (uint32_t j = 0; j < step.count; ++j) {
        texts.push_back(std::string(plan.store.words[step.start + j]) + place.second);
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    // Sorted, a text that starts another comes right before one that it starts.
    bool found = false;
    for (size_t i = 1; i < texts.size() && !found; ++i) {
        found = texts[i].starts_with(texts[i - 1]);
    }
    return plan.prefixed.emplace(std::move(place), found).first->second;
}

// Whether two choices of different texts may print the same bytes. They
// cannot when no step's word and literal start another of its words and
// that literal: read from the start, the bytes then show each word drawn,
// and the last is what is left before the last literal.
bool may_cut_alike(const PhrasePlan& plan, const Shape& shape) {
    if (shape.cuts < 0) {
        bool may = false;
        for (size_t i = 0; i + 1 < shape.steps.size() && !may; ++i) {
            may = shape.steps[i].count > 1 && prefixed(plan, shape.steps[i]);
        }
        shape.cuts = may ? 1 : 0;
    }
    return shape.cuts == 1;
}

// Calls word(step, w) for the word each step of template t draws from state,
// the state its template's draw left (NO_WORD for an empty class).
template <typename Word>
void draw_phrase(const PhrasePlan& plan, uint32_t t, uint32_t state, Word&& word) {
    draw_shape(shape_of(plan, t), state, word);
}

// The shape of template t with the hashes of its literals, made when first
// needed: the hash's base is drawn then, and many listings need none.
const Shape& hashed_shape(const PhrasePlan& plan, uint32_t t) {
    shape_of(plan, t);
    Shape& shape = plan.shapes[t];
    if (!shape.hashed) {
        shape.lead_hash = prime_hash(shape.lead);
        for (const ShapeStep& step : shape.steps) {
            shape.after_hashes.push_back(prime_hash(step.after));
        }
        shape.hashed = true;
    }
    return shape;
}

// The hash of the bytes of template t's phrase from state, and their length;
// the whole's power is not kept.
PrimeHash phrase_hash(const PhrasePlan& plan, uint32_t t, uint32_t state) {
    const Shape& shape = hashed_shape(plan, t);
    PrimeHash whole = shape.lead_hash;
    const PrimeHash* after = shape.after_hashes.data();
    draw_shape(shape, state, [&](const ShapeStep& step, uint32_t w) {
        if (w != NO_WORD) {
            if (!plan.word_hashed[w]) {
                plan.word_hashes[w] = prime_hash(plan.store.words[w]);
                plan.word_hashed[w] = true;
            }
            append_hash(whole, plan.word_hashes[w]);
        }
        if (!step.after.empty()) {
            append_hash(whole, *after);
        }
        ++after;
    });
    whole.power = 0;  // not kept
    return whole;
}

uint64_t phrase_key(const PhrasePlan& plan, uint32_t t, uint32_t state) {
    const PrimeHash whole = phrase_hash(plan, t, state);
    return mixed(whole.hash + mixed(whole.length));
}

// A key of the texts of the words drawn, by id.
uint64_t texts_key(const PhrasePlan& plan, uint32_t t, uint32_t state) {
    uint64_t key = 0;
    draw_phrase(plan, t, state, [&](const ShapeStep&, uint32_t w) {
        key = mixed(key + (w == NO_WORD ? 0 : plan.word_ids[w] + 1));
    });
    return key;
}

// Whether the words drawn from states a and b have the same texts.
bool same_texts(const PhrasePlan& plan, uint32_t t, uint32_t a, uint32_t b) {
    for (const ShapeStep& step : shape_of(plan, t).steps) {
        const uint32_t v = draw_word(a, step.start, step.count);
        const uint32_t w = draw_word(b, step.start, step.count);
        if (v != w && plan.word_ids[v] != plan.word_ids[w]) {
            return false;
        }
    }
    return true;
}

// Whether template t's phrase from state prints text, compared as it is drawn.
bool prints_text(const PhrasePlan& plan, uint32_t t, uint32_t state, std::string_view text) {
    return shape_prints(plan.store, shape_of(plan, t), state, text);
}

// Makes in text template t's phrase from state, in the room text has.
void make_phrase_text(const PhrasePlan& plan, uint32_t t, uint32_t state, std::string& text) {
    make_shape_text(plan.store, shape_of(plan, t), state, text);
}

std::string phrase_text(const PhrasePlan& plan, uint32_t t, uint32_t state) {
    return shape_text(plan.store, shape_of(plan, t), state);
}

uint16_t seed_of(uint32_t order) { return static_cast<uint16_t>(order / PHRASES_PER_RUN); }

// The number of the choice of words that a numbered shape's steps draw from
// state, among all its choices.
uint64_t choice_key(const Shape& shape, uint32_t state) {
    uint64_t key = 0;
    for (const ShapeStep& step : shape.steps) {
        state = random_step(state);
        key = key * step.radix + scale_draw(state, step.count);
    }
    return key;
}

// A choice of words of a template, or, once merged, a distinct phrase: how
// often the runs print it, the first of them and its state.
struct Choice {
    uint64_t key = 0;
    uint32_t count = 0;
    uint32_t order = 0;  // seed * PHRASES_PER_RUN + place, the lowest
    uint32_t state = 0;  // one that draws it
};

void count_in(Choice& choice, uint32_t count, uint32_t order) {
    choice.count += count;
    choice.order = std::min(choice.order, order);
}

// The state that the template's draw of the phrase at order left.
uint32_t drawn_at(const CompiledTemplates& compiled, uint32_t order) {
    uint32_t state = order / PHRASES_PER_RUN;
    uint32_t drawn = 0;
    for (uint32_t place = 0; place <= order % PHRASES_PER_RUN; ++place) {
        next_phrase(compiled, state, drawn);
    }
    return drawn;
}

// The choices of words of one template's phrases, counted as the runs'
// phrases come, before any text is made.
class ChoiceCount {
  public:
    ChoiceCount(const CompiledTemplates& compiled, const Shape& shape);
    // Counts the phrase of the state its template's draw left, at order.
    void add(uint32_t state, uint32_t order);
    // The counts of words that the placeholders draw from, when the choices
    // are counted by their numbers (choice_key): then add_numbered counts the
    // phrases whose choices have those numbers, at those orders; else none.
    std::vector<uint32_t> numbering() const;
    void add_numbered(std::span<const uint32_t> numbers, std::span<const uint32_t> orders) {
        prints_ += static_cast<uint32_t>(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) {
            Tally& choice = numbered_[numbers[i]];
            ++choice.count;
            choice.order = std::min(choice.order, orders[i]);
        }
    }
    uint32_t prints() const { return prints_; }
    std::vector<Choice> take();

  private:
    const CompiledTemplates& compiled_;
    const Shape& shape_;
    uint32_t prints_ = 0;
    // Where the choices are numbered and few: each counted by its number, its
    // state found again from its first order when taken.
    struct Tally {
        uint32_t count = 0;
        uint32_t order = UINT32_MAX;
    };
    std::vector<Tally> numbered_;
    // Else the phrases as they came, told apart when taken.
    std::vector<PhraseAt> phrases_;
};

ChoiceCount::ChoiceCount(const CompiledTemplates& compiled, const Shape& shape)
    : compiled_(compiled), shape_(shape) {
    if (!shape.varies) {
        numbered_.assign(1, {});
    } else if (shape.numbered && shape.choices <= DIRECT_CHOICES_MOST) {
        numbered_.assign(static_cast<size_t>(shape.choices), {});
    }
}

std::vector<uint32_t> ChoiceCount::numbering() const {
    std::vector<uint32_t> counts;
    if (shape_.varies && !numbered_.empty()) {
        for (const ShapeStep& step : shape_.steps) {
            counts.push_back(step.count);
        }
    }
    return counts;
}

void ChoiceCount::add(uint32_t state, uint32_t order) {
    if (!numbered_.empty()) {
        const auto number = static_cast<uint32_t>(shape_.varies ? choice_key(shape_, state) : 0);
        add_numbered({&number, 1}, {&order, 1});
        return;
    }
    ++prints_;
    phrases_.push_back({state, order});
}

// One phrase being told apart from the others: the state its template's
// draw left, that state stepped through the draws compared so far, its order
// and the word it drew at the last of them.
struct Apart {
    uint32_t drawn = 0;
    uint32_t state = 0;
    uint32_t order = 0;
    uint32_t word = 0;
};

// The choices of words of phrases, each counted once with its first order:
// the phrases split by the word each step draws, a group at a time, and a
// group is a choice once it holds one phrase or all steps were drawn. So
// each phrase is stepped only as far as tells it from the others.
std::vector<Choice> told_apart(const Shape& shape, const std::vector<PhraseAt>& phrases) {
    std::vector<Choice> choices;
    choices.reserve(phrases.size());
    std::vector<Apart> apart;
    apart.reserve(phrases.size());
    std::vector<Apart> sorted;       // a group put in order by its words
    std::vector<size_t> word_start;  // by word: where its phrases go in sorted
    for (const PhraseAt& phrase : phrases) {
        apart.push_back({phrase.state, phrase.state, phrase.order, 0});
    }
    struct Group {
        size_t begin;
        size_t end;
        size_t step;  // the steps its phrases agree on
    };
    std::vector<Group> groups;
    if (!apart.empty()) {
        groups.push_back({0, apart.size(), 0});
    }
    const auto by_word = [](const Apart& a, const Apart& b) { return a.word < b.word; };
    while (!groups.empty()) {
        const Group group = groups.back();
        groups.pop_back();
        const auto begin = apart.begin() + static_cast<std::ptrdiff_t>(group.begin);
        const auto end = apart.begin() + static_cast<std::ptrdiff_t>(group.end);
        if (group.end - group.begin == 1 || group.step == shape.steps.size()) {
            uint32_t first = UINT32_MAX;
            for (auto a = begin; a != end; ++a) {
                first = std::min(first, a->order);
            }
            choices.push_back(
                {0, static_cast<uint32_t>(group.end - group.begin), first, begin->drawn});
            continue;
        }
        const ShapeStep& step = shape.steps[group.step];
        for (auto a = begin; a != end; ++a) {
            a->state = random_step(a->state);
            a->word = scale_draw(a->state, step.count);
        }
        const size_t size = group.end - group.begin;
        if (step.radix > 1 && step.radix <= 2 * size) {
            // Put in order by a count of each word, when the words are not many more.
            word_start.assign(step.radix + 1, 0);
            for (auto a = begin; a != end; ++a) {
                ++word_start[a->word + 1];
            }
            for (size_t w = 0; w < step.radix; ++w) {
                word_start[w + 1] += word_start[w];
            }
            sorted.resize(size);
            for (auto a = begin; a != end; ++a) {
                sorted[word_start[a->word]++] = *a;
            }
            std::copy(sorted.begin(), sorted.end(), begin);
        } else if (step.radix > 1) {
            std::sort(begin, end, by_word);
        }
        size_t run = group.begin;
        for (size_t i = group.begin + 1; i <= group.end; ++i) {
            if (i == group.end || apart[i].word != apart[run].word) {
                groups.push_back({run, i, group.step + 1});
                run = i;
            }
        }
    }
    return choices;
}

std::vector<Choice> ChoiceCount::take() {
    std::vector<Choice> choices = told_apart(shape_, phrases_);
    phrases_ = {};  // let go before the choices are merged
    for (size_t key = 0; key < numbered_.size(); ++key) {
        const Tally& tally = numbered_[key];
        if (tally.count > 0) {
            choices.push_back({key, tally.count, tally.order, drawn_at(compiled_, tally.order)});
        }
    }
    return choices;
}

// The choices merged where key_of gives two equal keys and same says they
// print one phrase: counted together, as the first printed of them.
template <typename Key, typename Same>
std::vector<Choice> merged(const std::vector<Choice>& choices, Key&& key_of, Same&& same) {
    std::vector<Choice> groups;
    std::vector<uint64_t> keys;  // by group
    std::vector<uint32_t> slots(std::bit_ceil(choices.size() * 2 + 2), 0);
    const size_t mask = slots.size() - 1;
    for (const Choice& choice : choices) {
        const uint64_t key = key_of(choice);
        size_t h = mixed(key) & mask;
        while (slots[h] != 0 &&
               !(keys[slots[h] - 1] == key && same(groups[slots[h] - 1], choice))) {
            h = (h + 1) & mask;
        }
        if (slots[h] != 0) {
            count_in(groups[slots[h] - 1], choice.count, choice.order);
            continue;
        }
        groups.push_back(choice);
        keys.push_back(key);
        slots[h] = static_cast<uint32_t>(groups.size());
    }
    return groups;
}

// Choices sorted the most printed first, ties by order: by count in
// buckets where counts are few, then each bucket by order, as packed keys of
// order and place, which sort faster than the choices themselves.
std::vector<Choice> most_printed_first(const std::vector<Choice>& found) {
    constexpr int BITS = 21;
    static_assert(uint64_t{SEED_COUNT} * PHRASES_PER_RUN <= uint64_t{1} << BITS);
    uint32_t most = 0;
    for (const Choice& c : found) {
        most = std::max(most, c.count);
    }
    std::vector<uint64_t> keys;
    keys.reserve(found.size());
    const auto key = [&found](size_t i) { return uint64_t{found[i].order} << BITS | i; };
    std::vector<size_t> firsts;  // by count from the most down: where its bucket starts in keys
    if (most <= 4 * found.size() + 1) {
        firsts.assign(most + 2, 0);
        for (const Choice& c : found) {
            ++firsts[most - c.count + 1];
        }
        for (size_t b = 1; b < firsts.size(); ++b) {
            firsts[b] += firsts[b - 1];
        }
        keys.resize(found.size());
        std::vector<size_t> next(firsts.begin(), firsts.end() - 1);
        for (size_t i = 0; i < found.size(); ++i) {
            keys[next[most - found[i].count]++] = key(i);
        }
        for (size_t b = 0; b + 1 < firsts.size(); ++b) {
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(firsts[b]),
                      keys.begin() + static_cast<std::ptrdiff_t>(firsts[b + 1]));
        }
    } else {
        for (size_t i = 0; i < found.size(); ++i) {
            keys.push_back(uint64_t{(uint64_t{1} << BITS) - 1 - found[i].count} << (2 * BITS) |
                           key(i));
        }
        std::sort(keys.begin(), keys.end());
    }
    std::vector<Choice> sorted;
    sorted.reserve(found.size());
    for (const uint64_t k : keys) {
        sorted.push_back(found[k & ((uint64_t{1} << BITS) - 1)]);
    }
    return sorted;
}

// The distinct phrases of template t among its counted choices, the most
// printed first, ties by the first run's seed and place; compared counts the
// bytes compared. Choices of equal texts of words print one phrase; choices
// of different texts do too when their bytes are equal, which can be only
// where may_cut_alike.
std::vector<Choice> distinct_phrases(const PhrasePlan& plan, uint32_t t, ChoiceCount&& counted,
                                     size_t& compared) {
    const Shape& shape = shape_of(plan, t);
    std::vector<Choice> found = counted.take();
    if (shape.varies && shape.repeats) {
        found = merged(
            found, [&](const Choice& c) { return texts_key(plan, t, c.state); },
            [&](const Choice& a, const Choice& b) {
                return same_texts(plan, t, a.state, b.state);
            });
    }
    if (shape.varies && may_cut_alike(plan, shape)) {
        std::unordered_map<uint32_t, std::string> texts;  // of the first of a key, by state
        found = merged(
            found, [&](const Choice& c) { return phrase_key(plan, t, c.state); },
            [&](const Choice& first, const Choice& other) {
                if (compared >= BYTES_COMPARED_MOST) {
                    return true;
                }
                auto known = texts.find(first.state);
                if (known == texts.end()) {
                    known = texts.emplace(first.state, phrase_text(plan, t, first.state)).first;
                }
                compared += known->second.size();
                return prints_text(plan, t, other.state, known->second);
            });
    }
    return most_printed_first(found);
}

// Gives take the first `most` of template t's distinct phrases found, no
// more than PHRASE_BYTES_LISTED of them, each made as it is taken, until
// take returns false; returns how many it took.
template <typename Take>
size_t list_phrases(const PhrasePlan& plan, uint32_t t, const std::vector<Choice>& found,
                    size_t most, Take&& take) {
    PrintedPhrase phrase;
    size_t taken = 0;
    size_t bytes = 0;
    for (const Choice& d : found) {
        if (taken == most) {
            break;
        }
        make_phrase_text(plan, t, d.state, phrase.text);
        bytes += phrase.text.size();
        if (bytes > PHRASE_BYTES_LISTED) {
            break;
        }
        phrase.count = d.count;
        phrase.seed = seed_of(d.order);
        ++taken;
        if (!take(std::as_const(phrase))) {
            break;
        }
    }
    return taken;
}

// Template t's counts, without the phrases listed.
TemplatePhrases counted_phrases(uint32_t t, uint32_t prints, const std::vector<Choice>& found) {
    TemplatePhrases phrases;
    phrases.index = static_cast<int16_t>(t);
    phrases.prints = prints;
    phrases.distinct = static_cast<uint32_t>(found.size());
    return phrases;
}

// Template t's phrases, listing the first `most` of its distinct ones, found.
TemplatePhrases listed_phrases(const PhrasePlan& plan, uint32_t t, uint32_t prints,
                               const std::vector<Choice>& found, size_t most) {
    TemplatePhrases phrases = counted_phrases(t, prints, found);
    phrases.listed.reserve(std::min(found.size(), most));
    list_phrases(plan, t, found, most, [&](const PrintedPhrase& phrase) {
        phrases.listed.push_back(phrase);
        return true;
    });
    return phrases;
}

bool loaded(const CheckResult& result) {
    return result.store != nullptr && result.load.fault == LoadFault::NONE;
}

// The choices of template t's phrases in every run, counted.
ChoiceCount counted_choices(const PhrasePlan& plan, uint32_t t) {
    ChoiceCount counted(plan.compiled, shape_of(plan, t));
    if constexpr (LANES_BUILT) {
        if (has_lanes()) {
            const std::vector<uint32_t> counts = counted.numbering();
            occurrences_in_lanes(
                plan.compiled, t, counts,
                [](std::span<const uint32_t> states, std::span<const uint32_t> orders,
                   std::span<const uint32_t> numbers, void* context) {
                    ChoiceCount& into = *static_cast<ChoiceCount*>(context);
                    if (numbers.empty()) {
                        for (size_t i = 0; i < states.size(); ++i) {
                            into.add(states[i], orders[i]);
                        }
                        return;
                    }
                    into.add_numbered(numbers, orders);
                },
                &counted);
            return counted;
        }
    }
    walk_every_run(plan.compiled, [&](uint32_t order, uint32_t drawn_t, uint32_t drawn) {
        if (drawn_t == t) {
            counted.add(drawn, order);
        }
    });
    return counted;
}

// The most templates that are each walked in lanes on their own: one such
// walk takes about a fifth of one over all runs one at a time.
constexpr size_t LANE_WALKS_MOST = 16;

// Calls visit(t, prints, found) with each template's prints and distinct
// phrases in file order, until visit returns false.
template <typename Visit>
void each_template_distinct(const PhrasePlan& plan, Visit&& visit) {
    const size_t templates = plan.compiled.templates.size();
    size_t compared = 0;  // bytes, for all templates
    if (LANES_BUILT && has_lanes() && templates <= LANE_WALKS_MOST) {
        for (uint32_t t = 0; t < templates; ++t) {
            ChoiceCount counted = counted_choices(plan, t);
            const uint32_t prints = counted.prints();
            if (!visit(t, prints, distinct_phrases(plan, t, std::move(counted), compared))) {
                return;
            }
        }
        return;
    }
    // Walked twice, to count each template's phrases and then to file them
    // by template, in the room they take.
    std::vector<uint32_t> first;
    std::vector<std::pair<uint32_t, uint32_t>> filed;  // state, order
    file_by_template(
        static_cast<uint32_t>(templates), first,
        [&](auto&& found) {
            filed.resize(first.back());  // none to count, all of them to file
            walk_every_run(plan.compiled, [&found](uint32_t order, uint32_t t, uint32_t drawn) {
                found(t, drawn, order);
            });
        },
        [&filed](uint32_t at, uint32_t drawn, uint32_t order) {
            filed[at] = {drawn, order};
        });
    for (size_t t = 0; t < templates; ++t) {
        ChoiceCount counted(plan.compiled, shape_of(plan, static_cast<uint32_t>(t)));
        for (uint32_t i = first[t]; i < first[t + 1]; ++i) {
            counted.add(filed[i].first, filed[i].second);
        }
        const uint32_t prints = counted.prints();
        if (!visit(
                static_cast<uint32_t>(t), prints,
                distinct_phrases(plan, static_cast<uint32_t>(t), std::move(counted), compared))) {
            return;
        }
    }
}

// The phrases of a sample as they are taken, known by their bytes' keys.
class Sample {
  public:
    Sample(const PhrasePlan& plan, size_t count,
           const std::function<bool(const SampledPhrase&)>& take)
        : plan_(plan), count_(count), take_(take) {}
    bool full() const { return stopped_ || kept_.size() >= count_; }
    // Takes template t's phrase from state, printed by the run of seed, unless the sample has it.
    void add(uint32_t t, uint32_t state, uint16_t seed);

  private:
    const PhrasePlan& plan_;
    size_t count_;
    const std::function<bool(const SampledPhrase&)>& take_;
    bool stopped_ = false;
    std::vector<std::pair<uint32_t, uint32_t>> kept_;  // template and state
    std::unordered_multimap<uint64_t, size_t> by_key_;
    size_t compared_ = 0;  // bytes
};

void Sample::add(uint32_t t, uint32_t state, uint16_t seed) {
    const uint64_t key = phrase_key(plan_, t, state);
    const auto [first, last] = by_key_.equal_range(key);
    if (first != last && compared_ >= BYTES_COMPARED_MOST) {
        return;  // taken as the phrase of that key the sample has
    }
    const SampledPhrase phrase{phrase_text(plan_, t, state), seed, static_cast<int16_t>(t)};
    for (auto known = first; known != last; ++known) {
        compared_ += phrase.text.size();
        const auto [known_t, known_state] = kept_[known->second];
        if (prints_text(plan_, known_t, known_state, phrase.text)) {
            return;
        }
    }
    by_key_.emplace(key, kept_.size());
    kept_.emplace_back(t, state);
    stopped_ = !take_(phrase);
}

// The choices of words a sample has already looked at, by template.
class Looked {
  public:
    explicit Looked(const PhrasePlan& plan)
        : plan_(plan), settled_(plan.compiled.templates.size(), false) {}
    // True when template t's phrase from state was looked at before; notes it if not.
    bool before(uint32_t t, uint32_t state);

  private:
    const PhrasePlan& plan_;
    std::vector<bool> settled_;  // by template: one that always prints the same, looked at
    std::unordered_multimap<uint64_t, std::pair<uint32_t, uint32_t>> varied_;
};

bool Looked::before(uint32_t t, uint32_t state) {
    if (!shape_of(plan_, t).varies) {
        const bool seen = settled_[t];
        settled_[t] = true;
        return seen;
    }
    const uint64_t key = mixed(texts_key(plan_, t, state) + t);
    const auto [first, last] = varied_.equal_range(key);
    for (auto known = first; known != last; ++known) {
        if (known->second.first == t && same_texts(plan_, t, known->second.second, state)) {
            return true;
        }
    }
    varied_.emplace(key, std::pair{t, state});
    return false;
}

// Gives visit(plan, t, prints, found) template index's distinct phrases, the
// most printed first, and how often the runs print it; nothing for a check
// that did not load or has no such template.
template <typename Visit>
void with_template_distinct(const CheckResult& result, int16_t index, Visit&& visit) {
    if (!loaded(result) || index < 0 ||
        static_cast<size_t>(index) >= result.compiled.templates.size()) {
        return;
    }
    const PhrasePlan plan = make_phrase_plan(*result.store, result.compiled);
    const auto t = static_cast<uint32_t>(index);
    ChoiceCount counted = counted_choices(plan, t);
    const uint32_t prints = counted.prints();
    size_t compared = 0;
    visit(plan, t, prints, distinct_phrases(plan, t, std::move(counted), compared));
}

}  // namespace

TemplatePhrases template_phrases(const CheckResult& result, int16_t index, size_t most) {
    TemplatePhrases phrases;
    phrases.index = index;
    with_template_distinct(
        result, index,
        [&](const PhrasePlan& plan, uint32_t t, uint32_t prints, const std::vector<Choice>& found) {
            phrases = listed_phrases(plan, t, prints, found, most);
        });
    return phrases;
}

TemplatePhrases each_template_phrase(const CheckResult& result, int16_t index,
                                     const std::function<bool(const PrintedPhrase&)>& take,
                                     size_t& taken) {
    taken = 0;
    TemplatePhrases phrases;
    phrases.index = index;
    with_template_distinct(
        result, index,
        [&](const PhrasePlan& plan, uint32_t t, uint32_t prints, const std::vector<Choice>& found) {
            taken = list_phrases(plan, t, found, PHRASES_LISTED, take);
            phrases = counted_phrases(t, prints, found);
        });
    return phrases;
}

std::vector<TemplatePhrases> every_template_phrases(const CheckResult& result, size_t most) {
    std::vector<TemplatePhrases> every;
    if (!loaded(result)) {
        return every;
    }
    const PhrasePlan plan = make_phrase_plan(*result.store, result.compiled);
    each_template_distinct(plan,
                           [&](uint32_t t, uint32_t prints, const std::vector<Choice>& found) {
                               every.push_back(listed_phrases(plan, t, prints, found, most));
                               return true;
                           });
    return every;
}

std::vector<std::vector<DistinctAt>> distinct_at(const CheckResult& result,
                                                 const std::vector<std::vector<PhraseAt>>& at) {
    std::vector<std::vector<DistinctAt>> every;
    if (!loaded(result)) {
        return every;
    }
    const PhrasePlan plan = make_phrase_plan(*result.store, result.compiled);
    size_t compared = 0;
    every.resize(std::min(at.size(), result.compiled.templates.size()));
    for (size_t t = 0; t < every.size(); ++t) {
        if (at[t].empty()) {
            continue;  // its shape is never worked out
        }
        const auto index = static_cast<uint32_t>(t);
        ChoiceCount counted(result.compiled, shape_of(plan, index));
        for (const PhraseAt& phrase : at[t]) {
            counted.add(phrase.state, phrase.order);
        }
        for (const Choice& c : distinct_phrases(plan, index, std::move(counted), compared)) {
            every[t].push_back({c.count, {c.state, c.order}});
        }
    }
    return every;
}

void each_sampled_phrase(const CheckResult& result, size_t count,
                         const std::function<bool(const SampledPhrase&)>& take) {
    if (!loaded(result) || count == 0 || result.compiled.templates.empty()) {
        return;
    }
    const PhrasePlan plan = make_phrase_plan(*result.store, result.compiled);
    Sample sample(plan, count, take);
    Looked looked(plan);
    // One phrase of each seed, each at another place in its run, so that
    // the sample is spread over all the runs' phrases.
    for (uint32_t k = 0; k < SEED_COUNT && !sample.full(); ++k) {
        const auto seed = static_cast<uint16_t>(k * SAMPLE_STRIDE);
        const int place = static_cast<int>(k % PHRASES_PER_RUN);
        walk_run(plan.compiled, seed, [&](int phrase, uint32_t t, uint32_t drawn) {
            if (phrase == place && !sample.full() && !looked.before(t, drawn)) {
                sample.add(t, drawn, seed);
            }
        });
    }
    if (sample.full()) {
        return;
    }
    // Too few found: the rest from every template's distinct phrases, the
    // most printed first, which the sample tells apart from those it has.
    std::vector<std::pair<uint32_t, Choice>> rest;
    each_template_distinct(plan, [&](uint32_t t, uint32_t, const std::vector<Choice>& found) {
        for (const Choice& d : found) {
            rest.emplace_back(t, d);
        }
        return true;
    });
    std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
        return a.second.count != b.second.count ? a.second.count > b.second.count
                                                : a.second.order < b.second.order;
    });
    for (size_t i = 0; i < rest.size() && !sample.full(); ++i) {
        const auto& [t, d] = rest[i];
        sample.add(t, d.state, seed_of(d.order));
    }
}

std::vector<SampledPhrase> sample_phrases(const CheckResult& result, size_t count) {
    std::vector<SampledPhrase> sample;
    each_sampled_phrase(result, count, [&](const SampledPhrase& phrase) {
        sample.push_back(phrase);
        return true;
    });
    return sample;
}

AllPhrases all_phrases(const CheckResult& result) {
    AllPhrases all;
    if (!loaded(result) || result.compiled.templates.empty()) {
        return all;
    }
    const PhrasePlan plan = make_phrase_plan(*result.store, result.compiled);
    // Each distinct phrase as the first phrase of all runs that prints it.
    struct First {
        uint32_t t;
        uint32_t state;
        uint32_t order;
    };
    std::vector<First> firsts;
    std::unordered_multimap<uint64_t, size_t> by_key;
    size_t bytes = 0;
    size_t compared = 0;
    each_template_distinct(plan, [&](uint32_t t, uint32_t, const std::vector<Choice>& found) {
        for (const Choice& d : found) {
            const PrimeHash whole = phrase_hash(plan, t, d.state);
            const uint64_t key = mixed(whole.hash + mixed(whole.length));
            const auto [same, end] = by_key.equal_range(key);
            const std::string text = same != end ? phrase_text(plan, t, d.state) : std::string();
            size_t match = firsts.size();
            for (auto known = same; known != end && match == firsts.size(); ++known) {
                const First& other = firsts[known->second];
                // Past the bytes compared, the hash decides.
                const bool equal = compared >= BYTES_COMPARED_MOST ||
                                   prints_text(plan, other.t, other.state, text);
                compared += text.size();
                match = equal ? known->second : match;
            }
            if (match != firsts.size()) {
                if (d.order < firsts[match].order) {
                    firsts[match] = {t, d.state, d.order};
                }
                continue;
            }
            by_key.emplace(key, firsts.size());
            firsts.push_back({t, d.state, d.order});
            bytes += whole.length;
            if (firsts.size() > ALL_PHRASES_MOST || bytes > ALL_PHRASE_BYTES_MOST) {
                all.too_many = true;
                return false;
            }
        }
        return true;
    });
    if (all.too_many) {
        return all;
    }
    for (const First& first : firsts) {
        all.phrases.push_back({phrase_text(plan, first.t, first.state), seed_of(first.order),
                               static_cast<int16_t>(first.t)});
    }
    std::sort(all.phrases.begin(), all.phrases.end(),
              [](const SampledPhrase& a, const SampledPhrase& b) { return a.text < b.text; });
    return all;
}

LineTemplate template_on_line(const CheckResult& result, uint64_t line) {
    LineTemplate found;
    const std::string shown = "line " + std::to_string(line);
    const PhraseStore& store = *result.store;
    const LoadTrace& trace = *result.trace;
    for (int16_t t = 0; t < store.phrase_count; ++t) {
        if (trace.phrase_lines[static_cast<size_t>(t)] == line) {
            found.index = t;
            return found;
        }
    }
    if (line == 0 || line > trace.last_line) {
        found.what = shown + " is past the end of the file, which has " +
                     std::to_string(trace.last_line) + (trace.last_line == 1 ? " line" : " lines");
        return found;
    }
    for (int16_t k = 0; k < store.class_count; ++k) {
        if (trace.class_lines[static_cast<size_t>(k)] == line) {
            found.what = shown + " is the header of class " + bracketed(store.class_names[k]) +
                         ", not a template";
            return found;
        }
    }
    for (int16_t k = 0; k < store.class_count; ++k) {
        for (int16_t j = 0; j < store.class_word_counts[k]; ++j) {
            const auto w = static_cast<size_t>(store.class_starts[k] + j);
            if (trace.word_lines[w] == line) {
                found.what = shown + (store.words[w].empty() ? " is an empty word" : " is a word") +
                             " of class " + bracketed(store.class_names[k]) + ", not a template";
                return found;
            }
        }
    }
    found.what =
        shown + " holds no template: it is a comment, or a word before the first class header";
    return found;
}

}  // namespace talkmill
