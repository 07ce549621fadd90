// What the language server answers about one open document: its findings as
// diagnostics, and the requests on its classes, placeholders and templates.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "check/analysis/phrases.h"
#include "check/analysis/pipeline.h"
#include "check/lsp/lsp_text.h"

namespace talkmill {

// What the client said it can take, and how the server runs its checks.
struct ClientFeatures {
    PositionEncoding encoding = PositionEncoding::UTF16;
    bool related_information = false;        // notes ride on their errors, not as diagnostics
    bool hierarchical_symbols = false;       // document symbols as a tree, not a list
    const char* checker = "talkmill-check";  // what the notes' commands run
    time_t (*clock)() = nullptr;             // the time a check counts seeds from
};

// An open document as the client holds it, and its check.
struct LspDocument {
    std::string uri;
    std::string path;  // the file the notes' commands name
    int64_t version = 0;
    std::string text;
    LineIndex lines;     // of text as it stands
    CheckResult result;  // with the stats once a hover has needed them
    // By template, its first few phrases, once a hover or a code lens has needed them.
    std::map<int16_t, TemplatePhrases> phrases;
};

// Checks document's text as it stands now; its lines must be indexed.
void check_document(LspDocument& document, const ClientFeatures& client);

// The file a document's URI names, as a command line would name it.
std::string uri_path(std::string_view uri);

// The diagnostics of every finding, in the order the command line writes them.
nlohmann::json diagnostics(const LspDocument& document, const ClientFeatures& client);

// A request's answer: a result, or an error with its code and message.
struct Reply {
    nlohmann::json result;
    int error_code = 0;
    std::string error_message;
};

// A reply with result.
inline Reply answer(nlohmann::json result) {
    Reply reply;
    reply.result = std::move(result);
    return reply;
}

// A reply with the error code and its message.
inline Reply refuse(int code, std::string message) {
    Reply reply;
    reply.error_code = code;
    reply.error_message = std::move(message);
    return reply;
}

// The requests on a document at the byte offset a position names.
nlohmann::json definition(const LspDocument& document, size_t offset, const ClientFeatures& client);
nlohmann::json references(const LspDocument& document, size_t offset, bool with_declaration,
                          const ClientFeatures& client);
nlohmann::json hover(LspDocument& document, size_t offset, const ClientFeatures& client);
nlohmann::json completion(const LspDocument& document, size_t offset, const ClientFeatures& client);
nlohmann::json prepare_rename(const LspDocument& document, size_t offset,
                              const ClientFeatures& client);
Reply rename(const LspDocument& document, size_t offset, std::string_view new_name,
             const ClientFeatures& client);

// The quick fixes for the findings on the file lines from first_line to last_line.
nlohmann::json code_actions(const LspDocument& document, uint64_t first_line, uint64_t last_line,
                            const ClientFeatures& client);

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

// The classes and templates, in file order.
nlohmann::json document_symbols(const LspDocument& document, const ClientFeatures& client);

}  // namespace talkmill
