// An edit of a file's bytes, and the one way edits are made: in memory or
// streamed, block by block, as a file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace talkmill {

// A byte range of the file and the bytes that replace it.
struct TextEdit {
    size_t offset;
    size_t length;
    std::string replacement;
};

// Makes edits (sorted, none overlapping) in bytes that come in pieces, in
// order from offset from, giving the edited bytes to put as they come.
class EditedBytes {
  public:
    EditedBytes(std::span<const TextEdit> edits, uint64_t from,
                std::function<void(std::string_view bytes)> put);

    // The bytes that follow those taken so far.
    void take(std::string_view bytes);

    // Ends the bytes taken: an insertion where they end is made unless to,
    // where the range taken ends, is there too (it is then the next range's).
    void finish(uint64_t to = UINT64_MAX);

  private:
    std::span<const TextEdit> edits_;
    size_t next_ = 0;        // the next edit to make
    uint64_t offset_;        // of the next byte taken
    uint64_t replaced_ = 0;  // bytes before this offset are an edit's
    std::function<void(std::string_view bytes)> put_;
};

// bytes with edits (sorted, none overlapping) made.
std::string apply_edits(std::string_view bytes, std::span<const TextEdit> edits);

}  // namespace talkmill
