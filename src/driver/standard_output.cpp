// Writing standard output out. With a 512-byte buffer, N printed bytes have
// been written out as the whole blocks before the last one begun, so a write
// never goes past that point, and before a message it reaches it.
#include "driver/standard_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talkmill {

namespace {

// How many of the printed bytes the 512-byte buffering has written out.
uint64_t written_by_now(const StandardOutput& output) {
    const uint64_t printed = output.written + output.sink.size;
    if (output.unbuffered || printed == 0) {
        return printed;
    }
    return (printed - 1) / BLOCK_BUFFER_SIZE * BLOCK_BUFFER_SIZE;
}

// Writes out the first count bytes held and keeps the rest at the front.
bool write_held(StandardOutput& output, size_t count) {
    if (output.failed) {
        return false;
    }
    OutputSink& sink = output.sink;
    if (count == 0) {
        return true;
    }
    if (!write_fully(output.fd, std::string_view(sink.data, count))) {
        output.failed = true;
        return false;
    }
    output.written += count;
    sink.size -= count;
    std::memmove(sink.data, sink.data + count, sink.size);
    return true;
}

bool drain_output(OutputSink& sink) { return catch_up(*static_cast<StandardOutput*>(sink.owner)); }

}  // namespace

void start_output(StandardOutput& output, int fd, std::span<char> buffer) {
    struct stat status {};
    output = {};
    output.sink = {buffer.data(), 0, buffer.size(), drain_output, &output};
    output.fd = fd;
    output.unbuffered = fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

bool catch_up(StandardOutput& output) {
    return write_held(output, static_cast<size_t>(written_by_now(output) - output.written));
}

bool write_out_all(StandardOutput& output) { return write_held(output, output.sink.size); }

bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace talkmill
