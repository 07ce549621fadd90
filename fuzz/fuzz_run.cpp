// Fuzzes a whole run in-process: the program's loader and 20 expansions on a
// fresh store, with the run's end turned into an exception.
#include <cstdio>
#include <memory>

#include "check/replay.h"
#include "driver/run.h"
#include "driver/run_end.h"
#include "fuzz_input.h"
#include "generation/expansion.h"
#include "phrase_data/loader.h"

namespace {

struct RunEnded {
    int status;
};

[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

FILE* sink = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talkmill::set_run_end_hook(throw_run_ended);
    sink = talkmill::open_sink();
    stderr = sink;  // the run's messages; sanitizer reports still reach descriptor 2
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = talkmill::fuzz::open_input_file(data, size);
    if (file == nullptr) {
        return 0;
    }
    auto store = std::make_unique<talkmill::PhraseStore>();
    talkmill::RandomSource source;
    talkmill::random_seed(source, talkmill::fuzz::input_seed(data, size));
    try {
        talkmill::load_phrase_file(*store, file);
        for (int i = 0; i < talkmill::PHRASES_PER_RUN; ++i) {
            talkmill::expand_random_phrase(*store, source, sink);
        }
    } catch (const RunEnded&) {
    }
    std::fclose(file);
    return 0;
}
