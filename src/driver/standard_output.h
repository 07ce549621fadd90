// Standard output through the program's own buffer, written out in few calls
// while what reaches the stream, and when, stays what the documented
// buffering gives: none on a character device, else a 512-byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "generation/output_sink.h"

namespace talkmill {

// The buffer whose behaviour the output keeps on a file or a pipe.
inline constexpr size_t BLOCK_BUFFER_SIZE = 512;

// Standard output's state in a run.
struct StandardOutput {
    OutputSink sink;  // what has been printed and not yet written out
    int fd = -1;
    bool unbuffered = false;  // a character device: every byte printed is written at once
    bool failed = false;      // a write failed; nothing more is written
    uint64_t written = 0;     // bytes written out so far
};

// Sets output up to write to fd through buffer, which must hold more than
// BLOCK_BUFFER_SIZE bytes; fd is unbuffered when it is a character device.
void start_output(StandardOutput& output, int fd, std::span<char> buffer);

// Writes out what the 512-byte buffering has written out by now, as before
// a message; false when a write failed, now or earlier.
bool catch_up(StandardOutput& output);

// Writes out everything printed, as at the end of a run; false when a write failed.
bool write_out_all(StandardOutput& output);

// Writes bytes to fd, retrying a partial or interrupted write; false when it failed.
bool write_fully(int fd, std::string_view bytes);

}  // namespace talkmill
