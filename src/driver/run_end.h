// How every run ends: output written out, streams closed, and an exit status
// that tells a complete run from one stopped by an error.
#pragma once

namespace talkmill {

inline constexpr int EXIT_STATUS_OK = 0;
inline constexpr int EXIT_STATUS_ERROR = 1;

// Writes the message to standard error and ends the run with EXIT_STATUS_ERROR.
[[noreturn]] void fail_run(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports that standard output could not be written and ends the run.
[[noreturn]] void fail_output();

// Writes out standard output, closes the data file and exits with status. A
// complete run whose output could not be written ends as fail_output does.
[[noreturn]] void end_run(int status);

// Called with the status in place of ending the process; it must not return.
using RunEndHook = void (*)(int status);

// Lets a test or fuzzer stop a run's end from ending its own process; null restores exiting.
void set_run_end_hook(RunEndHook hook);

}  // namespace talkmill
