// The server's hovers and code lenses over one document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "check/lsp/lsp_features.h"

namespace talkmill {

// The hover at the byte offset a position names.
nlohmann::json hover(LspDocument& document, size_t offset, const ClientFeatures& client);

// The command a template's code lens runs, with the document's URI and the
// template's file line (1-based, as findings count them) as its arguments.
inline constexpr std::string_view PHRASES_COMMAND = "talkmill-check.phrases";

// A code lens on each template, its data the document's URI and the template's line.
nlohmann::json code_lenses(LspDocument& document, const ClientFeatures& client);

// A lens of code_lenses with its command: how many distinct phrases the template's runs print.
nlohmann::json resolved_lens(LspDocument& document, nlohmann::json lens);

// PHRASES_COMMAND's answer: every phrase of the template on a file line, as
// the object of one file that --phrases --format=json writes.
Reply listed_phrases(const LspDocument& document, uint64_t line);

}  // namespace talkmill
