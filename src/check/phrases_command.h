// The checker's --sample and --phrases: what the runs of one file print.
#pragma once

#include <ctime>

#include "check/options.h"

namespace talkmill {

// Writes the sample or the template's phrases that options ask for, of the
// one FILE they name, with seeds' times named from now; the exit status.
int phrases_command(const CheckOptions& options, time_t now);

}  // namespace talkmill
