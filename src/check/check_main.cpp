// talkmill-check: tells a data file's author what the file will do before
// anyone runs it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "check/check.h"
#include "check/json_report.h"
#include "check/stats.h"
#include "driver/data_file.h"

namespace {

constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_FINDINGS = 1;
constexpr int EXIT_TROUBLE = 2;

constexpr const char* USAGE = "usage: talkmill-check [--dump] [--runs] [--strict] [FILE]\n";
constexpr const char* HELP =
    "Checks a talkmill data file (by default talkmill.dat in the current directory)\n"
    "and reports, one per line, what will stop a run (error) and what is probably\n"
    "not what its author meant (warning), as FILE:LINE: error: TEXT.\n"
    "\n"
    "  --dump     first write the listing of the loaded classes and their words\n"
    "  --runs     replay all 65536 runs that the seed allows and count the failing ones\n"
    "  --strict   exit 1 on warnings too\n"
    "  --stats    report what all 65536 runs print: templates, words, distinct outputs\n"
    "  --format=json  write findings, runs and report as one JSON document\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 no errors, 1 errors (or warnings with --strict), 2 the file\n"
    "cannot be read or the usage is wrong.\n";

struct Options {
    bool dump = false;
    bool runs = false;
    bool strict = false;
    bool stats = false;
    bool json = false;
    const char* file = talkmill::DATA_FILE_NAME;
};

// Parses the command line into options; returns -1 to go on, or an exit status.
int parse_options(int argc, char** argv, Options& options) {
    bool have_file = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!options_ended && word.size() > 1 && word[0] == '-') {
            if (word == "--") {
                options_ended = true;
            } else if (word == "--dump") {
                options.dump = true;
            } else if (word == "--runs") {
                options.runs = true;
            } else if (word == "--strict") {
                options.strict = true;
            } else if (word == "--stats") {
                options.stats = true;
            } else if (word == "--format=json" || word == "--format=text") {
                options.json = word == "--format=json";
            } else if (word == "--help") {
                std::fputs(USAGE, stdout);
                std::fputs(HELP, stdout);
                return EXIT_CLEAN;
            } else if (word == "--version") {
                std::printf("talkmill-check %s\n", TALKMILL_VERSION);
                return EXIT_CLEAN;
            } else {
                std::fprintf(stderr, "talkmill-check: unknown option %s\n%s", argv[i], USAGE);
                return EXIT_TROUBLE;
            }
        } else if (have_file) {
            std::fprintf(stderr, "talkmill-check: more than one FILE\n%s", USAGE);
            return EXIT_TROUBLE;
        } else {
            options.file = argv[i];
            have_file = true;
        }
    }
    if (options.json && options.dump) {
        std::fprintf(stderr, "talkmill-check: --dump writes text, not JSON\n%s", USAGE);
        return EXIT_TROUBLE;
    }
    return -1;
}

// Over all runs: the words no run prints, the replay and the report, then
// everything written as text or as one JSON document.
void write_report(const Options& options, const talkmill::PhraseStore& store,
                  const talkmill::LoadTrace& trace, talkmill::LoadResult load,
                  talkmill::CheckReport& report) {
    const bool loaded = load.fault == talkmill::LoadFault::NONE;
    std::optional<talkmill::RunStats> stats;
    if (loaded) {
        stats = talkmill::compute_stats(
            store, options.stats ? talkmill::StatsDepth::FULL : talkmill::StatsDepth::WORDS);
        talkmill::add_findings(report, talkmill::unprinted_word_findings(store, trace, *stats));
    }
    std::optional<talkmill::RunsReport> runs;
    if (options.runs) {
        runs = loaded ? talkmill::replay_all_runs(store) : talkmill::RunsReport{};
    }
    const talkmill::RunStats* full_stats = options.stats && stats ? &*stats : nullptr;
    if (options.json) {
        const std::string document = talkmill::json_document(
            {{options.file, store, trace, load, report, runs ? &*runs : nullptr, full_stats}});
        std::fwrite(document.data(), 1, document.size(), stdout);
        return;
    }
    talkmill::write_findings(report, options.file, stdout);
    if (runs) {
        talkmill::write_runs(*runs, trace, load, options.file, stdout);
    }
    if (full_stats != nullptr) {
        talkmill::write_stats(store, trace, *full_stats, options.file, stdout);
    }
}

int check(const Options& options) {
    FILE* file = std::fopen(options.file, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "talkmill-check: cannot open %s: %s\n", options.file,
                     std::strerror(errno));
        return EXIT_TROUBLE;
    }
    auto store = std::make_unique<talkmill::PhraseStore>();
    auto trace = std::make_unique<talkmill::LoadTrace>();
    const talkmill::LoadResult load = talkmill::load_store(*store, file, trace.get());
    const int read_errno = errno;
    std::fclose(file);
    if (load.fault == talkmill::LoadFault::READ_ERROR) {
        std::fprintf(stderr, "talkmill-check: cannot read %s: %s\n", options.file,
                     std::strerror(read_errno));
        return EXIT_TROUBLE;
    }
    if (options.dump) {
        talkmill::dump_store(*store, stdout);
    }
    talkmill::CheckReport report = talkmill::check_loaded(*store, *trace, load);
    write_report(options, *store, *trace, load, report);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "talkmill-check: cannot write standard output\n");
        return EXIT_TROUBLE;
    }
    std::fprintf(stderr,
                 "%s: %d/%d classes, %d/%d templates, %d/%d words; %d error%s, %d warning%s\n",
                 options.file, store->class_count, talkmill::MAX_CLASSES, store->phrase_count,
                 talkmill::MAX_PHRASES, store->word_count, talkmill::MAX_WORDS, report.errors,
                 report.errors == 1 ? "" : "s", report.warnings, report.warnings == 1 ? "" : "s");
    const bool failed = report.errors > 0 || (options.strict && report.warnings > 0);
    return failed ? EXIT_FINDINGS : EXIT_CLEAN;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parse_options(argc, argv, options);
    return status >= 0 ? status : check(options);
}
