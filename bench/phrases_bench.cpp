// The phrases of the runs in process, beside the whole check of the same
// file: a sample on the typical and the full-capacity file, and every
// phrase of one template on the typical file and on the files that make
// the stats work hardest; and every template's at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "bench_data.h"
#include "check/analysis/phrases.h"
#include "check/analysis/pipeline.h"
#include "check/lsp/lsp_server.h"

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

void BM_EveryTemplateTypical(benchmark::State& state) { every_of(state, "typical.dat"); }
void BM_EveryTemplateFull(benchmark::State& state) { every_of(state, "full.dat"); }

BENCHMARK(BM_SampleTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesEqualWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesDistinctWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesTwoLengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhrasesCutApart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTemplateTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryTemplateFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverTemplateTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverPlaceholderTypical)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talkmill
