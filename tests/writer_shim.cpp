// Preloaded into talkmill-check by the writer's tests: tells the order of
// fsync and rename, and plays what can happen while a new file is written
// and not yet renamed (a signal, another program appending to the file).
//   TALKMILL_SHIM_LOG=path     each fsync and rename as a line of path
//   TALKMILL_SHIM_SIGNAL=n     raise signal n on the fsync of a file whose name begins with '.'
//   TALKMILL_SHIM_APPEND=path  append a line to path on that fsync
//   TALKMILL_SHIM_REWRITE=path when such a file is created, change a byte of
//                              path and set its times back, so that only its bytes tell
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

extern "C" int fsync(int fd) {
    const std::string path = path_of(fd);
    log_line("fsync " + path);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && path.compare(slash + 1, 1, ".") == 0) {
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
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const char* target = std::getenv("TALKMILL_SHIM_REWRITE");
    const char* base = std::strrchr(name, '/');
    base = base == nullptr ? name : base + 1;
    if (target != nullptr && (flags & O_CREAT) != 0 && base[0] == '.') {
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
    log_line("rename " + std::string(from) + " " + to);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int from_directory, const char* from, int to_directory, const char* to) {
    log_line("rename " + path_at(from_directory, from) + " " + path_at(to_directory, to));
    return next<int (*)(int, const char*, int, const char*)>("renameat")(from_directory, from,
                                                                         to_directory, to);
}
