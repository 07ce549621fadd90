// The run sequence: seed, open, load, print the phrases, end.
#pragma once

#include <cstdint>
#include <ctime>

namespace talkmill {

inline constexpr int PHRASES_PER_RUN = 20;
inline constexpr size_t OUTPUT_BUFFER_SIZE = 512;

// The seed a run takes from a calendar time: its low 16 bits.
uint16_t seed_from_time(time_t now);

// Buffers standard error not at all, and standard output not at all on a
// character device and in OUTPUT_BUFFER_SIZE bytes otherwise.
void set_up_streams();

// Runs the whole program once; it ends the process and never returns.
[[noreturn]] void run_program();

}  // namespace talkmill
