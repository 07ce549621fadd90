// Where phrase text goes: a buffer that its owner drains when it is full.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace talkmill {

struct OutputSink;

// Makes room in a full sink, at least one byte; false when the output failed and
// nothing more can be written.
using DrainOutput = bool (*)(OutputSink& sink);

// A buffer of phrase text; its owner decides when and where the bytes go.
struct OutputSink {
    char* data = nullptr;
    size_t size = 0;  // bytes held
    size_t capacity = 0;
    DrainOutput drain = nullptr;
    void* owner = nullptr;  // what drain writes to
};

// Appends bytes to the sink, draining it as often as it fills; false when the output failed.
bool put_bytes_draining(OutputSink& sink, std::string_view bytes);

// Appends bytes to the sink; false when the output failed.
inline bool put_bytes(OutputSink& sink, std::string_view bytes) {
    if (bytes.size() > sink.capacity - sink.size) {
        return put_bytes_draining(sink, bytes);
    }
    if (!bytes.empty()) {
        std::memcpy(sink.data + sink.size, bytes.data(), bytes.size());
        sink.size += bytes.size();
    }
    return true;
}

}  // namespace talkmill
