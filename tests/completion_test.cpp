// The bash completion shipped in contrib/ registers for talkmill-check and
// offers what the built checker takes, completing command lines as bash would.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using test::RunResult;
using test::TempDir;

constexpr const char* BASH_COMPLETION = "/usr/share/bash-completion/bash_completion";

// Loads bash-completion and the completion file ($1), shows how the command is
// registered, then completes each line of the file $2 at its end, as bash
// would: the words split at blanks and around each `=`, as COMP_WORDBREAKS
// splits them. Prints each line's offers, sorted and each once (as readline
// shows them), after a `|`.
constexpr const char* HARNESS = R"sh(
source /usr/share/bash-completion/bash_completion
source "$1"
complete -p talkmill-check
while IFS= read -r line; do
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _comp_talkmill_check talkmill-check "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s|%s\n' "$line" "$(printf '%s\n' "${COMPREPLY[@]}" | sort -u | paste -sd ' ')"
done <"$2"
)sh";

struct Case {
    std::string line;
    std::string offers;
};

// What --format offers; each must be a format the checker takes.
const std::string FORMATS = "json text";

const std::vector<Case> CASES = {
    {"talkmill-check --",
     "--diff --dump --explain= --find= --fix --format= --help --in-place --limit= --lsp "
     "--phrases= --preview --sample --stats --strict --version"},
    {"talkmill-check --st", "--stats --strict"},
    {"talkmill-check --fix --in", "--in-place"},
    {"talkmill-check --format=", FORMATS},
    {"talkmill-check --format=j", "json"},
    {"talkmill-check --format ", FORMATS},
    {"talkmill-check --preview ", ""},
    {"talkmill-check --preview=", ""},
    {"talkmill-check --preview 7 ", "a.dat notes.txt sub"},
    {"talkmill-check --phrases=", ""},
    {"talkmill-check --sample=", "all"},
    {"talkmill-check --sample=a", "all"},
    {"talkmill-check --sample ", "a.dat notes.txt sub"},
    {"talkmill-check --explain=", ""},
    {"talkmill-check --find=", ""},
    {"talkmill-check --find=x --limit=", ""},
    {"talkmill-check --find=x ", "a.dat notes.txt sub"},
    {"talkmill-check ", "a.dat notes.txt sub"},
    {"talkmill-check --strict a", "a.dat"},
    {"talkmill-check a.dat s", "sub"},
};

TEST(Completion, OffersTheCheckersOptionsFormatsAndFiles) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::exists(BASH_COMPLETION))
        << BASH_COMPLETION << " is missing: install the bash-completion package";
    // The lines complete in work/, which holds two files and a directory; the
    // built checker is on PATH as if installed.
    TempDir dir;
    fs::create_directories(dir.path() / "work" / "sub");
    dir.write("work/a.dat", "?[a]\n*a\nx\n");
    dir.write("work/notes.txt", "");
    fs::create_directory(dir.path() / "bin");
    fs::create_symlink(TALKMILL_CHECK_BINARY, dir.path() / "bin" / "talkmill-check");
    std::string lines;
    std::string expected = "complete -F _comp_talkmill_check talkmill-check\n";
    for (const Case& c : CASES) {
        lines += c.line + "\n";
        expected += c.line + "|" + c.offers + "\n";
    }
    dir.write("lines", lines);
    const RunResult run = test::run_program_in(
        dir, {.program = "/bin/bash",
              .arguments = {"-c", HARNESS, "bash",
                            TALKMILL_SOURCE_DIR "/contrib/bash-completion/talkmill-check",
                            (dir.path() / "lines").string()},
              .environment = {"PATH=" + (dir.path() / "bin").string() + ":/usr/bin:/bin"},
              .directory = "work"});
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.out, expected);

    std::istringstream formats(FORMATS);
    for (std::string format; formats >> format;) {
        const RunResult check =
            test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                       .arguments = {"--format=" + format, "a.dat"},
                                       .directory = "work"});
        EXPECT_EQ(check.status, 0) << "--format=" << format << ": " << check.err;
    }
}

}  // namespace
}  // namespace talkmill
