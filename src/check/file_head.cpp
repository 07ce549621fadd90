// The head of a file read with pread(), and of a pipe copied with tee(),
// which leaves the pipe's bytes in it for the loader.
#include "check/file_head.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace talkmill {

namespace {

std::string read_in_place(int fd, off_t at) {
    std::string head(HEAD_SIZE, '\0');
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t part =
            pread(fd, head.data() + got, head.size() - got, at + static_cast<off_t>(got));
        if (part <= 0) {
            break;
        }
        got += static_cast<size_t>(part);
    }
    head.resize(got);
    return head;
}

std::string copy_from_pipe([[maybe_unused]] int fd) {
    std::string head;
#if defined(__linux__)
    int ends[2];
    if (pipe(ends) != 0) {
        return head;
    }
    const ssize_t copied = tee(fd, ends[1], HEAD_SIZE, 0);
    if (copied > 0) {
        head.resize(static_cast<size_t>(copied));
        const ssize_t got = read(ends[0], head.data(), head.size());
        head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    close(ends[0]);
    close(ends[1]);
#endif
    return head;
}

}  // namespace

std::string read_head(int fd) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
        return read_in_place(fd, at);
    }
    return errno == ESPIPE ? copy_from_pipe(fd) : std::string();
}

}  // namespace talkmill
