// The editor files as vim and Neovim load them from contrib/: the filetype
// that file names give, and the syntax group of each kind of line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using test::RunResult;
using test::TempDir;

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
    dir.write("probe.vim", probe);
    const std::string runtime = std::string(TALKMILL_SOURCE_DIR) + "/contrib/vim";
    const std::string setup = " -u NONE -i NONE --cmd 'set runtimepath^=" + runtime +
                              "' -c 'filetype plugin on' -c 'syntax on' -S probe.vim </dev/null";
    int editors = 0;
    for (const std::string editor : {"vim -N -es", "nvim --headless"}) {
        const std::string program = editor.substr(0, editor.find(' '));
        const RunResult run =
            test::run_program_in(dir, {.program = "/bin/sh",
                                       .arguments = {"-c", "command -v " + program +
                                                               " >/dev/null || exit 77; rm -f "
                                                               "seen.txt; " +
                                                               editor + setup}});
        constexpr int MISSING = 77;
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

}  // namespace
}  // namespace talkmill
