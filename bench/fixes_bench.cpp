// In-process timings of the quick fixes on files as full as the tables
// allow, written so that every template line needs fixing: the cost an
// editor's request for code actions meets at worst.
#include <benchmark/benchmark.h>

#include <string>

#include "check/analysis/pipeline.h"
#include "check/edits/fixes.h"

namespace talkmill {
namespace {

constexpr int CLASSES = 100;
constexpr int WORDS_PER_CLASS = 20;
constexpr int TEMPLATES = 1000;
constexpr size_t TEMPLATE_BYTES = 490;  // under the 499 bytes of a record

// A full file whose templates are filled with placeholders named by name(k).
template <typename Name>
std::string full_file(const std::string& header_suffix, Name name) {
    std::string bytes;
    for (int t = 0; t < TEMPLATES; ++t) {
        std::string line = "?";
        for (int k = t; line.size() + name(k % CLASSES).size() + 3 < TEMPLATE_BYTES; ++k) {
            line += "[" + name(k % CLASSES) + "] ";
        }
        bytes += line + "\n";
    }
    for (int k = 0; k < CLASSES; ++k) {
        bytes += "*class" + std::to_string(k) + header_suffix + "\n";
        for (int w = 0; w < WORDS_PER_CLASS; ++w) {
            bytes += "w" + std::to_string(w) + "\n";
        }
    }
    return bytes;
}

void fixes(benchmark::State& state, const std::string& bytes) {
    const CheckResult result = check_bytes(bytes, {});
    size_t edits = 0;
    for (auto _ : state) {
        const std::vector<QuickFix> found = quick_fixes(result, bytes);
        edits = 0;
        for (const QuickFix& fix : found) {
            edits += fix.edits.size();
        }
        benchmark::DoNotOptimize(edits);
    }
    state.counters["edits"] = static_cast<double>(edits);
}

// The check of the file the fixes are found on, for scale.
void check(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        const CheckResult result = check_bytes(bytes, {});
        benchmark::DoNotOptimize(result.report->errors);
    }
}

std::string blank_names_file() {
    return full_file(" ", [](int k) { return "class" + std::to_string(k) + " "; });
}
std::string misspelt_names_file() {
    return full_file("", [](int k) { return "Class" + std::to_string(k); });
}

// Every class name ends in a blank that every placeholder writes too.
void BM_QuickFixesBlankNames(benchmark::State& state) { fixes(state, blank_names_file()); }

// Every placeholder misspells its class name in letter case: a did-you-mean each.
void BM_QuickFixesMisspeltNames(benchmark::State& state) { fixes(state, misspelt_names_file()); }

void BM_CheckBlankNames(benchmark::State& state) { check(state, blank_names_file()); }
void BM_CheckMisspeltNames(benchmark::State& state) { check(state, misspelt_names_file()); }

BENCHMARK(BM_CheckBlankNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckMisspeltNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickFixesBlankNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickFixesMisspeltNames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talkmill
