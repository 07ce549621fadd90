// A file's lines less its comment lines, in two passes: the reader's records
// say which bytes are left out, and a pass of blocks copies the others.
#include "check/edits/fixable_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "phrase_data/line_reader.h"

namespace talkmill {

namespace {

// A run of comment lines left out: the file's bytes from from to to, and the
// line that follows them.
struct Dropped {
    uint64_t from;
    uint64_t to;
    uint64_t next_line;
};

// What the copy leaves out, as the reader reads the file.
struct CopyPlan {
    std::vector<Dropped> dropped;
    uint64_t stop =
        UINT64_MAX;         // the first byte of the first line after the one loading stopped on
    bool end_mark = false;  // the end mark ended the file, at or after mark_from
    uint64_t mark_from = 0;
    int error = 0;
};

// Reads the records of file, its load being load, and notes each comment
// line of one record that does not start within the file's head.
CopyPlan plan_copy(const OpenedFile& file, const LoadResult& load) {
    CopyPlan plan;
    const uint64_t last_line = load.fault == LoadFault::NONE ? UINT64_MAX : load.line;
    const int fd = ::dup(file.fd);
    if (fd < 0 || ::lseek(fd, static_cast<off_t>(file.start), SEEK_SET) < 0) {
        plan.error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return plan;
    }
    ReadEvents events;
    LineReader reader;
    reader.start(fd, &events);
    Record record;
    bool line_start = true;
    uint64_t end = 0;  // of the last record read
    for (;;) {
        const ReadOutcome outcome = reader.read(record);
        if (outcome == ReadOutcome::READ_ERROR) {
            plan.error = errno != 0 ? errno : EIO;
            break;
        }
        if (outcome == ReadOutcome::END) {
            plan.end_mark = events.end_mark;
            plan.mark_from = end;
            break;
        }
        if (record.line > last_line) {
            plan.stop = events.offset;
            break;
        }
        const bool ends_line = record.bytes.back() == LINE_FEED;
        end = events.offset + events.span;
        if (line_start && ends_line && record.bytes.front() == COMMENT_MARK &&
            events.offset >= HEAD_SIZE) {
            if (!plan.dropped.empty() && plan.dropped.back().to == events.offset) {
                plan.dropped.back().to = end;
                plan.dropped.back().next_line = record.line + 1;
            } else {
                plan.dropped.push_back({events.offset, end, record.line + 1});
            }
        }
        line_start = ends_line;
    }
    ::close(fd);
    return plan;
}

// Builds the copy from the blocks of a file in order, as plan says.
class CopyBuilder {
  public:
    CopyBuilder(const CopyPlan& plan, FixableCopy& copy)
        : plan_(plan), stop_(plan.stop), copy_(copy) {}

    void take(std::string_view block) {
        size_t i = 0;
        while (i < block.size()) {
            const uint64_t at = offset_ + i;
            if (at >= stop_) {
                break;
            }
            if (next_ < plan_.dropped.size() && at >= plan_.dropped[next_].from) {
                const Dropped& dropped = plan_.dropped[next_];
                if (at < dropped.to) {
                    i = static_cast<size_t>(std::min<uint64_t>(block.size(), dropped.to - offset_));
                    continue;
                }
                new_piece_ = true;
                line_ = dropped.next_line;
                ++next_;
                continue;
            }
            const uint64_t until = std::min(
                stop_, next_ < plan_.dropped.size() ? plan_.dropped[next_].from : UINT64_MAX);
            auto end = static_cast<size_t>(std::min<uint64_t>(block.size(), until - offset_));
            if (plan_.end_mark && stop_ == UINT64_MAX) {
                // The end mark, and one byte after it, end the copy.
                const size_t from = static_cast<size_t>(
                    std::clamp<uint64_t>(plan_.mark_from, at, offset_ + end) - offset_);
                const size_t mark = block.substr(0, end).find(END_OF_FILE_MARK, from);
                if (mark != std::string_view::npos) {
                    stop_ = offset_ + mark + 2;
                    end = static_cast<size_t>(std::min<uint64_t>(end, stop_ - offset_));
                }
            }
            keep(block.substr(i, end - i), at);
            i = end;
        }
        offset_ += block.size();
    }

  private:
    void keep(std::string_view bytes, uint64_t offset) {
        if (bytes.empty()) {
            return;
        }
        if (new_piece_) {
            copy_.pieces.push_back({copy_.bytes.size(), offset, copy_line_, line_});
            new_piece_ = false;
        }
        copy_.bytes.append(bytes);
        copy_line_ += static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), LINE_FEED));
    }

    const CopyPlan& plan_;
    uint64_t stop_;
    FixableCopy& copy_;
    uint64_t offset_ = 0;  // of the block being taken
    size_t next_ = 0;      // the next run of plan_.dropped
    uint64_t line_ = 1;    // the file's line where the next piece starts
    uint64_t copy_line_ = 1;
    bool new_piece_ = true;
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
    const CopyPlan plan = plan_copy(file, load);
    CopyBuilder builder(plan, copy);
    summary = read_blocks(file, [&builder](std::string_view block) { builder.take(block); });
    if (summary.error == 0) {
        summary.error = plan.error;
    }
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
