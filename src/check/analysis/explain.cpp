// A run explained and the runs' phrases searched. The search follows the
// bytes looked for through each phrase's pieces (its literals and words) as
// the states of a Knuth-Morris-Pratt matcher: a template whose pieces can
// reach a match under some choice of words is a candidate, and only the
// phrases of candidates are followed through their draws, from the last
// placeholder before which all of them stand in one state and only while a
// match can still come. The state a piece leads to is worked out once for
// each state it is met in.
#include "check/analysis/explain.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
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

// The matcher over text, and the states each piece leads to. A piece is a
// word (its index in the word list) or a literal of a template (after the
// words, numbered template by template).
class Matcher {
  public:
    Matcher(const CheckResult& result, std::string_view text);
    // The state reached from state over piece; matched() once text was seen.
    uint32_t after(uint32_t piece, uint32_t state) {
        const uint32_t start = from_start_[piece];
        return state == 0 && start != NOT_YET ? start : after_slowly(piece, state);
    }
    bool matched(uint32_t state) const { return state == text_.size(); }
    uint32_t literal(uint32_t t, uint32_t i) const {
        return static_cast<uint32_t>(words_) + literal_start_[t] + i;
    }
    // The states reached from state over a word of class k, in order.
    const std::vector<uint32_t>& after_class(int16_t k, uint32_t state);

  private:
    uint32_t after_slowly(uint32_t piece, uint32_t state);
    uint32_t advance(uint32_t state, std::string_view bytes) const;
    std::string_view piece_bytes(uint32_t piece) const;

    const PhraseStore& store_;
    const CompiledTemplates& compiled_;
    std::string_view text_;
    std::vector<uint32_t> border_;  // by prefix length - 1: its longest proper border
    size_t words_;
    std::vector<uint32_t> literal_start_;     // by template
    std::vector<uint16_t> literal_template_;  // by literal
    std::vector<uint32_t> from_start_;        // by piece: the state it leads to from 0
    std::unordered_map<uint64_t, uint32_t> from_other_;
    std::vector<std::vector<uint32_t>> class_from_start_;  // by class; empty: not yet
    std::unordered_map<uint64_t, std::vector<uint32_t>> class_states_;
};

Matcher::Matcher(const CheckResult& result, std::string_view text)
    : store_(*result.store),
      compiled_(result.compiled),
      text_(text),
      border_(text.size(), 0),
      words_(static_cast<size_t>(result.store->word_count)) {
    for (size_t i = 1, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != text[k]) {
            k = border_[k - 1];
        }
        k += text[i] == text[k] ? 1 : 0;
        border_[i] = static_cast<uint32_t>(k);
    }
    uint32_t literals = 0;
    for (const CompiledTemplate& t : compiled_.templates) {
        literal_start_.push_back(literals);
        literals += t.printed_parts + 1;
        literal_template_.resize(literals, static_cast<uint16_t>(literal_start_.size() - 1));
    }
    from_start_.assign(words_ + literals, NOT_YET);
    class_from_start_.resize(static_cast<size_t>(store_.class_count));
}

uint32_t Matcher::advance(uint32_t state, std::string_view bytes) const {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (matched(state)) {
            return state;
        }
        if (state == 0) {
            // Nothing matched yet: on to the next byte that could start a match.
            const void* next = std::memchr(bytes.data() + i, text_[0], bytes.size() - i);
            if (next == nullptr) {
                return 0;
            }
            i = static_cast<size_t>(static_cast<const char*>(next) - bytes.data());
        }
        const char c = bytes[i];
        while (state > 0 && text_[state] != c) {
            state = border_[state - 1];
        }
        state += text_[state] == c ? 1 : 0;
    }
    return state;
}

std::string_view Matcher::piece_bytes(uint32_t piece) const {
    if (piece < words_) {
        return store_.words[piece];
    }
    const uint32_t literal = piece - static_cast<uint32_t>(words_);
    const uint16_t t = literal_template_[literal];
    return literal_before(compiled_, compiled_.templates[t], literal - literal_start_[t]);
}

uint32_t Matcher::after_slowly(uint32_t piece, uint32_t state) {
    if (matched(state)) {
        return state;
    }
    uint32_t& start = from_start_[piece];
    if (start == NOT_YET) {
        start = advance(0, piece_bytes(piece));
    }
    if (state == 0 || matched(start)) {
        return start;  // a piece that holds the text matches from any state
    }
    const uint64_t key = uint64_t{piece} << 32 | state;
    const auto known = from_other_.find(key);
    if (known != from_other_.end()) {
        return known->second;
    }
    // Past its first length - 1 bytes, a piece leads where it leads from 0.
    const std::string_view bytes = piece_bytes(piece);
    const size_t head = std::min(bytes.size(), text_.size() - 1);
    uint32_t reached = advance(state, bytes.substr(0, head));
    if (!matched(reached) && head < bytes.size()) {
        reached = start;
    }
    from_other_.emplace(key, reached);
    return reached;
}

const std::vector<uint32_t>& Matcher::after_class(int16_t k, uint32_t state) {
    std::vector<uint32_t>& from_start = class_from_start_[static_cast<size_t>(k)];
    if (state == 0 && !from_start.empty()) {
        return from_start;
    }
    const uint64_t key = uint64_t{static_cast<uint16_t>(k)} << 32 | state;
    if (state != 0) {
        const auto known = class_states_.find(key);
        if (known != class_states_.end()) {
            return known->second;
        }
    }
    std::vector<uint32_t> reached;
    const int16_t count = store_.class_word_counts[k];
    if (count == 0) {
        reached.push_back(state);  // an empty class prints nothing
    }
    for (int16_t j = 0; j < count; ++j) {
        reached.push_back(after(static_cast<uint32_t>(store_.class_starts[k] + j), state));
    }
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    if (state == 0) {
        return from_start = std::move(reached);
    }
    return class_states_.emplace(key, std::move(reached)).first->second;
}

bool among(const std::vector<uint32_t>& states, uint32_t state) {
    return std::binary_search(states.begin(), states.end(), state);
}

void make_set(std::vector<uint32_t>& states) {
    std::sort(states.begin(), states.end());
    states.erase(std::unique(states.begin(), states.end()), states.end());
}

// How a candidate's phrases are followed. Boundary i stands before literal
// i. At boundary start every phrase of the template is in matcher state
// from, none having matched, so the draws before it are jumped over; at each
// boundary i from start on, live[i - start] holds the states from which
// some choice of the words left can still reach a match.
struct Follow {
    uint32_t start = 0;
    uint32_t from = 0;
    std::vector<std::vector<uint32_t>> live;
};

// How template t's phrases are followed; none when no choice of words lets
// its phrase hold the text.
// The states of each boundary, reused from template to template.
struct Boundaries {
    std::vector<std::vector<uint32_t>> reachable;
    std::vector<std::vector<uint32_t>> live;
};

void clear_boundaries(std::vector<std::vector<uint32_t>>& states, size_t count) {
    if (states.size() < count) {
        states.resize(count);
    }
    for (size_t i = 0; i < count; ++i) {
        states[i].clear();
    }
}

std::optional<Follow> follow_of(Matcher& matcher, const TemplateShape& shape, uint32_t t,
                                Boundaries& boundaries) {
    const auto parts = static_cast<uint32_t>(shape.steps.size());
    const auto class_of = [&](uint32_t i) { return shape.steps[i].class_index; };
    // The states each boundary can be in, MATCH among them once a match can have been.
    std::vector<std::vector<uint32_t>>& reachable = boundaries.reachable;
    clear_boundaries(reachable, parts + 1);
    reachable[0].push_back(0);
    bool can_match = false;
    for (uint32_t i = 0; i < parts; ++i) {
        std::vector<uint32_t>& next = reachable[i + 1];
        for (const uint32_t state : reachable[i]) {
            const uint32_t after = matcher.after(matcher.literal(t, i), state);
            const std::vector<uint32_t>& drawn = matcher.after_class(class_of(i), after);
            next.insert(next.end(), drawn.begin(), drawn.end());
        }
        make_set(next);
        can_match = can_match || (!next.empty() && matcher.matched(next.back()));
    }
    for (const uint32_t state : reachable[parts]) {
        can_match = can_match || matcher.matched(matcher.after(matcher.literal(t, parts), state));
    }
    if (!can_match) {
        return std::nullopt;
    }
    std::vector<std::vector<uint32_t>>& live = boundaries.live;
    clear_boundaries(live, parts + 1);
    for (uint32_t i = parts + 1; i-- > 0;) {
        for (const uint32_t state : reachable[i]) {
            if (matcher.matched(state)) {
                continue;
            }
            const uint32_t after = matcher.after(matcher.literal(t, i), state);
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
    Follow follow;
    for (uint32_t i = 0; i <= parts; ++i) {
        if (reachable[i].size() == 1 && among(live[i], reachable[i][0])) {
            follow.start = i;
            follow.from = reachable[i][0];
        }
    }
    follow.live.assign(live.begin() + follow.start, live.begin() + parts + 1);
    return follow;
}

// Whether template t's phrase from drawn, the state its draw left, holds the text.
bool holds(Matcher& matcher, const CompiledTemplates& compiled, const TemplateShape& shape,
           uint32_t t, const Follow& follow, uint32_t drawn) {
    uint32_t random = jump_state(compiled.jumps[follow.start], drawn);
    uint32_t state = follow.from;
    for (uint32_t i = follow.start;; ++i) {
        if (!among(follow.live[i - follow.start], state)) {
            return false;
        }
        state = matcher.after(matcher.literal(t, i), state);
        if (matcher.matched(state)) {
            return true;
        }
        if (i == shape.steps.size()) {
            return false;
        }
        const ShapeStep& step = shape.steps[i];
        const uint32_t w = draw_word(random, step.start, step.count);
        if (w != NO_WORD) {
            state = matcher.after(w, state);
            if (matcher.matched(state)) {
                return true;
            }
        }
    }
}

// The search over the runs' phrases of the candidates.
struct Search {
    Matcher& matcher;
    const CompiledTemplates& compiled;
    std::vector<TemplateShape> shapes;           // by template
    std::vector<std::optional<Follow>> follows;  // by template: a candidate's
    std::vector<std::vector<PhraseAt>> at;       // by template: its phrases that hold the text
};

void keep_if_held(void* context, uint32_t t, uint32_t state, uint32_t order) {
    Search& search = *static_cast<Search*>(context);
    if (holds(search.matcher, search.compiled, search.shapes[t], t, *search.follows[t], state)) {
        search.at[t].push_back({state, order});
    }
}

// Files the candidates' phrases that hold the text: the runs walked in lanes
// where they are built and the processor has them, else as walk_every_run
// follows them.
void search_runs(Search& search, Stepping stepping) {
    const CompiledTemplates& compiled = search.compiled;
    if constexpr (LANES_BUILT) {
        if (has_lanes() && stepping == Stepping::FASTEST) {
            std::vector<int32_t> wanted(compiled.templates.size(), 0);
            for (size_t t = 0; t < wanted.size(); ++t) {
                wanted[t] = search.follows[t] ? -1 : 0;
            }
            wanted_phrases_in_lanes(compiled, wanted, keep_if_held, &search);
            return;
        }
    }
    walk_every_run(compiled, [&search](uint32_t order, uint32_t t, uint32_t drawn) {
        if (search.follows[t]) {
            keep_if_held(&search, t, drawn, order);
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
    Matcher matcher(result, text);
    Search search{matcher, compiled, {}, {}, {}};
    bool any = false;
    Boundaries boundaries;
    for (uint32_t t = 0; t < compiled.templates.size(); ++t) {
        search.shapes.push_back(template_shape(store, compiled, t));
        search.follows.push_back(follow_of(matcher, search.shapes[t], t, boundaries));
        any = any || search.follows.back().has_value();
    }
    if (!any) {
        return found;
    }
    search.at.resize(compiled.templates.size());
    search_runs(search, stepping);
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
    size_t bytes = 0;
    for (size_t i = 0; i < listed; ++i) {
        const auto& [t, d] = distinct[i];
        std::string phrase = shape_text(store, search.shapes[t], d.first.state);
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
