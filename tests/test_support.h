// Helpers the tests share: data files from strings, captured output, and the
// built program run in a temporary directory.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/analysis/replay.h"
#include "generation/compiled_template.h"
#include "generation/output_sink.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill::test {

// Whether the tests are built with AddressSanitizer, which needs far more
// address space than the programs do.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_SANITIZER = true;
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif

// A read stream over a copy of the bytes, closed on destruction.
class TextFile {
  public:
    explicit TextFile(const std::string& bytes);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    FILE* get() const { return file_; }

  private:
    std::string bytes_;
    FILE* file_;
};

// Collects what is written to a stream into a string.
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    FILE* get() const { return file_; }
    std::string text();

  private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

// Collects what is put into its sink, drained each time its capacity fills.
class StringSink {
  public:
    explicit StringSink(size_t capacity);
    StringSink(const StringSink&) = delete;
    StringSink& operator=(const StringSink&) = delete;
    OutputSink& get() { return sink_; }
    // Everything put in so far; the sink starts empty again.
    std::string take();

  private:
    static bool drain(OutputSink& sink);
    std::vector<char> buffer_;
    std::string text_;
    OutputSink sink_;
};

// The time from which the checks of check_text name their seeds.
inline constexpr time_t CHECK_NOW = 1'797'958'800;  // 2026-12-22 17:00:00 UTC

// The whole check of bytes, as talkmill-check does it at CHECK_NOW, with
// the stats when asked.
CheckResult check_text(const std::string& bytes, bool stats = false);

// Expands every run with the program's expansion, each word's text in store
// swapped meanwhile for a token that names it, bytes 1 and 2 around its
// number (so templates must not hold those bytes): each run's ending into
// endings, and the words some run prints into printed.
void expand_every_run(PhraseStore& store, RunEndings& endings, WordsPrinted& printed);

// text, times over.
std::string repeat(const std::string& text, size_t times);

// The most classes and templates a random data file has, each at least one,
// and whether its texts differ so that a run's output tells every draw apart.
struct RandomFileShape {
    int classes;
    int templates;
    bool distinct_texts = false;
};

// A small random data file: classes, some without words, of short words (some
// equal or empty, unless distinct_texts); templates (numbered when
// distinct_texts) of literal text, a stray ']' among it, and placeholders of
// those classes, now and then of a missing class or without their ']'. The
// same random state gives the same file.
std::string random_data_file(std::mt19937& random, RandomFileShape shape);

// Mostly comment lines of every length around a record's cut and the 64-byte
// blocks, with other records, carriage returns and zero bytes among them,
// and now and then an end mark where end_marks: size bytes, or a line more.
std::string random_comment_lines(std::mt19937& random, size_t size, bool end_marks);

// Loads bytes into store and fails the test on a load fault.
void load_text(PhraseStore& store, const std::string& bytes);

// The text of a load fault's message, without "ERROR: " and the line end;
// empty for no fault.
std::string load_fault_text(const LoadResult& result);

// The dump_store listing of a store.
std::string dump(const PhraseStore& store);

// The bytes of the file at path; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A fresh directory, removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Where the program's standard output goes.
enum class Output : uint8_t {
    FILE,         // a file of its own
    WITH_ERRORS,  // one file for standard output and standard error, as with >out 2>&1
    PATH,         // the device or file named by output_path
    CLOSED,       // no descriptor 1 at all
    BROKEN_PIPE,  // a pipe whose reading end is already closed
    PIPE,         // a pipe read to its end while the program runs
    TERMINAL,     // a terminal in raw mode, for standard output and standard error both
};

struct RunOptions {
    std::string program = TALKMILL_BINARY;
    std::vector<std::string> arguments;
    std::string clock;  // a frozen UTC date for libfaketime; empty leaves the clock alone
    std::vector<std::string> environment;  // NAME=value entries set for the program
    Output output = Output::FILE;
    std::string output_path;
    std::string directory;  // the working directory, relative to the TempDir
    std::string input;      // the TempDir's file on standard input; empty: /dev/null
    bool ignore_sigpipe = false;
    bool close_errors = false;               // no descriptor 2 at all
    rlim_t file_size_limit = RLIM_INFINITY;  // as ulimit -f sets it, with SIGXFSZ ignored
    rlim_t stack_limit = RLIM_INFINITY;      // as ulimit -s sets it
    // Seconds after which a run still going is ended by SIGALRM and fails
    // the test; 0 for none. For runs that may hang, such as on a FIFO.
    unsigned time_limit = 0;
    // With Output::PIPE: called once the program has filled a one-page pipe
    // and waits to write more, before the pipe is read.
    std::function<void()> while_output_waits;
};

struct RunResult {
    std::string out;  // standard output, or both streams for WITH_ERRORS and TERMINAL
    std::string err;
    int status;  // the exit status, or 128 plus the signal that ended it
    pid_t pid;   // the process that ran
};

// Runs the program in dir, or in its subdirectory options.directory.
// TALKMILL_TEST_WRAPPER, when set, is a command that runs the built programs,
// such as valgrind; a test that runs one must be among PROGRAM_TESTS.
RunResult run_program_in(const TempDir& dir, const RunOptions& options = {});

// Runs command, a built program and its arguments as the shell reads them,
// in dir under ulimit -v kib.
RunResult run_in_address_space(const TempDir& dir, int kib, const std::string& command);

// True when too little address space stopped a run's exec: the dynamic
// loader's status 127 with one of its messages (a library it could not map,
// the first thread's TLS it could not allocate), or the kernel's SIGSEGV
// before anything was written.
bool stopped_in_exec(const RunResult& run);

// The frozen date at which the program seeds itself with seed.
std::string clock_for_seed(uint16_t seed);

// Text with unprintable bytes escaped, for failure messages.
std::string visible(const std::string& bytes);

}  // namespace talkmill::test
