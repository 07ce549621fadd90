// In-process timings of loading and expansion on the files that make_data
// writes; the directory comes from the TALKMILL_BENCH_DATA variable.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "driver/messages.h"
#include "generation/phrase_run.h"
#include "phrase_data/loader.h"

namespace talkmill {
namespace {

// Times loading and expansion apart. load_file puts the whole path from opening the file to
// closing it inside the timed loop, while expand_file loads once beforehand and then times run
// after run on the same store. Each BM_ function only fixes the file name, and a file that cannot
// be opened or loaded ends its benchmark early.
constexpr size_t SINK_SIZE = 64 * 1024;

// Returning true lets the expansion go on as if the bytes had been written, so no output cost
// enters the timing.
bool discard(OutputSink& sink) {
    sink.size = 0;
    return true;
}

using bench::data_path;

// The text of a load fault's message.
std::string fault_text(const LoadResult& result) {
    // load_message picks the message and sets fill, so it has to run before the text is composed
    // from both.
    MessageFill fill;
    const Message message = load_message(result, fill);
    std::array<char, MESSAGE_BUFFER_SIZE> text{};
    return std::string(text.data(), compose_message_text(message, fill, text));
}

void load_file(benchmark::State& state, const char* name) {
    const std::string path = data_path(name);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            // SkipWithError does not leave the loop by itself, so a return must follow.
            state.SkipWithError("no data file: run make_data first");
            return;
        }
        // A new store for each load keeps one iteration's records out of the next, at the cost of
        // timing the allocation too.
        auto store = std::make_unique<PhraseStore>();
        const LoadResult result = load_store(*store, file);
        std::fclose(file);
        if (result.fault != LoadFault::NONE) {
            state.SkipWithError(fault_text(result).c_str());
            return;
        }
        benchmark::DoNotOptimize(store->word_count);
    }
}

void expand_file(benchmark::State& state, const char* name) {
    auto store = std::make_unique<PhraseStore>();
    if (!bench::load_data(state, name, *store)) {
        return;
    }
    std::vector<char> buffer(SINK_SIZE);
    OutputSink sink{buffer.data(), 0, buffer.size(), discard};
    uint16_t seed = 0;
    for (auto _ : state) {
        // The seed wraps from 65535 to 0, so a long timing goes through all 65,536 runs and starts
        // over.
        benchmark::DoNotOptimize(run_phrases(*store, seed++, sink).fault);
        // Drops what the run left in the buffer; otherwise the next run would start with it partly
        // filled.
        sink.size = 0;
    }
}

void BM_LoadFull(benchmark::State& state) { load_file(state, "full.dat"); }
void BM_LoadTypical(benchmark::State& state) { load_file(state, "typical.dat"); }
void BM_LoadComments(benchmark::State& state) { load_file(state, "comments.dat"); }
void BM_ExpandTypical(benchmark::State& state) { expand_file(state, "typical.dat"); }
void BM_ExpandFull(benchmark::State& state) { expand_file(state, "full.dat"); }

BENCHMARK(BM_LoadFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadComments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandFull)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talkmill

BENCHMARK_MAIN();
