// Whole-file reads and atomic replacement with POSIX calls.
#include "check/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace talkmill {

namespace {

constexpr size_t READ_BLOCK = 64 * 1024;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr std::string_view TEMPORARY_SUFFIX = ".XXXXXX";

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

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

// Fills the new file fd: the old file's mode and owner, the bytes, synced; 0 or errno.
int fill(int fd, const struct stat& old, std::string_view bytes) {
    if (::fchmod(fd, old.st_mode & PERMISSION_BITS) != 0) {
        return errno;
    }
    // Only a privileged user may give a file away; others keep their own.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
        return errno;
    }
    if (const int error = write_all(fd, bytes); error != 0) {
        return error;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Syncs the directory that holds a renamed entry, so that the rename lasts.
void sync_directory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // some file systems cannot sync a directory; the rename stands anyway
        ::close(fd);
    }
}

}  // namespace

FileBytes read_all(FILE* file) {
    FileBytes read;
    errno = 0;
    std::array<char, READ_BLOCK> block;
    for (;;) {
        const size_t got = std::fread(block.data(), 1, block.size(), file);
        read.bytes.append(block.data(), got);
        if (got < block.size()) {
            break;
        }
    }
    if (std::ferror(file) != 0) {
        read.error = errno != 0 ? errno : EIO;
    }
    return read;
}

int replace_file(const char* path, std::string_view bytes) {
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path, nullptr));
    if (!resolved) {
        return errno;
    }
    const std::string target = resolved.get();
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) {
        return errno;
    }
    const std::string directory = target.substr(0, target.rfind('/') + 1);
    std::string temporary =
        directory + "." + target.substr(directory.size()) + std::string(TEMPORARY_SUFFIX);
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return errno;
    }
    int error = fill(fd, old, bytes);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    sync_directory(directory);
    return 0;
}

}  // namespace talkmill
