// The distinct phrases that all 65,536 runs print, template by template, and
// a sample of them over the whole file. A phrase is the bytes a run prints
// for one template, without the newline before it; a template with a fault
// prints, in each run that draws it, the partial phrase before its message,
// and that partial phrase is what it lists and counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "check/analysis/pipeline.h"

namespace talkmill {

// The most phrases of one template that are listed, the most printed first,
// and the most bytes they take; past either, the rest are only counted.
inline constexpr size_t PHRASES_LISTED = 65536;
inline constexpr size_t PHRASE_BYTES_LISTED = size_t{64} << 20;
inline constexpr size_t SAMPLE_SIZE = 20;
// The size of a sample that asks for all phrases, sorted (all_phrases).
inline constexpr uint32_t SAMPLE_ALL = UINT32_MAX;

// One distinct phrase of a template.
struct PrintedPhrase {
    std::string text;
    uint32_t count = 0;  // how many times the runs print it
    uint16_t seed = 0;   // the lowest seed whose run prints it
};

// What the runs print for one template.
struct TemplatePhrases {
    int16_t index = 0;
    uint32_t prints = 0;    // its phrases in all runs
    uint32_t distinct = 0;  // the different ones among them
    // The most printed first, ties by seed: all of them, or the first
    // PHRASES_LISTED, or fewer when their bytes would pass PHRASE_BYTES_LISTED.
    std::vector<PrintedPhrase> listed;
};

// The phrases of template index, listing at most `most` of them, for a
// check whose file loaded; none for one that did not load.
TemplatePhrases template_phrases(const CheckResult& result, int16_t index,
                                 size_t most = PHRASES_LISTED);

// The same, each phrase that it lists given to take in turn as it is made,
// until take returns false, and none kept: listed stays empty, and taken is
// how many take was given.
TemplatePhrases each_template_phrase(const CheckResult& result, int16_t index,
                                     const std::function<bool(const PrintedPhrase&)>& take,
                                     size_t& taken);

// The same for every template in file order, listing at most `most` of each.
std::vector<TemplatePhrases> every_template_phrases(const CheckResult& result, size_t most);

// One phrase of a template in some run: the state its template's draw left,
// and seed * PHRASES_PER_RUN + its place in the run.
struct PhraseAt {
    uint32_t state = 0;
    uint32_t order = 0;
};

// One distinct phrase among some of a template's phrases: how many of them
// print it, and the first of them by seed and place.
struct DistinctAt {
    uint32_t count = 0;
    PhraseAt first;
};

// By template t, the distinct phrases among the runs' phrases at[t] alone,
// the most printed first, ties by the first's seed and place; none for a
// check whose file did not load.
std::vector<std::vector<DistinctAt>> distinct_at(const CheckResult& result,
                                                 const std::vector<std::vector<PhraseAt>>& at);

// One phrase of a sample.
struct SampledPhrase {
    std::string text;
    uint16_t seed = 0;  // a seed whose run prints it
    int16_t index = 0;  // the template that prints it there
};

// Calls take(phrase) for each of count distinct phrases in turn (all of
// them where the runs print fewer), picked from the runs' phrases spread
// over seeds and places in the run, so that templates come in as often as
// the runs print them; stops when take returns false. The same for the same
// file, whatever the clock. Holds no phrase's text past its call.
void each_sampled_phrase(const CheckResult& result, size_t count,
                         const std::function<bool(const SampledPhrase&)>& take);

// The same phrases, gathered.
std::vector<SampledPhrase> sample_phrases(const CheckResult& result, size_t count);

// The most distinct phrases, and the most bytes of them, that a listing of
// all is made of; past either, it is not made.
inline constexpr size_t ALL_PHRASES_MOST = 100000;
inline constexpr size_t ALL_PHRASE_BYTES_MOST = size_t{16} << 20;

// Every distinct phrase of all runs, sorted by its bytes, each with the
// lowest seed whose run prints it and the template that prints it there;
// or none and too_many when they pass ALL_PHRASES_MOST or ALL_PHRASE_BYTES_MOST.
struct AllPhrases {
    std::vector<SampledPhrase> phrases;
    bool too_many = false;
};

AllPhrases all_phrases(const CheckResult& result);

// The template on a line of the checked file, or, when it holds none, what the line is.
struct LineTemplate {
    int16_t index = -1;  // -1: no template
    std::string what;    // for no template: "line 3 is the header of class [x]", and so on
};

LineTemplate template_on_line(const CheckResult& result, uint64_t line);

}  // namespace talkmill
