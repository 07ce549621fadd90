// The replay behind the report. Each run's draws come from the generator's
// jump-ahead, so a template's placeholders draw side by side. Equal outputs
// have equal lengths and, phrase by phrase, equal bags of bytes; runs that
// share both are told apart by a hash of their bytes in order, and runs of
// equal hash are compared.
#include "check/stats.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "generation/phrase_run.h"
#include "generation/random_source.h"
#include "generation/template_walk.h"

namespace talkmill {

namespace {

__extension__ using Wide = unsigned __int128;

constexpr int HASH_BITS = 61;
constexpr uint64_t MODULUS = (uint64_t{1} << HASH_BITS) - 1;  // a Mersenne prime
constexpr size_t HASHES = 2;
// Two fixed bases give a 122-bit hash of a text's bytes in order.
constexpr std::array<uint64_t, HASHES> BASES = {0x0f3a5c7e9b2d4f61 % MODULUS,
                                                0x1b7e151628aed2a6 % MODULUS};
constexpr char NEWLINE = '\n';
constexpr int16_t EMPTY_CLASS_WORD = MAX_WORDS;  // a word slot that prints nothing
constexpr uint32_t NO_RUN = UINT32_MAX;
constexpr uint32_t EMPTY_TEXT_ID = 0;
constexpr uint32_t NEWLINE_ID = 1;
constexpr uint64_t BYTE_MIX = 0x9e3779b97f4a7c15;

using Hash = std::array<uint64_t, HASHES>;

uint64_t reduce(Wide x) {
    const uint64_t once =
        static_cast<uint64_t>(x & MODULUS) + static_cast<uint64_t>(x >> HASH_BITS);
    const uint64_t twice = (once & MODULUS) + (once >> HASH_BITS);
    return twice >= MODULUS ? twice - MODULUS : twice;
}

// A 64-bit value for each byte value, well mixed.
uint64_t byte_value(unsigned char byte) {
    uint64_t x = (byte + uint64_t{1}) * BYTE_MIX;
    x ^= x >> 31;
    x *= BYTE_MIX;
    return x ^ (x >> 29);
}

// What the replay knows of a text of n bytes. bag is the sum of its bytes'
// values, the same for any order of the same bytes; hash, the sum of byte i
// times base to the power n - 1 - i; power, base to the power n. So the hash
// of a text followed by another is hash * other.power + other.hash.
struct TextHash {
    uint64_t bag = 0;
    Hash hash{};
    Hash power{1, 1};
    uint32_t length = 0;
};

TextHash hash_text(std::string_view text) {
    TextHash result;
    result.length = static_cast<uint32_t>(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        result.bag += byte_value(byte);
        for (size_t b = 0; b < HASHES; ++b) {
            result.hash[b] = reduce(Wide{result.hash[b]} * BASES[b] + byte);
            result.power[b] = reduce(Wide{result.power[b]} * BASES[b]);
        }
    }
    return result;
}

// A placeholder and the id of the literal text that follows it, up to the next one.
struct Slot {
    int16_t start;  // the class window's start, or EMPTY_CLASS_WORD
    int16_t count;
    uint32_t literal_id;
};

// A template as the replay walks it: a literal, then its slots. A template
// that faults keeps the slots before the fault, which still draw and print.
struct Walk {
    uint32_t lead_id = EMPTY_TEXT_ID;
    uint32_t first_slot = 0;
    uint32_t slots = 0;
    bool faults = false;
    uint64_t literal_bag = 0;  // of the newline and all literals, which every phrase prints
    uint32_t literal_length = 1;
};

// Everything the replay needs, worked out once from the store.
struct Plan {
    int16_t phrase_count = 0;
    std::vector<Walk> walks;
    std::vector<Slot> slots;
    std::array<uint64_t, MAX_WORDS + 1> word_bags{};
    std::array<uint32_t, MAX_WORDS + 1> word_lengths{};
    std::array<uint32_t, MAX_WORDS + 1> word_ids{};
    std::vector<std::string_view> texts;  // by id: equal texts share one id
    std::vector<TextHash> hashes;         // by id
    std::vector<RandomJump> jumps;        // by number of steps
    // Phrases hold no newline, so the bytes tell where each one stands: its
    // bag is weighed by its place.
    std::array<uint64_t, PHRASES_PER_RUN> phrase_weights{};
};

// Gives each different text one id and its hashes.
class Texts {
  public:
    explicit Texts(Plan& plan) : plan_(plan) {
        add({});
        add({&NEWLINE, 1});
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
        plan.word_ids[static_cast<size_t>(w)] = id;
        plan.word_bags[static_cast<size_t>(w)] = plan.hashes[id].bag;
        plan.word_lengths[static_cast<size_t>(w)] = plan.hashes[id].length;
    }
}

void plan_templates(const PhraseStore& store, Plan& plan, Texts& texts) {
    std::unordered_map<std::string_view, std::optional<ClassWindow>> windows;
    for (int16_t t = 0; t < store.phrase_count; ++t) {
        Walk walk;
        walk.first_slot = static_cast<uint32_t>(plan.slots.size());
        walk.literal_bag = plan.hashes[NEWLINE_ID].bag;
        std::string_view rest = store.phrases[t];
        while (!rest.empty()) {
            const TemplatePiece piece = next_piece(rest);
            if (piece.kind == PieceKind::UNCLOSED) {
                walk.faults = true;
                break;
            }
            if (piece.kind == PieceKind::LITERAL) {
                if (!walk.faults) {
                    const uint32_t id = texts.add(piece.text);
                    (walk.slots == 0 ? walk.lead_id : plan.slots.back().literal_id) = id;
                    walk.literal_bag += plan.hashes[id].bag;
                    walk.literal_length += plan.hashes[id].length;
                }
                continue;
            }
            auto known = windows.find(piece.text);
            if (known == windows.end()) {
                known = windows.emplace(piece.text, find_class(store, piece.text)).first;
            }
            const std::optional<ClassWindow> window = known->second;
            if (walk.faults) {
                continue;  // an unknown class ended the phrase
            }
            if (!window) {
                walk.faults = true;
                continue;
            }
            const int16_t count = store.class_word_counts[window->index];
            plan.slots.push_back(
                {count > 0 ? window->start : EMPTY_CLASS_WORD, count, EMPTY_TEXT_ID});
            ++walk.slots;
        }
        plan.walks.push_back(walk);
    }
}

Plan make_plan(const PhraseStore& store) {
    Plan plan;
    plan.phrase_count = store.phrase_count;
    Texts texts(plan);
    plan_words(store, plan, texts);
    plan_templates(store, plan, texts);
    for (size_t p = 0; p < plan.phrase_weights.size(); ++p) {
        plan.phrase_weights[p] = byte_value(static_cast<unsigned char>(p)) | 1;  // odd
    }
    uint32_t most_slots = 0;
    for (const Walk& walk : plan.walks) {
        most_slots = std::max(most_slots, walk.slots);
    }
    plan.jumps = random_jumps(most_slots + 1);
    return plan;
}

// The index that the draw of a state just stepped to scales to, below count.
int16_t scaled(uint32_t state, int16_t count) {
    return static_cast<int16_t>(scale_draw(state, static_cast<uint32_t>(count)));
}

uint32_t jump(const Plan& plan, uint32_t state, uint32_t steps) {
    return jump_state(plan.jumps[steps], state);
}

// A complete run: its output's length, the bags of its phrases' bytes summed
// with a weight for each phrase and, once needed, the hash of its bytes in order.
struct RunKey {
    uint64_t bag;
    uint64_t length;
    Hash hash;
    uint16_t seed;
};

struct Tally {
    std::vector<TemplateStats> templates;
    std::vector<uint32_t> last_run;
    std::array<uint32_t, MAX_WORDS + 1> word_prints{};
    std::vector<RunKey> complete;
    uint32_t complete_runs = 0;
};

// Replays every run: its draws, what it prints, and the length and bag of
// bytes of each complete run's output.
void replay(const Plan& plan, Tally& tally) {
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        uint32_t state = seed;
        bool complete = true;
        uint64_t bag = 0;
        uint64_t length = 0;
        for (int p = 0; p < PHRASES_PER_RUN; ++p) {
            state = jump(plan, state, 1);
            const uint64_t weight = plan.phrase_weights[static_cast<size_t>(p)];
            if (plan.phrase_count == 0) {
                bag += plan.hashes[NEWLINE_ID].bag * weight;
                ++length;
                continue;
            }
            uint64_t phrase_bag = 0;
            const auto t = static_cast<size_t>(scaled(state, plan.phrase_count));
            const Walk& walk = plan.walks[t];
            ++tally.templates[t].prints;
            if (tally.last_run[t] != seed) {
                tally.last_run[t] = seed;
                ++tally.templates[t].runs;
            }
            const Slot* slots = plan.slots.data() + walk.first_slot;
            for (uint32_t i = 0; i < walk.slots; ++i) {
                const Slot& slot = slots[i];
                const auto w =
                    static_cast<size_t>(slot.start + scaled(jump(plan, state, i + 1), slot.count));
                ++tally.word_prints[w];
                phrase_bag += plan.word_bags[w];
                length += plan.word_lengths[w];
            }
            state = jump(plan, state, walk.slots);
            if (walk.faults) {
                complete = false;
                break;
            }
            bag += (phrase_bag + walk.literal_bag) * weight;
            length += walk.literal_length;
        }
        if (complete) {
            ++tally.complete_runs;
            tally.complete.push_back({bag, length, {}, static_cast<uint16_t>(seed)});
        }
    }
}

// A complete run's output as the ids of its texts, in order; empty texts left out.
void output_texts(const Plan& plan, uint16_t seed, std::vector<uint32_t>& ids) {
    ids.clear();
    uint32_t state = seed;
    const auto add = [&ids](uint32_t id) {
        if (id != EMPTY_TEXT_ID) {
            ids.push_back(id);
        }
    };
    for (int p = 0; p < PHRASES_PER_RUN; ++p) {
        state = jump(plan, state, 1);
        add(NEWLINE_ID);
        if (plan.phrase_count == 0) {
            continue;
        }
        const Walk& walk = plan.walks[static_cast<size_t>(scaled(state, plan.phrase_count))];
        add(walk.lead_id);
        for (uint32_t i = 0; i < walk.slots; ++i) {
            const Slot& slot = plan.slots[walk.first_slot + i];
            const auto w =
                static_cast<size_t>(slot.start + scaled(jump(plan, state, i + 1), slot.count));
            add(plan.word_ids[w]);
            add(slot.literal_id);
        }
        state = jump(plan, state, walk.slots);
    }
}

uint64_t power(uint64_t base, uint64_t exponent) {
    uint64_t result = 1;
    for (; exponent > 0; exponent >>= 1) {
        if ((exponent & 1) != 0) {
            result = reduce(Wide{result} * base);
        }
        base = reduce(Wide{base} * base);
    }
    return result;
}

// The hash of the bytes in order, composed from the hashes of the texts. The
// texts go in a few parts hashed side by side, which are then joined.
Hash output_hash(const Plan& plan, const std::vector<uint32_t>& ids) {
    constexpr size_t PARTS = 4;
    std::array<Hash, PARTS> parts{};
    std::array<uint64_t, PARTS> lengths{};
    const size_t part_size = (ids.size() + PARTS - 1) / PARTS;
    for (size_t i = 0; i < part_size; ++i) {
        for (size_t part = 0; part < PARTS; ++part) {
            const size_t at = part * part_size + i;
            if (at >= ids.size()) {
                break;
            }
            const TextHash& text = plan.hashes[ids[at]];
            for (size_t b = 0; b < HASHES; ++b) {
                parts[part][b] = reduce(Wide{parts[part][b]} * text.power[b] + text.hash[b]);
            }
            lengths[part] += text.length;
        }
    }
    Hash hash = parts[0];
    for (size_t part = 1; part < PARTS; ++part) {
        for (size_t b = 0; b < HASHES; ++b) {
            hash[b] = reduce(Wide{hash[b]} * power(BASES[b], lengths[part]) + parts[part][b]);
        }
    }
    return hash;
}

void output_bytes(const Plan& plan, const std::vector<uint32_t>& ids, std::string& bytes) {
    bytes.clear();
    for (const uint32_t id : ids) {
        bytes += plan.texts[id];
    }
}

// One output among those of equal hash, with its texts and, once needed, its bytes.
struct Output {
    std::vector<uint32_t> ids;
    std::string bytes;
    bool have_bytes = false;
};

// The number of different outputs among runs whose hashes are equal: runs
// of the same texts in the same order are equal, others are compared in full.
uint32_t count_distinct(const Plan& plan, const RunKey* first, const RunKey* last) {
    if (last - first == 1) {
        return 1;
    }
    std::vector<Output> outputs;
    Output candidate;
    for (const RunKey* run = first; run != last; ++run) {
        output_texts(plan, run->seed, candidate.ids);
        candidate.have_bytes = false;
        bool known = false;
        for (Output& output : outputs) {
            if (output.ids == candidate.ids) {
                known = true;
                break;
            }
            for (Output* o : {&output, &candidate}) {
                if (!o->have_bytes) {
                    output_bytes(plan, o->ids, o->bytes);
                    o->have_bytes = true;
                }
            }
            if (output.bytes == candidate.bytes) {
                known = true;
                break;
            }
        }
        if (!known) {
            outputs.push_back(candidate);
        }
    }
    return static_cast<uint32_t>(outputs.size());
}

// Runs of equal bag and length may print the same. Those of the first run's
// texts do; of the others, hashes tell most apart, and runs of equal hash are
// compared.
uint32_t count_distinct_in_bag(const Plan& plan, RunKey* first, RunKey* last) {
    if (last - first == 1) {
        return 1;
    }
    std::vector<uint32_t> first_ids;
    std::vector<uint32_t> ids;
    output_texts(plan, first->seed, first_ids);
    RunKey* others = first + 1;
    for (RunKey* run = first + 1; run != last; ++run) {
        output_texts(plan, run->seed, ids);
        if (ids != first_ids) {
            run->hash = output_hash(plan, ids);
            *others++ = *run;
        }
    }
    last = others;
    if (last - first == 1) {
        return 1;
    }
    first->hash = output_hash(plan, first_ids);
    std::stable_sort(first, last, [](const RunKey& a, const RunKey& b) { return a.hash < b.hash; });
    uint32_t distinct = 0;
    for (RunKey* group = first; group != last;) {
        RunKey* end = group + 1;
        while (end != last && end->hash == group->hash) {
            ++end;
        }
        distinct += count_distinct(plan, group, end);
        group = end;
    }
    return distinct;
}

void sum_outputs(const Plan& plan, std::vector<RunKey>& complete, RunStats& stats) {
    if (complete.empty()) {
        return;
    }
    stats.longest = {complete.front().length, complete.front().seed};
    stats.shortest = stats.longest;
    for (const RunKey& run : complete) {
        if (run.length > stats.longest.bytes) {
            stats.longest = {run.length, run.seed};
        }
        if (run.length < stats.shortest.bytes) {
            stats.shortest = {run.length, run.seed};
        }
    }
    const auto by_bag = [](const RunKey& a, const RunKey& b) {
        return std::tie(a.bag, a.length) < std::tie(b.bag, b.length);
    };
    std::stable_sort(complete.begin(), complete.end(), by_bag);
    for (size_t first = 0; first < complete.size();) {
        size_t last = first + 1;
        while (last < complete.size() && !by_bag(complete[first], complete[last])) {
            ++last;
        }
        stats.distinct_outputs += count_distinct_in_bag(plan, &complete[first], &complete[last]);
        first = last;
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

const char* plural(uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

RunStats compute_stats(const PhraseStore& store) {
    const Plan plan = make_plan(store);
    Tally tally;
    tally.templates.resize(static_cast<size_t>(store.phrase_count));
    tally.last_run.assign(tally.templates.size(), NO_RUN);
    tally.complete.reserve(SEED_COUNT);
    replay(plan, tally);
    RunStats stats;
    stats.complete_runs = tally.complete_runs;
    stats.templates = std::move(tally.templates);
    stats.word_prints.assign(tally.word_prints.begin(),
                             tally.word_prints.begin() + store.word_count);
    sum_outputs(plan, tally.complete, stats);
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
    size_t start = 0;
    for (int16_t k = 0; k < store.class_count; ++k) {
        const auto words = static_cast<size_t>(store.class_word_counts[k]);
        const auto first = stats.word_prints.begin() + static_cast<ptrdiff_t>(start);
        const auto last = first + static_cast<ptrdiff_t>(words);
        start += words;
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
