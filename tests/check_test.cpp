// talkmill-check: its findings on small files, its options, and agreement
// between its replay of every run and what the program really prints.
#include "check/check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.h"

namespace talkmill {
namespace {

using test::RunOptions;
using test::RunResult;
using test::TempDir;

RunResult check_file(const std::string& bytes, std::vector<std::string> arguments = {}) {
    TempDir dir;
    dir.write("talkmill.dat", bytes);
    return test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY, .arguments = arguments});
}

struct FindingsCase {
    const char* what;
    std::string file;
    std::string findings;
    int status;
};

TEST(Check, FindingsOnSmallFiles) {
    using namespace std::string_literals;
    const std::string long_line(600, 'w');
    const FindingsCase cases[] = {
        {"clean file", "?The [a] sat.\n*a\ncat\n", "", 0},
        {"missing bracket", "*a\nx\n?ok [a]\n?bad [a\n",
         "talkmill.dat:4: error: missing ] in phrase 1\n", 1},
        {"unknown classes and their hints",
         "?[Noun] [noun ] [nuon] [verbs] [v] [zzz] [Noun]\n*noun\nn\n*verb\nv\n",
         "talkmill.dat:1: error: unknown class [Noun] in phrase 0; did you mean [noun]?\n"
         "talkmill.dat:1: error: unknown class [noun ] in phrase 0; did you mean [noun]?\n"
         "talkmill.dat:1: error: unknown class [nuon] in phrase 0; did you mean [noun]?\n"
         "talkmill.dat:1: error: unknown class [verbs] in phrase 0; did you mean [verb]?\n"
         "talkmill.dat:1: error: unknown class [v] in phrase 0\n"
         "talkmill.dat:1: error: unknown class [zzz] in phrase 0\n"
         "talkmill.dat:2: warning: no template names class [noun]\n"
         "talkmill.dat:4: warning: no template names class [verb]\n",
         1},
        {"empty placeholder and empty class name", "?[] and [x]\n*\ne\n*X\nx\n",
         "talkmill.dat:1: error: unknown class [x] in phrase 0; did you mean [X]?\n"
         "talkmill.dat:4: warning: no template names class [X]\n",
         1},
        {"class without words", "?[a][b]\n*a\n*b\nb\n",
         "talkmill.dat:1: warning: class [a] has no words: phrase 0 prints nothing in its place\n",
         0},
        {"skipped words", "; lead\n\nstray\n*a\nx\n?[a]\n",
         "talkmill.dat:2: warning: word line before the first class header is skipped\n"
         "talkmill.dat:3: warning: word line before the first class header is skipped\n",
         0},
        {"duplicate and unused classes", "?[a]\n*a\nx\n*b\ny\n*a\nz\n",
         "talkmill.dat:4: warning: no template names class [b]\n"
         "talkmill.dat:6: warning: class [a] has the same name as the class on line 2: templates "
         "never reach it\n",
         0},
        {"long lines and the kind of each piece",
         "*a\n" + long_line + "\n?[a]\n;" + std::string(498, 'c') + "*b\n",
         "talkmill.dat:2: warning: line of 600 bytes is cut into 2 records: word, word\n"
         "talkmill.dat:4: warning: line of 501 bytes is cut into 2 records: comment, class header\n"
         "talkmill.dat:4: warning: no template names class [b]\n",
         0},
        {"a long line before any class", std::string(499, 's') + "\n*a\nx\n?[a]\n",
         "talkmill.dat:1: warning: word line before the first class header is skipped\n"
         "talkmill.dat:1: warning: line of 499 bytes is cut into 2 records: skipped word, skipped "
         "word\n",
         0},
        {"a very long line is summed up",
         std::string(499 * 4, 's') + "*a\n" + std::string(1000, 'w') + "\n?[a]\n",
         "talkmill.dat:1: warning: word line before the first class header is skipped\n"
         "talkmill.dat:1: warning: line of 1998 bytes is cut into 5 records: 4 skipped words, "
         "class "
         "header\n"
         "talkmill.dat:2: warning: line of 1000 bytes is cut into 3 records: 3 words\n",
         0},
        {"zero byte and end mark", "*a\nx\0y\n?[a]\n\x1a?[gone]\n"s,
         "talkmill.dat:2: warning: zero byte: the rest of the record is dropped\n"
         "talkmill.dat:4: warning: bytes after the end mark 0x1A are ignored\n",
         0},
        {"no templates", "*a\nx\n",
         "talkmill.dat:1: warning: no template names class [a]\n"
         "talkmill.dat:1: warning: no templates: every phrase is empty\n",
         0},
        {"load error stops the check", "?[nope]\n" + test::repeat("?p\n", 1000),
         "talkmill.dat:1001: error: Too many phrases\n", 1},
    };
    for (const FindingsCase& c : cases) {
        const RunResult run = check_file(c.file);
        EXPECT_EQ(run.out, c.findings) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
    }
}

TEST(Check, SummaryAndStrict) {
    const std::string file = "?[a] [b]\n*a\nx\ny\n*b\n";
    const RunResult plain = check_file(file);
    EXPECT_EQ(plain.err,
              "talkmill.dat: 2/100 classes, 1/1000 templates, 2/2000 words; 0 errors, 1 warning\n");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(check_file(file, {"--strict"}).status, 1);
    EXPECT_EQ(check_file("?[a]\n*a\nx\n", {"--strict"}).status, 0);
}

TEST(Check, DumpWritesTheStoreListingFirst) {
    const std::string head = "\n\nTALKMILL!\n\nDebug data\n";
    EXPECT_EQ(check_file("", {"--dump"}).out,
              head +
                  "Number of classes:\t0\nNumber of phrases:\t0\n\nClasses:\n"
                  "talkmill.dat:1: warning: no templates: every phrase is empty\n");
    EXPECT_EQ(
        check_file("?[two][none][three]\n*two\na\nb\n*none\n*three\nc\nd\ne\n", {"--dump"}).out,
        head +
            "Number of classes:\t3\nNumber of phrases:\t1\n\nClasses:\n"
            "Class name [two] Number of words[2]\n\ta\n\tb\n"
            "Class name [none] Number of words[0]\n"
            "Class name [three] Number of words[3]\n\tc\n\td\n\te\n"
            "talkmill.dat:1: warning: class [none] has no words: phrase 0 prints nothing "
            "in its place\n");
    EXPECT_EQ(check_file("?[a]\n*a\nx\n*a\ny\n", {"--dump"}).out,
              head +
                  "Number of classes:\t2\nNumber of phrases:\t1\n\nClasses:\n"
                  "Class name [a] Number of words[1]\n\tx\n"
                  "Class name [a] Number of words[1]\n\ty\n"
                  "talkmill.dat:4: warning: class [a] has the same name as the class on line 2: "
                  "templates never reach it\n");
}

TEST(Check, Options) {
    TempDir dir;
    dir.write("talkmill.dat", "?[a]\n*a\nx\n");
    dir.write("other.dat", "?[b]\n");
    std::filesystem::create_directory(dir.path() / "folder");
    const auto run = [&dir](std::vector<std::string> arguments) {
        return test::run_program_in(dir,
                                    {.program = TALKMILL_CHECK_BINARY, .arguments = arguments});
    };
    const std::string usage = "usage: talkmill-check [--dump] [--runs] [--strict] [FILE]\n";

    const RunResult help = run({"--help"});
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
    EXPECT_EQ(help.status, 0);
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.out, "talkmill-check 1.0.0\n");
    EXPECT_EQ(version.status, 0);

    const RunResult unknown = run({"--dumb"});
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "talkmill-check: unknown option --dumb\n" + usage);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(run({"talkmill.dat", "other.dat"}).status, 2);
    EXPECT_EQ(run({"-x"}).status, 2);

    const RunResult other = run({"other.dat"});
    EXPECT_EQ(other.out, "other.dat:1: error: unknown class [b] in phrase 0\n");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(run({"--", "other.dat"}).out, other.out);

    const RunResult missing = run({"nowhere.dat"});
    EXPECT_EQ(missing.err, "talkmill-check: cannot open nowhere.dat: No such file or directory\n");
    EXPECT_EQ(missing.status, 2);
    const RunResult folder = run({"folder"});
    EXPECT_EQ(folder.err, "talkmill-check: cannot read folder: Is a directory\n");
    EXPECT_EQ(folder.status, 2);
}

TEST(Check, RunsCountsFailuresByError) {
    const RunResult run = check_file("?fine [a]\n?bad [a\n?odd [b]\n*a\nx\n", {"--runs"});
    EXPECT_EQ(run.status, 1);
    // Each of 20 phrases avoids both bad templates with chance 1/3, so all runs but a few fail.
    EXPECT_NE(run.out.find("talkmill.dat:2: error: missing ] in phrase 1\n"
                           "talkmill.dat:3: error: unknown class [b] in phrase 2\n"
                           "runs: "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("talkmill.dat:2: note: ends "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("talkmill.dat:3: note: ends "), std::string::npos) << run.out;
    EXPECT_EQ(check_file("?[a]\n*a\nx\n", {"--runs"}).out, "runs: 0 of 65536 fail\n");
    EXPECT_EQ(check_file(test::repeat("*c\n", 101), {"--runs"}).out,
              "talkmill.dat:101: error: Too many classes\n"
              "runs: 65536 of 65536 fail\n"
              "talkmill.dat:101: note: ends 65536 runs: Too many classes\n");
}

// A small random file: a few classes, some without words, and templates
// whose placeholders now and then name a missing class or lose their ']'.
std::string random_data_file(std::mt19937& random) {
    std::uniform_int_distribution<int> roll(0, 99);
    std::string file;
    const int classes = 1 + roll(random) % 5;
    const int phrases = 1 + roll(random) % 6;
    for (int i = 0; i < phrases; ++i) {
        file += "?p" + std::to_string(i);
        const int placeholders = roll(random) % 4;
        for (int j = 0; j < placeholders; ++j) {
            const int pick = roll(random);
            if (pick < 12) {
                file += " [missing";
            } else if (pick < 20) {
                file += " [unclosed";
            } else {
                file += " [c" + std::to_string(pick % classes) + "]";
            }
        }
        file += "\n";
    }
    for (int k = 0; k < classes; ++k) {
        file += "*c" + std::to_string(k) + "\n";
        const int words = roll(random) % 4;
        for (int w = 0; w < words; ++w) {
            file += 'w' + std::to_string(k) + "." + std::to_string(w) + "\n";
        }
    }
    return file;
}

TEST(Check, ReplayAgreesWithTheStaticCheckAndTheProgram) {
    std::mt19937 random(4711);
    int files_with_failing_runs = 0;
    for (int round = 0; round < 12; ++round) {
        const std::string file = random_data_file(random);
        PhraseStore store;
        LoadTrace trace;
        test::TextFile text(file);
        const LoadResult load = load_store(store, text.get(), &trace);
        ASSERT_EQ(load.fault, LoadFault::NONE);
        const CheckReport report = check_loaded(store, trace, load);
        const RunsReport runs = replay_all_runs(store);
        if (runs.failing_runs > 0) {
            ++files_with_failing_runs;
            EXPECT_GT(report.errors, 0) << file;
        }
        TempDir dir;
        dir.write("talkmill.dat", file);
        for (const uint16_t seed : {uint16_t{0}, uint16_t{1}, uint16_t{777}, uint16_t{65535}}) {
            test::Capture replayed;
            const ExpansionResult result = replay_run(store, seed, replayed.get());
            const RunResult program =
                test::run_program_in(dir, {.clock = test::clock_for_seed(seed)});
            EXPECT_EQ(program.out, replayed.text()) << file << "seed " << seed;
            EXPECT_EQ(program.status, result.fault == ExpansionFault::NONE ? 0 : 1)
                << file << "seed " << seed;
        }
    }
    EXPECT_GT(files_with_failing_runs, 3) << "the generated files should exercise failures";
}

}  // namespace
}  // namespace talkmill
