// talkmill-check: tells a data file's author what the file will do before
// anyone runs it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/edits/fix_file.h"
#include "check/edits/opened_file.h"
#include "check/lsp/lsp_server.h"
#include "check/options.h"
#include "check/output/explain_report.h"
#include "check/output/json_report.h"
#include "check/output/phrases_report.h"
#include "check/output/report.h"
#include "driver/data_file.h"
#include "driver/run.h"

namespace talkmill {
namespace {

constexpr const char* STANDARD_INPUT_SHOWN = "<stdin>";

FILE* open_input(const char* name) {
    return std::string_view(name) == STANDARD_INPUT_NAME ? stdin : std::fopen(name, "r");
}

// A file as the command line names it, and as the checker's lines show it.
struct NamedFile {
    const char* name;
    const char* shown;
};

NamedFile named_file(const char* name) {
    return {name, std::string_view(name) == STANDARD_INPUT_NAME ? STANDARD_INPUT_SHOWN : name};
}

void report_open_error(const char* shown) {
    std::fprintf(stderr, "talkmill-check: cannot open %s: %s\n", shown, std::strerror(errno));
}

void report_read_error(const char* shown, int error) {
    std::fprintf(stderr, "talkmill-check: cannot read %s: %s\n", shown, std::strerror(error));
}

// True when the check was done; else says why not.
bool check_done(const CheckResult& result, const char* shown) {
    if (result.load.fault == LoadFault::READ_ERROR) {
        report_read_error(shown, result.read_errno);
        return false;
    }
    if (check_failed(result)) {
        std::fprintf(stderr, "talkmill-check: out of memory loading %s\n", shown);
        return false;
    }
    return true;
}

// The exit status that a check's findings give.
int findings_status(const CheckResult& result, const CheckOptions& options) {
    const bool failed =
        result.report->errors > 0 || (options.strict && result.report->warnings > 0);
    return failed ? EXIT_FINDINGS : EXIT_CLEAN;
}

// The check of a file read as a stream; none when it cannot be opened or
// read, or the check failed, which it says.
std::optional<CheckResult> check_named(const NamedFile& named, const CheckSettings& settings) {
    FILE* file = open_input(named.name);
    if (file == nullptr) {
        report_open_error(named.shown);
        return std::nullopt;
    }
    CheckResult result = check_stream(file, settings);
    if (file != stdin) {
        std::fclose(file);
    }
    if (!check_done(result, named.shown)) {
        return std::nullopt;
    }
    return result;
}

// Writes what a check of one file found, and gives its exit status,
// EXIT_TROUBLE when the output failed. With --format=json the file's object
// follows the ones written so far, counted in json_written, in place of its
// lines of text.
int write_check(const CheckResult& result, const NamedFile& named, const CheckOptions& options,
                size_t& json_written) {
    const PreviewCommand preview = {options.program, named.name};
    if (options.dump) {
        dump_store(*result.store, stdout);
    }
    if (options.json) {
        if (json_written++ > 0) {
            std::fwrite(JSON_SEPARATOR.data(), 1, JSON_SEPARATOR.size(), stdout);
        }
        write_json_file(result, named.shown, preview, stdout);
    } else {
        write_report(result, named.shown, preview, stdout);
    }
    if (!flush_output()) {
        return EXIT_TROUBLE;
    }
    write_summary(result, named.shown, stderr);
    return findings_status(result, options);
}

// The checker's message for a file that cannot be read, mended or written.
void report_file_fault(const FileError& fault, const char* shown, bool fixing) {
    const char* verb = fixing ? "fix" : "diff";
    const auto say = [shown, verb](const char* why) {
        std::fprintf(stderr, "talkmill-check: cannot %s %s: %s\n", verb, shown, why);
    };
    switch (fault.fault) {
        case FileFault::NONE:
            break;
        case FileFault::OPEN:
            errno = fault.error;
            report_open_error(shown);
            break;
        case FileFault::READ:
            report_read_error(shown, fault.error);
            break;
        case FileFault::DIRECTORY:
            say("it is a directory");
            break;
        case FileFault::FIFO:
            say("it is a FIFO or a socket, not a regular file");
            break;
        case FileFault::DEVICE:
            say("it is a device, not a regular file");
            break;
        case FileFault::HARD_LINKS:
            std::fprintf(stderr,
                         "talkmill-check: cannot fix %s: it has %llu names (hard links), which a "
                         "new file would part; --in-place writes into the file itself\n",
                         shown, static_cast<unsigned long long>(fault.links));
            break;
        case FileFault::READ_ONLY:
            say("it is read-only");
            break;
        case FileFault::OWNER:
            std::fprintf(stderr,
                         "talkmill-check: cannot fix %s: a new file cannot keep its owner and "
                         "group (%s); --in-place writes into the file itself\n",
                         shown, std::strerror(fault.error));
            break;
        case FileFault::MODE:
            say("a new file cannot keep its mode bits; --in-place writes into the file itself");
            break;
        case FileFault::ATTRIBUTES:
            std::fprintf(stderr,
                         "talkmill-check: cannot fix %s: a new file cannot keep its ACL and "
                         "extended attributes: %s\n",
                         shown, std::strerror(fault.error));
            break;
        case FileFault::CHANGED:
            say("it changed while it was being fixed, so it was left as it is");
            break;
        case FileFault::WRITE:
            std::fprintf(stderr, "talkmill-check: cannot write %s: %s\n", shown,
                         std::strerror(fault.error));
            break;
        case FileFault::IN_USE:
            say("another program has it open and could write to it meanwhile, so it was left as "
                "it is");
            break;
        case FileFault::NO_ROOM:
            say("its file system cannot set room aside for the longer file first, so it was left "
                "as it is");
            break;
    }
}

// The summary of a file as --fix or --diff leaves it; --fix lists what it left.
void write_fixed_summary(const CheckResult& result, const char* shown,
                         const CheckOptions& options) {
    write_summary(result, shown, stderr);
    if (options.fix) {
        write_findings(result, shown, stderr);
    }
}

// Mends one open file with its quick fixes, or with --diff shows them, and
// says what it did; the status is that of the file as fixed, EXIT_TROUBLE
// when the checker failed.
int fix_opened(const OpenedFile& file, const char* shown, const CheckOptions& options, time_t now) {
    const FileFix fix = fix_opened_file(
        file, {.now = now, .diff = options.diff, .name = shown, .diff_out = stdout});
    switch (fix.fault) {
        case FixFault::NONE:
            break;
        case FixFault::READ:
            report_read_error(shown, fix.read_error);
            return EXIT_TROUBLE;
        case FixFault::COPY:
            // The fixes would be proved on bytes that are not the file's model.
            std::fprintf(stderr,
                         "talkmill-check: cannot %s %s: its lines in memory do not load as the "
                         "file does%s\n",
                         options.fix ? "fix" : "diff", shown,
                         options.fix ? ", so it was left as it is" : "");
            return EXIT_TROUBLE;
        case FixFault::FILE:
            report_file_fault(fix.file_error, shown, true);
            return EXIT_TROUBLE;
    }
    for (const FixedFinding& fixed : fix.fixed) {
        std::fprintf(stdout, "%s:%llu: fixed: %s\n", shown,
                     static_cast<unsigned long long>(fixed.line), fixed.title.c_str());
    }
    if (fix.edited && !flush_output()) {
        return EXIT_TROUBLE;
    }
    if (!check_done(fix.check, shown)) {
        return EXIT_TROUBLE;
    }
    write_fixed_summary(fix.check, shown, options);
    return findings_status(fix.check, options);
}

// A file that --fix or --diff did: as it was opened, and where it stands.
struct FileDone {
    struct stat status;
    std::string place;  // for --fix, which gives it a new inode
};

// Mends one file, or with --diff shows its mends, unless it is the same file
// as one already done (done holds them).
int fix_file(const NamedFile& named, const CheckOptions& options, time_t now,
             std::vector<FileDone>& done) {
    const char* shown = named.shown;
    const OpenFor mode = options.diff       ? OpenFor::READING
                         : options.in_place ? OpenFor::IN_PLACE
                                            : OpenFor::REPLACING;
    OpenedFile file = open_file(named.name, mode);
    int status = EXIT_CLEAN;
    if (file.fault.fault != FileFault::NONE) {
        report_file_fault(file.fault, shown, options.fix);
        status = EXIT_TROUBLE;
    } else if (std::none_of(done.begin(), done.end(), [&file](const FileDone& other) {
                   return same_file(other.status, file.status) ||
                          (!file.place.empty() && other.place == file.place);
               })) {
        done.push_back({file.status, file.place});
        status = fix_opened(file, shown, options, now);
    }
    close_file(file);
    return status;
}

// What the command line has done so far over its files.
struct FilesDone {
    size_t json_written = 0;      // the files' objects in the JSON document
    std::vector<FileDone> fixed;  // the files --fix or --diff did, each once
};

// One file of the command line: opened and checked, or fixed; what was
// found written; its exit status, EXIT_TROUBLE when the checker failed.
int do_file(const char* name, const CheckOptions& options, time_t now, FilesDone& done) {
    const NamedFile named = named_file(name);
    if (options.fix || options.diff) {
        return fix_file(named, options, now, done.fixed);
    }
    const std::optional<CheckResult> result =
        check_named(named, {.now = now, .stats = options.stats, .listed = false});
    if (!result) {
        return EXIT_TROUBLE;
    }
    if (options.sample > 0 || options.phrases_line > 0) {
        return write_phrases(*result, named.name, named.shown,
                             {options.sample, options.phrases_line, options.json});
    }
    return write_check(*result, named, options, done.json_written);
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

// The bytes of a file read whole, as the check of them; none when it cannot
// be opened or read, or the check failed, which it says.
std::optional<CheckResult> check_whole(const NamedFile& named, const CheckSettings& settings,
                                       std::string& bytes) {
    FILE* file = open_input(named.name);
    if (file == nullptr) {
        report_open_error(named.shown);
        return std::nullopt;
    }
    std::vector<char> block(STREAM_BLOCK_SIZE);
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        bytes.append(block.data(), got);
    }
    const int error = std::ferror(file) != 0 ? errno : 0;
    if (file != stdin) {
        std::fclose(file);
    }
    if (error != 0) {
        report_read_error(named.shown, error);
        return std::nullopt;
    }
    CheckResult result = check_bytes(bytes, settings);
    if (!check_done(result, named.shown)) {
        return std::nullopt;
    }
    return result;
}

// --explain or --find on the one file, checked without the replay or the
// findings, and for --explain with only its run's templates compiled; read
// whole for JSON, whose spans are told in the file's bytes.
int explain(const CheckOptions& options, time_t now) {
    const NamedFile named = named_file(options.files.empty() ? DATA_FILE_NAME : options.files[0]);
    const CheckSettings settings = {
        .now = now,
        .runs = false,
        .findings = false,
        .one_run = options.find != nullptr ? -1 : int32_t{options.explain_seed}};
    std::string bytes;
    const std::optional<CheckResult> result =
        options.json ? check_whole(named, settings, bytes) : check_named(named, settings);
    if (!result) {
        return EXIT_TROUBLE;
    }
    const ExplainAsked asked = {
        .seed = options.explain_seed,
        .find = options.find != nullptr ? std::string_view(options.find) : std::string_view(),
        .limit = options.limit > 0 ? options.limit : FIND_LISTED,
        .json = options.json};
    return write_explained(*result, bytes, named.shown, asked);
}

int run(int argc, char** argv) {
    CheckOptions options;
    if (const std::optional<int> status = parse_options(argc, argv, TALKMILL_VERSION, options)) {
        return *status;
    }
    if (options.preview) {
        return preview(options);
    }
    if (options.lsp) {
        return serve_lsp(stdin, stdout, {.checker = options.program, .version = TALKMILL_VERSION});
    }
    if (options.files.empty()) {
        options.files.push_back(DATA_FILE_NAME);
    }
    const time_t now = std::time(nullptr);
    if (options.explain || options.find != nullptr) {
        return explain(options, now);
    }
    // A listing of phrases is a document of its own, of its one file.
    const bool json_document = options.json && options.sample == 0 && options.phrases_line == 0;
    int worst = EXIT_CLEAN;
    if (json_document) {
        const std::string head = json_document_head();
        std::fwrite(head.data(), 1, head.size(), stdout);
    }
    FilesDone done;
    for (const char* name : options.files) {
        worst = std::max(worst, do_file(name, options, now, done));
        if (std::ferror(stdout) != 0) {
            return worst;  // nothing more can be written
        }
    }
    if (json_document) {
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
