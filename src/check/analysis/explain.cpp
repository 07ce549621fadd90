// A run explained and the runs' phrases searched. The search follows the
// bytes looked for through each phrase's pieces (its literals and words) as
// the states of a Knuth-Morris-Pratt matcher: a template whose pieces can
// reach a match under some choice of words is a candidate, and only the
// phrases of candidates are followed through their draws. The state a piece
// leads to is worked out once for each state it is met in.
#include "check/analysis/explain.h"

#include <algorithm>
#include <unordered_map>

#include "check/analysis/finding_text.h"
#include "check/analysis/findings.h"
#include "check/analysis/lanes.h"
#include "check/analysis/lanes_avx2.h"
#include "check/analysis/phrases.h"
#include "generation/compiled_template.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"

namespace talkmill {

namespace {

bool loaded(const CheckResult& result) {
    return result.store != nullptr && result.load.fault == LoadFault::NONE;
}

constexpr uint32_t NOT_YET = UINT32_MAX;

// Up to this many candidates, each is followed through all runs in lanes;
// past it, one walk of all runs serves them all.
constexpr size_t LANE_WALKS_MOST = 3;

// The matcher over text, and the states each piece leads to. A piece is a
// word (its index in the word list) or a literal of a template (after the
// words, numbered template by template).
class Matcher {
  public:
    Matcher(const CheckResult& result, std::string_view text);
    // The state reached from state over piece; matched() once text was seen.
    uint32_t after(uint32_t piece, uint32_t state);
    bool matched(uint32_t state) const { return state == text_.size(); }
    uint32_t literal(uint32_t t, uint32_t i) const {
        return static_cast<uint32_t>(words_) + literal_start_[t] + i;
    }
    // The states reached from state over a word of class k, in order.
    const std::vector<uint32_t>& after_class(int16_t k, uint32_t state);

  private:
    uint32_t advance(uint32_t state, std::string_view bytes) const;
    std::string_view piece_bytes(uint32_t piece) const;

    const PhraseStore& store_;
    const CompiledTemplates& compiled_;
    std::string_view text_;
    std::vector<uint32_t> border_;  // by prefix length - 1: its longest proper border
    size_t words_;
    std::vector<uint32_t> literal_start_;  // by template
    std::vector<uint32_t> from_start_;     // by piece: the state it leads to from 0
    std::unordered_map<uint64_t, uint32_t> from_other_;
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
    }
    from_start_.assign(words_ + literals, NOT_YET);
}

uint32_t Matcher::advance(uint32_t state, std::string_view bytes) const {
    for (const char c : bytes) {
        if (matched(state)) {
            return state;
        }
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
    const auto t = static_cast<uint32_t>(
        std::upper_bound(literal_start_.begin(), literal_start_.end(), literal) -
        literal_start_.begin() - 1);
    return literal_before(compiled_, compiled_.templates[t], literal - literal_start_[t]);
}

uint32_t Matcher::after(uint32_t piece, uint32_t state) {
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
    const uint64_t key = uint64_t{static_cast<uint16_t>(k)} << 32 | state;
    const auto known = class_states_.find(key);
    if (known != class_states_.end()) {
        return known->second;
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
    return class_states_.emplace(key, std::move(reached)).first->second;
}

// Whether some choice of words lets template t's phrase hold the text.
bool may_hold(Matcher& matcher, const CompiledTemplates& compiled, uint32_t t) {
    const CompiledTemplate& shape = compiled.templates[t];
    std::vector<uint32_t> states = {0};
    std::vector<uint32_t> next;
    for (uint32_t i = 0;; ++i) {
        for (uint32_t& state : states) {
            state = matcher.after(matcher.literal(t, i), state);
            if (matcher.matched(state)) {
                return true;
            }
        }
        if (i == shape.printed_parts) {
            return false;
        }
        const int16_t k = part_class(compiled.parts[shape.first_part + i]);
        next.clear();
        for (const uint32_t state : states) {
            const std::vector<uint32_t>& reached = matcher.after_class(k, state);
            next.insert(next.end(), reached.begin(), reached.end());
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        if (!next.empty() && matcher.matched(next.back())) {
            return true;
        }
        states.swap(next);
    }
}

// Whether template t's phrase from drawn, the state its draw left, holds the text.
bool holds(Matcher& matcher, const PhraseStore& store, const CompiledTemplates& compiled,
           uint32_t t, uint32_t drawn) {
    const CompiledTemplate& shape = compiled.templates[t];
    uint32_t state = 0;
    for (uint32_t i = 0;; ++i) {
        state = matcher.after(matcher.literal(t, i), state);
        if (matcher.matched(state)) {
            return true;
        }
        if (i == shape.printed_parts) {
            return false;
        }
        const auto k = static_cast<size_t>(part_class(compiled.parts[shape.first_part + i]));
        const uint32_t w = draw_word(drawn, static_cast<uint32_t>(store.class_starts[k]),
                                     static_cast<uint32_t>(store.class_word_counts[k]));
        if (w != NO_WORD) {
            state = matcher.after(w, state);
        }
    }
}

// The runs' phrases of each candidate template, by template.
std::vector<std::vector<PhraseAt>> candidate_phrases(const CompiledTemplates& compiled,
                                                     const std::vector<uint32_t>& candidates) {
    std::vector<std::vector<PhraseAt>> at(compiled.templates.size());
    if constexpr (LANES_BUILT) {
        if (has_lanes() && candidates.size() <= LANE_WALKS_MOST) {
            for (const uint32_t t : candidates) {
                for (const Occurrence& o : occurrences_in_lanes(compiled, t)) {
                    at[t].push_back({o.state, o.order});
                }
            }
            return at;
        }
    }
    std::vector<bool> wanted(compiled.templates.size(), false);
    for (const uint32_t t : candidates) {
        wanted[t] = true;
    }
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        walk_run(compiled, seed, [&](int phrase, uint32_t t, uint32_t drawn) {
            if (wanted[t]) {
                at[t].push_back({drawn, seed * PHRASES_PER_RUN + static_cast<uint32_t>(phrase)});
            }
        });
    }
    return at;
}

}  // namespace

std::vector<ExplainedPhrase> explain_run(const CheckResult& result, uint16_t seed) {
    std::vector<ExplainedPhrase> run;
    if (!loaded(result)) {
        return run;
    }
    const PhraseStore& store = *result.store;
    const CompiledTemplates& compiled = result.compiled;
    walk_run(compiled, seed, [&](int phrase, uint32_t t, uint32_t drawn) {
        const CompiledTemplate& shape = compiled.templates[t];
        ExplainedPhrase explained;
        explained.place = phrase + 1;
        explained.phrase = static_cast<int16_t>(t);
        explained.fault = shape.fault;
        uint32_t state = drawn;
        for (uint32_t i = 0;; ++i) {
            explained.text += literal_before(compiled, shape, i);
            if (i == shape.printed_parts) {
                break;
            }
            const int16_t k = part_class(compiled.parts[shape.first_part + i]);
            const uint32_t w = draw_word(state, static_cast<uint32_t>(store.class_starts[k]),
                                         static_cast<uint32_t>(store.class_word_counts[k]));
            explained.words.push_back({i, k, w == NO_WORD ? int16_t{-1} : static_cast<int16_t>(w)});
            if (w != NO_WORD) {
                explained.text += store.words[w];
            }
        }
        run.push_back(std::move(explained));
    });
    if (compiled.templates.empty()) {
        // Each phrase draws and prints its newline alone.
        for (int phrase = 0; phrase < PHRASES_PER_RUN; ++phrase) {
            run.push_back({phrase + 1, -1, {}, {}, ExpansionFault::NONE});
        }
    }
    return run;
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

FoundPhrases find_phrases(const CheckResult& result, std::string_view text, size_t most) {
    FoundPhrases found;
    if (!loaded(result) || text.empty()) {
        return found;
    }
    const PhraseStore& store = *result.store;
    const CompiledTemplates& compiled = result.compiled;
    Matcher matcher(result, text);
    std::vector<uint32_t> candidates;
    for (uint32_t t = 0; t < compiled.templates.size(); ++t) {
        if (may_hold(matcher, compiled, t)) {
            candidates.push_back(t);
        }
    }
    if (candidates.empty()) {
        return found;
    }
    std::vector<std::vector<PhraseAt>> at = candidate_phrases(compiled, candidates);
    for (const uint32_t t : candidates) {
        std::erase_if(at[t], [&](const PhraseAt& phrase) {
            return !holds(matcher, store, compiled, t, phrase.state);
        });
    }
    for (const TemplatePhrases& phrases : phrases_at(result, at, most)) {
        found.distinct += phrases.distinct;
        found.prints += phrases.prints;
        for (const PrintedPhrase& phrase : phrases.listed) {
            found.listed.push_back({phrase.text, phrase.count, phrase.seed, phrases.index});
        }
    }
    std::stable_sort(found.listed.begin(), found.listed.end(),
                     [](const FoundPhrase& a, const FoundPhrase& b) {
                         return a.count != b.count ? a.count > b.count : a.seed < b.seed;
                     });
    if (found.listed.size() > most) {
        found.listed.resize(most);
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
