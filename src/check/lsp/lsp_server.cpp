// The server's loop: JSON-RPC, the session's phases and the open
// documents, its messages framed by lsp_framing. Each request is answered from the document's last
// check, made again when it was let go.
#include "check/lsp/lsp_server.h"

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <string>

#include "check/lsp/lsp_explain.h"
#include "check/lsp/lsp_framing.h"
#include "check/output/explain_report.h"

namespace talkmill {

using nlohmann::json;

namespace {

constexpr int INCREMENTAL_SYNC = 2;
// Arrays and objects nested deeper are refused: a tree that deep would be
// copied and freed by recursion, which a long enough message makes overflow the stack.
constexpr int MAX_NESTING = 64;

// JSON-RPC's and LSP's error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int MESSAGE_ERROR = 1;  // window/logMessage's type of an error

// Stands in when the settings bring no clock; initialize stores its address in the client
// features.
time_t clock_now() { return std::time(nullptr); }

// Each message goes out with the client's byte_strings setting, so strings leave in the same form
// as the client sends them.
void write_result(const LspServer& server, FILE* out, const json& id, const json& result) {
    write_message(out, {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}},
                  server.client.byte_strings);
}

// The id is null where the request's own could not be read, as JSON-RPC asks.
void write_error(const LspServer& server, FILE* out, const json& id, int code,
                 std::string_view text) {
    write_message(out,
                  {{"jsonrpc", "2.0"},
                   {"id", id},
                   {"error", {{"code", code}, {"message", std::string(text)}}}},
                  server.client.byte_strings);
}

void publish(const LspServer& server, FILE* out, const LspDocument& document, const json& list) {
    json params = {{"uri", document.uri}, {"diagnostics", list}};
    // The version lets the client tell which text the list belongs to and drop one that comes
    // after a newer edit.
    params["version"] = document.version;
    write_message(
        out,
        {{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}},
        server.client.byte_strings);
}

bool flag(const json& object, const char* pointer) {
    const json::json_pointer at(pointer);
    // A missing path or a value that is not a boolean counts as false. The contains test comes
    // first because at() would throw on a missing path.
    return object.contains(at) && object.at(at).is_boolean() && object.at(at).get<bool>();
}

// Reads what the client can do into server.client, which later answers are shaped by, and returns
// what the server offers in turn.
Reply initialize(LspServer& server, const json& params) {
    const json capabilities = params.value("capabilities", json::object());
    ClientFeatures& client = server.client;
    client.checker = server.settings.checker;
    client.clock = server.settings.clock != nullptr ? server.settings.clock : clock_now;
    // UTF-16 is what LSP assumes when the client offers no encodings, so it stays unless "utf-8"
    // is found among them, at whatever place in the list.
    client.encoding = PositionEncoding::UTF16;
    const json::json_pointer encodings("/general/positionEncodings");
    if (capabilities.contains(encodings) && capabilities.at(encodings).is_array()) {
        for (const json& offered : capabilities.at(encodings)) {
            if (offered == "utf-8") {
                client.encoding = PositionEncoding::UTF8;
            }
        }
    }
    // A client that holds the text in an 8-bit code page sends its bytes as
    // characters of their numbers, and counts positions in them.
    client.byte_strings = flag(params, "/initializationOptions/byteStrings");
    if (client.byte_strings) {
        client.encoding = PositionEncoding::UTF8;
    }
    client.related_information =
        flag(capabilities, "/textDocument/publishDiagnostics/relatedInformation");
    client.hierarchical_symbols =
        flag(capabilities, "/textDocument/documentSymbol/hierarchicalDocumentSymbolSupport");
    // The options object may be sent only to a client that announced prepare support; the others
    // get a plain true. The code action provider below follows the same pattern.
    const json rename_provider = flag(capabilities, "/textDocument/rename/prepareSupport")
                                     ? json{{"prepareProvider", true}}
                                     : json(true);
    const json code_action_provider = capabilities.contains(json::json_pointer(
                                          "/textDocument/codeAction/codeActionLiteralSupport"))
                                          ? json{{"codeActionKinds", {"quickfix"}}}
                                          : json(true);
    // The phase moves only once the params have been read: if they throw above, the session still
    // waits for a usable initialize.
    server.phase = LspPhase::RUNNING;
    // What is announced here has to match the REQUESTS and NOTIFICATIONS tables: a method added
    // there without its capability may not be used by clients.
    return answer(
        {{"capabilities",
          {{"positionEncoding", client.encoding == PositionEncoding::UTF8 ? "utf-8" : "utf-16"},
           {"textDocumentSync", {{"openClose", true}, {"change", INCREMENTAL_SYNC}}},
           {"definitionProvider", true},
           {"referencesProvider", true},
           {"hoverProvider", true},
           {"completionProvider", {{"triggerCharacters", {"["}}}},
           {"renameProvider", rename_provider},
           {"codeActionProvider", code_action_provider},
           {"documentSymbolProvider", true},
           {"codeLensProvider", {{"resolveProvider", true}}},
           {"executeCommandProvider",
            {{"commands", {PHRASES_COMMAND, EXPLAIN_COMMAND, FIND_COMMAND}}}}}},
         {"serverInfo", {{"name", "talkmill-check"}, {"version", server.settings.version}}}});
}

// Null means that the document is not open. A missing or mistyped URI throws a json exception
// instead, which the callers that dispatch messages catch.
LspDocument* document_of(LspServer& server, const json& params) {
    const auto found =
        server.documents.find(params.at("textDocument").at("uri").get<std::string>());
    return found == server.documents.end() ? nullptr : found->second.get();
}

// Makes document's check the one used last, and lets go of the check used
// longest ago beyond LSP_KEPT_CHECKS.
void keep_check(LspServer& server, LspDocument& document) {
    // The order is the order of use, with the longest unused in front. A document already listed
    // is taken out and put at the back, so it appears once.
    std::vector<LspDocument*>& checked = server.checked;
    const auto found = std::find(checked.begin(), checked.end(), &document);
    if (found != checked.end()) {
        checked.erase(found);
    }
    checked.push_back(&document);
    // A call adds at most one entry, so dropping one is enough to be back at the limit. The
    // document just used is at the back and survives as long as the limit is at least 1.
    if (checked.size() > LSP_KEPT_CHECKS) {
        // Only the check goes; the text and its line index stay, so the check can be made again.
        // The null report left behind is what checked_document_of looks for.
        checked.front()->result = CheckResult{};
        checked.erase(checked.begin());
    }
}

// The open document that params name, with its check, or null.
LspDocument* checked_document_of(LspServer& server, const json& params) {
    LspDocument* document = document_of(server, params);
    if (document != nullptr) {
        if (document->result.report == nullptr) {
            check_document(*document, server.client);  // its check was let go
        }
        // Done on each use, not only after a new check, so that the documents being worked on are
        // the last to lose theirs.
        keep_check(server, *document);
    }
    return document;
}

// A position's line or character: a whole number from 0 to 2^64 - 1.
uint64_t position_number(const json& position, const char* key) {
    const json& number = position.at(key);
    // The parser stores whole numbers from 0 up as unsigned, so this turns away -1 and 1.5, which
    // the conversion below would change to 18446744073709551615 and 1.
    if (!number.is_number_unsigned()) {
        // Thrown as a json exception, so it takes the same way out as a missing key: an
        // invalid-params error for a request, a log line for a change.
        throw json::type_error::create(
            302, std::string("a position's ") + key + " must be a whole number from 0 to 2^64 - 1",
            &number);
    }
    return number.get<uint64_t>();
}

// Text and lines come separately so that changed_text can find positions in a text that no
// document holds yet; lines must be the index of that same text.
size_t offset_in(std::string_view text, const LineIndex& lines, const json& position,
                 const ClientFeatures& client) {
    return offset_at(text, lines,
                     {position_number(position, "line"), position_number(position, "character")},
                     client.encoding);
}

size_t offset_of(const LspDocument& document, const json& position, const ClientFeatures& client) {
    return offset_in(document.text, document.lines, position, client);
}

// A document's version as the client gives it, or fallback when it gives none that is whole.
int64_t version_of(const json& item, int64_t fallback) {
    const auto version = item.find("version");
    // A version that is absent or null gives the fallback: 0 when opening, the present version
    // when changing.
    return version != item.end() && version->is_number_integer() ? version->get<int64_t>()
                                                                 : fallback;
}

// A request on the document at params' position, answered null when it is not open.
template <typename Answer>
Reply at_position(LspServer& server, const json& params, Answer&& answer_at) {
    // Common path of the position requests: find the document, make its check if needed, turn the
    // position into a byte offset, then call the handler. The position is read only once the
    // document is found.
    LspDocument* document = checked_document_of(server, params);
    if (document == nullptr) {
        return answer(nullptr);
    }
    return answer_at(*document, offset_of(*document, params.at("position"), server.client));
}

Reply shutdown(LspServer& server, const json&) {
    // Nothing is freed here. From now on requests are refused, and the exit that follows ends the
    // session with status 0.
    server.phase = LspPhase::SHUT_DOWN;
    return answer(nullptr);
}

Reply definition_request(LspServer& server, const json& params) {
    return at_position(server, params, [&](const LspDocument& document, size_t offset) {
        return answer(definition(document, offset, server.client));
    });
}

Reply references_request(LspServer& server, const json& params) {
    // A request without this context counts as not wanting the declaration, so the class header is
    // left out.
    const bool with_declaration = flag(params, "/context/includeDeclaration");
    return at_position(server, params, [&](const LspDocument& document, size_t offset) {
        return answer(references(document, offset, with_declaration, server.client));
    });
}

Reply hover_request(LspServer& server, const json& params) {
    return at_position(server, params, [&](LspDocument& document, size_t offset) {
        return answer(hover(document, offset, server.client));
    });
}

Reply completion_request(LspServer& server, const json& params) {
    return at_position(server, params, [&](const LspDocument& document, size_t offset) {
        return answer(completion(document, offset, server.client));
    });
}

Reply prepare_rename_request(LspServer& server, const json& params) {
    return at_position(server, params, [&](const LspDocument& document, size_t offset) {
        return answer(prepare_rename(document, offset, server.client));
    });
}

Reply rename_request(LspServer& server, const json& params) {
    // Read before the document is looked up, so a missing name fails without a check being made
    // for it.
    const std::string new_name = params.at("newName").get<std::string>();
    return at_position(server, params, [&](const LspDocument& document, size_t offset) {
        // rename makes its own Reply, so its refusals reach the client as errors; the other
        // position handlers wrap plain JSON with answer.
        return rename(document, offset, new_name, server.client);
    });
}

Reply code_action_request(LspServer& server, const json& params) {
    const LspDocument* document = checked_document_of(server, params);
    if (document == nullptr) {
        return answer(nullptr);
    }
    const json& range = params.at("range");
    const size_t start = offset_of(*document, range.at("start"), server.client);
    size_t end = offset_of(*document, range.at("end"), server.client);
    if (end > start) {
        --end;  // a range holds the bytes before its end, not the one at it
    }
    return answer(
        code_actions(*document, file_line_at(document->text, document->lines, start).number,
                     file_line_at(document->text, document->lines, end).number, server.client));
}

Reply document_symbol_request(LspServer& server, const json& params) {
    const LspDocument* document = checked_document_of(server, params);
    return answer(document == nullptr ? json(nullptr) : document_symbols(*document, server.client));
}

void check_and_publish(LspServer& server, LspDocument& document, FILE* out) {
    // The diagnostics are read from the check's result, so the check has to come before they are
    // published.
    check_document(document, server.client);
    keep_check(server, document);
    publish(server, out, document, diagnostics(document, server.client));
}

void did_open(LspServer& server, const json& params, FILE* out) {
    const json& item = params.at("textDocument");
    auto document = std::make_unique<LspDocument>();
    document->uri = item.at("uri").get<std::string>();
    document->path = uri_path(document->uri);
    document->version = version_of(item, 0);
    document->text = item.at("text").get<std::string>();
    document->lines = index_lines(document->text);
    // Taken before the pointer is moved into the map: moving a unique_ptr leaves the document
    // where it is, so the reference holds.
    LspDocument& opened = *document;
    std::unique_ptr<LspDocument>& held = server.documents[opened.uri];
    // The slot is empty for a new URI. For one already open, its pointer must leave server.checked
    // before the assignment below frees the old document, or the list would point at freed memory.
    if (held != nullptr) {
        std::erase(server.checked, held.get());  // opened again: the new text stands
    }
    held = std::move(document);
    check_and_publish(server, opened, out);
}

// A notification has no answer: what the server could not take is logged.
void log_error(const LspServer& server, FILE* out, const std::string& text) {
    write_message(out,
                  {{"jsonrpc", "2.0"},
                   {"method", "window/logMessage"},
                   {"params", {{"type", MESSAGE_ERROR}, {"message", text}}}},
                  server.client.byte_strings);
}

// The text that the changes make of text, each change counting on the lines
// the one before it left; lines then index it.
std::string changed_text(std::string text, LineIndex& lines, const json& changes,
                         const ClientFeatures& client) {
    // Iterating a JSON object would walk over its values, so something other than an array is
    // turned away before the loop.
    if (!changes.is_array()) {
        throw json::type_error::create(302, "contentChanges must be an array", &changes);
    }
    for (const json& change : changes) {
        // A reference, as the change may hold a whole text. A value that is not a string throws
        // here.
        const std::string& given = change.at("text").get_ref<const std::string&>();
        // A change without a range replaces the whole text; what earlier changes of the same
        // message did is then gone.
        if (!change.contains("range")) {
            text = given;
        } else {
            const json& range = change.at("range");
            const size_t start = offset_in(text, lines, range.at("start"), client);
            const size_t end = offset_in(text, lines, range.at("end"), client);
            // The ends may come in either order: in "abcdef" with start 4, end 1 and "X" given,
            // the three bytes from 1 are replaced, which leaves "aXef".
            text.replace(std::min(start, end), std::max(start, end) - std::min(start, end), given);
        }
        lines = index_lines(text);
    }
    return text;
}

// The changes are taken whole or not at all: one the server cannot read
// leaves the document, and the check it is answered from, as they were.
void did_change(LspServer& server, const json& params, FILE* out) {
    LspDocument* document = document_of(server, params);
    if (document == nullptr) {
        return;
    }
    // Work goes on in copies of the index and the text, so an exception halfway through the list
    // costs only the copies.
    LineIndex lines = document->lines;
    std::string text;
    // Caught here and not left to take_notification, which drops failures silently: the client's
    // text and the server's now differ, and the log says so.
    try {
        text = changed_text(document->text, lines, params.at("contentChanges"), server.client);
    } catch (const json::exception& failure) {
        log_error(server, out,
                  "textDocument/didChange of " + document->uri +
                      " not taken, the document stays as it was: " + failure.what());
        return;
    }
    // Text and index are replaced together, as offsets are found through both. The new check must
    // follow, because the kept one describes the old text.
    document->text = std::move(text);
    document->lines = std::move(lines);
    document->version = version_of(params.at("textDocument"), document->version);
    check_and_publish(server, *document, out);
}

void did_close(LspServer& server, const json& params, FILE* out) {
    const auto found =
        server.documents.find(params.at("textDocument").at("uri").get<std::string>());
    if (found == server.documents.end()) {
        return;
    }
    // Taken out of the map before the entry is erased: the pointer is still needed to clear
    // server.checked, and the URI for the last message.
    const std::unique_ptr<LspDocument> closed = std::move(found->second);
    server.documents.erase(found);
    std::erase(server.checked, closed.get());
#ifdef __GLIBC__
    // glibc keeps the freed heap; a closed document gives its pages back.
    malloc_trim(0);
#endif
    // An empty list makes the client remove the diagnostics it still shows for this URI.
    write_message(out,
                  {{"jsonrpc", "2.0"},
                   {"method", "textDocument/publishDiagnostics"},
                   {"params", {{"uri", closed->uri}, {"diagnostics", json::array()}}}},
                  server.client.byte_strings);
}

Reply code_lens_request(LspServer& server, const json& params) {
    LspDocument* document = checked_document_of(server, params);
    // A document that is not open gives an empty list here, where the position requests answer
    // null.
    return answer(document == nullptr ? json::array() : code_lenses(*document, server.client));
}

Reply code_lens_resolve_request(LspServer& server, const json& params) {
    // The params are the lens itself, with no textDocument member; the URI that code_lenses put in
    // its data is wrapped into the shape the lookup reads.
    LspDocument* document =
        checked_document_of(server, {{"textDocument", {{"uri", params.at("data").at("uri")}}}});
    if (document == nullptr) {
        return refuse(INVALID_PARAMS, "the document is not open");
    }
    return answer(resolved_lens(*document, params));
}

// EXPLAIN_COMMAND with a seed, or FIND_COMMAND with a text and the most to list.
Reply explain_command_request(LspServer& server, const json& params) {
    const json& arguments = params.at("arguments");
    const bool explain = params.at("command").get<std::string>() == EXPLAIN_COMMAND;
    // The size is tested before each element is touched, as indexing a const array past its end is
    // undefined. A seed must lie below SEED_COUNT; a text must not be empty, and the limit after
    // it may be left out but not be 0.
    const bool fits =
        explain ? arguments.size() == 2 && arguments[1].is_number_unsigned() &&
                      arguments[1].get<uint64_t>() < SEED_COUNT
                : (arguments.size() == 2 || arguments.size() == 3) && arguments[1].is_string() &&
                      !arguments[1].get<std::string>().empty() &&
                      (arguments.size() == 2 ||
                       (arguments[2].is_number_unsigned() && arguments[2].get<uint64_t>() > 0));
    if (!fits) {
        return refuse(INVALID_PARAMS, explain ? "the command is " + std::string(EXPLAIN_COMMAND) +
                                                    " with a document's URI and a seed from 0 "
                                                    "to 65535"
                                              : "the command is " + std::string(FIND_COMMAND) +
                                                    " with a document's URI, a text of one "
                                                    "byte or more and the most to list");
    }
    // The URI's type is not tested above: one that is not a string throws in the lookup and is
    // answered as invalid params.
    LspDocument* document =
        checked_document_of(server, {{"textDocument", {{"uri", arguments[0]}}}});
    if (document == nullptr) {
        return refuse(INVALID_PARAMS, "the document is not open");
    }
    if (explain) {
        // The bound tested above is what keeps this narrowing to 16 bits from changing the seed.
        return explained_run(*document, arguments[1].get<uint16_t>());
    }
    return found_phrases(*document, arguments[1].get<std::string>(),
                         arguments.size() == 3 ? arguments[2].get<size_t>() : FIND_LISTED);
}

// PHRASES_COMMAND on an open document, or the commands above.
Reply execute_command_request(LspServer& server, const json& params) {
    const json& arguments = params.at("arguments");
    // Comparing JSON with a string does not throw, so a command of another type passes this test
    // and fails at the get below, with an invalid-params answer.
    if (params.at("command") == EXPLAIN_COMMAND || params.at("command") == FIND_COMMAND) {
        return explain_command_request(server, params);
    }
    if (params.at("command").get<std::string>() != PHRASES_COMMAND || arguments.size() != 2) {
        return refuse(INVALID_PARAMS, "the command is " + std::string(PHRASES_COMMAND) +
                                          " with a document's URI and a line");
    }
    LspDocument* document =
        checked_document_of(server, {{"textDocument", {{"uri", arguments[0]}}}});
    if (document == nullptr) {
        return refuse(INVALID_PARAMS, "the document is not open");
    }
    return listed_phrases(*document, arguments[1].get<uint64_t>());
}

// A handler returns its Reply and writes nothing itself, so answer_request keeps the writing of
// the response in one place.
struct RequestMethod {
    std::string_view name;
    Reply (*answer)(LspServer&, const json&);
};

// Names are matched exactly. "initialize" is not in the table because answer_request takes it
// separately, in the starting phase only.
constexpr RequestMethod REQUESTS[] = {
    {"shutdown", shutdown},
    {"textDocument/definition", definition_request},
    {"textDocument/references", references_request},
    {"textDocument/hover", hover_request},
    {"textDocument/completion", completion_request},
    {"textDocument/prepareRename", prepare_rename_request},
    {"textDocument/rename", rename_request},
    {"textDocument/codeAction", code_action_request},
    {"textDocument/documentSymbol", document_symbol_request},
    {"textDocument/codeLens", code_lens_request},
    {"codeLens/resolve", code_lens_resolve_request},
    {"workspace/executeCommand", execute_command_request},
};

// Unlike a request's handler this one gets the output stream, since what it sends, diagnostics or
// a log line, is a message of its own and no answer.
struct NotificationMethod {
    std::string_view name;
    void (*handle)(LspServer&, const json&, FILE*);
};

constexpr NotificationMethod NOTIFICATIONS[] = {
    {"textDocument/didOpen", did_open},
    {"textDocument/didChange", did_change},
    {"textDocument/didClose", did_close},
};

// Writes one response on each way out, as the client waits for one per id. The phase is tested
// first, then the method is looked up, and the handler's Reply becomes a result or an error.
void answer_request(LspServer& server, const json& id, std::string_view method, const json& params,
                    FILE* out) {
    // Tested before the method is looked at, so a second shutdown and a late initialize are
    // refused too.
    if (server.phase == LspPhase::SHUT_DOWN) {
        write_error(server, out, id, INVALID_REQUEST, "the server has shut down");
        return;
    }
    if (server.phase == LspPhase::STARTING && method != "initialize") {
        write_error(server, out, id, SERVER_NOT_INITIALIZED, "the server is not initialized");
        return;
    }
    Reply reply;
    try {
        if (method == "initialize") {
            // A second initialize would change the position encoding under a client that has
            // already settled on one.
            if (server.phase != LspPhase::STARTING) {
                write_error(server, out, id, INVALID_REQUEST, "the server is already initialized");
                return;
            }
            reply = initialize(server, params);
        } else {
            const auto* found =
                std::find_if(std::begin(REQUESTS), std::end(REQUESTS),
                             [&](const RequestMethod& request) { return request.name == method; });
            if (found == std::end(REQUESTS)) {
                write_error(server, out, id, METHOD_NOT_FOUND,
                            "method not found: " + std::string(method));
                return;
            }
            reply = found->answer(server, params);
        }
    } catch (const json::exception& failure) {
        // This catch is why handlers may read params with at() and get() untested: a missing key
        // or a wrong type ends up here with the library's text as the message.
        write_error(server, out, id, INVALID_PARAMS, failure.what());
        return;
    }
    // Code 0 marks a Reply that holds a result.
    if (reply.error_code != 0) {
        write_error(server, out, id, reply.error_code, reply.error_message);
    } else {
        write_result(server, out, id, reply.result);
    }
}

void take_notification(LspServer& server, std::string_view method, const json& params, FILE* out) {
    // Taken in each phase, even before initialize. As LSP lays down, the status is 0 only if
    // shutdown came first.
    if (method == "exit") {
        server.exit_status = server.phase == LspPhase::SHUT_DOWN ? 0 : 1;
        server.phase = LspPhase::EXITED;
        return;
    }
    // Before initialize and after shutdown the other notifications are dropped without a word, as
    // they have no answer to carry an error.
    if (server.phase != LspPhase::RUNNING) {
        return;
    }
    const auto* found = std::find_if(
        std::begin(NOTIFICATIONS), std::end(NOTIFICATIONS),
        [&](const NotificationMethod& notification) { return notification.name == method; });
    if (found == std::end(NOTIFICATIONS)) {
        return;  // initialized, $/ notifications and the rest need nothing
    }
    try {
        found->handle(server, params, out);
    } catch (const json::exception&) {
        // A notification has no answer: one the server cannot read changes nothing.
    }
}

}  // namespace

namespace {

// Puts text at its place in message, if the message is the didOpen or the
// didChange of one whole text that apart names, with a string there.
void put_text_apart(json& message, TextApart apart, std::string& text) {
    // The caller has made sure that message is an object. The shape is tested step by step, and a
    // message that does not match is left as it was parsed.
    const auto method = message.find("method");
    const auto params = message.find("params");
    if (method == message.end() || params == message.end() || !params->is_object()) {
        return;
    }
    json* place = nullptr;
    if (apart == TextApart::OPENED && *method == "textDocument/didOpen") {
        const auto document = params->find("textDocument");
        if (document != params->end() && document->is_object() && document->contains("text")) {
            place = &(*document)["text"];
        }
    } else if (apart == TextApart::CHANGED && *method == "textDocument/didChange") {
        // Only a single change without a range qualifies: with several changes, or with a range,
        // it would not be clear that the text belongs in this place.
        const auto changes = params->find("contentChanges");
        if (changes != params->end() && changes->is_array() && changes->size() == 1 &&
            changes->front().is_object() && !changes->front().contains("range") &&
            changes->front().contains("text")) {
            place = &changes->front()["text"];
        }
    }
    // The string already there is required, so a text of a wrong type stays in the tree and is
    // refused by the handler as usual.
    if (place != nullptr && place->is_string()) {
        *place = std::move(text);
    }
}

}  // namespace

// For a message that holds its texts in the body itself, as those from serve_lsp do.
void handle_message(LspServer& server, std::string_view body, FILE* out) {
    handle_message(server, body, TextApart::NONE, {}, out);
}

// Takes one message through parsing, the id, the nesting limit, the text kept apart and the
// method, then dispatches it. The id is settled early so that later errors can carry it. The text
// comes by value so that it can be moved into the tree.
void handle_message(LspServer& server, std::string_view body, TextApart apart, std::string text,
                    FILE* out) {
    // What lies deeper than MAX_NESTING is left out of the tree as it is parsed.
    bool too_deep = false;
    const json::parser_callback_t nesting = [&too_deep](int depth, json::parse_event_t event,
                                                        json&) {
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        // The outermost value opens at depth 0, so depths 0 to 63 pass, which makes 64 levels, and
        // one that opens at 64 is refused.
        const bool refused = opens && depth >= MAX_NESTING;
        too_deep |= refused;
        return !refused;
    };
    // With exceptions switched off, a body that is not JSON gives a discarded value, tested next.
    json message = json::parse(body, nesting, false);
    if (message.is_discarded()) {
        write_error(server, out, nullptr, PARSE_ERROR, "parse error");
        return;
    }
    // Kept apart from the id's value: a message with "id": null is still a request, while one
    // without an id is a notification.
    const bool has_id = message.is_object() && message.contains("id");
    const json id = has_id ? message.at("id") : json(nullptr);
    // An id that is an object, a boolean or a fraction is not echoed; the error goes out with null
    // instead.
    if (!message.is_object() || !(id.is_null() || id.is_string() || id.is_number_integer())) {
        write_error(server, out, nullptr, INVALID_REQUEST, "not a request");
        return;
    }
    // The tree now lacks its deep parts, so the message must not be acted on. The test waits until
    // here because the refusal needs the id.
    if (too_deep) {
        if (!has_id) {
            return;  // a notification has no answer
        }
        write_error(server, out, id, INVALID_REQUEST,
                    "arrays and objects nested more than " + std::to_string(MAX_NESTING) + " deep");
        return;
    }
    // Done before the text kept apart is put in, so that text enters the tree just as it was
    // given.
    if (server.client.byte_strings && message.contains("params")) {
        strings_to_bytes(message["params"]);
    }
    if (apart != TextApart::NONE) {
        put_text_apart(message, apart, text);
    }
    const auto method = message.find("method");
    if (method == message.end()) {
        // Answering a response with an error could set off an exchange without end, so it is
        // passed over.
        if (has_id && (message.contains("result") || message.contains("error"))) {
            return;  // a response: the server asks the client nothing
        }
        write_error(server, out, id, INVALID_REQUEST, "a message without a method");
        return;
    }
    // A missing "jsonrpc" reads as null, which differs from "2.0" and is refused the same way.
    // Without an id the message is dropped.
    if (!method->is_string() || message.value("jsonrpc", json()) != "2.0") {
        if (has_id) {
            write_error(server, out, id, INVALID_REQUEST, "not a JSON-RPC 2.0 request");
        }
        return;
    }
    // Moved out, not copied: it may hold a whole text.
    const json params =
        message.contains("params") ? std::move(message["params"]) : json(json::object());
    if (has_id) {
        // The method still points into message: moving the params out emptied that member's value
        // but neither added nor removed a key.
        answer_request(server, id, method->get_ref<const std::string&>(), params, out);
    } else {
        take_notification(server, method->get_ref<const std::string&>(), params, out);
    }
}

// Returns the session's exit status: 0 needs shutdown, then exit, and output that was written
// without error.
int serve_lsp(FILE* in, FILE* out, const LspSettings& settings) {
    LspServer server;
    server.settings = settings;
    std::string body;
    for (;;) {
        switch (read_message(in, body)) {
            case Framed::END:
                // The input ended without an exit notification, which counts as a failure even
                // after a shutdown.
                return 1;
            case Framed::MALFORMED:
                // Reading goes on after a bad header, so one broken frame does not end the
                // session.
                write_error(server, out, nullptr, PARSE_ERROR,
                            "a message header without its length");
                break;
            case Framed::MESSAGE:
                handle_message(server, body, out);
                break;
        }
        // Only the exit notification sets this phase, so it is looked at after each message.
        if (server.phase == LspPhase::EXITED) {
            // A session whose answers were lost did not end well.
            const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
            // The flush comes before this, since buffered output may fail only when it is really
            // written.
            return written ? server.exit_status : 1;
        }
    }
}

}  // namespace talkmill
