// Bad data files and hostile streams: the program stops with its message and
// status, and prints exactly what a run would have printed before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "check/analysis/findings.h"
#include "check/analysis/replay.h"
#include "generation/phrase_run.h"
#include "program_run.h"
#include "test_support.h"

namespace talkmill {
namespace {

using test::clock_for_seed;
using test::Output;
using test::repeat;
using test::run_program_in;
using test::RunOptions;
using test::RunResult;
using test::TempDir;

constexpr uint16_t SEED = 1;
const std::string WORKED_EXAMPLE = "?[a][b]\n*a\nx\ny\n*b\np\nq\nr\n";

// What the program prints for a data file at SEED, by replaying the run in-process.
std::string replayed_output(const std::string& file, ExpansionFault* fault = nullptr) {
    PhraseStore store;
    test::TextFile text(file);
    const LoadResult load = load_store(store, text.get());
    if (load.fault != LoadFault::NONE) {
        return "";
    }
    test::Capture out;
    const ExpansionResult result = fuzz::program_run(store, SEED, out.get());
    if (fault != nullptr) {
        *fault = result.fault;
    }
    return out.text();
}

RunResult run_with(const std::string& file) {
    TempDir dir;
    dir.write("talkmill.dat", file);
    return run_program_in(dir, {.clock = clock_for_seed(SEED)});
}

struct BadFileCase {
    const char* what;
    std::string file;
    std::string out;
    std::string err;
    int status;
};

TEST(Robustness, BadDataFiles) {
    using namespace std::string_literals;
    const std::string newlines(20, '\n');
    const BadFileCase cases[] = {
        {"empty file", "", newlines, "", 0},
        {"end mark first", "\x1a?[nope]\n", newlines, "", 0},
        {"zero byte first", "\0?[nope]\n"s, newlines, "", 0},
        {"zero byte inside a template", "?[a]\0[nope\n*a\nw\n"s, repeat("\nw", 20), "", 0},
        {"zero byte inside a placeholder", "?x[a\0]\n*a\nw\n"s, "\nx",
         "ERROR: missing ] in phrase 0\n(x[a)", 1},
        {"end mark inside a placeholder", "?x[a\x1a]\n*a\nw\n", "\nx",
         "ERROR: missing ] in phrase 0\n(x[a)", 1},
        {"100 classes", repeat("*c\n", 99) + "*a\nw\n?[a]\n", repeat("\nw", 20), "", 0},
        {"101 classes", repeat("*c\n", 101) + "?[c]\n", "", "ERROR: Too many classes\n", 1},
        {"1000 phrases", repeat("?w\n", 1000), repeat("\nw", 20), "", 0},
        {"1001 phrases", repeat("?w\n", 1001), "", "ERROR: Too many phrases\n", 1},
        {"2000 words", "?[a]\n*a\n" + repeat("w\n", 2000), repeat("\nw", 20), "", 0},
        {"2001 words", "?[a]\n*a\n" + repeat("w\n", 2001), "", "ERROR: Too many words\n", 1},
        {"a 10 MB line in a class", "?[a]\n*a\n" + std::string(10 << 20, 'w') + "\n", "",
         "ERROR: Too many words\n", 1},
        {"a 10 MB line before any class", std::string(10 << 20, 'w') + "\n?[a]\n*a\nx\n",
         repeat("\nx", 20), "", 0},
        {"a 10 MB comment line of semicolons", std::string(10 << 20, ';') + "\n?[a]\n*a\nx\n",
         repeat("\nx", 20), "", 0},
        {"the most placeholders a template holds", "?" + repeat("[]", 248) + "\n*\nx\n",
         repeat("\n" + std::string(248, 'x'), 20), "", 0},
        {"250 placeholders on one line: the template keeps 166",
         "?" + repeat("[a]", 250) + "\n*a\nx\n", repeat("\n" + std::string(166, 'x'), 20), "", 0},
        {"a placeholder name longer than 59 bytes", "?[" + std::string(400, 'n') + "]\n", "\n",
         "\nERROR: Unknown class [" + std::string(400, 'n') + "] in phrase [[" +
             std::string(400, 'n') + "]]\n",
         1},
    };
    for (const BadFileCase& c : cases) {
        const RunResult run = run_with(c.file);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
    }
}

// Random bytes, mostly text-like so that some files get past loading, run
// through the program and judged by the checker's arithmetic replay, which
// expands nothing: whether and where each run stops, and with what message;
// and every run's ending and printed words against the expansion.
TEST(Robustness, RandomBytes) {
    std::mt19937 random(1222);
    std::uniform_int_distribution<int> byte(0, 255);
    int complete = 0;
    int stopped = 0;
    int expanded_files = 0;
    for (int round = 0; round < 12; ++round) {
        // Placeholders of a class that exists, and now and then a lone bracket.
        std::string file = "*a\nx\nyy\nzzz\n";
        while (file.size() < static_cast<size_t>(2000 + round * 2000)) {
            const int b = byte(random);
            if (b < 200) {
                file += "ab*?;\n\r "[b % 8];
            } else if (b < 215) {
                file += "[a]";
            } else if (b < 218) {
                file += "[]"[b % 2];
            } else {
                file += static_cast<char>(b);
            }
        }
        const CheckResult checked = test::check_text(file);
        const LoadResult& load = checked.load;
        PhraseStore& store = *checked.store;
        const CompiledTemplates& compiled = checked.compiled;
        auto endings = std::make_unique<RunEndings>();
        replay_endings(compiled, *endings);
        if (load.fault == LoadFault::NONE) {
            // Every run, and the words they print, against the expansion in process.
            auto expanded = std::make_unique<RunEndings>();
            auto one_at_a_time = std::make_unique<RunEndings>();
            WordsPrinted printed{}, words_in_lanes{}, words_one_at_a_time{};
            test::expand_every_run(store, *expanded, printed);
            replay_endings(compiled, *one_at_a_time, Stepping::ONE_AT_A_TIME);
            replay_words(*checked.report, store, compiled, words_in_lanes);
            replay_words(*checked.report, store, compiled, words_one_at_a_time,
                         Stepping::ONE_AT_A_TIME);
            EXPECT_TRUE(*endings == *expanded) << "round " << round;
            EXPECT_TRUE(*one_at_a_time == *expanded) << "round " << round;
            EXPECT_TRUE(*checked.printed == printed) << "round " << round;
            EXPECT_TRUE(words_in_lanes == printed) << "round " << round;
            EXPECT_TRUE(words_one_at_a_time == printed) << "round " << round;
            ++expanded_files;
        }
        for (const uint16_t seed : {uint16_t{1}, uint16_t{4711}, uint16_t{65535}}) {
            TempDir dir;
            dir.write("talkmill.dat", file);
            const RunResult run = run_program_in(dir, {.clock = clock_for_seed(seed)});
            const std::string where = "round " + std::to_string(round) + " seed " +
                                      std::to_string(seed) + ": " + test::visible(run.err);
            const auto phrases = std::count(run.out.begin(), run.out.end(), '\n');
            if (load.fault != LoadFault::NONE) {
                EXPECT_EQ(run.out, "") << where;
                EXPECT_EQ(run.status, 1) << where;
                EXPECT_TRUE(run.err.starts_with("ERROR: ")) << where;
                continue;
            }
            const int16_t ending = (*endings)[seed];
            if (ending == NO_FAULT) {
                ++complete;
                EXPECT_EQ(run.status, 0) << where;
                EXPECT_EQ(run.err, "") << where;
                EXPECT_EQ(phrases, PHRASES_PER_RUN) << where;
                continue;
            }
            ++stopped;
            const std::string phrase(store.phrases[ending]);
            EXPECT_EQ(run.status, 1) << where;
            EXPECT_LE(phrases, PHRASES_PER_RUN) << where;
            const std::string missing =
                "ERROR: missing ] in phrase " + std::to_string(ending) + "\n(" + phrase + ")";
            const bool unknown = run.err.starts_with("\nERROR: Unknown class [") &&
                                 run.err.ends_with("] in phrase [" + phrase + "]\n");
            EXPECT_TRUE(run.err == missing || unknown) << where;
        }
    }
    EXPECT_GT(complete, 0) << "the generated files should give complete runs";
    EXPECT_GT(stopped, 0) << "the generated files should give failing runs";
    EXPECT_GT(expanded_files, 0) << "some generated files should load";
}

// A run on a FIFO takes about a second at most, even under valgrind; one that
// hangs on it fails its test within this many seconds.
constexpr unsigned FIFO_TIME_LIMIT = 20;

// Runs the program on a FIFO named talkmill.dat, which feed writes into once
// the program opens it. The writer waits no longer than the run: a program
// that never starts, or ends before it reads all, leaves the test at once.
RunResult run_on_fifo(const std::function<void(int fd)>& feed, const RunOptions& options = {}) {
    TempDir dir;
    const std::filesystem::path fifo = dir.path() / "talkmill.dat";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo failed";
        return {};
    }
    std::atomic<bool> run_ended = false;
    std::thread writer([&fifo, &feed, &run_ended] {
        // A write to a FIFO no longer read fails with EPIPE, its signal held back.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        constexpr useconds_t RETRY_MICROSECONDS = 1000;
        int fd = -1;
        // Without O_NONBLOCK, open waits for a reader that may never come.
        while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
               !run_ended) {
            usleep(RETRY_MICROSECONDS);
        }
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            feed(fd);
            close(fd);
        }
    });
    RunOptions fed = options;
    fed.clock = clock_for_seed(SEED);
    fed.time_limit = FIFO_TIME_LIMIT;
    RunResult run = run_program_in(dir, fed);
    run_ended = true;
    writer.join();
    return run;
}

void write_all(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

TEST(Robustness, QuarterGigabyteOfComments) {
    // Fed through a FIFO, so that the test needs no disk space.
    const RunResult run = run_on_fifo([](int fd) {
        write_all(fd, "?[a]\n*a\nx\n");
        const std::string chunk = repeat(std::string(79, ';') + "\n", 4096);
        for (size_t written = 0; written < (size_t{256} << 20); written += chunk.size()) {
            write_all(fd, chunk);
        }
    });
    EXPECT_EQ(run.out, repeat("\nx", 20));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// Under a rising limit on its address space the program fails to start,
// says which step memory was short for, or prints its phrases; it never
// takes a file it cannot read in full blocks for one it cannot read at all.
TEST(Robustness, LittleAddressSpace) {
    if (test::UNDER_SANITIZER || std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a sanitizer or valgrind needs more address space than the limits tried";
    }
    constexpr int LOWEST_KIB = 1500;
    constexpr int HIGHEST_KIB = 8000;
    constexpr int STEP_KIB = 100;
    // Copied whole; and too large for a copy of a few pages, so read in blocks.
    const std::string files[] = {"; one comment\n?[a]\n*a\nw\n",
                                 repeat(std::string(99, ';') + "\n", 6000) + "?[a]\n*a\nw\n"};
    for (const std::string& file : files) {
        TempDir dir;
        dir.write("talkmill.dat", file);
        bool ran = false;
        for (int limit = LOWEST_KIB; limit <= HIGHEST_KIB; limit += STEP_KIB) {
            const RunResult run = test::run_in_address_space(dir, limit, TALKMILL_BINARY);
            const std::string at = std::to_string(limit) + " KiB, " + std::to_string(file.size());
            if (run.status == 0) {
                EXPECT_EQ(run.out, repeat("\nw", 20)) << at;
                EXPECT_EQ(run.err, "") << at;
                ran = true;
                continue;
            }
            EXPECT_FALSE(ran) << at << ": failed after a lower limit let it run";
            EXPECT_TRUE(test::stopped_in_exec(run) ||
                        (run.status == 1 && run.out.empty() &&
                         (run.err == "ERROR: Unable to open talkmill.dat\n" ||
                          run.err == "ERROR: Out of memory reading phrase 0\n")))
                << at << ": " << run.status << " " << run.err;
        }
        EXPECT_TRUE(ran) << file.size();
    }
}

TEST(Robustness, PipeClosedEarly) {
    TempDir dir;
    dir.write("talkmill.dat", WORKED_EXAMPLE);
    constexpr int KILLED_BY_SIGPIPE = 128 + SIGPIPE;
    const RunResult killed = run_program_in(dir, {.output = Output::BROKEN_PIPE});
    EXPECT_EQ(killed.status, KILLED_BY_SIGPIPE);
    EXPECT_EQ(killed.err, "");
    const RunResult ignored =
        run_program_in(dir, {.output = Output::BROKEN_PIPE, .ignore_sigpipe = true});
    EXPECT_EQ(ignored.status, 1);
    EXPECT_EQ(ignored.err, "ERROR: Unable to write standard output\n");
}

// A program that never starts never opens the FIFO: the test goes on at once.
TEST(Robustness, FifoWriterWaitsNoLongerThanTheRun) {
    bool fed = false;
    const RunResult run =
        run_on_fifo([&fed](int) { fed = true; }, {.program = "/nonexistent/talkmill"});
    EXPECT_FALSE(fed);
    EXPECT_NE(run.status, 0);
}

TEST(Robustness, FifoWithAWriter) {
    const RunResult run = run_on_fifo([](int fd) {
        // In two parts, so that the reader sees the data arrive in pieces.
        write_all(fd, WORKED_EXAMPLE.substr(0, 9));
        usleep(20000);
        write_all(fd, WORKED_EXAMPLE.substr(9));
    });
    EXPECT_EQ(run.out, replayed_output(WORKED_EXAMPLE));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

// Templates of many placeholders over classes of long words, with
// words_per_class words each: a run's output is some 120 KB, so the program
// writes its first block out long before its last phrase.
std::string long_output_file(int words_per_class) {
    constexpr int TEMPLATES = 50;
    constexpr int PLACEHOLDERS = 20;
    constexpr int CLASSES = 10;
    constexpr size_t WORD_LENGTH = 300;
    std::string file;
    for (int t = 0; t < TEMPLATES; ++t) {
        file += "?T" + std::to_string(t) + ":";
        for (int p = 0; p < PLACEHOLDERS; ++p) {
            file += " [c" + std::to_string((t + p) % CLASSES) + "]";
        }
        file += '\n';
    }
    for (int c = 0; c < CLASSES; ++c) {
        file += "*c" + std::to_string(c) + "\n";
        for (int w = 0; w < words_per_class; ++w) {
            file += std::string(WORD_LENGTH, static_cast<char>('a' + (c + w) % 26)) +
                    std::to_string(w) + "\n";
        }
    }
    return file;
}

struct ChangeCase {
    const char* what;
    std::function<void(const std::string& path)> change;
};

// Whatever happens to the data file once it is loaded, the run prints what
// it loaded: it owns its copy of the file.
TEST(Robustness, DataFileChangedDuringTheRun) {
    const ChangeCase cases[] = {
        {"truncated to nothing",
         [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
        {"truncated to half",
         [](const std::string& path) {
             struct stat status {};
             ASSERT_EQ(stat(path.c_str(), &status), 0);
             ASSERT_EQ(truncate(path.c_str(), status.st_size / 2), 0);
         }},
        {"rewritten in place",
         [](const std::string& path) {
             struct stat status {};
             ASSERT_EQ(stat(path.c_str(), &status), 0);
             const int fd = open(path.c_str(), O_WRONLY);
             const std::string other(static_cast<size_t>(status.st_size), 'Z');
             ASSERT_EQ(write(fd, other.data(), other.size()), status.st_size);
             close(fd);
         }},
    };
    // Below and above the size from which a file's copy is one huge page.
    for (const int words : {10, 200}) {
        const std::string file = long_output_file(words);
        TempDir untouched;
        untouched.write("talkmill.dat", file);
        const RunResult expected = run_program_in(untouched, {.clock = clock_for_seed(SEED)});
        ASSERT_EQ(expected.status, 0);
        ASSERT_GT(expected.out.size(), 100'000u);
        for (const ChangeCase& c : cases) {
            TempDir dir;
            dir.write("talkmill.dat", file);
            const std::string path = (dir.path() / "talkmill.dat").string();
            const RunResult run =
                run_program_in(dir, {.clock = clock_for_seed(SEED),
                                     .output = Output::PIPE,
                                     .while_output_waits = [&] { c.change(path); }});
            EXPECT_TRUE(run.out == expected.out)  // too long to show
                << c.what << ", a file of " << file.size() << " bytes: " << run.out.size()
                << " bytes printed of " << expected.out.size();
            EXPECT_EQ(run.err, "") << c.what;
            EXPECT_EQ(run.status, 0) << c.what;
        }
        // As with 1<>talkmill.dat: every write lands on the bytes the run reads from.
        TempDir dir;
        dir.write("talkmill.dat", file);
        const RunResult onto =
            run_program_in(dir, {.clock = clock_for_seed(SEED),
                                 .output = Output::PATH,
                                 .output_path = (dir.path() / "talkmill.dat").string()});
        EXPECT_EQ(onto.err, "");
        EXPECT_EQ(onto.status, 0);
        const std::string rest = file.substr(std::min(file.size(), expected.out.size()));
        EXPECT_TRUE(dir.read("talkmill.dat") == expected.out + rest)
            << "standard output on a data file of " << file.size() << " bytes";
    }
}

}  // namespace
}  // namespace talkmill
