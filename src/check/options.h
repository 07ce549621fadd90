// The checker's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace talkmill {

struct CheckOptions {
    const char* program = "talkmill-check";  // as started, for commands that run it again
    bool dump = false;
    bool strict = false;
    bool stats = false;  // the report over all runs
    bool json = false;   // one JSON document instead of lines of text
    bool preview = false;
    bool lsp = false;  // serve the language server protocol on standard input and output
    uint16_t preview_seed = 0;
    bool fix = false;                // apply the quick fixes to each file
    bool diff = false;               // write the quick fixes as a unified diff instead
    bool in_place = false;           // --fix writes into each file, not a new file renamed over it
    uint32_t sample = 0;             // --sample: this many distinct phrases of the runs
    uint64_t phrases_line = 0;       // --phrases: every phrase of the template on this line
    std::vector<const char*> files;  // none: the data file in the current directory

    bool explain = false;  // --explain: the run of explain_seed, phrase by phrase
    uint16_t explain_seed = 0;
    const char* find = nullptr;  // --find: the runs' phrases that hold these bytes
    uint32_t limit = 0;          // --limit: the most --find lists; 0: its default
};

// Parses the command line into options. Gives an exit status when nothing
// is left to do: after --help, --version (which shows version) or a usage
// error, each reported.
std::optional<int> parse_options(int argc, char** argv, const char* version, CheckOptions& options);

}  // namespace talkmill
