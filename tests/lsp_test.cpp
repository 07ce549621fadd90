// The language server driven by a scripted client, in process and as the
// built checker's --lsp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check/analysis/phrases.h"
#include "check/analysis/pipeline.h"
#include "check/edits/fixes.h"
#include "check/lsp/lsp_server.h"
#include "check/output/explain_report.h"
#include "check/output/report.h"
#include "test_support.h"

namespace talkmill {
namespace {

using nlohmann::json;
using test::RunOptions;
using test::RunResult;
using test::TempDir;

// 2026-12-22 17:00:00 UTC, the clock the end-to-end test freezes.
constexpr time_t NOW = 1'797'958'800;
// The same instant as NOW, in the form run_program_in takes. The two must change together, because
// the last test compares the output of a process under this clock with that of a server in this
// process under NOW.
const std::string CLOCK = "2026-12-22 17:00:00";
// PATH is the file that URI names. Notes and the phrase list are expected to show the path, while
// locations carry the URI.
constexpr const char* URI = "file:///data/talkmill.dat";
constexpr const char* PATH = "/data/talkmill.dat";

// Given to each server as its clock, so that results that depend on the time come out equal to
// those of check_bytes with NOW.
time_t fixed_clock() { return NOW; }

// Line 2 holds text of two, three and four bytes before its placeholders.
const std::string DOCUMENT =
    "; caf\xC3\xA9\n"
    "?Le [nmae] \xC2\xAB[name]\xC2\xBB \xF0\x9F\x98\x80 [name] [x\n"
    "?Second [name]\n"
    "*name\n"
    "foo\n"
    "\xC2\xAB"
    "bar\xC2\xBB\n"
    "\n"
    "*name\n"
    "*unused\n"
    "zz\n";

// Puts the header of the language server protocol before a body. The length counts bytes, not
// characters, which matters for bodies that hold text beyond ASCII.
std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The messages in bytes a server wrote; fails the test on framing that is not exact.
std::vector<json> messages_in(std::string bytes) {
    // The string is taken by value because the loop eats it from the front, one message a turn.
    std::vector<json> messages;
    while (!bytes.empty()) {
        const size_t blank = bytes.find("\r\n\r\n");
        const std::string header = bytes.substr(0, blank);
        EXPECT_TRUE(header.starts_with("Content-Length: ")) << test::visible(bytes);
        // EXPECT records a failure without leaving, and ASSERT cannot be used in a function that
        // returns a value. Without this break a missing blank line would go on into the arithmetic
        // below with npos.
        if (blank == std::string::npos || !header.starts_with("Content-Length: ")) {
            break;
        }
        // 16 is the length of "Content-Length: ", and the 4 below that of the blank line's bytes.
        // Taking exactly length bytes makes a wrong count fail, as the body then no longer parses
        // or the next header starts askew.
        const size_t length = std::stoul(header.substr(16));
        messages.push_back(json::parse(bytes.substr(blank + 4, length)));
        bytes.erase(0, blank + 4 + length);
    }
    return messages;
}

// Both numbers count from 0, as the protocol has it, whereas findings, hover texts and command
// arguments count lines from 1. The character is in bytes or UTF-16 units as the client and server
// agreed.
json position(uint64_t line, uint64_t character) {
    return {{"line", line}, {"character", character}};
}

// A range within one line; its end is the position after the last character.
json range(uint64_t line, uint64_t start, uint64_t end) {
    return {{"start", position(line, start)}, {"end", position(line, end)}};
}

// The parameters shared by the requests about a place in the document at URI. Callers add to them
// what a request needs besides, such as newName or context.
json at(uint64_t line, uint64_t character) {
    return {{"textDocument", {{"uri", URI}}}, {"position", position(line, character)}};
}

// A client that speaks to a server in process, one message at a time.
class Client {
  public:
    // Initializes the server with the capabilities given.
    explicit Client(const json& capabilities = json::object(), const json& options = nullptr) {
        server_.settings = {.checker = "talkmill-check", .version = "1.0", .clock = fixed_clock};
        json params = {{"capabilities", capabilities}};
        if (!options.is_null()) {
            params["initializationOptions"] = options;
        }
        initialized_ = request("initialize", params);
        notify("initialized", json::object());
    }

    // Sends one message body, with a text beside it where apart says; what
    // the server wrote back.
    std::vector<json> send(const std::string& body, TextApart apart = TextApart::NONE,
                           const std::string& text = {}) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        if (apart == TextApart::NONE) {
            handle_message(server_, body, out);
        } else {
            handle_message(server_, body, apart, text, out);
        }
        std::fclose(out);
        std::string written(buffer, size);
        std::free(buffer);
        return messages_in(written);
    }

    // The response to a request; its result, or its error as {"error": ...}.
    json request(const std::string& method, const json& params) {
        // A new id for each request, so a response that carries an earlier request's id is
        // noticed.
        const int id = next_id_++;
        const std::vector<json> replies = send(
            json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
        // Exactly one message may come back. The null returned otherwise makes a caller's at()
        // throw, which fails the test too, but a caller that expects null relies on this EXPECT.
        EXPECT_EQ(replies.size(), 1U) << method;
        if (replies.size() != 1) {
            return nullptr;
        }
        EXPECT_EQ(replies[0].at("id"), id);
        // A null result comes back as JSON null, which is how the tests below recognise that the
        // server found nothing at a position.
        return replies[0].contains("error") ? json{{"error", replies[0].at("error")}}
                                            : replies[0].at("result");
    }

    // Without an id the message asks for no response; what comes back is what the server sends of
    // its own accord, such as diagnostics.
    std::vector<json> notify(const std::string& method, const json& params) {
        return send(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
    }

    // The diagnostics the server publishes for the document opened with text.
    json open(const std::string& text) {
        // Goes through published, so it demands exactly one message in return. Tests that open
        // other addresses than URI send the notification themselves.
        return published(
            notify("textDocument/didOpen",
                   {{"textDocument",
                     {{"uri", URI}, {"languageId", "talkmill"}, {"version", 1}, {"text", text}}}}));
    }

    // Takes the parameters out of the one diagnostics message expected for URI, after an open, a
    // change or a close.
    static json published(const std::vector<json>& messages) {
        EXPECT_EQ(messages.size(), 1U);
        if (messages.size() != 1) {
            return nullptr;
        }
        EXPECT_EQ(messages[0].at("method"), "textDocument/publishDiagnostics");
        EXPECT_EQ(messages[0].at("params").at("uri"), URI);
        return messages[0].at("params");
    }

    // The result of initialize, where the server states its capabilities.
    const json& initialized() const { return initialized_; }
    // Lets a test look at the documents and checks the server holds, which no message shows.
    LspServer& server() { return server_; }

  private:
    LspServer server_;
    json initialized_;
    int next_id_ = 1;
};

// UTF-8 stands second in the offer, so choosing it shows that the server looks for it rather than
// taking the first entry.
const json UTF8_CLIENT = {{"general", {{"positionEncodings", {"utf-16", "utf-8"}}}}};
// What Neovim 0.7 offers: UTF-16 positions alone, related information, a symbol tree.
const json UTF16_CLIENT = {{"textDocument",
                            {{"publishDiagnostics", {{"relatedInformation", true}}},
                             {"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}},
                             {"rename", {{"prepareSupport", true}}}}}};

TEST(Lsp, InitializeAgreesOnThePositionEncoding) {
    // A client that names no encodings must get UTF-16, the protocol's default. The number 2 for
    // change means that edits arrive as ranges, and renameProvider is an object just for a client
    // that declares prepareSupport; for others it is plain true.
    EXPECT_EQ(Client(UTF8_CLIENT).initialized().at("capabilities").at("positionEncoding"), "utf-8");
    const json capabilities = Client(UTF16_CLIENT).initialized().at("capabilities");
    EXPECT_EQ(capabilities.at("positionEncoding"), "utf-16");
    EXPECT_EQ(capabilities.at("textDocumentSync"), json({{"openClose", true}, {"change", 2}}));
    EXPECT_EQ(capabilities.at("renameProvider"), json({{"prepareProvider", true}}));
    EXPECT_EQ(Client().initialized().at("capabilities").at("renameProvider"), true);
}

// Every finding of the command-line check, with its text and on its line;
// each note in its error's message, which every client shows, and as related
// information too for a client that takes it.
TEST(Lsp, DiagnosticsAreTheFindingsOfTheCheck) {
    // The expected findings come from the checker itself, run on the same bytes at the same
    // instant, so the test holds whatever the checker's wording is.
    const CheckResult check = check_bytes(DOCUMENT, {.now = NOW});
    // Keeps the loop below from passing on an empty or nearly empty report.
    ASSERT_GE(check.report->findings.size(), 5U);
    for (const bool related : {false, true}) {
        Client client(related ? UTF16_CLIENT : UTF8_CLIENT);
        const json published = client.open(DOCUMENT);
        EXPECT_EQ(published.at("version"), 1);
        const json& list = published.at("diagnostics");
        size_t at = 0;
        for (const Finding& finding : check.report->findings) {
            ASSERT_LT(at, list.size());
            // The diagnostics must come in the order of the findings, as both are walked with one
            // index.
            const json& diagnostic = list[at++];
            const std::string note = note_text(finding, *check.runs, NOW, {"talkmill-check", PATH});
            EXPECT_EQ(diagnostic.at("message"),
                      note.empty() ? finding.text : finding.text + "\n" + note);
            // The finding's line counts from 1 and the protocol's from 0. In the severities below,
            // 1 is the protocol's error and 2 its warning.
            EXPECT_EQ(diagnostic.at("range").at("start").at("line"), finding.line - 1);
            EXPECT_EQ(diagnostic.at("severity"), finding.severity == Severity::ERROR ? 1 : 2);
            EXPECT_EQ(diagnostic.at("code"), finding_kind_name(finding.kind));
            if (note.empty() || !related) {
                EXPECT_FALSE(diagnostic.contains("relatedInformation"));
            } else {
                EXPECT_EQ(
                    diagnostic.at("relatedInformation"),
                    json::array({{{"location", {{"uri", URI}, {"range", diagnostic.at("range")}}},
                                  {"message", note}}}));
            }
        }
        // The loop ends with the findings; this catches diagnostics beyond them.
        EXPECT_EQ(at, list.size());
    }
}

// The range of each diagnostic: the placeholder or name where it stands,
// else the line; in bytes and in UTF-16 code units on the line of non-ASCII text.
TEST(Lsp, DiagnosticRangesInBothEncodings) {
    struct Case {
        const char* code;
        json utf8;
        json utf16;
    };
    const Case cases[] = {
        {"unknown-class", range(1, 4, 10), range(1, 4, 10)},
        {"missing-bracket", range(1, 34, 36), range(1, 30, 32)},
        {"empty-word", range(6, 0, 0), range(6, 0, 0)},
        {"duplicate-class", range(7, 1, 5), range(7, 1, 5)},
        {"unused-class", range(8, 1, 7), range(8, 1, 7)},
    };
    const json by_utf8 = Client(UTF8_CLIENT).open(DOCUMENT).at("diagnostics");
    const json by_utf16 = Client(UTF16_CLIENT).open(DOCUMENT).at("diagnostics");
    for (const Case& c : cases) {
        for (const auto& [list, expected] :
             {std::pair{&by_utf8, &c.utf8}, std::pair{&by_utf16, &c.utf16}}) {
            // The ranges are compared inside a loop over matching codes, which would pass if no
            // diagnostic had the code; this flag makes its absence a failure.
            bool found = false;
            for (const json& diagnostic : *list) {
                if (diagnostic.at("code") == c.code && diagnostic.at("severity") != 3) {
                    EXPECT_EQ(diagnostic.at("range"), *expected) << c.code;
                    found = true;
                }
            }
            EXPECT_TRUE(found) << c.code;
        }
    }
}

// A position on each side of the four-byte character, in both encodings.
TEST(Lsp, DefinitionReferencesAndHoverAtExactPositions) {
    struct Case {
        const json& capabilities;
        uint64_t second_name;  // inside the [name] after the emoji
        json second_range;
        json first_range;  // the [name] between the guillemets
    };
    // The first [name] lies after one guillemet, so its start differs by 1 between the encodings,
    // 14 and 13; the second lies after both guillemets and the emoji and differs by 4, 28 and 24.
    // The ranges cover the name without its brackets.
    const Case cases[] = {
        {UTF8_CLIENT, 29, range(1, 28, 32), range(1, 14, 18)},
        {UTF16_CLIENT, 25, range(1, 24, 28), range(1, 13, 17)},
    };
    for (const Case& c : cases) {
        Client client(c.capabilities);
        client.open(DOCUMENT);
        // The place of the first header named name, without its asterisk. Both the placeholder and
        // the later header must lead to it.
        const json header = {{"uri", URI}, {"range", range(3, 1, 5)}};
        EXPECT_EQ(client.request("textDocument/definition", at(1, c.second_name)), header);
        // The second header of the name goes to the first, which templates reach.
        EXPECT_EQ(client.request("textDocument/definition", at(7, 2)), header);
        EXPECT_EQ(client.request("textDocument/definition", at(1, 6)), nullptr);  // [nmae]
        EXPECT_EQ(client.request("textDocument/definition", at(4, 1)), nullptr);  // a word
        json params = at(1, c.second_name);
        params["context"] = {{"includeDeclaration", false}};
        // The three placeholders of the name in document order. [nmae] is not among them, as names
        // are matched exactly.
        const json placeholders = {{{"uri", URI}, {"range", c.first_range}},
                                   {{"uri", URI}, {"range", c.second_range}},
                                   {{"uri", URI}, {"range", range(2, 9, 13)}}};
        EXPECT_EQ(client.request("textDocument/references", params), placeholders);
        // Column 0 is the asterisk, so a cursor there counts as being on the header. The header
        // comes first in the answer, although it stands below the placeholders.
        params = at(3, 0);
        params["context"] = {{"includeDeclaration", true}};
        json with_header = placeholders;
        with_header.insert(with_header.begin(), header);
        EXPECT_EQ(client.request("textDocument/references", params), with_header);
        const json hovered = client.request("textDocument/hover", at(1, c.second_name));
        EXPECT_EQ(hovered.at("range"), c.second_range);
    }
}

TEST(Lsp, HoverTellsWordsAndRuns) {
    Client client(UTF8_CLIENT);
    const std::string text = "?A [a] or [c]\n?B\n*a\nx\ny\n";
    client.open(text);
    // The counts come from a separate check with statistics, at the server's instant, so no number
    // of prints is written into the test. Indexes into word_prints follow the words of the file: 0
    // is x and 1 is y.
    const CheckResult stats = check_bytes(text, {.now = NOW, .stats = true});
    const auto times = [&](int w) { return std::to_string(stats.stats->word_prints[w]); };
    EXPECT_EQ(client.request("textDocument/hover", at(0, 4)).at("contents"),
              json({{"kind", "plaintext"},
                    {"value", "[a], line 3: 2 words\n- x: printed " + times(0) +
                                  " times in the 65536 runs\n- y: printed " + times(1) +
                                  " times in the 65536 runs"}}));
    const std::string b_prints = std::to_string(stats.stats->templates[1].prints);
    // Phrase 1 is "?B". It has no placeholder, so it makes one phrase and no run can stop at it;
    // the cursor is on plain text of the template, not on a name.
    EXPECT_EQ(client.request("textDocument/hover", at(1, 1)).at("contents").at("value"),
              "phrase 1: printed by " + std::to_string(stats.stats->templates[1].runs) +
                  " of 65536 runs, " + b_prints +
                  " times in all; no run stops at it\n1 distinct phrase:\n- B (" + b_prints +
                  " times, seed " + std::to_string(template_phrases(stats, 1).listed[0].seed) +
                  ")");
    // A run that draws phrase 0 stops at [c], with a partial phrase of each word.
    const std::string stops = client.request("textDocument/hover", at(0, 1))
                                  .at("contents")
                                  .at("value")
                                  .get<std::string>();
    // The number of stopped runs is looked up by the template's index. The phrases after it are
    // searched for just up to their common start, "A ", so the order of x and y is left open.
    EXPECT_NE(stops.find("; it stops " + std::to_string(stats.runs->runs_ended[0]) +
                         " runs\n2 distinct phrases:\n- A "),
              std::string::npos)
        << stops;
    EXPECT_EQ(client.request("textDocument/hover", at(3, 0)), nullptr);  // a word
}

// On the document of multi-byte text: a lens on each template, resolved to
// its count of phrases, over the template's line as each encoding counts it; the
// command it runs lists them all; the hover shows the first few.
TEST(Lsp, PhrasesInLensesTheirCommandAndHover) {
    const std::string second_phrases = "3 distinct phrases";
    for (const auto& [capabilities, first_line_end] :
         {std::pair{UTF8_CLIENT, 36}, std::pair{UTF16_CLIENT, 32}}) {
        Client client(capabilities);
        EXPECT_EQ(
            client.initialized().at("capabilities").at("executeCommandProvider"),
            json({{"commands",
                   {"talkmill-check.phrases", "talkmill-check.explain", "talkmill-check.find"}}}));
        EXPECT_EQ(client.initialized().at("capabilities").at("codeLensProvider"),
                  json({{"resolveProvider", true}}));
        client.open(DOCUMENT);
        const json lenses =
            client.request("textDocument/codeLens", {{"textDocument", {{"uri", URI}}}});
        const auto data = [](int line) { return json{{"uri", URI}, {"line", line}}; };
        EXPECT_EQ(lenses, json({{{"range", range(1, 0, first_line_end)}, {"data", data(2)}},
                                {{"range", range(2, 0, 14)}, {"data", data(3)}}}));
        const auto command = [](const char* title, int line) {
            return json{{"title", title},
                        {"command", "talkmill-check.phrases"},
                        {"arguments", {URI, line}}};
        };
        EXPECT_EQ(client.request("codeLens/resolve", lenses.at(0)).at("command"),
                  command("1 distinct phrase", 2));
        EXPECT_EQ(client.request("codeLens/resolve", lenses.at(1)).at("command"),
                  command("3 distinct phrases", 3));
        const json listed =
            client.request("workspace/executeCommand",
                           {{"command", "talkmill-check.phrases"}, {"arguments", {URI, 3}}});
        EXPECT_EQ(listed.at("file"), PATH);
        EXPECT_EQ(listed.at("phrase"), 1);
        EXPECT_EQ(listed.at("distinct"), 3);
        std::set<std::string> texts;
        uint64_t prints = 0;
        for (const json& phrase : listed.at("phrases")) {
            texts.insert(phrase.at("text").get<std::string>());
            prints += phrase.at("count").get<uint64_t>();
        }
        EXPECT_EQ(texts, (std::set<std::string>{"Second ", "Second foo",
                                                "Second \xC2\xAB"
                                                "bar\xC2\xBB"}));
        EXPECT_EQ(listed.at("prints"), prints);
        EXPECT_EQ(client
                      .request("workspace/executeCommand",
                               {{"command", "talkmill-check.phrases"}, {"arguments", {URI, 4}}})
                      .at("error")
                      .at("message"),
                  "line 4 is the header of class [name], not a template");
        const std::string hovered = client.request("textDocument/hover", at(2, 2))
                                        .at("contents")
                                        .at("value")
                                        .get<std::string>();
        EXPECT_NE(hovered.find("\n" + second_phrases + ":\n- "), std::string::npos) << hovered;
        EXPECT_NE(hovered.find("\n- Second \xC2\xAB"
                               "bar\xC2\xBB ("),
                  std::string::npos)
            << hovered;
        const std::string stopped = client.request("textDocument/hover", at(1, 1))
                                        .at("contents")
                                        .at("value")
                                        .get<std::string>();
        EXPECT_NE(stopped.find("\n1 distinct phrase:\n- Le  ("), std::string::npos) << stopped;
    }
}

TEST(Lsp, CompletionAfterAnOpenBracket) {
    Client client(UTF16_CLIENT);
    client.open(DOCUMENT);
    // Column 32 is the end of the line in UTF-16 units, right after "[x". Neither name begins with
    // x, yet both are offered, so narrowing the list is left to the client.
    const json items = client.request("textDocument/completion", at(1, 32));
    // Each name once, the first class of it; the empty class name left out.
    ASSERT_EQ(items.size(), 2U);
    // The edit replaces what was typed after the bracket, columns 31 to 32, and brings the closing
    // bracket with it. Kind 7 is the protocol's class; the 3 words include the empty one.
    EXPECT_EQ(items[0], json({{"label", "name"},
                              {"kind", 7},
                              {"detail", "3 words"},
                              {"textEdit", {{"range", range(1, 31, 32)}, {"newText", "name]"}}}}));
    EXPECT_EQ(items[1].at("label"), "unused");
    EXPECT_EQ(items[1].at("detail"), "1 word");
    EXPECT_EQ(client.request("textDocument/completion", at(1, 11)), json::array());  // after ]
    // A name with a blank at an end is offered, marked and after the good names.
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", URI}, {"version", 2}}},
                   {"contentChanges", {{{"text", "?[\n*hazard \nx\n*tide\ny\n"}}}}});
    // A change without a range replaced the whole text, so the cursor is now at the end of "?[".
    const json marked = client.request("textDocument/completion", at(0, 2));
    ASSERT_EQ(marked.size(), 2U);
    EXPECT_FALSE(marked[1].contains("tags"));
    // Tag 1 is the protocol's deprecated. The item keeps its place in file order here, and its
    // sortText begins with a tilde, which sorts after the ASCII letters, so the client shows it
    // last.
    EXPECT_EQ(marked[0].at("tags"), json::array({1}));
    EXPECT_EQ(marked[0].at("detail"),
              "1 word; its name ends in a blank: a template must write it so");
    EXPECT_EQ(marked[0].at("sortText"), "~hazard ");
    EXPECT_EQ(client.request("textDocument/completion", at(4, 2)), json::array());  // a word
}

// Completion where a template ends, with its line feed or at the end of
// the text: a ] is added only where none follows.
TEST(Lsp, CompletionWhereTheTemplateEnds) {
    struct Case {
        std::string text;
        json position;
        std::string new_text;  // empty: no item
        json range;
    };
    const std::string header = "*ship\nx\n";
    const Case cases[] = {
        {header + "?A [sh", position(2, 6), "ship]", range(2, 4, 6)},
        {header + "?A [sh\n", position(2, 6), "ship]", range(2, 4, 6)},
        {header + "?A [", position(2, 4), "ship]", range(2, 4, 4)},
        {header + "?A [sh]", position(2, 6), "ship", range(2, 4, 6)},
        {header + "?A [sh]\n", position(2, 6), "ship", range(2, 4, 6)},
        {header + "?A [sh] sails\n", position(2, 6), "ship", range(2, 4, 6)},
        {header + "?A []", position(2, 4), "ship", range(2, 4, 4)},
        {header + "?A [sh]", position(2, 7), "", nullptr},
        {header + "?A [sh", position(0, 2), "", nullptr},
    };
    for (const Case& c : cases) {
        Client client(UTF8_CLIENT);
        client.open(c.text);
        const json items =
            client.request("textDocument/completion",
                           {{"textDocument", {{"uri", URI}}}, {"position", c.position}});
        if (c.new_text.empty()) {
            EXPECT_EQ(items, json::array()) << test::visible(c.text);
            continue;
        }
        ASSERT_EQ(items.size(), 1U) << test::visible(c.text);
        EXPECT_EQ(items[0].at("textEdit"), json({{"range", c.range}, {"newText", c.new_text}}))
            << test::visible(c.text);
    }
}

TEST(Lsp, RenameChangesTheHeaderAndEveryPlaceholderOrSaysWhyNot) {
    Client client(UTF16_CLIENT);
    client.open(DOCUMENT);
    json params = at(1, 25);
    // The answer gives what an editor puts in its input box: the name without brackets, and its
    // range.
    EXPECT_EQ(client.request("textDocument/prepareRename", params),
              json({{"range", range(1, 24, 28)}, {"placeholder", "name"}}));
    params["newName"] = "nom";
    const auto edit = [](const json& r) { return json{{"range", r}, {"newText", "nom"}}; };
    // The header's edit comes first, then the placeholders in document order, all in the one
    // document. The ranges refer to the text before any of the edits.
    EXPECT_EQ(client.request("textDocument/rename", params),
              json({{"changes",
                     {{URI,
                       {edit(range(3, 1, 5)), edit(range(1, 13, 17)), edit(range(1, 24, 28)),
                        edit(range(2, 9, 13))}}}}}));
    struct Refused {
        std::string name;
        const char* says;
    };
    const Refused refused[] = {
        {"a]b", "a class name cannot hold ], a line break, a zero byte or the end mark 0x1A"},
        {"a\nb", "a class name cannot hold ], a line break, a zero byte or the end mark 0x1A"},
        {"unused",
         "the class on line 9 is named [unused]: the rename would change which class its "
         "templates reach"},
        {std::string(480, 'n'), "line 2 would be longer than a record's 499 bytes"},
    };
    for (const Refused& r : refused) {
        params["newName"] = r.name;
        // -32803 is the protocol's code for a well-formed request that could not be carried out;
        // the message is what the user reads.
        EXPECT_EQ(client.request("textDocument/rename", params),
                  json({{"error", {{"code", -32803}, {"message", r.says}}}}));
    }
    // A word of a class has no name to rename, so the request is refused with the same code.
    params = at(4, 1);
    params["newName"] = "x";
    EXPECT_EQ(client.request("textDocument/rename", params).at("error").at("code"), -32803);
}

// A header that is the second record of a cut line: a template of 499 bytes
// that names it, then the header on the same line.
const std::string CUT_HEADER = "?[animal]" + std::string(490, 'z') + "*animal\ncat\n";

// Renames where the records, not the lines, say where names stand: each
// one's edits, or why it is refused; and the file it makes reads as before
// but for the name.
TEST(Lsp, RenamesProvedOnTheRecordsTheyTouch) {
    // A case has either ranges, in the order the server must send the edits, or null there and a
    // refusal.
    struct Case {
        const char* about;
        std::string text;
        json position;
        std::string new_name;
        json ranges;          // of the edits, when made
        std::string refusal;  // else why not
    };
    // The template line has 1 + 400 + 3 = 404 bytes with the one-letter name. A name of 95 letters
    // makes it 498 and one of 96 makes it 499, where the record would be full before the line feed
    // and an empty record would follow.
    const std::string long_line = "*n\nw\n?" + std::string(400, 'x') + "[n]\n";
    const Case cases[] = {
        {"a header that is a cut line's second record, renamed with its placeholder", CUT_HEADER,
         position(0, 3), "feline", json::array({range(0, 500, 506), range(0, 2, 8)}), ""},
        {"the same renamed shorter: the line would be cut elsewhere", CUT_HEADER, position(0, 3),
         "cat", nullptr, "line 1 would be read as other records"},
        {"a placeholder with a carriage return in its name", "?x [an\rimal]\n*animal\ncat\n",
         position(2, 1), "beast",
         json::array({range(2, 1, 7), {{"start", position(0, 4)}, {"end", position(1, 4)}}}), ""},
        {"a rename that would capture an unknown placeholder", "?[animal] [beast]\n*animal\ncat\n",
         position(0, 3), "beast", nullptr,
         "[beast] on line 1 would reach the class on line 2 instead of no class"},
        {"a rename that makes a line 498 bytes", long_line, position(0, 1), std::string(95, 'n'),
         json::array({range(0, 1, 2), range(2, 402, 403)}), ""},
        {"a rename that makes a line 499 bytes", long_line, position(0, 1), std::string(96, 'n'),
         nullptr, "line 3 would be longer than a record's 499 bytes"},
        {"the later of two headers of a name: that header alone", DOCUMENT, position(7, 2), "other",
         json::array({range(7, 1, 5)}), ""},
    };
    for (const Case& c : cases) {
        Client client(UTF8_CLIENT);
        client.open(c.text);
        json params = {{"textDocument", {{"uri", URI}}}, {"position", c.position}};
        params["newName"] = c.new_name;
        const json reply = client.request("textDocument/rename", params);
        // Null ranges mark a case that must be refused; the reply is then the whole error, with
        // nothing beside it.
        if (c.ranges.is_null()) {
            EXPECT_EQ(reply, json({{"error", {{"code", -32803}, {"message", c.refusal}}}}))
                << c.about;
            continue;
        }
        json expected = json::array();
        for (const json& r : c.ranges) {
            expected.push_back({{"range", r}, {"newText", c.new_name}});
        }
        EXPECT_EQ(reply, json({{"changes", {{URI, expected}}}})) << c.about;
    }
}

// Definitions and ranges at the positions the editor's line table converts:
// line ends of each kind, characters of each UTF-8 length, a cursor on the [.
TEST(Lsp, PositionsWhereTheRecordsStand) {
    struct Case {
        const char* about;
        std::string text;
        json position;
        json definition;  // the range of the header, or null
    };
    const Case cases[] = {
        {"a header in a CR LF document", "?[a]\r\n*a\r\nx\r\n", position(1, 1), range(1, 1, 2)},
        {"a placeholder in a CR LF document", "?[a]\r\n*a\r\nx\r\n", position(0, 2),
         range(1, 1, 2)},
        {"the cursor on the [", "?[a]\n*a\nx\n", position(0, 1), range(1, 1, 2)},
        {"the cursor on the ]", "?[a]\n*a\nx\n", position(0, 3), range(1, 1, 2)},
        {"the cursor past the ]", "?[a] \n*a\nx\n", position(0, 5), nullptr},
        {"a cut line's header from its placeholder", CUT_HEADER, position(0, 3),
         range(0, 500, 506)},
        {"a placeholder with a carriage return in its name", "?x [an\rimal]\n*animal\ncat\n",
         position(1, 2), range(2, 1, 7)},
        {"a placeholder after a 3-byte character", "?\xE2\x82\xAC [a]\n*a\nx\n", position(0, 6),
         range(1, 1, 2)},
    };
    for (const Case& c : cases) {
        Client client(UTF8_CLIENT);
        client.open(c.text);
        const json found =
            client.request("textDocument/definition",
                           {{"textDocument", {{"uri", URI}}}, {"position", c.position}});
        // Ranges are written without their address in the table, so it is added here; a null range
        // stands for a null answer.
        EXPECT_EQ(found, c.definition.is_null() ? json(nullptr)
                                                : json({{"uri", URI}, {"range", c.definition}}))
            << c.about;
    }
    // A 3-byte character before a finding: three bytes, one UTF-16 unit.
    const std::string euro = "?\xE2\x82\xAC [nmae]\n*name\nx\n";
    // The bracket stands at 1 + 3 + 1 = 5 in bytes and at 1 + 1 + 1 = 3 in UTF-16 units; [nmae]
    // then takes six of either.
    EXPECT_EQ(Client(UTF8_CLIENT).open(euro).at("diagnostics")[0].at("range"), range(0, 5, 11));
    EXPECT_EQ(Client(UTF16_CLIENT).open(euro).at("diagnostics")[0].at("range"), range(0, 3, 9));
    // A line inserted above a finding moves its range down with it.
    Client client(UTF16_CLIENT);
    client.open("?[nmae]\n*name\nx\n");
    const json published = Client::published(client.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}},
         {"contentChanges", {{{"range", range(0, 0, 0)}, {"text", "; a comment\r\n"}}}}}));
    EXPECT_EQ(published.at("diagnostics")[0].at("range"), range(1, 1, 7));
}

TEST(Lsp, DocumentSymbolsAsATreeOrAList) {
    const std::string text = "?A [a]\n*a\nx\n?\n";
    Client tree(UTF16_CLIENT);
    tree.open(text);
    // Templates and classes appear in document order, and words do not appear at all. Kind 15 is
    // the protocol's string and 5 its class. The selection range of a class leaves out the
    // asterisk, and the empty template is named by its number, as the protocol allows no empty
    // names.
    EXPECT_EQ(tree.request("textDocument/documentSymbol", {{"textDocument", {{"uri", URI}}}}),
              json({{{"name", "A [a]"},
                     {"detail", "phrase 0"},
                     {"kind", 15},
                     {"range", range(0, 0, 6)},
                     {"selectionRange", range(0, 0, 6)}},
                    {{"name", "[a]"},
                     {"detail", "1 word"},
                     {"kind", 5},
                     {"range", range(1, 0, 2)},
                     {"selectionRange", range(1, 1, 2)}},
                    {{"name", "phrase 1"},
                     {"detail", "phrase 1"},
                     {"kind", 15},
                     {"range", range(3, 0, 1)},
                     {"selectionRange", range(3, 0, 1)}}}));
    // This client declares no support for a tree, so it gets the flat form, where a location with
    // an address replaces the two ranges. Entry 1 is the class.
    Client list;
    list.open(text);
    EXPECT_EQ(list.request("textDocument/documentSymbol", {{"textDocument", {{"uri", URI}}}})[1],
              json({{"name", "[a]"},
                    {"kind", 5},
                    {"location", {{"uri", URI}, {"range", range(1, 0, 2)}}}}));
}

// Each quick fix as a code action whose edits are the fix's, for the findings
// on the lines asked: the request's lines count from 0, the findings' from 1.
TEST(Lsp, CodeActionsAreTheQuickFixes) {
    Client client(UTF8_CLIENT);
    client.open(DOCUMENT);
    const CheckResult check = check_bytes(DOCUMENT, {.now = NOW});
    // The expected fixes come from the same function on the same text. The cases and the ranges
    // below refer to them by index, so their order matters: the misspelt name first, the blank
    // line second.
    const std::vector<QuickFix> fixes = quick_fixes(check, DOCUMENT);
    ASSERT_EQ(fixes.size(), 2U);
    // The first edit replaces the name between the brackets, columns 5 to 9. The second has an
    // empty range, so it inserts and takes nothing away.
    const json edit_ranges[] = {range(1, 5, 9), range(6, 0, 0)};  // [nmae], the blank line
    struct Case {
        json range;
        std::vector<size_t> fixes;  // the indexes of those asked for
    };
    const Case cases[] = {
        {{{"start", position(0, 0)}, {"end", position(10, 0)}}, {0, 1}},
        {range(1, 6, 6), {0}},
        {{{"start", position(6, 0)}, {"end", position(8, 2)}}, {1}},
        {range(0, 0, 10), {}},
        {{{"start", position(2, 3)}, {"end", position(5, 1)}}, {}},
        // A range ends before its end: the line it ends at the start of is not in it.
        {{{"start", position(2, 0)}, {"end", position(6, 0)}}, {}},
        {{{"start", position(5, 0)}, {"end", position(7, 0)}}, {1}},
    };
    for (const Case& c : cases) {
        const json actions = client.request(
            "textDocument/codeAction",
            {{"textDocument", {{"uri", URI}}}, {"range", c.range}, {"context", json::object()}});
        ASSERT_EQ(actions.size(), c.fixes.size()) << c.range;
        for (size_t i = 0; i < c.fixes.size(); ++i) {
            const QuickFix& fix = fixes[c.fixes[i]];
            EXPECT_EQ(actions[i].at("kind"), "quickfix");
            EXPECT_EQ(actions[i].at("title"), fix.title);
            // A fix names its finding by index into the report. The action must carry that
            // finding's message, with the same note as the published diagnostic, so that a client
            // can match the two.
            const Finding& finding = check.report->findings[fix.finding];
            const std::string note = note_text(finding, *check.runs, NOW, {"talkmill-check", PATH});
            EXPECT_EQ(actions[i].at("diagnostics").at(0).at("message"),
                      note.empty() ? finding.text : finding.text + "\n" + note);
            const json& edits = actions[i].at("edit").at("changes").at(URI);
            ASSERT_EQ(edits.size(), 1U);
            ASSERT_EQ(fix.edits.size(), 1U);
            EXPECT_EQ(edits[0].at("newText"), fix.edits[0].replacement);
            EXPECT_EQ(edits[0].at("range"), edit_ranges[c.fixes[i]]);
        }
    }
    // A document that was not opened gives null rather than an error or an empty list.
    EXPECT_EQ(
        client.request("textDocument/codeAction", {{"textDocument", {{"uri", "file:///never"}}},
                                                   {"range", range(0, 0, 0)},
                                                   {"context", json::object()}}),
        nullptr);
}

TEST(Lsp, ChangesFullAndIncrementalAreCheckedAsTheyStand) {
    for (const json& capabilities : {UTF8_CLIENT, UTF16_CLIENT}) {
        Client client(capabilities);
        client.open(DOCUMENT);
        const bool utf8 = capabilities == UTF8_CLIENT;
        // Mends "[x" into "[name]" on the line of non-ASCII text, then [nmae].
        const json changes = {
            {{"range", range(1, utf8 ? 35 : 31, utf8 ? 36 : 32)}, {"text", "name]"}},
            {{"range", range(1, 5, 9)}, {"text", "name"}}};
        const json published = Client::published(client.notify(
            "textDocument/didChange",
            {{"textDocument", {{"uri", URI}, {"version", 2}}}, {"contentChanges", changes}}));
        EXPECT_EQ(published.at("version"), 2);
        // The expected text is made by plain replacement, without any positions, and must equal
        // the server's copy byte for byte.
        std::string mended = DOCUMENT;
        mended.replace(mended.find("[x"), 2, "[name]");
        mended.replace(mended.find("nmae"), 4, "name");
        EXPECT_EQ(client.server().documents.at(URI)->text, mended);
        const CheckResult check = check_bytes(mended, {.now = NOW});
        // The repair removes the errors, but warnings remain, such as those for the empty word and
        // the second header, so the counts are compared and not held to 0.
        EXPECT_EQ(check.report->errors, 0);
        EXPECT_EQ(published.at("diagnostics").size(), check.report->findings.size());
        const json full = Client::published(client.notify(
            "textDocument/didChange", {{"textDocument", {{"uri", URI}, {"version", 3}}},
                                       {"contentChanges", {{{"text", "?[b]\r\n"}}}}}));
        ASSERT_EQ(full.at("diagnostics").size(), 1U);  // its note in its message
        // The sole template stops at [b], so all 65536 runs end there. That number follows the
        // first line of the message, where the note begins.
        EXPECT_TRUE(full.at("diagnostics")[0].at("message").get<std::string>().starts_with(
            "unknown class [b] in phrase 0\nends 65536 of 65536 runs"));
        EXPECT_EQ(full.at("diagnostics")[0].at("range"), range(0, 1, 4));
        const std::vector<json> closed =
            client.notify("textDocument/didClose", {{"textDocument", {{"uri", URI}}}});
        // Closing publishes an empty list, which clears the findings the client still shows. The
        // document is then gone, so the hover below gives null.
        EXPECT_EQ(Client::published(closed).at("diagnostics"), json::array());
        EXPECT_TRUE(client.server().documents.empty());
        EXPECT_EQ(client.request("textDocument/hover", at(0, 1)), nullptr);
    }
}

// text with the edits of a workspace edit made, its positions counted in bytes.
std::string edited(const std::string& text, const json& edits) {
    std::vector<std::pair<size_t, size_t>> ranges;
    const auto offset = [&text](const json& place) {
        size_t start = 0;
        for (uint64_t line = place.at("line"); line > 0; --line) {
            start = text.find('\n', start) + 1;
        }
        return start + place.at("character").get<size_t>();
    };
    std::string out = text;
    for (size_t e = edits.size(); e-- > 0;) {  // in order, none overlapping: from the last
        const size_t begin = offset(edits[e].at("range").at("start"));
        out.replace(begin, offset(edits[e].at("range").at("end")) - begin,
                    edits[e].at("newText").get<std::string>());
    }
    return out;
}

// A change is taken whole or not at all: one whose second part cannot be
// read leaves the document as it was, logged as an error, and the quick fix
// is then of the text as it was, the check and the text agreeing.
TEST(Lsp, AChangeIsTakenWholeOrNotAtAll) {
    const std::string text = "?[Noun] is here\n*noun\nx\n";
    const json insert = {{"range", range(0, 1, 1)}, {"text", "Wo?"}};
    const json malformed[] = {
        {{"text", 5}},
        {{"range", {{"start", position(0, 0)}, {"end", {{"line", -1}, {"character", 0}}}}},
         {"text", ""}},
        {{"range", {{"start", position(0, 0)}}}, {"text", ""}},
        {{"range", range(0, 0, 0)}},
    };
    const auto fixed = [](Client& client) {
        const json actions =
            client.request("textDocument/codeAction", {{"textDocument", {{"uri", URI}}},
                                                       {"range", range(0, 0, 3)},
                                                       {"context", json::object()}});
        EXPECT_EQ(actions.size(), 1U);
        return actions.empty() ? std::string()
                               : edited(client.server().documents.at(URI)->text,
                                        actions[0].at("edit").at("changes").at(URI));
    };
    for (const json& bad : malformed) {
        Client client(UTF8_CLIENT);
        const json opened = client.open(text);
        const std::vector<json> logged = client.notify(
            "textDocument/didChange",
            {{"textDocument", {{"uri", URI}, {"version", 2}}}, {"contentChanges", {insert, bad}}});
        EXPECT_EQ(logged.size(), 1U) << bad;
        for (const json& message : logged) {
            EXPECT_EQ(message.at("method"), "window/logMessage");
            EXPECT_EQ(message.at("params").at("type"), 1);
            EXPECT_TRUE(message.at("params").at("message").get<std::string>().starts_with(
                "textDocument/didChange of file:///data/talkmill.dat not taken, the document "
                "stays as it was: [json.exception."))
                << message;
        }
        EXPECT_EQ(client.server().documents.at(URI)->text, text) << bad;
        EXPECT_EQ(client.server().documents.at(URI)->version, 1) << bad;
        // Later requests see the text as it was.
        EXPECT_EQ(client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", URI}}}})
                      .at(0)
                      .at("name"),
                  "[Noun] is here");
        EXPECT_EQ(client.request("textDocument/hover", at(0, 3)).at("range"), range(0, 2, 6));
        EXPECT_EQ(fixed(client), "?[noun] is here\n*noun\nx\n") << bad;
        // The same change without its malformed part is taken.
        const json published = Client::published(client.notify(
            "textDocument/didChange",
            {{"textDocument", {{"uri", URI}, {"version", 3}}}, {"contentChanges", {insert}}}));
        EXPECT_EQ(published.at("version"), 3);
        EXPECT_EQ(published.at("diagnostics"), [&] {
            json moved = opened.at("diagnostics");
            moved[0]["range"] = range(0, 4, 10);
            return moved;
        }());
        EXPECT_EQ(fixed(client), "?Wo?[noun] is here\n*noun\nx\n") << bad;
    }
    // Changes that are no array are not taken either.
    Client client(UTF8_CLIENT);
    client.open(text);
    const std::vector<json> logged = client.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}}, {"contentChanges", {{"x", insert}}}});
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_EQ(logged[0].at("method"), "window/logMessage");
    EXPECT_EQ(client.server().documents.at(URI)->text, text);
}

// Only the checks of the documents used last are kept: a document whose
// check was let go is checked again when a request needs it, and answers
// as it did.
// A text given beside its message takes the place of the empty string in a
// didOpen, or in a didChange of one whole text, and of nothing else: the
// server answers as if the message had held it.
TEST(Lsp, ATextGivenApartStandsInItsMessage) {
    const json opened = {{"uri", URI}, {"languageId", "talkmill"}, {"version", 1}, {"text", ""}};
    const auto open = [&](const json& text) {
        json document = opened;
        document["text"] = text;
        return json{{"jsonrpc", "2.0"},
                    {"method", "textDocument/didOpen"},
                    {"params", {{"textDocument", document}}}}
            .dump();
    };
    const auto change = [](const json& changes) {
        return json{
            {"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", URI}, {"version", 2}}}, {"contentChanges", changes}}}}
            .dump();
    };
    const std::string changed = "?Second [name]\n*name\nfoo\n";
    struct Case {
        const char* what;
        std::string body;
        TextApart apart;
        std::string text;      // the document's after the message
        std::string answered;  // by the message as it would hold the text, or as it is
    };
    const Case cases[] = {
        {"opened", open(""), TextApart::OPENED, DOCUMENT, open(DOCUMENT)},
        {"opened, said changed", open(""), TextApart::CHANGED, "", open("")},
        {"changed whole", change({{{"text", ""}}}), TextApart::CHANGED, changed,
         change({{{"text", changed}}})},
        {"changed, said opened", change({{{"text", ""}}}), TextApart::OPENED, "",
         change({{{"text", ""}}})},
        {"changed in a range", change({{{"range", range(0, 0, 1)}, {"text", ""}}}),
         TextApart::CHANGED, DOCUMENT.substr(1),
         change({{{"range", range(0, 0, 1)}, {"text", ""}}})},
        {"changed twice", change({{{"text", ""}}, {{"text", "?a\n"}}}), TextApart::CHANGED, "?a\n",
         change({{{"text", ""}}, {{"text", "?a\n"}}})},
    };
    for (const Case& c : cases) {
        Client apart;
        Client whole;
        const bool opens = c.body.find("didOpen") != std::string::npos;
        if (!opens) {
            apart.open(DOCUMENT);
            whole.open(DOCUMENT);
        }
        const std::string given = opens ? DOCUMENT : changed;
        const std::vector<json> answer = apart.send(c.body, c.apart, given);
        EXPECT_EQ(answer, whole.send(c.answered)) << c.what;
        EXPECT_EQ(apart.server().documents.at(URI)->text, c.text) << c.what;
    }
}

// Each byte as the character of its number, as a client of byte strings writes it.
std::string byte_characters(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text += value < 0x80 ? std::string(1, byte)
                             : std::string{static_cast<char>(0xC0 | (value >> 6)),
                                           static_cast<char>(0x80 | (value & 0x3F))};
    }
    return text;
}

// A page that holds a file in code page 437 gives the server its bytes: a
// record is 499 of them, positions count them, and what the server says of
// them comes back as the same bytes.
TEST(Lsp, AClientOfByteStringsIsServedTheFileItsBytesMake) {
    const json byte_strings = {{"byteStrings", true}};
    // 400 bytes of 0x82, twice as many in UTF-8, then a misspelt class of a high byte.
    const std::string bytes =
        "?" + std::string(400, '\x82') + " [noun]\n?[caf\x83]\n*noun\ncat\n*caf\x82\nx\n";
    Client client(json::object(), byte_strings);
    EXPECT_EQ(client.initialized().at("capabilities").at("positionEncoding"), "utf-8");
    const json published = client.open(byte_characters(bytes));
    ASSERT_EQ(published.at("diagnostics").size(), 2U) << published;  // and [caf\x82] unused
    const json& diagnostic = published.at("diagnostics").at(0);
    EXPECT_EQ(diagnostic.at("range"), range(1, 1, 7));
    EXPECT_NE(diagnostic.at("message").get<std::string>().find(byte_characters("[caf\x83]")),
              std::string::npos)
        << diagnostic;
    const json actions = client.request(
        "textDocument/codeAction",
        {{"textDocument", {{"uri", URI}}}, {"range", range(1, 3, 3)}, {"context", json::object()}});
    ASSERT_EQ(actions.size(), 1U) << actions;
    const json& edit = actions[0].at("edit").at("changes").at(URI).at(0);
    EXPECT_EQ(edit.at("newText"), byte_characters("caf\x82"));
    EXPECT_EQ(edit.at("range"), range(1, 2, 6));
    // The same characters as UTF-8 text make a line of 801 bytes, cut into records.
    Client text_client;
    EXPECT_GT(text_client.open(byte_characters(bytes)).at("diagnostics").size(), 1U);
}

// The URI of the numbered document of the tests that open many.
std::string uri(size_t d) { return "file:///data/" + std::to_string(d) + ".dat"; }

TEST(Lsp, OnlyTheChecksUsedLastAreKept) {
    Client client;
    LspServer& server = client.server();
    const auto open = [&](size_t d, const std::string& text) {
        client.notify("textDocument/didOpen",
                      {{"textDocument", {{"uri", uri(d)}, {"version", 1}, {"text", text}}}});
    };
    const auto symbols = [&](size_t d) {
        return client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri(d)}}}});
    };
    const auto hover = [&](size_t d) {
        return client.request("textDocument/hover",
                              {{"textDocument", {{"uri", uri(d)}}}, {"position", position(1, 5)}});
    };
    const auto check_kept = [&](size_t d) {
        return server.documents.at(uri(d))->result.report.get();
    };
    open(0, "?[b]\n" + DOCUMENT);
    open(0, DOCUMENT);  // opened again: the new text stands, held once
    EXPECT_EQ(server.checked.size(), 1U);
    const json first_symbols = symbols(0);
    const json first_hover = hover(0);
    ASSERT_NE(first_hover, nullptr);
    for (size_t d = 1; d <= LSP_KEPT_CHECKS; ++d) {
        open(d, "?[a]\n*a\nx\n");
    }
    EXPECT_EQ(server.checked.size(), LSP_KEPT_CHECKS);
    EXPECT_EQ(check_kept(0), nullptr);  // used longest ago
    EXPECT_EQ(symbols(0), first_symbols);
    EXPECT_EQ(hover(0), first_hover);
    EXPECT_NE(check_kept(0), nullptr);
    EXPECT_EQ(check_kept(1), nullptr);  // now used longest ago
    EXPECT_NE(check_kept(2), nullptr);
    EXPECT_EQ(server.checked.size(), LSP_KEPT_CHECKS);
    for (size_t d = 0; d <= LSP_KEPT_CHECKS; ++d) {
        client.notify("textDocument/didClose", {{"textDocument", {{"uri", uri(d)}}}});
    }
    EXPECT_TRUE(server.checked.empty());
    EXPECT_TRUE(server.documents.empty());
}

// A request on a document whose check was let go checks it again first:
// its code lenses, their titles and the phrases they list answer as before.
TEST(Lsp, LensesAndTheirPhrasesOfALetGoCheckAnswerAsBefore) {
    Client client;
    LspServer& server = client.server();
    const auto open = [&](size_t d, const std::string& text) {
        client.notify("textDocument/didOpen",
                      {{"textDocument", {{"uri", uri(d)}, {"version", 1}, {"text", text}}}});
    };
    open(0, DOCUMENT);
    const json lenses =
        client.request("textDocument/codeLens", {{"textDocument", {{"uri", uri(0)}}}});
    ASSERT_EQ(lenses.size(), 2U);
    const json lens = client.request("codeLens/resolve", lenses[1]);
    const json command = {{"command", lens.at("command").at("command")},
                          {"arguments", lens.at("command").at("arguments")}};
    const std::function<json()> requests[] = {
        [&] {
            return client.request("textDocument/codeLens", {{"textDocument", {{"uri", uri(0)}}}});
        },
        [&] { return client.request("codeLens/resolve", lenses[1]); },
        [&] { return client.request("workspace/executeCommand", command); },
    };
    for (const auto& request : requests) {
        const json first = request();
        ASSERT_FALSE(first.contains("error")) << first;
        for (size_t d = 1; d <= LSP_KEPT_CHECKS; ++d) {
            open(d, "?[a]\n*a\nx\n");
        }
        ASSERT_EQ(server.documents.at(uri(0))->result.report, nullptr);
        EXPECT_EQ(request(), first);
    }
}

// Offsets of the client's positions: past a line's end is its end, past
// the last line (one past it too) the text's end.
TEST(LspText, OffsetsOfPositions) {
    struct Case {
        std::string text;
        TextPosition position;
        size_t offset;
    };
    const Case cases[] = {
        {"?[a]\n", {0, 0}, 0},
        {"?[a]\n", {0, 4}, 4},
        {"?[a]\n", {0, 99}, 4},
        {"?[a]\n", {1, 0}, 5},
        {"?[a]\n", {1, 3}, 5},
        {"?[a]\n", {2, 0}, 5},  // one line past the last
        {"?[a]\n", {2, 7}, 5},
        {"?[a]\n", {3, 0}, 5},
        {"?[a]\n", {UINT64_MAX, UINT64_MAX}, 5},
        {"?a", {0, 2}, 2},
        {"?a", {1, 0}, 2},
        {"", {0, 0}, 0},
        {"", {1, 0}, 0},
        {"a\r\nb\rc", {1, 1}, 4},
        {"a\r\nb\rc", {2, 1}, 6},
        {"a\r\nb\rc", {3, 0}, 6},
    };
    for (const Case& c : cases) {
        const LineIndex lines = index_lines(c.text);
        EXPECT_EQ(offset_at(c.text, lines, c.position, PositionEncoding::UTF8), c.offset)
            << test::visible(c.text) << " " << c.position.line << ":" << c.position.character;
    }
}

// A file's line: its bytes before the line feed and every carriage return
// right before it; a line past the last is the last.
TEST(LspText, FileLinesWithoutTheirLineEnds) {
    struct Case {
        std::string text;
        uint64_t number;
        uint64_t found;  // the line's number
        size_t start;
        std::string line;
    };
    const Case cases[] = {
        {"?a\n*b\n", 1, 1, 0, "?a"},       {"?a\r\n*b\r\n", 2, 2, 4, "*b"},
        {"?a\r\r\n*b\n", 1, 1, 0, "?a"},   {"?a\r\r\r\n", 1, 1, 0, "?a"},
        {"?a\rb\r\r\n", 1, 1, 0, "?a\rb"}, {"?a\r\r\n*b\n", 2, 2, 5, "*b"},
        {"?a\r\r\n*b\n", 3, 3, 8, ""},     {"?a\r\r\n*b\n", 9, 3, 8, ""},
        {"?a\r\r", 1, 1, 0, "?a"},         {"?a", 0, 1, 0, "?a"},
    };
    for (const Case& c : cases) {
        const FileLine line = file_line(c.text, index_lines(c.text), c.number);
        EXPECT_EQ(line.number, c.found) << test::visible(c.text) << " " << c.number;
        EXPECT_EQ(line.start, c.start) << test::visible(c.text) << " " << c.number;
        EXPECT_EQ(test::visible(std::string(line.text)), test::visible(c.line))
            << test::visible(c.text) << " " << c.number;
    }
    // A template's symbol ends before the carriage returns of its line.
    Client client(UTF8_CLIENT);
    client.open("?[a]\r\r\n*a\nx\n");
    EXPECT_EQ(client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", URI}}}})
                  .at(0)
                  .at("location")
                  .at("range"),
              range(0, 0, 4));
}

// The line breaks past the bytes a vector scan takes at once, an end mark
// among them: only line feeds start the file's lines, lone carriage returns
// the client's too.
TEST(LspText, LineStartsOfALongText) {
    const std::string text = std::string(70, 'a') + "\r" + std::string(33, 'b') + "\r\n" +
                             std::string(5, 'c') + "\x1a\n\r";
    const LineIndex lines = index_lines(text);
    EXPECT_EQ(lines.file_starts, (std::vector<size_t>{0, 106, 113}));
    EXPECT_EQ(lines.client_starts, (std::vector<size_t>{0, 71, 106, 113, 114}));
}

// A lone carriage return ends a line for the client but not for the file.
TEST(Lsp, LinesAsTheClientCountsThem) {
    Client client(UTF8_CLIENT);
    // For the file this is one record, the template "a?[b]", as the carriage return is dropped.
    // For the client it is two lines: "?a" and "?[b]".
    const json list = client.open("?a\r?[b]\n").at("diagnostics");
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].at("code"), "lone-carriage-return");
    EXPECT_EQ(list[0].at("range"), json({{"start", position(0, 0)}, {"end", position(1, 4)}}));
    EXPECT_TRUE(
        list[1].at("message").get<std::string>().starts_with("unknown class [b] in phrase 0\n"));
    EXPECT_EQ(list[1].at("range"), range(1, 1, 4));
}

// The file is read up to its end mark, and the lines after it name no class.
TEST(Lsp, NothingAfterTheEndMarkIsAReference) {
    Client client(UTF8_CLIENT);
    client.open("?[a]\n*a\nx\n\x1a?[a]\n?[a]\n");
    json params = at(1, 1);
    params["context"] = {{"includeDeclaration", false}};
    EXPECT_EQ(client.request("textDocument/references", params),
              json::array({{{"uri", URI}, {"range", range(0, 2, 3)}}}));
    EXPECT_EQ(client.request("textDocument/definition", at(4, 2)), nullptr);
}

// A hover request on the open document at a position of line and character as JSON texts.
std::string hover_at(const std::string& line, const std::string& character) {
    // Built from text and not as a json value, because the cases need numbers written in ways that
    // a json integer cannot hold, such as 18446744073709551616, and a string in a number's place.
    return R"({"jsonrpc":"2.0","id":10,"method":"textDocument/hover","params":{"textDocument":{"uri":")" +
           std::string(URI) + R"("},"position":{"line":)" + line + R"(,"character":)" + character +
           "}}}";
}

// The keys are in alphabetical order, as the json library writes objects, because the replies are
// compared as text. -32602 is the code for invalid parameters.
constexpr const char* BAD_LINE =
    R"({"error":{"code":-32602,"message":"[json.exception.type_error.302] a position's line must be a whole number from 0 to 2^64 - 1"},"id":10,"jsonrpc":"2.0"})";
constexpr const char* BAD_CHARACTER =
    R"({"error":{"code":-32602,"message":"[json.exception.type_error.302] a position's character must be a whole number from 0 to 2^64 - 1"},"id":10,"jsonrpc":"2.0"})";

TEST(Lsp, ErrorsAndIgnoredMessages) {
    struct Case {
        std::string body;
        std::string reply;  // the reply's JSON, or empty for none
    };
    // Deep enough to exhaust the stack of a reader that calls itself for each level.
    const std::string million_deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    // The id is in the reply, so the server must find it even in a message whose tree it refuses
    // to build.
    const std::string nested_too_deep =
        R"({"error":{"code":-32600,"message":"arrays and objects nested more than 64 deep"},"id":11,"jsonrpc":"2.0"})";
    // A message with an id gets an error that repeats it, or null where no id could be read.
    // Notifications get no answer even when they are wrong, and neither does a response. In the
    // case with 63 arrays, the message and params add two levels, which makes 65, one more than
    // allowed. The largest position, 2^64 - 1, is valid and merely finds nothing.
    const Case cases[] = {
        {"{\"jsonrpc\":",
         R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"[1]", R"({"error":{"code":-32600,"message":"not a request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":7})",
         R"({"error":{"code":-32600,"message":"a message without a method"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","id":7,"method":"shutdown"})",
         R"({"error":{"code":-32600,"message":"not a JSON-RPC 2.0 request"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":"x","method":"no/such"})",
         R"({"error":{"code":-32601,"message":"method not found: no/such"},"id":"x","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"textDocument/hover","params":{"position":1}})",
         R"({"error":{"code":-32602,"message":"[json.exception.out_of_range.403] key 'textDocument' not found"},"id":8,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{}})",
         R"({"error":{"code":-32600,"message":"the server is already initialized"},"id":9,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":3,"result":null})", ""},
        {R"({"jsonrpc":"2.0","method":"no/such"})", ""},
        {R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///never"},"contentChanges":[{"text":"?[b]"}]}})",
         ""},
        {R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///never"}}})",
         ""},
        {R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":7}})", ""},
        // Nested too deep for the tree to be built: refused, or ignored in a notification.
        {R"({"jsonrpc":"2.0","id":11,"method":"textDocument/hover","params":)" + million_deep + "}",
         nested_too_deep},
        {R"({"jsonrpc":"2.0","id":11,"method":"textDocument/hover","params":{"a":)" +
             std::string(63, '[') + std::string(63, ']') + "}}",
         nested_too_deep},
        {R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":)" + million_deep + "}", ""},
        // Positions that are no whole number from 0 to 2^64 - 1.
        {hover_at("1e300", "0"), BAD_LINE},
        {hover_at("0", "18446744073709551616"), BAD_CHARACTER},
        {hover_at("-1", "0"), BAD_LINE},
        {hover_at("0", "1.5"), BAD_CHARACTER},
        {hover_at("\"0\"", "0"), BAD_LINE},
        {hover_at("18446744073709551615", "18446744073709551615"),
         R"({"id":10,"jsonrpc":"2.0","result":null})"},
    };
    // One initialized client serves all the cases, so they run in order on the same server. That
    // is why a second initialize is refused, and why the shutdown must be refused for its version:
    // accepted, it would turn away the requests after it.
    Client client;
    client.open(DOCUMENT);
    for (const Case& c : cases) {
        const std::vector<json> replies = client.send(c.body);
        if (c.reply.empty()) {
            EXPECT_TRUE(replies.empty()) << c.body;
        } else {
            ASSERT_EQ(replies.size(), 1U) << c.body;
            // Comparing the text also fixes the type of the id: the string "x" must come back as a
            // string.
            EXPECT_EQ(replies[0].dump(), c.reply) << c.body;
        }
    }
}

// The whole session over a stream: framing, the phases and the exit status.
TEST(Lsp, SessionsAndTheirExitStatus) {
    const std::string initialize =
        framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    const std::string shutdown = framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
    const std::string exit = framed(R"({"jsonrpc":"2.0","method":"exit"})");
    // Asks about a document that was not opened, so it succeeds with null in the middle of a
    // session and fails outside it.
    const std::string hover = framed(
        R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":"a"},"position":{"line":0,"character":0}}})");
    struct Case {
        std::string input;
        std::vector<int> codes;  // each reply's error code, 0 for a result
        int status;
    };
    // The status is 0 just when shutdown came before exit. A hover before initialize gets -32002,
    // not initialized, and one after shutdown gets -32600. A header without a usable length is
    // answered with -32700 and reading goes on at the next header, whose name may be in lower
    // case. A length of 99999999999 ends the session without an answer.
    const Case cases[] = {
        {initialize + shutdown + exit, {0, 0}, 0},
        {initialize + exit, {0}, 1},
        {initialize + shutdown, {0, 0}, 1},  // the input ends without exit
        {hover + initialize + hover + shutdown + hover + exit, {-32002, 0, 0, 0, -32600}, 0},
        // A header without its length, then stray bytes before the next header.
        {"Content-Type: x\r\n\r\n" + initialize + "junk" + shutdown + "\r\n" + exit,
         {-32700, 0, 0},
         0},
        {"content-length:  2 \r\n\r\n{}" + exit, {-32600}, 1},
        {"Content-Length: 99999999999\r\n\r\n{}", {}, 1},
        {"Content-Length: 2x\r\n\r\n" + exit, {-32700}, 1},
        {initialize + exit + shutdown, {0}, 1},  // nothing read after exit
    };
    for (const Case& c : cases) {
        // The stream is opened for reading, so the constant bytes behind the cast are not written
        // to.
        FILE* in = fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "r");
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        const int status = serve_lsp(in, out, {.clock = fixed_clock});
        std::fclose(in);
        std::fclose(out);
        const std::vector<json> replies = messages_in(std::string(buffer, size));
        std::free(buffer);
        std::vector<int> codes;
        for (const json& reply : replies) {
            // Notifications and requests alike are reduced to a number; a response with a result,
            // null included, counts as 0.
            codes.push_back(reply.contains("error") ? reply.at("error").at("code").get<int>() : 0);
        }
        EXPECT_EQ(codes, c.codes) << test::visible(c.input);
        EXPECT_EQ(status, c.status) << test::visible(c.input);
    }
}

// A session whose answers could not be written does not end well.
TEST(Lsp, ExitFailsWhenTheAnswersWereNotWritten) {
    // The same messages that end with status 0 when the output can be written, so the failure
    // below is due to the output alone.
    std::string session = framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                          framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
                          framed(R"({"jsonrpc":"2.0","method":"exit"})");
    FILE* in = fmemopen(session.data(), session.size(), "r");
    // Opening this device works and writing to it fails for lack of space. Output held in the
    // stream's buffer meets the failure when it is flushed, so the server has to notice it by then
    // to return 1.
    FILE* out = std::fopen("/dev/full", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(serve_lsp(in, out, {.clock = fixed_clock}), 1);
    std::fclose(in);
    std::fclose(out);
}

// Standard input that does not block: the server waits for what is still
// to come, however it arrives, cut in the header or in the body.
TEST(Lsp, InputThatDoesNotBlockIsWaitedFor) {
    const std::string session =
        framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
        framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})") +
        framed(R"({"jsonrpc":"2.0","method":"exit"})");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Set on the read end alone: a read from the empty pipe now fails with EAGAIN instead of
    // waiting, which a stream reports as an error. The writer's end still blocks.
    ASSERT_EQ(fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
    std::thread writer([&session, &ends] {
        // The first cut falls in the word Content-Length, the second in the first body, which
        // starts at byte 22, and the third halfway through the session.
        const size_t cuts[] = {0, 10, 40, session.size() / 2, session.size()};
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
            // The pause lets the server read all there is and meet an empty pipe before the next
            // piece comes.
            usleep(20000);
            const ssize_t written = write(ends[1], session.data() + cuts[i], cuts[i + 1] - cuts[i]);
            EXPECT_EQ(written, static_cast<ssize_t>(cuts[i + 1] - cuts[i]));
        }
        close(ends[1]);
    });
    FILE* in = fdopen(ends[0], "r");
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    const int status = serve_lsp(in, out, {.clock = fixed_clock});
    // Joined before the read end is closed, since a write to a pipe that has no reader raises
    // SIGPIPE. Closing the stream also closes the descriptor it was made from.
    writer.join();
    std::fclose(in);
    std::fclose(out);
    const std::vector<json> replies = messages_in(std::string(buffer, size));
    std::free(buffer);
    EXPECT_EQ(status, 0);
    // Replies to initialize and shutdown; the exit notification has none.
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[1].at("id"), 2);
}

// The replies of the built checker to a session of bodies, whose bytes must
// be the server's in process, and which it must end well.
std::vector<json> served_by_the_checker(const std::vector<std::string>& bodies) {
    std::string session;
    for (const std::string& body : bodies) {
        session += framed(body);
    }
    TempDir dir;
    dir.write("session", session);
    const RunResult run = test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                                     .arguments = {"--lsp"},
                                                     .clock = CLOCK,
                                                     .input = "session"});
    FILE* in = fmemopen(session.data(), session.size(), "r");
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    serve_lsp(
        in, out,
        {.checker = TALKMILL_CHECK_BINARY, .version = TALKMILL_VERSION, .clock = fixed_clock});
    std::fclose(in);
    std::fclose(out);
    const std::string expected(buffer, size);
    std::free(buffer);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    return messages_in(run.out);
}

// The built checker serves the same session over its standard streams.
TEST(Lsp, TheCheckerServesOnItsStandardStreams) {
    const std::vector<std::string> bodies = {
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"capabilities":{"textDocument":{"publishDiagnostics":{"relatedInformation":true}}}}})",
        R"({"jsonrpc":"2.0","method":"initialized","params":{}})",
        json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params",
              {{"textDocument",
                {{"uri", URI}, {"languageId", "talkmill"}, {"version", 1}, {"text", DOCUMENT}}}}}}
            .dump(),
        R"({"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///data/talkmill.dat"},"position":{"line":2,"character":10}}})",
        R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})",
        R"({"jsonrpc":"2.0","method":"exit"})",
    };
    const std::vector<json> replies = served_by_the_checker(bodies);
    ASSERT_EQ(replies.size(), 4U);
    EXPECT_TRUE(
        replies[1].at("params").at("diagnostics")[0].at("message").get<std::string>().starts_with(
            "unknown class [nmae] in phrase 0; did you mean [name]?\nends "));
    EXPECT_EQ(replies[2].at("result").at("range"), range(3, 1, 5));
}

// The built checker answers requests at positions on the last line, one
// line past it and far past it, as the server in process does.
TEST(Lsp, TheCheckerAnswersPastTheLastLine) {
    std::vector<std::string> bodies = {
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
        json{
            {"jsonrpc", "2.0"},
            {"method", "textDocument/didOpen"},
            {"params", {{"textDocument", {{"uri", URI}, {"version", 1}, {"text", "?[a]\n*a\nx"}}}}}}
            .dump(),
    };
    int id = 2;
    for (const uint64_t line : {2ULL, 3ULL, 4ULL, 1ULL << 40}) {
        const json place = {{"textDocument", {{"uri", URI}}}, {"position", position(line, 1)}};
        for (const char* method : {"textDocument/hover", "textDocument/completion",
                                   "textDocument/definition", "textDocument/references"}) {
            bodies.push_back(
                json{{"jsonrpc", "2.0"}, {"id", id++}, {"method", method}, {"params", place}}
                    .dump());
        }
        bodies.push_back(json{{"jsonrpc", "2.0"},
                              {"id", id++},
                              {"method", "textDocument/codeAction"},
                              {"params",
                               {{"textDocument", {{"uri", URI}}},
                                {"range", range(line, 0, 1)},
                                {"context", json::object()}}}}
                             .dump());
    }
    bodies.push_back(R"({"jsonrpc":"2.0","id":99,"method":"shutdown"})");
    bodies.push_back(R"({"jsonrpc":"2.0","method":"exit"})");
    const std::vector<json> replies = served_by_the_checker(bodies);
    ASSERT_EQ(replies.size(), bodies.size() - 1);
    for (size_t r = 2; r + 1 < replies.size(); ++r) {
        EXPECT_FALSE(replies[r].contains("error")) << replies[r];
    }
}

// The built checker serves on a stack of 64 KiB, as ulimit -s 64 leaves it:
// it answers as it does on a roomy one, a body longer than its read block too.
TEST(Lsp, TheCheckerServesOnASmallStack) {
    if (std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a wrapper such as valgrind needs a stack of its own";
    }
    constexpr rlim_t SMALL_STACK = 64 * 1024;
    const std::string long_comment = "; " + std::string(100'000, 'c') + "\n";
    std::string session;
    for (const std::string& body : {
             std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"),
             json{{"jsonrpc", "2.0"},
                  {"method", "textDocument/didOpen"},
                  {"params",
                   {{"textDocument",
                     {{"uri", URI}, {"version", 1}, {"text", long_comment + DOCUMENT}}}}}}
                 .dump(),
             hover_at("3", "10"),
             std::string(R"({"jsonrpc":"2.0","id":3,"method":"shutdown"})"),
             std::string(R"({"jsonrpc":"2.0","method":"exit"})"),
         }) {
        session += framed(body);
    }
    TempDir dir;
    dir.write("session", session);
    RunOptions options{.program = TALKMILL_CHECK_BINARY,
                       .arguments = {"--lsp"},
                       .clock = CLOCK,
                       .input = "session"};
    const RunResult roomy = test::run_program_in(dir, options);
    options.stack_limit = SMALL_STACK;
    const RunResult small = test::run_program_in(dir, options);
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.err, "");
    EXPECT_EQ(small.out, roomy.out);
    const std::vector<json> replies = messages_in(small.out);
    ASSERT_EQ(replies.size(), 4U);
    EXPECT_EQ(replies[0].at("id"), 1);
    EXPECT_EQ(replies[0].at("result").at("serverInfo").at("name"), "talkmill-check");
    EXPECT_EQ(replies[2].at("id"), 10);
    EXPECT_TRUE(replies[2]
                    .at("result")
                    .at("contents")
                    .at("value")
                    .get<std::string>()
                    .starts_with("[name], line "));
}

// The commands that explain a run and find phrases answer with the objects
// that --explain and --find write with --format=json, for the text held.
TEST(Lsp, ExplainAndFindCommandsAnswerWithTheCommandLinesObjects) {
    Client client(UTF16_CLIENT);
    const std::string text = "?The [a] and [b\n?[a] or [a].\n*a\nx\ny\n";
    client.open(text);
    const CheckResult checked = check_bytes(text, {.now = NOW});
    const auto execute = [&client](const char* command, const json& arguments) {
        return client.request("workspace/executeCommand",
                              {{"command", command}, {"arguments", arguments}});
    };
    for (const uint16_t seed : {uint16_t{0}, uint16_t{7}, uint16_t{65535}}) {
        EXPECT_EQ(execute("talkmill-check.explain", {URI, seed}),
                  explained_json(PATH, checked, text, seed));
    }
    const json found = execute("talkmill-check.find", {URI, "x or"});
    EXPECT_EQ(found, found_json(PATH, checked, text, "x or", FIND_LISTED));
    EXPECT_EQ(found.at("distinct"), 2);  // x or x, x or y
    EXPECT_EQ(execute("talkmill-check.find", {URI, "x", 1}),
              found_json(PATH, checked, text, "x", 1));
    for (const auto& [command, arguments] :
         {std::pair{"talkmill-check.explain", json{URI, 65536}},
          std::pair{"talkmill-check.explain", json{URI, "7"}},
          std::pair{"talkmill-check.find", json{URI, ""}},
          std::pair{"talkmill-check.find", json{URI, "x", 0}},
          std::pair{"talkmill-check.find", json{"file:///elsewhere.dat", "x"}}}) {
        EXPECT_EQ(execute(command, arguments).at("error").at("code"), -32602) << arguments;
    }
}

}  // namespace
}  // namespace talkmill
