// Fuzzes a whole run in-process, exactly as the program runs it: loading,
// the 20 phrases, the messages and the output, into /dev/null.
#include <fcntl.h>

#include <cstdio>
#include <memory>

#include "driver/run.h"
#include "fuzz_input.h"

namespace {

talkmill::RunStreams streams;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    streams.out = streams.err = open("/dev/null", O_WRONLY);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = talkmill::fuzz::open_input_file(data, size);
    if (file == nullptr) {
        return 0;
    }
    auto store = std::make_unique<talkmill::PhraseStore>();
    talkmill::run_on_file(*store, talkmill::fuzz::input_seed(data, size), file, streams);
    std::fclose(file);
    return 0;
}
