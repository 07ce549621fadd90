// The program's one instance of the store and the random source, and the
// fixed order in which a run uses them.
#include "driver/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "driver/data_file.h"
#include "driver/run_end.h"
#include "generation/expansion.h"
#include "generation/random_source.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

constexpr uint64_t SEED_MASK = 0xFFFF;

// The store is never destroyed: ending the process releases its texts at
// once, where freeing them one by one would only slow every run's end.
union LastingStore {
    PhraseStore store;
    constexpr LastingStore() : store() {}
    ~LastingStore() {}
};

constinit LastingStore lasting_store;  // all zero: no page of it is touched before use
PhraseStore& phrase_store = lasting_store.store;
RandomSource random_source;
char output_buffer[OUTPUT_BUFFER_SIZE];

}  // namespace

uint16_t seed_from_time(time_t now) {
    return static_cast<uint16_t>(static_cast<uint64_t>(now) & SEED_MASK);
}

void set_up_streams() {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) == 0 && S_ISCHR(status.st_mode)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    }
}

void run_program() {
    set_up_streams();
    random_seed(random_source, seed_from_time(std::time(nullptr)));
    open_data_file();
    if (data_file == nullptr) {
        fail_run("ERROR: Unable to open %s\n", DATA_FILE_NAME);
    }
    load_phrase_file(phrase_store, fileno(data_file));
    for (int i = 0; i < PHRASES_PER_RUN; ++i) {
        expand_random_phrase(phrase_store, random_source, stdout);
    }
    end_run(EXIT_STATUS_OK);
}

}  // namespace talkmill
