// The playground's WebAssembly entry: the program's run, the checker's
// report, its phrase listings, where a run's phrases come from and the
// language server's session, each over
// bytes the page hands in through one input buffer, each answered through
// one output buffer.
#include <emscripten/emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "check/analysis/pipeline.h"
#include "check/lsp/lsp_server.h"
#include "check/output/explain_report.h"
#include "check/output/json_report.h"
#include "check/output/phrases_report.h"
#include "driver/data_file.h"
#include "driver/run.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

// Where a run's file and its two streams lie in emscripten's memory file system.
constexpr const char* RUN_FILE = "/talkmill.dat";
constexpr const char* RUN_OUT = "/stdout";
constexpr const char* RUN_ERR = "/stderr";

std::string input;                  // what the page handed in last
std::string text_apart;             // a document's text, handed in beside a message
std::string name = DATA_FILE_NAME;  // the file as the author opened it, for the notes' commands
std::string output;                 // the last answer: JSON, or a run's standard output
std::string run_error;              // the last run's standard error
LspServer server;                   // the one session of the page's editor
constexpr const char* CHECKER = "talkmill-check";  // what the notes' commands run

// The whole content of the file at path, or empty when it cannot be read.
std::string read_back(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return {};
    }
    std::string bytes;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    std::fclose(file);
    return bytes;
}

// What write writes to a stream, as one string; empty when no stream can be made.
template <typename Write>
std::string written(Write write) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) {
        return {};
    }
    write(out);
    std::fclose(out);
    std::string bytes(text, size);
    std::free(text);
    return bytes;
}

int open_stream(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600); }

// In one write, which the memory file system takes as one copy: written
// through a stream's buffer, the file would grow, and be copied, by parts.
bool write_file(const char* path, std::string_view bytes) {
    const int file = open_stream(path);
    if (file < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t part = ::write(file, bytes.data() + done, bytes.size() - done);
        if (part <= 0) {
            break;
        }
        done += static_cast<size_t>(part);
    }
    return ::close(file) == 0 && done == bytes.size();
}

}  // namespace

}  // namespace talkmill

using namespace talkmill;

extern "C" {

// Room for size bytes of input, which the page then writes there.
EMSCRIPTEN_KEEPALIVE char* talkmill_input(size_t size) {
    input.assign(size, '\0');
    return input.data();
}

// Room for a name of size bytes, the file's as the author opened it, which
// the page then writes there: the check's notes name it in their commands.
EMSCRIPTEN_KEEPALIVE char* talkmill_name(size_t size) {
    name.assign(size, '\0');
    return name.data();
}

// The last answer's bytes and their count.
EMSCRIPTEN_KEEPALIVE const char* talkmill_output() { return output.data(); }
EMSCRIPTEN_KEEPALIVE size_t talkmill_output_size() { return output.size(); }

// The last run's standard error.
EMSCRIPTEN_KEEPALIVE const char* talkmill_run_error() { return run_error.data(); }
EMSCRIPTEN_KEEPALIVE size_t talkmill_run_error_size() { return run_error.size(); }

// Runs the program on the input as its data file with seed: the output holds
// its standard output, run_error its standard error; returns its exit status.
EMSCRIPTEN_KEEPALIVE int talkmill_run(uint32_t seed) {
    output.clear();
    run_error.clear();
    if (!write_file(RUN_FILE, input)) {
        return EXIT_STATUS_ERROR;
    }
    const int out = open_stream(RUN_OUT);
    const int err = open_stream(RUN_ERR);
    FILE* file = std::fopen(RUN_FILE, "rb");
    auto store = std::make_unique<PhraseStore>();
    const int status = run_on_file(*store, static_cast<uint16_t>(seed), file, RunStreams{out, err});
    if (file != nullptr) {
        std::fclose(file);
    }
    ::close(out);
    ::close(err);
    output = read_back(RUN_OUT);
    run_error = read_back(RUN_ERR);
    return status;
}

// Checks the input as the data file the checker names talkmill.dat, counting
// seeds from now, with the figures over all runs when stats is set: the
// output holds the file's object of the checker's JSON document.
EMSCRIPTEN_KEEPALIVE void talkmill_check(double now, int stats) {
    CheckSettings settings;
    settings.now = static_cast<time_t>(now);
    settings.stats = stats != 0;
    const CheckResult result = check_bytes(input, settings);
    if (check_failed(result)) {
        output = "null";
        return;
    }
    output = written([&result](FILE* out) {
        write_json_file(result, DATA_FILE_NAME, {CHECKER, name}, out);
    });
}

// Lists what the runs of the input as talkmill.dat print, as the checker's
// --format=json --sample=COUNT writes it (for a count) or --phrases=LINE
// (for none), seeds named from now: the output holds its standard output,
// run_error its standard error; returns its exit status.
EMSCRIPTEN_KEEPALIVE int talkmill_phrases(double now, uint32_t count, uint32_t line) {
    const PhrasesAsked asked = {.sample = count, .line = count > 0 ? 0 : line, .json = true};
    const CheckResult result = check_bytes(input, {.now = static_cast<time_t>(now)});
    int status = EXIT_TROUBLE;
    output.clear();
    run_error.clear();
    if (check_failed(result)) {
        return status;
    }
    output = written([&](FILE* out) {
        run_error = written([&](FILE* err) {
            status = write_phrases(result, DATA_FILE_NAME, DATA_FILE_NAME, asked, out, err);
        });
    });
    return status;
}

// Explains the run of seed over the input as talkmill.dat, as the checker's
// --explain=SEED --format=json writes it: the output holds its standard
// output, run_error its standard error; returns its exit status.
EMSCRIPTEN_KEEPALIVE int talkmill_explain(uint32_t seed) {
    const CheckResult result = check_bytes(
        input, {.runs = false, .findings = false, .one_run = static_cast<uint16_t>(seed)});
    int status = EXIT_TROUBLE;
    output.clear();
    run_error.clear();
    if (check_failed(result)) {
        return status;
    }
    const ExplainAsked asked = {.seed = static_cast<uint16_t>(seed), .json = true};
    output = written([&](FILE* out) {
        run_error = written([&](FILE* err) {
            status = write_explained(result, input, DATA_FILE_NAME, asked, out, err);
        });
    });
    return status;
}

// Room for a document's text of size bytes, which the page then writes
// there, for the next message to the language server.
EMSCRIPTEN_KEEPALIVE char* talkmill_lsp_text(size_t size) {
    text_apart.assign(size, '\0');
    return text_apart.data();
}

// Hands the input to the language server as one message's body, with the
// text handed in beside it where apart says (TextApart, 0 for none): the
// output holds what it answers, framed as on its standard output.
EMSCRIPTEN_KEEPALIVE void talkmill_lsp(int apart) {
    server.settings.checker = CHECKER;
    server.settings.version = TALKMILL_VERSION;
    const auto where = apart == 1   ? TextApart::OPENED
                       : apart == 2 ? TextApart::CHANGED
                                    : TextApart::NONE;
    output = written(
        [where](FILE* out) { handle_message(server, input, where, std::move(text_apart), out); });
    text_apart.clear();
    text_apart.shrink_to_fit();
}

}  // extern "C"
