// The fixed order of a run, and the one place where its faults become
// messages and an exit status.
#include "driver/run.h"

#include "driver/data_file.h"
#include "driver/messages.h"
#include "driver/standard_output.h"
#include "generation/phrase_run.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

namespace {

// Large enough to be written out in few calls, small enough to touch few pages.
constexpr size_t OUTPUT_BUFFER_SIZE = 32 * 1024;

// The program's store is never destroyed: ending the process releases its
// texts at once, where freeing them one by one would only slow every run's end.
union LastingStore {
    PhraseStore store;
    constexpr LastingStore() : store() {}
    ~LastingStore() {}
};

constinit LastingStore lasting_store;  // all zero: no page of it is touched before use
char output_buffer[OUTPUT_BUFFER_SIZE];
char message_buffer[MESSAGE_BUFFER_SIZE];
StandardOutput standard_output;

// Writes the message after what standard output has written out by now, or
// the write error that came first in its place, then the rest of the output.
int fail_run(Message message, const MessageFill& fill, int err) {
    const bool caught_up = catch_up(standard_output);
    const size_t size = caught_up ? compose_message(message, fill, message_buffer)
                                  : compose_message(Message::WRITE_FAILED, {}, message_buffer);
    write_fully(err, std::string_view(message_buffer, size));
    write_out_all(standard_output);  // a failure now adds nothing: the run has its message
    return EXIT_STATUS_ERROR;
}

}  // namespace

int run_on_file(PhraseStore& store, uint16_t seed, FILE* file, RunStreams streams) {
    start_output(standard_output, streams.out, output_buffer);
    MessageFill fill;
    if (file == nullptr) {
        return fail_run(Message::OPEN_FAILED, {0, DATA_FILE_NAME, {}}, streams.err);
    }
    const LoadResult load = load_store(store, file);
    if (load.fault != LoadFault::NONE) {
        const Message message = load_message(load, fill);
        return fail_run(message, fill, streams.err);
    }
    const ExpansionResult result = run_phrases(store, seed, standard_output.sink);
    if (result.fault != ExpansionFault::NONE) {
        const Message message = expansion_message(result, store, fill);
        return fail_run(message, fill, streams.err);
    }
    if (!write_out_all(standard_output)) {
        return fail_run(Message::WRITE_FAILED, {}, streams.err);
    }
    return EXIT_STATUS_OK;
}

uint16_t seed_from_time(time_t now) {
    return static_cast<uint16_t>(static_cast<uint64_t>(now) % SEED_COUNT);
}

int run_program() {
    const uint16_t seed = seed_from_time(std::time(nullptr));
    open_data_file();
    return run_on_file(lasting_store.store, seed, data_file);
}

}  // namespace talkmill
