// The phrases of the runs in process, beside the whole check of the same
// file: a sample on the typical and the full-capacity file, and every
// phrase of one template on the typical file and on the files that make
// the stats work hardest; and every template's at once. And the listings as
// the playground's module makes them: the check of the bytes, the listing
// written as JSON and that JSON read back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "bench_data.h"
#include "check/analysis/phrases.h"
#include "check/analysis/pipeline.h"
#include "check/lsp/lsp_server.h"
#include "check/output/phrases_report.h"

namespace talkmill {
namespace {

void sample_of(benchmark::State& state, const char* name) {
    CheckResult checked;
    if (!bench::check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sample_phrases(checked, SAMPLE_SIZE).size());
    }
}

void phrases_of(benchmark::State& state, const char* name) {
    CheckResult checked;
    if (!bench::check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(template_phrases(checked, 0).distinct);
    }
}

// Every template's phrases at once, counted, as a caller that wants them all gets them.
void every_of(benchmark::State& state, const char* name) {
    CheckResult checked;
    if (!bench::check_data(state, name, checked)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(every_template_phrases(checked, 0).size());
    }
}

// The module's listing of the file: a sample of count phrases, or (for none)
// the phrases of its first template; the same calls, JSON both ways included.
void as_module(benchmark::State& state, const char* name, uint32_t count) {
    std::ifstream in(bench::data_path(name), std::ios::binary);
    if (!in) {
        state.SkipWithError("no data file: run make_data first");
        return;
    }
    std::ostringstream read;
    read << in.rdbuf();
    const std::string bytes = read.str();
    uint64_t line = 1;
    for (size_t at = 0; at < bytes.size() && bytes[at] != '?'; ++line) {
        const size_t end = bytes.find('\n', at);
        at = end == std::string::npos ? bytes.size() : end + 1;
    }
    const PhrasesAsked asked = {.sample = count, .line = count > 0 ? 0 : line, .json = true};
    FILE* err = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        const CheckResult checked = check_bytes(bytes, {.now = bench::CHECK_NOW});
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        write_phrases(checked, "talkmill.dat", "talkmill.dat", asked, out, err);
        std::fclose(out);
        benchmark::DoNotOptimize(nlohmann::json::parse(text, text + size).size());
        std::free(text);
    }
    std::fclose(err);
}

// A hover at character of the file's first line, again and again after the
// first: on a template (its phrases) or on a placeholder (its class's stats).
void hover_of(benchmark::State& state, const char* name, int character) {
    std::ifstream in(bench::data_path(name), std::ios::binary);
    if (!in) {
        state.SkipWithError("no data file: run make_data first");
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    using nlohmann::json;
    FILE* sink = std::fopen("/dev/null", "w");
    LspServer server;
    server.settings.clock = [] { return bench::CHECK_NOW; };
    handle_message(server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", sink);
    const char* uri = "file:///bench/talkmill.dat";
    handle_message(
        server,
        json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params",
              {{"textDocument",
                {{"uri", uri}, {"languageId", "talkmill"}, {"version", 1}, {"text", text.str()}}}}}}
            .dump(),
        sink);
    const std::string hover = json{{"jsonrpc", "2.0"},
                                   {"id", 2},
                                   {"method", "textDocument/hover"},
                                   {"params",
                                    {{"textDocument", {{"uri", uri}}},
                                     {"position", {{"line", 0}, {"character", character}}}}}}
                                  .dump();
    handle_message(server, hover, sink);
    for (auto _ : state) {
        handle_message(server, hover, sink);
    }
    std::fclose(sink);
}

void BM_HoverTemplateTypical(benchmark::State& state) { hover_of(state, "typical.dat", 0); }
void BM_HoverPlaceholderTypical(benchmark::State& state) { hover_of(state, "typical.dat", 12); }

void BM_SampleTypical(benchmark::State& state) { sample_of(state, "typical.dat"); }
void BM_SampleFull(benchmark::State& state) { sample_of(state, "full.dat"); }
void BM_PhrasesTypical(benchmark::State& state) { phrases_of(state, "typical.dat"); }
void BM_PhrasesEqualWords(benchmark::State& state) { phrases_of(state, "equal-words.dat"); }
void BM_PhrasesDistinctWords(benchmark::State& state) { phrases_of(state, "distinct-words.dat"); }
void BM_PhrasesTwoLengths(benchmark::State& state) { phrases_of(state, "two-lengths.dat"); }
void BM_PhrasesCutApart(benchmark::State& state) { phrases_of(state, "cut-apart.dat"); }

void BM_SampleTypicalAsModule(benchmark::State& state) {
    as_module(state, "typical.dat", SAMPLE_SIZE);
}
void BM_PhrasesTypicalAsModule(benchmark::State& state) { as_module(state, "typical.dat", 0); }

void BM_EveryTemplateTypical(benchmark::State& state) { every_of(state, "typical.dat"); }
void BM_EveryTemplateFull(benchmark::State& state) { every_of(state, "full.dat"); }

BENCHMARK(BM_SampleTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesEqualWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesDistinctWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTwoLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesCutApart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleTypicalAsModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTypicalAsModule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTemplateTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTemplateFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverTemplateTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverPlaceholderTypical)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talkmill
