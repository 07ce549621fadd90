// A run explained and the runs' phrases searched. The search follows the
// bytes looked for through each phrase's pieces (its literals and words) as
// the states of a Knuth-Morris-Pratt matcher: a template whose pieces can
// reach a match under some choice of words is a candidate, and only the
// phrases of candidates are followed through their draws, from the last
// placeholder before which all of them stand in one state, or in states
// that its literal leads to one, and only while a match can still come. What each live state leads
// to is worked out once per template, so that a phrase is followed by table lookups alone.
#include "check/analysis/explain.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "check/analysis/findings.h"
#include "check/analysis/lanes.h"
#include "check/analysis/lanes_avx2.h"
#include "check/analysis/phrases.h"
#include "check/analysis/template_shape.h"
#include "generation/compiled_template.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

bool loaded(const CheckResult& result) {
    return result.store != nullptr && result.load.fault == LoadFault::NONE;
}

constexpr uint32_t NOT_YET = UINT32_MAX;

// The matcher over text, and the states the words lead to, class by class.
class Matcher {
  public:
    Matcher(const PhraseStore& store, std::string_view text);
    bool matched(uint32_t state) const { return state == text_.size(); }
    uint32_t matched_state() const { return static_cast<uint32_t>(text_.size()); }
    // The state reached from state over bytes, which lead to from_zero from 0.
    uint32_t after_bytes(std::string_view bytes, uint32_t state, uint32_t from_zero) const;
    uint32_t advance(uint32_t state, std::string_view bytes) const;
    // By word of class k, from its first on, the state each leads to from state.
    const std::vector<uint32_t>& after_words(int16_t k, uint32_t state);
    // The states reached from state over a word of class k, in order, once each.
    const std::vector<uint32_t>& after_class(int16_t k, uint32_t state);
    // Whether every word of class k leads from 0 to 0.
    bool stays_at_start(int16_t k) {
        int8_t& stays = stays_[static_cast<size_t>(k)];
        if (stays < 0) {
            const std::vector<uint32_t>& reached = after_class(k, 0);
            stays = reached.size() == 1 && reached[0] == 0 ? 1 : 0;
        }
        return stays == 1;
    }

  private:
    const PhraseStore& store_;
    std::string_view text_;
    std::vector<uint32_t> border_;      // by prefix length - 1: its longest proper border
    std::vector<uint32_t> from_start_;  // by word: the state it leads to from 0
    // From 0, which most pieces are followed from, by class; empty: not yet.
    std::vector<std::vector<uint32_t>> words_from_start_;
    std::vector<std::vector<uint32_t>> class_from_start_;
    std::vector<int8_t> stays_;  // by class: 1 when it stays at 0, -1: not yet
    std::unordered_map<uint64_t, std::vector<uint32_t>> words_after_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> class_after_;
};

Matcher::Matcher(const PhraseStore& store, std::string_view text)
    : store_(store),
      text_(text),
      border_(text.size(), 0),
      from_start_(static_cast<size_t>(store.word_count), NOT_YET),
      words_from_start_(static_cast<size_t>(store.class_count)),
      class_from_start_(static_cast<size_t>(store.class_count)),
      stays_(static_cast<size_t>(store.class_count), -1) {
    for (size_t i = 1, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != text[k]) {
            k = border_[k - 1];
        }
        k += text[i] == text[k] ? 1 : 0;
        border_[i] = static_cast<uint32_t>(k);
    }
}

uint32_t Matcher::advance(uint32_t state, std::string_view bytes) const {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (matched(state)) {
            return state;
        }
        if (state == 0) {
            // Nothing matched yet: on to the next byte that could start a match,
            // looked for in line in the few bytes most pieces have.
            constexpr size_t NEAR_BYTES = 16;
            const size_t near_end = std::min(bytes.size(), i + NEAR_BYTES);
            while (i < near_end && bytes[i] != text_[0]) {
                ++i;
            }
            if (i == near_end) {
                const void* next = near_end == bytes.size()
                                       ? nullptr
                                       : std::memchr(bytes.data() + i, text_[0], bytes.size() - i);
                if (next == nullptr) {
                    return 0;
                }
                i = static_cast<size_t>(static_cast<const char*>(next) - bytes.data());
            }
        }
        const char c = bytes[i];
        while (state > 0 && text_[state] != c) {
            state = border_[state - 1];
        }
        state += text_[state] == c ? 1 : 0;
    }
    return state;
}

uint32_t Matcher::after_bytes(std::string_view bytes, uint32_t state, uint32_t from_zero) const {
    if (matched(state)) {
        return state;
    }
    if (state == 0 || matched(from_zero)) {
        return from_zero;  // bytes that hold the text match from any state
    }
    // Past their first length - 1 bytes, bytes lead where they lead from 0.
    const size_t head = std::min(bytes.size(), text_.size() - 1);
    const uint32_t reached = advance(state, bytes.substr(0, head));
    return !matched(reached) && head < bytes.size() ? from_zero : reached;
}

const std::vector<uint32_t>& Matcher::after_words(int16_t k, uint32_t state) {
    std::vector<uint32_t>& from_start = words_from_start_[static_cast<size_t>(k)];
    if (state == 0 && !from_start.empty()) {
        return from_start;
    }
    const uint64_t key = uint64_t{static_cast<uint16_t>(k)} << 32 | state;
    if (state != 0) {
        const auto known = words_after_.find(key);
        if (known != words_after_.end()) {
            return known->second;
        }
    }
    std::vector<uint32_t> reached;
    const auto start = static_cast<size_t>(store_.class_starts[k]);
    for (size_t w = start; w < start + static_cast<size_t>(store_.class_word_counts[k]); ++w) {
        uint32_t& from_zero = from_start_[w];
        if (from_zero == NOT_YET) {
            from_zero = advance(0, store_.words[w]);
        }
        reached.push_back(after_bytes(store_.words[w], state, from_zero));
    }
    if (state == 0 && !reached.empty()) {
        return from_start = std::move(reached);
    }
    return words_after_.emplace(key, std::move(reached)).first->second;
}

const std::vector<uint32_t>& Matcher::after_class(int16_t k, uint32_t state) {
    std::vector<uint32_t>& from_start = class_from_start_[static_cast<size_t>(k)];
    if (state == 0 && !from_start.empty()) {
        return from_start;
    }
    const uint64_t key = uint64_t{static_cast<uint16_t>(k)} << 32 | state;
    if (state != 0) {
        const auto known = class_after_.find(key);
        if (known != class_after_.end()) {
            return known->second;
        }
    }
    std::vector<uint32_t> reached = after_words(k, state);
    if (reached.empty()) {
        reached.push_back(state);  // an empty class prints nothing
    }
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    if (state == 0) {
        return from_start = std::move(reached);
    }
    return class_after_.emplace(key, std::move(reached)).first->second;
}

bool among(const std::vector<uint32_t>& states, uint32_t state) {
    return std::binary_search(states.begin(), states.end(), state);
}

void make_set(std::vector<uint32_t>& states) {
    std::sort(states.begin(), states.end());
    states.erase(std::unique(states.begin(), states.end()), states.end());
}

// One state from which a match can still come at a boundary of a
// candidate's phrase (boundary i stands before literal i): where the
// literal leads from it and, but at the last boundary, by word of the
// placeholder after it, where that word then leads.
struct LiveState {
    uint32_t state = 0;
    uint32_t after_literal = 0;
    const uint32_t* after_word = nullptr;  // null for a class without words
};

// The draw a candidate's phrase makes first from its follow's start, which
// most of its phrases go no further than: made from jump of the state its
// template's draw left, among count words; bit w of goes_on is set where
// word w may lead on to a match (every bit where more words than bits are
// drawn among, or none, where count is 1).
struct FirstDraw {
    RandomJump jump;
    uint32_t count = 1;
    uint64_t goes_on = ~uint64_t{0};
};

// How a candidate's phrases are followed. At boundary start every phrase of
// the template is in matcher state from, or in one that the literal there
// leads where from leads, none having matched, so the draws before it are
// jumped over; from there, boundary start + b holds the live
// states live[first[b]] to live[first[b + 1]], and draws[b] words of the
// placeholder after it are drawn among.
struct Follow {
    uint32_t start = 0;
    uint32_t from = 0;
    RandomJump jump;  // to the state before the draw of placeholder start
    std::vector<uint32_t> first;
    std::vector<LiveState> live;
    std::vector<uint32_t> draws;
    FirstDraw first_draw;
};

// The states of each boundary, reused from template to template.
struct Boundaries {
    std::vector<std::vector<uint32_t>> reachable;  // MATCH left out
    std::vector<bool> may_have_matched;            // before the boundary
    std::vector<std::vector<uint32_t>> live;
    std::vector<std::string_view> literals;
    std::vector<uint32_t> literal_from_zero;
    std::vector<bool> quiet;
};

void clear_boundaries(std::vector<std::vector<uint32_t>>& states, size_t count) {
    if (states.size() < count) {
        states.resize(count);
    }
    for (size_t i = 0; i < count; ++i) {
        states[i].clear();
    }
}

// How template t's phrases are followed; none when no choice of words lets
// its phrase hold the text.
std::optional<Follow> follow_of(Matcher& matcher, const CompiledTemplates& compiled,
                                const PhraseStore& store, uint32_t t, Boundaries& boundaries) {
    const CompiledTemplate& shape = compiled.templates[t];
    const uint32_t parts = shape.printed_parts;
    const auto class_of = [&](uint32_t i) {
        return part_class(compiled.parts[shape.first_part + i]);
    };
    std::vector<std::string_view>& literals = boundaries.literals;
    std::vector<uint32_t>& from_zero = boundaries.literal_from_zero;
    literals.resize(parts + 1);
    from_zero.resize(parts + 1);
    // Where no piece leads away from 0, no phrase holds the text.
    // A quiet boundary's literal and the placeholder after it lead from 0 to 0.
    std::vector<bool>& quiet = boundaries.quiet;
    quiet.assign(parts + 1, false);
    bool leaves_start = false;
    for (uint32_t i = 0; i <= parts; ++i) {
        literals[i] = literal_before(compiled, shape, i);
        from_zero[i] = matcher.advance(0, literals[i]);
        quiet[i] = from_zero[i] == 0 && (i == parts || matcher.stays_at_start(class_of(i)));
        leaves_start = leaves_start || !quiet[i];
    }
    if (!leaves_start) {
        return std::nullopt;
    }
    bool can_match = false;
    // The states each boundary can be in but a match, and whether a match can have been.
    std::vector<std::vector<uint32_t>>& reachable = boundaries.reachable;
    std::vector<bool>& may_have_matched = boundaries.may_have_matched;
    clear_boundaries(reachable, parts + 1);
    may_have_matched.assign(parts + 1, false);
    reachable[0].push_back(0);
    for (uint32_t i = 0; i < parts; ++i) {
        std::vector<uint32_t>& next = reachable[i + 1];
        bool matched = may_have_matched[i];
        if (quiet[i] && reachable[i].size() == 1 && reachable[i][0] == 0) {
            next.push_back(0);
            may_have_matched[i + 1] = matched;
            continue;
        }
        for (const uint32_t state : reachable[i]) {
            const uint32_t after = matcher.after_bytes(literals[i], state, from_zero[i]);
            if (matcher.matched(after)) {
                matched = true;
                continue;
            }
            const std::vector<uint32_t>& drawn = matcher.after_class(class_of(i), after);
            next.insert(next.end(), drawn.begin(), drawn.end());
        }
        if (reachable[i].size() > 1) {
            make_set(next);
        }
        if (!next.empty() && matcher.matched(next.back())) {
            matched = true;
            next.pop_back();
        }
        may_have_matched[i + 1] = matched;
        can_match = can_match || matched;
    }
    for (const uint32_t state : reachable[parts]) {
        can_match = can_match ||
                    matcher.matched(matcher.after_bytes(literals[parts], state, from_zero[parts]));
    }
    if (!can_match) {
        return std::nullopt;
    }
    std::vector<std::vector<uint32_t>>& live = boundaries.live;
    clear_boundaries(live, parts + 1);
    for (uint32_t i = parts + 1; i-- > 0;) {
        if (quiet[i] && i < parts && reachable[i].size() == 1 && reachable[i][0] == 0) {
            if (among(live[i + 1], 0)) {
                live[i].push_back(0);
            }
            continue;
        }
        for (const uint32_t state : reachable[i]) {
            const uint32_t after = matcher.after_bytes(literals[i], state, from_zero[i]);
            bool reaches = matcher.matched(after);
            if (!reaches && i < parts) {
                for (const uint32_t drawn : matcher.after_class(class_of(i), after)) {
                    reaches = reaches || matcher.matched(drawn) || among(live[i + 1], drawn);
                }
            }
            if (reaches) {
                live[i].push_back(state);
            }
        }
    }
    // The last boundary past which every phrase stands in one state, none
    // having matched: whatever state it is in, its literal leads to one.
    Follow follow;
    for (uint32_t i = 0; i <= parts; ++i) {
        if (may_have_matched[i] || reachable[i].empty() || !among(live[i], reachable[i][0])) {
            continue;
        }
        const auto after = [&](uint32_t state) {
            return matcher.after_bytes(literals[i], state, from_zero[i]);
        };
        const uint32_t one = after(reachable[i][0]);
        if (std::all_of(reachable[i].begin(), reachable[i].end(),
                        [&](uint32_t state) { return after(state) == one; })) {
            follow.start = i;
            follow.from = reachable[i][0];
        }
    }
    follow.jump = compiled.jumps[follow.start];
    for (uint32_t i = follow.start; i <= parts; ++i) {
        follow.first.push_back(static_cast<uint32_t>(follow.live.size()));
        for (const uint32_t state : live[i]) {
            LiveState entry{state, matcher.after_bytes(literals[i], state, from_zero[i])};
            if (i < parts && store.class_word_counts[class_of(i)] > 0) {
                entry.after_word = matcher.after_words(class_of(i), entry.after_literal).data();
            }
            follow.live.push_back(entry);
        }
        if (i < parts) {
            follow.draws.push_back(static_cast<uint32_t>(store.class_word_counts[class_of(i)]));
        }
    }
    follow.first.push_back(static_cast<uint32_t>(follow.live.size()));
    constexpr uint32_t BITS = 64;
    const auto from = std::find_if(follow.live.begin(), follow.live.begin() + follow.first[1],
                                   [&](const LiveState& e) { return e.state == follow.from; });
    const uint32_t count = follow.draws.empty() ? 0 : follow.draws[0];
    if (count > 0 && count <= BITS && !matcher.matched(from->after_literal)) {
        const auto live_after = [&](uint32_t state) {
            return std::any_of(follow.live.begin() + follow.first[1],
                               follow.live.begin() + follow.first[2],
                               [&](const LiveState& e) { return e.state == state; });
        };
        follow.first_draw = {compiled.jumps[follow.start + 1], count, 0};
        for (uint32_t w = 0; w < count; ++w) {
            const uint32_t state = from->after_word[w];
            if (matcher.matched(state) || live_after(state)) {
                follow.first_draw.goes_on |= uint64_t{1} << w;
            }
        }
    }
    return follow;
}

// Whether a candidate's phrase from drawn, the state its template's draw left, holds the text.
bool holds(const Matcher& matcher, const Follow& follow, uint32_t drawn) {
    uint32_t random = jump_state(follow.jump, drawn);
    uint32_t state = follow.from;
    for (size_t b = 0;; ++b) {
        const LiveState* at = follow.live.data() + follow.first[b];
        const LiveState* end = follow.live.data() + follow.first[b + 1];
        while (at != end && at->state != state) {
            ++at;
        }
        if (at == end) {
            return false;  // no match can come from here
        }
        if (matcher.matched(at->after_literal)) {
            return true;
        }
        if (b == follow.draws.size()) {
            return false;
        }
        const uint32_t w = draw_word(random, 0, follow.draws[b]);
        state = w == NO_WORD ? at->after_literal : at->after_word[w];
        if (matcher.matched(state)) {
            return true;
        }
    }
}

// The search over the runs' phrases of the candidates.
struct Search {
    const Matcher& matcher;
    std::vector<int32_t> follow_of;  // by template: its follow's index, or -1
    std::vector<Follow> follows;
    std::vector<FirstDraw> first_draws;     // by template, for a candidate
    std::vector<std::vector<PhraseAt>> at;  // by template: its phrases that hold the text
};

void keep_if_held(Search& search, uint32_t t, uint32_t state, uint32_t order) {
    const FirstDraw& first = search.first_draws[t];
    const uint32_t w = scale_draw(jump_state(first.jump, state), first.count);
    if ((first.goes_on >> w & 1U) != 0 &&
        holds(search.matcher, search.follows[static_cast<size_t>(search.follow_of[t])], state)) {
        search.at[t].push_back({state, order});
    }
}

[[maybe_unused]] void keep_those_held(void* context, std::span<const uint32_t> templates,
                                      std::span<const uint32_t> states,
                                      std::span<const uint32_t> orders) {
    Search& search = *static_cast<Search*>(context);
    for (size_t i = 0; i < templates.size(); ++i) {
        keep_if_held(search, templates[i], states[i], orders[i]);
    }
}

// Files the candidates' phrases that hold the text: the runs walked in lanes
// where they are built and the processor has them, else as walk_every_run
// follows them.
void search_runs(Search& search, const CompiledTemplates& compiled, Stepping stepping) {
    if constexpr (LANES_BUILT) {
        if (has_lanes() && stepping == Stepping::FASTEST) {
            std::vector<int32_t> wanted(compiled.templates.size(), 0);
            for (size_t t = 0; t < wanted.size(); ++t) {
                wanted[t] = search.follow_of[t] >= 0 ? -1 : 0;
            }
            wanted_phrases_in_lanes(compiled, wanted, keep_those_held, &search);
            return;
        }
    }
    walk_every_run(compiled, [&search](uint32_t order, uint32_t t, uint32_t drawn) {
        if (search.follow_of[t] >= 0) {
            keep_if_held(search, t, drawn, order);
        }
    });
}

// The phrase template t prints from drawn, the state its draw left.
std::string phrase_text(const CheckResult& result, uint32_t t, uint32_t drawn) {
    return shape_text(*result.store, template_shape(*result.store, result.compiled, t), drawn);
}

}  // namespace

std::vector<ExplainedPhrase> explain_run(const CheckResult& result, uint16_t seed) {
    std::vector<ExplainedPhrase> run;
    if (!loaded(result)) {
        return run;
    }
    const CompiledTemplates& compiled = result.compiled;
    walk_run(compiled, seed, [&](int phrase, uint32_t t, uint32_t drawn) {
        ExplainedPhrase explained;
        explained.place = phrase + 1;
        explained.phrase = static_cast<int16_t>(t);
        explained.fault = compiled.templates[t].fault;
        explained.drawn = drawn;
        uint32_t part = 0;
        draw_shape(
            template_shape(*result.store, compiled, t), drawn,
            [&](const ShapeStep& step, uint32_t w) {
                explained.words.push_back({part++, step.class_index,
                                           w == NO_WORD ? int16_t{-1} : static_cast<int16_t>(w)});
            });
        run.push_back(std::move(explained));
    });
    if (compiled.templates.empty()) {
        // Each phrase draws and prints its newline alone.
        for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
            run.push_back({phrase + 1, -1, {}, 0, ExpansionFault::NONE});
        }
    }
    return run;
}

std::string explained_text(const CheckResult& result, const ExplainedPhrase& phrase) {
    return phrase.phrase < 0
               ? std::string()
               : phrase_text(result, static_cast<uint32_t>(phrase.phrase), phrase.drawn);
}

std::string cut_short_text(const CheckResult& result, int16_t index) {
    const CompiledTemplate& shape = result.compiled.templates[static_cast<size_t>(index)];
    switch (shape.fault) {
        case ExpansionFault::MISSING_BRACKET:
            return "missing ]";
        case ExpansionFault::UNKNOWN_CLASS:
            return "unknown class " +
                   bracketed(part_name(
                       shape, result.compiled.parts[shape.first_part + shape.printed_parts]));
        case ExpansionFault::NONE:
        case ExpansionFault::WRITE_FAILED:
            break;
    }
    return "";
}

FoundPhrases find_phrases(const CheckResult& result, std::string_view text, size_t most,
                          Stepping stepping) {
    FoundPhrases found;
    if (!loaded(result) || text.empty()) {
        return found;
    }
    const PhraseStore& store = *result.store;
    const CompiledTemplates& compiled = result.compiled;
    Matcher matcher(store, text);
    Search search{matcher,
                  std::vector<int32_t>(compiled.templates.size(), -1),
                  {},
                  std::vector<FirstDraw>(compiled.templates.size()),
                  {}};
    Boundaries boundaries;
    for (uint32_t t = 0; t < compiled.templates.size(); ++t) {
        std::optional<Follow> follow = follow_of(matcher, compiled, store, t, boundaries);
        if (follow) {
            search.follow_of[t] = static_cast<int32_t>(search.follows.size());
            search.first_draws[t] = follow->first_draw;
            search.follows.push_back(std::move(*follow));
        }
    }
    if (search.follows.empty()) {
        return found;
    }
    search.at.resize(compiled.templates.size());
    search_runs(search, compiled, stepping);
    std::vector<std::pair<uint32_t, DistinctAt>> distinct;  // with their templates
    const std::vector<std::vector<DistinctAt>> every = distinct_at(result, search.at);
    for (uint32_t t = 0; t < every.size(); ++t) {
        for (const DistinctAt& d : every[t]) {
            ++found.distinct;
            found.prints += d.count;
            distinct.emplace_back(t, d);
        }
    }
    const auto first = [](const std::pair<uint32_t, DistinctAt>& a,
                          const std::pair<uint32_t, DistinctAt>& b) {
        const uint32_t a_seed = a.second.first.order / PHRASES_PER_RUN;
        const uint32_t b_seed = b.second.first.order / PHRASES_PER_RUN;
        return a.second.count != b.second.count ? a.second.count > b.second.count
               : a_seed != b_seed               ? a_seed < b_seed
               : a.first != b.first             ? a.first < b.first
                                                : a.second.first.order < b.second.first.order;
    };
    const size_t listed = std::min(most, distinct.size());
    std::partial_sort(distinct.begin(), distinct.begin() + static_cast<std::ptrdiff_t>(listed),
                      distinct.end(), first);
    std::unordered_map<uint32_t, TemplateShape> shapes;  // of the templates listed
    size_t bytes = 0;
    for (size_t i = 0; i < listed; ++i) {
        const auto& [t, d] = distinct[i];
        auto shape = shapes.find(t);
        if (shape == shapes.end()) {
            shape = shapes.emplace(t, template_shape(store, compiled, t)).first;
        }
        std::string phrase = shape_text(store, shape->second, d.first.state);
        bytes += phrase.size();
        if (bytes > PHRASE_BYTES_LISTED) {
            break;  // as a template's listing stops
        }
        found.listed.push_back({std::move(phrase), d.count,
                                static_cast<uint16_t>(d.first.order / PHRASES_PER_RUN),
                                static_cast<int16_t>(t)});
    }
    return found;
}

TextSpan text_span(std::string_view file, const RecordPlace& place, uint64_t line, size_t from,
                   size_t to) {
    const FileRange range = text_range(file, place, from, to);
    const size_t line_end =
        range.begin == 0 ? std::string_view::npos : file.rfind('\n', range.begin - 1);
    const size_t line_start = line_end == std::string_view::npos ? 0 : line_end + 1;
    return {range.begin, range.end, line, range.begin - line_start + 1};
}

}  // namespace talkmill
