// The run loop: one seeded source, PHRASES_PER_RUN expansions in a row.
#include "generation/phrase_run.h"

#include "generation/random_source.h"

namespace talkmill {

ExpansionResult run_phrases(const PhraseStore& store, uint16_t seed, OutputSink& out) {
    RandomSource source;
    random_seed(source, seed);
    for (int i = 0; i < PHRASES_PER_RUN; ++i) {
        const ExpansionResult result = expand_phrase(store, source, out);
        if (result.fault != ExpansionFault::NONE) {
            return result;
        }
    }
    return {};
}

}  // namespace talkmill
