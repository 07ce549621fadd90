// Content-Length framing over stdio streams that may not block.
#include "check/lsp/lsp_framing.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <vector>

namespace talkmill {

using nlohmann::json;

namespace {

constexpr size_t MAX_HEADER_LINE = 4096;         // bytes of a header line kept: its end
constexpr uint64_t MAX_BODY_BYTES = 1ULL << 30;  // a longer body is passed over
constexpr size_t READ_BLOCK = 64 * 1024;
constexpr std::string_view CONTENT_LENGTH = "content-length:";

// After a read from in that failed, waits for more bytes if the read only
// would have blocked or was interrupted; false for a real error or the end.
bool wait_for_input(FILE* in) {
    if (!std::ferror(in) || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return false;
    }
    std::clearerr(in);
    pollfd ready{fileno(in), POLLIN, 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    return true;
}

// The next byte of in, or EOF at its end or on a read error.
int next_byte(FILE* in) {
    for (;;) {
        const int c = std::getc(in);
        if (c != EOF || !wait_for_input(in)) {
            return c;
        }
    }
}

// Reads a header line without its line end; false at the end of in. Of a
// longer line only its end is kept, where a Content-Length after stray bytes stands.
bool read_header_line(FILE* in, std::string& line) {
    line.clear();
    int c = next_byte(in);
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n'; c = next_byte(in)) {
        line.push_back(static_cast<char>(c));
        if (line.size() > MAX_HEADER_LINE) {
            line.erase(0, MAX_HEADER_LINE / 2);
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// The length a Content-Length header line gives, or none.
std::optional<uint64_t> content_length(std::string_view line) {
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    const size_t at = lower.rfind(CONTENT_LENGTH);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string_view value = line.substr(at + CONTENT_LENGTH.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc{} || end != value.data() + value.size() || value.empty()) {
        return std::nullopt;
    }
    return length;
}

// Reads length bytes into body, or passes over them; false when in ends first.
bool read_body(FILE* in, uint64_t length, std::string* body) {
    // On the heap: the server runs on a stack as small as 64 KiB.
    std::vector<char> block(READ_BLOCK);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
        const size_t got = std::fread(block.data(), 1, want, in);
        if (body != nullptr) {
            body->append(block.data(), got);
        }
        length -= got;
        if (got < want && !wait_for_input(in)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Reads one message: its header lines up to a blank line, then its body.
Framed read_message(FILE* in, std::string& body) {
    std::optional<uint64_t> length;
    bool header_seen = false;
    std::string line;
    for (;;) {
        if (!read_header_line(in, line)) {
            return Framed::END;
        }
        if (line.empty()) {
            if (header_seen) {
                break;
            }
            continue;  // a blank line between messages
        }
        header_seen = true;
        if (std::optional<uint64_t> given = content_length(line)) {
            length = given;
        }
    }
    if (!length) {
        return Framed::MALFORMED;
    }
    body.clear();
    if (*length > MAX_BODY_BYTES) {
        return read_body(in, *length, nullptr) ? Framed::MALFORMED : Framed::END;
    }
    return read_body(in, *length, &body) ? Framed::MESSAGE : Framed::END;
}

namespace {

// The bytes of text if each of its characters is below U+0100.
std::optional<std::string> as_bytes(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[++i]);
            bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

// The UTF-8 of each byte of bytes read as the character of its number.
std::string as_characters(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            text += byte;
        } else {
            text += static_cast<char>(0xC0 | (value >> 6));
            text += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return text;
}

// value with each string and key made anew by change.
template <typename Change>
json with_strings(const json& value, const Change& change) {
    if (value.is_string()) {
        return change(value.get_ref<const std::string&>());
    }
    if (value.is_array()) {
        json items = json::array();
        for (const json& item : value) {
            items.push_back(with_strings(item, change));
        }
        return items;
    }
    if (value.is_object()) {
        json fields = json::object();
        for (const auto& [key, item] : value.items()) {
            fields[change(key)] = with_strings(item, change);
        }
        return fields;
    }
    return value;
}

}  // namespace

void strings_to_bytes(json& value) {
    value = with_strings(value, [](const std::string& text) {
        std::optional<std::string> bytes = as_bytes(text);
        return bytes ? std::move(*bytes) : text;
    });
}

void write_message(FILE* out, const json& message, bool byte_strings) {
    const std::string body = (byte_strings ? with_strings(message, as_characters) : message)
                                 .dump(-1, ' ', false, json::error_handler_t::replace);
    std::fprintf(out, "Content-Length: %zu\r\n\r\n", body.size());
    std::fwrite(body.data(), 1, body.size(), out);
    std::fflush(out);
}

}  // namespace talkmill
