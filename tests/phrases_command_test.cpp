// talkmill-check --sample and --phrases as built: each seed they print,
// given to --preview, shows a run that prints that phrase whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using test::RunResult;
using test::TempDir;

// A template that stops its runs, one of words that are not UTF-8, and one without placeholders.
const std::string FILE_TEXT =
    "?The [boat] came in [when].\n"
    "?Word is [who] sold the [boat\n"
    "?\xff[when]\xfe\n"
    "?Calm.\n"
    "*boat\nferry\ncutter\n*when\nat dawn\nlate\n\xc3\n*who\nthe pilot\n";

RunResult check(const TempDir& dir, std::vector<std::string> arguments,
                const std::string& clock = "2026-12-22 17:00:00") {
    arguments.push_back("talkmill.dat");
    return test::run_program_in(
        dir, {.program = TALKMILL_CHECK_BINARY, .arguments = arguments, .clock = clock});
}

// The lines of text, each split at its first tabs into fields before the phrase.
std::vector<std::vector<std::string>> fields(const std::string& text, size_t before_phrase) {
    std::vector<std::vector<std::string>> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        std::vector<std::string> split;
        for (size_t i = 0; i < before_phrase; ++i) {
            const size_t tab = line.find('\t');
            split.push_back(line.substr(0, tab));
            line.erase(0, tab + 1);
        }
        split.push_back(line);
        lines.push_back(split);
        at = end + 1;
    }
    return lines;
}

// The program's run for seed prints the listed phrase as one of its phrases,
// less the last field that says it was cut short (no phrase here holds a tab).
void expect_run_prints(const TempDir& dir, const std::string& seed, const std::string& listed) {
    const std::string phrase = listed.substr(0, listed.find("\tcut short: "));
    const RunResult preview = check(dir, {"--preview", seed});
    EXPECT_NE((preview.out + "\n").find("\n" + phrase + "\n"), std::string::npos)
        << "seed " << seed << " prints no " << test::visible(phrase) << " in "
        << test::visible(preview.out);
}

TEST(PhrasesCommand, EverySeedPrintedShowsItsPhraseInPreview) {
    TempDir dir;
    dir.write("talkmill.dat", FILE_TEXT);
    const RunResult sample = check(dir, {"--sample=8"});
    EXPECT_EQ(sample.err, "");
    EXPECT_EQ(sample.status, 0);
    // A view of all runs: the same at any time.
    EXPECT_EQ(check(dir, {"--sample=8"}, "2027-03-01 08:30:05").out, sample.out);
    const auto sampled = fields(sample.out, 1);
    EXPECT_EQ(sampled.size(), 8U) << sample.out;
    for (const auto& line : sampled) {
        expect_run_prints(dir, line[0], line[1]);
    }

    // The faulty template's partial phrase, the only one its runs print,
    // marked as cut short, in text and in JSON.
    const RunResult faulty = check(dir, {"--phrases=2"});
    const auto listed = fields(faulty.out, 2);
    ASSERT_EQ(listed.size(), 1U) << faulty.out;
    EXPECT_EQ(listed[0][2], "Word is the pilot sold the \tcut short: missing ]");
    const nlohmann::json cut =
        nlohmann::json::parse(check(dir, {"--phrases=2", "--format=json"}).out);
    EXPECT_EQ(cut.at("files").at(0).at("cut_short"), "missing ]");
    EXPECT_FALSE(nlohmann::json::parse(check(dir, {"--phrases=1", "--format=json"}).out)
                     .at("files")
                     .at(0)
                     .contains("cut_short"));
    const nlohmann::json sampled_json =
        nlohmann::json::parse(check(dir, {"--sample=8", "--format=json"}).out);
    for (const nlohmann::json& phrase : sampled_json.at("files").at(0).at("sample")) {
        EXPECT_EQ(phrase.contains("cut_short"), phrase.at("phrase") == 1) << phrase;
    }
    EXPECT_EQ(faulty.err, "talkmill.dat:2: note: phrase 1 prints 1 distinct phrase in " +
                              listed[0][0] + " prints\n");
    expect_run_prints(dir, listed[0][1], listed[0][2]);

    const RunResult bytes = check(dir, {"--phrases=3"});
    EXPECT_EQ(bytes.status, 0);
    uint64_t prints = 0;
    const auto lines = fields(bytes.out, 2);
    ASSERT_EQ(lines.size(), 3U) << bytes.out;
    for (const auto& line : lines) {
        prints += std::stoull(line[0]);
        expect_run_prints(dir, line[1], line[2]);
    }
    EXPECT_EQ(bytes.err, "talkmill.dat:3: note: phrase 2 prints 3 distinct phrases in " +
                             std::to_string(prints) + " prints\n");
    // The same in JSON, the bytes that are not UTF-8 in base64.
    const RunResult json = check(dir, {"--phrases=3", "--format=json"});
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document.at("format"), "talkmill-check");
    const nlohmann::json& file = document.at("files").at(0);
    EXPECT_EQ(file.at("template_base64"), "/1t3aGVuXf4=");
    EXPECT_EQ(file.at("prints"), prints);
    ASSERT_EQ(file.at("phrases").size(), 3U);
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json& phrase = file.at("phrases").at(i);
        EXPECT_EQ(phrase.at("count"), std::stoull(lines[i][0]));
        EXPECT_EQ(phrase.at("seed"), std::stoull(lines[i][1]));
        EXPECT_TRUE(phrase.contains("text_base64"));
        EXPECT_EQ(phrase.at("time").get<std::string>().substr(0, 11), "2026-12-22 ");
    }
}

// --sample=all: every distinct phrase once, sorted by its bytes, each seed
// the lowest whose run prints it; the same as text and as JSON.
TEST(PhrasesCommand, SampleOfAllListsEveryPhraseSorted) {
    TempDir dir;
    dir.write("talkmill.dat", FILE_TEXT);
    const RunResult all = check(dir, {"--sample=all"});
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.status, 0);
    const auto listed = fields(all.out, 1);
    // As many as a sample of as many as there can be, and the same phrases.
    const auto most = fields(check(dir, {"--sample=1310720"}).out, 1);
    ASSERT_EQ(listed.size(), most.size());
    std::vector<std::string> texts;
    for (const auto& line : most) {
        texts.push_back(line[1]);
    }
    std::sort(texts.begin(), texts.end());
    // Each seed the lowest of the templates' listings that print it.
    std::map<std::string, unsigned long> lowest;
    for (const char* line : {"--phrases=1", "--phrases=2", "--phrases=3", "--phrases=4"}) {
        for (const auto& phrase : fields(check(dir, {line}).out, 2)) {
            const auto [known, added] = lowest.emplace(phrase[2], std::stoul(phrase[1]));
            known->second = std::min(known->second, std::stoul(phrase[1]));
        }
    }
    ASSERT_EQ(lowest.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i][1], texts[i]);
        EXPECT_EQ(std::stoul(listed[i][0]), lowest.at(listed[i][1])) << listed[i][1];
        expect_run_prints(dir, listed[i][0], listed[i][1]);
    }
    const nlohmann::json document =
        nlohmann::json::parse(check(dir, {"--sample=all", "--format=json"}).out);
    const nlohmann::json& sample = document.at("files").at(0).at("sample");
    ASSERT_EQ(sample.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(sample.at(i).at("seed"), std::stoul(listed[i][0]));
    }

    // Past the bounds, one line says so.
    dir.write("talkmill.dat", "?[a][a][a][a][a][a]\n*a\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    for (const char* format : {"--format=text", "--format=json"}) {
        const RunResult too_many = check(dir, {"--sample=all", format});
        EXPECT_EQ(too_many.out, "");
        EXPECT_EQ(too_many.err,
                  "talkmill-check: talkmill.dat: its runs print more distinct phrases than "
                  "--sample=all lists (100000, of 16 MiB in all); --sample=N lists N of them\n");
        EXPECT_EQ(too_many.status, 2);
    }
}

// A template of more distinct phrases than are listed lists the most printed
// PHRASES_LISTED (65536) of them, as text and as JSON, and its note says so.
TEST(PhrasesCommand, AListingStopsAtItsBound) {
    TempDir dir;
    dir.write("talkmill.dat", "?[a][a][a][a][a][a]\n*a\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    const RunResult text = check(dir, {"--phrases=1"});
    EXPECT_EQ(text.status, 0);
    const auto listed = fields(text.out, 2);
    ASSERT_EQ(listed.size(), 65536U);
    const std::string note = "talkmill.dat:1: note: phrase 0 prints ";
    ASSERT_EQ(text.err.substr(0, note.size()), note);
    EXPECT_NE(text.err.find(" in 1310720 prints; the 65536 most printed are listed\n"),
              std::string::npos)
        << text.err;
    const RunResult json = check(dir, {"--phrases=1", "--format=json"});
    EXPECT_EQ(json.err, text.err);
    const nlohmann::json document = nlohmann::json::parse(json.out);
    const nlohmann::json& phrases = document.at("files").at(0).at("phrases");
    ASSERT_EQ(phrases.size(), listed.size());
    for (const size_t i : {size_t{0}, size_t{1}, listed.size() - 1}) {
        EXPECT_EQ(phrases.at(i).at("count"), std::stoul(listed[i][0]));
        EXPECT_EQ(phrases.at(i).at("text"), listed[i][2]);
    }
}

// A listing that cannot be written is an error, as the other writers' are.
TEST(PhrasesCommand, OutputThatCannotBeWrittenIsAnError) {
    TempDir dir;
    dir.write("talkmill.dat", FILE_TEXT);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--sample"},
                                                      {"--sample=all"},
                                                      {"--sample", "--format=json"},
                                                      {"--phrases=3"},
                                                      {"--phrases=1", "--format=json"}}) {
        std::vector<std::string> with_file = arguments;
        with_file.push_back("talkmill.dat");
        const RunResult full = test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                                          .arguments = with_file,
                                                          .clock = "2026-12-22 17:00:00",
                                                          .output = test::Output::PATH,
                                                          .output_path = "/dev/full"});
        EXPECT_EQ(full.err,
                  "talkmill-check: cannot write standard output: No space left on device\n")
            << arguments[0];
        EXPECT_EQ(full.status, 2) << arguments[0];
    }
}

TEST(PhrasesCommand, ALineWithoutATemplateIsAnError) {
    TempDir dir;
    dir.write("talkmill.dat", FILE_TEXT);
    const std::pair<const char*, const char*> cases[] = {
        {"--phrases=5", "line 5 is the header of class [boat], not a template"},
        {"--phrases=7", "line 7 is a word of class [boat], not a template"},
        {"--phrases=20", "line 20 is past the end of the file, which has 13 lines"},
    };
    for (const auto& [option, what] : cases) {
        const RunResult wrong = check(dir, {option});
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err, std::string("talkmill-check: talkmill.dat: ") + what + "\n");
        EXPECT_EQ(wrong.status, 2);
    }
    // The last line of a file is in it.
    dir.write("talkmill.dat", "?[a]\n*a\nx\n");
    for (const auto& [option, what] :
         {std::pair{"--phrases=3", "line 3 is a word of class [a], not a template"},
          std::pair{"--phrases=4", "line 4 is past the end of the file, which has 3 lines"}}) {
        const RunResult wrong = check(dir, {option});
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err, std::string("talkmill-check: talkmill.dat: ") + what + "\n");
        EXPECT_EQ(wrong.status, 2);
    }
    dir.write("talkmill.dat", test::repeat("*c\n", 101));
    const RunResult unloaded = check(dir, {"--sample"});
    EXPECT_EQ(unloaded.out, "");
    EXPECT_EQ(unloaded.err,
              "talkmill-check: talkmill.dat does not load, so no run prints a phrase; "
              "talkmill-check talkmill.dat says why\n");
    EXPECT_EQ(unloaded.status, 1);
}

}  // namespace
}  // namespace talkmill
