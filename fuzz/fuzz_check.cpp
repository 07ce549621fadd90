// Fuzzes talkmill-check's analysis: the traced load, every finding, and the
// replay of the run that the input's seed gives.
#include <cstdio>
#include <memory>

#include "check/check.h"
#include "fuzz_input.h"

namespace {

FILE* sink = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = talkmill::open_sink();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = talkmill::fuzz::open_input_file(data, size);
    if (file == nullptr) {
        return 0;
    }
    auto store = std::make_unique<talkmill::PhraseStore>();
    auto trace = std::make_unique<talkmill::LoadTrace>();
    const talkmill::LoadResult load = talkmill::load_store(*store, file, trace.get());
    std::fclose(file);
    const talkmill::CheckReport report = talkmill::check_loaded(*store, *trace, load);
    talkmill::write_findings(report, "fuzz.dat", sink);
    if (load.fault == talkmill::LoadFault::NONE) {
        talkmill::replay_run(*store, talkmill::fuzz::input_seed(data, size), sink);
    }
    return 0;
}
