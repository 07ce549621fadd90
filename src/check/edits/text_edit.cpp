// Edits made in one pass over the bytes they edit.
#include "check/edits/text_edit.h"

#include <algorithm>
#include <utility>

namespace talkmill {

// Streams bytes through sorted edits: take copies, replaces or skips as pieces come, and finish
// makes what waits at the end. Positions are offsets in the unedited bytes, so an edit may span
// pieces; apply_edits runs the same path in memory.
EditedBytes::EditedBytes(std::span<const TextEdit> edits, uint64_t from,
                         std::function<void(std::string_view bytes)> put)
    : edits_(edits), offset_(from), put_(std::move(put)) {
    while (next_ < edits_.size() && edits_[next_].offset < from) {
        ++next_;
    }
}

void EditedBytes::take(std::string_view bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const uint64_t position = offset_ + at;
        if (position < replaced_) {
            // With 4 bytes replaced at offset 5 and pieces of 6, the first piece skips to its end
            // and the second skips 3 more, to offset 9.
            at = static_cast<size_t>(std::min<uint64_t>(bytes.size(), replaced_ - offset_));
        } else if (next_ < edits_.size() && edits_[next_].offset == position) {
            put_(edits_[next_].replacement);
            // An insertion has length 0, so the byte at its offset is still copied.
            replaced_ = position + edits_[next_].length;
            ++next_;
        } else {
            const uint64_t stop = next_ < edits_.size() ? edits_[next_].offset : UINT64_MAX;
            const auto end = static_cast<size_t>(std::min<uint64_t>(bytes.size(), stop - offset_));
            put_(bytes.substr(at, end - at));
            at = end;
        }
    }
    offset_ += bytes.size();
}

void EditedBytes::finish(uint64_t to) {
    // take makes an edit only once a byte at its offset comes, so an insertion at the very end is
    // still waiting.
    for (; offset_ < to && next_ < edits_.size() && edits_[next_].offset == offset_; ++next_) {
        put_(edits_[next_].replacement);
    }
}

std::string apply_edits(std::string_view bytes, std::span<const TextEdit> edits) {
    std::string edited;
    edited.reserve(bytes.size());
    EditedBytes making(edits, 0, [&edited](std::string_view piece) { edited.append(piece); });
    making.take(bytes);
    making.finish();
    return edited;
}

}  // namespace talkmill
