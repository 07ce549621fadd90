// An open document of the language server, the client's features, a
// request's reply, and what every answer reads off the document's check:
// where its class names stand and the client's positions of its bytes. The
// answers are lsp_diagnostics, lsp_navigation and lsp_hover.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "check/analysis/phrases.h"
#include "check/analysis/pipeline.h"
#include "check/lsp/lsp_text.h"
#include "generation/template_walk.h"

namespace talkmill {

// What the client said it can take, and how the server runs its checks.
struct ClientFeatures {
    PositionEncoding encoding = PositionEncoding::UTF16;
    bool related_information = false;        // notes ride on their errors, not as diagnostics
    bool hierarchical_symbols = false;       // document symbols as a tree, not a list
    bool byte_strings = false;               // each string's characters are bytes, U+0000-U+00FF
    const char* checker = "talkmill-check";  // what the notes' commands run
    time_t (*clock)() = nullptr;             // the time a check counts seeds from
};

// An open document as the client holds it, and its check.
struct LspDocument {
    std::string uri;
    std::string path;  // the file the notes' commands name
    int64_t version = 0;
    std::string text;
    LineIndex lines;     // of text as it stands
    CheckResult result;  // with the stats once a hover has needed them
    // By template, its first few phrases, once a hover or a code lens has needed them.
    std::map<int16_t, TemplatePhrases> phrases;
};

// Checks document's text as it stands now; its lines must be indexed.
void check_document(LspDocument& document, const ClientFeatures& client);

// The file a document's URI names, as a command line would name it.
std::string uri_path(std::string_view uri);

// A request's answer: a result, or an error with its code and message.
struct Reply {
    nlohmann::json result;
    int error_code = 0;
    std::string error_message;
};

// A reply with result.
inline Reply answer(nlohmann::json result) {
    Reply reply;
    reply.result = std::move(result);
    return reply;
}

// A reply with the error code and its message.
inline Reply refuse(int code, std::string message) {
    Reply reply;
    reply.error_code = code;
    reply.error_message = std::move(message);
    return reply;
}

// The error code of a request that was understood but cannot be done.
inline constexpr int LSP_REQUEST_FAILED = -32803;

// A class name where the document writes it: in a header or in a placeholder.
struct Mention {
    size_t begin;  // the name's bytes
    size_t end;
    std::string_view name;
    bool header;
    int16_t index;  // the header's class, or the placeholder's template
};

// True when the document's check loaded the whole file.
bool loaded(const LspDocument& document);

// The header of class k, where the trace places it.
Mention header_of_class(const LspDocument& document, int16_t k);

// Calls visit for each placeholder of template i that is closed, as compiled.
template <typename Visit>
void for_each_placeholder(const LspDocument& document, int16_t i, Visit&& visit) {
    const CompiledTemplates& compiled = document.result.compiled;
    if (i < 0 || static_cast<size_t>(i) >= compiled.templates.size()) {
        return;
    }
    const RecordPlace& place = document.result.trace->phrase_places[static_cast<size_t>(i)];
    const CompiledTemplate& t = compiled.templates[static_cast<size_t>(i)];
    for (const TemplatePart part : parts_of(compiled, t)) {
        if (part_kind(part) != PartKind::MISSING_BRACKET) {
            const std::string_view name = part_name(t, part);
            const size_t from = part_place(part) + 1;
            const FileRange range = text_range(document.text, place, from, from + name.size());
            visit(Mention{range.begin, range.end, name, false, i});
        }
    }
}

template <typename Visit>
void for_each_template_placeholder(const LspDocument& document, Visit&& visit) {
    for (int16_t i = 0; i < document.result.store->phrase_count; ++i) {
        for_each_placeholder(document, i, visit);
    }
}

// The stored text of table whose record holds offset, if one does: the last
// record that starts at or before it, when offset lies before its end.
template <size_t N>
std::optional<int16_t> record_at(const std::array<RecordPlace, N>& places, int16_t count,
                                 size_t offset) {
    const auto end = places.begin() + count;
    const auto after =
        std::upper_bound(places.begin(), end, offset,
                         [](size_t at, const RecordPlace& place) { return at < place.offset; });
    if (after == places.begin()) {
        return std::nullopt;
    }
    const RecordPlace& place = *std::prev(after);
    if (offset > place.offset + place.span) {
        return std::nullopt;
    }
    return static_cast<int16_t>(std::prev(after) - places.begin());
}

// The header or placeholder at offset: a placeholder from its '[' to its ']'.
std::optional<Mention> mention_at(const LspDocument& document, size_t offset);

// The class a mention means: a header's own, a placeholder's the first of its name.
std::optional<int16_t> class_of(const LspDocument& document, const Mention& mention);

// True when class k is the one its name reaches: the first of that name.
bool wins(const LspDocument& document, int16_t k);

// The client's range of the document's bytes from begin to end, and that range as a location.
nlohmann::json range_json(const LspDocument& document, size_t begin, size_t end,
                          const ClientFeatures& client);
nlohmann::json location_json(const LspDocument& document, size_t begin, size_t end,
                             const ClientFeatures& client);

// count and the noun for one or many.
std::string count_text(size_t count, const char* one, const char* many);

}  // namespace talkmill
