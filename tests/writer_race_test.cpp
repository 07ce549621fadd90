// The save of --fix against other programs that change the file and its
// directories meanwhile: a user swapping names for links while root fixes a
// file in that user's directory, programs appending lines, a full disk. Each
// is run with the real checker, many times where it is a race; what is
// asserted holds on every run.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace talkmill {
namespace {

using test::RunOptions;
using test::RunResult;
using test::TempDir;
namespace fs = std::filesystem;

const std::string CLOCK = "2026-12-22 17:00:00";
const std::string BROKEN = "?The [Animal] sleeps.\n*animal\ncat\n";
const std::string FIXED = "?The [animal] sleeps.\n*animal\ncat\n";
const std::string FIXED_LINE = ":1: fixed: replace [Animal] with [animal]\n";
// Bytes with nothing to mend: a fix that reads them writes nothing.
const std::string VICTIM = "root's own bytes\n";
const std::string CHANGED_MESSAGE =
    ": it changed while it was being fixed, so it was left as it is\n";
const std::string IN_USE_MESSAGE =
    ": another program has it open and could write to it meanwhile, so it was left as it is\n";
constexpr int TROUBLE = 2;
constexpr auto RACE_TIME = std::chrono::seconds(20);  // a bound on each race, not a measure

RunResult check(const TempDir& dir, std::vector<std::string> arguments, RunOptions options = {}) {
    options.program = TALKMILL_CHECK_BINARY;
    options.arguments = std::move(arguments);
    options.clock = CLOCK;
    return test::run_program_in(dir, options);
}

RunOptions shimmed(std::vector<std::string> environment) {
    environment.push_back("LD_PRELOAD=" FAKETIME_LIBRARY ":" WRITER_SHIM);
    return {.environment = std::move(environment)};
}

// A race needs the plain programs: a wrapper such as valgrind makes each run
// take so long that few would race at all.
bool wrapped() { return std::getenv("TALKMILL_TEST_WRAPPER") != nullptr; }

// What a file is: its inode, owner and bytes.
struct Seen {
    ino_t inode = 0;
    uid_t owner = 0;
    std::string bytes;
    bool operator==(const Seen&) const = default;
};

Seen seen(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return {};
    }
    return {status.st_ino, status.st_uid, test::read_file(path)};
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Another user, who swaps two names of their directory back and forth with
// renameat2(RENAME_EXCHANGE) as fast as it can, until this ends.
class Swapper {
  public:
    Swapper(const passwd& user, const fs::path& a, const fs::path& b) {
        child_ = ::fork();
        if (child_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 ||
                ::setuid(user.pw_uid) != 0) {
                _exit(1);
            }
            for (;;) {
                ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            }
        }
    }
    ~Swapper() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

  private:
    pid_t child_;
};

// Writes bytes into the user's file: whichever of the names in directory is
// the file (inner empty) or the directory holding it as inner; never through a link.
void rewrite_users_file(const fs::path& directory, const std::string& a, const std::string& b,
                        const std::string& inner, const std::string& bytes) {
    const int held = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    for (bool written = false; !written;) {
        for (const std::string& name : {a, b}) {
            int fd = -1;
            if (inner.empty()) {
                fd = ::openat(held, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            } else if (const int in = ::openat(held, name.c_str(),
                                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                       in >= 0) {
                fd = ::openat(in, inner.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
                ::close(in);
            }
            if (fd >= 0) {
                written =
                    ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
                ::close(fd);
                break;
            }
        }
    }
    ::close(held);
}

// Root fixes a file in a directory another user owns, while that user swaps
// the file's name, or the name of the directory it is in, with a link to
// root's file of the same name: whatever the swaps, the checker reads one
// file and writes that one, so root's file is never written and nothing is
// left beside it.
TEST(WriterRace, SwappingNamesForLinksNeverWritesAnotherFile) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root and the user nobody, to swap names as another user";
    }
    if (wrapped()) {
        GTEST_SKIP() << "a race needs the checker run without a wrapper";
    }
    struct Race {
        const char* about;
        std::vector<std::string> arguments;
        std::string swapped;  // in attack/, with ITS_LINK
        std::string its_link;
        std::string inner;  // the user's file in the directory swapped; empty: it is swapped
    };
    const Race races[] = {
        {"in place, the file swapped",
         {"--fix", "--in-place", "attack/f.dat"},
         "f.dat",
         "link",
         ""},
        {"in place, its directory swapped",
         {"--fix", "--in-place", "attack/sub/f.dat"},
         "sub",
         "sublink",
         "f.dat"},
        {"replaced, the file swapped", {"--fix", "attack/f.dat"}, "f.dat", "link", ""},
        {"replaced, its directory swapped",
         {"--fix", "attack/sub/f.dat"},
         "sub",
         "sublink",
         "f.dat"},
    };
    for (const Race& race : races) {
        TempDir dir;
        const fs::path attack = dir.path() / "attack";
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        dir.write("f.dat", VICTIM);
        fs::create_directory(dir.path() / "vdir");
        dir.write("vdir/f.dat", VICTIM);
        fs::create_directories(attack / "sub");
        dir.write("attack/f.dat", BROKEN);
        dir.write("attack/sub/f.dat", BROKEN);
        fs::create_symlink("../f.dat", attack / "link");
        fs::create_symlink("../vdir", attack / "sublink");
        for (const char* name : {"", "sub", "f.dat", "sub/f.dat", "link", "sublink"}) {
            ASSERT_EQ(::lchown((attack / name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        const Seen victim = seen(dir.path() / "f.dat");
        const Seen in_vdir = seen(dir.path() / "vdir/f.dat");
        const std::vector<std::string> root_names = names_in(dir.path());
        int runs = 0;
        int fixed = 0;  // runs that wrote the user's file, so that the race reached the writes
        int harmed = 0;
        std::string first_harm;
        {
            const Swapper swapper(*nobody, attack / race.swapped, attack / race.its_link);
            const auto end = std::chrono::steady_clock::now() + RACE_TIME;
            for (; (runs < 200 || fixed == 0) && std::chrono::steady_clock::now() < end; ++runs) {
                rewrite_users_file(attack, race.swapped, race.its_link, race.inner, BROKEN);
                const RunResult run = check(dir, race.arguments);
                fixed += run.out.ends_with(FIXED_LINE) ? 1 : 0;
                const bool harm =
                    seen(dir.path() / "f.dat") != victim ||
                    seen(dir.path() / "vdir/f.dat") != in_vdir ||
                    names_in(dir.path() / "vdir") != std::vector<std::string>{"f.dat"} ||
                    names_in(dir.path()) != root_names;
                if (harm && harmed++ == 0) {
                    first_harm = "run " + std::to_string(runs) + ": " + run.err;
                }
                if (harm) {  // root's files as they were, for the next run
                    dir.write("f.dat", VICTIM);
                    dir.write("vdir/f.dat", VICTIM);
                }
            }
        }
        EXPECT_EQ(harmed, 0) << race.about << ": root's file written in " << harmed << " of "
                             << runs << " runs; first " << first_harm;
        EXPECT_GT(fixed, 0) << race.about << ": of " << runs << " runs";
    }
}

// Lines another program appends while --fix --in-place writes are kept after
// the new bytes, or the file is left as it was with a message; never lost.
TEST(WriterRace, InPlaceKeepsLinesAppendedMeanwhile) {
    // Without a lease (the user does not own the file), a line appended on
    // the first write lands after the new bytes, however the length changes.
    const std::pair<std::string, std::string> fixes[] = {
        {BROKEN, FIXED},                                                    // the same length
        {"\xEF\xBB\xBF?[a]\n*a\nw\n", "?[a]\n*a\nw\n"},                     // shorter
        {"?The [animal\n*animal\ncat\n", "?The [animal]\n*animal\ncat\n"},  // longer
    };
    for (const auto& [broken, fixed] : fixes) {
        TempDir dir;
        dir.write("f.dat", broken);
        const RunResult run =
            check(dir, {"--fix", "--in-place", "f.dat"},
                  shimmed({"TALKMILL_SHIM_NO_LEASE=1",
                           "TALKMILL_SHIM_APPEND_ON_WRITE=" + (dir.path() / "f.dat").string()}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::visible(dir.read("f.dat")), test::visible(fixed + "appended\n"));
    }

    // With a lease: a program that has the file open makes --in-place refuse.
    {
        TempDir dir;
        dir.write("f.dat", BROKEN);
        const int held = ::open((dir.path() / "f.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const RunResult run = check(dir, {"--fix", "--in-place", "f.dat"});
        ::close(held);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "talkmill-check: cannot fix f.dat" + IN_USE_MESSAGE);
        EXPECT_EQ(run.status, TROUBLE);
        EXPECT_EQ(dir.read("f.dat"), BROKEN);
    }

    // An appender that opens the file for each line, while it is fixed again
    // and again: each run's file is the old or the fixed bytes, then every
    // line appended, in order.
    if (wrapped()) {
        GTEST_SKIP() << "a race needs the checker run without a wrapper";
    }
    TempDir dir;
    const fs::path path = dir.path() / "f.dat";
    std::string broken = BROKEN;
    while (broken.size() < 256 * 1024) {
        broken += "; a comment line, as authors write them between their classes\n";
    }
    const std::string fixed = FIXED + broken.substr(BROKEN.size());
    int counts[3] = {0, 0, 0};  // fixed, changed, in use
    int runs = 0;
    int lost = 0;
    std::string first_loss;
    const auto end = std::chrono::steady_clock::now() + RACE_TIME;
    for (; runs < 150 && std::chrono::steady_clock::now() < end; ++runs) {
        dir.write("f.dat", broken);
        std::atomic<bool> running = true;
        std::string appended;
        std::thread appender([&] {
            for (int line = 0; running; ++line) {
                const std::string text = "; appended " + std::to_string(line) + "\n";
                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                const bool written =
                    ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                ::close(fd);
                ASSERT_TRUE(written);
                appended += text;
                std::this_thread::sleep_for(std::chrono::microseconds(500 + 100 * (runs % 20)));
            }
        });
        const RunResult run = check(dir, {"--fix", "--in-place", "f.dat"});
        running = false;
        appender.join();
        const bool done = run.status == 0;
        if (done) {
            ASSERT_EQ(run.out, "f.dat" + FIXED_LINE);
        } else {
            ASSERT_TRUE(run.err == "talkmill-check: cannot fix f.dat" + CHANGED_MESSAGE ||
                        run.err == "talkmill-check: cannot fix f.dat" + IN_USE_MESSAGE)
                << run.err;
        }
        ++counts[done ? 0 : run.err.ends_with(IN_USE_MESSAGE) ? 2 : 1];
        if (dir.read("f.dat") != (done ? fixed : broken) + appended && lost++ == 0) {
            first_loss = "run " + std::to_string(runs) + (done ? ", reported fixed" : "");
        }
    }
    EXPECT_EQ(lost, 0) << "lines lost in " << lost << " of " << runs << " runs; first "
                       << first_loss;
    std::cout << "fixed " << counts[0] << ", changed " << counts[1] << ", in use " << counts[2]
              << " of " << runs << " runs\n";
}

}  // namespace
}  // namespace talkmill
