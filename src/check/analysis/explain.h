// Where a run's phrases come from: the run of one seed phrase by phrase,
// with the template and the words each drew, and the runs' phrases that
// hold some bytes. Both follow the runs as the replay does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/load_trace.h"
#include "check/analysis/pipeline.h"
#include "check/analysis/replay.h"
#include "generation/expansion.h"

namespace talkmill {

// One placeholder that a phrase expanded.
struct DrawnWord {
    uint32_t part = 0;  // the placeholder's place among its template's parts
    int16_t class_index = 0;
    int16_t word = -1;  // its index in the word list; -1 for a class without words
};

// One phrase of a run, as the run writes it.
struct ExplainedPhrase {
    int place = 0;                                // in the run, from 1
    int16_t phrase = -1;                          // its template; -1 in a store without templates
    std::vector<DrawnWord> words;                 // in placeholder order
    uint32_t drawn = 0;                           // the state its template's draw left
    ExpansionFault fault = ExpansionFault::NONE;  // what cut it short
};

// The phrases of the run of seed in the order it writes them, the one a
// fault cut short last; none for a check whose file did not load.
std::vector<ExplainedPhrase> explain_run(const CheckResult& result, uint16_t seed);

// The bytes a phrase of explain_run writes after its newline, up to its
// fault if any; made one phrase at a time, since a run may print megabytes.
std::string explained_text(const CheckResult& result, const ExplainedPhrase& phrase);

// What cuts template index's phrases short, as "unknown class [name]" or
// "missing ]"; empty for a template without a fault.
std::string cut_short_text(const CheckResult& result, int16_t index);

// What leads that text in a listing's last field.
inline constexpr std::string_view CUT_SHORT_MARK = "cut short: ";

// One distinct phrase that holds the bytes looked for.
struct FoundPhrase {
    std::string text;
    uint32_t count = 0;  // how many times the runs print it
    uint16_t seed = 0;   // the lowest seed whose run prints it
    int16_t phrase = 0;  // its template
};

// The runs' phrases that hold some bytes.
struct FoundPhrases {
    uint32_t distinct = 0;  // distinct phrases of their templates
    uint64_t prints = 0;    // times the runs print them
    // The most printed first, ties by seed then template: the first `most`,
    // or fewer where their bytes would pass PHRASE_BYTES_LISTED.
    std::vector<FoundPhrase> listed;
};

// Every distinct phrase of a template that some run prints and that holds
// text (bytes, letter case counting), listing the first `most`; a phrase is
// told apart from the same bytes of another template. None for a check
// whose file did not load, or for an empty text.
// The runs are stepped as stepping says.
FoundPhrases find_phrases(const CheckResult& result, std::string_view text, size_t most,
                          Stepping stepping = Stepping::FASTEST);

// Where a stored text stands in the file's bytes: bytes [begin, end), and
// the line and column (from 1, in bytes) of its first byte.
struct TextSpan {
    size_t begin = 0;
    size_t end = 0;
    uint64_t line = 0;
    uint64_t column = 0;
};

// The span of bytes from to to of the stored text of a record on line,
// in file, the bytes that were checked.
TextSpan text_span(std::string_view file, const RecordPlace& place, uint64_t line, size_t from,
                   size_t to);

}  // namespace talkmill
