// The editor files as vim and Neovim load them from contrib/: the filetype
// that file names give, the syntax group of each kind of line, and the
// compiler file's :make.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using test::RunResult;
using test::TempDir;

// The editors tried, each as the tests start it, and the status of a shell
// that finds no such program.
const std::vector<std::string> EDITORS = {"vim -N -es", "nvim --headless"};
constexpr int MISSING = 77;

// Runs the editor in dir with contrib/vim first in its runtimepath and the
// Vim script probe.vim, under sh with the environment set first.
RunResult run_editor(const TempDir& dir, const std::string& editor, const std::string& setup,
                     const std::string& clock = "") {
    const std::string program = editor.substr(0, editor.find(' '));
    const std::string runtime = std::string(TALKMILL_SOURCE_DIR) + "/contrib/vim";
    return test::run_program_in(
        dir, {.program = "/bin/sh",
              .arguments = {"-c", "command -v " + program + " >/dev/null || exit " +
                                      std::to_string(MISSING) + "; " + setup + editor +
                                      " -u NONE -i NONE --cmd 'set runtimepath^=" + runtime +
                                      "' -S probe.vim </dev/null"},
              .clock = clock});
}

struct Highlight {
    int line;
    int column;
    const char* group;
};

// talkmill.dat's lines, and what stands where on them.
const std::string DATA =
    "; a comment\n"
    "?The [animal] near [Place and [x\n"
    "*animal \n"
    "otter\n"
    "  *verb\n"
    " waits\n";
const std::vector<Highlight> HIGHLIGHTS = {
    {1, 1, "talkmillComment"},      {2, 1, "talkmillTemplateMark"}, {2, 3, "talkmillTemplate"},
    {2, 6, "talkmillPlaceholder"},  {2, 13, "talkmillPlaceholder"}, {2, 14, "talkmillTemplate"},
    {2, 20, "talkmillUnclosed"},    {2, 32, "talkmillUnclosed"},    {3, 1, "talkmillHeaderMark"},
    {3, 2, "talkmillHeader"},       {3, 8, "talkmillEdgeBlank"},    {4, 1, "talkmillWord"},
    {5, 1, "talkmillIndentedMark"}, {6, 1, "talkmillEdgeBlank"},    {6, 2, "talkmillWord"},
};

// The files opened, and the filetype each must get.
const std::vector<std::pair<std::string, std::string>> FILETYPES = {
    {"talkmill.dat", "talkmill"},
    {"more.talkmill", "talkmill"},
    {"other.dat", ""},
};

TEST(EditorFiles, VimAndNeovimTakeDataFilesAndHighlightEachKindOfLine) {
    TempDir dir;
    dir.write("talkmill.dat", DATA);
    dir.write("more.talkmill", DATA);
    dir.write("other.dat", DATA);
    std::string probe = "let out = []\n";
    for (const auto& [name, filetype] : FILETYPES) {
        probe += "edit " + name + "\ncall add(out, &filetype)\n";
    }
    probe += "edit talkmill.dat\n";
    std::string expected;
    for (const auto& [name, filetype] : FILETYPES) {
        expected += filetype + "\n";
    }
    for (const Highlight& h : HIGHLIGHTS) {
        const std::string place = std::to_string(h.line) + ":" + std::to_string(h.column);
        probe += "call add(out, '" + place + " ' . synIDattr(synID(" + std::to_string(h.line) +
                 ", " + std::to_string(h.column) + ", 1), 'name'))\n";
        expected += place + " " + h.group + "\n";
    }
    probe += "call writefile(out, 'seen.txt')\nqall!\n";
    dir.write("probe.vim", "filetype plugin on\nsyntax on\n" + probe);
    int editors = 0;
    for (const std::string& editor : EDITORS) {
        const RunResult run = run_editor(dir, editor, "rm -f seen.txt; ");
        if (run.status == MISSING) {
            continue;
        }
        ++editors;
        ASSERT_EQ(run.status, 0) << editor << ": " << run.err;
        const std::string seen = dir.read("seen.txt");
        EXPECT_EQ(seen, expected) << editor;
    }
    if (editors == 0) {
        GTEST_SKIP() << "neither vim nor Neovim is installed";
    }
}

// :compiler talkmill-check, then :make, as an author checks the file being
// edited: the quickfix list holds each finding at its line with its kind,
// and not the summary. The checker found on PATH is the built one, run by
// TALKMILL_TEST_WRAPPER when that is set.
TEST(EditorFiles, VimAndNeovimMakeListsTheFindings) {
    TempDir dir;
    dir.write("talkmill.dat", "?ok [a]\n?bad [a\n*a\nx\n*b\ny\n");
    std::filesystem::create_directory(dir.path() / "bin");
    dir.write("bin/talkmill-check", std::string("#!/bin/sh\nexec ${TALKMILL_TEST_WRAPPER:-} ") +
                                        TALKMILL_CHECK_BINARY + " \"$@\"\n");
    std::filesystem::permissions(dir.path() / "bin/talkmill-check",
                                 std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    dir.write("probe.vim",
              "edit talkmill.dat\n"
              "compiler talkmill-check\n"
              "silent make\n"
              "call writefile(map(filter(getqflist(), 'v:val.valid'), {_, e -> bufname(e.bufnr) "
              ". ':' . e.lnum . ' ' . e.type . ' ' . e.text}), 'made.txt')\n"
              "qall!\n");
    const std::string expected =
        "talkmill.dat:2 e missing ] in phrase 1\n"
        "talkmill.dat:2 n ends 65536 of 65536 runs; the next is seed 44176 at 2026-12-22 17:00:00 "
        "UTC: " TALKMILL_CHECK_BINARY
        " --preview 44176 talkmill.dat\n"
        "talkmill.dat:5 w no template names class [b]\n";
    int editors = 0;
    for (const std::string& editor : EDITORS) {
        const RunResult run = run_editor(dir, editor, "rm -f made.txt; PATH=\"$PWD/bin:$PATH\" ",
                                         "2026-12-22 17:00:00");
        if (run.status == MISSING) {
            continue;
        }
        ++editors;
        ASSERT_EQ(run.status, 0) << editor << ": " << run.err;
        EXPECT_EQ(dir.read("made.txt"), expected) << editor;
    }
    if (editors == 0) {
        GTEST_SKIP() << "neither vim nor Neovim is installed";
    }
}

}  // namespace
}  // namespace talkmill
