// The language server's time from a change to its diagnostics on a
// full-capacity file, beside the check alone of the same bytes: a change is
// one didChange that inserts or removes a comment line, checked and
// published as an editor would see it; and a change with the hover after it.
// Then the memory that 10,000 small open documents take, and what of it
// closing them gives back.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "bench_data.h"
#include "check/analysis/pipeline.h"
#include "check/lsp/lsp_server.h"

namespace talkmill {
namespace {

using nlohmann::json;

constexpr const char* URI = "file:///bench/talkmill.dat";
constexpr const char* PUBLISHED = "\"method\":\"textDocument/publishDiagnostics\"";

time_t fixed_clock() { return bench::CHECK_NOW; }

bool read_data(benchmark::State& state, const char* name, std::string& bytes) {
    std::ifstream in(bench::data_path(name), std::ios::binary);
    if (!in) {
        state.SkipWithError("no data file: run make_data first");
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return true;
}

json message(const char* method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// After each change, a hover on a placeholder when hover is set: its first
// after a change works out the stats.
void change_to_diagnostics(benchmark::State& state, const char* name, bool hover = false) {
    std::string bytes;
    if (!read_data(state, name, bytes)) {
        return;
    }
    FILE* sink = std::fopen("/dev/null", "w");
    LspServer server;
    server.settings.clock = fixed_clock;
    handle_message(server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", sink);
    handle_message(
        server,
        message("textDocument/didOpen",
                {{"textDocument",
                  {{"uri", URI}, {"languageId", "talkmill"}, {"version", 1}, {"text", bytes}}}})
            .dump(),
        sink);
    const json start = {{"line", 0}, {"character", 0}};
    const json next_line = {{"line", 1}, {"character", 0}};
    // Version version of the document: the bytes from its start to end become text.
    const auto change = [&start](int version, const json& end, const std::string& text) {
        return message("textDocument/didChange",
                       {{"textDocument", {{"uri", URI}, {"version", version}}},
                        {"contentChanges",
                         {{{"range", {{"start", start}, {"end", end}}}, {"text", text}}}}})
            .dump();
    };
    const std::string insert = change(2, start, ";\n");
    const std::string remove = change(3, next_line, "");
    const std::string hover_request =
        json{{"jsonrpc", "2.0"},
             {"id", 2},
             {"method", "textDocument/hover"},
             {"params",
              {{"textDocument", {{"uri", URI}}}, {"position", {{"line", 1}, {"character", 12}}}}}}
            .dump();
    // A change must reach the check: the server answers with the file's diagnostics.
    char* answer = nullptr;
    size_t answer_size = 0;
    FILE* seen = open_memstream(&answer, &answer_size);
    handle_message(server, insert, seen);
    handle_message(server, remove, seen);
    std::fclose(seen);
    const bool published =
        std::string_view(answer, answer_size).find(PUBLISHED) != std::string_view::npos;
    std::free(answer);
    if (!published) {
        std::fclose(sink);
        state.SkipWithError("a change published no diagnostics");
        return;
    }
    bool inserted = false;
    for (auto _ : state) {
        handle_message(server, inserted ? remove : insert, sink);
        inserted = !inserted;
        if (hover) {
            handle_message(server, hover_request, sink);
        }
    }
    std::fclose(sink);
}

void check_alone(benchmark::State& state, const char* name) {
    std::string bytes;
    if (!read_data(state, name, bytes)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(check_bytes(bytes, {.now = fixed_clock()}));
    }
}

// The heap's bytes in use, in KiB: what the documents take, whatever the
// benchmarks before left free for them.
double heap_kib() { return static_cast<double>(mallinfo2().uordblks) / 1024; }

// The resident set size of this process, in KiB.
double resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::strtod(line.c_str() + 6, nullptr);
        }
    }
    return 0;
}

void BM_LspTenThousandSmallDocuments(benchmark::State& state) {
    constexpr int DOCUMENTS = 10'000;
    const std::string text = "?The [a] sat on the [b].\n*a\ncat\ndog\n*b\nmat\n";
    FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        LspServer server;
        server.settings.clock = fixed_clock;
        handle_message(server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
                       sink);
        const double before = heap_kib();
        for (int d = 0; d < DOCUMENTS; ++d) {
            const std::string uri = "file:///bench/" + std::to_string(d) + ".dat";
            handle_message(
                server,
                message("textDocument/didOpen",
                        {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}})
                    .dump(),
                sink);
        }
        const double opened = heap_kib();
        const double resident = resident_kib();
        for (int d = 0; d < DOCUMENTS; ++d) {
            const std::string uri = "file:///bench/" + std::to_string(d) + ".dat";
            handle_message(
                server, message("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}).dump(),
                sink);
        }
        state.counters["open_kib"] = opened - before;
        state.counters["closed_kib"] = heap_kib() - before;
        state.counters["given_back_kib"] = resident - resident_kib();
        state.counters["text_kib"] = DOCUMENTS * static_cast<double>(text.size()) / 1024;
    }
    std::fclose(sink);
}

void BM_LspChangeToDiagnosticsFull(benchmark::State& state) {
    change_to_diagnostics(state, "full.dat");
}
void BM_LspChangeToDiagnosticsFullFault(benchmark::State& state) {
    change_to_diagnostics(state, "full-fault.dat");
}
void BM_LspChangeAndHoverFull(benchmark::State& state) {
    change_to_diagnostics(state, "full.dat", true);
}
void BM_CheckBytesFull(benchmark::State& state) { check_alone(state, "full.dat"); }
void BM_CheckBytesFullFault(benchmark::State& state) { check_alone(state, "full-fault.dat"); }

BENCHMARK(BM_LspChangeToDiagnosticsFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckBytesFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspChangeAndHoverFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspChangeToDiagnosticsFullFault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckBytesFullFault)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LspTenThousandSmallDocuments)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talkmill
