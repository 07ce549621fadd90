// The driver's run entry in-process: for a data file and a seed, exactly the
// phrases, the message and the exit status that the program gives.
#include "driver/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "test_support.h"

namespace talkmill {
namespace {

using test::repeat;

// Rewinds first because the run leaves the file position at the end of what it wrote; a file that
// got nothing gives an empty string. Reading by character keeps zero bytes in the text.
std::string read_back(FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    return text;
}

struct EntryRun {
    std::string out;
    std::string err;
    int status;
};

// Runs the entry on data (none: the file could not be opened) into temporary files.
EntryRun run_entry(const std::optional<std::string>& data, uint16_t seed, int out_fd = -1) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    std::optional<test::TextFile> file;
    if (data) {
        file.emplace(*data);
    }
    PhraseStore store;
    // The run gets descriptors, not streams, so nothing waits in the buffers of out and err when
    // they are read back. When out_fd is given, the temporary out stays empty, and so does the out
    // of the result.
    const int status = run_on_file(store, seed, file ? file->get() : nullptr,
                                   {out_fd >= 0 ? out_fd : fileno(out), fileno(err)});
    EntryRun run{read_back(out), read_back(err), status};
    std::fclose(out);
    std::fclose(err);
    return run;
}

struct EntryCase {
    const char* what;
    std::optional<std::string> data;
    uint16_t seed;
    std::string out;
    std::string err;
    int status;
};

TEST(RunEntry, EveryMessageAndItsPlace) {
    // Seeded with 12345, phrase 0 of two comes first and phrase 1 second.
    const std::string two = "?fine\n";
    // Load faults leave out empty, while a fault during expansion keeps what was printed before
    // it: in the unknown class case, phrase 1 has already written its literal "a " when [x] fails.
    // The complete run prints 20 phrases, each led by a newline.
    const EntryCase cases[] = {
        {"a complete run", "?[a][b]\n*a\nx\ny\n*b\np\nq\nr\n", 1,
         "\nxq\nxp\nxr\nxq\nyq\nxr\nyr\nxq\nyr\nxq\nyq\nxq\nyq\nyq\nxp\nyp\nyq\nyp\nxq\nyp", "", 0},
        {"no data file", std::nullopt, 1, "", "ERROR: Unable to open talkmill.dat\n", 1},
        {"101 classes", repeat("*c\n", 101), 1, "", "ERROR: Too many classes\n", 1},
        {"1001 phrases", repeat("?p\n", 1001), 1, "", "ERROR: Too many phrases\n", 1},
        {"2001 words", "*a\n" + repeat("w\n", 2001), 1, "", "ERROR: Too many words\n", 1},
        {"missing ]", two + "?so far [a] then [\n*a\nword\n", 12345, "\nfine\nso far word then ",
         "ERROR: missing ] in phrase 1\n(so far [a] then [)", 1},
        {"unknown class", two + "?a [x] b\n*X\nw\n", 12345, "\nfine\na ",
         "\nERROR: Unknown class [x] in phrase [a [x] b]\n", 1},
        {"empty placeholder", two + "?a [] b\n", 12345, "\nfine\na ",
         "\nERROR: Unknown class [] in phrase [a [] b]\n", 1},
    };
    for (const EntryCase& c : cases) {
        const EntryRun run = run_entry(c.data, c.seed);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
    }
}

TEST(RunEntry, WriteFailures) {
    // /dev/full opens normally but fails each write with ENOSPC, so the error comes from writing
    // and not from opening.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const EntryRun run = run_entry("?text\n", 1, full);
    EXPECT_EQ(run.err, "ERROR: Unable to write standard output\n");
    EXPECT_EQ(run.status, 1);
    // This phrase also names a class that does not exist, yet only the write error is expected.
    const EntryRun failing = run_entry("?[nope]\n", 1, full);
    EXPECT_EQ(failing.err, "ERROR: Unable to write standard output\n")
        << "the write error comes first on a character device";
    close(full);
}

TEST(RunEntry, SeedFromTheClock) {
    EXPECT_EQ(seed_from_time(0), 0);
    EXPECT_EQ(seed_from_time(65535), 65535);
    // Only the low 16 bits count: 65543 gives 7, and 1800000000 gives 53760.
    EXPECT_EQ(seed_from_time(65536 + 7), 7);
    EXPECT_EQ(seed_from_time(1'800'000'000), 1'800'000'000 % 65536);
}

}  // namespace
}  // namespace talkmill
