// Every message the program writes, in one table that the program and the
// checker both compose from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "generation/expansion.h"
#include "phrase_data/loader.h"

namespace talkmill {

enum class Message : uint8_t {
    OPEN_FAILED,
    READ_FAILED,
    TOO_MANY_CLASSES,
    CLASS_OUT_OF_MEMORY,
    PHRASE_OUT_OF_MEMORY,
    TOO_MANY_PHRASES,
    WORD_OUT_OF_MEMORY,
    TOO_MANY_WORDS,
    MISSING_BRACKET,
    UNKNOWN_CLASS,
    WRITE_FAILED,
};

// What fills a message's %d and, in order, its %s.
struct MessageFill {
    int number = 0;
    std::string_view first;
    std::string_view second;
};

// Room for any message: two texts of a record each and some fifty bytes of its own.
inline constexpr size_t MESSAGE_BUFFER_SIZE = 2048;

// Composes the whole message as standard error gets it, "ERROR: " and line
// ends included, into out; returns its length, cut to out.size().
size_t compose_message(Message message, const MessageFill& fill, std::span<char> out);

// Composes the message's text alone, without "ERROR: " and the line ends around it.
size_t compose_message_text(Message message, const MessageFill& fill, std::span<char> out);

// The message of a load fault, and what fills it in.
Message load_message(const LoadResult& result, MessageFill& fill);

// The message of an expansion fault on store, and what fills it in.
Message expansion_message(const ExpansionResult& result, const PhraseStore& store,
                          MessageFill& fill);

}  // namespace talkmill
