// The run sequence: seed, open, load, print the phrases, end.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "phrase_data/phrase_store.h"

namespace talkmill {

inline constexpr int EXIT_STATUS_OK = 0;
inline constexpr int EXIT_STATUS_ERROR = 1;

// The descriptors a run writes its phrases and its message to.
struct RunStreams {
    int out = STDOUT_FILENO;
    int err = STDERR_FILENO;
};

// The seed a run takes from a calendar time: its low 16 bits.
uint16_t seed_from_time(time_t now);

// Runs a whole run for seed on file, open at its start (null: it could not
// be opened), loading it into store, which must be empty; writes exactly
// what the program writes and returns the exit status.
int run_on_file(PhraseStore& store, uint16_t seed, FILE* file, RunStreams streams = {});

// The program: seeds from the clock, opens the data file and runs; returns the exit status.
int run_program();

}  // namespace talkmill
