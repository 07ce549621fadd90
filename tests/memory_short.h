// Memory that runs short, for the tests of what the loader does then: the
// test binary links the product's code with its malloc wrapped.
#pragma once

#include <cstddef>

#include "phrase_data/phrase_store.h"

namespace talkmill::test {

// While one lives, this thread's allocations of more than SMALL_BLOCK_SIZE
// bytes fail, as when memory runs short: the reader still has its small
// block, the store's arena no new block.
class MemoryShort {
  public:
    MemoryShort();
    ~MemoryShort();
    MemoryShort(const MemoryShort&) = delete;
    MemoryShort& operator=(const MemoryShort&) = delete;
};

// Fills a new block of the arena of storage, which holds no text yet, but for
// room bytes: the copied texts that fit there are those that memory has room for.
void leave_arena_room(TextStorage& storage, size_t room);

}  // namespace talkmill::test
