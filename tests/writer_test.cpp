// The writer of --fix and --diff: the fixes found on the lines a file's
// fixes read are the file's own, the streamed diff is the diff, and the
// checker as built refuses, keeps and leaves files as a careful editor does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check/analysis/pipeline.h"
#include "check/edits/fix_file.h"
#include "check/edits/fixable_copy.h"
#include "check/edits/fixes.h"
#include "check/edits/opened_file.h"
#include "check/edits/replace_file.h"
#include "check/edits/unified_diff.h"
#include "edit_models.h"
#include "test_support.h"

namespace talkmill {
namespace {

using test::RunOptions;
using test::RunResult;
using test::TempDir;

const std::string CLOCK = "2026-12-22 17:00:00";
const std::string BROKEN = "?The [Animal] sleeps.\n*animal\ncat\n";
const std::string FIXED = "?The [animal] sleeps.\n*animal\ncat\n";
const std::string FIXED_LINE = ":1: fixed: replace [Animal] with [animal]\n";
const std::string SUMMARY =
    ": 1/100 classes, 1/1000 templates, 1/2000 words; 0 errors, 0 warnings; 0 of 65536 runs "
    "fail\n";
constexpr int TROUBLE = 2;
constexpr int SIGNALLED = 128;  // plus the signal, as run_program_in gives a status
// Seconds for a refusal, which takes a fraction of one even under valgrind.
constexpr unsigned REFUSAL_TIME_LIMIT = 20;

RunResult check(const TempDir& dir, std::vector<std::string> arguments, RunOptions options = {}) {
    options.program = TALKMILL_CHECK_BINARY;
    options.arguments = std::move(arguments);
    options.clock = CLOCK;
    return test::run_program_in(dir, options);
}

// The checker started by sh -c after the shell commands before, such as a ulimit.
RunResult check_after(const TempDir& dir, const std::string& before, const std::string& arguments) {
    return test::run_program_in(
        dir, {.program = "/bin/sh",
              .arguments = {"-c", before + "; exec " TALKMILL_CHECK_BINARY " " + arguments},
              .clock = CLOCK});
}

RunResult shell(const TempDir& dir, const std::string& command) {
    return test::run_program_in(dir, {.program = "/bin/sh", .arguments = {"-c", command}});
}

// The names in dir beside those given and the test's own output files:
// a temporary file left behind is one.
std::vector<std::string> leftovers(const TempDir& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != ".stdout" && name != ".stderr" &&
            std::find(expected.begin(), expected.end(), name) == expected.end()) {
            names.push_back(name);
        }
    }
    return names;
}

struct stat status_of(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// A data file of about size bytes that one fix mends: BROKEN and comment lines.
std::string broken_file_of(size_t size) {
    std::string bytes = BROKEN;
    while (bytes.size() < size) {
        bytes += "; a comment line, as authors write them between their classes\n";
    }
    return bytes;
}

std::string fixed_of(const std::string& broken) { return FIXED + broken.substr(BROKEN.size()); }

// A child that writes bytes into a FIFO once a reader opens it; killed when done.
class FifoWriter {
  public:
    FifoWriter(const std::filesystem::path& fifo, const std::string& bytes) {
        child_ = fork();
        if (child_ == 0) {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            (void)!::write(fd, bytes.data(), bytes.size());
            _exit(0);
        }
    }
    ~FifoWriter() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

  private:
    pid_t child_;
};

// Random data files with comment lines among their lines: some long, some
// within the head, one now and then holding the end mark.
std::string with_comments(std::mt19937& random, const std::string& bytes) {
    std::string out;
    std::istringstream lines(bytes);
    const auto comment = [&random]() -> std::string {
        switch (random() % 8) {
            case 0:
                return ";" + std::string(497 + random() % 4, 'c') + "\n";  // around one record
            case 1:
                return ";\x1A end\n";
            case 2:
                return ";\r lone return\n";
            default:
                return "; note\n";
        }
    };
    for (std::string line; std::getline(lines, line);) {
        while (random() % 3 == 0) {
            out += comment();
        }
        out += line + "\n";
    }
    return out;
}

// The bytes with edits made, in order.
std::string edited(const std::string& bytes, std::vector<TextEdit> edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.offset < b.offset; });
    std::string out;
    size_t copied = 0;
    for (const TextEdit& edit : edits) {
        out += bytes.substr(copied, edit.offset - copied) + edit.replacement;
        copied = edit.offset + edit.length;
    }
    return out + bytes.substr(copied);
}

// Fixes found on the lines they read are those of the whole file, on the
// same lines, and the streamed diff and copy are those made in memory.
TEST(Writer, FixesOfTheKeptLinesAreTheFilesOwn) {
    std::mt19937 random(22);
    TempDir dir;
    size_t fixed_files = 0;
    size_t lines_dropped = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string bytes =
            with_comments(random, test::random_data_file(random, {.classes = 6, .templates = 6}));
        const CheckResult whole = check_bytes(bytes, {});
        const std::vector<QuickFix> fixes = quick_fixes(whole, bytes);
        dir.write("f.dat", bytes);
        OpenedFile file = open_file((dir.path() / "f.dat").c_str(), OpenFor::READING);
        ASSERT_EQ(file.fault.fault, FileFault::NONE);
        PassSummary summary;
        const FixableCopy copy = fixable_copy(file, whole.load, summary);
        EXPECT_EQ(summary.size, bytes.size());
        lines_dropped += copy.pieces.size() - 1;
        const CheckResult kept = check_bytes(copy.bytes, {});
        // The same records: classes, words and templates.
        ASSERT_EQ(test::dump(*kept.store), test::dump(*whole.store)) << test::visible(bytes);
        for (int16_t p = 0; p < whole.store->phrase_count; ++p) {
            ASSERT_EQ(kept.store->phrases[p], whole.store->phrases[p]) << test::visible(bytes);
        }
        const std::vector<QuickFix> copy_fixes = quick_fixes(kept, copy.bytes);
        ASSERT_EQ(copy_fixes.size(), fixes.size()) << test::visible(bytes);
        std::vector<TextEdit> edits;
        for (size_t f = 0; f < fixes.size(); ++f) {
            EXPECT_EQ(copy_fixes[f].title, fixes[f].title);
            EXPECT_EQ(file_line(copy, kept.report->findings[copy_fixes[f].finding].line),
                      whole.report->findings[fixes[f].finding].line);
            for (const TextEdit& edit : copy_fixes[f].edits) {
                edits.push_back({file_offset(copy, edit.offset), edit.length, edit.replacement});
            }
        }
        const std::string fixed = test::apply_fixes(bytes, fixes);
        ASSERT_EQ(test::visible(edited(bytes, edits)), test::visible(fixed));
        std::stable_sort(edits.begin(), edits.end(),
                         [](const TextEdit& a, const TextEdit& b) { return a.offset < b.offset; });
        std::string copied;
        copy_edited(file, edits, [&copied](std::string_view b) {
            copied.append(b);
            return 0;
        });
        EXPECT_EQ(copied, fixed);
        test::Capture diff;
        EXPECT_EQ(write_unified_diff("f.dat", file, edits, diff.get()), 0);
        EXPECT_EQ(diff.text(), test::unified_diff("f.dat", bytes, fixed)) << test::visible(bytes);
        close_file(file);
        fixed_files += fixes.empty() ? 0 : 1;
    }
    EXPECT_GT(fixed_files, 20U);     // the random files do reach the fixes
    EXPECT_GT(lines_dropped, 400U);  // and the copies leave comment lines out
}

// A file whose loading stops at a fault: the copy holds the lines up to
// the one it stopped on, that one too, so that the copy loads to the same
// fault and its fixes are the file's (none, as the fault ends the check).
TEST(Writer, TheCopyEndsWithTheLineLoadingStoppedOn) {
    // One class, template and word each, and a misspelt class.
    const std::string misspelt = "?The [animl] sleeps.\n*animal\ncat\n";
    const std::string after = "; after\n?late\n*late\nw\n";
    struct Case {
        LoadFault fault;
        std::string before;  // the lines before the one loading stops on
        std::string line;    // that one
    };
    const Case cases[] = {
        {LoadFault::TOO_MANY_CLASSES, test::repeat("*c\nw\n", MAX_CLASSES - 1), "*over\n"},
        {LoadFault::TOO_MANY_PHRASES, test::repeat("?p\n", MAX_PHRASES - 1), "?over\n"},
        {LoadFault::TOO_MANY_WORDS, test::repeat("w\n", MAX_WORDS - 1), "over\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string bytes = misspelt + c.before + "; a comment\n" + c.line + after;
        const CheckResult whole = check_bytes(bytes, {});
        ASSERT_EQ(whole.load.fault, c.fault);
        dir.write("f.dat", bytes);
        OpenedFile file = open_file((dir.path() / "f.dat").c_str(), OpenFor::READING);
        ASSERT_EQ(file.fault.fault, FileFault::NONE);
        PassSummary summary;
        const FixableCopy copy = fixable_copy(file, whole.load, summary);
        close_file(file);
        EXPECT_EQ(copy.bytes, misspelt + c.before + c.line);  // the comment left out
        const CheckResult kept = check_bytes(copy.bytes, {});
        EXPECT_EQ(kept.load.fault, whole.load.fault);
        EXPECT_EQ(file_line(copy, kept.load.line), whole.load.line);
        EXPECT_EQ(quick_fixes(kept, copy.bytes).size(), quick_fixes(whole, bytes).size());
    }
}

// The copy leaves out exactly the comment lines of one record past the
// file's head, ends with the end mark and a byte after it, and loads as
// the file does.
TEST(Writer, TheCopyLeavesOutTheCommentRecords) {
    const std::string head = "; " + std::string(HEAD_SIZE, 'h') + "\n";  // kept as it stands
    // The longest comment line one record holds, line feed and all.
    const std::string long_comment = ";" + std::string(MAX_RECORD_LENGTH - 2, 'c');
    struct Case {
        std::string body;
        std::string kept;
    };
    const Case cases[] = {
        {"; c\n*a\nw\n;\n", "*a\nw\n"},
        {"*a\n; c\r\n;\r\rd\r\nw\n", "*a\nw\n"},
        {long_comment + "\n*a\n", "*a\n"},
        {long_comment + "c\n*a\n", long_comment + "c\n*a\n"},
        {"*a\n" + std::string(MAX_RECORD_LENGTH, 'w') + "; x\n",
         "*a\n" + std::string(MAX_RECORD_LENGTH, 'w') + "; x\n"},
        {"*a\n ; indented\n; last", "*a\n ; indented\n; last"},
        {"*a\nw\x1a; more\nbytes", "*a\nw\x1a;"},
        {"; c\n*a\n\x1a", "*a\n\x1a"},
        {"*a\n\r\r", "*a\n\r\r"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string bytes = head + c.body;
        const CheckResult whole = check_bytes(bytes, {});
        dir.write("f.dat", bytes);
        OpenedFile file = open_file((dir.path() / "f.dat").c_str(), OpenFor::READING);
        ASSERT_EQ(file.fault.fault, FileFault::NONE);
        PassSummary summary;
        const FixableCopy copy = fixable_copy(file, whole.load, summary);
        close_file(file);
        EXPECT_EQ(summary.size, bytes.size());
        EXPECT_EQ(test::visible(copy.bytes), test::visible(head + c.kept)) << test::visible(bytes);
        EXPECT_TRUE(same_load(whole, check_bytes(copy.bytes, {}))) << test::visible(bytes);
    }
}

TEST(Writer, FixesAreProvedOnlyOnACopyThatLoadsAsTheFileDoes) {
    const std::string file = "?The [animal] [verb].\n*animal\ncat\ndog\n*verb\nsleeps\n";
    struct Case {
        const char* about;
        std::string copy;
        bool same;
    };
    const Case cases[] = {
        {"the file itself", file, true},
        {"its comment lines left out, a blank line kept",
         "; head\n?The [animal] [verb].\n;a\n*animal\ncat\n\n;b\ndog\n*verb\nsleeps\n", false},
        {"its comment lines left out",
         "?The [animal] [verb].\n; a\n*animal\ncat\ndog\n*verb\nsleeps", true},
        {"a word changed", "?The [animal] [verb].\n*animal\ncat\ndot\n*verb\nsleeps\n", false},
        {"a word lost", "?The [animal] [verb].\n*animal\ncat\n*verb\nsleeps\n", false},
        {"a word in another class", "?The [animal] [verb].\n*animal\ncat\n*verb\ndog\nsleeps\n",
         false},
        {"the classes swapped", "?The [animal] [verb].\n*verb\nsleeps\n*animal\ncat\ndog\n", false},
        {"a template changed", "?The [animal] [verb]!\n*animal\ncat\ndog\n*verb\nsleeps\n", false},
        {"a template more", "?The [animal] [verb].\n?[animal]\n*animal\ncat\ndog\n*verb\nsleeps\n",
         false},
        {"loading stopped elsewhere", file + test::repeat("*c\nw\n", MAX_CLASSES), false},
    };
    const CheckResult checked = check_bytes(file, {});
    for (const Case& c : cases) {
        EXPECT_EQ(same_load(checked, check_bytes(c.copy, {})), c.same) << c.about;
    }
    // The same store, but one load stops at a fault and the other does not.
    const std::string full = test::repeat("*c\nw\n", MAX_CLASSES);
    const CheckResult stopped = check_bytes(full + "*over\n", {});
    ASSERT_EQ(stopped.load.fault, LoadFault::TOO_MANY_CLASSES);
    EXPECT_TRUE(same_load(stopped, check_bytes(full + "*over\n; after\n", {})));
    EXPECT_FALSE(same_load(check_bytes(full, {}), stopped));
    // A failed check is no model at all.
    EXPECT_FALSE(same_load(checked, CheckResult{}));
}

TEST(Writer, HeaderNamesAreQuotedAsDiffQuotesThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.dat", "plain.dat"},           {"<stdin>", "<stdin>"},
        {"$odd;'name'*", "$odd;'name'*"},     {"a b.dat", "\"a b.dat\""},
        {"line\nfeed", "\"line\\nfeed\""},    {"tab\there", "\"tab\\there\""},
        {"q\"uote\\", "\"q\\\"uote\\\\\""},   {"\x01\x1b\x7f", "\"\\001\\033\x7f\""},
        {"caf\xc3\xa9", "\"caf\\303\\251\""},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(diff_header_name(name), shown) << test::visible(name);
    }
}

// What --fix refuses: exit 2 with a message, the file as it was, nothing beside it.
TEST(Writer, RefusesWhatAnEditorWouldNotReplace) {
    struct Refusal {
        const char* about;
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> arguments;
        std::string err;
        std::vector<std::string> names;  // what dir holds after
        mode_t kind = S_IFREG;           // of f.dat, when it is among them
    };
    const Refusal refusals[] = {
        {"a FIFO",
         [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir.path() / "f.dat").c_str(), 0644), 0); },
         {"--fix", "f.dat"},
         "cannot fix f.dat: it is a FIFO or a socket, not a regular file",
         {"f.dat"},
         S_IFIFO},
        {"a directory",
         [](const TempDir& dir) { std::filesystem::create_directory(dir.path() / "f.dat"); },
         {"--fix", "f.dat"},
         "cannot fix f.dat: it is a directory",
         {"f.dat"},
         S_IFDIR},
        {"a device",
         [](const TempDir&) {},
         {"--fix", "/dev/null"},
         "cannot fix /dev/null: it is a device, not a regular file",
         {}},
        {"a device that never ends",
         [](const TempDir&) {},
         {"--diff", "/dev/zero"},
         "cannot diff /dev/zero: it is a device, not a regular file",
         {}},
        {"a file with another name",
         [](const TempDir& dir) {
             dir.write("f.dat", BROKEN);
             std::filesystem::create_hard_link(dir.path() / "f.dat", dir.path() / "g.dat");
         },
         {"--fix", "f.dat"},
         "cannot fix f.dat: it has 2 names (hard links), which a new file would part; "
         "--in-place writes into the file itself",
         {"f.dat", "g.dat"}},
        {"a read-only file",
         [](const TempDir& dir) {
             dir.write("f.dat", BROKEN);
             ASSERT_EQ(::chmod((dir.path() / "f.dat").c_str(), 0444), 0);
         },
         {"--fix", "f.dat"},
         "cannot fix f.dat: it is read-only",
         {"f.dat"}},
        {"a read-only file, in place",
         [](const TempDir& dir) {
             dir.write("f.dat", BROKEN);
             ASSERT_EQ(::chmod((dir.path() / "f.dat").c_str(), 0444), 0);
         },
         {"--fix", "--in-place", "f.dat"},
         "cannot fix f.dat: it is read-only",
         {"f.dat"}},
    };
    for (const Refusal& r : refusals) {
        TempDir dir;
        r.prepare(dir);
        std::optional<FifoWriter> writer;  // a FIFO with a writer, which a check would read
        if (r.kind == S_IFIFO) {
            writer.emplace(dir.path() / "f.dat", BROKEN);
        }
        // A check that reads the FIFO or the device to its end would hang.
        const RunResult run = check(dir, r.arguments, {.time_limit = REFUSAL_TIME_LIMIT});
        EXPECT_EQ(run.out, "") << r.about;
        EXPECT_EQ(run.err, "talkmill-check: " + r.err + "\n") << r.about;
        EXPECT_EQ(run.status, TROUBLE) << r.about;
        EXPECT_EQ(leftovers(dir, r.names), std::vector<std::string>{}) << r.about;
        for (const std::string& name : r.names) {
            const mode_t kind = status_of(dir.path() / name).st_mode & S_IFMT;
            EXPECT_EQ(kind, name == "f.dat" ? r.kind : S_IFREG) << r.about;
            if (kind == S_IFREG) {
                EXPECT_EQ(dir.read(name), BROKEN) << r.about << ": " << name;
            }
        }
    }
}

// In place, a file with other names stays one file, and every name sees the mend.
TEST(Writer, InPlaceKeepsTheHardLinks) {
    TempDir dir;
    const std::string broken = broken_file_of(200 * 1024);
    dir.write("f.dat", broken);
    std::filesystem::create_hard_link(dir.path() / "f.dat", dir.path() / "g.dat");
    const ino_t inode = status_of(dir.path() / "f.dat").st_ino;
    const RunResult run = check(dir, {"--fix", "--in-place", "f.dat"});
    EXPECT_EQ(run.out, "f.dat" + FIXED_LINE);
    EXPECT_EQ(run.err, "f.dat" + SUMMARY);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.read("g.dat"), fixed_of(broken));
    EXPECT_EQ(status_of(dir.path() / "f.dat").st_ino, inode);
    EXPECT_EQ(leftovers(dir, {"f.dat", "g.dat"}), std::vector<std::string>{});
    // A fix that shortens the file cuts it to its new length.
    dir.write("h.dat", "?x\n*a\nb\n\n");
    const RunResult shorter = check(dir, {"--fix", "--in-place", "h.dat"});
    EXPECT_EQ(shorter.status, 0) << shorter.err;
    EXPECT_EQ(dir.read("h.dat"), "?x\n*a\nb\n;\n");

    const RunResult usage = check(dir, {"--diff", "--in-place", "f.dat"});
    EXPECT_TRUE(usage.err.starts_with("talkmill-check: --in-place needs --fix\nusage:"))
        << usage.err;
    EXPECT_EQ(usage.status, TROUBLE);
}

// A link named is followed to the file it leads to, each link's target read
// from the directory that holds it: that file is fixed, the links stay links.
TEST(Writer, FollowsEachLinkFromTheDirectoryItIsIn) {
    for (const std::string mode : {"--fix", "--in-place"}) {
        TempDir dir;
        std::filesystem::create_directories(dir.path() / "sub");
        std::filesystem::create_directories(dir.path() / "data");
        dir.write("data/f.dat", BROKEN);
        dir.write("f.dat", "; not the file the links lead to\n");
        std::filesystem::create_symlink("sub/b.dat", dir.path() / "a.dat");
        std::filesystem::create_symlink("../data/f.dat", dir.path() / "sub/b.dat");
        std::vector<std::string> arguments = {"--fix", "a.dat"};
        if (mode == "--in-place") {
            arguments.insert(arguments.begin() + 1, mode);
        }
        const RunResult run = check(dir, arguments);
        EXPECT_EQ(run.out, "a.dat" + FIXED_LINE) << mode;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(dir.read("data/f.dat"), FIXED) << mode;
        EXPECT_EQ(dir.read("f.dat"), "; not the file the links lead to\n") << mode;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "a.dat")) << mode;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "sub/b.dat")) << mode;
    }
}

// The new file keeps the mode bits, the owner and group, the ACL and the extended attributes.
TEST(Writer, KeepsWhatTheFileCarries) {
    for (const mode_t mode : {04644U, 06755U, 0600U, 0640U}) {
        TempDir dir;
        dir.write("f.dat", BROKEN);
        ASSERT_EQ(::chmod((dir.path() / "f.dat").c_str(), mode), 0);
        const RunResult run = check(dir, {"--fix", "f.dat"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(dir.read("f.dat"), FIXED);
        EXPECT_EQ(status_of(dir.path() / "f.dat").st_mode & 07777, mode) << std::oct << mode;
    }
    TempDir dir;
    dir.write("f.dat", BROKEN);
    const RunResult set = shell(dir,
                                "setfacl -m u:nobody:rw f.dat && setfacl -m g::r-- f.dat && "
                                "setfattr -n user.talkmill -v kept f.dat");
    if (set.status != 0) {
        GTEST_SKIP() << "the temporary directory's file system takes no ACL or user "
                        "extended attribute: "
                     << set.err;
    }
    const bool root = ::geteuid() == 0;  // only root may give a file away
    if (root) {
        ASSERT_EQ(::chown((dir.path() / "f.dat").c_str(), 1, 2), 0);  // owner and group apart
    }
    const std::string listing = "getfacl f.dat; getfattr -d f.dat";
    const RunResult before = shell(dir, listing);
    ASSERT_NE(before.out.find("user:nobody:rw-"), std::string::npos) << before.out;
    ASSERT_NE(before.out.find("user.talkmill=\"kept\""), std::string::npos) << before.out;
    const RunResult run = check(dir, {"--fix", "f.dat"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.read("f.dat"), FIXED);
    EXPECT_EQ(shell(dir, listing).out, before.out);
    if (root) {
        const struct stat status = status_of(dir.path() / "f.dat");
        EXPECT_EQ(status.st_uid, 1U);
        EXPECT_EQ(status.st_gid, 2U);
    }
}

// A user who may write another's file cannot give a new file its owner:
// --fix refuses, --fix --in-place writes into the file, which keeps it.
TEST(Writer, AnotherUsersFileIsWrittenInPlaceOrNotAtAll) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv, to run the checker as nobody on root's file";
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    dir.write("f.dat", BROKEN);
    ASSERT_EQ(::chmod((dir.path() / "f.dat").c_str(), 0666), 0);
    // Without the fixed clock, whose shared objects are root's: the file has no error to date.
    const std::string as_nobody = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    const RunResult run = test::run_program_in(
        dir, {.program = "/bin/sh",
              .arguments = {"-c", as_nobody + TALKMILL_CHECK_BINARY " --fix f.dat"}});
    EXPECT_EQ(run.err,
              "talkmill-check: cannot fix f.dat: a new file cannot keep its owner and group "
              "(Operation not permitted); --in-place writes into the file itself\n");
    EXPECT_EQ(run.status, TROUBLE);
    EXPECT_EQ(dir.read("f.dat"), BROKEN);
    EXPECT_EQ(leftovers(dir, {"f.dat"}), std::vector<std::string>{});
    const RunResult in_place = test::run_program_in(
        dir, {.program = "/bin/sh",
              .arguments = {"-c", as_nobody + TALKMILL_CHECK_BINARY " --fix --in-place f.dat"}});
    EXPECT_EQ(in_place.out, "f.dat" + FIXED_LINE);
    EXPECT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(dir.read("f.dat"), FIXED);
    EXPECT_EQ(status_of(dir.path() / "f.dat").st_uid, 0U);
}

// A file another program writes to while --fix reads, checks and writes it
// is never replaced, and so loses nothing.
TEST(Writer, LeavesAFileThatChangedAfterItWasRead) {
    TempDir dir;
    const std::string broken = broken_file_of(20 * 1024 * 1024);
    dir.write("f.dat", broken);
    std::atomic<bool> running = true;
    std::atomic<int> appended = 0;
    std::thread appender([&] {
        std::ofstream file(dir.path() / "f.dat", std::ios::app | std::ios::binary);
        while (running) {
            file << "; appended " << appended << "\n" << std::flush;
            ++appended;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (appended < 3) {
        std::this_thread::yield();
    }
    const RunResult run = check(dir, {"--fix", "f.dat"});
    running = false;
    appender.join();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "talkmill-check: cannot fix f.dat: it changed while it was being fixed, so it was "
              "left as it is\n");
    EXPECT_EQ(run.status, TROUBLE);
    const std::string after = dir.read("f.dat");
    EXPECT_TRUE(after.starts_with(broken));
    EXPECT_NE(after.find("; appended " + std::to_string(appended - 1) + "\n"), std::string::npos);
    EXPECT_EQ(leftovers(dir, {"f.dat"}), std::vector<std::string>{});

    // A line appended after the last read, just before the rename.
    dir.write("g.dat", BROKEN);
    const RunResult late =
        check(dir, {"--fix", "g.dat"},
              {.environment = {"LD_PRELOAD=" FAKETIME_LIBRARY ":" WRITER_SHIM,
                               "TALKMILL_SHIM_APPEND=" + (dir.path() / "g.dat").string()}});
    EXPECT_EQ(late.err,
              "talkmill-check: cannot fix g.dat: it changed while it was being fixed, so it was "
              "left as it is\n");
    EXPECT_EQ(late.status, TROUBLE);
    EXPECT_EQ(dir.read("g.dat"), BROKEN + "appended\n");

    // A byte changed between the reads, with the size and times as they were.
    dir.write("h.dat", BROKEN);
    const RunResult rewritten =
        check(dir, {"--fix", "h.dat"},
              {.environment = {"LD_PRELOAD=" FAKETIME_LIBRARY ":" WRITER_SHIM,
                               "TALKMILL_SHIM_REWRITE=" + (dir.path() / "h.dat").string()}});
    EXPECT_EQ(rewritten.err,
              "talkmill-check: cannot fix h.dat: it changed while it was being fixed, so it was "
              "left as it is\n");
    EXPECT_EQ(rewritten.status, TROUBLE);
    EXPECT_EQ(dir.read("h.dat"), "?#" + BROKEN.substr(2));
    EXPECT_EQ(leftovers(dir, {"f.dat", "g.dat", "h.dat"}), std::vector<std::string>{});
}

// A signal that ends the run while the new file is written leaves the file as
// it was and no new file, SIGKILL too; so does a file size limit, with a message.
TEST(Writer, SignalsDuringTheWriteLeaveTheFile) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        TempDir dir;
        dir.write("f.dat", BROKEN);
        const RunResult run =
            check(dir, {"--fix", "f.dat"},
                  {.environment = {"LD_PRELOAD=" FAKETIME_LIBRARY ":" WRITER_SHIM,
                                   "TALKMILL_SHIM_SIGNAL=" + std::to_string(signal_number)}});
        EXPECT_EQ(run.status, SIGNALLED + signal_number) << signal_number << run.err;
        EXPECT_EQ(dir.read("f.dat"), BROKEN) << signal_number;
        EXPECT_EQ(leftovers(dir, {"f.dat"}), std::vector<std::string>{}) << signal_number;
    }
    // ulimit -f counts blocks of 512 or 1024 bytes: 8 of them are less than the file.
    TempDir dir;
    const std::string broken = broken_file_of(64 * 1024);
    for (const std::string arguments : {"--fix f.dat", "--fix --in-place f.dat"}) {
        dir.write("f.dat", broken);
        const RunResult limited = check_after(dir, "ulimit -f 8", arguments);
        EXPECT_EQ(limited.out, "") << arguments;
        EXPECT_EQ(limited.err, "talkmill-check: cannot write f.dat: File too large\n") << arguments;
        EXPECT_EQ(limited.status, TROUBLE) << arguments;
        EXPECT_EQ(dir.read("f.dat"), broken) << arguments;
        EXPECT_EQ(leftovers(dir, {"f.dat"}), std::vector<std::string>{}) << arguments;
    }
}

// A full disk leaves the file as it was and says so: --in-place sets room
// aside for the longer file before it writes a byte, and refuses where the
// file system cannot. A real full file system where root may mount one,
// else the call failing as it would.
TEST(Writer, AFullDiskLeavesTheFileAsItWas) {
    // 300 mends that each add a byte, from 4,000 bytes: past the first page.
    std::string broken;
    for (int i = 0; i < 300; ++i) {
        broken += "?The [animal\n";
    }
    broken += "*animal\ncat\n";
    for (size_t needed = 4000 - broken.size(); needed > 0; needed = 4000 - broken.size()) {
        const size_t line = needed < 4 ? 2 : std::min<size_t>(needed - 2, 60);
        broken += ";" + std::string(line - 2, 'x') + "\n";
    }
    ASSERT_EQ(broken.size(), 4000U);
    const std::string no_space = "talkmill-check: cannot write f.dat: No space left on device\n";
    const auto refused = [](const RunResult& run, const std::string& err,
                            const std::string& about) {
        EXPECT_EQ(run.out, "") << about;
        EXPECT_EQ(run.err, err) << about;
        EXPECT_EQ(run.status, TROUBLE) << about;
    };
    TempDir dir;
    dir.write("f.dat", broken);
    refused(check(dir, {"--fix", "--in-place", "f.dat"},
                  {.environment = {"LD_PRELOAD=" FAKETIME_LIBRARY ":" WRITER_SHIM,
                                   "TALKMILL_SHIM_FALLOCATE=" + std::to_string(ENOSPC)}}),
            no_space, "fallocate failing");
    EXPECT_EQ(dir.read("f.dat"), broken);
    // A file system without the call: refused when the file grows, fixed when it does not.
    const RunOptions no_call = {
        .environment = {"LD_PRELOAD=" FAKETIME_LIBRARY ":" WRITER_SHIM,
                        "TALKMILL_SHIM_FALLOCATE=" + std::to_string(EOPNOTSUPP)}};
    refused(check(dir, {"--fix", "--in-place", "f.dat"}, no_call),
            "talkmill-check: cannot fix f.dat: its file system cannot set room aside for the "
            "longer file first, so it was left as it is\n",
            "no fallocate");
    EXPECT_EQ(dir.read("f.dat"), broken);
    dir.write("g.dat", BROKEN);
    EXPECT_EQ(check(dir, {"--fix", "--in-place", "g.dat"}, no_call).status, 0);
    EXPECT_EQ(dir.read("g.dat"), FIXED);

    const std::filesystem::path disk = dir.path() / "disk";
    std::filesystem::create_directory(disk);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "needs root to mount a small tmpfs to fill: " << std::strerror(errno);
    }
    const std::unique_ptr<const char, decltype(&::umount)> mounted(disk.c_str(), &::umount);
    dir.write("disk/f.dat", broken);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        for (const std::string chunk(512, 'f'); filler.write(chunk.data(), chunk.size());) {
            filler.flush();
        }
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--fix", "--in-place", "f.dat"}, {"--fix", "f.dat"}}) {
        const RunResult run = test::run_program_in(dir, {.program = TALKMILL_CHECK_BINARY,
                                                         .arguments = arguments,
                                                         .clock = CLOCK,
                                                         .directory = "disk"});
        refused(run, no_space, arguments[1]);
        EXPECT_EQ(test::visible(dir.read("disk/f.dat")), test::visible(broken)) << arguments[1];
        EXPECT_EQ(leftovers(dir, {"f.dat", "g.dat", "disk"}), std::vector<std::string>{});
    }
    std::vector<std::string> on_disk;
    for (const auto& entry : std::filesystem::directory_iterator(disk)) {
        on_disk.push_back(entry.path().filename().string());
    }
    std::sort(on_disk.begin(), on_disk.end());
    EXPECT_EQ(on_disk, (std::vector<std::string>{"f.dat", "filler"}));
}

// The new file is synced before it is renamed over the file, so that a crash
// leaves the old bytes or the new ones, never an empty file; in place, the
// file itself is synced before the run reports it fixed.
TEST(Writer, SyncsTheNewFileBeforeTheRename) {
    TempDir dir;
    dir.write("f.dat", BROKEN);
    const std::string log = (dir.path() / "calls").string();
    const RunOptions logged = {.environment = {"LD_PRELOAD=" FAKETIME_LIBRARY ":" WRITER_SHIM,
                                               "TALKMILL_SHIM_LOG=" + log}};
    const RunResult run = check(dir, {"--fix", "f.dat"}, logged);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.read("f.dat"), FIXED);
    // Lines "fsync INODE PATH" and "rename INODE FROM TO".
    const auto calls = [&log] {
        std::vector<std::vector<std::string>> lines;
        std::istringstream text(test::read_file(log));
        for (std::string line; std::getline(text, line);) {
            std::istringstream words(line);
            lines.emplace_back();
            for (std::string word; words >> word;) {
                lines.back().push_back(word);
            }
        }
        std::filesystem::remove(log);
        return lines;
    };
    std::vector<std::string> synced;
    std::string renamed_from;
    for (const std::vector<std::string>& call : calls()) {
        if (call[0] == "fsync") {
            synced.push_back(call[1]);
        } else if (call[0] == "rename" && call.back() == (dir.path() / "f.dat").string()) {
            renamed_from = call[2];
            EXPECT_NE(std::find(synced.begin(), synced.end(), call[1]), synced.end())
                << "not synced before its rename: " << renamed_from;
            break;
        }
    }
    EXPECT_TRUE(renamed_from.starts_with((dir.path() / ".f.dat.").string())) << renamed_from;

    dir.write("f.dat", BROKEN);
    const struct stat status = status_of(dir.path() / "f.dat");
    const std::string inode = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    const RunResult in_place = check(dir, {"--fix", "--in-place", "f.dat"}, logged);
    ASSERT_EQ(in_place.status, 0) << in_place.err;
    EXPECT_EQ(dir.read("f.dat"), FIXED);
    const std::vector<std::vector<std::string>> in_place_calls = calls();
    EXPECT_TRUE(std::any_of(in_place_calls.begin(), in_place_calls.end(),
                            [&inode](const std::vector<std::string>& call) {
                                return call[0] == "fsync" && call[1] == inode;
                            }))
        << "the file written in place was never synced";
}

// Each file once, however often and by whatever names it is given; names as
// diff -u writes them, up to the longest a directory takes.
TEST(Writer, EachFileOnceAndEveryName) {
    TempDir dir;
    dir.write("f.dat", BROKEN);
    const std::string diff =
        "--- f.dat\n+++ f.dat\n@@ -1,3 +1,3 @@\n-?The [Animal] sleeps.\n+?The [animal] "
        "sleeps.\n *animal\n cat\n";
    const RunResult twice = check(dir, {"--diff", "f.dat", "f.dat", "./f.dat"});
    EXPECT_EQ(twice.out, diff);
    EXPECT_EQ(twice.err, "f.dat" + SUMMARY);
    const RunResult fixed_twice = check(dir, {"--fix", "f.dat", "./f.dat", "f.dat"});
    EXPECT_EQ(fixed_twice.out, "f.dat" + FIXED_LINE);
    EXPECT_EQ(fixed_twice.err, "f.dat" + SUMMARY);
    EXPECT_EQ(dir.read("f.dat"), FIXED);

    const std::string longest = std::string(251, 'n') + ".dat";
    for (const std::string& name :
         {std::string("a b.dat"), std::string("line\nfeed.dat"), longest, longest.substr(1)}) {
        dir.write(name, BROKEN);
        const RunResult shown = check(dir, {"--diff", name});
        const std::string header = diff_header_name(name);
        EXPECT_EQ(shown.out, "--- " + header + "\n+++ " + header + diff.substr(19))
            << test::visible(name);
        if (name.size() < longest.size() - 1) {  // patch's own backup names would be too long
            dir.write("patch.diff", shown.out);
            EXPECT_EQ(shell(dir, "patch -s -p0 < patch.diff").status, 0) << test::visible(name);
            EXPECT_EQ(dir.read(name), FIXED) << test::visible(name);
        }
        dir.write(name, BROKEN);
        const RunResult run = check(dir, {"--fix", name});
        EXPECT_EQ(run.out, name + FIXED_LINE) << test::visible(name);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(dir.read(name), FIXED) << test::visible(name);
        EXPECT_EQ(leftovers(dir, {"f.dat", "patch.diff", name}), std::vector<std::string>{});
        std::filesystem::remove(dir.path() / name);
    }
}

// --fix, --diff and --diff of standard input on a 64 KiB stack, as with a roomy one.
TEST(Writer, RunsOnASmallStack) {
    if (std::getenv("TALKMILL_TEST_WRAPPER") != nullptr) {
        GTEST_SKIP() << "a wrapper such as valgrind needs a stack of its own";
    }
    constexpr rlim_t SMALL_STACK = 64 * 1024;
    TempDir dir;
    const std::string broken = broken_file_of(1024 * 1024);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--diff", "f.dat"}, {"--diff", "-"}, {"--fix", "f.dat"}}) {
        dir.write("f.dat", broken);
        const RunResult roomy = check(dir, arguments, {.input = "f.dat"});
        dir.write("f.dat", broken);
        const RunResult small =
            check(dir, arguments, {.input = "f.dat", .stack_limit = SMALL_STACK});
        EXPECT_EQ(small.status, 0) << arguments[0] << " " << arguments[1] << small.err;
        EXPECT_EQ(small.err, roomy.err);
        EXPECT_TRUE(small.out == roomy.out) << arguments[0] << " " << arguments[1];
        EXPECT_EQ(dir.read("f.dat"), arguments[0] == "--fix" ? fixed_of(broken) : broken);
    }
}

}  // namespace
}  // namespace talkmill
