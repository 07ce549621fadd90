// The lines of a data file that its fixes read, gathered in memory, so that
// --fix and --diff on a large file hold only those: every line but comment
// lines and what follows where loading stopped, with where each piece kept
// stands in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/edits/opened_file.h"
#include "phrase_data/loader.h"

namespace talkmill {

// Bytes kept from a file, and where each run of them stands in it.
struct FixableCopy {
    // A run of whole lines kept: where it starts in the copy and in the file.
    struct Piece {
        uint64_t copy_offset;
        uint64_t file_offset;
        uint64_t copy_line;
        uint64_t file_line;
    };
    std::string bytes;
    std::vector<Piece> pieces;
};

// Copies the lines of file that its load or its fixes read, in memory: every
// line up to the one its load stopped on at a fault (or up to the end mark
// and one byte after it), less the comment lines of one record, except one
// that starts within the file's head the reader keeps or that holds the end
// mark. The copy loads to the same records, classes, words and templates, in
// the same order. summary describes the pass over the file.
FixableCopy fixable_copy(const OpenedFile& file, const LoadResult& load, PassSummary& summary);

// Where a byte of the copy stands in the file.
uint64_t file_offset(const FixableCopy& copy, uint64_t copy_offset);

// The file's line for a line of the copy.
uint64_t file_line(const FixableCopy& copy, uint64_t copy_line);

}  // namespace talkmill
