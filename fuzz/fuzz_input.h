// How a fuzz input is read: a 2-byte little-endian seed, then a data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace talkmill::fuzz {

inline constexpr size_t SEED_BYTES = 2;

// The seed at the front of the input; 0 when the input is shorter.
inline uint16_t input_seed(const uint8_t* data, size_t size) {
    return size < SEED_BYTES ? 0 : static_cast<uint16_t>(data[0] | (data[1] << 8));
}

// A read stream over the data file behind the seed, read from memory.
inline FILE* open_input_file(const uint8_t* data, size_t size) {
    static char empty[1];
    if (size <= SEED_BYTES) {
        return fmemopen(empty, 0, "rb");
    }
    // A stream opened for reading never writes to its buffer.
    return fmemopen(const_cast<uint8_t*>(data + SEED_BYTES), size - SEED_BYTES, "rb");
}

}  // namespace talkmill::fuzz
