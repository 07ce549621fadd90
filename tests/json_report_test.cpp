// talkmill-check --format=json: the document parses, says what the text
// output says, and gives back every byte of every text, UTF-8 or not.
#include "check/output/json_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using namespace std::string_literals;
using nlohmann::json;
using test::RunResult;
using test::TempDir;

// The fixed width and the order from year down to second let two such texts be compared as
// strings, which the last test relies on.
const std::string CLOCK = "2026-12-22 17:00:00";
constexpr time_t CLOCK_SECONDS = 1797958800;  // CLOCK in seconds since 1970

// Gathers six bits for each digit and takes a byte off the top whenever at least eight are
// waiting. For "/w==" the digits are 63 and 48, so bits becomes 0xFF0 with a count of 12; shifting
// right by 4 gives the byte 0xFF, and the four zero bits left over are dropped at the "=".
std::string base64_decode(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Bits already written out are never cleared: the mask below hides them, and unsigned shifts
    // drop them off the top. No more than 12 bits are waiting at a time, so 32 are plenty.
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const size_t value = digits.find(c);
        // A digit that is not found fails the test but does not stop the loop, so the bytes
        // returned after such a failure mean nothing.
        EXPECT_NE(value, std::string::npos) << "not base64: " << text;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// The bytes of the text under key, by the rule the manual gives consumers.
std::string text_bytes(const json& object, const std::string& key) {
    // The base64 member wins whenever it is present, since the plain member then holds only a
    // readable form that has lost bytes.
    const auto exact = object.find(key + "_base64");
    return exact != object.end() ? base64_decode(exact->get<std::string>())
                                 : object.at(key).get<std::string>();
}

TEST(JsonReport, TextsGiveBackTheirBytes) {
    // Built a byte at a time, as it starts with a NUL, which would end a string made from a plain
    // literal.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) {
        every_byte += static_cast<char>(b);
    }
    struct Case {
        std::string bytes;
        bool utf8;
    };
    // The flag says whether the bytes are valid UTF-8, not whether they are printable: control
    // bytes and 0x7f are valid and need no base64 member. The third case has sequences of two,
    // three and four bytes.
    std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e", true},
        {"\x01\x1f\t\x7f", true},
        {every_byte, false},
        {"\xff", false},
        {"\xc0\x80", false},          // overlong
        {"\xe0\x80\xaf", false},      // overlong, of three bytes
        {"\xf0\x80\x80\xaf", false},  // overlong, of four bytes
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xe2\x82", false},          // cut short
        {"ok\xc3", false},
        {"\x80\xbf", false},
    };
    // A byte alone is valid UTF-8 only below 0x80; from there up it is a continuation byte, a lead
    // byte without its continuation, or a byte UTF-8 never uses.
    for (int b = 0; b < 256; ++b) {
        cases.push_back({std::string(1, static_cast<char>(b)), b < 0x80});
    }
    for (const Case& c : cases) {
        json object = json::object();
        put_text(object, "text", c.bytes);
        // Goes through the serialised form, not just the object in memory. By default dump()
        // throws on a string that is not UTF-8, so put_text must have left only valid text in both
        // members.
        const json parsed = json::parse(object.dump());
        EXPECT_EQ(text_bytes(parsed, "text"), c.bytes) << test::visible(c.bytes);
        EXPECT_EQ(parsed.contains("text_base64"), !c.utf8) << test::visible(c.bytes);
        if (!c.utf8) {
            EXPECT_TRUE(parsed.at("text").is_string());
        }
    }
}

// A text's readable form keeps every valid character in place and shows
// each byte of an invalid sequence as one U+FFFD.
TEST(JsonReport, ReadableTextsReplaceEachInvalidByte) {
    // U+FFFD itself, in its three bytes of UTF-8.
    const std::string r = "\xef\xbf\xbd";
    // Some literals are split after a hex escape because a following "a", "b" or "c" would be read
    // as more of its digits. The case with "\xe2\x82" has a sequence cut short after two bytes,
    // which gives two replacement characters, not one for the whole sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"ok\xc3", "ok" + r},
        {"\xff"
         "a",
         r + "a"},
        {"a\xff"
         "b\xfe\xfd"
         "c",
         "a" + r + "b" + r + r + "c"},
        {"caf\xc3\xa9\xe2\x82 \xf0\x9d\x84\x9e", "caf\xc3\xa9" + r + r + " \xf0\x9d\x84\x9e"},
        {std::string(40, 'x') + "\x80" + std::string(40, 'y'),
         std::string(40, 'x') + r + std::string(40, 'y')},
    };
    for (const auto& [bytes, readable] : cases) {
        json object = json::object();
        put_text(object, "text", bytes);
        EXPECT_EQ(object.at("text"), readable) << test::visible(bytes);
    }
}

// A file whose names, words and templates hold control bytes, bytes above
// 127 and invalid UTF-8; its findings name them.
const std::string BYTES_FILE =
    "?\x01\x02 [\xff\xfe] and [\xc3\xa9t\xc3\xa9] [\x1b[31m]\t\x1f\x7f\n"
    "?[\xf5\x01nope]\n"
    "*\xff\xfe\n"
    "\x80\x81\n"
    "\xc0\x80\n"
    "*\xc3\xa9t\xc3\xa9\n"
    "caf\xc3\xa9\n"
    "\xed\xa0\x80\n"
    "\xe0\x80\xaf\n"
    "*\x1b[31m\n"
    "\xf4\x90\x80\x80 \x7f\n"
    "*\x9b\xe2\x82\n"
    "z\n";
// The name is not valid UTF-8 either, because of its 0xff byte, so the document has to carry file
// names exactly as well as the contents.
const std::string FILE_NAME = "t\x01\xff\xc3\xa9.dat";

// The checker on FILE_NAME at a frozen time, so that notes name the same seeds.
RunResult check(const TempDir& dir, std::vector<std::string> arguments) {
    arguments.push_back(FILE_NAME);
    return test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                      .arguments = arguments,
                                      .clock = test::clock_for_seed(4321)});
}

TEST(JsonReport, DocumentSaysWhatTheTextSaysByteForByte) {
    TempDir dir;
    dir.write(FILE_NAME, BYTES_FILE);
    // Both runs see the same file, name and clock, so the text output can serve as the expected
    // value for the document.
    const RunResult text = check(dir, {});
    const RunResult json_run = check(dir, {"--format=json", "--stats"});
    EXPECT_EQ(json_run.status, text.status);
    EXPECT_EQ(json_run.err, text.err);
    const json document = json::parse(json_run.out);
    // Written a finding at a time, and still byte for byte the document's one dump.
    EXPECT_EQ(document.dump() + "\n", json_run.out);
    EXPECT_EQ(document.at("format"), "talkmill-check");
    EXPECT_EQ(document.at("version"), 1);
    ASSERT_EQ(document.at("files").size(), 1U);
    const json& file = document.at("files")[0];
    EXPECT_EQ(text_bytes(file, "file"), FILE_NAME);

    // The text output again: each finding, and after an error its note.
    const json& failures = file.at("runs").at("failures");
    std::string findings;
    // Index of the next failure whose note is still to be placed. It only moves forward, so the
    // failures must come in the order of the errors they belong to.
    size_t failure = 0;
    for (const json& finding : file.at("findings")) {
        const std::string at = text_bytes(finding, "file") + ":" +
                               std::to_string(finding.at("line").get<uint64_t>()) + ": ";
        findings += at + finding.at("severity").get<std::string>() + ": " +
                    text_bytes(finding, "message") + "\n";
        if (finding.at("severity") == "error" && failure < failures.size()) {
            findings += at + "note: " + text_bytes(failures[failure++], "note") + "\n";
        }
    }
    EXPECT_EQ(findings, text.out);
    EXPECT_EQ(file.at("errors"), 1);
    EXPECT_EQ(file.at("findings")[0].at("kind"), "unknown-class");

    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].at("kind"), "unknown-class");
    EXPECT_EQ(failures[0].at("line"), 2);
    // There is a single failure here, so its own count of runs must equal the file's whole count
    // of failing runs.
    const uint32_t failing = file.at("runs").at("failing");
    EXPECT_EQ(failures[0].at("runs"), failing);
    // The space in front keeps the number from matching the tail of a longer one, as 512 would
    // inside 1512.
    EXPECT_NE(text.err.find(" " + std::to_string(failing) + " of 65536 runs fail\n"),
              std::string::npos)
        << text.err;
    const uint16_t seed = failures[0].at("next").at("seed");
    const std::string time = failures[0].at("next").at("time");
    EXPECT_NE(text_bytes(failures[0], "note")
                  .find("seed " + std::to_string(seed) + " at " + time + " UTC: "),
              std::string::npos);

    // Loading the same bytes directly gives the words to compare with, by index, so the document
    // must list them in the store's order.
    PhraseStore store;
    test::load_text(store, BYTES_FILE);
    const json& words = file.at("stats").at("words");
    ASSERT_EQ(words.size(), static_cast<size_t>(store.word_count));
    // One entry for each word in file order, naming the class header above it: two words, then
    // three, then one and one.
    const std::vector<std::string> classes = {
        "\xff\xfe",          "\xff\xfe", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9",
        "\xc3\xa9t\xc3\xa9", "\x1b[31m", "\x9b\xe2\x82"};
    for (size_t w = 0; w < words.size(); ++w) {
        EXPECT_EQ(text_bytes(words[w], "word"), store.words[w]) << w;
        EXPECT_EQ(text_bytes(words[w], "class"), classes[w]) << w;
    }
}

TEST(JsonReport, TextReportAndOptions) {
    TempDir dir;
    // No file is named in the arguments, so the checker reads talkmill.dat in the working
    // directory, which is written afresh before each run.
    const auto run = [&dir](const std::string& file, std::vector<std::string> arguments) {
        dir.write("talkmill.dat", file);
        return test::run_program_in(dir,
                                    {.program = TALKMILL_CHECK_BINARY, .arguments = arguments});
    };
    // A run prints 20 phrases. "hello" and its newline are 6 bytes, so each output is 120 bytes,
    // and 65536 runs print the only template 65536 * 20 = 1310720 times. It is both the most and
    // the least printed, so it appears in both lists.
    EXPECT_EQ(run("?hello\n", {"--stats"}).out,
              "stats: 65536 of 65536 runs complete, 1 distinct output\n"
              "stats: longest output 120 bytes (seed 0), shortest 120 bytes (seed 0)\n"
              "stats: most printed templates\n"
              "talkmill.dat:1: note: phrase 0 printed 1310720 times in 65536 runs\n"
              "stats: least printed templates\n"
              "talkmill.dat:1: note: phrase 0 printed 1310720 times in 65536 runs\n");
    // With no templates the 20 phrases are empty and only their newlines remain, hence 20 bytes.
    EXPECT_EQ(run("*a\nx\n", {"--stats"}).out,
              "talkmill.dat:1: warning: no template names class [a]\n"
              "talkmill.dat:1: warning: no templates: every phrase is empty\n"
              "stats: 65536 of 65536 runs complete, 1 distinct output\n"
              "stats: longest output 20 bytes (seed 0), shortest 20 bytes (seed 0)\n");
    // The JSON format and a dump exclude each other: the run ends with status 2 and leaves
    // standard output empty, so a consumer never gets half a document.
    const RunResult both = run("?hello\n", {"--format=json", "--dump"});
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(run("?hello\n", {"--format=json", "--format=text"}).out, "");
}

TEST(JsonReport, StatsMatchTheTextReport) {
    TempDir dir;
    dir.write("talkmill.dat", "?[a]\n*a\nx\ny\n");
    const auto run = [&dir](std::vector<std::string> arguments) {
        return test::run_program_in(dir,
                                    {.program = TALKMILL_CHECK_BINARY, .arguments = arguments});
    };
    const RunResult text = run({"--stats"});
    // Only the first line is compared, up to and including its newline.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n') + 1),
              "stats: 65536 of 65536 runs complete, 63486 distinct outputs\n");
    const json stats = json::parse(run({"--stats", "--format=json"}).out)["files"][0]["stats"];
    EXPECT_EQ(stats.at("complete_runs"), 65536);
    EXPECT_EQ(stats.at("distinct_outputs"), 63486);
    // Each of the 20 phrases is one letter and a newline, so every output has 40 bytes.
    EXPECT_EQ(stats.at("longest_output").at("bytes"), 40);
    EXPECT_EQ(stats.at("templates")[0].at("prints"), 65536 * 20);
    // Each phrase takes one of the two words, so how they split varies but their sum is the number
    // of phrases printed.
    EXPECT_EQ(stats.at("words")[0].at("prints").get<uint32_t>() +
                  stats.at("words")[1].at("prints").get<uint32_t>(),
              65536U * 20U);
    EXPECT_FALSE(json::parse(run({"--format=json"}).out)["files"][0].contains("stats"));

    // A file of 101 class headers does not load. The fault is reported as a finding, all 65536
    // runs count as failing, and no statistics are given even though they were asked for.
    dir.write("full.dat", test::repeat("*c\n", 101));
    const json loaded = json::parse(run({"--format=json", "--stats", "full.dat"}).out);
    const json& file = loaded["files"][0];
    EXPECT_EQ(file.at("findings")[0].at("kind"), "load-fault");
    EXPECT_EQ(file.at("runs").at("failing"), 65536);
    EXPECT_FALSE(file.contains("stats"));
}

// The document is written a file at a time, so that the checker holds one
// file's report at most: forty copies of a file of long words, whose report
// takes megabytes, are checked within 64 MB of address space, and their
// document is that of one copy with its file forty times over.
TEST(JsonReport, ManyFilesTakeTheMemoryOfOne) {
    if (test::UNDER_SANITIZER || std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a sanitizer or valgrind needs more address space than the limit";
    }
    constexpr int COPIES = 40;
    TempDir dir;
    std::string file = "?[c]\n*c\n";
    for (int w = 0; w < 2000; ++w) {
        // The number in front makes each word different; the file comes to about 809 KB.
        file += std::to_string(w) + std::string(400, 'w') + "\n";
    }
    dir.write("words.dat", file);
    const RunResult one = test::run_program_in(
        dir,
        {.program = TALKMILL_CHECK_BINARY, .arguments = {"--stats", "--format=json", "words.dat"}});
    ASSERT_EQ(one.status, 0) << one.err;
    json expected = json::parse(one.out);
    // A copy of its own, so emptying the array on the next line leaves it intact.
    const json object = expected.at("files").at(0);
    expected["files"] = json::array();
    // ulimit -v counts in KiB, so 65536 is 64 MiB. The limit holds for the shell and what it
    // becomes: exec puts the checker in its place, with no second process.
    std::string command = "ulimit -v 65536 && exec '" + std::string(TALKMILL_CHECK_BINARY) +
                          "' --stats --format=json";
    for (int copy = 0; copy < COPIES; ++copy) {
        expected["files"].push_back(object);
        command += " words.dat";
    }
    const RunResult many =
        test::run_program_in(dir, {.program = "/bin/sh", .arguments = {"-c", command}});
    EXPECT_EQ(many.status, 0) << many.err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both documents, many megabytes
    // each, on a mismatch. dump() writes keys in sorted order without spaces, so the checker has
    // to do the same.
    EXPECT_TRUE(many.out == expected.dump() + "\n");
}

// The document of 124,000 findings is written one finding at a time, out of
// records of their facts: it needs less memory than their text.
TEST(JsonReport, ManyFindingsTakeTheMemoryOfTheirText) {
    if (test::UNDER_SANITIZER || std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a sanitizer or valgrind needs more address space than the limit";
    }
    std::string phrase = "?";
    // Makes 124 different two-letter names, from "aa" for 0 to "et" for 123 (123 / 26 is 4, 123 %
    // 26 is 19). None of them is the file's only class, "a", so each placeholder is an error.
    for (int n = 0; n < 124; ++n) {
        phrase += std::string("[") + static_cast<char>('a' + n / 26) +
                  static_cast<char>('a' + n % 26) + "]";
    }
    TempDir dir;
    dir.write("errors.dat", test::repeat(phrase + "\n", 1000) + "*a\nx\n");
    const auto run = [&dir](const std::string& format) {
        // 32 MiB of address space for 19 MB of text.
        const std::string command = "ulimit -v 32768 && exec '" +
                                    std::string(TALKMILL_CHECK_BINARY) + "' --format=" + format +
                                    " errors.dat";
        return test::run_program_in(dir, {.program = "/bin/sh", .arguments = {"-c", command}});
    };
    const RunResult text = run("text");
    const RunResult json_run = run("json");
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_EQ(json_run.status, 1) << json_run.err;
    EXPECT_EQ(json_run.err, text.err);
    const json document = json::parse(json_run.out);
    // 1000 lines of 124 unknown classes, and one warning for class "a", which no template names.
    EXPECT_EQ(document.at("files").at(0).at("findings").size(), 124'000U + 1);
    EXPECT_TRUE(document.dump() + "\n" == json_run.out);
}

// Several files, standard input among them, in one document; each finding's
// kind as the checker made it.
TEST(JsonReport, SeveralFilesAndTheKindOfEachFinding) {
    TempDir dir;
    dir.write("mistakes.dat",
              "\xEF\xBB\xBF;c\n?[a] [b] [e] [zz]\n?[a\n*a\nx \n\n ;y\n*b\n[a]\n*e\n*b\nz\n*u\n#w\n"
              "?[f [q]\n*g \nw\n?[g]\n?[g] [h]\n *h\n");
    // The s suffix keeps the NUL bytes; as a plain literal the text would stop at the first of
    // them, after three bytes.
    dir.write("wide.dat", "\xFF\xFE?\0[\0a\0]\0\n\0"s);
    dir.write("in.dat", "?[a]\n*a\nx\n");
    // A shell is needed for the redirection that feeds in.dat to the "-" argument. The last name
    // does not exist, which gives status 2 while the other files are still reported.
    const std::string command = "'" + std::string(TALKMILL_CHECK_BINARY) +
                                "' --format=json mistakes.dat wide.dat - nowhere.dat < in.dat";
    const RunResult run = test::run_program_in(
        dir, {.program = "/bin/sh", .arguments = {"-c", command}, .clock = CLOCK});
    EXPECT_EQ(run.status, 2);
    const json files = json::parse(run.out).at("files");
    ASSERT_EQ(files.size(), 3U) << "a file that cannot be opened has no object";
    EXPECT_EQ(files[0].at("file"), "mistakes.dat");
    EXPECT_EQ(files[1].at("file"), "wide.dat");
    ASSERT_EQ(files[1].at("findings").size(), 1U);
    EXPECT_EQ(files[1].at("findings")[0].at("kind"), "utf-16");
    EXPECT_EQ(files[1].at("runs").at("failures"), json::array());
    EXPECT_EQ(files[2].at("file"), "<stdin>");
    EXPECT_EQ(files[2].at("findings"), json::array());
    EXPECT_EQ(files[2].at("runs").at("failing"), 0);

    std::vector<std::string> kinds;
    for (const json& finding : files[0].at("findings")) {
        kinds.push_back(std::to_string(finding.at("line").get<int>()) + " " +
                        finding.at("kind").get<std::string>());
    }
    const std::vector<std::string> expected = {
        "1 byte-order-mark",     "1 skipped-word",      "2 empty-class",    "2 unknown-class",
        "3 missing-bracket",     "5 trailing-blank",    "6 empty-word",     "7 indented-comment",
        "9 placeholder-word",    "11 duplicate-class",  "13 unused-class",  "14 hash-word",
        "15 run-on-placeholder", "16 blank-class-name", "18 unknown-class", "19 unknown-class",
        "20 indented-header",
    };
    EXPECT_EQ(kinds, expected) << run.out;
    // The error on line 18 stands for phrases 3 and 4, both of whose runs it ends.
    const json& failures = files[0].at("runs").at("failures");
    ASSERT_EQ(failures.size(), 4U);
    EXPECT_EQ(failures[0].at("kind"), "unknown-class");
    EXPECT_EQ(failures[1].at("kind"), "missing-bracket");
    EXPECT_EQ(failures[2].at("kind"), "run-on-placeholder");
    EXPECT_EQ(failures[3].at("line"), 18);
    EXPECT_EQ(failures[3].at("phrase"), 3);
    // Each failing run is counted under exactly one failure, so the counts must add up to the
    // file's total.
    uint32_t ended = 0;
    for (const json& failure : failures) {
        ended += failure.at("runs").get<uint32_t>();
        const uint16_t seed = failure.at("next").at("seed");
        std::tm parts{};
        const std::string time = failure.at("next").at("time");
        ASSERT_NE(strptime(time.c_str(), "%Y-%m-%d %H:%M:%S", &parts), nullptr) << time;
        // timegm reads the parts as UTC, whatever the time zone of the machine; mktime would shift
        // the seed.
        const time_t when = timegm(&parts);
        // A run's seed is the low 16 bits of its time in seconds. CLOCK_SECONDS is 27434 * 65536 +
        // 44176, so the run at CLOCK itself has seed 44176, and seed 44175 comes round only 65535
        // seconds later.
        EXPECT_EQ(static_cast<uint16_t>(when), seed) << time;
        EXPECT_GE(time, CLOCK);
        // Together with the check above, this holds the time to the first one from CLOCK on that
        // has the seed, not a later round of it.
        EXPECT_LT(when - SEED_COUNT, CLOCK_SECONDS) << time;
    }
    EXPECT_EQ(ended, files[0].at("runs").at("failing").get<uint32_t>());
}

}  // namespace
}  // namespace talkmill
