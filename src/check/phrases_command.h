// The checker's --sample and --phrases: what the runs of one file print.
#pragma once

#include <ctime>
#include <nlohmann/json_fwd.hpp>

#include "check/options.h"
#include "check/phrases.h"
#include "check/pipeline.h"

namespace talkmill {

// Writes the sample or the template's phrases that options ask for, of the
// one FILE they name, with seeds' times named from now; the exit status.
int phrases_command(const CheckOptions& options, time_t now);

// One template's phrases as the object of one file of the JSON document, under name.
nlohmann::json phrases_json(const char* name, const CheckResult& result,
                            const TemplatePhrases& phrases);

}  // namespace talkmill
