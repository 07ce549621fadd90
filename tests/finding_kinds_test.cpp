// The table of finding kinds and the manual agree: the manual names each
// kind and has an entry on it, and on no kind the table lacks.
#include "check/analysis/finding_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check/analysis/findings.h"
#include "test_support.h"

namespace talkmill {
namespace {

std::string manual() {
    std::ifstream in(std::string(TALKMILL_SOURCE_DIR) + "/man/talkmill-check.1");
    std::ostringstream page;
    page << in.rdbuf();
    return page.str();
}

// The part of text from the end of begin up to end.
std::string between(const std::string& text, const std::string& begin, const std::string& end) {
    const size_t start = text.find(begin);
    if (start == std::string::npos) {
        return "";
    }
    const size_t stop = text.find(end, start + begin.size());
    return text.substr(start + begin.size(), stop - start - begin.size());
}

// A line of the page as it reads: a font macro's arguments joined (with
// blanks for .B and .I, which set their words in one font), escapes dropped.
std::string as_read(const std::string& line) {
    std::string text = line;
    if (line.starts_with(".")) {
        const size_t blank = line.find(' ');
        const std::string macro = line.substr(0, blank);
        const std::string joint = macro == ".B" || macro == ".I" ? " " : "";
        std::vector<std::string> arguments;
        const std::regex argument(R"re("([^"]*)"|(\S+))re");
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank);
        for (auto it = std::sregex_iterator(rest.begin(), rest.end(), argument);
             it != std::sregex_iterator(); ++it) {
            arguments.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
        }
        text.clear();
        for (size_t i = 0; i < arguments.size(); ++i) {
            text += (i == 0 ? "" : joint) + arguments[i];
        }
    }
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\f[RBI])"), "");
}

// The kind names a list of the page gives, in its order.
std::vector<std::string> names_in(const std::string& list) {
    std::vector<std::string> names;
    const std::regex name(R"((?:^|\s)([a-z0-9]+(?:\\-[a-z0-9]+)*)(?=\s|$))");
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(".BR ")) {
            continue;
        }
        const std::string rest = line.substr(3);
        for (auto it = std::sregex_iterator(rest.begin(), rest.end(), name);
             it != std::sregex_iterator(); ++it) {
            names.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
        }
    }
    return names;
}

std::vector<std::string> table_names(Severity severity) {
    std::vector<std::string> names;
    for (const FindingKindRow& row : FINDING_KINDS) {
        if (row.severity == severity) {
            names.emplace_back(row.name);
        }
    }
    return names;
}

// The tags of a section's entries (the line after each .TP) as they read, sorted.
std::vector<std::string> entries_in(const std::string& section) {
    std::vector<std::string> entries;
    const std::regex tag(R"(\n\.TP\n([^\n]*))");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), tag);
         it != std::sregex_iterator(); ++it) {
        entries.push_back(as_read((*it)[1].str()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> table_entries(Severity severity) {
    std::vector<std::string> entries;
    for (const FindingKindRow& row : FINDING_KINDS) {
        if (row.severity != severity) {
            continue;
        }
        std::istringstream lines(std::string(row.man.empty() ? row.text : row.man));
        for (std::string line; std::getline(lines, line);) {
            entries.push_back(line);
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// JSON OUTPUT names the kinds, the errors' then the warnings', in the table's order.
TEST(FindingKinds, ManualNamesEachKind) {
    const std::string list = between(manual(), "\nThe kinds are\n", "(warnings).");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(names_in(between(list, "", "(errors) and")), table_names(Severity::ERROR));
    EXPECT_EQ(names_in(between(list, "(errors) and", "\n(warnings)")),
              table_names(Severity::WARNING));
}

// ERRORS and WARNINGS have an entry for each kind of their severity, and no other.
TEST(FindingKinds, ManualHasTheEntriesOfEachKind) {
    const std::string page = manual();
    EXPECT_EQ(entries_in(between(page, "\n.SH ERRORS\n", "\n.SH ")),
              table_entries(Severity::ERROR));
    EXPECT_EQ(entries_in(between(page, "\n.SH WARNINGS\n", "\n.SH ")),
              table_entries(Severity::WARNING));
}

TEST(FindingKinds, NamesAreDistinct) {
    std::vector<std::string_view> names;
    for (const FindingKindRow& row : FINDING_KINDS) {
        names.push_back(row.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// The kinds said to be summed are those whose findings on many lines are
// listed for a few, then summed up: what an edit's proof only counts.
TEST(FindingKinds, SummedKindsAreTheRepeatedOnes) {
    const std::string mistakes[] = {"",
                                    "  ;x",
                                    "  *b",
                                    "  ?c",
                                    " x",
                                    "x ",
                                    "#h",
                                    "[a]w",
                                    "x\ry",
                                    std::string("x\0y", 3),
                                    std::string(600, 'w')};
    std::string file = test::repeat("skipped\n", 5) + "*a\n";
    for (const std::string& line : mistakes) {
        file += test::repeat(line + "\n", 5);
    }
    file += "?[a]\n";
    const CheckResult result = test::check_text(file);
    std::set<FindingKind> summed_up;
    for_each_finding(*result.report, [&summed_up](const Finding& finding) {
        if (finding.text.find(" (the same on ") != std::string::npos) {
            summed_up.insert(finding.kind);
        }
    });
    std::set<FindingKind> summed;
    for (const FindingKindRow& row : FINDING_KINDS) {
        if (row.summed) {
            summed.insert(row.kind);
        }
    }
    EXPECT_EQ(summed_up, summed);
}

// A kind without a fixed text has its text rendered from the fields.
TEST(FindingKinds, EachKindHasAText) {
    for (const FindingKindRow& row : FINDING_KINDS) {
        Finding finding;
        finding.kind = row.kind;
        EXPECT_NE(finding_text(finding), "") << row.name;
    }
}

}  // namespace
}  // namespace talkmill
