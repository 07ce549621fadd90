// The one way out of a run, for complete runs and every error alike.
#include "driver/run_end.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "driver/data_file.h"

namespace talkmill {

namespace {

RunEndHook run_end_hook = nullptr;

[[noreturn]] void finish(int status) {
    if (run_end_hook != nullptr) {
        run_end_hook(status);
        std::abort();  // a hook that returns would let the run go on
    }
    if (data_file != nullptr) {
        std::fclose(data_file);
        data_file = nullptr;
    }
    std::exit(status);
}

}  // namespace

void fail_run(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    finish(EXIT_STATUS_ERROR);
}

void fail_output() { fail_run("ERROR: Unable to write standard output\n"); }

void end_run(int status) {
    if (status == EXIT_STATUS_OK && (std::ferror(stdout) != 0 || std::fflush(stdout) != 0)) {
        fail_output();
    }
    finish(status);
}

void set_run_end_hook(RunEndHook hook) { run_end_hook = hook; }

}  // namespace talkmill
