// The server's navigation over one document: definition, references,
// completion, rename and the outline.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "check/lsp/lsp_features.h"

namespace talkmill {

// The requests on a document at the byte offset a position names.
nlohmann::json definition(const LspDocument& document, size_t offset, const ClientFeatures& client);
nlohmann::json references(const LspDocument& document, size_t offset, bool with_declaration,
                          const ClientFeatures& client);
nlohmann::json completion(const LspDocument& document, size_t offset, const ClientFeatures& client);
nlohmann::json prepare_rename(const LspDocument& document, size_t offset,
                              const ClientFeatures& client);
Reply rename(const LspDocument& document, size_t offset, std::string_view new_name,
             const ClientFeatures& client);

// The classes and templates, in file order.
nlohmann::json document_symbols(const LspDocument& document, const ClientFeatures& client);

}  // namespace talkmill
