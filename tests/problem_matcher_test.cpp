// The GitHub problem matcher shipped in contrib/ reads the checker's real
// findings, and only them. std::regex's ECMAScript grammar stands in for the
// JavaScript regular expressions that the runner uses.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using nlohmann::json;

// The fields stay text because regex captures are text; the defaulted equality lets whole lists of
// matches be compared at once.
struct Match {
    std::string file;
    std::string line;
    std::string severity;
    std::string message;
    bool operator==(const Match&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints a readable list when the
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Match& m) {
    return out << m.file << " | " << m.line << " | " << m.severity << " | " << m.message;
}

TEST(ProblemMatcher, MatchesTheCheckersFindingsAndNothingElse) {
    std::ifstream shipped(TALKMILL_SOURCE_DIR "/contrib/talkmill-check-matcher.json");
    ASSERT_TRUE(shipped) << "contrib/talkmill-check-matcher.json is missing";
    const json matcher = json::parse(shipped);
    const json& pattern = matcher.at("problemMatcher").at(0).at("pattern").at(0);
    const std::regex regexp(pattern.at("regexp").get<std::string>(), std::regex::ECMAScript);
    // Takes the capture group's number from the matcher's own JSON, so the test follows that
    // file's numbering instead of assuming one.
    const auto group = [&pattern](const std::smatch& m, const char* field) {
        return m[pattern.at(field).get<size_t>()].str();
    };

    test::TempDir dir;
    // The colon and space in the name check that the pattern does not end the file part too early.
    const std::string name = "my: data.dat";
    dir.write(name, "?ok [a]\n?bad [a\n?[A]\n*a\nx\n*b\ny\n?[zz] [c]\n*c\nq\n");
    const test::RunResult run = test::run_program_in(
        dir, {.program = TALKMILL_CHECK_BINARY, .arguments = {"--stats", name}});
    ASSERT_EQ(run.status, 1) << run.err;

    std::vector<Match> matches;
    std::istringstream lines(run.out);
    size_t other_lines = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // regex_match must cover the whole line, so a finding with extra text around it counts as
        // unmatched.
        if (std::regex_match(line, m, regexp)) {
            matches.push_back(
                {group(m, "file"), group(m, "line"), group(m, "severity"), group(m, "message")});
        } else {
            ++other_lines;
        }
    }
    // The order matters too: findings are expected by rising line number, errors and warnings
    // mixed.
    const std::vector<Match> expected = {
        {name, "2", "error", "missing ] in phrase 1"},
        {name, "3", "error", "unknown class [A] in phrase 2; did you mean [a]?"},
        {name, "6", "warning", "no template names class [b]"},
        {name, "8", "error", "unknown class [zz] in phrase 3"},
        {name, "10", "warning", "no run prints word 'q' of class [c]"},
    };
    EXPECT_EQ(matches, expected) << run.out;
    EXPECT_GT(other_lines, 5U) << "the run and stats lines should be there, unmatched";
}

}  // namespace
}  // namespace talkmill
