// The program's run sequence with its seed given instead of taken from the clock.
#include "check/preview.h"

#include "driver/data_file.h"
#include "driver/run.h"
#include "driver/run_end.h"
#include "generation/expansion.h"
#include "generation/random_source.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

void preview_run(uint16_t seed, FILE* file) {
    set_up_streams();
    RandomSource source;
    random_seed(source, seed);
    data_file = file;
    // Never freed, as in the program: the process ends with the run.
    static PhraseStore* store = new PhraseStore();
    load_phrase_file(*store, data_file);
    for (int i = 0; i < PHRASES_PER_RUN; ++i) {
        expand_random_phrase(*store, source, stdout);
    }
    end_run(EXIT_STATUS_OK);
}

}  // namespace talkmill
