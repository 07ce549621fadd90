// The first bytes of an input, seen without taking them from it, for what
// they tell of its encoding.
#pragma once

#include <cstddef>
#include <string>

namespace talkmill {

inline constexpr size_t HEAD_SIZE = 64;

// Up to HEAD_SIZE bytes from where the open file fd stands, left there for
// the next read: of a file, read in place; of a pipe, those already in it.
// Fewer or none when no more can be seen.
std::string read_head(int fd);

}  // namespace talkmill
