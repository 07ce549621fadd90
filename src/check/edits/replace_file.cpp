// Replacing files with POSIX calls, as a careful editor saves them; the ACL
// and extended attributes are copied by Debian's libacl and libattr.
#include "check/edits/replace_file.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

namespace talkmill {

namespace {

constexpr mode_t MODE_BITS = 07777;
constexpr size_t RANDOM_LETTERS = 6;  // of a temporary file's name
constexpr int NAME_TRIES = 100;
constexpr std::string_view LETTERS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The signals that end a run and would leave a temporary file behind.
constexpr std::array<int, 3> ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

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
    OpenedFile copied;
    copied.fd = copy;
    const auto block = std::make_unique_for_overwrite<char[]>(FILE_BLOCK_SIZE);
    for (uint64_t at = from; at < size;) {
        const ssize_t got =
            read_at(copied, at, block.get(),
                    static_cast<size_t>(std::min<uint64_t>(FILE_BLOCK_SIZE, size - at)));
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
    const int copy = temporary_file();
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
