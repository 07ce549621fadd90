// The checker's --explain and --find: where a run's phrases come from, and
// the runs that print some bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "check/analysis/pipeline.h"

namespace talkmill {

// The phrases --find lists when not told how many.
inline constexpr size_t FIND_LISTED = 20;

// What is asked: the run of a seed explained, or else the phrases that hold
// find; as a JSON document or as lines.
struct ExplainAsked {
    uint16_t seed = 0;
    std::string_view find;  // empty: explain seed's run
    size_t limit = FIND_LISTED;
    bool json = false;
};

// Writes what asked names from the check of file, the bytes checked, whose
// lines show it as shown: the lines or the document to out, a note or why
// there is nothing to err; the exit status.
int write_explained(const CheckResult& result, std::string_view file, const char* shown,
                    const ExplainAsked& asked, FILE* out = stdout, FILE* err = stderr);

// The run of seed explained, as the object of one file of the JSON document, under name.
nlohmann::json explained_json(const char* name, const CheckResult& result, std::string_view file,
                              uint16_t seed);

// The phrases that hold text, the first limit of them, as the object of one
// file of the JSON document, under name.
nlohmann::json found_json(const char* name, const CheckResult& result, std::string_view file,
                          std::string_view text, size_t limit);

}  // namespace talkmill
