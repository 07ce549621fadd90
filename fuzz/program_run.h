// The program's run of one seed expanded into a stream, as the fuzz targets
// and the tests hold the checker's replay to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "generation/expansion.h"
#include "generation/output_sink.h"
#include "generation/phrase_run.h"
#include "phrase_data/phrase_store.h"

namespace talkmill::fuzz {

namespace detail {

inline constexpr size_t RUN_BUFFER_SIZE = 1024;

// Hands what the run printed on to the stream behind the sink.
inline bool drain_to_stream(OutputSink& sink) {
    const bool written =
        std::fwrite(sink.data, 1, sink.size, static_cast<FILE*>(sink.owner)) == sink.size;
    sink.size = 0;
    return written;
}

}  // namespace detail

// A stream that discards what is written to it; null when none can be opened.
inline FILE* open_sink() { return std::fopen("/dev/null", "w"); }

// Runs the program's phrases for seed into sink; the result of the expansion
// that ended the run, or NONE for a complete run.
inline ExpansionResult program_run(const PhraseStore& store, uint16_t seed, FILE* sink) {
    std::array<char, detail::RUN_BUFFER_SIZE> buffer;
    OutputSink out{buffer.data(), 0, buffer.size(), detail::drain_to_stream, sink};
    const ExpansionResult result = run_phrases(store, seed, out);
    if (!detail::drain_to_stream(out) && result.fault == ExpansionFault::NONE) {
        return {ExpansionFault::WRITE_FAILED, 0, {}};
    }
    return result;
}

}  // namespace talkmill::fuzz
