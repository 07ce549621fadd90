// The data files that make_data writes, as the in-process benchmarks find them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "check/analysis/pipeline.h"
#include "phrase_data/loader.h"

namespace talkmill::bench {

// Where make_data's file name is: in the TALKMILL_BENCH_DATA directory.
inline std::string data_path(const char* name) {
    const char* dir = std::getenv("TALKMILL_BENCH_DATA");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

// Loads make_data's file name into store; false, the benchmark skipped, when it is missing.
inline bool load_data(benchmark::State& state, const char* name, PhraseStore& store) {
    FILE* file = std::fopen(data_path(name).c_str(), "r");
    if (file == nullptr) {
        state.SkipWithError("no data file: run make_data first");
        return false;
    }
    load_store(store, file);
    std::fclose(file);
    return true;
}

// The time from which the benchmarks' checks name their seeds.
inline constexpr time_t CHECK_NOW = 1'800'000'000;

// The whole check of make_data's file name as talkmill-check reads it, with
// the stats when asked; false, the benchmark skipped, when it is missing.
inline bool check_data(benchmark::State& state, const char* name, CheckResult& result,
                       bool stats = false) {
    FILE* file = std::fopen(data_path(name).c_str(), "r");
    if (file == nullptr) {
        state.SkipWithError("no data file: run make_data first");
        return false;
    }
    result = check_stream(file, {.now = CHECK_NOW, .stats = stats});
    std::fclose(file);
    return true;
}

}  // namespace talkmill::bench
