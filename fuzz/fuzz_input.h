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

// A read stream over the data file behind the seed.
inline FILE* open_input_file(const uint8_t* data, size_t size) {
    FILE* file = std::tmpfile();
    if (file != nullptr && size > SEED_BYTES) {
        std::fwrite(data + SEED_BYTES, 1, size - SEED_BYTES, file);
    }
    if (file != nullptr) {
        std::rewind(file);
    }
    return file;
}

}  // namespace talkmill::fuzz
