// The check's one sequence: load with the trace, compile, find, replay,
// then the word pass and the stats for a file that loads.
#include "check/analysis/pipeline.h"

#include <cerrno>

#include "driver/run.h"

namespace talkmill {

namespace {

// The runs of a file that did not load: each one stops at the load.
RunsReport runs_of_a_failed_load() {
    RunsReport runs;
    // Nothing is replayed here, so the whole seed range counts as failing while the per-template
    // endings and next seeds keep their defaults: no template ended these runs.
    runs.failing_runs = SEED_COUNT;
    return runs;
}

bool out_of_memory(LoadFault fault) {
    return fault == LoadFault::CLASS_OUT_OF_MEMORY || fault == LoadFault::PHRASE_OUT_OF_MEMORY ||
           fault == LoadFault::WORD_OUT_OF_MEMORY;
}

// Each early return leaves the later members null or empty, so a caller has to test report, runs,
// printed and stats before using them.
template <typename Load>
CheckResult check_loaded_by(Load load, const CheckSettings& settings) {
    CheckResult result;
    result.store = std::make_unique<PhraseStore>();
    result.trace = std::make_unique<LoadTrace>();
    result.now = settings.now;
    result.first_seed = seed_from_time(settings.now);
    // Library calls set errno on failure but need not clear it on success, so a stale value could
    // pass for this load's; it is copied right after the load, before another call can change it.
    errno = 0;
    result.load = load(*result.store, *result.trace);
    result.read_errno = errno;
    if (check_failed(result)) {
        return result;
    }
    const bool loaded = result.load.fault == LoadFault::NONE;
    const bool one_run = settings.one_run >= 0;
    if (loaded) {
        // The cast keeps the low 16 bits, so one_run has to be at most 65535: 65536 would compile
        // the templates of seed 0.
        result.compiled =
            one_run ? compile_run_templates(*result.store, static_cast<uint16_t>(settings.one_run))
                    : compile_templates(*result.store);
    }
    if (one_run || !settings.findings) {
        return result;
    }
    // Made in place on the heap, never on the stack.
    result.report.reset(
        new CheckReport(check_loaded(*result.store, *result.trace, result.load, result.compiled)));
    if (!settings.runs) {
        if (settings.listed) {
            list_findings(*result.report);
        }
        return result;
    }
    // The new expression builds the report directly in its heap storage, where make_unique would
    // first need a temporary on the stack.
    result.runs.reset(new RunsReport(loaded ? replay_all_runs(result.compiled, result.first_seed)
                                            : runs_of_a_failed_load()));
    if (loaded) {
        result.printed = std::make_unique<WordsPrinted>();
        // replay_words clears and fills printed, which add_unprinted_words then reads, so the two
        // cannot trade places.
        replay_words(*result.report, *result.store, result.compiled, *result.printed);
        add_unprinted_words(*result.report, *result.store, *result.trace, *result.printed);
        if (settings.stats) {
            result.stats =
                std::make_unique<RunStats>(compute_stats(*result.store, result.compiled));
        }
    }
    // Listing comes last so that the unprinted words added above are rendered with the other
    // findings.
    if (settings.listed) {
        list_findings(*result.report);
    }
    return result;
}

}  // namespace

// Other load faults are findings about the file, and its check still goes on to a report.
bool check_failed(const CheckResult& result) {
    return result.load.fault == LoadFault::READ_ERROR || out_of_memory(result.load.fault);
}

CheckResult check_stream(FILE* file, const CheckSettings& settings) {
    return check_loaded_by(
        [file](PhraseStore& store, LoadTrace& trace) { return load_traced(store, file, trace); },
        settings);
}

CheckResult check_bytes(std::string_view bytes, const CheckSettings& settings) {
    return check_loaded_by(
        [bytes](PhraseStore& store, LoadTrace& trace) { return load_traced(store, bytes, trace); },
        settings);
}

}  // namespace talkmill
