// talkmill-check --explain and --find as built: the run of a seed is what
// --preview prints, phrase by phrase; each phrase found is printed by the run
// of its seed from the template on its line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using nlohmann::json;
using test::RunResult;
using test::TempDir;

// A template that stops its runs, one of bytes that are not UTF-8, and one without placeholders.
const std::string FILE_TEXT =
    "?The [boat] came in [when].\n"
    "?Word is [who] sold the [boat\n"
    "?\xff[when]\xfe\n"
    "?Calm.\n"
    "*boat\nferry\ncutter\n*when\nat dawn\nlate\n\xc3\n*who\nthe pilot\n";

// The same with CR LF line ends: the same runs, from other bytes.
std::string with_returns(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// Runs the built checker in dir at a fixed time, so that output which depends on the clock can be
// compared; tests pass another time to show that a result does not depend on it.
RunResult check(const TempDir& dir, std::vector<std::string> arguments,
                const std::string& clock = "2026-12-22 17:00:00") {
    return test::run_program_in(
        dir, {.program = TALKMILL_CHECK_BINARY, .arguments = arguments, .clock = clock});
}

// The lines of text split at their tabs.
std::vector<std::vector<std::string>> fields(const std::string& text) {
    // Each line must end in a newline, since the next one is taken to start at end + 1.
    std::vector<std::vector<std::string>> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        std::vector<std::string> split;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            // Empty fields are kept, so a field's index is the same on every line. Without a
            // further tab, substr stops at the line's end and the loop breaks after that field.
            split.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        lines.push_back(split);
        at = end + 1;
    }
    return lines;
}

// The bytes a span selects.
std::string spanned(const std::string& file, const json& span) {
    // begin and end are byte offsets into the whole file, end being one past the last byte
    // selected.
    const size_t begin = span.at("begin");
    return file.substr(begin, span.at("end").get<size_t>() - begin);
}

// Where the text of an object's key stands in the JSON: its bytes.
std::string bytes_of(const json& object, const std::string& key) {
    // A text can stand under its key as it is, or under the key with _base64 added, which is how
    // bytes that are not UTF-8 can be held in JSON. Tests compare through this function so that
    // either form will do.
    if (!object.contains(key + "_base64")) {
        return object.at(key).get<std::string>();
    }
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : object.at(key + "_base64").get<std::string>()) {
        // Padding ends the data; the bits still left over belong to no byte.
        if (c == '=') {
            break;
        }
        bits = bits << 6 | static_cast<uint32_t>(digits.find(c));
        count += 6;
        // Each digit adds six bits, and a byte is taken off the top once eight are there. "/8P+"
        // gives FF after its second digit with 4 bits left, C3 after its third with 2 left, and FE
        // after its fourth with none. Older bits stay in bits but are masked off.
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return bytes;
}

const std::string SEED_5 =
    "1\t1\t7,10\tThe cutter came in late.\n"
    "2\t4\t-\tCalm.\n"
    "3\t3\t10\t\xfflate\xfe\n"
    "4\t4\t-\tCalm.\n"
    "5\t4\t-\tCalm.\n"
    "6\t3\t11\t\xff\xc3\xfe\n"
    "7\t3\t9\t\xff"
    "at dawn\xfe\n"
    "8\t4\t-\tCalm.\n"
    "9\t1\t6,11\tThe ferry came in \xc3.\n"
    "10\t3\t10\t\xfflate\xfe\n"
    "11\t1\t6,9\tThe ferry came in at dawn.\n"
    "12\t2\t13\tWord is the pilot sold the \tcut short: missing ]\n";

TEST(ExplainCommand, TheRunOfASeedPhraseByPhraseAsPreviewPrintsIt) {
    for (const std::string& file : {FILE_TEXT, with_returns(FILE_TEXT)}) {
        TempDir dir;
        dir.write("talkmill.dat", file);
        // No FILE is named here, and the checker reads talkmill.dat; the next run names it and
        // must print the same.
        const RunResult explained = check(dir, {"--explain=5"});
        EXPECT_EQ(explained.out, SEED_5) << test::visible(explained.out);
        EXPECT_EQ(explained.err, "");
        EXPECT_EQ(explained.status, 0);
        // The seed is explained, not the time.
        EXPECT_EQ(check(dir, {"--explain=5", "talkmill.dat"}, "2031-07-09 03:14:15").out, SEED_5);
        // Every seed's phrases are its run's, the one cut short where its run stops.
        for (const char* seed : {"0", "5", "8", "9"}) {
            const RunResult preview = check(dir, {"--preview", seed});
            std::string phrases;
            for (const auto& line : fields(check(dir, {"--explain", seed}).out)) {
                // --preview writes a newline before each phrase and none after the last, so the
                // phrases are joined that way. The text is the fourth field, also where a fifth
                // follows it.
                phrases += "\n" + line[3];
            }
            EXPECT_EQ(phrases, preview.out) << "seed " << seed;
            EXPECT_NE(preview.err, "") << "each of these runs stops at line 2";
        }

        // The document: each template's and word's span selects it in the file's bytes.
        const RunResult document = check(dir, {"--explain=5", "--format=json"});
        EXPECT_EQ(document.status, 0);
        const json parsed = json::parse(document.out);
        EXPECT_EQ(parsed.at("format"), "talkmill-check");
        const json& run = parsed.at("files").at(0);
        EXPECT_EQ(run.at("file"), "talkmill.dat");
        EXPECT_EQ(run.at("seed"), 5);
        const auto lines = fields(SEED_5);
        // The loop below indexes both lists together, so a difference in length has to end the
        // test here.
        ASSERT_EQ(run.at("phrases").size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const json& phrase = run.at("phrases").at(i);
            EXPECT_EQ(phrase.at("place"), i + 1);
            EXPECT_EQ(std::to_string(phrase.at("line").get<int>()), lines[i][1]);
            EXPECT_EQ(phrase.at("template_span").at("line"), phrase.at("line"));
            // Column 2, because the template's span leaves out the "?" that starts its line.
            EXPECT_EQ(phrase.at("template_span").at("column"), 2);
            EXPECT_EQ(spanned(file, phrase.at("template_span")), bytes_of(phrase, "template"));
            EXPECT_EQ(bytes_of(phrase, "text"), lines[i][3]);
            // Rebuilds the third field of the plain output from the words' lines, so that both
            // formats are held to the same list.
            std::string word_lines;
            for (const json& word : phrase.at("words")) {
                word_lines +=
                    (word_lines.empty() ? "" : ",") + std::to_string(word.at("line").get<int>());
                EXPECT_EQ(spanned(file, word.at("span")), bytes_of(word, "word"));
                EXPECT_EQ(word.at("span").at("column"), 1);
                // The placeholder's span takes in its brackets, while the class name comes without
                // them.
                EXPECT_EQ(spanned(file, word.at("placeholder_span")),
                          "[" + bytes_of(word, "class") + "]");
            }
            EXPECT_EQ(word_lines.empty() ? "-" : word_lines, lines[i][2]);
        }
        const json& last = run.at("phrases").back();
        EXPECT_EQ(last.at("cut_short"), "missing ]");
        // The fault runs from the unclosed bracket to the end of the line's text; in the CR LF
        // file it must leave out the carriage return too.
        EXPECT_EQ(spanned(file, last.at("fault_span")), "[boat");
        EXPECT_EQ(run.at("phrases").at(0).at("cut_short"), nullptr);
    }
}

TEST(ExplainCommand, FindListsThePhrasesThatHoldTheText) {
    TempDir dir;
    dir.write("talkmill.dat", FILE_TEXT);
    const RunResult found = check(dir, {"--find=e"});
    EXPECT_EQ(found.status, 0);
    const auto listed = fields(found.out);
    ASSERT_EQ(listed.size(), 8U) << found.out;
    EXPECT_EQ(listed[0], (std::vector<std::string>{"65347", "0", "2", "Word is the pilot sold the ",
                                                   "cut short: missing ]"}));
    // Each line starts with how often its phrase is printed; the sum must be the total in the note
    // on stderr. The other fields are a seed, the template's line, the text and, if cut short, the
    // reason.
    uint64_t prints = 0;
    for (const auto& line : listed) {
        EXPECT_NE(line[3].find('e'), std::string::npos);
        prints += std::stoull(line[0]);
        // The run of the seed prints the phrase from the template on the line.
        bool printed = false;
        // Line and text must match in the same phrase of that seed's run, so a seed that prints
        // the text from another template does not pass.
        for (const auto& phrase : fields(check(dir, {"--explain=" + line[1]}).out)) {
            printed = printed || (phrase[1] == line[2] && phrase[3] == line[3]);
        }
        EXPECT_TRUE(printed) << "seed " << line[1] << " prints no " << test::visible(line[3]);
    }
    EXPECT_EQ(found.err, "talkmill.dat: note: 8 distinct phrases hold 'e', printed " +
                             std::to_string(prints) + " times\n");
    // Another time of day and year must leave the plain list as it is.
    EXPECT_EQ(check(dir, {"--find=e"}, "2031-07-09 03:14:15").out, found.out);

    const RunResult first = check(dir, {"--find=e", "--limit=3"});
    // The limit cuts the list without reordering it. This comparison would also hold for an empty
    // output, so the number of lines is checked next.
    EXPECT_EQ(first.out, found.out.substr(0, first.out.size()));
    EXPECT_EQ(fields(first.out).size(), 3U);
    // The totals still cover all 8 phrases, not just the 3 listed; 8 less 3 leaves out 5.
    EXPECT_EQ(first.err, "talkmill.dat: note: 8 distinct phrases hold 'e', printed " +
                             std::to_string(prints) +
                             " times; 5 more are left out (--limit=N lists N)\n");
    EXPECT_EQ(first.status, 0);

    const RunResult none = check(dir, {"--find=Calm!"});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "talkmill.dat: note: no phrase that a run prints holds 'Calm!'\n");
    // Finding nothing is status 1, apart from the 2 that bad usage and unreadable files give.
    EXPECT_EQ(none.status, 1);

    // Across a word's edge, in bytes that are not UTF-8.
    const RunResult across = check(dir, {"--find=\xc3\xfe", "--format=json"});
    EXPECT_EQ(across.status, 0);
    const json document = json::parse(across.out);
    const json& file = document.at("files").at(0);
    EXPECT_EQ(bytes_of(file, "find"), "\xc3\xfe");
    EXPECT_EQ(file.at("distinct"), 1);
    EXPECT_EQ(file.at("left_out"), 0);
    ASSERT_EQ(file.at("phrases").size(), 1U);
    const json& phrase = file.at("phrases").at(0);
    EXPECT_EQ(bytes_of(phrase, "text"), "\xff\xc3\xfe");
    EXPECT_EQ(phrase.at("line"), 3);
    EXPECT_EQ(phrase.at("phrase"), 2);
    // With a single distinct phrase, the file's total is that phrase's own count.
    EXPECT_EQ(file.at("prints"), phrase.at("count"));
    EXPECT_EQ(phrase.at("cut_short"), nullptr);
    // Only the day is compared, which is that of the clock given to the run.
    EXPECT_EQ(phrase.at("time").get<std::string>().substr(0, 11), "2026-12-22 ");
    EXPECT_EQ(spanned(FILE_TEXT, phrase.at("template_span")), "\xff[when]\xfe");
}

TEST(ExplainCommand, BadInputIsAUsageErrorOrTheFilesOwn) {
    TempDir dir;
    dir.write("talkmill.dat", FILE_TEXT);
    dir.write("other.dat", FILE_TEXT);
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each message is the first line on stderr, without the program's name. The cases cover values
    // that are missing, empty or just out of range, such as 65536, then options that exclude or
    // need each other, and a second FILE.
    const UsageCase cases[] = {
        {{"--find="}, "--find's TEXT is one byte or more, not empty"},
        {{"--find", ""}, "--find's TEXT is one byte or more, not empty"},
        {{"--find"}, "option needs a value: --find"},
        {{"--explain=65536"}, "SEED is a number from 0 to 65535, not 65536"},
        {{"--explain=-1"}, "SEED is a number from 0 to 65535, not -1"},
        {{"--explain=x"}, "SEED is a number from 0 to 65535, not x"},
        {{"--explain="}, "SEED is a number from 0 to 65535, not "},
        {{"--find=a", "--fix"}, "--find does not go with --fix"},
        {{"--find=a", "--diff"}, "--find does not go with --diff"},
        {{"--find=a", "--lsp"}, "--find does not go with --lsp"},
        {{"--explain=1", "--fix"}, "--explain does not go with --fix"},
        {{"--explain=1", "--find=a"}, "--explain does not go with --find"},
        {{"--explain=1", "--preview", "1"}, "--explain does not go with --preview"},
        {{"--find=a", "--sample"}, "--find does not go with --sample"},
        {{"--find=a", "--stats"}, "--find does not go with --stats"},
        {{"--find=a", "--limit=0"}, "--limit's N is a number from 1 to 1310720, not 0"},
        {{"--limit=3"}, "--limit needs --find"},
        {{"--explain=1", "talkmill.dat", "other.dat"}, "--explain takes one FILE, not other.dat"},
        {{"--find=a", "talkmill.dat", "other.dat"}, "--find takes one FILE, not other.dat"},
    };
    for (const UsageCase& c : cases) {
        const RunResult wrong = check(dir, c.arguments);
        EXPECT_EQ(wrong.out, "") << c.message;
        // Compares the first line with its newline, so nothing may follow the message on it; the
        // usage text has to come after.
        EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n') + 1),
                  "talkmill-check: " + c.message + "\n");
        EXPECT_TRUE(wrong.err.find("\nusage: talkmill-check") != std::string::npos) << wrong.err;
        EXPECT_EQ(wrong.status, 2) << c.message;
    }
    // Some of the refused command lines hold --fix, and none may have changed the file.
    EXPECT_EQ(dir.read("talkmill.dat"), FILE_TEXT);

    // A file that does not load gives its own error; one that cannot be read, why.
    dir.write("unloaded.dat", test::repeat("*c\n", 101));
    for (const char* option : {"--explain=1", "--find=c"}) {
        const RunResult unloaded = check(dir, {option, "unloaded.dat"});
        EXPECT_EQ(unloaded.out, "");
        EXPECT_EQ(unloaded.err, "unloaded.dat:101: error: too many classes\n");
        EXPECT_EQ(unloaded.status, 2);
        const RunResult missing = check(dir, {option, "nowhere.dat"});
        EXPECT_EQ(missing.err,
                  "talkmill-check: cannot open nowhere.dat: No such file or directory\n");
        EXPECT_EQ(missing.status, 2);
        // A directory fails when it is read, not when it is opened, hence "cannot read" here and
        // "cannot open" for the missing file.
        const RunResult folder = check(dir, {option, "."});
        EXPECT_EQ(folder.err, "talkmill-check: cannot read .: Is a directory\n");
        EXPECT_EQ(folder.status, 2);
    }
}

}  // namespace
}  // namespace talkmill
