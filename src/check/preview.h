// The program's run for a chosen seed, from the program's own code.
#pragma once

#include <cstdint>
#include <cstdio>

namespace talkmill {

// Loads file and writes 20 phrases with seed exactly as the program does,
// its message and exit status included; it ends the process.
[[noreturn]] void preview_run(uint16_t seed, FILE* file);

}  // namespace talkmill
