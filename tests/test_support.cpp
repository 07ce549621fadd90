// Helpers the tests share.
#include "test_support.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <semaphore.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "check/output/report.h"
#include "driver/messages.h"
#include "generation/phrase_run.h"
#include "generation/random_source.h"
#include "phrase_data/loader.h"

namespace talkmill::test {

namespace {

// Supports the tests in two ways: in-process, by feeding strings to the loader, the checker and
// the expansion and collecting what they write, and out of process, by running the built programs.
// For a program run, run_program_in prepares the descriptors, forks, sets up limits, clock and
// environment in the child, then execs; the parent drains any pipe or terminal, waits, and turns
// the result into a RunResult. The stream, sink and directory classes own their resources and
// release them on destruction. A run keeps its output in fixed file names inside its TempDir, so
// one directory serves one run at a time.
constexpr int SIGNAL_STATUS_BASE = 128;
// The status the child leaves with when its chdir or exec fails, the same one a shell gives for a
// command it cannot find.
constexpr int EXEC_FAILED_STATUS = 127;
constexpr const char* FAKETIME_SEMAPHORE_PREFIX = "/faketime_sem_";
constexpr const char* FAKETIME_MEMORY_PREFIX = "/faketime_shm_";
constexpr const char* ASAN_WITHOUT_CLOCK = "allocator_release_to_os_interval_ms=-1";
// The bytes around a word's number in the text that expand_every_run gives it.
constexpr char TOKEN_START = '\x01';
constexpr char TOKEN_END = '\x02';

// libfaketime keeps a semaphore and a shared memory object named after the
// process that loaded it first, and only a clean exit removes them: a run
// killed by a signal, or a process that execs another (valgrind, the shell),
// leaves them behind, and a later process of that id fails to start.
void remove_clock_objects(pid_t pid) {
    // For process 4321 the names are "/faketime_sem_4321" and "/faketime_shm_4321". The results of
    // both unlinks are ignored, so it does no harm when the objects do not exist.
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld", FAKETIME_SEMAPHORE_PREFIX, static_cast<long>(pid));
    sem_unlink(name);
    std::snprintf(name, sizeof name, "%s%ld", FAKETIME_MEMORY_PREFIX, static_cast<long>(pid));
    shm_unlink(name);
}

}  // namespace

// Binary mode and the stream buffer copy keep zero bytes and carriage returns as they are. A
// missing file and an empty one both give an empty string, which run_program_in relies on for the
// output modes that create no file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TextFile::TextFile(const std::string& bytes) : bytes_(bytes), file_(std::tmpfile()) {
    std::fwrite(bytes_.data(), 1, bytes_.size(), file_);
    // Goes back to the start, so that the reader sees the bytes from the first one; a stream also
    // needs a repositioning between a write and a read.
    std::rewind(file_);
}

TextFile::~TextFile() { std::fclose(file_); }

// buffer_ and size_ are declared before file_, so their initial values are set before
// open_memstream stores into them. The stream keeps both addresses, so the object must stay where
// it is.
Capture::Capture() : file_(open_memstream(&buffer_, &size_)) {}

Capture::~Capture() {
    // Closing comes first: the stream may still write to the buffer, or move it, until it is
    // closed. After that the buffer belongs to the caller, who must free it.
    std::fclose(file_);
    std::free(buffer_);
}

std::string Capture::text() {
    // buffer_ and size_ are only brought up to date by a flush or a close. Later writes may move
    // the buffer, hence the copy, made by size so that zero bytes stay in it.
    std::fflush(file_);
    return std::string(buffer_, size_);
}

// The sink points into buffer_, which is declared earlier and so already has its full size, and
// carries this object's address for drain to find.
StringSink::StringSink(size_t capacity)
    : buffer_(capacity), sink_{buffer_.data(), 0, buffer_.size(), drain, this} {}

bool StringSink::drain(OutputSink& sink) {
    // drain is static, so it reaches its object through the owner pointer. Setting size to zero
    // lets the sink fill the same buffer again.
    static_cast<StringSink*>(sink.owner)->text_.append(sink.data, sink.size);
    sink.size = 0;
    return true;
}

std::string StringSink::take() {
    // Moves over the bytes that have not yet filled the buffer; without this the tail of the
    // output would be missing. The exchange then leaves text_ empty for the next use.
    drain(sink_);
    return std::exchange(text_, {});
}

CheckResult check_text(const std::string& bytes, bool stats) {
    const TextFile file(bytes);
    return check_stream(file.get(), {.now = CHECK_NOW, .stats = stats});
}

void expand_every_run(PhraseStore& store, RunEndings& endings, WordsPrinted& printed) {
    // Keeps the original views, which go back into the store at the end; the tokens they are
    // swapped for die with this function.
    const std::array<std::string_view, MAX_WORDS> texts = store.words;
    std::vector<std::string> tokens;
    for (int16_t w = 0; w < store.word_count; ++w) {
        tokens.push_back(TOKEN_START + std::to_string(w) + TOKEN_END);
    }
    // A second loop, because the store holds views: a push_back that makes the vector grow would
    // move the strings, and views of short ones would then point to freed memory.
    for (int16_t w = 0; w < store.word_count; ++w) {
        store.words[w] = tokens[static_cast<size_t>(w)];
    }
    printed.fill(false);
    // The counter is wider than the seed: if SEED_COUNT is one more than the largest 16-bit value,
    // a 16-bit counter would wrap to 0 and never end the loop.
    for (uint32_t seed = 0; seed < SEED_COUNT; ++seed) {
        StringSink out(256);
        const ExpansionResult result = run_phrases(store, static_cast<uint16_t>(seed), out.get());
        // A faulted run records the phrase it stopped at. Whatever it had put into the sink by
        // then is still searched for tokens below.
        endings[seed] = result.fault == ExpansionFault::NONE ? NO_FAULT : result.phrase;
        const std::string text = out.take();
        for (size_t at = text.find(TOKEN_START); at != std::string::npos;
             at = text.find(TOKEN_START, at + 1)) {
            // Reads the digits between the two marks: for word 12 the token is byte 1, "12", byte
            // 2, so the substring starts at at + 1 and is 2 characters long.
            printed[std::stoul(text.substr(at + 1, text.find(TOKEN_END, at) - at - 1))] = true;
        }
    }
    store.words = texts;
}

std::string repeat(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

std::string random_comment_lines(std::mt19937& random, size_t size, bool end_marks) {
    std::uniform_int_distribution<int> pick(0, 999);
    std::string file;
    while (file.size() < size) {
        const int roll = pick(random);
        // Nine rolls in ten give a length from 0 to 129, the others one from 400 to 599. The
        // line's first characters come on top of this.
        const size_t length =
            static_cast<size_t>(roll < 900 ? pick(random) % 130 : 400 + pick(random) % 200);
        // The same roll also picks how the line begins: a roll of 51 leaves 1 and starts it with
        // "x", and one of 54 leaves 4 and starts it with an end mark, or with a plain ";" when
        // end_marks is false.
        std::string line = roll % 50 == 1                ? "x"
                           : roll % 50 == 2              ? "\r;"
                           : roll % 50 == 3              ? ""
                           : roll % 50 == 4 && end_marks ? ";\x1a"
                                                         : ";";
        for (size_t i = 0; i < length; ++i) {
            // Out of 1000 values, three give a carriage return, two a zero byte and one a
            // semicolon; the rest give lower-case letters.
            const int byte = pick(random);
            line += byte < 3   ? '\r'
                    : byte < 5 ? '\0'
                    : byte < 6 ? ';'
                               : static_cast<char>('a' + byte % 26);
        }
        file += line + (roll % 97 == 0 ? "\r\n" : "\n");
    }
    return file;
}

std::string random_data_file(std::mt19937& random, RandomFileShape shape) {
    std::uniform_int_distribution<int> roll(0, 99);
    // "a" stands here twice, so that a class can hold equal words even when different entries are
    // drawn. The index below is taken modulo 8, the length of this list.
    const char* words[] = {"a", "b", "ab", "ba", "", "a", "aa", " "};
    std::string file;
    // With shape.classes at 5 this gives 1 to 5 classes. Both limits must be at least 1, since
    // they are divisors.
    const int classes = 1 + roll(random) % shape.classes;
    const int templates = 1 + roll(random) % shape.templates;
    for (int i = 0; i < templates; ++i) {
        file += shape.distinct_texts ? "?p" + std::to_string(i) + " " : "?";
        // From 0 to 4 pieces; with 0 the template is nothing but its "?" or its number.
        const int pieces = roll(random) % 5;
        for (int j = 0; j < pieces; ++j) {
            const int pick = roll(random);
            if (pick < 4) {
                file += "[missing]";
            } else if (pick < 7) {
                file += "[unclosed";
            } else if (pick < 30) {
                // A pick from 7 to 29 gives literal text: "a" when even, "b]" with its stray
                // bracket when odd.
                file += pick % 2 == 0 ? "a" : "b]";
            } else {
                // Only classes written below are named here: with 5 classes a pick of 47 gives
                // "[c2]".
                file += "[c" + std::to_string(pick % classes) + "]";
            }
        }
        file += "\n";
    }
    for (int k = 0; k < classes; ++k) {
        file += "*c" + std::to_string(k) + "\n";
        const int count = roll(random) % 4;
        for (int w = 0; w < count; ++w) {
            // Drawn even when distinct_texts leaves it unused, so that the same random state gives
            // the same structure of file with and without distinct texts.
            const std::string word = words[roll(random) % 8];
            file +=
                (shape.distinct_texts ? "w" + std::to_string(k) + "." + std::to_string(w) : word) +
                "\n";
        }
    }
    return file;
}

void load_text(PhraseStore& store, const std::string& bytes) {
    TextFile file(bytes);
    const LoadResult result = load_store(store, file.get());
    // ASSERT_EQ leaves only this function: the calling test goes on, unless it looks for the fatal
    // failure itself.
    ASSERT_EQ(result.fault, LoadFault::NONE) << load_fault_text(result).data();
}

std::string load_fault_text(const LoadResult& result) {
    if (result.fault == LoadFault::NONE) {
        return "";
    }
    MessageFill fill;
    const Message message = load_message(result, fill);
    std::array<char, MESSAGE_BUFFER_SIZE> text{};
    // The length comes from compose_message_text, not from a search for a terminating zero.
    return std::string(text.data(), compose_message_text(message, fill, text));
}

std::string dump(const PhraseStore& store) {
    Capture out;
    dump_store(store, out.get());
    return out.text();
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the six X's in place, so it needs a string it may
    // change, and path_ is taken from it only afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talkmill-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the whole test program.
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const { return read_file(path_ / name); }

namespace {

// Waits until the pipe holds size bytes; the writer then waits for room.
void wait_for_full_pipe(int fd, long size) {
    constexpr int POLL_MICROSECONDS = 1000;
    // 60,000 polls a millisecond apart give the program about a minute before the wait counts as
    // failed.
    constexpr int MAX_POLLS = 60'000;
    for (int polls = 0; polls < MAX_POLLS; ++polls) {
        int queued = 0;
        if (ioctl(fd, FIONREAD, &queued) != 0) {
            throw std::runtime_error("FIONREAD failed");
        }
        if (queued >= size) {
            return;
        }
        usleep(POLL_MICROSECONDS);
    }
    throw std::runtime_error("the program never filled its output pipe");
}

// Whether the running test is one of PROGRAM_TESTS, the ':'-separated gtest
// filter patterns of the tests that memcheck runs again.
bool is_program_test() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test, as in set-up shared by a suite, gtest has no current test.
    if (test == nullptr) {
        return false;
    }
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::istringstream patterns(PROGRAM_TESTS);
    for (std::string pattern; std::getline(patterns, pattern, ':');) {
        // Without flags, '*' also matches a '/', which the names of parameterised tests contain.
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

// Fails the running test, once, when it starts a built program but is not
// among the tests that memcheck runs again.
void expect_program_test(const std::string& program) {
    // Remembers the last test reported, so that a test that starts several programs fails for this
    // only once.
    static const testing::TestInfo* told = nullptr;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test != told && !is_program_test()) {
        told = test;
        ADD_FAILURE() << "this test starts " << program
                      << ": name it in PROGRAM_TESTS in tests/CMakeLists.txt, so that memcheck "
                         "runs it too";
    }
}

// The words of TALKMILL_TEST_WRAPPER; none when it is not set.
std::vector<std::string> wrapper_command() {
    std::vector<std::string> command;
    if (const char* wrapper = std::getenv("TALKMILL_TEST_WRAPPER")) {
        // Splits at white space only, with no quoting, so a path with a space in it cannot be part
        // of the wrapper.
        std::istringstream words(wrapper);
        for (std::string word; words >> word;) {
            command.push_back(word);
        }
    }
    return command;
}

}  // namespace

RunResult run_program_in(const TempDir& dir, const RunOptions& options) {
    const std::filesystem::path out_path = dir.path() / ".stdout";
    const std::filesystem::path err_path = dir.path() / ".stderr";
    if (!options.clock.empty() && std::string_view(FAKETIME_LIBRARY).empty()) {
        throw std::runtime_error("libfaketime was not found when the tests were configured");
    }
    const std::filesystem::path input_path =
        options.input.empty() ? std::filesystem::path("/dev/null") : dir.path() / options.input;
    std::vector<std::string> argv;
    // Other programs, such as the /bin/sh of run_in_address_space, run without the wrapper and
    // need no entry in PROGRAM_TESTS.
    if (options.program == TALKMILL_BINARY || options.program == TALKMILL_CHECK_BINARY) {
        expect_program_test(options.program);
        argv = wrapper_command();
    }
    argv.push_back(options.program);
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    // These pointers lead into the strings of argv, which must not change from here to the exec.
    // The null pointer at the end is what execvp stops at.
    std::vector<char*> raw;
    for (std::string& word : argv) {
        raw.push_back(word.data());
    }
    raw.push_back(nullptr);

    int broken_pipe[2] = {-1, -1};
    if (options.output == Output::BROKEN_PIPE) {
        if (pipe(broken_pipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Closed before the fork, so that neither process holds a reading end and the program's
        // first write already finds the pipe broken.
        close(broken_pipe[0]);
    }
    int pipe_ends[2] = {-1, -1};
    if (options.output == Output::PIPE && pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const long page = sysconf(_SC_PAGESIZE);
    // F_SETPIPE_SZ returns the capacity really set, which may be larger than asked. With any other
    // output mode than PIPE the descriptor is -1, so the call fails and this throws.
    if (options.while_output_waits && fcntl(pipe_ends[1], F_SETPIPE_SZ, page) != page) {
        throw std::runtime_error("F_SETPIPE_SZ failed");
    }
    int terminal = -1;
    int terminal_side = -1;
    if (options.output == Output::TERMINAL) {
        termios raw_mode{};
        // Raw mode turns off the terminal's own processing, such as a carriage return added before
        // each line feed, so the bytes arrive as the program wrote them.
        cfmakeraw(&raw_mode);
        if (openpty(&terminal, &terminal_side, nullptr, &raw_mode, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = -1;
        switch (options.output) {
            case Output::FILE:
                out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
            case Output::WITH_ERRORS:
                out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                // Makes both streams share one open file and its position. Opening the file twice
                // would give each its own position, and they would overwrite each other.
                dup2(out, err);
                break;
            case Output::PATH:
                // Opened before the chdir below, so a relative path counts from the test's own
                // working directory. Without O_CREAT, the file must already exist.
                out = open(options.output_path.c_str(), O_WRONLY);
                break;
            case Output::CLOSED:
                break;
            case Output::BROKEN_PIPE:
                out = broken_pipe[1];
                break;
            case Output::PIPE:
                close(pipe_ends[0]);
                out = pipe_ends[1];
                break;
            case Output::TERMINAL:
                close(terminal);
                out = terminal_side;
                dup2(out, err);
                break;
        }
        // An ignored signal stays ignored across exec, so the default is set explicitly too,
        // whatever the test process inherited.
        signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        if (options.file_size_limit != RLIM_INFINITY) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            // With the signal ignored, a write past the limit fails with an error the program can
            // handle, instead of killing it.
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.stack_limit != RLIM_INFINITY) {
            const rlimit limit{options.stack_limit, options.stack_limit};
            setrlimit(RLIMIT_STACK, &limit);
        }
        const int in = open(input_path.c_str(), O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(err, STDERR_FILENO);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
        } else {
            close(STDOUT_FILENO);
        }
        // Closes the originals now that they are copied to 0, 1 and 2, so that the program
        // inherits no spare descriptors. One that already is 0, 1 or 2 must stay open.
        for (int fd : {in, out, err}) {
            if (fd > STDERR_FILENO) {
                close(fd);
            }
        }
        if (options.close_errors) {
            close(STDERR_FILENO);
        }
        setenv("TZ", "UTC", 1);
        if (!options.clock.empty()) {
            // The library itself rather than the faketime wrapper, whose own
            // objects outlive it when it is killed; stale ones of this id go first.
            remove_clock_objects(getpid());
            setenv("LD_PRELOAD", FAKETIME_LIBRARY, 1);
            setenv("FAKETIME", options.clock.c_str(), 1);
            setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
            // ASan's allocator may read the monotonic clock under its lock before
            // libfaketime is set up, whose set-up then allocates: a deadlock.
            const char* asan_options = std::getenv("ASAN_OPTIONS");
            // Appended after a ':' so that options already in the environment stay in force.
            const std::string options_text =
                (asan_options != nullptr ? std::string(asan_options) + ":" : "") +
                ASAN_WITHOUT_CLOCK;
            setenv("ASAN_OPTIONS", options_text.c_str(), 1);
        }
        // Comes last, so an entry can override anything set above, TZ included; one for
        // ASAN_OPTIONS replaces the whole value. The first '=' divides it: "A=b=c" sets A to
        // "b=c".
        for (const std::string& entry : options.environment) {
            const size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        if (chdir((dir.path() / options.directory).c_str()) != 0) {
            _exit(EXEC_FAILED_STATUS);
        }
        alarm(options.time_limit);  // kept across exec
        execvp(raw[0], raw.data());
        // Reached only when the exec fails. _exit skips the exit handlers and stream flushes that
        // belong to the test process this child was copied from.
        _exit(EXEC_FAILED_STATUS);
    }
    if (broken_pipe[1] >= 0) {
        close(broken_pipe[1]);
    }
    RunResult result;
    if (pipe_ends[0] >= 0) {
        // The read loop ends only when no writing end is open, so the parent's copy must go first.
        close(pipe_ends[1]);
        if (options.while_output_waits) {
            wait_for_full_pipe(pipe_ends[0], page);
            options.while_output_waits();
        }
        char chunk[4096];
        ssize_t got = 0;
        while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0) {
            result.out.append(chunk, static_cast<size_t>(got));
        }
        close(pipe_ends[0]);
    }
    if (terminal >= 0) {
        // Read while the program runs: a terminal holds only a few kilobytes.
        close(terminal_side);
        char chunk[4096];
        ssize_t got = 0;
        // Once the program's side is closed, Linux reports an error here rather than an end of
        // file; the comparison with 0 ends the loop on either.
        while ((got = read(terminal, chunk, sizeof chunk)) > 0) {
            result.out.append(chunk, static_cast<size_t>(got));
        }
        close(terminal);
    }
    int wait_status = 0;
    // Waits only after the pipe or terminal is drained: a program blocked on a full one would
    // never exit.
    waitpid(child, &wait_status, 0);
    if (!options.clock.empty()) {
        remove_clock_objects(child);
    }
    result.pid = child;
    // A run killed by SIGSEGV, signal 11, gives 128 + 11 = 139, as a shell would report it.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                           : SIGNAL_STATUS_BASE + WTERMSIG(wait_status);
    if (options.time_limit > 0 && WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGALRM) {
        ADD_FAILURE() << options.program << " ran longer than " << options.time_limit << " s";
    }
    const bool errors_with_output =
        options.output == Output::WITH_ERRORS || options.output == Output::TERMINAL;
    if (options.output != Output::TERMINAL && options.output != Output::PIPE) {
        // PATH, CLOSED and BROKEN_PIPE create no such file, so out is empty for them.
        result.out = read_file(out_path);
    }
    result.err = errors_with_output ? "" : read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

RunResult run_in_address_space(const TempDir& dir, int kib, const std::string& command) {
    // The shell sets the limit, in KiB, on itself, and exec then puts the command in its place, so
    // the pid and status are the program's own. The && keeps the command from running without the
    // limit.
    return run_program_in(
        dir, {.program = "/bin/sh",
              .arguments = {"-c", "ulimit -v " + std::to_string(kib) + " && exec " + command}});
}

bool stopped_in_exec(const RunResult& run) {
    constexpr int LOADER_FAILED = 127;
    constexpr int KILLED_IN_EXEC = SIGNAL_STATUS_BASE + SIGSEGV;
    // The loader fails to map a library, or to set up the first thread's TLS.
    const bool loader_said =
        run.err.find("error while loading shared libraries") != std::string::npos ||
        run.err.starts_with("cannot allocate TLS data structures");
    // Status 127 alone is not enough, since a failed chdir or exec in run_program_in and a command
    // the shell cannot find give it too; the loader's message tells them apart.
    return run.out.empty() && ((run.status == LOADER_FAILED && loader_said) ||
                               (run.status == KILLED_IN_EXEC && run.err.empty()));
}

std::string clock_for_seed(uint16_t seed) {
    // Starts SEED_COUNT seconds after the epoch, so that dividing the time by SEED_COUNT leaves
    // seed for each seed below it. The date is written in UTC to agree with the TZ that
    // run_program_in sets.
    const time_t when = time_t{SEED_COUNT} + seed;
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string visible(const std::string& bytes) {
    std::string text;
    // Unsigned, so that bytes from 0x80 up compare as large values and print as two digits: byte
    // 0xC3 becomes "\xc3". A line feed is shown as "\n" and also breaks the line. Backslashes are
    // not escaped, so the result is for reading, not for converting back.
    for (const unsigned char byte : bytes) {
        if (byte == '\n') {
            text += "\\n\n";
        } else if (byte < ' ' || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

}  // namespace talkmill::test
