// The slow path of appending: the text does not fit in what the buffer has left.
#include "generation/output_sink.h"

#include <algorithm>

namespace talkmill {

bool put_bytes_draining(OutputSink& sink, std::string_view bytes) {
    while (!bytes.empty()) {
        if (sink.size == sink.capacity && !sink.drain(sink)) {
            return false;
        }
        const size_t count = std::min(bytes.size(), sink.capacity - sink.size);
        std::memcpy(sink.data + sink.size, bytes.data(), count);
        sink.size += count;
        bytes.remove_prefix(count);
    }
    return true;
}

}  // namespace talkmill
