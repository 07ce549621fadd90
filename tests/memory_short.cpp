// The wrapped malloc (linked with --wrap=malloc), and the arena's block
// capacity found through the store's own interface.
#include "memory_short.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "phrase_data/line_reader.h"

extern "C" void* __real_malloc(size_t size);

namespace {

thread_local int memory_short = 0;  // the MemoryShort objects alive on this thread

}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
    if (memory_short > 0 && size > talkmill::SMALL_BLOCK_SIZE) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

namespace talkmill::test {

namespace {

// Bytes of copied texts one block of the arena holds: the one-byte texts a
// store takes while it can have no second block.
size_t arena_block_capacity() {
    static const size_t capacity = [] {
        constexpr size_t MOST = size_t{1} << 20;  // more than a block would be a fault
        TextStorage storage;
        size_t taken = store_text(storage, "x", false).data() != nullptr ? 1 : 0;
        const MemoryShort memory_short;
        while (taken > 0 && taken < MOST && store_text(storage, "x", false).data() != nullptr) {
            ++taken;
        }
        return taken < MOST ? taken : 0;
    }();
    return capacity;
}

}  // namespace

MemoryShort::MemoryShort() { ++memory_short; }

MemoryShort::~MemoryShort() { --memory_short; }

void leave_arena_room(TextStorage& storage, size_t room) {
    ASSERT_EQ(storage.chunks, nullptr) << "the store holds texts already";
    ASSERT_LT(room, arena_block_capacity())
        << "a block holds fewer bytes, or memory never ran short";
    const std::string filler(arena_block_capacity() - room, 'f');
    ASSERT_NE(store_text(storage, filler, false).data(), nullptr);
}

}  // namespace talkmill::test
