// Standard output of the built program on every kind of stream and at every
// failure point, against a model of the documented buffering: none on a
// character device, else 512 bytes written out when the buffer would overflow.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "driver/messages.h"
#include "driver/standard_output.h"
#include "generation/phrase_run.h"
#include "phrase_data/loader.h"
#include "test_support.h"

namespace talkmill {
namespace {

using test::Output;
using test::repeat;
using test::RunOptions;
using test::RunResult;
using test::TempDir;

constexpr size_t MODEL_BUFFER_SIZE = 512;
constexpr size_t NO_LIMIT = SIZE_MAX;

// What a run prints up to its end or its fault, and the message of the fault.
struct Printed {
    std::string bytes;
    std::optional<std::string> message;  // none for a complete run
};

std::string message_of(Message message, const MessageFill& fill) {
    std::string text(MESSAGE_BUFFER_SIZE, '\0');
    text.resize(compose_message(message, fill, text));
    return text;
}

bool collect(OutputSink& sink) {
    static_cast<std::string*>(sink.owner)->append(sink.data, sink.size);
    sink.size = 0;
    return true;
}

// Replays the run in-process: the bytes its phrases print, and its message.
Printed replay(const std::string& file, uint16_t seed) {
    PhraseStore store;
    test::TextFile text(file);
    const LoadResult load = load_store(store, text.get());
    MessageFill fill;
    if (load.fault != LoadFault::NONE) {
        const Message message = load_message(load, fill);
        return {"", message_of(message, fill)};
    }
    Printed printed;
    std::string buffer(MODEL_BUFFER_SIZE, '\0');
    OutputSink sink{buffer.data(), 0, buffer.size(), collect, &printed.bytes};
    const ExpansionResult result = run_phrases(store, seed, sink);
    collect(sink);
    if (result.fault != ExpansionFault::NONE) {
        const Message message = expansion_message(result, store, fill);
        printed.message = message_of(message, fill);
    }
    return printed;
}

// What a stream shows of a run: its own bytes, standard error's, and both
// in the order they were written, as one file or terminal shows them.
struct Observed {
    std::string out;
    std::string err;
    std::string both;
    int status = 0;
};

// A stream that takes limit bytes and fails every write after them.
struct ModelStream {
    size_t limit;
    Observed observed;
    bool write(const std::string& bytes) {
        const size_t room = limit - std::min(limit, observed.out.size());
        const std::string taken = bytes.substr(0, room);
        observed.out += taken;
        observed.both += taken;
        return taken.size() == bytes.size();
    }
    void message(const std::string& text) {
        observed.err += text;
        observed.both += text;
        observed.status = 1;
    }
};

// The run as the 512-byte buffering gives it.
Observed model_run(const Printed& printed, bool unbuffered, size_t limit) {
    ModelStream stream{limit, {}};
    const std::string write_failed = message_of(Message::WRITE_FAILED, {});
    std::string buffer;
    for (const char byte : printed.bytes) {
        if (!unbuffered && buffer.size() == MODEL_BUFFER_SIZE) {
            if (!stream.write(buffer)) {
                stream.message(write_failed);
                return stream.observed;
            }
            buffer.clear();
        }
        buffer += byte;
        if (unbuffered) {
            if (!stream.write(buffer)) {
                stream.message(write_failed);
                return stream.observed;
            }
            buffer.clear();
        }
    }
    if (printed.message) {
        stream.message(*printed.message);
        stream.write(buffer);
    } else if (!stream.write(buffer)) {
        stream.message(write_failed);
    }
    return stream.observed;
}

constexpr uint16_t SEED = 4;

// Seeded with 4, the first eight phrases take template 0 and the ninth template 1.
const std::string LEAD(100, 'L');
struct DataCase {
    const char* what;
    std::string file;
    bool seed_free;  // one template: where the run stops does not depend on the seed
};
const DataCase DATA[] = {
    {"a complete run of 2080 bytes", "?" + LEAD + " [a]\n*a\nx\ny\n", true},
    {"an unknown class after 839 bytes", "?" + LEAD + " [a]\n?bad [a] [nope] [a]\n*a\nx\ny\n",
     false},
    {"a missing ] after 5 bytes", "?bad [\n", true},
    {"a load error before any output", repeat("?p\n", 1001), true},
    {"a complete run of 798,020 bytes",
     "?" + repeat("[a]", 100) + "\n*a\n" + std::string(399, 'w') + "\n", true},
    {"an unknown class after 319,209 bytes",
     "?" + repeat("[a]", 100) + "\n?[nope]\n*a\n" + std::string(399, 'w') + "\n", false},
};

// A kind of stream, and how many bytes it takes before its writes fail.
struct StreamCase {
    const char* what;
    Output output;
    std::string path;
    bool unbuffered;
    size_t limit;
    bool ignore_sigpipe = false;
};

const StreamCase STREAMS[] = {
    {"a file", Output::FILE, "", false, NO_LIMIT},
    {"a file and standard error, as >out 2>&1", Output::WITH_ERRORS, "", false, NO_LIMIT},
    {"a pipe", Output::PIPE, "", false, NO_LIMIT},
    {"a terminal", Output::TERMINAL, "", true, NO_LIMIT},
    {"/dev/null", Output::PATH, "/dev/null", true, NO_LIMIT},
    {"/dev/full", Output::PATH, "/dev/full", true, 0},
    {"closed standard output", Output::CLOSED, "", false, 0},
    {"a broken pipe, SIGPIPE ignored", Output::BROKEN_PIPE, "", false, 0, true},
};

void expect_model(const RunResult& run, const Observed& model, const StreamCase& stream,
                  const std::string& what) {
    const bool shared = stream.output == Output::WITH_ERRORS || stream.output == Output::TERMINAL;
    const bool seen = stream.output != Output::CLOSED && stream.output != Output::PATH &&
                      stream.output != Output::BROKEN_PIPE;
    if (shared) {
        EXPECT_EQ(run.out, model.both) << what << ":\n" << test::visible(run.out);
    } else {
        if (seen) {
            EXPECT_EQ(run.out, model.out) << what;
        }
        EXPECT_EQ(run.err, model.err) << what;
    }
    EXPECT_EQ(run.status, model.status) << what;
}

TEST(Output, EveryStreamKindAgainstTheModel) {
    for (const DataCase& data : DATA) {
        const Printed printed = replay(data.file, SEED);
        TempDir dir;
        dir.write("talkmill.dat", data.file);
        for (const StreamCase& stream : STREAMS) {
            const bool large = printed.bytes.size() > 4096;
            if (large && stream.output == Output::TERMINAL) {
                continue;  // a terminal in raw mode is read while the program runs, but slowly
            }
            // With descriptor 1 closed, libfaketime would open its own state
            // there; such a run keeps the clock it has.
            const bool clocked = stream.output != Output::CLOSED;
            if (!clocked && !data.seed_free) {
                continue;
            }
            const Observed model = model_run(printed, stream.unbuffered, stream.limit);
            const RunResult run =
                test::run_program_in(dir, {.clock = clocked ? test::clock_for_seed(SEED) : "",
                                           .output = stream.output,
                                           .output_path = stream.path,
                                           .ignore_sigpipe = stream.ignore_sigpipe});
            expect_model(run, model, stream, std::string(data.what) + " to " + stream.what);
        }
    }
}

TEST(Output, FileSizeLimitReachedPartway) {
    const size_t limits[] = {100,  511,  512,   513,   700,    1024,  1500,
                             2079, 2080, 65536, 65537, 239000, 500000};
    for (const DataCase& data : DATA) {
        const Printed printed = replay(data.file, SEED);
        TempDir dir;
        dir.write("talkmill.dat", data.file);
        for (const size_t limit : limits) {
            const StreamCase stream{"a file", Output::FILE, "", false, limit};
            const Observed model = model_run(printed, false, limit);
            const RunResult run = test::run_program_in(
                dir, {.clock = test::clock_for_seed(SEED), .file_size_limit = limit});
            expect_model(run, model, stream,
                         std::string(data.what) + " to a file of at most " + std::to_string(limit) +
                             " bytes");
        }
    }
}

// A data file whose runs all print count bytes and then stop at an unknown
// class: one template of placeholders for one class of one word.
std::string fault_after(size_t count) {
    constexpr size_t LONGEST_WORD = 498;
    const size_t body = count - 1;  // after the phrase's leading newline
    const size_t placeholders = (body + LONGEST_WORD - 1) / LONGEST_WORD;
    const size_t word = body / placeholders;
    return "?" + std::string(body - placeholders * word, 'L') + repeat("[a]", placeholders) +
           "[nope]\n*a\n" + std::string(word, 'w') + "\n";
}

TEST(Output, MessageAfterWholeBlocks) {
    // After exactly 512·k printed bytes the last block is full but not yet
    // written out: the message comes before it. 64 blocks fill the program's
    // own 32 KiB buffer, 65 cross it.
    const size_t block_counts[] = {1, 2, 64, 65};
    for (const size_t blocks : block_counts) {
        const size_t count = blocks * MODEL_BUFFER_SIZE;
        const std::string file = fault_after(count);
        const Printed printed = replay(file, SEED);
        ASSERT_EQ(printed.bytes.size(), count) << blocks << " blocks";
        ASSERT_TRUE(printed.message.has_value()) << blocks << " blocks";
        TempDir dir;
        dir.write("talkmill.dat", file);
        const StreamCase streams[] = {
            {"a file and standard error, as >out 2>&1", Output::WITH_ERRORS, "", false, NO_LIMIT},
            {"a file of one byte less than printed", Output::FILE, "", false, count - 1},
        };
        for (const StreamCase& stream : streams) {
            const Observed model = model_run(printed, false, stream.limit);
            const RunResult run = test::run_program_in(
                dir, {.clock = test::clock_for_seed(SEED),
                      .output = stream.output,
                      .file_size_limit = stream.limit == NO_LIMIT ? RLIM_INFINITY : stream.limit});
            expect_model(run, model, stream,
                         std::to_string(count) + " bytes, then a message, to " + stream.what);
        }
    }
}

TEST(Output, TheModelKeepsTheSpecifiedBytes) {
    // The model itself, on the cases the 512-byte buffering fixes outright.
    const Printed complete{std::string(1300, 'x'), std::nullopt};
    const Printed failing{std::string(1300, 'x'), "M\n"};
    EXPECT_EQ(model_run(failing, false, NO_LIMIT).both,
              std::string(1024, 'x') + "M\n" + std::string(276, 'x'));
    EXPECT_EQ(model_run(Printed{std::string(1024, 'x'), "M\n"}, false, NO_LIMIT).both,
              std::string(512, 'x') + "M\n" + std::string(512, 'x'))
        << "a full buffer is written out only when the next byte comes";
    EXPECT_EQ(model_run(failing, true, NO_LIMIT).both, std::string(1300, 'x') + "M\n");
    const Observed limited = model_run(failing, false, 700);
    EXPECT_EQ(limited.out, std::string(700, 'x'));
    EXPECT_EQ(limited.err, "ERROR: Unable to write standard output\n")
        << "the write error comes in place of the message";
    EXPECT_EQ(model_run(complete, false, 1300).status, 0);
    EXPECT_EQ(model_run(complete, false, 1299).status, 1);
}

void on_alarm(int) {}

TEST(Output, InterruptedAndPartialWritesAreRetried) {
    // A signal that does not restart system calls interrupts the writes into
    // a full pipe, which then end early or fail with EINTR; every byte must
    // still arrive, in order.
    struct sigaction action {};
    action.sa_handler = on_alarm;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string bytes(4 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 / 5);
    }
    std::string received;
    std::thread reader([&received, fd = ends[0]] {
        char chunk[4096];
        for (ssize_t got = 0; (got = read(fd, chunk, sizeof chunk)) != 0;) {
            if (got > 0) {
                received.append(chunk, static_cast<size_t>(got));
                usleep(received.size() % (256 << 10) < sizeof chunk ? 2000 : 0);
            }
        }
    });
    const itimerval often{{0, 500}, {0, 500}};
    setitimer(ITIMER_REAL, &often, nullptr);
    const bool written = write_fully(ends[1], bytes);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

}  // namespace
}  // namespace talkmill
