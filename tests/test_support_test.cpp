// The run helper itself: a fixed clock reaches the program, and libfaketime
// leaves nothing in /dev/shm however the program ends.
#include "test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace talkmill {
namespace {

using test::Output;
using test::RunResult;
using test::TempDir;

// A run ended by a signal has status 128 plus its number, so SIGPIPE, 13 on Linux, gives 141 here.
constexpr int KILLED_BY_SIGPIPE = 128 + SIGPIPE;

// Both names end in the process id, so pid must be that of the process that ran; either object
// remaining counts as left behind.
bool clock_objects_left(pid_t pid) {
    const std::string id = std::to_string(pid);
    return std::filesystem::exists("/dev/shm/faketime_shm_" + id) ||
           std::filesystem::exists("/dev/shm/sem.faketime_sem_" + id);
}

struct ClockedRunCase {
    const char* what;
    test::RunOptions options;
    int status;
};

TEST(TestSupport, ClockedRunsLeaveNothingInDevShm) {
    TempDir dir;
    dir.write("talkmill.dat", "?[a]\n*a\nx\n");
    const std::string clock = test::clock_for_seed(1);
    // The shell's exec keeps its process id, so in the last case run.pid stands for both the shell
    // and the program that replaces it.
    const ClockedRunCase cases[] = {
        {"a complete run", {.clock = clock}, 0},
        {"a run killed by a signal",
         {.clock = clock, .output = Output::BROKEN_PIPE},
         KILLED_BY_SIGPIPE},
        {"a run through the shell, which execs the program",
         {.program = "/bin/sh", .arguments = {"-c", "exec " TALKMILL_BINARY}, .clock = clock},
         0},
    };
    for (const ClockedRunCase& c : cases) {
        const RunResult run = test::run_program_in(dir, c.options);
        // Checked as well as the leftovers, since a run that failed to start could leave nothing
        // and seem to pass.
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_FALSE(clock_objects_left(run.pid)) << c.what;
    }
}

// A run past its time limit is ended and fails the test that started it.
TEST(TestSupport, ARunPastItsTimeLimitFails) {
    static TempDir dir;
    static RunResult run;
    EXPECT_NONFATAL_FAILURE(
        run = test::run_program_in(
            dir, {.program = "/bin/sleep", .arguments = {"600"}, .time_limit = 1}),
        "/bin/sleep ran longer than 1 s");
    EXPECT_EQ(run.status, 128 + SIGALRM);
}

}  // namespace
}  // namespace talkmill
