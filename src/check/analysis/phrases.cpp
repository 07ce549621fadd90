// The phrases of the runs. Runs are walked template by template, as the
// replay does, and each phrase is known by its template and the state its
// template's draw left. Phrases are hashed by their bytes with a hash that
// joins, so equal bytes hash alike however their words cut them; phrases of
// one hash are then told apart by the words drawn, which give the same bytes
// when they are the same texts, and else by their bytes, up to a bound on
// the bytes compared, past which the hash decides.
#include "check/analysis/phrases.h"

#include <algorithm>
#include <array>
#include <random>
#include <span>
#include <string_view>
#include <unordered_map>

#include "check/analysis/findings.h"
#include "check/analysis/lanes.h"
#include "check/analysis/lanes_avx2.h"
#include "check/analysis/text_hash.h"
#include "generation/compiled_template.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

// The odd step between the seeds a sample looks at, near 65536 / golden ratio,
// so that seeds taken one after another lie far apart.
constexpr uint32_t SAMPLE_STRIDE = 40503;

// A text's hash modulo the prime 2^61 - 1 (byte i times BASE to the power
// length - 1 - i), BASE to the power length, and its length. BASE is drawn
// at random for each run of the checker, so that no file can make two of
// its phrases hash alike on purpose: two different texts of length L do
// with a chance of at most L / 2^61.
struct PrimeHash {
    uint64_t hash = 0;
    uint64_t power = 1;
    uint64_t length = 0;
};

constexpr uint64_t PRIME = (uint64_t{1} << 61) - 1;
constexpr int PRIME_BITS = 61;

__extension__ using Wide = unsigned __int128;  // g++ and clang have it

// x modulo PRIME, for x below 2^122.
uint64_t reduced(Wide x) {
    uint64_t sum = static_cast<uint64_t>(x & PRIME) + static_cast<uint64_t>(x >> PRIME_BITS);
    sum = (sum & PRIME) + (sum >> PRIME_BITS);
    return sum >= PRIME ? sum - PRIME : sum;
}

uint64_t times_mod(uint64_t a, uint64_t b) { return reduced(static_cast<Wide>(a) * b); }

uint64_t plus_mod(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    return sum >= PRIME ? sum - PRIME : sum;
}

// The base and its powers up to the fourth.
struct Base {
    std::array<uint64_t, 5> powers;
};

const Base& hash_base() {
    static const Base base = [] {
        std::random_device device;
        std::uniform_int_distribution<uint64_t> draw(uint64_t{1} << 32, PRIME - 1);
        Base drawn{};
        drawn.powers[0] = 1;
        for (size_t i = 1; i < drawn.powers.size(); ++i) {
            drawn.powers[i] =
                times_mod(drawn.powers[i - 1], i == 1 ? draw(device) : drawn.powers[1]);
        }
        return drawn;
    }();
    return base;
}

// Four bytes at a time, so that one multiply waits on the one before, not four.
PrimeHash hash_text(std::string_view text) {
    const std::array<uint64_t, 5>& b = hash_base().powers;
    const auto byte = [&text](size_t i) {
        return static_cast<Wide>(static_cast<unsigned char>(text[i]));
    };
    PrimeHash result;
    size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const Wide block = byte(i) * b[3] + byte(i + 1) * b[2] + byte(i + 2) * b[1] + byte(i + 3);
        result.hash = reduced(static_cast<Wide>(result.hash) * b[4] + block);
        result.power = times_mod(result.power, b[4]);
    }
    for (; i < text.size(); ++i) {
        result.hash = reduced(static_cast<Wide>(result.hash) * b[1] + byte(i));
        result.power = times_mod(result.power, b[1]);
    }
    result.length = text.size();
    return result;
}

PrimeHash joined(const PrimeHash& first, const PrimeHash& second) {
    return {plus_mod(times_mod(first.hash, second.power), second.hash),
            times_mod(first.power, second.power), first.length + second.length};
}

// The most bytes that telling phrases of equal keys apart compares, for a
// listing or a sample: past them, phrases of one key are taken as
// equal, as they are unless their hashes met by the chance above.
constexpr size_t BYTES_COMPARED_MOST = size_t{256} << 20;

// A printed WORD part and the literal after it, up to the next one.
struct Step {
    uint32_t start = 0;  // the class window's
    uint32_t count = 0;  // 0: an empty class, whose draw prints nothing
    std::string_view after;
    PrimeHash after_hash;
};

// What a template prints: a literal, then its steps.
struct Shape {
    bool built = false;
    std::string_view lead;
    PrimeHash lead_hash;
    std::vector<Step> steps;
    bool varies = false;  // some step draws from words of different texts
};

// The templates as phrases are made of them, each worked out when first
// needed, since a sample looks at few of them.
struct Plan {
    const PhraseStore& store;
    const CompiledTemplates& compiled;
    std::vector<uint32_t> word_ids;              // by word: words of equal texts share one
    mutable std::vector<PrimeHash> word_hashes;  // made when first drawn
    mutable std::vector<bool> word_hashed;
    std::vector<bool> class_varies;  // by class: some of its words differ in text
    mutable std::vector<Shape> shapes;
};

Plan make_plan(const PhraseStore& store, const CompiledTemplates& compiled) {
    Plan plan{store, compiled, {}, {}, {}, {}, {}};
    std::unordered_map<std::string_view, uint32_t> ids;
    for (int16_t w = 0; w < store.word_count; ++w) {
        const auto id = static_cast<uint32_t>(ids.size());
        plan.word_ids.push_back(ids.emplace(store.words[w], id).first->second);
    }
    plan.class_varies.assign(static_cast<size_t>(store.class_count), false);
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto start = static_cast<uint32_t>(store.class_starts[k]);
        for (int16_t j = 1; j < store.class_word_counts[k]; ++j) {
            plan.class_varies[static_cast<size_t>(k)] =
                plan.class_varies[static_cast<size_t>(k)] ||
                plan.word_ids[start + static_cast<uint32_t>(j)] != plan.word_ids[start];
        }
    }
    plan.shapes.resize(compiled.templates.size());
    plan.word_hashes.resize(static_cast<size_t>(store.word_count));
    plan.word_hashed.assign(static_cast<size_t>(store.word_count), false);
    return plan;
}

const Shape& shape_of(const Plan& plan, uint32_t t) {
    Shape& shape = plan.shapes[t];
    if (shape.built) {
        return shape;
    }
    const auto literal = [&](std::string_view text) {
        (shape.steps.empty() ? shape.lead : shape.steps.back().after) = text;
        (shape.steps.empty() ? shape.lead_hash : shape.steps.back().after_hash) = hash_text(text);
    };
    const auto word = [&](TemplatePart part) {
        const auto k = static_cast<size_t>(part_class(part));
        Step step;
        step.start = static_cast<uint32_t>(plan.store.class_starts[k]);
        step.count = static_cast<uint32_t>(plan.store.class_word_counts[k]);
        shape.varies = shape.varies || plan.class_varies[k];
        shape.steps.push_back(step);
    };
    visit_printed(plan.compiled, plan.compiled.templates[t], literal, word);
    shape.built = true;
    return shape;
}

// Calls word(w) for the word each step of template t draws from state, the
// state its template's draw left (NO_WORD for an empty class), and literal(i)
// after step i.
template <typename Word>
void draw_phrase(const Plan& plan, uint32_t t, uint32_t state, Word&& word) {
    for (const Step& step : shape_of(plan, t).steps) {
        word(step, draw_word(state, step.start, step.count));
    }
}

// The hash of the bytes of template t's phrase from state.
uint64_t phrase_key(const Plan& plan, uint32_t t, uint32_t state) {
    PrimeHash whole = shape_of(plan, t).lead_hash;
    draw_phrase(plan, t, state, [&](const Step& step, uint32_t w) {
        if (w != NO_WORD) {
            if (!plan.word_hashed[w]) {
                plan.word_hashes[w] = hash_text(plan.store.words[w]);
                plan.word_hashed[w] = true;
            }
            whole = joined(whole, plan.word_hashes[w]);
        }
        whole = joined(whole, step.after_hash);
    });
    return mixed(whole.hash + mixed(whole.length));
}

// The texts of the words drawn, by id.
void word_choices(const Plan& plan, uint32_t t, uint32_t state, std::vector<uint32_t>& ids) {
    ids.clear();
    draw_phrase(plan, t, state, [&](const Step&, uint32_t w) {
        ids.push_back(w == NO_WORD ? NO_WORD : plan.word_ids[w]);
    });
}

// A key of a choice of words.
uint64_t choices_key(const std::vector<uint32_t>& ids) {
    uint64_t key = 0;
    for (const uint32_t id : ids) {
        key = mixed(key + id);
    }
    return key;
}

std::string phrase_text(const Plan& plan, uint32_t t, uint32_t state) {
    std::string text(shape_of(plan, t).lead);
    draw_phrase(plan, t, state, [&](const Step& step, uint32_t w) {
        if (w != NO_WORD) {
            text += plan.store.words[w];
        }
        text += step.after;
    });
    return text;
}

uint16_t seed_of(uint32_t order) { return static_cast<uint16_t>(order / PHRASES_PER_RUN); }

// One distinct phrase of a template, as its first occurrence.
struct Distinct {
    uint32_t count = 0;
    uint32_t state = 0;
    uint32_t order = 0;
};

// A choice of words seen under one key, as a state that draws it, and the
// distinct phrase it prints.
struct Known {
    size_t distinct;
    uint32_t state;
};

// The distinct phrases among occurrences, all of template t, the most printed
// first, ties by the first run's seed and place; compared counts the bytes compared.
std::vector<Distinct> distinct_phrases(const Plan& plan, uint32_t t,
                                       std::vector<Occurrence>& occurrences, size_t& compared) {
    std::vector<Distinct> found;
    if (occurrences.empty()) {
        return found;
    }
    if (!shape_of(plan, t).varies) {
        const Occurrence& first = *std::min_element(
            occurrences.begin(), occurrences.end(),
            [](const Occurrence& a, const Occurrence& b) { return a.order < b.order; });
        found.push_back({static_cast<uint32_t>(occurrences.size()), first.state, first.order});
        return found;
    }
    for (Occurrence& o : occurrences) {
        o.key = phrase_key(plan, t, o.state);
    }
    std::sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    std::vector<Known> known;  // the choices of words seen under one key
    std::unordered_multimap<uint64_t, size_t> known_at;
    std::vector<std::string> texts;  // by distinct of that key, made when first compared
    std::vector<bool> made;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> other_ids;
    for (size_t first = 0; first < occurrences.size();) {
        size_t last = first + 1;
        while (last < occurrences.size() && occurrences[last].key == occurrences[first].key) {
            ++last;
        }
        const size_t first_found = found.size();
        found.push_back({1, occurrences[first].state, occurrences[first].order});
        if (last - first > 1 && compared >= BYTES_COMPARED_MOST) {
            found[first_found].count += static_cast<uint32_t>(last - first - 1);
        } else if (last - first > 1) {
            known.clear();
            known_at.clear();
            texts.assign(1, {});
            made.assign(1, false);
            known.push_back({first_found, occurrences[first].state});
            word_choices(plan, t, occurrences[first].state, ids);
            known_at.emplace(choices_key(ids), 0);
            for (size_t i = first + 1; i < last; ++i) {
                word_choices(plan, t, occurrences[i].state, ids);
                const uint64_t key = choices_key(ids);
                size_t match = found.size();
                const auto [same, end] = known_at.equal_range(key);
                for (auto k = same; k != end && match == found.size(); ++k) {
                    word_choices(plan, t, known[k->second].state, other_ids);
                    match = other_ids == ids ? known[k->second].distinct : match;
                }
                if (match != found.size()) {
                    ++found[match].count;  // a choice of words seen before
                    continue;
                }
                if (compared >= BYTES_COMPARED_MOST) {
                    match = first_found;
                } else {
                    // Other words: the bytes decide, once for each choice of words.
                    const std::string text = phrase_text(plan, t, occurrences[i].state);
                    for (size_t d = first_found; d < found.size() && match == found.size(); ++d) {
                        if (!made[d - first_found]) {
                            texts[d - first_found] = phrase_text(plan, t, found[d].state);
                            made[d - first_found] = true;
                        }
                        compared += text.size();
                        match = texts[d - first_found] == text ? d : match;
                    }
                    if (match == found.size()) {
                        found.push_back({0, occurrences[i].state, occurrences[i].order});
                        texts.push_back(text);
                        made.push_back(true);
                    }
                }
                ++found[match].count;
                known_at.emplace(key, known.size());
                known.push_back({match, occurrences[i].state});
            }
        }
        first = last;
    }
    std::sort(found.begin(), found.end(), [](const Distinct& a, const Distinct& b) {
        return a.count != b.count ? a.count > b.count : a.order < b.order;
    });
    return found;
}

// Template t's phrases, listing the first `most` of its distinct ones, found.
TemplatePhrases listed_phrases(const Plan& plan, uint32_t t, uint32_t prints,
                               const std::vector<Distinct>& found, size_t most) {
    TemplatePhrases phrases;
    phrases.index = static_cast<int16_t>(t);
    phrases.prints = prints;
    phrases.distinct = static_cast<uint32_t>(found.size());
    size_t bytes = 0;
    for (const Distinct& d : found) {
        if (phrases.listed.size() == most) {
            break;
        }
        std::string text = phrase_text(plan, t, d.state);
        bytes += text.size();
        if (bytes > PHRASE_BYTES_LISTED) {
            break;
        }
        phrases.listed.push_back({std::move(text), d.count, seed_of(d.order)});
    }
    return phrases;
}

bool loaded(const CheckResult& result) {
    return result.store != nullptr && result.load.fault == LoadFault::NONE;
}

// Seeds walked side by side: each phrase's step waits on the multiplies of
// the one before it, and other seeds' steps fill that wait.
constexpr uint32_t WALKED_AT_ONCE = 16;
static_assert(SEED_COUNT % WALKED_AT_ONCE == 0);

// Calls visit(order, t, drawn) for every phrase of every run, as walk_run
// follows each, WALKED_AT_ONCE seeds at a time.
template <typename Visit>
void walk_every_run(const CompiledTemplates& compiled, Visit&& visit) {
    if (compiled.templates.empty()) {
        return;
    }
    for (uint32_t first = 0; first < SEED_COUNT; first += WALKED_AT_ONCE) {
        std::array<uint32_t, WALKED_AT_ONCE> states{};
        for (uint32_t i = 0; i < WALKED_AT_ONCE; ++i) {
            states[i] = first + i;
        }
        uint32_t going = (1U << WALKED_AT_ONCE) - 1;  // the runs no fault has ended
        for (uint32_t phrase = 0; phrase < PHRASES_PER_RUN && going != 0; ++phrase) {
            for (uint32_t i = 0; i < WALKED_AT_ONCE; ++i) {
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

// The phrases of template target in every run, as walk_every_run visits them.
std::vector<Occurrence> occurrences_one_at_a_time(const CompiledTemplates& compiled,
                                                  uint32_t target) {
    std::vector<Occurrence> occurrences;
    walk_every_run(compiled, [&](uint32_t order, uint32_t t, uint32_t drawn) {
        if (t == target) {
            occurrences.push_back({0, drawn, order});
        }
    });
    return occurrences;
}

std::vector<Occurrence> occurrences_of(const CompiledTemplates& compiled, uint32_t target) {
    if constexpr (LANES_BUILT) {
        if (has_lanes()) {
            return occurrences_in_lanes(compiled, target);
        }
    }
    return occurrences_one_at_a_time(compiled, target);
}

// Every template's distinct phrases and its prints, by template.
struct EveryDistinct {
    std::vector<std::vector<Distinct>> found;
    std::vector<uint32_t> prints;
};

EveryDistinct every_distinct(const Plan& plan) {
    const size_t templates = plan.compiled.templates.size();
    // Walked twice, to count each template's phrases and then to file them
    // by template, in the room they take.
    std::vector<uint32_t> first(templates + 1, 0);
    walk_every_run(plan.compiled, [&](uint32_t, uint32_t t, uint32_t) { ++first[t + 1]; });
    for (size_t t = 0; t < templates; ++t) {
        first[t + 1] += first[t];
    }
    std::vector<Occurrence> filed(first[templates]);
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    walk_every_run(plan.compiled, [&](uint32_t order, uint32_t t, uint32_t drawn) {
        filed[next[t]++] = {0, drawn, order};
    });
    EveryDistinct every;
    std::vector<Occurrence> occurrences;
    size_t compared = 0;  // bytes, for all templates
    for (size_t t = 0; t < templates; ++t) {
        occurrences.assign(filed.begin() + first[t], filed.begin() + first[t + 1]);
        every.prints.push_back(first[t + 1] - first[t]);
        every.found.push_back(
            distinct_phrases(plan, static_cast<uint32_t>(t), occurrences, compared));
    }
    return every;
}

// The phrases of a sample, known by their bytes' keys.
class Sample {
  public:
    Sample(const Plan& plan, size_t count) : plan_(plan), count_(count) {}
    bool full() const { return phrases_.size() >= count_; }
    // Adds template t's phrase from state, printed by the run of seed, unless the sample has it.
    void add(uint32_t t, uint32_t state, uint16_t seed, uint64_t key);
    std::vector<SampledPhrase> take() { return std::move(phrases_); }

  private:
    const Plan& plan_;
    size_t count_;
    std::vector<SampledPhrase> phrases_;
    std::unordered_multimap<uint64_t, size_t> by_key_;
    size_t compared_ = 0;  // bytes
};

void Sample::add(uint32_t t, uint32_t state, uint16_t seed, uint64_t key) {
    const auto [first, last] = by_key_.equal_range(key);
    if (first != last && compared_ >= BYTES_COMPARED_MOST) {
        return;  // taken as the phrase of that key the sample has
    }
    std::string text = phrase_text(plan_, t, state);
    for (auto known = first; known != last; ++known) {
        compared_ += text.size();
        if (phrases_[known->second].text == text) {
            return;
        }
    }
    by_key_.emplace(key, phrases_.size());
    phrases_.push_back({std::move(text), seed, static_cast<int16_t>(t)});
}

// The choices of words a sample has already looked at, by template.
class Looked {
  public:
    explicit Looked(const Plan& plan)
        : plan_(plan), settled_(plan.compiled.templates.size(), false) {}
    // True when template t's phrase from state was looked at before; notes it if not.
    bool before(uint32_t t, uint32_t state);

  private:
    const Plan& plan_;
    std::vector<bool> settled_;  // by template: one that always prints the same, looked at
    std::unordered_multimap<uint64_t, std::pair<uint32_t, uint32_t>> varied_;
    std::vector<uint32_t> ids_;
    std::vector<uint32_t> other_;
};

bool Looked::before(uint32_t t, uint32_t state) {
    if (!shape_of(plan_, t).varies) {
        const bool seen = settled_[t];
        settled_[t] = true;
        return seen;
    }
    word_choices(plan_, t, state, ids_);
    const uint64_t key = mixed(choices_key(ids_) + t);
    const auto [first, last] = varied_.equal_range(key);
    for (auto known = first; known != last; ++known) {
        if (known->second.first == t) {
            word_choices(plan_, t, known->second.second, other_);
            if (other_ == ids_) {
                return true;
            }
        }
    }
    varied_.emplace(key, std::pair{t, state});
    return false;
}

}  // namespace

TemplatePhrases template_phrases(const CheckResult& result, int16_t index, size_t most) {
    TemplatePhrases phrases;
    phrases.index = index;
    if (!loaded(result) || index < 0 ||
        static_cast<size_t>(index) >= result.compiled.templates.size()) {
        return phrases;
    }
    const Plan plan = make_plan(*result.store, result.compiled);
    const auto t = static_cast<uint32_t>(index);
    std::vector<Occurrence> occurrences = occurrences_of(result.compiled, t);
    const auto prints = static_cast<uint32_t>(occurrences.size());
    size_t compared = 0;
    return listed_phrases(plan, t, prints, distinct_phrases(plan, t, occurrences, compared), most);
}

std::vector<TemplatePhrases> every_template_phrases(const CheckResult& result, size_t most) {
    std::vector<TemplatePhrases> every;
    if (!loaded(result)) {
        return every;
    }
    const Plan plan = make_plan(*result.store, result.compiled);
    const EveryDistinct found = every_distinct(plan);
    for (size_t t = 0; t < found.found.size(); ++t) {
        every.push_back(
            listed_phrases(plan, static_cast<uint32_t>(t), found.prints[t], found.found[t], most));
    }
    return every;
}

std::vector<std::vector<DistinctAt>> distinct_at(const CheckResult& result,
                                                 const std::vector<std::vector<PhraseAt>>& at) {
    std::vector<std::vector<DistinctAt>> every;
    if (!loaded(result)) {
        return every;
    }
    const Plan plan = make_plan(*result.store, result.compiled);
    std::vector<Occurrence> occurrences;
    size_t compared = 0;
    every.resize(std::min(at.size(), result.compiled.templates.size()));
    for (size_t t = 0; t < every.size(); ++t) {
        occurrences.clear();
        for (const PhraseAt& phrase : at[t]) {
            occurrences.push_back({0, phrase.state, phrase.order});
        }
        for (const Distinct& d :
             distinct_phrases(plan, static_cast<uint32_t>(t), occurrences, compared)) {
            every[t].push_back({d.count, {d.state, d.order}});
        }
    }
    return every;
}

std::vector<SampledPhrase> sample_phrases(const CheckResult& result, size_t count) {
    if (!loaded(result) || count == 0 || result.compiled.templates.empty()) {
        return {};
    }
    const Plan plan = make_plan(*result.store, result.compiled);
    Sample sample(plan, count);
    Looked looked(plan);
    const auto offer = [&](uint32_t t, uint32_t state, uint16_t seed) {
        if (!sample.full() && !looked.before(t, state)) {
            sample.add(t, state, seed, phrase_key(plan, t, state));
        }
    };
    // One phrase of each seed, each at another place in its run, so that
    // the sample is spread over all the runs' phrases.
    for (uint32_t k = 0; k < SEED_COUNT && !sample.full(); ++k) {
        const auto seed = static_cast<uint16_t>(k * SAMPLE_STRIDE);
        const int place = static_cast<int>(k % PHRASES_PER_RUN);
        walk_run(plan.compiled, seed, [&](int phrase, uint32_t t, uint32_t drawn) {
            if (phrase == place) {
                offer(t, drawn, seed);
            }
        });
    }
    // Too few found: the rest from every template's distinct phrases, the
    // most printed first, which the sample tells apart from those it has.
    if (!sample.full()) {
        const EveryDistinct every = every_distinct(plan);
        std::vector<std::pair<uint32_t, Distinct>> rest;
        for (size_t t = 0; t < every.found.size(); ++t) {
            for (const Distinct& d : every.found[t]) {
                rest.emplace_back(static_cast<uint32_t>(t), d);
            }
        }
        std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
            return a.second.count != b.second.count ? a.second.count > b.second.count
                                                    : a.second.order < b.second.order;
        });
        for (size_t i = 0; i < rest.size() && !sample.full(); ++i) {
            const auto& [t, d] = rest[i];
            sample.add(t, d.state, seed_of(d.order), phrase_key(plan, t, d.state));
        }
    }
    return sample.take();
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
