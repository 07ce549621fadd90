// Preloaded into talkmill-check by the writer's tests: tells the order of
// fsync and rename, and plays what can happen while a file is written (a
// signal, another program appending to the file, a full disk).
//   TALKMILL_SHIM_LOG=path     each fsync and rename as a line of path, with the
//                              inode synced or renamed: "fsync INODE PATH", "rename INODE FROM TO"
//   TALKMILL_SHIM_SIGNAL=n     raise signal n on the fsync of a new file: one
//                              whose name begins with '.', or with no name yet
//   TALKMILL_SHIM_APPEND=path  append a line to path on that fsync
//   TALKMILL_SHIM_REWRITE=path when such a file is created, change a byte of
//                              path and set its times back, so that only its bytes tell
//   TALKMILL_SHIM_APPEND_ON_WRITE=path  append a line to path on the first write into it
//   TALKMILL_SHIM_FALLOCATE=n  fallocate fails with errno n
//   TALKMILL_SHIM_NO_LEASE=1   no lease is granted, as to a user who does not own the file
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string path_of(int fd) {
    char path[PATH_MAX] = "";
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = readlink(link.c_str(), path, sizeof path - 1);
    return size > 0 ? std::string(path, static_cast<size_t>(size)) : "?";
}

std::string path_at(int directory, const char* name) {
    if (name[0] == '/' || directory == AT_FDCWD) {
        return name;
    }
    return path_of(directory) + "/" + name;
}

std::string inode_of(const struct stat& status) {
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

void log_line(const std::string& line) {
    if (const char* log = std::getenv("TALKMILL_SHIM_LOG")) {
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string text = line + "\n";
            (void)!write(fd, text.data(), text.size());
            close(fd);
        }
    }
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// A file made to be renamed over another: a dot file, or one with no name yet.
bool is_new_file(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash != std::string::npos &&
           (path.compare(slash + 1, 1, ".") == 0 || path.ends_with(" (deleted)"));
}

// Appends a line to path once a process, past any shim.
void append_once(const char* path) {
    static bool appended = false;
    if (appended) {
        return;
    }
    appended = true;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    next<ssize_t (*)(int, const void*, size_t)>("write")(fd, "appended\n", 9);
    close(fd);
}

void append_on_write(int fd) {
    if (const char* target = std::getenv("TALKMILL_SHIM_APPEND_ON_WRITE");
        target != nullptr && path_of(fd) == target) {
        append_once(target);
    }
}

}  // namespace

extern "C" int fsync(int fd) {
    const std::string path = path_of(fd);
    struct stat status {};
    fstat(fd, &status);
    log_line("fsync " + inode_of(status) + " " + path);
    if (is_new_file(path)) {
        if (const char* target = std::getenv("TALKMILL_SHIM_APPEND")) {
            const int appended = open(target, O_WRONLY | O_APPEND | O_CLOEXEC);
            (void)!write(appended, "appended\n", 9);
            close(appended);
        }
        if (const char* signal_number = std::getenv("TALKMILL_SHIM_SIGNAL")) {
            raise(std::atoi(signal_number));
        }
    }
    return next<int (*)(int)>("fsync")(fd);
}

extern "C" int openat(int directory, const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const char* target = std::getenv("TALKMILL_SHIM_REWRITE");
    const char* base = std::strrchr(name, '/');
    base = base == nullptr ? name : base + 1;
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (target != nullptr && creates && base[0] == '.') {
        struct stat before {};
        stat(target, &before);
        const int fd = open(target, O_WRONLY | O_CLOEXEC);
        (void)!pwrite(fd, "#", 1, 1);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        futimens(fd, times);
        close(fd);
    }
    return next<int (*)(int, const char*, int, ...)>("openat")(directory, name, flags, mode);
}

extern "C" int rename(const char* from, const char* to) {
    struct stat status {};
    lstat(from, &status);
    log_line("rename " + inode_of(status) + " " + std::string(from) + " " + to);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int from_directory, const char* from, int to_directory, const char* to) {
    struct stat status {};
    fstatat(from_directory, from, &status, AT_SYMLINK_NOFOLLOW);
    log_line("rename " + inode_of(status) + " " + path_at(from_directory, from) + " " +
             path_at(to_directory, to));
    return next<int (*)(int, const char*, int, const char*)>("renameat")(from_directory, from,
                                                                         to_directory, to);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    append_on_write(fd);
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, size);
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    append_on_write(fd);
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t offset) {
    append_on_write(fd);
    return next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, bytes, size,
                                                                            offset);
}

namespace {

int failed_fallocate() {
    errno = std::atoi(std::getenv("TALKMILL_SHIM_FALLOCATE"));
    return -1;
}

}  // namespace

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (std::getenv("TALKMILL_SHIM_FALLOCATE") != nullptr) {
        return failed_fallocate();
    }
    return next<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

extern "C" int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    if (std::getenv("TALKMILL_SHIM_FALLOCATE") != nullptr) {
        return failed_fallocate();
    }
    return next<int (*)(int, int, off64_t, off64_t)>("fallocate64")(fd, mode, offset, length);
}

namespace {

int shimmed_fcntl(const char* name, int fd, int command, void* argument) {
    if (command == F_SETLEASE && std::getenv("TALKMILL_SHIM_NO_LEASE") != nullptr) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(int, int, void*)>(name)(fd, command, argument);
}

}  // namespace

// Every command takes one argument at most, passed on as it came.
extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return shimmed_fcntl("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return shimmed_fcntl("fcntl64", fd, command, argument);
}
