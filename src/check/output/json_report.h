// The checker's findings, replay and report as one JSON document, for tools.
#pragma once

#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "check/analysis/pipeline.h"
#include "check/output/report.h"

namespace talkmill {

inline constexpr int JSON_FORMAT_VERSION = 1;

// Sets object[key] to a text as the document writes every text: a string
// when its bytes are valid UTF-8; otherwise the string has U+FFFD for each
// byte that is not, and object[key + "_base64"] holds the bytes in base64.
void put_text(nlohmann::json& object, std::string_view key, std::string_view bytes);

// The document is one line of JSON followed by a newline, written a file
// at a time: its head, then each checked file's object, each after the
// first preceded by JSON_SEPARATOR, then its tail.
inline constexpr std::string_view JSON_SEPARATOR = ",";

// The document's text before its first file.
std::string json_document_head();

// Writes a check's object, as the document holds it under file_name, to out
// a finding at a time; preview is what the notes' commands run.
void write_json_file(const CheckResult& result, const char* file_name,
                     const PreviewCommand& preview, FILE* out);

// The document's text after its last file, the newline included.
std::string json_document_tail();

}  // namespace talkmill
