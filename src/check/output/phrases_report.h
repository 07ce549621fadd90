// The checker's --sample and --phrases: what the runs of one file print.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json_fwd.hpp>

#include "check/analysis/phrases.h"
#include "check/analysis/pipeline.h"

namespace talkmill {

// What a listing asks for: a sample of this many phrases (SAMPLE_ALL: every
// distinct phrase, sorted), or else every phrase of the template on a line;
// as a JSON document or as lines.
struct PhrasesAsked {
    uint32_t sample = 0;
    uint64_t line = 0;
    bool json = false;
};

// Writes the sample or the template's phrases that asked names, from the
// check of the file that the command line names name and the lines show as
// shown, with seeds' times named from the check's now: the listing to out,
// its note or why there is none to err; the exit status.
int write_phrases(const CheckResult& result, const char* name, const char* shown,
                  const PhrasesAsked& asked, FILE* out = stdout, FILE* err = stderr);

// One template's phrases as the object of one file of the JSON document, under name.
nlohmann::json phrases_json(const char* name, const CheckResult& result,
                            const TemplatePhrases& phrases);

}  // namespace talkmill
