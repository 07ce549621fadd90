// Opening, reading by offset and replacing files with POSIX calls; the ACL
// and extended attributes are copied by Debian's libacl and libattr.
#include "check/edits/file_io.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "check/analysis/pipeline.h"

namespace talkmill {

namespace {

constexpr size_t BLOCK_SIZE = 64 * 1024;
constexpr mode_t MODE_BITS = 07777;
constexpr mode_t WRITE_BITS = 0222;
constexpr size_t RANDOM_LETTERS = 6;  // of a temporary file's name
constexpr int NAME_TRIES = 100;
// Symbolic links followed to reach a file, as many as the system follows.
constexpr int MAX_LINKS = 40;
constexpr uint64_t HASH_STEP = 0x9E3779B97F4A7C15ULL;
constexpr std::string_view LETTERS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The signals that end a run and would leave a temporary file behind.
constexpr std::array<int, 3> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// A block of the heap for one read, never on the stack.
using Block = std::unique_ptr<char[]>;
Block new_block() { return std::make_unique_for_overwrite<char[]>(BLOCK_SIZE); }

// The temporary file that a signal removes: its name in the directory open as
// pending_directory; both set while signals are blocked.
std::array<char, NAME_MAX + 1> pending_name{};
volatile sig_atomic_t pending_directory = -1;

extern "C" void remove_pending_and_end(int signal_number) {
    if (pending_directory >= 0) {
        ::unlinkat(pending_directory, pending_name.data(), 0);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);  // delivered, and so ending the run, once the handler returns
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ENDING_SIGNALS) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// While it lives: the ending signals remove the pending file first (or, with
// hold, wait until it ends), and a file size limit fails a write with EFBIG
// instead of ending the run.
class SignalGuard {
  public:
    explicit SignalGuard(bool hold) : hold_(hold) {
        struct sigaction action {};
        action.sa_handler = remove_pending_and_end;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
            ::sigaction(ENDING_SIGNALS[i], &action, &saved_[i]);
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &saved_size_);
        if (hold_) {
            block();
        }
    }
    ~SignalGuard() {
        pending_directory = -1;
        struct sigaction ignored {};
        ::sigaction(SIGXFSZ, &saved_size_, &ignored);
        for (size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
            ::sigaction(ENDING_SIGNALS[i], &saved_[i], nullptr);
        }
        if (hold_) {
            unblock();  // a signal that came meanwhile is taken now
        }
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    static void block() {
        const sigset_t set = ending_signals();
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
    }
    static void unblock() {
        const sigset_t set = ending_signals();
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }

  private:
    bool hold_;
    std::array<struct sigaction, ENDING_SIGNALS.size()> saved_{};
    struct sigaction saved_size_ {};
};

// Reads up to size bytes at offset, retrying short reads; -1 with errno.
ssize_t read_fully(int fd, uint64_t offset, char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Writes all of bytes to fd; 0 or errno.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

uint64_t hash_step(uint64_t hash, std::string_view block) {
    return (hash ^ std::hash<std::string_view>{}(block)) * HASH_STEP + block.size();
}

// A file with no name in directory, for bytes of our own; -1 with errno.
int anonymous_file(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    std::string name = directory + "/talkmill-check.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(name.c_str());
    }
    return named;
}

std::string temporary_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

// Copies what fd gives from where it stands into a file of our own; the new
// descriptor, or -1 with the fault.
int copy_stream(int fd, FileError& fault) {
    const int copy = anonymous_file(temporary_directory());
    if (copy < 0) {
        fault = {FileFault::READ, errno};
        return -1;
    }
    const Block block = new_block();
    for (;;) {
        const ssize_t got = ::read(fd, block.get(), BLOCK_SIZE);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fault = {FileFault::READ, errno};
            break;
        }
        if (got == 0) {
            return copy;
        }
        if (const int error = write_all(copy, {block.get(), static_cast<size_t>(got)});
            error != 0) {
            fault = {FileFault::READ, error};
            break;
        }
    }
    ::close(copy);
    return -1;
}

// Why mode refuses a file of this kind; NONE when it takes it.
FileFault kind_fault(mode_t kind, OpenFor mode) {
    if (S_ISCHR(kind) || S_ISBLK(kind)) {
        return FileFault::DEVICE;
    }
    if (mode == OpenFor::READING) {
        return S_ISDIR(kind) ? FileFault::READ : FileFault::NONE;
    }
    if (S_ISDIR(kind)) {
        return FileFault::DIRECTORY;
    }
    return S_ISREG(kind) ? FileFault::NONE : FileFault::FIFO;
}

// Takes fd, just opened (-1: not), as file's, with its status; false with
// the fault when it could not be opened or told.
bool take_descriptor(OpenedFile& file, int fd, bool owned) {
    file.fd = fd;
    file.owned = owned && fd >= 0;
    if (fd < 0) {
        file.fault = {FileFault::OPEN, errno};
        return false;
    }
    if (::fstat(fd, &file.status) != 0) {
        file.fault = {FileFault::READ, errno};
        return false;
    }
    return true;
}

OpenedFile open_to_read(const char* name) {
    OpenedFile file;
    const bool from_input = std::string_view(name) == STANDARD_INPUT_NAME;
    if (!take_descriptor(file,
                         from_input ? STDIN_FILENO : ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC),
                         !from_input)) {
        return file;
    }
    file.fault.fault = kind_fault(file.status.st_mode, OpenFor::READING);
    file.fault.error = file.fault.fault == FileFault::READ ? EISDIR : 0;
    if (file.fault.fault == FileFault::DEVICE && ::isatty(file.fd) == 1) {
        file.fault.fault = FileFault::NONE;  // a terminal ends where its user ends it
    }
    if (file.fault.fault != FileFault::NONE) {
        return file;
    }
    if (S_ISREG(file.status.st_mode)) {
        const off_t start = ::lseek(file.fd, 0, SEEK_CUR);
        file.start = start > 0 ? static_cast<uint64_t>(start) : 0;
        return file;
    }
    // A pipe is read once: its bytes are kept in a file to be read again.
    const int copy = copy_stream(file.fd, file.fault);
    if (file.owned) {
        ::close(file.fd);
    }
    file.fd = copy;
    file.owned = copy >= 0;
    return file;
}

// A name split into what leads to its directory and its last part; base is
// empty when the name cannot be a file's (it ends in "/", "." or "..").
struct NameParts {
    std::string directory;
    std::string base;
};

NameParts split_name(std::string_view name) {
    const size_t slash = name.rfind('/');
    NameParts parts;
    if (slash == std::string_view::npos) {
        parts = {".", std::string(name)};
    } else {
        parts = {std::string(slash == 0 ? "/" : name.substr(0, slash)),
                 std::string(name.substr(slash + 1))};
    }
    if (parts.base == "." || parts.base == "..") {
        parts.base.clear();
    }
    return parts;
}

// Makes directory, just opened (-1: not), the one holding file's name.
bool take_directory(OpenedFile& file, int directory) {
    const int error = errno;
    if (file.directory >= 0) {
        ::close(file.directory);
    }
    file.directory = directory;
    if (directory < 0) {
        file.fault = {FileFault::OPEN, error};
        return false;
    }
    return true;
}

// Opens name to be fixed: its directory by the name's path, then the file
// in it by descriptor, never following a link; a link is read and its
// target opened the same way from the directory that holds the link.
bool open_by_steps(OpenedFile& file, const char* name) {
    std::string rest = name;
    for (int links = 0;; ++links) {
        const int from = file.directory >= 0 ? file.directory : AT_FDCWD;
        NameParts parts = split_name(rest);
        if (parts.base.empty()) {
            // A directory, or nothing: opened only to be told and refused.
            if (!take_descriptor(
                    file, ::openat(from, rest.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), true)) {
                return false;
            }
            file.fault = {S_ISDIR(file.status.st_mode) ? FileFault::DIRECTORY : FileFault::OPEN,
                          S_ISDIR(file.status.st_mode) ? 0 : ENOTDIR};
            return false;
        }
        if (!take_directory(
                file, ::openat(from, parts.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))) {
            return false;
        }
        file.base = std::move(parts.base);
        // Not blocking, so that a FIFO without a writer is refused, not waited for.
        const int fd = ::openat(file.directory, file.base.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ELOOP || links == MAX_LINKS) {
            return take_descriptor(file, fd, true);
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t size =
            ::readlinkat(file.directory, file.base.c_str(), target.data(), target.size());
        if (size < 0 || static_cast<size_t>(size) >= target.size()) {
            file.fault = {FileFault::OPEN, size < 0 ? errno : ENAMETOOLONG};
            return false;
        }
        rest.assign(target.data(), static_cast<size_t>(size));
    }
}

// True when the user may write the file open as file.fd.
bool may_write(const OpenedFile& file) {
    if (::faccessat(file.fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) {
        return true;
    }
    return errno == EINVAL && ::faccessat(file.directory, file.base.c_str(), W_OK,
                                          AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// Opens the file that file.fd reads for writing as well, by descriptor; -1
// with errno, EXDEV when the only way left, by its name, led to another file.
int reopen_for_writing(const OpenedFile& file) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    int fd = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(file.directory, file.base.c_str(),
                      O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !same_file(status, file.status))) {
        ::close(fd);
        errno = EXDEV;
        return -1;
    }
    return fd;
}

OpenedFile open_to_fix(const char* name, OpenFor mode) {
    OpenedFile file;
    file.mode = mode;
    if (!open_by_steps(file, name)) {
        return file;
    }
    if (const FileFault kind = kind_fault(file.status.st_mode, mode); kind != FileFault::NONE) {
        file.fault = {kind, 0};
        return file;
    }
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    struct stat directory {};
    if (::fstat(file.directory, &directory) != 0) {
        file.fault = {FileFault::READ, errno};
        return file;
    }
    file.place =
        std::to_string(directory.st_dev) + ":" + std::to_string(directory.st_ino) + "/" + file.base;
    if ((file.status.st_mode & WRITE_BITS) == 0 || !may_write(file)) {
        file.fault = {FileFault::READ_ONLY, (file.status.st_mode & WRITE_BITS) == 0 ? 0 : errno};
    } else if (mode == OpenFor::REPLACING && file.status.st_nlink > 1) {
        file.fault = {FileFault::HARD_LINKS, 0, file.status.st_nlink};
    } else if (mode == OpenFor::IN_PLACE) {
        // Written through the descriptor that reads it, which is then the file's only one here.
        const int both = reopen_for_writing(file);
        if (both < 0) {
            file.fault = {errno == EXDEV ? FileFault::CHANGED : FileFault::READ_ONLY, errno};
            return file;
        }
        ::close(file.fd);
        file.fd = both;
    }
    return file;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the file open as fd is still the file as it stood when opened,
// and its directory still names it.
bool unchanged(const OpenedFile& file) {
    struct stat now {};
    struct stat named {};
    return ::fstat(file.fd, &now) == 0 && same_file(now, file.status) &&
           now.st_size == file.status.st_size && same_time(now.st_mtim, file.status.st_mtim) &&
           ::fstatat(file.directory, file.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(named, file.status);
}

// A fresh name beside base in a directory whose names hold at most name_max
// bytes: "." and as much of base as fits, "." and random letters.
std::string temporary_name(std::string_view base, long name_max, unsigned& seed) {
    const size_t room = static_cast<size_t>(name_max) - RANDOM_LETTERS - 2;
    std::string name = "." + std::string(base.substr(0, room)) + ".";
    for (size_t i = 0; i < RANDOM_LETTERS; ++i) {
        seed = seed * 1103515245U + 12345U;
        name += LETTERS[(seed >> 16) % LETTERS.size()];
    }
    return name;
}

// The new file beside a file: unnamed where the file system allows it, so
// that nothing is left when the run ends before it is renamed; else named,
// and removed unless it was renamed.
class NewFile {
  public:
    NewFile(int directory, std::string_view base) : directory_(directory), base_(base) {
        fd_ = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            return;
        }
        named_ = true;
        for (int tries = 0; tries < NAME_TRIES; ++tries) {
            SignalGuard::block();
            fd_ = ::openat(directory, next_name().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                           0600);
            error_ = errno;
            if (fd_ >= 0) {
                set_pending();
            }
            SignalGuard::unblock();
            if (fd_ >= 0 || error_ != EEXIST) {
                return;
            }
        }
    }
    ~NewFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (named_ && !renamed_ && fd_ >= 0) {
            SignalGuard::block();
            ::unlinkat(directory_, name_.c_str(), 0);
            pending_directory = -1;
            SignalGuard::unblock();
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    // Renames it over the name it was made beside, giving it a name of its
    // own first when it has none; 0 or errno.
    int rename_over() {
        SignalGuard::block();
        int error = named_ ? 0 : link_in();
        if (error == 0 && ::renameat(directory_, name_.c_str(), directory_, base_.c_str()) != 0) {
            error = errno;
            if (!named_) {
                ::unlinkat(directory_, name_.c_str(), 0);
            }
        }
        renamed_ = error == 0;
        pending_directory = renamed_ || !named_ ? -1 : pending_directory;
        SignalGuard::unblock();
        return error;
    }
    // Hands the descriptor over to the caller.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    const std::string& next_name() {
        if (name_max_ == 0) {
            name_max_ = ::fpathconf(directory_, _PC_NAME_MAX);
            if (name_max_ <= 0 || name_max_ > NAME_MAX) {
                name_max_ = NAME_MAX;
            }
            seed_ = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr));
        }
        name_ = temporary_name(base_, name_max_, seed_);
        return name_;
    }
    void set_pending() {
        std::copy(name_.begin(), name_.end(), pending_name.begin());
        pending_name[name_.size()] = '\0';
        pending_directory = directory_;
    }
    // Links the unnamed file in under a fresh name, with the ending signals
    // blocked; 0 or errno.
    int link_in() {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int tries = 0; tries < NAME_TRIES; ++tries) {
            next_name();
            if (::linkat(fd_, "", directory_, name_.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST && ::linkat(AT_FDCWD, self.c_str(), directory_, name_.c_str(),
                                             AT_SYMLINK_FOLLOW) == 0)) {
                set_pending();
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    int directory_;
    std::string base_;
    int fd_ = -1;
    int error_ = 0;
    bool named_ = false;
    std::string name_;
    long name_max_ = 0;
    unsigned seed_ = 0;
    bool renamed_ = false;
};

// Gives the new file what the old one carries: owner and group first (which
// clears set-user-ID and set-group-ID bits), then the extended attributes,
// then the ACL and the mode bits, setuid and setgid among them.
FileError copy_metadata(const OpenedFile& old, int fd) {
    const struct stat& status = old.status;
    if (::fchown(fd, status.st_uid, status.st_gid) != 0) {
        return {FileFault::OWNER, errno};
    }
    // The names only label messages, which no context is given to write.
    const char* name = old.base.c_str();
    if (::attr_copy_fd(name, old.fd, name, fd, nullptr, nullptr) != 0) {
        return {FileFault::ATTRIBUTES, errno};
    }
    if (::perm_copy_fd(name, old.fd, name, fd, nullptr) != 0) {
        return {FileFault::ATTRIBUTES, errno};
    }
    if (::fchmod(fd, status.st_mode & MODE_BITS) != 0) {
        return {FileFault::MODE, errno};
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return {FileFault::MODE, errno};
    }
    // The system may drop setgid for a group the user is not in.
    if ((now.st_mode & MODE_BITS) != (status.st_mode & MODE_BITS)) {
        return {FileFault::MODE, 0};
    }
    return {};
}

// Writes the edited bytes of file into fd, checking that they are the bytes
// summary describes.
FileError write_checked(const OpenedFile& file, std::span<const TextEdit> edits,
                        const PassSummary& summary, int fd) {
    const PassSummary copied = copy_edited_to(file, edits, fd);
    if (copied.error != 0) {
        return {FileFault::WRITE, copied.error};
    }
    if (copied.size != summary.size || copied.hash != summary.hash) {
        return {FileFault::CHANGED, 0};
    }
    return {};
}

// Syncs the directory held as an O_PATH descriptor; some file systems cannot,
// and what was renamed in it stands all the same.
void sync_directory(int directory) {
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

FileError replace_by_rename(const OpenedFile& file, std::span<const TextEdit> edits,
                            const PassSummary& summary, int& fixed) {
    const SignalGuard guard(false);
    NewFile made(file.directory, file.base);
    if (made.fd() < 0) {
        return {FileFault::WRITE, made.error()};
    }
    FileError fault = write_checked(file, edits, summary, made.fd());
    if (fault.fault == FileFault::NONE) {
        fault = copy_metadata(file, made.fd());
    }
    if (fault.fault == FileFault::NONE && ::fsync(made.fd()) != 0) {
        fault = {FileFault::WRITE, errno};
    }
    if (fault.fault == FileFault::NONE && !unchanged(file)) {
        fault = {FileFault::CHANGED, 0};
    }
    if (fault.fault == FileFault::NONE) {
        fault.error = made.rename_over();
        fault.fault = fault.error == 0 ? FileFault::NONE : FileFault::WRITE;
    }
    if (fault.fault == FileFault::NONE) {
        sync_directory(file.directory);
        fixed = made.release();
    }
    return fault;
}

// While it lives: a write lease on fd where the system grants one, with
// SIGIO, by which another program's open would end the run, ignored.
class WriteLease {
  public:
    explicit WriteLease(int fd) : fd_(fd) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGIO, &ignore, &saved_);
        held_ = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
        error_ = held_ ? 0 : errno;
    }
    ~WriteLease() {
        if (held_) {
            ::fcntl(fd_, F_SETLEASE, F_UNLCK);
        }
        ::sigaction(SIGIO, &saved_, nullptr);
    }
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;

    // Another program has the file open: one that may write to it meanwhile.
    bool refused() const { return error_ == EAGAIN; }

  private:
    int fd_;
    bool held_ = false;
    int error_ = 0;
    struct sigaction saved_ {};
};

// Sets aside room for the file's bytes from offset from to size; a file
// system without the call needs none when the file does not grow.
FileError reserve(const OpenedFile& file, uint64_t from, uint64_t size) {
    if (size <= from) {
        return {};
    }
    int error = 0;
    do {
        error = ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(file.start + from),
                            static_cast<off_t>(size - from)) == 0
                    ? 0
                    : errno;
    } while (error == EINTR);
    if (error == EOPNOTSUPP || error == ENOSYS) {
        return file.start + size > static_cast<uint64_t>(file.status.st_size)
                   ? FileError{FileFault::NO_ROOM, error}
                   : FileError{};
    }
    return error == 0 ? FileError{} : FileError{FileFault::WRITE, error};
}

// Writes the bytes of copy from offset from to size into the file: cut or
// grown to its new length first, so that lines another program appends
// meanwhile land after them; then synced.
FileError write_into(const OpenedFile& file, int copy, uint64_t from, uint64_t size) {
    const auto end = static_cast<off_t>(file.start + size);
    if (end != file.status.st_size && ::ftruncate(file.fd, end) != 0) {
        return {FileFault::WRITE, errno};
    }
    const Block block = new_block();
    for (uint64_t at = from; at < size;) {
        const ssize_t got = read_fully(
            copy, at, block.get(), static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, size - at)));
        if (got <= 0) {
            return {FileFault::WRITE, got == 0 ? EIO : errno};
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t written =
                ::pwrite(file.fd, block.get() + put, static_cast<size_t>(got - put),
                         static_cast<off_t>(file.start + at) + put);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return {FileFault::WRITE, written < 0 ? errno : EIO};
            }
            put += written;
        }
        at += static_cast<uint64_t>(got);
    }
    return ::fsync(file.fd) == 0 ? FileError{} : FileError{FileFault::WRITE, errno};
}

FileError replace_in_place(const OpenedFile& file, std::span<const TextEdit> edits,
                           const PassSummary& summary, int& fixed) {
    // The new bytes go to a file of our own first, so that the file itself is
    // written only once they are all there and checked.
    const SignalGuard size_limit(false);
    const int copy = anonymous_file(temporary_directory());
    if (copy < 0) {
        return {FileFault::WRITE, errno};
    }
    FileError fault;
    {
        // Held from before the bytes are read again and checked until they are synced.
        const WriteLease lease(file.fd);
        if (lease.refused()) {
            fault = {FileFault::IN_USE, 0};
        }
        if (fault.fault == FileFault::NONE) {
            fault = write_checked(file, edits, summary, copy);
        }
        const off_t size = fault.fault == FileFault::NONE ? ::lseek(copy, 0, SEEK_END) : 0;
        if (size < 0) {
            fault = {FileFault::WRITE, errno};
        }
        const uint64_t from = edits.empty() ? 0 : edits.front().offset;
        if (fault.fault == FileFault::NONE) {
            const SignalGuard guard(true);
            // Setting room aside may stamp the file's times; its size tells what came since.
            struct stat now {};
            fault = !unchanged(file) ? FileError{FileFault::CHANGED, 0}
                                     : reserve(file, from, static_cast<uint64_t>(size));
            if (fault.fault == FileFault::NONE &&
                (::fstat(file.fd, &now) != 0 || now.st_size != file.status.st_size)) {
                fault = {FileFault::CHANGED, 0};
            }
            if (fault.fault == FileFault::NONE) {
                fault = write_into(file, copy, from, static_cast<uint64_t>(size));
            }
        }
    }
    if (fault.fault != FileFault::NONE) {
        ::close(copy);
        return fault;
    }
    fixed = copy;
    return {};
}

}  // namespace

OpenedFile open_file(const char* name, OpenFor mode) {
    return mode == OpenFor::READING ? open_to_read(name) : open_to_fix(name, mode);
}

void close_file(OpenedFile& file) {
    if (file.owned && file.fd >= 0) {
        ::close(file.fd);
    }
    if (file.directory >= 0) {
        ::close(file.directory);
    }
    file.fd = -1;
    file.owned = false;
    file.directory = -1;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

ssize_t read_at(const OpenedFile& file, uint64_t offset, char* buffer, size_t size) {
    return read_fully(file.fd, file.start + offset, buffer, size);
}

PassSummary read_blocks(const OpenedFile& file,
                        const std::function<void(std::string_view block)>& take, ByteRange range) {
    PassSummary summary;
    const Block block = new_block();
    for (uint64_t offset = range.from; offset < range.to;) {
        const size_t wanted =
            static_cast<size_t>(std::min<uint64_t>(BLOCK_SIZE, range.to - offset));
        const ssize_t got = read_at(file, offset, block.get(), wanted);
        if (got < 0) {
            summary.error = errno;
            return summary;
        }
        const std::string_view bytes(block.get(), static_cast<size_t>(got));
        summary.hash = hash_step(summary.hash, bytes);
        summary.size += bytes.size();
        offset += bytes.size();
        if (!bytes.empty()) {
            take(bytes);
        }
        if (bytes.size() < wanted) {
            break;
        }
    }
    return summary;
}

PassSummary copy_edited(const OpenedFile& file, std::span<const TextEdit> edits,
                        const std::function<int(std::string_view bytes)>& write, ByteRange range) {
    int write_error = 0;
    EditedBytes edited(edits, range.from, [&](std::string_view bytes) {
        if (write_error == 0 && !bytes.empty()) {
            write_error = write(bytes);
        }
    });
    PassSummary summary = read_blocks(
        file, [&edited](std::string_view block) { edited.take(block); }, range);
    // An insertion at the end of the file; one at the end of a shorter range is the next one's.
    edited.finish(range.to);
    if (summary.error == 0) {
        summary.error = write_error;
    }
    return summary;
}

PassSummary copy_edited_to(const OpenedFile& file, std::span<const TextEdit> edits, int fd) {
    return copy_edited(file, edits, [fd](std::string_view bytes) { return write_all(fd, bytes); });
}

FileError replace_file(const OpenedFile& file, std::span<const TextEdit> edits,
                       const PassSummary& summary, int& fixed) {
    fixed = -1;
    const FileError fault = file.mode == OpenFor::IN_PLACE
                                ? replace_in_place(file, edits, summary, fixed)
                                : replace_by_rename(file, edits, summary, fixed);
    if (fixed >= 0) {
        ::lseek(fixed, 0, SEEK_SET);
    }
    return fault;
}

}  // namespace talkmill
