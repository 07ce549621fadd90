// The server's commands that explain a run and find the runs' phrases that
// hold some bytes, with the documents --explain and --find write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/lsp/lsp_features.h"

namespace talkmill {

// The commands, each with the document's URI first; then a seed, or a text
// and, if wanted, the most phrases to list.
inline constexpr std::string_view EXPLAIN_COMMAND = "talkmill-check.explain";
inline constexpr std::string_view FIND_COMMAND = "talkmill-check.find";

// EXPLAIN_COMMAND's answer: the run of seed, as the object of one file that
// --explain --format=json writes.
Reply explained_run(const LspDocument& document, uint16_t seed);

// FIND_COMMAND's answer: the phrases that hold text, the first limit of them,
// as the object of one file that --find --format=json writes.
Reply found_phrases(const LspDocument& document, std::string_view text, size_t limit);

}  // namespace talkmill
