// talkmill-check: its findings on small files, its notes and replay, its
// options, and agreement with what the program really prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "check/analysis/findings.h"
#include "check/analysis/pipeline.h"
#include "check/analysis/replay.h"
#include "check/output/report.h"
#include "test_support.h"

namespace talkmill {
namespace {

using namespace std::string_literals;
using test::RunOptions;
using test::RunResult;
using test::TempDir;

// 2026-12-22 17:00:00 UTC, whose seed is 44176.
constexpr time_t NOW = 1797958800;
// The same moment as NOW, in the text form that child processes take as their clock. The
// in-process checks use NOW and the runs of the binary use this, so the two must change together,
// along with the expected seeds. The seed is the time modulo 65536: 1797958800 less 27434 times
// 65536 leaves 44176, and 13 seconds later it is 44189.
const std::string CLOCK = "2026-12-22 17:00:00";

// The note of an error on line that ends every run, as findings_of writes it.
std::string every_run_note(int line) {
    // Holds for a fault that stops all 65536 seeds, so the seed of the present moment already
    // fails and the note names NOW itself, with no wait. The command begins with plain
    // talkmill-check because findings_of passes that as the program's name; runs of the binary
    // show its path there instead.
    return "talkmill.dat:" + std::to_string(line) +
           ": note: ends 65536 of 65536 runs; the next is seed 44176 at 2026-12-22 17:00:00 UTC: "
           "talkmill-check --preview 44176 talkmill.dat\n";
}

// What the checker writes on standard output for a file, as at NOW.
std::string findings_of(const std::string& bytes) {
    // The time is passed in, so the seed and date in each note stay the same whenever the tests
    // run.
    const CheckResult result = check_bytes(bytes, {.now = NOW});
    test::Capture out;
    // The second argument is the name that begins each finding. The list is the command line as
    // the user would have typed it, and the notes build their --preview command from it.
    write_report(result, "talkmill.dat", {"talkmill-check", "talkmill.dat"}, out.get());
    return out.text();
}

// Runs the real checker in a directory of its own. With no FILE among the arguments the checker
// reads talkmill.dat there, so the bytes must be stored under that name. The result holds the
// output and status, and the directory is gone once this returns.
RunResult check_file(const std::string& bytes, std::vector<std::string> arguments = {}) {
    TempDir dir;
    dir.write("talkmill.dat", bytes);
    // The fixed clock makes the seeds named in the output match those that findings_of gets from
    // NOW.
    return test::run_program_in(
        dir, {.program = TALKMILL_CHECK_BINARY, .arguments = arguments, .clock = CLOCK});
}

// One file and the whole of what the checker must write on standard output for it. Empty findings
// mean that the checker must stay silent.
struct FindingsCase {
    // Printed when the case fails, as the file's bytes may not be readable on a terminal.
    const char* what;
    // A std::string, not a C string, because some cases hold zero bytes. Those rows use the s
    // suffix, which keeps the literal's full length; without it the file would end at its first
    // zero byte.
    std::string file;
    std::string findings;
};

// Longer than one record of 499 bytes: the first record takes 499 of the letters, the second the
// other 101 and the line feed.
const std::string LONG_LINE(600, 'w');

// The whole output for a UTF-16 file, whatever line its other oddities are on. The zero bytes and
// stray words that such a file is full of must bring no findings of their own, so the cases
// compare with this one error alone.
std::string utf16_error(const std::string& sign) {
    return "talkmill.dat:1: error: file is UTF-16 (" + sign +
           "): talkmill reads bytes, and the zero byte in each character drops the rest of its "
           "line; save the file as UTF-8\n";
}

const FindingsCase FINDINGS_CASES[] = {
    {"clean file", "?The [a] sat.\n*a\ncat\n", ""},
    {"missing bracket", "*a\nx\n?ok [a]\n?bad [a\n",
     "talkmill.dat:4: error: missing ] in phrase 1\n" + every_run_note(4)},
    {"missing bracket before a full stop, the name a class's: no unused class",
     "?Meet me at [time.\n*time\nnoon\n",
     "talkmill.dat:1: error: missing ] in phrase 0; the name up to the '.' is class [time]: add ] "
     "after [time\n" +
         every_run_note(1)},
    {"missing bracket before a comma", "?[problem, then\n*problem\nx\n",
     "talkmill.dat:1: error: missing ] in phrase 0; the name up to the ',' is class [problem]: "
     "add ] after [problem\n" +
         every_run_note(1)},
    {"missing bracket before punctuation, the name no class's", "?Meet me at [tim.\n*time\nnoon\n",
     "talkmill.dat:1: error: missing ] in phrase 0\n" + every_run_note(1) +
         "talkmill.dat:2: warning: no template names class [time]\n"},
    {"missing bracket before punctuation, a longer name a class's too",
     "?[time.x\n*time\nnoon\n*time.x\nlater\n",
     "talkmill.dat:1: error: missing ] in phrase 0\n" + every_run_note(1) +
         "talkmill.dat:2: warning: no template names class [time]\n"
         "talkmill.dat:4: warning: no template names class [time.x]\n"},
    {"unknown classes and their hints",
     "?[Noun] [noun ] [nuon] [verbs] [v] [zzz] [Noun]\n*noun\nn\n*verb\nv\n",
     "talkmill.dat:1: error: unknown class [Noun] in phrase 0; did you mean [noun]?\n" +
         every_run_note(1) +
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
     "talkmill.dat:1: error: unknown class [x] in phrase 0; did you mean [X]?\n" +
         every_run_note(1) + "talkmill.dat:4: warning: no template names class [X]\n"},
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
     "44176 at 2026-12-22 17:00:00 UTC: talkmill-check --preview 44176 talkmill.dat\n"},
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
     "talkmill.dat:3: error: unknown class [a] in phrase 0\n" +
         every_run_note(3)},
    {"byte order mark before a word", "\xEF\xBB\xBFx\n?[a]\n*a\nx\n",
     "talkmill.dat:1: warning: byte order mark before the first line: its 3 bytes begin the line's "
     "text; save the file without the mark\n"
     "talkmill.dat:1: warning: word line before the first class header is skipped\n"},
    {"carriage returns alone", "?[a]\r*a\rx\r",
     "talkmill.dat:1: warning: carriage return without a line feed: carriage returns are dropped, "
     "so this line runs on into the next; end lines with a line feed\n"
     "talkmill.dat:1: error: unknown class [a] in phrase 0\n" +
         every_run_note(1)},
    {"carriage returns before line feeds", "?[a]\r\n*a\r\r\nx\r\n", ""},
    {"a class header that ends in a blank, and the templates that miss it",
     "?The [animal] sat in the [place].\n?A [place] for [animal]s.\n?[place] again [zz]\n*animal\n"
     "cat\n*place \nbarn\n",
     "talkmill.dat:1: error: unknown class [place] in phrases 0, 1 and 2; class [place ] on line 6 "
     "ends in a blank: remove the blank there\n" +
         every_run_note(1) +
         "talkmill.dat:3: error: unknown class [zz] in phrase 2\n"
         "talkmill.dat:3: note: ends no run: the fault before it in phrase 2 ends the run first\n"
         "talkmill.dat:6: warning: class name [place ] ends in a blank: a template must write "
         "[place ] to name it; remove the blank\n"},
    {"blanks that begin a class name, and at both ends",
     "?[zz] [place]\n?[place] [thing]\n* place\nx\n*\tthing\t\ny\n",
     "talkmill.dat:1: error: unknown class [zz] in phrase 0\n"
     "talkmill.dat:1: note: ends 32787 of 65536 runs; the next is seed 44189 at 2026-12-22 "
     "17:00:13 UTC: talkmill-check --preview 44189 talkmill.dat\n"
     "talkmill.dat:2: error: unknown class [place] in phrases 0 and 1; class [ place] on line 3 "
     "begins with a blank: remove the blank there\n"
     "talkmill.dat:2: note: ends 32749 of 65536 runs; the next is seed 44176 at 2026-12-22 "
     "17:00:00 UTC: talkmill-check --preview 44176 talkmill.dat\n"
     "talkmill.dat:2: error: unknown class [thing] in phrase 1; class [\tthing\t] on line 5 begins "
     "and ends with a blank: remove the blanks there\n"
     "talkmill.dat:2: note: ends no run: the fault before it in phrase 1 ends the run first\n"
     "talkmill.dat:3: warning: class name [ place] begins with a blank: a template must write "
     "[ place] to name it; remove the blank\n"
     "talkmill.dat:5: warning: class name [\tthing\t] begins and ends with a blank: a template "
     "must write [\tthing\t] to name it; remove the blanks\n"},
    {"a blank class name named exactly, and one no template names",
     "?[place ]\n*place \nx\n*spare \ny\n",
     "talkmill.dat:2: warning: class name [place ] ends in a blank: a template must write [place ] "
     "to name it; remove the blank, here and in the templates that write it\n"
     "talkmill.dat:4: warning: class name [spare ] ends in a blank: a template must write [spare ] "
     "to name it; remove the blank\n"
     "talkmill.dat:4: warning: no template names class [spare ]\n"},
    {"many templates miss one class", test::repeat("?[place]\n", 5) + "*place \nx\n",
     "talkmill.dat:1: error: unknown class [place] in phrases 0, 1, 2 and 2 more; class [place ] "
     "on "
     "line 6 ends in a blank: remove the blank there\n" +
         every_run_note(1) +
         "talkmill.dat:6: warning: class name [place ] ends in a blank: a template must write "
         "[place ] to name it; remove the blank\n"},
    {"a placeholder that runs into the next",
     "?The [boat] came in [time, loaded with [cargo].\n*boat\nskiff\n*time\ndawn\n*cargo\nfish\n"
     "*spare\nz\n",
     "talkmill.dat:1: error: unknown class [time, loaded with [cargo] in phrase 0; its name runs "
     "into the next [: a ] is probably missing after [time\n" +
         every_run_note(1) + "talkmill.dat:8: warning: no template names class [spare]\n"},
    {"a run-on placeholder that no class name begins",
     "?[big [cargo] [timer [cargo]\n*cargo\nx\n*time\ny\n",
     "talkmill.dat:1: error: unknown class [big [cargo] in phrase 0; its name runs into the next "
     "[: "
     "a ] is probably missing before it\n" +
         every_run_note(1) +
         "talkmill.dat:1: error: unknown class [timer [cargo] in phrase 0; its name runs into the "
         "next [: a ] is probably missing before it\n"
         "talkmill.dat:1: note: ends no run: the fault before it in phrase 0 ends the run first\n"
         "talkmill.dat:4: warning: no template names class [time]\n"},
    {"a doubled [", "?[[cargo]\n*cargo\nx\n",
     "talkmill.dat:1: error: unknown class [[cargo] in phrase 0; it begins with [[: remove one "
     "[\n" +
         every_run_note(1)},
    {"a run-on placeholder across three [", "?[a then [b and [c]\n*a\nx\n*b\ny\n*c\nz\n",
     "talkmill.dat:1: error: unknown class [a then [b and [c] in phrase 0; its name runs into the "
     "next [: a ] is probably missing after [a\n" +
         every_run_note(1)},
    {"an indented class header that templates name",
     "?The [boat] at [time].\n?[time] is near\n*boat\nskiff\n *time \ndawn\n",
     "talkmill.dat:1: error: unknown class [time] in phrases 0 and 1; line 5 would open it, but "
     "blanks before its '*' make it a word: remove them\n" +
         every_run_note(1) +
         "talkmill.dat:5: warning: blanks before '*' make this a word, not a class header: it "
         "opens "
         "no class; remove the blanks\n"},
    {"UTF-16 with its byte order mark", "\xFF\xFE?\0[\0a\0]\0\r\0\n\0*\0a\0\r\0\n\0"s,
     utf16_error("byte order mark FF FE")},
    {"UTF-16 big-endian with its byte order mark", "\xFE\xFF\0?\0[\0a\0]\0\n"s,
     utf16_error("byte order mark FE FF")},
    {"UTF-16 without a mark", "?\0[\0a\0]\0\r\0\n\0*\0a\0\r\0\n\0x\0\r\0\n\0"s,
     utf16_error("a zero byte beside each letter")},
    {"UTF-16 big-endian without a mark", "\0?\0[\0a\0]\0\n\0*\0a\0\n\0x\0\n"s,
     utf16_error("a zero byte beside each letter")},
    {"a zero byte or two at the start is not UTF-16", "?\0[a]\n*a\0\nx\n"s,
     "talkmill.dat:1: warning: zero byte: the rest of the record is dropped\n"
     "talkmill.dat:2: warning: zero byte: the rest of the record is dropped\n"
     "talkmill.dat:2: warning: no template names class [a]\n"},
    {"repeats are summed up", "?[a]\n*a\nx\n" + test::repeat(" y\n", 10),
     "talkmill.dat:4: warning: word begins with a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:5: warning: word begins with a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:6: warning: word begins with a blank: phrases print a double blank; remove it\n"
     "talkmill.dat:13: warning: word begins with a blank: phrases print a double blank; remove it "
     "(the same on 6 more lines since line 6)\n"},
};

TEST(Check, FindingsOnSmallFiles) {
    // One pass over the table with EXPECT, so a failing case does not hide those after it.
    for (const FindingsCase& c : FINDINGS_CASES) {
        // The whole text is compared, so an extra finding fails a case just as a missing one does,
        // and so does a change of order.
        EXPECT_EQ(findings_of(c.file), c.findings) << c.what;
    }
}

// Ties the summary line on standard error to the exit status: 0 without errors, 1 with an error,
// and 1 for a warning too once --strict is given.
TEST(Check, SummaryAndStrict) {
    // Two classes, one template and the words x and y. Class b has no words, which is the one
    // warning; a phrase still prints without it, so no run fails.
    const std::string file = "?[a] [b]\n*a\nx\ny\n*b\n";
    const RunResult plain = check_file(file);
    EXPECT_EQ(plain.err,
              "talkmill.dat: 2/100 classes, 1/1000 templates, 2/2000 words; 0 errors, 1 warning; "
              "0 of 65536 runs fail\n");
    EXPECT_EQ(plain.status, 0);
    // The same warning that left the status at 0 now makes it 1.
    EXPECT_EQ(check_file(file, {"--strict"}).status, 1);
    // A file without findings passes under --strict, so the option itself does not change the
    // status.
    EXPECT_EQ(check_file("?[a]\n*a\nx\n", {"--strict"}).status, 0);
    // Template 1 lacks its bracket and template 2 names a class that is not there: two errors.
    // Template 0 is good, but each of the 65536 seeds draws a bad one at some point in its run, so
    // all of them fail.
    const RunResult failing = check_file("?fine [a]\n?bad [a\n?odd [b]\n*a\nx\n");
    EXPECT_EQ(failing.err,
              "talkmill.dat: 1/100 classes, 3/1000 templates, 1/2000 words; 2 errors, 0 warnings; "
              "65536 of 65536 runs fail\n");
    // An error gives status 1 without --strict.
    EXPECT_EQ(failing.status, 1);
}

// Where the trace places each stored text: its record's first byte, the
// file's bytes it took and how it ends, whatever the reading rules did.
TEST(Check, TheTracePlacesEachRecordInTheFile) {
    // The expected values of a stored record's place, field by field, in the order in which the
    // cases below write them.
    struct Place {
        // Counted in bytes from the start of the file, and from the record's own start rather than
        // the line's: the second record of a cut line begins at 499 in a line that starts the
        // file.
        uint64_t offset;
        // File bytes used up by the record, with its line feed and the carriage returns that were
        // dropped, but without an end mark that stopped it.
        uint64_t span;
        // Bytes left once the carriage returns are dropped, the line feed included. It differs
        // from span by the number of returns: ?[a] with a return and a line feed spans 6 bytes and
        // has size 5.
        uint16_t size;
        // CUT means that the record filled up at 499 bytes before its line ended. A last record
        // that is exactly full but has nothing after it ends in FILE_END instead.
        RecordEnd end;
        // True when carriage returns were dropped from the record, so its offsets in the stored
        // text no longer match those in the file.
        bool returns;
    };
    // A file and the places expected for the first class, template and word in it.
    struct Case {
        const char* about;
        std::string bytes;
        Place header;  // of class 0
        Place phrase;  // template 0
        Place word;    // word 0
    };
    const std::string long_template = "?" + std::string(600, 't') + "\n";
    // In the second case the template takes bytes 0 to 5. The header is an asterisk, a return, the
    // letter, two returns and a line feed: bytes 6 to 11, a span of 6, of which 3 are kept. The
    // word x is then byte 12 and ends with the file. The last case has no word, so its expected
    // place is all zeros: a slot that no record filled.
    const Case cases[] = {
        {"plain lines",
         "?[a]\n*a\nx\n",
         {5, 3, 3, RecordEnd::NEW_LINE, false},
         {0, 5, 5, RecordEnd::NEW_LINE, false},
         {8, 2, 2, RecordEnd::NEW_LINE, false}},
        {"carriage returns dropped",
         "?[a]\r\n*\ra\r\r\nx",
         {6, 6, 3, RecordEnd::NEW_LINE, true},
         {0, 6, 5, RecordEnd::NEW_LINE, true},
         {12, 1, 1, RecordEnd::FILE_END, false}},
        {"a cut line: a header as its second record",
         "?" + std::string(498, 'z') + "*a\nx\x1atail",
         {499, 3, 3, RecordEnd::NEW_LINE, false},
         {0, 499, 499, RecordEnd::CUT, false},
         {502, 1, 1, RecordEnd::END_MARK, false}},
        {"a line of exactly one record at the end",
         "*a\n?" + std::string(498, 'z'),
         {0, 3, 3, RecordEnd::NEW_LINE, false},
         {3, 499, 499, RecordEnd::FILE_END, false},
         {0, 0, 0, RecordEnd::NEW_LINE, false}},
    };
    // Compares one field at a time, so a failure shows which field is wrong, and the label shows
    // in which file.
    const auto expect_place = [](const RecordPlace& got, const Place& want, const char* about) {
        EXPECT_EQ(got.offset, want.offset) << about;
        EXPECT_EQ(got.span, want.span) << about;
        EXPECT_EQ(got.size, want.size) << about;
        EXPECT_EQ(got.end, want.end) << about;
        EXPECT_EQ(got.returns, want.returns) << about;
    };
    for (const Case& c : cases) {
        // No time is given, since the trace is looked at here and not the notes, which are what
        // depends on the clock.
        const CheckResult result = check_bytes(c.bytes, {});
        // Places are indexed as the stored texts are, by the number of the class, template or word
        // and not by line, so index 0 is the first of each kind wherever it stands in the file.
        expect_place(result.trace->class_places[0], c.header, c.about);
        expect_place(result.trace->phrase_places[0], c.phrase, c.about);
        expect_place(result.trace->word_places[0], c.word, c.about);
    }
    // A file read in blocks: places count across them.
    const std::string comments(3 * 1024 * 1024 + 7, ';');
    // The long first line is cut into records of 499 bytes. Being all semicolons, each piece
    // begins with one and is a comment again; another letter would turn the later pieces into
    // stray words.
    test::TextFile file(comments + "\n?[a]\n*a\nx\n");
    // Reads through a stream rather than from bytes in memory, which is the path that has to carry
    // the offset from one block to the next.
    const CheckResult streamed = check_stream(file.get(), {});
    // The comment and its line feed come first, so the template begins one byte after the
    // comment's length.
    EXPECT_EQ(streamed.trace->phrase_places[0].offset, comments.size() + 1);
    // The template line is 5 bytes long with its line feed, so the header begins at 1 + 5 = 6 past
    // the comment.
    EXPECT_EQ(streamed.trace->class_places[0].offset, comments.size() + 6);
}

// Holds the example file in the source tree to the strictest reading: with --strict a single
// warning would make the status 1, and its text would show on standard output.
TEST(Check, TheSampleIsClean) {
    TempDir dir;
    // Works on a copy, under the name the checker looks for by default, so the run needs no FILE
    // argument and leaves the source tree alone.
    std::filesystem::copy_file(std::filesystem::path(TALKMILL_SOURCE_DIR) / "examples/talkmill.dat",
                               dir.path() / "talkmill.dat");
    const RunResult run =
        test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY, .arguments = {"--strict"}});
    EXPECT_EQ(run.out, "");
    // The summary on standard error is shown on failure, as it says how many errors and warnings
    // there were.
    EXPECT_EQ(run.status, 0) << run.err;
}

// With --dump, standard output holds the listing of classes and words, then the usual findings.
// The order is part of what is checked, because each text is compared whole.
TEST(Check, DumpWritesTheStoreListingFirst) {
    // The heading common to the three listings below; the counts follow it directly.
    const std::string head = "\n\nTALKMILL!\n\nDebug data\n";
    EXPECT_EQ(check_file("", {"--dump"}).out,
              head +
                  "Number of classes:\t0\nNumber of phrases:\t0\n\nClasses:\n"
                  "talkmill.dat:1: warning: no templates: every phrase is empty\n");
    // Each word stands on a line of its own after a tab. A class without words keeps its line,
    // with a count of 0, so the listing shows it in its place between the other two.
    EXPECT_EQ(
        check_file("?[two][none][three]\n*two\na\nb\n*none\n*three\nc\nd\ne\n", {"--dump"}).out,
        head +
            "Number of classes:\t3\nNumber of phrases:\t1\n\nClasses:\n"
            "Class name [two] Number of words[2]\n\ta\n\tb\n"
            "Class name [none] Number of words[0]\n"
            "Class name [three] Number of words[3]\n\tc\n\td\n\te\n"
            "talkmill.dat:1: warning: class [none] has no words: phrase 0 prints nothing "
            "in its place\n");
    // Both classes named a are stored and listed with their own words, although a template that
    // names a gets the first one. The count of classes is therefore 2.
    EXPECT_EQ(check_file("?[a]\n*a\nx\n*a\ny\n", {"--dump"}).out,
              head +
                  "Number of classes:\t2\nNumber of phrases:\t1\n\nClasses:\n"
                  "Class name [a] Number of words[1]\n\tx\n"
                  "Class name [a] Number of words[1]\n\ty\n"
                  "talkmill.dat:4: warning: class [a] has the same name as the class on line 2: "
                  "templates never reach it\n");
}

// Shared by three checks: it must begin the --help output, end each usage error, and match the
// manual's synopsis line for line. A change to the options has to be made here, in the program and
// in the manual together.
const std::string USAGE =
    "usage: talkmill-check [--dump] [--strict] [--stats] [--format=json] [FILE...]\n"
    "       talkmill-check --fix [--in-place] [--strict] [FILE...]\n"
    "       talkmill-check --diff [--strict] [FILE...]\n"
    "       talkmill-check --preview SEED [FILE]\n"
    "       talkmill-check --sample[=N|all] | --phrases=LINE [--format=json] [FILE]\n"
    "       talkmill-check --explain=SEED [--format=json] [FILE]\n"
    "       talkmill-check --find=TEXT [--limit=N] [--format=json] [FILE]\n"
    "       talkmill-check --lsp\n"
    "       talkmill-check -h | --help | -V | --version\n";

// Goes through help and version, refused arguments, files that cannot be opened or read, several
// files in one run, and output that cannot be written. All runs share one directory, so the files
// made at the start must stay as they are.
TEST(Check, Options) {
    TempDir dir;
    dir.write("talkmill.dat", "?[a]\n*a\nx\n");
    // Names a class that does not exist, so this file gives one error and status 1, while
    // talkmill.dat gives no finding and status 0.
    dir.write("other.dat", "?[b]\n");
    // A directory in place of a file, for the case in which opening works and reading does not.
    std::filesystem::create_directory(dir.path() / "folder");
    // Runs the checker in the shared directory with the fixed clock. The path matters when output
    // is Output::PATH, as in the /dev/full runs; the other calls leave both at their defaults.
    const auto run = [&dir](std::vector<std::string> arguments, test::Output output = {},
                            std::string path = {}) {
        return test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                          .arguments = arguments,
                                          .clock = CLOCK,
                                          .output = output,
                                          .output_path = path});
    };
    const RunResult help = run({"--help"});
    // The help goes on after the usage, so just its beginning is compared.
    EXPECT_EQ(help.out.substr(0, USAGE.size()), USAGE);
    EXPECT_NE(help.out.find("--preview SEED"), std::string::npos);
    EXPECT_EQ(help.status, 0);
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.out, "talkmill-check " TALKMILL_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    // Short forms and unambiguous abbreviations do the same; the first option wins.
    for (const std::vector<std::string>& same :
         {std::vector<std::string>{"-h"}, {"--he"}, {"-hV"}, {"--help", "-x"}}) {
        // In -hV the letters are read from left to right and h comes first. With --help before -x
        // the unknown option is not reached, while -xh among the usage errors below is refused at
        // its x.
        const RunResult short_help = run(same);
        EXPECT_EQ(short_help.out, help.out) << same[0];
        EXPECT_EQ(short_help.status, 0) << same[0];
    }
    for (const std::vector<std::string>& same :
         {std::vector<std::string>{"-V"}, {"--vers"}, {"-Vh"}}) {
        // The mirror of the cases above: in -Vh the V comes first, so the version is written and
        // not the help.
        const RunResult short_version = run(same);
        EXPECT_EQ(short_version.out, version.out) << same[0];
        EXPECT_EQ(short_version.status, 0) << same[0];
    }

    // Arguments that must be refused, and the message without the program's name before it and the
    // usage after it, which the loop adds.
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string message;
    };
    // An abbreviation is refused when more than one option begins with it: --s fits three, --st
    // just --strict and --stats, and the message repeats the argument as typed, its value
    // included. Numbers are tried right at their limits: 65536 is one past the highest seed, and
    // 1310721 one past the highest sample, 1310720, which is 65536 times 20.
    const UsageCase usage_cases[] = {
        {{"--dumb"}, "unknown option --dumb"},
        {{"--runs", "other.dat"}, "unknown option --runs"},
        {{"-x"}, "unknown option -x"},
        {{"-xh"}, "unknown option -x"},
        {{"--s"}, "ambiguous option --s: --strict, --stats or --sample"},
        {{"--st=1"}, "ambiguous option --st=1: --strict or --stats"},
        {{"--help=all"}, "option takes no value: --help=all"},
        {{"--dump=yes"}, "option takes no value: --dump=yes"},
        {{"--preview"}, "option needs a value: --preview"},
        {{"--preview", "65536"}, "SEED is a number from 0 to 65535, not 65536"},
        {{"--preview", "12a"}, "SEED is a number from 0 to 65535, not 12a"},
        {{"--preview", "1", "talkmill.dat", "other.dat"},
         "--preview takes one FILE, not other.dat"},
        {{"--format=xml"}, "--format is json or text, not xml"},
        {{"--format"}, "option needs a value: --format"},
        {{"--dump", "--format=json"}, "--dump writes text, not JSON: --format=json"},
        {{"--lsp", "talkmill.dat"}, "--lsp takes no FILE, not talkmill.dat"},
        {{"--p=1"}, "ambiguous option --p=1: --phrases or --preview"},
        {{"--sample=0"}, "--sample's N is all or a number from 1 to 1310720, not 0"},
        {{"--sample=1310721"}, "--sample's N is all or a number from 1 to 1310720, not 1310721"},
        {{"--sample=ALL"}, "--sample's N is all or a number from 1 to 1310720, not ALL"},
        {{"--sample", "a.dat", "b.dat"}, "--sample takes one FILE, not b.dat"},
        {{"--sample=all", "--stats"}, "--sample does not go with --stats"},
        {{"--sample", "--stats"}, "--sample does not go with --stats"},
        {{"--phrases=2", "--sample"}, "--sample does not go with --phrases"},
        {{"--phrases=x"}, "--phrases' LINE is a line number from 1, not x"},
        {{"--phrases=0"}, "--phrases' LINE is a line number from 1, not 0"},
        {{"--phrases"}, "option needs a value: --phrases"},
        {{"--phrases=1", "--diff"}, "--phrases does not go with --diff"},
    };
    for (const UsageCase& c : usage_cases) {
        const RunResult wrong = run(c.arguments);
        // A usage error writes nothing on standard output, so whatever reads that output does not
        // take the message for findings.
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err, "talkmill-check: " + c.message + "\n" + USAGE);
        // Status 2 sets arguments that cannot be carried out apart from status 1, which means that
        // a file was checked and has errors.
        EXPECT_EQ(wrong.status, 2);
    }

    // The command in the note uses the path by which the checker was started, here
    // TALKMILL_CHECK_BINARY, so that it can be pasted where the check ran.
    const RunResult other = run({"other.dat"});
    EXPECT_EQ(other.out,
              "other.dat:1: error: unknown class [b] in phrase 0\n"
              "other.dat:1: note: ends 65536 of 65536 runs; the next is seed 44176 at "
              "2026-12-22 17:00:00 UTC: " TALKMILL_CHECK_BINARY " --preview 44176 other.dat\n");
    EXPECT_EQ(other.status, 1);
    // A lone -- ends the options and is not taken for a file; the output has to be the same as
    // without it.
    EXPECT_EQ(run({"--", "other.dat"}).out, other.out);

    // A file that cannot be opened gives status 2 and not 1, as nothing was checked.
    const RunResult missing = run({"nowhere.dat"});
    EXPECT_EQ(missing.err, "talkmill-check: cannot open nowhere.dat: No such file or directory\n");
    EXPECT_EQ(missing.status, 2);
    // A directory can be opened for reading but not read, so the message is about reading, unlike
    // the one for a missing file.
    const RunResult folder = run({"folder"});
    EXPECT_EQ(folder.err, "talkmill-check: cannot read folder: Is a directory\n");
    EXPECT_EQ(folder.status, 2);

    // Each file on its own, and the worst status of them.
    const RunResult several = run({"talkmill.dat", "nowhere.dat", "other.dat"});
    EXPECT_EQ(several.out, other.out);
    // The missing file stands between the other two, which shows that its failure does not stop
    // the check of those after it. Each file checked gets its own summary, in the order given.
    EXPECT_EQ(several.err,
              "talkmill.dat: 1/100 classes, 1/1000 templates, 1/2000 words; 0 errors, 0 warnings; "
              "0 of 65536 runs fail\n"
              "talkmill-check: cannot open nowhere.dat: No such file or directory\n"
              "other.dat: 0/100 classes, 1/1000 templates, 0/2000 words; 1 error, 0 warnings; "
              "65536 of 65536 runs fail\n");
    // The three files alone would give 0, 2 and 1; the highest counts, not the last.
    EXPECT_EQ(several.status, 2);
    EXPECT_EQ(run({"talkmill.dat", "other.dat"}).status, 1);

    // Its own output that cannot be written.
    const std::string full_device =
        "talkmill-check: cannot write standard output: No space left "
        "on device\n";
    // On Linux /dev/full takes no bytes: each write to it fails with the error for a full disk.
    // The three runs cover findings, help and version, which all go to standard output.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"other.dat"}, {"--help"}, {"--version"}}) {
        const RunResult full = run(arguments, test::Output::PATH, "/dev/full");
        // The failure message is all that standard error holds; for other.dat this means that the
        // usual summary is not written either.
        EXPECT_EQ(full.err, full_device) << arguments[0];
        // For other.dat the lost output outweighs the file's own error, which would have given 1.
        EXPECT_EQ(full.status, 2) << arguments[0];
    }
    // The summary goes to standard error, so a file without findings writes nothing to the full
    // device, and the run must not be failed for it.
    const RunResult clean_to_full = run({"talkmill.dat"}, test::Output::PATH, "/dev/full");
    EXPECT_EQ(clean_to_full.status, 0) << "nothing to write, nothing lost";
}

// The usage that --help writes is the manual's synopsis, line for line.
// Every pair of the options that choose what a run does or add to it: a
// check takes --dump, --stats, --strict and --format=json; --fix takes
// --in-place and --strict, --diff --strict; a listing --format=json, --find
// --limit; --preview and --lsp nothing. Any other pair is a usage error that
// names both.
TEST(Check, OptionsThatDoNotGoTogetherAreRefused) {
    // Two options given together in one run, in this order, and what the checker says about them.
    struct Pair {
        const char* first;
        const char* second;
        const char* refusal;  // empty: the two go together
    };
    // Fourteen options make 14 * 13 / 2 = 91 pairs, each listed once: 13 rows for --dump, 12 for
    // --stats, and so on down to one for --find. A new option needs a row with each of the others.
    // The values given are valid on their own, so a refusal can come just from the pair. An option
    // that depends on another is told so first: --in-place without --fix, then --limit without
    // --find, before any clash is named.
    const Pair pairs[] = {
        {"--dump", "--stats", ""},
        {"--dump", "--format=json", "--dump writes text, not JSON: --format=json"},
        {"--dump", "--strict", ""},
        {"--dump", "--preview=1", "--preview does not go with --dump"},
        {"--dump", "--lsp", "--lsp does not go with --dump"},
        {"--dump", "--fix", "--fix does not go with --dump"},
        {"--dump", "--diff", "--diff does not go with --dump"},
        {"--dump", "--in-place", "--in-place needs --fix"},
        {"--dump", "--sample", "--sample does not go with --dump"},
        {"--dump", "--phrases=1", "--phrases does not go with --dump"},
        {"--dump", "--explain=1", "--explain does not go with --dump"},
        {"--dump", "--find=a", "--find does not go with --dump"},
        {"--dump", "--limit=2", "--limit needs --find"},
        {"--stats", "--format=json", ""},
        {"--stats", "--strict", ""},
        {"--stats", "--preview=1", "--preview does not go with --stats"},
        {"--stats", "--lsp", "--lsp does not go with --stats"},
        {"--stats", "--fix", "--fix does not go with --stats"},
        {"--stats", "--diff", "--diff does not go with --stats"},
        {"--stats", "--in-place", "--in-place needs --fix"},
        {"--stats", "--sample", "--sample does not go with --stats"},
        {"--stats", "--phrases=1", "--phrases does not go with --stats"},
        {"--stats", "--explain=1", "--explain does not go with --stats"},
        {"--stats", "--find=a", "--find does not go with --stats"},
        {"--stats", "--limit=2", "--limit needs --find"},
        {"--format=json", "--strict", ""},
        {"--format=json", "--preview=1", "--preview does not go with --format=json"},
        {"--format=json", "--lsp", "--lsp does not go with --format=json"},
        {"--format=json", "--fix", "--fix does not go with --format=json"},
        {"--format=json", "--diff", "--diff does not go with --format=json"},
        {"--format=json", "--in-place", "--in-place needs --fix"},
        {"--format=json", "--sample", ""},
        {"--format=json", "--phrases=1", ""},
        {"--format=json", "--explain=1", ""},
        {"--format=json", "--find=a", ""},
        {"--format=json", "--limit=2", "--limit needs --find"},
        {"--strict", "--preview=1", "--preview does not go with --strict"},
        {"--strict", "--lsp", "--lsp does not go with --strict"},
        {"--strict", "--fix", ""},
        {"--strict", "--diff", ""},
        {"--strict", "--in-place", "--in-place needs --fix"},
        {"--strict", "--sample", "--sample does not go with --strict"},
        {"--strict", "--phrases=1", "--phrases does not go with --strict"},
        {"--strict", "--explain=1", "--explain does not go with --strict"},
        {"--strict", "--find=a", "--find does not go with --strict"},
        {"--strict", "--limit=2", "--limit needs --find"},
        {"--preview=1", "--lsp", "--preview does not go with --lsp"},
        {"--preview=1", "--fix", "--fix does not go with --preview"},
        {"--preview=1", "--diff", "--diff does not go with --preview"},
        {"--preview=1", "--in-place", "--in-place needs --fix"},
        {"--preview=1", "--sample", "--sample does not go with --preview"},
        {"--preview=1", "--phrases=1", "--phrases does not go with --preview"},
        {"--preview=1", "--explain=1", "--explain does not go with --preview"},
        {"--preview=1", "--find=a", "--find does not go with --preview"},
        {"--preview=1", "--limit=2", "--limit needs --find"},
        {"--lsp", "--fix", "--fix does not go with --lsp"},
        {"--lsp", "--diff", "--diff does not go with --lsp"},
        {"--lsp", "--in-place", "--in-place needs --fix"},
        {"--lsp", "--sample", "--sample does not go with --lsp"},
        {"--lsp", "--phrases=1", "--phrases does not go with --lsp"},
        {"--lsp", "--explain=1", "--explain does not go with --lsp"},
        {"--lsp", "--find=a", "--find does not go with --lsp"},
        {"--lsp", "--limit=2", "--limit needs --find"},
        {"--fix", "--diff", "--fix does not go with --diff"},
        {"--fix", "--in-place", ""},
        {"--fix", "--sample", "--sample does not go with --fix"},
        {"--fix", "--phrases=1", "--phrases does not go with --fix"},
        {"--fix", "--explain=1", "--explain does not go with --fix"},
        {"--fix", "--find=a", "--find does not go with --fix"},
        {"--fix", "--limit=2", "--limit needs --find"},
        {"--diff", "--in-place", "--in-place needs --fix"},
        {"--diff", "--sample", "--sample does not go with --diff"},
        {"--diff", "--phrases=1", "--phrases does not go with --diff"},
        {"--diff", "--explain=1", "--explain does not go with --diff"},
        {"--diff", "--find=a", "--find does not go with --diff"},
        {"--diff", "--limit=2", "--limit needs --find"},
        {"--in-place", "--sample", "--in-place needs --fix"},
        {"--in-place", "--phrases=1", "--in-place needs --fix"},
        {"--in-place", "--explain=1", "--in-place needs --fix"},
        {"--in-place", "--find=a", "--in-place needs --fix"},
        {"--in-place", "--limit=2", "--in-place needs --fix"},
        {"--sample", "--phrases=1", "--sample does not go with --phrases"},
        {"--sample", "--explain=1", "--explain does not go with --sample"},
        {"--sample", "--find=a", "--find does not go with --sample"},
        {"--sample", "--limit=2", "--limit needs --find"},
        {"--phrases=1", "--explain=1", "--explain does not go with --phrases"},
        {"--phrases=1", "--find=a", "--find does not go with --phrases"},
        {"--phrases=1", "--limit=2", "--limit needs --find"},
        {"--explain=1", "--find=a", "--explain does not go with --find"},
        {"--explain=1", "--limit=2", "--limit needs --find"},
        {"--find=a", "--limit=2", ""},
    };
    TempDir dir;
    for (const Pair& pair : pairs) {
        // Written afresh for each pair, because --fix with --in-place is among them and may change
        // the file that later pairs read.
        dir.write("talkmill.dat", "?[a]\n*a\nx\n");
        // None of the accepted pairs holds --lsp, so no run here is left waiting for a client on
        // standard input.
        const RunResult run = test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                                         .arguments = {pair.first, pair.second},
                                                         .clock = CLOCK});
        const std::string refusal = pair.refusal;
        // An accepted pair is held to one thing, that no usage text appears. What the modes then
        // write is left to other tests.
        if (refusal.empty()) {
            EXPECT_EQ(run.err.find("usage:"), std::string::npos)
                << pair.first << " " << pair.second;
        } else {
            // The message is compared with the full usage after it, so it must name both options
            // in the exact order of the table.
            EXPECT_EQ(run.err, "talkmill-check: " + refusal + "\n" + USAGE)
                << pair.first << " " << pair.second;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.status, 2);
        }
    }
}

// Renders the manual page with groff, takes the lines of its synopsis and compares them with the
// usage text, each stripped of its indent and of the word usage.
TEST(Check, HelpAndManualAgreeOnTheSynopsis) {
    TempDir dir;
    const std::string page = std::string(TALKMILL_SOURCE_DIR) + "/man/talkmill-check.1";
    // The line length of 200 keeps long synopsis lines from being wrapped, and the -P options pass
    // -c, -b and -u to the terminal driver, which turn off colour codes, bold and underlining so
    // that plain text is left. The sed range runs from one section heading to the next and
    // includes both. Without groff the shell leaves with 77 before anything is rendered.
    const std::string command =
        "command -v groff >/dev/null || exit 77; groff -man -Tascii "
        "-rLL=200n -P-c -P-b -P-u '" +
        page + "' | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p'";
    const RunResult manual =
        test::run_program_in(dir, {.program = "/bin/sh", .arguments = {"-c", command}});
    constexpr int NO_GROFF = 77;
    // The status that the shell command picks when groff is absent, which makes this a skipped
    // test and not a failed one.
    if (manual.status == NO_GROFF) {
        GTEST_SKIP() << "groff is not installed";
    }
    std::string synopsis;
    std::istringstream lines(manual.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(' ');
        // Body lines are indented in the rendered page and headings are not, so the leading blank
        // keeps the synopsis and drops SYNOPSIS and DESCRIPTION. Lines with nothing but blanks
        // have no start and are dropped too.
        if (start != std::string::npos && line.starts_with(" ")) {
            synopsis += line.substr(start) + "\n";
        }
    }
    std::string usage;
    std::istringstream usage_lines(USAGE);
    for (std::string line; std::getline(usage_lines, line);) {
        // The first line begins with the word usage and the others with blanks; cutting each at
        // the program's name makes them alike.
        usage += line.substr(line.find("talkmill-check")) + "\n";
    }
    EXPECT_EQ(synopsis, usage);
}

// The options a text names: each `--name` (up to a '=' or '[') and `-x`
// in it, matched by the pattern's first group.
std::set<std::string> options_named(const std::string& text, const std::regex& pattern) {
    // A set, so an option named several times counts once and the order in the text does not
    // matter when two texts are compared.
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        // Takes the first group and not the whole match, because a pattern may also match the
        // character before the option.
        names.insert((*it)[1].str());
    }
    return names;
}

// Every option --help lists has its entry under the manual's OPTIONS, and
// the manual lists no option that --help does not.
TEST(Check, HelpAndManualListTheSameOptions) {
    // Gathers the option names from two places, the tags of the manual's OPTIONS section and the
    // option lines of --help, and compares them as sets, long and short ones apart.
    TempDir dir;
    const RunResult help =
        test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY, .arguments = {"--help"}});
    ASSERT_EQ(help.status, 0);
    // The page is read as source, not rendered, so this test runs without groff.
    std::ifstream in(std::string(TALKMILL_SOURCE_DIR) + "/man/talkmill-check.1");
    std::ostringstream page;
    page << in.rdbuf();
    const std::string manual = page.str();
    const size_t start = manual.find("\n.SH OPTIONS\n");
    // Searching from one past the start skips the OPTIONS heading itself and finds the next
    // section's, so options named in later sections are not counted.
    const size_t end = manual.find("\n.SH ", start + 1);
    ASSERT_NE(start, std::string::npos);
    // An entry's tag: the line after .TP, its dashes written \-.
    std::string tags;
    // Takes the one line after each .TP. Options mentioned in the text of an entry are left out,
    // since a mention there is not an entry.
    const std::regex tag(R"(\n\.TP\n([^\n]*))");
    const std::string options = manual.substr(start, end - start);
    for (auto it = std::sregex_iterator(options.begin(), options.end(), tag);
         it != std::sregex_iterator(); ++it) {
        // In the page source a dash is written as a backslash and a dash. Undoing that lets the
        // same patterns read both the manual and the help.
        tags += std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-") + "\n";
    }
    // An option line of --help: two blanks, then -x, --name or both.
    std::string help_tags;
    // The two blanks at the start of the line keep out the usage lines, which are indented further
    // and go on with the program's name. The match ends before a value, so --format=json leaves
    // --format.
    const std::regex help_tag(R"(^  (-[A-Za-z], )?--[a-z-]+)");
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, help_tag)) {
            help_tags += match.str() + "\n";
        }
    }
    // The group holds the name without its dashes. It must begin and end with a letter, with
    // dashes allowed between, as in in-place.
    const std::regex long_option(R"(--([a-z][a-z-]*[a-z]))");
    // The dash must not follow another dash or a word character, and just one letter may come
    // after it. So -h matches, while --help does not yield -h and in-place does not yield -p.
    const std::regex short_option(R"((?:^|[^-\w])(-[A-Za-z])\b)");
    EXPECT_EQ(options_named(tags, long_option), options_named(help_tags, long_option));
    EXPECT_EQ(options_named(tags, short_option), options_named(help_tags, short_option));
    // Guards against an empty comparison: if the patterns found nothing in either text, the two
    // empty sets above would be equal and the test would pass.
    EXPECT_GE(options_named(help_tags, long_option).size(), 13U) << help_tags;
}

// The argument - reads standard input. Findings then carry the name <stdin>, and both a redirected
// file and a pipe must give the same text and status.
TEST(Check, StandardInput) {
    TempDir dir;
    dir.write("talkmill.dat", "?[b]\n");
    const std::string checker = TALKMILL_CHECK_BINARY;
    // The note's command ends in - and cannot work alone, so its wording says that the same
    // standard input has to be given again.
    const std::string expected =
        "<stdin>:1: error: unknown class [b] in phrase 0\n"
        "<stdin>:1: note: ends 65536 of 65536 runs; the next is seed 44176 at 2026-12-22 17:00:00 "
        "UTC; with the same standard input: " TALKMILL_CHECK_BINARY " --preview 44176 -\n";
    for (const std::string& command :
         {checker + " - < talkmill.dat", "cat talkmill.dat | " + checker + " -"}) {
        // A shell is started because the redirection and the pipe are the shell's work; the
        // checker itself just gets the argument -.
        const RunResult run = test::run_program_in(
            dir, {.program = "/bin/sh", .arguments = {"-c", command}, .clock = CLOCK});
        EXPECT_EQ(run.out, expected) << command;
        EXPECT_EQ(run.err,
                  "<stdin>: 0/100 classes, 1/1000 templates, 0/2000 words; 1 error, 0 warnings; "
                  "65536 of 65536 runs fail\n")
            << command;
        EXPECT_EQ(run.status, 1) << command;
    }
}

// Standard input is read from where it stands, in the same way whether it is
// a file or a pipe, and the reader's own findings cover all of it.
TEST(Check, StandardInputAsAStream) {
    TempDir dir;
    // The three first lines and 10,000 comment lines put the last line at 10004. The comments are
    // 90,000 bytes, more than the 65,536 that a Linux pipe holds by default, so the input cannot
    // arrive in one piece. The lone carriage return is at the very end, where a reader that looked
    // at the beginning alone would miss it.
    dir.write("talkmill.dat", "?[a]\n*a\nw\n" + test::repeat(";comment\n", 10'000) + "x\ry\n");
    const std::string checker = TALKMILL_CHECK_BINARY;
    const auto run_shell = [&](const std::string& command) {
        return test::run_program_in(
            dir, {.program = "/bin/sh", .arguments = {"-c", command}, .clock = CLOCK});
    };
    // The one finding expected: the x and y around the return run together into a word of class a,
    // which the template uses.
    const std::string lone_return =
        "<stdin>:10004: warning: carriage return without a line feed: carriage returns are "
        "dropped, so this line runs on into the next; end lines with a line feed\n";
    for (const std::string& command :
         {checker + " - < talkmill.dat", "cat talkmill.dat | " + checker + " -"}) {
        const RunResult run = run_shell(command);
        EXPECT_EQ(run.out, lone_return) << command;
        EXPECT_EQ(run.status, 0) << command;
    }
    const std::pair<std::string, std::string> same[] = {
        {checker + " - - < talkmill.dat", "cat talkmill.dat | " + checker + " - -"},
        {"{ head -n 3 >/dev/null; " + checker + " -; } < talkmill.dat",
         "tail -n +4 talkmill.dat | " + checker + " -"},
    };
    for (const auto& [file_command, pipe_command] : same) {
        // No text is written out here: the file and the pipe are held to each other in output,
        // summary and status, whatever those are.
        const RunResult from_file = run_shell(file_command);
        const RunResult from_pipe = run_shell(pipe_command);
        EXPECT_EQ(from_file.out, from_pipe.out) << file_command;
        EXPECT_EQ(from_file.err, from_pipe.err) << file_command;
        EXPECT_EQ(from_file.status, from_pipe.status) << file_command;
    }
}

// A UTF-16 file is told by its first bytes however it comes: named, on
// standard input from a file or a pipe, and from where standard input stands.
TEST(Check, Utf16IsToldHoweverTheFileComes) {
    // Five ways of handing over the same bytes must all give the one error, differing in the
    // file's name and in the sign by which the encoding was told.
    TempDir dir;
    // Little-endian text behind a two-byte mark. The s suffix keeps the zero bytes in the string.
    dir.write("wide.dat", "\xFF\xFE?\0[\0a\0]\0\r\0\n\0*\0a\0\r\0\n\0x\0\r\0\n\0"s);
    const std::string checker = TALKMILL_CHECK_BINARY;
    // The same text as utf16_error, but with the file's name left open, since here it may also be
    // <stdin>.
    const auto error = [](const std::string& name, const std::string& sign) {
        return name + ":1: error: file is UTF-16 (" + sign +
               "): talkmill reads bytes, and the zero byte in each character drops the rest of "
               "its line; save the file as UTF-8\n";
    };
    const std::string mark = "byte order mark FF FE";
    const std::string zeros = "a zero byte beside each letter";
    // In the last two rows the first two bytes, which are the mark, are gone before the checker
    // starts to read. What it sees then begins with the question mark and a zero byte, so the zero
    // bytes are the sign.
    const std::pair<std::string, std::string> cases[] = {
        {checker + " wide.dat", error("wide.dat", mark)},
        {checker + " - < wide.dat", error("<stdin>", mark)},
        {"cat wide.dat | " + checker + " -", error("<stdin>", mark)},
        {"{ head -c 2 >/dev/null; " + checker + " -; } < wide.dat", error("<stdin>", zeros)},
        {"tail -c +3 wide.dat | " + checker + " -", error("<stdin>", zeros)},
    };
    for (const auto& [command, out] : cases) {
        const RunResult run = test::run_program_in(
            dir, {.program = "/bin/sh", .arguments = {"-c", command}, .clock = CLOCK});
        EXPECT_EQ(run.out, out) << command;
        // Just the end of the summary is compared, as the counts of classes, templates and words
        // before it depend on which bytes were skipped. What is left loads to something that no
        // run fails on.
        EXPECT_TRUE(run.err.ends_with("; 1 error, 0 warnings; 0 of 65536 runs fail\n"))
            << command << "\n"
            << run.err;
        EXPECT_EQ(run.status, 1) << command;
    }
    // What the bytes still load to is replayed: here a template that stops every run.
    dir.write("talkmill.dat", "\xFE\xFF\n?[nope]\n*a\nx\ny\nz\n");
    // This file has the mark on its own first line and plain bytes after it, so its template and
    // class load as usual.
    const RunResult run = test::run_program_in(dir, {.program = checker, .clock = CLOCK});
    // The unknown class brings no error of its own: the encoding is the one finding, while the
    // summary still counts the runs that the template ends.
    EXPECT_EQ(run.out, error("talkmill.dat", "byte order mark FE FF"));
    EXPECT_TRUE(run.err.ends_with("; 1 error, 0 warnings; 65536 of 65536 runs fail\n")) << run.err;
}

// Files whose runs fail in every way, with the seeds tried on each.
struct PreviewCase {
    // Written as talkmill.dat, which the program and the preview both read.
    std::string file;
    // Seeds to try, of the type that holds exactly the range 0 to 65535.
    std::vector<uint16_t> seeds;
};

// In turn: a template that names a missing class, two kinds of fault beside a good template, a
// file without templates, 101 classes where 100 fit, so that loading itself fails, and a template
// line longer than a record. In the last, the first 499 bytes are the template, and the rest with
// its placeholder is a word before any class.
const PreviewCase PREVIEW_CASES[] = {
    {"?The [a] sat on the [b].\n?[a] and [c]\n*a\ncat\ndog\n*b\nmat\n", {0, 1, 4711, 65535}},
    {"?fine [a]\n?bad [a\n?odd [b]\n*a\nx\n", {2, 300, 44176}},
    {"*a\nx\n", {7}},
    {test::repeat("*c\n", 101), {9}},
    {"?" + std::string(600, 'l') + "[a]\n*a\nx\n", {12}},
};

// The preview is held to the real program: for the same file and seed, both outputs and the status
// must be equal byte for byte.
TEST(Check, PreviewWritesWhatTheProgramWrites) {
    for (const PreviewCase& c : PREVIEW_CASES) {
        TempDir dir;
        dir.write("talkmill.dat", c.file);
        for (const uint16_t seed : c.seeds) {
            for (const test::Output output : {test::Output::FILE, test::Output::WITH_ERRORS}) {
                // No program is named, so this runs talkmill itself. It has no option for the
                // seed, so the clock is set to a time that gives the wanted one.
                const RunResult program = test::run_program_in(
                    dir, {.clock = test::clock_for_seed(seed), .output = output});
                // The preview gets the seed as an argument and needs no set clock.
                const RunResult preview = test::run_program_in(
                    dir, {.program = TALKMILL_CHECK_BINARY,
                          .arguments = {"--preview", std::to_string(seed), "talkmill.dat"},
                          .output = output});
                EXPECT_EQ(preview.out, program.out) << c.file << seed;
                EXPECT_EQ(preview.err, program.err) << c.file << seed;
                EXPECT_EQ(preview.status, program.status) << c.file << seed;
            }
        }
    }
}

// A data file that the program cannot open or read, and the message it gives.
struct UnreadableCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table capture nothing and get the path
    // handed to them.
    void (*make)(const std::filesystem::path& file);
    const char* message;  // null: as the user running the tests can read it
};

const UnreadableCase UNREADABLE_CASES[] = {
    {"missing", [](const std::filesystem::path&) {}, "ERROR: Unable to open talkmill.dat\n"},
    {"a link to itself",
     [](const std::filesystem::path& file) { std::filesystem::create_symlink(file, file); },
     "ERROR: Unable to open talkmill.dat\n"},
    {"a directory",
     [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
     "ERROR: Unable to read talkmill.dat\n"},
    {"a file whose reads fail, for root too",
     [](const std::filesystem::path& file) {
         // A process's own memory file opens without trouble, but a read at its beginning fails
         // because nothing is mapped there. Permissions play no part in that, so it fails for root
         // too.
         std::filesystem::create_symlink("/proc/self/mem", file);
     },
     "ERROR: Unable to read talkmill.dat\n"},
    {"no permissions, which root reads all the same",
     [](const std::filesystem::path& file) {
         // The contents have to be written before the permissions are taken away, or the file
         // could not be opened for writing.
         std::ofstream(file) << "?[a]\n*a\nx\n";
         std::filesystem::permissions(file, std::filesystem::perms::none);
     },
     nullptr},
};

// For each unreadable file the program is run once and the preview twice, without FILE and with
// it. All three must agree in output, message and status.
TEST(Check, PreviewOfADataFileThatCannotBeReadIsTheProgramsRun) {
    constexpr uint16_t SEED = 7;
    for (const UnreadableCase& c : UNREADABLE_CASES) {
        TempDir dir;
        c.make(dir.path() / "talkmill.dat");
        const RunResult program = test::run_program_in(dir, {.clock = test::clock_for_seed(SEED)});
        // Without a fixed message the outcome depends on who runs the tests, as root reads the
        // file and others do not. The comparison with the preview below still holds for both.
        if (c.message != nullptr) {
            EXPECT_EQ(program.err, c.message) << c.what;
            EXPECT_EQ(program.status, 1) << c.what;
        }
        // The empty string stands for leaving FILE out, in which case the preview must look for
        // talkmill.dat by itself.
        for (const char* file : {"", "talkmill.dat"}) {
            std::vector<std::string> arguments = {"--preview", std::to_string(SEED)};
            if (*file != '\0') {
                arguments.push_back(file);
            }
            // Uses the same directory as the program's run, so both meet the very same file.
            const RunResult preview = test::run_program_in(
                dir, {.program = TALKMILL_CHECK_BINARY, .arguments = arguments});
            EXPECT_EQ(preview.out, program.out) << c.what;
            EXPECT_EQ(preview.err, program.err) << c.what;
            EXPECT_EQ(preview.status, program.status) << c.what;
        }
    }
    // FILE takes the data file's place, so the message names talkmill.dat as the program's does.
    TempDir dir;
    // No file of this name exists in the new directory, so opening it fails.
    const RunResult preview = test::run_program_in(
        dir, {.program = TALKMILL_CHECK_BINARY, .arguments = {"--preview", "7", "elsewhere.dat"}});
    EXPECT_EQ(preview.out, "");
    EXPECT_EQ(preview.err, "ERROR: Unable to open talkmill.dat\n");
    EXPECT_EQ(preview.status, 1);
}

// The command at the end of a note, after the seed's time.
std::string note_command(const std::string& note) {
    // The word UTC follows the seed's time and nothing else in a note, so a note without a
    // command, such as one that ends no run, has none.
    const size_t time = note.find(" UTC");
    // Starts at the time, which skips the colons before it in the file's name, the line and the
    // word note. For standard input there are more words between UTC and the colon, and the search
    // passes over them.
    const size_t at = note.find(": ", time);
    // Gives an empty string when either part is absent, which tells the caller that the line holds
    // no command. The 2 skips the colon and the blank.
    return time == std::string::npos || at == std::string::npos ? "" : note.substr(at + 2);
}

// What the program writes when a run stops at the fault that a finding names.
std::string program_message(const std::string& error) {
    // The place where the checker's text and the program's part ways, as one names the template by
    // number and the other by its text.
    const size_t phrase_at = error.find(" in phrase ");
    if (error.starts_with("missing ]")) {
        // The 11 is the length of the words in phrase with their blanks, so what follows is the
        // number: missing ] in phrase 1 gives the same text after ERROR, with a line feed.
        return "ERROR: missing ] in phrase " + error.substr(phrase_at + 11) + "\n";
    }
    // The 14 is the length of unknown class and its blank, so the name with its brackets is left:
    // for [Zz] in phrase 3 the result is ERROR: Unknown class [Zz] in phrase [. It stops at the
    // bracket because the program goes on with the template's text, which the finding does not
    // give.
    return "ERROR: Unknown class " + error.substr(14, phrase_at - 14) + " in phrase [";
}

// Each note's command, pasted where the check ran, runs into the note's
// error: for a file of any name, checked from its own directory or from
// another, and for standard input given the same bytes again.
TEST(Check, EachNoteCommandRunsIntoItsError) {
    // Four faults in three templates: the last missing bracket follows the unknown [Zz] in the
    // same template, so no run reaches it and its note has no command. The other 41 of the 44
    // templates are good, so a run may print several phrases before it meets a fault, and the seed
    // in a note has to be one that really gets there.
    const std::string file =
        "?fine [a]\n?bad [a\n?odd [b]\n?[a] [Zz] [a\n*a\nx\n" + test::repeat("?[a]\n", 40);
    TempDir dir;
    dir.write("talkmill.dat", "?[a]\n*a\nx\n");  // where the program itself would look
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/talkmill.dat", "?[a]\n*a\nx\n");
    dir.write("sub/story.dat", file);
    // A leading dash, an apostrophe and blanks: the command in the note has to quote the name and
    // keep it from being read as an option.
    dir.write("sub/-it's a story.dat", file);
    // Where a check is run from and how its file is given.
    struct Place {
        // Relative to the temporary directory; empty means that directory itself.
        std::string directory;
        std::string arguments;  // as a shell reads them
        std::string input;      // what a note's command needs on standard input
    };
    const std::string checker = TALKMILL_CHECK_BINARY;
    const Place places[] = {
        {"", "sub/story.dat", ""},
        {"sub", "story.dat", ""},
        {"sub", "-- \"-it's a story.dat\"", ""},
        {"", "- < sub/story.dat", " < sub/story.dat"},
    };
    for (const Place& place : places) {
        // Runs both the check and each note's command, from the same directory, since a relative
        // name in the command is right just there.
        const auto shell = [&](const std::string& command) {
            return test::run_program_in(dir, {.program = "/bin/sh",
                                              .arguments = {"-c", command},
                                              .clock = CLOCK,
                                              .directory = place.directory});
        };
        const RunResult check = shell(checker + " " + place.arguments);
        ASSERT_EQ(check.status, 1) << place.arguments << check.err;
        std::istringstream lines(check.out);
        int notes = 0;
        std::string error;
        for (std::string line; std::getline(lines, line);) {
            // An error's line comes before its note, so the text is kept until the note's line is
            // read. The 9 is the length of the word error with its colons and blanks.
            if (line.find(": error: ") != std::string::npos) {
                error = line.substr(line.find(": error: ") + 9);
                continue;
            }
            const std::string command = note_command(line);
            // Passes over the note that ends no run, which has no command to try.
            if (command.empty()) {
                continue;
            }
            ++notes;
            // For standard input the command ends in -, so the same file is redirected into it
            // again; for the other places nothing is added.
            const RunResult program = shell(command + place.input);
            EXPECT_EQ(program.status, 1) << line;
            // Searches for the message within standard error instead of comparing all of it,
            // because program_message gives just the beginning of the text for an unknown class.
            EXPECT_NE(program.err.find(program_message(error)), std::string::npos) << line << "\n"
                                                                                   << program.err;
        }
        // Three of the four errors carry a command. The count also catches notes that could not be
        // read, for which the loop would otherwise have tried nothing.
        EXPECT_EQ(notes, 3) << check.out;
    }
}

// Under a rising limit on its address space the checker either checks the
// file or says it is out of memory, with status 2; it never aborts.
TEST(Check, OutOfMemoryIsAMessage) {
    if (test::UNDER_SANITIZER || std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a sanitizer or valgrind needs more address space than the limits tried";
    }
    // Below about 1.2 MB, more or less with the build's code size, the exec
    // fails, which never happens once a lower limit has let the checker run.
    constexpr int LOWEST_KIB = 1000;
    // The steps from 1000 to 16000 KiB by 250 give 61 runs, from limits too low to start the
    // checker up to limits where it finishes.
    constexpr int HIGHEST_KIB = 16000;
    constexpr int STEP_KIB = 250;
    TempDir dir;
    // The template lacks a bracket, so a finished check ends with status 1 and cannot be mistaken
    // for another outcome. The 2000 words, as many as a file may have, make some 800 KB to read.
    dir.write("talkmill.dat", "?[c] [d\n*c\n" + test::repeat(std::string(400, 'w') + "\n", 2000));
    int out_of_memory = 0;
    int checked = 0;
    for (int limit = LOWEST_KIB; limit <= HIGHEST_KIB; limit += STEP_KIB) {
        const RunResult run = test::run_in_address_space(
            dir, limit, std::string(TALKMILL_CHECK_BINARY) + " talkmill.dat");
        // Sorts the run by its status: 2 is out of memory, 1 is a finished check, and anything
        // else has to be a checker that did not start at all.
        if (run.status == 2) {
            EXPECT_TRUE(run.err.starts_with("talkmill-check: out of memory")) << limit << run.err;
            ++out_of_memory;
        } else if (run.status == 1) {
            EXPECT_TRUE(run.err.starts_with("talkmill.dat: 1/100 classes")) << limit << run.err;
            ++checked;
        } else {
            // Failing to start is accepted just at the low end: once one limit has let the checker
            // run, each higher one must do so too.
            EXPECT_EQ(out_of_memory + checked, 0) << limit << ": failed to start after it ran";
            EXPECT_TRUE(test::stopped_in_exec(run)) << limit << ": " << run.status << run.err;
        }
    }
    // Both outcomes must have occurred, or the limits tried miss the range that this test is
    // about.
    EXPECT_GT(out_of_memory, 0);
    EXPECT_GT(checked, 0);
}

// Every table at capacity: 1000 templates of about 497 bytes of
// placeholders over 100 classes of 20 words of 497 bytes.
std::string full_capacity_file() {
    // The counts are the limits themselves, 1000 templates, 100 classes and 100 * 20 = 2000 words,
    // so loading must succeed with nothing to spare.
    std::string file;
    for (int t = 0; t < 1000; ++t) {
        std::string phrase = "?" + std::to_string(t);
        // A placeholder adds at most 6 bytes, a blank, two brackets, the c and two digits. Leaving
        // room for that before each one keeps the line at 497 bytes or less, so it is not cut at
        // 499.
        for (int i = 0; phrase.size() + 6 <= 497; ++i) {
            // Template 0 names classes 0, 13, 26 and so on, template 1 classes 7, 20, 33. As 13
            // and 100 share no factor, a template would name all 100 classes before one came
            // again, and it has room for fewer than that.
            phrase += " [c" + std::to_string((t * 7 + i * 13) % 100) + "]";
        }
        file += phrase + "\n";
    }
    for (int k = 0; k < 100; ++k) {
        file += "*c" + std::to_string(k) + "\n";
        for (int w = 0; w < 20; ++w) {
            // The class and word numbers at the front make each word different, and begin it with
            // a digit, which is not a mark. The fill then brings it to 497 bytes.
            std::string word = std::to_string(k) + "." + std::to_string(w) + " ";
            file += word + std::string(497 - word.size(), 'o') + "\n";
        }
    }
    return file;
}

// 1000 templates of 248 placeholders over a class of 2000 equal words of
// 498 bytes: every run prints the same 2.5 MB.
std::string equal_words_file() {
    // The template is a question mark and 248 pairs of brackets, 497 bytes, and the pairs name the
    // class whose header is a bare asterisk. A word of 498 letters with its line feed is exactly
    // 499 bytes, the longest line that is not cut.
    return test::repeat("?" + test::repeat("[]", 248) + "\n", 1000) + "*\n" +
           test::repeat(std::string(498, 'w') + "\n", 2000);
}

// Joins the arguments of a run into one text for the failure messages, with a blank before each.
std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += " " + argument;
    }
    return text;
}

// Under ulimit -s 64, as the program runs, each mode writes what it writes
// with room to spare, on the largest files and on the file of the longest
// outputs.
TEST(Check, EveryModeRunsOnASmallStack) {
    if (std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a wrapper such as valgrind needs a stack of its own";
    }
    // In bytes, as the limit is set; the shell's ulimit -s counts in units of 1024, so it reports
    // 64.
    constexpr rlim_t SMALL_STACK = 64 * 1024;
    TempDir dir;
    // Asks a shell under the same limit what it sees. If the limit did not take hold, the
    // comparisons below would be between two equal runs and would show nothing.
    const RunResult limit = test::run_program_in(
        dir, {.program = "/bin/sh", .arguments = {"-c", "ulimit -s"}, .stack_limit = SMALL_STACK});
    ASSERT_EQ(limit.out, "64\n");
    dir.write("full.dat", full_capacity_file());
    dir.write("equal.dat", equal_words_file());
    // These two check both files in one run; the loop below adds five modes for each file alone,
    // which makes 12 argument lists, each run twice.
    std::vector<std::vector<std::string>> runs = {
        {"--stats", "full.dat", "equal.dat"},
        {"--stats", "--format=json", "full.dat", "equal.dat"},
    };
    for (const char* file : {"full.dat", "equal.dat"}) {
        // Taken by value, since the file's name is added to the mode's own arguments.
        for (std::vector<std::string> mode : std::vector<std::vector<std::string>>{
                 {}, {"--stats"}, {"--format=json"}, {"--dump"}, {"--preview", "7"}}) {
            mode.push_back(file);
            runs.push_back(mode);
        }
    }
    for (const std::vector<std::string>& arguments : runs) {
        RunOptions options{
            .program = TALKMILL_CHECK_BINARY, .arguments = arguments, .clock = CLOCK};
        // The roomy run comes first, while the options still hold no stack limit; the same options
        // with the limit then differ in nothing else.
        const RunResult roomy = test::run_program_in(dir, options);
        options.stack_limit = SMALL_STACK;
        const RunResult small = test::run_program_in(dir, options);
        // Status 0 or 1 means that the file was checked. Without this, two runs that failed in the
        // same way would pass as equal.
        EXPECT_LE(roomy.status, 1) << joined(arguments);
        EXPECT_EQ(small.status, roomy.status) << joined(arguments);
        EXPECT_EQ(small.err, roomy.err) << joined(arguments);
        // Compared inside EXPECT_TRUE so that a failure does not print both texts, which for these
        // files can run to megabytes.
        EXPECT_TRUE(small.out == roomy.out) << joined(arguments);
    }
}

// For each fault, the checker's error says what the program's message says:
// the same text after "ERROR: ", in lower case, up to where the program names
// the template and the checker its number.
TEST(Check, ErrorsSayWhatTheProgramSays) {
    // The first three are one past the limits of 100 classes, 1000 templates and 2000 words, and
    // stop the loading. The others stop at a phrase: an open bracket, an unknown name, and an
    // empty name that no class has.
    const std::string files[] = {
        test::repeat("*c\n", 101),
        test::repeat("?p\n", 1001),
        "*a\n" + test::repeat("w\n", 2001),
        "?so far [a] then [\n*a\nw\n",
        "?a [Zz] b\n*a\nw\n",
        "?a [] b\n*a\nw\n",
    };
    for (const std::string& file : files) {
        TempDir dir;
        dir.write("talkmill.dat", file);
        // The fixed clock gives the program the same seed as the check, although with one template
        // or a load error each run meets the fault.
        const RunResult program = test::run_program_in(dir, {.clock = CLOCK});
        const RunResult check = check_file(file);
        ASSERT_EQ(program.status, 1) << file;
        // The 7 skips ERROR with its colon and blank; the line feed and what may follow it are
        // dropped next.
        std::string said = program.err.substr(program.err.find("ERROR: ") + 7);
        said = said.substr(0, said.find('\n'));
        // Without the cast to unsigned char, a byte above 127 could reach tolower as a negative
        // value, for which its behaviour is undefined.
        said[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(said[0])));
        const size_t error = check.out.find(": error: ");
        ASSERT_NE(error, std::string::npos) << check.out;
        // The first error's text to the end of its line, without the file's name before it or the
        // note after it.
        std::string found = check.out.substr(error + 9);
        found = found.substr(0, found.find('\n'));
        // The bracket shows that the program quotes the template. For [Zz] both texts are then
        // shortened to unknown class [Zz]. A missing bracket is reported with a number by both, so
        // nothing is cut and the numbers are compared too.
        const size_t named = said.find(" in phrase [");
        if (named != std::string::npos) {
            said.resize(named);
            // If the words are not there, find gives npos; the smaller of the two keeps the text
            // as it is, where a resize to npos would throw.
            found.resize(std::min(found.size(), found.find(" in phrase ")));
        }
        EXPECT_EQ(found, said) << file;
    }
}

}  // namespace
}  // namespace talkmill
