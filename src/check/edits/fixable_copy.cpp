// A file's lines less its comment lines, read in one pass of blocks.
#include "check/edits/fixable_copy.h"

#include <algorithm>

#include "phrase_data/line_reader.h"

namespace talkmill {

namespace {

// Feeds a file block by block through a builder that keeps the lines a load reads and leaves
// comment lines out, then maps places in the shorter copy back to the file. A line can span
// blocks, so a possible comment waits in held_ until enough of it is seen. The first bytes kept
// after a gap open a piece recording both positions, to which file_offset and file_line add the
// distance into it.
constexpr char LINE_FEED = '\n';
constexpr char END_MARK = 0x1A;
constexpr size_t ONE_RECORD_LINE = MAX_RECORD_LENGTH - 1;  // bytes a line of one record holds

// Builds the copy from the blocks of a file in order.
class CopyBuilder {
  public:
    CopyBuilder(const LoadResult& load, FixableCopy& copy)
        : last_line_(load.fault == LoadFault::NONE ? UINT64_MAX : load.line), copy_(copy) {}

    void take(std::string_view block) {
        const size_t mark = std::min(block.find(END_MARK), block.size());
        size_t i = 0;
        while (i < block.size() && !stopped_) {
            const uint64_t offset = offset_ + i;
            if (after_mark_) {
                // The mark may be the last byte of its block, so after_mark_ carries over to the
                // next; this byte shows in the copy that something followed the mark.
                keep(block.substr(i, 1), offset);
                stopped_ = true;
                break;
            }
            if (line_start_) {
                if (line_ > last_line_) {
                    stopped_ = true;
                    break;
                }
                line_start_ = false;
                line_offset_ = offset;
                held_.clear();
                // Comments that start below HEAD_SIZE are kept, so offsets within the head are the
                // same in copy and file.
                holding_ = block[i] == COMMENT_MARK && offset >= HEAD_SIZE;
            }
            const size_t stop = std::min(block.find(LINE_FEED, i), mark);
            const std::string_view bytes = block.substr(i, stop - i);
            if (holding_ && held_.size() + bytes.size() <= ONE_RECORD_LINE &&
                (stop == block.size() || block[stop] == LINE_FEED)) {
                held_.append(bytes);
                i = stop;
                if (stop < block.size()) {
                    ++i;  // a comment line, dropped with its line feed
                    end_line();
                    new_piece_ = true;
                }
                continue;
            }
            // The line proved too long or holds the mark, so its held start goes in first: with
            // 100 bytes held from offset 4000, a piece opened here starts at 4000 and the rest, at
            // 4100, continues it.
            if (holding_) {
                keep(held_, line_offset_);
                holding_ = false;
            }
            const size_t end = stop < block.size() ? stop + 1 : stop;
            keep(block.substr(i, end - i), offset);
            i = end;
            if (stop < block.size()) {
                if (block[stop] == LINE_FEED) {
                    end_line();
                } else {
                    after_mark_ = true;
                }
            }
        }
        offset_ += block.size();
    }

    // The last line, when no line feed ended it.
    void finish() {
        if (holding_ && !stopped_) {
            keep(held_, line_offset_);
        }
    }

  private:
    void end_line() {
        ++line_;
        line_start_ = true;
    }
    void keep(std::string_view bytes, uint64_t offset) {
        if (bytes.empty()) {
            return;
        }
        // Only kept bytes open a piece, so pieces start at rising copy offsets and lines, as the
        // binary search in piece_at needs.
        if (new_piece_) {
            copy_.pieces.push_back({copy_.bytes.size(), offset, copy_line_, line_});
            new_piece_ = false;
        }
        copy_.bytes.append(bytes);
        copy_line_ += static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), LINE_FEED));
    }

    uint64_t last_line_;
    FixableCopy& copy_;
    uint64_t offset_ = 0;  // of the block being taken
    uint64_t line_ = 1;    // the file's line at offset
    uint64_t copy_line_ = 1;
    uint64_t line_offset_ = 0;
    bool line_start_ = true;
    bool holding_ = false;  // the line so far is in held_, to be dropped if it ends soon
    bool new_piece_ = true;
    bool after_mark_ = false;
    bool stopped_ = false;
    std::string held_;
};

// Finds the last piece whose key is not above at; the callers first rule out an empty list, which
// has no piece to return.
template <typename Key>
const FixableCopy::Piece& piece_at(const FixableCopy& copy, uint64_t at, Key key) {
    const auto after = std::upper_bound(
        copy.pieces.begin(), copy.pieces.end(), at,
        [key](uint64_t value, const FixableCopy::Piece& piece) { return value < key(piece); });
    return after == copy.pieces.begin() ? *after : *std::prev(after);
}

}  // namespace

FixableCopy fixable_copy(const OpenedFile& file, const LoadResult& load, PassSummary& summary) {
    FixableCopy copy;
    CopyBuilder builder(load, copy);
    // The builder ignores blocks once stopped_, but the pass goes on, so summary also covers bytes
    // that are not copied.
    summary = read_blocks(file, [&builder](std::string_view block) { builder.take(block); });
    builder.finish();
    return copy;
}

uint64_t file_offset(const FixableCopy& copy, uint64_t copy_offset) {
    if (copy.pieces.empty()) {
        return copy_offset;
    }
    // With a piece at copy offset 40 and file offset 50, 45 gives 55, and 40 gives 50, past the
    // dropped lines.
    const FixableCopy::Piece& piece =
        piece_at(copy, copy_offset, [](const FixableCopy::Piece& p) { return p.copy_offset; });
    return piece.file_offset + (copy_offset - piece.copy_offset);
}

uint64_t file_line(const FixableCopy& copy, uint64_t copy_line) {
    if (copy.pieces.empty()) {
        return copy_line;
    }
    const FixableCopy::Piece& piece =
        piece_at(copy, copy_line, [](const FixableCopy::Piece& p) { return p.copy_line; });
    return piece.file_line + (copy_line - piece.copy_line);
}

}  // namespace talkmill
