// Fuzzes the language server over a whole message stream: the framing, the
// JSON-RPC dispatch, the session's phases, the documents' edits in both
// position encodings and every request on them.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "check/lsp/lsp_server.h"

namespace {

FILE* sink = nullptr;

time_t fixed_clock() { return 1'800'000'000; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = std::fopen("/dev/null", "w");
    return sink == nullptr ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (in == nullptr) {
        return 0;
    }
    talkmill::serve_lsp(in, sink, {.clock = fixed_clock});
    std::fclose(in);
    return 0;
}
