// The checker's findings, replay and report as one JSON document, for tools.
#pragma once

#include <cstdio>
#include <ctime>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "check/load_trace.h"
#include "check/pipeline.h"
#include "check/replay.h"
#include "check/report.h"
#include "check/stats.h"
#include "phrase_data/loader.h"
#include "phrase_data/phrase_store.h"

namespace talkmill {

inline constexpr int JSON_FORMAT_VERSION = 1;

// One checked file and what was found in it, as shown by name; stats is
// null when not asked for; now is the time from which seeds are named, and
// preview what the notes' commands run.
struct CheckedFile {
    const char* name;
    const PhraseStore& store;
    const LoadTrace& trace;
    LoadResult load;
    const CheckReport& report;
    const RunsReport& runs;
    const RunStats* stats;
    time_t now;
    PreviewCommand preview;
};

// A check's result as the document shows it, under name.
CheckedFile checked_file(const char* name, const CheckResult& result, PreviewCommand preview);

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

// Writes one checked file's object, as the document holds it, to out a
// finding at a time.
void write_json_file(const CheckedFile& file, FILE* out);

// The document's text after its last file, the newline included.
std::string json_document_tail();

}  // namespace talkmill
