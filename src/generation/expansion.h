// Phrase expansion: one template drawn at random, written out with a word
// drawn for each of its placeholders.
#pragma once

#include <cstdint>
#include <string_view>

#include "generation/output_sink.h"
#include "generation/random_source.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

// What every phrase begins with, before its template's text.
inline constexpr std::string_view PHRASE_START = "\n";

// Why an expansion stopped; NONE when the phrase was written whole.
enum class ExpansionFault : uint8_t { NONE, MISSING_BRACKET, UNKNOWN_CLASS, WRITE_FAILED };

// The outcome of one expansion: the template drawn and, for an unknown class, its name.
struct ExpansionResult {
    ExpansionFault fault = ExpansionFault::NONE;
    int16_t phrase = 0;
    std::string_view name;
};

// Writes a newline and one randomly drawn phrase to out, stopping at the first fault.
ExpansionResult expand_phrase(const PhraseStore& store, RandomSource& source, OutputSink& out);

}  // namespace talkmill
