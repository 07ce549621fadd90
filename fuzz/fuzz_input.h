// How a fuzz input reaches the loader: a 2-byte little-endian seed, then a
// data file, handed over as an open stream of the kind the program reads.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace talkmill::fuzz {

inline constexpr size_t SEED_BYTES = 2;

// The seed's top bit also picks how the data file is given: clear, as a
// regular file (the loader's way for a file on disk); set, through a pipe (its
// way for anything that is not a regular file). The load does not depend on
// the seed, so every seed and every data file still meet both ways.
inline constexpr uint16_t PIPE_BIT = 0x8000;

// How a data file is given to the loader.
enum class InputWay : uint8_t { REGULAR_FILE, PIPE };

// The seed at the front of the input; 0 when the input is shorter.
inline uint16_t input_seed(const uint8_t* data, size_t size) {
    return size < SEED_BYTES ? 0 : static_cast<uint16_t>(data[0] | (data[1] << 8));
}

// The way the input's seed picks.
inline InputWay input_way(const uint8_t* data, size_t size) {
    return (input_seed(data, size) & PIPE_BIT) != 0 ? InputWay::PIPE : InputWay::REGULAR_FILE;
}

namespace detail {

inline bool write_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// A memory-backed regular file holding the bytes, its offset back at 0; -1 on failure.
inline int regular_file_of(const uint8_t* bytes, size_t size) {
    const int fd = memfd_create("talkmill.dat", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (!write_all(fd, bytes, size) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The reading end of a pipe that holds the bytes and whose writer has
// closed; its buffer is raised to hold them all, so no writer has to run
// beside the reader. -1 on failure, never a wait.
inline int pipe_of(const uint8_t* bytes, size_t size) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
    const bool fits =
        capacity >= 0 &&
        (size <= static_cast<size_t>(capacity) ||
         (size <= INT_MAX && fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size)) >= 0));
    const bool written =
        fits && fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0 && write_all(ends[1], bytes, size);
    close(ends[1]);
    if (!written) {
        close(ends[0]);
        return -1;
    }
    return ends[0];
}

}  // namespace detail

// A read stream at the start of the data file behind the seed, given the
// way the seed picks; null when the system refuses one.
inline FILE* open_input_file(const uint8_t* data, size_t size) {
    const uint8_t* bytes = data + (size < SEED_BYTES ? size : SEED_BYTES);
    const size_t length = size < SEED_BYTES ? 0 : size - SEED_BYTES;
    const int fd = input_way(data, size) == InputWay::PIPE ? detail::pipe_of(bytes, length)
                                                           : detail::regular_file_of(bytes, length);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

}  // namespace talkmill::fuzz
