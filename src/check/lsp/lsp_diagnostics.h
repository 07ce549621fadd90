// The server's diagnostics of one document, and the quick fixes on them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "check/lsp/lsp_features.h"

namespace talkmill {

// The diagnostics of every finding, in the order the command line writes them.
nlohmann::json diagnostics(const LspDocument& document, const ClientFeatures& client);

// The quick fixes for the findings on the file lines from first_line to last_line.
nlohmann::json code_actions(const LspDocument& document, uint64_t first_line, uint64_t last_line,
                            const ClientFeatures& client);

}  // namespace talkmill
