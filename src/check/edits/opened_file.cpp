// Opening files with POSIX calls, and reading them by offset.
#include "check/edits/opened_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "check/analysis/pipeline.h"

namespace talkmill {

namespace {

constexpr mode_t WRITE_BITS = 0222;
// Symbolic links followed to reach a file, as many as the system follows.
constexpr int MAX_LINKS = 40;
constexpr uint64_t HASH_STEP = 0x9E3779B97F4A7C15ULL;

// A block of the heap for one read, never on the stack.
using Block = std::unique_ptr<char[]>;
Block new_block() { return std::make_unique_for_overwrite<char[]>(FILE_BLOCK_SIZE); }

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
        const ssize_t got = ::read(fd, block.get(), FILE_BLOCK_SIZE);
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
            static_cast<size_t>(std::min<uint64_t>(FILE_BLOCK_SIZE, range.to - offset));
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

int temporary_file() { return anonymous_file(temporary_directory()); }

}  // namespace talkmill
