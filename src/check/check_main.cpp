// talkmill-check: tells a data file's author what the file will do before
// anyone runs it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "check/findings.h"
#include "check/json_report.h"
#include "check/options.h"
#include "check/replay.h"
#include "check/report.h"
#include "check/stats.h"
#include "driver/data_file.h"
#include "driver/run.h"
#include "generation/compiled_template.h"

namespace talkmill {
namespace {

constexpr const char* STANDARD_INPUT_SHOWN = "<stdin>";

bool out_of_memory(LoadFault fault) {
    return fault == LoadFault::CLASS_OUT_OF_MEMORY || fault == LoadFault::PHRASE_OUT_OF_MEMORY ||
           fault == LoadFault::WORD_OUT_OF_MEMORY;
}

FILE* open_input(const char* name) {
    return std::string_view(name) == STANDARD_INPUT_NAME ? stdin : std::fopen(name, "r");
}

// The runs of a file that did not load: each one stops at the load.
RunsReport runs_of_a_failed_load() {
    RunsReport runs;
    runs.failing_runs = SEED_COUNT;
    return runs;
}

// Checks one file; its exit status, EXIT_TROUBLE when the checker itself
// failed. With --format=json the file's object follows the ones written so
// far, counted in json_written, in place of its lines of text. The tables
// go on the heap, made in place there, so that the checker runs on the
// program's small stack.
int check_file(const char* name, const CheckOptions& options, time_t now, size_t& json_written) {
    const bool from_input = std::string_view(name) == STANDARD_INPUT_NAME;
    const char* shown = from_input ? STANDARD_INPUT_SHOWN : name;
    const PreviewCommand preview = {options.program, name};
    FILE* file = open_input(name);
    if (file == nullptr) {
        std::fprintf(stderr, "talkmill-check: cannot open %s: %s\n", shown, std::strerror(errno));
        return EXIT_TROUBLE;
    }
    const auto store = std::make_unique<PhraseStore>();
    const auto trace = std::make_unique<LoadTrace>();
    errno = 0;
    const LoadResult load = load_traced(*store, file, *trace);
    const int read_errno = errno;
    if (!from_input) {
        std::fclose(file);
    }
    if (load.fault == LoadFault::READ_ERROR) {
        std::fprintf(stderr, "talkmill-check: cannot read %s: %s\n", shown,
                     std::strerror(read_errno));
        return EXIT_TROUBLE;
    }
    if (out_of_memory(load.fault)) {
        std::fprintf(stderr, "talkmill-check: out of memory loading %s\n", shown);
        return EXIT_TROUBLE;
    }
    if (options.dump) {
        dump_store(*store, stdout);
    }
    const bool loaded = load.fault == LoadFault::NONE;
    const CompiledTemplates compiled = loaded ? compile_templates(*store) : CompiledTemplates{};
    const std::unique_ptr<CheckReport> report(
        new CheckReport(check_loaded(*store, *trace, load, compiled)));
    const std::unique_ptr<RunsReport> runs(new RunsReport(
        loaded ? replay_all_runs(compiled, seed_from_time(now)) : runs_of_a_failed_load()));
    std::unique_ptr<RunStats> stats;
    if (loaded) {
        const auto printed = std::make_unique<WordsPrinted>();
        replay_words(*report, *store, compiled, *printed);
        add_unprinted_words(*report, *store, *trace, *printed);
        if (options.stats) {
            stats = std::make_unique<RunStats>(compute_stats(*store));
        }
    }
    if (options.json) {
        const std::string object = json_file_text(
            {shown, *store, *trace, load, *report, *runs, stats.get(), now, preview});
        if (json_written++ > 0) {
            std::fwrite(JSON_SEPARATOR.data(), 1, JSON_SEPARATOR.size(), stdout);
        }
        std::fwrite(object.data(), 1, object.size(), stdout);
    } else {
        write_findings(*report, *runs, shown, now, preview, stdout);
        if (stats) {
            write_stats(*store, *trace, *stats, shown, stdout);
        }
    }
    if (!flush_output()) {
        return EXIT_TROUBLE;
    }
    write_summary(*store, *report, runs->failing_runs, shown, stderr);
    const bool failed = report->errors > 0 || (options.strict && report->warnings > 0);
    return failed ? EXIT_FINDINGS : EXIT_CLEAN;
}

// The program's run with FILE in the place of its data file: one that cannot
// be opened goes to the run as the program's own failed open does.
int preview(const CheckOptions& options) {
    const char* name = options.files.empty() ? DATA_FILE_NAME : options.files[0];
    FILE* file = open_input(name);
    auto store = std::make_unique<PhraseStore>();
    const int status = run_on_file(*store, options.preview_seed, file);
    if (file != nullptr) {
        std::fclose(file);
    }
    return status;
}

int run(int argc, char** argv) {
    CheckOptions options;
    if (const std::optional<int> status = parse_options(argc, argv, TALKMILL_VERSION, options)) {
        return *status;
    }
    if (options.preview) {
        return preview(options);
    }
    if (options.files.empty()) {
        options.files.push_back(DATA_FILE_NAME);
    }
    const time_t now = std::time(nullptr);
    int worst = EXIT_CLEAN;
    if (options.json) {
        const std::string head = json_document_head();
        std::fwrite(head.data(), 1, head.size(), stdout);
    }
    size_t json_written = 0;
    for (const char* name : options.files) {
        const int status = check_file(name, options, now, json_written);
        worst = std::max(worst, status);
        if (std::ferror(stdout) != 0) {
            return worst;  // nothing more can be written
        }
    }
    if (options.json) {
        const std::string tail = json_document_tail();
        std::fwrite(tail.data(), 1, tail.size(), stdout);
        if (!flush_output()) {
            return EXIT_TROUBLE;
        }
    }
    return worst;
}

}  // namespace
}  // namespace talkmill

namespace {

// Ends the check when memory runs out, where throwing could itself need memory
// that is not there.
[[noreturn]] void out_of_memory() {
    std::fputs("talkmill-check: out of memory\n", stderr);
    std::exit(talkmill::EXIT_TROUBLE);
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    try {
        return talkmill::run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "talkmill-check: %s\n", failure.what());
    }
    return talkmill::EXIT_TROUBLE;
}
