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
#include <vector>

#include "check/file_io.h"
#include "check/fixes.h"
#include "check/json_report.h"
#include "check/lsp_server.h"
#include "check/options.h"
#include "check/phrases_command.h"
#include "check/pipeline.h"
#include "check/report.h"
#include "check/unified_diff.h"
#include "driver/data_file.h"
#include "driver/run.h"

namespace talkmill {
namespace {

constexpr const char* STANDARD_INPUT_SHOWN = "<stdin>";

FILE* open_input(const char* name) {
    return std::string_view(name) == STANDARD_INPUT_NAME ? stdin : std::fopen(name, "r");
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

// Checks one file; its exit status, EXIT_TROUBLE when the checker itself
// failed. With --format=json the file's object follows the ones written so
// far, counted in json_written, in place of its lines of text.
int check_file(const char* name, const CheckOptions& options, time_t now, size_t& json_written) {
    const bool from_input = std::string_view(name) == STANDARD_INPUT_NAME;
    const char* shown = from_input ? STANDARD_INPUT_SHOWN : name;
    const PreviewCommand preview = {options.program, name};
    FILE* file = open_input(name);
    if (file == nullptr) {
        report_open_error(shown);
        return EXIT_TROUBLE;
    }
    const CheckResult result = check_stream(file, {.now = now, .stats = options.stats});
    if (!from_input) {
        std::fclose(file);
    }
    if (!check_done(result, shown)) {
        return EXIT_TROUBLE;
    }
    if (options.dump) {
        dump_store(*result.store, stdout);
    }
    if (options.json) {
        const std::string object = json_file_text(checked_file(shown, result, preview));
        if (json_written++ > 0) {
            std::fwrite(JSON_SEPARATOR.data(), 1, JSON_SEPARATOR.size(), stdout);
        }
        std::fwrite(object.data(), 1, object.size(), stdout);
    } else {
        write_report(result, shown, preview, stdout);
    }
    if (!flush_output()) {
        return EXIT_TROUBLE;
    }
    write_summary(result, shown, stderr);
    return findings_status(result, options);
}

// Mends one file with its quick fixes, or with --diff shows them; the
// status is that of the file as fixed, EXIT_TROUBLE when the checker failed.
int fix_file(const char* name, const CheckOptions& options, time_t now) {
    const bool from_input = std::string_view(name) == STANDARD_INPUT_NAME;
    const char* shown = from_input ? STANDARD_INPUT_SHOWN : name;
    FILE* file = open_input(name);
    if (file == nullptr) {
        report_open_error(shown);
        return EXIT_TROUBLE;
    }
    const FileBytes read = read_all(file);
    if (!from_input) {
        std::fclose(file);
    }
    if (read.error != 0) {
        report_read_error(shown, read.error);
        return EXIT_TROUBLE;
    }
    const CheckSettings settings = {.now = now};
    const CheckResult result = check_bytes(read.bytes, settings);
    if (!check_done(result, shown)) {
        return EXIT_TROUBLE;
    }
    const std::vector<QuickFix> fixes = quick_fixes(result, read.bytes);
    if (fixes.empty()) {
        write_summary(result, shown, stderr);
        return findings_status(result, options);
    }
    const std::string fixed = apply_fixes(read.bytes, fixes);
    if (options.diff) {
        const std::string diff = unified_diff(shown, read.bytes, fixed);
        std::fwrite(diff.data(), 1, diff.size(), stdout);
    } else if (const int error = replace_file(name, fixed); error != 0) {
        std::fprintf(stderr, "talkmill-check: cannot write %s: %s\n", shown, std::strerror(error));
        return EXIT_TROUBLE;
    } else {
        for (const QuickFix& fix : fixes) {
            std::fprintf(stdout, "%s:%llu: fixed: %s\n", shown,
                         static_cast<unsigned long long>(result.report->findings[fix.finding].line),
                         fix.title.c_str());
        }
    }
    if (!flush_output()) {
        return EXIT_TROUBLE;
    }
    const CheckResult after = check_bytes(fixed, settings);
    if (!check_done(after, shown)) {
        return EXIT_TROUBLE;
    }
    write_summary(after, shown, stderr);
    return findings_status(after, options);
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
    if (options.sample > 0 || options.phrases_line > 0) {
        return phrases_command(options, std::time(nullptr));
    }
    if (options.lsp) {
        return serve_lsp(stdin, stdout, {.checker = options.program, .version = TALKMILL_VERSION});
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
        const int status = options.fix || options.diff
                               ? fix_file(name, options, now)
                               : check_file(name, options, now, json_written);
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
