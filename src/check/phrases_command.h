// The checker's --sample and --phrases: what the runs of one file print.
#pragma once

#include <cstdio>

#include <nlohmann/json_fwd.hpp>

#include "check/options.h"
#include "check/phrases.h"
#include "check/pipeline.h"

namespace talkmill {

// Writes the sample or the template's phrases that options ask for, from the
// check of the file that the command line names name and the lines show as
// shown, with seeds' times named from the check's now: the listing to out,
// its note or why there is none to err; the exit status.
int write_phrases(const CheckResult& result, const char* name, const char* shown,
                  const CheckOptions& options, FILE* out = stdout, FILE* err = stderr);

// One template's phrases as the object of one file of the JSON document, under name.
nlohmann::json phrases_json(const char* name, const CheckResult& result,
                            const TemplatePhrases& phrases);

}  // namespace talkmill
