// The language server's messages on its streams: each a Content-Length
// header, a blank line and a JSON body.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace talkmill {

// What reading a message gave: one, one without a usable length (or too
// long, passed over), or the end of the stream.
enum class Framed : uint8_t { MESSAGE, MALFORMED, END };

// Reads one message from in into body: its header lines up to a blank line,
// then its body; waits when in would block.
Framed read_message(FILE* in, std::string& body);

// Writes message to out, framed, and flushes it; with byte_strings, each
// byte of its strings (and keys) is written as the character of its number.
void write_message(FILE* out, const nlohmann::json& message, bool byte_strings = false);

// Turns the strings (and keys) of value, read from a client that writes
// each byte as the character of its number, into those bytes; a string
// with a character past U+00FF is left as it is.
void strings_to_bytes(nlohmann::json& value);

}  // namespace talkmill
