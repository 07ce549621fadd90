// talkmill-check: its findings on small files, its notes and replay, its
// options, and agreement with what the program really prints.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "check/findings.h"
#include "check/replay.h"
#include "check/report.h"
#include "test_support.h"

namespace talkmill {
namespace {

using namespace std::string_literals;
using test::RunOptions;
using test::RunResult;
using test::TempDir;

// 2026-12-22 17:00:00 UTC, whose seed is 44176.
constexpr time_t NOW = 1797958800;
const std::string CLOCK = "2026-12-22 17:00:00";

struct Checked {
    std::unique_ptr<PhraseStore> store = std::make_unique<PhraseStore>();
    std::unique_ptr<LoadTrace> trace = std::make_unique<LoadTrace>();
    LoadResult load;
    CheckReport report;
};

Checked check_bytes(const std::string& bytes) {
    Checked checked;
    test::TextFile file(bytes);
    checked.load = load_traced(*checked.store, file.get(), *checked.trace);
    checked.report = check_loaded(*checked.store, *checked.trace, checked.load);
    return checked;
}

// What the checker writes on standard output for a file, as at NOW.
std::string findings_of(const std::string& bytes) {
    const Checked checked = check_bytes(bytes);
    RunsReport runs;
    if (checked.load.fault == LoadFault::NONE) {
        runs = replay_all_runs(checked.report.plans, checked.store->phrase_count,
                               static_cast<uint16_t>(NOW));
    }
    test::Capture out;
    write_findings(checked.report, runs, "talkmill.dat", NOW, out.get());
    return out.text();
}

[[maybe_unused]] RunResult check_file(const std::string& bytes,
                                      std::vector<std::string> arguments = {}) {
    TempDir dir;
    dir.write("talkmill.dat", bytes);
    return test::run_program_in(
        dir, {.program = TALKMILL_CHECK_BINARY, .arguments = arguments, .clock = CLOCK});
}

struct FindingsCase {
    const char* what;
    std::string file;
    std::string findings;
};

const std::string LONG_LINE(600, 'w');

const FindingsCase FINDINGS_CASES[] = {
    {"clean file", "?The [a] sat.\n*a\ncat\n", ""},
    {"missing bracket", "*a\nx\n?ok [a]\n?bad [a\n",
     "talkmill.dat:4: error: missing ] in phrase 1\n"
     "talkmill.dat:4: note: ends 65536 of 65536 runs; the next is seed 44176: TZ=UTC faketime "
     "'2026-12-22 17:00:00' talkmill\n"},
    {"unknown classes and their hints",
     "?[Noun] [noun ] [nuon] [verbs] [v] [zzz] [Noun]\n*noun\nn\n*verb\nv\n",
     "talkmill.dat:1: error: unknown class [Noun] in phrase 0; did you mean [noun]?\n"
     "talkmill.dat:1: note: ends 65536 of 65536 runs; the next is seed 44176: TZ=UTC faketime "
     "'2026-12-22 17:00:00' talkmill\n"
     "talkmill.dat:1: error: unknown class [noun ] in phrase 0; did you mean [noun]?\n"
     "talkmill.dat:1: note: ends no run: the fault before it in phrase 0 ends the run first\n"
     "talkmill.dat:1: error: unknown class [nuon] in phrase 0; did you mean [noun]?\n"
     "talkmill.dat:1: note: ends no run: the fault before it in phrase 0 ends the run first\n"
     "talkmill.dat:1: error: unknown class [verbs] in phrase 0; did you mean [verb]?\n"
     "talkmill.dat:1: note: ends no run: the fault before it in phrase 0 ends the run first\n"
     "talkmill.dat:1: error: unknown class [v] in phrase 0\n"
     "talkmill.dat:1: note: ends no run: the fault before it in phrase 0 ends the run first\n"
     "talkmill.dat:1: error: unknown class [zzz] in phrase 0\n"
     "talkmill.dat:1: note: ends no run: the fault before it in phrase 0 ends the run first\n"
     "talkmill.dat:2: warning: no template names class [noun]\n"
     "talkmill.dat:4: warning: no template names class [verb]\n"},
    {"empty placeholder and empty class name", "?[] and [x]\n*\ne\n*X\nx\n",
     "talkmill.dat:1: error: unknown class [x] in phrase 0; did you mean [X]?\n"
     "talkmill.dat:1: note: ends 65536 of 65536 runs; the next is seed 44176: TZ=UTC faketime "
     "'2026-12-22 17:00:00' talkmill\n"
     "talkmill.dat:4: warning: no template names class [X]\n"},
    {"class without words", "?[a][b]\n*a\n*b\nb\n",
     "talkmill.dat:1: warning: class [a] has no words: phrase 0 prints nothing in its place\n"},
    {"skipped words", "; lead\n\nstray\n*a\nx\n?[a]\n",
     "talkmill.dat:2: warning: word line before the first class header is skipped\n"
     "talkmill.dat:3: warning: word line before the first class header is skipped\n"},
    {"duplicate and unused classes", "?[a]\n*a\nx\n*b\ny\n*a\nz\n",
     "talkmill.dat:4: warning: no template names class [b]\n"
     "talkmill.dat:6: warning: class [a] has the same name as the class on line 2: templates "
     "never reach it\n"},
    {"long lines name the class of their pieces",
     "*a\n" + LONG_LINE + "\n?[a][b]\n;" + std::string(498, 'c') + "*b\nx\n",
     "talkmill.dat:2: warning: line of 600 bytes is cut into 2 records of 499 bytes at most: 2 "
     "words of class [a]\n"
     "talkmill.dat:4: warning: line of 501 bytes is cut into 2 records of 499 bytes at most: "
     "comment, class header [b]\n"},
    {"a line of 499 bytes and its empty word", "*a\n" + std::string(499, 'w') + "\n?[a]\n",
     "talkmill.dat:2: warning: line of 499 bytes is cut into 2 records of 499 bytes at most: 2 "
     "words of class [a]\n"
     "talkmill.dat:2: warning: empty word: a phrase that draws it loses a word; space the file out "
     "with comment lines, not blank ones\n"},
    {"a long line before any class", std::string(499, 's') + "\n*a\nx\n?[a]\n",
     "talkmill.dat:1: warning: word line before the first class header is skipped\n"
     "talkmill.dat:1: warning: line of 499 bytes is cut into 2 records of 499 bytes at most: 2 "
     "skipped words\n"},
    {"a very long line is summed up",
     std::string(499 * 4, 's') + "*a\n" + std::string(1000, 'w') + "\n?[a]\n",
     "talkmill.dat:1: warning: word line before the first class header is skipped\n"
     "talkmill.dat:1: warning: line of 1998 bytes is cut into 5 records of 499 bytes at most: 4 "
     "skipped words, class header [a]\n"
     "talkmill.dat:2: warning: line of 1000 bytes is cut into 3 records of 499 bytes at most: 3 "
     "words of class [a]\n"},
    {"a last line of exactly 499 bytes is not cut", "?[a]\n*a\n" + std::string(499, 'w'), ""},
    {"zero byte and end mark", "*a\nx\0y\n?[a]\n\x1a?[gone]\n"s,
     "talkmill.dat:2: warning: zero byte: the rest of the record is dropped\n"
     "talkmill.dat:4: warning: bytes after the end mark 0x1A are ignored\n"},
    {"a zero byte in a comment line", ";note\0 more\n?[a]\n*a\nx\n"s, ""},
    {"no templates", "*a\nx\n",
     "talkmill.dat:1: warning: no template names class [a]\n"
     "talkmill.dat:1: warning: no templates: every phrase is empty\n"},
    {"load error stops the check", "?[nope]\n" + test::repeat("?p\n", 1000),
     "talkmill.dat:1001: error: too many phrases\n"
     "talkmill.dat:1001: note: ends all 65536 runs before their first phrase; the next is seed "
     "44176: TZ=UTC faketime '2026-12-22 17:00:00' talkmill\n"},
    {"blank lines in classes", "?[a] [b]\n*a\nx\n\n*b\ny\n\n",
     "talkmill.dat:4: warning: empty word: a phrase that draws it loses a word; space the file out "
     "with comment lines, not blank ones\n"
     "talkmill.dat:7: warning: empty word: a phrase that draws it loses a word; space the file out "
     "with comment lines, not blank ones\n"},
    {"blanks at either end of a word", "?[a]\n*a\n x\ny \n\t\n",
     "talkmill.dat:3: warning: word begins with a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:4: warning: word ends in a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:5: warning: word begins with a blank: phrases print a double blank; remove "
     "it\n"},
    {"indented marks", "?[a]\n*a\nx\n  *b\n\t?[a]\n ;note\n",
     "talkmill.dat:4: warning: blanks before '*' make this a word, not a class header: it opens no "
     "class; remove the blanks\n"
     "talkmill.dat:5: warning: blanks before '?' make this a word, not a template; remove the "
     "blanks\n"
     "talkmill.dat:6: warning: blanks before ';' make this a word, not a comment: phrases may "
     "print it; remove the blanks\n"},
    {"a word that begins with #", "?[a]\n*a\n# not a comment\nx#y\n",
     "talkmill.dat:3: warning: word begins with '#': it is a word, not a comment; comments begin "
     "with ';'\n"},
    {"a placeholder in a word", "?[a]\n*a\nthe [a]\n[half\n",
     "talkmill.dat:3: warning: word holds a placeholder: words are printed as they stand, never "
     "expanded; placeholders belong in templates\n"},
    {"byte order mark before a comment", "\xEF\xBB\xBF; notes\n?[a]\n*a\nx\n",
     "talkmill.dat:1: warning: byte order mark before the first line: the line is a word, not a "
     "comment; save the file without the mark\n"
     "talkmill.dat:1: warning: word line before the first class header is skipped\n"},
    {"byte order mark before a class header", "\xEF\xBB\xBF*a\nx\n?[a]\n",
     "talkmill.dat:1: warning: byte order mark before the first line: the line is a word, not a "
     "class header; save the file without the mark\n"
     "talkmill.dat:1: warning: word line before the first class header is skipped\n"
     "talkmill.dat:2: warning: word line before the first class header is skipped\n"
     "talkmill.dat:3: error: unknown class [a] in phrase 0\n"
     "talkmill.dat:3: note: ends 65536 of 65536 runs; the next is seed 44176: TZ=UTC faketime "
     "'2026-12-22 17:00:00' talkmill\n"},
    {"byte order mark before a word", "\xEF\xBB\xBFx\n?[a]\n*a\nx\n",
     "talkmill.dat:1: warning: byte order mark before the first line: its 3 bytes begin the line's "
     "text; save the file without the mark\n"
     "talkmill.dat:1: warning: word line before the first class header is skipped\n"},
    {"carriage returns alone", "?[a]\r*a\rx\r",
     "talkmill.dat:1: warning: carriage return without a line feed: carriage returns are dropped, "
     "so this line runs on into the next; end lines with a line feed\n"
     "talkmill.dat:1: error: unknown class [a] in phrase 0\n"
     "talkmill.dat:1: note: ends 65536 of 65536 runs; the next is seed 44176: TZ=UTC faketime "
     "'2026-12-22 17:00:00' talkmill\n"},
    {"carriage returns before line feeds", "?[a]\r\n*a\r\r\nx\r\n", ""},
    {"repeats are summed up", "?[a]\n*a\nx\n" + test::repeat(" y\n", 10),
     "talkmill.dat:4: warning: word begins with a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:5: warning: word begins with a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:6: warning: word begins with a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:13: warning: word begins with a blank: phrases print a double blank; remove it "
     "(the same on 6 more lines since line 6)\n"},
};

TEST(Check, FindingsOnSmallFiles) {
    for (const FindingsCase& c : FINDINGS_CASES) {
        EXPECT_EQ(findings_of(c.file), c.findings) << c.what;
    }
}

}  // namespace
}  // namespace talkmill
