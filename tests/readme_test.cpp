// The examples of the README and of docs/*.md run as written: every `$ `
// command in their example blocks prints what the page shows after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using test::Output;
using test::RunResult;
using test::TempDir;

constexpr std::string_view FENCE = "```";
constexpr std::string_view PROMPT = "$ ";
// A shown line of just this stands for any number of printed lines.
constexpr std::string_view ELISION = "...";

// A `$ ` line of an example block and the lines shown after it.
struct Example {
    int line;  // in its page, from 1
    std::string command;
    std::vector<std::string> shown;
    bool opens_block;  // the first command of its block
};

void drop_trailing_blank_lines(std::vector<std::string>& lines) {
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    drop_trailing_blank_lines(lines);
    return lines;
}

std::vector<Example> examples_in(const std::string& page) {
    std::vector<Example> examples;
    bool in_block = false;
    bool block_has_command = false;
    int number = 0;
    for (const std::string& line : lines_of(page)) {
        ++number;
        if (line.starts_with(FENCE)) {
            in_block = !in_block;
            block_has_command = false;
        } else if (in_block && line.starts_with(PROMPT)) {
            examples.push_back({number, line.substr(PROMPT.size()), {}, !block_has_command});
            block_has_command = true;
        } else if (in_block && block_has_command) {
            examples.back().shown.push_back(line);
        }
    }
    for (Example& example : examples) {
        drop_trailing_blank_lines(example.shown);
    }
    return examples;
}

// Whether printed, from line p on, is what shown shows from line s on.
bool shows(const std::vector<std::string>& shown, size_t s, const std::vector<std::string>& printed,
           size_t p) {
    if (s == shown.size()) {
        return p == printed.size();
    }
    if (shown[s] == ELISION) {
        for (size_t skip = p; skip <= printed.size(); ++skip) {
            if (shows(shown, s + 1, printed, skip)) {
                return true;
            }
        }
        return false;
    }
    return p < printed.size() && shown[s] == printed[p] && shows(shown, s + 1, printed, p + 1);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// A checkout's worth of what the commands use: examples/, and build/ with both
// programs, which are also on PATH as if installed.
void lay_out_checkout(const TempDir& dir) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(TALKMILL_SOURCE_DIR) / "examples", dir.path() / "examples",
             fs::copy_options::recursive);
    fs::create_directory(dir.path() / "build");
    fs::create_symlink(TALKMILL_BINARY, dir.path() / "build" / "talkmill");
    fs::create_symlink(TALKMILL_CHECK_BINARY, dir.path() / "build" / "talkmill-check");
}

// The pages whose examples are run: the README and every page of docs/.
std::vector<std::filesystem::path> pages() {
    namespace fs = std::filesystem;
    const fs::path source = TALKMILL_SOURCE_DIR;
    std::vector<fs::path> docs;
    for (const fs::directory_entry& entry : fs::directory_iterator(source / "docs")) {
        if (entry.path().extension() == ".md") {
            docs.push_back(entry.path());
        }
    }
    std::sort(docs.begin(), docs.end());
    docs.insert(docs.begin(), source / "README.md");
    return docs;
}

std::string read_page(const std::filesystem::path& page) {
    std::ifstream in(page);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a page's examples in a checkout of their own, each failure named by
// the page's file and line.
void run_examples(const std::filesystem::path& page, const std::vector<Example>& examples) {
    TempDir dir;
    lay_out_checkout(dir);
    const char* path = std::getenv("PATH");
    const std::string search_path = "PATH=" + (dir.path() / "build").string() + ":" +
                                    (path != nullptr ? path : "/usr/bin:/bin");
    // A command may start by changing directory, for itself and the rest of its block.
    const std::regex change_directory(R"(^cd ([^ ;&|]+)(\s*&&.*)?$)");
    // A command that ends in "# seed N" runs with the clock fixed to give seed
    // N, and one that ends in "# at DATE" with the clock fixed at that UTC date.
    const std::regex seed_comment(R"(#\s*seed\s+(\d+)\s*$)");
    const std::regex date_comment(R"(#\s*at\s+(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\s*$)");
    const std::string name = std::filesystem::relative(page, TALKMILL_SOURCE_DIR).string();
    std::filesystem::path directory;
    for (const Example& example : examples) {
        if (example.opens_block) {
            directory.clear();
        }
        std::smatch match;
        std::string clock;
        if (std::regex_search(example.command, match, seed_comment)) {
            clock = test::clock_for_seed(static_cast<uint16_t>(std::stoi(match[1])));
        } else if (std::regex_search(example.command, match, date_comment)) {
            clock = match[1].str();
        }
        const RunResult run = run_program_in(dir, {.program = "/bin/sh",
                                                   .arguments = {"-c", example.command},
                                                   .clock = clock,
                                                   .environment = {search_path},
                                                   .output = Output::TERMINAL,
                                                   .directory = directory.string()});
        const std::vector<std::string> printed = lines_of(run.out);
        EXPECT_TRUE(shows(example.shown, 0, printed, 0))
            << name << ":" << example.line << ": $ " << example.command << "\nshows:\n"
            << joined(example.shown) << "prints:\n"
            << test::visible(run.out);
        if (std::regex_match(example.command, match, change_directory)) {
            directory /= match[1].str();
        }
    }
}

TEST(Readme, ExamplesPrintWhatTheReadmeShows) {
    const std::vector<std::filesystem::path> shown = pages();
    for (const std::filesystem::path& page : shown) {
        const std::vector<Example> examples = examples_in(read_page(page));
        if (page == shown.front()) {
            ASSERT_FALSE(examples.empty()) << "no `$ ` commands in the README's example blocks";
        }
        run_examples(page, examples);
    }
}

}  // namespace
}  // namespace talkmill
