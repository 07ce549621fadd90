// talkmill-check --lsp: a language server over JSON-RPC 2.0 with
// Content-Length framing, serving the check of each open document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/lsp/lsp_diagnostics.h"
#include "check/lsp/lsp_features.h"
#include "check/lsp/lsp_hover.h"
#include "check/lsp/lsp_navigation.h"

namespace talkmill {

// How the server is started.
struct LspSettings {
    const char* checker = "talkmill-check";  // what the notes' commands run
    const char* version = "";                // the server's version, told at initialize
    time_t (*clock)() = nullptr;             // the time each check counts seeds from; null: now
};

// The open documents whose checks are kept, those used last: a check takes
// some 90 KB whatever the document's size; another is checked again when used.
inline constexpr size_t LSP_KEPT_CHECKS = 16;

// Where a session stands: before initialize, serving, after shutdown, after exit.
enum class LspPhase : uint8_t { STARTING, RUNNING, SHUT_DOWN, EXITED };

// A server between messages: where the session stands and the open documents.
struct LspServer {
    LspSettings settings;
    LspPhase phase = LspPhase::STARTING;
    ClientFeatures client;
    int exit_status = 1;  // set by exit: 0 when shutdown came first
    std::map<std::string, std::unique_ptr<LspDocument>, std::less<>> documents;
    std::vector<LspDocument*> checked;  // those that hold their check, the one used last at the end
};

// Handles one message's body, writing the messages it answers with to out.
void handle_message(LspServer& server, std::string_view body, FILE* out);

// Where a document's text may be given beside its message: the string at
// this place of a didOpen or a didChange of one whole text is taken from
// text instead, so that a long text is never read as JSON.
enum class TextApart : uint8_t { NONE, OPENED, CHANGED };

// The same for a message whose text at apart is given as text.
void handle_message(LspServer& server, std::string_view body, TextApart apart, std::string text,
                    FILE* out);

// Serves the messages read from in until exit or the end of in, waiting
// when in would block, writing to out; the exit status: 0 after an exit
// that followed shutdown with every answer written, else 1.
int serve_lsp(FILE* in, FILE* out, const LspSettings& settings);

}  // namespace talkmill
