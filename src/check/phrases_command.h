// The checker's --sample and --phrases: what the runs of one file print.
#pragma once

#include <cstdio>
#include <ctime>
#include <nlohmann/json_fwd.hpp>

#include "check/options.h"
#include "check/phrases.h"
#include "check/pipeline.h"

namespace talkmill {

// Writes the sample or the template's phrases that options ask for, of the
// one FILE they name, with seeds' times named from now; the exit status.
int phrases_command(const CheckOptions& options, time_t now);

// The same over a file already checked, shown as shown and named as name
// in the command its message gives: the listing to out, its note or why
// there is none to err; the exit status.
int write_phrases(const CheckOptions& options, const char* shown, const char* name,
                  const CheckResult& result, FILE* out, FILE* err);

// One template's phrases as the object of one file of the JSON document, under name.
nlohmann::json phrases_json(const char* name, const CheckResult& result,
                            const TemplatePhrases& phrases);

}  // namespace talkmill
